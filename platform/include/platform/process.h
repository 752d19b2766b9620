#pragma once
#include <string>

namespace platform::process {

// The command line the program gets on Windows: a quote, exe, a quote, a
// quote, argument, a quote; no blank in between, so the argument arrives as
// argv[1] even when it is empty.
std::string command_line(const std::string& exe, const std::string& argument);

// Starts `exe` (a full path) with one argument, in this process's folder and
// environment, and does not wait. True when it started.
bool start(const std::string& exe, const std::string& argument);

} // namespace platform::process
