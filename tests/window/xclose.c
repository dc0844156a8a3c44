/* xclose WINDOW_ID
 *
 * Asks a window to close the way a window manager's close button does: a
 * WM_PROTOCOLS client message carrying WM_DELETE_WINDOW. Unlike
 * `xdotool windowclose`, which destroys the window outright, this lets the
 * program decide, so tests can exercise its close guard.
 *
 * WINDOW_ID may be decimal or 0x-prefixed hex (as xdotool and xwininfo print).
 * Exits 0 once the message has been delivered to the X server, 1 on error,
 * 2 on bad usage.
 */
#include <X11/Xlib.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int x_error_seen = 0;

static int on_x_error(Display *display, XErrorEvent *event)
{
    char text[256];
    XGetErrorText(display, event->error_code, text, (int)sizeof text);
    fprintf(stderr, "xclose: X error: %s\n", text);
    x_error_seen = 1;
    return 0;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: xclose WINDOW_ID\n");
        return 2;
    }
    char *end = NULL;
    errno = 0;
    unsigned long id = strtoul(argv[1], &end, 0);
    if (errno != 0 || end == argv[1] || *end != '\0' || id == 0) {
        fprintf(stderr, "xclose: not a window id: %s\n", argv[1]);
        return 2;
    }

    Display *display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "xclose: cannot open display %s\n", XDisplayName(NULL));
        return 1;
    }
    XSetErrorHandler(on_x_error);

    Window window = (Window)id;
    Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);

    /* A program that never registered for WM_DELETE_WINDOW would ignore the
       message; say so rather than report a close that cannot happen. */
    Atom *supported = NULL;
    int count = 0;
    int registered = 0;
    if (XGetWMProtocols(display, window, &supported, &count) != 0) {
        for (int i = 0; i < count; ++i) {
            if (supported[i] == delete_window) {
                registered = 1;
            }
        }
        XFree(supported);
    }
    XSync(display, False);
    if (x_error_seen) {
        XCloseDisplay(display);
        return 1;
    }
    if (!registered) {
        fprintf(stderr, "xclose: window 0x%lx does not accept WM_DELETE_WINDOW\n", id);
        XCloseDisplay(display);
        return 1;
    }

    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)delete_window;
    event.xclient.data.l[1] = CurrentTime;

    Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    if (sent == 0 || x_error_seen) {
        fprintf(stderr, "xclose: could not send the close request\n");
        return 1;
    }
    return 0;
}
