// Small helpers shared by the Windows tests and the programs they start:
// UTF-8 and UTF-16 text, the executable's folder, fresh folders, files,
// bounded waits and a child with its standard output on a pipe. Plain
// Win32 and the standard library only, so the probes can use it too.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace win_test {

inline std::wstring widen(const std::string& s)
{
    if (s.empty())
        return {};
    std::wstring out(s.size(), L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), out.data(), int(out.size()));
    out.resize(n > 0 ? n : 0);
    return out;
}

// UTF-8 unless another code page is asked for.
inline std::string narrow(const std::wstring& s, UINT page = CP_UTF8)
{
    if (s.empty())
        return {};
    const int n = WideCharToMultiByte(page, 0, s.data(), int(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    WideCharToMultiByte(page, 0, s.data(), int(s.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// The folder of this program, asked of the system itself.
inline std::string exe_dir()
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::string path = narrow(self);
    return path.substr(0, path.find_last_of('\\'));
}

// A name no other test process uses at the same time.
inline std::string unique(const std::string& base) { return base + "-" + std::to_string(GetCurrentProcessId()); }

// A folder no earlier run has used (wine hands out the same process ids
// again and again).
inline std::string fresh_dir(const std::string& tag)
{
    wchar_t base[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, base);
    for (;;) {
        GUID guid = {};
        CoCreateGuid(&guid);
        char id[16];
        std::snprintf(id, sizeof id, "%08lx", static_cast<unsigned long>(guid.Data1));
        const std::string dir = narrow(base) + "morvik-" + tag + "-" + id;
        if (CreateDirectoryW(widen(dir).c_str(), nullptr))
            return dir;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return {};
    }
}

inline std::string read_file(const std::string& path)
{
    std::ifstream in(widen(path).c_str(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline bool exists(const std::string& path)
{
    return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Waits for a condition without sleeping longer than needed; the bound is
// generous for a loaded machine (each pause is stretched by the load).
template <typename F>
bool wait_for(F condition, DWORD ms = 20000, DWORD pause = 20)
{
    const DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start > ms)
            return false;
        Sleep(pause);
    }
    return true;
}

// A manual-reset event of that name, made or opened.
inline HANDLE named_event(const std::string& name)
{
    return CreateEventW(nullptr, TRUE, FALSE, widen(name).c_str());
}

// A child with its standard output on a pipe; killed if still running when
// it goes.
struct Child
{
    HANDLE process = nullptr;
    HANDLE out = nullptr;
    DWORD started = 0; // GetTickCount() just before the start
    ~Child()
    {
        if (process) {
            TerminateProcess(process, 99);
            CloseHandle(process);
        }
        if (out)
            CloseHandle(out);
    }
    // The exit code, or 0xFFFFFFFF when it did not end in time.
    DWORD wait(DWORD ms = 30000)
    {
        if (WaitForSingleObject(process, ms) != WAIT_OBJECT_0)
            return 0xFFFFFFFF;
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        return code;
    }
    // All it writes, until its end of the pipe closes.
    std::string output()
    {
        std::string text;
        char buffer[4096];
        DWORD n = 0;
        while (ReadFile(out, buffer, sizeof buffer, &n, nullptr) && n > 0)
            text.append(buffer, n);
        return text;
    }
};

// Starts `program` with `arguments` (already quoted as needed), standard
// output to a pipe only the child writes to; false when it cannot start.
inline bool launch(Child& child, const std::string& program, const std::string& arguments)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, 0))
        return false;
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info = {};
    const std::wstring path = widen(program);
    std::wstring line = L"\"" + path + L"\" " + widen(arguments);
    child.started = GetTickCount();
    const BOOL ok =
        CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info);
    CloseHandle(write);
    if (!ok) {
        CloseHandle(read);
        return false;
    }
    CloseHandle(info.hThread);
    child.process = info.hProcess;
    child.out = read;
    return true;
}

} // namespace win_test
