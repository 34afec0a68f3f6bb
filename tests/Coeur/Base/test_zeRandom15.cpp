// The 15-bit generator: its known sequence, its range and its reseeding.

#include <gtest/gtest.h>

#include <set>

#include "Coeur/Base/zeRandom15.h"

namespace {

TEST(zeRandom15, SeedOneGivesTheKnownSequenceAndReseedingRestartsIt) {
    // The first values of the sequence state·214013 + 2531011 (bits 16-30) from seed 1.
    const int32_t expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
    ZE::zeSeedRand15(1);
    for (int32_t value : expected) EXPECT_EQ(ZE::zeRand15(), value);
    ZE::zeSeedRand15(1);
    EXPECT_EQ(ZE::zeRand15(), 41);
}

TEST(zeRandom15, ValuesStayWithinFifteenBitsAndReachBothEnds) {
    ZE::zeSeedRand15(12345);
    int32_t low = ZE::ZE_RAND15_MAX, high = 0;
    std::set<int32_t> seen;
    for (int i = 0; i < 200000; ++i) {
        const int32_t value = ZE::zeRand15();
        ASSERT_GE(value, 0);
        ASSERT_LE(value, ZE::ZE_RAND15_MAX);
        low = std::min(low, value);
        high = std::max(high, value);
        seen.insert(value);
    }
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, ZE::ZE_RAND15_MAX);
    EXPECT_GT(seen.size(), 32000u);
}

}  // namespace
