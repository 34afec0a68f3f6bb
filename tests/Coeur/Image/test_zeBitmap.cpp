/*
 * Covers the bitmap record and the code that fills it from BMP and JPEG data and writes it back as
 * BMP. makeBmp builds small files whose bytes encode their row and column, so that a swapped row
 * or a copied padding byte shows in the values. Records are held in BitmapPtr, which hands them to
 * releaseBitmap. They store the bottom row first, but their row length depends on the source:
 * createBitmap and readBmpFile pack the rows, while decodeBmp and decodeJpeg pad them to four
 * bytes. Failing input is expected to give null or false, and the last test looks for the matching
 * log entries.
 */
#include "Coeur/Image/zeBitmap.h"

#include <cstring>

#include <gtest/gtest.h>

#include "Coeur/Base/zeString.h"
#include "Coeur/Image/zeJpeg.h"
#include "support/zeLogCapture.h"
#include "zeImageTestFiles.h"

namespace ZE {
namespace {

struct BitmapDeleter {
    // releaseBitmap wants the address of a pointer, and the by-value parameter supplies one. Any
    // change made through it stays in this copy.
    void operator()(zesBitmap* bitmap) const { releaseBitmap(&bitmap); }
};
using BitmapPtr = std::unique_ptr<zesBitmap, BitmapDeleter>;

// Writes the low byte first, as BMP fields are stored, whatever the byte order of the machine. The
// string must already reach past at + 1, because nothing is appended.
void putU16(std::string& b, size_t at, uint16_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}
void putU32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A 24-bit BMP file whose pixel byte at (row r of the file, byte i) is 10 r + i;
// the padding bytes are 0xEE so that a decoder reading them shows it.
std::string makeBmp(int32_t width, int32_t height) {
    // A negative height marks a file stored top row first. The header keeps the sign while the
    // size and the loops use the absolute number of rows.
    const int rows = height < 0 ? -height : height;
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    // Rounds the row up to a multiple of four: width 3 gives 9 bytes in a row of 12, and width 5
    // gives 15 in a row of 16.
    const size_t rowLength = (rowBytes + 3) & ~size_t(3);
    std::string b(54 + rowLength * rows, '\0');
    b[0] = 'B';
    b[1] = 'M';
    putU32(b, 2, static_cast<uint32_t>(b.size()));
    putU32(b, 10, 54);
    putU32(b, 14, 40);
    putU32(b, 18, static_cast<uint32_t>(width));
    putU32(b, 22, static_cast<uint32_t>(height));
    putU16(b, 26, 1);
    putU16(b, 28, 24);
    for (int r = 0; r < rows; ++r)
        for (size_t i = 0; i < rowLength; ++i)
            b[54 + r * rowLength + i] = i < rowBytes ? static_cast<char>(10 * r + i) : static_cast<char>(0xEE);
    return b;
}

TEST(ConvertToBgr24, SourceDepths) {
    BitmapPtr bitmap(createBitmap(1, 1));
    ASSERT_TRUE(bitmap);
    // One pixel takes 3 bytes and not 4, which shows that createBitmap does not pad its rows.
    EXPECT_EQ(bitmap->info.imageSize, 3u);
    // Sixteen-bit sources hold five bits per colour with the low byte first, blue in the lowest
    // bits. 0x7FFF has 31 in all three, and 31 * 8 = 248, so the low three bits stay empty and
    // white does not reach 255. Of a 32-bit pixel the fourth byte is dropped.
    struct Case {
        std::vector<uint8_t> source;
        int bits;
        uint8_t b, g, r;
    } cases[] = {
        {{0xFF, 0x7F}, 16, 248, 248, 248}, {{0x1F, 0x00}, 16, 248, 0, 0}, {{0xE0, 0x03}, 16, 0, 248, 0},
        {{1, 2, 3}, 24, 1, 2, 3},          {{4, 5, 6, 7}, 32, 4, 5, 6},
    };
    for (const Case& c : cases) {
        convertToBgr24(bitmap.get(), c.source.data(), c.bits);
        EXPECT_EQ(bitmap->pixels[0], c.b) << c.bits;
        EXPECT_EQ(bitmap->pixels[1], c.g) << c.bits;
        EXPECT_EQ(bitmap->pixels[2], c.r) << c.bits;
    }
}

TEST(BitmapRecord, LaysOutBmpHeaders) {
    BitmapPtr bitmap(createBitmap(5, 2));
    ASSERT_TRUE(bitmap);
    const uint8_t* block = reinterpret_cast<const uint8_t*>(bitmap.get());
    EXPECT_EQ(std::memcmp(block, "BM", 2), 0);
    // The fields are copied first because EXPECT_EQ binds references to its arguments, which must
    // not refer to packed members.
    const uint32_t fileSize = bitmap->file.fileSize, pixelOffset = bitmap->file.pixelOffset;  // packed fields
    // The pixels take 5 * 2 * 3 = 30 bytes without padding, and the two headers take 54.
    EXPECT_EQ(fileSize, 30u + 54u);
    EXPECT_EQ(pixelOffset, 54u);
    EXPECT_EQ(bitmap->info.size, 40u);
    EXPECT_EQ(bitmap->info.imageSize, 30u);
    // The pixels directly follow the record in the same block, so they live and end with it.
    EXPECT_EQ(bitmap->pixels, block + sizeof(zesBitmap));
    EXPECT_EQ(createBitmap(0, 2), nullptr);
    EXPECT_EQ(createBitmap(2, -1), nullptr);
}

// The record keeps the file's rows bottom row first, whichever way the file stores them.
TEST(DecodeBmp, PaddedRowsBottomFirst) {
    for (const int32_t height : {2, -2}) {
        const std::string file = makeBmp(3, height);
        BitmapPtr bitmap(decodeBmp(file));
        ASSERT_TRUE(bitmap) << height;
        EXPECT_EQ(bitmap->info.height, 2);
        EXPECT_EQ(bitmap->info.bitCount, 24);
        ASSERT_EQ(bitmapRowLength(*bitmap), 12u);
        // With a positive height the first row of the file is the bottom one; with a negative
        // height it is the top one, so of two rows the second is the bottom. The decoded record
        // has a positive height in both cases.
        const int bottomFileRow = height > 0 ? 0 : 1;
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(bitmap->pixels[i], 10 * bottomFileRow + i);
            EXPECT_EQ(bitmap->pixels[12 + i], 10 * (1 - bottomFileRow) + i);
        }
        // The file has 0xEE in its padding, so a zero here shows that the decoder copied 9 bytes
        // per row and not all 12.
        EXPECT_EQ(bitmap->pixels[9], 0);  // padding is not the file's
    }
}

TEST(ReadBmpFile, UnpaddedRowsFromPaddedFile) {
    test::ScopedTempDir dir;
    test::writeWholeFile(dir.file("small.bmp"), makeBmp(3, 2));
    BitmapPtr bitmap(readBmpFile(dir.wfile("small.bmp")));
    ASSERT_TRUE(bitmap);
    // Here the rows are packed to 2 * 9 = 18 bytes, whereas decodeBmp gives rows of 12 for the
    // same picture. The second row therefore starts at 9.
    ASSERT_EQ(bitmap->info.imageSize, 18u);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(bitmap->pixels[i], i);
        EXPECT_EQ(bitmap->pixels[9 + i], 10 + i);
    }
    EXPECT_EQ(readBmpFile(dir.wfile("missing.bmp")), nullptr);
}

TEST(DecodeBmp, RefusesHeadersThatDoNotFitTheData) {
    // The base file has three rows of 15 bytes padded to 16, so 54 + 48 = 102 bytes. The cases
    // below each spoil one property of it.
    const std::string good = makeBmp(5, 3);
    struct Case {
        const char* name;
        std::string bytes;
    };
    auto with = [&good](size_t at, uint32_t value, bool wide) {
        std::string b = good;
        if (wide)
            putU32(b, at, value);
        else
            putU16(b, at, static_cast<uint16_t>(value));
        return b;
    };
    // Some values sit on a limit. Width 6 needs rows of 20 bytes, 60 in all, where 48 exist. The
    // height 0x80000000 has no positive counterpart in 32 bits. The width 0xFFFFFFFB is -5, right
    // except for its sign. The offset 0xFFFFFFF0 plus 48 wraps to 32 in 32-bit arithmetic and
    // would then look valid.
    const Case cases[] = {
        {"empty", ""},
        {"headers only", good.substr(0, 54)},
        {"last row short", good.substr(0, good.size() - 1 - 1 /* padding */ - 1)},
        {"magic", with(0, 0x4D41, false)},
        {"width past data", with(18, 6, true)},
        {"huge width", with(18, 0x7FFFFFFF, true)},
        {"huge height", with(22, 0x7FFFFFFF, true)},
        {"most negative height", with(22, 0x80000000, true)},
        {"zero height", with(22, 0, true)},
        {"negative width", with(18, 0xFFFFFFFB, true)},
        {"bit count 16", with(28, 16, false)},
        {"bit count 0", with(28, 0, false)},
        {"planes", with(26, 2, false)},
        {"offset inside header", with(10, 20, true)},
        {"offset past data", with(10, 0xFFFFFFF0, true)},
        {"info header too small", with(14, 12, true)},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeBmp(c.bytes), nullptr) << c.name;
    // Dropping the last byte removes padding alone, which is allowed. The case "last row short"
    // drops three bytes and so loses two bytes of pixels.
    BitmapPtr unpaddedLastRow(decodeBmp(good.substr(0, good.size() - 1)));
    EXPECT_TRUE(unpaddedLastRow);
}

// Our writer's files decode in ffmpeg to the record's pixels (odd width, padded rows).
TEST(WriteBmpFile, FfmpegReadsSamePixels) {
    const cv::Mat& reference = test::ImageFiles::get().bmp.pixels;
    BitmapPtr bitmap(createBitmap(reference.cols, reference.rows));
    ASSERT_TRUE(bitmap);
    // The reference has its top row first and the record its bottom row first, so the rows are
    // copied in reverse order. The record's rows are packed, hence the step of cols * 3.
    for (int y = 0; y < reference.rows; ++y)
        std::memcpy(bitmap->pixels + (reference.rows - 1 - y) * reference.cols * 3, reference.ptr(y),
                    reference.cols * 3);
    test::ScopedTempDir dir;
    ASSERT_TRUE(writeBmpFile(dir.wfile("out.bmp"), bitmap.get()));
    EXPECT_EQ(test::maxDifference(test::ffmpegDecode(dir.file("out.bmp"), 37, 21, false), reference), 0);
    EXPECT_FALSE(writeBmpFile(dir.wfile("no/such/folder/out.bmp"), bitmap.get()));
    EXPECT_FALSE(writeBmpFile(dir.wfile("null.bmp"), nullptr));
}

// A grey JPEG's record (8 bits, padded rows) is written with a grey palette.
TEST(WriteBmpFile, GreyRecordGetsPalette) {
    const test::ImageFiles& files = test::ImageFiles::get();
    BitmapPtr bitmap(readJpegFile(utf8ToWide(files.file(files.greyJpeg.name))));
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->info.bitCount, 8);
    // A width of 37 at one byte per pixel is padded to 40.
    EXPECT_EQ(bitmapRowLength(*bitmap), 40u);
    test::ScopedTempDir dir;
    ASSERT_TRUE(writeBmpFile(dir.wfile("grey.bmp"), bitmap.get()));
    const cv::Mat decoded = test::ffmpegDecode(dir.file("grey.bmp"), 37, 21, true);
    EXPECT_LE(test::maxDifference(decoded, files.greyJpeg.pixels), 2);
}

TEST(DecodeJpeg, BadInputIsAnErrorNotAnExit) {
    // Covers a null pointer with a size, a valid pointer with size zero, and bytes that are no
    // JPEG. libjpeg's default error handler ends the process, so reaching the next line is part of
    // the test.
    EXPECT_EQ(decodeJpeg(nullptr, 10), nullptr);
    const char one = 0;
    EXPECT_EQ(decodeJpeg(&one, 0), nullptr);
    const std::string garbage(100, 'x');
    EXPECT_EQ(decodeJpeg(garbage.data(), garbage.size()), nullptr);
    const test::ImageFiles& files = test::ImageFiles::get();
    const std::string jpeg = test::readWholeFile(files.file(files.jpeg.name));
    // A file that lacks its last 10 bytes is refused as a whole; no partly decoded picture is
    // returned.
    EXPECT_EQ(decodeJpeg(jpeg.data(), jpeg.size() - 10), nullptr);
    BitmapPtr whole(decodeJpeg(jpeg.data(), jpeg.size()));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->info.bitCount, 24);
    // 37 pixels of 3 bytes make 111, padded to 112.
    EXPECT_EQ(bitmapRowLength(*whole), 112u);
}

// Failures are reported in the log, and the program goes on.
TEST(ImageFileErrors, AreLogged) {
    // The capture has to be in place before the failing calls, because it collects what is logged
    // while it exists.
    test::LogCapture log;
    ASSERT_EQ(log.result, 0);
    test::ScopedTempDir dir;
    EXPECT_EQ(readBmpFile(dir.wfile("missing.bmp")), nullptr);
    const auto opened = log.listener.containing(ZE_LOG_ERROR, "ERR_VIDBMPFILEFAILEDTOOPEN : ");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].find("missing.bmp [No such file or directory]"), std::string::npos) << opened[0];

    const test::ImageFiles& files = test::ImageFiles::get();
    const std::string jpeg = test::readWholeFile(files.file(files.jpeg.name));
    EXPECT_EQ(decodeJpeg(jpeg.data(), jpeg.size() / 2), nullptr);
    // The capture keeps all entries of the test, so the counts rely on the different texts of the
    // messages to keep the failures apart.
    EXPECT_EQ(log.listener.containing(ZE_LOG_ERROR, "JPEG read error. [").size(), 1u);
    // FF D8 opens a JPEG file, but the data ends before any header, which is logged differently
    // from data that breaks off later.
    EXPECT_EQ(decodeJpeg("\xFF\xD8\xFF", 3), nullptr);
    EXPECT_EQ(log.listener.containing(ZE_LOG_ERROR, "JPEG file corrupted : header not found").size(), 1u);
}

}  // namespace
}  // namespace ZE
