#pragma once

// The host interface of the player: the one object through which the program
// body or a host application drives everything above the core. A host gets the
// player with getPlayer (or acquirePlayer), opens a project file, initialises
// it on a window (direct mode: one thread does everything; threaded mode: the
// frame loop may run on a thread of the host's choosing), loads a scenario,
// runs frames and closes it, then releases it.

#include <string>

#include "Coeur/Platform/zePlatformWindow.h"
#include "src/moxWebInterface.h"

namespace MOX {

class moxcContext;

using ZE::zePlatform::zeWindowHandle;

// Replaces the built-in scenario loading; 0 on success.
using moxLoadCallback = int (*)(moxcContext* context);
// A key held down (a digit or a lower-case letter) with the modifiers; true when handled.
using moxKeyCallback = bool (*)(char key, bool ctrl, bool shift, bool alt, bool win);
// A mouse button event at client coordinates.
using moxMouseCallback = void (*)(int x, int y);
// A mouse button event that the host may take; true when handled.
using moxMouseHandlerCallback = bool (*)(int x, int y);
// Told of every log line queued for the host.
using moxLogLineCallback = void (*)(const std::string& line);

class moxIPlayer {
public:
    virtual bool openProjectFile(const std::wstring& path) = 0;
    virtual bool initialize(zeWindowHandle window, bool threaded) = 0;
    virtual void requestQuit() = 0;
    virtual void close() = 0;
    virtual bool isInitialized() = 0;
    virtual std::string getTitle() = 0;
    virtual std::wstring getIconPath() = 0;
    virtual bool loadScenario(const std::wstring& path) = 0;
    virtual bool pause() = 0;
    virtual bool play() = 0;
    virtual bool stop() = 0;
    virtual bool isPaused() = 0;
    virtual bool runOneFrame() = 0;
    virtual bool run() = 0;
    virtual bool resizeRenderWindow(int width, int height) = 0;
    virtual std::wstring getScenarioPath() = 0;
    virtual bool pushHostCommand(HostCommand command) = 0;
    virtual bool pullLogLine(std::string& line) = 0;
    virtual bool pullLogLineWide(std::wstring& line) = 0;
    virtual bool showSplash(zeWindowHandle window, const std::wstring& path = std::wstring()) = 0;
    virtual void hideSplash() = 0;
    virtual std::string getAboutText() = 0;
    virtual bool leaveFullScreen() = 0;
    virtual bool enterFullScreen() = 0;
    virtual void setLogForwarding(bool enabled) = 0;
    virtual void setLogLineCallback(moxLogLineCallback callback) = 0;
    virtual void setKeyCallback(moxKeyCallback callback) = 0;
    virtual void setLeftButtonDownCallback(moxMouseCallback callback) = 0;
    virtual void setLeftButtonUpCallback(moxMouseCallback callback) = 0;
    virtual void setLeftButtonDoubleClickCallback(moxMouseCallback callback) = 0;
    virtual void setMiddleButtonDownCallback(moxMouseCallback callback) = 0;
    virtual void setMiddleButtonUpCallback(moxMouseCallback callback) = 0;
    virtual void setMiddleButtonDoubleClickCallback(moxMouseCallback callback) = 0;
    virtual void setRightButtonDownCallback(moxMouseHandlerCallback callback) = 0;
    virtual void setRightButtonUpCallback(moxMouseCallback callback) = 0;
    virtual void setRightButtonDoubleClickCallback(moxMouseCallback callback) = 0;
    virtual void setPageExecCallback(moxPageExecCallback callback) = 0;
    virtual void setHostNotifyCallback(moxHostNotifyCallback callback) = 0;
    virtual void setLoadCallback(moxLoadCallback callback) = 0;
    virtual void setHostString(std::string text) = 0;
    virtual std::string getHostString() = 0;

protected:
    moxIPlayer() = default;
    // Players are released with releasePlayer, never deleted through this interface.
    ~moxIPlayer() = default;
};

// Sets the log listener mask to 0 (every call), then returns the player,
// creating it when there is none (one more user then); null when that failed.
moxIPlayer* getPlayer();
// One more player user, creating the player (and starting the core) when there is none. 0 or the failure.
int acquirePlayer();
// One user less; the last one deletes the player and counts one core user less.
// The core shut-down's result, else 0.
int releasePlayer();

}  // namespace MOX
