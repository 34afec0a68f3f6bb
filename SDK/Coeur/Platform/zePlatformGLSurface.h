#pragma once
// What a host hands the tracker to draw into (its "device context"): an X
// window drawn through GLX, or, where there is no display, an offscreen EGL
// pbuffer of a given size. Both give a desktop OpenGL compatibility context,
// so the fixed-function calls of a debug view work on either.

#include <memory>
#include <string>

#include "Coeur/Platform/zePlatformWindow.h"

namespace ZE {
namespace zePlatform {

// An OpenGL rendering context made for a surface; released when deleted.
class zecGLContext {
public:
    virtual ~zecGLContext() = default;
};

class zecGLSurface {
public:
    // One of our windows on the window system's display; null, with the reason, when GLX cannot draw it.
    static std::unique_ptr<zecGLSurface> forWindow(zeWindowHandle window, std::string& error);
    // A pbuffer of that size on Mesa's surfaceless platform; null, with the reason, when EGL offers none.
    static std::unique_ptr<zecGLSurface> offscreen(int width, int height, std::string& error);
    virtual ~zecGLSurface() = default;

    // A double-buffered RGBA context (24 colour bits, depth) for this surface; null, with the reason, when none can be made.
    virtual std::unique_ptr<zecGLContext> createContext(std::string& error) = 0;
    // The context current on the calling thread, drawing into this surface.
    virtual bool makeCurrent(zecGLContext& context) = 0;
    // No context current on the calling thread.
    virtual void releaseCurrent() = 0;
    // Shows the back buffer (nothing to show for a pbuffer).
    virtual void swapBuffers() = 0;
};

}  // namespace zePlatform
}  // namespace ZE
