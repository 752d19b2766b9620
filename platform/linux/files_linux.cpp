/*
 * Checks and opens the user's own files and folders on Linux without following symbolic links.
 * open_own_file opens first and then examines the open descriptor, so the checks apply to the
 * object actually opened. read_own_file builds on it and adds a size limit. create_new_file
 * removes whatever is at the name and then creates a new file exclusively. Each failure writes a
 * short reason through the optional why pointer. The account helpers read the effective user's
 * password entry, and user_name falls back to the environment.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform::files {
namespace {

std::string error_text(const char* what)
{
    return std::string(what) + " (" + std::strerror(errno) + ")";
}

void set(std::string* why, const std::string& text)
{
    // why may be null, and callers then get only the return value.
    if (why)
        *why = text;
}

// Checks an open descriptor: a plain file of ours.
bool own_regular(int fd, struct stat* st, std::string* why)
{
    // fstat on the descriptor examines the object that was opened, not whatever the name points to
    // now.
    if (::fstat(fd, st) != 0) {
        set(why, error_text("cannot be examined"));
        return false;
    }
    if (!S_ISREG(st->st_mode)) {
        set(why, "is not a plain file");
        return false;
    }
    if (st->st_uid != ::geteuid()) {
        set(why, "belongs to another user");
        return false;
    }
    return true;
}

} // namespace

bool is_private_dir(const std::string& dir, std::string* why)
{
    struct stat st{};
    if (dir.empty()) {
        set(why, "has no name");
        return false;
    }
    // lstat reports a link as a link instead of following it.
    if (::lstat(dir.c_str(), &st) != 0) {
        set(why, error_text("cannot be used"));
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        set(why, "is a link");
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        set(why, "is not a folder");
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        set(why, "belongs to another user");
        return false;
    }
    // 077 covers every group and other bit: 0700 passes, while 0750 and 0701 fail.
    if (st.st_mode & 077) {
        set(why, "is open to other users");
        return false;
    }
    return true;
}

Entry inspect(const std::string& path)
{
    Entry e;
    struct stat st{};
    // An empty name or a failed lstat gives the default Entry, with exists false.
    if (path.empty() || ::lstat(path.c_str(), &st) != 0)
        return e;
    e.exists = true;
    e.link = S_ISLNK(st.st_mode);
    e.regular = S_ISREG(st.st_mode);
    e.own = st.st_uid == ::geteuid();
    // Size is kept only for regular files; links and others report 0.
    e.size = e.regular ? static_cast<std::uint64_t>(st.st_size) : 0;
    return e;
}

int open_own_file(const std::string& path, std::string* why)
{
    // O_NONBLOCK: a pipe planted under the name must not hold the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        set(why, errno == ELOOP ? std::string("is a link") : error_text("cannot be opened"));
        return -1;
    }
    struct stat st{};
    if (!own_regular(fd, &st, why)) {
        ::close(fd);
        return -1;
    }
    // Once the checks pass, O_NONBLOCK is cleared so reads block; if F_GETFL fails, the descriptor
    // stays nonblocking.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

bool read_own_file(const std::string& path, std::uint64_t max_bytes, std::string* contents, std::string* why)
{
    const int fd = open_own_file(path, why);
    if (fd < 0)
        return false;
    struct stat st{};
    // The stated size is checked first, and each chunk is checked again because the file may grow.
    // With max 100, a size of 80 and 120 bytes read, the chunk passing 100 fails.
    if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) > max_bytes) {
        set(why, "is too large");
        ::close(fd);
        return false;
    }
    std::string out;
    out.reserve(static_cast<size_t>(st.st_size));
    std::vector<char> chunk(1 << 16);
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        // An interrupted read is simply retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            set(why, error_text("cannot be read"));
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        if (out.size() + static_cast<size_t>(n) > max_bytes) {
            set(why, "is too large");
            ::close(fd);
            return false;
        }
        out.append(chunk.data(), static_cast<size_t>(n));
    }
    ::close(fd);
    *contents = std::move(out);
    return true;
}

int create_new_file(const std::string& path, std::string* why)
{
    // Any earlier file or link at the name is removed; a name that is already missing is fine.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        set(why, error_text("cannot be removed"));
        return -1;
    }
    // O_EXCL with O_NOFOLLOW fails if anything reappears at the name before the open; 0600 is
    // further narrowed by the umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0)
        set(why, error_text("cannot be created"));
    return fd;
}

void close_file(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

namespace {

struct Account
{
    std::string name;
    std::string home;
};

Account account()
{
    Account a;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // Starts from sysconf's size or 16384, then doubles on ERANGE (16384, then 32768, and so on),
    // stopping once the buffer reaches 1 MiB.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd pw{};
    struct passwd* found = nullptr;
    while (::getpwuid_r(::geteuid(), &pw, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    // With no entry, both fields stay empty.
    if (found) {
        a.name = found->pw_name ? found->pw_name : "";
        a.home = found->pw_dir ? found->pw_dir : "";
    }
    return a;
}

} // namespace

std::string user_name()
{
    std::string name = account().name;
    // $USER is used only when the account has no name.
    if (name.empty()) {
        const char* env = std::getenv("USER");
        if (env)
            name = env;
    }
    return name;
}

std::string home_dir_from_environment()
{
    const char* home = std::getenv("HOME");
    // Empty when HOME is unset.
    return home ? std::string(home) : std::string();
}

std::string home_dir_from_account()
{
    return account().home;
}

} // namespace platform::files
