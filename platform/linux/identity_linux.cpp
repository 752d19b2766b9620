#include "platform/identity.h"

#include <fstream>

namespace platform::identity {
namespace {
std::string first_line(const char* path)
{
    std::ifstream in(path);
    std::string line;
    if (in && std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        return line;
    }
    return {};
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
