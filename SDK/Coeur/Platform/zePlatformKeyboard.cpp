#include "Coeur/Platform/zePlatformKeyboard.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdlib>

namespace ZE {
namespace zePlatform {

namespace {

bool isKeyDown(Display* display, const char keys[32], KeySym symbol) {
    KeyCode code = XKeysymToKeycode(display, symbol);
    return code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0;
}

}  // namespace

bool isShiftDown() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    char keys[32];
    XQueryKeymap(display, keys);
    bool down = isKeyDown(display, keys, XK_Shift_L) || isKeyDown(display, keys, XK_Shift_R);
    XCloseDisplay(display);
    return down;
}

}  // namespace zePlatform
}  // namespace ZE
