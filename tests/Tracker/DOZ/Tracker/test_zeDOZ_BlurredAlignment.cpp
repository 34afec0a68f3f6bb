// The pose of a plane on a frame smeared by fast motion, aligned directly with its
// keyframe's picture from a prediction that is a few pixels and degrees off, or
// found first on the coarse level far from it; and the frames it refuses.

#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/DOZ/Tracker/zeDOZ_BlurredAlignment.h"
#include "Tracker/DOZ/Tracker/zeDOZ_PoseEvidence.h"
#include "Tracker/zeVisionTestImages.h"
#include "Tracker/zePlaneViewCameras.h"

namespace {

using ZE::pymProjectivePose;
using ZE::zeDOZ_BlurredAlignment;

constexpr double kWidth = 0.3, kHeight = 0.225;

pymProjectivePose posed(const cv::Matx33d& R, const cv::Vec3d& t) {
    pymProjectivePose pose;
    pose.SetIntrinsics(ZE::zesScaledCameraParameters(ZE::test::camera640(640.0)));
    pose.SetRotationTranslation(R.val, t.val);
    return pose;
}

// The plane tilted about an axis in it and turned in it, its middle at (x, y) in the
// frame, at the distance where its frontal width spans `pixels`.
void planePose(double tiltDegrees, double turn, double pixels, double x, double y, cv::Matx33d& R, cv::Vec3d& t) {
    cv::Matx33d tilt, inPlane;
    cv::Rodrigues(cv::Vec3d(std::cos(0.4), std::sin(0.4), 0.0) * (tiltDegrees * CV_PI / 180.0), tilt);
    cv::Rodrigues(cv::Vec3d(0.0, 0.0, turn), inPlane);
    R = tilt * inPlane * cv::Matx33d(1, 0, 0, 0, -1, 0, 0, 0, -1);
    const double z = 640.0 * kWidth / pixels;
    t = cv::Vec3d((x - 319.5) * z / 640.0, (y - 239.5) * z / 640.0, z);
}

// The picture seen under R, t on a mid grey, smeared along `blur` pixels.
cv::Mat view(const cv::Mat& picture, const cv::Matx33d& R, const cv::Vec3d& t, const cv::Vec2d& blur) {
    const cv::Matx33d toPlane(kWidth / picture.cols, 0, -kWidth / 2 + 0.5 * kWidth / picture.cols, 0,
                              kHeight / picture.rows, -kHeight / 2 + 0.5 * kHeight / picture.rows, 0, 0, 1);
    const cv::Matx33d K(640, 0, 319.5, 0, 640, 239.5, 0, 0, 1);
    const cv::Matx33d H = K * cv::Matx33d(R(0, 0), R(0, 1), t[0], R(1, 0), R(1, 1), t[1], R(2, 0), R(2, 1), t[2]) * toPlane;
    cv::Mat frame(480, 640, CV_8UC1, cv::Scalar(110));
    cv::warpPerspective(picture, frame, cv::Mat(H), frame.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
    const double length = std::hypot(blur[0], blur[1]);
    if (length >= 1.0) {
        const int side = int(std::ceil(length)) | 1;
        cv::Mat kernel = cv::Mat::zeros(side, side, CV_32F);
        const cv::Point2d centre(side / 2, side / 2), half(blur[0] / 2, blur[1] / 2);
        cv::line(kernel, centre - half, centre + half, cv::Scalar(1.0), 1, cv::LINE_AA);
        kernel /= cv::sum(kernel)[0];
        cv::filter2D(frame, frame, -1, kernel);
    }
    return frame;
}

struct Keyframe {
    cv::Mat picture;
    pymProjectivePose pose;
};

Keyframe frontalKeyframe(const cv::Mat& picture) {
    cv::Matx33d R;
    cv::Vec3d t;
    planePose(0.0, 0.0, 480.0, 319.5, 239.5, R, t);
    return {view(picture, R, t, cv::Vec2d(0, 0)), posed(R, t)};
}

TEST(BlurredAlignment, FindsThePoseOfASmearedPlaneFromAPredictionOff) {
    const cv::Mat picture = ZE::test::blocksImage(cv::Size(480, 360), 5);
    const Keyframe keyframe = frontalKeyframe(picture);
    struct Case {
        const char* name;
        double tilt, turn, pixels, x, y;
        cv::Vec2d blur;
        // The prediction's error: image shift (pixels), turn about the view axis (degrees), depth share.
        double shiftX, shiftY, turnError, depthError;
        // The frame's lighting against the keyframe's: gain and offset.
        double gain = 1.0, offset = 0.0;
    };
    const Case cases[] = {
        {"sharp, predicted off", 25, 0.3, 300, 330, 240, {0, 0}, 6, -4, 2.0, 0.03},
        {"10 px smear", 20, -0.2, 300, 300, 250, {10, 0}, -5, 3, 1.5, -0.02},
        {"20 px smear, diagonal", 35, 0.5, 280, 340, 230, {14, -14}, 8, 2, 2.0, 0.02},
        {"30 px smear, steeper", 40, 1.0, 320, 320, 240, {-24, 18}, 4, -6, 2.5, 0.03},
        {"a smaller plane", 30, 0.1, 160, 260, 200, {12, 6}, 3, 3, 1.5, 0.02},
        // Too small for the coarse levels: aligned on the frame itself.
        {"a small steep plane", 48, 0.3, 90, 330, 240, {-7, -13}, 2, -2, 1.0, 0.02},
        {"a small plane, 16 px smear", 30, -0.5, 110, 300, 260, {8, 14}, -3, 2, 1.0, -0.02},
        {"a large plane, 28 px smear", 20, -0.4, 420, 320, 240, {20, 20}, -6, 5, 2.0, -0.03},
        {"darker, less contrast", 25, 0.3, 300, 330, 240, {16, 4}, 5, -3, 1.5, 0.02, 0.5, 20},
        {"brighter, more contrast", 30, -0.3, 280, 300, 230, {-12, 10}, -4, 4, 1.5, -0.02, 1.4, -30},
    };
    zeDOZ_BlurredAlignment alignment;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Matx33d R;
        cv::Vec3d t;
        planePose(c.tilt, c.turn, c.pixels, c.x, c.y, R, t);
        cv::Mat frame;
        view(picture, R, t, c.blur).convertTo(frame, CV_8UC1, c.gain, c.offset);
        cv::Matx33d turnError;
        cv::Rodrigues(cv::Vec3d(0, 0, c.turnError * CV_PI / 180.0), turnError);
        const cv::Vec3d predictedT((1.0 + c.depthError) * (t + cv::Vec3d(c.shiftX, c.shiftY, 0.0) * (t[2] / 640.0)));
        const pymProjectivePose predicted = posed(turnError * R, predictedT);
        pymProjectivePose found = posed(cv::Matx33d::eye(), cv::Vec3d(0, 0, 1));
        ASSERT_TRUE(alignment.Align(keyframe.picture, keyframe.pose, predicted, frame, kWidth, kHeight, c.blur, found))
            << "score " << alignment.GetLastScore();
        EXPECT_GE(alignment.GetLastScore(), zeDOZ_BlurredAlignment::kMinimumScore);
        EXPECT_LT(ZE::zeDOZ_PoseEvidence::AngleBetween(cv::Matx33d(found.Rotation()), R), 1.0);
        EXPECT_LT(cv::norm(cv::Vec3d(found.Translation()) - t) / cv::norm(t), 0.005);
    }
}

// The keyframe's picture reduced for the coarse levels is kept from frame to frame:
// another picture written over the same memory is reduced anew, never taken for
// the one before.
TEST(BlurredAlignment, TakesTheKeyframesPictureAsItIsNow) {
    const cv::Mat picture = ZE::test::blocksImage(cv::Size(480, 360), 5);
    Keyframe keyframe = frontalKeyframe(picture);
    const uint8_t* const memory = keyframe.picture.data;
    cv::Matx33d R;
    cv::Vec3d t;
    planePose(25, 0.3, 300, 320, 240, R, t);
    const cv::Vec2d blur(12, 4);
    const cv::Mat frame = view(picture, R, t, blur);
    const pymProjectivePose predicted = posed(R, t + cv::Vec3d(0.004, -0.003, 0.0));
    zeDOZ_BlurredAlignment alignment;
    pymProjectivePose found = posed(cv::Matx33d::eye(), cv::Vec3d(0, 0, 1));
    ASSERT_TRUE(alignment.Align(keyframe.picture, keyframe.pose, predicted, frame, kWidth, kHeight, blur, found));

    frontalKeyframe(ZE::test::blocksImage(cv::Size(480, 360), 9)).picture.copyTo(keyframe.picture);
    ASSERT_EQ(keyframe.picture.data, memory);
    EXPECT_FALSE(alignment.Align(keyframe.picture, keyframe.pose, predicted, frame, kWidth, kHeight, blur, found))
        << "score " << alignment.GetLastScore();

    picture.copyTo(keyframe.picture);
    frontalKeyframe(picture).picture.copyTo(keyframe.picture);
    EXPECT_TRUE(alignment.Align(keyframe.picture, keyframe.pose, predicted, frame, kWidth, kHeight, blur, found));
    EXPECT_LT(ZE::zeDOZ_PoseEvidence::AngleBetween(cv::Matx33d(found.Rotation()), R), 1.0);
}

TEST(BlurredAlignment, RefusesFramesItCannotAlign) {
    const cv::Mat picture = ZE::test::blocksImage(cv::Size(480, 360), 5);
    const Keyframe keyframe = frontalKeyframe(picture);
    cv::Matx33d R;
    cv::Vec3d t;
    planePose(25, 0.3, 300, 320, 240, R, t);
    const cv::Vec2d blur(12, 0);
    const cv::Mat frame = view(picture, R, t, blur);
    cv::Matx33d smallR, farR, shortR;
    cv::Vec3d smallT, farT, shortT;
    planePose(25, 0.3, 30, 320, 240, smallR, smallT);
    planePose(25, 0.3, 300, 900, 240, farR, farT);
    // 100 x 75 pixels: a smear of 36 down it spans more than 0.4 of its height.
    planePose(0, 0, 100, 320, 240, shortR, shortT);
    const cv::Vec2d downSmear(0, 36);
    const cv::Mat plain(480, 640, CV_8UC1, cv::Scalar(120));
    struct Case {
        const char* name;
        cv::Mat frame;
        pymProjectivePose predicted;
        cv::Mat keyframe = {};  // the keyframe's picture when not the textured one
        cv::Vec2d smear = {12, 0};
    };
    const Case cases[] = {
        {"another picture", ZE::test::noiseImage(cv::Size(640, 480), 8), posed(R, t)},
        {"a plane under 32 pixels", view(picture, smallR, smallT, blur), posed(smallR, smallT)},
        {"the plane predicted mostly outside", frame, posed(farR, farT)},
        {"the plane predicted behind the camera", frame, posed(R, -t)},
        {"a colour frame", cv::Mat(480, 640, CV_8UC3, cv::Scalar(9, 9, 9)), posed(R, t)},
        {"a plain keyframe", frame, posed(R, t), plain},
        {"a smear over 0.4 of the plane along it", view(picture, shortR, shortT, downSmear), posed(shortR, shortT), {},
         downSmear},
    };
    zeDOZ_BlurredAlignment alignment;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pymProjectivePose found = posed(cv::Matx33d::eye(), cv::Vec3d(0, 0, 1));
        const cv::Mat& shown = c.keyframe.empty() ? keyframe.picture : c.keyframe;
        EXPECT_FALSE(alignment.Align(shown, keyframe.pose, c.predicted, c.frame, kWidth, kHeight, c.smear, found));
        EXPECT_DOUBLE_EQ(found.Translation()[2], 1.0) << "the pose is left alone";
    }
}

// A plane lost in fast motion lies far beyond the alignment's reach from where its
// last motion predicts it (the motion turned back, or grew): it is found again on
// the coarse level within the search's reach, close enough for the alignment to
// take it from there; nothing is found on a frame without it or beyond the reach.
TEST(BlurredAlignment, LocatesASmearedPlaneFarFromItsPrediction) {
    const cv::Mat picture = ZE::test::blocksImage(cv::Size(480, 360), 5);
    const Keyframe keyframe = frontalKeyframe(picture);
    struct Case {
        const char* name;
        double tilt, turn, pixels, x, y;
        cv::Vec2d blur;
        double shiftX, shiftY;  // of the prediction from the truth (frame pixels)
    };
    const Case cases[] = {
        {"turned back along x", 25, 0.3, 260, 360, 250, {24, 4}, -110, 10},
        {"turned back along y", 20, -0.2, 220, 300, 260, {6, -26}, 15, 120},
        {"grown along the diagonal", 35, 0.4, 240, 330, 220, {18, 18}, 90, 90},
        {"sharp, a smaller plane", 30, 0.1, 150, 250, 200, {0, 0}, -70, -60},
    };
    zeDOZ_BlurredAlignment alignment;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Matx33d R;
        cv::Vec3d t;
        planePose(c.tilt, c.turn, c.pixels, c.x, c.y, R, t);
        const cv::Mat frame = view(picture, R, t, c.blur);
        const pymProjectivePose predicted = posed(R, t + cv::Vec3d(c.shiftX, c.shiftY, 0.0) * (t[2] / 640.0));
        cv::Point2d shift;
        ASSERT_TRUE(alignment.Locate(keyframe.picture, keyframe.pose, predicted, frame, kWidth, kHeight, c.blur, 160.0,
                                     shift))
            << "score " << alignment.GetLastScore();
        EXPECT_GE(alignment.GetLastScore(), zeDOZ_BlurredAlignment::kLocatedScore);
        // Within a coarse pixel of the truth.
        EXPECT_LT(cv::norm(shift + cv::Point2d(c.shiftX, c.shiftY)), 4.0) << shift;
        const pymProjectivePose located =
            posed(R, t + cv::Vec3d(c.shiftX + shift.x, c.shiftY + shift.y, 0.0) * (t[2] / 640.0));
        pymProjectivePose found = posed(cv::Matx33d::eye(), cv::Vec3d(0, 0, 1));
        ASSERT_TRUE(alignment.Align(keyframe.picture, keyframe.pose, located, frame, kWidth, kHeight, c.blur, found));
        EXPECT_LT(ZE::zeDOZ_PoseEvidence::AngleBetween(cv::Matx33d(found.Rotation()), R), 1.0);
        EXPECT_LT(cv::norm(cv::Vec3d(found.Translation()) - t) / cv::norm(t), 0.005);
    }

    cv::Matx33d R, smallR, shortR;
    cv::Vec3d t, smallT, shortT;
    planePose(25, 0.3, 260, 360, 250, R, t);
    planePose(25, 0.3, 80, 320, 240, smallR, smallT);
    planePose(0, 0, 160, 320, 240, shortR, shortT);  // 160 x 120 pixels
    const cv::Vec2d blur(20, 0), downSmear(0, 56);
    const pymProjectivePose farOff = posed(R, t + cv::Vec3d(-150, 0, 0) * (t[2] / 640.0));
    struct Refused {
        const char* name;
        cv::Mat frame;
        pymProjectivePose predicted;
        double reach;
        cv::Vec2d smear = {20, 0};
    };
    const Refused refused[] = {
        {"another picture", ZE::test::noiseImage(cv::Size(640, 480), 8), posed(R, t), 160.0},
        {"the plane beyond the reach", view(picture, R, t, blur), farOff, 60.0},
        {"a plane too small", view(picture, smallR, smallT, blur), posed(smallR, smallT), 160.0},
        {"the plane predicted behind the camera", view(picture, R, t, blur), posed(R, -t), 160.0},
        {"a smear over 0.4 of the plane along it", view(picture, shortR, shortT, downSmear), posed(shortR, shortT),
         160.0, downSmear},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.name);
        cv::Point2d shift;
        EXPECT_FALSE(alignment.Locate(keyframe.picture, keyframe.pose, c.predicted, c.frame, kWidth, kHeight, c.smear,
                                      c.reach, shift));
    }
}

}  // namespace
