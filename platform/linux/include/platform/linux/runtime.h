#pragma once
#include <string>

namespace platform::paths {

// Per-user folder for lock files and local sockets, always a private folder
// of ours: $XDG_RUNTIME_DIR, else "<tmp>/morvik-<uid>" (made 0700), else a
// fixed folder in the user's cache, else a fresh one for this process; ""
// when none can be had. `note` gets why the usual place was not taken (empty
// when it was).
std::string runtime_dir(std::string* note = nullptr);

} // namespace platform::paths
