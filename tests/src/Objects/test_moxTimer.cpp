// The stopwatch timer on the performance counter, with short real sleeps and
// tolerant bounds.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Coeur/System/zePerformanceCounter.h"
#include "src/Objects/moxTimer.h"

namespace {

using MOX::moxcTimer;

using Clock = std::chrono::steady_clock;

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Fractional milliseconds, since whole ones would lose up to 1 ms, as much as the margin the tests
// allow.
double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class TimerTest : public ::testing::Test {
protected:
    // A fatal assertion here keeps the test body from running when the counter's frequency could
    // not be read.
    void SetUp() override { ASSERT_EQ(0, ZE::initPerformanceFrequency()); }
};

TEST_F(TimerTest, NewTimerRunsFromZero) {
    moxcTimer timer(nullptr);
    timer.create();
    EXPECT_EQ("timer", timer.getClassName());
    EXPECT_EQ(1024, timer.getClassID());
    EXPECT_FALSE(timer.isPaused());
    EXPECT_FALSE(timer.isStopped());
    sleepMs(30);
    const double ms = timer.getTimeMs();
    // The lower bound gives 1 ms of slack to a sleep measured on another clock; the upper one
    // leaves room for a busy machine.
    EXPECT_GE(ms, 29.0);
    EXPECT_LT(ms, 300.0);
    // The two reads happen at slightly different moments, so they may differ by up to 10 ms.
    EXPECT_NEAR(timer.getTime(), timer.getTimeMs() / 1000.0, 0.01);
}

TEST_F(TimerTest, PauseSkipsThePausedTimeAndStopFreezes) {
    moxcTimer timer(nullptr);
    sleepMs(30);
    timer.pause();
    EXPECT_TRUE(timer.isPaused());
    const double paused = timer.getTimeMs();
    EXPECT_GE(paused, 29.0);
    sleepMs(20);
    EXPECT_EQ(paused, timer.getTimeMs());  // frozen while paused
    const Clock::time_point startedAt = Clock::now();
    timer.start();  // continues where it paused
    EXPECT_FALSE(timer.isPaused());
    sleepMs(10);
    const double running = timer.getTimeMs();
    // Read after the timer, from a point taken before start(), so this span encloses the one the
    // timer measured and can serve as its upper limit.
    const double sinceStart = millisecondsSince(startedAt);
    EXPECT_GE(running - paused, 9.0);
    EXPECT_LE(running - paused, sinceStart + 1.0);  // the 20 ms of the pause are not counted

    timer.stop();
    EXPECT_TRUE(timer.isStopped());
    const double stopped = timer.getTimeMs();
    sleepMs(10);
    EXPECT_EQ(stopped, timer.getTimeMs());
    // Pausing must neither change the stopped state nor move the frozen reading.
    timer.pause();  // a stopped timer stays stopped, not paused
    EXPECT_TRUE(timer.isStopped());
    EXPECT_FALSE(timer.isPaused());
    EXPECT_EQ(stopped, timer.getTimeMs());
}

TEST_F(TimerTest, StartAfterStopAndRestartRunFromZero) {
    moxcTimer timer(nullptr);
    sleepMs(20);
    timer.stop();
    Clock::time_point startedAt = Clock::now();
    timer.start();
    EXPECT_FALSE(timer.isStopped());
    // The timer had run about 20 ms before stop(). Had start() continued from there, the reading
    // would exceed this limit of little more than 1 ms.
    EXPECT_LE(timer.getTimeMs(), millisecondsSince(startedAt) + 1.0);

    sleepMs(20);
    timer.pause();
    startedAt = Clock::now();
    timer.restart();  // clears the pause too
    EXPECT_FALSE(timer.isPaused());
    EXPECT_LE(timer.getTimeMs(), millisecondsSince(startedAt) + 1.0);
    sleepMs(10);
    EXPECT_GE(timer.getTimeMs(), 9.0);
}

}  // namespace
