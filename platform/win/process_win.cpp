#include "platform/process.h"

#include "text_win.h"

namespace platform::process {

bool start(const std::string& exe, const std::string& argument)
{
    const std::wstring program = win::widen(exe);
    // CreateProcessW may write into the command line.
    std::wstring line = win::widen(command_line(exe, argument));
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return false;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
}

} // namespace platform::process
