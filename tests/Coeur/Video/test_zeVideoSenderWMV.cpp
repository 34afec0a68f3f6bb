// The WMV service and sender: a two-second recording read back by ffprobe and
// ffmpeg, frames ignored while stopped, the profile names, and the failures
// that the open throws.

#include "Coeur/Video/zeVideoSenderWMV.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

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
