#include "platform/sound.h"

namespace platform::sound {

// Windows always runs its audio service, which the players talk to whether
// or not a device is plugged in.
bool output_available(std::string* why)
{
    if (why)
        why->clear();
    return true;
}

} // namespace platform::sound
