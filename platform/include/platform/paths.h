#pragma once
#include <string>

namespace platform::paths {

// The user's roaming application-data folder; "" when there is none. Linux
// makes it (0700) when missing, as the XDG rules expect; Windows takes it as
// the shell names it and makes nothing.
std::string roaming_app_data();

// Full path of the running executable (works before any QCoreApplication).
std::string executable_path();

// Debugger output: the text in one piece (standard error on Linux,
// OutputDebugString on Windows).
void debug_output(const std::string& text);

// Restricts an existing file or folder to its owner (0600 / 0700). Windows
// folders of the user profile already are; nothing happens there.
void make_private(const std::string& path, bool is_dir);

} // namespace platform::paths
