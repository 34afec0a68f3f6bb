#pragma once
// A small window of the window system that shows a few lines of text, centred,
// on a plain background: the about box. It stays over its owner (a transient
// window), never blocks the pump, and closes on a left click or when the window
// manager closes it.

#include <string>

#include "Coeur/Platform/zePlatformWindow.h"

namespace ZE {
namespace zePlatform {

struct zesTextWindowDescription {
    zeWindowHandle owner = 0;
    std::string title;   // the window name
    std::string text;    // UTF-8, lines separated by "\r\n" or "\n"
    int x = 0;           // client area on the screen
    int y = 0;
    int width = 0;
    int height = 0;
    int textTop = 0;     // the text's box inside the client area, lines from its top
    int textHeight = 0;
    int fontSize = 11;   // pixels
};

// Makes and shows the window; 0 when it cannot be made (logged by the window system).
zeWindowHandle showTextWindow(const zesTextWindowDescription& description);

}  // namespace zePlatform
}  // namespace ZE
