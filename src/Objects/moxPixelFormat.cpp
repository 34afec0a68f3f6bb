/*
 * Translates between the program's pixel-format numbers and Ogre's formats through one table, read
 * by index in one direction and searched in the other.
 */
#include "src/Objects/moxPixelFormat.h"

#include "src/moxKeywords.h"

namespace MOX {

namespace {

// The position is the program's number, so the order must not change: entry 4 is PF_R8G8B8.
const Ogre::PixelFormat kOgreFormats[MOX_PIXEL_FORMAT_UNKNOWN] = {
    Ogre::PF_L8,           Ogre::PF_R5G6B5,       Ogre::PF_B5G6R5,        Ogre::PF_A1R5G5B5,
    Ogre::PF_R8G8B8,       Ogre::PF_B8G8R8,       Ogre::PF_X8R8G8B8,      Ogre::PF_X8B8G8R8,
    Ogre::PF_A8R8G8B8,     Ogre::PF_A8B8G8R8,     Ogre::PF_R8G8B8A8,      Ogre::PF_B8G8R8A8,
    Ogre::PF_FLOAT16_R,    Ogre::PF_FLOAT16_RGB,  Ogre::PF_FLOAT16_RGBA,  Ogre::PF_FLOAT32_R,
    Ogre::PF_FLOAT32_RGB,  Ogre::PF_FLOAT32_RGBA, Ogre::PF_FLOAT16_GR,    Ogre::PF_FLOAT32_GR,
    Ogre::PF_DEPTH,        Ogre::PF_DXT1,         Ogre::PF_DXT2,          Ogre::PF_DXT3,
    Ogre::PF_DXT4,         Ogre::PF_DXT5,
};

}  // namespace

Ogre::PixelFormat pixelFormatToOgre(int format) {
    // Both ends are checked because the number indexes the table directly.
    if (format < 0 || format >= MOX_PIXEL_FORMAT_UNKNOWN) return Ogre::PF_UNKNOWN;
    return kOgreFormats[format];
}

int pixelFormatFromOgre(Ogre::PixelFormat format) {
    // Searches from 0 upwards; the first match is the answer.
    for (int number = 0; number < MOX_PIXEL_FORMAT_UNKNOWN; ++number)
        if (kOgreFormats[number] == format) return number;
    return MOX_PIXEL_FORMAT_UNKNOWN;
}

}  // namespace MOX
