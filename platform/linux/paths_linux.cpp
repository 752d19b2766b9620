#include "platform/paths.h"
#include "platform/linux/runtime.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace platform::paths {

namespace {

// mkdir -p with 0700 for every level it makes; levels that exist are left
// as they are, as the XDG rules ask.
bool make_dirs_private(const std::string& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !make_dirs_private(path.substr(0, slash)))
        return false;
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

} // namespace

std::string roaming_app_data()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return {};
    // A fresh account often has no data home yet.
    const std::string path = QFile::encodeName(QDir(base).absolutePath()).toStdString();
    if (!make_dirs_private(path))
        return {};
    return QDir(base).absolutePath().toStdString();
}

std::string executable_path()
{
    std::vector<char> buf(PATH_MAX);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return {};
        if (static_cast<size_t>(n) < buf.size())
            return std::string(buf.data(), static_cast<size_t>(n));
        buf.resize(buf.size() * 2);
    }
}

namespace {

// A folder we may keep locks and sockets in: a real folder (no link), ours,
// closed to everyone else and usable by us. `why` says what is wrong.
bool is_private_dir(const std::string& dir, std::string& why)
{
    struct stat st{};
    if (::lstat(dir.c_str(), &st) != 0) {
        why = std::string("cannot be used (") + std::strerror(errno) + ")";
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        why = S_ISLNK(st.st_mode) ? "is a link" : "is not a folder";
        return false;
    }
    if (st.st_uid != ::getuid()) {
        why = "belongs to another user";
        return false;
    }
    if (st.st_mode & 077) {
        why = "is open to other users";
        return false;
    }
    if (::access(dir.c_str(), W_OK | X_OK) != 0) {
        why = "is not writable";
        return false;
    }
    return true;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Makes `dir` (0700) unless it is there; true when it is then private.
bool make_private_dir(const std::string& dir, std::string& why)
{
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        why = std::string("cannot be made (") + std::strerror(errno) + ")";
        return false;
    }
    return is_private_dir(dir, why);
}

std::string choose_runtime_dir(std::string& note)
{
    const uid_t uid = ::getuid();
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    std::string why;
    if (!xdg.isEmpty()) {
        if (is_private_dir(xdg.toStdString(), why))
            return xdg.toStdString();
        note = "XDG_RUNTIME_DIR " + quoted(xdg.toStdString()) + " " + why;
    } else {
        note = "XDG_RUNTIME_DIR is not set";
    }
    // The same name for every start of this user, so instances still find
    // each other's lock.
    const std::string tmp = QFile::encodeName(QDir::tempPath()).toStdString();
    const std::string shared = tmp + "/morvik-" + std::to_string(uid);
    if (make_private_dir(shared, why)) {
        if (xdg.isEmpty())
            note.clear(); // the usual place without a session folder
        else
            note += "; using " + shared;
        return shared;
    }
    note += "; " + quoted(shared) + " " + why;
    // Someone else holds that name: a fixed place in the user's own cache.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty()) {
        const std::string base = QFile::encodeName(QDir(cache).absolutePath()).toStdString();
        const std::string mine = base + "/morvik-runtime";
        if (make_dirs_private(base) && make_private_dir(mine, why)) {
            note += "; using " + mine;
            return mine;
        }
        note += "; " + quoted(mine) + " " + why;
    }
    // Last resort: a fresh private folder. Other instances cannot see it.
    std::string fresh = shared + "-XXXXXX";
    if (::mkdtemp(fresh.data())) {
        note += "; using the new folder " + fresh + " (a second instance will not be noticed)";
        return fresh;
    }
    note += "; no private folder could be made under " + quoted(tmp) + ": " + std::strerror(errno);
    return {};
}

} // namespace

std::string runtime_dir(std::string* note)
{
    // One answer per set of inputs for the whole process, so the lock and
    // the sockets of one start always sit in the same folder.
    static std::mutex mutex;
    static std::string key, dir, why;
    std::lock_guard<std::mutex> lock(mutex);
    const std::string now = qgetenv("XDG_RUNTIME_DIR").toStdString() + '\n' +
                            QFile::encodeName(QDir::tempPath()).toStdString() + '\n' +
                            QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation).toStdString();
    std::string unused;
    if (now != key || dir.empty() || !is_private_dir(dir, unused)) {
        why.clear();
        dir = choose_runtime_dir(why);
        key = now;
    }
    if (note)
        *note = why;
    return dir;
}

void debug_output(const std::string& text)
{
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(2, p, left);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

void make_private(const std::string& path, bool is_dir)
{
    ::chmod(path.c_str(), is_dir ? 0700 : 0600);
}

} // namespace platform::paths
