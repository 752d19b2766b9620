#pragma once
// A shared library opened by name while the program runs, so that it and
// what it needs are mapped only when first wanted.
#include <string>

namespace platform::library {

// A handle of the library, or null with the reason in `error`. The name is
// looked up as the system's loader does for a program's own libraries. The
// library stays loaded to the end of the process.
void* open(const std::string& name, std::string* error = nullptr);

// The address of an exported entry, or null.
void* resolve(void* handle, const char* entry);

} // namespace platform::library
