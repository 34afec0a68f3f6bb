#pragma once

// The player: the one implementation of the host interface, a process-wide
// singleton counted by its users. It owns the context, decides the start-up
// order of the engine modules, runs one frame at a time under its frame lock,
// and shuts everything down again in close.

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include <tinyxml.h>

#include "Coeur/Log/zeLogManager.h"
#include "Coeur/System/zeMutex.h"
#include "Coeur/System/zeThreadEvent.h"
#include "src/moxIPlayer.h"
#include "src/moxWebInterface.h"

namespace MOX {

class moxcPlayerImpl;

// Forwards the log's lines (not trace or debug ones) to the player's queue for the host.
class moxcPlayerLogListener : public ZE::zecLogListener {
public:
    explicit moxcPlayerLogListener(moxcPlayerImpl* player) : m_player(player) {}
    void logRecordWide(const ZE::zesLogRecordWide& record) override;
    void logTextWide(const std::wstring& text) override;
    void logRecord(const ZE::zesLogRecord& record) override;
    void logText(const std::string& text) override;
    virtual void setEnabled(bool enabled) { m_enabled = enabled; }

private:
    std::atomic<bool> m_enabled{true};
    moxcPlayerImpl* m_player;
};

class moxcPlayerImpl final : public moxIPlayer {
public:
    // At most this many lines wait for the host; the oldest one goes first when full.
    static const size_t kMaxQueuedLogLines = 1000;

    moxcPlayerImpl();
    ~moxcPlayerImpl();
    moxcPlayerImpl(const moxcPlayerImpl&) = delete;
    moxcPlayerImpl& operator=(const moxcPlayerImpl&) = delete;

    bool openProjectFile(const std::wstring& path) override;
    bool initialize(zeWindowHandle window, bool threaded) override;
    void requestQuit() override;
    void close() override;
    bool isInitialized() override { return flag(&State::initialized); }
    std::string getTitle() override { return m_title; }
    std::wstring getIconPath() override { return m_iconPath; }
    bool loadScenario(const std::wstring& path) override;
    bool pause() override;
    bool play() override;
    bool stop() override;
    bool isPaused() override;
    bool runOneFrame() override;
    bool run() override;
    bool resizeRenderWindow(int width, int height) override;
    std::wstring getScenarioPath() override;
    bool pushHostCommand(HostCommand command) override;
    bool pullLogLine(std::string& line) override;
    bool pullLogLineWide(std::wstring& line) override;
    bool showSplash(zeWindowHandle window, const std::wstring& path = std::wstring()) override;
    void hideSplash() override;
    std::string getAboutText() override;
    bool leaveFullScreen() override;
    bool enterFullScreen() override;
    void setLogForwarding(bool enabled) override;
    void setLogLineCallback(moxLogLineCallback callback) override { m_logLineCallback = callback; }
    void setKeyCallback(moxKeyCallback callback) override { m_keyCallback = callback; }
    void setLeftButtonDownCallback(moxMouseCallback callback) override { m_leftDown = callback; }
    void setLeftButtonUpCallback(moxMouseCallback callback) override { m_leftUp = callback; }
    void setLeftButtonDoubleClickCallback(moxMouseCallback callback) override { m_leftDoubleClick = callback; }
    void setMiddleButtonDownCallback(moxMouseCallback callback) override { m_middleDown = callback; }
    void setMiddleButtonUpCallback(moxMouseCallback callback) override { m_middleUp = callback; }
    void setMiddleButtonDoubleClickCallback(moxMouseCallback callback) override { m_middleDoubleClick = callback; }
    void setRightButtonDownCallback(moxMouseHandlerCallback callback) override { m_rightDown = callback; }
    void setRightButtonUpCallback(moxMouseCallback callback) override { m_rightUp = callback; }
    void setRightButtonDoubleClickCallback(moxMouseCallback callback) override { m_rightDoubleClick = callback; }
    void setPageExecCallback(moxPageExecCallback callback) override;
    void setHostNotifyCallback(moxHostNotifyCallback callback) override;
    void setLoadCallback(moxLoadCallback callback) override { m_loadCallback = callback; }
    void setHostString(std::string text) override;
    std::string getHostString() override;

    // The built-in scenario loading (used when no load callback is installed); 0 on success.
    static int loadScenarioDefault(const std::wstring& path, moxcContext* context);

    // What the window procedure needs of the player.
    moxKeyCallback keyCallback() const { return m_keyCallback; }
    moxMouseCallback leftDownCallback() const { return m_leftDown; }
    moxMouseCallback leftUpCallback() const { return m_leftUp; }
    moxMouseCallback leftDoubleClickCallback() const { return m_leftDoubleClick; }
    moxMouseCallback middleDownCallback() const { return m_middleDown; }
    moxMouseCallback middleUpCallback() const { return m_middleUp; }
    moxMouseCallback middleDoubleClickCallback() const { return m_middleDoubleClick; }
    moxMouseHandlerCallback rightDownCallback() const { return m_rightDown; }
    moxMouseCallback rightUpCallback() const { return m_rightUp; }
    moxMouseCallback rightDoubleClickCallback() const { return m_rightDoubleClick; }
    zeWindowHandle window() const { return m_window; }
    ZE::zePlatform::zeWindowProc previousWindowProc() const { return m_previousWindowProc; }
    void setPreviousWindowProc(ZE::zePlatform::zeWindowProc procedure) { m_previousWindowProc = procedure; }
    bool isThreaded() const { return flag(&State::threaded); }
    bool isClosing() const { return flag(&State::closing); }
    void setClosing() { setFlag(&State::closing, true); }
    bool isReady() const { return flag(&State::ready); }
    bool isLoading() const { return flag(&State::loading); }
    ZE::zecThreadEvent& aliveEvent() { return m_aliveEvent; }
    moxcContext* context() const { return m_context; }
    moxcWebInterface* webInterface() const { return m_webInterface.get(); }

    // The window procedure's WM_MOVE / WM_SIZE and Alt+Enter: true when the context did it.
    bool windowMovedOrResized(zeWindowHandle window);
    bool toggleFullScreen();

    // The log listener's side of the line queue.
    void queueLogLine(const std::string& line);
    void queueLogLineWide(const std::wstring& line);

    // The log listener (created with the player by acquirePlayer).
    void attachLogListener();
    void detachLogListener();

private:
    // The player's state. Each test and change of it is one step under m_stateLock.
    struct State {
        bool threaded = false;
        bool initialized = false;
        bool loading = false;
        bool closing = false;
        bool ready = true;
        bool hostNotifyPending = false;
        // Set by run while its loop goes on: the loop-ended event is aborted by the loop
        // itself when it ends, or at once by requestQuit and close when no loop runs.
        bool loopRunning = false;
    };

    bool flag(bool State::*field) const;
    void setFlag(bool State::*field, bool value);
    // Clears a pending host notification of the threaded mode; whether there was one.
    bool takeHostNotify();
    // Switches the main render window's full screen and runs one frame at once.
    bool switchFullScreen(bool on);
    // Aborts the loop-ended event unless a loop is running (which aborts it when it
    // ends); called under m_stateLock.
    void endLoopWaitUnlessRunningLocked();
    void appendLogLine(std::wstring line);
    // The load that loadScenario started (path as given and as a full path): its result.
    bool loadStartedScenario(const std::wstring& path, const std::wstring& scenarioPath);
    // The message pools beside a scenario, over the texts loaded before.
    void loadScenarioMessagePools(const std::wstring& folder);
    // Reads the "rendering" settings of the project document into the context.
    void readRenderSettings();

    moxLoadCallback m_loadCallback = nullptr;
    moxKeyCallback m_keyCallback = nullptr;
    moxMouseCallback m_leftDown = nullptr;
    moxMouseCallback m_leftUp = nullptr;
    moxMouseCallback m_leftDoubleClick = nullptr;
    moxMouseCallback m_middleDown = nullptr;
    moxMouseCallback m_middleUp = nullptr;
    moxMouseCallback m_middleDoubleClick = nullptr;
    moxMouseHandlerCallback m_rightDown = nullptr;
    moxMouseCallback m_rightUp = nullptr;
    moxMouseCallback m_rightDoubleClick = nullptr;
    zeWindowHandle m_window = 0;
    ZE::zePlatform::zeWindowProc m_previousWindowProc = nullptr;
    std::wstring m_projectPath;
    std::wstring m_splashConfigPath;
    TiXmlDocument m_projectDocument;
    bool m_projectParsed = false;
    moxcContext* m_context = nullptr;
    std::string m_title;
    std::wstring m_iconPath;
    bool m_physicsStarted = false;
    ZE::zecThreadEvent m_aliveEvent;
    ZE::zecMutex m_frameLock;
    ZE::zecMutex m_closeLock;
    // Guards the state, the scenario path (set in the step that starts a load) and
    // the loop-ended event of the threaded mode. Never held while calling out.
    mutable std::mutex m_stateLock;
    State m_state;
    std::wstring m_scenarioPath;
    std::unique_ptr<ZE::zecThreadEvent> m_loopEndedEvent;
    std::unique_ptr<moxcPlayerLogListener> m_logListener;
    std::atomic<moxLogLineCallback> m_logLineCallback{nullptr};
    std::deque<std::wstring> m_logLines;
    ZE::zecMutex m_logLinesLock;
    std::unique_ptr<moxcWebInterface> m_webInterface;
};

// The player when one exists, else null (no user is counted).
moxcPlayerImpl* getPlayerImpl();
// The web interface of the player, or null (for the script binding).
moxcWebInterface* getWebInterface();
// Tells the host that a video capture could not open its source (code 10); false
// without a player or web interface.
bool notifyHost();

}  // namespace MOX
