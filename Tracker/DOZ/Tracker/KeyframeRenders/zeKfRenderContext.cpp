/*
 * Decides whether keyframe planes are rendered on the GPU or the CPU. Acquire makes the context
 * through the maker when first needed and makes it current; the factory falls back to the CPU
 * renderer when Acquire returns false. A failure is final for the object, as m_failed ends later
 * calls at once.
 */
#include "Tracker/DOZ/Tracker/KeyframeRenders/zeKfRenderContext.h"

#include "Coeur/Base/zeLogSink.h"
#include "Tracker/DOZ/Tracker/KeyframeRenders/zeKfRenderPlaneGPU.h"
#include "Tracker/DOZ/TrackerLite/zeKfRenderPlaneCPU.h"

namespace ZE {

zecKfRenderContext::zecKfRenderContext(Maker maker) : m_maker(std::move(maker)) {}

zecKfRenderContext::~zecKfRenderContext() {
    // The framebuffer's names belong to this context: deleted in it, or gone with it.
    if (m_context && (m_context->isCurrent() || m_context->makeCurrent())) {
        m_framebuffer.Release();
    } else {
        m_framebuffer.Abandon();
    }
}

bool zecKfRenderContext::Acquire() {
    if (m_failed) return false;
    std::string error;
    if (!m_context) m_context = m_maker(error);
    if (m_context && (m_context->isCurrent() || m_context->makeCurrent())) return true;
    // Without a context the maker's own error text is kept for the log.
    if (m_context) error = "it cannot be made current";
    m_failed = true;
    m_context.reset();
    ZE_LOG_WARNING("Keyframe rendering: no offscreen OpenGL context (%s); the CPU plane renderer is used instead",
                   error.c_str());
    return false;
}

zecKfRenderContext& zecKfRenderContext::ForThisThread() {
    // One instance per thread, since a context is current on one thread at a time.
    thread_local zecKfRenderContext context;
    return context;
}

std::unique_ptr<zecKfRenderPlane> zeCreateKfRenderPlane(bool useGpu, zecKfRenderContext& context) {
    if (useGpu && context.Acquire()) return std::make_unique<zecKfRenderPlaneGPU>();
    return std::make_unique<zecKfRenderPlaneCPU>();
}

}  // namespace ZE
