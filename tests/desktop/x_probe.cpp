// Asks the X server what the desktop scripts cannot ask with the stock
// tools: who owns a selection (the tray's, the compositor's), and whether
// one top-level window is stacked above another.
//   x_probe owner <selection>                 prints the owner's id, 0x0 for none
//   x_probe wait-owner <selection> <present|absent> <seconds>
//   x_probe above <window> <other>            exit 0 when window is above other
//   x_probe move-frame <window> <dx> <dy>     moves the frame that holds the
//       window as a manager does mid-drag: the window itself is not told
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

xcb_atom_t atomOf(xcb_connection_t* c, const std::string& name)
{
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.c_str()), nullptr);
    const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return atom;
}

xcb_window_t ownerOf(xcb_connection_t* c, xcb_atom_t atom)
{
    xcb_get_selection_owner_reply_t* r = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom), nullptr);
    const xcb_window_t owner = r ? r->owner : xcb_window_t(XCB_WINDOW_NONE);
    std::free(r);
    return owner;
}

// The child of the root that holds w (its frame under a reparenting manager).
xcb_window_t topLevelOf(xcb_connection_t* c, xcb_window_t w)
{
    for (;;) {
        xcb_query_tree_reply_t* r = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
        if (!r)
            return XCB_WINDOW_NONE;
        const xcb_window_t parent = r->parent, root = r->root;
        std::free(r);
        if (parent == root || parent == XCB_WINDOW_NONE)
            return w;
        w = parent;
    }
}

int usage()
{
    std::fprintf(stderr, "usage: x_probe owner <selection> | wait-owner <selection> <present|absent> <seconds> | "
                         "above <window> <other> | move-frame <window> <dx> <dy>\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    int screen = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "x_probe: no X display\n");
        return 2;
    }
    const std::string cmd = argv[1];
    if (cmd == "owner") {
        std::printf("0x%x\n", ownerOf(c, atomOf(c, argv[2])));
        return 0;
    }
    if (cmd == "wait-owner" && argc == 5) {
        const xcb_atom_t atom = atomOf(c, argv[2]);
        const bool present = std::strcmp(argv[3], "present") == 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(std::atof(argv[4]));
        do {
            if ((ownerOf(c, atom) != XCB_WINDOW_NONE) == present)
                return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < end);
        std::fprintf(stderr, "x_probe: %s is not %s\n", argv[2], argv[3]);
        return 1;
    }
    if (cmd == "above" && argc == 4) {
        const xcb_window_t a = topLevelOf(c, xcb_window_t(std::strtoul(argv[2], nullptr, 0)));
        const xcb_window_t b = topLevelOf(c, xcb_window_t(std::strtoul(argv[3], nullptr, 0)));
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_query_tree_reply_t* r = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
        if (!r || !a || !b)
            return 2;
        // Children come bottom first.
        const xcb_window_t* kids = xcb_query_tree_children(r);
        int ia = -1, ib = -1;
        for (int i = 0; i < xcb_query_tree_children_length(r); ++i) {
            if (kids[i] == a)
                ia = i;
            if (kids[i] == b)
                ib = i;
        }
        std::free(r);
        return ia > ib ? 0 : 1;
    }
    if (cmd == "move-frame" && argc == 5) {
        const xcb_window_t frame = topLevelOf(c, xcb_window_t(std::strtoul(argv[2], nullptr, 0)));
        xcb_get_geometry_reply_t* g = frame ? xcb_get_geometry_reply(c, xcb_get_geometry(c, frame), nullptr) : nullptr;
        if (!g)
            return 2;
        const uint32_t at[] = {uint32_t(g->x + std::atoi(argv[3])), uint32_t(g->y + std::atoi(argv[4]))};
        std::free(g);
        // Marked override-redirect for the moment of the move, the manager
        // gets no request to act on: the frame just moves.
        const uint32_t on = 1, off = 0;
        xcb_change_window_attributes(c, frame, XCB_CW_OVERRIDE_REDIRECT, &on);
        xcb_configure_window(c, frame, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at);
        xcb_change_window_attributes(c, frame, XCB_CW_OVERRIDE_REDIRECT, &off);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        return 0;
    }
    return usage();
}
