/*
 * Checks the platform clock by bracketing: a reading is taken between two reference readings and
 * must lie between them, so no tolerance for slow machines is needed.
 */
#include "Coeur/Platform/zePlatformClock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace ZE {
namespace {

int64_t steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TEST(PlatformClock, CountsNanosecondsOfTheSteadyClock) {
    EXPECT_EQ(zePlatform::performanceFrequency(), 1000000000);
    for (int i = 0; i < 100; ++i) {
        int64_t before = steadyNanoseconds();
        int64_t counter = zePlatform::performanceCounter();
        int64_t after = steadyNanoseconds();
        ASSERT_LE(before, counter);
        ASSERT_LE(counter, after);
    }
}

TEST(PlatformClock, TickCountIsTheCounterInMilliseconds) {
    uint32_t before = static_cast<uint32_t>(zePlatform::performanceCounter() / 1000000);
    uint32_t ticks = zePlatform::tickCountMilliseconds();
    uint32_t after = static_cast<uint32_t>(zePlatform::performanceCounter() / 1000000);
    // Unsigned differences survive the 32-bit wrap: before 4294967295, ticks 0 and after 1 compare
    // as 1 <= 2.
    EXPECT_LE(ticks - before, after - before);  // wrap-around safe
}

}  // namespace
}  // namespace ZE
