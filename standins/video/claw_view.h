#pragma once
// The claw of the machine behind a camera, as the stand-in service tracks
// it (MORVIK_LIVE_URL); read on the library thread before each picture.
#include <optional>
#include <string>

namespace standin {

struct ClawView
{
    int x = 50;    // 0..100 across the picture
    int y = 50;    // 0..100 from back (top) to front (bottom)
    int drop = 0;  // 0 up .. 100 fully down
    bool side = false;

    bool operator==(const ClawView& o) const { return x == o.x && y == o.y && drop == o.drop && side == o.side; }
};

// Null without a live service, for an unknown serial or on any failure.
std::optional<ClawView> fetch_claw(const std::string& serial);

} // namespace standin
