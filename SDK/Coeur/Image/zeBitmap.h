#pragma once
// The bitmap record: an image kept in memory as a BMP file lays it out, in one
// malloc'ed block (the record, then its pixels). Rows are stored bottom row
// first, colour pixels blue, green, red; the row length of a record is
// imageSize / height. Writing the file header, the info header and the pixels
// gives a BMP file (writeBmpFile pads the rows as the format asks).
// Nothing here keeps state; any thread may use it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ZE {

#pragma pack(push, 2)
struct zesBitmapFileHeader {
    uint16_t type;         // 0x4D42, "BM"
    uint32_t fileSize;     // pixel bytes + 54
    uint16_t reserved1;
    uint16_t reserved2;
    uint32_t pixelOffset;  // 54
};
#pragma pack(pop)

struct zesBitmapInfoHeader {
    uint32_t size;         // 40
    int32_t width;
    int32_t height;
    uint16_t planes;
    uint16_t bitCount;
    uint32_t compression;  // 0
    uint32_t imageSize;    // pixel bytes
    int32_t xPelsPerMeter;
    int32_t yPelsPerMeter;
    uint32_t colorsUsed;
    uint32_t colorsImportant;
};

struct zesBitmap {
    zesBitmapFileHeader file;
    zesBitmapInfoHeader info;  // 16 bytes into the block
    uint8_t* pixels;           // the bytes that follow the record
};

static_assert(sizeof(zesBitmapFileHeader) == 14 && sizeof(zesBitmapInfoHeader) == 40);
static_assert(offsetof(zesBitmap, info) == 16);

// A record of width x height pixels of bitCount bits, rows of rowLength bytes
// (content undefined); null for non-positive sizes, a row that cannot hold the
// pixels, or when malloc fails.
zesBitmap* allocateBitmap(int32_t width, int32_t height, uint16_t bitCount, uint32_t rowLength);
// A 24-bit record with rows of 3 x width bytes, no padding.
zesBitmap* createBitmap(int32_t width, int32_t height);
void releaseBitmap(zesBitmap** bitmap);
// Bytes from one row to the next.
uint32_t bitmapRowLength(const zesBitmap& bitmap);

// Reads a 24- or 32-bit uncompressed BMP file (through readPackagedFile, so from
// folders, archives and packed files) into a 24-bit record with unpadded rows.
// Null when the file cannot be read or its headers do not fit its data.
zesBitmap* readBmpFile(const std::wstring& path);
// Writes an 8-bit (with a grey palette), 24- or 32-bit record as a BMP file.
bool writeBmpFile(const std::wstring& path, const zesBitmap* bitmap);
// Fills a sized 24-bit record from a 16-bit (5-5-5), 24- or 32-bit source of
// width x height pixels.
void convertToBgr24(zesBitmap* bitmap, const void* source, int32_t bitsPerPixel);
// Decodes the bytes of a 24- or 32-bit uncompressed BMP file into a record of
// the file's bit count, rows padded to 4 bytes. Null when the headers do not fit
// the data.
zesBitmap* decodeBmp(std::string_view bytes);

}  // namespace ZE
