/*
 * Returns a machine identifier: the first line of the first file among the firmware UUID and two
 * machine-id files that yields non-empty text, or empty when none does.
 */
#include "platform/identity.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform::identity {
namespace {
// Close-on-exec: a program another thread starts meanwhile gets nothing.
std::string first_line(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buffer[256];
    // A single read of at most 256 bytes, so a longer first line is cut at 256.
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n <= 0)
        return {};
    std::string line(buffer, static_cast<size_t>(n));
    // When there is no newline, npos keeps the whole text.
    line = line.substr(0, line.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}
} // namespace

std::string machine_id()
{
    for (const char* path : {"/sys/class/dmi/id/product_uuid", "/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::string id = first_line(path);
        if (!id.empty())
            return id;
    }
    return {};
}

} // namespace platform::identity
