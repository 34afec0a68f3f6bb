#pragma once
// The OpenGL context current on the calling thread, whichever interface made it
// current (GLX for a window, EGL for a pbuffer or an offscreen context), kept so
// that it can be made current again after another context was used.

namespace ZE {
namespace zePlatform {

class zecCurrentGLBinding {
public:
    // Takes the calling thread's current context and its drawables.
    zecCurrentGLBinding();

    // That context current again on the calling thread; with none taken, no
    // context is current afterwards.
    void restore() const;

private:
    void* m_eglDisplay = nullptr;
    void* m_eglDraw = nullptr;
    void* m_eglRead = nullptr;
    void* m_eglContext = nullptr;
    void* m_glxDisplay = nullptr;
    unsigned long m_glxDraw = 0, m_glxRead = 0;
    void* m_glxContext = nullptr;
};

}  // namespace zePlatform
}  // namespace ZE
