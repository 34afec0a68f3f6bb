// The measurement records: their reset states and the lines they write, through
// the formatted print to a file and through a text stream.
#include "Tracker/DOZ/Common/zeTrackerMeasures.h"

#include <gtest/gtest.h>

#include "Tracker/DOZ/Tracker/zeDOZ_FeaturePoint.h"

#include <functional>
#include <sstream>

namespace ZE {
namespace test {
namespace {

// Each measurement record can write itself to a C file or to a text stream, and these tests
// compare both texts with fixed lines. Two helpers capture the output, and a table of cases pairs
// a function that fills a record with the two expected texts. The remaining tests look at what the
// lines do not show: the storage order of the minimization poses and how a point list is built
// from feature points.
template <class Measure>
std::string printed(const Measure& measure) {
    FILE* file = std::tmpfile();
    measure.Print(file);
    // The file began empty, so the position after printing is the length of the text. It is taken
    // before the rewind, which is also required between writing and reading the same stream. A
    // record that prints nothing gives length 0 and an empty string.
    std::string text(static_cast<size_t>(std::ftell(file)), '\0');
    std::rewind(file);
    EXPECT_EQ(std::fread(&text[0], 1, text.size(), file), text.size());
    std::fclose(file);
    return text;
}

// Uses a fresh stream with default formatting, so 0.5 comes out as "0.5" where the file version
// writes "0.500000".
template <class Measure>
std::string streamed(const Measure& measure) {
    std::ostringstream out;
    measure.Print(out);
    return out.str();
}

// The function is stored, not its result, so the record is built and printed while the test runs.
// The name becomes part of the test's name and must be unique and free of spaces.
struct LineCase {
    const char* name;
    std::function<std::pair<std::string, std::string>()> lines;  // printed, streamed
    const char* printed;
    const char* streamed;
};

// Wraps a filling function so that records of different types fit in one table. Both texts come
// from the same freshly constructed record. The type must be given explicitly, since it cannot be
// deduced from a lambda.
template <class Measure>
std::function<std::pair<std::string, std::string>()> linesOf(std::function<void(Measure&)> fill) {
    return [fill] {
        Measure measure;
        fill(measure);
        return std::make_pair(printed(measure), streamed(measure));
    };
}

class MeasureLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(MeasureLineTest, WritesItsLine) {
    const LineCase& c = GetParam();
    const std::pair<std::string, std::string> lines = c.lines();
    EXPECT_EQ(lines.first, c.printed);
    EXPECT_EQ(lines.second, c.streamed);
}

// GoogleTest finds this function through the type's namespace and shows the case name in messages
// instead of raw bytes.
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

// The values 1 to 18 run on across the three poses, so a misplaced pose shows at once. The final
// 18.5 makes the two number formats differ beyond trailing zeros.
const float kFirst[6] = {1, 2, 3, 4, 5, 6}, kSecond[6] = {7, 8, 9, 10, 11, 12}, kThird[6] = {13, 14, 15, 16, 17, 18.5};

// Leaves the match with the previous frame at its reset state, so one line shows a filled match
// followed by an empty one.
zesInterestPointMeasure matchedPoint() {
    zesInterestPointMeasure p;
    p.x = 10, p.y = 20;
    p.keyframe.found = true;
    p.keyframe.x = 11, p.keyframe.y = 21;
    p.keyframe.model[0] = 0.5f, p.keyframe.model[1] = 1.5f, p.keyframe.model[2] = -2.0f;
    p.keyframe.inlier = true;
    return p;
}

// Some lines are not in argument order. Set(1, 2, 3, 0.5f, 0, 0) takes three counts and then three
// fractions but writes them in pairs: "1 0.5 2 0 3 0". A correlation set with four values puts
// them in places 1, 2, 4 and 5 and leaves 0 in places 3 and 6, while six values fill the places in
// order. Reset cases set values first, so that the reset has something to undo.
INSTANTIATE_TEST_SUITE_P(
    Cases, MeasureLineTest,
    ::testing::Values(
        LineCase{"TrackerInfo", linesOf<zesTrackerInfoMeasure>([](auto& m) { m.Set(3); }), "3\n", "3\n"},
        LineCase{"TrackerInfoReset", linesOf<zesTrackerInfoMeasure>([](auto& m) { m.Set(3), m.Reset(); }), "0\n",
                 "0\n"},
        LineCase{"InterestPointsInterleave",
                 linesOf<zesInterestPointsMeasure>([](auto& m) { m.Set(1, 2, 3, 0.5f, 0, 0); }),
                 "1 0.500000 2 0.000000 3 0.000000\n", "1 0.5 2 0 3 0\n"},
        LineCase{"KeyFrameReset", linesOf<zesKeyFrameMeasure>([](auto& m) { m.Set(1, 2, 3, 4), m.Reset(); }),
                 "-1 -1 -1 -1\n", "-1 -1 -1 -1\n"},
        LineCase{"Region", linesOf<zesROIMeasure>([](auto& m) { m.Set(5, 6, 70, 80); }), "5 6 70 80\n",
                 "5 6 70 80\n"},
        LineCase{"CorrelationOfFour", linesOf<zesCorrelationMeasure>([](auto& m) { m.Set(1, 2, 3, 4); }),
                 "1 2 0 3 4 0\n", "1 2 0 3 4 0\n"},
        LineCase{"CorrelationOfSix", linesOf<zesCorrelationMeasure>([](auto& m) { m.Set(1, 2, 3, 4, 5, 6); }),
                 "1 2 3 4 5 6\n", "1 2 3 4 5 6\n"},
        LineCase{"MinimizationPoses",
                 linesOf<zesMinimizationMeasure>([](auto& m) { m.Set(kFirst, kSecond, kThird); }),
                 "1.000000 2.000000 3.000000 4.000000 5.000000 6.000000 7.000000 8.000000 9.000000 10.000000 "
                 "11.000000 12.000000 13.000000 14.000000 15.000000 16.000000 17.000000 18.500000\n",
                 "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18.5\n"},
        LineCase{"MinimizationReset", linesOf<zesMinimizationMeasure>([](auto& m) { m.Set(kFirst, kSecond, kThird), m.Reset(); }),
                 "0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 "
                 "0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000\n",
                 "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"},
        LineCase{"EmptyPointList", linesOf<zesInterestPointsListMeasure>([](auto&) {}), "", ""},
        LineCase{"PointsWithAndWithoutMatches",
                 linesOf<zesInterestPointsListMeasure>([](auto& m) {
                     m.points.push_back(matchedPoint());
                     // An untouched point still takes a full line of 16 values: its position, then
                     // seven values per match, with 0 for the two flags and -1 for the rest.
                     m.points.push_back(zesInterestPointMeasure());
                 }),
                 "10 20 1 11 21 0.500000 1.500000 -2.000000 1 0 -1 -1 -1.000000 -1.000000 -1.000000 0\n"
                 "0 0 0 -1 -1 -1.000000 -1.000000 -1.000000 0 0 -1 -1 -1.000000 -1.000000 -1.000000 0\n",
                 "10 20 1 11 21 0.5 1.5 -2 1 0 -1 -1 -1 -1 -1 0\n0 0 0 -1 -1 -1 -1 -1 0 0 -1 -1 -1 -1 -1 0\n"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(MinimizationMeasure, KeepsThePosesThirdFirstSecondAndTakesEighteenValuesInOrder) {
    zesMinimizationMeasure measure;
    measure.Set(kFirst, kSecond, kThird);
    // The array starts with the third pose (13), then the first (1) at index 6 and the second (7)
    // at index 12, although the written line runs first, second, third.
    EXPECT_EQ(measure.stored[0], 13.0f);
    EXPECT_EQ(measure.stored[6], 1.0f);
    EXPECT_EQ(measure.stored[12], 7.0f);
    float values[18];
    for (int i = 0; i < 18; ++i) values[i] = static_cast<float>(i);
    zesMinimizationMeasure fromValues;
    // The single array is read as first, second, third: values 0 to 5, 6 to 11 and 12 to 17.
    // Storage is still reordered, so stored[0] receives value 12.
    fromValues.Set(values);
    EXPECT_EQ(fromValues.First()[0], 0.0f);
    EXPECT_EQ(fromValues.Second()[5], 11.0f);
    EXPECT_EQ(fromValues.Third()[0], 12.0f);
    EXPECT_EQ(fromValues.stored[0], 12.0f);
}

// A point list built from a frame's records: positions truncated, each match's
// position and model point with the record's inlier flag for it, -1 without a
// match; a rebuild with fewer points keeps only those.
TEST(InterestPointsListMeasure, BuildsItsPointsFromTheFramesRecords) {
    zecDOZ_FeaturePointList keyframe, previous, frame;
    keyframe.SetCount(1);
    // The negative coordinate shows the direction of rounding: -4.2 becomes -4, towards zero,
    // where rounding down would give -5.
    keyframe[0].x = 30.9, keyframe[0].y = -4.2;
    keyframe[0].X = 0.25, keyframe[0].Y = -1.5, keyframe[0].Z = 2.0;
    previous.SetCount(1);
    previous[0].x = 12.7, previous[0].y = 8.1;
    previous[0].X = 1.0, previous[0].Y = 2.0, previous[0].Z = 3.0;
    frame.SetCount(3);
    frame[0].x = 10.99, frame[0].y = 20.5;
    // Matches are pointers into the other lists, so those lists must stay alive while Build
    // follows them.
    frame[0].keyframeMatch = &keyframe[0];
    frame[0].keyframeInlier = true;
    frame[0].previousMatch = &previous[0];
    // Matched but not an inlier: the line shows 1 for the match, its position and model point, and
    // 0 as the last value.
    frame[0].previousInlier = false;
    frame[1].x = 3.2, frame[1].y = 4.8;
    frame[1].previousMatch = &previous[0];
    frame[1].previousInlier = true;
    frame[1].keyframeInlier = true;  // no keyframe match: the flag is not written
    frame[2].x = 7.0, frame[2].y = 9.0;

    zesInterestPointsListMeasure measure;
    measure.Build(frame.Count(), frame.Records());
    EXPECT_EQ(printed(measure),
              "10 20 1 30 -4 0.250000 -1.500000 2.000000 1 1 12 8 1.000000 2.000000 3.000000 0\n"
              "3 4 0 -1 -1 -1.000000 -1.000000 -1.000000 0 1 12 8 1.000000 2.000000 3.000000 1\n"
              "7 9 0 -1 -1 -1.000000 -1.000000 -1.000000 0 0 -1 -1 -1.000000 -1.000000 -1.000000 0\n");
    // Starts at the third record, so the new list holds the point (7, 9) and nothing of the three
    // points built before.
    measure.Build(1, frame.Records() + 2);
    EXPECT_EQ(measure.Count(), 1);
    EXPECT_EQ(streamed(measure), "7 9 0 -1 -1 -1 -1 -1 0 0 -1 -1 -1 -1 -1 0\n");
    measure.Build(0, frame.Records());
    EXPECT_EQ(measure.Count(), 0);
    EXPECT_EQ(printed(measure), "");
}

}  // namespace
}  // namespace test
}  // namespace ZE
