// A stranger's SHCore.dll, put beside a program to see whether the program
// loads it. Its only entry leaves "planted-called" (holding the level it was
// given) in its own folder and answers success.
#include <windows.h>

#include <string>

namespace {
HMODULE g_self = nullptr;
}

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        g_self = self;
    return TRUE;
}

extern "C" __declspec(dllexport) HRESULT WINAPI SetProcessDpiAwareness(int level)
{
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(g_self, path, MAX_PATH);
    std::wstring marker(path, n);
    marker = marker.substr(0, marker.find_last_of(L'\\') + 1) + L"planted-called";
    HANDLE file = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        const char digit = char('0' + level);
        DWORD written = 0;
        WriteFile(file, &digit, 1, &written, nullptr);
        CloseHandle(file);
    }
    return S_OK;
}
