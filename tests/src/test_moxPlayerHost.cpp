// A small host that drives the player core through its interface in threaded
// mode: the frame loop runs on a worker thread (which owns the window and the GL
// context), the test thread pauses, plays, stops and quits it while frames run.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Coeur/Log/zeStringPool.h"
#include "Coeur/Platform/zePlatformWindow.h"
#include "Coeur/System/zeFile.h"
#include "src/Managers/moxEventManager.h"
#include "src/moxPhysicsModule.h"
#include "src/Plugins/moxPluginManager.h"
#include "src/ScriptPlugins/moxScriptPluginModules.h"
#include "src/Objects/moxScene.h"
#include "src/moxContext.h"
#include "src/moxPlayerImpl.h"
#include "support/moxTestWorld.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"

namespace {

using namespace ZE::zePlatform;
using namespace std::chrono_literals;

// The six frame events of the context and of the scene, counted and, for the
// first frames, recorded in the order they came.
const int kFrameEvents = 6;
std::array<std::atomic<int>, kFrameEvents> g_contextCounts;
std::array<std::atomic<int>, kFrameEvents> g_sceneCounts;
std::mutex g_orderMutex;
std::vector<std::string> g_order;  // "C0".."C5", "S0".."S5"
const size_t kRecordedEvents = 200;

void record(const char* kind, int index) {
    std::lock_guard<std::mutex> guard(g_orderMutex);
    if (g_order.size() < kRecordedEvents) g_order.push_back(kind + std::to_string(index));
}

template <int N>
int countContextEvent() {
    ++g_contextCounts[N];
    record("C", N);
    return 0;
}

template <int N>
int countSceneEvent() {
    ++g_sceneCounts[N];
    record("S", N);
    return 0;
}

const MOX::moxPlainFunction kContextCounters[kFrameEvents] = {
    countContextEvent<0>, countContextEvent<1>, countContextEvent<2>,
    countContextEvent<3>, countContextEvent<4>, countContextEvent<5>};
const MOX::moxPlainFunction kSceneCounters[kFrameEvents] = {countSceneEvent<0>, countSceneEvent<1>, countSceneEvent<2>,
                                                            countSceneEvent<3>, countSceneEvent<4>, countSceneEvent<5>};

std::wstring g_nestedPath;
bool g_nestedLoadResult = true;

// The host's scenario loading: one scene, with counters on the frame events; a
// load asked for meanwhile is refused.
int hostLoad(MOX::moxcContext* context) {
    g_nestedLoadResult = MOX::getPlayerImpl()->loadScenario(g_nestedPath);
    context->createScene();
    MOX::moxcScene* scene = context->getCurrentScene();
    if (!scene) return -1;
    for (int i = 0; i < kFrameEvents; ++i) {
        // The context outlives its scenarios: its counters are hung on once.
        context->getEventManager()->removeFunction(MOX::MOX_CONTEXT_PREPROCESS + i, kContextCounters[i]);
        context->getEventManager()->addFunction(MOX::MOX_CONTEXT_PREPROCESS + i, kContextCounters[i], 0);
        scene->getEventManager()->addFunction(MOX::MOX_SCENE_PREPROCESS + i, kSceneCounters[i], 0);
    }
    return 0;
}

int contextFrames() { return g_contextCounts[5]; }
int sceneProcessed() { return g_sceneCounts[1]; }
int sceneRendered() { return g_sceneCounts[4]; }

// Waits until the context has run `more` frames beyond now; false after 30 s.
bool waitFrames(int more) {
    const int target = contextFrames() + more;
    return ZE::test::waitUntil([target] { return contextFrames() >= target; }, 30s);
}

// The host's own window procedure: counts the player's notifications (200, 200)
// and the close requests it hands on (100, 100).
std::atomic<int> g_hostNotified{0};
std::atomic<int> g_hostCloseRequests{0};
std::intptr_t hostProcedure(zeWindowHandle window, unsigned int message, std::uintptr_t wParam, std::intptr_t lParam) {
    if (message == ZE_WM_USER && wParam == 200 && lParam == 200) ++g_hostNotified;
    if (message == ZE_WM_USER && wParam == 100 && lParam == 100) ++g_hostCloseRequests;
    return defaultWindowProc(window, message, wParam, lParam);
}

zeWindowHandle createHostWindow(const char* caption) {
    MOX::test::keepGraphicsDriverLoaded();
    zesWindowDescription description;
    description.className = "KelvraHostTest";
    description.caption = caption;
    description.procedure = hostProcedure;
    return createWindow(description);
}

struct WorkerReport {
    bool created = false;
    bool initialized = false;
    bool initializedAgain = false;
    bool sameContextAfterSecondInitialize = false;
    bool loaded = false;
    bool missingLoadRefused = false;
    bool sceneKeptAfterMissingLoad = false;
    bool ran = false;
    bool initializedAfterClose = true;
    bool scriptPluginRegistered = false;
    int physicsUsersWhileRunning = 0;
    int physicsUsersAfterClose = -1;
    bool pluginModulesStarted = false;
};

TEST(PlayerHost, ThreadedLoopIsDrivenFromAnotherThread) {
    KELVRA_SKIP_WITHOUT_DISPLAY();
    ZE::test::LogCapture log;
    ZE::test::ScopedTempDir temp;
    ZE::test::writeWholeFile(temp.file("host.dpd"), "<kelvra><scene/></kelvra>");
    g_nestedPath = temp.wfile("nested.dpd");
    for (auto& count : g_contextCounts) count = 0;
    for (auto& count : g_sceneCounts) count = 0;
    g_order.clear();

    ASSERT_EQ(MOX::acquirePlayer(), 0);
    MOX::moxIPlayer* player = MOX::getPlayerImpl();
    player->setLoadCallback(hostLoad);

    WorkerReport report;
    std::promise<void> started;
    std::atomic<zeWindowHandle> workerWindow{0};
    g_hostNotified = 0;
    std::thread worker([&] {
        zeWindowHandle window = createHostWindow("Kelvra host test");
        workerWindow = window;
        report.created = window != 0;
        if (report.created) {
            report.initialized = player->initialize(window, true);
            MOX::moxcContext* context = MOX::getContext();
            report.scriptPluginRegistered =
                context && context->getPluginManager()->isPluginRegistered(MOX::kScriptPluginName);
            report.physicsUsersWhileRunning = MOX::physicsModuleUsers();
            report.pluginModulesStarted = MOX::trackingModuleUsers() > 0 && MOX::imageModuleUsers() > 0 &&
                                          MOX::barcodeModuleUsers() > 0;
            report.initializedAgain = player->initialize(window, true);
            report.sameContextAfterSecondInitialize = MOX::getContext() == context;
            report.loaded = player->loadScenario(temp.wfile("host.dpd"));
            MOX::moxcScene* scene = context ? context->getCurrentScene() : nullptr;
            report.missingLoadRefused = !player->loadScenario(temp.wfile("missing.dpd"));
            report.sceneKeptAfterMissingLoad = scene && context->getCurrentScene() == scene;
        }
        started.set_value();
        if (report.initialized) report.ran = player->run();
        player->close();
        report.initializedAfterClose = player->isInitialized();
        report.physicsUsersAfterClose = MOX::physicsModuleUsers();
        if (window) destroyWindow(window);
    });
    started.get_future().wait();
    ASSERT_TRUE(report.created);
    EXPECT_TRUE(report.initialized);
    EXPECT_TRUE(report.scriptPluginRegistered);
    EXPECT_EQ(report.physicsUsersWhileRunning, 1);
    EXPECT_TRUE(report.pluginModulesStarted);
    EXPECT_TRUE(report.initializedAgain);
    EXPECT_TRUE(report.sameContextAfterSecondInitialize);
    EXPECT_TRUE(report.loaded);
    EXPECT_FALSE(g_nestedLoadResult);
    EXPECT_EQ(log.listener.containing(ZE::ZE_LOG_ERROR, "Cannot load " + temp.file("nested.dpd") +
                                                            ", another scenario: " + temp.file("host.dpd") +
                                                            " is already on a loading state.").size(),
              1u);
    EXPECT_TRUE(report.missingLoadRefused);
    EXPECT_TRUE(report.sceneKeptAfterMissingLoad);

    if (report.loaded) {
        // 100 frames, each with the context's six events in order and the playing
        // scene's processing inside the context's PROCESS, its rendering inside RENDER.
        EXPECT_TRUE(waitFrames(100));
        std::vector<std::string> order;
        {
            std::lock_guard<std::mutex> guard(g_orderMutex);
            order = g_order;
        }
        ASSERT_GE(order.size(), 24u);
        const std::vector<std::string> frame = {"C0", "S0", "S1", "S2", "C1", "C2",
                                                "C3", "S3", "S4", "S5", "C4", "C5"};
        for (size_t i = 0; i + frame.size() <= order.size(); i += frame.size())
            EXPECT_EQ(std::vector<std::string>(order.begin() + i, order.begin() + i + frame.size()), frame) << i;

        // Paused: frames go on and the scene still renders, but processes nothing.
        EXPECT_TRUE(player->pause());
        EXPECT_TRUE(player->isPaused());
        int processed = sceneProcessed(), rendered = sceneRendered();
        EXPECT_TRUE(waitFrames(20));
        EXPECT_EQ(sceneProcessed(), processed);
        EXPECT_GT(sceneRendered(), rendered);

        // Played again: the scene resumes.
        EXPECT_TRUE(player->play());
        EXPECT_FALSE(player->isPaused());
        EXPECT_TRUE(waitFrames(20));
        EXPECT_GT(sceneProcessed(), processed);

        // Stopped: nothing is processed any more.
        EXPECT_TRUE(player->stop());
        processed = sceneProcessed();
        EXPECT_TRUE(waitFrames(20));
        EXPECT_EQ(sceneProcessed(), processed);
    }

    // The window is asked to close: in threaded mode the player stops its loop
    // and hands the request to the host's procedure; the host then closes it.
    g_hostCloseRequests = 0;
    if (!postMessage(workerWindow, ZE_WM_CLOSE, 0, 0)) {
        ADD_FAILURE() << "the host window is gone";
        player->requestQuit();
    }
    worker.join();
    EXPECT_EQ(g_hostCloseRequests, 1);
    EXPECT_GE(g_hostNotified, 1);
    EXPECT_EQ(log.listener.containing("WM_CLOSE message received.").size(), 1u);
    // Every frame ran whole.
    for (int i = 0; i < kFrameEvents; ++i) EXPECT_EQ(g_contextCounts[i], g_contextCounts[0]) << i;
    EXPECT_TRUE(report.ran);
    EXPECT_FALSE(report.initializedAfterClose);
    EXPECT_EQ(report.physicsUsersAfterClose, 0);
    EXPECT_EQ(MOX::getContext(), nullptr);
    EXPECT_EQ(log.listener.containing("[CLOSING] Enter normal closing steps.").size(), 1u);

    // A second close after the threaded one returns at once.
    log.listener.clear();
    player->close();
    EXPECT_EQ(log.listener.containing("Entering to player closing function.").size(), 1u);
    EXPECT_EQ(log.listener.containing("[CLOSING]").size(), 0u);
    MOX::releasePlayer();
}

TEST(PlayerHost, ThreadedCloseWithoutLoopDoesNotWaitAndAllowsAnotherInitialize) {
    KELVRA_SKIP_WITHOUT_DISPLAY();
    ZE::test::LogCapture log;
    ZE::test::ScopedTempDir temp;
    ZE::test::writeWholeFile(temp.file("host.dpd"), "<kelvra><scene/></kelvra>");
    // A message pool beside the scenario, and the scenario inside a zip archive.
    ZE::createFolderTree(temp.wfile("resources"));
    ZE::test::writeWholeFile(temp.file("resources/msgPoolORV.xml"),
                             "<messagepool><language value=\"en\" default=\"true\" current=\"true\">"
                             "<label id=\"ERR_HOSTTESTLABEL\" value=\"from beside the scenario\"/>"
                             "</language></messagepool>");
    ASSERT_EQ(ZE::test::runCommand("cd " + ZE::test::shellQuote(temp.path()) +
                                   " && /usr/bin/python3 -c \"import zipfile; zipfile.ZipFile('pack.zip', 'w')"
                                   ".writestr('inside.dpd', '<kelvra/>')\"").exitCode,
              0);
    // The project's rendering settings reach the context before its render window is
    // made (a hosted render window takes its size from the host's window).
    ZE::test::writeWholeFile(temp.file("project.ini"),
                             "<kelvra><settings><rendering width=\"640\" height=\"480\" vsync=\"false\" "
                             "fullscreenrefreshrate=\"75\" renderer=\"OpenGL*\"/></settings></kelvra>");
    g_nestedPath = temp.wfile("nested.dpd");
    ASSERT_EQ(MOX::acquirePlayer(), 0);
    MOX::moxIPlayer* player = MOX::getPlayerImpl();
    ASSERT_TRUE(player->openProjectFile(temp.wfile("project.ini")));
    player->setLoadCallback(hostLoad);
    struct Outcome {
        MOX::moxcRenderSettings settings;
        std::string poolText;
        bool archiveLoaded = false;
        bool archiveEntryMissingRefused = false;
        bool firstFrameRan = false;
        bool initializedAgain = false;
        bool frameAfterQuit = true;
    };
    auto closed = std::async(std::launch::async, [&] {
        Outcome outcome;
        zeWindowHandle window = createHostWindow("Kelvra host test, no loop");
        if (window && player->initialize(window, true) && player->loadScenario(temp.wfile("host.dpd"))) {
            outcome.settings = MOX::getContext()->currentSettings();
            outcome.poolText = MOX::getContext()->getMessagePool()->getText("ERR_HOSTTESTLABEL");
            outcome.archiveLoaded = player->loadScenario(temp.wfile("pack.zip/inside.dpd"));
            outcome.archiveEntryMissingRefused = !player->loadScenario(temp.wfile("pack.zip/other.dpd"));
            int frames = contextFrames();
            outcome.firstFrameRan = player->runOneFrame() && contextFrames() == frames + 1;
            // No run: the close must not wait for a loop.
            player->close();
            outcome.initializedAgain = player->initialize(window, true) && player->isInitialized() &&
                                       player->loadScenario(temp.wfile("host.dpd"));
            // After requestQuit a frame call still answers but runs no context frame.
            player->requestQuit();
            frames = contextFrames();
            outcome.frameAfterQuit = !player->runOneFrame() || contextFrames() != frames;
        }
        player->close();
        if (window) destroyWindow(window);
        return outcome;
    });
    if (closed.wait_for(60s) != std::future_status::ready) {
        ADD_FAILURE() << "close waited for a loop that never ran";
        std::_Exit(1);
    }
    Outcome outcome = closed.get();
    EXPECT_EQ(outcome.settings.width, 800);
    EXPECT_EQ(outcome.settings.fullScreenRefreshRate, 75);
    EXPECT_FALSE(outcome.settings.vsync);
    EXPECT_EQ(outcome.settings.renderer, "OpenGL*");
    EXPECT_EQ(outcome.poolText, "from beside the scenario");
    EXPECT_TRUE(outcome.archiveLoaded);
    EXPECT_TRUE(outcome.archiveEntryMissingRefused);
    EXPECT_TRUE(outcome.firstFrameRan);
    EXPECT_TRUE(outcome.initializedAgain);
    EXPECT_FALSE(outcome.frameAfterQuit);
    EXPECT_EQ(MOX::getContext(), nullptr);
    EXPECT_EQ(log.listener.containing("[CLOSING] Enter normal closing steps.").size(), 2u);
    MOX::releasePlayer();
}

// In direct mode a close that the window gets while the player starts up (the
// start-up pumps the messages) ends the start-up early; the program body's
// close then closes the player whole, and nothing touches what it removed.
TEST(PlayerHost, DirectCloseDuringStartUpClosesAfterTheStartUp) {
    KELVRA_SKIP_WITHOUT_DISPLAY();
    ZE::test::LogCapture log;
    ASSERT_EQ(MOX::acquirePlayer(), 0);
    MOX::moxIPlayer* player = MOX::getPlayerImpl();
    zeWindowHandle window = createHostWindow("Kelvra early close");
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(postMessage(window, ZE_WM_CLOSE, 0, 0));
    EXPECT_TRUE(player->initialize(window, false));
    EXPECT_EQ(log.listener.containing("WM_CLOSE message received.").size(), 1u);
    EXPECT_EQ(log.listener.containing("[CLOSING]").size(), 0u);
    EXPECT_NE(MOX::getContext(), nullptr);
    EXPECT_TRUE(isWindow(window)) << "the window stays until the player is closed";
    EXPECT_FALSE(player->loadScenario(L"/nowhere/s.dpd"));
    EXPECT_TRUE(player->run());
    player->close();
    EXPECT_EQ(log.listener.containing("[CLOSING] Enter normal closing steps.").size(), 1u);
    EXPECT_EQ(MOX::getContext(), nullptr);
    MOX::releasePlayer();
    if (isWindow(window)) destroyWindow(window);
    EXPECT_EQ(log.listener.containing(ZE::ZE_LOG_ERROR, "system call failed").size(), 0u);
}

// Loads asked for on several threads at once: one starts, every other one is
// refused as a load asked for during a load is. The load that started waits
// until all the others were refused.
const int kConcurrentLoaders = 8;
std::atomic<int> g_loadsRun{0};
std::atomic<int> g_loadsRefused{0};

int loadWaitingForTheOthers(MOX::moxcContext*) {
    ++g_loadsRun;
    for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
        if (g_loadsRefused == kConcurrentLoaders - 1) break;
        std::this_thread::sleep_for(1ms);
    }
    return 0;
}

TEST(PlayerHost, LoadsAskedForAtOnceRunOneAndRefuseTheOthers) {
    KELVRA_SKIP_WITHOUT_DISPLAY();
    ZE::test::LogCapture log;
    ZE::test::ScopedTempDir temp;
    ZE::test::writeWholeFile(temp.file("host.dpd"), "<kelvra><scene/></kelvra>");
    ASSERT_EQ(MOX::acquirePlayer(), 0);
    MOX::moxIPlayer* player = MOX::getPlayerImpl();
    zeWindowHandle window = createHostWindow("Kelvra host test, loads at once");
    ASSERT_NE(window, zeWindowHandle(0));
    ASSERT_TRUE(player->initialize(window, false));
    pumpMessages();
    player->setLoadCallback(loadWaitingForTheOthers);
    g_loadsRun = 0;
    g_loadsRefused = 0;

    std::atomic<bool> go{false};
    std::array<bool, kConcurrentLoaders> loaded{};
    std::vector<std::thread> loaders;
    for (int i = 0; i < kConcurrentLoaders; ++i) {
        loaders.emplace_back([&, i] {
            while (!go) std::this_thread::yield();
            loaded[i] = player->loadScenario(temp.wfile("host.dpd"));
            if (!loaded[i]) ++g_loadsRefused;
        });
    }
    go = true;
    for (std::thread& loader : loaders) loader.join();

    EXPECT_EQ(g_loadsRun, 1);
    EXPECT_EQ(std::count(loaded.begin(), loaded.end(), true), 1);
    EXPECT_EQ(log.listener
                  .containing(ZE::ZE_LOG_ERROR, "Cannot load " + temp.file("host.dpd") + ", another scenario: " +
                                                    temp.file("host.dpd") + " is already on a loading state.")
                  .size(),
              size_t(kConcurrentLoaders - 1));
    EXPECT_FALSE(MOX::getPlayerImpl()->isLoading());
    player->setLoadCallback(nullptr);
    player->close();
    destroyWindow(window);
    MOX::releasePlayer();
}

}  // namespace
