#pragma once
// Draws a generated test picture (a coloured frame, a moving bar and the
// camera serial in block letters) into an X window through xcb. Every
// request that can fail is checked; a window that is gone is skipped.
#include "claw_view.h"

#include <cstdint>
#include <set>
#include <string>

struct xcb_connection_t;

namespace standin {

class TestPicture
{
public:
    ~TestPicture();
    // False when there is no display or the window cannot be drawn into.
    // With a claw: the machine (glass box, prizes, claw) instead.
    bool draw(uint32_t window, const std::string& serial, unsigned frame, const ClawView* claw = nullptr);
    // Asks for the window's expose, resize and destroy events.
    bool watch(uint32_t window);
    // The connection to wait on for those events (-1 without a display).
    int fd();
    // Takes the events that arrived: windows to draw again, windows gone.
    void changes(std::set<uint32_t>& redraw, std::set<uint32_t>& gone);

private:
    bool connect();
    xcb_connection_t* connection_ = nullptr;
    bool failed_ = false;
};

} // namespace standin
