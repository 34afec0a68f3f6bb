// The stopwatch, the profiler's section tree and the timing statistics.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "Coeur/System/zePerformanceCounter.h"
#include "Coeur/System/zeProfiler.h"
#include "Coeur/System/zeTimeBase.h"

namespace {

// sleep_for blocks for at least the given time but may take much longer, which is why the tests
// pair tight lower bounds with loose upper ones.
void sleepMilliseconds(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

class ProfilerTest : public ::testing::Test {
protected:
    // A fatal failure here makes googletest skip the test body, so no timing is checked without a
    // frequency.
    void SetUp() override { ASSERT_EQ(ZE::initPerformanceFrequency(), 0); }
};

TEST_F(ProfilerTest, StopwatchMeasuresASleep) {
    int64_t stopwatch;
    ZE::startStopwatch(stopwatch);
    sleepMilliseconds(10);
    const double lap = ZE::lapMilliseconds(stopwatch);
    // The bound lies slightly below the 10 ms slept, which leaves room for small differences
    // between the clocks.
    EXPECT_GE(lap, 9.9);
    EXPECT_LT(lap, 1000.0);  // milliseconds, not micro- or nanoseconds, even on a loaded machine
    EXPECT_LT(ZE::elapsedMilliseconds(stopwatch), lap) << "the lap restarted the stopwatch";
}

TEST_F(ProfilerTest, SectionAroundASleepReportsItsTime) {
    ASSERT_EQ(ZE::zecProfiler::start(), 0);
    // The reference is good only until the last stop, after which instance() returns null.
    ZE::zecProfiler& profiler = *ZE::zecProfiler::instance();
    profiler.enter("MAIN");
    sleepMilliseconds(10);
    profiler.leave();
    const ZE::zesProfilerNode* main = profiler.root().child("MAIN");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->visits, 1);
    // depth counts the open entries of a section, so it is back at 0 after the matching leave,
    // while visits keeps its value.
    EXPECT_EQ(main->depth, 0);
    EXPECT_GE(main->totalMilliseconds, 9.9);
    EXPECT_LT(main->totalMilliseconds, 1000.0);
    EXPECT_EQ(profiler.current(), &profiler.root());
    EXPECT_EQ(ZE::zecProfiler::stop(), 0);
    EXPECT_EQ(ZE::zecProfiler::instance(), nullptr);
}

TEST_F(ProfilerTest, ReentryAndParentsMakeTheTree) {
    ZE::zecProfiler profiler;
    EXPECT_EQ(profiler.root().name, "root");
    profiler.enter("A");
    // Entering the name of the current section again deepens the same node and adds no child:
    // visits and depth both become 2.
    profiler.enter("A");
    const ZE::zesProfilerNode* a = profiler.current();
    EXPECT_EQ(a->name, "A");
    EXPECT_EQ(a->visits, 2);
    EXPECT_EQ(a->depth, 2);
    profiler.leave();
    EXPECT_EQ(profiler.current(), a) << "the first leave keeps A current";
    // Time is booked only when the outermost entry is left. The inner leave lowers depth from 2 to
    // 1 and adds nothing.
    EXPECT_EQ(a->totalMilliseconds, 0.0);
    profiler.enter("B");
    profiler.leave();
    profiler.leave();
    EXPECT_EQ(profiler.current(), &profiler.root());
    EXPECT_EQ(a->depth, 0);

    profiler.enter("B");  // B under the root is another node than B under A
    profiler.leave();
    profiler.enter("A");
    profiler.leave();
    ASSERT_EQ(profiler.root().children.size(), 2u);
    EXPECT_EQ(profiler.root().children[0].get(), a);
    EXPECT_EQ(profiler.root().children[1]->name, "B");
    // Two nested entries and the later one make 3, because a section is found again by its name
    // under the same parent.
    EXPECT_EQ(a->visits, 3);
    ASSERT_EQ(a->children.size(), 1u);
    EXPECT_NE(a->children[0].get(), profiler.root().children[1].get());
}

TEST_F(ProfilerTest, CountedStartKeepsOneProfiler) {
    ASSERT_EQ(ZE::zecProfiler::start(), 0);
    ZE::zecProfiler* first = ZE::zecProfiler::instance();
    ASSERT_EQ(ZE::zecProfiler::start(), 0);
    EXPECT_EQ(ZE::zecProfiler::instance(), first);
    ZE::zecProfiler::stop();
    EXPECT_EQ(ZE::zecProfiler::instance(), first) << "one user is left";
    ZE::zecProfiler::stop();
    EXPECT_EQ(ZE::zecProfiler::instance(), nullptr);
    EXPECT_EQ(ZE::zecProfiler::stop(), 0) << "a stop too many does nothing";
}

class TimingStatisticsTest : public ProfilerTest {
protected:
    void SetUp() override {
        ProfilerTest::SetUp();
        ZE::resetTimeBase();
        // The second argument is the frame period of 20 ms that the phase in the format test is
        // measured against.
        ZE::initTimeBase(0.001, 0.02);
        ZE::restartClock();
    }
    void TearDown() override { ZE::resetTimeBase(); }
};

TEST_F(TimingStatisticsTest, AveragesAndMaximaWaitForAFullHistory) {
    ZE::zesTimingStatistics statistics;
    // A history of 2 samples and a text buffer of 256 characters.
    statistics.init(2, 256);
    float previousMaximum = 0.0f;
    for (int sample = 0; sample < 6; ++sample) {
        statistics.markCycleStart();
        sleepMilliseconds(2);
        statistics.markExecutionEnd();
        // With a history of 2, samples 0, 1 and 2 still leave the averages and maxima at zero.
        if (sample <= 2) {  // n + 1 samples
            EXPECT_EQ(statistics.cycleAverage, 0.0f) << sample;
            EXPECT_EQ(statistics.cycleMaximum, 0.0f) << sample;
            EXPECT_EQ(statistics.executionAverage, 0.0f) << sample;
            EXPECT_EQ(statistics.executionMaximum, 0.0f) << sample;
        }
        // Times are kept in seconds: the 2 ms sleep gives about 0.002, and the bound leaves a
        // little slack.
        EXPECT_GE(statistics.lastExecutionTime, 0.0019f);
        EXPECT_GE(statistics.cycleMaximum, previousMaximum);
        previousMaximum = statistics.cycleMaximum;
    }
    EXPECT_EQ(statistics.sampleCount, 6);
    EXPECT_GT(statistics.executionAverage, 0.0019f);
    EXPECT_GE(statistics.executionMaximum, statistics.executionAverage);
    statistics.release();
    statistics.markCycleStart();  // without histories nothing is recorded
    EXPECT_EQ(statistics.sampleCount, 6);
}

TEST_F(TimingStatisticsTest, FormatShowsThePhaseWithinTheFramePeriod) {
    ZE::zesTimingStatistics statistics;
    statistics.init(4, 256);
    // The third cycle number is this start time modulo the 0.02 s period: 1.031 - 51 * 0.02 =
    // 0.011.
    statistics.lastCycleStart = 1.031;
    EXPECT_STREQ(statistics.format(nullptr, "cap"),
                 "cap m_cycle : 0.00000 0.00000 0.01100\ncap m_exec : 0.00000 0.00000");
    EXPECT_STREQ(statistics.format("late", "cap"),
                 "cap m_cycle : 0.00000 0.00000 0.01100\ncap m_exec : 0.00000 0.00000\ncap late");
    // The size includes the terminating zero, so 10 leaves the nine characters "cap m_cyc".
    statistics.init(4, 10);
    EXPECT_STREQ(statistics.format(nullptr, "cap"), "cap m_cyc") << "cut to the text size";
}

}  // namespace
