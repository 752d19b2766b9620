// A stand-in for the system browser: the shell starts it for a made-up
// address scheme as
//   standin_browser.exe <record file> <address>
// and it writes what it was given to the record file, all at once (written
// aside, then moved into place), as UTF-8 lines:
//   show=<the show command it was started with, -1 for none>
//   address=<the address>
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const wchar_t* text)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? size_t(n) : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(n > 0 ? size_t(n - 1) : 0);
    return out;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3)
        return 2;
    STARTUPINFOW startup = {};
    GetStartupInfoW(&startup);
    const int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? int(startup.wShowWindow) : -1;
    const std::string text = "show=" + std::to_string(show) + "\naddress=" + utf8(argv[2]) + "\n";

    const std::wstring record = argv[1];
    const std::wstring aside = record + L".part";
    HANDLE file = CreateFileW(aside.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 3;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr);
    CloseHandle(file);
    if (!ok || written != text.size() || !MoveFileExW(aside.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING))
        return 4;
    return 0;
}
