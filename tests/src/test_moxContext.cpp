// The engine context: the process-wide instance, managers, scenes, frame
// events, Ogre's set-up (its log, the render-system choice) and the display
// operations on a real window.

#include <gtest/gtest.h>

#include <OgreLogManager.h>
#include <OgreRenderWindow.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreString.h>
#include <OgreViewport.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Coeur/Log/zeLogManager.h"
#include "Coeur/Platform/zePlatformWindow.h"
#include "Coeur/System/zeProfiler.h"
#include "Coeur/System/zeSystemInfo.h"
#include "Coeur/System/zeTimeBase.h"
#include "src/Managers/moxDownloadManager.h"
#include "src/Managers/moxEventManager.h"
#include "src/Managers/moxLoaderManager.h"
#include "src/Objects/moxRenderWindow.h"
#include "src/Objects/moxScene.h"
#include "src/moxComponentComManager.h"
#include "src/moxContext.h"
#include "src/moxCurrentScript.h"
#include "support/moxTestWorld.h"
#include "support/zeLogCapture.h"

namespace {

using MOX::moxcContext;
using MOX::moxcScene;
using MOX::test::SceneWorld;
using MOX::test::WindowWorld;

// Takes the engine context through its life: creation, initialisation, scenes, frames and
// shut-down. Tests hold the process-wide instance through createContext and destroyContext, or
// through SceneWorld and WindowWorld, whose scope ends that use. The context, time base, log
// manager and g_fired are shared by the whole process, so a test has to give back what it took.
// Window tests come last and skip without a display. This first test counts users: two creations
// return one address, the first release keeps it and the second deletes it.
TEST(Context, OneInstanceCountedByItsUsersWithTheTimeBase) {
    const bool timeBaseBefore = ZE::isTimeBaseInitialized();
    moxcContext* first = MOX::createContext();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, MOX::createContext());
    EXPECT_EQ(first, MOX::getContext());
    EXPECT_EQ("CONTEXT", first->getClassName());
    // The periods are checked just when this context set up the time base itself; one that was
    // already running may have others. The values are a tick of 1 ms and a frame of 20 ms, or 50
    // frames a second.
    if (!timeBaseBefore) {
        EXPECT_DOUBLE_EQ(0.001, ZE::tickPeriod());
        EXPECT_DOUBLE_EQ(0.02, ZE::framePeriod());
    }
    MOX::destroyContext();
    EXPECT_EQ(first, MOX::getContext());
    MOX::destroyContext();
    EXPECT_EQ(nullptr, MOX::getContext());
    // The context's last user takes the time base along, even if it was running before the test.
    EXPECT_FALSE(ZE::isTimeBaseInitialized());
    MOX::destroyContext();  // one too many: nothing happens
    EXPECT_EQ(nullptr, MOX::getContext());
}

// Users on several threads at once: while one holds the context they all share
// it; without one each new first user makes it again and the last one deletes it.
TEST(Context, UsersOnSeveralThreadsAreAllCounted) {
    const int kThreads = 8;
    // Runs create and destroy pairs on eight threads and returns how many creations went wrong. A
    // null expected value accepts any context, for the case where the instance may be made anew at
    // another address.
    auto onThreads = [&](int rounds, moxcContext* expected) {
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // Capturing by reference works because all threads are joined before the lambda
            // returns and its locals go.
            threads.emplace_back([&] {
                for (int i = 0; i < rounds; ++i) {
                    moxcContext* context = MOX::createContext();
                    // Failures are counted in an atomic and checked on the main thread after the
                    // joins, instead of asserting inside the threads.
                    if (context == nullptr || (expected != nullptr && context != expected)) ++wrong;
                    MOX::destroyContext();
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        return wrong.load();
    };
    moxcContext* held = MOX::createContext();
    ASSERT_NE(nullptr, held);
    // 8 x 500 = 4000 pairs. The user held by this thread keeps the count above zero, so every one
    // must see the same address.
    EXPECT_EQ(0, onThreads(500, held));
    EXPECT_EQ(held, MOX::getContext());
    MOX::destroyContext();
    EXPECT_EQ(nullptr, MOX::getContext());

    // Nobody holds the context now, so the count can fall to zero between any two of the 8 x 20 =
    // 160 pairs, and creation and deletion meet on different threads.
    EXPECT_EQ(0, onThreads(20, nullptr));
    EXPECT_EQ(nullptr, MOX::getContext());
    EXPECT_FALSE(ZE::isTimeBaseInitialized());
}

// The inner block ends the world's life before the last check, which needs the world's own use of
// the context released. Inside it the managers are checked twice: present after the set-up, null
// after an explicit shut-down.
TEST(Context, ManagersAreMadeAndReleasedWithTheShutDown) {
    {
        SceneWorld world;
        moxcContext* context = world.context();
        ASSERT_NE(nullptr, context->getEventManager());
        ASSERT_NE(nullptr, context->getLoaderManager());
        EXPECT_EQ("LOADER MANAGER", context->getLoaderManager()->getClassName());
        ASSERT_NE(nullptr, context->getDownloadManager());
        EXPECT_EQ("DOWNLOAD MANAGER", context->getDownloadManager()->getClassName());
        EXPECT_NE(nullptr, context->getStateManager());
        EXPECT_NE(nullptr, context->getResourceManager());
        EXPECT_NE(nullptr, context->getPluginManager());
        // The context hands out the process-wide profiler, not one of its own.
        EXPECT_EQ(ZE::zecProfiler::instance(), context->getProfiler());
        ASSERT_NE(nullptr, context->getCurrentScript());
        EXPECT_EQ(MOX::getCurrentScriptRecord(), context->getCurrentScript());
        // The record exists from the start, but no script is running yet.
        EXPECT_EQ(nullptr, context->getCurrentScript()->script);
        // Player mode: the channel's holder exists without a channel.
        ASSERT_NE(nullptr, MOX::getComponentChannel());
        EXPECT_EQ(nullptr, MOX::getComponentChannel()->manager);
        EXPECT_EQ(MOX::MOX_CONTEXT_EVENT_COUNT, context->getEventManager()->getEventCount());
        // An event's id is also its index in the name table, so the events have to be registered
        // in the order of the enumeration, from 0 to the count less one.
        for (int id = 0; id < MOX::MOX_CONTEXT_EVENT_COUNT; ++id) {
            EXPECT_EQ(MOX::kContextEventNames[id], context->getEventManager()->getEventName(id));
        }

        // The shut-down empties the context but does not delete it: the world still counts as a
        // user, so the getters below can be called and must answer null.
        context->shutdown();
        EXPECT_EQ(nullptr, context->getEventManager());
        EXPECT_EQ(nullptr, context->getLoaderManager());
        EXPECT_EQ(nullptr, context->getDownloadManager());
        EXPECT_EQ(nullptr, context->getCurrentScript());
        EXPECT_EQ(nullptr, context->getRoot());
        EXPECT_EQ(nullptr, context->getCurrentScene());
        EXPECT_EQ(nullptr, MOX::getCurrentScriptRecord());
        EXPECT_EQ(nullptr, MOX::getComponentChannel());
        // The class registry is emptied too, so the scene class can no longer be created.
        EXPECT_EQ(nullptr, context->createObject(33));
    }  // the world's own shut-down runs again on what is left: nothing
    EXPECT_EQ(nullptr, MOX::getContext());
}

// Both records have their own counts and work without a context, as here. A second acquisition
// returns the same record, and it goes with the last release.
TEST(Context, TheProcessWideRecordsAreCountedByTheirUsers) {
    MOX::moxsCurrentScript* record = MOX::acquireCurrentScript();
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(nullptr, record->script);
    EXPECT_EQ(nullptr, record->owner);
    EXPECT_EQ(record, MOX::acquireCurrentScript());
    MOX::releaseCurrentScript();
    EXPECT_EQ(record, MOX::getCurrentScriptRecord());
    MOX::releaseCurrentScript();
    EXPECT_EQ(nullptr, MOX::getCurrentScriptRecord());
    MOX::releaseCurrentScript();  // one too many: nothing happens

    // Acquiring reports success with 0, also when the channel is there already.
    ASSERT_EQ(0, MOX::acquireComponentChannel());
    ASSERT_EQ(0, MOX::acquireComponentChannel());
    MOX::releaseComponentChannel();
    EXPECT_NE(nullptr, MOX::getComponentChannel());
    MOX::releaseComponentChannel();
    EXPECT_EQ(nullptr, MOX::getComponentChannel());
}

// The number in a scene's name restarts once the scenes are destroyed, so the next one is scene_0
// again and not scene_2.
TEST(Context, ScenesAreNumberedFromZeroAfterEveryDestroy) {
    SceneWorld world;
    moxcContext* context = world.context();
    ASSERT_EQ(1, context->getSceneCount());
    moxcScene* first = context->getCurrentScene();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ("scene_0", first->getName());

    context->createScene();
    ASSERT_EQ(2, context->getSceneCount());
    moxcScene* second = context->getScene(1);
    EXPECT_EQ("scene_1", second->getName());
    EXPECT_EQ(second, context->getCurrentScene());  // a new scene makes itself current
    EXPECT_EQ(first, context->getScene(0));
    // An index outside the list, past the end or negative, gives null.
    EXPECT_EQ(nullptr, context->getScene(2));
    EXPECT_EQ(nullptr, context->getScene(-1));

    // Also drops the current scene, which would otherwise point to a deleted object.
    context->destroyScenes();
    EXPECT_EQ(0, context->getSceneCount());
    EXPECT_EQ(nullptr, context->getCurrentScene());
    context->createScene();
    ASSERT_EQ(1, context->getSceneCount());
    EXPECT_EQ("scene_0", context->getScene(0)->getName());
}

// A refused object gives -8 and leaves the current scene as it was.
TEST(Context, MakeCurrentSceneTakesScenesOnly) {
    SceneWorld world;
    moxcContext* context = world.context();
    moxcScene* first = world.scene();
    context->createScene();
    moxcScene* second = context->getCurrentScene();
    ASSERT_NE(first, second);

    // A scene is a kind of module but a module is not a scene, so this is the closest object that
    // must still be refused. Declared after the world, it is deleted before the context goes.
    std::unique_ptr<MOX::moxcObject> module(context->createObject(MOX::MOX_CLASS_MODULE));
    ASSERT_NE(nullptr, module);
    EXPECT_EQ(-8, context->makeCurrentScene(module.get()));
    EXPECT_EQ(-8, context->makeCurrentScene(nullptr));
    EXPECT_EQ(second, context->getCurrentScene());

    // A scene that is not the newest can be made current again.
    EXPECT_EQ(0, context->makeCurrentScene(first));
    EXPECT_EQ(first, context->getCurrentScene());
}

// The events recorded so far, oldest first. Shared by the tests below, each of which clears it
// before it fires anything.
std::vector<std::string> g_fired;
template <int Id>
int recordEvent() {
    // The handler takes no arguments, so the event's id has to come in as a template parameter:
    // each id gets a function of its own that knows its name.
    g_fired.push_back(MOX::kContextEventNames[Id]);
    if (Id == MOX::MOX_CONTEXT_CLOSING || Id == MOX::MOX_CONTEXT_CLOSED) {
        // Notes the number of scenes at the moment the event fires, which shows on which side of
        // their destruction it came.
        g_fired.back() += " scenes=" + std::to_string(MOX::getContext()->getSceneCount());
    }
    return 0;
}

TEST(Context, AFrameFiresTheSixFrameEventsInOrder) {
    SceneWorld world;
    MOX::moxcEventManager* events = world.context()->getEventManager();
    ASSERT_NE(nullptr, events);
    g_fired.clear();
    // Added in a scrambled order: the order of the frame is the events' own.
    events->addFunction(MOX::MOX_CONTEXT_POSTRENDER, &recordEvent<MOX::MOX_CONTEXT_POSTRENDER>, 0);
    events->addFunction(MOX::MOX_CONTEXT_PROCESS, &recordEvent<MOX::MOX_CONTEXT_PROCESS>, 0);
    events->addFunction(MOX::MOX_CONTEXT_RENDER, &recordEvent<MOX::MOX_CONTEXT_RENDER>, 0);
    events->addFunction(MOX::MOX_CONTEXT_PREPROCESS, &recordEvent<MOX::MOX_CONTEXT_PREPROCESS>, 0);
    events->addFunction(MOX::MOX_CONTEXT_PRERENDER, &recordEvent<MOX::MOX_CONTEXT_PRERENDER>, 0);
    events->addFunction(MOX::MOX_CONTEXT_POSTPROCESS, &recordEvent<MOX::MOX_CONTEXT_POSTPROCESS>, 0);
    // Nothing posts PLAY before the first frame, so its recorder stays silent there and the first
    // list has six names.
    events->addFunction(MOX::MOX_CONTEXT_PLAY, &recordEvent<MOX::MOX_CONTEXT_PLAY>, 0);

    EXPECT_EQ(0, world.context()->frame());
    const std::vector<std::string> frame = {"PREPROCESS", "PROCESS", "POSTPROCESS", "PRERENDER", "RENDER", "POSTRENDER"};
    EXPECT_EQ(frame, g_fired);

    // An event posted by name is collected on PREPROCESS and delivered on PROCESS
    // by the context's own handler, which was there before this test's.
    g_fired.clear();
    // Posting fires nothing by itself; the handler runs within the next frame.
    events->postEvent("PLAY");
    world.context()->frame();
    // PLAY stands before PROCESS because the context's handler on PROCESS runs first and delivers
    // it, and then this test's recorder notes PROCESS itself.
    const std::vector<std::string> posted = {"PREPROCESS", "PLAY", "PROCESS", "POSTPROCESS", "PRERENDER", "RENDER",
                                             "POSTRENDER"};
    EXPECT_EQ(posted, g_fired);
}

TEST(Context, AFrameRunsInsideTheTwoProfilerSections) {
    SceneWorld world;
    ZE::zecProfiler* profiler = world.context()->getProfiler();
    ASSERT_NE(nullptr, profiler);
    world.context()->frame();
    world.context()->frame();
    // The sections are nested: the inner one is looked up as a child of MAIN, and MAIN, directly
    // below the root, has depth 0.
    const ZE::zesProfilerNode* main = profiler->root().child("MAIN");
    ASSERT_NE(nullptr, main);
    // Two frames give two visits of one node, not two nodes.
    EXPECT_EQ(2, main->visits);
    EXPECT_EQ(0, main->depth);
    const ZE::zesProfilerNode* inner = main->child("MAIN - no profiler");
    ASSERT_NE(nullptr, inner);
    EXPECT_EQ(2, inner->visits);
    // Back at the root, which shows that a frame closes each section it opens.
    EXPECT_EQ(profiler->current(), &profiler->root());
}

// The recorder adds the scene count to both events: the world's one scene is still there at
// CLOSING and gone at CLOSED.
TEST(Context, ClosingTheScenarioFiresClosingBeforeAndClosedAfterTheScenesGo) {
    SceneWorld world;
    MOX::moxcEventManager* events = world.context()->getEventManager();
    g_fired.clear();
    events->addFunction(MOX::MOX_CONTEXT_CLOSING, &recordEvent<MOX::MOX_CONTEXT_CLOSING>, 0);
    events->addFunction(MOX::MOX_CONTEXT_CLOSED, &recordEvent<MOX::MOX_CONTEXT_CLOSED>, 0);
    world.context()->closeScenario();
    const std::vector<std::string> expected = {"CLOSING scenes=1", "CLOSED scenes=0"};
    EXPECT_EQ(expected, g_fired);
    EXPECT_EQ(nullptr, world.context()->getCurrentScene());
}

TEST(Context, OgreLogsOnlyThroughOurLogAsWarningsOfModuleOgre) {
    ZE::test::LogCapture log;
    ASSERT_EQ(0, log.result);
    ZE::test::RecordingListener ogreListener;
    // Adding the module name gives its number, which ties the listener to Ogre's messages.
    ZE::g_logManager->addListener(&ogreListener, ZE::g_logManager->addModuleName("OGRE"));
    // The capture begins before the world exists and ends after it is gone, so output from Ogre's
    // start and shut-down would be noticed as well.
    testing::internal::CaptureStdout();
    {
        SceneWorld world;
        Ogre::LogManager::getSingleton().logMessage("probe message", Ogre::LML_CRITICAL);
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    // The listener is a local variable and must leave the log manager before it is destroyed.
    ZE::g_logManager->removeListener(&ogreListener);

    EXPECT_EQ("", printed);
    const std::string expected = "OGRE : probe message, level " + std::to_string(static_cast<int>(Ogre::LML_CRITICAL));
    // Ogre's own level ends up as a number in the text; even a critical message arrives as a
    // warning, and exactly once.
    EXPECT_EQ(1u, ogreListener.containing(ZE::ZE_LOG_WARNING, expected).size());
}

// The platform default and the Direct3D names turn into a pattern for OpenGL, and other settings
// pass unchanged. Each resulting pattern is then matched against the name of the GL render system,
// as in "Open*Subsystem", where the star covers "GL Rendering ".
TEST(Context, RendererSettingsMapToTheGLRenderSystem) {
    const std::string gl = "OpenGL Rendering Subsystem";
    struct Case {
        const char* setting;
        const char* pattern;
        bool selectsGL;
    };
    const Case cases[] = {
        {"Platform Default", "*OpenGL*", true},
        {"*Direct3D9*", "*OpenGL*", true},
        {"Direct3D9 Rendering Subsystem", "*OpenGL*", true},
        {"OpenGL Rendering Subsystem", "OpenGL Rendering Subsystem", true},
        {"*GL*", "*GL*", true},
        {"Open*Subsystem", "Open*Subsystem", true},
        {"*opengl*", "*opengl*", false},  // the match is case-sensitive
        {"*Vulkan*", "*Vulkan*", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        const std::string pattern = moxcContext::rendererPattern(c.setting);
        EXPECT_EQ(c.pattern, pattern);
        // The last argument asks for a case-sensitive match, which is why "*opengl*" finds
        // nothing. The empty pattern does not match a name that has characters.
        EXPECT_EQ(c.selectsGL, Ogre::StringUtil::match(gl, pattern, true));
    }
}

TEST(Context, ARendererThatNothingMatchesFailsTheInitialisation) {
    ZE::test::LogCapture log;
    ASSERT_EQ(0, log.result);
    moxcContext* context = MOX::createContext();
    // The setting has to be in place before initialize, which picks the render system by it.
    context->currentSettings().renderer = "*Vulkan*";
    EXPECT_EQ(-8, context->initialize(0, 0, false));
    // The error names the pattern that found nothing, so a wrong setting can be seen in the log.
    EXPECT_EQ(1u, log.listener.containing(ZE::ZE_LOG_ERROR, ": *Vulkan*").size());
    EXPECT_EQ(0, context->getRenderWindowCount());
    EXPECT_EQ(0, context->shutdown());  // a failed initialisation still shuts down
    MOX::destroyContext();
}

// A SceneWorld has a context without a window. Asking for a render window then returns null and
// logs one error, and the calls that need a window answer without one: null, -8 or false.
TEST(Context, WithoutWindowNoRenderWindowIsMade) {
    ZE::test::LogCapture log;
    ASSERT_EQ(0, log.result);
    SceneWorld world;
    EXPECT_EQ(nullptr, world.context()->createRenderWindow(false));
    EXPECT_EQ(1u, log.listener.containing(ZE::ZE_LOG_ERROR, MOX::moxPoolText("ERR_CONTEXTNEEDWINDOW")).size());
    EXPECT_EQ(0, world.context()->getRenderWindowCount());
    EXPECT_EQ(nullptr, world.context()->getRenderWindow(0));
    // An arbitrary handle: with no render windows it cannot belong to one.
    EXPECT_EQ(-8, world.context()->windowMovedOrResized(12345));
    EXPECT_FALSE(world.context()->isFullScreen());
}

// Requested and current settings are separate records; a requested size shows up in the current
// ones after applying. This works with a null argument and without a window.
TEST(Context, ApplyingRenderSettingsTakesTheRequestedSize) {
    SceneWorld world;
    moxcContext* context = world.context();
    context->requestedSettings().width = 640;
    context->requestedSettings().height = 480;
    EXPECT_EQ(0, context->applyRenderSettings(nullptr));
    EXPECT_EQ(640, context->currentSettings().width);
    EXPECT_EQ(480, context->currentSettings().height);
    EXPECT_FALSE(context->currentSettings().fullScreen);
}

// Under a display.

TEST(ContextWindow, InitialisingOnAWindowMakesRenderWindowZeroOverIt) {
    // Comes before the world is made, because a WindowWorld opens a real window. The other window
    // tests start the same way.
    KELVRA_SKIP_WITHOUT_DISPLAY();
    WindowWorld world;
    // The world's constructor cannot return an error, so its result is asked for here, before
    // anything uses the window.
    ASSERT_TRUE(world.ok());
    moxcContext* context = world.context();
    ASSERT_NE(nullptr, context->getRoot()->getRenderSystem());
    EXPECT_EQ("OpenGL Rendering Subsystem", context->getRoot()->getRenderSystem()->getName());
    ASSERT_EQ(1, context->getRenderWindowCount());
    MOX::moxcRenderWindow* window = context->getRenderWindow(0);
    // Render window 0 and the main Ogre window are the same one, laid over the window the world
    // made and not over a new one.
    EXPECT_EQ(window->getOgreWindow(), context->getMainOgreWindow());
    EXPECT_EQ(world.window(), window->getWindowHandle());
    EXPECT_EQ(WindowWorld::kWidth, static_cast<int>(context->getMainOgreWindow()->getWidth()));
    EXPECT_EQ(WindowWorld::kHeight, static_cast<int>(context->getMainOgreWindow()->getHeight()));
    EXPECT_EQ(world.window(), context->getWindow());
    EXPECT_NE(nullptr, context->getOverlaySystem());

    EXPECT_EQ(0, context->windowMovedOrResized(world.window()));
    // A handle that belongs to no render window is refused with -8, while the right one gives 0.
    EXPECT_EQ(-8, context->windowMovedOrResized(world.window() + 1000));
    world.renderOneFrame();
}

TEST(ContextWindow, TheWorldReadsBackWhatTheWindowShows) {
    KELVRA_SKIP_WITHOUT_DISPLAY();
    WindowWorld world;
    ASSERT_TRUE(world.ok());
    Ogre::SceneManager* scene = world.scene()->getSceneManager();
    ASSERT_NE(nullptr, scene);
    Ogre::Camera* camera = scene->createCamera("probe camera");
    Ogre::RenderWindow* window = world.context()->getMainOgreWindow();
    // The second argument is the Z order. The band gets 101 and is drawn after this viewport, on
    // top of it.
    Ogre::Viewport* viewport = window->addViewport(camera, 100);
    viewport->setBackgroundColour(Ogre::ColourValue(1.0f, 0.0f, 0.0f));
    // Overlays are switched off so that nothing but the background colour reaches the pixels.
    viewport->setOverlaysEnabled(false);
    window->update(false);
    // Red at the top left corner, a band of blue at the bottom: rows are not flipped.
    Ogre::Viewport* band = window->addViewport(camera, 101, 0.0f, 0.9f, 1.0f, 0.1f);
    band->setBackgroundColour(Ogre::ColourValue(0.0f, 0.0f, 1.0f));
    band->setOverlaysEnabled(false);
    // False leaves out the buffer swap, so the frame just drawn is still there for readPixel.
    window->update(false);
    // Colours read back as 0xRRGGBB. Row 5 lies in the red part and the row 5 above the bottom
    // edge in the blue band; a flipped picture would swap the two.
    EXPECT_EQ(0xFF0000u, world.readPixel(3, 5));
    EXPECT_EQ(0x0000FFu, world.readPixel(3, WindowWorld::kHeight - 5));
    // The viewports refer to the camera, so they are removed before it is destroyed.
    window->removeViewport(101);
    window->removeViewport(100);
    scene->destroyCamera(camera);
}

TEST(ContextWindow, ToggleFullScreenTwiceComesBackToTheWindowedSize) {
    KELVRA_SKIP_WITHOUT_DISPLAY();
    WindowWorld world;
    ASSERT_TRUE(world.ok());
    moxcContext* context = world.context();
    ASSERT_FALSE(context->isFullScreen());

    EXPECT_EQ(0, context->toggleFullScreen());
    EXPECT_TRUE(context->isFullScreen());
    // The current settings follow the switch, while the requested ones keep the windowed size for
    // the way back.
    EXPECT_TRUE(context->currentSettings().fullScreen);
    // Lets the window messages of the switch be handled before the next one is asked for.
    ZE::zePlatform::pumpMessages();

    EXPECT_EQ(0, context->toggleFullScreen());
    EXPECT_FALSE(context->isFullScreen());
    EXPECT_FALSE(context->currentSettings().fullScreen);
    EXPECT_FALSE(context->requestedSettings().fullScreen);
    // The size to return to comes from the requested settings, which full screen must not have
    // overwritten.
    EXPECT_EQ(context->requestedSettings().width, context->currentSettings().width);
    EXPECT_EQ(context->requestedSettings().height, context->currentSettings().height);
    ZE::zePlatform::pumpMessages();
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // Asks the platform for the real client area, because the settings could be right while the
    // window kept its full-screen size.
    ASSERT_TRUE(ZE::zePlatform::getClientRect(world.window(), x, y, width, height));
    EXPECT_EQ(context->requestedSettings().width, width);
    EXPECT_EQ(context->requestedSettings().height, height);
    world.renderOneFrame();
}

TEST(ContextWindow, AModeTheDisplayLacksSwitchesToTheClosestOneWhenThereIsOne) {
    KELVRA_SKIP_WITHOUT_DISPLAY();
    ZE::test::LogCapture log;
    ASSERT_EQ(0, log.result);
    WindowWorld world;
    ASSERT_TRUE(world.ok());
    MOX::moxcRenderWindow* window = world.context()->getRenderWindow(0);
    // The starting mode is that of the window. These three are also written to:
    // findClosestDisplayMode puts the mode it finds into them, and the expected message is built
    // from that.
    int width = window->getWidth();
    int height = window->getHeight();
    int rate = window->getDisplayFrequency();
    bool offered = false;
    ASSERT_EQ(0, ZE::testDisplayMode(width, height, rate, offered));
    // When the display has this very mode, no replacement is looked for and there is nothing to
    // check here.
    if (offered) {
        GTEST_SKIP() << "the display offers " << width << "x" << height;
    }
    // Looked up before the switch, from the same starting mode, to know which of the two outcomes
    // to expect.
    const bool found = ZE::findClosestDisplayMode(width, height, rate) == 0;
    // Drops the messages of the set-up and of the lookup above, so the counts below cover just the
    // switch.
    log.listener.clear();

    // The switch must succeed in both outcomes; an unavailable mode leads to messages, not to a
    // failure.
    EXPECT_EQ(0, world.context()->toggleFullScreen());
    EXPECT_TRUE(world.context()->isFullScreen());
    const std::vector<std::string> messages = log.listener.messages();
    auto count = [&messages](const std::string& text) {
        // Compares whole messages, not parts of them, so the text for the closest mode has to
        // include its size and rate, in the form "800x600@60Hz".
        return std::count(messages.begin(), messages.end(), text);
    };
    // Logged in both outcomes, before the search for a replacement is known to have worked or not.
    EXPECT_EQ(1, count(MOX::moxPoolText("WARN_FULLSCREENMODEINCOMPATIBLE")));
    if (found) {
        // The display offers modes: the closest is taken.
        EXPECT_EQ(1, count(std::string(MOX::moxPoolText("WARN_FULLSCREENCLOSEST")) + " : " + std::to_string(width) +
                           "x" + std::to_string(height) + "@" + std::to_string(rate) + "Hz"));
    } else {
        // No usable mode (Xvfb reports none with a refresh rate): the switch goes on unchanged.
        EXPECT_EQ(1, count(MOX::moxPoolText("ERR_FULLSCREENNOMATCH")));
    }
    // Goes back to the window before the world is destroyed, so the display is not left in full
    // screen.
    EXPECT_EQ(0, world.context()->toggleFullScreen());
    EXPECT_FALSE(world.context()->isFullScreen());
}

}  // namespace
