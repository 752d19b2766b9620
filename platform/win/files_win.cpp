// Windows side of platform/files.h. Not built on Linux; kept beside the
// other Windows files of the platform layer.
#include "platform/files.h"

#include <windows.h>

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>
#include <shlobj.h>

#include <cstdlib>
#include <vector>

namespace platform::files {
namespace {

std::wstring wide(const std::string& utf8)
{
    if (utf8.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(const wchar_t* text)
{
    if (!text || !*text)
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

void set(std::string* why, const char* text)
{
    if (why)
        *why = text;
}

// Whether the handle's owner is the user this process runs as.
bool owned_by_me(HANDLE handle)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &sd)
        != ERROR_SUCCESS)
        return false;
    bool mine = false;
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<BYTE> buffer(size);
        if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
            mine = EqualSid(owner, reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid) != FALSE;
        CloseHandle(token);
    }
    LocalFree(sd);
    return mine;
}

// Opens the entry itself: a link or junction is opened, not followed.
HANDLE open_entry(const std::string& path, DWORD access, DWORD flags)
{
    return CreateFileW(wide(path).c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

} // namespace

bool is_private_dir(const std::string& dir, std::string* why)
{
    const DWORD attributes = GetFileAttributesW(wide(dir).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        set(why, "cannot be used");
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        set(why, "is a link");
        return false;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        set(why, "is not a folder");
        return false;
    }
    HANDLE h = open_entry(dir, READ_CONTROL, FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE) {
        set(why, "cannot be used");
        return false;
    }
    const bool mine = owned_by_me(h);
    CloseHandle(h);
    if (!mine) {
        set(why, "belongs to another user");
        return false;
    }
    // The roaming profile is closed to other users by the system itself.
    return true;
}

Entry inspect(const std::string& path)
{
    Entry e;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data))
        return e;
    e.exists = true;
    e.link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    e.regular = !e.link && !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    if (e.regular) {
        e.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        HANDLE h = open_entry(path, READ_CONTROL, 0);
        if (h != INVALID_HANDLE_VALUE) {
            e.own = owned_by_me(h);
            CloseHandle(h);
        }
    }
    return e;
}

int open_own_file(const std::string& path, std::string* why)
{
    // No FILE_SHARE_WRITE: nobody changes the file while it is open here.
    HANDLE h = open_entry(path, GENERIC_READ | READ_CONTROL, 0);
    if (h == INVALID_HANDLE_VALUE) {
        set(why, "cannot be opened");
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || GetFileType(h) != FILE_TYPE_DISK) {
        set(why, "is not a plain file");
        CloseHandle(h);
        return -1;
    }
    if (!owned_by_me(h)) {
        set(why, "belongs to another user");
        CloseHandle(h);
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        set(why, "cannot be opened");
    }
    return fd;
}

bool read_own_file(const std::string& path, std::uint64_t max_bytes, std::string* contents, std::string* why)
{
    const int fd = open_own_file(path, why);
    if (fd < 0)
        return false;
    std::string out;
    char chunk[1 << 16];
    for (;;) {
        const int n = _read(fd, chunk, sizeof chunk);
        if (n < 0) {
            set(why, "cannot be read");
            _close(fd);
            return false;
        }
        if (n == 0)
            break;
        if (out.size() + static_cast<size_t>(n) > max_bytes) {
            set(why, "is too large");
            _close(fd);
            return false;
        }
        out.append(chunk, static_cast<size_t>(n));
    }
    _close(fd);
    *contents = std::move(out);
    return true;
}

int create_new_file(const std::string& path, std::string* why)
{
    const std::wstring name = wide(path);
    // DeleteFileW removes a file link itself, not its target.
    if (!DeleteFileW(name.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
        set(why, "cannot be removed");
        return -1;
    }
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        set(why, "cannot be created");
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        set(why, "cannot be created");
    }
    return fd;
}

void close_file(int fd)
{
    if (fd >= 0)
        _close(fd);
}

std::string user_name()
{
    wchar_t name[257] = {};
    DWORD size = 257;
    return GetUserNameW(name, &size) ? narrow(name) : std::string();
}

std::string home_dir_from_environment()
{
    const wchar_t* home = _wgetenv(L"USERPROFILE");
    return narrow(home);
}

std::string home_dir_from_account()
{
    PWSTR path = nullptr;
    std::string out;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &path)))
        out = narrow(path);
    CoTaskMemFree(path);
    return out;
}

} // namespace platform::files
