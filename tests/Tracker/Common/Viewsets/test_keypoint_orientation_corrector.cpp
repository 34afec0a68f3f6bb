/*
 * Checks a corrector that estimates the dominant gradient direction around a point, as one of 18
 * steps of 20 degrees, and cuts a patch turned by that direction. Gradient images go in, each
 * window pixel votes with its weighted squared magnitude, and the winning direction picks a table
 * of sample offsets for the cut. Expected values come from hand-worked angles, from a plain
 * recomputation of the histogram, from images whose samples are their own coordinates, and from
 * OpenCV's own sampler. Random images are seeded so that failures repeat, and the static subpixel
 * switch is put back after use.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/imgproc/imgproc_c.h>

#include "Tracker/Common/Viewsets/keypoint_orientation_corrector.h"

namespace ZE {
namespace {

// Width and height differ so that swapping rows and columns would change the results.
constexpr int32_t kWidth = 160, kHeight = 120, kPatch = 32;

cv::Mat constant_gradient(int16_t value) { return cv::Mat(kHeight, kWidth, CV_16SC1, cv::Scalar(value)); }

// Inputs are gradients already divided by four, within -255 to 255. The angle is atan2(qy, qx) +
// 180 degrees, rounded to the nearest multiple of 20. So (5, 0) lies at 180 and gives 9, and (255,
// 255) lies at 225, which is 11.25 steps, and gives 11. A zero gradient has no direction and gives
// -1.
TEST(keypoint_orientation_corrector, DirectionOfPureQuarterGradients) {
    keypoint_orientation_corrector corrector(kWidth, kHeight, kPatch, 1);
    struct Case {
        int32_t qx, qy, direction;
    };
    // -x falls on the clamp at 359 degrees, -y just below 90 (pi taken as 3.14159).
    const Case cases[] = {{5, 0, 9}, {-5, 0, 17}, {0, 5, 14}, {0, -5, 4}, {0, 0, -1},
                          {255, 255, 11}, {-255, -255, 2}, {1, -255, 5}, {-1, -255, 4}};
    for (const Case& c : cases) {
        EXPECT_EQ(corrector.direction_of(c.qx, c.qy), c.direction) << c.qx << ", " << c.qy;
    }
    // Every entry's direction covers its angle to within the 10-degree half step;
    // direction 17 also takes the angles from 350 degrees up.
    for (int32_t qy = -255; qy <= 255; qy += 17) {
        // Steps of 17 land on both ends and on zero, since 255 = 15 * 17, so the axes are covered
        // and the pair (0, 0) has to be skipped.
        for (int32_t qx = -255; qx <= 255; qx += 17) {
            if (qx == 0 && qy == 0) continue;
            const double d = (std::atan2(double(qy), double(qx)) + M_PI) * 180.0 / M_PI;
            const int32_t k = corrector.direction_of(qx, qy);
            // Direction 0 has no lower half, because angles start at 0: it covers 0 to 10 degrees.
            // Direction 17 runs from 330 to 360 instead of stopping at 350.
            const double low = k == 0 ? 0.0 : 20.0 * k - 10, high = k == 17 ? 360.0 : 20.0 * k + 10;
            EXPECT_GE(d, low - 1e-3) << qx << ", " << qy;
            EXPECT_LE(d, high + 1e-3) << qx << ", " << qy;
        }
    }
}

TEST(keypoint_orientation_corrector, EstimatesFromGradientImages) {
    keypoint_orientation_corrector corrector(kWidth, kHeight, kPatch, 1);
    const cv::Mat zero = constant_gradient(0);
    struct Case {
        int16_t gx, gy;
        int32_t direction;
    };
    // The division by four is a right shift, which rounds down: 3 becomes 0 but -3 becomes -1. So
    // (3, 3) casts no vote and the empty histogram answers 0, while (3, -3) counts as (0, -1) and
    // gives 4.
    const Case cases[] = {{0, 0, 0}, {3, 3, 0}, {3, -3, 4}, {20, 0, 9}, {-20, 0, 17}, {0, 20, 14}, {0, -20, 4}};
    for (const Case& c : cases) {
        const cv::Mat dx = constant_gradient(c.gx), dy = constant_gradient(c.gy);
        EXPECT_EQ(corrector.estimate_orientation_bin(dx, dy, 80, 60), c.direction) << c.gx << ", " << c.gy;
        EXPECT_EQ(corrector.estimate_orientation_bin_sparse(dx, dy, 80, 60), c.direction) << c.gx << ", " << c.gy;
    }
    const cv::Mat gx = constant_gradient(20);
    // The picture may be empty here because the gradients are passed in. The angle is the
    // direction times a twentieth-degree-free step of 2 pi / 18, built from the same shortened pi,
    // so exact float equality holds.
    EXPECT_EQ(corrector.estimate_orientation(cv::Mat(), 80, 60, gx, zero), float(9 * (2 * 3.14159012f) / 18));
    EXPECT_EQ(corrector.estimate_orientation(cv::Mat(), 80, 60, zero, zero), 0.0f);

    // From a picture: a ramp to the right and a ramp down.
    cv::Mat ramp(kHeight, kWidth, CV_8UC1);
    for (int32_t c = 0; c < kWidth; ++c) ramp.col(c).setTo(c);
    cv::Mat rampDx, rampDy;
    keypoint_orientation_corrector::compute_gradients(ramp, rampDx, rampDy);
    ASSERT_EQ(rampDx.type(), CV_16SC1);
    // The ramp rises by 1 per column and the gradient spans two columns, hence 2. A quarter of
    // that is 0, so the picture casts no votes.
    EXPECT_EQ(rampDx.at<int16_t>(60, 80), 2);
    EXPECT_EQ(corrector.estimate_orientation_bin(rampDx, rampDy, 80, 60), 0);  // quarter gradient 0
    cv::Mat down(kHeight, kWidth, CV_8UC1);
    // A slope of 2 per row gives a gradient of 4 and a quarter gradient of 1, the smallest
    // positive value that votes. The largest sample is 2 * 119 = 238, so nothing overflows a byte.
    for (int32_t r = 0; r < kHeight; ++r) down.row(r).setTo(2 * r);
    keypoint_orientation_corrector::compute_gradients(down, rampDx, rampDy);
    EXPECT_EQ(corrector.estimate_orientation_bin(rampDx, rampDy, 80, 60), 14);
    keypoint_orientation_corrector::compute_gradients(255 - down, rampDx, rampDy);
    EXPECT_EQ(corrector.estimate_orientation_bin(rampDx, rampDy, 80, 60), 4);
}

TEST(keypoint_orientation_corrector, StrongGradientsKeepTheirFullMagnitude) {
    keypoint_orientation_corrector corrector(kWidth, kHeight, kPatch, 1);
    cv::Mat dx = constant_gradient(0), dy = constant_gradient(0);
    // One pixel of quarter gradient 1000 along +x against its eight neighbours at
    // quarter 255 along +y: 100 x 10^6 beats 8 x ~97 x 255^2, which the clamped
    // value 255^2 x 100 would not.
    dx.at<int16_t>(60, 80) = 4000;
    for (int32_t r = 59; r <= 61; ++r)
        for (int32_t c = 79; c <= 81; ++c)
            if (r != 60 || c != 80) dy.at<int16_t>(r, c) = 1020;
    EXPECT_EQ(corrector.estimate_orientation_bin(dx, dy, 80, 60), 9);

    // Extreme gradients over the whole window: sums beyond 32 bits still compare.
    dx.setTo(0);
    dy.setTo(0);
    // The rectangle is exactly the 32 x 32 window around (80, 60). In its upper half the quarter
    // gradients are (-8192, 8191), at 315 degrees, so direction 16. One such pixel at weight 100
    // already adds about 1.3 * 10^10, beyond 32 bits. The lower half votes for 17 with half the
    // magnitude.
    dx(cv::Rect(64, 44, 32, 32)).setTo(-32768);
    dy(cv::Rect(64, 44, 32, 16)).setTo(32767);
    EXPECT_EQ(corrector.estimate_orientation_bin(dx, dy, 80, 60), 16);

    // Equal votes for 9 and 14: the lower direction wins.
    dx.setTo(0);
    dy.setTo(0);
    // The two pixels sit one column either side of the point and so carry equal weight. Quarter
    // gradients of 10 each tie; raising the second to 44 makes it 11, and 121 beats 100.
    dx.at<int16_t>(60, 81) = 40;
    dy.at<int16_t>(60, 79) = 40;
    EXPECT_EQ(corrector.estimate_orientation_bin(dx, dy, 80, 60), 9);
    dy.at<int16_t>(60, 79) = 44;
    EXPECT_EQ(corrector.estimate_orientation_bin(dx, dy, 80, 60), 14);
}

TEST(keypoint_orientation_corrector, SparseEstimateUsesPixelsOfTheRowParity) {
    keypoint_orientation_corrector corrector(kWidth, kHeight, kPatch, 1);
    const int32_t x = 80, y = 60, h = corrector.window() / 2;
    cv::Mat dx = constant_gradient(0), dy = constant_gradient(0);
    // +x gradients on the pixels the sparse walk skips, weaker +y ones on the others.
    for (int32_t i = 0; i < 2 * h; ++i) {
        for (int32_t j = -h; j < h; ++j) {
            // The sparse walk uses pixels whose column offset and window row have the same parity,
            // so its start shifts by one on each row. Adding 2 before the second remainder keeps
            // negative differences from giving -1.
            const bool used = ((j - i) % 2 + 2) % 2 == 0;
            (used ? dy : dx).at<int16_t>(y - h + i, x + j) = used ? 20 : 40;
        }
    }
    EXPECT_EQ(corrector.estimate_orientation_bin(dx, dy, x, y), 9);
    EXPECT_EQ(corrector.estimate_orientation_bin_sparse(dx, dy, x, y), 14);
}

TEST(keypoint_orientation_corrector, PointsNearTheBorderSeeZeroGradientsOutside) {
    keypoint_orientation_corrector corrector(kWidth, kHeight, kPatch, 1);
    cv::Mat noise(kHeight, kWidth, CV_8UC1);
    cv::theRNG().state = 7;
    cv::randu(noise, 0, 256);
    cv::GaussianBlur(noise, noise, cv::Size(5, 5), 0);
    cv::Mat dx, dy;
    keypoint_orientation_corrector::compute_gradients(noise, dx, dy);
    // The margin must be at least the half window of 16, so that a window around any original
    // pixel lies fully inside the padded image and meets real zeros there.
    const int32_t pad = 20;
    cv::Mat paddedDx, paddedDy;
    cv::copyMakeBorder(dx, paddedDx, pad, pad, pad, pad, cv::BORDER_CONSTANT, 0);
    cv::copyMakeBorder(dy, paddedDy, pad, pad, pad, pad, cv::BORDER_CONSTANT, 0);
    keypoint_orientation_corrector padded(kWidth + 2 * pad, kHeight + 2 * pad, kPatch, 1);
    // The points cover two opposite corners as well as windows that cross a single side.
    const cv::Point points[] = {{0, 0}, {3, 50}, {kWidth - 1, kHeight - 1}, {100, kHeight - 5}, {kWidth - 8, 2}};
    for (const cv::Point& p : points) {
        EXPECT_EQ(corrector.estimate_orientation_bin(dx, dy, p.x, p.y),
                  padded.estimate_orientation_bin(paddedDx, paddedDy, p.x + pad, p.y + pad))
            << p;
        EXPECT_EQ(corrector.estimate_orientation_bin_sparse(dx, dy, p.x, p.y),
                  padded.estimate_orientation_bin_sparse(paddedDx, paddedDy, p.x + pad, p.y + pad))
            << p;
    }
}

// The histogram of the whole window, pixel by pixel from the public table and weights.
int32_t plain_orientation_bin(const keypoint_orientation_corrector& c, const cv::Mat& dx, const cv::Mat& dy,
                              int32_t x, int32_t y) {
    int64_t votes[keypoint_orientation_corrector::kDirectionCount] = {};
    const int32_t h = c.window() / 2, limit = keypoint_orientation_corrector::kQuarterLimit;
    for (int32_t i = 0; i < 2 * h; ++i) {
        for (int32_t j = 0; j < 2 * h; ++j) {
            const int32_t r = y - h + i, column = x - h + j;
            // Skipping a pixel outside the image equals giving it a zero gradient, since that
            // would cast no vote either.
            if (r < 0 || r >= dx.rows || column < 0 || column >= dx.cols) continue;
            const int32_t qx = dx.at<int16_t>(r, column) >> 2, qy = dy.at<int16_t>(r, column) >> 2;
            // The clamp keeps the indices inside the direction table and can bend the angle of
            // strong gradients: (1000, 500) is looked up as (255, 255). The magnitude on the next
            // line stays unclamped, so both steps must be kept as they are to match the estimator.
            const int32_t direction = c.direction_of(std::clamp(qx, -limit, limit), std::clamp(qy, -limit, limit));
            if (direction >= 0) votes[direction] += int64_t(c.weight(i, j)) * (qx * qx + qy * qy);
        }
    }
    // max_element returns the first of equal maxima, which gives the lower direction on a tie and
    // 0 when nothing voted.
    return int32_t(std::max_element(std::begin(votes), std::end(votes)) - std::begin(votes));
}

TEST(keypoint_orientation_corrector, EstimateIsThePlainHistogramOfTheWindow) {
    struct Case {
        const char* name;
        int32_t width, patch, gradientLimit;
    };
    const Case cases[] = {{"Sobel of 8-bit images", 157, 32, 255},
                          {"any 16-bit gradient", 157, 32, 32767},
                          {"smaller patch", 101, 16, 255},
                          {"window narrower than the patch", 120, 40, 255}};
    cv::theRNG().state = 11;
    for (const Case& c : cases) {
        keypoint_orientation_corrector corrector(c.width, kHeight, c.patch, 1);
        cv::Mat dx(kHeight, c.width, CV_16SC1), dy(kHeight, c.width, CV_16SC1);
        // The upper bound of randu is exclusive for integers, so 1 is added to include the limit
        // itself.
        cv::randu(dx, -c.gradientLimit, c.gradientLimit + 1);
        cv::randu(dy, -c.gradientLimit, c.gradientLimit + 1);
        // Interior points and points whose window crosses each border.
        std::vector<cv::Point> points = {{0, 0}, {c.width - 1, kHeight - 1}, {5, 60}, {c.width - 6, 60}, {70, 3}};
        for (int32_t k = 0; k < 100; ++k) {
            points.emplace_back(cv::theRNG().uniform(0, c.width), cv::theRNG().uniform(0, kHeight));
        }
        for (const cv::Point& p : points) {
            EXPECT_EQ(corrector.estimate_orientation_bin(dx, dy, p.x, p.y), plain_orientation_bin(corrector, dx, dy, p.x, p.y))
                << c.name << " at " << p;
        }
    }
}

TEST(keypoint_orientation_corrector, WindowAndWeightsFollowThePatchSize) {
    struct Case {
        int32_t patch, window;
    };
    // The window follows the patch size up to 32 and stays there for larger patches.
    for (const Case c : {Case{16, 16}, Case{24, 24}, Case{32, 32}, Case{40, 32}, Case{64, 32}}) {
        keypoint_orientation_corrector corrector(kWidth, kHeight, c.patch, 1);
        EXPECT_EQ(corrector.window(), c.window) << c.patch;
    }
    keypoint_orientation_corrector corrector(kWidth, kHeight, 40, 1);
    // The weight is highest, 100, at the table's centre, here half of the patch size of 40. It
    // falls with the squared distance: 225 and 229 still round to 1, and 232 is already 0, so the
    // support is a disc and not the full square.
    EXPECT_EQ(corrector.weight(20, 20), 100);
    EXPECT_EQ(corrector.weight(20 + 15, 20 + 2), 1);   // squared distance 229
    EXPECT_EQ(corrector.weight(20 + 14, 20 - 6), 0);   // 232
    EXPECT_EQ(corrector.weight(20, 20 + 16), 0);       // 256
    EXPECT_EQ(corrector.weight(20 - 15, 20), 1);       // 225
}

// Images whose samples are their own column (x) or row (y) numbers.
cv::Mat coordinates(int32_t width, int32_t height, bool columns) {
    // Signed 16-bit samples are needed because column numbers go up to 320, past what a byte
    // holds.
    cv::Mat image(height, width, CV_16SC1);
    for (int32_t r = 0; r < height; ++r)
        for (int32_t c = 0; c < width; ++c) image.at<int16_t>(r, c) = int16_t(columns ? c : r);
    return image;
}

TEST(keypoint_orientation_corrector, TurnedPatchesSampleTheRotatedGrid) {
    // Level 2 of 321 x 241 is 80 x 60: the turned patch fits in every level.
    const int32_t levels = 3, width = 321, height = 241;
    keypoint_orientation_corrector corrector(width, height, kPatch, levels);
    for (int32_t level = 0; level < levels; ++level) {
        // Halving rounds down: 321 x 241 becomes 160 x 120 and then 80 x 60. A turned corner lies
        // at most 16 * sqrt(2), about 22.6 pixels, from the centre, which is less than the 30 rows
        // available at the last level.
        const int32_t w = width >> level, h = height >> level;
        const cv::Mat columns = coordinates(w, h, true), rows = coordinates(w, h, false);
        cv::Mat columns8;
        columns.convertTo(columns8, CV_8U);
        const int32_t x = w / 2, y = h / 2;
        for (int32_t direction = 0; direction < 18; ++direction) {
            // The fill of -1 is no valid coordinate, so a patch pixel that was left unwritten
            // fails the distance checks.
            cv::Mat sourceColumn(kPatch, kPatch, CV_16SC1, cv::Scalar(-1)), sourceRow = sourceColumn.clone();
            cv::Mat column8(kPatch, kPatch, CV_8UC1, cv::Scalar(0));
            corrector.rotate_patch(columns, x, y, sourceColumn, direction, level);
            corrector.rotate_patch(rows, x, y, sourceRow, direction, level);
            corrector.rotate_patch(columns8, x, y, column8, direction, level);
            const double theta = direction * 20.0 * M_PI / 180.0;
            for (int32_t r = 0; r < kPatch; ++r) {
                for (int32_t q = 0; q < kPatch; ++q) {
                    const double dx = q - kPatch / 2, dy = r - kPatch / 2;
                    // Rotates the pixel's offset from the patch centre by theta and adds the
                    // point. For direction 9, half a turn, the pixel 10 columns right of the
                    // centre is read 10 columns left of the point.
                    const double expectedX = x + std::cos(theta) * dx - std::sin(theta) * dy;
                    const double expectedY = y + std::sin(theta) * dx + std::cos(theta) * dy;
                    const int16_t gotX = sourceColumn.at<int16_t>(r, q), gotY = sourceRow.at<int16_t>(r, q);
                    // The tolerance is above 1 because samples can lie a whole pixel nearer the
                    // centre than the exact position, as the first half of a patch does at
                    // direction 0.
                    EXPECT_LE(std::abs(gotX - expectedX), 1.5) << level << " " << direction << " " << r << " " << q;
                    EXPECT_LE(std::abs(gotY - expectedY), 1.5) << level << " " << direction << " " << r << " " << q;
                    // Both depths must pick the same source pixels. The saturation of columns8 at
                    // 255 does not matter, because the largest column read is below 160 + 23 =
                    // 183.
                    EXPECT_EQ(column8.at<uint8_t>(r, q), uint8_t(gotX));
                }
            }
        }
    }
}

TEST(keypoint_orientation_corrector, DirectionZeroRepeatsThePointsRowAndColumn) {
    keypoint_orientation_corrector corrector(kWidth, kHeight, kPatch, 1);
    const cv::Mat columns = coordinates(kWidth, kHeight, true), rows = coordinates(kWidth, kHeight, false);
    const int32_t x = 70, y = 50;
    cv::Mat patchX(kPatch, kPatch, CV_16SC1), patchY(kPatch, kPatch, CV_16SC1);
    corrector.rotate_patch(columns, x, y, patchX, 0, 0);
    corrector.rotate_patch(rows, x, y, patchY, 0, 0);
    for (int32_t k = 0; k < kPatch; ++k) {
        // Column 0 reads 15 left of the point, columns 15 and 16 both read the point's own column,
        // and column 31 reads 15 to the right. The rows behave the same way.
        const int32_t expected = k <= 15 ? k - 15 : k - 16;
        EXPECT_EQ(patchX.at<int16_t>(3, k), x + expected) << k;
        EXPECT_EQ(patchY.at<int16_t>(k, 3), y + expected) << k;
    }
}

// Patch pixels without a source keep their earlier contents, so the fill of 77 marks them against
// the image's constant 9. A caller that needs defined values there must fill the patch beforehand.
TEST(keypoint_orientation_corrector, SamplesOutsideTheImageLeaveThePatch) {
    keypoint_orientation_corrector corrector(kWidth, kHeight, kPatch, 1);
    const cv::Mat image(kHeight, kWidth, CV_8UC1, cv::Scalar(9));
    cv::Mat patch(kPatch, kPatch, CV_8UC1, cv::Scalar(77));
    corrector.rotate_patch(image, 0, 0, patch, 0, 0);
    // Positions before the first byte stay; the rest reads the image (wrapping
    // round rows). Patch rows 15 and 16 both read the point's row.
    EXPECT_EQ(cv::countNonZero(patch.rowRange(0, 15) != 77), 0);
    EXPECT_EQ(cv::countNonZero(patch(cv::Rect(0, 15, 15, 2)) != 77), 0);
    EXPECT_EQ(cv::countNonZero(patch(cv::Rect(15, 15, 17, 2)) != 9), 0);
    EXPECT_EQ(cv::countNonZero(patch.rowRange(17, kPatch) != 9), 0);
    // Positions from the byte after the last on stay.
    patch.setTo(77);
    // From the last pixel the picture is mirrored: offsets up to and including 0 are inside, so
    // patch columns 0 to 16 of the two middle rows are read, and column 17 is the first one past
    // the end.
    corrector.rotate_patch(image, kWidth - 1, kHeight - 1, patch, 0, 0);
    EXPECT_EQ(cv::countNonZero(patch.rowRange(0, 15) != 9), 0);
    EXPECT_EQ(cv::countNonZero(patch(cv::Rect(0, 15, 17, 2)) != 9), 0);
    EXPECT_EQ(cv::countNonZero(patch(cv::Rect(17, 15, 15, 2)) != 77), 0);
    EXPECT_EQ(cv::countNonZero(patch.rowRange(17, kPatch) != 77), 0);
}

TEST(keypoint_orientation_corrector, PatchesReachingTheFirstOrLastSampleReadExactlyThoseInside) {
    keypoint_orientation_corrector corrector(kWidth, kHeight, kPatch, 1);
    cv::Mat image(kHeight, kWidth, CV_8UC1);
    cv::theRNG().state = 5;
    // Values stay below 77, so the fill can't be mistaken for an image sample.
    cv::randu(image, 0, 77);
    const int64_t count = int64_t(kWidth) * kHeight;
    const int32_t area = kPatch * kPatch;
    for (int32_t direction = 0; direction < keypoint_orientation_corrector::kDirectionCount; ++direction) {
        // Offsets are distances in samples from the point, row * width + column, so the bounds
        // test is on the linear position and not on each column.
        const int32_t* offsets = corrector.offsets(0, direction);
        const int64_t lowest = *std::min_element(offsets, offsets + area);
        const int64_t highest = *std::max_element(offsets, offsets + area);
        // The first sample read by the lowest offset, one before it, the last by the highest and one after it.
        for (const int64_t base : {-lowest, -lowest - 1, count - 1 - highest, count - highest}) {
            cv::Mat patch(kPatch, kPatch, CV_8UC1, cv::Scalar(77));
            // Splitting the base into column and row gives the point whose linear position is the
            // base again.
            corrector.rotate_patch(image, int32_t(base % kWidth), int32_t(base / kWidth), patch, direction, 0);
            int32_t wrong = 0;
            for (int32_t i = 0; i < area; ++i) {
                const int64_t position = base + offsets[i];
                // Indexing data directly relies on the rows being stored without gaps, which holds
                // for a freshly allocated matrix.
                const uint8_t expected = position >= 0 && position < count ? image.data[position] : uint8_t(77);
                wrong += patch.data[i] != expected;
            }
            EXPECT_EQ(wrong, 0) << "direction " << direction << " base " << base;
        }
    }
}

TEST(keypoint_orientation_corrector, UnsupportedDepthsAreReportedAndChangeNothing) {
    keypoint_orientation_corrector corrector(kWidth, kHeight, kPatch, 1);
    const cv::Mat image(kHeight, kWidth, CV_8UC1, cv::Scalar(9));
    cv::Mat patch(kPatch, kPatch, CV_16SC1, cv::Scalar(5));
    // The report goes to stderr, so capture has to start before the call and end right after it.
    testing::internal::CaptureStderr();
    corrector.rotate_patch(image, 80, 60, patch, 3, 0);
    // The numbers are depth codes of OpenCV's C interface, which sets the top bit for signed
    // types: -2147483632 is 0x80000010, or 16 bits signed. An 8-bit image with a 16-bit patch is
    // refused even though each depth works when both match.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "keypoint_orientation_corrector::rotate_patch invalid depths\ndepth 1 = 8\ndepth 2 = -2147483632\n");
    EXPECT_EQ(cv::countNonZero(patch != 5), 0);
}

TEST(keypoint_orientation_corrector, AngleChoosesTheDirection) {
    keypoint_orientation_corrector corrector(kWidth, kHeight, kPatch, 1);
    cv::Mat image(kHeight, kWidth, CV_8UC1);
    cv::theRNG().state = 3;
    cv::randu(image, 0, 256);
    struct Case {
        float angle;
        int32_t direction;
    };
    // The estimate's angle for direction 17 falls just below 17 steps of 6.28318 / 18.
    const float seventeen = float(17 * (2 * 3.14159012f) / 18);
    // The angle is divided by the step of about 0.349 and cut down, not rounded: 6.2 is 17.76
    // steps and gives 17. Results are then held within 0 to 17, so -0.1 gives 0, and 6.3 (18.05
    // steps) and 100 give 17.
    const Case cases[] = {{-0.1f, 0},  {0.0f, 0},        {0.36f, 1},   {3.2f, 9},
                          {6.2f, 17},  {seventeen, 16},  {6.3f, 17},   {100.0f, 17}};
    for (const Case& c : cases) {
        cv::Mat byAngle(kPatch, kPatch, CV_8UC1), byDirection(kPatch, kPatch, CV_8UC1);
        // The position is rounded to the nearest pixel, so (79.6, 60.4) must cut the same patch as
        // (80, 60).
        EXPECT_EQ(corrector.rotate_patch_by_angle(image, 79.6f, 60.4f, byAngle, c.angle, 0), 0);
        corrector.rotate_patch(image, 80, 60, byDirection, c.direction, 0);
        EXPECT_EQ(cv::norm(byAngle, byDirection, cv::NORM_INF), 0) << c.angle;
    }
}

TEST(keypoint_orientation_corrector, CorrectPatchCutsAlongTheEstimatedDirection) {
    keypoint_orientation_corrector corrector(kWidth, kHeight, kPatch, 1);
    cv::Mat image(kHeight, kWidth, CV_8UC1);
    // Brightness grows downward by 2 per row, which gives a quarter gradient of (0, 1) at the
    // point and so direction 14.
    for (int32_t r = 0; r < kHeight; ++r) image.row(r).setTo(2 * r);
    cv::Mat dx, dy;
    keypoint_orientation_corrector::compute_gradients(image, dx, dy);
    cv::Mat corrected(kPatch, kPatch, CV_8UC1), turned(kPatch, kPatch, CV_8UC1);
    // The call returns the direction it estimated, and the patch must equal a direct cut with that
    // direction.
    EXPECT_EQ(corrector.correct_patch(image, 60, 60, corrected, dx, dy, 0), 14);
    corrector.rotate_patch(image, 60, 60, turned, 14, 0);
    EXPECT_EQ(cv::norm(corrected, turned, cv::NORM_INF), 0);
}

TEST(keypoint_orientation_corrector, SubpixelRotationSamplesLikeTheQuadrangleSampler) {
    cv::Mat image(kHeight, kWidth, CV_8UC1);
    cv::theRNG().state = 11;
    cv::randu(image, 0, 256);
    cv::GaussianBlur(image, image, cv::Size(3, 3), 0);

    // A quarter turn on the pixel grid is the counter-clockwise rotation of the window.
    cv::Mat quarter(kPatch, kPatch, CV_8UC1);
    // The patch centre lies between pixels 15 and 16, at 15.5, so the point 100.5, 80.5 matches a
    // window starting at 85, 65. All samples then fall on whole pixels and interpolation changes
    // nothing, which allows an exact comparison.
    keypoint_orientation_corrector::rotate_patch_subpixel(image, 100.5f, 80.5f, quarter, float(M_PI / 2));
    cv::Mat window;
    cv::rotate(image(cv::Rect(85, 65, kPatch, kPatch)), window, cv::ROTATE_90_COUNTERCLOCKWISE);
    EXPECT_EQ(cv::norm(quarter, window, cv::NORM_INF), 0);

    const float angles[] = {0.3f, 2.0f, -1.2f};
    for (float angle : angles) {
        // The second centre is close to the top left corner, so its patch reaches outside the
        // image and the treatment of the border is compared too.
        for (const cv::Point2f centre : {cv::Point2f(80.25f, 60.75f), cv::Point2f(4.0f, 3.5f)}) {
            cv::Mat ours(kPatch, kPatch, CV_8UC1), reference(kPatch, kPatch, CV_8UC1);
            keypoint_orientation_corrector::rotate_patch_subpixel(image, centre.x, centre.y, ours, angle);
            const float c = float(std::cos(-angle)), s = float(std::sin(-angle));
            // With the angle negated, the matrix equals [cos -sin; sin cos] of the original angle,
            // and its last column carries the centre.
            float m[6] = {c, s, centre.x, -s, c, centre.y};
            CvMat map = cvMat(2, 3, CV_32F, m);
            IplImage source = cvIplImage(image);
            // The C header shares the matrix's pixels, so the sampler writes straight into
            // reference.
            IplImage target = cvIplImage(reference);
            cvGetQuadrangleSubPix(&source, &target, &map);
            // One grey level of difference is allowed for rounding in the interpolation.
            EXPECT_LE(cv::norm(ours, reference, cv::NORM_INF), 1) << angle << " " << centre;
        }
    }

    // The process-wide switch sends the angle cut to the sampler.
    keypoint_orientation_corrector corrector(kWidth, kHeight, kPatch, 1);
    cv::Mat switched(kPatch, kPatch, CV_8UC1);
    // The switch is static and affects each corrector in the process, so it is turned off again
    // right after the call; otherwise later angle cuts would use the sampler instead of the offset
    // tables.
    keypoint_orientation_corrector::subpixel_rotation = true;
    corrector.rotate_patch_by_angle(image, 100.5f, 80.5f, switched, float(M_PI / 2), 0);
    keypoint_orientation_corrector::subpixel_rotation = false;
    EXPECT_EQ(cv::norm(switched, window, cv::NORM_INF), 0);
}

}  // namespace
}  // namespace ZE
