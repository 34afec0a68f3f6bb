#include "support/moxTestWorld.h"

#include <OgreDefaultHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgrePixelFormat.h>
#include <OgreRenderWindow.h>

#include <cstdlib>

#include "Coeur/Platform/zePlatformLibrary.h"
#include "Coeur/System/zeFolders.h"
#include "src/Managers/moxResourceManager.h"
#include "src/Objects/moxScene.h"
#include "src/moxContext.h"

namespace MOX {
namespace test {

namespace zp = ZE::zePlatform;

SceneWorld::SceneWorld() {
    m_context = createContext();
    m_context->createOgreRoot();
    // Cameras and other renderables need buffers even without a render system.
    m_buffers.reset(new Ogre::DefaultHardwareBufferManager());
    // What the render system's start and the context's resource step do otherwise.
    Ogre::MaterialManager::getSingleton().initialise();
    std::wstring programFolder;
    ZE::getProgramFolder(programFolder);
    moxcResourceManager::initialize(programFolder);
    m_context->createManagers();
    m_context->registerObjectTypes();
    m_context->createScene();
}

SceneWorld::~SceneWorld() {
    // The buffers go after Ogre's root, which frees what it still holds through them.
    m_context->shutdown();
    m_buffers.reset();
    destroyContext();
}

moxcScene* SceneWorld::scene() const { return m_context->getCurrentScene(); }

// Mesa's software driver keeps memory that only its own globals point to. When
// GLX unloads it as Ogre closes its display, the leak checker of sanitizer
// builds reports that memory; one more reference keeps the driver loaded.
void keepGraphicsDriverLoaded() {
    static void* const driver = [] {
        ZE::zePlatform::zesLibraryError error;
        return ZE::zePlatform::openLibraryFile("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", error);
    }();
    (void)driver;
}

WindowWorld::WindowWorld() {
    if (!ZE::test::hasDisplay()) {
        return;
    }
    keepGraphicsDriverLoaded();
    zp::zesWindowDescription description;
    description.className = "Kelvra2";
    description.caption = "Kelvra test world";
    description.width = kWidth;
    description.height = kHeight;
    m_window = zp::createWindow(description);
    if (m_window == 0) {
        return;
    }
    zp::showWindow(m_window);
    zp::pumpMessages();
    m_context = createContext();
    m_context->currentSettings().width = kWidth;
    m_context->currentSettings().height = kHeight;
    if (m_context->initialize(m_window, m_window, false) != 0) {
        return;
    }
    m_context->createScene();
    m_ok = m_context->getCurrentScene() != nullptr;
}

WindowWorld::~WindowWorld() {
    if (m_context != nullptr) {
        m_context->shutdown();
        destroyContext();
    }
    if (m_window != 0) {
        zp::destroyWindow(m_window);
        zp::pumpMessages();
    }
}

moxcScene* WindowWorld::scene() const { return m_context != nullptr ? m_context->getCurrentScene() : nullptr; }

void WindowWorld::renderOneFrame() {
    zp::pumpMessages();
    if (m_context != nullptr) {
        m_context->frame();
    }
}

std::uint32_t WindowWorld::readPixel(int x, int y) const {
    Ogre::RenderWindow* window = m_context != nullptr ? m_context->getMainOgreWindow() : nullptr;
    // GL reads the window through its first viewport.
    if (window == nullptr || window->getNumViewports() == 0) {
        return 0;
    }
    std::uint32_t pixel = 0;
    const Ogre::Box box(static_cast<Ogre::uint32>(x), static_cast<Ogre::uint32>(y),
                        static_cast<Ogre::uint32>(x + 1), static_cast<Ogre::uint32>(y + 1));
    const Ogre::PixelBox destination(1, 1, 1, Ogre::PF_A8R8G8B8, &pixel);
    window->copyContentsToMemory(box, destination);
    return pixel & 0xFFFFFFu;
}

}  // namespace test
}  // namespace MOX
