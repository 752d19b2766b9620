#pragma once
#include <string>

namespace platform::installer {

// Starts a downloaded installer with one argument in the given working
// folder and does not wait for it. False when nothing was started (always on
// Linux, which cannot run the Windows installer the service offers).
bool start(const std::string& path, const std::string& argument, const std::string& working_dir);

} // namespace platform::installer
