// The homography fit of a template against frames warped by OpenCV under other
// gains and offsets, and the plane's two poses from a homography checked against
// OpenCV's own planar pose solver.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/DOZ/Tracker/zeDOZ_PlaneAlignment.h"
#include "Tracker/DOZ/Tracker/zeDOZ_PoseEvidence.h"
#include "Tracker/zePlaneViewCameras.h"
#include "Tracker/zeVisionTestImages.h"

namespace {

using ZE::pymProjectivePose;
using ZE::zeDOZ_PlaneAlignment;
using ZE::zeDOZ_PoseEvidence;

// The template: the picture's pixels within the box.
void addPixels(zeDOZ_PlaneAlignment& fit, const cv::Mat& picture, const cv::Rect& box) {
    // The centre and half the longer side are handed over before any pixel is added: the 160 x 120
    // box at (80, 60) gives (160, 120) and 80. The refusal test calls this repeatedly on one fit
    // object, so each template begins here.
    fit.Begin(box.x + box.width / 2.0, box.y + box.height / 2.0, std::max(box.width, box.height) / 2.0);
    // The gradients are central differences and read one pixel beyond the box on each side, so the
    // box must keep at least one pixel away from the picture's border.
    for (int y = box.y; y < box.y + box.height; ++y)
        for (int x = box.x; x < box.x + box.width; ++x)
            fit.Add(float(x), float(y), picture.at<uint8_t>(y, x),
                    0.5f * float(picture.at<uint8_t>(y, x + 1) - picture.at<uint8_t>(y, x - 1)),
                    0.5f * float(picture.at<uint8_t>(y + 1, x) - picture.at<uint8_t>(y - 1, x)));
}

// The farthest (pixels) the two homographies put the box's corners apart.
double cornerGap(const cv::Matx33d& a, const cv::Matx33d& b, const cv::Rect& box) {
    double gap = 0.0;
    // The far corners are exclusive, one past the last pixel: the box at (80, 60) of 160 x 120
    // ends at (240, 180).
    const cv::Point corners[4] = {box.tl(), cv::Point(box.x + box.width, box.y), box.br(),
                                  cv::Point(box.x, box.y + box.height)};
    for (const cv::Point& p : corners)
        gap = std::max(gap, cv::norm(zeDOZ_PlaneAlignment::Applied(a, p.x, p.y) -
                                     zeDOZ_PlaneAlignment::Applied(b, p.x, p.y)));
    return gap;
}

// Each case warps the template's picture by a known homography, changes its greys linearly and
// lets the fit recover that homography from the identity. In the second case the corner (240, 60)
// belongs at (246.4, 76.8), so the start is about 18 pixels off there.
TEST(PlaneAlignment, FindsTheHomographyUnderAnotherGainAndOffsetFromAStartOff) {
    const cv::Mat picture = ZE::test::blocksImage(cv::Size(320, 240), 3);
    cv::Mat smooth;
    cv::GaussianBlur(picture, smooth, cv::Size(0, 0), 1.2);
    const cv::Rect box(80, 60, 160, 120);
    struct Case {
        const char* name;
        cv::Matx33d truth;  // template pixels to frame pixels
        double gain, offset;
    };
    const Case cases[] = {
        {"shifted", cv::Matx33d(1, 0, 4.5, 0, 1, -3.2, 0, 0, 1), 1.0, 0.0},
        {"turned and scaled", cv::Matx33d(1.05, -0.06, -2.0, 0.05, 0.98, 6.0, 0, 0, 1), 0.6, 40.0},
        {"in perspective", cv::Matx33d(0.97, 0.03, 3.0, -0.02, 1.02, -2.0, 1.2e-4, -0.8e-4, 1), 0.8, 35.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat frame;
        // Without the inverse flag OpenCV takes the matrix as source to destination, the same
        // direction as the warp Align returns, so the two compare directly. Replicated borders
        // keep black edges out of the frame.
        cv::warpPerspective(smooth, frame, cv::Mat(c.truth), smooth.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        // The greys stay below saturation, at most 0.6 * 255 + 40 = 193 and 0.8 * 255 + 35 = 239,
        // so the change remains linear over the whole picture.
        frame.convertTo(frame, CV_8U, c.gain, c.offset);
        zeDOZ_PlaneAlignment fit;
        addPixels(fit, smooth, box);
        ASSERT_TRUE(fit.Prepare(200, 1.0));
        cv::Matx33d warp = cv::Matx33d::eye();
        ASSERT_TRUE(fit.Align(frame, 30, 0.005, 0.9, warp));
        EXPECT_LT(cornerGap(warp, c.truth, box), 0.1);
        EXPECT_GT(fit.GetScore(), 0.99);
    }
}

TEST(PlaneAlignment, RefusesTemplatesAndFramesItCannotAlignOn) {
    const cv::Mat picture = ZE::test::blocksImage(cv::Size(320, 240), 3);
    const cv::Rect box(80, 60, 160, 120);
    zeDOZ_PlaneAlignment fit;
    // Too few pixels, or a flat template.
    addPixels(fit, picture, cv::Rect(100, 100, 10, 10));
    // The box holds 10 x 10 = 100 pixels, against the 200 passed here.
    EXPECT_FALSE(fit.Prepare(200, 1.0));
    addPixels(fit, cv::Mat(240, 320, CV_8UC1, cv::Scalar(120)), box);
    EXPECT_FALSE(fit.Prepare(200, 1.0));
    // A template varying along one direction only does not pin a homography down.
    cv::Mat stripes(240, 320, CV_8UC1);
    // The greys climb by 7 per column and wrap, from 196 at column 28 to 3 at column 29. They are
    // constant down each column, so sliding the template vertically changes nothing.
    for (int x = 0; x < stripes.cols; ++x) stripes.col(x).setTo(cv::Scalar(x * 7 % 200));
    addPixels(fit, stripes, box);
    EXPECT_FALSE(fit.Prepare(200, 1.0));

    addPixels(fit, picture, box);
    // The same object must accept a good template after three refused ones. This also ensures that
    // the failures below come from the frame or the start, not from the template.
    ASSERT_TRUE(fit.Prepare(200, 1.0));
    struct Case {
        const char* name;
        cv::Mat frame;
        cv::Matx33d start;
    };
    // The shift by 200 moves the box's columns 80 to 240 to 280 to 440, leaving a quarter of them
    // inside the 320-pixel frame. The folded start sends x to 320 - x, which maps the box onto
    // itself but mirrored, so there it is the orientation that is wrong, not the coverage.
    const Case cases[] = {
        {"flat frame", cv::Mat(240, 320, CV_8UC1, cv::Scalar(90)), cv::Matx33d::eye()},
        {"mostly off the frame", picture.clone(), cv::Matx33d(1, 0, 200, 0, 1, 0, 0, 0, 1)},
        {"folded", picture.clone(), cv::Matx33d(-1, 0, 320, 0, 1, 0, 0, 0, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Matx33d warp = c.start;
        EXPECT_FALSE(fit.Align(c.frame, 30, 0.005, 0.9, warp));
    }
}

// A plane 0.3 x 0.2 seen from 800-pixel cameras, tilted about an axis in it.
pymProjectivePose tiltedView(double tiltDegrees, double turnDegrees, double depth) {
    pymProjectivePose pose;
    pose.SetCameraParameters(ZE::test::camera640());
    cv::Matx33d tilt, turn;
    // The axis (0.8, 0.6, 0) has length 1, so the vector's length is the tilt in radians, as
    // Rodrigues expects.
    cv::Rodrigues(cv::Vec3d(0.8, 0.6, 0.0) * (tiltDegrees * CV_PI / 180.0), tilt);
    cv::Rodrigues(cv::Vec3d(0.0, 0.0, turnDegrees * CV_PI / 180.0), turn);
    // Read from the right: a half turn about x makes the plane face the camera, then it is turned
    // about the viewing axis, then tilted.
    const cv::Matx33d R = tilt * turn * cv::Matx33d(1, 0, 0, 0, -1, 0, 0, 0, -1);
    const double t[3] = {0.03, -0.02, depth};
    pose.SetRotationTranslation(R.val, t);
    return pose;
}

TEST(PlaneAlignment, ThePlanesPoseIsTheOneOfItsTwoNearerThePrediction) {
    constexpr double kWidth = 0.3, kHeight = 0.2;
    struct Case {
        const char* name;
        double tilt, turn, depth;
        bool ambiguous;  // seen small enough for the other pose to fit nearly as well
    };
    const Case cases[] = {{"small and steep", 55.0, 20.0, 3.0, true},
                          {"small, tilted less", 25.0, -40.0, 2.5, true},
                          {"near", 35.0, 70.0, 0.6, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pymProjectivePose truth = tiltedView(c.tilt, c.turn, c.depth);
        // This homography is exact, so OpenCV's first solution, the one with the smaller
        // reprojection error, should be the true pose.
        const cv::Matx33d H = zeDOZ_PlaneAlignment::PlaneToImage(truth);
        // OpenCV's two poses from a grid the homography projects.
        std::vector<cv::Point3d> model;
        std::vector<cv::Point2d> image;
        for (int k = 0; k < 25; ++k) {
            // The grid is centred on the plane's origin and reaches its edges: x runs from -0.15
            // to 0.15 in steps of 0.075, y from -0.1 to 0.1 in steps of 0.05.
            model.emplace_back((k % 5 - 2) * kWidth / 4.0, (k / 5 - 2) * kHeight / 4.0, 0.0);
            const cv::Vec2d p = zeDOZ_PlaneAlignment::Applied(H, model.back().x, model.back().y);
            image.emplace_back(p[0], p[1]);
        }
        const cv::Matx33d K(truth.Fx(), 0, truth.Cx(), 0, truth.Fy(), truth.Cy(), 0, 0, 1);
        std::vector<cv::Mat> rotations, translations;
        cv::solvePnPGeneric(model, image, cv::Mat(K), cv::noArray(), rotations, translations, false, cv::SOLVEPNP_IPPE);
        ASSERT_EQ(rotations.size(), 2u);
        for (size_t k = 0; k < 2; ++k) {
            cv::Matx33d R;
            cv::Rodrigues(rotations[k], R);
            // A prediction a few degrees off that solution finds it.
            cv::Matx33d off;
            // The vector's length is about 0.054 radians, roughly 3 degrees.
            cv::Rodrigues(cv::Vec3d(0.02, -0.03, 0.04), off);
            pymProjectivePose predicted = truth;
            const cv::Matx33d start = off * R;
            // The translation stays the true one in both passes, so only the rotation tells PoseOf
            // which solution is wanted.
            predicted.SetRotationTranslation(start.val, truth.Translation());
            pymProjectivePose found;
            ASSERT_TRUE(zeDOZ_PlaneAlignment::PoseOf(predicted, H, kWidth, kHeight, 0.0, found));
            const cv::Vec3d t(translations[k]);
            if (k == 0) {
                EXPECT_LT(zeDOZ_PoseEvidence::AngleBetween(cv::Matx33d(found.Rotation()), R), 0.01);
                EXPECT_LT(cv::norm(cv::Vec3d(found.Translation()) - t), 1e-4 * c.depth);
            } else if (c.ambiguous) {
                // The other pose, fitted to the grid, stays near OpenCV's and far from the first.
                cv::Matx33d first;
                cv::Rodrigues(rotations[0], first);
                EXPECT_LT(zeDOZ_PoseEvidence::AngleBetween(cv::Matx33d(found.Rotation()), R), 2.5);
                EXPECT_GT(zeDOZ_PoseEvidence::AngleBetween(cv::Matx33d(found.Rotation()), first), 20.0);
                EXPECT_LT(cv::norm(cv::Vec3d(found.Translation()) - t), 2e-2 * c.depth);
            }
        }
    }
}

TEST(PlaneAlignment, RefusesAPoseNotClearlyNearerThanTheOtherOrBehindTheCamera) {
    constexpr double kWidth = 0.3, kHeight = 0.2;
    pymProjectivePose found;
    // Seen nearly frontally from afar, the two poses lie a few degrees apart.
    const pymProjectivePose frontal = tiltedView(2.0, 10.0, 4.0);
    const cv::Matx33d H = zeDOZ_PlaneAlignment::PlaneToImage(frontal);
    // The prediction is the true pose itself, so the margin of 10 causes this refusal; the same
    // call with 0 succeeds.
    EXPECT_FALSE(zeDOZ_PlaneAlignment::PoseOf(frontal, H, kWidth, kHeight, 10.0, found));
    ASSERT_TRUE(zeDOZ_PlaneAlignment::PoseOf(frontal, H, kWidth, kHeight, 0.0, found));
    EXPECT_LT(zeDOZ_PoseEvidence::AngleBetween(cv::Matx33d(found.Rotation()), cv::Matx33d(frontal.Rotation())), 0.01);
    // A steep view's two poses lie far apart.
    const pymProjectivePose steep = tiltedView(50.0, 10.0, 2.0);
    EXPECT_TRUE(zeDOZ_PlaneAlignment::PoseOf(steep, zeDOZ_PlaneAlignment::PlaneToImage(steep), kWidth, kHeight, 10.0,
                                             found));
    // A plane whose corners lie behind the camera.
    pymProjectivePose behind = steep;
    // The plane's centre is still in front of the camera, but the tilt takes the corner (0.15,
    // 0.1) to a depth of about 0.05 - 0.12 = -0.07.
    const double t[3] = {0.0, 0.0, 0.05};
    behind.SetRotationTranslation(steep.Rotation(), t);
    EXPECT_FALSE(zeDOZ_PlaneAlignment::PoseOf(behind, zeDOZ_PlaneAlignment::PlaneToImage(behind), kWidth, kHeight,
                                              0.0, found));
}

}  // namespace
