// Floating windows on X11. Each watch has a connection of its own, read
// through a socket notifier on the event loop (as the boss key does); the
// one-off calls share one connection. Window ids are the server's, the same
// on every connection.
#include "platform/desktop_window.h"

#include <QDebug>
#include <QSocketNotifier>

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <mutex>
#include <string>

namespace platform::desktop {
namespace {

// Plain values that are copied around freely; whoever ends up holding conn disconnects it, which
// for a watch is its reader, while the shared connection stays open.
struct connection
{
    // Null until open succeeds, and reset to null on every failure path.
    xcb_connection_t* conn = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    // Index of the preferred screen, written by xcb_connect from DISPLAY.
    int screen = 0;
};

// Null when there is no X11 display to talk to.
bool open(connection& c)
{
    // An unset or empty DISPLAY fails at once, without trying to connect.
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return false;
    c.conn = xcb_connect(nullptr, &c.screen);
    // xcb_connect usually hands back an errored connection object rather than null, so that object
    // still has to be disconnected.
    if (!c.conn || xcb_connection_has_error(c.conn)) {
        if (c.conn)
            xcb_disconnect(c.conn);
        c.conn = nullptr;
        return false;
    }
    // Screens are listed in order, so stepping `screen` times reaches the wanted one; screen 1
    // skips one entry. If the list runs out first, rem is 0 and the open fails.
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c.conn));
    for (int i = 0; i < c.screen && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(c.conn);
        c.conn = nullptr;
        return false;
    }
    c.root = it.data->root;
    return true;
}

// The shared connection for the one-off calls, opened on first use.
xcb_connection_t* shared(xcb_window_t* root)
{
    // call_once means open is tried once per process; a failed attempt leaves conn null and root
    // NONE, so every later call also sees no display.
    static std::once_flag once;
    static connection c;
    std::call_once(once, [] { open(c); });
    if (root)
        *root = c.root;
    return c.conn;
}

// The child of the root that holds w: its frame under a reparenting manager.
xcb_window_t topLevelOf(xcb_connection_t* conn, xcb_window_t w)
{
    // Walks up one parent at a time until the parent is the root; a client inside a frame returns
    // the frame. A failed query (e.g. a destroyed window) or more than 64 levels gives NONE.
    for (int depth = 0; depth < 64; ++depth) {
        xcb_query_tree_reply_t* r = xcb_query_tree_reply(conn, xcb_query_tree(conn, w), nullptr);
        if (!r)
            return XCB_WINDOW_NONE;
        const xcb_window_t parent = r->parent, root = r->root;
        std::free(r);
        if (parent == root || parent == XCB_WINDOW_NONE)
            return w;
        w = parent;
    }
    return XCB_WINDOW_NONE;
}

xcb_atom_t atomOf(xcb_connection_t* conn, const std::string& name)
{
    // only_if_exists is 0, so the server creates the atom if needed; NONE comes back only when
    // there is no reply.
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, uint16_t(name.size()), name.c_str()), nullptr);
    const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return atom;
}

bool ownedSelection(xcb_connection_t* conn, xcb_atom_t atom)
{
    xcb_get_selection_owner_reply_t* r =
        xcb_get_selection_owner_reply(conn, xcb_get_selection_owner(conn, atom), nullptr);
    // A failed reply counts as not owned.
    const bool owned = r && r->owner != XCB_WINDOW_NONE;
    std::free(r);
    return owned;
}

// Reads a watch connection's events on the event loop.
class reader
{
public:
    // The notifier fires when the socket is readable; drain then takes every queued event, since
    // xcb may read several at once and the socket would not signal again for them.
    reader(connection c, std::function<void(xcb_generic_event_t*)> handle)
        : c(c), handle(std::move(handle)), notifier(xcb_get_file_descriptor(c.conn), QSocketNotifier::Read)
    {
        QObject::connect(&notifier, &QSocketNotifier::activated, [this] { drain(); });
    }
    ~reader()
    {
        // Disabled before the disconnect so it never fires on a closed descriptor.
        notifier.setEnabled(false);
        xcb_disconnect(c.conn);
    }
    void drain()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c.conn)) {
            handle(event);
            // Each event is freed right after handle returns, so handlers must not keep the
            // pointer.
            std::free(event);
        }
    }
    // Public so that owners can send their own requests on the watched connection.
    connection c;

private:
    std::function<void(xcb_generic_event_t*)> handle;
    QSocketNotifier notifier;
};

// Used when changes cannot be reported: the value given at construction is returned for the
// object's whole life.
class fixed_compositor : public compositor_watch
{
public:
    explicit fixed_compositor(bool on) : on(on) {}
    bool running() const override { return on; }

private:
    bool on;
};

class x11_compositor : public compositor_watch
{
public:
    // events is declared last, so it is built after the fields its handler reads and destroyed
    // before them. XFIXES events are numbered from the base the server assigned to the extension,
    // with selection notify at offset 0.
    x11_compositor(connection c, uint8_t firstEvent, xcb_atom_t atom, std::function<void(bool)> cb)
        : selection(atom), xfixesEvent(firstEvent + XCB_XFIXES_SELECTION_NOTIFY), onChange(std::move(cb)),
          events(c, [this](xcb_generic_event_t* e) { handle(e); })
    {
        // The compositor owns this selection exactly while it runs.
        xcb_xfixes_select_selection_input(events.c.conn, events.c.root, selection,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                              | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                              | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        // The first state is read directly, and waiting for that reply also sends the select
        // request. drain then applies any notices already queued.
        on = ownedSelection(events.c.conn, selection);
        events.drain();
    }
    bool running() const override { return on; }

private:
    void handle(xcb_generic_event_t* e)
    {
        // Masking off 0x80, the sent-event flag, leaves the bare event type.
        if ((e->response_type & 0x7f) != xfixesEvent)
            return;
        const auto* n = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(e);
        if (n->selection != selection)
            return;
        // Only a set-owner with a real owner means running; a destroyed owner window or a closed
        // owner client both mean stopped.
        const bool now = n->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER && n->owner != XCB_WINDOW_NONE;
        // Repeats of the same state are dropped, so onChange sees only flips.
        if (now == on)
            return;
        on = now;
        if (onChange)
            onChange(on);
    }

    xcb_atom_t selection;
    uint8_t xfixesEvent;
    std::function<void(bool)> onChange;
    bool on = false;
    reader events;
};

class no_stacking : public stacking_watch
{
};

class x11_stacking : public stacking_watch
{
public:
    x11_stacking(connection c, std::function<void()> cb)
        : onChange(std::move(cb)), events(c, [this](xcb_generic_event_t* e) { handle(e); })
    {
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        // Substructure notify on the root reports maps, moves, resizes, restacks and reparents of
        // its children.
        xcb_change_window_attributes(events.c.conn, events.c.root, XCB_CW_EVENT_MASK, &mask);
        // Flushed explicitly because no reply is awaited to push the request out.
        xcb_flush(events.c.conn);
    }

private:
    void handle(xcb_generic_event_t* e)
    {
        // Only these four types call onChange, and without detail; unmaps, destroys, creates and
        // every other event are ignored.
        switch (e->response_type & 0x7f) {
        case XCB_CONFIGURE_NOTIFY:
        case XCB_MAP_NOTIFY:
        case XCB_CIRCULATE_NOTIFY:
        case XCB_REPARENT_NOTIFY:
            if (onChange)
                onChange();
            break;
        default:
            break;
        }
    }

    std::function<void()> onChange;
    reader events;
};

} // namespace

// Fails with no display, a zero window, no SHAPE extension or a server error.
bool pass_mouse_through(window_id window)
{
    xcb_connection_t* conn = shared(nullptr);
    if (!conn || !window)
        return false;
    // The extension data is cached by xcb and belongs to the connection, so it is not freed.
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(conn, &xcb_shape_id);
    if (!shape || !shape->present)
        return false;
    // An input region of no rectangles: the window takes no pointer event.
    const xcb_void_cookie_t cookie = xcb_shape_rectangles_checked(
        conn, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, xcb_window_t(window), 0, 0, 0, nullptr);
    // Waiting on the checked cookie makes the call synchronous and turns a server error into
    // false.
    if (xcb_generic_error_t* error = xcb_request_check(conn, cookie)) {
        std::free(error);
        return false;
    }
    return true;
}

bool stack_above(window_id window, window_id anchor)
{
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_connection_t* conn = shared(&root);
    if (!conn || !window || !anchor)
        return false;
    // Stacking is compared between the root's children, so both windows are first lifted to their
    // frames.
    const xcb_window_t top = topLevelOf(conn, xcb_window_t(window));
    const xcb_window_t below = topLevelOf(conn, xcb_window_t(anchor));
    // Two windows in the same frame cannot be stacked against each other.
    if (!top || !below || top == below)
        return false;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(conn, xcb_query_tree(conn, root), nullptr);
    if (!tree)
        return false;
    // Children come bottom first: done when the window is the next one up.
    const xcb_window_t* kids = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    bool placed = false;
    // With children [A, B, C] and anchor B, window C is already placed and nothing is sent; window
    // A is restacked. An anchor on top has no next entry and also restacks.
    for (int i = 0; i + 1 < count; ++i)
        if (kids[i] == below) {
            placed = kids[i + 1] == top;
            break;
        }
    std::free(tree);
    if (placed)
        return true;
    // The values follow the order of the mask bits: sibling first, then stack mode.
    const uint32_t values[] = {below, XCB_STACK_MODE_ABOVE};
    const xcb_void_cookie_t cookie = xcb_configure_window_checked(
        conn, top, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    if (xcb_generic_error_t* error = xcb_request_check(conn, cookie)) {
        std::free(error);
        return false;
    }
    return true;
}

bool screen_position(window_id window, int* x, int* y)
{
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_connection_t* conn = shared(&root);
    if (!conn || !window)
        return false;
    // Maps the window's own (0,0) to root coordinates; x or y may be null when only one is wanted.
    xcb_translate_coordinates_reply_t* r = xcb_translate_coordinates_reply(
        conn, xcb_translate_coordinates(conn, xcb_window_t(window), root, 0, 0), nullptr);
    if (!r)
        return false;
    if (x)
        *x = r->dst_x;
    if (y)
        *y = r->dst_y;
    std::free(r);
    return true;
}

// Reports a position to the client without moving the window.
bool tell_position(window_id window, int x, int y)
{
    xcb_connection_t* conn = shared(nullptr);
    if (!conn || !window)
        return false;
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, xcb_window_t(window)), nullptr);
    if (!g)
        return false;
    // The synthetic ConfigureNotify a manager sends: root coordinates, the
    // window's own size, no sibling.
    xcb_configure_notify_event_t event{};
    event.response_type = XCB_CONFIGURE_NOTIFY;
    event.event = xcb_window_t(window);
    event.window = xcb_window_t(window);
    event.above_sibling = XCB_WINDOW_NONE;
    // Cut to 16 bits, the width of the event's fields.
    event.x = int16_t(x);
    event.y = int16_t(y);
    event.width = g->width;
    event.height = g->height;
    event.border_width = g->border_width;
    event.override_redirect = 0;
    std::free(g);
    // With propagate 0 and the structure-notify mask, the event reaches clients that selected
    // structure notify on that window; the server flags it as sent.
    const xcb_void_cookie_t cookie = xcb_send_event_checked(conn, 0, xcb_window_t(window),
                                                            XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                                                            reinterpret_cast<const char*>(&event));
    if (xcb_generic_error_t* error = xcb_request_check(conn, cookie)) {
        std::free(error);
        return false;
    }
    return true;
}

// The two fixed cases never call on_change; only the live watch does.
std::unique_ptr<compositor_watch> watch_compositor(std::function<void(bool)> on_change)
{
    connection c;
    // No X11 display: whatever draws there blends, or shows nothing at all.
    if (!open(c))
        return std::make_unique<fixed_compositor>(true);
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c.conn, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present) {
        // For screen 0 the selection is _NET_WM_CM_S0; it is checked once and then the connection
        // is closed.
        const bool on = ownedSelection(c.conn, atomOf(c.conn, "_NET_WM_CM_S" + std::to_string(c.screen)));
        xcb_disconnect(c.conn);
        qInfo() << "compositor: the display cannot report changes; compositing" << on;
        return std::make_unique<fixed_compositor>(on);
    }
    // The extension must be told which version we speak before any request.
    std::free(xcb_xfixes_query_version_reply(c.conn, xcb_xfixes_query_version(c.conn, 5, 0), nullptr));
    const xcb_atom_t atom = atomOf(c.conn, "_NET_WM_CM_S" + std::to_string(c.screen));
    // Ownership of the connection passes to the watch's reader.
    return std::make_unique<x11_compositor>(c, xfixes->first_event, atom, std::move(on_change));
}

std::unique_ptr<stacking_watch> watch_stacking(std::function<void()> on_change)
{
    connection c;
    // Without a display the watch never reports anything.
    if (!open(c))
        return std::make_unique<no_stacking>();
    return std::make_unique<x11_stacking>(c, std::move(on_change));
}

} // namespace platform::desktop
