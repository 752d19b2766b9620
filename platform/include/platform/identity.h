#pragma once
#include <string>

namespace platform::identity {

// The machine's own id as the system stores it (Windows: the product UUID
// that WMI reports; Linux: the DMI product UUID or the machine id), or ""
// when none can be read. It may block for as long as the system takes:
// callers bound the wait, and must not send it anywhere as it is.
std::string machine_id();

} // namespace platform::identity
