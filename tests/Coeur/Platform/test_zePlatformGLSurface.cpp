// OpenGL surfaces of the tracker's debug window: an offscreen pbuffer that
// takes fixed-function drawing, a window of ours drawn through GLX, and the
// refusals of what cannot be drawn into.

#include <gtest/gtest.h>

#include <GL/gl.h>

#include "Coeur/Platform/zePlatformGLSurface.h"
#include "Coeur/Platform/zePlatformWindow.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

using zePlatform::zecGLSurface;

// Clears to a colour, draws a fixed-function quad over the left half, and reads both halves back.
void expectDrawing(zecGLSurface& surface, int width, int height) {
    std::string error;
    std::unique_ptr<zePlatform::zecGLContext> context = surface.createContext(error);
    ASSERT_NE(context, nullptr) << error;
    ASSERT_TRUE(surface.makeCurrent(*context));
    glViewport(0, 0, width, height);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, 0, height, -1, 1);
    glColor3f(1.0f, 0.0f, 0.0f);
    glBegin(GL_QUADS);
    glVertex2i(0, 0), glVertex2i(width / 2, 0), glVertex2i(width / 2, height), glVertex2i(0, height);
    glEnd();
    glFinish();
    unsigned char left[4] = {}, right[4] = {};
    glReadPixels(width / 4, height / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, left);
    glReadPixels(3 * width / 4, height / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, right);
    EXPECT_EQ(left[0], 255);
    EXPECT_EQ(left[2], 0);
    EXPECT_EQ(right[0], 0);
    EXPECT_EQ(right[2], 255);
    surface.swapBuffers();
    surface.releaseCurrent();
}

TEST(PlatformGLSurface, OffscreenSurfaceTakesFixedFunctionDrawing) {
    std::string error;
    std::unique_ptr<zecGLSurface> surface = zecGLSurface::offscreen(64, 32, error);
    ASSERT_NE(surface, nullptr) << error;
    expectDrawing(*surface, 64, 32);
}

TEST(PlatformGLSurface, WindowSurfaceTakesFixedFunctionDrawing) {
    KELVRA_SKIP_WITHOUT_DISPLAY();
    zePlatform::zesWindowDescription description;
    description.className = "KelvraGLSurfaceTest";
    description.width = 80;
    description.height = 60;
    const zePlatform::zeWindowHandle window = zePlatform::createWindow(description);
    ASSERT_NE(window, 0u);
    zePlatform::showWindow(window);
    zePlatform::pumpMessages();
    std::string error;
    std::unique_ptr<zecGLSurface> surface = zecGLSurface::forWindow(window, error);
    ASSERT_NE(surface, nullptr) << error;
    expectDrawing(*surface, 80, 60);
    surface.reset();
    zePlatform::destroyWindow(window);
}

TEST(PlatformGLSurface, NoWindowNoSurface) {
    std::string error;
    EXPECT_EQ(zecGLSurface::forWindow(0, error), nullptr);
    EXPECT_FALSE(error.empty());
    error.clear();
    // A window id that is none of ours.
    EXPECT_EQ(zecGLSurface::forWindow(0x7fffff0, error), nullptr);
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace ZE
