#pragma once
// Random cameras and scenes for the solver tests: a pose Xc = R·X + t, model points
// made from pixels and depths, and their projections.

#include <cmath>
#include <random>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

namespace ZE::test {

struct Camera {
    double fx = 800, fy = 800, cx = 320, cy = 240;
};

struct Pose {
    double R[9];
    double t[3];
};

inline Pose randomPose(std::mt19937& random) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_real_distribution<double> angle(-M_PI, M_PI);
    cv::Vec3d axis(unit(random), unit(random), unit(random));
    axis = axis / cv::norm(axis) * angle(random);
    cv::Matx33d R;
    cv::Rodrigues(axis, R);
    Pose pose;
    for (int i = 0; i < 9; ++i) pose.R[i] = R.val[i];
    // The model origin lies among the points, 5 to 8 units in front of the camera.
    std::uniform_real_distribution<double> depth(5.0, 8.0);
    const double z = depth(random);
    pose.t[0] = 0.3 * z * unit(random);
    pose.t[1] = 0.3 * z * unit(random);
    pose.t[2] = z;
    return pose;
}

// The model point seen at pixel (u, v) at the given depth.
inline void modelPointAt(const Camera& c, const Pose& p, double u, double v, double depth, double X[3]) {
    const double xc[3] = {(u - c.cx) / c.fx * depth - p.t[0], (v - c.cy) / c.fy * depth - p.t[1], depth - p.t[2]};
    for (int i = 0; i < 3; ++i) X[i] = p.R[i] * xc[0] + p.R[3 + i] * xc[1] + p.R[6 + i] * xc[2];
}

inline void project(const Camera& c, const Pose& p, const double X[3], double& u, double& v) {
    double xc[3];
    for (int i = 0; i < 3; ++i) xc[i] = p.R[3 * i] * X[0] + p.R[3 * i + 1] * X[1] + p.R[3 * i + 2] * X[2] + p.t[i];
    u = c.fx * xc[0] / xc[2] + c.cx;
    v = c.fy * xc[1] / xc[2] + c.cy;
}

// The larger of the rotation's Frobenius distance and the translation's relative error.
inline double poseError(const double R[9], const double t[3], const Pose& truth) {
    double dr = 0.0, dt = 0.0, nt = 0.0;
    for (int i = 0; i < 9; ++i) dr += (R[i] - truth.R[i]) * (R[i] - truth.R[i]);
    for (int i = 0; i < 3; ++i) {
        dt += (t[i] - truth.t[i]) * (t[i] - truth.t[i]);
        nt += truth.t[i] * truth.t[i];
    }
    return std::max(std::sqrt(dr), std::sqrt(dt / nt));
}

}  // namespace ZE::test
