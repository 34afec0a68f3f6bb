/*
 * Queries both EGL and GLX for what the calling thread has current, and later rebinds from the
 * saved values. The constructor leaves an interface's handles null when it has no current context,
 * and restore() picks its branch from those nulls: GLX first, then EGL, else both are unbound. The
 * handles are borrowed, so the contexts and drawables must outlive this object.
 */
#include "Coeur/Platform/zePlatformCurrentGL.h"

#include <EGL/egl.h>
#include <GL/glx.h>

namespace ZE {
namespace zePlatform {

zecCurrentGLBinding::zecCurrentGLBinding() {
    if (EGLContext context = eglGetCurrentContext(); context != EGL_NO_CONTEXT) {
        m_eglContext = context;
        m_eglDisplay = eglGetCurrentDisplay();
        m_eglDraw = eglGetCurrentSurface(EGL_DRAW);
        m_eglRead = eglGetCurrentSurface(EGL_READ);
    }
    if (GLXContext context = glXGetCurrentContext(); context != nullptr) {
        m_glxContext = context;
        m_glxDisplay = glXGetCurrentDisplay();
        m_glxDraw = glXGetCurrentDrawable();
        m_glxRead = glXGetCurrentReadDrawable();
    }
}

void zecCurrentGLBinding::restore() const {
    if (m_glxContext != nullptr) {
        if (glXGetCurrentContext() != m_glxContext || glXGetCurrentDrawable() != m_glxDraw) {
            // An EGL context made current in the meantime is released before GLX binds its own.
            if (EGLContext other = eglGetCurrentContext(); other != EGL_NO_CONTEXT)
                eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            glXMakeContextCurrent(static_cast<Display*>(m_glxDisplay), m_glxDraw, m_glxRead,
                                  static_cast<GLXContext>(m_glxContext));
        }
        return;
    }
    if (m_eglContext != nullptr) {
        if (eglGetCurrentContext() != m_eglContext || eglGetCurrentSurface(EGL_DRAW) != m_eglDraw)
            eglMakeCurrent(m_eglDisplay, m_eglDraw, m_eglRead, m_eglContext);
        return;
    }
    if (eglGetCurrentContext() != EGL_NO_CONTEXT)
        eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    // Without a current context glXGetCurrentDisplay() returns null; the test keeps that null out
    // of the call.
    if (glXGetCurrentContext() != nullptr) glXMakeContextCurrent(glXGetCurrentDisplay(), None, None, nullptr);
}

}  // namespace zePlatform
}  // namespace ZE
