/*
 * Sets up EGL for rendering without a window: surfacelessDisplay() obtains and initialises the
 * display, which pbufferConfig() then needs to choose a configuration. Both turn a failed EGL call
 * into text through eglFailure().
 */
#include "Coeur/Platform/zePlatformEGL.h"

#include <EGL/eglext.h>

#include <cstdio>

namespace ZE {
namespace zePlatform {

std::string eglFailure(const char* call) {
    // eglGetError() also resets the stored error, so this must run before another EGL call and
    // only once per failure. Text beyond 95 characters is cut off.
    char text[96];
    std::snprintf(text, sizeof text, "%s failed (EGL error 0x%04x)", call, unsigned(eglGetError()));
    return text;
}

EGLDisplay surfacelessDisplay(std::string& error) {
    // The function belongs to an extension, so its address is looked up at run time and tested
    // before use.
    const auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) {
        error = "eglGetPlatformDisplayEXT is not available";
        return EGL_NO_DISPLAY;
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        error = eglFailure("eglGetPlatformDisplayEXT");
        return EGL_NO_DISPLAY;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        error = eglFailure("eglInitialize");
        return EGL_NO_DISPLAY;
    }
    return display;
}

bool pbufferConfig(EGLDisplay display, int depthBits, EGLConfig& config, std::string& error) {
    const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                             EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
                             EGL_DEPTH_SIZE, depthBits, EGL_NONE};
    EGLint configs = 0;
    if (!eglChooseConfig(display, wanted, &config, 1, &configs)) {
        error = eglFailure("eglChooseConfig");
        return false;
    }
    // eglChooseConfig succeeds even when nothing matches; config is then not set, and only the
    // count tells.
    if (configs < 1) {
        error = "no EGL configuration renders desktop OpenGL into a pbuffer";
        return false;
    }
    return true;
}

}  // namespace zePlatform
}  // namespace ZE
