/*
 * Loads a library by name and looks up its entry points. The handle is the HMODULE as void*, null
 * on failure, and the reason is written into error when the caller passes one.
 */
#include "platform/library.h"

#include "text_win.h"

namespace platform::library {

void* open(const std::string& name, std::string* error)
{
    // No "cannot find" box from the system: the caller reports it.
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryW(win::widen(name).c_str());
    // The code is taken before SetErrorMode can change the thread's last error.
    const DWORD code = module ? 0 : GetLastError();
    SetErrorMode(previous);
    if (!module && error) {
        wchar_t* text = nullptr;
        const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                           FORMAT_MESSAGE_IGNORE_INSERTS,
                                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        // The system's own text for the code, in the user's language.
        std::string why = n && text ? win::narrow(std::wstring(text, n)) : std::string();
        if (text)
            LocalFree(text);
        // FormatMessage ends its text with a line break, so trailing CR, LF and blanks are cut;
        // with no text left the result is "name: error N".
        while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == ' '))
            why.pop_back();
        *error = name + ": " + (why.empty() ? "error " + std::to_string(code) : why);
    }
    return module;
}

void* resolve(void* handle, const char* entry)
{
    // A null handle or entry name gives null without a call to the system.
    if (!handle || !entry)
        return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), entry));
}

} // namespace platform::library
