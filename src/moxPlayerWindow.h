#pragma once

// The window procedure with which the player subclasses its window, in the
// executable and in a host alike: closing, full-screen keys, the host's key and
// mouse callbacks, and the forwarding of host messages to plug-in child windows.

#include <cstdint>

#include "Coeur/Platform/zePlatformWindow.h"

namespace MOX {

class moxcPlayerImpl;

// Popup menu commands.
enum : unsigned int {
    MOX_COMMAND_ABOUT = 10001,
    MOX_COMMAND_CLOSE = 10002,
};

std::intptr_t windowProc(ZE::zePlatform::zeWindowHandle window, unsigned int message, std::uintptr_t wParam,
                         std::intptr_t lParam);
// Installs windowProc on the player's window unless the player already keeps a previous procedure.
void subclassWindow(moxcPlayerImpl* player);
// Puts the previous procedure back (the player keeps it) and invalidates the window.
void restoreWindowProc(moxcPlayerImpl* player);
// Tells the player's window and that window's parent that the player runs (a host note).
void notifyHostWindows(moxcPlayerImpl* player);

}  // namespace MOX
