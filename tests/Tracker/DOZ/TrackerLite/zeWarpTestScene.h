#pragma once
// A textured plane of 32 x 24 units (a 320 x 240 picture covering it, its
// first row along +y) and 320 x 240 cameras looking at it, for the renderer,
// patch warper and panorama tests.

#include <cmath>

#include <opencv2/core.hpp>

#include "../../zeFlowTestSequence.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"

namespace ZE {
namespace test {

constexpr double kPlaneWidth = 32.0, kPlaneHeight = 24.0;

inline cv::Mat planePicture() { return flowTexture(cv::Size(320, 240), 7); }

inline zesCameraBaseParameters camera320(double focal = 300.0) {
    zesCameraBaseParameters camera;
    camera.width = 320;
    camera.height = 240;
    camera.px = 160;
    camera.py = 120;
    camera.fx = camera.fy = focal;
    return camera;
}

inline cv::Matx33d rotationX(double a) {
    return cv::Matx33d(1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a));
}
inline cv::Matx33d rotationY(double a) {
    return cv::Matx33d(std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a));
}
inline cv::Matx33d rotationZ(double a) {
    return cv::Matx33d(std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1);
}

// A camera in front of the plane (on its -z side, +y up in the picture),
// turned by the angles (radians) and placed at `t` in its own axes.
inline pymProjectivePose planeCamera(double ax, double ay, double az, cv::Vec3d t) {
    pymProjectivePose pose;
    pose.SetCameraParameters(camera320());
    const cv::Matx33d R = rotationZ(az) * rotationY(ay) * rotationX(ax) * cv::Matx33d(1, 0, 0, 0, -1, 0, 0, 0, 1);
    pose.SetRotationTranslation(R.val, t.val);
    pose.UpdateCameraCentre();
    return pose;
}

// Zero-mean normalised cross-correlation of two images of one size.
inline double zncc(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat fa, fb;
    a.convertTo(fa, CV_64F);
    b.convertTo(fb, CV_64F);
    fa -= cv::mean(fa)[0];
    fb -= cv::mean(fb)[0];
    const double denominator = std::sqrt(fa.dot(fa) * fb.dot(fb));
    return denominator > 0 ? fa.dot(fb) / denominator : 0.0;
}

}  // namespace test
}  // namespace ZE
