#pragma once

// The program's pixel-format numbers (0 to 25, 26 unknown; the numbering of
// scenario files, textures and the scene's shadow textures) and Ogre's pixel
// formats, in both directions.

#include <OgrePixelFormat.h>

namespace MOX {

// PF_UNKNOWN for a number outside 0 to 25.
Ogre::PixelFormat pixelFormatToOgre(int format);
// 26 for an Ogre format without a number.
int pixelFormatFromOgre(Ogre::PixelFormat format);

}  // namespace MOX
