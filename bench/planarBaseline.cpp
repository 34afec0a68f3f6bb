/*
 * Finds a flat picture in a frame and computes its pose. The constructor extracts the picture's
 * features once; track matches each frame's features with them, fits a homography, sends the
 * picture's corners through it and solves the pose from those four points. Each stage can give up
 * with false, and the pose is written only after the last check.
 */
#include "bench/planarBaseline.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

namespace ZE {
namespace bench {

namespace {

constexpr int kFeatures = 1000;
constexpr float kRatio = 0.75f;
constexpr double kRansacPixels = 5.0;  // ORB positions from the coarser levels are off by pixels
constexpr int kMinInliers = 15;

void toGrey(const cv::Mat& image, cv::Mat& grey) {
    if (image.channels() == 1) {
        // Shares the pixels of the image instead of copying them.
        grey = image;
    } else {
        cv::cvtColor(image, grey, image.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
    }
}

// The picture's outline seen through a homography is a convex quadrilateral
// turning the same way as the picture's; anything else is a false match.
bool isPlausibleOutline(const std::vector<cv::Point2f>& corners) {
    double turn = 0.0;
    for (size_t i = 0; i < 4; ++i) {
        const cv::Point2f a = corners[(i + 1) % 4] - corners[i], b = corners[(i + 2) % 4] - corners[(i + 1) % 4];
        const double cross = double(a.x) * b.y - double(a.y) * b.x;
        if (cross <= 0.0) return false;
        turn += cross;
    }
    // The four cross products add up to four times the area, so outlines of 4 square pixels or
    // less are refused: a 2 x 2 square gives exactly 16.
    return turn > 16.0;
}

}  // namespace

PlanarBaselineTracker::PlanarBaselineTracker(const cv::Mat& picture, const PlanarTarget& target,
                                             const PinholeCamera& camera)
    : m_target(target),
      m_camera(camera),
      m_pictureSize(picture.size()),
      m_orb(cv::ORB::create(kFeatures)),
      m_matcher(cv::NORM_HAMMING) {
    cv::Mat grey;
    toGrey(picture, grey);
    m_orb->detectAndCompute(grey, cv::noArray(), m_pictureKeypoints, m_pictureDescriptors);
    // The outer corners of the picture's pixels.
    const float w = float(m_pictureSize.width) - 0.5f, h = float(m_pictureSize.height) - 0.5f;
    // Listed in the same order as the target's corners, because solvePnP pairs the two lists by
    // index.
    m_pictureCorners = {{-0.5f, -0.5f}, {w, -0.5f}, {w, h}, {-0.5f, h}};
}

bool PlanarBaselineTracker::track(const cv::Mat& frame, TargetPose& pose) {
    toGrey(frame, m_grey);
    m_orb->detectAndCompute(m_grey, cv::noArray(), m_keypoints, m_descriptors);
    // The ratio test needs two neighbours for each frame feature.
    if (m_descriptors.rows < 2 || m_pictureDescriptors.rows < 2) return false;
    m_matches.clear();  // the matcher appends
    m_matcher.knnMatch(m_descriptors, m_pictureDescriptors, m_matches, 2);

    m_picturePoints.clear();
    m_framePoints.clear();
    for (const std::vector<cv::DMatch>& pair : m_matches) {
        // Keeps a match only if it is clearly better than the runner-up: against a second distance
        // of 40, the best must be below 30.
        if (pair.size() < 2 || pair[0].distance >= kRatio * pair[1].distance) continue;
        m_framePoints.push_back(m_keypoints[pair[0].queryIdx].pt);
        m_picturePoints.push_back(m_pictureKeypoints[pair[0].trainIdx].pt);
    }
    if (m_framePoints.size() < size_t(kMinInliers)) return false;

    const cv::Mat homography =
        cv::findHomography(m_picturePoints, m_framePoints, cv::RANSAC, kRansacPixels, m_inliers);
    if (homography.empty() || cv::countNonZero(m_inliers) < kMinInliers) return false;
    cv::perspectiveTransform(m_pictureCorners, m_frameCorners, homography);
    if (!isPlausibleOutline(m_frameCorners)) return false;

    cv::Vec3d rotationVector, translation;
    // A header over the target's corners without a copy; the cast is needed for the Mat
    // constructor, and solvePnP only reads them.
    const cv::Mat objectPoints(4, 1, CV_64FC3, const_cast<cv::Point3d*>(m_target.corners().data()));
    if (!cv::solvePnP(objectPoints, m_frameCorners, m_camera.matrix(), m_camera.distortion, rotationVector,
                      translation, false, cv::SOLVEPNP_IPPE)) {
        return false;
    }
    // Refuses a solution that puts the target behind the camera.
    if (translation[2] <= 0.0) return false;
    cv::Rodrigues(rotationVector, pose.rotation);
    pose.translation = translation;
    // The reported corners come from the pose, lens distortion included, and not from the
    // homography.
    pose.corners = m_target.project(pose.rotation, pose.translation, m_camera);
    return true;
}

}  // namespace bench
}  // namespace ZE
