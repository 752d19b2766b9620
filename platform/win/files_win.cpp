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

// Converts in two passes: the first call, given no buffer, returns the number of UTF-16 units, and
// the second fills a string of exactly that size. An empty input returns at once, before either
// call.
std::wstring wide(const std::string& utf8)
{
    if (utf8.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

// With length -1 the count includes the terminator, so the string is sized n - 1 and the second
// call writes the terminator into the slot the string keeps after its last byte. For example,
// L"ab" gives n = 3 and a 2-byte string. A null or empty text, or a count of 0, gives an empty
// string.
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

// The reason is optional: callers pass null when only the result matters.
void set(std::string* why, const char* text)
{
    if (why)
        *why = text;
}

// The user this process runs as (empty on failure).
std::vector<BYTE> my_user()
{
    std::vector<BYTE> buffer;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return buffer;
    DWORD size = 0;
    // This call only learns the needed size. The buffer then holds a TOKEN_USER and the SID it
    // points into, so that SID lives only as long as the returned vector.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    buffer.resize(size);
    // An empty vector is the single sign of failure. The token is closed on every path once it is
    // open.
    if (!size || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        buffer.clear();
    CloseHandle(token);
    return buffer;
}

// Only for a non-empty vector from my_user; the SID points into the vector's bytes, so the vector
// must outlive it.
PSID sid_of(std::vector<BYTE>& user) { return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid; }

bool is_well_known(PSID sid, WELL_KNOWN_SID_TYPE type)
{
    return IsWellKnownSid(sid, type) != FALSE;
}

// Whether an access list lets anyone but `me` in. The system and the
// administrators can take any file anyway; owner entries mean `me` here.
bool open_to_others(const ACL* dacl, PSID me)
{
    if (!dacl)
        return true; // no list at all: everyone may do everything
    // Every entry is read in turn. Denied entries only take access away, inherit-only entries do
    // not apply to this object, and a zero mask grants nothing. Any other allowed entry for a SID
    // other than `me`, local system, the administrators, creator owner or owner rights makes the
    // list open; an entry granting read to all users, for example, returns true.
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        // An entry that cannot be read counts as open, so an unreadable list is never taken as
        // private.
        if (!GetAce(const_cast<ACL*>(dacl), i, &entry))
            return true;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            if (header->AceType == ACCESS_DENIED_ACE_TYPE)
                continue;
            return true; // a kind this check does not read: not private
        }
        if (header->AceFlags & INHERIT_ONLY_ACE)
            continue;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        // The SID is stored inline from SidStart, not behind a pointer.
        PSID who = const_cast<DWORD*>(&allowed->SidStart);
        if (allowed->Mask == 0 || EqualSid(who, me) || is_well_known(who, WinLocalSystemSid)
            || is_well_known(who, WinBuiltinAdministratorsSid) || is_well_known(who, WinCreatorOwnerSid)
            || is_well_known(who, WinCreatorOwnerRightsSid))
            continue;
        return true;
    }
    return false;
}

// Whether the handle's owner is the user this process runs as, and (when
// asked) whether its access list keeps everyone else out.
bool owned_by_me(HANDLE handle, bool* private_access = nullptr)
{
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    // The access list is requested only when the caller wants the privacy answer.
    const SECURITY_INFORMATION what =
        OWNER_SECURITY_INFORMATION | (private_access ? DACL_SECURITY_INFORMATION : 0);
    // Both owner and dacl point into sd, which GetSecurityInfo allocates; sd is freed with
    // LocalFree only after both have been read.
    if (GetSecurityInfo(handle, SE_FILE_OBJECT, what, &owner, nullptr, private_access ? &dacl : nullptr, nullptr,
                        &sd)
        != ERROR_SUCCESS)
        return false;
    bool mine = false;
    std::vector<BYTE> me = my_user();
    // If the current user cannot be read, the result is false and *private_access keeps the
    // caller's value.
    if (!me.empty()) {
        mine = EqualSid(owner, sid_of(me)) != FALSE;
        if (private_access)
            *private_access = !open_to_others(dacl, sid_of(me));
    }
    LocalFree(sd);
    return mine;
}

// Opens the entry itself: a link or junction is opened, not followed.
HANDLE open_entry(const std::string& path, DWORD access, DWORD flags)
{
    // FILE_SHARE_READ lets others read but refuses writers and deleters while the handle is open.
    // OPEN_EXISTING never creates anything.
    return CreateFileW(wide(path).c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

} // namespace

// The checks stop at the first failure and give a short phrase about the folder. The attribute
// checks catch a link before anything is opened; the handle then yields the owner and access list
// of the folder itself.
bool is_private_dir(const std::string& dir, std::string* why)
{
    if (dir.empty()) {
        set(why, "has no name");
        return false;
    }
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
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder.
    HANDLE h = open_entry(dir, READ_CONTROL, FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE) {
        set(why, "cannot be used");
        return false;
    }
    // This starts as false, so a user that cannot be read leaves the folder counted as open to
    // others.
    bool closed = false;
    const bool mine = owned_by_me(h, &closed);
    CloseHandle(h);
    if (!mine) {
        set(why, "belongs to another user");
        return false;
    }
    if (!closed) {
        set(why, "is open to other users");
        return false;
    }
    return true;
}

// An unreadable path leaves the Entry at its defaults. A link is neither regular nor sized, and
// ownership is read only for a regular file that can be opened.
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
        // The size comes in two 32-bit halves: high 1 and low 5 make 4294967301 bytes.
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
    // These checks run on the open handle, so they describe the very file that is read, not
    // whatever the path named before.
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
    // On success the descriptor owns the handle and _close closes both; only on failure is the
    // handle closed here.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        set(why, "cannot be opened");
    }
    return fd;
}

// The file is read in 64 KiB chunks until end of file. The limit is checked before each append, so
// a file of exactly max_bytes passes and one byte more fails. On any failure contents is left
// untouched; it must not be null.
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
    // An access list of its own, not the folder's: only this user.
    std::vector<BYTE> me = my_user();
    // The buffer has room for the list header and one allowed entry carrying this user's SID.
    const DWORD acl_size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + (me.empty() ? 0 : GetLengthSid(sid_of(me)));
    std::vector<BYTE> acl_buffer(acl_size);
    auto* acl = reinterpret_cast<ACL*>(acl_buffer.data());
    SECURITY_DESCRIPTOR sd{};
    // SE_DACL_PROTECTED keeps the folder's inheritable entries off the new file. If the user
    // cannot be read, nothing is created.
    if (me.empty() || !InitializeAcl(acl, acl_size, ACL_REVISION)
        || !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid_of(me))
        || !InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION)
        || !SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE)
        || !SetSecurityDescriptorControl(&sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        set(why, "cannot be created");
        return -1;
    }
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, &sd, FALSE};
    // CREATE_NEW fails if anything appeared at the path since the delete. Share mode 0 keeps
    // everyone else out while this handle is open.
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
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
    // The -1 the open functions give on failure is ignored, so any of their results can be passed
    // here.
    if (fd >= 0)
        _close(fd);
}

std::string user_name()
{
    // This is 256 characters for a user name plus its terminator; size goes in as the buffer
    // length.
    wchar_t name[257] = {};
    DWORD size = 257;
    return GetUserNameW(name, &size) ? narrow(name) : std::string();
}

std::string home_dir_from_environment()
{
    // This is null when the variable is unset, and narrow turns that into an empty string.
    const wchar_t* home = _wgetenv(L"USERPROFILE");
    return narrow(home);
}

std::string home_dir_from_account()
{
    PWSTR path = nullptr;
    std::string out;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &path)))
        out = narrow(path);
    // The path is freed even when the call fails, and freeing null does nothing.
    CoTaskMemFree(path);
    return out;
}

} // namespace platform::files
