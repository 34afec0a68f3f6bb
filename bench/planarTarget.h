#pragma once
// A planar target as the tracking benches see it: a picture of the given width
// in scene units (height from the picture's aspect), lying in the plane z = 0
// with x along the picture's rows, y down its columns and the origin at its
// centre; and its pose in OpenCV's camera axes (x right, y down, z forward).

#include <array>

#include <opencv2/core.hpp>

#include "bench/pinholeCamera.h"

namespace ZE {
namespace bench {

struct TargetPose {
    cv::Matx33d rotation = cv::Matx33d::eye();  // target to camera
    cv::Vec3d translation;
    std::array<cv::Point2d, 4> corners;  // the outer corners TL, TR, BR, BL in the frame
};

class PlanarTarget {
public:
    PlanarTarget(double width, cv::Size pictureSize);

    double width() const { return m_width; }
    double height() const { return m_height; }
    // The outer corners TL, TR, BR, BL in target coordinates.
    const std::array<cv::Point3d, 4>& corners() const { return m_corners; }
    // The outer corners seen with the rotation and translation through the camera.
    std::array<cv::Point2d, 4> project(const cv::Matx33d& rotation, const cv::Vec3d& translation,
                                       const PinholeCamera& camera) const;

private:
    double m_width;
    double m_height;
    std::array<cv::Point3d, 4> m_corners;
};

}  // namespace bench
}  // namespace ZE
