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
        if (!reported_)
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
        if (!CreatePipe(&output_, &write, nullptr, 0))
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

    void wait()
    {
        if (output_) {
            char buffer[4096];
            DWORD n = 0;
            while (ReadFile(output_, buffer, sizeof buffer, &n, nullptr) && n > 0)
                result_.output.append(buffer, n);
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
