#pragma once
// A synthetic rig for the multi-camera calibration tests: cameras of known
// intrinsics and poses all aimed at one point, viewing a planar grid at known
// tilts, with the projections made by the calibration's own synthetic-data
// functions (on a scratch object) and fed to the object under test as point lists.

#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "Tracker/DOZ/MultiCameraCalibration/zeMultiCameraCalibration.h"

namespace ZE::test {

struct RigCamera {
    double focal, aspect, u0, v0;
    double ax, ay, az;  // degrees
};

struct RigView {
    double ax, ay, az;  // degrees
    double sx, sy;      // shift of the grid's centre across the aim point
};

constexpr int RIG_WIDTH = 640, RIG_HEIGHT = 480;
constexpr double RIG_DISTANCE = 1000.0;

inline const std::vector<RigCamera>& rigCameras() {
    static const std::vector<RigCamera> cameras = {{800, 1.00, 322, 238, 0, 0, 0},
                                                   {760, 1.04, 315, 245, 3, 10, 2},
                                                   {840, 0.97, 326, 236, -4, -12, -3}};
    return cameras;
}

inline const std::vector<RigView>& rigViews() {
    static const std::vector<RigView> views = {
        {20, 15, 30, 40, -30},   {-20, 10, -40, -50, 20},  {15, -25, 60, 20, 40},   {-25, -15, -20, -30, -40},
        {30, 20, 45, 0, 0},      {-15, 25, 15, 60, 10},    {25, -20, -50, -60, -10}, {-30, -10, 70, 10, 50},
        {10, 30, -30, -20, -50}, {-20, -25, 35, 30, 30},
    };
    return views;
}

// The ten views above and ten more.
inline const std::vector<RigView>& rigViews20() {
    static const std::vector<RigView> views = [] {
        std::vector<RigView> all = rigViews();
        all.insert(all.end(), {{18, -12, 5, -40, 25},
                               {-12, 22, -65, 45, -15},
                               {22, 8, 80, -15, 35},
                               {-28, 5, -10, 25, -45},
                               {8, -28, 25, -35, 15},
                               {-8, 18, -75, 50, 40},
                               {28, -5, 55, 35, -25},
                               {-18, -20, -45, -10, 45},
                               {12, 24, 10, 15, -35},
                               {-24, 12, 65, -45, -5}});
        return all;
    }();
    return views;
}

struct Rig {
    std::vector<std::vector<std::vector<point_match>>> points;  // [camera][view]
    std::vector<cv::Matx34d> poses;                            // camera from world
};

// An 8 x 6 grid of 50 mm cells centred on the pattern origin.
inline void gridPoints(std::vector<double>& xs, std::vector<double>& ys) {
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 8; ++i) {
            xs.push_back((i - 3.5) * 50.0);
            ys.push_back((j - 2.5) * 50.0);
        }
}

// Projections of every view in every camera, with Gaussian noise of sigma pixels.
inline Rig makeRig(double sigma, const std::vector<RigCamera>& cameras = rigCameras(),
                   const std::vector<RigView>& views = rigViews()) {
    multi_camera_calibration generator;
    std::vector<double> xs, ys;
    gridPoints(xs, ys);
    Rig rig;
    for (size_t c = 0; c < cameras.size(); ++c) {
        const RigCamera& camera = cameras[c];
        const int index = static_cast<int>(c);
        generator.add_camera(RIG_WIDTH, RIG_HEIGHT);
        generator.set_true_intrinsics(index, camera.focal, camera.aspect, camera.u0, camera.v0);
        generator.build_true_K(index);
        // Aimed at the world point (0, 0, RIG_DISTANCE) from RIG_DISTANCE away.
        generator.set_synthetic_pose(index, camera.ax, camera.ay, camera.az, 0, 0, 0);
        const cv::Matx34d rotation(*generator.camera_matrix_by_kind(1, index, 0));
        const cv::Vec3d aim = rotation.get_minor<3, 3>(0, 0) * cv::Vec3d(0, 0, RIG_DISTANCE);
        const cv::Vec3d t = cv::Vec3d(0, 0, RIG_DISTANCE) - aim;
        generator.set_synthetic_pose(index, camera.ax, camera.ay, camera.az, -t[0], -t[1], -t[2]);
        rig.poses.push_back(cv::Matx34d(*generator.camera_matrix_by_kind(1, index, 0)));

        rig.points.emplace_back();
        for (size_t v = 0; v < views.size(); ++v) {
            const RigView& view = views[v];
            const int viewIndex = static_cast<int>(v);
            generator.add_empty_view(index);
            generator.define_synthetic_view(index, viewIndex, static_cast<int>(xs.size()), xs.data(), ys.data(),
                                            view.ax, view.ay, view.az, -view.sx, -view.sy, -RIG_DISTANCE);
            generator.generate_view_points(index, viewIndex);
            generator.project_view_points(index, viewIndex, sigma);
            const view_observations& observed = generator.camera(index).views[v].observations;
            std::vector<point_match> points;
            for (int i = 0; i < observed.count; ++i) {
                const double* image = observed.image_points[i].ptr<double>();
                EXPECT_TRUE(image[0] > 0 && image[0] < RIG_WIDTH && image[1] > 0 && image[1] < RIG_HEIGHT)
                    << "camera " << c << " view " << v << " point " << i << " leaves the picture";
                points.push_back({image[0], image[1], observed.model_x[i], observed.model_y[i]});
            }
            rig.points.back().push_back(points);
        }
    }
    return rig;
}

// Every view of the rig as a view with a homography estimated from its points.
inline void loadRig(multi_camera_calibration& calibration, const Rig& rig) {
    for (size_t c = 0; c < rig.points.size(); ++c) {
        calibration.add_camera(RIG_WIDTH, RIG_HEIGHT);
        for (const std::vector<point_match>& points : rig.points[c])
            calibration.add_view(static_cast<int>(c), points, nullptr);
    }
}

// The rotation angle between two rotations, in degrees.
inline double rotationDifference(const cv::Matx33d& a, const cv::Matx33d& b) {
    const cv::Matx33d d = a * b.t();
    const double cosine = std::max(-1.0, std::min(1.0, (cv::trace(d) - 1.0) / 2.0));
    return std::acos(cosine) * 180.0 / M_PI;
}

}  // namespace ZE::test
