#pragma once
// The crashing side of crash capture: handlers that write a dump into the
// dump folder and start the crash reporter, a healthy process that sends the
// dump and shows the dialog.
//
// Linux: signal and terminate handlers write "<dump dir>/<dump id>.dmp", a
// text record (format in crash_linux.cpp). Windows: an unhandled-exception
// filter (also for invalid parameters, pure calls and terminate) writes a
// minidump of that name.
#include <string>
#include <vector>

namespace platform::crash {

struct Setup
{
    std::string dump_dir; // UTF-8 paths
    std::string dump_id;
    std::string reporter;  // program started as: reporter dump_dir dump_id 1|0
    // Kept out of the record's paths: the user's home folders and name.
    std::vector<std::string> homes;
    std::string user;
};

// The maps text as the record holds it: every path that begins with one of
// `homes` begins with "~" instead, and every folder or file named `user`
// reads "<user>". (The handler does the same without allocating.)
std::string scrub_paths(const std::string& maps, const std::vector<std::string>& homes, const std::string& user);

// A fresh dump id: a UUID without braces.
std::string new_dump_id();

// Puts the prepared setup in force (replacing an earlier one) and installs
// the handlers. Everything the handlers need is made here.
bool arm(const Setup& setup);

// Restores what was in force before the first arm().
void disarm();

} // namespace platform::crash
