#pragma once
// What a window floating over another one needs from the desktop: to let
// the mouse through, to stay right above the window it decorates, and to
// know whether a compositor blends translucent windows (without one, their
// clear parts show black).
#include <cstdint>
#include <functional>
#include <memory>

namespace platform::desktop {

// A native window id as the windowing system gives it (an X11 window, a
// Windows HWND).
using window_id = std::uint64_t;

// Every mouse event over the window goes to what lies beneath it. False
// where the desktop cannot do that.
bool pass_mouse_through(window_id window);

// Stacks the window directly above the top-level window that holds anchor
// (its frame, where a window manager adds one), unless it already is.
// False when either is unknown or the desktop has no such call.
bool stack_above(window_id window, window_id anchor);

// Where the window's top-left corner is on the screen, as the windowing
// system has it now (a window manager may have moved it without telling
// the program yet). False when the window is unknown.
bool screen_position(window_id window, int* x, int* y);

// Tells the window it is at x, y on the screen, as a window manager does
// after moving its frame. Some managers tell only at the end of a drag, or
// not at all when they frame a window: the program's idea of where the
// window is (which maps the pointer) then lags. False when the window is
// unknown or the desktop keeps programs told itself.
bool tell_position(window_id window, int x, int y);

// Follows the compositor: on_change(running) runs on the event loop of the
// thread that made the watch, each time one starts or stops.
class compositor_watch
{
public:
    virtual ~compositor_watch() = default;
    virtual bool running() const = 0;
};
std::unique_ptr<compositor_watch> watch_compositor(std::function<void(bool)> on_change);

// Tells when any top-level window of the desktop was mapped, moved or
// restacked (another program's window raised over ours, say). on_change
// runs on the event loop of the thread that made the watch.
class stacking_watch
{
public:
    virtual ~stacking_watch() = default;
};
std::unique_ptr<stacking_watch> watch_stacking(std::function<void()> on_change);

} // namespace platform::desktop
