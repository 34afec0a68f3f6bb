#pragma once
// A desktop OpenGL context with no window and no display (EGL on Mesa's
// surfaceless platform), for rendering into framebuffer objects on the thread
// that makes it current.

#include <memory>
#include <string>

namespace ZE {
namespace zePlatform {

class zecOffscreenGLContext {
public:
    // Null, with the reason in `error`, when EGL offers no such context here.
    static std::unique_ptr<zecOffscreenGLContext> create(std::string& error);
    ~zecOffscreenGLContext();
    zecOffscreenGLContext(const zecOffscreenGLContext&) = delete;
    zecOffscreenGLContext& operator=(const zecOffscreenGLContext&) = delete;

    // Current on the calling thread; false when EGL refuses.
    bool makeCurrent();
    // No context current on the calling thread any more (when this one was).
    void release();
    bool isCurrent() const;

private:
    zecOffscreenGLContext() = default;

    void* m_display = nullptr;
    void* m_context = nullptr;
    void* m_surface = nullptr;
};

}  // namespace zePlatform
}  // namespace ZE
