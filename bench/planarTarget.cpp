/*
 * Describes a flat picture by its four corners, centred on the origin in the plane z = 0, and
 * projects them through a camera for a given pose.
 */
#include "bench/planarTarget.h"

#include <opencv2/calib3d.hpp>

namespace ZE {
namespace bench {

// The height follows from the picture's proportions: width 0.2 with 640 x 480 pixels gives 0.15.
PlanarTarget::PlanarTarget(double width, cv::Size pictureSize)
    : m_width(width), m_height(width * pictureSize.height / pictureSize.width) {
    const double x = m_width / 2.0, y = m_height / 2.0;
    m_corners = {cv::Point3d(-x, -y, 0.0), cv::Point3d(x, -y, 0.0), cv::Point3d(x, y, 0.0), cv::Point3d(-x, y, 0.0)};
}

std::array<cv::Point2d, 4> PlanarTarget::project(const cv::Matx33d& rotation, const cv::Vec3d& translation,
                                                 const PinholeCamera& camera) const {
    std::array<cv::Point2d, 4> projected;
    cv::Vec3d rotationVector;
    cv::Rodrigues(rotation, rotationVector);
    cv::Mat objectPoints(4, 1, CV_64FC3, const_cast<cv::Point3d*>(m_corners.data()));
    // Has the size and type projectPoints produces, so the results land directly in the array.
    cv::Mat imagePoints(4, 1, CV_64FC2, projected.data());
    cv::projectPoints(objectPoints, rotationVector, translation, camera.matrix(), camera.distortion, imagePoints);
    return projected;
}

}  // namespace bench
}  // namespace ZE
