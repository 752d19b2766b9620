#pragma once
// Opening an address with whatever the desktop opens such addresses with
// (the system browser for a web page).
#include <string>

namespace platform::links {

// Hands `address` over without waiting for what opens it: on Windows its
// bytes as they are (read in the ANSI code page); elsewhere as the URL Qt
// reads from it as UTF-8 (escapes of plain letters come out as the letters).
// What may be opened is the caller's to decide. False when nothing took it.
bool open(const std::string& address);

} // namespace platform::links
