// The shared numeric constants.

#include <gtest/gtest.h>

#include <limits>

#include "Coeur/Base/zeGlobals.h"

namespace {

// A NaN differs even from itself, so comparing each constant with itself is the test. Only an
// infinity lies beyond max() or lowest(), the outermost finite values.
TEST(Globals, InfinitiesAndNaNs) {
    EXPECT_NE(ZE::g_floatNaN, ZE::g_floatNaN);
    EXPECT_NE(ZE::g_doubleNaN, ZE::g_doubleNaN);
    EXPECT_GT(ZE::g_floatPositiveInfinity, std::numeric_limits<float>::max());
    EXPECT_LT(ZE::g_floatNegativeInfinity, std::numeric_limits<float>::lowest());
    EXPECT_GT(ZE::g_doublePositiveInfinity, std::numeric_limits<double>::max());
    EXPECT_LT(ZE::g_doubleNegativeInfinity, std::numeric_limits<double>::lowest());
}

}  // namespace
