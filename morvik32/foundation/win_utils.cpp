/*
 * Windows helpers: a version tag for the running system, a screen-scale level, DPI-awareness
 * switches, paths of loaded modules, text-encoding conversions and a string replace. Most are thin
 * forwards to the platform layer. The version tag and the scale level are worked out here by
 * lookups that take their inputs as arguments.
 */
#include "win_utils.h"

#include "platform/module.h"
#include "platform/os.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace util::win {

std::string tag_for_file_version(unsigned major, unsigned minor)
{
    struct Row { unsigned major, minor; const char* tag; };
    static const Row rows[] = {
        {10, 0, "win_10"}, {6, 3, "win_8.1"}, {6, 2, "win_8"}, {6, 1, "win_7"},
        {6, 0, "win_vista"}, {5, 2, "win_xp_x64"}, {5, 1, "win_xp"}, {5, 0, "win_2k"},
    };
    // Exact match on major and minor only; any pair not in the table, 6.4 say, gives
    // kUnknownVersion.
    for (const Row& r : rows)
        if (r.major == major && r.minor == minor)
            return r.tag;
    return kUnknownVersion;
}

std::string tag_for_ladder(const std::function<bool(unsigned, unsigned, unsigned)>& at_least)
{
    struct Rung { unsigned major, minor, sp; const char* below; };
    // Each rung: the tag when the system is below (major, minor, sp).
    static const Rung rungs[] = {
        {5, 1, 0, "win_xpPrior"}, {5, 1, 1, "win_xp"}, {5, 1, 2, "win_xp_sp1"},
        {5, 1, 3, "win_xp_sp2"}, {6, 0, 0, "win_xp_sp3"}, {6, 0, 1, "win_vista"},
        {6, 0, 2, "win_vista_sp1"}, {6, 1, 0, "win_vista_sp2"}, {6, 1, 1, "win_7"},
        {6, 2, 0, "win_7_sp1"}, {6, 3, 0, "win_8"}, {10, 0, 0, "win_8.1"},
    };
    // Rungs rise in order, and the first one the system does not reach names it. A 6.1 SP1 system
    // passes every rung up to (6,1,1) and fails (6,2,0), giving "win_7_sp1"; passing all twelve
    // gives "win_10_or_greater".
    for (const Rung& r : rungs)
        if (!at_least(r.major, r.minor, r.sp))
            return r.below;
    return "win_10_or_greater";
}

std::string version_from_file(const std::string& dll)
{
    unsigned major = 0, minor = 0;
    // An unreadable file version gives the unknown tag, which version_name takes as its cue to try
    // the next source.
    if (!platform::os::system_file_version(dll, major, minor))
        return kUnknownVersion;
    return tag_for_file_version(major, minor);
}

bool is_version_or_greater(unsigned major, unsigned minor, unsigned sp)
{
    return platform::os::is_version_or_greater(major, minor, sp);
}

bool is_windows10_or_greater() { return is_version_or_greater(10, 0, 0); }

std::string version_name_by_verify()
{
    return tag_for_ladder([](unsigned a, unsigned b, unsigned c) { return is_version_or_greater(a, b, c); });
}

std::string version_name(bool use_cache)
{
    // One cache for the process: with use_cache false it is recomputed and overwritten, and an
    // empty cache is recomputed either way.
    static std::string cache;
    if (use_cache && !cache.empty())
        return cache;
    // Sources are tried in order: Kernel32.dll's file version, then User32.dll's, then the
    // version-check ladder, each only while the tag is still unknown.
    cache = version_from_file("Kernel32.dll");
    if (cache == kUnknownVersion)
        cache = version_from_file("User32.dll");
    // Without any Windows version source the tag stays unknown.
    if (cache == kUnknownVersion && platform::os::has_windows_version())
        cache = version_name_by_verify();
    return cache;
}

int scale_level_for_percent(int x)
{
    // Level 0 is also the answer for everything off the steps, so the
    // steps can be matched inclusively (120 % reads as 125 %).
    static const int steps[] = {125, 150, 175, 200};
    // The tolerance is 5 either side: 130 gives level 1, 131 gives 0 (6 away from 125), and 100
    // gives 0.
    for (int i = 0; i < 4; ++i)
        if (std::abs(x - steps[i]) <= 5)
            return i + 1;
    return 0;
}

int screen_scale_level() { return scale_level_for_percent(platform::os::screen_scale_percent()); }

bool is_screen_scaled() { return screen_scale_level() > 0; }

bool set_process_dpi_awareness(int level) { return platform::os::set_process_dpi_awareness(level); }
// Process levels 0, 1 and 2 and thread contexts -1, -2 and -3 go to the platform layer unchanged;
// these wrappers fix which number means which awareness.
bool set_process_per_monitor_dpi_aware() { return set_process_dpi_awareness(2); }
bool set_process_system_dpi_aware() { return set_process_dpi_awareness(1); }
bool set_process_dpi_unaware() { return set_process_dpi_awareness(0); }
bool set_thread_dpi_awareness_context(int context) { return platform::os::set_thread_dpi_awareness_context(context); }
bool set_thread_per_monitor_dpi_aware() { return set_thread_dpi_awareness_context(-3); }
bool set_thread_system_dpi_aware() { return set_thread_dpi_awareness_context(-2); }
bool set_thread_dpi_unaware() { return set_thread_dpi_awareness_context(-1); }

std::string module_path(void* module) { return platform::module::path(module); }

std::string module_dir(void* module)
{
    const std::string path = module_path(module);
    // Any of the platform's separators ends the folder, so a path with none gives "" as the folder
    // here and the whole path as the name in module_name.
    const auto end = path.find_last_of(platform::module::separators());
    return end == std::string::npos ? std::string() : path.substr(0, end);
}

std::string module_name(void* module)
{
    const std::string path = module_path(module);
    const auto end = path.find_last_of(platform::module::separators());
    return end == std::string::npos ? path : path.substr(end + 1);
}

std::wstring app_file_path() { return platform::module::app_file_path(); }

std::string ansi_to_utf8(const std::string& s) { return platform::os::ansi_to_utf8(s); }
std::string utf8_to_ansi(const std::string& s) { return platform::os::utf8_to_ansi(s); }
std::u16string ansi_to_utf16(const std::string& s) { return platform::os::ansi_to_utf16(s); }
std::u16string utf8_to_utf16(const std::string& s) { return platform::os::utf8_to_utf16(s); }
std::string utf16_to_ansi(const std::u16string& s) { return platform::os::utf16_to_ansi(s); }
std::string utf16_to_utf8(const std::u16string& s) { return platform::os::utf16_to_utf8(s); }

std::string replace_all(const std::string& source, const std::string& from, const std::string& to, bool ignore_case)
{
    if (source.empty() || from.empty())
        return source;
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return s;
    };
    // Case is folded byte by byte, so the lowered copies keep the source's length and an offset
    // found in hay is also valid in source; the output copies from source, keeping its original
    // case.
    const std::string hay = ignore_case ? lower(source) : source;
    const std::string needle = ignore_case ? lower(from) : from;
    std::string out;
    size_t pos = 0;
    for (;;) {
        const size_t hit = hay.find(needle, pos);
        if (hit == std::string::npos)
            break;
        out.append(source, pos, hit - pos);
        out += to;
        // Matches do not overlap, and the search resumes after each one: replacing "aa" with "b"
        // in "aaa" gives "ba".
        pos = hit + from.size();
    }
    out.append(source, pos, std::string::npos);
    return out;
}

} // namespace util::win
