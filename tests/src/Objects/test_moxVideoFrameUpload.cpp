// Writing video frames into locked texture pixels: row copies and 24-bit
// widening, flipped rows and cropped regions, packed YUV converted with the
// video-range formula or laid out as planes for the conversion program, YV12,
// 15-bit pixels, rows that never spill past the destination, source rows read
// at their step past any padding, and the built-in picture scaled onto any
// texture.

#include <gtest/gtest.h>

#include <OgrePixelFormat.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Coeur/Image/zeImage.h"
#include "src/Objects/moxVideoFrameUpload.h"

namespace MOX {
namespace {

using Bytes = std::vector<uint8_t>;

const int kRgb24 = 3;
const int kRgb555 = 11;
const int kGray8 = 12;
const int kUyvy = 21;
const int kYuy2 = 39;
const int kYv12 = 40;
const uint8_t kGuard = 0xEE;  // bytes of a row's padding, never written

// One picture, the region of it to upload and the destination bytes that must result. Pixels are
// stored without padding. The end column and end row are exclusive, so columns 1 to 3 mean columns
// 1 and 2. The expected bytes must number rowPitch * destinationHeight * bytes per destination
// pixel, because the whole buffer is compared.
struct UploadCase {
    const char* name;
    int pixelFormat;
    int width, rows;  // of the stored picture
    Bytes pixels;
    int firstColumn, endColumn, firstRow, endRow;
    bool flip;
    bool planes;
    Ogre::PixelFormat destination;
    int destinationWidth, destinationHeight, rowPitch;  // in pixels
    Bytes expected;  // the whole destination, padding included
};

// Uploads the case's picture, or the same picture stored with rows rowBytes apart.
Bytes upload(const UploadCase& c, const Bytes* stored = nullptr, size_t rowBytes = 0) {
    const size_t pixelBytes = Ogre::PixelUtil::getNumElemBytes(c.destination);
    // Filled with the guard value beforehand, so a byte that the upload leaves alone can be told
    // from one it wrote.
    Bytes memory(static_cast<size_t>(c.rowPitch) * c.destinationHeight * pixelBytes, kGuard);
    Ogre::PixelBox box(c.destinationWidth, c.destinationHeight, 1, c.destination, memory.data());
    // The PixelBox constructor assumes rows without gaps, so a pitch wider than the picture has to
    // be set afterwards. Pitches count pixels, not bytes.
    box.rowPitch = c.rowPitch;
    box.slicePitch = static_cast<size_t>(c.rowPitch) * c.destinationHeight;
    moxsFrameRegion region;
    region.pixels = stored != nullptr ? stored->data() : c.pixels.data();
    // Zero stands for rows that follow each other without padding, as the cases store them.
    region.rowBytes = rowBytes;
    region.rowPixels = c.width;
    region.rows = c.rows;
    region.bitsPerPixel = ZE::pixelFormatBitsPerPixel(c.pixelFormat);
    region.pixelFormat = c.pixelFormat;
    region.firstColumn = c.firstColumn;
    region.endColumn = c.endColumn;
    region.firstRow = c.firstRow;
    region.endRow = c.endRow;
    region.flip = c.flip;
    region.keepYuvPlanes = c.planes;
    writeFrameRegion(region, box);
    return memory;
}

const uint8_t G = kGuard;

const std::vector<UploadCase>& uploadCases() {
    // Four-byte results list blue, green, red, alpha. In video range a luminance of 16 becomes 0
    // and 235 becomes 255; 200 gives about 1.164 * (200 - 16) = 214. Kept as planes, the YUY2 row
    // 10 20 11 30 12 21 13 31 splits into luminance 10 11 12 13 and a chroma row 20 21 30 31, the
    // U values before the V values, so the destination needs twice the picture's rows. In the case
    // that reaches past the stored rows, only the pixel at column 1, row 1 exists, hence a single
    // 4 among guard bytes.
    static const std::vector<UploadCase> cases = {
        {"24-bit pixels widen to four bytes",
         kRgb24,
         2,
         1,
         {1, 2, 3, 4, 5, 6},
         0,
         2,
         0,
         1,
         false,
         false,
         Ogre::PF_X8R8G8B8,
         2,
         1,
         2,
         {1, 2, 3, 255, 4, 5, 6, 255}},
        {"flipped rows: the last one first",
         kRgb24,
         1,
         3,
         {1, 1, 1, 2, 2, 2, 3, 3, 3},
         0,
         1,
         0,
         3,
         true,
         false,
         Ogre::PF_R8G8B8,
         1,
         3,
         1,
         {3, 3, 3, 2, 2, 2, 1, 1, 1}},
        {"a region: its columns of its rows, from the top-left pixel",
         kGray8,
         4,
         4,
         {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33},
         1,
         3,
         1,
         3,
         false,
         false,
         Ogre::PF_L8,
         2,
         2,
         3,
         {11, 12, G, 21, 22, G}},
        {"a row wider than the texture stops at its end",
         kGray8,
         4,
         2,
         {1, 2, 3, 4, 5, 6, 7, 8},
         0,
         4,
         0,
         2,
         false,
         false,
         Ogre::PF_L8,
         2,
         1,
         3,
         {1, 2, G}},
        {"a region past the stored rows reads only what is there", kGray8, 2, 2, {1, 2, 3, 4}, 1, 4, 1, 5, false,
         false, Ogre::PF_L8, 3, 3, 3, {4, G, G, G, G, G, G, G, G}},
        {"YUY2: black and white, opaque",
         kYuy2,
         2,
         1,
         {16, 128, 235, 128},
         0,
         2,
         0,
         1,
         false,
         false,
         Ogre::PF_X8R8G8B8,
         2,
         1,
         2,
         {0, 0, 0, 255, 255, 255, 255, 255}},
        {"UYVY: a saturated red",
         kUyvy,
         2,
         1,
         {128, 81, 240, 81},
         0,
         2,
         0,
         1,
         false,
         false,
         Ogre::PF_X8R8G8B8,
         2,
         1,
         2,
         {76, 0, 255, 255, 76, 0, 255, 255}},
        {"YUY2 kept as planes: chroma rows above, luminance rows below",
         kYuy2,
         4,
         2,
         {10, 20, 11, 30, 12, 21, 13, 31, 14, 22, 15, 32, 16, 23, 17, 33},
         0,
         4,
         0,
         2,
         false,
         true,
         Ogre::PF_L8,
         4,
         4,
         4,
         {20, 21, 30, 31, 22, 23, 32, 33, 10, 11, 12, 13, 14, 15, 16, 17}},
        {"YV12: white, and a luminance above 127 counted as such",
         kYv12,
         2,
         2,
         {235, 200, 235, 200, /* V */ 128, /* U */ 128},
         0,
         2,
         0,
         2,
         false,
         false,
         Ogre::PF_X8R8G8B8,
         2,
         2,
         2,
         {255, 255, 255, 255, 214, 214, 214, 255, 255, 255, 255, 255, 214, 214, 214, 255}},
        {"15-bit pixels go as 16-bit words",
         kRgb555,
         2,
         1,
         {0x1F, 0x7C, 0xE0, 0x03},
         0,
         2,
         0,
         1,
         false,
         false,
         Ogre::PF_A1R5G5B5,
         2,
         1,
         2,
         {0x1F, 0x7C, 0xE0, 0x03}},
    };
    return cases;
}

TEST(VideoFrameUpload, WritesEachLayoutIntoTheLockedRows) {
    for (const UploadCase& c : uploadCases()) {
        SCOPED_TRACE(c.name);
        // Comparing the whole buffer also proves that the padding behind each destination row
        // still holds the guard value.
        EXPECT_EQ(c.expected, upload(c));
    }
}

// The case's picture with padding after each row (YV12: each luminance row,
// and half as much after each chroma row), and its rows' distance.
std::pair<Bytes, size_t> paddedRows(const UploadCase& c, size_t padding) {
    const bool planar = c.pixelFormat == kYv12;
    const int bits = ZE::pixelFormatBitsPerPixel(c.pixelFormat);
    // A 15-bit pixel occupies 16 bits, so two of them take 4 bytes. For YV12 the format's bits per
    // pixel would count chroma that lies in planes of its own; a luminance row is just one byte
    // per pixel.
    const size_t rowBytes = planar ? c.width : static_cast<size_t>(c.width) * (bits == 15 ? 16 : bits) / 8;
    struct Plane {
        size_t rowBytes, rows, padding;
    };
    std::vector<Plane> planes = {{rowBytes, static_cast<size_t>(c.rows), padding}};
    // The two chroma planes have half the row length, half the rows and half the padding, so
    // width, rows and padding must be even. A 2 x 2 picture with padding 6 gets luminance rows of
    // 2 + 6 bytes and chroma rows of 1 + 3, which keeps the chroma step at half the luminance
    // step.
    if (planar) planes.insert(planes.end(), 2, {rowBytes / 2, static_cast<size_t>(c.rows) / 2, padding / 2});
    Bytes padded;
    auto next = c.pixels.begin();
    for (const Plane& plane : planes) {
        // The iterator runs on through the unpadded pixels from plane to plane, so the planes
        // together must cover exactly the bytes the case holds.
        for (size_t row = 0; row < plane.rows; ++row, next += plane.rowBytes) {
            padded.insert(padded.end(), next, next + plane.rowBytes);
            padded.insert(padded.end(), plane.padding, kGuard);
        }
    }
    // For YV12 this is the luminance step; the chroma step follows from it as half.
    return {padded, rowBytes + padding};
}

TEST(VideoFrameUpload, PaddedSourceRowsAreReadAtTheirStep) {
    for (const UploadCase& c : uploadCases()) {
        SCOPED_TRACE(c.name);
        const auto [padded, rowBytes] = paddedRows(c, 6);
        // The result must equal that of the unpadded picture. If rows were read as though they
        // touched, guard bytes from the source would turn up in the cases with several rows.
        EXPECT_EQ(c.expected, upload(c, &padded, rowBytes));
    }
    // Rows shorter than their pixels are not read.
    const UploadCase& first = uploadCases().front();
    // Two 24-bit pixels need 6 bytes, so a step of 5 cannot hold a row; nothing is written and all
    // 8 destination bytes keep the guard value.
    EXPECT_EQ(Bytes(first.expected.size(), kGuard), upload(first, &first.pixels, 5));
}

TEST(VideoFrameUpload, TheBuiltInPictureIsScaledOntoAnyTexture) {
    // A 4 x 2 picture of four-byte pixels: columns of blue 10, 20, 30, 40; the lower row brighter.
    ZE::zesImage picture;
    picture.create(4, 2, 4);
    // All four bytes of a pixel get the same value: 10 to 40 in the upper row, 110 to 140 in the
    // lower. The fourth byte is therefore not 255, which shows in the first case that the opaque
    // alpha is not copied from the picture.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 4; ++c)
                picture.pixels()[(y * 4 + x) * 4 + c] = static_cast<uint8_t>(10 * (x + 1) + 100 * y);
    struct Case {
        const char* name;
        Ogre::PixelFormat format;
        int width, height;
        bool planes;
        Bytes expected;
    };
    // Halving a width of 4 picks columns 0 and 2, hence 10 and 30, and reducing two rows to one
    // picks the upper. With planes, a texture 2 high has one row for chroma, filled with the
    // neutral 128, and one for luminance, so the picture is again scaled to a single row.
    const Case cases[] = {
        {"half the size, nearest pixels", Ogre::PF_X8R8G8B8, 2, 1, false, {10, 10, 10, 255, 30, 30, 30, 255}},
        {"three-byte pixels", Ogre::PF_R8G8B8, 2, 2, false, {10, 10, 10, 30, 30, 30, 110, 110, 110, 130, 130, 130}},
        {"planes: neutral chroma above the luminance", Ogre::PF_L8, 2, 2, true, {128, 128, 10, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Exactly the size of the rows without padding, matching the pitch the PixelBox
        // constructor sets by default.
        Bytes memory(Ogre::PixelUtil::getMemorySize(c.width, c.height, 1, c.format), kGuard);
        const Ogre::PixelBox box(c.width, c.height, 1, c.format, memory.data());
        writeScaledPicture(picture, box, c.planes);
        EXPECT_EQ(c.expected, memory);
    }
}

}  // namespace
}  // namespace MOX
