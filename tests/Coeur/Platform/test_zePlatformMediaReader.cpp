// The media reader against ffmpeg's own tools: the frame count ffprobe counts,
// frames decoded by ffmpeg (in and out of order, in several layouts), the end of
// the file and rewinding, bytes served through callbacks, numbered PNG
// sequences written by OpenCV, and the files it must refuse.

#include "Coeur/Platform/zePlatformMediaReader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"
#include "support/zeVideoFixtures.h"

namespace ZE {
namespace {

namespace zp = zePlatform;

// Counts the reads of the bytes it serves.
class CountingSource : public zp::zecMemoryByteSource {
public:
    using zp::zecMemoryByteSource::zecMemoryByteSource;
    // Counts the call and leaves the serving to the base class, so the reader gets the same bytes
    // as from a plain memory source.
    int read(uint8_t* buffer, int size) override {
        ++reads;
        return zp::zecMemoryByteSource::read(buffer, size);
    }
    int reads = 0;
};

// Sized for the 320 x 240 test video. The reader receives a bare pointer and cannot check the room
// behind it, so the layout given here must be the one later passed to the read call.
std::vector<uint8_t> frameBuffer(zp::zePixelLayout layout) {
    return std::vector<uint8_t>(zp::pixelLayoutFrameBytes(layout, 320, 240));
}

class MediaReader : public test::LoggedTest {
protected:
    // The video is encoded once and shared by the whole suite, so tests must treat it as
    // read-only; those that need broken files write their own into a separate folder.
    static void SetUpTestSuite() {
        folder = new test::ScopedTempDir();
        video = folder->file("testsrc.mp4");
        ASSERT_TRUE(test::makeTestVideo(video, 60));
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }

    // A pointer, so the folder is created and deleted with the suite rather than during static
    // initialization and program exit.
    static test::ScopedTempDir* folder;
    static std::string video;
};

test::ScopedTempDir* MediaReader::folder = nullptr;
std::string MediaReader::video;

TEST_F(MediaReader, DescribesTheFileAsFfprobeCountsIt) {
    zp::zecMediaReader reader;
    ASSERT_TRUE(reader.openFile(video));
    EXPECT_EQ(320, reader.width());
    EXPECT_EQ(240, reader.height());
    EXPECT_DOUBLE_EQ(25.0, reader.rate());
    // The count is checked twice: against ffprobe, and against the 60 frames requested when the
    // video was made.
    EXPECT_EQ(test::ffprobeFrameCount(video), reader.frameCount());
    EXPECT_EQ(60, reader.frameCount());
    // Opening must leave the position at the first frame, even if the reader had to look into the
    // stream.
    EXPECT_EQ(0, reader.nextFrame());
}

TEST_F(MediaReader, FramesAskedForInAnyOrderAreFfmpegsOwnDecode) {
    struct Case {
        int frame;
        zp::zePixelLayout layout;
        const char* ffmpegFormat;
    };
    // Forwards past key frames, backwards, the last frame, the first again, repeated.
    const Case cases[] = {
        {37, zp::zePixelLayout::Bgr24, "bgr24"}, {5, zp::zePixelLayout::Rgb24, "rgb24"},
        {59, zp::zePixelLayout::Bgra32, "bgra"}, {0, zp::zePixelLayout::Gray8, "gray"},
        {38, zp::zePixelLayout::Bgr24, "bgr24"}, {38, zp::zePixelLayout::Bgr24, "bgr24"},
        {12, zp::zePixelLayout::Rgba32, "rgba"},
    };
    zp::zecMediaReader reader;
    ASSERT_TRUE(reader.openFile(video));
    // One reader serves the whole table, so each request starts from where the previous one left
    // off. The second request for 38 comes when the next frame is already 39, which makes it a
    // step back by one.
    for (const Case& c : cases) {
        SCOPED_TRACE("frame " + std::to_string(c.frame) + " as " + c.ffmpegFormat);
        std::vector<uint8_t> pixels = frameBuffer(c.layout);
        ASSERT_TRUE(reader.readFrame(c.frame, c.layout, pixels.data()));
        // A PSNR bound instead of equality leaves room for small rounding differences in colour
        // conversion, while a wrong frame or swapped channels should fall well below it.
        EXPECT_GE(test::psnr(test::ffmpegFrame(video, c.frame, c.ffmpegFormat), pixels), 35.0);
        // A jump also moves the sequential position: after frame 37 the next is 38, and after the
        // last frame, 59, it is 60.
        EXPECT_EQ(c.frame + 1, reader.nextFrame());
    }
}

TEST_F(MediaReader, ReadsOnToTheEndAndRewindsToFrameZero) {
    zp::zecMediaReader reader;
    ASSERT_TRUE(reader.openFile(video));
    std::vector<uint8_t> pixels = frameBuffer(zp::zePixelLayout::Bgr24);
    std::vector<uint8_t> frame30;
    for (int frame = 0; frame < 60; ++frame) {
        ASSERT_TRUE(reader.readNextFrame(zp::zePixelLayout::Bgr24, pixels.data())) << frame;
        // Copied, because the same buffer is overwritten by the next read. After the loop it still
        // holds frame 59, which is compared as well.
        if (frame == 30) frame30 = pixels;
    }
    EXPECT_GE(test::psnr(test::ffmpegFrame(video, 30, "bgr24"), frame30), 35.0);
    EXPECT_GE(test::psnr(test::ffmpegFrame(video, 59, "bgr24"), pixels), 35.0);
    // The end is an ordinary false result. Frame 60, one past the last, and -1 are refused in the
    // same way.
    EXPECT_FALSE(reader.readNextFrame(zp::zePixelLayout::Bgr24, pixels.data()));
    EXPECT_FALSE(reader.readFrame(60, zp::zePixelLayout::Bgr24, pixels.data()));
    EXPECT_FALSE(reader.readFrame(-1, zp::zePixelLayout::Bgr24, pixels.data()));

    // Rewinding comes after the end was reached and after refused requests, so it must also clear
    // whatever those left in the reader.
    ASSERT_TRUE(reader.rewind());
    EXPECT_EQ(0, reader.nextFrame());
    ASSERT_TRUE(reader.readNextFrame(zp::zePixelLayout::Bgr24, pixels.data()));
    EXPECT_GE(test::psnr(test::ffmpegFrame(video, 0, "bgr24"), pixels), 35.0);
    EXPECT_EQ(1, reader.nextFrame());
}

TEST_F(MediaReader, BytesServedThroughTheSourceGiveTheSameFrames) {
    auto source = std::make_unique<CountingSource>(test::readWholeFile(video));
    // Taken before the move below, which leaves source empty; the counter can be reached only
    // through this pointer afterwards.
    CountingSource* served = source.get();
    zp::zecMediaReader fromMemory;
    ASSERT_TRUE(fromMemory.openStream(std::move(source), "in memory"));
    // Proves that the bytes really came through the source.
    EXPECT_GT(served->reads, 0);
    zp::zecMediaReader fromFile;
    ASSERT_TRUE(fromFile.openFile(video));
    EXPECT_EQ(fromFile.frameCount(), fromMemory.frameCount());
    EXPECT_EQ(fromFile.width(), fromMemory.width());
    // Forwards, backwards and to the last frame, so the source has to serve bytes out of order
    // too.
    for (int frame : {37, 3, 59}) {
        std::vector<uint8_t> a = frameBuffer(zp::zePixelLayout::Bgr24);
        std::vector<uint8_t> b = frameBuffer(zp::zePixelLayout::Bgr24);
        ASSERT_TRUE(fromFile.readFrame(frame, zp::zePixelLayout::Bgr24, a.data()));
        ASSERT_TRUE(fromMemory.readFrame(frame, zp::zePixelLayout::Bgr24, b.data()));
        // Exact equality is possible here, unlike against ffmpeg's output, because the same reader
        // decodes the same bytes on both sides.
        EXPECT_EQ(a, b) << frame;
    }
}

TEST_F(MediaReader, OpensANumberedPngSequenceWithItsExactPixels) {
    test::ScopedTempDir pictures;
    // Frames 1 to 6 of random pictures: the first number is found without being given.
    const std::string script =
        "import cv2, numpy, sys\n"
        "rng = numpy.random.default_rng(7)\n"
        "for i in range(1, 7):\n"
        "    cv2.imwrite(sys.argv[1] + '/frame_%04d.png' % i, rng.integers(0, 256, (48, 64, 3), dtype=numpy.uint8))\n"
        "    open(sys.argv[1] + '/frame_%d.raw' % i, 'wb').write(cv2.imread(sys.argv[1] + '/frame_%04d.png' % "
        "i).tobytes())\n";
    test::writeWholeFile(pictures.file("make.py"), script);
    ASSERT_EQ(0, test::runCommand("/usr/bin/python3 " + test::shellQuote(pictures.file("make.py")) + " " +
                                  test::shellQuote(pictures.path()))
                     .exitCode);
    // -1 leaves finding the first number to the reader; 1 and 4 give it explicitly.
    for (int start : {-1, 1, 4}) {
        SCOPED_TRACE("start number " + std::to_string(start));
        zp::zecMediaReader reader;
        ASSERT_TRUE(reader.openSequence(pictures.file("frame_%04d.png"), start));
        const int first = start < 0 ? 1 : start;
        EXPECT_EQ(64, reader.width());
        EXPECT_EQ(48, reader.height());
        // The files end at number 6, so a start at 4 leaves three frames: 4, 5 and 6.
        EXPECT_EQ(7 - first, reader.frameCount());
        std::vector<uint8_t> pixels(64 * 48 * 3);
        for (int frame : {0, 2, 1}) {
            // The count check above does not stop the test, so this keeps a short sequence from
            // causing further failures.
            if (frame >= reader.frameCount()) continue;
            ASSERT_TRUE(reader.readFrame(frame, zp::zePixelLayout::Bgr24, pixels.data()));
            // Frame indexes begin at 0 whatever the start number: with start 4, frame 2 is
            // compared with frame_6.raw.
            const std::string expected =
                test::readWholeFile(pictures.file("frame_" + std::to_string(first + frame) + ".raw"));
            // Must stop the test on a mismatch, as memcmp below reads pixels.size() bytes from
            // both buffers.
            ASSERT_EQ(expected.size(), pixels.size());
            EXPECT_EQ(0, std::memcmp(expected.data(), pixels.data(), pixels.size())) << frame;
        }
    }
}

TEST_F(MediaReader, RefusesWhatIsNoReadableVideoAndLogsWhy) {
    test::ScopedTempDir files;
    const std::string bytes = test::readWholeFile(video);
    test::writeWholeFile(files.file("truncated.mp4"), bytes.substr(0, bytes.size() / 2));
    test::writeWholeFile(files.file("notes.txt"), "a text that is no video\n");
    test::writeWholeFile(files.file("empty.mp4"), "");
    // A valid media file with sound but no picture: being readable by ffmpeg is not enough to be
    // accepted.
    ASSERT_EQ(0, test::runCommand("ffmpeg -nostdin -v error -y -f lavfi -i sine=d=0.2 " +
                                  test::shellQuote(files.file("sound.wav")))
                     .exitCode);
    const std::string cases[] = {
        files.file("truncated.mp4"),
        files.file("notes.txt"),
        files.file("empty.mp4"),
        files.file("sound.wav"),
        files.file("missing.mp4"),
        // Protocols other than files and web addresses stay closed.
        "concat:" + video + "|" + video,
        "subfile,,start,0,end,0,,:" + video,
    };
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        // Cleared for each path, so an earlier refusal cannot satisfy the check on the log.
        log.listener.clear();
        zp::zecMediaReader reader;
        EXPECT_FALSE(reader.openFile(path));
        EXPECT_FALSE(reader.isOpen());
        // A refused reader must report no frames instead of a count picked up before the failure.
        EXPECT_EQ(0, reader.frameCount());
        EXPECT_FALSE(log.listener.containing(ZE_LOG_ERROR, "Cannot read video " + path + ": ").empty());
    }
}

TEST_F(MediaReader, ADamagedMiddleEndsTheFramesWithoutACrash) {
    test::ScopedTempDir files;
    const std::string avi = files.file("damaged.avi");
    ASSERT_EQ(0, test::runCommand("ffmpeg -nostdin -v error -y -i " + test::shellQuote(video) + " -c:v mpeg4 " +
                                  test::shellQuote(avi))
                     .exitCode);
    std::string bytes = test::readWholeFile(avi);
    // Overwrites every seventh byte of the middle third with the low byte of i * 31. The first and
    // last thirds stay intact, so the headers at the start can still be read and the damage is met
    // while decoding.
    for (size_t i = bytes.size() / 3; i < bytes.size() * 2 / 3; i += 7) bytes[i] = static_cast<char>(i * 31);
    test::writeWholeFile(avi, bytes);
    zp::zecMediaReader reader;
    if (!reader.openFile(avi)) return;  // refused at open: as good
    std::vector<uint8_t> pixels = frameBuffer(zp::zePixelLayout::Bgr24);
    int read = 0;
    while (read < 200 && reader.readNextFrame(zp::zePixelLayout::Bgr24, pixels.data())) ++read;
    // The source has 60 frames, so reaching 200 would mean that reading does not come to an end.
    EXPECT_LT(read, 200);
    // The results are ignored on purpose: jumping about in the damaged file may fail, but it must
    // return.
    for (int frame : {50, 10, 40}) reader.readFrame(frame, zp::zePixelLayout::Bgr24, pixels.data());
}

}  // namespace
}  // namespace ZE
