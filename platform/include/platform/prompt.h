#pragma once
// A question put to the user in a box of its own, before any window or
// application object of the program exists. Kept out of the platform
// library itself: the Linux form needs the widget toolkit.
#include <string>

namespace platform::prompt {

// Shows `text` (UTF-8) with OK and Cancel under `caption`, owned by no
// window, and waits for the answer. True for OK; Cancel or closing the box
// is false. Windows hands the texts to the system in its 8-bit code page.
bool ask_ok_cancel(const std::string& caption, const std::string& text);

} // namespace platform::prompt
