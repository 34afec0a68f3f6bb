#pragma once
// What the platform's offscreen OpenGL context and pbuffer surfaces share of
// EGL on Mesa's surfaceless platform (no window, no display).

#include <EGL/egl.h>

#include <string>

namespace ZE {
namespace zePlatform {

// "call failed (EGL error 0x....)" with EGL's last error.
std::string eglFailure(const char* call);

// The surfaceless display, initialised; EGL_NO_DISPLAY with the reason in `error`.
EGLDisplay surfacelessDisplay(std::string& error);

// A configuration drawing desktop OpenGL into pbuffers, 8 bits a colour and
// that many depth bits; false with the reason in `error`.
bool pbufferConfig(EGLDisplay display, int depthBits, EGLConfig& config, std::string& error);

}  // namespace zePlatform
}  // namespace ZE
