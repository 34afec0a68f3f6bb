// Plane maps against OpenCV's findHomography and getAffineTransform, their exact
// cases, the degenerate matches that must fail, and the affine warp against warpAffine.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "Tracker/DOZ/Minimizer/zeHomography.h"

namespace {

using ZE::affine_transformation;
using ZE::homography;

// Unit Frobenius norm, positive last entry.
cv::Matx33d normalised(const cv::Matx33d& h) { return h * (1.0 / (cv::norm(h) * (h(2, 2) < 0 ? -1 : 1))); }

// The bottom row makes the map truly projective, yet its divisor stays clear of zero over a 640 by
// 480 image: 1 + 2e-4·u - 1e-4·v runs from 0.952 at (0, 480) to 1.128 at (640, 0). The tests can
// therefore divide by q[2] without a check.
const cv::Matx33d TRUE_H(1.1, 0.05, 30, -0.04, 0.95, 12, 2e-4, -1e-4, 1);

TEST(zeHomography, LinearEstimateAgreesWithFindHomographyOnNoisyMatches) {
    // The standard fixes what mt19937 yields for a seed but not how a distribution uses it, so
    // another standard library may draw other points, and the tolerance has to hold for those too.
    std::mt19937 random(13);
    std::uniform_real_distribution<double> u(0, 640), v(0, 480);
    // findHomography (method 0) refines the reprojection error after its linear fit,
    // while the linear estimate minimises the algebraic error: they part by the order
    // of the noise (about 4e-5 here).
    std::normal_distribution<double> noise(0.0, 0.02);
    for (int trial = 0; trial < 10; ++trial) {
        std::vector<cv::Point2f> from, to;
        homography h;
        const int n = 60;
        // The number set here is also the limit: sixty add_match calls must succeed, and the
        // sixty-first, after the loop, must be refused without spoiling the estimate that follows.
        h.set_match_number(n);
        for (int i = 0; i < n; ++i) {
            const double su = u(random), sv = v(random);
            const cv::Vec3d q = TRUE_H * cv::Vec3d(su, sv, 1.0);
            from.emplace_back(static_cast<float>(su), static_cast<float>(sv));
            to.emplace_back(static_cast<float>(q[0] / q[2] + noise(random)), static_cast<float>(q[1] / q[2] + noise(random)));
            // The match is read back from the float vectors, so both estimators get the same
            // rounded coordinates and differ by method alone.
            ASSERT_TRUE(h.add_match(from.back().x, from.back().y, to.back().x, to.back().y));
        }
        EXPECT_FALSE(h.add_match(0, 0, 0, 0));
        ASSERT_TRUE(h.estimate_linear_method());
        const cv::Matx33d reference = normalised(cv::Matx33d(cv::findHomography(from, to, 0)));
        // A homography is defined only up to a nonzero factor, so its entries can be compared one
        // by one only after both matrices have been brought to the same norm and sign.
        const cv::Matx33d ours = normalised(cv::Matx33d(h));
        for (int i = 0; i < 9; ++i) {
            EXPECT_NEAR(ours.val[i], reference.val[i], 1e-4)
                << "trial " << trial << " entry " << i;
        }
    }
}

TEST(zeHomography, FourMatchEstimateAndPointTransform) {
    // Each group of four is one match, u and v followed by their image: (1, 0) goes to (2, 0) and
    // (1, 1) to (2, 2), which gives the doubling map.
    const float scale[16] = {0, 0, 0, 0, 1, 0, 2, 0, 0, 1, 0, 2, 1, 1, 2, 2};
    homography h(scale);
    const float expected[9] = {2, 0, 0, 0, 2, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(h.val[i], expected[i], 1e-6) << i;

    float matches[16];
    const float corners[4][2] = {{10, 20}, {600, 30}, {620, 450}, {5, 470}};
    for (int i = 0; i < 4; ++i) {
        const cv::Vec3d q = TRUE_H * cv::Vec3d(corners[i][0], corners[i][1], 1.0);
        const float m[4] = {corners[i][0], corners[i][1], static_cast<float>(q[0] / q[2]), static_cast<float>(q[1] / q[2])};
        std::copy(m, m + 4, matches + 4 * i);
    }
    // Four matches give eight equations for eight unknowns, so the fit is exact up to rounding.
    // The point checked next is none of the corners, so it tests the map between them.
    ASSERT_TRUE(h.estimate(matches));
    double x, y;
    ASSERT_TRUE(h.transform_point(300.0, 200.0, x, y));
    const cv::Vec3d q = TRUE_H * cv::Vec3d(300, 200, 1);
    EXPECT_NEAR(x, q[0] / q[2], 1e-2);
    EXPECT_NEAR(y, q[1] / q[2], 1e-2);
    // On the line h6·u + h7·v + h8 = 0 there is no image point.
    homography vanishing;
    // A new homography is the identity, so with these two entries the divisor becomes u - 2, which
    // is 0 at (2, 5). The outputs start at 7 to show that x is left unwritten when the point is
    // refused.
    vanishing.val[6] = 1.0f;
    vanishing.val[8] = -2.0f;
    float fx = 7, fy = 7;
    EXPECT_FALSE(vanishing.transform_point(2.0f, 5.0f, fx, fy));
    EXPECT_EQ(fx, 7.0f);
}

// One object meets three failures in turn: a singular exact system, a singular overdetermined one
// and too few matches. It starts as the identity, which must survive both singular solves.
TEST(zeHomography, DegenerateMatchesFailAndKeepTheCoefficients) {
    homography h;
    // The four source points are distinct but lie on u = v, so it is their geometry that leaves
    // the system singular, not a repeated point.
    const float collinear[16] = {0, 0, 0, 0, 1, 1, 2, 2, 2, 2, 4, 4, 3, 3, 6, 6};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(h.estimate(collinear));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "homography::estimate: cvSolve failure\n");
    EXPECT_EQ(cv::Matx33d(h), cv::Matx33d::eye());

    // Five matches are more than the four a homography needs, so this failure cannot come from the
    // count: the sources lie on v = 2u and their images on v = 1.
    h.set_match_number(5);
    for (int i = 0; i < 5; ++i) h.add_match(static_cast<float>(i), static_cast<float>(2 * i), static_cast<float>(i), 1.0f);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(h.estimate_linear_method());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "homography::estimate: cvSolve failure\n");
    EXPECT_EQ(cv::Matx33d(h), cv::Matx33d::eye());

    // Setting a new number drops the five earlier matches: after one more add_match the count is 1
    // of 6, and the estimate must stop there with its own message.
    h.set_match_number(6);
    h.add_match(1, 2, 3, 4);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(h.estimate_linear_method());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "error when calling estimate_linear_method: not enough given matches.\n");
    // Zero keeps the system and its counts.
    h.set_match_number(0);
    EXPECT_EQ(h.match_number(), 6);
    EXPECT_EQ(h.actual_match_number(), 1);
}

TEST(zeHomography, AffineAgreesWithGetAffineTransformAndRefusesCollinearMatches) {
    std::mt19937 random(2);
    std::uniform_real_distribution<float> u(0, 640), v(0, 480), jitter(-0.5f, 0.5f);
    for (int trial = 0; trial < 20; ++trial) {
        cv::Point2f from[3], to[3];
        float matches[12];
        for (int i = 0; i < 3; ++i) {
            from[i] = {u(random), v(random)};
            // Three matches fix the six coefficients exactly, so the jitter leaves no residual; it
            // only varies the map from trial to trial.
            to[i] = {0.9f * from[i].x - 0.2f * from[i].y + 15 + jitter(random),
                     0.1f * from[i].x + 1.05f * from[i].y - 7 + jitter(random)};
            const float m[4] = {from[i].x, from[i].y, to[i].x, to[i].y};
            std::copy(m, m + 4, matches + 4 * i);
        }
        affine_transformation a;
        ASSERT_TRUE(a.estimate(matches));
        const cv::Mat reference = cv::getAffineTransform(from, to);
        // The allowed error grows with the entry, since a shift is much larger than the linear
        // part: an entry of 0.9 may be off by 1e-4, one of 15 by 1.5e-3.
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(a.val[i], reference.at<double>(i / 3, i % 3), 1e-4 * std::max(1.0, std::fabs(reference.at<double>(i / 3, i % 3))));
        float x, y;
        a.transform_point(from[1].x, from[1].y, x, y);
        EXPECT_NEAR(x, to[1].x, 1e-2);
        // The inverse map takes the warp's centre back to the source point mapped there.
        cv::Mat map;
        ASSERT_TRUE(a.get_inverse_map(map, 101, 80));
        // This is the x that the 2 by 3 map gives for (50, 40); its y is worked out inside the
        // call below. Sent forward through a, the point must land on (100, 80).
        const float cx = map.at<float>(0, 0) * 50 + map.at<float>(0, 1) * 40 + map.at<float>(0, 2);
        float back_x, back_y;
        a.transform_point(cx, map.at<float>(1, 0) * 50 + map.at<float>(1, 1) * 40 + map.at<float>(1, 2), back_x, back_y);
        EXPECT_NEAR(back_x, 100.0f, 1e-2);
        EXPECT_NEAR(back_y, 80.0f, 1e-2);
    }
    affine_transformation a;
    // The images (5, 5), (6, 7) and (8, 8) are not collinear, so the refusal comes from the
    // sources alone.
    const float collinear[12] = {0, 0, 5, 5, 1, 1, 6, 7, 2, 2, 8, 8};
    EXPECT_FALSE(a.estimate(collinear));
    EXPECT_EQ(cv::Matx33d(a), cv::Matx33d::eye());
}

}  // namespace

namespace {

TEST(zeAffineTransformation, WarpAgreesWithWarpAffineOnTheInterior) {
    // A textured source, grey and colour.
    cv::Mat grey(120, 160, CV_8UC1);
    // The values stay between about 32 and 252, so saturate_cast never clips; a clipped patch
    // would be flat and could hide a misplaced sample.
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x)
            grey.at<uchar>(y, x) =
                cv::saturate_cast<uchar>(128 + 60 * std::sin(x * 0.21) * std::cos(y * 0.17) + 0.4 * x - 0.3 * y);
    cv::Mat colour;
    cv::merge(std::vector<cv::Mat>{grey, 255 - grey, grey / 2 + 40}, colour);

    // The match of (0, 0) gives the shift t, and the other two give t plus one column of A each.
    // In the second map the first row of A is thus 71.3 - 70.5 = 0.8 and 70.9 - 70.5 = 0.4.
    const struct {
        float matches[12];
    } maps[] = {
        // Rotation by about 20 degrees with a scale of 1.1, about the source centre.
        {{0, 0, 80.0f, 60.0f, 1, 0, 80.0f + 1.0337f, 60.0f + 0.3762f, 0, 1, 80.0f - 0.3762f, 60.0f + 1.0337f}},
        // A shear and an off-centre shift.
        {{0, 0, 70.5f, 55.25f, 1, 0, 71.3f, 55.25f, 0, 1, 70.9f, 56.15f}},
    };
    for (const auto& map : maps) {
        affine_transformation a;
        ASSERT_TRUE(a.estimate(map.matches));
        for (const cv::Mat& source : {grey, colour}) {
            cv::Mat warped(80, 100, source.type());
            a.warp(source, warped);
            ASSERT_EQ(warped.size(), cv::Size(100, 80));

            // destination(x, y) = source(A·((x, y) - centre) + t): warpAffine's inverse map.
            const double cx = (warped.cols - 1) / 2.0, cy = (warped.rows - 1) / 2.0;
            // Multiplying out the centred form leaves A as it is and turns the shift into t -
            // A·centre. For the second map, with centre (49.5, 39.5), that is 70.5 - 39.6 - 15.8 =
            // 15.1 and 55.25 - 35.55 = 19.7.
            const cv::Matx23d M(a(0, 0), a(0, 1), a(0, 2) - a(0, 0) * cx - a(0, 1) * cy, a(1, 0), a(1, 1),
                                a(1, 2) - a(1, 0) * cx - a(1, 1) * cy);
            cv::Mat reference;
            cv::warpAffine(source, reference, M, warped.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                           cv::BORDER_REPLICATE);

            int compared = 0;
            for (int y = 0; y < warped.rows; ++y) {
                for (int x = 0; x < warped.cols; ++x) {
                    const cv::Vec2d s = M * cv::Vec3d(x, y, 1);
                    // Only positions at least one pixel inside the source are compared, so the
                    // result does not depend on how either warp treats the border.
                    if (s[0] < 1 || s[1] < 1 || s[0] > source.cols - 2 || s[1] > source.rows - 2) continue;
                    for (int c = 0; c < source.channels(); ++c) {
                        const int got = warped.ptr<uchar>(y)[x * source.channels() + c];
                        const int expected = reference.ptr<uchar>(y)[x * source.channels() + c];
                        ASSERT_LE(std::abs(got - expected), 1) << x << ", " << y << " channel " << c;
                    }
                    ++compared;
                }
            }
            // Without this count the loop could skip everything and still pass. The second map
            // keeps all 8000 pixels inside; the first loses a few near the corners.
            EXPECT_GT(compared, 6000);
        }
    }
}

}  // namespace
