/*
 * Windows paths: the roaming application data folder, the executable's path through module::path,
 * and text sent to an attached debugger. make_private does nothing here.
 */
#include "platform/paths.h"
#include "platform/module.h"

#include "text_win.h"

#include <shlobj.h>

namespace platform::paths {

std::string roaming_app_data()
{
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path)))
        return {};
    const DWORD attributes = GetFileAttributesW(path);
    // Empty when the reported folder is missing or is not a directory.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return {};
    return win::narrow(path);
}

std::string executable_path() { return module::path(nullptr); }

void debug_output(const std::string& text)
{
    OutputDebugStringW(win::widen(text).c_str());
}

void make_private(const std::string&, bool) {}

} // namespace platform::paths
