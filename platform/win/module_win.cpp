/*
 * Gets the file name of a loaded module, growing the buffer as far as needed, and gives the
 * running program's own path in UTF-8 or in wide form.
 */
#include "platform/module.h"

#include "text_win.h"

#include <algorithm>

namespace platform::module {

Handle executable() { return GetModuleHandleW(nullptr); }

std::string path(Handle module)
{
    // Long paths do not fit MAX_PATH: grow until the name fits.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(static_cast<HMODULE>(module), buffer.data(),
                                           static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return {};
        // A result equal to the buffer size means the name was cut off. The size doubles 260, 520,
        // 1040 … 33280, and a cut at that size gives an empty string.
        if (n < buffer.size()) {
            buffer.resize(n);
            return win::narrow(buffer);
        }
        if (buffer.size() >= 32768)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

const char* separators() { return "\\/"; }

std::wstring app_file_path()
{
    wchar_t buffer[1024];
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetModuleFileNameW(nullptr, buffer, 1024);
    // A full buffer may come back as a cut-off name, so both the length below 1024 and the absence
    // of ERROR_INSUFFICIENT_BUFFER are checked.
    if (n > 0 && n < 1024 && GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return std::wstring(buffer, n);
    // Cut off: the whole name, with the system's separators.
    std::wstring whole = win::widen(path(nullptr));
    // path(nullptr) gives the name that did not fit, through UTF-8 and back.
    std::replace(whole.begin(), whole.end(), L'/', L'\\');
    return whole;
}

} // namespace platform::module
