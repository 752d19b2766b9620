// The boss key on X11: a passive grab of F4 on the root window, on a
// connection of our own so that it works whatever Qt draws with. The grab is
// made with the checked call, so that F4 held by another program shows up
// as an error here instead of Xlib's default handler ending the process.
#include "platform/hotkey.h"

#include <QDebug>
#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

namespace platform::hotkey {
namespace {

// The standard X keysym for F4.
constexpr xcb_keysym_t kF4 = 0xffc1;

// Used when no display or key is available: grab always fails and the other calls do nothing.
class no_key : public global_key
{
public:
    bool grab() override { return false; }
    void release() override {}
    bool grabbed() const override { return false; }
};

class x11_key : public global_key
{
public:
    // Takes ownership of c, which the destructor disconnects; nothing is grabbed until grab is
    // called.
    x11_key(xcb_connection_t* c, xcb_window_t root, xcb_keycode_t code, std::function<void()> cb)
        : conn(c), rootWindow(root), keycode(code), onPress(std::move(cb)),
          notifier(xcb_get_file_descriptor(c), QSocketNotifier::Read)
    {
        QObject::connect(&notifier, &QSocketNotifier::activated, [this] { drain(); });
    }

    ~x11_key() override
    {
        // Grabs are released while the connection is still open.
        release();
        notifier.setEnabled(false);
        xcb_disconnect(conn);
    }

    bool grab() override
    {
        if (isGrabbed)
            return true;
        bool ok = true;
        // X matches modifiers exactly, so one grab is made per lock combination: with Num Lock on,
        // a press carries Mod2 and only that variant matches. All four must succeed, or none are
        // kept.
        for (uint16_t mods : lockVariants()) {
            const xcb_void_cookie_t cookie = xcb_grab_key_checked(conn, 1, rootWindow, mods, keycode,
                                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            if (xcb_generic_error_t* error = xcb_request_check(conn, cookie)) {
                ok = false;
                std::free(error);
            }
        }
        if (!ok) {
            // Part of it may have been taken; give that back.
            ungrabAll();
            qWarning() << "boss key: F4 is held by another program, the key does nothing";
        }
        isGrabbed = ok;
        // Events queued while waiting for the checks are handled now rather than at the next
        // socket signal.
        drain();
        return ok;
    }

    void release() override
    {
        if (!isGrabbed)
            return;
        ungrabAll();
        isGrabbed = false;
    }

    bool grabbed() const override { return isGrabbed; }

private:
    static std::vector<uint16_t> lockVariants()
    {
        // Num Lock is Mod2 on every common layout.
        return {0, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK};
    }

    void ungrabAll()
    {
        for (uint16_t mods : lockVariants())
            xcb_ungrab_key(conn, keycode, rootWindow, mods);
        // Flushed because ungrab has no reply to push it out.
        xcb_flush(conn);
    }

    void drain()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(conn)) {
            // Masking off 0x80 drops the sent flag; only presses of our keycode count.
            const bool press = (event->response_type & ~0x80) == XCB_KEY_PRESS
                && reinterpret_cast<xcb_key_press_event_t*>(event)->detail == keycode;
            std::free(event);
            // The event is freed before the callback runs, and presses that arrive after release
            // are dropped.
            if (press && isGrabbed && onPress)
                onPress();
        }
    }

    xcb_connection_t* conn;
    xcb_window_t rootWindow;
    xcb_keycode_t keycode;
    std::function<void()> onPress;
    QSocketNotifier notifier;
    bool isGrabbed = false;
};

// Entry i*per+j belongs to keycode first+i: with first 8 and 4 per keycode, entry 9 is keycode 10.
// The lowest matching keycode wins, and 0 means not found.
xcb_keycode_t keycodeOf(xcb_connection_t* conn, xcb_keysym_t sym)
{
    const xcb_setup_t* setup = xcb_get_setup(conn);
    const int first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
        conn, xcb_get_keyboard_mapping(conn, setup->min_keycode, static_cast<uint8_t>(count)), nullptr);
    if (!reply)
        return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int per = reply->keysyms_per_keycode;
    xcb_keycode_t found = 0;
    for (int i = 0; i < count && !found; ++i)
        for (int j = 0; j < per; ++j)
            if (syms[i * per + j] == sym) {
                found = static_cast<xcb_keycode_t>(first + i);
                break;
            }
    std::free(reply);
    return found;
}

} // namespace

// Each of the three failures gives no_key; on success the connection passes to x11_key, and the
// caller still has to call grab.
std::unique_ptr<global_key> make_f4(std::function<void()> on_press)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        qInfo() << "boss key: no X11 display, the key is not available";
        return std::make_unique<no_key>();
    }
    int screenNumber = 0;
    xcb_connection_t* conn = xcb_connect(nullptr, &screenNumber);
    if (!conn || xcb_connection_has_error(conn)) {
        if (conn)
            xcb_disconnect(conn);
        qInfo() << "boss key: cannot reach the X11 display, the key is not available";
        return std::make_unique<no_key>();
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    // Finds the preferred screen's root in the same way as the desktop code's open.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    const xcb_keycode_t code = keycodeOf(conn, kF4);
    if (!it.rem || !code) {
        xcb_disconnect(conn);
        qInfo() << "boss key: the keyboard has no F4, the key is not available";
        return std::make_unique<no_key>();
    }
    return std::make_unique<x11_key>(conn, it.data->root, code, std::move(on_press));
}

} // namespace platform::hotkey
