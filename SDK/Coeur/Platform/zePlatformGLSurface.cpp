/*
 * Draws OpenGL through one interface with two implementations, GLX for a window and EGL for a
 * pbuffer. A factory picks the configuration and returns a surface; the surface makes contexts
 * from that same configuration, and makeCurrent binds one to the calling thread before any
 * drawing. Contexts and surfaces keep the display handle without owning it, so the display has to
 * outlive them. Failures to create something come back as null with a text in error.
 */
#include "Coeur/Platform/zePlatformGLSurface.h"

#include <GL/glx.h>

#include "Coeur/Platform/zePlatformEGL.h"
#include "Coeur/Platform/zePlatformX11.h"

namespace ZE {
namespace zePlatform {

namespace {

// ---- GLX on an X window ----

class zecGLXContext : public zecGLContext {
public:
    zecGLXContext(Display* display, GLXContext context) : m_display(display), m_context(context) {}
    ~zecGLXContext() override {
        // Only the calling thread's context can be released here. GLX puts off the destruction of
        // a context that is still current on another thread until it no longer is.
        if (glXGetCurrentContext() == m_context) glXMakeContextCurrent(m_display, None, None, nullptr);
        glXDestroyContext(m_display, m_context);
    }
    GLXContext handle() const { return m_context; }

private:
    Display* m_display;
    GLXContext m_context;
};

class zecGLXSurface : public zecGLSurface {
public:
    // Neither the display nor the window is owned: there is no destructor to close them, and the
    // window must exist as long as the surface is used.
    zecGLXSurface(Display* display, Window window, GLXFBConfig config)
        : m_display(display), m_window(window), m_config(config) {}

    std::unique_ptr<zecGLContext> createContext(std::string& error) override {
        // The null share list gives each context its own textures and display lists; True asks for
        // direct rendering.
        GLXContext context = glXCreateNewContext(m_display, m_config, GLX_RGBA_TYPE, nullptr, True);
        if (context == nullptr) {
            error = "glXCreateNewContext failed";
            return nullptr;
        }
        return std::make_unique<zecGLXContext>(m_display, context);
    }
    bool makeCurrent(zecGLContext& context) override {
        // A thread has the current context of one interface only: an EGL one (the
        // tracker's offscreen context, say) is released first.
        if (eglGetCurrentContext() != EGL_NO_CONTEXT)
            eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        // The cast is unchecked, so the context must come from createContext of a GLX surface, and
        // its configuration must be compatible with this window's.
        return glXMakeContextCurrent(m_display, m_window, m_window, static_cast<zecGLXContext&>(context).handle()) ==
               True;
    }
    void releaseCurrent() override { glXMakeContextCurrent(m_display, None, None, nullptr); }
    void swapBuffers() override { glXSwapBuffers(m_display, m_window); }

private:
    Display* m_display;
    Window m_window;
    GLXFBConfig m_config;
};

// ---- EGL pbuffer ----

class zecEGLContext : public zecGLContext {
public:
    zecEGLContext(EGLDisplay display, EGLContext context) : m_display(display), m_context(context) {}
    ~zecEGLContext() override {
        // Unbinds first, since EGL only marks a current context for deletion and frees it once it
        // is released.
        if (eglGetCurrentContext() == m_context)
            eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(m_display, m_context);
    }
    EGLContext handle() const { return m_context; }

private:
    EGLDisplay m_display;
    EGLContext m_context;
};

class zecEGLSurface : public zecGLSurface {
public:
    zecEGLSurface(EGLDisplay display, EGLConfig config, EGLSurface surface)
        : m_display(display), m_config(config), m_surface(surface) {}
    // The display stays initialised: EGL shares it with every other user in the process.
    ~zecEGLSurface() override { eglDestroySurface(m_display, m_surface); }

    std::unique_ptr<zecGLContext> createContext(std::string& error) override {
        // The bound API is state of the calling thread and starts as OpenGL ES, so desktop OpenGL
        // has to be bound before eglCreateContext.
        if (!eglBindAPI(EGL_OPENGL_API)) {
            error = eglFailure("eglBindAPI");
            return nullptr;
        }
        EGLContext context = eglCreateContext(m_display, m_config, EGL_NO_CONTEXT, nullptr);
        if (context == EGL_NO_CONTEXT) {
            error = eglFailure("eglCreateContext");
            return nullptr;
        }
        return std::make_unique<zecEGLContext>(m_display, context);
    }
    bool makeCurrent(zecGLContext& context) override {
        // As with GLX, the cast relies on the context having been made by an EGL surface.
        return eglMakeCurrent(m_display, m_surface, m_surface, static_cast<zecEGLContext&>(context).handle()) ==
               EGL_TRUE;
    }
    void releaseCurrent() override { eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }
    void swapBuffers() override {}

private:
    EGLDisplay m_display;
    EGLConfig m_config;
    EGLSurface m_surface;
};

}  // namespace

std::unique_ptr<zecGLSurface> zecGLSurface::forWindow(zeWindowHandle window, std::string& error) {
    Display* display = windowSystemDisplay();
    XWindowAttributes attributes;
    // The tests run left to right: XGetWindowAttributes raises an X error on a bad window, so it
    // is reached only for a handle that isWindow accepts.
    if (display == nullptr || window == 0 || !isWindow(window) || !XGetWindowAttributes(display, window, &attributes)) {
        error = "no window of ours on the display";
        return nullptr;
    }
    // Pairs of attribute and value, closed by None. The sizes are minimums: 8 bits each of red,
    // green and blue make the 24 colour bits, and a deeper depth buffer than 16 also qualifies.
    const int wanted[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                          GLX_DOUBLEBUFFER, True, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                          GLX_DEPTH_SIZE, 16, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, XScreenNumberOfScreen(attributes.screen), wanted, &count);
    if (configs == nullptr || count == 0) {
        if (configs != nullptr) XFree(configs);
        error = "GLX offers no double-buffered RGBA configuration";
        return nullptr;
    }
    // The configuration of the window's own visual: a window cannot change its visual.
    const VisualID visual = XVisualIDFromVisual(attributes.visual);
    GLXFBConfig chosen = nullptr;
    // GLX returns the list sorted by preference, so the first entry with the right visual is the
    // best usable one.
    for (int i = 0; i < count && chosen == nullptr; ++i) {
        int id = 0;
        if (glXGetFBConfigAttrib(display, configs[i], GLX_VISUAL_ID, &id) == Success && VisualID(id) == visual)
            chosen = configs[i];
    }
    // Frees the array only; the configuration handles belong to the display, so chosen stays
    // valid.
    XFree(configs);
    if (chosen == nullptr) {
        error = "GLX has no configuration for the window's visual";
        return nullptr;
    }
    return std::make_unique<zecGLXSurface>(display, Window(window), chosen);
}

std::unique_ptr<zecGLSurface> zecGLSurface::offscreen(int width, int height, std::string& error) {
    EGLDisplay display = surfacelessDisplay(error);
    EGLConfig config = nullptr;
    if (display == EGL_NO_DISPLAY || !pbufferConfig(display, 16, config, error)) return nullptr;
    // A width or height below 1 is raised to 1, so 0 by 480 gives a pbuffer of 1 by 480.
    const EGLint size[] = {EGL_WIDTH, width > 0 ? width : 1, EGL_HEIGHT, height > 0 ? height : 1, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display, config, size);
    if (surface == EGL_NO_SURFACE) {
        error = eglFailure("eglCreatePbufferSurface");
        return nullptr;
    }
    // From here the returned object owns the pbuffer and destroys it.
    return std::make_unique<zecEGLSurface>(display, config, surface);
}

}  // namespace zePlatform
}  // namespace ZE
