#include "Coeur/SplashScreen/zeSplashScreen.h"

#include <exception>
#include <memory>
#include <mutex>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeResult.h"
#include "Coeur/SplashScreen/zeSplashConfigReader.h"
#include "Coeur/SplashScreen/zeSplashThread.h"
#include "Coeur/System/zeThread.h"
#include "Coeur/System/zeTimeBase.h"

namespace ZE {

namespace {

const uint32_t kJoinMilliseconds = 5000;
const int kHighestPriority = 2;

// The running splash: the screen it shares with its thread, and the thread.
struct SplashSession {
    std::shared_ptr<zecSplashScreen> splash;
    std::unique_ptr<zecThread> thread;
};

struct SplashState {
    std::mutex lock;  // the splash lock: serialises every operation
    std::wstring configurationFile;
    void* moduleHandle = nullptr;
    std::unique_ptr<SplashSession> session;
};

SplashState& state() {
    static SplashState splashState;
    return splashState;
}

// The thread's routine; it holds the screen until it ends, at the highest priority
// (raised by the thread itself, so that a thread that ends at once is no failure).
int splashThreadRoutine(void* data) {
    std::unique_ptr<std::shared_ptr<zecSplashScreen>> held(static_cast<std::shared_ptr<zecSplashScreen>*>(data));
    setCurrentThreadPriority(kHighestPriority);
    return runSplashThread(*held);
}

int startSplashThread(SplashSession& session, zePlatform::zeWindowHandle parent) {
    zecSplashScreen& splash = *session.splash;
    if (!isTimeBaseInitialized()) initTimeBase(0.000001, 0.01);
    splash.ready.create();
    splash.stopRequest = false;
    if (parent == 0) return ZE_BAD_INDEX;
    splash.active = true;
    splash.parent = parent;
    session.thread = std::make_unique<zecThread>();
    auto* held = new std::shared_ptr<zecSplashScreen>(session.splash);
    const int started = session.thread->start("SplashThread", splashThreadRoutine, held);
    if (started != ZE_OK) {
        delete held;
        session.thread.reset();
        return started;
    }
    splash.ready.wait(ZE_INFINITE);
    return ZE_OK;
}

// The stop of a session whose thread was started: 0 when it ended cleanly.
int stopSplashThread(SplashSession& session) {
    zecSplashScreen& splash = *session.splash;
    splash.active = false;
    splash.started = false;
    splash.stopRequest = true;
    splash.window.wake();
    int exitCode = ZE_THREAD_STILL_ACTIVE;
    if (session.thread->joinWithTimeout(&exitCode, kJoinMilliseconds) != ZE_OK) {
        // Never killed: the thread keeps the screen it shares, and ends on its own.
        ZE_LOG_ERROR("waiting splash thread error.. code : %d", exitCode);
        return ZE_FAILED;
    }
    return exitCode == 0 ? ZE_OK : ZE_FAILED;
}

}  // namespace

int setSplashScreenConfig(const std::wstring& configurationFile, void* moduleHandle) {
    SplashState& splash = state();
    std::lock_guard<std::mutex> guard(splash.lock);
    if (splash.session) {
        ZE_LOG_WARNING("[splash] : Another splash screen already exists. You cannot have multiple.");
        return ZE_INVALID_STATE;
    }
    splash.configurationFile = configurationFile;
    splash.moduleHandle = moduleHandle;
    return ZE_OK;
}

std::wstring getSplashScreenConfig() {
    SplashState& splash = state();
    std::lock_guard<std::mutex> guard(splash.lock);
    return splash.configurationFile;
}

int startSplashScreen(zePlatform::zeWindowHandle parent) {
    SplashState& splash = state();
    std::lock_guard<std::mutex> guard(splash.lock);
    if (splash.session) {
        ZE_LOG_WARNING("Another splash screen already exists. You cannot have multiple.");
        return ZE_INVALID_STATE;
    }
    auto session = std::make_unique<SplashSession>();
    session->splash = std::make_shared<zecSplashScreen>();
    loadSplashConfig(splash.configurationFile, *session->splash);
    const int started = startSplashThread(*session, parent);
    // A splash whose thread never started has nothing to stop.
    if (session->thread) splash.session = std::move(session);
    return started;
}

int stopSplashScreen() {
    SplashState& splash = state();
    std::lock_guard<std::mutex> guard(splash.lock);
    if (!splash.session) return ZE_OK;
    int result = ZE_FAILED;
    try {
        result = stopSplashThread(*splash.session);
    } catch (const std::exception&) {
        ZE_LOG_ERROR("Exception catched while hiding splash screen.");
    }
    // A thread still running keeps its own reference to the screen.
    splash.session.reset();
    return result;
}

void setSplashProgress(double percent) {
    SplashState& splash = state();
    std::lock_guard<std::mutex> guard(splash.lock);
    if (splash.session && splash.session->splash->active)
        splash.session->splash->setProgress(percent, secondsSinceInit());
}

void setSplashProgressIncrement(double percent) {
    SplashState& splash = state();
    std::lock_guard<std::mutex> guard(splash.lock);
    if (splash.session && splash.session->splash->active) splash.session->splash->setProgressIncrement(percent);
}

void advanceSplashProgress() {
    SplashState& splash = state();
    std::lock_guard<std::mutex> guard(splash.lock);
    if (splash.session && splash.session->splash->active) splash.session->splash->advanceProgress();
}

}  // namespace ZE
