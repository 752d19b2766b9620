#pragma once
// UTF-8 <-> UTF-16 at the Windows calls. wchar_t is 16 bits here.
#include <windows.h>

#include <string>

namespace platform::win {

inline std::wstring widen(const std::string& text, UINT code_page = CP_UTF8)
{
    if (text.empty())
        return {};
    const int n = MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0)
        return {};
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

inline std::string narrow(const std::wstring& text, UINT code_page = CP_UTF8)
{
    if (text.empty())
        return {};
    const int n = WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    if (n <= 0)
        return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

inline std::wstring from_u16(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }
inline std::u16string to_u16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

} // namespace platform::win
