// The shell's "open" verb on the address, shown as a normal window; the
// narrow form, so the address's bytes reach the shell unchanged.
#include "platform/links.h"

#include <windows.h>

#include <shellapi.h>

namespace platform::links {

bool open(const std::string& address)
{
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof info;
    info.lpVerb = "open";
    info.lpFile = address.c_str();
    info.nShow = SW_SHOWNORMAL;
    return ShellExecuteExA(&info) != FALSE;
}

} // namespace platform::links
