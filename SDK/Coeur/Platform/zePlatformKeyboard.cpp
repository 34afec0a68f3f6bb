/*
 * Tells which keys are held, from two different sources. The modifier and character queries take a
 * snapshot of the 256-entry table from getKeyboardState and test its bits, so they are as recent
 * as the window pump. The Shift query instead opens its own short connection to the X display and
 * asks the server directly, so the two can disagree for a moment.
 */
#include "Coeur/Platform/zePlatformKeyboard.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdlib>

#include "Coeur/Platform/zePlatformWindow.h"

namespace ZE {
namespace zePlatform {

namespace {

// The key map has one bit per key code: code 50 is bit 2 of byte 6. Code 0 means that no key
// carries the symbol.
bool isKeyDown(Display* display, const char keys[32], KeySym symbol) {
    KeyCode code = XKeysymToKeycode(display, symbol);
    return code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0;
}

bool held(const unsigned char state[256], unsigned int virtualKey) { return (state[virtualKey] & 0x80) != 0; }

}  // namespace

zesModifierKeys heldModifierKeys() {
    unsigned char state[256] = {};
    getKeyboardState(state);
    zesModifierKeys keys;
    keys.shift = held(state, ZE_VK_SHIFT);
    keys.control = held(state, ZE_VK_CONTROL);
    keys.alt = held(state, ZE_VK_MENU);
    keys.system = held(state, ZE_VK_LWIN) || held(state, ZE_VK_RWIN);
    return keys;
}

std::vector<char> heldCharacterKeys() {
    unsigned char state[256] = {};
    getKeyboardState(state);
    std::vector<char> keys;
    for (unsigned int key = '0'; key <= '9'; ++key)
        if (held(state, key)) keys.push_back(static_cast<char>(key));
    // The numeric pad needs bit 0x01 as well as the down bit 0x80, unlike the other keys.
    for (unsigned int digit = 0; digit <= 9; ++digit)
        if ((state[ZE_VK_NUMPAD0 + digit] & 0x81) == 0x81) keys.push_back(static_cast<char>('0' + digit));
    for (unsigned int key = 'A'; key <= 'Z'; ++key)
        if (held(state, key)) keys.push_back(static_cast<char>(key - 'A' + 'a'));
    return keys;
}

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
