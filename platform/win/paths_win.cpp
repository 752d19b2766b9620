#include "platform/paths.h"

#include "text_win.h"

#include <shlobj.h>

namespace platform::paths {

std::string roaming_app_data()
{
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path)))
        return {};
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return {};
    return win::narrow(path);
}

std::string executable_path()
{
    // Long paths do not fit MAX_PATH: grow until the name fits.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            return win::narrow(buffer);
        }
        if (buffer.size() >= 32768)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

void debug_output(const std::string& text)
{
    OutputDebugStringW(win::widen(text).c_str());
}

void make_private(const std::string&, bool) {}

} // namespace platform::paths
