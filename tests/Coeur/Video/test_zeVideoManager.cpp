// The video manager: capture and sender indexes and references, normalisation,
// start counts and groups, sender sharing and linking, file names, services,
// and the built-in picture checked against ffmpeg's decoding of the same file.

#include <atomic>
#include <memory>
#include <thread>

#include "Coeur/Base/zeString.h"
#include "Coeur/Video/zeDefaultVideoPicture.h"
#include "Coeur/Video/zeVideoSenderConfig.h"
#include "Coeur/Video/zeVideoSenderWMV.h"
#include "zeVideoTestSupport.h"
#include "support/zeTestPaths.h"

namespace ZE {
namespace test {
namespace {

// Drives the manager's functions, which address captures and senders by index, with test services
// whose captures and senders count starts, stops and deletions. A configuration is normalised on
// opening, its service is chosen by driver kind, and a capture is linked to a sender with the same
// channel; pictures then go from the capture to its frame holders and on to that sender. The test
// classes keep hooks and counters in static members, so these are shared by the objects within a
// test. The last tests check the picture handed out for an index without capture, and its decoder.
class VideoManagerTest : public VideoTest {};

// Gives an 8 x 4 picture and leaves the other settings at their defaults. Configurations made with
// the same number count as equivalent, so tests that need separate captures pass different
// numbers.
zecVideoCaptureConfig deviceConfig(int number) {
    zecVideoCaptureConfig config;
    config.width = 8;
    config.height = 4;
    config.deviceNumber = number;
    return config;
}

TEST_F(VideoManagerTest, CapturesTakeTheSmallestFreeIndex) {
    zecVideoCaptureConfig a = deviceConfig(0), b = deviceConfig(1), c = deviceConfig(2);
    EXPECT_EQ(0, openVideoCapture(&a));
    EXPECT_EQ(1, openVideoCapture(&b));
    releaseVideoCapture(0);
    EXPECT_EQ(nullptr, getVideoCapture(0));
    // Index 1 is still in use, so the third capture goes into the gap at 0 and not to 2. Its
    // device number, 2, shows that the old configuration was replaced.
    EXPECT_EQ(0, openVideoCapture(&c));
    ASSERT_NE(nullptr, getVideoCaptureConfig(0));
    EXPECT_EQ(2, getVideoCaptureConfig(0)->deviceNumber);
    EXPECT_EQ(1, getVideoCapture(1)->referenceCount);
    EXPECT_EQ(-1, openVideoCapture(nullptr));
}

TEST_F(VideoManagerTest, AnEquivalentOpenCaptureFailsTheCheck) {
    zecVideoCaptureConfig a = deviceConfig(0);
    ASSERT_EQ(0, openVideoCapture(&a));
    zecVideoCaptureConfig same = deviceConfig(0);
    // The check fails because device 0 is already open with the same settings; it does not open or
    // share anything, unlike opening an equal sender.
    EXPECT_FALSE(checkVideoCaptureConfig(&same));
    zecVideoCaptureConfig other = deviceConfig(1);
    EXPECT_TRUE(checkVideoCaptureConfig(&other));
    EXPECT_FALSE(checkVideoCaptureConfig(nullptr));
}

// The first six values are inputs and the last five are the expected results. The cases fill them
// by position, so a new field must be added to every case in the same place. The interlaced flag
// has no expected value; it shows through the number of buffers.
struct NormalisationCase {
    int delay, buffers, interlaced, type, input, channel;
    int wantDelay, wantBuffers, wantType, wantInput, wantChannel;
};

class NormalisationTest : public VideoManagerTest, public ::testing::WithParamInterface<NormalisationCase> {};

TEST_P(NormalisationTest, OpeningNormalisesTheConfiguration) {
    const NormalisationCase& k = GetParam();
    zecVideoCaptureConfig c;
    c.delay = k.delay;
    c.frameBuffers = k.buffers;
    c.interlaced = k.interlaced;
    c.driverKind = k.type;
    c.input = k.input;
    c.channel = k.channel;
    // Called directly, without opening a capture, so out-of-range kinds and inputs can be tried
    // without a service for them.
    normalizeVideoCaptureConfig(c);
    EXPECT_EQ(k.wantDelay, c.delay);
    EXPECT_EQ(k.wantBuffers, c.frameBuffers);
    EXPECT_EQ(k.wantType, c.driverKind);
    EXPECT_EQ(k.wantInput, c.input);
    EXPECT_EQ(k.wantChannel, c.channel);
}

// The holders needed are the delay plus 5, with the delay doubled when interlaced, and the total
// is rounded up to an even number. A delay of -4 becomes 0, which needs 5 holders and gets 6. A
// larger request is kept: 20 stays 20, and 9 becomes 10. Kind 9 and input 7 fall back to 0, while
// kind 7 and input -1 are accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, NormalisationTest,
    ::testing::Values(NormalisationCase{1, 4, 0, 0, 0, -2, 1, 6, 0, 0, -2},  // the defaults: 6 holders
                      NormalisationCase{3, 4, 0, 0, 0, -2, 3, 8, 0, 0, -2},  // 3 + 5 = 8
                      NormalisationCase{3, 4, 1, 0, 0, -2, 3, 12, 0, 0, -2},  // 2 x 3 + 5 = 11, made even
                      NormalisationCase{-4, 4, 0, 0, 0, -2, 0, 6, 0, 0, -2},  // no negative delay
                      NormalisationCase{1, 20, 0, 9, 7, 0, 1, 20, 0, 0, -2},  // kind, input, channel 0
                      NormalisationCase{1, 9, 0, 7, -1, 5, 1, 10, 7, -1, 5}));

TEST_F(VideoManagerTest, AServiceNameChoosesTheDriverKind) {
    TestService writer("Video WMV", ZE_VIDEO_KIND_WMV, false);
    registerVideoService(&writer);
    zecVideoCaptureConfig c = deviceConfig(0);
    c.serviceName = "Video WMV";
    EXPECT_EQ(-1, openVideoCapture(&c));  // the sender service makes no captures
    // The name is turned into a driver kind in the caller's configuration even though the open
    // then fails. The next open therefore starts with the WMV kind, and the new name has to
    // replace it with 0.
    EXPECT_EQ(ZE_VIDEO_KIND_WMV, c.driverKind);
    c.serviceName = "Video Test";
    EXPECT_EQ(0, openVideoCapture(&c));
    EXPECT_EQ(0, c.driverKind);
    // The service is a local object registered by address, so it must be taken out before it goes
    // out of scope.
    unregisterVideoService(&writer);
}

TEST_F(VideoManagerTest, ARefusedOpenRegistersNothing) {
    TestCapture::s_accept = [](const zecVideoCaptureConfig&) { return false; };
    zecVideoCaptureConfig c = deviceConfig(0);
    EXPECT_EQ(-1, openVideoCapture(&c));
    // The refused capture must not keep its index, or later opens would skip 0.
    EXPECT_EQ(nullptr, getVideoCapture(0));
}

TEST_F(VideoManagerTest, ARelativeFileOpensFromTheConfigurationsFolder) {
    zecVideoCaptureConfig c;
    c.file = L"clips/a.avi";
    c.baseFolder = L"/data/project";
    ASSERT_EQ(0, openVideoCapture(&c));
    EXPECT_EQ(-1, c.deviceNumber);
    // The joined path goes to the capture alone; the caller's configuration keeps its relative
    // name, so it can still move with its folder.
    EXPECT_EQ(L"clips/a.avi", c.file);
    zecVideoCaptureConfig absolute;
    absolute.file = L"/media/b.avi";
    absolute.baseFolder = L"/data/project";
    ASSERT_EQ(1, openVideoCapture(&absolute));
    ASSERT_EQ(2u, TestCapture::s_openedFiles.size());
    // The base folder is put before the relative name, while the absolute name below is opened
    // unchanged although it has a base folder too.
    EXPECT_EQ(L"/data/project/clips/a.avi", TestCapture::s_openedFiles[0]);
    EXPECT_EQ(L"/media/b.avi", TestCapture::s_openedFiles[1]);
}

TEST_F(VideoManagerTest, TheRegionIsClampedToThePicture) {
    zecVideoCaptureConfig c = deviceConfig(0);
    // The edges are inclusive: with a width of 8 the right edge 50 becomes 7, and -3 becomes 0.
    // The bottom edge 2 is inside the height of 4 and stays.
    c.left = -3;
    c.top = 0;
    c.right = 50;
    c.bottom = 2;
    ASSERT_EQ(0, openVideoCapture(&c));
    const zecVideoCaptureConfig* kept = getVideoCaptureConfig(0);
    EXPECT_EQ(0, kept->left);
    EXPECT_EQ(7, kept->right);
    EXPECT_EQ(2, kept->bottom);
}

TEST_F(VideoManagerTest, NestedStartsPairWithStops) {
    zecVideoCaptureConfig c = deviceConfig(0);
    ASSERT_EQ(0, openVideoCapture(&c));
    auto* capture = static_cast<TestCapture*>(getVideoCapture(0));
    startVideoCapture(0, 0);
    startVideoCapture(0, 0);
    stopVideoCapture(0);
    // Two starts need two stops: the first one lowers the count from 2 to 1 and the device keeps
    // running.
    EXPECT_EQ(0, capture->stops);
    stopVideoCapture(0);
    EXPECT_EQ(1, capture->stops);
    stopVideoCapture(0);  // one too many
    // The count must not go below zero, and the device must not be stopped a second time.
    EXPECT_EQ(1, capture->stops);
    // Indexes without a capture are ignored.
    startVideoCapture(9, 0);
    stopVideoCapture(9);
    EXPECT_FALSE(isVideoCapturePaused(9));
    EXPECT_EQ(nullptr, describeVideoCapture(9));
}

TEST_F(VideoManagerTest, StartingOneCaptureOfAGroupStartsThemAll) {
    zecVideoCaptureConfig a = deviceConfig(0), b = deviceConfig(1), alone = deviceConfig(2);
    a.group = b.group = 2;
    ASSERT_EQ(0, openVideoCapture(&a));
    ASSERT_EQ(1, openVideoCapture(&b));
    ASSERT_EQ(2, openVideoCapture(&alone));
    // The start comes through one member and the stop below through the other, so either of them
    // can act for the group. The third capture is not in group 2 and stays idle.
    startVideoCapture(1, 0);
    EXPECT_EQ(1, static_cast<TestCapture*>(getVideoCapture(0))->starts);
    EXPECT_EQ(1, static_cast<TestCapture*>(getVideoCapture(1))->starts);
    EXPECT_EQ(0, static_cast<TestCapture*>(getVideoCapture(2))->starts);
    stopVideoCapture(0);
    EXPECT_EQ(1, static_cast<TestCapture*>(getVideoCapture(0))->stops);
    EXPECT_EQ(1, static_cast<TestCapture*>(getVideoCapture(1))->stops);
    const zesCaptureGroupState group = zecVideoCapture::groupState(2);
    // The three values are added so that one comparison shows the group's state back at zero once
    // it has stopped.
    EXPECT_EQ(0, group.first + group.count + group.synchronized);
}

TEST_F(VideoManagerTest, StoppingAGroupEmptiesTheShownFrameUntilTheNextOne) {
    zecVideoCaptureConfig c = deviceConfig(0);
    c.group = 1;
    c.delay = 1;
    // At 25 pictures a second one period is 1000 / 25 = 40 ticks, the unit of the delay and of the
    // pushes below.
    c.rate = 25.0f;
    ASSERT_EQ(0, openVideoCapture(&c));
    auto* capture = static_cast<TestCapture*>(getVideoCapture(0));
    startVideoCapture(0, 0);
    zesImage* pushed = capture->pushAt(1000, 9);
    ASSERT_NE(nullptr, pushed);
    updateVideoCaptures(1060);  // one period (40 ticks) of delay later
    ASSERT_EQ(pushed, getVideoCaptureFrame(0, 0));
    stopVideoCapture(0);
    // The shown frame has no pixels, and no size it has no pixels for.
    const zesImage* shown = getVideoCaptureFrame(0, 0);
    // The holder itself remains the shown frame, so a caller still gets a valid pointer; it must
    // test the pixels before reading them.
    EXPECT_EQ(pushed, shown);
    EXPECT_EQ(nullptr, shown->pixels());
    EXPECT_EQ(0, shown->time);
    EXPECT_EQ(0, shown->width());
    EXPECT_EQ(0, shown->height());
    // Started again, the holders take pictures of the capture's size.
    startVideoCapture(0, 0);
    // Pushes as many pictures as there are holders, one period apart, so that the holder emptied
    // by the stop comes round again and must have its pixels back.
    for (int64_t tick = 1100; tick < 1100 + 40 * c.frameBuffers; tick += 40) {
        const zesImage* frame = capture->pushAt(tick, 7);
        ASSERT_NE(nullptr, frame);
        ASSERT_NE(nullptr, frame->pixels());
        EXPECT_EQ(8, frame->width());
        EXPECT_EQ(4, frame->height());
        EXPECT_EQ(7, frame->pixels()[0]);
    }
}

TEST_F(VideoManagerTest, EqualSenderConfigurationsShareOneSender) {
    zecVideoSenderConfig config;
    config.file = L"out.wmv";
    const int index = openVideoSender(&config);
    ASSERT_EQ(0, index);
    zecVideoSenderConfig same;
    same.copyFrom(config);
    // A different audio setting does not make it another sender: the second open returns the same
    // index and adds a reference.
    same.recordAudio = true;
    EXPECT_EQ(index, openVideoSender(same));
    zecVideoSenderConfig other;
    other.file = L"other.wmv";
    EXPECT_EQ(1, openVideoSender(&other));
    releaseVideoSender(index);
    // Two opens share the sender, so the first release leaves it open and the second closes and
    // deletes it.
    EXPECT_EQ(0, TestSender::s_closed);
    releaseVideoSender(index);
    EXPECT_EQ(1, TestSender::s_closed);
    EXPECT_EQ(1, TestSender::s_deleted);
    EXPECT_EQ(nullptr, getVideoSender(index));
    releaseVideoSender(1);
    EXPECT_EQ(-1, openVideoSender(nullptr));
}

TEST_F(VideoManagerTest, ASenderWhoseOpenFailsIsDeletedAtOnce) {
    zecVideoSenderConfig config;
    TestSender::s_refuse = true;
    EXPECT_EQ(ZE_NO_VIDEO_SENDER, openVideoSender(&config));
    EXPECT_EQ(1, TestSender::s_deleted);
    TestSender::s_refuse = false;
    TestSender::s_throw = true;
    // The exception reaches the caller, yet the sender is deleted on the way, which raises the
    // count from 1 to 2.
    EXPECT_THROW(openVideoSender(&config), std::string);
    EXPECT_EQ(2, TestSender::s_deleted);
    EXPECT_EQ(nullptr, getVideoSender(0));
    config.senderType = 1;  // maps to driver kind 5: no service
    // Cleared before the last open, so that its failure comes from the missing service and not
    // from a throwing sender.
    TestSender::s_throw = false;
    EXPECT_EQ(ZE_NO_VIDEO_SENDER, openVideoSender(&config));
}

TEST_F(VideoManagerTest, CapturesAreLinkedToSendersOfTheirChannel) {
    zecVideoSenderConfig sending;
    sending.channel = 3;
    sending.active = 1;
    const int sender = openVideoSender(&sending);
    ASSERT_EQ(0, sender);
    zecVideoCaptureConfig linked = deviceConfig(0), reserved = deviceConfig(1);
    linked.channel = 3;
    reserved.channel = 0;  // normalised to -2: no link
    ASSERT_EQ(0, openVideoCapture(&linked));
    ASSERT_EQ(1, openVideoCapture(&reserved));
    // The link is made while the capture opens, which is why the sender was opened first.
    EXPECT_EQ(sender, getVideoCaptureSender(0));
    EXPECT_EQ(-1, getVideoCaptureSender(1));
    auto* testSender = static_cast<TestSender*>(getVideoSender(sender));
    startVideoCapture(0, 0);
    EXPECT_EQ(1, testSender->starts);  // an active sender starts with its capture
    auto* capture = static_cast<TestCapture*>(getVideoCapture(0));
    ASSERT_NE(nullptr, capture->deliver(std::vector<uint8_t>(capture->sampleBytes(), 1)));
    // A delivered picture is passed on to the linked sender during the call, so it can be counted
    // right away.
    EXPECT_EQ(1u, testSender->frames.size());
    releaseVideoSender(sender);
    EXPECT_EQ(-1, getVideoCaptureSender(0));
    // Releasing the sender clears the link, and the capture goes on taking pictures without it.
    EXPECT_NE(nullptr, capture->deliver(std::vector<uint8_t>(capture->sampleBytes(), 1)));
}

// A capture's thread streams into a WMV sender that is released meanwhile: the
// capture lets go of the sender, after the frame it was handing over, before the
// sender is closed and deleted (the thread sanitizer sees any overlap).
TEST_F(VideoManagerTest, ASenderReleasedWhileACaptureStreamsIntoItIsLetGoFirst) {
    // The test owns this service and registers its bare pointer, so it must be unregistered before
    // the unique_ptr deletes it at the end.
    std::unique_ptr<zecVideoService> wmv(createVideoServiceWMV());
    registerVideoService(wmv.get());
    ScopedTempDir folder;
    // Each round repeats the release with a new sender, capture, thread and file, so the release
    // can fall at a different point of the stream.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        zecVideoSenderConfig sending;
        sending.senderType = 2;  // the WMV recorder
        sending.channel = 3;
        sending.width = 64;  // each 8 x 4 frame is resized
        sending.height = 48;
        sending.rate = 25.0f;
        sending.pixelFormat = pixelFormatFromName("RGB24");
        sending.file = utf8ToWide(folder.file("round" + std::to_string(round) + ".wmv"));
        const int sender = openVideoSender(&sending);
        ASSERT_LE(0, sender);
        startVideoSender(sender);
        zecVideoCaptureConfig linked = smallConfig();
        linked.channel = 3;
        const int index = openVideoCapture(&linked);
        ASSERT_LE(0, index);
        ASSERT_EQ(sender, getVideoCaptureSender(index));
        auto* capture = static_cast<TestCapture*>(getVideoCapture(index));
        startVideoCapture(index, 0);
        // Both values are shared by the test thread and the producer, hence atomic: one counts the
        // deliveries, the other ends the loop.
        std::atomic<int> delivered{0};
        std::atomic<bool> streaming{true};
        std::thread producer([&] {
            const std::vector<uint8_t> pixels(capture->sampleBytes(), 7);
            while (streaming) {
                capture->deliver(pixels);
                ++delivered;
            }
        });
        // Waits for 20 deliveries so that the thread is certainly streaming when the sender is
        // released.
        EXPECT_TRUE(waitUntil([&] { return delivered >= 20; }, std::chrono::seconds(20)));
        releaseVideoSender(sender);
        EXPECT_EQ(-1, getVideoCaptureSender(index));
        // The count is noted after the release; 20 more deliveries prove that the capture neither
        // blocks nor stops once its sender is gone.
        const int released = delivered;
        EXPECT_TRUE(waitUntil([&] { return delivered >= released + 20; }, std::chrono::seconds(20)));
        // The producer uses the capture through a plain pointer, so it must have ended before the
        // capture is released.
        streaming = false;
        producer.join();
        releaseVideoCapture(index);
    }
    unregisterVideoService(wmv.get());
}

TEST_F(VideoManagerTest, ServicesAreRegisteredOnceAndWarnedAbout) {
    const size_t before = videoServices().size();
    // This service is registered already, so the list must not grow.
    registerVideoService(&captures);
    EXPECT_EQ(before, videoServices().size());
    EXPECT_EQ(&senders, videoServices().front());  // newest first
    EXPECT_FALSE(addVideoService(nullptr));
    // A null factory and a factory that returns null are both refused, each with its own warning,
    // which gives the 2 counted below.
    EXPECT_FALSE(addVideoService([]() -> zecVideoService* { return nullptr; }));
    EXPECT_EQ(2u, log.listener.containing(ZE_LOG_WARNING, "WARN_VIDINSTNULL").size());
    EXPECT_TRUE(addVideoService([]() -> zecVideoService* { return new TestService("Made", 3, true); }));
    EXPECT_EQ(3, videoServiceKindOfName("Made"));
    // An unknown name yields 0, which is also a valid kind, so the result alone does not tell
    // whether the name was found.
    EXPECT_EQ(0, videoServiceKindOfName("Unknown"));
    releaseVideoServices();
    // Releasing removes the service made by the factory, while those registered by address stay in
    // the list.
    EXPECT_EQ(before, videoServices().size());
}

TEST_F(VideoManagerTest, UpdatingSelectsTheFrameOfEveryCapture) {
    zecVideoCaptureConfig c = deviceConfig(0);
    c.rate = 25.0f;
    ASSERT_EQ(0, openVideoCapture(&c));
    auto* capture = static_cast<TestCapture*>(getVideoCapture(0));
    zesImage* pushed = capture->pushAt(1000, 9);
    // 100 ticks after the push is more than two periods of 40, so the picture is due despite the
    // capture's delay.
    updateVideoCaptures(1100);
    EXPECT_EQ(pushed, getVideoCaptureFrame(0, 0));
    EXPECT_EQ(pushed, getVideoCaptureCurrentFrame(0));
    const std::string text = describeVideoCapture(0);
    EXPECT_NE(std::string::npos, text.find("Vidcap 0 rate : ")) << text;
}

// ---- The built-in picture ----

TEST_F(VideoManagerTest, AnIndexWithoutCaptureGetsTheBuiltInPicture) {
    // No capture was opened at 7, yet the caller gets a usable picture and not null.
    const zesImage* frame = getVideoCaptureFrame(7, 0);
    ASSERT_NE(nullptr, frame);
    ASSERT_EQ(640, frame->image.cols);
    ASSERT_EQ(480, frame->image.rows);
    EXPECT_EQ(CV_8UC4, frame->image.type());
    EXPECT_EQ(pixelFormatFromName("RGB32"), frame->format);
    // The number -1 sets this picture apart from the numbered frames of a capture.
    EXPECT_EQ(-1, frame->frameNumber);
    EXPECT_EQ(3, frame->fieldKind);
    for (const cv::Point corner : {cv::Point(0, 0), cv::Point(639, 0), cv::Point(0, 479), cv::Point(639, 479)})
        EXPECT_EQ(cv::Vec4b(78, 78, 78, 255), frame->image.at<cv::Vec4b>(corner));
    const int64_t before = currentTick();
    // The time must be no earlier than the tick just read, so the shared picture gets a current
    // time when it is asked for.
    EXPECT_GE(getVideoCaptureCurrentFrame(7)->time, before);
}

TEST_F(VideoManagerTest, TheBuiltInPictureDecodesAsFfmpegDecodesItsFile) {
    ScopedTempDir dir;
    const std::string source = ::ZE::test::sourceDir() + "/SDK/Coeur/Video/resources/noVideoInput.tga";
    // Needs ffmpeg on the command path. The bgra output has the same four-byte pixel layout as the
    // decoded picture, so the bytes can be compared directly.
    const CommandResult decoded = runCommand("ffmpeg -loglevel error -y -i " + shellQuote(source) +
                                             " -f rawvideo -pix_fmt bgra " + shellQuote(dir.file("raw")));
    ASSERT_EQ(0, decoded.exitCode) << decoded.output;
    const std::string raw = readWholeFile(dir.file("raw"));
    ASSERT_EQ(640u * 480u * 4u, raw.size());
    const zesImage* frame = defaultVideoFrame();
    // memcmp reads the picture as one block, which is valid only if there is no padding between
    // its rows.
    ASSERT_TRUE(frame->image.isContinuous());
    EXPECT_EQ(0, std::memcmp(raw.data(), frame->image.data, raw.size()));  // top row first, as ffmpeg gives it
    // The words are there: white pixels in the middle band, none near the edges.
    const cv::Mat band = frame->image(cv::Rect(100, 200, 440, 80));
    std::vector<cv::Mat> channels;
    cv::split(band, channels);
    // Counting bright pixels in one channel is enough, as the background is grey 78, far below the
    // limit of 250.
    EXPECT_GT(cv::countNonZero(channels[0] > 250), 500);
    const cv::Mat grey(100, 640, CV_8UC4, cv::Scalar(78, 78, 78, 255));
    // The NORM_INF distance is the largest difference of any channel value, so 0 means that the
    // top 100 rows are plain background.
    EXPECT_EQ(0.0, cv::norm(frame->image(cv::Rect(0, 0, 640, 100)), grey, cv::NORM_INF));
}

TEST_F(VideoManagerTest, TheTgaDecoderRefusesDamagedFiles) {
    const std::string whole =
        readWholeFile(::ZE::test::sourceDir() + "/SDK/Coeur/Video/resources/noVideoInput.tga");
    const auto* bytes = reinterpret_cast<const uint8_t*>(whole.data());
    zesImage frame;
    EXPECT_TRUE(decodeDefaultVideoPicture(bytes, whole.size(), frame));
    // Half a file still has a complete header, so the decoder must notice that the pixel data end
    // too early; 10 bytes do not even hold the 18-byte header.
    EXPECT_FALSE(decodeDefaultVideoPicture(bytes, whole.size() / 2, frame));  // truncated
    EXPECT_FALSE(decodeDefaultVideoPicture(bytes, 10, frame));
    std::string otherType = whole;
    otherType[2] = 1;  // colour-mapped
    EXPECT_FALSE(
        decodeDefaultVideoPicture(reinterpret_cast<const uint8_t*>(otherType.data()), otherType.size(), frame));
    // A raw 2 x 2 picture of 24 bits, bottom row first.
    std::string raw(18, '\0');
    // Header fields of a TGA file: byte 2 is the picture type, here uncompressed true colour,
    // bytes 12 and 14 are the low bytes of width and height, and byte 16 is the bits per pixel.
    raw[2] = 2;
    raw[12] = 2;
    raw[14] = 2;
    raw[16] = 24;
    // 2 x 2 pixels of 3 bytes make 12. The pixels 1 and 2 form the first stored row, which is the
    // bottom one, and 3 and 4 the top row.
    raw += std::string("\x01\x01\x01\x02\x02\x02\x03\x03\x03\x04\x04\x04", 12);
    ASSERT_TRUE(decodeDefaultVideoPicture(reinterpret_cast<const uint8_t*>(raw.data()), raw.size(), frame));
    EXPECT_EQ(pixelFormatFromName("RGB24"), frame.format);
    EXPECT_EQ(3, frame.image.at<cv::Vec3b>(0, 0)[0]);  // the top row is the file's last
    EXPECT_EQ(1, frame.image.at<cv::Vec3b>(1, 0)[0]);
}

}  // namespace
}  // namespace test
}  // namespace ZE
