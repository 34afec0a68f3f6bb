/*
 * Checks the conversions between seconds, ticks and frames, and the clocks that count from
 * initialisation and from a restart. Initialisation sets the tick and frame periods in seconds,
 * and a later one has no effect until a reset. updateFrame takes the frame number from the clock,
 * and lastFrame gives back what it stored. Sleeps can overrun, so the timing checks rely on lower
 * bounds or on differences between readings.
 */
#include "Coeur/System/zeTimeBase.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace ZE {
namespace {

// The time base is process-wide: every test starts and ends uninitialised.
class TimeBaseTest : public ::testing::Test {
protected:
    void SetUp() override { resetTimeBase(); }
    void TearDown() override { resetTimeBase(); }

    static void sleepMilliseconds(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

TEST_F(TimeBaseTest, UninitialisedGivesZero) {
    initTimeBase(0.001, 0.02);
    updateFrame(false);
    resetTimeBase();  // what was set before must not show through

    EXPECT_FALSE(isTimeBaseInitialized());
    EXPECT_EQ(tickPeriod(), 0.0);
    EXPECT_EQ(framePeriod(), 0.0);
    EXPECT_EQ(secondsSinceStart(), 0.0);
    EXPECT_EQ(secondsSinceInit(), 0.0);
    EXPECT_EQ(currentTick(), 0);
    EXPECT_EQ(ticksToSeconds(1000), 0.0);
    EXPECT_EQ(secondsToTicks(1.0), 0);
    EXPECT_EQ(framesToTicks(1), 0);
    EXPECT_EQ(ticksToFrames(30), 0);
    // Even the request for a unique number, which would otherwise raise 0 to 1, has no effect
    // without an initialised time base.
    updateFrame(true);
    EXPECT_EQ(lastFrame(), 0);
}

TEST_F(TimeBaseTest, ConversionsWithThePlayersPeriods) {
    initTimeBase(0.001, 0.02);
    ASSERT_TRUE(isTimeBaseInitialized());
    struct {
        int64_t frames, ticks;
    } framesToTicksCases[] = {{0, 0}, {1, 20}, {3, 60}, {-1, -20}, {50, 1000}};
    // A frame of 0.02 s holds 20 ticks of 0.001 s, so 3 frames are 60 ticks and -1 frame is -20.
    for (auto c : framesToTicksCases) EXPECT_EQ(framesToTicks(c.frames), c.ticks) << c.frames;

    struct {
        int64_t ticks, frames;
    } ticksToFramesCases[] = {{30, 2}, {29, 1}, {10, 1}, {9, 0}, {0, 0}, {-10, 0}, {-11, -1}, {1000, 50}};
    // Rounds to the nearest frame with halves going up: 30 ticks are 1.5 frames and give 2, -10
    // are -0.5 and give 0, -11 are -0.55 and give -1.
    for (auto c : ticksToFramesCases) EXPECT_EQ(ticksToFrames(c.ticks), c.frames) << c.ticks;

    struct {
        double seconds;
        int64_t ticks;
    } secondsToTicksCases[] = {{0.0004, 0}, {0.0006, 1}, {1.5, 1500}, {-0.0017, -1}, {-0.0004, 0}};
    // Negative times round differently from the frames above: half a tick is added and the
    // fraction is cut toward zero. So 0.6 ticks give 1, but -1.7 become -1.2 and give -1, not -2.
    for (auto c : secondsToTicksCases) EXPECT_EQ(secondsToTicks(c.seconds), c.ticks) << c.seconds;

    EXPECT_DOUBLE_EQ(ticksToSeconds(1500), 1.5);
    EXPECT_DOUBLE_EQ(counterPeriod(), 1e-9);
}

TEST_F(TimeBaseTest, FirstInitialisationWinsUntilReset) {
    initTimeBase(0.001, 0.02);
    initTimeBase(0.000001, 0.01);
    EXPECT_DOUBLE_EQ(tickPeriod(), 0.001);
    EXPECT_DOUBLE_EQ(framePeriod(), 0.02);
    EXPECT_EQ(framesToTicks(1), 20);

    resetTimeBase();
    initTimeBase(0.000001, 0.01);
    EXPECT_DOUBLE_EQ(tickPeriod(), 0.000001);
    EXPECT_DOUBLE_EQ(framePeriod(), 0.01);
    EXPECT_EQ(framesToTicks(1), 10000);
    EXPECT_EQ(secondsToTicks(0.5), 500000);
}

TEST_F(TimeBaseTest, ClockCountsFromInitAndRestart) {
    initTimeBase(0.001, 0.01);
    sleepMilliseconds(60);
    double sinceInit = secondsSinceInit();
    EXPECT_GE(sinceInit, 0.06);
    EXPECT_GE(currentTick(), 60);
    updateFrame(false);
    EXPECT_GE(lastFrame(), 6);

    EXPECT_EQ(restartClock(), 0);
    EXPECT_EQ(lastFrame(), 0);
    // The restart came at least 60 ms after the init, however late these reads run.
    int64_t tick = currentTick();
    // The values counted from the restart are read before the one counted from init, so a delay
    // between the reads only widens the gaps checked below.
    double sinceStart = secondsSinceStart();
    double sinceInitAgain = secondsSinceInit();
    EXPECT_GE(sinceInitAgain, sinceInit);
    EXPECT_GE(sinceInitAgain - sinceStart, 0.06);
    EXPECT_LE(tick, secondsToTicks(sinceInitAgain) - 60);
}

TEST_F(TimeBaseTest, UniqueFrameNumbersWithinOneFrame) {
    initTimeBase(0.001, 1000.0);  // the frame number stays 0 during the test
    updateFrame(false);
    EXPECT_EQ(lastFrame(), 0);
    updateFrame(false);
    EXPECT_EQ(lastFrame(), 0);
    // The clock still says frame 0, the number already stored, so asking for a unique one gives 1.
    // The plain update after it goes back to the clock's 0.
    updateFrame(true);
    EXPECT_EQ(lastFrame(), 1);
    updateFrame(false);
    EXPECT_EQ(lastFrame(), 0);
}

TEST_F(TimeBaseTest, ZeroPeriodsGiveZeroInsteadOfNonsense) {
    // With a zero tick period, a conversion to ticks would divide by zero; the result must be 0
    // instead.
    initTimeBase(0.0, 0.02);
    EXPECT_EQ(secondsToTicks(1.0), 0);
    EXPECT_EQ(currentTick(), 0);
    EXPECT_EQ(ticksToFrames(100), 0);

    resetTimeBase();
    initTimeBase(0.001, 0.0);
    EXPECT_EQ(ticksToFrames(100), 0);
    EXPECT_EQ(framesToTicks(3), 0);
    sleepMilliseconds(1);
    updateFrame(true);
    EXPECT_EQ(lastFrame(), 1);  // the frame number 0, made unique
}

TEST(PerformanceCounter, FrequencyAndCounter) {
    ASSERT_EQ(initPerformanceFrequency(), 0);
    // The counter runs in nanoseconds, so 5 ms are 5,000,000 counts, and times 1e-6 they are 5.0
    // again.
    EXPECT_DOUBLE_EQ(g_performanceFrequency, 1e9);
    EXPECT_DOUBLE_EQ(g_millisecondsPerCount, 1e-6);
    int64_t before = readPerformanceCounter();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    int64_t elapsed = readPerformanceCounter() - before;
    EXPECT_GE(static_cast<double>(elapsed) * g_millisecondsPerCount, 5.0);
}

}  // namespace
}  // namespace ZE
