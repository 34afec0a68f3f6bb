/*
 * Runs the stand-alone player program, from its command line and main window to the end of its
 * run. runPlayer drives the sequence: it reads the project path, installs the key and right-button
 * callbacks, opens the project, creates the window and then initializes, loads, runs and closes
 * the player. The project is opened before the window is created because the title and icon are
 * asked of the player. The remaining functions give access to the log manager and show formatted
 * message boxes.
 */
#include "src/moxProgramBody.h"

#include <cstdarg>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Error/zeFatalError.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/System/zeMainModule.h"
#include "Coeur/System/zeSystemInfo.h"
#include "src/moxIPlayer.h"
#include "src/moxWindowIcon.h"

namespace MOX {

const char* const kMainWindowClass = "Kelvra2";
const char* const kDefaultWindowTitle = "Kelvra Player";

namespace {

// The window's background: red 0, green 0, blue 0x14.
const unsigned int kMainWindowBackground = 0x000014;

std::string lowerCased(std::string text) {
    ZE::toLowerCase(text);
    return text;
}

}  // namespace

bool hasOption(const std::string& name) {
    const std::string wanted = lowerCased(name);
    // Whole arguments are compared without regard to case: "-F" matches "-f", but "-fdemo" does
    // not.
    for (const std::string& argument : ZE::programArguments())
        if (lowerCased(argument) == wanted) return true;
    return false;
}

int getProjectFileOption(std::string& value) {
    const std::vector<std::string>& arguments = ZE::programArguments();
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string argument = lowerCased(arguments[i]);
        if (argument != "-f" && argument != "-filename") continue;
        // The first matching option decides. As the last argument it has no value, so the result
        // is ZE_NOT_FOUND and value stays untouched. With "-F" followed by "Demo.xml", value
        // becomes "Demo.xml" in its original case.
        if (i + 1 == arguments.size()) return ZE::ZE_NOT_FOUND;
        value = arguments[i + 1];
        return 0;
    }
    return ZE::ZE_NOT_FOUND;
}

// Ctrl+O leaves full screen and Ctrl+Alt+R reloads the current scenario behind the splash. The
// result is false even after a shortcut has acted, so the window procedure still gives F11 and
// Escape their built-in use.
bool onPlayerKey(char key, bool ctrl, bool /*shift*/, bool alt, bool /*win*/) {
    if (!ctrl) return false;
    moxIPlayer* player = getPlayer();
    if (!player) return false;
    if (key == 'o') player->leaveFullScreen();
    if (alt && key == 'r') {
        player->showSplash(0);
        player->loadScenario(player->getScenarioPath());
        player->hideSplash();
    }
    return false;
}

// Answering true marks the press as handled, which keeps the window procedure from reporting a
// popup menu that cannot be shown.
bool onRightButtonDown(int /*x*/, int /*y*/) { return true; }

void mainWindowPosition(int screenWidth, int screenHeight, int& x, int& y) {
    // Centres the window, or puts it at 0 when the screen is not larger: with 401 pixels to spare,
    // x is 200.
    x = screenWidth > kMainWindowWidth ? (screenWidth - kMainWindowWidth) / 2 : 0;
    y = screenHeight > kMainWindowHeight ? (screenHeight - kMainWindowHeight) / 2 : 0;
}

ZE::zePlatform::zeWindowHandle createMainWindow() {
    moxIPlayer* player = getPlayer();
    ZE::zePlatform::zesWindowDescription description;
    description.className = kMainWindowClass;
    const std::string title = player ? player->getTitle() : std::string();
    description.caption = title.empty() ? kDefaultWindowTitle : title;
    int screenWidth = 0, screenHeight = 0;
    ZE::getScreenSize(screenWidth, screenHeight);
    mainWindowPosition(screenWidth, screenHeight, description.x, description.y);
    description.width = kMainWindowWidth;
    description.height = kMainWindowHeight;
    description.background = kMainWindowBackground;
    // The window class has style 0: no double-click messages.
    description.doubleClicks = false;
    const ZE::zePlatform::zeWindowHandle window = ZE::zePlatform::createWindow(description);
    // The icon is set only on a window that exists; a failed creation is passed to the caller as
    // 0.
    if (window != 0) {
        const moxsWindowIcon icon = loadWindowIcon(player ? player->getIconPath() : std::wstring());
        ZE::zePlatform::setWindowIcon(window, icon.width, icon.height, icon.pixels);
    }
    return window;
}

int runPlayer() {
    moxIPlayer* player = getPlayer();
    if (!player) return ZE::ZE_NOT_INITIALIZED;
    std::wstring path;
    if (hasOption("-f") || hasOption("-filename")) {
        std::string value;
        if (getProjectFileOption(value) == 0) path = ZE::utf8ToWide(value);
    }
    player->setKeyCallback(onPlayerKey);
    player->setRightButtonDownCallback(onRightButtonDown);
    player->openProjectFile(path);
    ZE::zePlatform::zeWindowHandle window = createMainWindow();
    player->showSplash(window);
    if (window == 0) {
        ZE_LOG_ERROR("%s", "Cannot create the main window.");
        // Once a player was found, both ways out release it, so a new early return has to do the
        // same.
        releasePlayer();
        return ZE::ZE_NOT_INITIALIZED;
    }
    // False selects direct mode, in which the window procedure closes the player itself; the close
    // after run may therefore be the second one.
    player->initialize(window, false);
    player->loadScenario(path);
    player->hideSplash();
    player->run();
    player->close();
    releasePlayer();
    return 0;
}

ZE::zecLogManager* getLogManager() { return ZE::g_logManager; }

bool hasLogManager() { return ZE::g_logManager != nullptr; }

int showFormattedMessageBox(const char* title, int buttons, int icon, const char* format, ...) {
    std::string text;
    va_list args;
    // The arguments must match the printf-style format, since the compiler cannot check them
    // through the variable argument list.
    va_start(args, format);
    ZE::formatStringV(text, format, args);
    va_end(args);
    return ZE::showMessageBox(title, text.c_str(), buttons, icon);
}

}  // namespace MOX
