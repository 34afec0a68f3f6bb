#pragma once
// The OpenGL context that the GPU keyframe renderers draw with on the calling
// (tracker) thread: an offscreen one made on first use. Where none can be made
// the log says so once and the CPU plane renderer serves instead.

#include <functional>
#include <memory>
#include <string>

#include "Coeur/Platform/zePlatformCurrentGL.h"
#include "Coeur/Platform/zePlatformOffscreenGL.h"
#include "Tracker/DOZ/Tracker/KeyframeRenders/zeFramebufferGL.h"
#include "Tracker/DOZ/TrackerLite/zeKfRenderPlane.h"

namespace ZE {

class zecKfRenderContext {
public:
    using Maker = std::function<std::unique_ptr<zePlatform::zecOffscreenGLContext>(std::string& error)>;

    explicit zecKfRenderContext(Maker maker = zePlatform::zecOffscreenGLContext::create);
    ~zecKfRenderContext();
    zecKfRenderContext(const zecKfRenderContext&) = delete;
    zecKfRenderContext& operator=(const zecKfRenderContext&) = delete;

    // True when the context is current on the calling thread, made on the first
    // call; the context current before is not restored (see Scope). A context
    // that cannot be made or made current is logged once, and every later call is false.
    bool Acquire();
    bool Failed() const { return m_failed; }
    // A first Acquire made the context (the renderers that draw with it exist).
    bool IsMade() const { return m_context != nullptr; }
    // A framebuffer of this context (framebuffer objects are not shared between
    // contexts), for the triangle-identifier picture.
    zecFramebufferGL& Framebuffer() { return m_framebuffer; }

    // The calling thread's own.
    static zecKfRenderContext& ForThisThread();

    // For its life the context is current (acquired when asked); then the
    // context that was current before (a window's, say) is current again.
    class Scope {
    public:
        Scope(zecKfRenderContext& context, bool acquire) : m_acquired(acquire && context.Acquire()) {}
        ~Scope() { m_previous.restore(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        bool Acquired() const { return m_acquired; }

    private:
        const zePlatform::zecCurrentGLBinding m_previous;  // taken before the acquisition
        const bool m_acquired;
    };

private:
    Maker m_maker;
    std::unique_ptr<zePlatform::zecOffscreenGLContext> m_context;
    zecFramebufferGL m_framebuffer;
    bool m_failed = false;
};

// The GPU plane renderer when asked for and the context can be had (it is then
// current on the calling thread), else the CPU one.
std::unique_ptr<zecKfRenderPlane> zeCreateKfRenderPlane(bool useGpu,
                                                        zecKfRenderContext& context = zecKfRenderContext::ForThisThread());

}  // namespace ZE
