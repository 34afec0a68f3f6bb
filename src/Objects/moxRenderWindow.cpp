/*
 * Opens an Ogre render window, either inside a given native window or on its own, and keeps the
 * stored size and position in step with it. createOgreWindow checks the refresh rate against the
 * display modes, centres and shows the native parent, then passes the settings to Ogre as text
 * parameters and hands the result to the base class as its target. The size has to be set
 * beforehand, since creation reads m_width and m_height. Later size changes come in through
 * setSize, or through windowMovedOrResized when the native window has changed.
 */
#include "src/Objects/moxRenderWindow.h"

#include <exception>
#include <string>

#include <OgreRenderWindow.h>
#include <OgreRoot.h>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Input/zeInputManager.h"
#include "Coeur/Input/zeMickey.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/System/zeSystemInfo.h"
#include "src/moxContext.h"
#include "src/moxKeywords.h"

namespace MOX {

namespace {

namespace platform = ZE::zePlatform;

const char* const kWindowPrefix = "Kelvra/Core/Window/";
const char* const kSplashClassPart = "SPLASH";
const size_t kClassNameLength = 50;

const char* boolText(bool value) { return value ? "true" : "false"; }

}  // namespace

// Each axis is handled separately. A 1280 x 720 window on a 1920 x 1080 screen gets left 320 and
// top 180; a side as large as the screen or larger starts at 0, so the top-left corner never gets
// a negative position.
void centreOnScreen(int screenWidth, int screenHeight, int width, int height, int& left, int& top) {
    left = width < screenWidth ? (screenWidth - width) / 2 : 0;
    top = height < screenHeight ? (screenHeight - height) / 2 : 0;
}

moxcRenderWindow::moxcRenderWindow(moxcContext* context) : moxcRenderTarget(context) {}

moxcRenderWindow::~moxcRenderWindow() {
    // Without an Ogre window there is nothing to undo here, and the base destructor does the rest.
    if (!m_ogreWindow) return;
    // The viewports and the listener leave the Ogre window while it still exists.
    releaseViewports();
    removeListener();
    setBufferCount(0);
    // Root can be gone before this object at shutdown; then there is nothing left to ask for the
    // destruction.
    if (Ogre::Root* root = Ogre::Root::getSingletonPtr()) root->destroyRenderTarget(m_ogreWindow);
    // Both pointers name the same window and are cleared together, so the base destructor, which
    // runs next, does not meet a destroyed target.
    m_ogreWindow = nullptr;
    m_ogreTarget = nullptr;
}

const std::string& moxcRenderWindow::getClassName() const { return KW_RENDERWINDOW; }

int moxcRenderWindow::getClassID() const { return MOX_CLASS_RENDERWINDOW; }

int moxcRenderWindow::setSize(int width, int height) {
    // The size is stored even without an Ogre window, because createOgreWindow takes it from here.
    m_width = width;
    m_height = height;
    if (m_ogreWindow) m_ogreWindow->resize(static_cast<unsigned int>(width), static_cast<unsigned int>(height));
    return 0;
}

// Returns the refresh rate to use, or 0 when the modes are unknown or none comes close. If 75 Hz
// is not offered at this size and the closest mode has 60 Hz, the result is 60.
int moxcRenderWindow::checkDisplayMode(const std::vector<zesDisplayMode>* modes, const zesDisplayMode* current,
                                       int refreshRate) const {
    if (!modes) {
        ZE_LOG_ERROR("%s", moxPoolText("ERR_VALIDATEFULLSCREEN"));
        return 0;
    }
    if (ZE::testDisplayModeAmong(*modes, m_width, m_height, refreshRate)) return refreshRate;
    ZE_LOG_WARNING("%s: %dx%d %d Hz", moxPoolText("WARN_FULLSCREENMODEINCOMPATIBLE"), m_width, m_height, refreshRate);
    // The search works on copies: the closest size is only logged, and the window keeps its own
    // m_width and m_height.
    int width = m_width;
    int height = m_height;
    if (ZE::findClosestDisplayModeAmong(*modes, current, width, height, refreshRate) != 0) {
        ZE_LOG_ERROR("%s", moxPoolText("ERR_FULLSCREENNOMATCH"));
        return 0;
    }
    ZE_LOG_WARNING("%s: %dx%d %d Hz", moxPoolText("WARN_FULLSCREENCLOSEST"), width, height, refreshRate);
    return refreshRate;
}

// Needs m_window, m_threaded and the size to be set already, which is why createOgreWindow stores
// the handle and the flag first.
void moxcRenderWindow::placeNativeWindow() {
    int screenWidth = 0;
    int screenHeight = 0;
    platform::screenSize(screenWidth, screenHeight);
    int left = 0;
    int top = 0;
    centreOnScreen(screenWidth, screenHeight, m_width, m_height, left, top);
    // Positions are those of the client area: the window manager adds the frame.
    platform::placeWindow(m_window, left, top, m_width, m_height, !m_threaded);
    platform::showWindow(m_window);
}

void moxcRenderWindow::invalidateSplashWindows() {
    std::vector<zeWindowHandle> children;
    platform::enumerateChildWindows(m_window, children);
    for (zeWindowHandle child : children) {
        std::string className;
        // A child whose class name cannot be read is skipped, and the search goes on with the
        // next.
        if (!platform::getWindowClassName(child, className)) continue;
        // The match is case-sensitive and looks at the first 50 characters only, so the word must
        // lie wholly within them.
        if (className.substr(0, kClassNameLength).find(kSplashClassPart) != std::string::npos)
            platform::invalidateWindow(child);
    }
}

int moxcRenderWindow::createOgreWindow(zeWindowHandle window, int fsaa, int displayFrequency, bool vsync,
                                       bool threaded) {
    m_threaded = threaded;
    m_fsaa = fsaa;
    m_vsync = vsync;
    m_fullScreen = false;

    std::vector<zesDisplayMode> modes;
    zesDisplayMode current;
    // When the modes cannot be read, null goes to checkDisplayMode, which logs it and returns 0;
    // the window is still created.
    const bool known = platform::displayModes(modes, current);
    m_displayFrequency = checkDisplayMode(known ? &modes : nullptr, known ? &current : nullptr, displayFrequency);

    Ogre::NameValuePairList parameters;
    if (window) {
        m_window = window;
        placeNativeWindow();
        if (!threaded) invalidateSplashWindows();
        // Ogre takes the parent handle as decimal text. Without this entry it opens a top-level
        // window of its own.
        parameters["parentWindowHandle"] = std::to_string(window);
    }
    parameters["FSAA"] = std::to_string(m_fsaa);
    parameters["colourDepth"] = std::to_string(m_colourDepth);
    parameters["depthBuffer"] = boolText(m_depthBuffer);
    parameters["displayFrequency"] = std::to_string(m_displayFrequency);
    parameters["vsync"] = boolText(m_vsync);

    Ogre::Root* root = Ogre::Root::getSingletonPtr();
    Ogre::RenderWindow* created = nullptr;
    try {
        // Without a Root, created stays null and ends in the same failure return as an exception.
        // The name is made unique because Ogre refuses a second render target of the same name.
        if (root)
            created = root->createRenderWindow(ZE::makeUniqueName(kWindowPrefix, ""),
                                               static_cast<unsigned int>(m_width),
                                               static_cast<unsigned int>(m_height), false, &parameters);
    } catch (const std::exception& error) {
        ZE_LOG_ERROR("Error while creating RenderWindow: %s.", error.what());
    } catch (...) {
        ZE_LOG_ERROR("Error while creating RenderWindow");
    }
    if (!created) {
        ZE_LOG_ERROR("Could not create render window. Check parameters");
        return ZE::ZE_FAILED;
    }
    m_ogreWindow = created;
    // Gives the base class its target, which viewports, dumps and recording work on. Unlike the
    // render texture, no listener is installed here.
    setOgreTarget(created);
    return 0;
}

zeWindowHandle moxcRenderWindow::getWindowHandle() const {
    // The native parent takes precedence; Ogre is asked only for a window created without one.
    // With neither, the result is 0.
    if (m_window || !m_ogreWindow) return m_window;
    zeWindowHandle handle = 0;
    // Ogre writes through an untyped pointer, so handle must have exactly the type of the
    // platform's window attribute.
    m_ogreWindow->getCustomAttribute("WINDOW", &handle);
    return handle;
}

void moxcRenderWindow::getMetrics(unsigned int& width, unsigned int& height, unsigned int& colourDepth, int& left,
                                  int& top) const {
    width = height = colourDepth = 0;
    left = top = 0;
    if (!m_ogreWindow) return;
    unsigned int ogreDepth = 0;
    m_ogreWindow->getMetrics(width, height, ogreDepth, left, top);
    // The depth reported is the stored one that was requested at creation; Ogre's own value is
    // dropped.
    colourDepth = static_cast<unsigned int>(m_colourDepth);
}

// The base class's virtual form, which the recorder calls for the picture size; before creation it
// gives zeros.
void moxcRenderWindow::getMetrics(unsigned int& width, unsigned int& height, unsigned int& colourDepth) const {
    int left = 0, top = 0;
    getMetrics(width, height, colourDepth, left, top);
}

void moxcRenderWindow::windowMovedOrResized() {
    if (!m_ogreWindow) return;
    // Ogre's GL window follows its parent's size here, but fails an assertion when it
    // has no viewport; without one it is resized to the native client area directly.
    int x = 0, y = 0, width = 0, height = 0;
    // Both branches need a live window: the first lets Ogre read the parent's size, the second
    // reads it here. An empty client area, such as 0 x 0, is skipped and Ogre keeps its last size.
    if (m_ogreWindow->getNumViewports() > 0)
        m_ogreWindow->windowMovedOrResized();
    else if (m_window && platform::getClientRect(m_window, x, y, width, height) && width > 0 && height > 0)
        m_ogreWindow->resize(static_cast<unsigned int>(width), static_cast<unsigned int>(height));
    unsigned int metricsWidth = 0, metricsHeight = 0, depth = 0;
    // Read back from Ogre after the change, so the stored size and position are those Ogre
    // reports, not those last requested.
    getMetrics(metricsWidth, metricsHeight, depth, m_left, m_top);
    m_width = static_cast<int>(metricsWidth);
    m_height = static_cast<int>(metricsHeight);
}

// On the early error returns x and y are left untouched, so the caller must check the result
// before using them.
int moxcRenderWindow::getLocalCursorCoordinates(int& x, int& y) const {
    const zeWindowHandle handle = getWindowHandle();
    if (!handle) return ZE::ZE_NOT_INITIALIZED;
    ZE::zecInputManager* input = m_context ? m_context->getInputManager() : nullptr;
    // A missing mouse and a device of another class both end as null here and give ZE_FAILED.
    auto* mouse = input ? dynamic_cast<ZE::zecMickey*>(input->getDevice(ZE::ZE_INPUT_MOUSE)) : nullptr;
    if (!mouse) return ZE::ZE_FAILED;
    return mouse->getCursorPosition(handle, true, x, y);
}

}  // namespace MOX
