#pragma once
// Worlds for the player's tests: a context with Ogre and one current scene,
// either without any render system (SceneWorld) or initialised on a real X
// window with the GL render system (WindowWorld, needs a display).

#include "support/zeTestSupport.h"
#include <cstdint>
#include <memory>

#include "Coeur/Platform/zePlatformWindow.h"

namespace Ogre {
class DefaultHardwareBufferManager;
}

namespace MOX {

class moxcContext;
class moxcScene;

namespace test {

// The process-wide context with Ogre's root (no render system, no window; a
// software hardware-buffer manager stands in for the render system's), its
// managers, the class registry and one current scene "scene_0".
class SceneWorld {
public:
    SceneWorld();
    ~SceneWorld();
    SceneWorld(const SceneWorld&) = delete;
    SceneWorld& operator=(const SceneWorld&) = delete;

    moxcContext* context() const { return m_context; }
    moxcScene* scene() const;

private:
    moxcContext* m_context = nullptr;
    std::unique_ptr<Ogre::DefaultHardwareBufferManager> m_buffers;
};

// Under a display: an X window of 800x600 and the context initialised on it with
// the GL render system, one current scene. Without a display nothing is created
// (context() is null): tests call MOX_SKIP_WITHOUT_DISPLAY() first.
// Keeps Mesa's software driver loaded for the rest of the process (see the source).
void keepGraphicsDriverLoaded();

class WindowWorld {
public:
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 600;

    WindowWorld();
    ~WindowWorld();
    WindowWorld(const WindowWorld&) = delete;
    WindowWorld& operator=(const WindowWorld&) = delete;

    // False when the display, the window or the context's initialisation failed.
    bool ok() const { return m_ok; }
    ZE::zePlatform::zeWindowHandle window() const { return m_window; }
    moxcContext* context() const { return m_context; }
    moxcScene* scene() const;

    // Pumps the window's events and runs one context frame (which renders).
    void renderOneFrame();
    // The pixel of the window's contents at (x, y) as 0xRRGGBB; 0 while the window has no viewport.
    std::uint32_t readPixel(int x, int y) const;

private:
    ZE::zePlatform::zeWindowHandle m_window = 0;
    moxcContext* m_context = nullptr;
    bool m_ok = false;
};

}  // namespace test
}  // namespace MOX
