// The program the process-run tests start. Modes:
//   sleep <ms>                 prints "slept" after <ms> milliseconds, exit 0
//   exit-on <event> <code>     signals "<event>-ready", waits (at most 10
//                              minutes, longer than any test waits for it)
//                              for <event>, then prints "bye" and exits <code>
//   hand-down <event>          starts "exit-on <event> 0" as a program of its
//                              own that inherits this one's output, waits
//                              until that one is ready, prints "handed down"
//                              and exits 0
// Named "ping.exe" it stands in for a planted ping: prints "fake ping",
// whatever its arguments, and exits 42.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// Past what any test waits, so that a program held for a test's event never
// ends by itself while the test still looks.
constexpr DWORD kHold = 10 * 60 * 1000;

bool named_ping()
{
    wchar_t self[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return false;
    const wchar_t* name = std::wcsrchr(self, L'\\');
    name = name ? name + 1 : self;
    return CompareStringOrdinal(name, -1, L"ping.exe", -1, TRUE) == CSTR_EQUAL;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (named_ping()) {
        std::printf("fake ping\n");
        return 42;
    }
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"sleep" && argc > 2) {
        Sleep(DWORD(_wtoi(argv[2])));
        std::printf("slept\n");
        return 0;
    }
    if (mode == L"exit-on" && argc > 3) {
        const std::wstring name = argv[2];
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, (name + L"-ready").c_str());
        HANDLE go = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
        if (!ready || !go)
            return 3;
        SetEvent(ready);
        if (WaitForSingleObject(go, kHold) != WAIT_OBJECT_0)
            return 4;
        std::printf("bye\n");
        std::fflush(stdout);
        ExitProcess(UINT(_wtoi(argv[3])));
    }
    if (mode == L"hand-down" && argc > 2) {
        const std::wstring name = argv[2];
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, (name + L"-ready").c_str());
        wchar_t self[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring line = L"\"" + std::wstring(self) + L"\" exit-on " + name + L" 0";
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info = {};
        if (!ready
            || !CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info))
            return 3;
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        if (WaitForSingleObject(ready, kHold) != WAIT_OBJECT_0)
            return 4;
        std::printf("handed down\n");
        return 0;
    }
    return 2;
}
