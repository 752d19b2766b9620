/*
 * Answers system questions on Windows: file and system versions, screen scale and DPI awareness,
 * which is set through functions looked up at run time. It also converts text between UTF-8,
 * UTF-16 and the thread's ANSI code page, and removes a file or a folder. Every conversion passes
 * through a wide string from text_win.h. limit_allocator_arenas has no counterpart here and always
 * reports false.
 */
#include "platform/os.h"

#include "text_win.h"

#include <vector>

namespace platform::os {

// Reads the fixed version block of a file in the system folder. dwFileVersionMS 0x000A0000 gives
// major 10 and minor 0; both stay 0 on any failure.
bool system_file_version(const std::string& library, unsigned& major, unsigned& minor)
{
    major = minor = 0;
    wchar_t folder[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    // A count of MAX_PATH or more means the folder name did not fit.
    if (n == 0 || n >= MAX_PATH)
        return false;
    const std::wstring path = std::wstring(folder) + L"\\" + win::widen(library);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    // Zero means no such file or no version resource in it.
    if (size == 0)
        return false;
    std::vector<char> data(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data()))
        return false;
    void* block = nullptr;
    UINT length = 0;
    // The root block "\\" is the VS_FIXEDFILEINFO; the length check keeps the cast below from
    // reading past it.
    if (!VerQueryValueW(data.data(), L"\\", &block, &length) || length != sizeof(VS_FIXEDFILEINFO))
        return false;
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(block);
    major = HIWORD(info->dwFileVersionMS);
    minor = LOWORD(info->dwFileVersionMS);
    return true;
}

bool is_version_or_greater(unsigned major, unsigned minor, unsigned service_pack)
{
    OSVERSIONINFOEXW wanted = {};
    wanted.dwOSVersionInfoSize = sizeof wanted;
    wanted.dwMajorVersion = major;
    wanted.dwMinorVersion = minor;
    wanted.wServicePackMajor = static_cast<WORD>(service_pack);
    ULONGLONG mask = 0;
    mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    // The three fields are compared in order, each one deciding only when the ones before it are
    // equal: a wanted 6.1 SP1 is met by 6.1 SP1 and by 10.0 SP0.
    return VerifyVersionInfoW(&wanted, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, mask) != FALSE;
}

bool has_windows_version() { return true; }

// Physical over logical horizontal resolution: 1920 physical and 1536 logical give 125. The
// integer division drops any fraction, and any failure reads as 100.
int screen_scale_percent()
{
    HDC screen = GetDC(nullptr);
    if (!screen)
        return 100;
    const int physical = GetDeviceCaps(screen, DESKTOPHORZRES);
    const int logical = GetDeviceCaps(screen, HORZRES);
    ReleaseDC(nullptr, screen);
    if (physical <= 0 || logical <= 0)
        return 100;
    return physical * 100 / logical;
}

namespace {

// Looked up at run time: older systems lack both. Loaded from the system
// folder by full path: by bare name a same-named file beside the program or
// in the current folder (Windows 7 has no SHCore.dll) would be loaded.
template <typename Function>
Function resolve(const wchar_t* library, const char* name, HMODULE& module)
{
    // module is null on every early return, so callers free only what was loaded.
    module = nullptr;
    wchar_t folder[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return nullptr;
    const std::wstring path = std::wstring(folder) + L"\\" + library;
    // With a full path, this flag makes the system look for the library's dependencies in its own
    // folder first.
    module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module)
        return nullptr;
    // Null when the entry is missing; the module stays loaded for the caller to free.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

} // namespace

bool set_process_dpi_awareness(int level)
{
    using SetProcessDpiAwareness = HRESULT(WINAPI*)(int);
    HMODULE module = nullptr;
    const auto set = resolve<SetProcessDpiAwareness>(L"SHCore.dll", "SetProcessDpiAwareness", module);
    // Only S_OK counts; E_ACCESSDENIED, given when the awareness was set already, yields false.
    const bool ok = set && set(level) == S_OK;
    if (module)
        FreeLibrary(module);
    return ok;
}

bool set_thread_dpi_awareness_context(int context)
{
    using SetThreadDpiAwarenessContext = HANDLE(WINAPI*)(HANDLE);
    HMODULE module = nullptr;
    const auto set = resolve<SetThreadDpiAwarenessContext>(L"User32.dll", "SetThreadDpiAwarenessContext", module);
    // The sign survives through INT_PTR, so -4 becomes the handle value (HANDLE)-4. A non-null
    // result is the previous context and means success.
    const bool ok = set && set(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(context))) != nullptr;
    if (module)
        FreeLibrary(module);
    return ok;
}

// In each pair only the ANSI side names CP_THREAD_ACP; the other side uses the default code page
// of widen and narrow.
std::string ansi_to_utf8(const std::string& text) { return win::narrow(win::widen(text, CP_THREAD_ACP)); }
std::string utf8_to_ansi(const std::string& text) { return win::narrow(win::widen(text), CP_THREAD_ACP); }
std::u16string ansi_to_utf16(const std::string& text) { return win::to_u16(win::widen(text, CP_THREAD_ACP)); }
std::string utf16_to_ansi(const std::u16string& text) { return win::narrow(win::from_u16(text), CP_THREAD_ACP); }
std::u16string utf8_to_utf16(const std::string& text) { return win::to_u16(win::widen(text)); }
std::string utf16_to_utf8(const std::u16string& text) { return win::narrow(win::from_u16(text)); }

// An empty or missing path gives false. RemoveDirectoryW removes only an empty folder.
bool remove_path(const std::string& path)
{
    if (path.empty())
        return false;
    const std::wstring wide = win::widen(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return RemoveDirectoryW(wide.c_str()) != FALSE;
    return DeleteFileW(wide.c_str()) != FALSE;
}

bool limit_allocator_arenas(int)
{
    return false;
}

} // namespace platform::os
