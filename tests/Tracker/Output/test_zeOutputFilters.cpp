// The output chain's modules, each fed through its input slots as the graph
// links them, against values worked out by hand or built independently here.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Coeur/System/zeTimeBase.h"
#include "Tracker/Output/zeModCompensation.h"
#include "Tracker/Output/zeModGetTrackerData.h"
#include "Tracker/Output/zeModInterpolation.h"
#include "Tracker/Output/zeModPlugin.h"
#include "Tracker/Output/zeModTransforms.h"

namespace ZE {
namespace {

// Feeds the output modules through their input slots and compares what they leave in their output
// slots with values worked out separately. A Source stands in for the upstream modules: a test
// sets its outputs, links them to the module's inputs, calls Process and reads the result back.
// Outputs are set before they are linked, because a link carries the buffer the output has at that
// moment; later sets then reach the module without linking again. The hold filters and the
// interpolation keep state between Process calls, so the order of their frames is part of what is
// tested.
struct Vec3 {
    float v[3];
};

// A module standing for the upstream outputs a tested module reads.
class Source : public zecModule {
public:
    // The count must cover the highest index a test sets or links.
    explicit Source(int outputs) { AllocateOutputs(outputs); }
};

// The slot is untyped, so the index must name one that holds three floats. The values are copied
// out and stay as they are when the module runs again.
Vec3 output(const zecModule& module, int index) {
    const float* v = static_cast<const float*>(module.Output(index).value);
    return {{v[0], v[1], v[2]}};
}

// A tolerance of 0 asks for equality, though -0 still passes as 0.
void expectNear(const Vec3& got, float x, float y, float z, float tolerance) {
    EXPECT_NEAR(got.v[0], x, tolerance);
    EXPECT_NEAR(got.v[1], y, tolerance);
    EXPECT_NEAR(got.v[2], z, tolerance);
}

// Matrices are row-major with the offset in the fourth column. The third case gives 2*1 + 1 = 3,
// 0.5*2 - 1 = 0 and -1*3 + 3 = 0. Angles get the same treatment as positions, offset included.
TEST(AffineTransform, AppliesTheFirstThreeRowsToPositionsAndAngles) {
    const struct {
        double matrix[16];
        float in[3];
        float out[3];
    } cases[] = {
        {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {1.5f, -2, 3}, {1.5f, -2, 3}},
        {{0, 0, 1, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 1}, {1, 2, 3}, {3, -1, -2}},
        // Scale and offset; the fourth row is never read.
        {{2, 0, 0, 1, 0, 0.5, 0, -1, 0, 0, -1, 3, 9, 9, 9, 9}, {1, 2, 3}, {3, 0, 0}},
        {{0, 1, 0, 0.25, 1, 0, 0, 0, 0, 0, 1, -0.5, 0, 0, 0, 1}, {0.1f, 0.2f, 0.3f}, {0.45f, 0.1f, -0.2f}},
    };
    for (const auto& c : cases) {
        Source source(1);
        source.SetOutputVec3f(0, c.in[0], c.in[1], c.in[2]);
        zecModPosTransform position(c.matrix);
        zecModOrientTransform orientation(c.matrix);
        // The casts give the list one element type; without them the two different pointer types
        // could not form it.
        for (zecModule* module : {static_cast<zecModule*>(&position), static_cast<zecModule*>(&orientation)}) {
            module->LinkInput(0, source, 0);
            module->Process();
            expectNear(output(*module, 0), c.out[0], c.out[1], c.out[2], 1e-6f);
        }
    }
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const double shift[16] = {1, 0, 0, 10, 0, 1, 0, 20, 0, 0, 1, 30, 0, 0, 0, 1};
    Source source(1);
    source.SetOutputVec3f(0, 1, 2, 3);
    zecModPosTransform transform(identity);
    transform.LinkInput(0, source, 0);
    // Replaces the constructor's matrix after linking: the link must survive, and the identity
    // must no longer count, so (1, 2, 3) gives (11, 22, 33).
    transform.SetMatrix(shift);
    transform.Process();
    expectNear(output(transform, 0), 11, 22, 33, 1e-6f);
}

// The first component is the depth and stays unchanged. The second becomes y - du * depth / fx,
// the third z - dv * depth / fy: with du = -60 and depth 100 that is 5 + 60 * 100 / 320 = 23.75.
// The first flip reverses the shift of the third component, the second flip that of the second.
TEST(SubImageCorrection, ShiftsTheLateralAxesByTheOffsetScaledToDepth) {
    // 640 by 480 frame, 90 degrees both ways: fx = 320, fy = 240.
    const struct {
        int subWidth, subHeight, left, top;
        bool firstFlip, secondFlip;
        float out[3];
    } cases[] = {
        {640, 480, 0, 0, false, false, {100, 5, 6}},  // the whole frame: unchanged
        {640, 480, 0, 0, true, true, {100, 5, 6}},
        // du = 160 - 320 + 100 = -60, dv = 120 - 240 + 50 = -70.
        {320, 240, 100, 50, false, false, {100, 5 + 18.75f, 6 + 29.1666667f}},
        {320, 240, 100, 50, true, false, {100, 5 + 18.75f, 6 - 29.1666667f}},
        {320, 240, 100, 50, false, true, {100, 5 - 18.75f, 6 + 29.1666667f}},
        {321, 241, 100, 50, false, false, {100, 5 + 18.75f, 6 + 29.1666667f}},  // halves truncate
        // du = 160 - 320 + 200 = 40, dv = 120 - 240 + 240 = 120.
        {320, 240, 200, 240, false, false, {100, 5 - 12.5f, 6 - 50}},
    };
    for (const auto& c : cases) {
        Source source(5);
        source.SetOutputVec3f(0, 100, 5, 6);
        source.SetOutputValue(1, 90.0f);
        source.SetOutputValue(2, 90.0f);
        source.SetOutputValue(3, int32_t{c.left});
        source.SetOutputValue(4, int32_t{c.top});
        zecModSubImageCorrection correction(640, 480, c.subWidth, c.subHeight, c.firstFlip, c.secondFlip);
        for (int i = 0; i < 5; ++i) correction.LinkInput(i, source, i);
        correction.Process();
        expectNear(output(correction, 0), c.out[0], c.out[1], c.out[2], 1e-4f);
    }
}

// Rotations written out here, independent of the library's conversions.
using Mat3 = std::vector<double>;
// Row-major 3 by 3 product. The sums accumulate into m, which therefore has to start at zero.
Mat3 multiply(const Mat3& a, const Mat3& b) {
    Mat3 m(9, 0.0);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) m[3 * r + c] += a[3 * r + k] * b[3 * k + c];
    return m;
}
// The three turns act on column vectors, counter-clockwise for a positive angle: rz(pi/2) takes x
// to y.
Mat3 rx(double a) { return {1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a)}; }
Mat3 ry(double a) { return {std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a)}; }
Mat3 rz(double a) { return {std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1}; }
// The inversion's rule: Rz(-a2)·Rx(-a1)·Ry(-a0).
Mat3 inversionMatrix(const float* a) { return multiply(multiply(rz(-a[2]), rx(-a[1])), ry(-a[0])); }

// With M the matrix of the input angles, the position must come out as -M * p and the angles must
// describe the transpose of M.
TEST(InvertProjectionMatrix, GivesTheCameraPoseInTheTargetFrame) {
    const struct {
        float angles[3];
        float position[3];
    } cases[] = {
        {{0, 0, 0}, {1, 2, 3}},
        {{0.5f, 0, 0}, {1, 0, 0}},
        {{0.3f, -0.4f, 1.2f}, {10, -20, 300}},
        {{-2.5f, 1.0f, 3.0f}, {0.5f, 0.25f, -1}},
        {{0.7f, 1.5707964f, -0.2f}, {1, 1, 1}},  // gimbal: the second angle at pi/2
    };
    for (const auto& c : cases) {
        Source source(2);
        source.SetOutputVec3f(0, c.position[0], c.position[1], c.position[2]);
        source.SetOutputVec3f(1, c.angles[0], c.angles[1], c.angles[2]);
        zecModInvertProjectionMatrix inversion;
        inversion.LinkInput(0, source, 0);
        inversion.LinkInput(1, source, 1);
        inversion.Process();
        const Mat3 m = inversionMatrix(c.angles);
        const Vec3 position = output(inversion, 0);
        for (int r = 0; r < 3; ++r) {
            const double expected =
                -(m[3 * r] * c.position[0] + m[3 * r + 1] * c.position[1] + m[3 * r + 2] * c.position[2]);
            // The tolerance grows with the value, since float error does too: about 0.0001 near
            // zero and 0.03 near 300.
            EXPECT_NEAR(position.v[r], expected, 1e-4 * (1 + std::fabs(expected)));
        }
        const Vec3 angles = output(inversion, 1);
        const Mat3 back = inversionMatrix(angles.v);  // must be the transpose of m
        // Compared as matrices rather than as angles, because with the second angle at pi/2
        // different triples describe the same orientation.
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col) EXPECT_NEAR(back[3 * r + col], m[3 * col + r], 2e-6);
    }
    // Two hand-worked cases: the identity, and a turn of 0.5 about y.
    Source source(2);
    source.SetOutputVec3f(0, 1, 2, 3);
    source.SetOutputVec3f(1, 0, 0, 0);
    zecModInvertProjectionMatrix inversion;
    inversion.LinkInput(0, source, 0);
    inversion.LinkInput(1, source, 1);
    inversion.Process();
    expectNear(output(inversion, 0), -1, -2, -3, 0);
    expectNear(output(inversion, 1), 0, 0, 0, 0);
    // Setting the source again is enough; the links made above still point at its buffers. Here M
    // * (1, 0, 0) is (cos 0.5, 0, sin 0.5), and the result is its negative.
    source.SetOutputVec3f(0, 1, 0, 0);
    source.SetOutputVec3f(1, 0.5f, 0, 0);
    inversion.Process();
    expectNear(output(inversion, 0), -std::cos(0.5f), 0, -std::sin(0.5f), 1e-6f);
    expectNear(output(inversion, 1), -0.5f, 0, 0, 1e-6f);
}

// One input per frame and the output it must give; the filters see it as the
// first angle (jitter) or x (shake), the other two components held fixed.
struct Frame {
    float in, out;
};

// Forty frames made for a threshold of 0.01. The input 0.305 is only 0.005 from the frozen 0.3, so
// the output closes that gap in steps of 0.001. The input 1.0 is 0.7 away and breaks the hold, in
// steps of 0.14.
std::vector<Frame> holdSequence() {
    std::vector<Frame> frames;
    for (int i = 0; i < 27; ++i) frames.push_back({0.3f, 0.3f});  // frame 27 freezes at 0.3
    // Within the threshold of the frozen value: the output reaches it in five steps.
    for (float out : {0.304f, 0.303f, 0.302f, 0.301f, 0.3f, 0.3f, 0.3f}) frames.push_back({0.305f, out});
    // A large change releases it over five frames.
    for (float out : {0.44f, 0.58f, 0.72f, 0.86f, 1.0f, 1.0f}) frames.push_back({1.0f, out});
    return frames;
}

// Filter must be constructible from a threshold and use slot 0 for both its input and its output.
// One instance sees all the frames in order, since what it returns depends on those before. The
// frame list must suit the threshold passed with it.
template <class Filter>
void runHold(double threshold, int component, const float fixed[3], const std::vector<Frame>& frames, float tolerance) {
    Source source(1);
    source.SetOutputVec3f(0, 0.0f, 0.0f, 0.0f);  // a link carries the output's buffer once it exists
    Filter filter(threshold);
    filter.LinkInput(0, source, 0);
    for (size_t i = 0; i < frames.size(); ++i) {
        float in[3] = {fixed[0], fixed[1], fixed[2]};
        in[component] = frames[i].in;
        source.SetOutputVec3f(0, in[0], in[1], in[2]);
        filter.Process();
        // The two held components are checked too: they must come through unchanged while the
        // third one freezes or moves.
        float expected[3] = {fixed[0], fixed[1], fixed[2]};
        expected[component] = frames[i].out;
        // Counted from 1, to match the frame numbers in the sequence's comments.
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        expectNear(output(filter, 0), expected[0], expected[1], expected[2], tolerance);
    }
}

TEST(Compensation, JitterFreezesSteadyAnglesAndReleasesOnALargeChange) {
    // A change of the first angle turns about z on the left, so the slerp between
    // two such orientations moves that angle linearly.
    const float fixed[3] = {0.0f, 0.2f, -0.1f};
    // The first entry of fixed is overwritten by each frame's value. The tolerance is wider than
    // for positions because the angles pass through an orientation and back.
    runHold<zecModJitterCompensation>(0.01, 0, fixed, holdSequence(), 2e-5f);
}

TEST(Compensation, ShakeFreezesSteadyPositionsAndReleasesOnALargeChange) {
    const float fixed[3] = {0.0f, 2.0f, 3.0f};
    runHold<zecModShakeCompensation>(0.01, 0, fixed, holdSequence(), 1e-6f);
}

// Forty steady frames are well past the 27 that freeze a filter at threshold 0.01. A frozen filter
// would answer the first 0.305 with 0.304; here it must come straight through, for positions
// without any error.
TEST(Compensation, ZeroThresholdNeverFreezes) {
    std::vector<Frame> through;
    for (int i = 0; i < 40; ++i) through.push_back({0.3f, 0.3f});
    for (int i = 0; i < 5; ++i) through.push_back({0.305f, 0.305f});
    const float fixed[3] = {0.0f, 0.2f, -0.1f};
    runHold<zecModShakeCompensation>(0.0, 0, fixed, through, 0.0f);
    runHold<zecModJitterCompensation>(0.0, 0, fixed, through, 2e-5f);
}

class InterpolationTest : public ::testing::Test {
protected:
    void SetUp() override { initTimeBase(0.001, 0.02); }

    // Delivers one frame and makes the module answer at once. The next push overwrites the same
    // source buffers, so the module can only interpolate if it has kept its own copy of earlier
    // frames. The time is in ticks of 1 ms.
    void push(zecModInterpolation& module, int64_t time, const float position[3], const float angles[3], float a,
              float b) {
        source.SetOutputVec3f(0, position[0], position[1], position[2]);
        source.SetOutputVec3f(1, angles[0], angles[1], angles[2]);
        source.SetOutputInt64(2, time);
        source.SetOutputValue(3, a);
        source.SetOutputValue(4, b);
        for (int i = 0; i < 5; ++i) module.LinkInput(i, source, i);
        module.Process();
    }
    // For the single-float outputs 2 and 3, which follow inputs 3 and 4; output() would read three
    // floats there.
    float floatOutput(const zecModule& module, int index) {
        return *static_cast<const float*>(module.Output(index).value);
    }

    Source source{5};
};

TEST_F(InterpolationTest, AnswersForTheDelayedTimeBetweenTheFramesAroundIt) {
    // Ticks count from the clock's start, so the frames lie ahead of now and a
    // negative delay (a phase ahead) asks for the time midway between them.
    const int64_t now = currentTick();
    const int64_t before = now + 1000000;
    // The module answers for now minus the delay, here now + 2,000,000, halfway between frames at
    // now + 1,000,000 and now + 3,000,000.
    zecModInterpolation module(1, -2000000.0);
    const float p0[3] = {0, 0, 0}, p1[3] = {2, 4, -6}, other[3] = {50, 50, 50};
    // The first angle differs only: the midway orientation has the mean of it.
    const float a0[3] = {0.2f, 0.1f, -0.3f}, a1[3] = {0.6f, 0.1f, -0.3f}, aOther[3] = {-1, 1, -1};
    push(module, before, p0, a0, 40.0f, 10.0f);
    // If this frame replaced the first, x would come out as (50 + 2) / 2 = 26 instead of 1.
    push(module, before, other, aOther, 99.0f, 99.0f);  // the same frame again: not stored
    push(module, now + 3000000, p1, a1, 60.0f, 20.0f);
    // Each elapsed millisecond moves the answer by 1/2,000,000 of the gap. For the gap of 20
    // between 40 and 60 that is 0.00001, so this tolerance covers about 100 ms.
    const float tolerance = 1e-3f;  // the clock moves on while the module runs
    expectNear(output(module, 0), 1, 2, -3, tolerance);
    expectNear(output(module, 1), 0.4f, 0.1f, -0.3f, tolerance);
    EXPECT_NEAR(floatOutput(module, 2), 50.0f, tolerance);
    EXPECT_NEAR(floatOutput(module, 3), 15.0f, tolerance);
}

TEST_F(InterpolationTest, ADelayOfAQuarterAnswersAQuarterOfTheWay) {
    const int64_t now = currentTick();
    zecModInterpolation module(1, 0.0);
    // The fraction is (1,500 - 1,000) / (3,000 - 1,000) = 0.25, so x is 4 + 0.25 * 4 = 5. Setting
    // the delay after construction must override the 0 given there.
    module.SetDelay(-1500000.0);  // 1,500 s ahead; frames at 1,000 s and 3,000 s ahead
    const float p0[3] = {4, 0, 8}, p1[3] = {8, -4, 0};
    // The same angles in both frames: interpolating between equal orientations must give them
    // back.
    const float angles[3] = {0.5f, -0.25f, 1.0f};
    push(module, now + 1000000, p0, angles, 0.0f, 0.0f);
    push(module, now + 3000000, p1, angles, 4.0f, -4.0f);
    expectNear(output(module, 0), 5, -1, 6, 1e-3f);
    expectNear(output(module, 1), 0.5f, -0.25f, 1.0f, 1e-5f);
    EXPECT_NEAR(floatOutput(module, 2), 1.0f, 1e-3f);
    EXPECT_NEAR(floatOutput(module, 3), -1.0f, 1e-3f);
}

// The record is a flat array of doubles, so integers and flags are compared as doubles too. Area
// slots without an area hold -1, and a list of eight keeps its first six.
TEST(Plugin, WritesTheRecordLayout) {
    initTimeBase(0.001, 0.02);
    const struct {
        std::vector<int32_t> areas;
        int32_t tracked;
        double slots[6];
    } cases[] = {
        {{4, 9}, 1, {4, 9, -1, -1, -1, -1}},
        {{}, 0, {-1, -1, -1, -1, -1, -1}},
        {{1, 2, 3, 4, 5, 6, 7, 8}, 1, {1, 2, 3, 4, 5, 6}},  // six at most
    };
    for (const auto& c : cases) {
        Source source(12);
        source.SetOutputVec3f(0, 1.5f, -2.0f, 30.0f);
        source.SetOutputVec3f(1, 0.25f, -0.5f, 1.0f);
        source.SetOutputInt64(2, 12500);
        source.SetOutputValue(3, int32_t{7});
        source.SetOutputValue(4, int32_t{2});
        source.SetOutputValue(5, 29.5f);
        source.SetOutputValue(6, 45.5f);
        source.SetOutputValue(7, 34.25f);
        source.SetOutputValue(8, c.tracked);
        source.SetOutputIntList(9, c.areas);
        source.SetOutputDouble(10, 1.25);
        source.SetOutputDouble(11, 0.75);
        // Filled with 99 so that an untouched entry shows: index 10 is expected to keep it.
        std::vector<double> record(zecModPlugin::RECORD_SIZE, 99.0);
        // The plugin writes straight into this buffer, which must outlive it. The second argument,
        // 3, comes back at index 15.
        zecModPlugin plugin(record.data(), 3);
        for (int i = 0; i < 12; ++i) plugin.LinkInput(i, source, i);
        const double start = secondsSinceStart();
        plugin.Process();
        // The time stamp of 12500 ticks appears as 12.5 seconds, the rate stands at both 7 and 8,
        // and input 3 at both 9 and 13. Index 11 is the clock, so it is compared with itself here
        // and bracketed below.
        const double expected[26] = {1.5,        -2,         30,         0.25,       -0.5,
                                     1,          12.5,       29.5,       29.5,       7,
                                     99,         record[11], 2,          7,          c.tracked ? 1.0 : 0.0,
                                     3,          c.slots[0], c.slots[1], c.slots[2], c.slots[3],
                                     c.slots[4], c.slots[5], 45.5,       34.25,      1.25,
                                     0.75};
        for (int i = 0; i < 26; ++i) EXPECT_DOUBLE_EQ(record[i], expected[i]) << "index " << i;
        EXPECT_GE(record[11], start);
        EXPECT_LE(record[11], secondsSinceStart());
    }
}

TEST(GetTrackerData, StartsWithEveryOutputZero) {
    zecModGetTrackerData data;
    // Fatal, because the checks below index the outputs.
    ASSERT_EQ(data.OutputCount(), 17);
    expectNear(output(data, zecModGetTrackerData::POSITION), 0, 0, 0, 0);
    expectNear(output(data, zecModGetTrackerData::ANGLES), 0, 0, 0, 0);
    // Each cast must match the type its slot was created with, as the slot itself is only an
    // untyped pointer.
    EXPECT_EQ(*static_cast<int64_t*>(data.Output(zecModGetTrackerData::TIME_STAMP).value), 0);
    EXPECT_EQ(*static_cast<char*>(data.Output(zecModGetTrackerData::MODE).value), '\0');
    EXPECT_TRUE(static_cast<std::vector<int32_t>*>(data.Output(zecModGetTrackerData::ACTIVE_AREAS).value)->empty());
    EXPECT_EQ(*static_cast<double*>(data.Output(zecModGetTrackerData::MODEL_SCALE_Y).value), 0.0);
    // No buffer may be missing even before a value is set, since modules can be linked to these
    // outputs first and a link takes the buffer that exists then.
    for (int i = 0; i < data.OutputCount(); ++i) EXPECT_NE(data.Output(i).value, nullptr) << i;
}

}  // namespace
}  // namespace ZE
