// The sample ring: capacity, the add rule (dropped samples, the reset on a large
// jump), the search around a time, and one writer and one reader thread.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Coeur/Sampling/zeSampleBuffer.h"

using namespace ZE;

namespace {

// Age 0 is the sample added last and higher ages go back from there. The -1 survives when there is
// no sample of that age, because copyAt then writes nothing.
double valueAt(zecSampleBuffer& buffer, int age) {
    double value = -1;
    buffer.copyAt(age, &value);
    return value;
}

// The buffer has to copy the value during add: the parameter is gone once this function returns.
void addDouble(zecSampleBuffer& buffer, double value, int64_t time) { buffer.add(&value, time); }

}  // namespace

TEST(SampleBuffer, CapacityOfZeroOrLessIsOneSlot) {
    for (int capacity : {0, -5}) {
        zecSampleBuffer buffer(capacity, sizeof(double));
        EXPECT_EQ(1, buffer.capacity());
        // With a single slot the second sample replaces the first, so newest and oldest are the
        // same one.
        addDouble(buffer, 1, 10);
        addDouble(buffer, 2, 20);
        EXPECT_EQ(1, buffer.count());
        EXPECT_EQ(2.0, valueAt(buffer, 0));
        EXPECT_EQ(20, buffer.oldestTime());
    }
}

TEST(SampleBuffer, FullBufferOverwritesOldest) {
    zecSampleBuffer buffer(3, sizeof(double));
    // Five samples go into three slots: 0 and 1, at times 0 and 10, are overwritten, which leaves
    // 2, 3 and 4 with the oldest time 20.
    for (int i = 0; i < 5; ++i) addDouble(buffer, i, 10 * i);
    EXPECT_EQ(3, buffer.count());
    EXPECT_EQ(40, buffer.newestTime());
    EXPECT_EQ(20, buffer.oldestTime());
    EXPECT_EQ(4.0, valueAt(buffer, 0));
    EXPECT_EQ(3.0, valueAt(buffer, 1));
    EXPECT_EQ(2.0, valueAt(buffer, 2));
}

TEST(SampleBuffer, AcceptsAnythingAfterTheSecondNewest) {
    zecSampleBuffer buffer(8, sizeof(double));
    addDouble(buffer, 1, 100);
    addDouble(buffer, 2, 200);
    addDouble(buffer, 3, 150);  // not older than 100: the newest now
    EXPECT_EQ(3, buffer.count());
    // Newest means added last, not latest in time: 150 is newest while 200 is still stored behind
    // it. The drop rule below therefore compares with 200.
    EXPECT_EQ(150, buffer.newestTime());
    addDouble(buffer, 4, 50);  // older than the second-newest (200): dropped
    addDouble(buffer, 5, 199);  // older than 200 too
    EXPECT_EQ(3, buffer.count());
    EXPECT_EQ(3.0, valueAt(buffer, 0));
}

TEST(SampleBuffer, LargeJumpPastSecondNewestClearsFirst) {
    struct Case {
        int64_t time;
        int count;
    };
    // The jump is counted from the second-newest sample at 0, not from the newest at 10. So
    // 1000000000 is exactly the limit and keeps all three, and 1000000001 clears the ring before
    // it is added, leaving one. Counted from 10, both would be kept.
    for (const Case c : {Case{1000000000, 3}, Case{1000000001, 1}}) {
        zecSampleBuffer buffer(8, sizeof(double));
        addDouble(buffer, 1, 0);
        addDouble(buffer, 2, 10);
        addDouble(buffer, 3, c.time);
        EXPECT_EQ(c.count, buffer.count()) << c.time;
        EXPECT_EQ(c.time, buffer.newestTime());
        EXPECT_EQ(3.0, valueAt(buffer, 0));
    }
    // With a single sample any jump is accepted without a reset.
    zecSampleBuffer single(8, sizeof(double));
    addDouble(single, 1, 0);
    addDouble(single, 2, 5000000000);
    EXPECT_EQ(2, single.count());
}

TEST(SampleBuffer, TimesOutsideTheSamplesReadMinusOne) {
    zecSampleBuffer buffer(4, sizeof(double));
    EXPECT_EQ(-1, buffer.newestTime());
    EXPECT_EQ(-1, buffer.oldestTime());
    addDouble(buffer, 1, 7);
    EXPECT_EQ(7, buffer.timeAt(0));
    // Ages outside 0 to count - 1 read as -1, the same answer an empty buffer gives for its newest
    // and oldest time.
    EXPECT_EQ(-1, buffer.timeAt(1));
    EXPECT_EQ(-1, buffer.timeAt(-1));
    double untouched = 42;
    buffer.copyAt(1, &untouched);
    EXPECT_EQ(42.0, untouched);
    buffer.clear();
    EXPECT_EQ(0, buffer.count());
    EXPECT_EQ(-1, buffer.newestTime());
}

TEST(SampleBuffer, FindAroundTable) {
    zecSampleBuffer buffer(8, sizeof(double));
    addDouble(buffer, 1, 100);
    int earlier = -1, later = -1;
    // A search needs two samples, so even the exact time of the only one is not found.
    EXPECT_FALSE(buffer.findAround(100, &earlier, &later));  // one sample
    addDouble(buffer, 2, 200);
    addDouble(buffer, 3, 300);
    struct Case {
        int64_t time;
        bool found;
        int earlier, later;
    };
    // The results are ages, not times: 150 lies between 100 at age 2 and 200 at age 1. A time
    // equal to a sample opens the interval after it, so 200 gives ages 1 and 0. From the newest
    // sample on both ages are 0, and before the oldest the search fails and leaves the outputs
    // alone.
    const Case cases[] = {
        {99, false, -1, -1}, {100, true, 2, 1}, {150, true, 2, 1}, {200, true, 1, 0},
        {299, true, 1, 0},   {300, true, 0, 0}, {301, true, 0, 0},
    };
    for (const Case& c : cases) {
        earlier = later = -1;
        EXPECT_EQ(c.found, buffer.findAround(c.time, &earlier, &later)) << c.time;
        EXPECT_EQ(c.earlier, earlier) << c.time;
        EXPECT_EQ(c.later, later) << c.time;
    }
}

TEST(SampleBuffer, WriterAndReaderThreadsLoseAndTearNothing) {
    // Values of four doubles, all equal to the sample's number, time stamp the same
    // number: a torn copy mixes numbers, a lost or misplaced sample breaks the
    // sequence the ring holds at the end.
    constexpr int kSamples = 1000000;
    // One slot for each sample, so nothing is overwritten and the whole sequence can be checked at
    // the end.
    zecSampleBuffer buffer(kSamples, 4 * sizeof(double));
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, backwards{0};
    std::atomic<long> reads{0};

    std::thread reader([&] {
        double last = -1;
        while (!done.load(std::memory_order_acquire)) {
            // Until the first sample arrives copyAt leaves these four equal values, which count
            // neither as torn nor as a step back.
            double value[4] = {-1, -1, -1, -1};
            buffer.copyAt(0, value);
            if (value[0] != value[1] || value[0] != value[2] || value[0] != value[3]) ++torn;
            if (value[0] < last) ++backwards;
            if (value[0] >= 0) last = value[0];
            // Read after the copy, so it may be ahead of the value just seen but must not be
            // behind it.
            const int64_t newest = buffer.newestTime();
            if (newest >= 0 && newest < static_cast<int64_t>(last)) ++backwards;
            ++reads;
        }
    });
    for (int i = 0; i < kSamples; ++i) {
        const double value[4] = {double(i), double(i), double(i), double(i)};
        buffer.add(value, i);
    }
    done.store(true, std::memory_order_release);
    reader.join();

    EXPECT_EQ(0, torn.load());
    EXPECT_EQ(0, backwards.load());
    // If the reader never ran, the zero counts above would prove nothing.
    EXPECT_GT(reads.load(), 0);
    ASSERT_EQ(kSamples, buffer.count());
    int misplaced = 0;
    for (int age = 0; age < kSamples; ++age) {
        double value[4];
        buffer.copyAt(age, value);
        // Age 0 holds the last number, 999999, and the highest age holds 0.
        const int expected = kSamples - 1 - age;
        if (value[0] != expected || value[3] != expected || buffer.timeAt(age) != expected) ++misplaced;
    }
    EXPECT_EQ(0, misplaced);
}
