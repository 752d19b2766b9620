/*
 * Draws a test picture into existing X windows over XCB and tracks when those windows need
 * redrawing or have gone away. A single connection is opened on first use by connect(), which
 * draw(), watch() and fd() call first; a failed attempt is latched, so later calls return false
 * without retrying. draw() reads the window's size, creates a graphics context, paints a
 * serial-tinted background and a moving bar, then either the claw machine scene or the serial in
 * block letters, and frees the context with a checked request. watch() subscribes a window to
 * expose and structure events; fd() gives the socket for polling, and changes() drains queued
 * events into redraw and gone sets.
 */
#include "test_picture.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace standin {
namespace {

// 3x5 block letters.
const char* glyph(char c)
{
    // Each pattern is 15 characters read row by row, 3 wide and 5 tall, so cell (row, col) is
    // index row*3+col. Lowercase maps to uppercase, and unknown characters fall to the blank
    // default.
    switch (std::toupper(static_cast<unsigned char>(c))) {
    case '0': return "####.##.##.####";
    case '1': return ".#.##..#..#.###";
    case '2': return "###..#####..###";
    case '3': return "###..####..####";
    case '4': return "#.##.####..#..#";
    case '5': return "####..###..####";
    case '6': return "####..####.####";
    case '7': return "###..#..#..#..#";
    case '8': return "####.#####.####";
    case '9': return "####.####..####";
    case 'A': return ".#.#.#####.##.#";
    case 'B': return "##.#.###.#.###.";
    case 'C': return "####..#..#..###";
    case 'D': return "##.#.##.##.###.";
    case 'E': return "####..##.#..###";
    case 'F': return "####..##.#..#..";
    case 'G': return "####..#.##.####";
    case 'H': return "#.##.#####.##.#";
    case 'I': return "###.#..#..#.###";
    case 'J': return "..#..#..##.####";
    case 'K': return "#.##.###.#.##.#";
    case 'L': return "#..#..#..#..###";
    case 'M': return "#.########.##.#";
    case 'N': return "##.#.##.##.##.#";
    case 'O': return "####.##.##.####";
    case 'P': return "####.#####..#..";
    case 'Q': return "####.##.####..#";
    case 'R': return "##.#.###.#.##.#";
    case 'S': return "####..###..####";
    case 'T': return "###.#..#..#..#.";
    case 'U': return "#.##.##.##.####";
    case 'V': return "#.##.##.##.#.#.";
    case 'W': return "#.##.########.#";
    case 'X': return "#.##.#.#.#.##.#";
    case 'Y': return "#.##.#.#..#..#.";
    case 'Z': return "###..#.#.#..###";
    case '-': return "......###......";
    default: return "...............";
    }
}

// Blocks for a server round trip. Any error is freed here, so callers only learn whether the
// request failed.
bool checked(xcb_connection_t* c, xcb_void_cookie_t cookie)
{
    xcb_generic_error_t* error = xcb_request_check(c, cookie);
    if (error) {
        std::free(error);
        return false;
    }
    return true;
}

// The machine: a glass box with prizes at the bottom and the claw hanging
// where the service says it is. The side camera gets a cooler frame.
template <class Fill>
void drawMachine(Fill& fill, int width, int height, const ClawView& claw, const std::string& serial)
{
    // Widths and heights below 1 are raised to 1, so a shrunken window still gets drawable
    // rectangles.
    auto r = [](int x, int y, int w, int h) {
        return xcb_rectangle_t{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint16_t>(std::max(1, w)),
                               static_cast<uint16_t>(std::max(1, h))};
    };
    // Example: width 400 and height 300 give m=20, top=20+25=45 and bottom=300-20-30=250.
    const int m = std::max(6, width / 20);
    const int top = m + height / 12;
    const int bottom = height - m - height / 10;
    // The side view swaps the warm background and frame colours for blue ones; the glass interior
    // stays the same.
    fill(claw.side ? 0x1d2f45u : 0x3a2410u, {r(0, 0, width, height)});
    fill(claw.side ? 0x6fa8dcu : 0xd9a941u, {r(m - 4, top - 4, width - 2 * m + 8, bottom - top + 8)});
    fill(0x0f1a24u, {r(m, top, width - 2 * m, bottom - top)});
    // Prizes: a row of coloured blocks on the floor.
    const uint32_t colours[] = {0xf06292u, 0xffd54fu, 0x4fc3f7u, 0x81c784u, 0xba68c8u, 0xff8a65u};
    // The serial length offsets the colour index, so serials of different lengths rotate the
    // palette; odd-indexed prizes sit prize/3 higher.
    const int prize = std::max(8, (width - 2 * m) / 9);
    for (int i = 0; i < 7; ++i)
        fill(colours[(i + static_cast<int>(serial.size())) % 6],
             {r(m + 6 + i * (prize + prize / 4), bottom - prize - (i % 2) * prize / 3, prize, prize)});
    // The gantry rail and the claw on its cable.
    fill(0x9e9e9eu, {r(m, top + 4, width - 2 * m, 4)});
    const int areaW = width - 2 * m - 40;
    // claw.x from 0 to 100 spans the area inside a 20-pixel inset. With m=20 and width 400,
    // areaW=320, so x=50 gives cx=200.
    const int cx = m + 20 + areaW * std::clamp(claw.x, 0, 100) / 100;
    // Dividing by 300 lets claw.y move the rest point through only a third of the usable height.
    // With top 45 and bottom 250, y=100 gives restY=45+12+125*100/300=98.
    const int restY = top + 12 + (bottom - top - 80) * std::clamp(claw.y, 0, 100) / 300;
    // drop 0 keeps the claw at restY, and 100 lowers it to 40 pixels above the floor.
    const int dropY = restY + (bottom - 40 - restY) * std::clamp(claw.drop, 0, 100) / 100;
    fill(0xe0e0e0u, {r(cx - 1, top + 8, 3, dropY - top - 8)});
    fill(0xffc107u, {r(cx - 10, dropY, 21, 8)});
    fill(0xffc107u, {r(cx - 14, dropY + 6, 5, 16), r(cx + 10, dropY + 6, 5, 16), r(cx - 2, dropY + 6, 5, 18)});
    // A shadow on the floor shows the depth.
    const int shadowY = top + (bottom - top) * (30 + std::clamp(claw.y, 0, 100) * 6 / 10) / 100;
    fill(0x263238u, {r(cx - 16, std::min(bottom - 6, shadowY), 33, 5)});
}

} // namespace

TestPicture::~TestPicture()
{
    if (connection_)
        xcb_disconnect(connection_);
}

bool TestPicture::connect()
{
    // An open connection is reused, and its error state is reported rather than reconnecting.
    if (connection_)
        return !xcb_connection_has_error(connection_);
    if (failed_ || !std::getenv("DISPLAY"))
        return false;
    // A null display name makes XCB use the DISPLAY variable checked above.
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_)) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
        failed_ = true;
        return false;
    }
    return true;
}

bool TestPicture::draw(uint32_t window, const std::string& serial, unsigned frame, const ClawView* claw)
{
    // Window ids 0 and 1 are rejected before any connection is attempted.
    if (window <= 1 || !connect())
        return false;
    xcb_connection_t* c = connection_;
    xcb_generic_error_t* error = nullptr;
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), &error);
    if (!geometry) {
        std::free(error);
        return false;
    }
    const int width = geometry->width;
    const int height = geometry->height;
    const uint8_t depth = geometry->depth;
    std::free(geometry);
    // Colours below are sent as raw pixel values, so windows shallower than 16 bits are skipped.
    if (width < 4 || height < 4 || depth < 16)
        return false;

    const xcb_gcontext_t gc = xcb_generate_id(c);
    // Masking each channel to 0x3f keeps the sum from carrying between channels: the largest
    // result is 0x5f7f9f.
    uint32_t colour = 0x204060u + (static_cast<uint32_t>(std::hash<std::string>()(serial)) & 0x3f3f3fu);
    // The zero turns off graphics exposures, so drawing with this context generates no extra
    // exposure events.
    uint32_t values[] = {colour, 0};
    // Creating the context with a check makes an invalid window fail here, before any drawing.
    if (!checked(c, xcb_create_gc_checked(c, gc, window, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values)))
        return false;

    // These requests are unchecked. The foreground colour changes before each batch, so the order
    // of fill calls sets the colours.
    auto fill = [&](uint32_t pixel, const std::vector<xcb_rectangle_t>& rects) {
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &pixel);
        xcb_poly_fill_rectangle(c, window, gc, static_cast<uint32_t>(rects.size()), rects.data());
    };
    fill(colour, {{0, 0, static_cast<uint16_t>(width), static_cast<uint16_t>(height)}});
    // A bar that moves, so a still picture is easy to tell from a live one.
    const int bar = std::max(4, width / 12);
    // Adding bar to the modulus lets the bar slide fully off the left edge before it wraps.
    // Example: width 120 gives bar=10, and frame 20 gives 160%130-10=20.
    const int x = static_cast<int>((frame * 8u) % static_cast<unsigned>(width + bar)) - bar;
    fill(0xf0f0f0u, {{static_cast<int16_t>(x), static_cast<int16_t>(height - height / 8),
                      static_cast<uint16_t>(bar), static_cast<uint16_t>(height / 8)}});

    if (claw)
        drawMachine(fill, width, height, *claw, serial);

    // The text label appears only without a claw, and the serial is cut to its first 24
    // characters.
    const std::string label = claw ? std::string() : serial.substr(0, 24);
    if (!label.empty()) {
        // Each character takes 4 cells, 3 for the glyph and 1 for the gap, plus 2 cells of slack.
        // An 8-character label in a 340x200 window gives cell=min(10,20)=10, and
        // left=(340-320)/2=10.
        const int cell = std::max(1, std::min(width / (static_cast<int>(label.size()) * 4 + 2), height / 10));
        const int left = (width - static_cast<int>(label.size()) * 4 * cell) / 2;
        const int top = (height - 5 * cell) / 2;
        std::vector<xcb_rectangle_t> blocks;
        for (size_t i = 0; i < label.size(); ++i) {
            const char* g = glyph(label[i]);
            for (int row = 0; row < 5; ++row)
                for (int col = 0; col < 3; ++col)
                    if (g[row * 3 + col] == '#')
                        blocks.push_back({static_cast<int16_t>(left + (static_cast<int>(i) * 4 + col) * cell),
                                          static_cast<int16_t>(top + row * cell), static_cast<uint16_t>(cell),
                                          static_cast<uint16_t>(cell)});
        }
        // A label of only blank glyphs produces no blocks, so the fill is skipped.
        if (!blocks.empty())
            fill(0xffffffu, blocks);
    }
    // Errors of the unchecked requests arrive as events; changes() drops them.
    return checked(c, xcb_free_gc_checked(c, gc));
}

bool TestPicture::watch(uint32_t window)
{
    if (window <= 1 || !connect())
        return false;
    // Other clients may listen to these events of a window too.
    const uint32_t mask[] = {XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    // This sets only this client's event mask on the window, replacing any mask it set before.
    return checked(connection_, xcb_change_window_attributes_checked(connection_, window, XCB_CW_EVENT_MASK, mask));
}

int TestPicture::fd()
{
    // Returns -1 when no connection can be made.
    return connect() ? xcb_get_file_descriptor(connection_) : -1;
}

void TestPicture::changes(std::set<uint32_t>& redraw, std::set<uint32_t>& gone)
{
    if (!connection_)
        return;
    // Polling never blocks, so the loop drains only events already queued.
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        // Clearing the top bit lets events sent by other clients count like server-generated ones.
        switch (event->response_type & ~0x80) {
        case XCB_EXPOSE: {
            const auto* e = reinterpret_cast<xcb_expose_event_t*>(event);
            // Only the last expose event of a burst has count 0, so one burst queues one redraw.
            if (e->count == 0)
                redraw.insert(e->window);
            break;
        }
        case XCB_CONFIGURE_NOTIFY:
            // A move or resize changes the geometry the picture is scaled to.
            redraw.insert(reinterpret_cast<xcb_configure_notify_event_t*>(event)->window);
            break;
        case XCB_DESTROY_NOTIFY:
            gone.insert(reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window);
            break;
        // Errors from unchecked requests arrive with response type 0 and are discarded here.
        default:
            break;
        }
        std::free(event);
    }
}

} // namespace standin
