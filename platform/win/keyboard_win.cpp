// Windows reports a held key as repeated key-down messages without a
// key-up between them already: nothing to ask for.
#include "platform/keyboard.h"

namespace platform::keyboard {

bool detectable_autorepeat() { return true; }

} // namespace platform::keyboard
