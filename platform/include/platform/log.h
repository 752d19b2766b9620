#pragma once
// Where the layer's own warnings go where it cannot use the program's log
// (the Windows side, which is built without Qt).
#include <string>

namespace platform::log {

using Sink = void (*)(const std::string& text);

// Null restores the default: the debugger output, one line per warning.
void set_warning_sink(Sink sink);
void warning(const std::string& text);

} // namespace platform::log
