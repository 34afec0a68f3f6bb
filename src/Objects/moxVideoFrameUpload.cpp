/*
 * Turns frames held in memory into the texels of an already locked Ogre pixel box. The box is
 * first reduced to byte steps and sizes, and the writers take their limits from these. One entry
 * point clips the requested region to the stored picture, settles the row step and then picks a
 * packed YUV, planar YUV or plain row writer by format and depth. The other entry point stretches
 * a blue, green, red picture over the whole box. Nothing is returned, so an unsupported
 * combination simply leaves the pixels unwritten; locking and unlocking stay with the caller.
 */
#include "src/Objects/moxVideoFrameUpload.h"

#include <OgrePixelFormat.h>

#include <algorithm>
#include <cstring>

#include "Coeur/Image/zeImage.h"

namespace MOX {

namespace {

// These are indexes into the pixel-format name table and are compared with the region's
// pixelFormat, so they must stay in step with that table's order.
const int kUyvy422 = 21;
const int kYuy2 = 39;
const int kYv12 = 40;

// The locked pixels as rows of bytes.
struct Destination {
    uint8_t* data;
    // Counts the visible pixels only; padding up to pitchBytes is not included.
    size_t rowBytes;  // bytes written per row at most
    size_t pitchBytes;  // from one row to the next
    int bytesPerPixel;
    int width;
    int height;

    uint8_t* row(int index) const { return data + static_cast<size_t>(index) * pitchBytes; }
};

// Ogre gives rowPitch in pixels, not bytes, hence the multiplication. A row of 640 four-byte
// pixels with a pitch of 704 gives rowBytes 2560 and pitchBytes 2816.
Destination destinationOf(const Ogre::PixelBox& box) {
    const int bytes = static_cast<int>(Ogre::PixelUtil::getNumElemBytes(box.format));
    const int width = static_cast<int>(box.getWidth());
    return {box.data, static_cast<size_t>(width) * bytes, box.rowPitch * bytes, bytes,
            width,    static_cast<int>(box.getHeight())};
}

uint8_t clampByte(int value) { return static_cast<uint8_t>(std::min(255, std::max(0, value))); }

// Video-range YUV to blue, green, red in the pixel's first three bytes.
void writeColour(uint8_t* pixel, int y, int u, int v) {
    // The factors are scaled by 256, and each sum adds 128 so that the shift by 8 rounds. With
    // neutral chroma (128), y = 16 gives 0, and y = 235 gives (65262 + 128) >> 8 = 255. Values
    // outside that range over- or undershoot, which is why the results are clamped.
    const int luminance = 298 * (y - 16);
    const int blueDifference = u - 128;
    const int redDifference = v - 128;
    pixel[0] = clampByte((luminance + 516 * blueDifference + 128) >> 8);
    pixel[1] = clampByte((luminance - 100 * blueDifference - 208 * redDifference + 128) >> 8);
    pixel[2] = clampByte((luminance + 409 * redDifference + 128) >> 8);
}

// The stored rows in the order they are read, and the destination row each goes to.
template <typename RowWriter>
void forEachRow(const moxsFrameRegion& region, const Destination& destination, RowWriter write) {
    // The shorter side limits the count. For rows 10 to 20 with flip, k = 0 reads row 19 and k = 9
    // reads row 10; if the destination has only 4 rows, rows 19 to 16 are read.
    const int count = std::min(region.endRow - region.firstRow, destination.height);
    for (int k = 0; k < count; ++k) {
        const int source = region.flip ? region.endRow - 1 - k : region.firstRow + k;
        write(source, k);
    }
}

void writePackedYuv(const moxsFrameRegion& region, const Destination& destination) {
    const bool uyvy = region.pixelFormat == kUyvy422;
    // Two neighbouring pixels share a four-byte group, so the columns are rounded down to whole
    // groups: columns 3 to 7 become groups 1 and 2, which are pixels 2 to 5.
    const int firstGroup = region.firstColumn / 2;
    const int groups = region.endColumn / 2 - firstGroup;
    const size_t sourceRowBytes = region.rowBytes;
    if (region.keepYuvPlanes) {
        // Chroma rows in the upper half, luminance rows in the lower half.
        const int half = destination.height / 2;
        const int chromaWidth = destination.width / 2;
        // Each group fills one column in both chroma halves and two luminance columns, so half the
        // destination width is the limit.
        const int usable = std::min(groups, chromaWidth);
        const int count = std::min(region.endRow - region.firstRow, half);
        for (int k = 0; k < count; ++k) {
            const int sourceRow = region.flip ? region.endRow - 1 - k : region.firstRow + k;
            const uint8_t* group = region.pixels + static_cast<size_t>(sourceRow) * sourceRowBytes + 4 * firstGroup;
            uint8_t* chroma = destination.row(k);
            uint8_t* luminance = destination.row(half + k);
            for (int j = 0; j < usable; ++j, group += 4) {
                // UYVY stores U, Y0, V, Y1 and YUY2 stores Y0, U, Y1, V, so the two differ only in
                // which byte of the group is taken.
                chroma[j] = uyvy ? group[0] : group[1];
                chroma[chromaWidth + j] = uyvy ? group[2] : group[3];
                luminance[2 * j] = uyvy ? group[1] : group[0];
                luminance[2 * j + 1] = uyvy ? group[3] : group[2];
            }
        }
        return;
    }
    // The colour path advances 8 bytes per pixel pair and writes an opaque fourth byte, so it
    // needs four-byte pixels.
    if (destination.bytesPerPixel != 4) return;
    const int usable = std::min(groups, destination.width / 2);
    forEachRow(region, destination, [&](int sourceRow, int k) {
        const uint8_t* group = region.pixels + static_cast<size_t>(sourceRow) * sourceRowBytes + 4 * firstGroup;
        uint8_t* pixel = destination.row(k);
        for (int j = 0; j < usable; ++j, group += 4, pixel += 8) {
            const int y0 = uyvy ? group[1] : group[0];
            const int y1 = uyvy ? group[3] : group[2];
            const int u = uyvy ? group[0] : group[1];
            const int v = uyvy ? group[2] : group[3];
            writeColour(pixel, y0, u, v);
            writeColour(pixel + 4, y1, u, v);
            pixel[3] = 255;
            pixel[7] = 255;
        }
    });
}

void writeYv12(const moxsFrameRegion& region, const Destination& destination) {
    if (destination.bytesPerPixel != 4) return;
    const size_t lumaStep = region.rowBytes;
    const size_t chromaStep = lumaStep / 2;
    const uint8_t* vPlane = region.pixels + lumaStep * static_cast<size_t>(region.rows);
    // The V plane follows the luminance and the U plane follows V. Each chroma plane takes a
    // quarter of the luminance bytes: with a step of 640 and 480 rows, V starts at 307200 and U at
    // 384000.
    const uint8_t* uPlane = vPlane + lumaStep * static_cast<size_t>(region.rows) / 4;
    const int columns = std::min(region.endColumn - region.firstColumn, destination.width);
    forEachRow(region, destination, [&](int sourceRow, int k) {
        const uint8_t* luma = region.pixels + static_cast<size_t>(sourceRow) * lumaStep;
        const size_t chromaRow = static_cast<size_t>(sourceRow / 2) * chromaStep;
        uint8_t* pixel = destination.row(k);
        for (int c = 0; c < columns; ++c, pixel += 4) {
            const int x = region.firstColumn + c;
            // One chroma sample covers a 2 x 2 block. Using the absolute column x keeps the
            // pairing right when the region starts at an odd column: row 3, column 5 reads chroma
            // row 1, column 2.
            writeColour(pixel, luma[x], uPlane[chromaRow + x / 2], vPlane[chromaRow + x / 2]);
            pixel[3] = 255;
        }
    });
}

void writeRows(const moxsFrameRegion& region, const Destination& destination) {
    const int bits = region.bitsPerPixel == 15 ? 16 : region.bitsPerPixel;
    const int sourceBytes = bits / 8;
    // Rows can only be copied when a pixel fills whole bytes; a 12-bit depth, for example, stops
    // here.
    if (bits % 8 != 0 || sourceBytes == 0) return;
    const size_t sourceRowBytes = region.rowBytes;
    const int columns = std::min(region.endColumn - region.firstColumn, destination.width);
    if (columns <= 0) return;
    const bool widen = sourceBytes == 3 && destination.bytesPerPixel == 4;
    // Apart from widening three bytes to four, no depth conversion is done; source and destination
    // pixels must have equal size.
    if (!widen && sourceBytes != destination.bytesPerPixel) return;
    forEachRow(region, destination, [&](int sourceRow, int k) {
        const uint8_t* source =
            region.pixels + static_cast<size_t>(sourceRow) * sourceRowBytes + region.firstColumn * sourceBytes;
        uint8_t* target = destination.row(k);
        if (!widen) {
            std::memcpy(target, source, static_cast<size_t>(columns) * sourceBytes);
            // Leaves only the lambda, so the next row is still copied.
            return;
        }
        for (int c = 0; c < columns; ++c, source += 3, target += 4) {
            target[0] = source[0];
            target[1] = source[1];
            target[2] = source[2];
            target[3] = 255;
        }
    });
}

}  // namespace

void writeFrameRegion(const moxsFrameRegion& asked, const Ogre::PixelBox& box) {
    if (asked.pixels == nullptr || box.data == nullptr) return;
    // Nothing is read outside the stored picture either.
    moxsFrameRegion region = asked;
    // The writers index the source without checks of their own, so the region has to be clipped
    // before one of them is called.
    region.firstColumn = std::max(region.firstColumn, 0);
    region.endColumn = std::min(region.endColumn, region.rowPixels);
    region.firstRow = std::max(region.firstRow, 0);
    region.endRow = std::min(region.endRow, region.rows);
    if (region.firstColumn >= region.endColumn || region.firstRow >= region.endRow) return;
    // The format number alone is not enough: if the depth does not match it, the frame is treated
    // as plain rows.
    const bool packedYuv = (region.pixelFormat == kUyvy422 || region.pixelFormat == kYuy2) && region.bitsPerPixel == 16;
    const bool yv12 = region.pixelFormat == kYv12 && region.bitsPerPixel == 12;
    // The bytes of a row's pixels (YV12: its luminance).
    const size_t pixelRowBytes =
        static_cast<size_t>(region.rowPixels) * (yv12 ? 1 : (region.bitsPerPixel == 15 ? 16 : region.bitsPerPixel) / 8);
    // Without a given step the rows are taken as packed: 640 pixels of 24 bits give 1920 bytes.
    if (region.rowBytes == 0) region.rowBytes = pixelRowBytes;
    if (region.rowBytes < pixelRowBytes) return;
    const Destination destination = destinationOf(box);
    if (packedYuv) {
        writePackedYuv(region, destination);
    } else if (yv12) {
        writeYv12(region, destination);
    } else {
        writeRows(region, destination);
    }
}

void writeScaledPicture(const ZE::zesImage& picture, const Ogre::PixelBox& box, bool yuvPlanes) {
    const uint8_t* pixels = picture.pixels();
    const int pictureWidth = picture.width();
    const int pictureHeight = picture.height();
    const size_t pictureBytes = picture.image.elemSize();
    if (pixels == nullptr || box.data == nullptr || pictureWidth <= 0 || pictureHeight <= 0 || pictureBytes < 3) return;
    const size_t pictureStep = picture.image.step;
    const Destination destination = destinationOf(box);
    const int rows = yuvPlanes ? destination.height / 2 : destination.height;
    const int firstRow = yuvPlanes ? destination.height / 2 : 0;
    if (yuvPlanes) {
        // 128 is zero colour difference, so the picture appears grey after conversion; its
        // luminance goes into the rows below.
        for (int r = 0; r < firstRow; ++r) std::memset(destination.row(r), 128, destination.rowBytes);
    }
    if (rows <= 0 || destination.width <= 0) return;
    for (int r = 0; r < rows; ++r) {
        // Multiplying before dividing keeps the integer mapping inside the picture: with 480
        // picture rows on 240 destination rows, the last one, r = 239, reads row 478.
        const uint8_t* sourceRow = pixels + static_cast<size_t>(r * pictureHeight / rows) * pictureStep;
        uint8_t* target = destination.row(firstRow + r);
        for (int c = 0; c < destination.width; ++c, target += destination.bytesPerPixel) {
            const uint8_t* source =
                sourceRow + static_cast<size_t>(c * pictureWidth / destination.width) * pictureBytes;
            switch (destination.bytesPerPixel) {
                case 1:
                    // The weights add up to 256, so white (255, 255, 255) stays 255 after the
                    // shift.
                    target[0] = static_cast<uint8_t>((29 * source[0] + 150 * source[1] + 77 * source[2]) >> 8);
                    break;
                case 2:  // 5-6-5, red in the high bits
                    // The low byte holds blue and the lower three of green's six bits; the cast
                    // drops the rest, which the next line puts in the high byte. Pure green gives
                    // 0xE0 and 0x07.
                    target[0] = static_cast<uint8_t>((source[0] >> 3) | ((source[1] >> 2) << 5));
                    target[1] = static_cast<uint8_t>((source[1] >> 5) | (source[2] & 0xF8));
                    break;
                case 3: std::memcpy(target, source, 3); break;
                case 4:
                    std::memcpy(target, source, 3);
                    target[3] = 255;
                    break;
                default: return;
            }
        }
    }
}

}  // namespace MOX
