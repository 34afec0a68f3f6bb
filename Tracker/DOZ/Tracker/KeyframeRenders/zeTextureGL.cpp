/*
 * Fills one OpenGL texture from the CPU. The constructor generates the name and passes to
 * ChangeTexture, which looks the format up in a table, picks the target from the size and
 * allocates the storage; after that, lock and unlock bracket a rewrite of the pixels. m_locked
 * ties them together: while it is set, ChangeTexture and a second lock refuse. A name of 0 means
 * there is no texture, and ChangeTexture then refuses too, so an object that lost its texture
 * stays without one.
 */
#include "Tracker/DOZ/Tracker/KeyframeRenders/zeTextureGL.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include "Coeur/Geometry/zeGeometryReport.h"

namespace ZE {

namespace {

constexpr const char* kSource = "zeTextureGL.cpp";
constexpr const char* kChangeTexture = "zecTextureGL::ChangeTexture";

// One row per format a caller may pass. Pixels go up as unsigned bytes, so components is also the
// number of bytes per pixel that byteCount multiplies by.
struct PixelFormat {
    GLenum format;
    GLint internalFormat;
    int32_t components;
    const char* kind;
};

// Formats without an internal format of their own take one component (1).
constexpr PixelFormat kFormats[] = {
    {GL_COLOR_INDEX, 1, 1, "lum"},
    {GL_RED, 1, 1, "lum"},
    {GL_GREEN, 1, 1, "lum"},
    {GL_BLUE, 1, 1, "lum"},
    {GL_ALPHA, GL_ALPHA8, 1, "lum"},
    {GL_RGB, GL_RGB8, 3, "rgb"},
    {GL_RGBA, GL_RGBA8, 4, "rgba"},
    {GL_LUMINANCE, GL_LUMINANCE8, 1, "lum"},
    {GL_LUMINANCE_ALPHA, GL_LUMINANCE8_ALPHA8, 2, "luma"},
    {GL_BGR, GL_RGB8, 3, "bgr"},
    {GL_BGRA, GL_RGBA8, 4, "bgra"},
};

const PixelFormat* findFormat(uint32_t format) {
    for (const PixelFormat& entry : kFormats)
        if (entry.format == format) return &entry;
    return nullptr;
}

// Clearing the lowest set bit leaves 0 when it was the only one: 256 & 255 is 0, but 640 & 639 is
// 512. Zero would pass as well; ChangeTexture has refused sizes below 1 before it asks.
bool powerOfTwo(int32_t x) { return (x & (x - 1)) == 0; }

void drainErrors() {
    while (glGetError() != GL_NO_ERROR) {
    }
}

}  // namespace

zecTextureGL::zecTextureGL(int32_t width, int32_t height, uint32_t pixelFormat, bool usePixelBuffer, int32_t mode,
                           bool& ok)
    : m_width(width), m_height(height), m_usePixelBuffer(usePixelBuffer), m_mode(mode) {
    ok = false;
    // An error left by earlier OpenGL calls would otherwise be read below as a failure of
    // glGenTextures. OpenGL can hold several error flags and hands out one per call, hence the
    // loop.
    drainErrors();
    glGenTextures(1, &m_name);
    if (glGetError() != GL_NO_ERROR) {
        m_name = 0;
        return;
    }
    // A failed change does not end the construction: the pixel buffer is still generated, and the
    // result reaches ok on the last line.
    const bool changed = ChangeTexture(width, height, pixelFormat);
    if (usePixelBuffer) {
        glGenBuffers(1, &m_pixelBuffer);
        if (glGetError() != GL_NO_ERROR) {
            m_pixelBuffer = 0;
            deleteTexture();
            return;
        }
    }
    ok = changed;
}

zecTextureGL::~zecTextureGL() {
    deleteTexture();
    if (m_pixelBuffer != 0) glDeleteBuffers(1, &m_pixelBuffer);
}

void zecTextureGL::deleteTexture() {
    if (m_name != 0) glDeleteTextures(1, &m_name);
    m_name = 0;
}

bool zecTextureGL::ChangeTexture(int32_t width, int32_t height, uint32_t pixelFormat) {
    if (m_locked || m_name == 0 || width <= 0 || height <= 0) return false;
    m_width = width;
    m_height = height;
    const PixelFormat* entry = findFormat(pixelFormat);
    if (entry == nullptr) {
        ZE_GEOMETRY_REPORT(kSource, kChangeTexture, ZE_ASSERT_PARAMETER_CHECK, "ASS_VIDTEXTUREKINDINVALIDVALUE");
        return false;
    }
    m_pixelFormat = entry->format;
    m_internalFormat = entry->internalFormat;
    m_components = entry->components;
    m_kindName = entry->kind;
    // Internal format 1 marks the table rows without one of their own. One-component storage is
    // filled from red, so bytes sent up as GL_GREEN or GL_BLUE would leave it at 0.
    m_uploadFormat = entry->internalFormat == 1 ? GL_RED : entry->format;
    // One side that is no power of two is enough for a rectangle: 512 x 256 is a 2D texture, 640 x
    // 512 is not.
    const GLenum target = powerOfTwo(width) && powerOfTwo(height) ? GL_TEXTURE_2D : GL_TEXTURE_RECTANGLE;
    if (glGetError() != GL_NO_ERROR) return false;
    // A texture name keeps the target it was first bound to: another target takes a new name.
    if (m_target != 0 && m_target != target) {
        deleteTexture();
        glGenTextures(1, &m_name);
        if (glGetError() != GL_NO_ERROR) {
            m_name = 0;
            return false;
        }
    }
    m_target = target;
    // Assigning an empty vector frees the old pixels, where clear() would keep their capacity, so
    // old and new pixels are not held at the same time.
    if (!m_usePixelBuffer) m_pixels = std::vector<uint8_t>();
    std::vector<uint8_t> zeroed;
    if (m_mode == 0 || m_mode == 2) {
        zeroed.assign(byteCount(), 0);
    } else if (m_mode != 1) {
        ZE_GEOMETRY_REPORT(kSource, kChangeTexture, ZE_ASSERT_PARAMETER_CHECK, "ASS_VIDTEXTUREMODEINVALIDVALUE");
        return false;
    }
    glBindTexture(m_target, m_name);
    // Level 0 alone is defined, and the default minifying filter of a 2D texture expects mipmaps;
    // without this line the texture would be incomplete.
    glTexParameteri(m_target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(m_target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(m_target, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(m_target, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    // With an unpack buffer bound, glTexImage2D would take the pointer as an offset into that
    // buffer instead of client memory.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    // Rows are packed. Under the default alignment of 4, a row of 3 RGB pixels (9 bytes) would be
    // read as 12 and the image would shear.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // In mode 1 zeroed is empty and null goes in: the storage is allocated, but its content is
    // undefined.
    glTexImage2D(m_target, 0, m_internalFormat, width, height, 0, m_uploadFormat, GL_UNSIGNED_BYTE,
                 zeroed.empty() ? nullptr : zeroed.data());
    glPopClientAttrib();
    if (glGetError() != GL_NO_ERROR) {
        deleteTexture();
        return false;
    }
    // The zeros just uploaded become the client memory, so the first lock hands out the same
    // pixels the texture holds.
    if (!m_usePixelBuffer) m_pixels.swap(zeroed);
    return true;
}

uint8_t* zecTextureGL::lock() {
    if ((m_mode != 0 && m_mode != 2) || m_locked || m_name == 0) return nullptr;
    glBindTexture(m_target, m_name);
    if (!m_usePixelBuffer) {
        m_locked = true;
        return m_pixels.data();
    }
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, m_pixelBuffer);
    // Fresh storage on every lock lets the driver map at once instead of waiting for an earlier
    // upload that still reads the old one. The mapping is for writing only, and its old content is
    // gone.
    glBufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(byteCount()), nullptr, GL_STREAM_DRAW);
    auto* pixels = static_cast<uint8_t*>(glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY));
    if (pixels == nullptr) {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        return nullptr;
    }
    m_locked = true;
    return pixels;
}

bool zecTextureGL::unlock() {
    if ((m_mode != 0 && m_mode != 2) || !m_locked) return false;
    // Cleared before the upload, so that a lost mapping still leaves the texture ready for another
    // lock.
    m_locked = false;
    // Other code may have bound another texture since lock, so the binding is made again.
    glBindTexture(m_target, m_name);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    bool uploaded = true;
    if (m_usePixelBuffer) {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, m_pixelBuffer);
        // A mapping whose content was lost uploads nothing.
        uploaded = glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER) == GL_TRUE;
        // While the pixel buffer is bound, the null pointer means offset 0 in it. Unmapping has to
        // come first, as OpenGL may not read from a mapped buffer.
        if (uploaded)
            glTexSubImage2D(m_target, 0, 0, 0, m_width, m_height, m_uploadFormat, GL_UNSIGNED_BYTE, nullptr);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    } else {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glTexSubImage2D(m_target, 0, 0, 0, m_width, m_height, m_uploadFormat, GL_UNSIGNED_BYTE, m_pixels.data());
    }
    glPopClientAttrib();
    return uploaded;
}

}  // namespace ZE
