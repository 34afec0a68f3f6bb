// A small or steep view of a planar picture aligned from a prediction a few
// degrees and pixels off: the frames are filmed apart from the tracker's own
// drawing (the picture warped at four times the frame's resolution, then
// averaged down, under another gain and offset, with noise), and the pose found
// is checked against the one they were made with.

#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/DOZ/Tracker/zeDOZ_PictureView.h"
#include "Tracker/DOZ/Tracker/zeDOZ_PoseEvidence.h"
#include "Tracker/DOZ/Tracker/zeDOZ_SmallViewAlignment.h"
#include "Tracker/zePlaneViewCameras.h"
#include "Tracker/zeVisionTestImages.h"

namespace {

using ZE::pymProjectivePose;
using ZE::zeDOZ_PictureView;
using ZE::zeDOZ_PoseEvidence;
using ZE::zeDOZ_SmallViewAlignment;

constexpr double kWidth = 0.3, kHeight = 0.225, kFocal = 640.0;

// Tilted about an axis in the plane, turned in it, its frontal width spanning `pixels`, off the centre.
pymProjectivePose viewOf(double tiltDegrees, double turnDegrees, double pixels, cv::Vec2d offset) {
    pymProjectivePose pose;
    pose.SetIntrinsics(ZE::zesScaledCameraParameters(ZE::test::camera640(kFocal)));
    cv::Matx33d tilt, turn;
    cv::Rodrigues(cv::Vec3d(std::cos(0.3), std::sin(0.3), 0.0) * (tiltDegrees * CV_PI / 180.0), tilt);
    cv::Rodrigues(cv::Vec3d(0.0, 0.0, turnDegrees * CV_PI / 180.0), turn);
    const cv::Matx33d R = tilt * turn * cv::Matx33d(1, 0, 0, 0, -1, 0, 0, 0, -1);
    const double z = kFocal * kWidth / pixels;
    const double t[3] = {offset[0] * z / kFocal, offset[1] * z / kFocal, z};
    pose.SetRotationTranslation(R.val, t);
    return pose;
}

cv::Matx33d planeToImage(const pymProjectivePose& pose, double scale) {
    const cv::Matx33d R(pose.Rotation());
    const double* t = pose.Translation();
    const cv::Matx33d K(scale * pose.Fx(), 0.0, scale * (pose.Cx() + 0.5) - 0.5, 0.0, scale * pose.Fy(),
                        scale * (pose.Cy() + 0.5) - 0.5, 0.0, 0.0, 1.0);
    return K * cv::Matx33d(R(0, 0), R(0, 1), t[0], R(1, 0), R(1, 1), t[1], R(2, 0), R(2, 1), t[2]);
}

// The picture (spanning its whole size as the plane) filmed under the pose: warped at four
// times the frame's size over a grey background, averaged down, then gain, offset and noise.
cv::Mat film(const cv::Mat& picture, const pymProjectivePose& pose, double gain, double offset) {
    const cv::Matx33d planeToPicture(picture.cols / kWidth, 0.0, picture.cols / 2.0 - 0.5, 0.0, picture.rows / kHeight,
                                     picture.rows / 2.0 - 0.5, 0.0, 0.0, 1.0);
    cv::Mat fine;
    cv::warpPerspective(picture, fine, cv::Mat(planeToImage(pose, 4.0) * planeToPicture.inv()),
                        cv::Size(4 * 640, 4 * 480), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(90));
    cv::Mat frame;
    cv::resize(fine, frame, cv::Size(640, 480), 0.0, 0.0, cv::INTER_AREA);
    cv::Mat noise(frame.size(), CV_32F);
    cv::randn(noise, 0.0, 2.5);
    cv::Mat lit;
    frame.convertTo(lit, CV_32F, gain, offset);
    lit += noise;
    lit.convertTo(frame, CV_8U);
    return frame;
}

// The keyframe: the picture seen frontally, 480 pixels wide.
struct Keyframe {
    cv::Mat picture = ZE::test::blocksImage(cv::Size(640, 480), 5);
    pymProjectivePose pose = viewOf(0.0, 0.0, 480.0, cv::Vec2d(0.0, 0.0));
    cv::Mat view = film(picture, pose, 1.0, 0.0);
};

// The prediction off the truth by a turn of `degrees`, a shift of `pixels` and a depth `depth` times the truth's.
pymProjectivePose offBy(const pymProjectivePose& truth, double degrees, double pixels, double depth) {
    cv::Matx33d turn;
    cv::Rodrigues(cv::Vec3d(0.6, -0.5, 0.62) * (degrees * CV_PI / 180.0), turn);
    const cv::Matx33d R = turn * cv::Matx33d(truth.Rotation());
    const double* t = truth.Translation();
    const double moved[3] = {t[0] + pixels * t[2] / kFocal, t[1] - 0.5 * pixels * t[2] / kFocal, t[2] * depth};
    pymProjectivePose predicted = truth;
    predicted.SetRotationTranslation(R.val, moved);
    return predicted;
}

TEST(SmallViewAlignment, SmallAndSteepViewsAreAlignedToTheirPoseFromAPredictionOff) {
    struct Case {
        double tilt, turn, pixels, gain, offset;
        double offDegrees, offPixels, offDepth;  // the prediction's
    };
    const Case cases[] = {
        {45.0, 20.0, 60.0, 1.0, 0.0, 2.0, 3.0, 1.02},
        {60.0, -30.0, 90.0, 1.0, 0.0, 2.0, 3.0, 1.02},
        {50.0, 70.0, 120.0, 0.6, 30.0, 2.0, 3.0, 1.02},
        {30.0, 10.0, 80.0, 1.3, -20.0, 2.0, 3.0, 1.02},
        {64.0, 45.0, 120.0, 1.0, 0.0, 2.0, 3.0, 1.02},
        // Receding faster than predicted: a few percent off in scale, several pixels.
        {50.0, 30.0, 75.0, 1.0, 0.0, 3.0, 6.0, 0.92},
        {45.0, -60.0, 110.0, 0.8, 10.0, 2.0, 2.0, 0.94},
        {60.0, 15.0, 90.0, 1.0, 0.0, 3.0, 6.0, 1.08},
    };
    const Keyframe keyframe;
    zeDOZ_PictureView view;
    view.SetPicture(keyframe.view, keyframe.pose, kWidth, kHeight);
    zeDOZ_SmallViewAlignment alignment;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tilt << " degrees, " << c.pixels << " pixels, gain " << c.gain);
        const pymProjectivePose truth = viewOf(c.tilt, c.turn, c.pixels, cv::Vec2d(40.0, -25.0));
        const cv::Mat frame = film(keyframe.picture, truth, c.gain, c.offset);
        pymProjectivePose found = truth;
        ASSERT_TRUE(alignment.Align(view, offBy(truth, c.offDegrees, c.offPixels, c.offDepth), frame, found))
            << alignment.GetLastScore();
        EXPECT_GE(alignment.GetLastScore(), zeDOZ_SmallViewAlignment::kMinimumScore);
        EXPECT_LT(zeDOZ_PoseEvidence::AngleBetween(cv::Matx33d(found.Rotation()), cv::Matx33d(truth.Rotation())), 1.0);
        const cv::Vec3d t0(truth.Translation()), t1(found.Translation());
        EXPECT_LT(cv::norm(t1 - t0) / cv::norm(t0), 0.01);
    }
}

TEST(SmallViewAlignment, AFrameWithoutThePictureOrAPlaneOutOfViewGivesNoPose) {
    const Keyframe keyframe;
    zeDOZ_PictureView view;
    view.SetPicture(keyframe.view, keyframe.pose, kWidth, kHeight);
    zeDOZ_SmallViewAlignment alignment;
    const pymProjectivePose truth = viewOf(50.0, 20.0, 90.0, cv::Vec2d(0.0, 0.0));
    pymProjectivePose found = truth;
    // Another picture where the plane should be.
    const cv::Mat other = film(ZE::test::blocksImage(cv::Size(640, 480), 77), truth, 1.0, 0.0);
    EXPECT_FALSE(alignment.Align(view, truth, other, found));
    EXPECT_LT(alignment.GetLastScore(), zeDOZ_SmallViewAlignment::kMinimumScore);
    // The plane predicted half out of the frame.
    const cv::Mat frame = film(keyframe.picture, truth, 1.0, 0.0);
    EXPECT_FALSE(alignment.Align(view, viewOf(50.0, 20.0, 90.0, cv::Vec2d(320.0, 0.0)), frame, found));
    // No picture to draw.
    zeDOZ_PictureView empty;
    EXPECT_FALSE(alignment.Align(empty, truth, frame, found));
}

}  // namespace
