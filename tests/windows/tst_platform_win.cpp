// The Windows side of the platform layer, run under wine.
//
// What wine cannot show, and so nothing here asserts:
// - the version read from a system file: wine's kernel32.dll always says
//   10.0, whatever Windows it pretends to be (only the ladder follows it);
// - the process DPI setter: wine refuses SetProcessDpiAwareness;
// - the scale level: wine's screen is never scaled (always 100 %).
#include "platform/crash.h"
#include "platform/hotkey.h"
#include "platform/identity.h"
#include "platform/installer.h"
#include "platform/instance.h"
#include "platform/library.h"
#include "platform/log.h"
#include "platform/net.h"
#include "platform/os.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/upload.h"
#include "run_outcome.h"
#include "win_test_util.h"
#include "win_utils.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace win_test;

// Two lowercase hex digits per byte, high nibble first; for example "Q" (0x51) gives "51". Bytes
// are read as unsigned, so 0xce gives "ce" rather than a negative index.
std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// PROBE_NAME must be a string literal so it joins "\\" at compile time. The probe is the helper
// program the tests start.
std::string probe_path() { return exe_dir() + "\\" PROBE_NAME; }

// ASSERT_TRUE can only be used in a function returning void, hence this helper. The message names
// the program that failed to start.
void start(Child& child, const std::string& program, const std::string& arguments)
{
    ASSERT_TRUE(launch(child, program, arguments)) << "cannot start " << program;
}

// -------------------------------------------------------------- instance

TEST(SingleInstance, SecondProcessExitsWithOne)
{
    // The probe gets this name and uses it for the lock. The events are the same name with
    // "-ready" and "-quit" added, so this process and the probe share them.
    const std::string name = unique("win-app-{8D8A2616-B4D3-46E6-B706-EEF96BEA48A8}");
    HANDLE ready = named_event(name + "-ready");
    HANDLE quit = named_event(name + "-quit");
    Child first;
    start(first, probe_path(), "instance \"" + name + "\"");
    // The first probe sets the ready event only after it holds the lock, so the second start below
    // always meets a held lock.
    ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0) << "first instance never took the mutex";

    Child second;
    start(second, probe_path(), "instance \"" + name + "\"");
    // The second instance must leave on its own with code 1 while the first still holds the lock.
    EXPECT_EQ(second.wait(), 1u) << "a second instance must leave with 1";

    // The quit event lets the first probe release the lock and exit 0.
    SetEvent(quit);
    EXPECT_EQ(first.wait(), 0u);
    // The holder is gone: the next start is a first instance again.
    Child third;
    start(third, probe_path(), "instance \"" + name + "\"");
    EXPECT_EQ(third.wait(), 0u);
    CloseHandle(ready);
    CloseHandle(quit);
}

TEST(SingleInstance, LockOutcomes)
{
    using Outcome = platform::instance::InstanceLock::Outcome;
    const std::string name = unique("ferrolet-token");
    // A unique_ptr lets the first lock be destroyed partway through the test.
    auto first = std::make_unique<platform::instance::InstanceLock>(name);
    EXPECT_EQ(first->try_acquire(), Outcome::Acquired);
    platform::instance::InstanceLock second(name);
    EXPECT_EQ(second.try_acquire(), Outcome::HeldByAnother);
    // acquire(true) also fails while the other lock still holds the name.
    EXPECT_FALSE(second.acquire(true));
    // Destroying the holder frees the name, so the third lock acquires it.
    first.reset();
    platform::instance::InstanceLock third(name);
    EXPECT_EQ(third.try_acquire(), Outcome::Acquired);
    // A plain acquisition leaves no note.
    EXPECT_TRUE(third.note().empty());
}

// Restore and the micro-client notice post to windows, which wine only makes
// with an X display (run under Xvfb).
void require_display()
{
    // With a null buffer the call returns the size the value needs, and 0 when the variable is
    // unset.
    ASSERT_NE(GetEnvironmentVariableW(L"DISPLAY", nullptr, 0), 0u)
        << "these tests need an X display for wine's windows: run under xvfb-run";
}

TEST(DisplayRestore, SecondInstanceRestoresTheFirst)
{
    require_display();
    const std::string name = unique("win-app-restore");
    HANDLE ready = named_event(name + "-ready");
    Child first;
    // The probe sets the ready event once it listens, and exits 0 only after it receives a restore
    // request.
    start(first, probe_path(), "listen \"" + name + "\"");
    ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0) << "the first instance never listened";
    EXPECT_TRUE(platform::instance::request_restore(name));
    EXPECT_EQ(first.wait(), 0u) << "the first instance never saw the restore request";
    CloseHandle(ready);
}

// The listener is created on a worker thread with its own message loop. The callback must report
// that thread's id, which shows the request arrives through that thread's messages.
TEST(DisplayRestore, ListenerRunsOnItsOwnThread)
{
    require_display();
    const std::string name = unique("win-app-thread");
    std::atomic<DWORD> ran_on{0};
    std::atomic<bool> listening{false}, stop{false};
    DWORD listener_thread = 0;
    std::thread thread([&] {
        // The id is stored before listening is set. The main thread reads it only after it has
        // seen listening become true and the callback run.
        listener_thread = GetCurrentThreadId();
        platform::instance::RestoreListener listener(name, [&] { ran_on = GetCurrentThreadId(); });
        listening = listener.listening();
        // Messages are drained every 20 ms. The wait with no handles sleeps until input arrives or
        // the time runs out, then the stop flag is checked again.
        while (!stop) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&msg);
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        }
    });
    ASSERT_TRUE(wait_for([&] { return listening.load(); }, 10000));
    EXPECT_TRUE(platform::instance::request_restore(name));
    EXPECT_TRUE(wait_for([&] { return ran_on.load() != 0; }));
    EXPECT_EQ(ran_on.load(), listener_thread);
    stop = true;
    thread.join();
    // A name nobody listens on must make request_restore return false.
    EXPECT_FALSE(platform::instance::request_restore(unique("nobody-listens")));
}

TEST(DisplayMicroClient, NoticeReachesTheWindowByClassAndTitle)
{
    require_display();
    // No window: nothing is posted.
    EXPECT_FALSE(platform::instance::notify_micro_client("morvik-micro", "Quillora微端", 1025, 100));

    const std::string ready = unique("micro-ready");
    HANDLE shown = named_event(ready);
    Child micro;
    // The probe brings up the micro-client window, sets the ready event, and exits 0 once message
    // 1025 reaches the window.
    start(micro, probe_path(), "micro \"" + ready + "\"");
    ASSERT_EQ(WaitForSingleObject(shown, 20000), WAIT_OBJECT_0) << "the micro-client window never came up";
    // Only the exact class and the exact title together find the window. A title that is one part
    // too short fails just like a wrong class.
    struct Case
    {
        const char* cls;
        const char* title;
        bool found;
    } cases[] = {
        {"morvik-micro", "Quillora", false},   // the title must match whole
        {"morvik-other", "Quillora微端", false}, // and the class
        {"morvik-micro", "Quillora微端", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::instance::notify_micro_client(c.cls, c.title, 1025, 100), c.found) << c.cls << " " << c.title;
    EXPECT_EQ(micro.wait(), 0u) << "message 1025 never reached the window";
    CloseHandle(shown);
}

// --------------------------------------------------------------- folders

TEST(Folders, RoamingAppDataIsTheProfilesRoamingFolder)
{
    wchar_t env[MAX_PATH] = {};
    ASSERT_NE(GetEnvironmentVariableW(L"APPDATA", env, MAX_PATH), 0u);
    const std::string folder = platform::paths::roaming_app_data();
    // With TRUE the ordinal comparison ignores letter case, so a path that differs only in case
    // still counts as the same folder.
    EXPECT_EQ(CompareStringOrdinal(widen(folder).c_str(), -1, env, -1, TRUE), CSTR_EQUAL)
        << folder << " vs " << narrow(env);
    EXPECT_TRUE(exists(folder));
}

TEST(Folders, ExecutablePathKeepsNonAsciiFolders)
{
    // Folder names in more than one script check that the path passes through launch and output as
    // Unicode.
    const std::string dir = fresh_dir("paths") + "\\测试 Ü";
    ASSERT_TRUE(CreateDirectoryW(widen(dir).c_str(), nullptr));
    const std::string copy = dir + "\\win_probe.exe";
    ASSERT_TRUE(CopyFileW(widen(probe_path()).c_str(), widen(copy).c_str(), FALSE));
    Child child;
    start(child, copy, "exe-path");
    // The output is read before waiting for exit.
    std::string out = child.output();
    EXPECT_EQ(child.wait(), 0u);
    // Trailing CR and LF from the probe's printed line are removed before the path is compared.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    EXPECT_EQ(out, copy);
    // The same call made in this test process must give this test's own executable.
    EXPECT_EQ(platform::paths::executable_path(), exe_dir() + "\\tst_platform_win.exe");
}

TEST(Folders, RemovePath)
{
    const std::string dir = fresh_dir("remove");
    const std::string file = dir + "\\会话.dat";
    const std::string full = dir + "\\full";
    std::ofstream(widen(file).c_str()) << "x";
    CreateDirectoryW(widen(full).c_str(), nullptr);
    std::ofstream(widen(full + "\\inside").c_str()) << "x";
    struct Case
    {
        std::string path;
        bool removed;
    } cases[] = {{file, true}, {file, false}, {full, false}, {dir + "\\missing", false}, {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(platform::os::remove_path(c.path), c.removed) << c.path;
    EXPECT_FALSE(exists(file));
    EXPECT_TRUE(exists(full));
    DeleteFileW(widen(full + "\\inside").c_str());
    // Once its only file is gone, the folder can be removed.
    EXPECT_TRUE(platform::os::remove_path(full)) << "an empty folder is removed";
}

// -------------------------------------------------------------- versions

// Wine pretends to be the Windows named by the Version value; set for the
// probe alone (AppDefaults), so other tests in the prefix are not affected.
// Every version wine 8 offers for 32-bit programs from Windows 95 on (the
// 16-bit ones and win11, which wine 8.0 does not know, are left out).
TEST(VersionLadder, EachWindowsWinePretendsToBe)
{
    // Wine reads per-program settings under AppDefaults by executable name, so only the probe sees
    // the Version set here.
    const std::wstring key = L"Software\\Wine\\AppDefaults\\" PROBE_NAME;
    // Each pretended Windows sits at its last service pack; one more must
    // not count as reached ("next").
    struct Case
    {
        const wchar_t* wine;
        const char* ladder;
        const char* next;
    } cases[] = {
        {L"win95", "win_xpPrior", "4 0 1"},     {L"win98", "win_xpPrior", "4 10 1"},
        {L"winme", "win_xpPrior", "4 90 1"},    {L"nt351", "win_xpPrior", "3 51 6"},
        {L"nt40", "win_xpPrior", "4 0 7"},      {L"winxp64", "win_xp_sp3", "5 2 3"},
        {L"win2k", "win_xpPrior", "5 0 5"},     {L"winxp", "win_xp_sp3", "5 1 4"},
        {L"win2003", "win_xp_sp3", "5 2 3"},    {L"vista", "win_vista_sp2", "6 0 3"},
        {L"win2008", "win_vista_sp2", "6 0 3"}, {L"win7", "win_7_sp1", "6 1 2"},
        {L"win2008r2", "win_7_sp1", "6 1 2"},   {L"win8", "win_8", "6 2 1"},
        {L"win81", "win_8.1", "6 3 1"},         {L"win10", "win_10_or_greater", "10 0 1"},
    };
    // Each case rewrites Version and then starts a new probe under it.
    for (const Case& c : cases) {
        HKEY handle = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle,
                                  nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(handle, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.wine),
                       DWORD((wcslen(c.wine) + 1) * sizeof(wchar_t)));
        RegCloseKey(handle);

        Child probe;
        // The probe gets "version" plus the next major, minor and service pack numbers to test.
        start(probe, probe_path(), std::string("version ") + c.next);
        std::istringstream out(probe.output());
        EXPECT_EQ(probe.wait(), 0u);
        std::string name, ladder, file, next;
        // The probe prints four words: the chosen name, the ladder tag, the system file's version
        // as major.minor, and 0 or 1 for whether the "next" version counts as reached.
        out >> name >> ladder >> file >> next;
        EXPECT_EQ(ladder, c.ladder) << narrow(c.wine);
        EXPECT_EQ(next, "0") << narrow(c.wine) << ": " << c.next << " counts as reached";
        // The file comes first when it names a known version. Wine's file
        // says 10.0 whatever it pretends, so this cannot follow the table.
        const auto dot = file.find('.');
        ASSERT_NE(dot, std::string::npos) << file;
        const std::string by_file = util::win::tag_for_file_version(std::stoul(file.substr(0, dot)),
                                                                    std::stoul(file.substr(dot + 1)));
        // The file version's tag wins unless tag_for_file_version answers "win_?". In that case
        // the name must equal the ladder tag.
        EXPECT_EQ(name, by_file == "win_?" ? ladder : by_file) << narrow(c.wine);
    }
    // The AppDefaults key is deleted, so later runs under the prefix start without it.
    RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
}

TEST(VersionLadder, SystemFileHasAVersion)
{
    unsigned major = 0, minor = 0;
    EXPECT_TRUE(platform::os::system_file_version("Kernel32.dll", major, minor));
    EXPECT_GE(major, 5u);
    EXPECT_FALSE(platform::os::system_file_version("no-such-library.dll", major, minor));
    // The second call gets major as 5 or more from the first call. A failed lookup must set it
    // back to 0.
    EXPECT_EQ(major, 0u);
}

// --------------------------------------------------------------- code page

struct Gbk
{
    const char* text;
    const char* gbk_hex;
};
// Each hex string is the expected byte form of its text in code page 936. ASCII keeps one byte per
// character, so "Quillora" becomes 5175696c6c6f7261.
const Gbk kGbkTexts[] = {
    {"Quillora微端", "5175696c6c6f7261cea2b6cb"},
    {"丢失 = ", "b6aacaa7203d20"},
    {"最长 = ", "d7eeb3a4203d20"},
    {"检测到您的系统设置了屏幕缩放，", "bcecb2e2b5bdc4fab5c4cfb5cdb3c9e8d6c3c1cbc6c1c4bbcbf5b7c5a3ac"},
    {"我们也惊呆了！很抱歉给您带来了不便~", "ced2c3c7d2b2beaab4f4c1cba3a1badcb1a7c7b8b8f8c4fab4f8c0b4c1cb"
                                              "b2bbb1e37e"},
};

TEST(CodePage936, PartTextsRoundTrip)
{
    // The ANSI conversions use the process's ANSI code page, so the expected bytes hold only under
    // 936.
    ASSERT_EQ(GetACP(), 936u) << "run with LC_ALL=zh_CN.UTF-8";
    // Each text takes six routes: UTF-8 to ANSI and back, ANSI to UTF-16 to UTF-8 and back to
    // ANSI, and UTF-8 to UTF-16. All must agree.
    for (const Gbk& g : kGbkTexts) {
        const std::string ansi = platform::os::utf8_to_ansi(g.text);
        EXPECT_EQ(hex(ansi), g.gbk_hex) << g.text;
        EXPECT_EQ(platform::os::ansi_to_utf8(ansi), g.text);
        const std::u16string wide = platform::os::ansi_to_utf16(ansi);
        EXPECT_EQ(platform::os::utf16_to_utf8(wide), g.text);
        EXPECT_EQ(platform::os::utf16_to_ansi(wide), ansi);
        EXPECT_EQ(platform::os::utf8_to_utf16(g.text), wide);
    }
}

// ---------------------------------------------------------------- ping

platform::net::PingSummary read_as_console(const std::string& utf8, UINT page)
{
    // The UTF-8 test text becomes bytes in the given console code page, the form ping's output
    // arrives in.
    return platform::net::read_ping_output(narrow(widen(utf8), page));
}

struct PingCase
{
    const char* output; // UTF-8; written in the console's code page for the read
    int exit_code;
    bool has_loss;
    int lost;
    bool has_slowest;
    int slowest;
    // The grade that grade_run must return for this output and exit code.
    int grade;
};

// Builds ping's statistics block in Chinese. The loss percentage uses integer division, so 4 sent
// and 3 received gives 1 × 100 / 4 = 25. A null times string leaves out the round-trip line, as
// happens when no reply came.
std::string chinese(int sent, int received, const char* times)
{
    std::string s = "\r\n正在 Ping 127.0.0.1 具有 32 字节的数据:\r\n来自 127.0.0.1 的回复: 字节=32 时间<1ms TTL=128\r\n\r\n"
                    "127.0.0.1 的 Ping 统计信息:\r\n    数据包: 已发送 = "
        + std::to_string(sent) + "，已接收 = " + std::to_string(received) + "，丢失 = " + std::to_string(sent - received)
        + " (" + std::to_string((sent - received) * 100 / sent) + "% 丢失)，\r\n";
    if (times)
        s += std::string("往返行程的估计时间(以毫秒为单位):\r\n    ") + times + "\r\n";
    return s;
}

// The same block in English, built the same way.
std::string english(int sent, int received, const char* times)
{
    std::string s = "\r\nPinging 127.0.0.1 with 32 bytes of data:\r\nReply from 127.0.0.1: bytes=32 time<1ms TTL=128\r\n\r\n"
                    "Ping statistics for 127.0.0.1:\r\n    Packets: Sent = "
        + std::to_string(sent) + ", Received = " + std::to_string(received) + ", Lost = "
        + std::to_string(sent - received) + " (" + std::to_string((sent - received) * 100 / sent) + "% loss),\r\n";
    if (times)
        s += std::string("Approximate round trip times in milli-seconds:\r\n    ") + times + "\r\n";
    return s;
}

// For each case, the parsed loss and slowest time must match, and grade_run must return the
// expected grade for the same bytes with the case's exit code.
void check_ping_cases(const std::vector<PingCase>& cases, UINT page)
{
    for (const PingCase& c : cases) {
        const platform::net::PingSummary s = read_as_console(c.output, page);
        EXPECT_EQ(s.hasLoss, c.has_loss) << c.output;
        EXPECT_EQ(s.lost, c.lost) << c.output;
        EXPECT_EQ(s.hasSlowest, c.has_slowest) << c.output;
        EXPECT_EQ(s.slowest, c.slowest) << c.output;
        EXPECT_EQ(platform::net::grade_run(true, c.exit_code, narrow(widen(c.output), page)), c.grade) << c.output;
    }
}

TEST(PingChinese, OutputInCodePage936)
{
    // Console programs write in the OEM code page, so the Chinese bytes hold only under 936.
    ASSERT_EQ(GetOEMCP(), 936u) << "run with LC_ALL=zh_CN.UTF-8";
    const std::string best = chinese(4, 4, "最短 = 1ms，最长 = 45ms，平均 = 12ms");
    const std::string slow = chinese(4, 4, "最短 = 1ms，最长 = 101ms，平均 = 50ms");
    const std::string one299 = chinese(4, 3, "最短 = 1ms，最长 = 299ms，平均 = 100ms");
    const std::string one300 = chinese(4, 3, "最短 = 1ms，最长 = 300ms，平均 = 100ms");
    const std::string two = chinese(4, 2, "最短 = 1ms，最长 = 2ms，平均 = 1ms");
    const std::string none = chinese(4, 0, nullptr);
    // The cases show the grading. No loss with a 45 ms maximum gives 1. A 101 ms maximum gives 2.
    // One loss gives 2 at 299 ms but 3 at 300 ms. Two losses give 3 even at 2 ms. All lost gives
    // 3. An unknown host gives 2. The best output with exit code 2 gives 2.
    check_ping_cases({
                         {best.c_str(), 0, true, 0, true, 45, 1},
                         {slow.c_str(), 0, true, 0, true, 101, 2},
                         {one299.c_str(), 0, true, 1, true, 299, 2},
                         {one300.c_str(), 0, true, 1, true, 300, 3},
                         {two.c_str(), 0, true, 2, true, 2, 3},
                         {none.c_str(), 1, true, 4, false, 0, 3},
                         {"Ping 请求找不到主机 nowhere。请检查该名称，然后重试。\r\n", 1, false, 0, false, 0, 2},
                         {best.c_str(), 2, true, 0, true, 45, 2},
                     },
                     936);
}

TEST(PingEnglish, OutputInCodePage437)
{
    const std::string best = english(4, 4, "Minimum = 0ms, Maximum = 45ms, Average = 11ms");
    const std::string slow = english(4, 4, "Minimum = 0ms, Maximum = 101ms, Average = 50ms");
    const std::string one = english(4, 3, "Minimum = 0ms, Maximum = 299ms, Average = 99ms");
    const std::string none = english(4, 0, nullptr);
    // The English text is plain ASCII, so it has the same bytes in whatever OEM code page the run
    // uses.
    check_ping_cases({
                         {best.c_str(), 0, true, 0, true, 45, 1},
                         {slow.c_str(), 0, true, 0, true, 101, 2},
                         {one.c_str(), 0, true, 1, true, 299, 2},
                         {none.c_str(), 1, true, 4, false, 0, 3},
                         {"Ping request could not find host nowhere. Please check the name and try again.\r\n", 1,
                          false, 0, false, 0, 2},
                     },
                     GetOEMCP());
}

TEST(PingEnglish, WindowsArguments)
{
    platform::net::PingCommand c;
    ASSERT_TRUE(platform::net::ping_command("api.example.com", c));
    wchar_t system[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    // ping.exe is named by its full path in the system directory, not found through the search
    // path.
    EXPECT_EQ(c.program, narrow(system) + "\\ping.exe");
    EXPECT_EQ(c.arguments, (std::vector<std::string>{"-n", "4", "-w", "1000", "api.example.com"}));
    // Hosts that look like an option, contain a space, a shell character or a quote, or are empty
    // are refused.
    for (const char* bad : {"-t", "a b", "a&calc", "", "x\"y"})
        EXPECT_FALSE(platform::net::ping_command(bad, c)) << bad;
}

// -------------------------------------------------------------- registry

struct RegValue
{
    bool present;
    DWORD type;
    // The test writes the value with its terminating zero unless `cut` is set.
    std::wstring data; // written with its terminating zero unless `cut`
    // Set when the stored data has no terminating zero.
    bool cut;
};

void put(HKEY key, const std::wstring& name, const RegValue& v)
{
    // The value is always deleted first, so a case with present false really finds no value.
    RegDeleteValueW(key, name.c_str());
    if (!v.present)
        return;
    // The system counts a forgotten terminator in when a zero follows the
    // data, so a cut value needs something else behind it.
    const std::wstring buffer = v.data + (v.cut ? L"X" : L"");
    // For data "AB" this is 3 wide characters (6 bytes), or 4 bytes when cut. The extra "X" in a
    // cut buffer lies beyond the stated size and is never stored.
    const DWORD bytes = DWORD((v.data.size() + (v.cut ? 0 : 1)) * sizeof(wchar_t));
    ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, v.type, reinterpret_cast<const BYTE*>(buffer.c_str()), bytes),
              ERROR_SUCCESS);
}

// Reads a value back as a RegValue. The first query gets the type and size, and the second reads
// the data.
RegValue get(HKEY key, const std::wstring& name)
{
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return {false, 0, L"", false};
    // Room for a terminator the system may add; `size` then says what is stored.
    std::wstring data(size / sizeof(wchar_t) + 2, L'\0');
    // Allows for the two extra wide characters allocated above.
    size += 2 * sizeof(wchar_t);
    RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    // Trims the string to what the second query says was stored.
    data.resize(size / sizeof(wchar_t));
    const bool terminated = !data.empty() && data.back() == L'\0';
    if (terminated)
        data.pop_back();
    // A value whose last character is not zero is reported as cut.
    return {true, type, data, !terminated};
}

TEST(Registry, CompatibilityLayerEdits)
{
    // The cases show how fix_dpi_layer behaves. HIGHDPIAWARE in any case becomes DPIUNAWARE. The
    // pair GDIDPISCALING DPIUNAWARE becomes DPIUNAWARE alone. When both appear, only the first
    // rule is applied. It returns true only when it wrote the value.
    const std::u16string key = platform::registry::kAppCompatLayersKey;
    // Copied one unit at a time, because wchar_t and char16_t are both 16-bit on Windows.
    const std::wstring wkey(key.begin(), key.end());
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, wkey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle,
                              nullptr),
              ERROR_SUCCESS);
    // Compatibility layers are stored as values named by the program's path.
    const std::wstring name = L"C:\\x\\ferrolet.exe";
    struct Case
    {
        const char* what;
        RegValue before;
        bool written;
        RegValue after;
    } cases[] = {
        {"flag after a tilde", {true, REG_SZ, L"~ HIGHDPIAWARE", false}, true, {true, REG_SZ, L"~ DPIUNAWARE", false}},
        {"lower case", {true, REG_SZ, L"~ RUNASADMIN highdpiaware", false}, true,
         {true, REG_SZ, L"~ RUNASADMIN DPIUNAWARE", false}},
        {"gdi pair", {true, REG_SZ, L"~ GDIDPISCALING DPIUNAWARE", false}, true,
         {true, REG_SZ, L"~ DPIUNAWARE", false}},
        {"both: only the first rule", {true, REG_SZ, L"~ GDIDPISCALING DPIUNAWARE HIGHDPIAWARE", false}, true,
         {true, REG_SZ, L"~ GDIDPISCALING DPIUNAWARE DPIUNAWARE", false}},
        {"neither", {true, REG_SZ, L"~ RUNASADMIN", false}, false, {true, REG_SZ, L"~ RUNASADMIN", false}},
        {"missing", {false, 0, L"", false}, false, {false, 0, L"", false}},
        {"another type", {true, REG_EXPAND_SZ, L"~ HIGHDPIAWARE", false}, false,
         {true, REG_EXPAND_SZ, L"~ HIGHDPIAWARE", false}},
        {"lower-case gdi pair", {true, REG_SZ, L"~ gdidpiscaling dpiunaware", false}, true,
         {true, REG_SZ, L"~ DPIUNAWARE", false}},
        {"no terminating zero", {true, REG_SZ, L"HIGHDPIAWARE ~", true}, false, {true, REG_SZ, L"HIGHDPIAWARE ~", true}},
    };
    // Every case reuses the same value name, and put resets it each time. A REG_EXPAND_SZ value, a
    // value without its terminator and a missing value are all left exactly as they were.
    for (const Case& c : cases) {
        put(handle, name, c.before);
        EXPECT_EQ(platform::registry::fix_dpi_layer(key, std::u16string(name.begin(), name.end())), c.written)
            << c.what;
        const RegValue after = get(handle, name);
        EXPECT_EQ(after.present, c.after.present) << c.what;
        EXPECT_EQ(after.type, c.after.type) << c.what;
        EXPECT_TRUE(after.data == c.after.data) << c.what << ": " << narrow(after.data);
        EXPECT_EQ(after.cut, c.after.cut) << c.what;
    }
    RegDeleteValueW(handle, name.c_str());
    RegCloseKey(handle);
    // A key that does not exist gives false.
    EXPECT_FALSE(platform::registry::fix_dpi_layer(u"Software\\Morvik\\NoSuchKey\\", u"x"));
}

// ------------------------------------------------ installer and processes

std::map<std::string, std::vector<std::string>> parse_record(const std::string& text)
{
    // Reads "key=value" lines into lists. Repeated keys such as arg keep their order, lines
    // without '=' are skipped, and only the first '=' splits a line.
    std::map<std::string, std::vector<std::string>> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            out[line.substr(0, eq)].push_back(line.substr(eq + 1));
    }
    return out;
}

struct RecordEnv
{
    std::string path;
    explicit RecordEnv(const std::string& p) : path(p)
    {
        // Set in this process's environment, so children that inherit it write their record to
        // this path.
        SetEnvironmentVariableW(L"MORVIK_PROBE_RECORD", widen(path).c_str());
    }
    // Unset when the scope ends, so children started later write no record.
    ~RecordEnv() { SetEnvironmentVariableW(L"MORVIK_PROBE_RECORD", nullptr); }
    // The probe writes "cwd=" into its record. Once that text is present, the record has come in.
    bool arrived() const { return exists(path) && read_file(path).find("cwd=") != std::string::npos; }
};

TEST(Installer, StartsWithItsArgumentInTheDownloadFolder)
{
    const std::string downloads = fresh_dir("tmp");
    // The copied probe stands in for the installer, inside the downloads folder that is passed as
    // the working directory.
    const std::string installer = downloads + "\\Quillora_setup_17121916.exe";
    ASSERT_TRUE(CopyFileW(widen(probe_path()).c_str(), widen(installer).c_str(), FALSE));
    RecordEnv record(fresh_dir("installer") + "\\record.txt");
    ASSERT_TRUE(platform::installer::start(installer, "/updateprocess", downloads));
    ASSERT_TRUE(wait_for([&] { return record.arrived(); })) << "the installer never ran";
    auto r = parse_record(read_file(record.path));
    EXPECT_EQ(r["arg"], (std::vector<std::string>{"/updateprocess"}));
    // The installer's working directory must be the downloads folder; letter case is ignored.
    EXPECT_EQ(CompareStringOrdinal(widen(r["cwd"].at(0)).c_str(), -1, widen(downloads).c_str(), -1, TRUE), CSTR_EQUAL)
        << r["cwd"].at(0);
    // A missing file fails at once, with no box to wait on.
    const DWORD before = GetTickCount();
    EXPECT_FALSE(platform::installer::start(downloads + "\\gone.exe", "/updateprocess", downloads));
    // A missing file must fail within 10 s, not wait on a message box.
    EXPECT_LT(GetTickCount() - before, 10000u);
}

TEST(Process, StartPassesOneArgument)
{
    const std::string token = "skutom-dyzpn-ajffzl-{PO7H01BR-672H-3736-6TO7-66FNR34W31U6}";
    struct Case
    {
        std::string argument;
    } cases[] = {{token}, {""}};
    for (const Case& c : cases) {
        RecordEnv record(fresh_dir("process") + "\\record.txt");
        ASSERT_TRUE(platform::process::start(probe_path(), c.argument));
        ASSERT_TRUE(wait_for([&] { return record.arrived(); })) << "never started";
        auto r = parse_record(read_file(record.path));
        // The expected command line is the quoted program followed directly by the quoted
        // argument, with no space between them. For the empty case this ends in "\"\"".
        EXPECT_EQ(r["line"].at(0), "\"" + probe_path() + "\"\"" + c.argument + "\"");
        // argv[1] must come back as the argument, even when it is empty.
        EXPECT_EQ(r["arg"], (std::vector<std::string>{c.argument})) << "argv[1] must be the argument, even empty";
    }
    // A missing program must make start return false.
    EXPECT_FALSE(platform::process::start(exe_dir() + "\\missing.exe", token));
}

TEST(ProcessRun, OutputAndExitCodeReachTheOwner)
{
    struct Case
    {
        std::string program;
        std::vector<std::string> arguments;
        int exitCode;
        std::string output;
    };
    // Case 1 passes exit code 3 through. Case 2 keeps only standard output. Case 3 gives set /p
    // empty input, so it returns at once instead of waiting.
    const Case cases[] = {
        {"cmd", {"/c", "echo hello& exit 3"}, 3, "hello\r\n"},
        {"cmd.exe", {"/c", "echo out& echo err 1>&2"}, 0, "out\r\n"},  // standard error dropped
        {"cmd", {"/c", "set /p line=& echo done"}, 0, "done\r\n"},  // empty input, no wait
    };
    for (const Case& c : cases) {
        RunOutcome o;
        auto run = platform::process::Run::start(c.program, c.arguments, o.done());
        // done() increments calls when the run ends, and the results are read only after that.
        ASSERT_TRUE(wait_for([&] { return o.calls.load() > 0; })) << c.arguments.back();
        // By the time the callback has run, the run no longer reports itself as running.
        EXPECT_FALSE(run->running());
        run.reset();
        ASSERT_EQ(o.results.size(), 1u);
        const auto& r = o.results.front();
        EXPECT_TRUE(r.started);
        EXPECT_TRUE(r.normalExit);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.arguments.back();
        EXPECT_EQ(r.output, c.output) << c.arguments.back();
    }
}

TEST(ProcessRun, ArgumentsArriveWhole)
{
    // Spaces, an empty string, quotes and trailing backslashes test the command-line quoting. A
    // backslash before a closing quote must be doubled, or "tail\" would lose its quote.
    const std::vector<std::string> arguments = {"a b", "", "x\"y", "back\\\\", "tail\\", "\\\"q", "plain"};
    RecordEnv record(fresh_dir("run") + "\\record.txt");
    RunOutcome o;
    auto run = platform::process::Run::start(probe_path(), arguments, o.done());
    ASSERT_TRUE(wait_for([&] { return o.calls.load() > 0; }));
    // The probe's record must already be there once the run has ended.
    ASSERT_TRUE(record.arrived());
    EXPECT_EQ(parse_record(read_file(record.path))["arg"], arguments);
}

TEST(ProcessRun, MissingProgramReportsFailure)
{
    RunOutcome o;
    auto run = platform::process::Run::start(exe_dir() + "\\missing.exe", {"-x"}, o.done());
    ASSERT_TRUE(wait_for([&] { return o.calls.load() > 0; }));
    // The callback still comes, with started false, when the program cannot start.
    EXPECT_FALSE(o.results.front().started);
    EXPECT_FALSE(run->running());
}

// The owner goes while the program runs: the program is ended and nothing
// is called back.
TEST(ProcessRun, DestroyedMidRunEndsTheProgram)
{
    const std::string name = unique("run-{4A0C3C61-93B7-4E0B-9D4E-7A51C8E0F2D1}");
    HANDLE ready = named_event(name + "-ready");
    RunOutcome o;
    auto run = platform::process::Run::start(probe_path(), {"instance", name}, o.done());
    ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0) << "the program never started";
    // The probe would otherwise wait 30 s on its own.
    EXPECT_TRUE(run->running());
    // The program would wait 30 s on its own.
    const DWORD before = GetTickCount();
    // Destroying the run must end the program quickly.
    run.reset();
    EXPECT_LT(GetTickCount() - before, 10000u);
    // The program held the lock until it ended.
    platform::instance::InstanceLock lock(name);
    // Acquiring the probe's lock shows the probe has ended.
    EXPECT_EQ(lock.try_acquire(), platform::instance::InstanceLock::Outcome::Acquired);
    // The sleep gives a late callback time to arrive before the check that none came.
    Sleep(200);
    EXPECT_EQ(o.calls.load(), 0);
    CloseHandle(ready);
}

TEST(ProcessRun, KillReportsTheEndBeforeItReturns)
{
    const std::string name = unique("run-kill");
    HANDLE ready = named_event(name + "-ready");
    RunOutcome o;
    auto run = platform::process::Run::start(probe_path(), {"instance", name}, o.done());
    ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
    run->kill();
    // kill() delivers the callback before it returns, so the count is 1 with no waiting.
    ASSERT_EQ(o.calls.load(), 1);
    EXPECT_FALSE(run->running());
    EXPECT_TRUE(o.results.front().started);
    // A killed program is reported as started but not ended normally.
    EXPECT_FALSE(o.results.front().normalExit);
    run.reset();
    // Destroying the run afterwards must not call back a second time.
    EXPECT_EQ(o.calls.load(), 1);
    CloseHandle(ready);
}

// ----------------------------------------------------------------- hotkey

std::vector<std::string> g_warnings;
// Warning sink that collects each text, so the test can count the warnings.
void collect_warning(const std::string& text) { g_warnings.push_back(text); }

TEST(Hotkey, RefusedWhileAnotherProgramHoldsF4)
{
    g_warnings.clear();
    platform::log::set_warning_sink(collect_warning);
    const std::string ready = unique("f4-holder");
    HANDLE held = named_event(ready);
    HANDLE quit = named_event(ready + "-quit");
    Child holder;
    start(holder, probe_path(), "hold-f4 \"" + ready + "\"");
    // The holder probe sets this event only once it has registered F4.
    ASSERT_EQ(WaitForSingleObject(held, 20000), WAIT_OBJECT_0);

    auto key = platform::hotkey::make_f4([] {});
    EXPECT_FALSE(key->grab()) << "F4 is the other program's";
    EXPECT_FALSE(key->grabbed());
    // The refused grab must produce exactly one warning.
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_NE(g_warnings[0].find("F4 is held by another program"), std::string::npos) << g_warnings[0];

    SetEvent(quit);
    EXPECT_EQ(holder.wait(), 0u) << "the holder had F4";
    EXPECT_TRUE(key->grab()) << "F4 is free again";
    EXPECT_TRUE(key->grabbed());

    // Now we hold it: another program is refused.
    const std::string again = unique("f4-second");
    HANDLE second_ready = named_event(again);
    HANDLE second_quit = named_event(again + "-quit");
    // The quit event is set in advance, so a second holder that did get F4 would leave at once. It
    // must instead exit 1 because this test holds F4.
    SetEvent(second_quit);
    Child second;
    start(second, probe_path(), "hold-f4 \"" + again + "\"");
    EXPECT_EQ(second.wait(), 1u);
    key->release();
    EXPECT_FALSE(key->grabbed());
    // Unset, so later tests' warnings do not go to g_warnings.
    platform::log::set_warning_sink(nullptr);
    for (HANDLE h : {held, quit, second_ready, second_quit})
        CloseHandle(h);
}

// F4 typed on the X server (xdotool, started through wine as a Unix
// program) into a window of ours that has the keyboard focus.
int g_f4_keydowns = 0;
LRESULT CALLBACK typing_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Counts F4 key presses that reach the test window, which shows whether the hotkey let the key
    // through.
    if (message == WM_KEYDOWN && wparam == VK_F4)
        ++g_f4_keydowns;
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

bool type_f4(const std::wstring& title)
{
    // The name pattern is anchored at both ends, so only the window with exactly this title
    // matches. windowfocus --sync waits for focus before the key is sent.
    std::wstring line = L"/usr/bin/xdotool search --name \"^" + title + L"$\" windowfocus --sync key F4";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    // Z: is wine's drive for the Unix root, so this path runs the Unix program.
    if (!CreateProcessW(L"Z:\\usr\\bin\\xdotool", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
        return false;
    // Both handles are closed at once, and the process is not waited for. The caller watches for
    // the effect instead.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
}

// Dispatches this thread's messages until the condition holds or the time runs out.
// TranslateMessage and DispatchMessage let both the hotkey and the test window see the key on this
// thread. The unsigned difference of tick counts stays correct if the counter wraps.
template <typename F>
bool pump_until(F condition, DWORD ms = 20000)
{
    const DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start > ms)
            return false;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    return true;
}

// xdotool gives up when a window it looks at while searching goes away (an
// X error), and wine makes and drops windows of its own: typed again then,
// at most three times. Callers count "at least once" for that reason.
template <typename F>
bool type_f4_until(const std::wstring& title, F condition)
{
    // Each attempt types again and waits up to 7 s, for at most three attempts.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!type_f4(title))
            return false;
        if (pump_until(condition, 7000))
            return true;
    }
    return false;
}

TEST(DisplayHotkey, TypedF4ReachesTheKeyOnlyWhileGrabbed)
{
    require_display();
    int presses = 0;
    auto key = platform::hotkey::make_f4([&] { ++presses; });
    // The key is grabbed before the window exists, so the first F4 must go to the hotkey.
    ASSERT_TRUE(key->grab());

    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = typing_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"morvik-typing";
    // The class is registered at the module's instance so CreateWindowExW can find it by name.
    RegisterClassExW(&wc);
    const std::wstring title = widen(unique("morvik-typing"));
    HWND window = CreateWindowExW(0, wc.lpszClassName, title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300,
                                  200, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    // The window is brought forward so it is the one that would receive F4.
    SetForegroundWindow(window);

    g_f4_keydowns = 0;
    EXPECT_TRUE(type_f4_until(title, [&] { return presses >= 1; })) << "F4 never reached the boss key";
    EXPECT_EQ(g_f4_keydowns, 0) << "the boss key takes F4 away from the focused window";

    // Released: F4 goes to the window again, not to the key.
    key->release();
    // The count is saved after release, so any later increase shows the key still caught F4.
    const int grabbed = presses;
    EXPECT_TRUE(type_f4_until(title, [&] { return g_f4_keydowns >= 1; })) << "F4 never reached the window";
    EXPECT_EQ(presses, grabbed) << "a released key still takes F4";
    DestroyWindow(window);
}

// ------------------------------------------------------------------ crash

TEST(Crash, CrashLeavesAMinidumpAndStartsTheReporter)
{
    struct Case
    {
        bool folder_exists;
        const char* written;
        const char* how;
        DWORD exit_code;
    } cases[] = {
        {true, "1", "", 0xC0000005},     // access violation
        {false, "0", "", 0xC0000005},    // no folder: no dump, the reporter is told so
        {true, "1", "throw", 0xE0000002}, // an exception nobody catches ends in terminate
    };
    for (const Case& c : cases) {
        const std::string base = fresh_dir("crash");
        const std::string dumps = base + (c.folder_exists ? "\\dumps" : "\\not-made");
        if (c.folder_exists)
            CreateDirectoryW(widen(dumps).c_str(), nullptr);
        const std::string id = platform::crash::new_dump_id();
        // A new dump id is 36 characters long.
        ASSERT_EQ(id.size(), 36u) << id;
        RecordEnv record(base + "\\reporter.txt");
        Child crashing;
        // The probe gets the dump folder, the id, the reporter to start (the probe itself) and how
        // to crash. An empty `how` means the access-violation case.
        start(crashing, probe_path(), "crash \"" + dumps + "\" " + id + " \"" + probe_path() + "\" " + c.how);
        // The process must end with its exception's code.
        EXPECT_EQ(crashing.wait(), c.exit_code) << "the process ends with its exception's code";
        ASSERT_TRUE(wait_for([&] { return record.arrived(); })) << "the reporter never started";
        auto r = parse_record(read_file(record.path));
        // The reporter receives the folder, the id, and "1" or "0" for whether the dump was
        // written.
        EXPECT_EQ(r["arg"], (std::vector<std::string>{dumps, id, c.written}));
        const std::string dump = read_file(dumps + "\\" + id + ".dmp");
        if (c.folder_exists) {
            ASSERT_GE(dump.size(), 32u);
            // A minidump file starts with the "MDMP" signature.
            EXPECT_EQ(dump.substr(0, 4), "MDMP");
        } else {
            // Without the folder no dump file exists, so reading it gives an empty string.
            EXPECT_TRUE(dump.empty());
        }
    }
}

// ----------------------------------------------------------------- upload

// One exchange at a time on 127.0.0.1: keeps the request's bytes and sends
// the reply it was given.
class LocalServer
{
public:
    // Binding to port 0 lets the system pick a free loopback port. getsockname reads the port back
    // for the URLs.
    LocalServer()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        int length = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        // Backlog of 4 pending connections.
        listen(listener, 4);
    }
    ~LocalServer()
    {
        // Closing the listener makes a pending accept fail, so the worker returns and the join
        // below can finish.
        closesocket(listener);
        if (worker.joinable())
            worker.join();
        WSACleanup();
    }

    // Handles one connection per call. Any earlier exchange is joined first, so only one worker
    // runs at a time. The reply is captured by value for the thread.
    void serve(std::string reply)
    {
        if (worker.joinable())
            worker.join();
        request.clear();
        worker = std::thread([this, reply] {
            SOCKET s = accept(listener, nullptr, nullptr);
            if (s == INVALID_SOCKET)
                return;
            // The 20 s receive timeout ends the read if the client stalls.
            DWORD ms = 20000;
            setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
            std::string in;
            char buffer[4096];
            size_t need = std::string::npos;
            for (;;) {
                const int n = recv(s, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                in.append(buffer, n);
                // The end of the request is found once the header block is complete. For example,
                // with the blank line at offset 200 and "Content-Length: 350", need = 204 + 350 =
                // 554 bytes. A Content-Length that appears only after the blank line does not
                // count.
                const size_t end = in.find("\r\n\r\n");
                if (end != std::string::npos && need == std::string::npos) {
                    const size_t at = in.find("Content-Length: ");
                    need = end + 4 + (at != std::string::npos && at < end ? std::stoul(in.substr(at + 16)) : 0);
                }
                if (need != std::string::npos && in.size() >= need)
                    break;
            }
            // Written by the worker. It is read through taken() only after a join.
            request = in;
            send(s, reply.data(), int(reply.size()), 0);
            // Shutting down the sending side lets the client see the end of the reply.
            shutdown(s, SD_SEND);
            closesocket(s);
        });
    }
    // Joining first makes sure the worker has finished writing the request before it is returned.
    std::string taken()
    {
        if (worker.joinable())
            worker.join();
        return request;
    }

    int port = 0;

private:
    SOCKET listener = INVALID_SOCKET;
    std::thread worker;
    std::string request;
};

TEST(Upload, WinInetPostCheckedByteForByte)
{
    LocalServer server;
    const std::string boundary = "---------------------------0000002900004823";
    std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"app\"\r\n\r\nmorvik\r\n--" + boundary
        + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.dmp\"\r\n"
          "Content-Type: application/octet-stream\r\n\r\nMDMP";
    // The explicit length of 7 keeps the zero byte. The file part also holds 0xff and a fake
    // "\r\n--", so the body must arrive unchanged.
    body += std::string("\0\x01\xff\r\n--", 7) + "\r\n--" + boundary + "--\r\n";
    struct Case
    {
        std::string reply;
        bool ok;
        int status;
        std::string body;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\n{\"code\":0}", true, 200, "{\"code\":0}"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", true, 200, ""},
        {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 10\r\nConnection: close\r\n\r\n{\"code\":0}", false,
         500, ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 40\r\nConnection: close\r\n\r\n{\"code\":0}", false, 200, ""},
    };
    for (const Case& c : cases) {
        server.serve(c.reply);
        platform::upload::Request request;
        request.url = "http://127.0.0.1:" + std::to_string(server.port) + "/other/File/upload";
        request.user_agent = "Korrin/1.0 (Windows)";
        request.header = "Content-Type: multipart/form-data; boundary=" + boundary;
        request.body = body;
        request.timeout_ms = 30000;
        platform::upload::Reply reply;
        EXPECT_EQ(platform::upload::post(request, reply), c.ok) << c.reply;
        EXPECT_EQ(reply.status, c.status) << c.reply;
        EXPECT_EQ(reply.body, c.body) << c.reply;

        const std::string got = server.taken();
        const size_t end = got.find("\r\n\r\n");
        ASSERT_NE(end, std::string::npos) << got;
        // The head keeps the last header's CRLF, so each header line can be searched for with its
        // own line end.
        const std::string head = got.substr(0, end + 2);
        EXPECT_EQ(head.substr(0, head.find("\r\n")), "POST /other/File/upload HTTP/1.1");
        for (const std::string& line :
             {std::string("User-Agent: Korrin/1.0 (Windows)\r\n"), request.header + "\r\n",
              "Content-Length: " + std::to_string(body.size()) + "\r\n",
              "Host: 127.0.0.1:" + std::to_string(server.port) + "\r\n"})
            EXPECT_NE(head.find(line), std::string::npos) << line << " missing in:\n" << head;
        // No cookie header may be sent with the upload.
        EXPECT_EQ(head.find("Cookie"), std::string::npos) << head;
        // Everything after the blank line must equal the body byte for byte.
        EXPECT_TRUE(got.substr(end + 4) == body) << "the body must arrive byte for byte";
    }

    platform::upload::Request other;
    other.url = "ftp://127.0.0.1:" + std::to_string(server.port) + "/x";
    platform::upload::Reply reply;
    // An ftp URL must be refused, with status 0.
    EXPECT_FALSE(platform::upload::post(other, reply));
    EXPECT_EQ(reply.status, 0);
}

// --------------------------------------------------------------- identity

TEST(Identity, WmiProductUuid)
{
    const std::string id = platform::identity::machine_id();
    ASSERT_EQ(id.size(), 36u) << id;
    // The dashes at 8, 13, 18 and 23 give the 8-4-4-4-12 layout.
    for (size_t i : {8u, 13u, 18u, 23u})
        EXPECT_EQ(id[i], '-') << id;
}

// ------------------------------------------------------------------- DPI

TEST(Dpi, ThreadContextSetterAndScale)
{
    // The thread setter exists in this wine and answers with the previous
    // context; the process setter is refused by wine, so it is not checked.
    EXPECT_TRUE(platform::os::set_thread_dpi_awareness_context(-3));
    // A value that is not a context must be refused.
    EXPECT_FALSE(platform::os::set_thread_dpi_awareness_context(12345)) << "not a context";
    // Wine's screen is never scaled: only 100 % can be seen here.
    EXPECT_EQ(util::win::scale_level_for_percent(platform::os::screen_scale_percent()), 0);
}

// Libraries opened while the program runs, by file name, entries by name;
// a missing one is said, not shown in a box.
TEST(Library, OpensByNameResolvesEntriesAndSaysWhyNot)
{
    struct Case
    {
        std::string name;
        const char* entry;
        bool opens;
        bool resolves;
    };
    const Case cases[] = {
        {"kernel32.dll", "GetCurrentProcessId", true, true},
        {"kernel32.dll", "NoSuchEntryAnywhere", true, false},
        {"morvik-missing-7.dll", "GetCurrentProcessId", false, false},
    };
    for (const Case& c : cases) {
        std::string error;
        void* handle = platform::library::open(c.name, &error);
        EXPECT_EQ(handle != nullptr, c.opens) << c.name;
        // The error text is empty exactly when the library opened.
        EXPECT_EQ(error.empty(), c.opens) << c.name << ": " << error;
        if (!c.opens) {
            // A failed open must name the missing file in its error.
            EXPECT_NE(error.find(c.name), std::string::npos) << error;
        }
        // resolve on a null handle gives null, so the missing-library case also expects no entry.
        EXPECT_EQ(platform::library::resolve(handle, c.entry) != nullptr, c.resolves) << c.name << " " << c.entry;
    }
    EXPECT_EQ(platform::library::resolve(nullptr, "GetCurrentProcessId"), nullptr);
    // The resolved address is cast to the function's type. Calling it and getting this process's
    // id shows it is the real entry.
    auto* own_id = reinterpret_cast<DWORD(WINAPI*)()>(
        platform::library::resolve(platform::library::open("kernel32.dll"), "GetCurrentProcessId"));
    ASSERT_NE(own_id, nullptr);
    EXPECT_EQ(own_id(), GetCurrentProcessId());
}

} // namespace
