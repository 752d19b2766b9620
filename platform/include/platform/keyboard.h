#pragma once
// How the window system reports a key that is held down.

namespace platform::keyboard {

// Asks the window system to report a held key as repeated presses with no
// release between them (X11 otherwise sends a release and a press for each
// repeat, which the toolkit does not always recognise under load). True
// when held keys now arrive that way, or always did; false where it could
// not be asked (no X11 display, or the server refused).
bool detectable_autorepeat();

} // namespace platform::keyboard
