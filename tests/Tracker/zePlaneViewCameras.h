#pragma once
// 640 x 480 pinhole cameras (focal length 800 unless given, principal point at
// the centre) looking at a planar target: each looks along +z with its y axis
// down, so the plane's +y axis points up the picture.

#include <opencv2/core.hpp>

#include "Tracker/DOZ/Tracker/pymProjectivePose.h"

namespace ZE {
namespace test {

inline zesCameraBaseParameters camera640(double focal = 800.0) {
    zesCameraBaseParameters camera;
    camera.width = 640;
    camera.height = 480;
    camera.px = 319.5;
    camera.py = 239.5;
    camera.fx = camera.fy = focal;
    return camera;
}

// The plane turned by the angles (eulerAnglesToRotationMatrix) and moved by t.
inline pymProjectivePose viewOfPlane(double ax, double ay, double az, cv::Vec3d t) {
    zeMatrix3d turn;
    eulerAnglesToRotationMatrix(turn, ax, ay, az);
    const cv::Matx33d R = cv::Matx33d(turn) * cv::Matx33d(1, 0, 0, 0, -1, 0, 0, 0, 1);
    pymProjectivePose pose;
    pose.SetCameraParameters(camera640());
    pose.SetRotationTranslation(R.val, t.val);
    return pose;
}

}  // namespace test
}  // namespace ZE
