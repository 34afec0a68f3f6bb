// The WMV service and sender: a two-second recording read back by ffprobe and
// ffmpeg, frames ignored while stopped, a writer thread still writing after
// close (and after the sender) that finishes the file, the profile names, and
// the failures that the open throws.

#include "Coeur/Video/zeVideoSenderWMV.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "Coeur/Image/zeImage.h"
#include "Coeur/System/zeTimeBase.h"
#include "Coeur/Video/zeVideoSenderConfig.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"
#include "support/zeVideoFixtures.h"

namespace ZE {
namespace {

class VideoSenderWMV : public test::LoggedTest {
protected:
    void SetUp() override {
        test::LoggedTest::SetUp();
        initTimeBase(0.001, 0.02);
    }
    static void setUp(zecVideoSenderConfig& config, const std::string& path) {
        config.width = 320;
        config.height = 240;
        config.rate = 25.0f;
        config.pixelFormat = pixelFormatFromName("BGR24");
        config.file = std::wstring(path.begin(), path.end());
    }
    // A BGR24 frame of one colour, of the given size, stamped at a time in ticks.
    static zesImage colouredFrame(int width, int height, cv::Scalar bgr, int64_t time) {
        zesImage frame;
        frame.create(width, height, 3);
        frame.image.setTo(bgr);
        frame.format = pixelFormatFromName("BGR24");
        frame.time = time;
        return frame;
    }

    test::ScopedTempDir folder;
};

TEST_F(VideoSenderWMV, RecordsTwoSecondsThatReadBackAsAsfWmv2) {
    const std::string path = folder.file("two seconds.wmv");
    zecVideoSenderWMV sender;
    zecVideoSenderConfig config;
    setUp(config, path);
    ASSERT_TRUE(sender.open(&config));
    EXPECT_FALSE(sender.isFrameDue(0.0));
    // Before start nothing is taken.
    zesImage early = colouredFrame(320, 240, cv::Scalar(0, 0, 255), 0);
    sender.pushFrame(&early);
    sender.start(-1);
    const int64_t start = currentTick();
    const int64_t period = secondsToTicks(0.04);
    for (int i = 0; i < 50; ++i) {
        // Larger frames are resized to the recorded size.
        zesImage frame =
            colouredFrame(i % 2 ? 640 : 320, i % 2 ? 480 : 240, cv::Scalar(40, 160, 220), start + i * period);
        ASSERT_TRUE(test::waitUntil([&] { return sender.pendingFrames() < zecVideoSenderWMV::kQueuedFrames; },
                                    std::chrono::seconds(10)));
        sender.pushFrame(&frame);
    }
    sender.close();
    EXPECT_EQ(0, sender.droppedFrames());
    test::expectWmvRecording(path, 320, 240, 50, 220, 160, 40);
}

TEST_F(VideoSenderWMV, AWriterStillWritingAfterCloseKeepsItsFileAndFinishesIt) {
    // The file is a pipe of one page that nobody reads until close has given
    // up waiting: the writer thread is stuck in a write when close begins.
    const std::string path = folder.file("stalled.wmv");
    ASSERT_EQ(0, mkfifo(path.c_str(), 0600));
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_GE(fcntl(reader, F_SETPIPE_SZ, 4096), 4096);
    auto pipeBytes = [&] {
        int bytes = 0;
        return ioctl(reader, FIONREAD, &bytes) == 0 ? bytes : -1;
    };
    auto sender = std::make_unique<zecVideoSenderWMV>();
    zecVideoSenderConfig config;
    setUp(config, path);
    ASSERT_TRUE(sender->open(&config));
    sender->start(-1);
    // Pictures of noise, which encode larger than the pipe holds, until the
    // writer has written into the pipe and the queue is full: the writer
    // cannot write what is queued before the pipe is read.
    cv::RNG random(7);
    const int64_t start = currentTick();
    const int64_t period = secondsToTicks(0.04);
    int64_t pushed = 0;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            zesImage frame = colouredFrame(320, 240, cv::Scalar(0, 0, 0), start + pushed * period);
            random.fill(frame.image, cv::RNG::UNIFORM, 0, 256);
            sender->pushFrame(&frame);
            ++pushed;
            return sender->pendingFrames() == zecVideoSenderWMV::kQueuedFrames && pipeBytes() > 0;
        },
        std::chrono::seconds(20)));

    std::string bytes;
    std::thread drain([&] {
        test::waitUntil([&] { return !log.listener.containing(ZE_LOG_ERROR, "did not stop within").empty(); },
                        std::chrono::seconds(30));
        fcntl(reader, F_SETFL, 0);
        char block[65536];
        ssize_t count;
        while ((count = ::read(reader, block, sizeof block)) > 0) bytes.append(block, static_cast<size_t>(count));
    });
    sender->close();
    const int64_t written = pushed - sender->droppedFrames();
    sender.reset();  // gone while its thread still writes
    drain.join();  // the pipe ends when the file is finished
    ::close(reader);
    EXPECT_EQ(1u, log.listener.containing(ZE_LOG_ERROR, "did not stop within 2000 ms").size());

    // Every frame the queue took is in the file, which is whole.
    const std::string copy = folder.file("stalled copy.wmv");
    test::writeWholeFile(copy, bytes);
    const std::string entries = test::ffprobeEntries(copy, "format=format_name:stream=codec_name,width,height");
    EXPECT_NE(std::string::npos, entries.find("format_name=asf")) << entries;
    EXPECT_NE(std::string::npos, entries.find("codec_name=wmv2")) << entries;
    EXPECT_NE(std::string::npos, entries.find("width=320\nheight=240\n")) << entries;
    EXPECT_NEAR(written, test::ffprobeFrameCount(copy), 1) << pushed << " pushed";
}

TEST_F(VideoSenderWMV, ProfileNamesGiveTheirBitRatesAndUnknownNamesTheDefault) {
    struct Case {
        const char* name;
        int64_t bitRate;
    };
    const Case cases[] = {
        {"WMProfile_V70_100Video", 100000},      {"WMProfile_V70_2000Video", 2000000},
        {"WMProfile_V80_384Video", 384000},      {"WMProfile_V80_1400NTSCVideo", 1400000},
        {"WMProfile_V80_BESTVBRVideo", 4000000}, {"WMProfile_V99_Unknown", 384000},
        {"wmprofile_v70_100video", 384000},
    };
    for (const Case& c : cases) EXPECT_EQ(c.bitRate, findWMVProfile(c.name).bitRate) << c.name;
    EXPECT_STREQ("WMProfile_V80_384Video", findWMVProfile("").name);
}

TEST_F(VideoSenderWMV, AnOpenThatFailsThrowsItsTextAfterLoggingIt) {
    zecVideoSenderConfig config;
    setUp(config, folder.file("no/such/folder/out.wmv"));
    zecVideoSenderWMV sender;
    try {
        sender.open(&config);
        FAIL() << "the open did not throw";
    } catch (const std::string& text) {
        EXPECT_EQ("ERROR : VideoSenderWMV : could not create instance of the encoder.", text);
    }
    EXPECT_FALSE(log.listener.containing(ZE_LOG_WARNING, "could not create instance of the encoder").empty());
    // A pixel format the recorder cannot take.
    zecVideoSenderConfig grey;
    setUp(grey, folder.file("grey.wmv"));
    grey.pixelFormat = pixelFormatFromName("GRAY8");
    zecVideoSenderWMV other;
    EXPECT_THROW(other.open(&grey), std::string);
}

TEST_F(VideoSenderWMV, TheServiceMakesSendersAndNoCaptures) {
    std::unique_ptr<zecVideoService> service(createVideoServiceWMV());
    EXPECT_EQ("Video WMV", service->name());
    EXPECT_EQ(7, service->driverKind());
    EXPECT_FALSE(service->supportsCapture());
    EXPECT_EQ(nullptr, service->createCapture());
    EXPECT_FALSE(log.listener.containing(ZE_LOG_WARNING, "INTERNAL ERROR : Videocapture WMV not supported.").empty());
    std::unique_ptr<zecVideoSender> sender(service->createSender());
    EXPECT_NE(nullptr, dynamic_cast<zecVideoSenderWMV*>(sender.get()));
}

}  // namespace
}  // namespace ZE
