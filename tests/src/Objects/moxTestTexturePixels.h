#pragma once
// Texture pixels for the copy tests: an engine texture made through a texture
// object with known bytes in it, and its bytes read back, level 0 of face 0,
// rows packed.

#include <OgreHardwarePixelBuffer.h>
#include <OgrePixelFormat.h>
#include <OgreTexture.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/Objects/moxTexture.h"

namespace MOX {
namespace test {

using TextureBytes = std::vector<uint8_t>;

// The bytes of the whole texture.
inline TextureBytes readTexture(const moxcTexture& texture) {
    Ogre::HardwarePixelBuffer& buffer = *texture.getOgreTexture()->getBuffer(0, 0);
    TextureBytes bytes(
        Ogre::PixelUtil::getMemorySize(buffer.getWidth(), buffer.getHeight(), buffer.getDepth(), buffer.getFormat()));
    buffer.blitToMemory(
        Ogre::PixelBox(buffer.getWidth(), buffer.getHeight(), buffer.getDepth(), buffer.getFormat(), bytes.data()));
    return bytes;
}

// Replaces the whole texture's bytes (as many as readTexture gives).
inline void writeTexture(const moxcTexture& texture, TextureBytes bytes) {
    Ogre::HardwarePixelBuffer& buffer = *texture.getOgreTexture()->getBuffer(0, 0);
    buffer.blitFromMemory(
        Ogre::PixelBox(buffer.getWidth(), buffer.getHeight(), buffer.getDepth(), buffer.getFormat(), bytes.data()));
}

// Bytes that differ from one to the next: seed, seed + step, ... modulo 256.
inline TextureBytes patternBytes(size_t count, unsigned seed, unsigned step) {
    TextureBytes bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(seed + step * i);
    return bytes;
}

// Creates the object's engine texture of that shape and Ogre format, filled
// with the pattern; the texture's bytes.
inline TextureBytes makeFilledTexture(moxcTexture& texture, unsigned width, unsigned height, unsigned depth,
                                      Ogre::PixelFormat format, unsigned seed, unsigned step = 1) {
    texture.setWidth(width);
    texture.setHeight(height);
    texture.setDepth(depth);
    texture.setFormat(pixelFormatFromOgre(format));
    if (texture.load() != 0) return {};
    TextureBytes bytes = patternBytes(readTexture(texture).size(), seed, step);
    writeTexture(texture, bytes);
    return readTexture(texture);
}

}  // namespace test
}  // namespace MOX
