#include "platform/registry.h"

#include "text_win.h"

#include <cstring>
#include <vector>

namespace platform::registry {

bool fix_dpi_layer(const std::u16string& key, const std::u16string& value_name)
{
    const std::wstring path = win::from_u16(key);
    const std::wstring name = win::from_u16(value_name);
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, &handle) != ERROR_SUCCESS || !handle)
        return false;
    bool written = false;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(handle, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ
        && size >= sizeof(wchar_t)) {
        std::vector<BYTE> data(size, 0);
        DWORD got = size;
        if (RegQueryValueExW(handle, name.c_str(), nullptr, &type, data.data(), &got) == ERROR_SUCCESS
            && type == REG_SZ && got >= sizeof(wchar_t)) {
            // The stored data must end in its terminating zero.
            const size_t chars = (got & ~DWORD(1)) / sizeof(wchar_t);
            wchar_t last = 0;
            std::memcpy(&last, data.data() + (chars - 1) * sizeof(wchar_t), sizeof last);
            if (last == L'\0') {
                std::u16string text(chars - 1, u'\0');
                std::memcpy(text.data(), data.data(), (chars - 1) * sizeof(char16_t));
                text.resize(std::char_traits<char16_t>::length(text.c_str()));
                if (const std::optional<std::u16string> fixed = dpi_unaware_layers(text)) {
                    const std::wstring out = win::from_u16(*fixed);
                    const DWORD bytes = static_cast<DWORD>((out.size() + 1) * sizeof(wchar_t));
                    written = RegSetValueExW(handle, name.c_str(), 0, REG_SZ,
                                             reinterpret_cast<const BYTE*>(out.c_str()), bytes) == ERROR_SUCCESS;
                }
            }
        }
    }
    RegCloseKey(handle);
    return written;
}

} // namespace platform::registry
