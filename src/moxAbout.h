#pragma once

// The about box of the main window (menu command "&About Player" and F11 outside
// full screen) and its text, built once per process.

#include <string>

#include "Coeur/Platform/zePlatformWindow.h"

namespace MOX {

// One request for the box: its owner and the box's own window (0 while none).
struct moxsAboutBox {
    ZE::zePlatform::zeWindowHandle owner = 0;
    ZE::zePlatform::zeWindowHandle dialog = 0;
};

// Clears the record and builds the about text when it is still empty.
void prepareAbout(moxsAboutBox& box);
// Shows the box centred over the owner; it closes on a left click or when it is
// closed, and never holds up the owner's frames.
void showAbout(ZE::zePlatform::zeWindowHandle owner, moxsAboutBox& box);
// The text the box shows (empty until prepareAbout built it).
const std::string& getAboutBoxText();

}  // namespace MOX
