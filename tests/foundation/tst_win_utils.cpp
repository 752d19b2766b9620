/*
 * Checks the util::win helpers as they behave on this Linux build: version tags from plain
 * numbers, the scale level table, text conversions, and module lookups by dlopen handle. The tag
 * functions take the version as numbers or as an at-least predicate, so each branch can be tested
 * without a Windows system. version_name itself can only answer win_? here.
 */
#include "foundation/win_utils.h"
#include "platform/library.h"
#include "platform/module.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <dlfcn.h>
#include <tuple>
#include <unistd.h>

namespace {

TEST(VersionTag, FileVersionMap)
{
    // Pairs that are not in the map, such as 6.4, 11.0 and 0.0, all give win_?.
    const std::tuple<unsigned, unsigned, const char*> cases[] = {
        {10, 0, "win_10"}, {6, 3, "win_8.1"}, {6, 2, "win_8"}, {6, 1, "win_7"}, {6, 0, "win_vista"},
        {5, 2, "win_xp_x64"}, {5, 1, "win_xp"}, {5, 0, "win_2k"}, {6, 4, "win_?"}, {11, 0, "win_?"}, {0, 0, "win_?"},
    };
    for (const auto& [major, minor, tag] : cases)
        EXPECT_EQ(util::win::tag_for_file_version(major, minor), tag) << major << "." << minor;
}

TEST(VersionTag, VerificationLadder)
{
    struct V { unsigned major, minor, sp; };
    const std::pair<V, const char*> cases[] = {
        {{5, 0, 4}, "win_xpPrior"}, {{5, 1, 0}, "win_xp"}, {{5, 1, 1}, "win_xp_sp1"}, {{5, 1, 2}, "win_xp_sp2"},
        {{5, 1, 3}, "win_xp_sp3"}, {{5, 2, 0}, "win_xp_sp3"}, {{6, 0, 0}, "win_vista"}, {{6, 0, 1}, "win_vista_sp1"},
        {{6, 0, 2}, "win_vista_sp2"}, {{6, 1, 0}, "win_7"}, {{6, 1, 1}, "win_7_sp1"}, {{6, 2, 0}, "win_8"},
        {{6, 3, 0}, "win_8.1"}, {{10, 0, 0}, "win_10_or_greater"}, {{11, 0, 0}, "win_10_or_greater"},
    };
    for (const auto& [v, tag] : cases) {
        // Compares (major, minor, sp) lexicographically, as a real version check does. For
        // example, 5.2 sp0 passes the 5.1 sp3 check but not 6.0, so it gives win_xp_sp3. 5.0 sp4
        // fails 5.1 sp0 and gives win_xpPrior. v is copied into the lambda because a structured
        // binding cannot be captured in C++17.
        auto at_least = [v = v](unsigned a, unsigned b, unsigned c) {
            return std::tie(v.major, v.minor, v.sp) >= std::tie(a, b, c);
        };
        EXPECT_EQ(util::win::tag_for_ladder(at_least), tag) << v.major << "." << v.minor << " sp" << v.sp;
    }
}

TEST(VersionTag, UnknownHereAndCached)
{
    // With either argument the answer is win_?.
    EXPECT_EQ(util::win::version_name(false), "win_?");
    EXPECT_EQ(util::win::version_name(true), "win_?");
}

TEST(ScreenScaling, LevelTable)
{
    // The cases show level 1 from 120 to 130, 2 at 150, 3 at 175 and 4 at 196 and 200. Values
    // between these, such as 131, 140 and 210, give 0, as do 96 to 110 and 0.
    const std::pair<int, int> cases[] = {{100, 0}, {104, 0}, {96, 0}, {110, 0}, {120, 1}, {125, 1}, {129, 1},
                                         {130, 1}, {131, 0}, {140, 0}, {150, 2}, {175, 3}, {196, 4}, {200, 4}, {210, 0}, {0, 0}};
    for (const auto& [percent, level] : cases)
        EXPECT_EQ(util::win::scale_level_for_percent(percent), level) << percent;
}

TEST(ScreenScaling, DpiSwitchesRefuseOnceTheApplicationExists)
{
    // The test binary has already made its application object, and both switches must then report
    // false.
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    EXPECT_FALSE(util::win::set_process_per_monitor_dpi_aware());
    EXPECT_FALSE(util::win::set_thread_dpi_unaware());
}

TEST(Text, ReplaceAllAndConversions)
{
    EXPECT_EQ(util::win::replace_all("a/b/c", "/", "\\"), "a\\b\\c");
    EXPECT_EQ(util::win::replace_all("", "/", "x"), "");
    // An empty search text replaces nothing.
    EXPECT_EQ(util::win::replace_all("abc", "", "x"), "abc");
    // The trailing true makes the match case-insensitive, so both spellings are replaced.
    EXPECT_EQ(util::win::replace_all("HighDpiAware x HIGHDPIAWARE", "highdpiaware", "DPIUNAWARE", true),
              "DPIUNAWARE x DPIUNAWARE");
    const std::string text = "抓娃娃 ok";
    EXPECT_EQ(util::win::utf16_to_utf8(util::win::utf8_to_utf16(text)), text);
    // Six UTF-16 units: one for each of the three CJK characters, one for the space and two for
    // "ok".
    EXPECT_EQ(util::win::utf8_to_utf16(text).size(), 6u);
    EXPECT_EQ(util::win::ansi_to_utf8(util::win::utf8_to_ansi(text)), text);
}

std::string self_exe()
{
    char buffer[PATH_MAX] = {};
    // readlink does not add a terminating zero, so the length comes from n. On failure the result
    // is empty, which the test then asserts against.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

TEST(Modules, ExecutableAndALoadedLibrary)
{
    const std::string exe = self_exe();
    ASSERT_FALSE(exe.empty());
    const std::string exe_dir = exe.substr(0, exe.rfind('/'));
    // A null handle and the executable's own handle must both name the test binary.
    for (void* handle : {static_cast<void*>(nullptr), platform::module::executable()}) {
        EXPECT_EQ(util::win::module_path(handle), exe);
        EXPECT_EQ(util::win::module_dir(handle), exe_dir);
        EXPECT_EQ(util::win::module_name(handle), "tst_foundation_win_utils");
    }
    // app_file_path gives the same path as a wide string.
    EXPECT_EQ(util::win::app_file_path(), QString::fromStdString(exe).toStdWString());

    // A library in a folder named beyond ASCII, by its handle; once freed,
    // the handle names nothing. A backslash is a plain character here.
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString dir = temp.path() + QStringLiteral("/抓娃娃 Ü");
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString copy = dir + QStringLiteral("/lib模块\\1.so");
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("MORVIK_BIN_DIR") + "/libmodule_fixture.so", copy));
    std::string error;
    // QFile::encodeName gives the path in the local file-name encoding, as bytes for dlopen.
    void* library = platform::library::open(QFile::encodeName(copy).toStdString(), &error);
    ASSERT_NE(library, nullptr) << error;
    EXPECT_EQ(util::win::module_path(library), copy.toStdString());
    EXPECT_EQ(util::win::module_dir(library), dir.toStdString());
    EXPECT_EQ(util::win::module_name(library), "lib模块\\1.so");
    ASSERT_EQ(dlclose(library), 0);
    EXPECT_EQ(util::win::module_path(library), "");

    // A library the program was linked with, as the loader found it.
    void* c_library = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
    // RTLD_NOLOAD returns a handle only if libc is already loaded, so this reaches the copy in use
    // without loading another.
    ASSERT_NE(c_library, nullptr);
    Dl_info info = {};
    // dladdr on getpid gives the file the loader took libc from, which module_path must match
    // exactly.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&getpid), &info), 0);
    EXPECT_EQ(util::win::module_path(c_library), info.dli_fname);
    EXPECT_EQ(util::win::module_name(c_library), "libc.so.6");
    dlclose(c_library);
}

TEST(Modules, HandlesOfNoModuleAreEmpty)
{
    int local = 0;
    Dl_info info = {};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&getpid), &info), 0);
    // An address inside a library is not its handle either.
    void* const bad[] = {reinterpret_cast<void*>(1), &local, info.dli_fbase, reinterpret_cast<void*>(&getpid)};
    // None of these is a handle: 1, a stack address, libc's load base and a function's address.
    // For each one, all three lookups must be empty.
    for (void* handle : bad) {
        EXPECT_EQ(util::win::module_path(handle), "") << handle;
        EXPECT_EQ(util::win::module_dir(handle), "") << handle;
        EXPECT_EQ(util::win::module_name(handle), "") << handle;
    }
}

} // namespace
