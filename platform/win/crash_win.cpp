// Crash capture on Windows: an unhandled-exception filter hands the crash to
// a thread made at arm time, which writes a minidump of the process and
// starts the crash reporter while the crashed thread waits. The crashed
// thread's own stack may be gone (stack overflow), so it does nothing else.
//
// The crashed thread may hold any lock of the process, the C run-time heap's
// among them, so nothing after the fault allocates: paths and command lines
// are made at arm time, and every wait after the fault has a bound.
#include "platform/crash.h"

#include "text_win.h"

#include <dbghelp.h>
#include <objbase.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>

namespace platform::crash {
namespace {

// Codes for the crashes that come without an exception of their own.
constexpr DWORD kInvalidParameter = 0xC000000D; // STATUS_INVALID_PARAMETER
constexpr DWORD kPureCall = 0xE0000001;
constexpr DWORD kTerminate = 0xE0000002;

// Writing the dump and starting the reporter take a few seconds; past this
// the handler is taken as stuck and the process ends without it.
constexpr DWORD kHandlingBound = 60000;
// A later fault waits for the first one's handling a little longer than
// that handling may take, so it never ends the process before the first.
constexpr DWORD kLaterFaultBound = kHandlingBound + 10000;

struct State
{
    std::wstring dump_path;
    std::wstring reporter;
    // Handed to CreateProcessW as they are: it may write into them.
    std::wstring line_written; // "reporter" "dir" "id" 1
    std::wstring line_failed;  // ... 0
};

std::mutex g_arm_mutex;
std::atomic<State*> g_state{nullptr};
bool g_armed = false;
HANDLE g_request = nullptr; // a crash is to be handled
HANDLE g_done = nullptr;    // handled (manual reset: every faulting thread sees it)
HANDLE g_thread = nullptr;
DWORD g_handler_thread_id = 0;
EXCEPTION_POINTERS* g_pointers = nullptr;
DWORD g_first_code = 0;
std::atomic<DWORD> g_crashed_thread{0};

LPTOP_LEVEL_EXCEPTION_FILTER g_previous_filter = nullptr;
_invalid_parameter_handler g_previous_invalid = nullptr;
_purecall_handler g_previous_purecall = nullptr;
std::terminate_handler g_previous_terminate = nullptr;

std::wstring quoted(const std::wstring& s) { return L"\"" + s + L"\""; }

bool write_dump(const State& state)
{
    HANDLE file = CreateFileW(state.dump_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    MINIDUMP_EXCEPTION_INFORMATION exception = {};
    exception.ThreadId = g_crashed_thread.load();
    exception.ExceptionPointers = g_pointers;
    exception.ClientPointers = FALSE;
    const BOOL ok = MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal,
                                      g_pointers ? &exception : nullptr, nullptr, nullptr);
    CloseHandle(file);
    return ok != FALSE;
}

void start_reporter(State& state, bool written)
{
    std::wstring& line = written ? state.line_written : state.line_failed;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (CreateProcessW(state.reporter.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &info)) {
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
}

DWORD WINAPI handler_thread(void*)
{
    // Waits for the crash as long as the process lives; the process ends
    // after the one crash it handles.
    WaitForSingleObject(g_request, INFINITE);
    if (State* state = g_state.load())
        start_reporter(*state, write_dump(*state));
    SetEvent(g_done);
    return 0;
}

// Runs on the crashed thread.
LONG WINAPI filter(EXCEPTION_POINTERS* pointers)
{
    if (!g_state.load())
        return EXCEPTION_CONTINUE_SEARCH;
    const DWORD code = pointers && pointers->ExceptionRecord ? pointers->ExceptionRecord->ExceptionCode : 1;
    const DWORD self = GetCurrentThreadId();
    // The handler itself faulted: nothing more can be written.
    if (self == g_handler_thread_id)
        TerminateProcess(GetCurrentProcess(), code);
    DWORD first = 0;
    if (!g_crashed_thread.compare_exchange_strong(first, self)) {
        if (first == self) // faulted again while its crash was handled
            TerminateProcess(GetCurrentProcess(), code);
        // Another thread's crash is being handled: the process ends after
        // it, with that crash's code.
        WaitForSingleObject(g_done, kLaterFaultBound);
        TerminateProcess(GetCurrentProcess(), g_first_code);
    }
    g_first_code = code;
    g_pointers = pointers;
    SetEvent(g_request);
    WaitForSingleObject(g_done, kHandlingBound);
    // The process ends with the exception's code.
    return EXCEPTION_EXECUTE_HANDLER;
}

// A crash without an exception: make the record here, then end. Built
// with frame pointers (see CMakeLists.txt) for RtlCaptureContext.
[[noreturn]] void crash_without_exception(DWORD code)
{
    CONTEXT context = {};
    RtlCaptureContext(&context);
    EXCEPTION_RECORD record = {};
    record.ExceptionCode = code;
    record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
    record.ExceptionAddress = __builtin_return_address(0);
    EXCEPTION_POINTERS pointers = {&record, &context};
    filter(&pointers);
    TerminateProcess(GetCurrentProcess(), code);
    std::abort();
}

void on_invalid_parameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned, uintptr_t)
{
    crash_without_exception(kInvalidParameter);
}

void on_purecall() { crash_without_exception(kPureCall); }

void on_terminate() { crash_without_exception(kTerminate); }

// Made once, on the first arm. Whatever a failed attempt made is closed
// again, so a later arm starts clean.
bool start_handler_locked()
{
    if (g_thread)
        return true;
    g_request = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    g_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (g_request && g_done)
        g_thread = CreateThread(nullptr, 64 * 1024, handler_thread, nullptr, 0, &g_handler_thread_id);
    if (g_thread)
        return true;
    for (HANDLE* h : {&g_request, &g_done}) {
        if (*h)
            CloseHandle(*h);
        *h = nullptr;
    }
    g_handler_thread_id = 0;
    return false;
}

} // namespace

// g++ code calls this on a pure call, not the C run-time's _purecall, and
// the run-time of this tool chain never calls the pure-call handler. With
// no definition the linker leaves the weak references to it unresolved, and
// a pure call jumps to whatever they fell back to.
extern "C" [[noreturn]] void __cxa_pure_virtual()
{
    if (g_state.load())
        on_purecall();
    // What the C++ run-time's own definition does.
    std::terminate();
}

// The table slot of a deleted virtual function. The C++ run-time defines it
// in the same object as __cxa_pure_virtual, so a program that needs it would
// take that object too and have two pure-call functions. A call through the
// slot is a call to a function with no body, as a pure call is, and is
// recorded as one.
extern "C" [[noreturn]] void __cxa_deleted_virtual()
{
    if (g_state.load())
        on_purecall();
    std::terminate();
}

std::string new_dump_id()
{
    GUID guid = {};
    if (FAILED(CoCreateGuid(&guid)))
        return {};
    char text[40];
    std::snprintf(text, sizeof text, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                  guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

bool arm(const Setup& setup)
{
    if (setup.dump_dir.empty() || setup.dump_id.empty() || setup.reporter.empty())
        return false;
    auto state = std::make_unique<State>();
    const std::wstring dir = win::widen(setup.dump_dir);
    const std::wstring id = win::widen(setup.dump_id);
    state->dump_path = dir + L"\\" + id + L".dmp";
    state->reporter = win::widen(setup.reporter);
    const std::wstring line = quoted(state->reporter) + L" " + quoted(dir) + L" " + quoted(id);
    state->line_written = line + L" 1";
    state->line_failed = line + L" 0";

    std::lock_guard<std::mutex> lock(g_arm_mutex);
    if (!start_handler_locked())
        return false;
    // An earlier setup stays readable: a crash may be using it right now.
    g_state.store(state.release());
    if (!g_armed) {
        g_previous_filter = SetUnhandledExceptionFilter(filter);
        g_previous_invalid = _set_invalid_parameter_handler(on_invalid_parameter);
        g_previous_purecall = _set_purecall_handler(on_purecall);
        g_previous_terminate = std::set_terminate(on_terminate);
        g_armed = true;
    }
    return true;
}

void disarm()
{
    std::lock_guard<std::mutex> lock(g_arm_mutex);
    if (!g_armed)
        return;
    SetUnhandledExceptionFilter(g_previous_filter);
    _set_invalid_parameter_handler(g_previous_invalid);
    _set_purecall_handler(g_previous_purecall);
    std::set_terminate(g_previous_terminate);
    g_state.store(nullptr);
    g_armed = false;
}

} // namespace platform::crash
