// The render window: the display-mode check of a creation, the centring on
// the screen, and, under a display, the Ogre window made inside
// our own X window.

#include <gtest/gtest.h>

#include <OgreRenderWindow.h>

#include <memory>
#include <vector>

#include "Coeur/Platform/zePlatformSystem.h"
#include "Coeur/Platform/zePlatformWindow.h"
#include "src/Objects/moxCamera.h"
#include "src/Objects/moxRenderWindow.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxViewport.h"
#include "src/moxContext.h"
#include "support/moxTestWorld.h"
#include "support/zeLogCapture.h"
#include "tests/src/Objects/moxTestObjects.h"

namespace MOX {
namespace {

namespace platform = ZE::zePlatform;

// 1280x1024 is listed at both 60 and 75, so a check for that size has two rates to choose from,
// while 50 and 56 belong to other sizes and must not be offered for it.
const std::vector<zesDisplayMode> kModes = {
    {1024, 768, 60}, {1280, 1024, 60}, {1280, 1024, 75}, {1920, 1080, 50}, {800, 600, 56},
};

// Each axis is half of what the screen leaves over: (1280 - 800) / 2 = 240 and (1024 - 600) / 2 =
// 212. The outputs start at -1, so a 0 in a result was written by the call.
TEST(moxRenderWindowModes, CentringOnTheScreen) {
    int left = -1, top = -1;
    centreOnScreen(1280, 1024, 800, 600, left, top);
    EXPECT_EQ(240, left);
    EXPECT_EQ(212, top);
    // (1280 - 1600) / 2 would give -160, which is held at 0. The other axis is worked out on its
    // own and stays at 212.
    centreOnScreen(1280, 1024, 1600, 600, left, top);  // wider than the screen: left edge
    EXPECT_EQ(0, left);
    EXPECT_EQ(212, top);
    centreOnScreen(1280, 1024, 1280, 1024, left, top);
    EXPECT_EQ(0, left);
    EXPECT_EQ(0, top);
}

// The check of a creation keeps, changes or drops the refresh rate, and says why.
TEST(moxRenderWindowModes, DisplayModeCheckOfACreation) {
    ZE::test::LogCapture log;
    test::SceneWorld world;
    moxcRenderWindow window(world.context());
    // Clearing the capture before the check ties the messages counted afterwards to this one call.
    auto rateAfter = [&](int rate, const std::vector<zesDisplayMode>* modes) {
        log.listener.clear();
        return window.checkDisplayMode(modes, nullptr, rate);
    };
    window.setSize(1280, 1024);

    EXPECT_EQ(75, rateAfter(75, &kModes));
    EXPECT_TRUE(log.listener.containing(ZE::ZE_LOG_WARNING, "").empty());

    // 85 is not listed for 1280x1024. Of its two rates 75 is 10 away and 60 is 25 away, so 75
    // comes back, together with one warning for the mismatch and one for the replacement.
    EXPECT_EQ(75, rateAfter(85, &kModes));
    EXPECT_EQ(1u, log.listener.containing(ZE::ZE_LOG_WARNING, moxPoolText("WARN_FULLSCREENMODEINCOMPATIBLE")).size());
    EXPECT_EQ(1u, log.listener.containing(ZE::ZE_LOG_WARNING, moxPoolText("WARN_FULLSCREENCLOSEST")).size());

    // A display that reports no refresh rate (Xvfb) offers its sizes at any rate.
    const std::vector<zesDisplayMode> withoutRates = {{1280, 1024, 0}};
    // A listed rate of 0 matches on the size alone, so the 60 asked for comes back unchanged.
    EXPECT_EQ(60, rateAfter(60, &withoutRates));
    EXPECT_TRUE(log.listener.containing(ZE::ZE_LOG_WARNING, "").empty());

    const std::vector<zesDisplayMode> none;
    // An empty list and a null list both give rate 0, but the logged errors differ: no matching
    // mode here, a failed validation for the null pointer below.
    EXPECT_EQ(0, rateAfter(60, &none));
    EXPECT_EQ(1u, log.listener.containing(ZE::ZE_LOG_ERROR, moxPoolText("ERR_FULLSCREENNOMATCH")).size());

    EXPECT_EQ(0, rateAfter(60, nullptr));
    EXPECT_EQ(1u, log.listener.containing(ZE::ZE_LOG_ERROR, moxPoolText("ERR_VALIDATEFULLSCREEN")).size());
    // The window's own size is never changed by the check.
    EXPECT_EQ(1280, window.getWidth());
    EXPECT_EQ(1024, window.getHeight());
}

// A creation that fails with -1 must leave the object empty, with a null Ogre window and handle 0.
// Asking for cursor coordinates then answers -7, the code a scene without Ogre gives as well.
TEST(moxRenderWindowModes, NoWindowWithoutOgre) {
    test::SceneWorld world;
    moxcRenderWindow window(world.context());
    EXPECT_EQ("renderwindow", window.getClassName());
    EXPECT_EQ(66, window.getClassID());
    EXPECT_EQ(-1, window.createOgreWindow(0, 0, 0, true, false));
    EXPECT_EQ(nullptr, window.getOgreWindow());
    EXPECT_EQ(0u, window.getWindowHandle());
    int x = 0, y = 0;
    EXPECT_EQ(-7, window.getLocalCursorCoordinates(x, y));
}

// ---------------------------------------------------------------------------
// Under a display

std::vector<unsigned int>* g_erased = nullptr;

// Records the handle of a window that is told to erase its background, then hands the message on,
// so the window behaves as with the default procedure. The list is reached through a global
// because a window procedure has no parameter for it; while the global is null nothing is
// recorded.
std::intptr_t countingProc(platform::zeWindowHandle window, unsigned int message, std::uintptr_t wParam,
                           std::intptr_t lParam) {
    if (message == platform::ZE_WM_ERASEBKGND && g_erased) g_erased->push_back(static_cast<unsigned int>(window));
    return platform::defaultWindowProc(window, message, wParam, lParam);
}

class WindowInDisplay : public ::testing::Test {
protected:
    // The world is built here, after the display check, and not as a plain member, because its
    // window needs a display.
    void SetUp() override {
        KELVRA_SKIP_WITHOUT_DISPLAY();
        world = std::make_unique<test::WindowWorld>();
        ASSERT_TRUE(world->ok());
        window = world->context()->getRenderWindow(0);
        ASSERT_NE(nullptr, window);
    }
    std::unique_ptr<test::WindowWorld> world;
    // Borrowed from the world's context, so it is valid only as long as the world is.
    moxcRenderWindow* window = nullptr;
};

TEST_F(WindowInDisplay, TheContextsWindowDrawsIntoTheX11Window) {
    EXPECT_EQ(world->window(), window->getWindowHandle());
    unsigned int width = 0, height = 0, depth = 0;
    int left = -1, top = -1;
    window->getMetrics(width, height, depth, left, top);
    EXPECT_EQ(800u, width);
    EXPECT_EQ(600u, height);
    EXPECT_EQ(window->getOgreWindow(), window->getOgreTarget());
    // find returns 0 only when the name begins with this prefix; what follows it is left open.
    EXPECT_EQ(0, window->getOgreWindow()->getName().find("Kelvra/Core/Window/"));
    EXPECT_FALSE(window->isFullScreen());
    int x = -1, y = -1;
    EXPECT_EQ(0, window->getLocalCursorCoordinates(x, y));  // through the system mouse
}

// As the player does it: the native window is resized, then the render window is told.
TEST_F(WindowInDisplay, ResizeFollowsTheNativeWindowWithAndWithoutViewports) {
    // The order matters: the X window takes its size first, the pump lets the resulting messages
    // be handled, and only then is the render window given the same size and told to follow.
    auto resizeTo = [&](int width, int height) {
        platform::placeWindow(world->window(), 0, 0, width, height, false);
        platform::pumpMessages();
        window->setSize(width, height);
        window->windowMovedOrResized();
    };
    resizeTo(640, 480);  // no viewport yet
    EXPECT_EQ(640, window->getWidth());
    EXPECT_EQ(480, window->getHeight());
    unsigned int width = 0, height = 0, depth = 0;
    // getWidth reads back the window's own size, getMetrics what Ogre has, so both are compared to
    // show that the resize got through to Ogre.
    window->getMetrics(width, height, depth);
    EXPECT_EQ(640u, width);
    EXPECT_EQ(480u, height);

    auto* camera = test::createIn<moxcCamera>(world->scene(), MOX_CLASS_CAMERA);
    moxcViewport* viewport = camera->createViewport(window, true);
    ASSERT_NE(nullptr, viewport);
    // With a viewport on the window the resize has to reach that too: its actual size in pixels
    // becomes the full 700x500.
    resizeTo(700, 500);
    EXPECT_EQ(700, window->getWidth());
    EXPECT_EQ(500, window->getHeight());
    EXPECT_EQ(700, viewport->getActualWidth());
    EXPECT_EQ(500, viewport->getActualHeight());
}

TEST_F(WindowInDisplay, SecondWindowIsCentredAndRepaintsTheSplash) {
    platform::zesWindowDescription description;
    description.className = "Kelvra2";
    description.width = 200;
    description.height = 100;
    const platform::zeWindowHandle native = platform::createWindow(description);
    ASSERT_NE(0u, native);
    // The description is reused from here on: the next two windows become children of the first
    // and get the counting procedure, and they differ from each other only in class name.
    description.parent = native;
    description.procedure = countingProc;
    description.className = "KelvraSPLASHScreen";
    const platform::zeWindowHandle splash = platform::createWindow(description);
    description.className = "KelvraOther";
    const platform::zeWindowHandle other = platform::createWindow(description);
    std::vector<unsigned int> erased;
    g_erased = &erased;
    // Creating the windows can cause erase messages of its own. They are pumped and dropped here,
    // so the list later holds only what createOgreWindow brings about.
    platform::pumpMessages();
    erased.clear();

    auto* camera = test::createIn<moxcCamera>(world->scene(), MOX_CLASS_CAMERA);
    moxcViewport* viewport = nullptr;
    {
        // The block ends the life of this window while the viewport, which was made by the scene's
        // camera, lives on and can be examined afterwards.
        moxcRenderWindow second(world->context());
        second.setSize(320, 240);
        ASSERT_EQ(0, second.createOgreWindow(native, 0, 0, false, false));
        platform::pumpMessages();
        EXPECT_EQ(native, second.getWindowHandle());
        // Exactly one entry is expected: the splash is erased once and the other child not at all.
        EXPECT_EQ(std::vector<unsigned int>{static_cast<unsigned int>(splash)}, erased);

        int screenWidth = 0, screenHeight = 0;
        ASSERT_TRUE(platform::screenSize(screenWidth, screenHeight));
        int expectedLeft = 0, expectedTop = 0;
        // The screen size depends on the display in use, so the expected position comes from the
        // helper whose numbers CentringOnTheScreen pins down.
        centreOnScreen(screenWidth, screenHeight, 320, 240, expectedLeft, expectedTop);
        int x = -1, y = -1, width = 0, height = 0;
        ASSERT_TRUE(platform::getClientRect(native, x, y, width, height));
        EXPECT_EQ(expectedLeft, x);
        EXPECT_EQ(expectedTop, y);
        EXPECT_EQ(320, width);
        EXPECT_EQ(240, height);
        unsigned int ogreWidth = 0, ogreHeight = 0, depth = 0;
        second.getMetrics(ogreWidth, ogreHeight, depth);
        EXPECT_EQ(320u, ogreWidth);
        viewport = camera->createViewport(&second, true);
        ASSERT_NE(nullptr, viewport);
        EXPECT_EQ(320, viewport->getActualWidth());
    }
    // The viewport of the going window was disabled and forgot it.
    EXPECT_EQ(nullptr, viewport->getRenderTarget());
    EXPECT_EQ(nullptr, viewport->getOgreViewport());
    EXPECT_FALSE(viewport->getEnabled());
    // Must be cleared before the windows go: countingProc can still be called while they are
    // destroyed, and the list it points to is a local of this test.
    g_erased = nullptr;
    (void)other;
    platform::destroyWindow(native);
    platform::pumpMessages();
    // The first window still renders after the second one went.
    world->renderOneFrame();
}

}  // namespace
}  // namespace MOX
