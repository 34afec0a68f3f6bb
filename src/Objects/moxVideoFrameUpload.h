#pragma once

// Writing a video frame held in memory into the locked pixels of a texture:
// rows copied, 24-bit pixels widened to the texture's four-byte pixels, packed
// and planar YUV converted to colour or laid out as 8-bit planes for the YUV
// conversion program. Nothing is written past a destination row or the last
// destination row, and nothing is allocated.

#include <cstddef>
#include <cstdint>

namespace Ogre {
class PixelBox;
}

namespace ZE {
struct zesImage;
}

namespace MOX {

// The part of a frame that one upload reads.
struct moxsFrameRegion {
    const uint8_t* pixels = nullptr;
    int rowPixels = 0;  // pixels per stored row
    int rows = 0;  // stored rows
    // Bytes from one stored row to the next (YV12: of the luminance rows, the
    // chroma rows being half as long); 0 for rows without padding. A region
    // whose rows are shorter than their pixels is not read.
    size_t rowBytes = 0;
    int bitsPerPixel = 0;  // of the pixel format (15 is read as 16-bit pixels)
    int pixelFormat = 0;  // index of the 43 pixel-format names
    // Columns [firstColumn, endColumn) of rows [firstRow, endRow), rows
    // counted from the top of the stored picture.
    int firstColumn = 0;
    int endColumn = 0;
    int firstRow = 0;
    int endRow = 0;
    // Read the rows from endRow - 1 back to firstRow.
    bool flip = false;
    // Packed YUV goes to an 8-bit texture of twice the rows: the chroma of each
    // row in the upper half (U of pixel pair j at column j, its V at column
    // width / 2 + j), the luminance in the lower half.
    bool keepYuvPlanes = false;
};

// Writes the region into the destination, the first row read into the
// destination's top row.
void writeFrameRegion(const moxsFrameRegion& region, const Ogre::PixelBox& destination);

// Fills the whole destination with the picture (rows top first, three or four
// bytes blue, green, red[, x] per pixel) scaled to it by the nearest pixel; an 8-bit
// destination receives its luminance (with neutral chroma when it holds YUV planes).
void writeScaledPicture(const ZE::zesImage& picture, const Ogre::PixelBox& destination, bool yuvPlanes);

}  // namespace MOX
