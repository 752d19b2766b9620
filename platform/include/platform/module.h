#pragma once
// The files the running program was loaded from: the executable and the
// shared libraries it has mapped.
#include <string>

namespace platform::module {

// A loaded module as the system's loader names it: Windows a module handle,
// Linux the handle dlopen gives (what platform::library::open returns).
// Null stands for the executable, as it does for the Windows calls.
using Handle = void*;

// The executable's own handle.
Handle executable();

// Full path of the module's file in UTF-8, of any length; "" when the
// handle is no module loaded in this process.
std::string path(Handle module);

// The characters that end a folder name in those paths ("\\/" on Windows).
const char* separators();

// The executable's full path in the system's wide text. Windows reads it
// into a buffer of 1024 characters and, for a longer path, reads it whole
// with backslashes as separators.
std::wstring app_file_path();

} // namespace platform::module
