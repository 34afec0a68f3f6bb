#include "Coeur/Platform/zePlatformOffscreenGL.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>

namespace ZE {
namespace zePlatform {

namespace {

std::string eglFailure(const char* call) {
    char text[96];
    std::snprintf(text, sizeof text, "%s failed (EGL error 0x%04x)", call, unsigned(eglGetError()));
    return text;
}

}  // namespace

std::unique_ptr<zecOffscreenGLContext> zecOffscreenGLContext::create(std::string& error) {
    const auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) {
        error = "eglGetPlatformDisplayEXT is not available";
        return nullptr;
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        error = eglFailure("eglGetPlatformDisplayEXT");
        return nullptr;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        error = eglFailure("eglInitialize");
        return nullptr;
    }
    std::unique_ptr<zecOffscreenGLContext> context(new zecOffscreenGLContext);
    context->m_display = display;
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                       EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
                                       EGL_DEPTH_SIZE, 24, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    if (!eglChooseConfig(display, configAttributes, &config, 1, &configs) || configs < 1) {
        error = configs < 1 ? std::string("no EGL configuration renders desktop OpenGL into a pbuffer")
                            : eglFailure("eglChooseConfig");
        return nullptr;
    }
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
    release();
    if (m_context != nullptr) eglDestroyContext(m_display, m_context);
    if (m_surface != nullptr) eglDestroySurface(m_display, m_surface);
    // The display stays initialised: EGL shares it with every other user in the process.
}

bool zecOffscreenGLContext::makeCurrent() {
    return eglMakeCurrent(m_display, m_surface, m_surface, m_context) == EGL_TRUE;
}

void zecOffscreenGLContext::release() {
    if (isCurrent()) eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

bool zecOffscreenGLContext::isCurrent() const { return m_context != nullptr && eglGetCurrentContext() == m_context; }

}  // namespace zePlatform
}  // namespace ZE
