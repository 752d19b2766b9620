#pragma once
#include <string>

namespace platform::paths {

// The user's roaming application-data folder, made (0700) when missing; ""
// when it cannot be made.
std::string roaming_app_data();

// Full path of the running executable (works before any QCoreApplication).
std::string executable_path();

// Per-user folder for lock files and local sockets; created with mode 0700.
std::string runtime_dir();

// Debugger output: one write of the text to standard error.
void debug_output(const std::string& text);

// Restricts an existing file or folder to its owner (0600 / 0700).
void make_private(const std::string& path, bool is_dir);

} // namespace platform::paths
