// Detectable auto-repeat on the toolkit's own X connection: the setting
// is per client, so it has to be asked for on the connection the key
// events arrive on.
#include "platform/keyboard.h"

#include <QX11Info>

#include <X11/XKBlib.h>

namespace platform::keyboard {

bool detectable_autorepeat()
{
    if (!QX11Info::isPlatformX11())
        return false;
    Display* display = QX11Info::display();
    if (!display)
        return false;
    Bool supported = False;
    const Bool set = XkbSetDetectableAutoRepeat(display, True, &supported);
    return set && supported;
}

} // namespace platform::keyboard
