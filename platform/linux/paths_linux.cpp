#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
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

std::string runtime_dir()
{
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    std::string dir;
    if (xdg && *xdg && QDir(QString::fromLocal8Bit(xdg)).exists()) {
        dir = xdg;
    } else {
        // No session runtime folder: a private one per user under /tmp.
        dir = "/tmp/morvik-" + std::to_string(::getuid());
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return {};
        struct stat st{};
        if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            return {};
        ::chmod(dir.c_str(), 0700);
    }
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
