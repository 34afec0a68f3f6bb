#pragma once
// An OpenGL framebuffer object with an RGBA colour and a depth buffer, made on
// first use and resized when asked for another size. It belongs to the context
// that was current when it was first bound.

#include <cstdint>

namespace ZE {

class zecFramebufferGL {
public:
    zecFramebufferGL() = default;
    ~zecFramebufferGL() { Release(); }
    zecFramebufferGL(const zecFramebufferGL&) = delete;
    zecFramebufferGL& operator=(const zecFramebufferGL&) = delete;

    // Binds it at width x height; false when the framebuffer is not complete.
    bool Bind(int32_t width, int32_t height);
    // Deletes the buffers while a context is current; nothing without one.
    void Release();
    // Forgets the buffers without deleting them (their context is gone).
    void Abandon();

private:
    uint32_t m_framebuffer = 0, m_colour = 0, m_depth = 0;
    int32_t m_width = 0, m_height = 0;
};

}  // namespace ZE
