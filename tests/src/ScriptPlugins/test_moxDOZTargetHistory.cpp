/*
 * Feeds frames with known poses into a target history and checks what it answers for chosen times.
 * A frame leaves two kinds of data: discrete values (status, keyframe, areas), answered from the
 * nearest recorded frame, and a pose sample, kept for tracked frames and interpolated between
 * neighbours. Many tests turn on the two parting ways, as when a lost frame has discrete values
 * but no pose. Light tracker results are recorded with times in ticks and full tracker results
 * with times in seconds, 1000 ticks being one second here. The last test records and reads from
 * two threads at once.
 */
#include "src/ScriptPlugins/moxDOZTargetHistory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "Coeur/System/zeTimeBase.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/Input/SubImage/zeDOZ_SubImage.h"

using MOX::moxcDOZTargetHistory;
using MOX::zesDOZFullTrackerRecord;
using MOX::zesDOZLightTrackerRecord;
using MOX::zesDOZResult;

namespace {

// The extreme case for time differences: 1000 - kMin does not fit in an int64_t.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// A pose at (x, y, z) turned by angle (radians) about the camera's z axis.
ZE::pymProjectivePose poseAt(double x, double y, double z, double angle = 0.0, double fx = 500.0,
                             double fy = 400.0) {
    ZE::zesCameraBaseParameters camera;
    camera.width = 640;
    camera.height = 480;
    camera.px = 320;
    camera.py = 240;
    camera.fx = fx;
    camera.fy = fy;
    ZE::pymProjectivePose pose;
    pose.SetCameraParameters(camera);
    const double c = std::cos(angle), s = std::sin(angle);
    // Row-major, so a positive angle turns the x axis towards the y axis.
    const double R[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
    const double t[3] = {x, y, z};
    pose.SetRotationTranslation(R, t);
    return pose;
}

void recordTracked(moxcDOZTargetHistory& history, int64_t time, const ZE::pymProjectivePose& pose, int model) {
    zesDOZLightTrackerRecord record;
    record.state = zesDOZLightTrackerRecord::kTracked;
    record.modelIndex = model;
    // The record merely points at the pose, and callers pass temporaries that die when this call's
    // statement ends. The history therefore has to copy the pose while recording.
    record.pose = &pose;
    history.recordLightTrackerResult(record, time);
}

void expectPosition(const zesDOZResult& r, double x, double y, double z) {
    EXPECT_NEAR(x, r.position[0], 1e-12);
    EXPECT_NEAR(y, r.position[1], 1e-12);
    EXPECT_NEAR(z, r.position[2], 1e-12);
}

// The result's orientation is a turn by angle about z (either sign of the quaternion).
void expectTurnAboutZ(const zesDOZResult& r, double angle) {
    // q and -q are the same rotation, so the sign is chosen to make w non-negative before
    // comparing. For a turn of -pi/4 both (0.924, 0, 0, -0.383) and its negative pass.
    const double sign = r.orientation[0] < 0 ? -1.0 : 1.0;
    EXPECT_NEAR(std::cos(angle / 2), sign * r.orientation[0], 1e-12);
    EXPECT_NEAR(0.0, r.orientation[1], 1e-12);
    EXPECT_NEAR(0.0, r.orientation[2], 1e-12);
    EXPECT_NEAR(std::sin(angle / 2), sign * r.orientation[3], 1e-12);
}

class DOZTargetHistory : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ZE::initTimeBase(0.001, 0.02); }
};

}  // namespace

// Position and angle are blended by the fraction of the way between the frames, while the keyframe
// is taken whole from the nearer one. At 1750 the fraction is 0.75, giving the position (3, -1.5,
// 17.5), and keyframe 8 is 250 ticks away against 750 for keyframe 7.
TEST_F(DOZTargetHistory, InterpolatesBetweenTwoFramesOnTheShorterArc) {
    struct Case {
        double secondAngle;
        int64_t time;
        double fraction;
        double angle;
        int keyframe;
    };
    const Case cases[] = {
        {M_PI / 2, 1500, 0.5, M_PI / 4, 7},  // equal distance: the lower slot, the earlier frame
        {M_PI / 2, 1750, 0.75, 3 * M_PI / 8, 8},
        {M_PI / 2, 1250, 0.25, M_PI / 8, 7},
        {3 * M_PI / 2, 1500, 0.5, -M_PI / 4, 7},  // three quarters one way are one quarter the other
        {M_PI / 2, 1000, 0.0, 0.0, 7},
        {M_PI / 2, 2000, 1.0, M_PI / 2, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        moxcDOZTargetHistory history(20);
        recordTracked(history, 1000, poseAt(0, 0, 10), 7);
        recordTracked(history, 2000, poseAt(4, -2, 20, c.secondAngle), 8);
        zesDOZResult r;
        history.resultAt(c.time, r);
        expectPosition(r, 4 * c.fraction, -2 * c.fraction, 10 + 10 * c.fraction);
        expectTurnAboutZ(r, c.angle);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(c.keyframe, r.keyframeIndex);
        EXPECT_EQ(-1, r.pointedAreaIndex);
    }
}

TEST_F(DOZTargetHistory, OutsideTheRecordedFramesGivesTheNewestPoseAndTheNearestFrame) {
    moxcDOZTargetHistory history(20);
    recordTracked(history, 1000, poseAt(1, 1, 1), 1);
    recordTracked(history, 2000, poseAt(2, 2, 2, M_PI / 3), 2);
    // The state is left at its default and there is no pose, so this frame adds discrete values at
    // 3000 but no pose sample; newestTime stays at 2.0 below.
    zesDOZLightTrackerRecord lost;
    lost.modelIndex = 3;
    history.recordLightTrackerResult(lost, 3000);

    struct Case {
        int64_t time;
        int status, keyframe;
        double delta;
    };
    // The delta is the newest pose time minus the time asked for: 2.0 - 2.6 = -0.6. At 2600 the
    // lost frame at 3000 is nearest (400 against 600 ticks), hence status 0 and keyframe 3; at
    // 2400 the tracked frame at 2000 wins.
    const Case cases[] = {{500, 1, 1, 1.5}, {5000, 0, 3, -3.0}, {2600, 0, 3, -0.6}, {2400, 1, 2, -0.4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        zesDOZResult r;
        history.resultAt(c.time, r);
        expectPosition(r, 2, 2, 2);
        expectTurnAboutZ(r, M_PI / 3);
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(c.keyframe, r.keyframeIndex);
        EXPECT_DOUBLE_EQ(c.delta, history.lastDelta());
        // The span is the newest pose time minus the oldest, 2.0 - 1.0.
        EXPECT_DOUBLE_EQ(1.0, history.lastSpan());
    }
    EXPECT_DOUBLE_EQ(1.0, history.oldestTime());
    EXPECT_DOUBLE_EQ(2.0, history.newestTime());
}

TEST_F(DOZTargetHistory, NegativeTimesComeBeforeEveryFrame) {
    moxcDOZTargetHistory history(20);  // 18 empty entries beside the two frames
    recordTracked(history, 1000, poseAt(1, 1, 1), 1);
    recordTracked(history, 2000, poseAt(2, 2, 2), 2);
    // An unused entry must not win the search for the nearest frame, however its time is stored;
    // it would show as status 0 and keyframe -1. The last two values also make a plain 64-bit
    // difference to a frame's time overflow.
    for (int64_t time : {int64_t{-1}, int64_t{-5000}, kMin + 1, kMin}) {
        SCOPED_TRACE(time);
        zesDOZResult r;
        history.resultAt(time, r);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(1, r.keyframeIndex);
        expectPosition(r, 2, 2, 2);  // as any time before the oldest sample
        EXPECT_GT(history.lastDelta(), 2.0);
    }

    moxcDOZTargetHistory empty(20);
    zesDOZResult r;
    // Stale values are planted so that the reset to 0 and -1 is seen to come from resultAt.
    r.status = 1;
    r.keyframeIndex = 4;
    empty.resultAt(kMin, r);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(-1, r.keyframeIndex);
    expectPosition(r, 0, 0, 0);
    expectTurnAboutZ(r, 0.0);
}

TEST_F(DOZTargetHistory, TheRingKeepsTheNewestFramesOfItsCapacity) {
    moxcDOZTargetHistory history(20);
    for (int frame = 0; frame < 25; ++frame) {
        recordTracked(history, 1000 * (frame + 1), poseAt(frame, 0, 1), frame);
    }
    // 25 frames in 20 slots wrap once: 25 - 20 = 5 is the next slot to write, and frames 5 to 24
    // remain.
    EXPECT_EQ(5, history.writeIndex());
    EXPECT_DOUBLE_EQ(6.0, history.oldestTime());  // frame 5
    EXPECT_DOUBLE_EQ(25.0, history.newestTime());
    zesDOZResult r;
    history.resultAt(3000, r);  // frame 2's time: overwritten
    // Frame 5, at 6000, is now the nearest to 3000. The time lies before the oldest sample, so the
    // pose is the newest one, frame 24's.
    EXPECT_EQ(5, r.keyframeIndex);
    expectPosition(r, 24, 0, 1);
    history.resultAt(10500, r);  // between frames 9 and 10
    // Both neighbours are 500 ticks away, and the tie goes to the lower slot, 9.
    EXPECT_EQ(9, r.keyframeIndex);
    expectPosition(r, 9.5, 0, 1);

    // Capacities below 2 are replaced by 20, while 2 itself is kept.
    for (int capacity : {-3, 0, 1}) EXPECT_EQ(20, moxcDOZTargetHistory(capacity).capacity());
    EXPECT_EQ(2, moxcDOZTargetHistory(2).capacity());
}

// The first record of a time wins: neither another pose nor a lost result at 1000 changes it, and
// the write index advances once.
TEST_F(DOZTargetHistory, AFrameRecordedTwiceCountsOnce) {
    moxcDOZTargetHistory history(20);
    recordTracked(history, 1000, poseAt(1, 2, 3), 1);
    recordTracked(history, 1000, poseAt(9, 9, 9), 2);
    zesDOZLightTrackerRecord lost;
    history.recordLightTrackerResult(lost, 1000);
    EXPECT_EQ(1, history.writeIndex());
    zesDOZResult r;
    history.resultAt(1000, r);
    EXPECT_EQ(1, r.keyframeIndex);
    EXPECT_EQ(1, r.status);
    expectPosition(r, 1, 2, 3);
}

TEST_F(DOZTargetHistory, TimeZeroResetsOnlyTheDiscreteValues) {
    moxcDOZTargetHistory history(20);
    recordTracked(history, 1000, poseAt(1, 2, 3, M_PI / 2), 4);
    zesDOZResult r;
    history.resultAt(1500, r);
    r.occludedAreas = {2};
    // Zero is a special time and not just an early one: -1 would still find the nearest frame. The
    // pose in r stays from the call before, and lastDelta stays at 1.0 - 1.5 = -0.5.
    history.resultAt(0, r);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(-1, r.keyframeIndex);
    EXPECT_EQ(-1, r.pointedAreaIndex);
    EXPECT_TRUE(r.occludedAreas.empty());
    expectPosition(r, 1, 2, 3);
    expectTurnAboutZ(r, M_PI / 2);
    EXPECT_DOUBLE_EQ(-0.5, history.lastDelta());
}

TEST_F(DOZTargetHistory, FullTrackerResultsKeepTheirDiscreteValuesAndOnlyTrackedPoses) {
    moxcDOZTargetHistory history(2);
    const ZE::pymProjectivePose pose = poseAt(1, 2, 3);
    const std::vector<int32_t> areas = {2, 5};
    zesDOZFullTrackerRecord tracked;
    tracked.time = 1.0;
    tracked.status = 1.0;
    // The fraction is cut off, not rounded: 4.7 reads back as keyframe 4.
    tracked.keyframeIndex = 4.7;
    tracked.pointedAreaIndex = 3.2;
    tracked.pose = &pose;
    tracked.activeAreas = &areas;
    history.recordFullTrackerResult(nullptr, tracked, false);

    const ZE::pymProjectivePose elsewhere = poseAt(8, 8, 8);
    zesDOZFullTrackerRecord halfTracked = tracked;  // not exactly 1: no pose recorded
    halfTracked.time = 2.0;
    // The status reads back as 0, and the pose at (8, 8, 8) leaves no trace: the position stays
    // (1, 2, 3) and newestTime stays at 1.0.
    halfTracked.status = 0.5;
    halfTracked.pose = &elsewhere;
    halfTracked.activeAreas = nullptr;
    history.recordFullTrackerResult(nullptr, halfTracked, false);

    zesDOZResult r;
    history.resultAt(ZE::secondsToTicks(1.0), r);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(4, r.keyframeIndex);
    EXPECT_EQ(3, r.pointedAreaIndex);
    EXPECT_EQ(areas, r.occludedAreas);
    history.resultAt(ZE::secondsToTicks(2.0), r);
    EXPECT_EQ(0, r.status);
    EXPECT_TRUE(r.occludedAreas.empty());
    expectPosition(r, 1, 2, 3);
    EXPECT_DOUBLE_EQ(1.0, history.newestTime());

    // The third frame takes the first one's slot and its empty list.
    zesDOZFullTrackerRecord third = halfTracked;
    // With two slots, the frames at 2.0 and 3.0 remain, so asking for 1.0 finds the one at 2.0.
    // Areas {2, 5} would mean that the overwritten frame still shows through.
    third.time = 3.0;
    history.recordFullTrackerResult(nullptr, third, false);
    history.resultAt(ZE::secondsToTicks(1.0), r);
    EXPECT_EQ(0, r.status);
    EXPECT_TRUE(r.occludedAreas.empty());
}

TEST_F(DOZTargetHistory, ACallersImageIsRecordedAtTheCurrentTime) {
    moxcDOZTargetHistory history(20);
    const ZE::pymProjectivePose pose = poseAt(1, 2, 3);
    zesDOZFullTrackerRecord record;
    record.time = 1000.0;  // not used
    record.status = 1.0;
    record.pose = &pose;
    const double before = ZE::secondsSinceStart();
    history.recordFullTrackerResult(nullptr, record, true);
    const double after = ZE::secondsSinceStart();
    // The bounds go through the same conversion to ticks as the recorded time. Compared in raw
    // seconds, a fraction of a tick lost in storing could put the result outside them.
    EXPECT_GE(history.newestTime(), ZE::ticksToSeconds(ZE::secondsToTicks(before)));
    EXPECT_LE(history.newestTime(), ZE::ticksToSeconds(ZE::secondsToTicks(after)));
}

// The offset in pixels is the window's start plus half its size minus half the image's size, and
// depth over focal length scales it to the pose's units. In the first case h = 100 + 160 - 320 =
// -60, so x = 1 - 60 * 10 / 500 = -0.2. An inverted axis changes the sign of its offset.
TEST_F(DOZTargetHistory, TheSubWindowMovesThePositionByItsOffsetFromTheCentre) {
    struct Case {
        int minU, minV, width, height, imageWidth, imageHeight;
        bool invertH, invertV;
        double x, y;
    };
    // Pose (1, 2, 10) with fx 500 and fy 400: x + h 10 / 500, y + v 10 / 400.
    const Case cases[] = {
        {100, 0, 320, 480, 640, 480, false, false, 1 - 60 * 10.0 / 500, 2},
        {100, 0, 320, 480, 640, 480, true, false, 1 + 60 * 10.0 / 500, 2},
        {0, 50, 640, 240, 640, 480, false, false, 1, 2 - 70 * 10.0 / 400},
        {0, 50, 640, 240, 640, 480, false, true, 1, 2 + 70 * 10.0 / 400},
        {11, 3, 101, 51, 201, 99, false, false, 1 - 39 * 10.0 / 500, 2 - 21 * 10.0 / 400},  // halves truncated
        {320, 240, 320, 240, 640, 480, false, false, 1 + 160 * 10.0 / 500, 2 + 120 * 10.0 / 400},
    };
    const ZE::pymProjectivePose pose = poseAt(1, 2, 10, M_PI / 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minU);
        ZE::zeDOZ_SubImage subImage;
        subImage.m_iAbsoluteMinU = c.minU;
        subImage.m_iAbsoluteMinV = c.minV;
        subImage.m_windowWidth = c.width;
        subImage.m_windowHeight = c.height;
        // The centre comes from this size and not from the camera's principal point: the 201 pixel
        // wide image gives 11 + 50 - 100 = -39, although the pose's camera has px = 320.
        subImage.SetImageSize(c.imageWidth, c.imageHeight);
        subImage.m_invertH = c.invertH;
        subImage.m_invertV = c.invertV;
        moxcDOZTargetHistory history(20);
        zesDOZFullTrackerRecord record;
        record.time = 1.0;
        record.status = 1.0;
        record.pose = &pose;
        history.recordFullTrackerResult(&subImage, record, false);
        zesDOZResult r;
        history.resultAt(ZE::secondsToTicks(1.0), r);
        expectPosition(r, c.x, c.y, 10);
        // The window shifts the position alone; the rotation passes through unchanged.
        expectTurnAboutZ(r, M_PI / 2);
    }
}

TEST_F(DOZTargetHistory, ResetRingForgetsTheFramesButNotThePoses) {
    moxcDOZTargetHistory history(20);
    recordTracked(history, 1000, poseAt(1, 2, 3), 4);
    recordTracked(history, 2000, poseAt(3, 2, 1), 5);
    history.resetRing();
    // The write index is not rewound; the next frame goes into slot 2.
    EXPECT_EQ(2, history.writeIndex());
    zesDOZResult r;
    history.resultAt(1500, r);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(-1, r.keyframeIndex);
    // The pose samples outlive the reset, so 1500 still interpolates half-way between (1, 2, 3)
    // and (3, 2, 1).
    expectPosition(r, 2, 2, 2);
    recordTracked(history, 1000, poseAt(1, 2, 3), 6);  // the time is free again
    history.resultAt(1000, r);
    EXPECT_EQ(6, r.keyframeIndex);
}

// Frame k lies at (k, 2k, 3k), turned by k milliradians, with model k: a reader
// that sees one part of a frame without the others finds them apart.
TEST_F(DOZTargetHistory, ARecordingThreadAndAReadingThreadSeeWholeFrames) {
    constexpr int kFrames = 2000;
    // One slot per frame, so no frame is overwritten while the reader asks for it.
    moxcDOZTargetHistory history(kFrames);
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::thread recorder([&] {
        for (int k = 1; k <= kFrames; ++k) {
            recordTracked(history, 10 * k, poseAt(k, 2 * k, 3 * k, 0.001 * k), k);
            // Half-way, the reader has read at least once: the two overlap however fast the recorder is.
            while (k == kFrames / 2 && reads == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        }
        done = true;
    });
    int mismatches = 0;
    zesDOZResult r;
    // Both threads watch the same deadline, so if one stalls the test ends in failed checks
    // instead of hanging.
    while (!done && std::chrono::steady_clock::now() < deadline) {
        const int64_t newest = ZE::secondsToTicks(history.newestTime());
        // Before the first frame there is nothing to compare, and a time of 0 would just reset the
        // discrete values.
        if (newest <= 0) continue;
        history.resultAt(newest, r);
        const int k = r.keyframeIndex;
        // A turn about z has w = cos(angle / 2) and z = sin(angle / 2), so atan2 gives half the
        // angle.
        const double angle = 2 * std::atan2(r.orientation[3], r.orientation[0]);
        // Keyframe, position and angle must name the same k: 500 goes with x = 500, z = 1500 and
        // 0.5 radians. The time asked for is a recorded one, so the position is compared exactly.
        if (k * 10 > newest || r.position[0] != k || r.position[2] != 3 * k || std::fabs(angle - 0.001 * k) > 1e-9) {
            ++mismatches;
        }
        // Counted after the comparison; the first count also releases the recorder from its wait
        // at the half-way frame.
        ++reads;
    }
    // Joined before the final checks, so the last frame, at tick 20000, is certain to be recorded
    // when it is asked for.
    recorder.join();
    EXPECT_TRUE(done);
    EXPECT_GT(reads, 0);
    EXPECT_EQ(0, mismatches);
    history.resultAt(10 * kFrames, r);
    EXPECT_EQ(kFrames, r.keyframeIndex);
}
