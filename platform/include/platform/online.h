#pragma once
// Whether the machine can reach the internet, as the system sees it (the
// main window's periodic check before it shows the no-network dialog).
namespace platform::online {

enum class state
{
    offline,
    online,
    unknown, // the system cannot tell: the caller must not say "offline"
};

// Asks the system now, on the calling thread. A system service that fails
// to answer counts as online: a broken service must not lock the player
// out behind the no-network dialog.
state connected_to_internet();

} // namespace platform::online
