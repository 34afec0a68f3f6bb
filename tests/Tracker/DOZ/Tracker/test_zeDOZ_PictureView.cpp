// The target's picture seen from another pose: drawn at its own pose it is the
// picture itself; seen small or steep it shows what a camera would (fine stripes
// averaged to grey, not the moire of the full picture's samples); a plane behind
// the camera draws nothing.

#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/DOZ/Tracker/zeDOZ_PictureView.h"
#include "Tracker/zePlaneViewCameras.h"
#include "Tracker/zeVisionTestImages.h"

namespace {

using ZE::pymProjectivePose;
using ZE::zeDOZ_PictureView;

constexpr double kWidth = 0.3, kHeight = 0.225;

// The plane tilted about its x axis, at a distance where its frontal width spans `pixels`.
pymProjectivePose viewOf(double tiltDegrees, double pixels) {
    pymProjectivePose pose;
    pose.SetIntrinsics(ZE::zesScaledCameraParameters(ZE::test::camera640(640.0)));
    cv::Matx33d tilt;
    cv::Rodrigues(cv::Vec3d(tiltDegrees * CV_PI / 180.0, 0.0, 0.0), tilt);
    // Model y and z point the other way from the camera's: the frontal view is diag(1, -1, -1).
    const cv::Matx33d R = tilt * cv::Matx33d(1, 0, 0, 0, -1, 0, 0, 0, -1);
    const double t[3] = {0.0, 0.0, 640.0 * kWidth / pixels};
    pose.SetRotationTranslation(R.val, t);
    return pose;
}

// The frontal keyframe: the plane spanning 480 of 640 pixels, vertical stripes 1 pixel wide.
struct Striped {
    pymProjectivePose pose = viewOf(0.0, 480.0);
    cv::Mat picture = cv::Mat(480, 640, CV_8UC1);
    Striped() {
        for (int x = 0; x < picture.cols; ++x) picture.col(x).setTo(x % 2 == 0 ? 0 : 255);
    }
};

TEST(PictureView, AtItsOwnPoseTheViewIsThePictureInsideThePlane) {
    Striped keyframe;
    zeDOZ_PictureView view;
    view.SetPicture(keyframe.picture, keyframe.pose, kWidth, kHeight);
    ASSERT_TRUE(view.HasPicture());
    ASSERT_TRUE(view.Render(keyframe.pose));
    EXPECT_EQ(view.LastLevel(), 0);
    const cv::Rect inside(100, 80, 440, 320);
    EXPECT_EQ(cv::norm(view.View()(inside), keyframe.picture(inside), cv::NORM_INF), 0.0);
    // The mask keeps the plane's inner part: 0.92 of each side of 480 x 360 pixels.
    const double area = cv::countNonZero(view.Mask());
    EXPECT_NEAR(area, 0.92 * 480.0 * 0.92 * 360.0, 0.02 * area);
    EXPECT_EQ(view.Mask().at<uint8_t>(240, 320), 255);
    EXPECT_EQ(view.Mask().at<uint8_t>(240, 90), 0);
}

// The plane (x, y, 1) to the pose's image pixels.
cv::Matx33d planeToImage(const pymProjectivePose& pose) {
    const cv::Matx33d R(pose.Rotation());
    const double* t = pose.Translation();
    return cv::Matx33d(pose.Fx(), 0, pose.Cx(), 0, pose.Fy(), pose.Cy(), 0, 0, 1) *
           cv::Matx33d(R(0, 0), R(0, 1), t[0], R(1, 0), R(1, 1), t[1], R(2, 0), R(2, 1), t[2]);
}

TEST(PictureView, ATiltedViewIsThePictureAsOpenCVWarpsIt) {
    const pymProjectivePose keyframe = viewOf(0.0, 480.0);
    const cv::Mat picture = ZE::test::noiseImage(cv::Size(640, 480), 3);
    zeDOZ_PictureView view;
    view.SetPicture(picture, keyframe, kWidth, kHeight);
    for (const double tilt : {20.0, -35.0}) {
        SCOPED_TRACE(tilt);
        // Larger than the keyframe's: drawn from the full picture.
        const pymProjectivePose seen = viewOf(tilt, 560.0);
        ASSERT_TRUE(view.Render(seen));
        ASSERT_EQ(view.LastLevel(), 0);
        cv::Mat expected;
        cv::warpPerspective(picture, expected, cv::Mat(planeToImage(keyframe) * planeToImage(seen).inv()),
                            picture.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT);
        cv::Mat difference;
        cv::absdiff(view.View(), expected, difference);
        double worst = 0.0;
        cv::minMaxLoc(difference, nullptr, &worst, nullptr, nullptr, view.Mask());
        // OpenCV's interpolation weights are fixed-point: a grey level or two apart at most.
        EXPECT_LE(worst, 2.0);
        EXPECT_LT(cv::mean(difference, view.Mask())[0], 0.3);
        // The mask covers the plane's inner part as OpenCV fills it, but for its edge pixels.
        cv::Mat filled = cv::Mat::zeros(picture.size(), CV_8UC1);
        cv::Point corners[4];
        const cv::Matx33d H = planeToImage(seen);
        for (int k = 0; k < 4; ++k) {
            const double x = (k == 1 || k == 2 ? 0.46 : -0.46) * kWidth, y = (k >= 2 ? 0.46 : -0.46) * kHeight;
            const cv::Vec3d q = H * cv::Vec3d(x, y, 1.0);
            corners[k] = cv::Point(int(std::lround(q[0] / q[2])), int(std::lround(q[1] / q[2])));
        }
        cv::fillConvexPoly(filled, corners, 4, cv::Scalar(255));
        cv::Mat apart;
        cv::bitwise_xor(filled, view.Mask(), apart);
        EXPECT_LT(cv::countNonZero(apart), 0.02 * cv::countNonZero(filled));
    }
}

TEST(PictureView, SmallAndSteepViewsAverageWhatTheirPixelsCover) {
    struct Case {
        double tilt, pixels;
        int level;
    };
    const Case cases[] = {{0.0, 230.0, 1}, {0.0, 110.0, 2}, {0.0, 55.0, 3}, {60.0, 120.0, 2}, {50.0, 200.0, 1}};
    Striped keyframe;
    zeDOZ_PictureView view;
    view.SetPicture(keyframe.picture, keyframe.pose, kWidth, kHeight);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tilt << " degrees, " << c.pixels << " pixels");
        ASSERT_TRUE(view.Render(viewOf(c.tilt, c.pixels)));
        EXPECT_EQ(view.LastLevel(), c.level);
        cv::Scalar mean, deviation;
        cv::meanStdDev(view.View(), mean, deviation, view.Mask());
        // Stripes finer than a pixel of the view are grey; sampled from the full picture they stay
        // black and white.
        EXPECT_NEAR(mean[0], 127.5, 12.0);
        EXPECT_LT(deviation[0], 25.0);
    }
}

TEST(PictureView, APlaneBehindTheCameraOrOutOfViewDrawsNothing) {
    Striped keyframe;
    zeDOZ_PictureView view;
    EXPECT_FALSE(view.Render(keyframe.pose));
    view.SetPicture(cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(9)), keyframe.pose, kWidth, kHeight);
    EXPECT_FALSE(view.HasPicture());
    view.SetPicture(keyframe.picture, keyframe.pose, kWidth, kHeight);
    pymProjectivePose behind = keyframe.pose;
    const double R[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1}, t[3] = {0.0, 0.0, -1.0};
    behind.SetRotationTranslation(R, t);
    EXPECT_FALSE(view.Render(behind));
    const double aside[3] = {5.0, 0.0, 1.0};
    behind.SetRotationTranslation(R, aside);
    EXPECT_FALSE(view.Render(behind));
}

// Quads whose corners lie billions of pixels away fill only the mask's pixels
// they cover, and nothing beside the mask (a view into a larger picture).
TEST(PictureView, AQuadWithCornersFarBeyondTheMaskFillsOnlyWhatItCovers) {
    constexpr float kFar = 5e9f;
    struct Case {
        const char* name;
        cv::Point2f q[4];
        int filled;
    };
    const Case cases[] = {
        {"right of the mask on its rows", {{3e9f, -10}, {3e9f + 1000, -10}, {3e9f + 1000, 500}, {3e9f, 500}}, 0},
        {"left of the mask on its rows", {{-3e9f - 1000, -10}, {-3e9f, -10}, {-3e9f, 500}, {-3e9f - 1000, 500}}, 0},
        {"below the mask", {{-kFar, 3e9f}, {kFar, 3e9f}, {kFar, kFar}, {-kFar, kFar}}, 0},
        {"over the whole mask", {{-kFar, -kFar}, {kFar, -kFar}, {kFar, kFar}, {-kFar, kFar}}, 64 * 48},
        {"its left half", {{-kFar, -kFar}, {31.5f, -kFar}, {31.5f, kFar}, {-kFar, kFar}}, 32 * 48},
        {"its top rows", {{-kFar, -kFar}, {kFar, -kFar}, {kFar, 9.5f}, {-kFar, 9.5f}}, 64 * 10},
    };
    for (const Case& c : cases) {
        cv::Mat picture(100, 100, CV_8UC1, cv::Scalar(0));
        cv::Mat mask = picture(cv::Rect(20, 20, 64, 48));
        zeDOZ_PictureView::FillQuad(mask, c.q);
        EXPECT_EQ(cv::countNonZero(mask), c.filled) << c.name;
        EXPECT_EQ(cv::countNonZero(picture), c.filled) << c.name << ": pixels beside the mask";
    }
}

}  // namespace
