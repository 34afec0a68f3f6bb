#include "Tracker/DOZ/Tracker/KeyframeRenders/zeTextureGL.h"

#include <GL/gl.h>

#include <cstddef>

namespace ZE {

namespace {

std::size_t bytesPerPixel(uint32_t format) {
    switch (format) {
        case GL_RGBA:
        case GL_BGRA: return 4;
        case GL_RGB:
        case GL_BGR: return 3;
        case GL_LUMINANCE_ALPHA: return 2;
        default: return 1;
    }
}

}  // namespace

zecTextureGL::zecTextureGL(int32_t width, int32_t height, uint32_t format, bool& ok) : m_target(GL_TEXTURE_2D) {
    glGenTextures(1, &m_name);
    ok = m_name != 0 && ChangeTexture(width, height, format);
}

zecTextureGL::~zecTextureGL() {
    if (m_name != 0) glDeleteTextures(1, &m_name);
}

bool zecTextureGL::ChangeTexture(int32_t width, int32_t height, uint32_t format) {
    if (width <= 0 || height <= 0 || m_locked) return false;
    while (glGetError() != GL_NO_ERROR) {
    }
    glBindTexture(m_target, m_name);
    glTexParameteri(m_target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(m_target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(m_target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(m_target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const GLint internalFormat = bytesPerPixel(format) == 3 ? GL_RGB8 : GL_RGBA8;
    glTexImage2D(m_target, 0, internalFormat, width, height, 0, format, GL_UNSIGNED_BYTE, nullptr);
    if (glGetError() != GL_NO_ERROR) return false;
    m_width = width;
    m_height = height;
    m_format = format;
    m_pixels.resize(std::size_t(width) * std::size_t(height) * bytesPerPixel(format));
    return true;
}

uint8_t* zecTextureGL::lock() {
    if (m_locked || m_pixels.empty()) return nullptr;
    glBindTexture(m_target, m_name);
    m_locked = true;
    return m_pixels.data();
}

bool zecTextureGL::unlock() {
    if (!m_locked) return false;
    m_locked = false;
    glBindTexture(m_target, m_name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(m_target, 0, 0, 0, m_width, m_height, m_format, GL_UNSIGNED_BYTE, m_pixels.data());
    return true;
}

}  // namespace ZE
