#pragma once
#include <string>

namespace platform::identity {

// The machine's own id as the system stores it, or "" when none can be read.
// Callers must not send it anywhere as it is.
std::string machine_id();

} // namespace platform::identity
