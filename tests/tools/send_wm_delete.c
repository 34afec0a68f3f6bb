/* Asks a window to close as a window manager does: sends it the WM_PROTOCOLS
 * client message with WM_DELETE_WINDOW from a connection of its own.
 *   send_wm_delete <window id, decimal or 0x hexadecimal>
 * Exit status 0 when the message was sent, 1 on a bad argument or display. */
#include <X11/Xlib.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: send_wm_delete <window id>\n");
        return 1;
    }
    char* end = NULL;
    unsigned long window = strtoul(argv[1], &end, 0);
    if (window == 0 || *end != '\0') {
        fprintf(stderr, "send_wm_delete: bad window id \"%s\"\n", argv[1]);
        return 1;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "send_wm_delete: cannot open the display\n");
        return 1;
    }
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return sent ? 0 : 1;
}
