#pragma once

// The render target of the player's own window: the Ogre render window made
// inside the player's X window, sized and centred on the screen, with the
// full-screen display mode it was asked for checked against the display.

#include <string>
#include <vector>

#include "Coeur/Platform/zePlatformSystem.h"
#include "Coeur/Platform/zePlatformWindow.h"
#include "src/Objects/moxRenderTarget.h"

namespace Ogre {
class RenderWindow;
}

namespace MOX {

using ZE::zePlatform::zeWindowHandle;
using ZE::zePlatform::zesDisplayMode;

// The client area's top-left corner that centres width x height on the screen
// (0 on a side that does not fit).
void centreOnScreen(int screenWidth, int screenHeight, int width, int height, int& left, int& top);

class moxcRenderWindow : public moxcRenderTarget {
public:
    explicit moxcRenderWindow(moxcContext* context);
    ~moxcRenderWindow() override;

    const std::string& getClassName() const override;
    int getClassID() const override;

    int setSize(int width, int height);
    // Makes the Ogre window inside the native window: 0, or ZE_FAILED when Ogre made none.
    int createOgreWindow(zeWindowHandle window, int fsaa, int displayFrequency, bool vsync, bool threaded);
    zeWindowHandle getWindowHandle() const;
    // Ogre leaves the colour depth of a window made in a native one unset: the
    // depth the window was made with is reported.
    void getMetrics(unsigned int& width, unsigned int& height, unsigned int& colourDepth) const override;
    void getMetrics(unsigned int& width, unsigned int& height, unsigned int& colourDepth, int& left,
                    int& top) const;
    void windowMovedOrResized();
    // The cursor relative to the client area: ZE_NOT_INITIALIZED without window, ZE_FAILED without
    // mouse, else the mouse's result.
    int getLocalCursorCoordinates(int& x, int& y) const;
    // The display-mode check of a creation against the offered modes and the
    // current one (null: they could not be read): the refresh rate kept, changed
    // or dropped (0), and why, logged.
    int checkDisplayMode(const std::vector<zesDisplayMode>* modes, const zesDisplayMode* current,
                         int refreshRate) const;

    Ogre::RenderWindow* getOgreWindow() const { return m_ogreWindow; }
    bool isFullScreen() const { return m_fullScreen; }
    int getDisplayFrequency() const { return m_displayFrequency; }
    bool getVSync() const { return m_vsync; }
    int getFsaa() const { return m_fsaa; }
    int getColourDepth() const { return m_colourDepth; }
    int getWidth() const { return m_width; }
    int getHeight() const { return m_height; }
    int getLeft() const { return m_left; }
    int getTop() const { return m_top; }

private:
    void placeNativeWindow();
    void invalidateSplashWindows();

    Ogre::RenderWindow* m_ogreWindow = nullptr;
    bool m_fullScreen = false;
    int m_displayFrequency = 0;
    bool m_vsync = true;
    bool m_depthBuffer = true;
    int m_colourDepth = 32;
    int m_fsaa = 0;
    zeWindowHandle m_window = 0;
    int m_left = 0;
    int m_top = 0;
    int m_width = 800;
    int m_height = 600;
    bool m_threaded = false;
};

}  // namespace MOX
