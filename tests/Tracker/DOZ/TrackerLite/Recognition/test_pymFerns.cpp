// The ferns' leaves checked against plain pixel loops over the same tests on a
// textured picture and its pyramids; their layout, borders, offset caches and
// stored block.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/Tracker/zeVisionTestImages.h"
#include "Coeur/Base/zeRandom15.h"
#include "Tracker/DOZ/TrackerLite/Recognition/pymFerns.h"
#include "Tracker/ImageProcessing/pyramid_image.h"
#include "Tracker/ImageProcessing/zePyramidLevels.h"

namespace ZE {
namespace {

// One test of a fern: two offsets from the keypoint. Its bit is 1 when the pixel at the first
// offset is darker than the one at the second.
struct Test2 {
    int dx1, dy1, dx2, dy2;
};

void putInt(std::string& out, int32_t v) {
    // Going through an unsigned value makes the shifts well defined for negative numbers. The
    // lowest byte comes first on any machine: 1 gives 01 00 00 00 and -1 gives four ff bytes.
    const uint32_t u = uint32_t(v);
    for (int b = 0; b < 4; ++b) out.push_back(char((u >> (8 * b)) & 0xff));
}

// A stored block: F, S, dx1, dy1, spare, dx2, dy2, spare.
std::string storedBlock(int fernCount, int testsPerFern, const std::vector<Test2>& tests) {
    std::string block;
    putInt(block, fernCount);
    putInt(block, testsPerFern);
    // Values are grouped by field, not by test: all dx1, then all dy1, and so on. Two tests take 8
    // bytes of counts and 48 of values.
    for (int field = 0; field < 6; ++field) {
        for (const Test2& t : tests) {
            const int values[6] = {t.dx1, t.dy1, 0, t.dx2, t.dy2, 0};
            putInt(block, values[field]);
        }
    }
    return block;
}

pymFerns loaded(int fernCount, int testsPerFern, const std::vector<Test2>& tests) {
    const std::string block = storedBlock(fernCount, testsPerFern, tests);
    const char* cursor = block.data();
    pymFerns ferns;
    ::testing::internal::CaptureStdout();
    // The block is local and gone after the return, so the ferns must hold their own copy of its
    // values. Capturing the output keeps the success message out of the test log.
    EXPECT_TRUE(ferns.load(cursor, block.data() + block.size()));
    ::testing::internal::GetCapturedStdout();
    return ferns;
}

// Halves go away from zero on both sides, 2.5 to 3 and -2.5 to -3, so opposite test points stay
// opposite after a turn.
int roundAway(double v) { return int(std::lround(v)); }

// The leaves by reading the pixels of the turned test points one by one.
std::vector<int> plainLeaves(const pymFerns& ferns, const cv::Mat& image, int x, int y, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    std::vector<int> leaves;
    for (int f = 0; f < ferns.fern_count(); ++f) {
        int leaf = 0;
        for (int t = 0; t < ferns.tests_per_fern(); ++t) {
            const size_t i = size_t(f * ferns.tests_per_fern() + t);
            int x1 = ferns.dx1()[i], y1 = ferns.dy1()[i], x2 = ferns.dx2()[i], y2 = ferns.dy2()[i];
            // A negative angle means unturned tests. Angle 0 takes the rotation path, which leaves
            // the points where they are.
            if (angle >= 0) {
                const int tx1 = roundAway(c * x1 - s * y1), ty1 = roundAway(c * y1 + s * x1);
                const int tx2 = roundAway(c * x2 - s * y2), ty2 = roundAway(c * y2 + s * x2);
                x1 = tx1, y1 = ty1, x2 = tx2, y2 = ty2;
            }
            const bool darker = image.at<uint8_t>(y + y1, x + x1) < image.at<uint8_t>(y + y2, x + x2);
            // The first test lands in the highest bit: with three tests, results 1, 0, 1 make leaf
            // 5. Equal pixels count as 0, because the comparison is strict.
            leaf |= int(darker) << (ferns.tests_per_fern() - 1 - t);
        }
        leaves.push_back(leaf);
    }
    return leaves;
}

std::vector<int> asVector(const int32_t* leaves, const pymFerns& ferns) {
    // A refused keypoint becomes an empty list, so a comparison with real leaves fails instead of
    // reading through null. Accepted leaves are copied, since the next drop reuses the buffer.
    return leaves ? std::vector<int>(leaves, leaves + ferns.fern_count()) : std::vector<int>{};
}

const cv::Mat& picture() {
    // Built on first use and then shared by the tests, which take it as constant.
    static const cv::Mat image = test::blocksImage(cv::Size(320, 240), 7);
    return image;
}

TEST(pymFerns, LeavesEqualPlainPixelTestsOnEveryLevelAndAngle) {
    zeSeedRand15(5);
    pymFerns ferns;
    ASSERT_TRUE(ferns.create(12, 10, -16, 16, -16, 16));
    EXPECT_EQ(ferns.leaves_per_fern(), 1024);

    zecPyramidLevels levels;
    levels.Allocate(320, 240, 3);
    ASSERT_TRUE(levels.Build(picture()));
    const pymScalePyramid scales(picture(), 3, 0.7);

    int compared = 0;
    for (int level = 0; level <= 2; ++level) {
        // Level 0 is the picture itself; only the levels above it are read from the pyramid.
        const cv::Mat& half = level == 0 ? picture() : levels.level[size_t(level)];
        const cv::Mat& scaled = scales.GetLevel(level);
        for (const double angle : {-1.0, 0.0, 0.7, 2.0, 5.5}) {
            // The cached table is used for unturned tests only; each real angle computes its own
            // offsets.
            const bool cached = angle < 0;
            // The border of 24 covers the farthest turned point: (16, 16) is 22.6 pixels away, 23
            // after rounding. plainLeaves does no bounds check of its own and depends on it.
            for (int y = 24; y < half.rows - 24; y += 7) {
                for (int x = 24; x < half.cols - 24; x += 11) {
                    ASSERT_EQ(asVector(ferns.drop(picture(), levels, x, y, level, angle, cached), ferns),
                              plainLeaves(ferns, half, x, y, angle))
                        << "level " << level << " angle " << angle << " at " << x << "," << y;
                    ++compared;
                }
            }
            for (int y = 24; y < scaled.rows - 24; y += 9) {
                for (int x = 24; x < scaled.cols - 24; x += 13) {
                    ASSERT_EQ(asVector(ferns.drop_on_levels(picture(), scales, x, y, level, angle, cached), ferns),
                              plainLeaves(ferns, scaled, x, y, angle))
                        << "scale level " << level << " angle " << angle << " at " << x << "," << y;
                }
            }
        }
    }
    // Makes sure that the loops really ran, as a pyramid with tiny levels would let them pass
    // without comparing anything.
    EXPECT_GT(compared, 1000);
}

TEST(pymFerns, FirstTestIsTheMostSignificantBitOfItsFern) {
    // S = 10, two ferns; every test compares a pixel with itself (0) except
    // test 0 of fern 0 and test 3 of fern 1, which compare left with right.
    std::vector<Test2> tests(20, Test2{0, 0, 0, 0});
    // Test 0 of fern 0 should set bit 9, and test 3 of fern 1, stored at index 13, bit 6.
    tests[0] = Test2{-1, 0, 1, 0};
    tests[10 + 3] = Test2{-1, 0, 1, 0};
    pymFerns ferns = loaded(2, 10, tests);
    EXPECT_EQ(ferns.leaves_per_fern(), 1024);
    cv::Mat ramp(20, 20, CV_8UC1);
    // Grey rises by 10 per column, so the left pixel is darker and both tests give 1. The mirrored
    // picture below makes both 0.
    for (int x = 0; x < 20; ++x) ramp.col(x).setTo(x * 10);
    // An empty pyramid is enough, because level 0 reads only the picture passed in.
    zecPyramidLevels none;
    const std::vector<int> rising = asVector(ferns.drop(ramp, none, 10, 10, 0, -1, true), ferns);
    EXPECT_EQ(rising, (std::vector<int>{1 << 9, 1 << 6}));
    cv::Mat falling;
    cv::flip(ramp, falling, 1);
    ferns.clear_offset_cache();
    EXPECT_EQ(asVector(ferns.drop(falling, none, 10, 10, 0, -1, true), ferns), (std::vector<int>{0, 0}));
}

TEST(pymFerns, KeypointsNearerThanTheMarginToAnEdgeAreRefused) {
    pymFerns ferns = loaded(1, 2, {Test2{-4, 1, 3, -2}, Test2{0, 5, 2, 0}});
    // The margin is the largest offset in any direction, here the 5 of (0, 5).
    ASSERT_EQ(ferns.margin(), 5);
    const cv::Mat& image = picture();
    zecPyramidLevels none;
    struct Case {
        int x, y;
        bool classified;
    };
    const int w = image.cols, h = image.rows;
    // With margin 5 the first column allowed is 5 and the last is w - 6 = 314, whose farthest test
    // reads column 319. The far-off points check that large and negative positions are refused
    // too.
    const Case cases[] = {{5, 5, true},          {4, 100, false},          {100, 4, false},
                          {w - 6, h - 6, true},  {w - 5, 100, false},      {100, h - 5, false},
                          {-3, 100, false},      {100, 100000, false}};
    for (const Case& c : cases) {
        for (const bool cached : {true, false}) {
            // Unturned tests without the cache: the same tests at angle -1.
            const int32_t* leaves = ferns.drop(image, none, c.x, c.y, 0, -1, cached);
            EXPECT_EQ(leaves != nullptr, c.classified) << c.x << "," << c.y;
        }
    }
    // A refused keypoint leaves the last leaves as they were.
    const std::vector<int> before = asVector(ferns.drop(image, none, 50, 50, 0, -1, true), ferns);
    EXPECT_EQ(ferns.drop(image, none, 2, 2, 0, -1, true), nullptr);
    EXPECT_EQ(std::vector<int>(ferns.leaves().begin(), ferns.leaves().end()), before);
}

TEST(pymFerns, TurnedOffsetsKeepAMarginOfAtLeastSixteen) {
    pymFerns ferns = loaded(1, 2, {Test2{-4, 1, 3, -2}, Test2{0, 5, 2, 0}});
    std::vector<int32_t> table(4);
    // Angle 0 already counts as turned and gets the minimum margin of 16; only a negative angle
    // keeps the tests' own margin of 5.
    EXPECT_EQ(ferns.compute_offsets(table.data(), picture(), 0.0), 16);
    // Each offset is dy * stride + dx, first point before second. With a stride of 320, (-4, 1)
    // gives 316 and (3, -2) gives -637.
    EXPECT_EQ(table, (std::vector<int32_t>{-4 + 320, 3 - 2 * 320, 5 * 320, 2}));
    EXPECT_EQ(ferns.compute_offsets(table.data(), picture(), -1.0), 5);
    zecPyramidLevels none;
    // The same position is refused with its own angle, where the margin is 16, and accepted from
    // the cache, where it is 5.
    EXPECT_EQ(ferns.drop(picture(), none, 10, 10, 0, 0.0, false), nullptr);
    EXPECT_NE(ferns.drop(picture(), none, 10, 10, 0, 0.0, true), nullptr);

    // Turned far enough, the tests reach beyond 16 and the margin follows them.
    pymFerns wide = loaded(1, 1, {Test2{30, 0, -30, 0}});
    // 30 * cos(45 degrees) is 21.2, rounded to 21 and above the minimum of 16. Hence x = 20 is
    // refused and x = 21 accepted below.
    EXPECT_EQ(wide.compute_offsets(table.data(), picture(), M_PI / 4), 21);
    EXPECT_EQ(wide.drop(picture(), none, 20, 100, 0, M_PI / 4, false), nullptr);
    EXPECT_NE(wide.drop(picture(), none, 21, 100, 0, M_PI / 4, false), nullptr);
    // Unturned, the tests' own margin of 30 holds, whatever was turned before.
    EXPECT_EQ(wide.drop(picture(), none, 25, 100, 0, -1, true), nullptr);
}

TEST(pymFerns, CachedOffsetsFollowTheRowStrideAndSurviveTurnedKeypoints) {
    zeSeedRand15(9);
    pymFerns ferns;
    ASSERT_TRUE(ferns.create(6, 8, -10, 10, -10, 10));
    zecPyramidLevels none;
    // The clone packs the rows to a stride of 100. Without it the cut-out would keep the picture's
    // 320, and the change of stride would not be tested.
    const cv::Mat narrow = picture()(cv::Rect(0, 0, 100, 100)).clone();
    ASSERT_NE(ferns.drop(narrow, none, 50, 50, 0, -1, true), nullptr);
    // Another stride at the same level, without clearing the cache.
    EXPECT_EQ(asVector(ferns.drop(picture(), none, 60, 70, 0, -1, true), ferns),
              plainLeaves(ferns, picture(), 60, 70, -1));
    // A keypoint turned by its own angle does not disturb the cached table.
    ASSERT_NE(ferns.drop(picture(), none, 60, 70, 0, 1.3, false), nullptr);
    EXPECT_EQ(asVector(ferns.drop(picture(), none, 80, 90, 0, -1, true), ferns),
              plainLeaves(ferns, picture(), 80, 90, -1));
    // A region of a larger picture: its own stride, its own edges.
    const cv::Mat region = picture()(cv::Rect(40, 30, 120, 100));
    EXPECT_EQ(asVector(ferns.drop(region, none, 60, 50, 0, -1, true), ferns),
              plainLeaves(ferns, region, 60, 50, -1));
    // Tests reaching up to 10 pixels would leave the region's 120 columns from here. The memory
    // behind belongs to the larger picture and could be read, so only the edge check catches this.
    EXPECT_EQ(ferns.drop(region, none, 115, 50, 0, -1, true), nullptr);
}

TEST(pymFerns, LevelsAndImagesThatCannotBeReadAreRefused) {
    zeSeedRand15(3);
    pymFerns ferns;
    ASSERT_TRUE(ferns.create(3, 4, -5, 5, -5, 5));
    zecPyramidLevels levels;
    levels.Allocate(320, 240, 2);
    ASSERT_TRUE(levels.Build(picture()));
    const pymScalePyramid scales(picture(), 2, 0.5);
    // One level below the range and several above it, for both pyramids.
    for (const int level : {-1, 3, 10, 11}) {
        EXPECT_EQ(ferns.drop(picture(), levels, 20, 20, level, -1, true), nullptr) << level;
        EXPECT_EQ(ferns.drop_on_levels(picture(), scales, 20, 20, level, -1, true), nullptr) << level;
    }
    cv::Mat colour;
    cv::cvtColor(picture(), colour, cv::COLOR_GRAY2BGR);
    EXPECT_EQ(ferns.drop(colour, levels, 20, 20, 0, -1, true), nullptr);
    cv::Mat shorts;
    picture().convertTo(shorts, CV_16U);
    EXPECT_EQ(ferns.drop(shorts, levels, 20, 20, 0, -1, false), nullptr);
    // Ferns that were never created or loaded have no tests to run.
    pymFerns empty;
    EXPECT_EQ(empty.drop(picture(), levels, 20, 20, 0, -1, true), nullptr);
}

TEST(pymFerns, RandomTestsCoverTheirRangesWithBothEnds) {
    zeSeedRand15(1);
    pymFerns ferns;
    ASSERT_TRUE(ferns.create(50, 10, -2, 2, 3, 5));
    EXPECT_EQ(ferns.margin(), 5);
    // With 500 draws per array, a missing value would mean that the range is cut short at one end,
    // not bad luck. Both ends count as part of the range.
    const std::set<int> xs{-2, -1, 0, 1, 2}, ys{3, 4, 5};
    for (const auto* array : {&ferns.dx1(), &ferns.dx2()}) {
        EXPECT_EQ(std::set<int>(array->begin(), array->end()), xs);
    }
    for (const auto* array : {&ferns.dy1(), &ferns.dy2()}) {
        EXPECT_EQ(std::set<int>(array->begin(), array->end()), ys);
    }
    // The same seed draws the same tests.
    zeSeedRand15(1);
    pymFerns again;
    ASSERT_TRUE(again.create(50, 10, -2, 2, 3, 5));
    EXPECT_EQ(again.dx1(), ferns.dx1());
    EXPECT_EQ(again.dy2(), ferns.dy2());
}

TEST(pymFerns, CountsAndRangesOutsideTheLimitsAreRefused) {
    struct Case {
        int fernCount, testsPerFern, xMin, xMax;
    };
    // 31 tests would need 2^31 leaves, one more than a signed 32-bit count can hold, so 30 is the
    // limit. The last case has each number within its own limits or nearly so, but asks for over
    // 31 million tests.
    const Case cases[] = {{0, 10, -5, 5}, {-3, 10, -5, 5}, {10, 0, -5, 5},   {10, 31, -5, 5},
                          {10, 10, 5, 4}, {1 << 20, 30, -5, 5}};
    for (const Case& c : cases) {
        pymFerns ferns;
        EXPECT_FALSE(ferns.create(c.fernCount, c.testsPerFern, c.xMin, c.xMax, -5, 5))
            << c.fernCount << " " << c.testsPerFern << " " << c.xMin << ".." << c.xMax;
        EXPECT_EQ(ferns.fern_count(), 0);
    }
    pymFerns ferns;
    // A range of a single value is valid; only one whose end lies below its start is refused.
    EXPECT_TRUE(ferns.create(1, 30, 0, 0, 0, 0));
    EXPECT_EQ(ferns.leaves_per_fern(), 1 << 30);
}

TEST(pymFerns, RotatedCopyTurnsEveryTestPoint) {
    const pymFerns source = loaded(1, 2, {Test2{3, 0, 0, -2}, Test2{2, 1, -3, 3}});
    pymFerns quarter;
    // The angle is given in whole turns, so 0.25 is 90 degrees and takes (x, y) to (-y, x): (3, 0)
    // becomes (0, 3) and (2, 1) becomes (-1, 2).
    ASSERT_TRUE(quarter.create_rotated(source, 0.25));
    EXPECT_EQ(quarter.dx1(), (std::vector<int>{0, -1}));
    EXPECT_EQ(quarter.dy1(), (std::vector<int>{3, 2}));
    EXPECT_EQ(quarter.dx2(), (std::vector<int>{2, -3}));
    EXPECT_EQ(quarter.dy2(), (std::vector<int>{0, -3}));
    // An eighth of a turn: (3, 0) -> (2.12, 2.12) -> (2, 2); (-3, 3) -> (-4.24, 0) -> (-4, 0).
    pymFerns eighth;
    ASSERT_TRUE(eighth.create_rotated(source, 0.125));
    EXPECT_EQ(eighth.dx1()[0], 2);
    EXPECT_EQ(eighth.dy1()[0], 2);
    EXPECT_EQ(eighth.dx2()[1], -4);
    EXPECT_EQ(eighth.dy2()[1], 0);
    // The margin follows the turned and rounded points: the largest coordinate is now the 4 of
    // (-4, 0).
    EXPECT_EQ(eighth.margin(), 4);
    pymFerns other;
    ASSERT_TRUE(other.alloc(2, 2));
    // The target has two ferns and the source one, so the tests cannot be paired and nothing is
    // turned.
    EXPECT_FALSE(other.rotate_tests(source, 0.25));
}

TEST(pymFerns, StoredBlockReadsAndWritesBackByteForByte) {
    zeSeedRand15(17);
    pymFerns trained;
    ASSERT_TRUE(trained.create(7, 9, -16, 16, -16, 16));
    std::ostringstream first;
    ASSERT_TRUE(trained.write(first));
    const std::string block = first.str();
    // Two counts and six values for each of the 63 tests make 380 integers, 1520 bytes.
    ASSERT_EQ(block.size(), size_t(4 * (2 + 6 * 7 * 9)));

    // Behind the block, the bytes of whatever follows in the file.
    const std::string file = block + "tail";
    const char* cursor = file.data();
    pymFerns read;
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(read.load(cursor, file.data() + file.size()));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "> [pymFerns] 7 ferns, 9 tests per fern.\n");
    // The cursor must stop right behind the block, so that the next reader of the file starts at
    // "tail".
    EXPECT_EQ(cursor, file.data() + block.size());
    std::ostringstream second;
    ASSERT_TRUE(read.write(second));
    EXPECT_EQ(second.str(), block);
    EXPECT_EQ(read.margin(), trained.margin());

    // Spare values are kept as they were read.
    std::string spared = storedBlock(1, 1, {Test2{1, 2, 3, 4}});
    // After 8 bytes of counts come dx1 and dy1, four bytes each for the single test, so index 16
    // is the first byte of the first spare value.
    spared[8 + 2 * 4] = 0x55;
    cursor = spared.data();
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(read.load(cursor, spared.data() + spared.size()));
    ::testing::internal::GetCapturedStdout();
    std::ostringstream third;
    read.write(third);
    EXPECT_EQ(third.str(), spared);
}

TEST(pymFerns, ShortOrOutOfRangeBlocksAreRefused) {
    const std::string good = storedBlock(2, 3, std::vector<Test2>(6, Test2{1, 1, -1, -1}));
    std::string hugeCount = good;
    // Index 3 is the highest byte of F. Multiplied by S = 3, the count passes the 32-bit signed
    // range, so a size check in plain int could be fooled.
    hugeCount[3] = 0x40;  // F = 2^30 + 2
    std::string negative = good;
    negative[7] = char(0xff);  // S < 0
    // The block with 31 tests has its full length, so only the limit on tests per fern can refuse
    // it. The two shortened ones end within the last value and within S.
    const std::string cases[] = {good.substr(0, good.size() - 1), good.substr(0, 6), hugeCount, negative,
                                 storedBlock(1, 31, std::vector<Test2>(31, Test2{0, 0, 0, 0}))};
    for (const std::string& bytes : cases) {
        // Starts from ferns that already hold a test, to show that a failed load changes neither
        // them nor the cursor and prints nothing.
        pymFerns ferns = loaded(1, 1, {Test2{5, 5, 5, 5}});
        const char* cursor = bytes.data();
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(ferns.load(cursor, bytes.data() + bytes.size()));
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(cursor, bytes.data());
        EXPECT_EQ(ferns.fern_count(), 1);
        EXPECT_EQ(ferns.dx1()[0], 5);
    }
}

TEST(pymFerns, TextVariantAndItsFile) {
    const pymFerns ferns = loaded(2, 1, {Test2{1, -2, 3, 4}, Test2{5, 6, -7, 8}});
    const std::string path = ::testing::TempDir() + "ferns_text.bin";
    ASSERT_TRUE(ferns.save(path));
    std::ifstream in(path, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string block = storedBlock(2, 1, {Test2{1, -2, 3, 4}, Test2{5, 6, -7, 8}});
    // The text variant replaces the 8 bytes of counts by readable numbers, a line end and a dot;
    // the values behind them stay binary. The file is therefore read in binary mode.
    EXPECT_EQ(written, "2 1\n." + block.substr(8));
    std::remove(path.c_str());

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(ferns.save("/nonexistent-folder/ferns.txt"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "pymFerns::save(char * filename): error saving file /nonexistent-folder/ferns.txt.\n");
}

}  // namespace
}  // namespace ZE
