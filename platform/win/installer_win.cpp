/*
 * Starts a file through the shell with its default verb (a null lpVerb), a parameter string and an
 * optional working folder, where an empty one means the current folder. NOASYNC makes the call
 * finish the launch before it reports success.
 */
#include "platform/installer.h"

#include "text_win.h"

#include <shellapi.h>

namespace platform::installer {

bool start(const std::string& path, const std::string& argument, const std::string& working_dir)
{
    const std::wstring file = win::widen(path);
    const std::wstring parameters = win::widen(argument);
    const std::wstring folder = win::widen(working_dir);
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    // Without NO_UI a missing file opens a modal box in the client.
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = nullptr;
    info.lpFile = file.c_str();
    info.lpParameters = parameters.c_str();
    info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
    info.nShow = SW_SHOWNORMAL;
    return ShellExecuteExW(&info) != FALSE;
}

} // namespace platform::installer
