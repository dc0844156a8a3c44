/* Waits for the first painted window of a process, for timing a program's start from outside.
 *
 * Usage: paint_watch PID TIMEOUT_MS
 *
 * Every 5 ms it looks for a viewable top-level window whose _NET_WM_PID is PID and reads its
 * pixels; it exits 0 as soon as one shows 16 colours or more (a window not painted yet shows one
 * or two), 1 when the process ended or TIMEOUT_MS passed, 2 on a usage or display error. One
 * process polls through one X connection, so the program being timed shares the machine with
 * nothing that forks and starts per look, as screenshot tools do.
 *
 * Build: cc -O2 -o paint_watch paint_watch.c -lX11
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

enum { ENOUGH_COLOURS = 16 };

/* A window may go between listing and reading it: such errors are answers, not faults. */
static int ignore_error(Display *display, XErrorEvent *error)
{
    (void)display;
    (void)error;
    return 0;
}

static long now_ms(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

static int window_pid(Display *display, Window window, Atom pid_atom)
{
    Atom type;
    int format;
    unsigned long count, left;
    unsigned char *data = NULL;
    int pid = -1;
    if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &left, &data) == Success &&
        data != NULL && format == 32 && count == 1)
        pid = (int)*(unsigned long *)data;
    if (data != NULL)
        XFree(data);
    return pid;
}

/* Whether the window shows ENOUGH_COLOURS distinct colours. */
static int painted(Display *display, Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) ||
        attributes.map_state != IsViewable)
        return 0;
    XImage *image = XGetImage(display, window, 0, 0, (unsigned)attributes.width,
                              (unsigned)attributes.height, AllPlanes, ZPixmap);
    if (image == NULL)
        return 0;
    unsigned long seen[ENOUGH_COLOURS];
    int distinct = 0;
    for (int y = 0; y < image->height && distinct < ENOUGH_COLOURS; ++y) {
        for (int x = 0; x < image->width && distinct < ENOUGH_COLOURS; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y) & 0xFFFFFFUL;
            int known = 0;
            for (int i = 0; i < distinct && !known; ++i)
                known = seen[i] == pixel;
            if (!known)
                seen[distinct++] = pixel;
        }
    }
    XDestroyImage(image);
    return distinct >= ENOUGH_COLOURS;
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s PID TIMEOUT_MS\n", argv[0]);
        return 2;
    }
    const int pid = atoi(argv[1]);
    const long deadline = now_ms() + atol(argv[2]);
    Display *display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "%s: cannot open the display\n", argv[0]);
        return 2;
    }
    XSetErrorHandler(ignore_error);
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    const struct timespec pause = {0, 5 * 1000000L};
    while (now_ms() < deadline) {
        if (kill(pid, 0) != 0 && errno == ESRCH)
            return 1;
        Window root, parent, *children = NULL;
        unsigned count = 0;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
            int found = 0;
            for (unsigned i = 0; i < count && !found; ++i)
                found = window_pid(display, children[i], pid_atom) == pid &&
                        painted(display, children[i]);
            if (children != NULL)
                XFree(children);
            if (found)
                return 0;
        }
        nanosleep(&pause, NULL);
    }
    return 1;
}
