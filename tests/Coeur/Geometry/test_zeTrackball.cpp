#include <gtest/gtest.h>

#include "Coeur/Geometry/zeTrackball.h"

namespace ZE {
namespace {

TEST(Trackball, ProjectionUsesSphereThenHyperbola) {
    EXPECT_NEAR(0.44721f, projectToTrackball(0.5f, 0.2f, 0.1f), 1e-5f);
    EXPECT_FLOAT_EQ(0.3125f, projectToTrackball(0.5f, 0.4f, 0.0f));
}

TEST(Trackball, DragRotations) {
    const struct {
        float p1x, p1y, p2x, p2y;
        float q[4];
    } drags[] = {
        {0.0f, 0.0f, 0.1f, 0.0f, {0.0f, -0.10051f, 0.0f, 0.99494f}},
        {0.2f, 0.1f, 0.25f, 0.3f, {0.20952f, -0.09801f, -0.07179f, 0.97023f}},
        {0.6f, 0.1f, 0.7f, -0.2f, {-0.09134f, -0.064f, 0.29783f, 0.94808f}},  // both on the hyperbola
    };
    for (const auto& d : drags) {
        SCOPED_TRACE(testing::Message() << d.p1x << "," << d.p1y << " -> " << d.p2x << "," << d.p2y);
        float q[4] = {9, 9, 9, 9};
        trackballRotation(q, d.p1x, d.p1y, d.p2x, d.p2y);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(d.q[i], q[i], 1e-5f);
        // Accumulating onto the identity gives the same rotation.
        float accumulated[4] = {0, 0, 0, 1};
        trackballAccumulate(accumulated, d.p1x, d.p1y, d.p2x, d.p2y);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(d.q[i], accumulated[i], 1e-5f);
    }
    float untouched[4] = {1, 2, 3, 4};
    trackballRotation(untouched, 0.3f, 0.3f, 0.3f, 0.3f);
    trackballAccumulate(untouched, 0.3f, 0.3f, 0.3f, 0.3f);
    EXPECT_EQ(1, untouched[0]);
    EXPECT_EQ(4, untouched[3]);
}

TEST(Trackball, AccumulationComposesOnTheRight) {
    // R = 90 degrees about z; the drag's rotation q is applied first: R (x) q.
    const float h = 0.70710678f;
    float accumulated[4] = {0, 0, h, h};
    float q[4];
    trackballRotation(q, 0.0f, 0.0f, 0.1f, 0.0f);
    float expected[4];
    multiplyQuatf(q, accumulated, expected);
    trackballAccumulate(accumulated, 0.0f, 0.0f, 0.1f, 0.0f);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(expected[i], accumulated[i], 1e-5f);
    // A quarter turn about x followed by one about z: b (x) a = (0.5, 0.5, 0.5, 0.5).
    const float a[4] = {h, 0, 0, h}, b[4] = {0, 0, h, h};
    float out[4];
    multiplyQuatf(a, b, out);
    EXPECT_NEAR(0.5f, out[0], 1e-6f);
    EXPECT_NEAR(0.5f, out[1], 1e-6f);
    EXPECT_NEAR(0.5f, out[2], 1e-6f);
    EXPECT_NEAR(0.5f, out[3], 1e-6f);
}

TEST(Trackball, EveryNinetyEighthProductIsRenormalised) {
    const float two[4] = {0, 0, 0, 2}, one[4] = {0, 0, 0, 1};
    float out[4];
    // Find the start of a period: the product of length 2 comes out normalised.
    int calls = 0;
    do {
        multiplyQuatf(two, one, out);
        ASSERT_LE(++calls, 98);
    } while (out[3] != 1.0f);
    for (int i = 1; i <= 97; ++i) {
        multiplyQuatf(two, one, out);
        ASSERT_EQ(2.0f, out[3]) << i;
    }
    multiplyQuatf(two, one, out);
    EXPECT_EQ(1.0f, out[3]);
}

}  // namespace
}  // namespace ZE
