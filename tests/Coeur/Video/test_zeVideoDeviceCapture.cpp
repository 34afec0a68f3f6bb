// The file capture of the device service against ffmpeg's own decode: pull mode
// by position (long files decoded on request, short ones at open), the end of
// the file, files inside a zip archive read through the file layer, streaming
// mode with its end and rewind, and the files it refuses.

#include "Coeur/Video/zeVideoDeviceCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Coeur/Image/zeImage.h"
#include "Coeur/System/zeTimeBase.h"
#include "Coeur/Video/zeVideoCaptureConfig.h"
#include "Coeur/Video/zeVideoDeviceService.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"
#include "support/zeVideoFixtures.h"

namespace ZE {
namespace {

std::vector<uint8_t> pixelsOf(const zesImage& frame) {
    const uint8_t* pixels = frame.pixels();
    return std::vector<uint8_t>(pixels, pixels + static_cast<size_t>(frame.width()) * frame.height() * 3);
}

class VideoFileCapture : public test::LoggedTest {
protected:
    static void SetUpTestSuite() {
        folder = new test::ScopedTempDir();
        ASSERT_TRUE(test::makeTestVideo(folder->file("long.mp4"), 60));
        ASSERT_TRUE(test::makeTestVideo(folder->file("short.mp4"), 10));
        ASSERT_EQ(0, test::runCommand("cd " + test::shellQuote(folder->path()) + " && zip -q -0 clips.zip long.mp4")
                         .exitCode);
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override {
        test::LoggedTest::SetUp();
        initTimeBase(0.001, 0.02);
    }

    static zecVideoCaptureConfig fileConfig(const std::string& path, int delay, int buffers) {
        zecVideoCaptureConfig config;
        config.file = std::wstring(path.begin(), path.end());
        config.deviceNumber = -1;
        config.delay = delay;
        config.frameBuffers = buffers;
        config.pixelFormat = pixelFormatFromName("BGR24");
        return config;
    }

    static test::ScopedTempDir* folder;
    zecVideoDeviceService service{"/nonexistent"};
};

test::ScopedTempDir* VideoFileCapture::folder = nullptr;

TEST_F(VideoFileCapture, PullModeGivesTheFramesOfThePositionsAskedFor) {
    const std::string path = folder->file("long.mp4");
    zecVideoDeviceCapture capture(service);
    zecVideoCaptureConfig config = fileConfig(path, 0, 6);
    ASSERT_TRUE(capture.openFile(&config));
    EXPECT_TRUE(capture.isPullMode());
    EXPECT_EQ(60, capture.config().frameCount);
    EXPECT_EQ(320, capture.config().width);
    EXPECT_EQ(240, capture.config().height);
    EXPECT_FLOAT_EQ(25.0f, capture.config().rate);
    for (int position : {37, 37, 59, 0, 12}) {
        SCOPED_TRACE(position);
        zesImage* frame = capture.getFrame(position);
        ASSERT_NE(nullptr, frame);
        EXPECT_EQ(position, frame->frameNumber);
        EXPECT_EQ(3, frame->fieldKind);
        EXPECT_GE(test::psnr(test::ffmpegFrame(path, position, "bgr24"), pixelsOf(*frame)), 35.0);
    }
    EXPECT_EQ(nullptr, capture.getFrame(60));
    EXPECT_EQ(nullptr, capture.getFrame(1000));
    capture.setRate(2.0);
    EXPECT_STRNE("", capture.lastError());
    capture.close();
}

TEST_F(VideoFileCapture, AShortFileIsDecodedAtOpenAndServedFromMemory) {
    const std::string path = folder->file("short.mp4");
    zecVideoDeviceCapture capture(service);
    zecVideoCaptureConfig config = fileConfig(path, 0, 12);
    ASSERT_TRUE(capture.openFile(&config));
    EXPECT_EQ(10, capture.config().frameCount);
    // The file is gone: the frames come from memory.
    const std::string bytes = test::readWholeFile(path);
    std::remove(path.c_str());
    for (int position : {9, 0, 4}) {
        zesImage* frame = capture.getFrame(position);
        ASSERT_NE(nullptr, frame) << position;
        test::writeWholeFile(path, bytes);
        EXPECT_GE(test::psnr(test::ffmpegFrame(path, position, "bgr24"), pixelsOf(*frame)), 35.0) << position;
        std::remove(path.c_str());
    }
    EXPECT_EQ(nullptr, capture.getFrame(10));
    test::writeWholeFile(path, bytes);
}

TEST_F(VideoFileCapture, AFileInsideAZipGivesTheSameFrames) {
    zecVideoDeviceCapture fromZip(service);
    zecVideoDeviceCapture fromDisk(service);
    zecVideoCaptureConfig zipped = fileConfig(folder->file("clips.zip/long.mp4"), 0, 4);
    zecVideoCaptureConfig plain = fileConfig(folder->file("long.mp4"), 0, 4);
    ASSERT_TRUE(fromZip.openFile(&zipped));
    ASSERT_TRUE(fromDisk.openFile(&plain));
    EXPECT_EQ(fromDisk.config().frameCount, fromZip.config().frameCount);
    for (int position : {37, 2}) {
        zesImage* a = fromZip.getFrame(position);
        zesImage* b = fromDisk.getFrame(position);
        ASSERT_TRUE(a != nullptr && b != nullptr);
        EXPECT_EQ(pixelsOf(*b), pixelsOf(*a)) << position;
    }
}

TEST_F(VideoFileCapture, StreamingModeReachesTheEndAndRewindsToFrameZero) {
    zecVideoDeviceCapture capture(service);
    zecVideoCaptureConfig config = fileConfig(folder->file("short.mp4"), 1, 6);
    ASSERT_TRUE(capture.openFile(&config));
    EXPECT_FALSE(capture.isPullMode());
    capture.setRate(4.0);
    capture.start(0);
    EXPECT_FALSE(capture.isPaused());
    ASSERT_TRUE(test::waitUntil([&] { return capture.isAtEnd(); }, std::chrono::seconds(20)));
    EXPECT_EQ(9, capture.getNewestFrame()->frameNumber);
    EXPECT_GE(test::psnr(test::ffmpegFrame(folder->file("short.mp4"), 9, "bgr24"), pixelsOf(*capture.getNewestFrame())),
              35.0);
    ASSERT_TRUE(capture.rewindAtEnd());
    ASSERT_TRUE(test::waitUntil([&] { return capture.getNewestFrame()->frameNumber < 9; }, std::chrono::seconds(20)));
    const zesImage* rewound = capture.getNewestFrame();
    EXPECT_LT(rewound->frameNumber, 9);
    capture.stop();
    EXPECT_TRUE(capture.isPaused());
    capture.close();
}

TEST_F(VideoFileCapture, RefusesFilesThatHoldNoReadableVideo) {
    test::ScopedTempDir files;
    const std::string bytes = test::readWholeFile(folder->file("long.mp4"));
    test::writeWholeFile(files.file("truncated.mp4"), bytes.substr(0, bytes.size() / 2));
    test::writeWholeFile(files.file("notes.txt"), "no video here\n");
    for (const std::string& path :
         {files.file("truncated.mp4"), files.file("notes.txt"), folder->file("clips.zip/missing.mp4")}) {
        log.listener.clear();
        zecVideoDeviceCapture capture(service);
        zecVideoCaptureConfig config = fileConfig(path, 0, 4);
        EXPECT_FALSE(capture.openFile(&config)) << path;
        EXPECT_EQ(0, capture.holderCount());
        EXPECT_FALSE(log.listener.containing(ZE_LOG_ERROR, path).empty()) << path;
    }
}

}  // namespace
}  // namespace ZE
