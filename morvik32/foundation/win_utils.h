#pragma once
#include <functional>
#include <string>

namespace util::win {

// Version tag sent as "osversion" and with crash reports ("win_?" when unknown).
std::string version_name(bool use_cache);
std::string version_from_file(const std::string& dll);
std::string version_name_by_verify();
bool is_version_or_greater(unsigned major, unsigned minor, unsigned sp);
bool is_windows10_or_greater();

// Pure pieces of the above.
inline constexpr const char* kUnknownVersion = "win_?";
std::string tag_for_file_version(unsigned major, unsigned minor);
std::string tag_for_ladder(const std::function<bool(unsigned, unsigned, unsigned)>& at_least);

// Screen scaling: level 0..4 for 100/125/150/175/200 %.
int scale_level_for_percent(int percent);
int screen_scale_level();
bool is_screen_scaled();

bool set_process_dpi_awareness(int level);
bool set_process_per_monitor_dpi_aware();
bool set_process_system_dpi_aware();
bool set_process_dpi_unaware();
bool set_thread_dpi_awareness_context(int context);
bool set_thread_per_monitor_dpi_aware();
bool set_thread_system_dpi_aware();
bool set_thread_dpi_unaware();

// A loaded module (the executable for null, or a library's handle): its
// file's full path, folder and file name in UTF-8; "" when the handle names
// no loaded module.
std::string module_path(void* module);
std::string module_dir(void* module);
std::string module_name(void* module);
// The executable's full path as wide text.
std::wstring app_file_path();

// Conversions between the thread's 8-bit code page, UTF-8 and UTF-16.
std::string ansi_to_utf8(const std::string& s);
std::string utf8_to_ansi(const std::string& s);
std::u16string ansi_to_utf16(const std::string& s);
std::u16string utf8_to_utf16(const std::string& s);
std::string utf16_to_ansi(const std::u16string& s);
std::string utf16_to_utf8(const std::u16string& s);

// Replaces every occurrence of `from` in `source`; unchanged when either is empty.
std::string replace_all(const std::string& source, const std::string& from, const std::string& to,
                        bool ignore_case = false);

} // namespace util::win
