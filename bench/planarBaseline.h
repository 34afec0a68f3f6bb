#pragma once
// The stock OpenCV planar tracker the tracking benches compare with: ORB
// features detected on every frame, brute-force Hamming matching against the
// picture's with a ratio test, a RANSAC homography, and the pose from the four
// projected picture corners by planar PnP (IPPE). No state between frames.

#include <vector>

#include <opencv2/features2d.hpp>

#include "bench/pinholeCamera.h"
#include "bench/planarTarget.h"

namespace ZE {
namespace bench {

class PlanarBaselineTracker {
public:
    // The picture (grey or colour) is the target seen frontally.
    PlanarBaselineTracker(const cv::Mat& picture, const PlanarTarget& target, const PinholeCamera& camera);

    // The target's pose in the frame (grey or colour); false when it is not found.
    bool track(const cv::Mat& frame, TargetPose& pose);

private:
    PlanarTarget m_target;
    PinholeCamera m_camera;
    cv::Size m_pictureSize;
    cv::Ptr<cv::ORB> m_orb;
    cv::BFMatcher m_matcher;
    std::vector<cv::KeyPoint> m_pictureKeypoints;
    cv::Mat m_pictureDescriptors;

    cv::Mat m_grey;
    std::vector<cv::KeyPoint> m_keypoints;
    cv::Mat m_descriptors;
    std::vector<std::vector<cv::DMatch>> m_matches;
    std::vector<cv::Point2f> m_picturePoints, m_framePoints;
    cv::Mat m_inliers;
    std::vector<cv::Point2f> m_pictureCorners, m_frameCorners;
};

}  // namespace bench
}  // namespace ZE
