/*
 * Makes a desktop OpenGL context on a surfaceless EGL display. create builds the object step by
 * step, and leaves the context not current: the caller must call makeCurrent on the thread that
 * renders, and release there before another thread can take it.
 */
#include "Coeur/Platform/zePlatformOffscreenGL.h"

#include "Coeur/Platform/zePlatformEGL.h"

namespace ZE {
namespace zePlatform {

std::unique_ptr<zecOffscreenGLContext> zecOffscreenGLContext::create(std::string& error) {
    EGLDisplay display = surfacelessDisplay(error);
    if (display == EGL_NO_DISPLAY) return nullptr;
    // Owned from here on, so an early return below runs the destructor, which skips the handles
    // that are still null.
    std::unique_ptr<zecOffscreenGLContext> context(new zecOffscreenGLContext);
    context->m_display = display;
    EGLConfig config = nullptr;
    if (!pbufferConfig(display, 24, config, error)) return nullptr;
    // The bound API decides which kind of context eglCreateContext makes. The binding is per
    // thread, so it must precede that call on this thread.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        error = eglFailure("eglBindAPI");
        return nullptr;
    }
    // The renderers draw into framebuffer objects; the pbuffer only gives the context a drawable.
    const EGLint surfaceAttributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    context->m_surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
    if (context->m_surface == EGL_NO_SURFACE) {
        error = eglFailure("eglCreatePbufferSurface");
        return nullptr;
    }
    context->m_context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    if (context->m_context == EGL_NO_CONTEXT) {
        error = eglFailure("eglCreateContext");
        return nullptr;
    }
    return context;
}

zecOffscreenGLContext::~zecOffscreenGLContext() {
    if (m_display == nullptr) return;
    // EGL puts off destroying a context while it is current, so it is detached first.
    release();
    if (m_context != nullptr) eglDestroyContext(m_display, m_context);
    if (m_surface != nullptr) eglDestroySurface(m_display, m_surface);
    // The display stays initialised: EGL shares it with every other user in the process.
}

bool zecOffscreenGLContext::makeCurrent() {
    return eglMakeCurrent(m_display, m_surface, m_surface, m_context) == EGL_TRUE;
}

void zecOffscreenGLContext::release() {
    // The test leaves a different context that is current on this thread in place.
    if (isCurrent()) eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

bool zecOffscreenGLContext::isCurrent() const { return m_context != nullptr && eglGetCurrentContext() == m_context; }

}  // namespace zePlatform
}  // namespace ZE
