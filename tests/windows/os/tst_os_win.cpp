// Module paths, the DPI switches, the machine-id query's time limit, the
// account's home folder and the screen-scaling question, run under wine.
//
// What wine cannot show, and so nothing here asserts:
// - what the process DPI wrappers set: wine's processes are per-monitor
//   aware from the start and SetProcessDpiAwareness refuses every change
//   (E_ACCESSDENIED); only where the switch is loaded from is checked;
// - app_file_path for a program whose path is longer than its 1024-character
//   buffer: wine does not start a program from such a path (CreateProcessW
//   answers "file not found" for a \\?\ path of 1249 characters).
#include "device_query.h"
#include "platform/files.h"
#include "platform/identity.h"
#include "platform/module.h"
#include "platform/prompt.h"
#include "win_utils.h"
#include "../win_test_util.h"

#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace win_test;

bool same_path(const std::string& a, const std::string& b)
{
    return CompareStringOrdinal(widen(a).c_str(), -1, widen(b).c_str(), -1, TRUE) == CSTR_EQUAL;
}

// A folder of this test's own under the temporary folder, removed with all
// it holds when the test ends.
class TempDir
{
public:
    explicit TempDir(const std::string& tag)
    {
        wchar_t base[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, base);
        for (int i = 0; i < 100 && path_.empty(); ++i) {
            GUID guid = {};
            CoCreateGuid(&guid);
            char id[16];
            std::snprintf(id, sizeof id, "%08lx", static_cast<unsigned long>(guid.Data1));
            const std::string dir = narrow(base) + "morvik-" + tag + "-" + id;
            if (CreateDirectoryW(widen(dir).c_str(), nullptr))
                path_ = dir;
        }
    }
    ~TempDir()
    {
        if (!path_.empty())
            remove_tree(widen(path_));
    }
    const std::string& path() const { return path_; }

private:
    static void remove_tree(const std::wstring& dir)
    {
        WIN32_FIND_DATAW entry;
        HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &entry);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = entry.cFileName;
                if (name == L"." || name == L"..")
                    continue;
                const std::wstring full = dir + L"\\" + name;
                if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    remove_tree(full);
                else
                    DeleteFileW(full.c_str());
            } while (FindNextFileW(find, &entry));
            FindClose(find);
        }
        RemoveDirectoryW(dir.c_str());
    }
    std::string path_;
};

// Runs `program` with `arguments` and returns its exit code (0xFFFFFFFF when
// it cannot be started or does not end) and its standard output.
DWORD run(const std::string& program, const std::string& arguments, std::string* output)
{
    Child child;
    if (!launch(child, program, arguments))
        return 0xFFFFFFFF;
    const std::string text = child.output();
    const DWORD code = child.wait(30000);
    if (output)
        *output = text;
    return code;
}

std::map<std::string, std::string> parse_lines(const std::string& text)
{
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

std::string probe_path() { return exe_dir() + "\\win_os_probe.exe"; }
std::string planted_path() { return exe_dir() + "\\planted\\SHCore.dll"; }

// ---------------------------------------------------------------- modules

// The executable and a library, both in a folder with a name beyond ASCII,
// seen by a process of their own.
TEST(Modules, ExecutableAndLibraryInANonAsciiFolder)
{
    TempDir temp("modules");
    ASSERT_FALSE(temp.path().empty());
    const std::string dir = temp.path() + "\\抓娃娃 Ü";
    ASSERT_TRUE(CreateDirectoryW(widen(dir).c_str(), nullptr));
    const std::string exe = dir + "\\win_os_probe.exe";
    const std::string library = dir + "\\模块 ü.dll";
    ASSERT_TRUE(CopyFileW(widen(probe_path()).c_str(), widen(exe).c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(widen(planted_path()).c_str(), widen(library).c_str(), FALSE));

    std::string out;
    ASSERT_EQ(run(exe, "modules \"" + library + "\"", &out), 0u) << out;
    auto seen = parse_lines(out);
    const std::map<std::string, std::string> expected = {
        {"null.path", exe},          {"null.dir", dir},          {"null.name", "win_os_probe.exe"},
        {"exe.path", exe},           {"exe.dir", dir},           {"exe.name", "win_os_probe.exe"},
        {"app_file_path", exe},
        {"library.path", library},   {"library.dir", dir},       {"library.name", "模块 ü.dll"},
        // An address inside the library is not its handle, and a freed
        // library's handle names nothing any more.
        {"inside.path", ""},         {"inside.dir", ""},         {"inside.name", ""},
        {"freed.path", ""},          {"freed.dir", ""},          {"freed.name", ""},
    };
    for (const auto& [key, value] : expected) {
        ASSERT_EQ(seen.count(key), 1u) << key << " missing in:\n" << out;
        EXPECT_EQ(seen[key], value) << key;
    }
}

TEST(Modules, SystemLibraryAndHandlesOfNoModule)
{
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    ASSERT_NE(kernel, nullptr);
    wchar_t system[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    EXPECT_TRUE(same_path(util::win::module_path(kernel), narrow(system) + "\\kernel32.dll"))
        << util::win::module_path(kernel);
    EXPECT_TRUE(same_path(util::win::module_dir(kernel), narrow(system))) << util::win::module_dir(kernel);
    EXPECT_TRUE(same_path(util::win::module_name(kernel), "kernel32.dll")) << util::win::module_name(kernel);

    EXPECT_EQ(util::win::module_path(platform::module::executable()), exe_dir() + "\\tst_os_win.exe");
    EXPECT_EQ(util::win::module_name(nullptr), "tst_os_win.exe");
    EXPECT_EQ(narrow(util::win::app_file_path()), exe_dir() + "\\tst_os_win.exe");

    int local = 0;
    void* const bad[] = {reinterpret_cast<void*>(1), &local, reinterpret_cast<void*>(0x7ffe0000)};
    for (void* handle : bad) {
        EXPECT_EQ(util::win::module_path(handle), "") << handle;
        EXPECT_EQ(util::win::module_dir(handle), "") << handle;
        EXPECT_EQ(util::win::module_name(handle), "") << handle;
    }
}

// -------------------------------------------------------------------- DPI

TEST(Dpi, ThreadWrappersSetTheirAwareness)
{
    HMODULE user = GetModuleHandleW(L"user32.dll");
    using GetContext = HANDLE(WINAPI*)();
    using Awareness = int(WINAPI*)(HANDLE);
    using SetContext = HANDLE(WINAPI*)(HANDLE);
    auto current = reinterpret_cast<GetContext>(reinterpret_cast<void*>(GetProcAddress(user, "GetThreadDpiAwarenessContext")));
    auto awareness = reinterpret_cast<Awareness>(
        reinterpret_cast<void*>(GetProcAddress(user, "GetAwarenessFromDpiAwarenessContext")));
    auto set = reinterpret_cast<SetContext>(reinterpret_cast<void*>(GetProcAddress(user, "SetThreadDpiAwarenessContext")));
    ASSERT_TRUE(current && awareness && set) << "this wine has no thread DPI contexts";
    const HANDLE before = current();

    // Awareness as the system reports it: 0 unaware, 1 system, 2 per monitor.
    struct Case
    {
        const char* name;
        bool (*wrapper)();
        int awareness;
    } cases[] = {
        {"system", util::win::set_thread_system_dpi_aware, 1},
        {"per monitor", util::win::set_thread_per_monitor_dpi_aware, 2},
        {"unaware", util::win::set_thread_dpi_unaware, 0},
        {"system again", util::win::set_thread_system_dpi_aware, 1},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.wrapper()) << c.name;
        EXPECT_EQ(awareness(current()), c.awareness) << c.name;
    }
    set(before);
}

// The process switch lives in SHCore.dll. A file of that name beside the
// program is loaded by a bare-name load (shown first, so that the test
// cannot pass for a wine that never looks there); the switch must take the
// system's.
TEST(Dpi, ProcessSwitchTakesSHCoreFromTheSystemFolder)
{
    TempDir temp("shcore");
    ASSERT_FALSE(temp.path().empty());
    const std::string exe = temp.path() + "\\win_os_probe.exe";
    const std::string marker = temp.path() + "\\planted-called";
    ASSERT_TRUE(CopyFileW(widen(probe_path()).c_str(), widen(exe).c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(widen(planted_path()).c_str(), widen(temp.path() + "\\SHCore.dll").c_str(), FALSE));

    std::string out;
    ASSERT_EQ(run(exe, "bare-load SHCore.dll", &out), 0u) << out;
    ASSERT_TRUE(exists(marker)) << "a bare-name load did not take the planted file; loaded: " << out;
    ASSERT_TRUE(DeleteFileW(widen(marker).c_str()));

    for (const char* level : {"2", "1", "0"}) {
        ASSERT_EQ(run(exe, std::string("process-dpi ") + level, &out), 0u) << out;
        EXPECT_FALSE(exists(marker)) << "level " << level << " called the planted SHCore.dll";
        DeleteFileW(widen(marker).c_str());
    }
}

// ---------------------------------------------------------------- account

TEST(Files, HomeFolderFromTheAccountIsTheProfile)
{
    wchar_t profile[MAX_PATH] = {};
    ASSERT_GT(GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH), 0u);
    const std::string home = platform::files::home_dir_from_account();
    EXPECT_TRUE(same_path(home, narrow(profile))) << home << " vs " << narrow(profile);
    const DWORD attributes = GetFileAttributesW(widen(home).c_str());
    EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) << home;
}

// ------------------------------------------------------- machine-id limit

constexpr int kLimitMs = 2000;
// A limit no machine misses, however busy: an answer ends the wait at once,
// so only a query that never answers would hold a test this long.
constexpr int kPatientMs = 120000;

TEST(BoundedQuery, WmiAnswersOnATaskOfItsOwnAndIsKept)
{
    // Wine starts its WMI service on the first query: that start is not what
    // is measured here.
    const std::string direct = platform::identity::machine_id();
    ASSERT_EQ(direct.size(), 36u) << direct;

    // How long a busy machine takes to start the task and ask WMI is not
    // what this shows (the limit is, with stand-ins, below): that the real
    // query answers on a task of its own and the answer is kept.
    std::atomic<int> calls{0};
    std::atomic<DWORD> thread{0};
    auto wmi = [&] {
        ++calls;
        thread = GetCurrentThreadId();
        return platform::identity::machine_id();
    };
    std::string cache;
    EXPECT_EQ(util::win::device::cached_within(cache, true, wmi, kPatientMs), direct);
    EXPECT_NE(thread.load(), GetCurrentThreadId()) << "the query ran on the caller's thread";
    EXPECT_EQ(cache, direct);
    EXPECT_EQ(util::win::device::cached_within(cache, true, wmi, kPatientMs), direct);
    EXPECT_EQ(calls.load(), 1) << "a kept answer is asked again";
    EXPECT_EQ(util::win::device::cached_within(cache, false, wmi, kPatientMs), direct);
    EXPECT_EQ(calls.load(), 2) << "an uncached call must ask";
}

TEST(BoundedQuery, LateAnswerIsDroppedAndAskedForAgain)
{
    // The stand-in answers only when the test lets it, long after the
    // limit, however slowly the machine runs.
    struct Late
    {
        HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::atomic<bool> started{false};
        std::atomic<bool> finished{false};
        ~Late() { CloseHandle(release); }
    };
    auto late = std::make_shared<Late>();
    ASSERT_TRUE(late->release);
    auto slow = [late] {
        late->started = true;
        WaitForSingleObject(late->release, kPatientMs);
        late->finished = true;
        return std::string("11111111-2222-3333-4444-555555555555");
    };
    std::string cache = "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE";
    const DWORD start = GetTickCount();
    EXPECT_EQ(util::win::device::cached_within(cache, false, slow, kLimitMs), "");
    const DWORD waited = GetTickCount() - start;
    // Given up at the limit, not held for the query's answer.
    EXPECT_FALSE(late->finished.load()) << "the call waited for the query";
    EXPECT_GE(waited, DWORD(kLimitMs - 100));
    EXPECT_EQ(cache, "") << "a late query must not leave the old value";

    // The late task ends after the call; its answer reaches no one.
    ASSERT_TRUE(wait_for([&] { return late->started.load(); }, kPatientMs)) << "the task never started";
    SetEvent(late->release);
    ASSERT_TRUE(wait_for([&] { return late->finished.load(); }, kPatientMs)) << "the late task never ended";
    Sleep(200);
    EXPECT_EQ(cache, "");

    std::atomic<int> calls{0};
    auto fast = [&] {
        ++calls;
        return std::string("ABCDEF01-2345-6789-ABCD-EF0123456789");
    };
    EXPECT_EQ(util::win::device::cached_within(cache, true, fast, kPatientMs), "ABCDEF01-2345-6789-ABCD-EF0123456789");
    EXPECT_EQ(calls.load(), 1) << "an empty cache must be asked again";
}

// Quick answers one after another: each task may end while the next one
// starts. A task that never runs would leave its call without an answer.
TEST(BoundedQuery, QuickAnswersInARowAreNeverLost)
{
    for (int i = 0; i < 3000; ++i) {
        const std::string answer = std::to_string(i);
        ASSERT_EQ(util::win::device::ask_within([answer] { return answer; }, kPatientMs), answer)
            << "call " << i << " got no answer";
    }
}

TEST(BoundedQuery, ThrowingQueryGivesEmpty)
{
    std::string cache;
    auto failing = []() -> std::string { throw std::runtime_error("wmi"); };
    const DWORD start = GetTickCount();
    EXPECT_EQ(util::win::device::cached_within(cache, true, failing, kPatientMs), "");
    // Answered by the throw, not given up at the limit.
    EXPECT_LT(GetTickCount() - start, DWORD(kPatientMs / 2));
    EXPECT_EQ(cache, "");
}

// ------------------------------------------------------- scaling question

// Clicks the screen point through the X server, as a person would.
bool click_at(int x, int y)
{
    std::wstring line = L"/usr/bin/xdotool mousemove --sync " + std::to_wstring(x) + L" " + std::to_wstring(y) +
                        L" click 1";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(L"Z:\\usr\\bin\\xdotool", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info))
        return false;
    CloseHandle(info.hThread);
    WaitForSingleObject(info.hProcess, 10000);
    CloseHandle(info.hProcess);
    return true;
}

std::wstring window_text(HWND window)
{
    wchar_t text[1024] = {};
    const int n = GetWindowTextW(window, text, 1024);
    return std::wstring(text, n > 0 ? n : 0);
}

struct Found
{
    std::wstring statics;
};

BOOL CALLBACK collect_static(HWND child, LPARAM data)
{
    wchar_t cls[64] = {};
    GetClassNameW(child, cls, 64);
    if (CompareStringOrdinal(cls, -1, L"Static", -1, TRUE) == CSTR_EQUAL)
        reinterpret_cast<Found*>(data)->statics += window_text(child);
    return TRUE;
}

TEST(DisplayPrompt, AnswersOkThenCancel)
{
    ASSERT_NE(GetEnvironmentVariableW(L"DISPLAY", nullptr, 0), 0u) << "needs an X display for wine's windows";
    // The start-up's own question; the caption made unique to find the box.
    const std::string caption = "Quillora " + std::to_string(GetCurrentProcessId());
    const std::string text = "检测到您的系统设置了屏幕缩放，\n是否让Quillora跟随系统缩放呢？\n\n"
                             "你也可以通过【设置】-【屏幕缩放】来随时修改";
    struct Case
    {
        const char* name;
        int button;
        bool answer;
    } cases[] = {{"OK", IDOK, true}, {"Cancel", IDCANCEL, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = std::make_shared<std::atomic<int>>(-1);
        std::thread asker([result, caption, text] { *result = platform::prompt::ask_ok_cancel(caption, text) ? 1 : 0; });
        HWND box = nullptr;
        const bool shown = wait_for(
            [&] {
                box = FindWindowW(L"#32770", widen(caption).c_str());
                return box && IsWindowVisible(box);
            },
            20000);
        if (!shown) {
            ADD_FAILURE() << "no box titled " << caption;
            asker.detach();
            return;
        }
        EXPECT_EQ(GetWindow(box, GW_OWNER), nullptr) << "the box has an owner";
        EXPECT_NE(GetDlgItem(box, IDOK), nullptr);
        EXPECT_NE(GetDlgItem(box, IDCANCEL), nullptr);
        for (int other : {IDYES, IDNO, IDABORT, IDRETRY, IDIGNORE})
            EXPECT_EQ(GetDlgItem(box, other), nullptr) << "button " << other;
        Found found;
        EnumChildWindows(box, collect_static, reinterpret_cast<LPARAM>(&found));
        EXPECT_EQ(narrow(found.statics), text) << "the question reads wrong in code page " << GetACP();

        HWND button = GetDlgItem(box, c.button);
        ASSERT_NE(button, nullptr);
        // The box may not be on the X server yet at the first click.
        for (int attempt = 0; attempt < 3 && *result < 0; ++attempt) {
            RECT r = {};
            GetWindowRect(button, &r);
            ASSERT_TRUE(click_at((r.left + r.right) / 2, (r.top + r.bottom) / 2));
            wait_for([&] { return *result >= 0; }, 3000);
        }
        const bool answered = *result >= 0;
        if (!answered)
            PostMessageW(box, WM_COMMAND, IDCANCEL, 0); // lets the asker go
        asker.join();
        EXPECT_TRUE(answered) << "the click on " << c.name << " did not close the box";
        if (answered) {
            EXPECT_EQ(result->load(), c.answer ? 1 : 0) << "the click on " << c.name << " was not the answer";
        }
    }
}

} // namespace
