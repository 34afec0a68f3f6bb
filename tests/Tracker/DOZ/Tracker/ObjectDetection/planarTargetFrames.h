#pragma once
// A 640 x 480 textured target and frames of it seen by a 640 x 480 camera
// (focal length 800, principal point at the centre) under known poses.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "Tracker/Common/Viewsets/planarViewsTestSupport.h"
#include "Tracker/DOZ/Config/zeCameraParameters.h"
#include "Tracker/zeVisionTestImages.h"

namespace ZE {
namespace test {

const cv::Size kTargetFrameSize(640, 480);
constexpr double kTargetFocal = 800.0;

inline const cv::Mat& targetPicture() {
    static const cv::Mat picture = discsImage(cv::Size(640, 480), 22);
    return picture;
}

inline zesScaledCameraParameters targetFrameCamera(double focal = kTargetFocal) {
    zesCameraBaseParameters c;
    c.width = kTargetFrameSize.width;
    c.height = kTargetFrameSize.height;
    c.px = 320.0;
    c.py = 240.0;
    c.fx = c.fy = focal;
    return zesScaledCameraParameters(c);
}

// A camera pose of the target: turned about x, y and z (degrees, in that
// order), its centre at (x, y, z) in the camera (model pixels).
struct TargetPose {
    double rx, ry, rz, x, y, z;
};

inline cv::Matx33d rotationOf(const TargetPose& p) {
    const auto turn = [](int axis, double degrees) {
        cv::Vec3d v(0, 0, 0);
        v[axis] = degrees * CV_PI / 180.0;
        cv::Matx33d R;
        cv::Rodrigues(v, R);
        return R;
    };
    return turn(2, p.rz) * turn(1, p.ry) * turn(0, p.rx);
}

// Camera coordinates of a model point (u, v): R (u - 320, v - 240, 0) + centre.
inline cv::Vec3d translationOf(const TargetPose& p) {
    return cv::Vec3d(p.x, p.y, p.z) - rotationOf(p) * cv::Vec3d(320.0, 240.0, 0.0);
}

inline cv::Matx33d homographyOf(const TargetPose& p, double focal = kTargetFocal) {
    const cv::Matx33d K(focal, 0, 320, 0, focal, 240, 0, 0, 1);
    const cv::Matx33d R = rotationOf(p);
    const cv::Vec3d t = translationOf(p);
    return K * cv::Matx33d(R(0, 0), R(0, 1), t[0], R(1, 0), R(1, 1), t[1], R(2, 0), R(2, 1), t[2]);
}

// The picture seen under the pose by a camera of that focal length, with noise.
inline cv::Mat frameOf(const TargetPose& p, const cv::Mat& picture = targetPicture(), uint64_t seed = 3,
                       double focal = kTargetFocal) {
    cv::RNG rng(seed);
    return makePlanarView(picture, homographyOf(p, focal), kTargetFrameSize, rng, 3).image;
}

// How far a pose lies from the true one: the rotation angle between the two
// (degrees) and the translation error as a share of the true distance; the
// worst of a run is printed at its end.
class PoseErrors {
public:
    struct Error {
        double degrees, share;
    };
    Error add(const cv::Matx33d& R, const cv::Vec3d& t, const cv::Matx33d& trueR, const cv::Vec3d& trueT) {
        const double cosine = std::clamp((cv::trace(R.t() * trueR) - 1.0) / 2.0, -1.0, 1.0);
        const Error e{std::acos(cosine) * 180.0 / CV_PI, cv::norm(t - trueT) / cv::norm(trueT)};
        m_worst.degrees = std::max(m_worst.degrees, e.degrees);
        m_worst.share = std::max(m_worst.share, e.share);
        return e;
    }
    ~PoseErrors() {
        std::printf("worst rotation error %.2f degrees, worst translation error %.2f %%\n", m_worst.degrees,
                    100.0 * m_worst.share);
    }

private:
    Error m_worst{0.0, 0.0};
};

}  // namespace test
}  // namespace ZE
