#pragma once
// An OpenGL texture of 8-bit pixels that the CPU rewrites as a whole: lock to
// write the pixels, unlock to upload them, from client memory or through a
// pixel-unpack buffer object. Sizes that are powers of two make a 2D texture,
// others a rectangle texture (addressed in texels). Needs a current OpenGL
// context for all its life.

#include <cstdint>
#include <string>
#include <vector>

namespace ZE {

class zecTextureGL {
public:
    // Mode 0 or 2: a pixel buffer to lock and unlock; mode 1: none, lock and
    // unlock refuse. ok is false when OpenGL could not make the texture (or the
    // pixel-unpack buffer asked for), or the format or mode is not known.
    zecTextureGL(int32_t width, int32_t height, uint32_t pixelFormat, bool usePixelBuffer, int32_t mode, bool& ok);
    ~zecTextureGL();
    zecTextureGL(const zecTextureGL&) = delete;
    zecTextureGL& operator=(const zecTextureGL&) = delete;

    // Redefines the storage (zeroed pixels); false, reported for an unknown
    // format or mode, when it cannot be done.
    bool ChangeTexture(int32_t width, int32_t height, uint32_t pixelFormat);
    // Binds the texture and hands out room for all its pixels (rows top first,
    // packed); null in mode 1, when locked, or when the buffer cannot be mapped.
    uint8_t* lock();
    // Uploads what was written; false in mode 1, when not locked, or when the
    // mapped buffer's content was lost.
    bool unlock();

    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    bool UsesPixelBuffer() const { return m_usePixelBuffer; }
    int32_t Mode() const { return m_mode; }
    uint32_t Target() const { return m_target; }
    int32_t InternalFormat() const { return m_internalFormat; }
    uint32_t Format() const { return m_pixelFormat; }
    int32_t Components() const { return m_components; }
    const std::string& KindName() const { return m_kindName; }
    uint32_t Name() const { return m_name; }
    bool IsLocked() const { return m_locked; }

private:
    size_t byteCount() const { return size_t(m_width) * size_t(m_height) * size_t(m_components); }
    void deleteTexture();

    int32_t m_width = 0, m_height = 0;
    bool m_usePixelBuffer = false;
    int32_t m_mode = 0;
    uint32_t m_target = 0;
    int32_t m_internalFormat = 0;
    uint32_t m_pixelFormat = 0;
    // The format the pixels go up in: single bytes of a colour index or of
    // green or blue land in the one component as it is.
    uint32_t m_uploadFormat = 0;
    int32_t m_components = 0;
    std::string m_kindName;
    uint32_t m_name = 0;
    std::vector<uint8_t> m_pixels;  // client memory (modes 0 and 2 without a pixel buffer)
    uint32_t m_pixelBuffer = 0;     // the pixel-unpack buffer's name
    bool m_locked = false;
};

}  // namespace ZE
