// Programs run with their output collected, and the system's ping, under
// wine: what each child gets from us, which ping is started, and how an end
// that meets a kill is reported.
#include "platform/net.h"
#include "platform/process.h"
#include "run_outcome.h"
#include "win_test_util.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace win_test;

std::string probe() { return exe_dir() + "\\" + narrow(PROC_PROBE); }

// A name no other test run uses at the same time.
std::wstring unique(const std::wstring& tag)
{
    static std::atomic<int> counter{0};
    return tag + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount()) + L"-"
        + std::to_wstring(++counter);
}

using Outcome = RunOutcome;

// What comes at once when the code is right (an end, a start, a broken
// pipe) is waited for this long and only then taken as never coming: a busy
// machine may be slow, not this slow. The probe holds its programs longer.
constexpr DWORD kNever = 60000;

// A folder of the test's own under the temporary folder, removed with what
// it holds.
struct TempDir
{
    std::wstring path;
    TempDir()
    {
        wchar_t base[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, base);
        path = std::wstring(base) + unique(L"tst_process_win");
        if (!CreateDirectoryW(path.c_str(), nullptr))
            path.clear();
    }
    ~TempDir()
    {
        if (path.empty())
            return;
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                if (name != L"." && name != L"..")
                    DeleteFileW((path + L"\\" + name).c_str());
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(path.c_str());
    }
};

} // namespace

// Two runs started at once: neither child may hold the other's pipe, or the
// short run's end waits for the long run's program.
TEST(ProcessRunHandles, ShortRunEndsWhileALongOneRuns)
{
    for (int round = 0; round < 6; ++round) {
        Outcome shortOutcome, longOutcome;
        std::unique_ptr<platform::process::Run> shortRun, longRun;
        std::mutex gate;
        std::condition_variable opened;
        bool go = false;
        auto starter = [&](std::unique_ptr<platform::process::Run>& run, std::vector<std::string> arguments,
                           Outcome& outcome) {
            {
                std::unique_lock<std::mutex> hold(gate);
                opened.wait(hold, [&] { return go; });
            }
            run = platform::process::Run::start(probe(), arguments, outcome.done());
        };
        // The long one waits for an event that never comes.
        const std::wstring name = unique(L"proc-long");
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, (name + L"-ready").c_str());
        ASSERT_TRUE(ready);
        std::thread longThread(starter, std::ref(longRun), std::vector<std::string>{"exit-on", narrow(name), "0"},
                               std::ref(longOutcome));
        std::thread shortThread(starter, std::ref(shortRun), std::vector<std::string>{"sleep", "0"},
                                std::ref(shortOutcome));
        {
            std::lock_guard<std::mutex> hold(gate);
            go = true;
        }
        opened.notify_all();
        longThread.join();
        shortThread.join();
        ASSERT_TRUE(wait_for([&] { return shortOutcome.calls.load() > 0; }, kNever, 10))
            << "round " << round << ": the short run's end waited for the long run";
        EXPECT_TRUE(longRun->running()) << "round " << round;
        const platform::process::RunResult r = shortOutcome.results.front();
        EXPECT_TRUE(r.started);
        EXPECT_TRUE(r.normalExit);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.output, "slept\r\n");
        // Killed once it has fully started: wine leaves the console host of
        // a program killed while starting behind.
        EXPECT_EQ(WaitForSingleObject(ready, kNever), WAIT_OBJECT_0);
        longRun.reset();
        EXPECT_EQ(longOutcome.calls.load(), 0);
        CloseHandle(ready);
    }
}

// A handle this process made inheritable for its own reasons does not go to
// a run's program: the child gets its own ends and nothing else.
TEST(ProcessRunHandles, OtherInheritableHandlesStayHere)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    ASSERT_TRUE(CreatePipe(&read, &write, &inherit, 0));
    const std::wstring name = unique(L"proc-other");
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, (name + L"-ready").c_str());
    ASSERT_TRUE(ready);
    Outcome outcome;
    auto run = platform::process::Run::start(probe(), {"exit-on", narrow(name), "0"}, outcome.done());
    ASSERT_EQ(WaitForSingleObject(ready, kNever), WAIT_OBJECT_0);
    CloseHandle(ready);
    ASSERT_TRUE(run->running());
    CloseHandle(write);
    // With our write end closed the pipe is broken, unless the child holds
    // a copy of it.
    const bool broken = wait_for(
        [&] {
            DWORD available = 0;
            return !PeekNamedPipe(read, nullptr, 0, nullptr, &available, nullptr)
                && GetLastError() == ERROR_BROKEN_PIPE;
        },
        kNever, 10);
    EXPECT_TRUE(broken) << "the child holds a handle it was never given";
    EXPECT_TRUE(run->running());
    run.reset();
    CloseHandle(read);
}

// The program hands its output on to one it started and ends: its end is
// reported then, not when the other lets go of the output.
TEST(ProcessRun, EndReportedWhileAnotherHoldsTheOutput)
{
    const std::wstring name = unique(L"proc-hand");
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_TRUE(go);
    Outcome outcome;
    auto run = platform::process::Run::start(probe(), {"hand-down", narrow(name)}, outcome.done());
    // The other program holds the output until the event, set only below.
    EXPECT_TRUE(wait_for([&] { return outcome.calls.load() > 0; }, kNever, 10))
        << "the end waited for the other program";
    SetEvent(go);
    run.reset();
    ASSERT_EQ(outcome.results.size(), 1u);
    const platform::process::RunResult& r = outcome.results.front();
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.normalExit);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "handed down\r\n");
    CloseHandle(go);
}

// A planted ping.exe in the current folder: the system's ping runs all the
// same.
TEST(SystemPing, PlantedPingInTheCurrentFolderIsNotRun)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    ASSERT_TRUE(CopyFileW(widen(probe()).c_str(), (dir.path + L"\\ping.exe").c_str(), FALSE));
    wchar_t before[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, before);
    ASSERT_TRUE(SetCurrentDirectoryW(dir.path.c_str()));
    struct Restore
    {
        const wchar_t* folder;
        ~Restore() { SetCurrentDirectoryW(folder); }
    } restore{before};

    auto run_to_end = [](const std::string& program, const std::vector<std::string>& arguments) {
        Outcome outcome;
        auto run = platform::process::Run::start(program, arguments, outcome.done());
        EXPECT_TRUE(wait_for([&] { return outcome.calls.load() > 0; }, kNever, 10)) << program;
        run.reset();
        return outcome.results.empty() ? platform::process::RunResult() : outcome.results.front();
    };

    // The planted program is what a bare name finds first.
    const platform::process::RunResult planted = run_to_end("ping", {"-n", "1", "127.0.0.1"});
    ASSERT_TRUE(planted.started);
    ASSERT_EQ(planted.output, "fake ping\r\n") << "the planted ping is not in the way";

    platform::net::PingCommand command;
    ASSERT_TRUE(platform::net::ping_command("127.0.0.1", command));
    wchar_t system[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(CompareStringOrdinal(widen(command.program).c_str(), -1, (std::wstring(system) + L"\\ping.exe").c_str(),
                                   -1, TRUE),
              CSTR_EQUAL)
        << command.program;
    EXPECT_EQ(command.arguments, (std::vector<std::string>{"-n", "4", "-w", "1000", "127.0.0.1"}));
    const platform::process::RunResult real = run_to_end(command.program, command.arguments);
    EXPECT_TRUE(real.started);
    EXPECT_EQ(real.output.find("fake ping"), std::string::npos) << real.output;
    // The system's ping answered: nothing is lost on the loopback.
    EXPECT_TRUE(real.normalExit);
    EXPECT_EQ(real.exitCode, 0) << real.output;
    const platform::net::PingSummary summary = platform::net::read_ping_output(real.output);
    EXPECT_TRUE(summary.hasLoss) << real.output;
    EXPECT_EQ(summary.lost, 0) << real.output;
    EXPECT_TRUE(summary.hasSlowest) << real.output;
}

// A program that ends by itself just as it is killed: its own end is what
// is reported (its code, a normal exit); one the kill ended is reported as
// ended by it. Never a mix of the two.
TEST(ProcessRun, EndMeetingAKillIsReportedAsItHappened)
{
    const int kOwnCode = 7;
    int own = 0, killed = 0;
    for (int round = 0; round < 60; ++round) {
        const std::wstring name = unique(L"proc-exit");
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, (name + L"-ready").c_str());
        HANDLE go = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
        ASSERT_TRUE(ready && go);
        Outcome outcome;
        auto run = platform::process::Run::start(probe(), {"exit-on", narrow(name), std::to_string(kOwnCode)},
                                                 outcome.done());
        ASSERT_EQ(WaitForSingleObject(ready, kNever), WAIT_OBJECT_0);
        SetEvent(go);
        // Kill at a different moment of the program's exit each round.
        LARGE_INTEGER frequency, start, now;
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&start);
        const LONGLONG delay = frequency.QuadPart * (round % 20) / 4000; // 0 .. 4.75 ms
        do
            QueryPerformanceCounter(&now);
        while (now.QuadPart - start.QuadPart < delay);
        run->kill();
        ASSERT_EQ(outcome.calls.load(), 1);
        const platform::process::RunResult r = outcome.results.front();
        EXPECT_TRUE(r.started);
        if (r.normalExit) {
            EXPECT_EQ(r.exitCode, kOwnCode) << "round " << round;
            ++own;
        } else {
            EXPECT_NE(r.exitCode, kOwnCode) << "round " << round << ": its own end reported as a kill";
            ++killed;
        }
        run.reset();
        CloseHandle(ready);
        CloseHandle(go);
    }
    std::printf("own end %d, killed %d\n", own, killed);
}
