#pragma once

// The executable's program body on top of the player: reading the project-file
// option, the key and right-button callbacks that the executable installs, the
// main window, and the run itself.

#include <string>

#include "Coeur/Platform/zePlatformWindow.h"

namespace ZE {
class zecLogManager;
}

namespace MOX {

// The main window's client size.
const int kMainWindowWidth = 800;
const int kMainWindowHeight = 600;
// The main window's class and its caption when the project gives no title.
extern const char* const kMainWindowClass;    // "Kelvra2"
extern const char* const kDefaultWindowTitle;

// The program body: 0, or ZE_NOT_INITIALIZED when the main window cannot be created.
int runPlayer();

// True when an argument equals the name, both lower-cased.
bool hasOption(const std::string& name);
// The argument after the first "-f" or "-filename" (compared lower-cased), as typed:
// 0; ZE_NOT_FOUND (value unchanged) when that option is the last argument or missing.
int getProjectFileOption(std::string& value);

// The executable's key callback: Ctrl+O leaves full screen, Ctrl+Alt+R reloads
// the scenario. Always false, so the window procedure's own key handling runs.
bool onPlayerKey(char key, bool ctrl, bool shift, bool alt, bool win);
// The executable's right-button callback: handled, so no popup menu is wanted.
bool onRightButtonDown(int x, int y);

// The client area's top-left corner for a screen of that size: centred, or 0
// along a side that is not larger than the window.
void mainWindowPosition(int screenWidth, int screenHeight, int& x, int& y);
// The main window (not shown yet), or 0.
ZE::zePlatform::zeWindowHandle createMainWindow();

// Accessors for other subsystems.
ZE::zecLogManager* getLogManager();
bool hasLogManager();
// Formats the text and shows it in a message box; the box's answer.
int showFormattedMessageBox(const char* title, int buttons, int icon, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace MOX
