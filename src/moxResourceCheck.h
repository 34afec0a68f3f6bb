#pragma once

// Checks of a resource file's bytes before Ogre decodes them. Ogre's decoders
// trust what a file declares: an image header claiming a large size in a file
// of a few bytes is decoded into that size (gigabytes, the missing pixels
// made up), and a mesh cut short loads whatever follows in memory. A file
// whose bytes cannot hold what it declares is refused here instead.

#include <cstddef>
#include <string>

namespace MOX {

// Neither side of a decoded image may be longer (the GL render system's limit).
const unsigned int MOX_MAX_IMAGE_SIDE = 16384;

enum moxeResourceKind { MOX_RESOURCE_IMAGE, MOX_RESOURCE_MESH };

// The fault of the bytes of a file of the kind, or an empty text when they may
// go to Ogre. Images are told apart by their signature, whatever their
// extension (PNG, JPEG, BMP, DDS, PKM, KTX, ASTC, GIF, PSD, PGM, PPM, HDR, and
// TGA by a header its decoder would take); other images pass. Meshes are
// checked in the format version Ogre writes now ("[MeshSerializer_v1.100]");
// older versions pass.
std::string resourceFault(moxeResourceKind kind, const unsigned char* data, size_t size);

}  // namespace MOX
