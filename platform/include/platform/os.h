#pragma once
#include <string>

namespace platform::os {

// File version (major, minor) of a library in the system folder; false where
// the system has no such thing or the file has no version.
bool system_file_version(const std::string& library, unsigned& major, unsigned& minor);

// Whether the running Windows is at least the given version; false elsewhere.
bool is_version_or_greater(unsigned major, unsigned minor, unsigned service_pack);

// True where the Windows version sources exist at all.
bool has_windows_version();

// Screen scaling of the desktop in percent (100 = none). Usable before the
// application object exists. Linux: QT_SCALE_FACTOR, else GDK_SCALE, else
// the X server's Xft.dpi. Windows: the screen's physical against its logical
// width.
int screen_scale_percent();

// Process-wide DPI handling; must run before the application object exists.
// 0 = unaware (the system scales the windows), 1 = system aware,
// 2 = per-monitor aware. False when it cannot be applied. On Linux anything
// but 0 also drops a QT_SCALE_FACTOR given in the environment: the window is
// drawn unscaled.
bool set_process_dpi_awareness(int level);

// Thread-level DPI context (-1 unaware, -2 system, -3 per monitor); false
// where the system has none.
bool set_thread_dpi_awareness_context(int context);

// Text in the thread's 8-bit code page <-> UTF-8 / UTF-16. The 8-bit code
// page is UTF-8 on Linux.
std::string ansi_to_utf8(const std::string& text);
std::string utf8_to_ansi(const std::string& text);
std::u16string ansi_to_utf16(const std::string& text);
std::string utf16_to_ansi(const std::u16string& text);
std::u16string utf8_to_utf16(const std::string& text);
std::string utf16_to_utf8(const std::u16string& text);

// Deletes a file or an empty folder (path in UTF-8). True on success.
bool remove_path(const std::string& path);

// Caps the allocator's per-thread pools at `count` for threads that first
// allocate after the call: each pool otherwise keeps the freed memory of a
// few threads for itself. True where applied (glibc); Windows has one
// process heap, nothing to cap: false.
bool limit_allocator_arenas(int count);

} // namespace platform::os
