/*
 * Checks the halving of grey images into pyramid levels, both in the preallocated zecPyramidLevels
 * and in zecImagePyramid, which is built from a picture. The expected levels come from hand-worked
 * numbers, from referenceReduce, which redoes one halving with OpenCV's filters, and from pyrDown
 * on a ramp where the two kernels agree. For zecPyramidLevels, Allocate fixes the sizes first and
 * Build then fills the levels from a frame, or returns false and writes nothing. Scaling a value
 * between levels is tested at the end.
 */
#include <cmath>
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "Tracker/ImageProcessing/zeImagePyramid.h"
#include "Tracker/ImageProcessing/zePyramidLevels.h"
#include "Tracker/zeVisionTestImages.h"

namespace ZE {
namespace {

cv::Mat levelOf(const cv::Mat& frame, int width, int height, int levels, int which) {
    zecPyramidLevels pyramid;
    pyramid.Allocate(width, height, levels);
    // A gtest ASSERT can only be used in a function returning void, so this helper records a
    // failure with EXPECT and carries on.
    EXPECT_TRUE(pyramid.Build(frame));
    return pyramid.level[size_t(which)].clone();
}

// The reduction of one level, computed with OpenCV's filters: [1 2 1] across with
// a mirrored first column, [1 2 1] down with a mirrored first row, and the last
// row from the last two rows of horizontal sums weighted 2 and 2.
cv::Mat referenceReduce(const cv::Mat& source) {
    cv::Mat across, both;
    const cv::Mat taps = (cv::Mat_<float>(1, 3) << 1, 2, 1);
    // This border mode mirrors about the first column without repeating it, so the missing left
    // neighbour of column 0 is column 1 and the sum becomes 2 S0 + 2 S1.
    cv::filter2D(source, across, CV_32F, taps, cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
    cv::filter2D(across, both, CV_32F, taps.t(), cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
    const int width = source.cols / 2, height = source.rows / 2;
    cv::Mat out(height, width, CV_8UC1);
    for (int k = 0; k < height; ++k) {
        for (int j = 0; j < width; ++j) {
            float sum = both.at<float>(2 * k, 2 * j);
            // The last level row takes the last two source rows even when the height is odd: for
            // 121 rows it is k = 59, where 2k is 118, yet rows 119 and 120 are used. A level with
            // a single row keeps the ordinary rule through k > 0.
            if (k == height - 1 && k > 0) {
                sum = 2 * across.at<float>(source.rows - 2, 2 * j) + 2 * across.at<float>(source.rows - 1, 2 * j);
            }
            // Adding 8, half of the weight sum 16, before the shift rounds to the nearest value,
            // with halves going up.
            out.at<uint8_t>(k, j) = uint8_t((int(sum) + 8) >> 4);
        }
    }
    return out;
}

TEST(zecPyramidLevels, HandComputedLevelFollowsTheBorderRules) {
    // I = 16 (x + y): column 0 sums 2 S0 + 2 S1, the last row 2 T2 + 2 T3.
    const cv::Mat ramp = (cv::Mat_<uint8_t>(4, 4) << 0, 16, 32, 48, 16, 32, 48, 64, 32, 48, 64, 80, 48, 64, 80, 96);
    // The 72, for example, comes from column 2 of the last two rows: 48 + 2 x 64 + 80 = 256 and 64
    // + 2 x 80 + 96 = 320, so (2 x 256 + 2 x 320) / 16 = 72.
    const cv::Mat expected = (cv::Mat_<uint8_t>(2, 2) << 16, 40, 48, 72);
    EXPECT_EQ(cv::norm(levelOf(ramp, 4, 4, 1, 1), expected, cv::NORM_INF), 0);

    // A single 255: 4 x 255 / 16 rounded up from 63.75 to 64, its neighbours 32 and 16.
    cv::Mat spot = cv::Mat::zeros(12, 12, CV_8UC1);
    spot.at<uint8_t>(4, 4) = 255;
    spot.at<uint8_t>(4, 7) = 255;  // odd column: halves on two level columns
    const cv::Mat level = levelOf(spot, 12, 12, 1, 1);
    EXPECT_EQ(level.at<uint8_t>(2, 2), 64);
    // Level column 3 is centred on source column 6 and sees column 7 with weight 1 across and 2
    // down: (2 x 255 + 8) >> 4 = 32.
    EXPECT_EQ(level.at<uint8_t>(2, 3), 32);
    EXPECT_EQ(level.at<uint8_t>(2, 4), 32);
    // Level row 1 reads source rows 1 to 3 and misses the spot in row 4. A five-tap kernel would
    // have reached it.
    EXPECT_EQ(level.at<uint8_t>(1, 2), 0);
    EXPECT_EQ(level.at<uint8_t>(1, 1), 0);
}

TEST(zecPyramidLevels, EveryLevelEqualsTheReductionComputedWithOpenCV) {
    // 322 x 242 halves to 161 x 121 and then to 80 x 60, so odd sizes are reduced as well.
    for (const auto& [name, image] : test::visionTestImages(cv::Size(322, 242))) {
        zecPyramidLevels pyramid;
        pyramid.Allocate(image.cols, image.rows, 4);
        ASSERT_TRUE(pyramid.Build(image));
        cv::Mat previous = image;
        for (int i = 1; i <= 4; ++i) {
            const cv::Mat expected = referenceReduce(previous);
            ASSERT_EQ(pyramid.level[size_t(i)].size(), expected.size()) << name << " level " << i;
            EXPECT_EQ(cv::norm(pyramid.level[size_t(i)], expected, cv::NORM_INF), 0) << name << " level " << i;
            // The next reference starts from the pyramid's own level, so each halving is judged by
            // itself and an error does not carry on upwards.
            previous = pyramid.level[size_t(i)];
        }
    }
}

TEST(zecPyramidLevels, AgreesWithPyrDownWhereTheKernelsAgree) {
    // On a linear ramp the 3 x 3 and the 5 x 5 Gaussian kernels both give the
    // value at the sample; the borders and the last row are left out.
    cv::Mat ramp(128, 128, CV_8UC1);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) ramp.at<uint8_t>(y, x) = uint8_t(x + y);
    zecPyramidLevels pyramid;
    pyramid.Allocate(128, 128, 3);
    ASSERT_TRUE(pyramid.Build(ramp));
    cv::Mat reference = ramp;
    for (int i = 1; i <= 3; ++i) {
        cv::Mat down;
        cv::pyrDown(reference, down);
        // Leaves out the first row and column and the last two of each.
        const cv::Rect interior(1, 1, down.cols - 3, down.rows - 3);
        // Both chains continue from their own rounded results, so a difference of one grey level
        // is allowed.
        EXPECT_LE(cv::norm(pyramid.level[size_t(i)](interior), down(interior), cv::NORM_INF), 1) << "level " << i;
        reference = down;
    }
}

TEST(zecPyramidLevels, SizesStepsAndConstantFrames) {
    zecPyramidLevels pyramid;
    pyramid.Allocate(160, 120, 4);
    // The height is cut at each halving: 120, 60, 30, 15, 7.
    EXPECT_EQ(pyramid.level[4].size(), cv::Size(10, 7));
    EXPECT_TRUE(pyramid.level[0].empty());

    const cv::Mat flat(120, 160, CV_8UC1, cv::Scalar(77));
    ASSERT_TRUE(pyramid.Build(flat));
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(cv::norm(pyramid.level[size_t(i)], cv::Mat(pyramid.level[size_t(i)].size(), CV_8UC1, cv::Scalar(77)),
                           cv::NORM_INF),
                  0)
            << i;
    }

    // A frame twice as wide is read every other pixel of every other row.
    const cv::Mat frame = test::noiseImage(cv::Size(320, 240), 5);
    cv::Mat decimated;
    // At exactly half size, nearest-neighbour picks pixels 0, 2, 4 and so on, the same ones that a
    // step of 2 reads.
    cv::resize(frame, decimated, cv::Size(160, 120), 0, 0, cv::INTER_NEAREST);
    zecPyramidLevels direct, stepped;
    direct.Allocate(160, 120, 2);
    stepped.Allocate(160, 120, 2);
    ASSERT_TRUE(direct.Build(decimated));
    ASSERT_TRUE(stepped.Build(frame));
    for (int i = 1; i <= 2; ++i) {
        EXPECT_EQ(cv::norm(direct.level[size_t(i)], stepped.level[size_t(i)], cv::NORM_INF), 0) << i;
    }
}

TEST(zecPyramidLevels, RefusesFramesItCannotReadAndKeepsTheCountInRange) {
    zecPyramidLevels pyramid;
    pyramid.Allocate(160, 120, 12);
    EXPECT_EQ(pyramid.levelCount, zecPyramidLevels::kMaxLevels);
    // The 9 is a marker: if a refused Build had written to level 1, the last check would miss it.
    pyramid.level[1].setTo(9);
    EXPECT_FALSE(pyramid.Build(cv::Mat(120, 100, CV_8UC1, cv::Scalar(1))));  // narrower: step 0
    EXPECT_FALSE(pyramid.Build(cv::Mat(200, 320, CV_8UC1, cv::Scalar(1))));  // step 2, too low
    EXPECT_EQ(pyramid.level[1].at<uint8_t>(0, 0), 9);
}

TEST(zecImagePyramid, LevelsSizesAndTheOwnBaseCopy) {
    const cv::Mat picture = test::blocksImage(cv::Size(320, 240), 3);
    zecImagePyramid pyramid(picture, 2);
    EXPECT_EQ(pyramid.GetLevelCount(), 2);
    EXPECT_EQ(pyramid.GetLevel(1).size(), cv::Size(160, 120));
    EXPECT_EQ(pyramid.GetLevel(2).size(), cv::Size(80, 60));
    // The constructor copies the picture, so level 0 has its own pixels. SetImage below shares
    // them instead, and a later change to that picture would show in level 0 but not in the levels
    // already computed from it.
    EXPECT_NE(pyramid.GetLevel(0).data, picture.data);
    EXPECT_EQ(cv::norm(pyramid.GetLevel(0), picture, cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(pyramid.GetLevel(1), referenceReduce(picture), cv::NORM_INF), 0);

    zecImagePyramid odd(cv::Mat(241, 321, CV_8UC1, cv::Scalar(5)), 1);
    EXPECT_EQ(odd.GetLevel(1).size(), cv::Size(160, 120));

    // SetImage takes the picture itself.
    cv::Mat other(240, 320, CV_8UC1, cv::Scalar(200));
    pyramid.SetImage(other);
    EXPECT_EQ(pyramid.GetLevel(0).data, other.data);
    EXPECT_EQ(pyramid.GetLevel(2).at<uint8_t>(30, 40), 200);
}

TEST(zecImagePyramid, ScaleBetweenLevels) {
    struct Case {
        double value;
        int from, to;
        double expected;
    };
    // Each level halves lengths, so the factor is 2^(from - to): 3 on level 2 is 3 x 4 = 12 on
    // level 0, and 1 on level 0 is 1 / 8 on level 3.
    for (const Case& c : {Case{3.0, 2, 0, 12.0}, Case{12.0, 0, 2, 3.0}, Case{5.5, 1, 1, 5.5}, Case{1.0, 0, 3, 0.125}}) {
        EXPECT_DOUBLE_EQ(scaleBetweenLevels(c.value, c.from, c.to), c.expected) << c.from << "->" << c.to;
        EXPECT_FLOAT_EQ(scaleBetweenLevels(float(c.value), c.from, c.to), float(c.expected));
    }
    // Bit for bit what ldexp gives, also where the result leaves the normal range.
    for (const double value : {0.7, -123.456, 1e-310, 3e300, 0.0}) {
        // A shift of 80 is beyond what shifting a 64-bit integer could give as a factor. 1e-310 is
        // already subnormal, and 3e300 overflows to infinity from a shift of 62 on, where both
        // sides must still be equal.
        for (const int shift : {-80, -62, -1, 1, 5, 62, 80}) {
            EXPECT_EQ(scaleBetweenLevels(value, shift, 0), std::ldexp(value, shift)) << value << " " << shift;
            EXPECT_EQ(scaleBetweenLevels(float(value), 0, -shift), float(std::ldexp(double(float(value)), shift)));
        }
    }
}

}  // namespace
}  // namespace ZE
