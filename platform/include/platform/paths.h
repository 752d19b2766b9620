#pragma once
#include <string>

namespace platform::paths {

// The user's roaming application-data folder, made (0700) when missing; ""
// when it cannot be made.
std::string roaming_app_data();

// Full path of the running executable (works before any QCoreApplication).
std::string executable_path();

// Per-user folder for lock files and local sockets, always a private folder
// of ours: $XDG_RUNTIME_DIR, else "<tmp>/morvik-<uid>" (made 0700), else a
// fixed folder in the user's cache, else a fresh one for this process; ""
// when none can be had. `note` gets why the usual place was not taken (empty
// when it was).
std::string runtime_dir(std::string* note = nullptr);

// Debugger output: one write of the text to standard error.
void debug_output(const std::string& text);

// Restricts an existing file or folder to its owner (0600 / 0700).
void make_private(const std::string& path, bool is_dir);

} // namespace platform::paths
