/*
 * Reads, writes, allocates and converts uncompressed bitmaps, each held in one malloc block with
 * the headers in front and the pixels behind. Both readers pass through parseBmp, which checks the
 * headers against the data size, and then copy row by row so that row 0 in memory is the bottom
 * row, whatever the file's order. Row length is not stored: it follows from imageSize and height,
 * because createBitmap packs rows tightly while decodeBmp keeps the file's padding. writeBmpFile
 * works from that derived length and pads the rows afresh.
 */
#include "Coeur/Image/zeBitmap.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "Coeur/Log/zeLogManager.h"
#include "Coeur/Log/zeStringPool.h"
#include "Coeur/Package/zePackage.h"
#include "Coeur/System/zeFile.h"

namespace ZE {

namespace {

constexpr uint16_t kBmpMagic = 0x4D42;
constexpr uint32_t kHeadersSize = 54;
constexpr uint32_t kGreyPaletteSize = 256 * 4;

uint16_t readU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t readU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Rounds the row's bytes up to a multiple of 4, as BMP files require: 5 pixels of 24 bits take 15
// bytes, and (15 + 3) & ~3 gives 16.
uint64_t paddedRowLength(int64_t width, int64_t bitCount) { return ((width * bitCount / 8) + 3) & ~int64_t(3); }

// The pixel rows of a BMP file whose headers have been checked against its size.
struct BmpPixels {
    int32_t width = 0;
    int32_t height = 0;  // rows, positive
    uint16_t bitCount = 0;
    uint32_t rowBytes = 0;   // bytes of pixels in a row
    uint64_t rowLength = 0;  // bytes from one file row to the next
    bool topDown = false;
    const uint8_t* first = nullptr;

    // Row 0 is the bottom row.
    const uint8_t* row(int32_t i) const {
        // A top-down file stores the top row first, so with 10 rows, row 0 is file row 9.
        const int32_t fileRow = topDown ? height - 1 - i : i;
        return first + static_cast<uint64_t>(fileRow) * rowLength;
    }
};

// Uncompressed 24- and 32-bit files with one plane; every row must lie inside
// the data (the last one may go without its padding).
bool parseBmp(std::string_view bytes, BmpPixels& out) {
    // The fixed-offset reads below reach into the first 54 bytes, so this check has to come first.
    if (bytes.size() < kHeadersSize) return false;
    const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const uint32_t infoSize = readU32(data + 14);
    const int32_t width = static_cast<int32_t>(readU32(data + 18));
    const int32_t height = static_cast<int32_t>(readU32(data + 22));
    const uint16_t bitCount = readU16(data + 28);
    const uint32_t pixelOffset = readU32(data + 10);
    if (readU16(data) != kBmpMagic || infoSize < 40 || readU16(data + 26) != 1 || readU32(data + 30) != 0)
        return false;
    // A negative height marks a top-down file and is negated below; INT32_MIN has no positive
    // counterpart in 32 bits.
    if ((bitCount != 24 && bitCount != 32) || width <= 0 || height == 0 || height == INT32_MIN) return false;
    if (pixelOffset < 14 + static_cast<uint64_t>(infoSize)) return false;
    out.width = width;
    out.height = height < 0 ? -height : height;
    out.topDown = height < 0;
    out.bitCount = bitCount;
    out.rowBytes = static_cast<uint32_t>(static_cast<uint64_t>(width) * bitCount / 8);
    out.rowLength = paddedRowLength(width, bitCount);
    // Full rows except the last, which counts without padding: a 2 x 2 image of 24 bits with its
    // pixels at 54 needs 54 + 8 + 6 = 68 bytes. The sum is 64-bit, so large dimensions cannot wrap
    // it. The rowLength limit on the next line also rejects widths whose rowBytes was cut to 32
    // bits.
    const uint64_t needed = pixelOffset + out.rowLength * (out.height - 1) + out.rowBytes;
    if (needed > bytes.size() || out.rowLength > UINT32_MAX) return false;
    out.first = data + pixelOffset;
    return true;
}

// The error-number text of a file that could not be opened.
void logOpenFailure(const std::wstring& path, int error) {
    // An error number of 0 would print as success, so EIO stands in when the failed call left
    // errno unset.
    ZE_LOG_WIDE(ZE_LOG_ERROR, L"%s : %ls [%s]", poolText("ERR_VIDBMPFILEFAILEDTOOPEN"), path.c_str(),
                std::strerror(error ? error : EIO));
}

void appendU16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void appendU32(std::string& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

}  // namespace

// Returns a bitmap whose headers are filled in and whose pixels are left uninitialised, or null
// when the sizes do not fit. rowLength may exceed the pixel bytes of a row, which leaves room for
// padding. The caller releases the result with releaseBitmap.
zesBitmap* allocateBitmap(int32_t width, int32_t height, uint16_t bitCount, uint32_t rowLength) {
    if (width <= 0 || height <= 0 || bitCount == 0) return nullptr;
    if (static_cast<uint64_t>(width) * bitCount / 8 > rowLength) return nullptr;
    const uint64_t pixelBytes = static_cast<uint64_t>(rowLength) * height;
    // Keeps fileSize, which is the pixels plus 54 header bytes, within its 32-bit field.
    if (pixelBytes > UINT32_MAX - kHeadersSize) return nullptr;
    zesBitmap* bitmap = static_cast<zesBitmap*>(std::malloc(sizeof(zesBitmap) + pixelBytes));
    if (!bitmap) return nullptr;
    std::memset(bitmap, 0, sizeof(zesBitmap));
    bitmap->file.type = kBmpMagic;
    bitmap->file.fileSize = static_cast<uint32_t>(pixelBytes) + kHeadersSize;
    bitmap->file.pixelOffset = kHeadersSize;
    bitmap->info.size = 40;
    bitmap->info.width = width;
    bitmap->info.height = height;
    bitmap->info.planes = 1;
    bitmap->info.bitCount = bitCount;
    bitmap->info.imageSize = static_cast<uint32_t>(pixelBytes);
    bitmap->info.xPelsPerMeter = 1;
    bitmap->info.yPelsPerMeter = 1;
    // The pixels start right behind the struct in the same block, so a single free releases both,
    // and pixels must not be freed by itself.
    bitmap->pixels = reinterpret_cast<uint8_t*>(bitmap + 1);
    return bitmap;
}

// Rows are packed without padding: a width of 5 gives 15 bytes per row, not the 16 of a BMP file.
zesBitmap* createBitmap(int32_t width, int32_t height) {
    if (width <= 0 || static_cast<uint64_t>(width) * 3 > UINT32_MAX) return nullptr;
    return allocateBitmap(width, height, 24, static_cast<uint32_t>(width) * 3);
}

void releaseBitmap(zesBitmap** bitmap) {
    if (!bitmap) return;
    std::free(*bitmap);
    *bitmap = nullptr;
}

// Recovers the row length from imageSize, which allocateBitmap sets to rowLength * height, so the
// division is exact for its bitmaps. A height of 0 or less gives 0 and avoids the division.
uint32_t bitmapRowLength(const zesBitmap& bitmap) {
    return bitmap.info.height > 0 ? bitmap.info.imageSize / static_cast<uint32_t>(bitmap.info.height) : 0;
}

// Gives a 24-bit bitmap with tight rows whatever the file's depth; the fourth byte of 32-bit
// pixels is dropped. The caller owns the result.
zesBitmap* readBmpFile(const std::wstring& path) {
    std::string bytes;
    // Cleared so that an error left by an earlier call is not reported for this file.
    errno = 0;
    if (!readPackagedFile(path, bytes, ZE_PKG_FILE_BMP)) {
        logOpenFailure(path, errno);
        return nullptr;
    }
    BmpPixels file;
    if (!parseBmp(bytes, file)) return nullptr;
    zesBitmap* bitmap = createBitmap(file.width, file.height);
    if (!bitmap) return nullptr;
    // The source steps by 3 or 4 bytes per pixel while the target steps by 3, so one loop serves
    // both depths.
    const uint32_t stride = file.bitCount / 8;
    for (int32_t i = 0; i < file.height; ++i) {
        const uint8_t* source = file.row(i);
        uint8_t* target = bitmap->pixels + static_cast<uint64_t>(i) * file.width * 3;
        for (int32_t x = 0; x < file.width; ++x, source += stride, target += 3) std::memcpy(target, source, 3);
    }
    return bitmap;
}

bool writeBmpFile(const std::wstring& path, const zesBitmap* bitmap) {
    if (!bitmap || bitmap->info.width <= 0 || bitmap->info.height <= 0) return false;
    const int32_t width = bitmap->info.width;
    const int32_t height = bitmap->info.height;
    const uint16_t bitCount = bitmap->info.bitCount;
    if (bitCount != 8 && bitCount != 24 && bitCount != 32) return false;
    const uint32_t rowBytes = static_cast<uint32_t>(static_cast<uint64_t>(width) * bitCount / 8);
    const uint32_t sourceRow = bitmapRowLength(*bitmap);
    // The loop below copies rowBytes from each source row, so a shorter row would make it read
    // into the next one or past the pixels.
    if (sourceRow < rowBytes) return false;
    const uint64_t fileRow = paddedRowLength(width, bitCount);
    const uint32_t palette = bitCount == 8 ? kGreyPaletteSize : 0;
    const uint64_t pixelBytes = fileRow * height;
    // The file size and pixel offset are 32-bit header fields, so the total must fit with headers
    // and palette included.
    if (pixelBytes > UINT32_MAX - kHeadersSize - palette) return false;

    std::string out;
    out.reserve(kHeadersSize + palette + pixelBytes);
    appendU16(out, kBmpMagic);
    appendU32(out, static_cast<uint32_t>(kHeadersSize + palette + pixelBytes));
    appendU32(out, 0);
    appendU32(out, kHeadersSize + palette);
    appendU32(out, 40);
    appendU32(out, static_cast<uint32_t>(width));
    // A positive height declares bottom-up rows, which matches the order in memory, so the rows go
    // out unflipped.
    appendU32(out, static_cast<uint32_t>(height));
    appendU16(out, 1);
    appendU16(out, bitCount);
    appendU32(out, 0);
    appendU32(out, static_cast<uint32_t>(pixelBytes));
    appendU32(out, static_cast<uint32_t>(bitmap->info.xPelsPerMeter));
    appendU32(out, static_cast<uint32_t>(bitmap->info.yPelsPerMeter));
    appendU32(out, palette ? 256 : 0);
    appendU32(out, 0);
    // An 8-bit file needs a colour table; entry i is the grey (i, i, i) with a zero fourth byte,
    // so pixel values read directly as brightness.
    for (uint32_t i = 0; i < palette / 4; ++i) {
        const char level = static_cast<char>(i);
        out.append({level, level, level, 0});
    }
    for (int32_t y = 0; y < height; ++y) {
        out.append(reinterpret_cast<const char*>(bitmap->pixels) + static_cast<uint64_t>(y) * sourceRow, rowBytes);
        // Padding comes from the file's row length, not the bitmap's, so tight and padded bitmaps
        // produce the same layout.
        out.append(fileRow - rowBytes, '\0');
    }
    errno = 0;
    if (writeStringToFile(path, out, true) != 0) {
        logOpenFailure(path, errno);
        return false;
    }
    return true;
}

// Fills an existing 24-bit bitmap from tightly packed pixels of 16, 24 or 32 bits; other depths
// leave it unchanged. The source must hold width * height pixels, and for 24 bits the full
// imageSize bytes.
void convertToBgr24(zesBitmap* bitmap, const void* source, int32_t bitsPerPixel) {
    if (!bitmap || !source || bitmap->info.bitCount != 24 || bitmap->info.width <= 0 || bitmap->info.height <= 0)
        return;
    const uint64_t count = static_cast<uint64_t>(bitmap->info.width) * bitmap->info.height;
    if (bitmap->info.imageSize < count * 3) return;
    const uint8_t* from = static_cast<const uint8_t*>(source);
    uint8_t* to = bitmap->pixels;
    switch (bitsPerPixel) {
    case 16:
        for (uint64_t i = 0; i < count; ++i, from += 2, to += 3) {
            const uint16_t v = readU16(from);
            // Each 5-bit channel moves to the top of its byte, lowest bits first as blue. The
            // largest value, 31, becomes 248, and the top bit of the 16 is ignored.
            to[0] = static_cast<uint8_t>((v & 0x1F) << 3);
            to[1] = static_cast<uint8_t>(((v >> 5) & 0x1F) << 3);
            to[2] = static_cast<uint8_t>(((v >> 10) & 0x1F) << 3);
        }
        break;
    case 24: std::memcpy(to, from, bitmap->info.imageSize); break;
    case 32:
        for (uint64_t i = 0; i < count; ++i, from += 4, to += 3) std::memcpy(to, from, 3);
        break;
    default: break;
    }
}

// Unlike readBmpFile, keeps the file's 24 or 32 bits and its padded row length, so use
// bitmapRowLength to step through the rows.
zesBitmap* decodeBmp(std::string_view bytes) {
    BmpPixels file;
    if (!parseBmp(bytes, file)) return nullptr;
    zesBitmap* bitmap =
        allocateBitmap(file.width, file.height, file.bitCount, static_cast<uint32_t>(file.rowLength));
    if (!bitmap) return nullptr;
    for (int32_t i = 0; i < file.height; ++i) {
        uint8_t* target = bitmap->pixels + static_cast<uint64_t>(i) * file.rowLength;
        // Copies the pixel bytes alone, since the last file row may end without padding; the
        // memset then clears the rest, which malloc left undefined.
        std::memcpy(target, file.row(i), file.rowBytes);
        std::memset(target + file.rowBytes, 0, file.rowLength - file.rowBytes);
    }
    return bitmap;
}

}  // namespace ZE
