/* Puts a window of another client inside a window, as a renderer does with its
 * own child window: it covers the parent and selects only StructureNotify, so
 * key and button events over it propagate to the parent.
 *   x11_foreign_child <parent window id>
 * Prints the child's id (decimal) on a line of its own once it is mapped and
 * ends when the child is destroyed with its parent. Exit status 1 on a bad
 * argument or display. */
#include <X11/Xlib.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: x11_foreign_child <parent window id>\n");
        return 1;
    }
    char* end = NULL;
    unsigned long parent = strtoul(argv[1], &end, 0);
    if (parent == 0 || *end != '\0') {
        fprintf(stderr, "x11_foreign_child: bad window id \"%s\"\n", argv[1]);
        return 1;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "x11_foreign_child: cannot open the display\n");
        return 1;
    }
    Window root = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(display, parent, &root, &x, &y, &width, &height, &border, &depth)) return 1;
    XSetWindowAttributes attributes;
    attributes.event_mask = StructureNotifyMask;
    attributes.background_pixel = WhitePixel(display, DefaultScreen(display));
    Window child = XCreateWindow(display, parent, 0, 0, width, height, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWEventMask | CWBackPixel, &attributes);
    XMapWindow(display, child);
    XEvent event;
    do {
        XNextEvent(display, &event);
    } while (event.type != MapNotify);
    printf("%lu\n", child);
    fflush(stdout);
    do {
        XNextEvent(display, &event);
    } while (event.type != DestroyNotify);
    XCloseDisplay(display);
    return 0;
}
