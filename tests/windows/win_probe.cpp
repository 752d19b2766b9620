// The other process of the Windows platform tests. Modes:
//   instance <name>      takes the single-instance lock; exit 1 when another
//                        holds it, else signals "<name>-ready" and holds the
//                        lock until "<name>-quit" is set, exit 0
//   listen <name>        listens for a restore request; exit 0 when one came
//                        within 20 s, 2 otherwise (signals "<name>-ready")
//   micro <event>        shows the micro-client's window; exit 0 when message
//                        1025 came within 20 s, 2 otherwise (signals <event>)
//   hold-f4 <event>      takes F4 as the boss key, signals <event>, waits for
//                        "<event>-quit"; exit 0, or 1 when F4 was refused
//   version [M m sp]     prints "<version_name> <ladder> <file major.minor> <1|0>",
//                        the last: whether the system is at least M.m sp
//   exe-path             prints the executable's path (UTF-8)
//   crash <dir> <id> <reporter> [throw]   arms crash capture, then dereferences
//                        null (or throws what nobody catches)
// Any other start (a stand-in installer, reporter or restarted program)
// writes its command line, argv and folder to $MORVIK_PROBE_RECORD.
#include "platform/crash.h"
#include "platform/hotkey.h"
#include "platform/instance.h"
#include "platform/os.h"
#include "platform/paths.h"
#include "win_test_util.h"
#include "win_utils.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

using namespace win_test;

// Pumps messages until `done` or the time is up.
bool pump_until(const bool& done, DWORD ms)
{
    const DWORD start = GetTickCount();
    while (!done && GetTickCount() - start < ms) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return done;
}

bool g_micro_got = false;

LRESULT CALLBACK micro_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == 1025 && wparam == 0 && lparam == 0) {
        g_micro_got = true;
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

int record()
{
    wchar_t path[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(L"MORVIK_PROBE_RECORD", path, MAX_PATH))
        return 64;
    FILE* out = _wfopen(path, L"wb");
    if (!out)
        return 3;
    wchar_t folder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);
    std::fprintf(out, "line=%s\n", narrow(GetCommandLineW()).c_str());
    // Split as the Windows entry of Qt programs does (the C run-time of
    // wine splits "a""b" differently from Windows).
    int count = 0;
    wchar_t** split = CommandLineToArgvW(GetCommandLineW(), &count);
    std::fprintf(out, "argc=%d\n", count);
    for (int i = 1; split && i < count; ++i)
        std::fprintf(out, "arg=%s\n", narrow(split[i]).c_str());
    LocalFree(split);
    std::fprintf(out, "cwd=%s\n", narrow(folder).c_str());
    std::fclose(out);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    const std::string arg = argc > 2 ? narrow(argv[2]) : std::string();

    if (mode == L"instance") {
        platform::instance::InstanceLock lock(arg);
        if (!lock.acquire())
            return 1;
        SetEvent(named_event(arg + "-ready"));
        WaitForSingleObject(named_event(arg + "-quit"), 30000);
        return 0;
    }
    if (mode == L"listen") {
        bool restored = false;
        platform::instance::RestoreListener listener(arg, [&] { restored = true; });
        if (!listener.listening())
            return 3;
        SetEvent(named_event(arg + "-ready"));
        return pump_until(restored, 20000) ? 0 : 2;
    }
    if (mode == L"micro") {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = micro_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"morvik-micro";
        RegisterClassExW(&wc);
        HWND window = CreateWindowExW(0, L"morvik-micro", L"Quillora\u5fae\u7aef", WS_OVERLAPPEDWINDOW, 0, 0, 200,
                                      100, nullptr, nullptr, wc.hInstance, nullptr);
        if (!window)
            return 3;
        SetEvent(named_event(arg));
        return pump_until(g_micro_got, 20000) ? 0 : 2;
    }
    if (mode == L"hold-f4") {
        auto key = platform::hotkey::make_f4([] {});
        const bool ok = key->grab();
        SetEvent(named_event(arg));
        WaitForSingleObject(named_event(arg + "-quit"), 30000);
        return ok ? 0 : 1;
    }
    if (mode == L"version") {
        unsigned major = 0, minor = 0;
        platform::os::system_file_version("kernel32.dll", major, minor);
        // Optionally: whether the system is at least the version given.
        const bool reached = argc > 4
            && util::win::is_version_or_greater(unsigned(_wtoi(argv[2])), unsigned(_wtoi(argv[3])),
                                                unsigned(_wtoi(argv[4])));
        std::printf("%s %s %u.%u %d\n", util::win::version_name(false).c_str(),
                    util::win::version_name_by_verify().c_str(), major, minor, reached ? 1 : 0);
        return 0;
    }
    if (mode == L"exe-path") {
        std::printf("%s\n", platform::paths::executable_path().c_str());
        return 0;
    }
    if (mode == L"crash" && argc >= 5) {
        platform::crash::Setup setup;
        setup.dump_dir = arg;
        setup.dump_id = narrow(argv[3]);
        setup.reporter = narrow(argv[4]);
        if (!platform::crash::arm(setup))
            return 3;
        if (argc > 5 && std::wstring(argv[5]) == L"throw")
            throw std::runtime_error("nobody catches this");
        volatile int* nowhere = nullptr;
        *nowhere = 1;
        return 4;
    }
    return record();
}
