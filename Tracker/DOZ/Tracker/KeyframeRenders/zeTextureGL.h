#pragma once
// An OpenGL texture with a client-side pixel buffer: lock to write the pixels,
// unlock to upload them. Needs a current OpenGL context for all its life.

#include <cstdint>
#include <vector>

namespace ZE {

class zecTextureGL {
public:
    // A texture of width x height in a GL pixel format (GL_RGB, GL_RGBA,
    // GL_LUMINANCE); ok is false when OpenGL could not make it.
    zecTextureGL(int32_t width, int32_t height, uint32_t format, bool& ok);
    ~zecTextureGL();
    zecTextureGL(const zecTextureGL&) = delete;
    zecTextureGL& operator=(const zecTextureGL&) = delete;

    // Redefines the storage; false when OpenGL refuses it.
    bool ChangeTexture(int32_t width, int32_t height, uint32_t format);
    // Binds the texture and hands out its pixel buffer (rows top first, packed);
    // null when already locked.
    uint8_t* lock();
    // Uploads the buffer; false when not locked.
    bool unlock();

    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    uint32_t Format() const { return m_format; }
    uint32_t Target() const { return m_target; }
    uint32_t Name() const { return m_name; }

private:
    int32_t m_width = 0, m_height = 0;
    uint32_t m_format = 0;
    uint32_t m_target = 0;
    uint32_t m_name = 0;
    std::vector<uint8_t> m_pixels;
    bool m_locked = false;
};

}  // namespace ZE
