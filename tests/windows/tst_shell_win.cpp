// The Windows forms of the online check, link opening, files of this user,
// floating windows and the boss key's failures, run under wine.
//
// What wine cannot show, and so nothing here asserts:
// - a link to a file: wine 8 follows Unix links to files without a word (it
//   even deletes the target of one) and cannot make Windows links
//   (CreateSymbolicLinkW does nothing, reparse points are refused), so links
//   are shown with links to folders, which wine reports as reparse points;
// - the shell's default verb: wine runs "open" for a null verb too.
//
// The PrivateNetwork tests run only in a network namespace of their own
// (private_network.sh), where they may add and remove the default route.
#include "platform/desktop_window.h"
#include "platform/files.h"
#include "platform/hotkey.h"
#include "platform/links.h"
#include "platform/log.h"
#include "platform/online.h"
#include "win_test_util.h"

#include <windows.h>

#include <aclapi.h>
#include <io.h>
#include <netlistmgr.h>
#include <objbase.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace win_test;
using platform::online::state;

bool write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream out(widen(path).c_str(), std::ios::binary | std::ios::trunc);
    out << bytes;
    return bool(out);
}

// The path wine gives a Windows path on the Unix side.
std::string unix_path(const std::string& path)
{
    using to_unix = char*(CDECL*)(const WCHAR*);
    auto convert = reinterpret_cast<to_unix>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
    if (!convert)
        return {};
    char* unix = convert(widen(path).c_str());
    if (!unix)
        return {};
    std::string out = unix;
    HeapFree(GetProcessHeap(), 0, unix);
    return out;
}

// Runs a shell script on the Unix side (wine gives no handle of a Unix
// process to wait on: the script says it ended by a file of its own) and
// returns its exit status, or -1 when it did not end in time.
int run_unix(const std::string& dir, const std::string& script)
{
    const std::string done = dir + "\\" + unique("unix") + ".done";
    DeleteFileW(widen(done).c_str());
    const std::string file = dir + "\\" + unique("unix") + ".sh";
    const std::string unix_done = unix_path(done);
    if (!write_file(file, "( " + script + " ) >/dev/null 2>&1\necho $? > '" + unix_done + ".part' && /bin/mv '" +
                              unix_done + ".part' '" + unix_done + "'\n"))
        return -1;
    std::wstring line = L"/bin/sh \"" + widen(unix_path(file)) + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return -1;
    if (info.hThread)
        CloseHandle(info.hThread);
    if (info.hProcess)
        CloseHandle(info.hProcess);
    if (!wait_for([&] { return exists(done); }))
        return -1;
    const int status = std::atoi(read_file(done).c_str());
    DeleteFileW(widen(done).c_str());
    DeleteFileW(widen(file).c_str());
    return status;
}

std::string temp_root()
{
    wchar_t base[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, base);
    std::string out = narrow(base);
    if (!out.empty() && out.back() == '\\')
        out.pop_back();
    return out;
}

// Removes a test's folder from the Unix side: wine would follow the links
// in it (and remove what they point to).
void remove_tree(const std::string& dir)
{
    if (!dir.empty())
        run_unix(temp_root(), "/bin/rm -rf '" + unix_path(dir) + "'");
}

// ---------------------------------------------------------------- online

// The Network List Manager's answer, asked on a new thread whose COM was
// set up as `apartment` says (-1: not at all) before the call.
state answer_in(int apartment)
{
    state answer = state::unknown;
    std::thread([&] {
        if (apartment >= 0)
            CoInitializeEx(nullptr, DWORD(apartment));
        answer = platform::online::connected_to_internet();
        if (apartment >= 0)
            CoUninitialize();
    }).join();
    return answer;
}

const int kApartments[] = {-1, COINIT_APARTMENTTHREADED, COINIT_MULTITHREADED};

const char* name_of(state s)
{
    return s == state::online ? "online" : s == state::offline ? "offline" : "unknown";
}

// COM is set up for the call and released after it: a thread keeps the
// apartment it had, and one that had none has none again.
TEST(Online, ComIsLeftAsTheCallFoundIt)
{
    for (int apartment : kApartments) {
        SCOPED_TRACE(apartment);
        std::thread([&] {
            if (apartment >= 0 && CoInitializeEx(nullptr, DWORD(apartment)) != S_OK) {
                ADD_FAILURE() << "the thread had COM already";
                return;
            }
            const state answer = platform::online::connected_to_internet();
            EXPECT_NE(answer, state::unknown) << "the system's own answer is online or offline";
            if (apartment < 0) {
                EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK) << "COM was left set up";
                CoUninitialize();
                return;
            }
            // Still set up once, in the same kind of apartment.
            EXPECT_EQ(CoInitializeEx(nullptr, DWORD(apartment)), S_FALSE) << "COM was released under the thread";
            CoUninitialize();
            CoUninitialize();
            const DWORD other = apartment == COINIT_MULTITHREADED ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED;
            EXPECT_EQ(CoInitializeEx(nullptr, other), S_OK) << "COM was left set up once more than found";
            CoUninitialize();
        }).join();
    }
}

bool has_default_route()
{
    std::istringstream routes(read_file("Z:\\proc\\net\\route"));
    std::string line;
    std::getline(routes, line); // heading
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string device, destination;
        fields >> device >> destination;
        if (destination == "00000000")
            return true;
    }
    return false;
}

bool in_private_network() { return GetEnvironmentVariableW(L"MORVIK_PRIVATE_NETWORK", nullptr, 0) != 0; }

// Loopback only at first; then a link whose far end is a default gateway
// (both ends in this namespace: nothing leaves it).
TEST(PrivateNetwork, AnswerFollowsTheDefaultRoute)
{
    if (!in_private_network())
        GTEST_SKIP() << "needs a network namespace of its own (private_network.sh)";
    const std::string dir = temp_root();
    ASSERT_FALSE(has_default_route()) << "not the private network";
    for (int apartment : kApartments)
        EXPECT_STREQ(name_of(answer_in(apartment)), "offline") << "apartment " << apartment;

    ASSERT_EQ(run_unix(dir, "/usr/sbin/ip link add morvik0 type veth peer name morvik1"
                            " && /usr/sbin/ip addr add 10.77.0.2/24 dev morvik0 && /usr/sbin/ip link set morvik0 up"
                            " && /usr/sbin/ip link set morvik1 up && /usr/sbin/ip route add default via 10.77.0.1"),
              0);
    ASSERT_TRUE(has_default_route());
    for (int apartment : kApartments)
        EXPECT_STREQ(name_of(answer_in(apartment)), "online") << "apartment " << apartment;

    ASSERT_EQ(run_unix(dir, "/usr/sbin/ip route del default"), 0);
    for (int apartment : kApartments)
        EXPECT_STREQ(name_of(answer_in(apartment)), "offline") << "apartment " << apartment;
}

// Run with the list manager's library switched off: COM cannot make it.
TEST(PrivateNetwork, ManagerThatCannotBeMadeCountsAsOnline)
{
    if (!in_private_network())
        GTEST_SKIP() << "needs a network namespace of its own (private_network.sh)";
    ASSERT_FALSE(has_default_route()) << "a machine that would be offline if the manager answered";
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    INetworkListManager* manager = nullptr;
    const HRESULT made = CoCreateInstance(__uuidof(NetworkListManager), nullptr, CLSCTX_ALL,
                                          __uuidof(INetworkListManager), reinterpret_cast<void**>(&manager));
    if (manager)
        manager->Release();
    CoUninitialize();
    ASSERT_TRUE(FAILED(made)) << "the manager can be made here: run with netprofm switched off";
    for (int apartment : kApartments)
        EXPECT_STREQ(name_of(answer_in(apartment)), "online") << "apartment " << apartment;
}

// ----------------------------------------------------------------- links

struct Scheme
{
    explicit Scheme(const std::string& name) : key(widen(name))
    {
        const std::wstring browser = widen(exe_dir() + "\\" BROWSER_NAME);
        record = fresh_dir("links") + "\\record.txt";
        ok = put(key, L"", L"URL:" + key) && put(key, L"URL Protocol", L"")
             && put(key + L"\\shell\\open\\command", L"",
                    L"\"" + browser + L"\" \"" + widen(record) + L"\" \"%1\"");
    }
    ~Scheme()
    {
        RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
        remove_tree(record.substr(0, record.find_last_of('\\')));
    }

    static bool put(const std::wstring& path, const std::wstring& name, const std::wstring& value)
    {
        HKEY k = nullptr;
        if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr)
            != ERROR_SUCCESS)
            return false;
        const LONG r = RegSetValueExW(k, name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                                      reinterpret_cast<const BYTE*>(value.c_str()), DWORD((value.size() + 1) * 2));
        RegCloseKey(k);
        return r == ERROR_SUCCESS;
    }

    std::wstring key;
    std::string record;
    bool ok = false;
};

// The stand-in browser is the made-up scheme's handler; it records the
// address and the show command it was started with.
TEST(Links, AddressReachesItsHandlerAsItIs)
{
    const std::string name = unique("morvik-test");
    Scheme scheme(name);
    ASSERT_TRUE(scheme.ok);
    const std::string addresses[] = {
        name + "://banner.example/page?q=%41&r=a b#top",
        name + ":opaque,path;with=odd'chars(1)&%2F",
    };
    for (const std::string& address : addresses) {
        SCOPED_TRACE(address);
        DeleteFileW(widen(scheme.record).c_str());
        EXPECT_TRUE(platform::links::open(address));
        ASSERT_TRUE(wait_for([&] { return exists(scheme.record); })) << "the handler never ran";
        EXPECT_EQ(read_file(scheme.record), "show=" + std::to_string(SW_SHOWNORMAL) + "\naddress=" + address + "\n");
    }
}

// ----------------------------------------------------------------- files

// Whoever the account list lets in, as string SIDs, with "me" for this user.
std::vector<std::string> allowed_users(const std::string& path)
{
    std::vector<std::string> users;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    std::wstring name = widen(path);
    if (GetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &sd)
        != ERROR_SUCCESS)
        return {"(unreadable)"};
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    BYTE buffer[256];
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
    CloseHandle(token);
    PSID me = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
    if (!dacl)
        users.push_back("(everyone: no list)");
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        GetAce(dacl, i, &entry);
        const auto* header = static_cast<ACE_HEADER*>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        PSID who = &static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart;
        if (EqualSid(who, me)) {
            users.push_back("me");
            continue;
        }
        LPWSTR text = nullptr;
        ConvertSidToStringSidW(who, &text);
        users.push_back(narrow(text ? text : L"?"));
        LocalFree(text);
    }
    LocalFree(sd);
    return users;
}

// A security descriptor from SDDL, "ME" standing for this user.
struct Descriptor
{
    explicit Descriptor(std::wstring sddl)
    {
        HANDLE token = nullptr;
        OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
        BYTE buffer[256];
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
        CloseHandle(token);
        LPWSTR me = nullptr;
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &me);
        for (size_t at; (at = sddl.find(L"ME")) != std::wstring::npos;)
            sddl.replace(at, 2, me);
        LocalFree(me);
        ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr);
        attributes.lpSecurityDescriptor = sd;
    }
    ~Descriptor() { LocalFree(sd); }
    PSECURITY_DESCRIPTOR sd = nullptr;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, FALSE};
};

// Folders and files the tests own, plus ones of another Unix user where
// this run may give them away (it must run as root for that).
struct Tree
{
    Tree()
    {
        base = fresh_dir("files");
        // Only this user, and open to everyone to read (what a folder gets
        // by default from the umask under wine).
        Descriptor closed(L"D:P(A;OICI;FA;;;ME)");
        Descriptor open(L"D:P(A;OICI;FA;;;ME)(A;OICI;0x1200a9;;;WD)");
        ok = !base.empty() && CreateDirectoryW(widen(base + "\\private").c_str(), &closed.attributes)
             && CreateDirectoryW(widen(base + "\\open").c_str(), &open.attributes)
             && write_file(base + "\\data", std::string("hello\r\n\0x", 9))
             && run_unix(base, "/bin/ln -s private '" + unix_path(base) + "/link'") == 0;
        // Another user's: not possible when this run is not root.
        foreign = run_unix(base, "cd '" + unix_path(base) + "' && /bin/mkdir other && echo theirs > other.txt"
                                 " && /bin/chown 4242 other other.txt")
                  == 0;
    }
    ~Tree() { remove_tree(base); }
    std::string base;
    bool ok = false;
    bool foreign = false;
};

TEST(Files, PrivateFolders)
{
    Tree tree;
    ASSERT_TRUE(tree.ok);
    struct Case
    {
        std::string path;
        bool result;
        const char* why;
    };
    std::vector<Case> cases = {
        {tree.base + "\\private", true, ""},
        {tree.base + "\\open", false, "is open to other users"},
        {tree.base + "\\data", false, "is not a folder"},
        {tree.base + "\\missing", false, "cannot be used"},
        {tree.base + "\\link", false, "is a link"},
        {"", false, "has no name"},
    };
    if (tree.foreign)
        cases.push_back({tree.base + "\\other", false, "belongs to another user"});
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(platform::files::is_private_dir(c.path, &why), c.result) << c.path;
        EXPECT_EQ(why, c.why) << c.path;
    }
    if (!tree.foreign)
        std::printf("not root: a folder of another user is not tried\n");
}

TEST(Files, InspectOpenAndRead)
{
    Tree tree;
    ASSERT_TRUE(tree.ok);
    const std::string data = tree.base + "\\data";

    struct Case
    {
        std::string path;
        bool exists, link, regular;
        int own; // -1: not asked (a file's owner only)
        std::uint64_t size;
    };
    std::vector<Case> cases = {
        {data, true, false, true, 1, 9},
        {tree.base + "\\private", true, false, false, -1, 0},
        {tree.base + "\\link", true, true, false, -1, 0},
        {tree.base + "\\missing", false, false, false, -1, 0},
    };
    if (tree.foreign)
        cases.push_back({tree.base + "\\other.txt", true, false, true, 0, 7});
    for (const Case& c : cases) {
        const platform::files::Entry e = platform::files::inspect(c.path);
        EXPECT_EQ(e.exists, c.exists) << c.path;
        EXPECT_EQ(e.link, c.link) << c.path;
        EXPECT_EQ(e.regular, c.regular) << c.path;
        if (c.own >= 0) {
            EXPECT_EQ(e.own, c.own == 1) << c.path;
        }
        EXPECT_EQ(e.size, c.size) << c.path;
    }

    // Open: the bytes, and nobody writes the file meanwhile.
    std::string why;
    const int fd = platform::files::open_own_file(data, &why);
    ASSERT_GE(fd, 0) << why;
    char buffer[32] = {};
    EXPECT_EQ(_read(fd, buffer, sizeof buffer), 9);
    EXPECT_EQ(std::string(buffer, 9), std::string("hello\r\n\0x", 9));
    HANDLE writer = CreateFileW(widen(data).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << "written while open";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    if (writer != INVALID_HANDLE_VALUE)
        CloseHandle(writer);
    platform::files::close_file(fd);

    struct Refused
    {
        std::string path;
        const char* why;
    };
    std::vector<Refused> refused = {
        {tree.base + "\\private", "cannot be opened"},
        {tree.base + "\\missing", "cannot be opened"},
    };
    if (tree.foreign)
        refused.push_back({tree.base + "\\other.txt", "belongs to another user"});
    for (const Refused& r : refused) {
        why.clear();
        EXPECT_EQ(platform::files::open_own_file(r.path, &why), -1) << r.path;
        EXPECT_EQ(why, r.why) << r.path;
        std::string contents = "untouched";
        EXPECT_FALSE(platform::files::read_own_file(r.path, 100, &contents, &why)) << r.path;
        EXPECT_EQ(contents, "untouched");
    }

    // Read whole, up to a limit.
    std::string contents;
    EXPECT_TRUE(platform::files::read_own_file(data, 9, &contents, &why)) << why;
    EXPECT_EQ(contents, std::string("hello\r\n\0x", 9));
    contents = "untouched";
    EXPECT_FALSE(platform::files::read_own_file(data, 8, &contents, &why));
    EXPECT_EQ(why, "is too large");
    EXPECT_EQ(contents, "untouched");
}

TEST(Files, NewFileReplacesWhatIsThereAndIsThisUsersOnly)
{
    Tree tree;
    ASSERT_TRUE(tree.ok);
    for (const std::string& path : {tree.base + "\\data", tree.base + "\\fresh"}) {
        SCOPED_TRACE(path);
        std::string why;
        const int fd = platform::files::create_new_file(path, &why);
        ASSERT_GE(fd, 0) << why;
        EXPECT_EQ(_write(fd, "new", 3), 3);
        platform::files::close_file(fd);
        EXPECT_EQ(read_file(path), "new");
        // Wine adds the system to every list it makes from Unix modes.
        std::vector<std::string> users = allowed_users(path);
        users.erase(std::remove(users.begin(), users.end(), "S-1-5-18"), users.end());
        EXPECT_EQ(users, std::vector<std::string>{"me"});
    }

    // A folder in the way is not removed.
    std::string why;
    EXPECT_EQ(platform::files::create_new_file(tree.base + "\\private", &why), -1);
    EXPECT_EQ(why, "cannot be removed");
    EXPECT_TRUE(platform::files::is_private_dir(tree.base + "\\private", nullptr));
}

// ------------------------------------------------------- windows (display)

void require_display()
{
    ASSERT_NE(GetEnvironmentVariableW(L"DISPLAY", nullptr, 0), 0u)
        << "these tests need an X display for wine's windows: run under xvfb-run";
}

LRESULT CALLBACK refusing_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    // This window will not let the mouse through.
    if (message == WM_STYLECHANGING && wparam == WPARAM(GWL_EXSTYLE))
        reinterpret_cast<STYLESTRUCT*>(lparam)->styleNew &= ~WS_EX_TRANSPARENT;
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

struct Windows
{
    Windows()
    {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"morvik-shell-plain";
        RegisterClassExW(&wc);
        wc.lpfnWndProc = refusing_proc;
        wc.lpszClassName = L"morvik-shell-refusing";
        RegisterClassExW(&wc);
    }
    ~Windows()
    {
        for (HWND w : made)
            DestroyWindow(w);
    }
    HWND make(int x, int y, int w, int h, const wchar_t* cls = L"morvik-shell-plain", HWND parent = nullptr)
    {
        const DWORD style = parent ? WS_CHILD | WS_VISIBLE : WS_POPUP | WS_VISIBLE;
        HWND hwnd = CreateWindowExW(0, cls, L"morvik-shell", style, x, y, w, h, parent, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
        if (hwnd && !parent)
            made.push_back(hwnd);
        return hwnd;
    }
    // A window id that no longer names a window (never shown: wine takes
    // two seconds to take a shown one off the display).
    static HWND gone()
    {
        HWND hwnd = CreateWindowExW(0, L"morvik-shell-plain", L"gone", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
        DestroyWindow(hwnd);
        return hwnd;
    }
    std::vector<HWND> made;
};

platform::desktop::window_id id(HWND hwnd) { return platform::desktop::window_id(reinterpret_cast<UINT_PTR>(hwnd)); }

TEST(DisplayWindows, MouseGoesThroughOnlyWhenTheWindowLetsIt)
{
    require_display();
    Windows w;
    HWND below = w.make(100, 100, 400, 300);
    HWND over = w.make(150, 150, 100, 100);
    HWND refusing = w.make(350, 150, 100, 100, L"morvik-shell-refusing");
    ASSERT_TRUE(below && over && refusing);
    const POINT inside{200, 200}, inside_refusing{400, 200};
    ASSERT_EQ(WindowFromPoint(inside), over);
    ASSERT_EQ(WindowFromPoint(inside_refusing), refusing);

    EXPECT_TRUE(platform::desktop::pass_mouse_through(id(over)));
    EXPECT_EQ(WindowFromPoint(inside), below) << "the mouse still stops at the window";

    EXPECT_FALSE(platform::desktop::pass_mouse_through(id(refusing))) << "the window kept the mouse";
    EXPECT_EQ(WindowFromPoint(inside_refusing), refusing);

    HWND gone = Windows::gone();
    EXPECT_FALSE(platform::desktop::pass_mouse_through(id(gone)));
}

bool is_above(HWND upper, HWND lower)
{
    for (HWND w = GetWindow(lower, GW_HWNDPREV); w; w = GetWindow(w, GW_HWNDPREV))
        if (w == upper)
            return true;
    return false;
}

TEST(DisplayWindows, StacksRightAboveTheAnchorsTopLevelWindow)
{
    require_display();
    Windows w;
    HWND anchor_top = w.make(100, 100, 300, 200);
    HWND anchor = w.make(10, 10, 50, 50, L"morvik-shell-plain", anchor_top);
    HWND floating = w.make(120, 120, 100, 100);
    HWND other = w.make(500, 100, 100, 100);
    ASSERT_TRUE(anchor_top && anchor && floating && other);

    // Floating at the bottom, another window above the anchor: it goes
    // between them. Then the anchor on top of everything: above it.
    SetWindowPos(floating, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetWindowPos(other, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ASSERT_FALSE(is_above(floating, anchor_top));
    EXPECT_TRUE(platform::desktop::stack_above(id(floating), id(anchor)));
    EXPECT_EQ(GetWindow(anchor_top, GW_HWNDPREV), floating);
    EXPECT_TRUE(is_above(other, floating)) << "raised higher than the anchor";
    EXPECT_TRUE(platform::desktop::stack_above(id(floating), id(anchor))) << "already there";
    EXPECT_EQ(GetWindow(anchor_top, GW_HWNDPREV), floating);

    SetWindowPos(anchor_top, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_TRUE(platform::desktop::stack_above(id(floating), id(anchor_top)));
    EXPECT_EQ(GetWindow(anchor_top, GW_HWNDPREV), floating);

    HWND gone = Windows::gone();
    EXPECT_FALSE(platform::desktop::stack_above(id(floating), id(floating)));
    EXPECT_FALSE(platform::desktop::stack_above(id(gone), id(anchor)));
    EXPECT_FALSE(platform::desktop::stack_above(id(floating), id(gone)));
}

TEST(DisplayWindows, ScreenPositionAndWhatWindowsDoesItself)
{
    require_display();
    Windows w;
    HWND top = w.make(123, 77, 200, 100);
    HWND child = w.make(10, 20, 50, 50, L"morvik-shell-plain", top);
    ASSERT_TRUE(top && child);
    int x = -1, y = -1;
    EXPECT_TRUE(platform::desktop::screen_position(id(top), &x, &y));
    EXPECT_EQ(x, 123);
    EXPECT_EQ(y, 77);
    EXPECT_TRUE(platform::desktop::screen_position(id(child), &x, &y));
    EXPECT_EQ(x, 133);
    EXPECT_EQ(y, 97);
    MoveWindow(top, 300, 250, 200, 100, FALSE);
    EXPECT_TRUE(platform::desktop::screen_position(id(child), &x, &y));
    EXPECT_EQ(x, 310);
    EXPECT_EQ(y, 270);
    HWND gone = Windows::gone();
    EXPECT_FALSE(platform::desktop::screen_position(id(gone), &x, &y));

    // Windows tells windows where they are and always blends them.
    EXPECT_FALSE(platform::desktop::tell_position(id(top), 1, 2));
    int changes = 0;
    auto compositor = platform::desktop::watch_compositor([&](bool) { ++changes; });
    ASSERT_TRUE(compositor);
    EXPECT_TRUE(compositor->running());
    EXPECT_TRUE(platform::desktop::watch_stacking([] {}));
}

// ---------------------------------------------------------- boss key (F4)

std::vector<std::string> g_warnings;
void collect_warning(const std::string& text) { g_warnings.push_back(text); }

struct Warnings
{
    Warnings()
    {
        g_warnings.clear();
        platform::log::set_warning_sink(collect_warning);
    }
    ~Warnings() { platform::log::set_warning_sink(nullptr); }
    bool said(const std::string& part) const
    {
        for (const std::string& w : g_warnings)
            if (w.find(part) != std::string::npos)
                return true;
        return false;
    }
};

// Only the thread that made the key can give F4 back; from another one the
// key says so and stays taken.
TEST(DisplayHotkeyFailures, ReleasedOnlyByTheThreadThatMadeIt)
{
    Warnings warnings;
    auto key = platform::hotkey::make_f4([] {});
    ASSERT_TRUE(key->grab());
    std::thread([&] { key->release(); }).join();
    EXPECT_TRUE(key->grabbed()) << "the key claims F4 is free";
    EXPECT_TRUE(warnings.said("F4 cannot be given back")) << (g_warnings.empty() ? "" : g_warnings.back());

    auto second = platform::hotkey::make_f4([] {});
    EXPECT_FALSE(second->grab()) << "F4 was free after all";

    key->release();
    EXPECT_FALSE(key->grabbed());
    EXPECT_TRUE(second->grab()) << "F4 still held after its own thread gave it back";
    second->release();
}

// A window class of the same name made by someone else would swallow the
// key's messages: the key says it cannot work.
TEST(DisplayHotkeyFailures, ForeignWindowClassIsRefused)
{
    Warnings warnings;
    const HINSTANCE self = GetModuleHandleW(nullptr);
    UnregisterClassW(L"morvik-hotkey", self); // left by earlier keys, none alive
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = self;
    wc.lpszClassName = L"morvik-hotkey";
    ASSERT_TRUE(RegisterClassExW(&wc));
    {
        auto key = platform::hotkey::make_f4([] {});
        EXPECT_FALSE(key->grab());
        EXPECT_FALSE(key->grabbed());
        EXPECT_TRUE(warnings.said("F4 cannot be taken (its window class cannot be registered)"))
            << (g_warnings.empty() ? "" : g_warnings.back());
    }
    ASSERT_TRUE(UnregisterClassW(L"morvik-hotkey", self));
    auto key = platform::hotkey::make_f4([] {});
    EXPECT_TRUE(key->grab()) << "a key made after the class is free again";
    key->release();
}

} // namespace
