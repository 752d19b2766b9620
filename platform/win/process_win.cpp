#include "platform/process.h"

#include "text_win.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::process {

bool start(const std::string& exe, const std::string& argument)
{
    const std::wstring program = win::widen(exe);
    // CreateProcessW may write into the command line.
    std::wstring line = win::widen(command_line(exe, argument));
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return false;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
}

// CreateProcessW copies this process's environment under the lock that
// every change to it takes: there is nothing to keep.
void keep_environment() {}

namespace {

// One argument as the C runtime's parser reads it back: quoted when it holds
// a blank or a quote (or is empty), backslashes doubled only before a quote.
std::wstring quoted(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

// The code a killed program ends with, as the framework's own process class
// uses it: no program of ours ends with it by itself.
constexpr UINT kKilledCode = 0xf291;

// The program reads its output through a pipe on a thread of the run's own,
// which waits for the end and reports it.
class PipedRun final : public Run
{
public:
    PipedRun(const std::string& program, const std::vector<std::string>& arguments, Done done)
        : done_(std::move(done))
    {
        // The program name is taken whole (no escapes in it), quoted when it
        // holds a blank.
        const std::wstring name = win::widen(program);
        std::wstring line = name.find_first_of(L" \t") == std::wstring::npos ? name : L"\"" + name + L"\"";
        for (const std::string& a : arguments)
            line += L" " + quoted(win::widen(a));
        launch(line);
        worker_ = std::thread([this] { wait(); });
    }

    ~PipedRun() override
    {
        cancelled_ = true;
        end();
        if (process_)
            CloseHandle(process_);
    }

    bool running() const override { return !reported_; }

    void kill() override
    {
        // Also when the end is being reported right now: that report is
        // over when this returns.
        end();
    }

private:
    void end()
    {
        if (process_ && !reported_) {
            std::lock_guard<std::mutex> hold(killing_);
            terminated_ = TerminateProcess(process_, kKilledCode) != 0;
        }
        if (worker_.joinable())
            worker_.join();
    }

    void launch(std::wstring& line)
    {
        // Neither end is inheritable: the program's ends are made so just
        // for its creation, and named as the only handles it gets.
        HANDLE write = nullptr;
        if (!make_pipe(write))
            return;
        HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
        if (nul != INVALID_HANDLE_VALUE) {
            create(line, write, nul);
            CloseHandle(nul);
        }
        // Only the program holds the write end now: its end ends the reads.
        CloseHandle(write);
        if (!process_) {
            CloseHandle(output_);
            output_ = nullptr;
        }
    }

    void create(std::wstring& line, HANDLE write, HANDLE nul)
    {
        HANDLE handles[] = {write, nul};
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        std::vector<char> storage(size);
        auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
        if (size == 0 || !InitializeProcThreadAttributeList(attributes, 1, 0, &size))
            return;
        if (UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, sizeof handles,
                                      nullptr, nullptr)
            && SetHandleInformation(write, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)
            && SetHandleInformation(nul, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
            STARTUPINFOEXW startup = {};
            startup.StartupInfo.cb = sizeof startup;
            startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
            startup.StartupInfo.hStdInput = nul;
            startup.StartupInfo.hStdOutput = write;
            startup.StartupInfo.hStdError = nul;
            startup.lpAttributeList = attributes;
            PROCESS_INFORMATION info = {};
            if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                               CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                               &startup.StartupInfo, &info)) {
                CloseHandle(info.hThread);
                process_ = info.hProcess;
            }
        }
        DeleteProcThreadAttributeList(attributes);
    }

    // Our end reads without blocking, so that the reads can stop when the
    // program ends: something it started may still hold its end (wine's
    // console host does), and must not hold up the report or a kill.
    bool make_pipe(HANDLE& write)
    {
        static std::atomic<unsigned> serial{0};
        for (int attempt = 0; attempt < 8; ++attempt) {
            const std::wstring name = L"\\\\.\\pipe\\morvik-run-" + std::to_wstring(GetCurrentProcessId()) + L"-"
                + std::to_wstring(++serial) + L"-" + std::to_wstring(GetTickCount());
            const DWORD open = PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE;
            const DWORD mode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
            output_ = CreateNamedPipeW(name.c_str(), open, mode, 1, 0, 4096, 0, nullptr);
            if (output_ == INVALID_HANDLE_VALUE) {
                output_ = nullptr;
                continue; // the name is taken
            }
            write = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (write != INVALID_HANDLE_VALUE)
                return true;
            CloseHandle(output_);
            output_ = nullptr;
            return false;
        }
        return false;
    }

    // Reads until the program has ended and what it wrote is read.
    void read_output()
    {
        OVERLAPPED overlapped = {};
        overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!overlapped.hEvent)
            return;
        char buffer[4096];
        for (;;) {
            DWORD n = 0;
            if (!ReadFile(output_, buffer, sizeof buffer, nullptr, &overlapped) && GetLastError() != ERROR_IO_PENDING)
                break; // every writer has gone
            HANDLE waits[] = {overlapped.hEvent, process_};
            if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
                // Ended with the read still waiting: the pipe is empty but
                // for what lands meanwhile.
                CancelIoEx(output_, &overlapped);
                if (GetOverlappedResult(output_, &overlapped, &n, TRUE))
                    result_.output.append(buffer, n);
                drain(overlapped, buffer, sizeof buffer);
                break;
            }
            if (!GetOverlappedResult(output_, &overlapped, &n, FALSE))
                break;
            result_.output.append(buffer, n);
        }
        CloseHandle(overlapped.hEvent);
    }

    // What the pipe holds now, and no more.
    void drain(OVERLAPPED& overlapped, char* buffer, DWORD size)
    {
        DWORD left = 0;
        if (!PeekNamedPipe(output_, nullptr, 0, nullptr, &left, nullptr))
            return;
        while (left > 0) {
            DWORD n = 0;
            if (!ReadFile(output_, buffer, left < size ? left : size, nullptr, &overlapped)
                && GetLastError() != ERROR_IO_PENDING)
                return;
            if (!GetOverlappedResult(output_, &overlapped, &n, TRUE) || n == 0)
                return;
            result_.output.append(buffer, n);
            left -= n < left ? n : left;
        }
    }

    void wait()
    {
        if (output_) {
            read_output();
            CloseHandle(output_);
            output_ = nullptr;
        }
        if (process_) {
            WaitForSingleObject(process_, INFINITE);
            DWORD code = 0;
            GetExitCodeProcess(process_, &code);
            result_.started = true;
            result_.exitCode = int(code);
            // TerminateProcess is the end a signal is elsewhere. A program
            // that ended by itself just as it was killed keeps its own code
            // (wine even says the kill took), and ended as it says.
            std::lock_guard<std::mutex> hold(killing_);
            result_.normalExit = !(terminated_ && code == kKilledCode);
        }
        reported_ = true;
        if (!cancelled_ && done_)
            done_(result_);
    }

    Done done_;
    RunResult result_;
    HANDLE process_ = nullptr;
    HANDLE output_ = nullptr;
    std::atomic<bool> cancelled_{false};
    std::mutex killing_;
    bool terminated_ = false;
    std::atomic<bool> reported_{false};
    std::thread worker_;
};

} // namespace

std::unique_ptr<Run> Run::start(const std::string& program, const std::vector<std::string>& arguments, Done done)
{
    return std::make_unique<PipedRun>(program, arguments, std::move(done));
}

} // namespace platform::process
