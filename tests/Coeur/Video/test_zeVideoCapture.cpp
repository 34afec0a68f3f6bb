// The capture's frame queue: selection by time in the clock mode (delay,
// drops, last frame kept, nothing ready), the holders a push may write, the
// interlaced fields, and the frame-numbered mode with its drop-rate and group
// synchronisation.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "zeVideoTestSupport.h"

namespace ZE {
namespace test {
namespace {

// Ticks are milliseconds; at 25 frames per second a period is 40 ticks and the
// default delay of one frame is 40 ticks.
class CaptureQueueTest : public VideoTest {
protected:
    void open(zecVideoCaptureConfig config) {
        normalizeVideoCaptureConfig(config);
        ASSERT_TRUE(capture.openDevice(&config));
    }
    void TearDown() override {
        capture.close();
        VideoTest::TearDown();
    }
    // Every holder is free, ready, or the selected frame.
    void expectEveryHolderInOnePlace() {
        EXPECT_EQ(capture.holderCount(),
                  capture.freeCount() + capture.readyCount() + (capture.getSelectedFrame() ? 1 : 0));
    }

    TestCapture capture;
};

TEST_F(CaptureQueueTest, BeforeAnyFrameTheBlankFrameStandsIn) {
    open(smallConfig());
    EXPECT_EQ(6, capture.holderCount());
    EXPECT_EQ(nullptr, capture.getSelectedFrame());
    EXPECT_EQ(nullptr, capture.selectFrame(1000));
    for (zesImage* frame : {capture.getFrame(0), capture.getNewestFrame(), capture.getCurrentFrame()}) {
        ASSERT_NE(nullptr, frame);
        EXPECT_EQ(-1, frame->frameNumber);
        EXPECT_EQ(8, frame->width());
        EXPECT_EQ(4, frame->height());
        EXPECT_EQ(0, cv::countNonZero(frame->image.reshape(1)));
        EXPECT_EQ(3, frame->fieldKind);
    }
}

TEST_F(CaptureQueueTest, AFrameIsShownOnceItIsADelayOld) {
    zecVideoCaptureConfig config = smallConfig();
    config.debug = 1;
    open(config);
    zesImage* pushed = capture.pushAt(1000, 5);
    ASSERT_NE(nullptr, pushed);
    EXPECT_EQ(41, pushed->duration);  // the delay and a millisecond
    EXPECT_EQ(pushed, capture.getNewestFrame());
    // Not older than the delay less a millisecond: nothing to show yet.
    EXPECT_EQ(nullptr, capture.selectFrame(1039));
    EXPECT_EQ(pushed, capture.selectFrame(1040));
    EXPECT_EQ(pushed, capture.getFrame(0));
    EXPECT_EQ(40, pushed->duration);
    EXPECT_EQ(5, pushed->pixels()[0]);
    ASSERT_EQ(1u, capture.debugRecords().size());
    EXPECT_EQ(0, capture.debugRecords().back().kind);
    // No frame since: the same one, recorded as nothing ready.
    EXPECT_EQ(pushed, capture.selectFrame(1050));
    EXPECT_EQ(3, capture.debugRecords().back().kind);
    expectEveryHolderInOnePlace();
}

TEST_F(CaptureQueueTest, ABurstOfOldFramesDropsAllButTheNewest) {
    zecVideoCaptureConfig config = smallConfig();
    config.debug = 1;
    open(config);
    zesImage* first = capture.pushAt(900, 1);
    ASSERT_EQ(first, capture.selectFrame(950));
    for (int i = 0; i < 4; ++i) capture.pushAt(1000 + 40 * i, static_cast<uint8_t>(10 + i));
    const int freeBefore = capture.freeCount();
    zesImage* shown = capture.selectFrame(1200);
    ASSERT_NE(nullptr, shown);
    EXPECT_EQ(1120, shown->time);
    EXPECT_EQ(13, shown->pixels()[0]);
    // Three dropped and the previously selected frame freed.
    EXPECT_EQ(freeBefore + 4, capture.freeCount());
    std::vector<int> kinds;
    for (const zesCaptureDebugRecord& r : capture.debugRecords()) kinds.push_back(r.kind);
    EXPECT_EQ((std::vector<int>{0, 1, 1, 1, 0}), kinds);
    expectEveryHolderInOnePlace();
}

TEST_F(CaptureQueueTest, AFasterRenderLoopKeepsAFrameForMostOfAPeriod) {
    zecVideoCaptureConfig config = smallConfig();
    config.debug = 1;
    open(config);
    int64_t nextFrame = 1000;
    int64_t lastSwitch = -1000;
    std::set<int64_t> shownTimes;
    zesImage* previous = nullptr;
    for (int64_t now = 1000; now < 2000; now += 10) {
        while (nextFrame <= now) capture.pushAt(nextFrame, 1), nextFrame += 40;
        zesImage* shown = capture.selectFrame(now);
        if (shown == nullptr) continue;
        // Shown between the delay less a millisecond and a delay and a period behind.
        EXPECT_GT(now - shown->time, 39) << now;
        EXPECT_LE(now - shown->time, 80) << now;
        if (shown != previous || shownTimes.count(shown->time) == 0) {
            EXPECT_GE(now - lastSwitch, 26) << now;  // (1 - 0.33) x 40, truncated
            lastSwitch = now;
            shownTimes.insert(shown->time);
        }
        previous = shown;
    }
    EXPECT_GE(shownTimes.size(), 20u);  // about one frame in each 40 ms of the second
    size_t kept = 0;
    for (const zesCaptureDebugRecord& r : capture.debugRecords()) kept += r.kind == 2;
    EXPECT_GT(kept, 0u);
    expectEveryHolderInOnePlace();
}

TEST_F(CaptureQueueTest, APushNeverWritesTheSelectedFrame) {
    open(smallConfig());
    capture.pushAt(1000, 7);
    zesImage* shown = capture.selectFrame(1100);
    ASSERT_NE(nullptr, shown);
    // Many more frames than holders while the frame is shown: the ring overflows.
    for (int i = 0; i < 40; ++i) ASSERT_NE(nullptr, capture.pushAt(1100 + i, 9));
    EXPECT_EQ(shown, capture.getSelectedFrame());
    EXPECT_EQ(7, shown->pixels()[0]);
    EXPECT_EQ(7, shown->pixels()[capture.sampleBytes() - 1]);
    EXPECT_EQ(1000, shown->time);
    EXPECT_EQ(0, capture.freeCount());
    expectEveryHolderInOnePlace();
}

TEST_F(CaptureQueueTest, AHeldFrameIsRefilledOnlyOnceEveryHoldIsGivenBack) {
    open(smallConfig());
    capture.pushAt(1000, 7);
    zesImage* held = capture.holdCurrentFrame();
    ASSERT_EQ(held, capture.holdCurrentFrame());  // two readers
    // The ring overflows, then the selection frees every frame but the one it shows.
    for (int i = 0; i < 40; ++i) ASSERT_NE(nullptr, capture.pushAt(1100 + i, 9));
    ASSERT_NE(nullptr, capture.selectFrame(1300));
    for (int i = 0; i < 40; ++i) ASSERT_NE(nullptr, capture.pushAt(1300 + i, 9));
    EXPECT_EQ(7, held->pixels()[0]);
    EXPECT_EQ(1000, held->time);
    expectEveryHolderInOnePlace();

    capture.releaseFrame(held);
    capture.releaseFrame(nullptr);
    for (int i = 0; i < 40; ++i) capture.pushAt(1400 + i, 9);
    EXPECT_EQ(1000, held->time) << "one hold is left";
    capture.releaseFrame(held);
    for (int i = 0; i < 40; ++i) capture.pushAt(1500 + i, 9);
    EXPECT_NE(1000, held->time);
    // A frame that is no holder (the blank one) is neither held nor given back.
    capture.close();
    open(smallConfig());
    zesImage* blank = capture.holdCurrentFrame();
    EXPECT_EQ(-1, blank->frameNumber);
    capture.releaseFrame(blank);
    for (int i = 0; i < 40; ++i) ASSERT_NE(nullptr, capture.pushAt(1000 + i, 9));
    expectEveryHolderInOnePlace();
}

TEST_F(CaptureQueueTest, ASampleLargerThanTheHoldersIsRefusedUntilTheyAreRemade) {
    open(smallConfig());
    const std::vector<uint8_t> large(16 * 8 * 3, 4);
    EXPECT_EQ(nullptr, capture.deliverSized(16, 8, large));
    ASSERT_TRUE(capture.setFrameFormat(16, 8, capture.config().pixelFormat));
    zesImage* frame = capture.deliverSized(16, 8, large);
    ASSERT_NE(nullptr, frame);
    EXPECT_EQ(16, frame->width());
    EXPECT_EQ(8, frame->height());
    EXPECT_EQ(16, capture.getFrame(0)->width());  // the blank frame follows
}

TEST_F(CaptureQueueTest, DeliveredRowsArePackedIntoTheHoldersTopRowFirst) {
    zecVideoCaptureConfig config = smallConfig();
    config.width = 5;  // 15 bytes a row: the holder's rows are 16 bytes apart
    config.height = 3;
    open(config);
    std::vector<uint8_t> pixels(5 * 3 * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i);
    zesImage* frame = capture.deliver(pixels);
    ASSERT_NE(nullptr, frame);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(0, std::memcmp(frame->image.ptr(row), pixels.data() + row * 15, 15)) << row;
}

TEST_F(CaptureQueueTest, AStreamingThreadNeverWritesTheFrameTheMainThreadShows) {
    zecVideoCaptureConfig config = smallConfig();
    config.width = 64;
    config.height = 48;
    config.rate = 1000.0f;  // one period a tick: frames are shown almost at once
    open(config);
    // The thread streams until the main thread has checked enough shown frames
    // (or a deadline passes), so a slow machine still checks some.
    std::atomic<bool> done{false};
    std::atomic<int> checked{0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::thread streaming([&] {
        std::vector<uint8_t> pixels(capture.sampleBytes());
        for (int i = 0; (i < 3000 || checked < 50) && std::chrono::steady_clock::now() < deadline; ++i) {
            std::fill(pixels.begin(), pixels.end(), static_cast<uint8_t>(i));
            capture.deliver(pixels);
        }
        done = true;
    });
    while (!done) {
        zesImage* shown = capture.selectFrame(currentTick() + 5);
        if (shown == nullptr) continue;
        const uint8_t* p = shown->pixels();
        const uint8_t first = p[0];
        // The whole picture is of one sample, and stays so while it is shown.
        bool whole = true;
        for (int pass = 0; pass < 2; ++pass)
            whole = whole && std::count(p, p + capture.sampleBytes(), first) ==
                                 static_cast<std::ptrdiff_t>(capture.sampleBytes());
        EXPECT_TRUE(whole) << "frame " << int(first) << " was written while shown";
        ++checked;
        if (!whole) break;
    }
    streaming.join();
    EXPECT_GT(checked, 0);
    expectEveryHolderInOnePlace();
}

struct UnwrittenCase {
    const char* name;
    int interlaced;
    bool frameNumbered;
};

// A sample the writer cannot write is neither queued nor sent, and its holder
// goes back: many of them in a row leave every holder in use for the next frames.
TEST_F(CaptureQueueTest, ASampleTheWriterCannotWriteIsNeitherPushedNorSentAndKeepsNoHolder) {
    const UnwrittenCase cases[] = {{"progressive", 0, false}, {"interlaced", 1, false}, {"frame-numbered", 0, true}};
    for (const UnwrittenCase& c : cases) {
        SCOPED_TRACE(c.name);
        capture.close();
        zecVideoCaptureConfig config = smallConfig();
        config.interlaced = c.interlaced;
        config.frameNumbered = c.frameNumbered;
        config.rate = 50.0f;  // one time-base frame per sample
        open(config);
        TestSender sender;
        capture.setSender(&sender);
        zesImage* good = capture.deliver(std::vector<uint8_t>(capture.sampleBytes(), 5));
        ASSERT_NE(nullptr, good);
        const int free = capture.freeCount();
        const int ready = capture.readyCount();
        const int64_t number = good->frameNumber;
        for (int i = 0; i < 3 * capture.holderCount(); ++i) ASSERT_EQ(nullptr, capture.deliverUnwritten()) << i;
        EXPECT_EQ(1u, sender.frames.size());
        EXPECT_EQ(free, capture.freeCount());
        EXPECT_EQ(ready, capture.readyCount());
        EXPECT_EQ(good, capture.getCurrentFrame());
        EXPECT_EQ(number, good->frameNumber);
        EXPECT_EQ(5, good->pixels()[capture.sampleBytes() - 1]);
        if (!c.frameNumbered) expectEveryHolderInOnePlace();
        // The next samples are pushed as before, and numbered after the unwritten ones.
        for (int i = 0; i < capture.holderCount(); ++i) {
            zesImage* next = capture.deliver(std::vector<uint8_t>(capture.sampleBytes(), 9));
            ASSERT_NE(nullptr, next) << i;
            EXPECT_EQ(9, next->pixels()[0]);
        }
        EXPECT_EQ(1u + capture.holderCount(), sender.frames.size());
        EXPECT_GT(capture.getCurrentFrame()->frameNumber, number + 3 * capture.holderCount() - 1);
        capture.setSender(nullptr);
    }
}

struct FieldCase {
    int interlaced;
    int firstKind;
    int secondKind;
};

class InterlacedFieldsTest : public CaptureQueueTest, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(InterlacedFieldsTest, ASampleGivesTwoFieldsHalfAPeriodApart) {
    zecVideoCaptureConfig config = smallConfig();
    config.interlaced = GetParam().interlaced;
    open(config);
    EXPECT_EQ(8, capture.holderCount());  // 2 x 1 + 5, made even
    capture.pushAt(1000, 1);
    zesImage* first = capture.pushAt(1040, 2);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(GetParam().firstKind, first->fieldKind);
    EXPECT_EQ(2, first->frameNumber);  // 2 x the second sample's number
    EXPECT_EQ(21, first->duration);  // half the delay and a millisecond
    EXPECT_EQ(4, capture.readyCount());
    // Half the delay: the first field of the first sample shows at 1020.
    zesImage* shown = capture.selectFrame(1020);
    ASSERT_NE(nullptr, shown);
    EXPECT_EQ(1000, shown->time);
    EXPECT_EQ(GetParam().firstKind, shown->fieldKind);
    zesImage* second = capture.selectFrame(1041);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(1020, second->time);
    EXPECT_EQ(GetParam().secondKind, second->fieldKind);
    EXPECT_EQ(1, second->frameNumber);
    EXPECT_EQ(1, second->pixels()[0]);
}

INSTANTIATE_TEST_SUITE_P(Kinds, InterlacedFieldsTest, ::testing::Values(FieldCase{1, 1, 2}, FieldCase{2, 2, 1}));

TEST_F(CaptureQueueTest, TheSelectionLogKeepsTheNewest36000Records) {
    open(smallConfig());
    for (int i = 0; i < 36005; ++i) capture.addDebugRecord(static_cast<float>(i), 0.0f, 0);
    EXPECT_EQ(36000u, capture.debugRecords().size());
    EXPECT_EQ(5.0f, capture.debugRecords().front().requestSeconds);
}

TEST_F(CaptureQueueTest, TheSelectionLogIsDumpedOneLinePerRecordAfterTheFirst) {
    zecVideoCaptureConfig config = smallConfig();
    config.debug = 1;
    config.deviceNumber = 3;
    open(config);
    capture.addDebugRecord(1.0f, 0.9f, 0);
    capture.addDebugRecord(1.04f, 0.95f, 1);
    capture.addDebugRecord(1.08f, 0.98f, 2);
    capture.addDebugRecord(1.12f, 1.0f, 3);
    ScopedTempDir dir;
    const std::string previous = std::filesystem::current_path().string();
    std::filesystem::current_path(dir.path());
    capture.dumpDebugData();
    std::filesystem::current_path(previous);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    ASSERT_EQ(1u, names.size());
    EXPECT_EQ(0u, names[0].find("log_driver3_"));
    EXPECT_EQ(std::string("log_driver3_0000000000.txt").size(), names[0].size());
    EXPECT_EQ(
        "Drop : delay 0.090\n"
        "Last : T    1.080 , video    0.980 , delay 0.100 , deltaT 0.080 , deltaVid 0.030\n"
        "Last(Size 0) : T    1.120 , video    1.000 , delay 0.120 , deltaT 0.040 , deltaVid 0.020\n",
        readWholeFile(dir.file(names[0])));
    EXPECT_TRUE(capture.debugRecords().empty());
    EXPECT_EQ(1u, log.listener.containing(ZE_LOG_WARNING, "Dump video debug data : end.").size());
}

TEST_F(CaptureQueueTest, DescribeEndsWithTheLabelAndTheRate) {
    open(smallConfig());
    const std::string text = capture.describe("Vidcap 0");
    EXPECT_NE(std::string::npos, text.find("Vidcap 0 m_cycle : ")) << text;
    EXPECT_EQ("Vidcap 0 rate : 25.00 Hz", text.substr(text.rfind('\n') + 1)) << text;
}

// ---- Frame-numbered mode ----

TEST_F(CaptureQueueTest, FrameNumberedHoldersAreFoundByTheirFrameNumber) {
    zecVideoCaptureConfig config = smallConfig();
    config.frameNumbered = true;
    config.rate = 50.0f;  // one time-base frame per sample
    open(config);
    zesImage* frame = capture.deliver(std::vector<uint8_t>(capture.sampleBytes(), 3));
    ASSERT_NE(nullptr, frame);
    const int64_t position = ticksToFrames(frame->time);
    EXPECT_EQ(frame, capture.getBufferedFrame(position));
    EXPECT_EQ(frame, capture.getFrame(position));
    EXPECT_EQ(nullptr, capture.getBufferedFrame(position + 1));
    EXPECT_EQ(frame, capture.getCurrentFrame());
    EXPECT_EQ(nullptr, capture.getSelectedFrame());
    EXPECT_EQ(nullptr, capture.selectFrame(currentTick()));
}

// Eight vertical stripes, dark and light in turn: the sync frame of the drop-rate mode.
std::vector<uint8_t> syncPicture(int width, int height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) pixels[(y * width + x) * 3 + c] = (x / (width / 8)) % 2 ? 220 : 20;
    return pixels;
}

// A frame-numbered configuration of 64 x 8 pixels in drop-rate mode.
zecVideoCaptureConfig dropRateConfig(int dropRate, int group) {
    zecVideoCaptureConfig config;
    config.width = 64;
    config.height = 8;
    config.rate = 25.0f;
    config.frameNumbered = true;
    config.dropRate = dropRate;
    config.group = group;
    return config;
}

TEST_F(CaptureQueueTest, SyncFramesAreCountedAndNeitherQueuedNorSent) {
    open(dropRateConfig(3, 5));
    TestSender sender;
    capture.setSender(&sender);
    const std::vector<uint8_t> sync = syncPicture(64, 8);
    const std::vector<uint8_t> plain(sync.size(), 128);
    EXPECT_EQ(nullptr, capture.deliver(sync));
    zesImage* numbered = capture.deliver(plain);
    ASSERT_NE(nullptr, numbered);
    capture.deliver(plain);
    EXPECT_EQ(nullptr, capture.deliver(sync));  // 3 samples since the last sync frame
    EXPECT_EQ(2u, sender.frames.size());
    const std::string status = capture.describe("c");
    EXPECT_NE(std::string::npos, status.find("m_dropRate 3 m_dropRateMin 1 m_dropRateMax 3")) << status;
    // Numbered frames are found by number: the group's first frame plus the delay, then every second one.
    EXPECT_EQ(numbered, capture.getBufferedFrame(numbered->time));
    EXPECT_EQ(nullptr, capture.getBufferedFrame(numbered->time + 1));
    capture.setSender(nullptr);
}

TEST_F(CaptureQueueTest, TwoCapturesOfAGroupSynchroniseOnTheirSyncFrames) {
    zecVideoCaptureConfig config = dropRateConfig(1, 1);
    open(config);
    TestCapture other;
    zecVideoCaptureConfig otherConfig = config;
    normalizeVideoCaptureConfig(otherConfig);
    ASSERT_TRUE(other.openDevice(&otherConfig));
    EXPECT_EQ(2, zecVideoCapture::groupState(1).nbSync);
    const std::vector<uint8_t> sync = syncPicture(64, 8);
    capture.deliver(sync);
    EXPECT_EQ(0, zecVideoCapture::groupState(1).synchronized);
    other.deliver(sync);
    const zesCaptureGroupState group = zecVideoCapture::groupState(1);
    EXPECT_EQ(1, group.synchronized);
    const std::string needle = "g_first " + std::to_string(group.first);
    EXPECT_NE(std::string::npos, std::string(capture.describe("a")).find(needle));
    EXPECT_NE(std::string::npos, std::string(other.describe("b")).find(needle));
    other.close();
    EXPECT_EQ(1, zecVideoCapture::groupState(1).nbSync);
}

}  // namespace
}  // namespace test
}  // namespace ZE
