#pragma once
// A key that reaches this program while another one has the focus (the boss
// key). Where the desktop offers no such thing, every call is a no-op.
#include <functional>
#include <memory>

namespace platform::hotkey {

class global_key
{
public:
    virtual ~global_key() = default;
    // Takes the key; false when the desktop has no way to, or another
    // program already holds it (that refusal is logged as a warning).
    virtual bool grab() = 0;
    virtual void release() = 0;
    virtual bool grabbed() const = 0;
};

// F4 without modifiers (on X11, Num Lock and Caps Lock do not matter).
// on_press runs on the event loop of the thread that made the key. With no
// X11 display the key is a no-op whose grab() returns false.
std::unique_ptr<global_key> make_f4(std::function<void()> on_press);

} // namespace platform::hotkey
