/* Starts a program and reports when one pixel of its window shows the
 * expected colour: the time from the start to that first paint, in ms.
 *
 *   morvik_pixel_wait NAME DX DY COLOUR TIMEOUT_MS -- PROGRAM [ARGS...]
 *
 * NAME is the window title (a top-level child of the root window), DX/DY
 * the pixel inside it, COLOUR "#RRGGBB", or "-" to wait TIMEOUT_MS and
 * print the colour found there instead. The program is ended afterwards.
 * Polls every millisecond on the display in DISPLAY. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

static Window find_window(Display* d, Window root, const char* name)
{
    Window r, p, *children = NULL, found = 0;
    unsigned n = 0;
    if (!XQueryTree(d, root, &r, &p, &children, &n))
        return 0;
    for (unsigned i = n; i-- > 0 && !found;) {
        char* title = NULL;
        XWindowAttributes a;
        if (XFetchName(d, children[i], &title) && title) {
            if (strcmp(title, name) == 0 && XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable)
                found = children[i];
            XFree(title);
        }
    }
    if (children)
        XFree(children);
    return found;
}

static int pixel_at(Display* d, Window root, Window w, int dx, int dy, char out[8])
{
    int x, y;
    Window child;
    if (!XTranslateCoordinates(d, w, root, dx, dy, &x, &y, &child))
        return 0;
    XImage* img = XGetImage(d, root, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img)
        return 0;
    unsigned long v = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    snprintf(out, 8, "#%02X%02X%02X", (unsigned)((v >> 16) & 0xff), (unsigned)((v >> 8) & 0xff),
             (unsigned)(v & 0xff));
    return 1;
}

/* A window of the previous run may vanish between listing and asking. */
static int ignore_x_error(Display* d, XErrorEvent* e)
{
    (void)d;
    (void)e;
    return 0;
}

int main(int argc, char** argv)
{
    if (argc < 8 || strcmp(argv[6], "--") != 0) {
        fprintf(stderr, "usage: %s NAME DX DY COLOUR|- TIMEOUT_MS -- PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    const char* name = argv[1];
    const int dx = atoi(argv[2]), dy = atoi(argv[3]);
    const char* want = argv[4];
    const double timeout = atof(argv[5]);
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "no display\n");
        return 2;
    }
    XSetErrorHandler(ignore_x_error);
    Window root = DefaultRootWindow(d);

    const double t0 = now_ms();
    pid_t child = fork();
    if (child == 0) {
        /* Its own output would mix with the figures. */
        FILE* null = freopen("/dev/null", "w", stdout);
        (void)null;
        dup2(fileno(stdout), 2);
        execvp(argv[7], argv + 7);
        _exit(127);
    }
    int rc = 1;
    char seen[8] = "";
    Window w = 0;
    while (now_ms() - t0 < timeout) {
        if (!w)
            w = find_window(d, root, name);
        if (w && strcmp(want, "-") != 0 && pixel_at(d, root, w, dx, dy, seen) && strcmp(seen, want) == 0) {
            printf("%.0f\n", now_ms() - t0);
            rc = 0;
            break;
        }
        usleep(1000);
    }
    if (strcmp(want, "-") == 0) {
        if (!w)
            w = find_window(d, root, name);
        if (w && pixel_at(d, root, w, dx, dy, seen)) {
            printf("%s\n", seen);
            rc = 0;
        }
    } else if (rc != 0) {
        fprintf(stderr, "no match within %.0f ms (last %s)\n", timeout, seen);
    }
    kill(child, SIGTERM);
    waitpid(child, NULL, 0);
    XCloseDisplay(d);
    return rc;
}
