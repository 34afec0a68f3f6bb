/*
 * Keeps one framebuffer object with a colour and a depth renderbuffer, created on the first Bind
 * and given new storage only when the requested size differs from the last one. Release deletes
 * the names, then has Abandon zero the fields, so a later Bind starts afresh.
 */
#include "Tracker/DOZ/Tracker/KeyframeRenders/zeFramebufferGL.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

namespace ZE {

bool zecFramebufferGL::Bind(int32_t width, int32_t height) {
    if (m_framebuffer == 0) {
        glGenFramebuffers(1, &m_framebuffer);
        glGenRenderbuffers(1, &m_colour);
        glGenRenderbuffers(1, &m_depth);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    // The stored size is 0 x 0 after construction or Abandon, so the first non-zero size allocates
    // and attaches; repeating a size goes straight to the status check.
    if (m_width != width || m_height != height) {
        glBindRenderbuffer(GL_RENDERBUFFER, m_colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, m_depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colour);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_depth);
        m_width = width;
        m_height = height;
    }
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void zecFramebufferGL::Release() {
    if (m_framebuffer == 0 || glGetString(GL_VERSION) == nullptr) return;
    glDeleteFramebuffers(1, &m_framebuffer);
    glDeleteRenderbuffers(1, &m_colour);
    glDeleteRenderbuffers(1, &m_depth);
    Abandon();
}

void zecFramebufferGL::Abandon() {
    m_framebuffer = m_colour = m_depth = 0;
    m_width = m_height = 0;
}

}  // namespace ZE
