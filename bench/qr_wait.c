/* Clicks at a point of the screen and reports when a window of the given
 * name shows a QR code: the time from the click to the first frame where a
 * square of it holds pure black and pure white pixels, in ms.
 *
 *   morvik_qr_wait X Y NAME DX DY SIZE TIMEOUT_MS
 *
 * X/Y is the click on the screen (through XTest, as a person's), NAME the
 * window title, DX/DY the square's corner inside it, SIZE its side. The
 * screen is read only when the X server reports that something was drawn
 * (X Damage on the root window), not polled. Display from DISPLAY. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

static double now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

/* A viewable window of that title, a child of the root or of a frame. */
static Window find_window(Display* d, Window parent, const char* name, int depth)
{
    Window r, p, *children = NULL, found = 0;
    unsigned n = 0;
    if (!XQueryTree(d, parent, &r, &p, &children, &n))
        return 0;
    for (unsigned i = n; i-- > 0 && !found;) {
        char* title = NULL;
        XWindowAttributes a;
        if (XFetchName(d, children[i], &title) && title) {
            if (strcmp(title, name) == 0 && XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable)
                found = children[i];
            XFree(title);
        }
        if (!found && depth > 0)
            found = find_window(d, children[i], name, depth - 1);
    }
    if (children)
        XFree(children);
    return found;
}

static int shows_qr(Display* d, Window root, Window w, int dx, int dy, int size)
{
    int x, y;
    Window child;
    if (!XTranslateCoordinates(d, w, root, dx, dy, &x, &y, &child))
        return 0;
    XImage* img = XGetImage(d, root, x, y, (unsigned)size, (unsigned)size, AllPlanes, ZPixmap);
    if (!img)
        return 0;
    int black = 0, white = 0;
    for (int j = 0; j < size; ++j)
        for (int i = 0; i < size; ++i) {
            const unsigned long v = XGetPixel(img, i, j) & 0xffffff;
            black |= v == 0;
            white |= v == 0xffffff;
        }
    XDestroyImage(img);
    return black && white;
}

/* A window of another program may vanish between listing and asking. */
static int ignore_x_error(Display* d, XErrorEvent* e)
{
    (void)d;
    (void)e;
    return 0;
}

int main(int argc, char** argv)
{
    if (argc != 8) {
        fprintf(stderr, "usage: %s X Y NAME DX DY SIZE TIMEOUT_MS\n", argv[0]);
        return 2;
    }
    const int cx = atoi(argv[1]), cy = atoi(argv[2]);
    const char* name = argv[3];
    const int dx = atoi(argv[4]), dy = atoi(argv[5]), size = atoi(argv[6]);
    const double timeout = atof(argv[7]);
    Display* d = XOpenDisplay(NULL);
    int event_base = 0, error_base = 0;
    if (!d || !XDamageQueryExtension(d, &event_base, &error_base)) {
        fprintf(stderr, "no display with the Damage extension\n");
        return 2;
    }
    XSetErrorHandler(ignore_x_error);
    Window root = DefaultRootWindow(d);
    Damage damage = XDamageCreate(d, root, XDamageReportNonEmpty);
    XTestFakeMotionEvent(d, -1, cx, cy, CurrentTime);
    XSync(d, False);

    const double t0 = now_ms();
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XFlush(d);
    Window w = 0;
    int rc = 1;
    const int fd = ConnectionNumber(d);
    while (now_ms() - t0 < timeout) {
        int drawn = 0;
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            drawn |= e.type == event_base + XDamageNotify;
        }
        if (drawn) {
            /* Later drawing reports again. */
            XDamageSubtract(d, damage, None, None);
            if (!w)
                w = find_window(d, root, name, 1);
            if (w && shows_qr(d, root, w, dx, dy, size)) {
                printf("%.0f\n", now_ms() - t0);
                rc = 0;
                break;
            }
        }
        fd_set in;
        FD_ZERO(&in);
        FD_SET(fd, &in);
        struct timeval tv = {0, 20000};
        if (!XPending(d))
            select(fd + 1, &in, NULL, NULL, &tv);
    }
    if (rc != 0)
        fprintf(stderr, "no QR code within %.0f ms\n", timeout);
    XDamageDestroy(d, damage);
    XCloseDisplay(d);
    return rc;
}
