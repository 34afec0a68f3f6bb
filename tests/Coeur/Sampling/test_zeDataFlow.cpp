// Data flows with the floor and linear interpolators: readings between, at,
// before and after the samples, dropped samples and the reset on a time jump.

#include <gtest/gtest.h>

#include <cmath>

#include "Coeur/Geometry/zePose.h"
#include "Coeur/Sampling/zeDataFlow.h"

using namespace ZE;

namespace {

using DoubleFlow = zecDataFlowInterp<const double*, zecOperationDouble>;
// The kinds handed to init: 0 holds the last sample not later than the time asked for, 1 blends
// the two samples around it. The number 2 is refused, as a test below shows.
constexpr int kFloor = 0;
constexpr int kLinear = 1;

// One expected call of getValueAt. Value and result are checked apart because a reading can return
// false and still write: the floor flow asked for 99, before its first sample at 100, writes the
// newest value 7.0 and returns false.
struct Reading {
    int64_t time;
    double value;  // what the reading gives
    bool result;
};

// Samples (time, value) added in this order to a flow of each kind.
struct Scenario {
    const char* name;
    std::vector<std::pair<int64_t, double>> samples;
    // Before the oldest sample both kinds write the newest value, but floor returns false and
    // linear true. The same split shows with a single sample.
    std::vector<Reading> floor, linear;
};

// Linear values follow from the fraction of the way between two samples: time 120 between (100,
// 1.0) and (200, 3.0) gives 1.0 + 0.2 * 2.0 = 1.4. The jump is measured from the second-newest
// sample, not the newest: with 0 and 10 stored, 1000000000 lies exactly 1e9 after 0 and keeps
// them, while 1000000011 clears them. After that clear one sample is left, so each floor reading
// returns false.
const Scenario kScenarios[] = {
    {"between, at, before and after",
     {{100, 1.0}, {200, 3.0}, {300, 7.0}},
     {{150, 1.0, true}, {100, 1.0, true}, {200, 3.0, true}, {299, 3.0, true}, {300, 7.0, true},
      {301, 7.0, true}, {99, 7.0, false}, {0, 7.0, false}},
     {{150, 2.0, true}, {100, 1.0, true}, {200, 3.0, true}, {250, 5.0, true}, {300, 7.0, true},
      {400, 7.0, true}, {99, 7.0, true}}},
    {"a sample between the last two is accepted, an older one dropped",
     {{100, 1.0}, {200, 3.0}, {150, 2.0}, {50, 9.0}},
     // Ring by age: 150, 200, 100. After the newest (150) reads the newest; the
     // walk pairs 100 with 200 below 150.
     {{175, 2.0, true}, {120, 1.0, true}, {150, 2.0, true}, {60, 2.0, false}},
     {{175, 2.0, true}, {120, 1.4, true}, {150, 2.0, true}, {60, 2.0, true}}},
    {"a jump of more than 1e9 ticks keeps only the new sample",
     {{0, 1.0}, {10, 2.0}, {1000000011, 5.0}},
     {{5, 5.0, false}, {1000000011, 5.0, false}, {2000000000, 5.0, false}},
     {{5, 5.0, true}, {1000000011, 5.0, true}}},
    {"a jump of exactly 1e9 ticks keeps the samples",
     {{0, 1.0}, {10, 2.0}, {1000000000, 5.0}},
     {{5, 1.0, true}, {500000005, 2.0, true}},
     {{5, 1.5, true}, {500000005, 3.5, true}}},
    {"one sample", {{100, 4.0}}, {{100, 4.0, false}, {200, 4.0, false}}, {{100, 4.0, true}, {50, 4.0, true}}},
};

void runReadings(const Scenario& s, int kind, const std::vector<Reading>& readings) {
    DoubleFlow flow;
    ASSERT_TRUE(flow.init(20, kind));
    // True is expected for a dropped sample too, such as (50, 9.0), so the return value does not
    // tell whether the sample was stored.
    for (const auto& sample : s.samples) EXPECT_TRUE(flow.addSample(sample.first, &sample.second));
    for (const Reading& r : readings) {
        // No scenario expects -100, so a reading that leaves the output unwritten fails the value
        // check.
        double out = -100;
        EXPECT_EQ(r.result, flow.getValueAt(r.time, &out)) << s.name << " at " << r.time;
        EXPECT_NEAR(r.value, out, 1e-12) << s.name << " at " << r.time;
    }
}

}  // namespace

TEST(DataFlow, FloorAndLinearReadingsTable) {
    for (const Scenario& s : kScenarios) {
        SCOPED_TRACE(s.name);
        runReadings(s, kFloor, s.floor);
        runReadings(s, kLinear, s.linear);
    }
}

TEST(DataFlow, EmptyFlowAndNegativeTimeLeaveTheOutput) {
    for (int kind : {kFloor, kLinear}) {
        DoubleFlow flow;
        ASSERT_TRUE(flow.init(5, kind));
        EXPECT_EQ(-1, flow.oldestTime());
        EXPECT_EQ(-1, flow.newestTime());
        double out = 42;
        // With no samples the linear flow still returns true, although it writes nothing; a caller
        // cannot take true as proof of a value.
        EXPECT_EQ(kind == kLinear, flow.getValueAt(10, &out));
        EXPECT_EQ(42.0, out);

        const double a = 1, b = 2;
        flow.addSample(10, &a);
        flow.addSample(20, &b);
        EXPECT_TRUE(flow.addSample(30, nullptr));  // ignored
        EXPECT_EQ(20, flow.newestTime());
        EXPECT_EQ(10, flow.oldestTime());
        // A negative time is refused by both kinds even with samples stored. It differs from a
        // time before the oldest sample, which would write the newest value, 2.
        EXPECT_FALSE(flow.getValueAt(-1, &out));
        EXPECT_EQ(42.0, out);
    }
}

// The factory gives null for kind 2, init passes that on as false, and a reading after the failed
// init returns false without touching the output.
TEST(DataFlow, UnknownInterpolatorKind) {
    EXPECT_EQ(nullptr, createInterpolator(2, zecOperationDouble::getInstance()));
    DoubleFlow flow;
    EXPECT_FALSE(flow.init(5, 2));
    double out = 3;
    EXPECT_FALSE(flow.getValueAt(0, &out));
    EXPECT_EQ(3.0, out);
}

TEST(DataFlow, QuaternionsInterpolateOnTheShorterArcNormalised) {
    zecDataFlowInterp<const zeQuatd*, zecOperationQuatd> orientations;
    ASSERT_TRUE(orientations.init(20, kLinear));
    const zeQuatd unnormalised = {0, 0, 0, 2};
    const zeQuatd identity = {0, 0, 0, 1};
    const double h = std::sqrt(0.5);
    // Its dot product with the identity is -h, so the blend has to flip the sign to {0, 0, h, h}
    // first. Without the flip it would turn the long way round and miss the values expected at
    // 2500.
    const zeQuatd quarterTurn = {0, 0, -h, -h};  // about z, stored with the sign of the longer arc
    orientations.addSample(1000, &unnormalised);
    orientations.addSample(2000, &identity);
    orientations.addSample(3000, &quarterTurn);
    zeQuatd out;
    ASSERT_TRUE(orientations.getValueAt(1000, &out));  // the sample itself, normalised
    EXPECT_EQ(0.0, out[2]);
    EXPECT_DOUBLE_EQ(1.0, out[3]);
    ASSERT_TRUE(orientations.getValueAt(2500, &out));
    // A quarter turn is 90 degrees, so half way is 45 degrees, and a quaternion holds the sine and
    // cosine of half that angle: pi / 8.
    EXPECT_NEAR(std::sin(M_PI / 8), out[2], 1e-12);
    EXPECT_NEAR(std::cos(M_PI / 8), out[3], 1e-12);
}

TEST(DataFlow, VectorsPosesAndFloats) {
    zecDataFlowInterp<const zeVec3d, zecOperationVec3d> positions;
    ASSERT_TRUE(positions.init(20, kLinear));
    const zeVec3d p0 = {0, 0, 0}, p1 = {4, -8, 2};
    positions.addSample(0, p0);
    positions.addSample(4, p1);
    zeVec3d v;
    // Time 1 of 0 to 4 is the fraction 0.25, giving 4 * 0.25 = 1, -8 * 0.25 = -2 and 2 * 0.25 =
    // 0.5. These are exact in binary, so plain equality is enough.
    ASSERT_TRUE(positions.getValueAt(1, v));
    EXPECT_EQ(1.0, v[0]);
    EXPECT_EQ(-2.0, v[1]);
    EXPECT_EQ(0.5, v[2]);

    zecDataFlowInterp<const zesPosed*, zecOperationPosed> poses;
    ASSERT_TRUE(poses.init(50, kFloor));
    const zesPosed a = {{1, 1, 1}, {0, 0, 0, 1}}, b = {{3, 3, 3}, {1, 0, 0, 0}};
    poses.addSample(10, &a);
    poses.addSample(20, &b);
    zesPosed out;
    // One tick before the second sample, floor still gives the whole first pose, position and
    // orientation together.
    ASSERT_TRUE(poses.getValueAt(19, &out));
    EXPECT_EQ(1.0, out.position[0]);
    EXPECT_EQ(1.0, out.orientation[3]);

    zecDataFlowInterp<const float*, zecOperationFloat> floats;
    ASSERT_TRUE(floats.init(50, kLinear));
    const float f0 = 1, f1 = 2;
    floats.addSample(0, &f0);
    floats.addSample(10, &f1);
    float f = 0;
    ASSERT_TRUE(floats.getValueAt(5, &f));
    EXPECT_FLOAT_EQ(1.5f, f);
}
