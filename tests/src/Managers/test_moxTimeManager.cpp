// The scene clock on the real time base: frame count, deltas, reset, and the
// master capture that does not exist.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Coeur/System/zePerformanceCounter.h"
#include "Coeur/System/zeTimeBase.h"
#include "src/Managers/moxTimeManager.h"

namespace {

using MOX::moxcTimeManager;

class TimeManager : public ::testing::Test {
protected:
    void SetUp() override {
        ZE::initPerformanceFrequency();
        // The player's periods, unless another test of the process set the time base first.
        ZE::initTimeBase(0.001, 0.02);
        ASSERT_TRUE(ZE::isTimeBaseInitialized());
    }
    static void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

TEST_F(TimeManager, FirstUpdateCountsOneFrameWithoutStep) {
    sleepMs(2);
    moxcTimeManager clock(nullptr, nullptr);
    EXPECT_EQ(0, clock.getFrameNumber());
    EXPECT_EQ(-1, clock.getMasterVideo());
    EXPECT_EQ(0.0, clock.getTime());
    clock.update();
    EXPECT_EQ(1, clock.getFrameNumber());
    EXPECT_EQ(0.0, clock.getDeltaTime());  // the previous scene time was 0
    EXPECT_GE(clock.getRealDeltaTime(), 0.0);
    // Without a master capture the scene time is the real time.
    EXPECT_EQ(clock.getRealTime(), clock.getTime());
    EXPECT_EQ(clock.getRealTimeCode(), clock.getTimeCode());
    EXPECT_GT(clock.getTime(), 0.0);
}

TEST_F(TimeManager, UpdatesTwentyMillisecondsApartStepByAboutThat) {
    moxcTimeManager clock(nullptr, nullptr);
    clock.update();
    sleepMs(20);
    clock.update();
    EXPECT_EQ(2, clock.getFrameNumber());
    EXPECT_GE(clock.getDeltaTime(), 0.019);
    EXPECT_LT(clock.getDeltaTime(), 0.2);
    EXPECT_GE(clock.getRealDeltaTime(), 0.019);
    EXPECT_LT(clock.getRealDeltaTime(), 0.2);
    // Ticks of 1 ms follow the seconds.
    EXPECT_NEAR(clock.getTime() * 1000.0, static_cast<double>(clock.getTimeCode()), 1.0);
}

TEST_F(TimeManager, ResetRestartsTheClockAndTheFirstStepsAreNotNegative) {
    moxcTimeManager clock(nullptr, nullptr);
    clock.update();
    sleepMs(15);
    clock.update();
    clock.reset();
    EXPECT_EQ(0, clock.getFrameNumber());
    EXPECT_EQ(0.0, clock.getTime());
    EXPECT_EQ(0, clock.getTimeCode());
    EXPECT_EQ(0.0, clock.getDeltaTime());
    EXPECT_EQ(0.0, clock.getRealDeltaTime());
    EXPECT_LT(ZE::secondsSinceStart(), 0.5);

    // The real time was read since the initialisation, the update reads since the
    // restart: the first step back is clamped to 0.
    clock.update();
    EXPECT_EQ(1, clock.getFrameNumber());
    EXPECT_EQ(0.0, clock.getDeltaTime());
    EXPECT_EQ(0.0, clock.getRealDeltaTime());
    EXPECT_LT(clock.getTime(), 0.5);
    sleepMs(10);
    clock.update();
    EXPECT_GE(clock.getDeltaTime(), 0.009);
    EXPECT_GE(clock.getRealDeltaTime(), 0.009);
}

TEST_F(TimeManager, UnknownMasterCaptureIsRefused) {
    moxcTimeManager clock(nullptr, nullptr);
    for (int index : {0, 3, -1}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(-8, clock.setMasterVideo(index));
        EXPECT_EQ(-1, clock.getMasterVideo());
    }
    // Still the real clock.
    clock.update();
    EXPECT_EQ(clock.getRealTime(), clock.getTime());
}

}  // namespace
