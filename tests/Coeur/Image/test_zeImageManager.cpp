/*
 * Checks image loading and saving against independent decoders, mainly ffmpeg, so that matching
 * mistakes in our reader and writer cannot hide each other. Load tests take reference files from
 * ImageFiles, place them on disk, in a zip or in a packed file through SourcedFiles, and compare
 * pixels. Tests of failed loads hold a Sentinel, which tells whether the caller's image was
 * changed. Save tests write into a temporary folder and hand the file to the outside decoder.
 * Formats that go through the codecs module depend on a folder setting that outlives a single
 * test, so those fixtures set it back to empty afterwards.
 */
#include "Coeur/Image/zeImageManager.h"
#include "support/zeTestPaths.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <ostream>

#include <opencv2/imgproc.hpp>

#include "Coeur/Base/zeString.h"
#include "Coeur/Image/codecs/zeImageCodecsModule.h"
#include "Coeur/Image/zeImageCodecs.h"
#include "Coeur/Platform/zePlatformLibrary.h"
#include "Coeur/System/zeFolders.h"
#include "support/zeLogCapture.h"
#include "zeImageTestFiles.h"

namespace ZE {
namespace {

using test::ImageFiles;
using test::ReferenceImage;

std::wstring wide(const std::string& path) { return utf8ToWide(path); }

// A non-empty image that a failed load must leave exactly as it was.
struct Sentinel {
    // Three rows by five columns; cv::Size puts the width first, hence Size(5, 3) in the check
    // below.
    cv::Mat image = cv::Mat(3, 5, CV_8UC3, cv::Scalar(1, 2, 3));
    // Must stay declared after image, because members are initialised in the order of declaration.
    uchar* data = image.data;

    // The pointer shows whether the image was reallocated, the norm whether it was written in
    // place. ASSERT_EQ leaves this method only, so the calling test goes on after a failure.
    void expectUntouched() const {
        ASSERT_EQ(image.data, data);
        EXPECT_EQ(image.size(), cv::Size(5, 3));
        EXPECT_EQ(cv::norm(image, cv::Mat(3, 5, CV_8UC3, cv::Scalar(1, 2, 3)), cv::NORM_INF), 0);
    }
};

enum class Source { Disk, Zip, Packed };

// The file as the loader sees it from each kind of source.
class SourcedFiles {
public:
    // Stores the bytes in the given kind of source and returns the path to hand to the loader. The
    // files lie in this object's temporary folder, so the object has to stay alive until the load
    // is done.
    std::wstring path(const std::string& file, const std::string& bytes, Source source) {
        switch (source) {
            case Source::Disk: test::writeWholeFile(m_dir.file(file), bytes); return m_dir.wfile(file);
            case Source::Zip: {
                // A new folder and archive for each call (z0, z1 and so on), since zip adds to an
                // archive that already exists.
                const std::string folder = m_dir.file("z" + std::to_string(m_count++));
                test::runCommand("mkdir -p " + test::shellQuote(folder));
                test::writeWholeFile(folder + "/" + file, bytes);
                test::zipFiles(folder + ".zip", folder + "/" + file);
                // The archive stands in the path like a folder, as in "z0.zip/odd.bmp".
                return wide(folder + ".zip/" + file);
            }
            case Source::Packed:
                // The name is the same as for a plain file on disk, so the loader can tell a
                // packed file only by its bytes.
                test::writeWholeFile(m_dir.file(file), test::packBytes(bytes));
                return m_dir.wfile(file);
        }
        // Reached only by a value that is none of the enumerators; each case above returns.
        return {};
    }

private:
    test::ScopedTempDir m_dir;
    int m_count = 0;
};

const char* sourceName(Source source) {
    switch (source) {
        case Source::Disk: return "Disk";
        case Source::Zip: return "Zip";
        default: return "Packed";
    }
}

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of the
// type it prints.
void PrintTo(Source source, std::ostream* out) { *out << sourceName(source); }

const auto kEverySource = ::testing::Values(Source::Disk, Source::Zip, Source::Packed);

// A test name from a case's name and the source it is read from.
const auto caseAndSourceName = [](const auto& info) {
    // Gives names such as "Bmp24OddWidthZip". GoogleTest accepts only letters, digits and
    // underscores here and needs unique names, which limits what a case may be called. It serves
    // each parameter tuple that starts with a struct having a name.
    return std::string(std::get<0>(info.param).name) + sourceName(std::get<1>(info.param));
};

struct LoadCase {
    const char* name;
    // A function rather than the image itself, so that filling the table at program start does not
    // yet run ffmpeg; the files are made when a test first asks for them.
    const ReferenceImage& (*reference)();
    double tolerance;  // largest allowed difference from ffmpeg's decode
};

void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

// BMP is lossless, so its pixels must match exactly. JPEG decoders may round differently in the
// inverse transform, and colour files add a conversion to BGR, so colour is allowed 4 levels and
// grey 2.
const LoadCase kLoadCases[] = {
    {"Bmp24OddWidth", []() -> const ReferenceImage& { return ImageFiles::get().bmp; }, 0},
    {"BaselineJpeg", []() -> const ReferenceImage& { return ImageFiles::get().jpeg; }, 4},
    {"GreyJpeg", []() -> const ReferenceImage& { return ImageFiles::get().greyJpeg; }, 2},
};

class LoadFromSource : public ::testing::TestWithParam<std::tuple<LoadCase, Source>> {};

// Same pixels, same orientation, wherever the file lies.
TEST_P(LoadFromSource, MatchesFfmpegDecode) {
    const auto& [loadCase, source] = GetParam();
    const ReferenceImage& reference = loadCase.reference();
    SourcedFiles files;
    const std::wstring path =
        files.path(reference.name, test::readWholeFile(ImageFiles::get().file(reference.name)), source);
    cv::Mat image;
    ASSERT_TRUE(loadImage(path, image, -1));
    // Checked before the pixels because maxDifference answers a wrong type with 1e9, which would
    // not tell what went wrong.
    ASSERT_EQ(image.type(), reference.pixels.type());
    EXPECT_LE(test::maxDifference(image, reference.pixels), loadCase.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Files, LoadFromSource, ::testing::Combine(::testing::ValuesIn(kLoadCases), kEverySource),
                         caseAndSourceName);

// The modes carry the numbers of OpenCV's imread flags: 0 is grey, 1 colour, 2 any depth, 4 any
// colour. Mode 2 alone does not ask for colour, so a colour BMP comes out with one channel; mode 4
// keeps a grey file grey where mode 1 widens it to three channels.
TEST(LoadImage, ModesConvertAndRefuse) {
    const ImageFiles& files = ImageFiles::get();
    cv::Mat grey;
    ASSERT_TRUE(loadImage(wide(files.file(files.bmp.name)), grey, 0));
    EXPECT_EQ(grey.type(), CV_8UC1);
    cv::Mat anyDepth;
    ASSERT_TRUE(loadImage(wide(files.file(files.bmp.name)), anyDepth, 2));
    EXPECT_EQ(anyDepth.type(), CV_8UC1);
    cv::Mat colour;
    ASSERT_TRUE(loadImage(wide(files.file(files.greyJpeg.name)), colour, 1));
    EXPECT_EQ(colour.type(), CV_8UC3);
    cv::Mat anyColour;
    ASSERT_TRUE(loadImage(wide(files.file(files.greyJpeg.name)), anyColour, 4));
    EXPECT_EQ(anyColour.type(), CV_8UC1);

    // 3 and 5 are sums of modes accepted above (1 + 2 and 1 + 4) and are refused all the same. The
    // file itself is good, so the mode alone makes the load fail.
    for (int mode : {3, 5, -2, 8}) {
        Sentinel sentinel;
        EXPECT_FALSE(loadImage(wide(files.file(files.bmp.name)), sentinel.image, mode)) << mode;
        sentinel.expectUntouched();
    }
}

TEST(LoadImage, RefusesOtherExtensionsAndMissingFiles) {
    test::ScopedTempDir dir;
    // The content is a valid BMP, so "image.png" fails because its bytes are not PNG data,
    // although the extension is one that loads.
    const std::string bytes = test::readWholeFile(ImageFiles::get().file(ImageFiles::get().bmp.name));
    test::writeWholeFile(dir.file("image.png"), bytes);
    test::writeWholeFile(dir.file("image.xml"), bytes);
    for (const char* name : {"image.png", "image.xml", "missing.bmp", "missing.jpg"}) {
        Sentinel sentinel;
        EXPECT_FALSE(loadImage(dir.wfile(name), sentinel.image, -1)) << name;
        sentinel.expectUntouched();
    }
}

// PNG files that ffmpeg wrote load as ffmpeg decodes them, grey, colour or
// colour with alpha as stored, and converted by the colour and grey modes.
TEST(LoadImage, PngMatchesFfmpegDecode) {
    test::ScopedTempDir dir;
    const ReferenceImage& bmp = ImageFiles::get().bmp;
    const struct {
        const char* format;
        int channels;
    } stored[] = {{"gray", 1}, {"rgb24", 3}, {"rgba", 4}};
    for (const auto& s : stored) {
        // ffmpeg picks the output format from the extension. The upper-case spelling also checks
        // that the loader ignores case.
        const std::string name = dir.file(std::string(s.format) + ".PNG");
        // 2>&1 joins ffmpeg's error text to the captured output, so that the assertion below can
        // show it.
        const test::CommandResult made =
            test::runCommand("ffmpeg -nostdin -v error -y -i " + test::shellQuote(ImageFiles::get().file(bmp.name)) +
                             " -pix_fmt " + s.format + " " + test::shellQuote(name) + " 2>&1");
        ASSERT_EQ(0, made.exitCode) << made.output;
        // The reference is decoded with the stored channel count, so a loader that dropped the
        // alpha or widened grey to colour would differ in type and fail with 1e9.
        const cv::Mat reference = test::ffmpegDecodeChannels(name, bmp.pixels.cols, bmp.pixels.rows, s.channels);
        cv::Mat asStored, colour, grey;
        ASSERT_TRUE(loadImage(wide(name), asStored, -1)) << name;
        EXPECT_EQ(test::maxDifference(asStored, reference), 0) << name;
        ASSERT_TRUE(loadImage(wide(name), colour, 1)) << name;
        EXPECT_EQ(CV_8UC3, colour.type()) << name;
        ASSERT_TRUE(loadImage(wide(name), grey, 0)) << name;
        EXPECT_EQ(CV_8UC1, grey.type()) << name;
    }
}

// Overwrites four bytes in little-endian order, as BMP headers store numbers: 0x40000000 at 22
// puts 00 00 00 40 into bytes 22 to 25. The string must already reach past at + 3.
void putU32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The offset of the frame header's height and width (SOF0 marker + 5).
size_t jpegSizeOffset(const std::string& bytes) {
    // The frame header starts with two marker bytes, two length bytes and one precision byte,
    // which makes 5; two bytes of height and two of width follow.
    const size_t sof = bytes.find("\xFF\xC0");
    return sof == std::string::npos ? 0 : sof + 5;
}

struct DamageCase {
    const char* name;
    bool bmp;
    // Takes the bytes by value, so each case edits its own copy.
    std::string (*damage)(std::string bytes);
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

// In a BMP header the pixel data's offset lies at 10, the width at 18, the height at 22, the bit
// count at 28 and the compression at 30. A row of 37 pixels takes 111 bytes, padded to 112, so the
// pixels fill 112 x 21 = 2352 bytes and cutting 40 bytes from the end leaves the last stored row
// incomplete.
const DamageCase kDamageCases[] = {
    {"BmpTruncatedPixels", true, [](std::string b) { return b.substr(0, b.size() - 40); }},
    {"BmpTruncatedHeader", true, [](std::string b) { return b.substr(0, 30); }},
    {"BmpEmpty", true, [](std::string) { return std::string(); }},
    {"BmpWrongMagic", true,
     [](std::string b) {
         b[0] = 'X';
         return b;
     }},
    {"BmpHugeWidth", true,
     [](std::string b) {
         // The largest signed 32-bit width; three bytes per pixel no longer fit into 32 bits.
         putU32(b, 18, 0x7FFFFFFF);
         return b;
     }},
    {"BmpHugeHeight", true,
     [](std::string b) {
         // 0x40000000 rows of 112 bytes make a product whose low 32 bits are all zero, so a size
         // computed in 32 bits would seem to fit into any file.
         putU32(b, 22, 0x40000000);
         return b;
     }},
    {"BmpMostNegativeHeight", true,
     [](std::string b) {
         // A negative height means rows stored from the top down. This one has no positive
         // counterpart in 32 bits, so negating it overflows.
         putU32(b, 22, 0x80000000);
         return b;
     }},
    {"BmpZeroWidth", true,
     [](std::string b) {
         putU32(b, 18, 0);
         return b;
     }},
    {"BmpBitCount8", true,
     [](std::string b) {
         b[28] = 8;
         return b;
     }},
    {"BmpOffsetPastData", true,
     [](std::string b) {
         // Added to 2352 bytes of pixels in 32 bits, this offset wraps to 2096, which is less than
         // the file's length; a check has to avoid that sum.
         putU32(b, 10, 0xFFFFFF00);
         return b;
     }},
    {"BmpCompressed", true,
     [](std::string b) {
         // Compression 1 is run-length coding, while the bit count still says 24.
         b[30] = 1;
         return b;
     }},
    {"JpegTruncated", false, [](std::string b) { return b.substr(0, b.size() / 2); }},
    {"JpegHeaderOnly", false, [](std::string b) { return b.substr(0, 20); }},
    {"JpegEmpty", false, [](std::string) { return std::string(); }},
    {"JpegWrongMagic", false,
     [](std::string b) {
         // Wipes the FF D8 marker that starts each JPEG.
         b[0] = 0;
         b[1] = 0;
         return b;
     }},
    {"JpegHugeSize", false,
     [](std::string b) {
         const size_t at = jpegSizeOffset(b);
         // Sets height and width to 65535 each. At three bytes per pixel that asks for about 12.9
         // GB, more than 32 bits can count.
         b[at] = b[at + 1] = b[at + 2] = b[at + 3] = static_cast<char>(0xFF);
         return b;
     }},
    {"JpegGarbledData", false,
     [](std::string b) {
         // Leaves the last two bytes, the end marker, in place, so the file still ends as a JPEG
         // should and just its picture data is ruined. A decoder such as libjpeg may merely warn
         // about this and fill in the gap, yet the load has to count as failed.
         for (size_t i = b.size() / 2; i < b.size() - 2; ++i) b[i] = static_cast<char>(0xFF);
         return b;
     }},
};

class DamagedFile : public ::testing::TestWithParam<std::tuple<DamageCase, Source>> {};

// The damage is done before the bytes are zipped or packed, so the container is sound and the
// image data alone is bad. The name keeps its proper extension for the same reason.
TEST_P(DamagedFile, FailsAndLeavesImage) {
    const auto& [damageCase, source] = GetParam();
    const ImageFiles& files = ImageFiles::get();
    const std::string& name = damageCase.bmp ? files.bmp.name : files.jpeg.name;
    SourcedFiles sourced;
    const std::wstring path = sourced.path(name, damageCase.damage(test::readWholeFile(files.file(name))), source);
    Sentinel sentinel;
    EXPECT_FALSE(loadImage(path, sentinel.image, -1));
    sentinel.expectUntouched();
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedFile, ::testing::Combine(::testing::ValuesIn(kDamageCases), kEverySource),
                         caseAndSourceName);

// What we write, ffmpeg reads back with the same pixels.
TEST(SaveImage, BmpDecodesInFfmpegToSamePixels) {
    const cv::Mat& reference = ImageFiles::get().bmp.pixels;
    test::ScopedTempDir dir;
    ASSERT_TRUE(saveImage(reference, dir.wfile("out.bmp"), -1));
    // Raw output has no header, so the size is given by hand and must match the reference picture.
    EXPECT_EQ(test::maxDifference(test::ffmpegDecode(dir.file("out.bmp"), 37, 21, false), reference), 0);

    // A grey image is written as a colour BMP of the same levels.
    cv::Mat grey(21, 37, CV_8UC1);
    // The upper bound is exclusive, so the levels run from 0 to 255.
    cv::randu(grey, 0, 256);
    ASSERT_TRUE(saveImage(grey, dir.wfile("grey.BMP"), -1));
    EXPECT_EQ(test::maxDifference(test::ffmpegDecode(dir.file("grey.BMP"), 37, 21, true), grey), 0);
}

// Draws from OpenCV's default generator, so two calls give different pictures. A test must call it
// once and keep the result to compare with.
cv::Mat randomImage(int type) {
    cv::Mat image(21, 37, type);
    cv::randu(image, 0, 256);
    return image;
}

struct PngCase {
    const char* name;
    // Called when the test runs, for the same reason as the reference function of LoadCase.
    cv::Mat (*image)();
    const char* storedFormat;  // as ffprobe names it
};

void PrintTo(const PngCase& c, std::ostream* out) { *out << c.name; }

// The region of "UnalignedRows" shares the reference's memory: each row has 15 bytes of pixels but
// starts 111 bytes after the one before. A writer that took the rows as packed would store the
// wrong pixels.
const PngCase kPngCases[] = {
    {"Colour", [] { return ImageFiles::get().bmp.pixels; }, "rgb24"},
    {"Grey", [] { return randomImage(CV_8UC1); }, "gray"},
    {"ColourAndAlpha", [] { return randomImage(CV_8UC4); }, "rgba"},
    {"UnalignedRows", [] { return cv::Mat(ImageFiles::get().bmp.pixels(cv::Rect(1, 2, 5, 7))); }, "rgb24"},
};

class SavePng : public ::testing::TestWithParam<PngCase> {};

// Every pixel and channel comes back from ffmpeg's decoder, stored as grey,
// colour or colour with alpha as the image was.
TEST_P(SavePng, DecodesInFfmpegToSamePixels) {
    const cv::Mat image = GetParam().image();
    test::ScopedTempDir dir;
    for (const char* name : {"out.png", "upper.PNG"}) {
        ASSERT_TRUE(saveImage(image, dir.wfile(name), -1)) << name;
        // The decode below cannot show how the file was stored, because ffmpeg converts to
        // whatever channel count it is asked for; ffprobe reads the stored format.
        EXPECT_EQ(test::ffprobePixelFormat(dir.file(name)), GetParam().storedFormat) << name;
        const cv::Mat decoded = test::ffmpegDecodeChannels(dir.file(name), image.cols, image.rows, image.channels());
        EXPECT_EQ(test::maxDifference(decoded, image), 0) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Images, SavePng, ::testing::ValuesIn(kPngCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The image codecs module as the build puts it beside the executable.
const std::string kCodecsModuleFolder = ::ZE::test::binDir() + "/";

// The log's lines, one per line, for failure messages.
class CodecsTest : public test::LoggedTest {
protected:
    std::string logged() const {
        std::string text;
        for (const std::string& message : log.listener.messages()) text += message + "\n";
        return text;
    }
};

// Points the image code at the real module for each test. The empty folder set in TearDown means
// the default one, so the setting does not leak into later tests.
class WithCodecsModule : public CodecsTest {
protected:
    void SetUp() override {
        CodecsTest::SetUp();
        setImageCodecsFolder(wide(kCodecsModuleFolder));
    }
    void TearDown() override { setImageCodecsFolder(L""); }
};

enum class Decoder { Ffmpeg, PythonOpenCv };

struct CodecCase {
    const char* name;
    const char* file;
    cv::Mat (*image)();
    Decoder decoder;
    double tolerance;  // largest difference of a pixel's level
};

void PrintTo(const CodecCase& c, std::ostream* out) { *out << c.name; }

// Returns a cv::Mat that shares its pixels with the reference image, so a test must not write into
// it; that would change the reference for later tests too.
cv::Mat testPicture() { return ImageFiles::get().bmp.pixels; }

// The extension in the file name chooses the format, and the mixed spellings (".TIFF", ".PGM")
// check that case does not matter. A tolerance of 0 marks the formats expected to be lossless.
const CodecCase kCodecCases[] = {
    {"Tiff", "out.tiff", testPicture, Decoder::Ffmpeg, 0},
    {"TiffGrey", "grey.tif", [] { return randomImage(CV_8UC1); }, Decoder::Ffmpeg, 0},
    {"TiffAlpha", "alpha.TIFF", [] { return randomImage(CV_8UC4); }, Decoder::Ffmpeg, 0},
    {"TiffUnalignedRows", "region.tiff", [] { return cv::Mat(testPicture()(cv::Rect(1, 2, 5, 7))); }, Decoder::Ffmpeg,
     0},
    {"WebP", "out.webp", [] { return randomImage(CV_8UC3); }, Decoder::Ffmpeg, 0},
    // Lossless WebP drops the colour of wholly transparent pixels: every pixel here shows.
    {"WebPAlpha", "alpha.webp",
     [] {
         cv::Mat image = randomImage(CV_8UC4);
         cv::Mat alpha(image.size(), CV_8UC1);
         // Starts at 1 so that no pixel is wholly transparent.
         cv::randu(alpha, 1, 256);
         cv::insertChannel(alpha, image, 3);
         return image;
     },
     Decoder::Ffmpeg, 0},
    {"Ppm", "out.ppm", [] { return randomImage(CV_8UC3); }, Decoder::Ffmpeg, 0},
    {"PgmGrey", "out.PGM", [] { return randomImage(CV_8UC1); }, Decoder::Ffmpeg, 0},
    {"SunRaster", "out.ras", [] { return randomImage(CV_8UC3); }, Decoder::Ffmpeg, 0},
    // The writer's default rate is lossy; its resolution levels need more than 37 x 21 pixels.
    {"Jpeg2000", "out.jp2",
     [] {
         cv::Mat larger;
         // Doubles the picture to 74 x 42. Nearest-neighbour scaling repeats pixels and makes no
         // new levels.
         cv::resize(testPicture(), larger, cv::Size(), 2, 2, cv::INTER_NEAREST);
         return larger;
     },
     Decoder::Ffmpeg, 40},
    // Radiance RGBE keeps 8 bits of mantissa per channel; ffmpeg has no reader for it.
    {"RadianceHdr", "out.hdr", testPicture, Decoder::PythonOpenCv, 2},
};

// The fixture chain already supplies the test class, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second ::testing::Test base.
class SaveThroughCodecs : public WithCodecsModule, public ::testing::WithParamInterface<CodecCase> {};

// The other formats come back from an independent decoder with the same pixels,
// or within the format's loss.
TEST_P(SaveThroughCodecs, DecodesToSamePixels) {
    const CodecCase& c = GetParam();
    const cv::Mat image = c.image();
    test::ScopedTempDir dir;
    ASSERT_TRUE(saveImage(image, dir.wfile(c.file), -1)) << logged();
    // The size comes from the image, since the region and the enlarged picture are not 37 x 21.
    const cv::Mat decoded = c.decoder == Decoder::Ffmpeg
                                ? test::ffmpegDecodeChannels(dir.file(c.file), image.cols, image.rows, image.channels())
                                : test::pythonOpenCvDecode(dir.file(c.file), image.cols, image.rows, image.channels());
    EXPECT_LE(test::maxDifference(decoded, image), c.tolerance);
    // A save that works must also stay silent in the log.
    EXPECT_TRUE(log.listener.messages().empty()) << logged();
}

INSTANTIATE_TEST_SUITE_P(Formats, SaveThroughCodecs, ::testing::ValuesIn(kCodecCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The log is not cleared between the saves, so the counts add up: one line after the first
// failure, two after the second. The checks at the end make sure that a failed save leaves no file
// behind.
TEST_F(WithCodecsModule, ExtensionNoWriterTakesFailsWithTheWritersError) {
    test::ScopedTempDir dir;
    ASSERT_FALSE(saveImage(testPicture(), dir.wfile("a.unknownformat"), -1));
    EXPECT_EQ(log.listener.containing(ZE_LOG_ERROR, "image conversion failed: ").size(), 1u) << logged();
    // A grey-only format given colour: the writer's own refusal.
    ASSERT_FALSE(saveImage(testPicture(), dir.wfile("a.pgm"), -1));
    EXPECT_EQ(log.listener.containing(ZE_LOG_ERROR, "image conversion failed: ").size(), 2u);
    EXPECT_FALSE(saveImage(testPicture(), dir.wfile("missing/folder/a.tiff"), -1));
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.unknownformat")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.pgm")));
}

class WithoutCodecsModule : public CodecsTest {
protected:
    void TearDown() override { setImageCodecsFolder(L""); }

    // Each failed save logs one line naming the module's file in that folder.
    void expectRefusedWithOneLine(const std::string& folder) {
        log.listener.clear();
        test::ScopedTempDir out;
        const std::string expected = "image codecs not loaded from " + folder + kImageCodecsModuleFile + ": ";
        // The second attempt has to log again, which shows that a failure to load is not reported
        // just once. The total must equal the matching lines, so nothing else may be logged.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            EXPECT_FALSE(saveImage(testPicture(), out.wfile("a.tiff"), -1));
            EXPECT_EQ(log.listener.containing(ZE_LOG_ERROR, expected).size(), static_cast<size_t>(attempt)) << logged();
            EXPECT_EQ(log.listener.messages().size(), static_cast<size_t>(attempt));
        }
        EXPECT_FALSE(std::filesystem::exists(out.file("a.tiff")));
        // The formats of our own code need no module.
        EXPECT_TRUE(saveImage(testPicture(), out.wfile("a.png"), -1));
    }
};

TEST_F(WithoutCodecsModule, EmptyFolderOrAFileThatIsNoLibrary) {
    test::ScopedTempDir empty;
    // Given here without a closing slash and below with one; the logged path is expected to have
    // exactly one slash either way.
    setImageCodecsFolder(wide(empty.path()));
    expectRefusedWithOneLine(empty.path() + "/");

    test::ScopedTempDir garbage;
    // Here the file exists but cannot be opened as a library, so both ways of failing must be
    // logged in the same form.
    test::writeWholeFile(garbage.file(kImageCodecsModuleFile), "not a shared object");
    setImageCodecsFolder(wide(garbage.path() + "/"));
    expectRefusedWithOneLine(garbage.path() + "/");
}

// The default folder is the program's own (here the tests' folder, without the
// module), never the current folder, even when that one holds the module.
TEST_F(WithoutCodecsModule, DefaultIsTheProgramsFolderNotTheCurrentOne) {
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // Makes the module reachable through the current folder, so a search there would find it and
    // the save would wrongly succeed.
    ASSERT_EQ(chdir(kCodecsModuleFolder.c_str()), 0);
    setImageCodecsFolder(L"");
    std::wstring programFolder;
    ASSERT_EQ(getProgramFolder(programFolder), 0);
    // Passed on without adding a slash, so getProgramFolder is expected to return one at the end.
    expectRefusedWithOneLine(wideToUtf8(programFolder));
    // The current folder belongs to the whole process, so later tests would otherwise run in the
    // module's folder.
    ASSERT_EQ(chdir(previous), 0);
}

using EncodeFunction = decltype(&kelvraEncodeImage);

// The module's C interface turns away what would read outside the pixels or
// write nowhere, with a reason, and lets no exception out.
TEST(ImageCodecsModule, RefusesBadArgumentsWithAReason) {
    zePlatform::zesLibraryError error;
    void* library = zePlatform::openLibraryFile(kCodecsModuleFolder + kImageCodecsModuleFile, error);
    ASSERT_NE(library, nullptr) << error.text;
    const auto encode =
        reinterpret_cast<EncodeFunction>(zePlatform::findLibrarySymbol(library, kEncodeImageSymbol, error));
    ASSERT_NE(encode, nullptr) << error.text;
    // Room for 4 x 3 pixels of up to 4 channels, 48 bytes.
    const unsigned char pixels[4 * 3 * 4] = {};
    unsigned char* bytes = nullptr;
    size_t size = 0;
    struct Case {
        const char* name;
        int width, height, channels;
        size_t step;
        const unsigned char* pixels;
        const char* extension;
        unsigned char** bytes;
    };
    // Each case spoils one argument of an otherwise good call. A row of 4 pixels with 3 channels
    // needs 12 bytes, so a step of 11 is one too short; the two-channel case has the right step of
    // 8, which leaves the channel count as the fault.
    const Case cases[] = {
        {"two channels", 4, 3, 2, 8, pixels, "tiff", &bytes},
        {"rows shorter than the width", 4, 3, 3, 11, pixels, "tiff", &bytes},
        {"no width", 0, 3, 3, 12, pixels, "tiff", &bytes},
        {"no pixels", 4, 3, 3, 12, nullptr, "tiff", &bytes},
        {"no extension", 4, 3, 3, 12, pixels, nullptr, &bytes},
        {"nowhere to put the bytes", 4, 3, 3, 12, pixels, "tiff", nullptr},
        {"an extension no writer takes", 4, 3, 3, 12, pixels, "unknownformat", &bytes},
    };
    for (const Case& c : cases) {
        // Filled beforehand so that a call that fails without writing a reason is noticed.
        char reason[64] = "untouched";
        // A result of 0 means that the call was refused.
        EXPECT_EQ(encode(c.width, c.height, c.channels, c.step, c.pixels, c.extension, c.bytes, &size, reason,
                         sizeof reason),
                  0)
            << c.name;
        EXPECT_GT(std::strlen(reason), 0u) << c.name;
        EXPECT_STRNE(reason, "untouched") << c.name;
        // The pointer is shared by the cases and starts as null, so a refused call must not leave
        // a buffer in it.
        EXPECT_EQ(bytes, nullptr) << c.name;
    }
    // Comes after the last call, because encode points into the library and is invalid once it is
    // closed.
    EXPECT_TRUE(zePlatform::closeLibrary(library, error)) << error.text;
}

TEST(SaveImage, JpegDecodesInFfmpegToNearlySamePixels) {
    const cv::Mat& reference = ImageFiles::get().jpeg.pixels;
    test::ScopedTempDir dir;
    ASSERT_TRUE(saveImage(reference, dir.wfile("out.jpeg"), 1));
    const cv::Mat decoded = test::ffmpegDecode(dir.file("out.jpeg"), 37, 21, false);
    // Quality 95 at full chroma resolution: close to the original everywhere.
    EXPECT_LE(test::maxDifference(decoded, reference), 40);
    // The sum of differences over 777 pixels and 3 channels gives the mean error per value. It
    // catches a slight error spread over the picture, which the limit of 40 on a single value
    // would let pass.
    EXPECT_LT(cv::norm(decoded, reference, cv::NORM_L1) / reference.total() / 3, 3.0);
    cv::Mat loaded;
    ASSERT_TRUE(loadImage(dir.wfile("out.jpeg"), loaded, -1));
    // Both sides decode the same file here, so the writer's loss cancels out and the limit is that
    // of the colour JPEG load case.
    EXPECT_LE(test::maxDifference(loaded, decoded), 4);
}

TEST(SaveImage, UnalignedRowsSaveAndCallerImageStays) {
    const cv::Mat whole = ImageFiles::get().bmp.pixels.clone();
    const cv::Mat region = whole(cv::Rect(1, 2, 2, 3));  // row step 111, 6 bytes of pixels
    // A deep copy with packed rows, which stays as it was even if saving wrote into the region.
    const cv::Mat before = region.clone();
    test::ScopedTempDir dir;
    // The 6 bytes of each row are padded to 8 in the file, so the writer has to deal with two row
    // lengths, neither of them the image's step of 111.
    ASSERT_TRUE(saveImage(region, dir.wfile("region.bmp"), -1));
    EXPECT_EQ(test::maxDifference(region, before), 0);
    cv::Mat loaded;
    ASSERT_TRUE(loadImage(dir.wfile("region.bmp"), loaded, -1));
    EXPECT_EQ(test::maxDifference(loaded, before), 0);
}

// Covers an empty image, an empty path, an unaccepted mode, unknown and absent extensions, 16-bit
// pixels and a folder that does not exist. The last is tried for BMP, PNG and JPEG in turn, and
// each has to report it by returning false.
TEST(SaveImage, RefusesWhatItCannotWrite) {
    test::ScopedTempDir dir;
    const cv::Mat image(4, 4, CV_8UC3, cv::Scalar(9, 9, 9));
    EXPECT_FALSE(saveImage(cv::Mat(), dir.wfile("a.bmp"), -1));
    EXPECT_FALSE(saveImage(image, L"", -1));
    EXPECT_FALSE(saveImage(image, dir.wfile("a.bmp"), 3));
    EXPECT_FALSE(saveImage(image, dir.wfile("a.unknownformat"), -1));
    EXPECT_FALSE(saveImage(image, dir.wfile("noextension"), -1));
    EXPECT_FALSE(saveImage(cv::Mat(4, 4, CV_16UC1, cv::Scalar(1)), dir.wfile("a.bmp"), -1));
    EXPECT_FALSE(saveImage(image, dir.wfile("missing/folder/a.bmp"), -1));
    EXPECT_FALSE(saveImage(image, dir.wfile("missing/folder/a.png"), -1));
    EXPECT_FALSE(saveImage(image, dir.wfile("missing/folder/a.jpg"), -1));
}

}  // namespace
}  // namespace ZE
