// Crash capture on Windows under wine: faults on two threads at once, a
// fault while the C run-time heap is locked, the pure-call (a deleted virtual
// function's slot too) and invalid-parameter handlers, a failed arm, and the
// debugger output.
#include "platform/crash.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "win_test_util.h"

#include <windows.h>
#include <dbghelp.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace win_test;

std::string probe_path() { return exe_dir() + "\\" CRASH_PROBE_NAME; }

std::vector<std::string> files_in(const std::string& dir)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(widen(dir + "\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(narrow(name));
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return names;
}

void start(Child& child, const std::string& arguments)
{
    ASSERT_TRUE(launch(child, probe_path(), arguments)) << "cannot start the probe";
}

// A reporter that comes, and a probe that ends, do so within seconds; this
// bound only ends a test whose reporter never comes, and no machine, however
// busy, reaches it.
constexpr DWORD kPatientMs = 120000;

// One crash of the probe: its folders, the stand-in reporter's record and
// what the crash left.
struct Crash
{
    std::string base = fresh_dir("crash");
    std::string dumps = base + "\\dumps";
    std::string id = platform::crash::new_dump_id();
    std::string record = base + "\\reporter.txt";
    Child child;
    DWORD reporter_after = 0; // ms from the probe's start to the reporter's record

    void run(const std::string& mode)
    {
        CreateDirectoryW(widen(dumps).c_str(), nullptr);
        SetEnvironmentVariableW(L"MORVIK_PROBE_RECORD", widen(record).c_str());
        start(child, mode + " \"" + dumps + "\" " + id + " \"" + probe_path() + "\"");
        SetEnvironmentVariableW(L"MORVIK_PROBE_RECORD", nullptr);
    }

    // Waits for the reporter's record.
    bool reporter_started(DWORD ms = kPatientMs)
    {
        if (!wait_for([&] { return exists(record); }, ms))
            return false;
        reporter_after = GetTickCount() - child.started;
        return true;
    }

    std::vector<std::string> reporter_args() const
    {
        std::vector<std::string> args;
        std::istringstream in(read_file(record));
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("arg=", 0) == 0)
                args.push_back(line.substr(4));
        return args;
    }

    std::string dump() const { return read_file(dumps + "\\" + id + ".dmp"); }
};

// The exception code the dump records; 0 when it has none.
DWORD dump_exception_code(const std::string& dump)
{
    if (dump.size() < 32 || dump.compare(0, 4, "MDMP") != 0)
        return 0;
    void* stream = nullptr;
    ULONG size = 0;
    if (!MiniDumpReadDumpStream(const_cast<char*>(dump.data()), ExceptionStream, nullptr, &stream, &size)
        || size < sizeof(MINIDUMP_EXCEPTION_STREAM))
        return 0;
    return static_cast<const MINIDUMP_EXCEPTION_STREAM*>(stream)->ExceptionRecord.ExceptionCode;
}

// Checks one finished crash: the process ended with `code`, the folder holds
// exactly one dump, a minidump that records `code`, and the reporter was
// told it was written.
void expect_handled(Crash& crash, DWORD code)
{
    ASSERT_TRUE(crash.reporter_started()) << "the reporter never started";
    EXPECT_EQ(crash.child.wait(kPatientMs), code) << std::hex << "the process ends with the first fault's code";
    EXPECT_EQ(crash.reporter_args(), (std::vector<std::string>{crash.dumps, crash.id, "1"}));
    EXPECT_EQ(files_in(crash.dumps), (std::vector<std::string>{crash.id + ".dmp"}));
    const std::string dump = crash.dump();
    ASSERT_GE(dump.size(), 32u);
    EXPECT_EQ(dump.substr(0, 4), "MDMP");
    EXPECT_EQ(dump_exception_code(dump), code) << std::hex << "the dump records another exception";
}

// ------------------------------------------------------------ crash

TEST(CrashTogether, TwoThreadsFaultingAtOnceLeaveOneDumpAndTheReporter)
{
    for (int run = 1; run <= 10; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Crash crash;
        crash.run("two-threads");
        ASSERT_NO_FATAL_FAILURE(expect_handled(crash, EXCEPTION_ACCESS_VIOLATION));
        if (HasNonfatalFailure())
            return;
        std::printf("run %d: reporter after %lu ms\n", run, static_cast<unsigned long>(crash.reporter_after));
    }
}

TEST(CrashHeapLocked, ReporterStartsWhileTheRunTimeHeapIsHeld)
{
    // The crashed thread itself, or another one, holds the lock that every
    // malloc takes; nothing after the fault may wait on it.
    for (const char* mode : {"heap-self", "heap-other"}) {
        SCOPED_TRACE(mode);
        Crash crash;
        crash.run(mode);
        // A handler that took the lock would wait for it until the process
        // ends (the holder never lets go): the reporter would not come.
        ASSERT_NO_FATAL_FAILURE(expect_handled(crash, EXCEPTION_ACCESS_VIOLATION));
        std::printf("%s: reporter after %lu ms\n", mode, static_cast<unsigned long>(crash.reporter_after));
    }
}

TEST(CrashWithoutException, RecordedAsWhatTheHandlerMeans)
{
    struct Case
    {
        const char* mode;
        DWORD code;
    } cases[] = {
        {"pure-call", 0xE0000001},
        {"deleted-call", 0xE0000001}, // a deleted function has no body either
        {"invalid-parameter", 0xC000000D}, // STATUS_INVALID_PARAMETER
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Crash crash;
        crash.run(c.mode);
        ASSERT_NO_FATAL_FAILURE(expect_handled(crash, c.code));
    }
}

TEST(CrashArm, FailedArmLeavesNoHandlesAndTheNextArmWorks)
{
    Crash crash;
    crash.run("no-room");
    const std::string printed = crash.child.output();
    int armed = -1;
    long before = -1, after = -1;
    ASSERT_EQ(std::sscanf(printed.c_str(), "%d %ld %ld", &armed, &before, &after), 3) << printed;
    EXPECT_EQ(armed, 0) << "arming needs a thread, and there was no room for one";
    ASSERT_GT(before, 0) << "the system's handle list is not readable";
    EXPECT_EQ(after, before) << "the failed arm left handles open";
    expect_handled(crash, EXCEPTION_ACCESS_VIOLATION);
}

// ---------------------------------------------------------- debugger output

// Reads what OutputDebugString sends when no debugger is attached: the
// shared buffer and the two events a debug-output viewer offers.
class DebugOutputMonitor
{
public:
    DebugOutputMonitor()
    {
        buffer_ready = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY");
        data_ready = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY");
        mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, L"DBWIN_BUFFER");
        if (mapping)
            view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 4096));
        if (buffer_ready && data_ready && view)
            reader = std::thread([this] { read(); });
    }
    ~DebugOutputMonitor()
    {
        stop = true;
        if (reader.joinable())
            reader.join();
        if (view)
            UnmapViewOfFile(view);
        for (HANDLE h : {mapping, buffer_ready, data_ready})
            if (h)
                CloseHandle(h);
    }
    bool ready() const { return reader.joinable(); }

    // This process's messages, in order.
    std::vector<std::string> mine()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return messages;
    }

private:
    void read()
    {
        SetEvent(buffer_ready);
        while (!stop) {
            if (WaitForSingleObject(data_ready, 50) != WAIT_OBJECT_0)
                continue;
            DWORD pid = 0;
            std::memcpy(&pid, view, sizeof pid);
            const char* text = view + sizeof pid;
            const std::string message(text, strnlen(text, 4096 - sizeof pid));
            if (pid == GetCurrentProcessId()) {
                std::lock_guard<std::mutex> lock(mutex);
                messages.push_back(message);
            }
            SetEvent(buffer_ready);
        }
    }

    HANDLE buffer_ready = nullptr;
    HANDLE data_ready = nullptr;
    HANDLE mapping = nullptr;
    const char* view = nullptr;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::vector<std::string> messages;
    std::thread reader;
};

TEST(DebugOutput, CarriesTheBareTextInOnePiece)
{
    DebugOutputMonitor monitor;
    ASSERT_TRUE(monitor.ready());
    // The viewer sees the system's 8-bit code page.
    const std::string accented = "Gr\xC3\xBC\xC3\x9F" "e aus dem Log\n";
    struct Case
    {
        void (*send)(const std::string&);
        std::string text;
        std::string seen;
    } cases[] = {
        {platform::paths::debug_output, "Report, ret: true\n", "Report, ret: true\n"},
        {platform::paths::debug_output, accented, narrow(widen(accented), CP_ACP)},
        // The layer's own warnings, with no sink set, go there as one line.
        {platform::log::warning, "cannot open the hot key", "cannot open the hot key\n"},
    };
    for (const Case& c : cases)
        c.send(c.text);
    std::vector<std::string> expected;
    for (const Case& c : cases)
        expected.push_back(c.seen);
    const DWORD start = GetTickCount();
    while (monitor.mine().size() < expected.size() && GetTickCount() - start < kPatientMs)
        Sleep(20);
    EXPECT_EQ(monitor.mine(), expected);
}

} // namespace
