#pragma once
// Where the system's ping is looked for, so that tests can point it at a
// folder of their own.
#include <string>
#include <vector>

namespace platform::net {

// The system's folders, in order: /usr/bin, /bin, /usr/sbin, /sbin.
std::vector<std::string> system_ping_folders();

// From now on the ping is looked for in `folders` (empty: the system's).
void use_ping_folders(std::vector<std::string> folders);

} // namespace platform::net
