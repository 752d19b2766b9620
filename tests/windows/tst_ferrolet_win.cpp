// The crash dialog program's icon, version record and manifest, read back
// from a Windows program built with its resource script, through the calls
// that the system's shell and loader use.
#include "win_test_util.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace win_test;

// FERROLET_SHELL must expand to a wide string literal, because it is joined to L"\\" at compile
// time. The program under test is looked for beside the test executable.
std::wstring shell_path() { return widen(exe_dir()) + L"\\" FERROLET_SHELL; }

// The program's resources, without running it.
struct Image
{
    // LOAD_LIBRARY_AS_DATAFILE maps the file only so its resources can be looked up. No entry
    // point runs and no imports are resolved, so the program's code never runs. A null module
    // means the file could not be loaded, and each test asserts on this before it reads anything.
    HMODULE module = LoadLibraryExW(shell_path().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ~Image()
    {
        if (module)
            FreeLibrary(module);
    }
    // Copies one resource into a string and returns it. The result is empty when the find, load or
    // lock step fails, so callers treat an empty result as a missing resource.
    std::string resource(LPCWSTR name, LPCWSTR type) const
    {
        HRSRC found = FindResourceW(module, name, type);
        HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
        const void* data = loaded ? LockResource(loaded) : nullptr;
        if (!data)
            return {};
        // The length comes from SizeofResource and not from a terminator, so binary resources that
        // contain zero bytes come through whole. The copy stays valid after the module is freed.
        return std::string(static_cast<const char*>(data), SizeofResource(module, found));
    }
};

// The icon directory in a program's resources.
#pragma pack(push, 2)
struct GroupHeader
{
    WORD reserved;
    // Set to 1 for an icon group; the test checks this.
    WORD type;
    // Number of GroupEntry records that directly follow the six-byte header.
    WORD count;
};
// Under 2-byte packing each entry is 14 bytes. With natural alignment the trailing WORD would pad
// it to 16 and shift every later entry. The test builds entry i's offset from sizeof, so it
// depends on this packing.
struct GroupEntry
{
    // A width byte of 0 stands for 256, because one byte holds at most 255.
    BYTE width;
    BYTE height;
    BYTE colors;
    BYTE reserved;
    WORD planes;
    WORD bits;
    // Size in bytes of the separate RT_ICON resource that holds this image.
    DWORD bytes;
    // Integer id of that RT_ICON resource. Inside a program's resources the image is found by this
    // id, not by a file offset.
    WORD id;
};
#pragma pack(pop)

// EnumResourceNamesW callback. The vector travels through the LONG_PTR argument. Numbered names
// are stored as "#" plus the number, and string names are stored as they are. Returning TRUE keeps
// the enumeration going.
BOOL CALLBACK collect_name(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR list)
{
    auto* names = reinterpret_cast<std::vector<std::wstring>*>(list);
    names->push_back(IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name)) : name);
    return TRUE;
}

// What an icon looks like drawn on grey: how many pixels are gold, how many
// dark, how many left as the grey was.
struct Look
{
    int gold = 0;
    int dark = 0;
    int untouched = 0;
    // Set to size squared. Pixels that fit none of the three colour buckets, such as blended
    // edges, are counted only here.
    int total = 0;
};

// Draws the icon at its own size onto a 32-bit DIB filled with grey, then sorts every pixel into a
// bucket by colour. If the bitmap cannot be made, the zero Look fails the first check in
// expect_gold_on_dark, because 0 is not below 0.
Look look_of(HICON icon, int size)
{
    Look look;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = size;
    // A negative height makes the DIB top-down. The count does not depend on row order anyway.
    info.bmiHeader.biHeight = -size;
    info.bmiHeader.biPlanes = 1;
    // At 32 bits each pixel is one DWORD laid out as 0x00RRGGBB, which is how the loop below takes
    // it apart.
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap)
        return look;
    HGDIOBJ old = SelectObject(dc, bitmap);
    // A pixel still exactly this grey after drawing was left uncovered by the icon, for example
    // where it is transparent.
    const DWORD grey = 0x808080;
    std::fill_n(static_cast<DWORD*>(bits), size * size, grey);
    // DI_NORMAL draws through the icon's mask and alpha, so transparent pixels keep the grey.
    DrawIconEx(dc, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
    // GDI may batch drawing. The flush makes sure the pixels are in the DIB memory before the loop
    // reads the bits directly.
    GdiFlush();
    for (int i = 0; i < size * size; ++i) {
        // Drops the top byte, so only the colour channels are compared.
        const DWORD p = static_cast<DWORD*>(bits)[i] & 0xFFFFFF;
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        // The buckets are checked in order and the first match wins. For example, 0xD4A040 gives
        // r=212, g=160, b=64, and r-b=148, so it counts as gold. 0x202030 counts as dark.
        if (p == grey)
            ++look.untouched;
        else if (r > 170 && g > 120 && b < 120 && r - b > 80)
            ++look.gold;
        else if (r < 70 && g < 70 && b < 90)
            ++look.dark;
    }
    look.total = size * size;
    // The old bitmap is selected back before the DIB is deleted, because a bitmap that is still
    // selected into a DC cannot be deleted.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return look;
}

// Gold on dark, like the rest of the program's pictures; never blank. (The
// smallest images have a one-pixel rim and a small claw.)
void expect_gold_on_dark(const Look& look, int size)
{
    // For the 16-pixel image (total 256) this means under 128 grey pixels, at least 8 gold and at
    // least 42 dark. The size is streamed so a failure names the image.
    EXPECT_LT(look.untouched, look.total / 2) << size;
    EXPECT_GE(look.gold, look.total / 32) << size;
    EXPECT_GE(look.dark, look.total / 6) << size;
}

} // namespace

TEST(FerroletResources, VersionRecord)
{
    const std::wstring path = shell_path();
    DWORD ignored = 0;
    // The second parameter is only a placeholder that the call sets to zero. A size of 0 means the
    // file has no version resource.
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version record";
    std::vector<char> record(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, record.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The root path "\\" returns the fixed VS_FIXEDFILEINFO block. The pointer points into record,
    // so record must outlive it.
    ASSERT_TRUE(VerQueryValueW(record.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof *fixed);
    // This signature is the value every fixed version block carries.
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // The MS word holds the major version in its high half and the minor in its low half, so
    // 0x00010000 with an LS of 0 reads as 1.0.0.0. This matches the FileVersion text checked
    // below.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0u);
    // VFT_APP marks an application rather than a DLL or driver.
    EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));

    // The texts, in the language the record names first.
    WORD* translation = nullptr;
    // Translation is an array of (language, code page) WORD pairs. At least 4 bytes means at least
    // one pair, and only the first pair is used.
    ASSERT_TRUE(VerQueryValueW(record.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                               &length));
    ASSERT_GE(length, 4u);
    wchar_t block[64];
    // Each WORD is printed as four lowercase hex digits. For example, language 0x0409 with code
    // page 0x04b0 gives "\\StringFileInfo\\040904b0\\".
    swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translation[0], translation[1]);
    const struct
    {
        const wchar_t* key;
        const wchar_t* value;
    } texts[] = {
        {L"ProductName", L"Quillora Crash Handler"},
        {L"FileDescription", L"Quillora Crash Handler"},
        {L"FileVersion", L"1.0.0.0"},
        {L"ProductVersion", L"1.0.0.0"},
    };
    // Each key is appended to the block path, and its value must match the text exactly. A missing
    // key stops the test with the key in the message.
    for (const auto& t : texts) {
        wchar_t* value = nullptr;
        const std::wstring key = std::wstring(block) + t.key;
        ASSERT_TRUE(VerQueryValueW(record.data(), key.c_str(), reinterpret_cast<void**>(&value), &length)) << key;
        EXPECT_EQ(std::wstring(value), t.value) << key;
    }
}

// Read by the system's own manifest reader: run as the caller, and no word
// on screen scaling (the system then scales the dialog).
TEST(FerroletResources, ManifestAsInvokerWithoutScalingAwareness)
{
    const Image image;
    ASSERT_TRUE(image.module);
    // Type 24 is RT_MANIFEST. Id 1 is the manifest the loader applies to an executable.
    const std::string text = image.resource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_FALSE(text.empty()) << "no manifest resource 1";
    // A raw text search only. The loader's own parse below confirms the run level.
    EXPECT_NE(text.find("asInvoker"), std::string::npos) << text;

    const std::wstring path = shell_path();
    ACTCTXW request = {};
    request.cbSize = sizeof request;
    // The flag tells the call to use lpResourceName and read the manifest from the resource inside
    // lpSource.
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = path.c_str();
    request.lpResourceName = MAKEINTRESOURCEW(1);
    HANDLE context = CreateActCtxW(&request);
    // CreateActCtxW reports failure as INVALID_HANDLE_VALUE, not as null.
    ASSERT_NE(context, INVALID_HANDLE_VALUE) << "the manifest does not read";

    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level = {};
    SIZE_T written = 0;
    ASSERT_TRUE(QueryActCtxW(0, context, nullptr, RunlevelInformationInActivationContext, &level, sizeof level,
                             &written));
    EXPECT_EQ(level.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
    // Zero means the manifest asks for no uiAccess.
    EXPECT_EQ(level.UiAccess, 0u);

    // Neither the older nor the newer scaling setting is there.
    const struct
    {
        const wchar_t* space;
        const wchar_t* name;
    } settings[] = {
        {L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware"},
        {L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness"},
    };
    // Each of the two namespaces with its setting name is queried. The call returns FALSE when the
    // manifest declares nothing for it. If a value comes back, it is narrowed one character at a
    // time for the message, which is enough for ASCII values.
    for (const auto& s : settings) {
        wchar_t value[64] = {};
        SIZE_T size = 0;
        EXPECT_FALSE(QueryActCtxSettingsW(0, context, s.space, s.name, value, 64, &size))
            << "declared: " << std::string(value, value + wcslen(value));
    }
    // Releases the context that CreateActCtxW created.
    ReleaseActCtx(context);
}

// The reader above does see a scaling setting where one is declared.
TEST(FerroletResources, ManifestReaderSeesADeclaredScalingSetting)
{
    wchar_t dir[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, dir);
    // The process id keeps parallel runs from writing the same file.
    const std::wstring path =
        std::wstring(dir) + L"tst_ferrolet_win-" + std::to_wstring(GetCurrentProcessId()) + L".manifest";
    const char manifest[] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
        "  <application xmlns=\"urn:schemas-microsoft-com:asm.v3\">\n"
        "    <windowsSettings>\n"
        "      <dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware>\n"
        "    </windowsSettings>\n"
        "  </application>\n"
        "</assembly>\n";
    // CREATE_ALWAYS overwrites a file left behind by an earlier run.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    // Writes the text without its terminating zero.
    WriteFile(file, manifest, DWORD(std::strlen(manifest)), &n, nullptr);
    CloseHandle(file);
    ACTCTXW request = {};
    request.cbSize = sizeof request;
    request.lpSource = path.c_str();
    // Without the resource flag, lpSource is read as a manifest file.
    HANDLE context = CreateActCtxW(&request);
    // The file is deleted before the assertion, so a failed context still leaves no file behind.
    // The query below works on the context alone.
    DeleteFileW(path.c_str());
    ASSERT_NE(context, INVALID_HANDLE_VALUE);
    wchar_t value[64] = {};
    SIZE_T size = 0;
    EXPECT_TRUE(QueryActCtxSettingsW(0, context, L"http://schemas.microsoft.com/SMI/2005/WindowsSettings",
                                     L"dpiAware", value, 64, &size));
    EXPECT_EQ(std::wstring(value), L"true");
    ReleaseActCtx(context);
}

// One icon group of ten images, each stored whole, each gold on dark.
TEST(FerroletResources, IconGroupOfTenImages)
{
    const Image image;
    ASSERT_TRUE(image.module);
    std::vector<std::wstring> groups;
    // Type 14 is RT_GROUP_ICON. Every group's name is collected, so a second group would also make
    // the next assertion fail.
    EnumResourceNamesW(image.module, MAKEINTRESOURCEW(14), collect_name, reinterpret_cast<LONG_PTR>(&groups));
    // The framework's windows on Windows take their default icon by this
    // name: the dialog shows the program's icon too.
    ASSERT_EQ(groups, std::vector<std::wstring>{L"IDI_ICON1"});

    const std::string group = image.resource(L"IDI_ICON1", MAKEINTRESOURCEW(14));
    ASSERT_GE(group.size(), sizeof(GroupHeader));
    GroupHeader header;
    // The header is copied out because the string buffer gives no alignment guarantee for WORD
    // reads.
    std::memcpy(&header, group.data(), sizeof header);
    // Type 1 marks an icon group. A cursor group would carry 2.
    EXPECT_EQ(header.type, 1);
    ASSERT_EQ(header.count, 10);
    // An exact size: 6 + 10 × 14 = 146 bytes, so trailing or missing bytes fail.
    ASSERT_EQ(group.size(), sizeof header + header.count * sizeof(GroupEntry));

    std::vector<int> sizes;
    for (int i = 0; i < header.count; ++i) {
        GroupEntry entry;
        // Entry i starts at 6 + 14 × i. For example, the third entry (i = 2) starts at byte 34.
        std::memcpy(&entry, group.data() + sizeof header + i * sizeof entry, sizeof entry);
        const int size = entry.width == 0 ? 256 : entry.width;
        sizes.push_back(size);
        EXPECT_EQ(entry.height, entry.width);
        EXPECT_EQ(entry.bits, 32);
        // The image itself: as many bytes as the group says, a 32-bit
        // picture of that size (colour rows and mask rows).
        const std::string icon = image.resource(MAKEINTRESOURCEW(entry.id), MAKEINTRESOURCEW(3));
        // Checks that the group's byte count matches the stored image size.
        ASSERT_EQ(icon.size(), entry.bytes) << size;
        BITMAPINFOHEADER bitmap;
        ASSERT_GE(icon.size(), sizeof bitmap);
        std::memcpy(&bitmap, icon.data(), sizeof bitmap);
        // An image stored as PNG would not start with a BITMAPINFOHEADER, so these checks also
        // require plain bitmaps.
        EXPECT_EQ(bitmap.biWidth, size);
        // The recorded height counts both row sets. For example, the 16-pixel image records 32.
        EXPECT_EQ(bitmap.biHeight, 2 * size);
        EXPECT_EQ(bitmap.biBitCount, 32);
        // TRUE asks for an icon rather than a cursor. 0x00030000 is the format version this call
        // expects. Passing the entry's own size avoids any scaling.
        HICON handle = CreateIconFromResourceEx(reinterpret_cast<BYTE*>(const_cast<char*>(icon.data())),
                                                DWORD(icon.size()), TRUE, 0x00030000, size, size, 0);
        ASSERT_TRUE(handle) << size;
        expect_gold_on_dark(look_of(handle, size), size);
        DestroyIcon(handle);
    }
    // The sizes are compared in the order the group lists them, smallest first.
    EXPECT_EQ(sizes, (std::vector<int>{16, 20, 24, 32, 40, 48, 64, 96, 128, 256}));
}

// The shell shows the program with that icon, large and small.
TEST(FerroletResources, ShellShowsTheIcon)
{
    const std::wstring path = shell_path();
    // Index -1 with no output arrays returns the number of icons in the file, and exactly one is
    // expected.
    EXPECT_EQ(ExtractIconExW(path.c_str(), -1, nullptr, nullptr, 0), 1u);
    HICON large = nullptr, small = nullptr;
    // The return value counts handles. One large and one small icon from group 0 gives 2.
    ASSERT_EQ(ExtractIconExW(path.c_str(), 0, &large, &small, 1), 2u);
    const struct
    {
        HICON icon;
        int size;
    } shown[] = {{large, GetSystemMetrics(SM_CXICON)}, {small, GetSystemMetrics(SM_CXSMICON)}};
    for (const auto& s : shown) {
        ASSERT_TRUE(s.icon);
        ICONINFO info = {};
        ASSERT_TRUE(GetIconInfo(s.icon, &info));
        BITMAP bitmap = {};
        // GetIconInfo hands back bitmaps the caller owns, so both are deleted afterwards.
        GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
        // The colour bitmap's width shows that the shell gave the icon at the metric size.
        EXPECT_EQ(bitmap.bmWidth, s.size);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        expect_gold_on_dark(look_of(s.icon, s.size), s.size);
        DestroyIcon(s.icon);
    }
}
