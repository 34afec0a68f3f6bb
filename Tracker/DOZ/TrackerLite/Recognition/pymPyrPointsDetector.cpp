/*
 * Finds keypoints on the levels of an image pyramid in three alternative ways, which write into
 * the caller's array and return the number of entries filled. The YAPE path hands a cached view of
 * the levels to the base detector. The other two walk the levels from 0 upwards until the limit is
 * reached, so the lower levels are served first. The level view, corner list and Harris map are
 * members reused between calls, so one instance must not run on two threads at once.
 */
#include "Tracker/DOZ/TrackerLite/Recognition/pymPyrPointsDetector.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

namespace ZE {

pymPyrPointsDetector::pymPyrPointsDetector(int32_t width, int32_t height, int32_t levels)
    : pyr_yape(width, height, levels) {
    m_corners.reserve(size_t(kMaxLevelCorners));
}

int32_t pymPyrPointsDetector::levelsOf(const zecImagePyramid& pyramid) { return pyramid.GetLevelCount(); }

int32_t pymPyrPointsDetector::detect_image_pyramid(const zecImagePyramid& pyramid, keypoint* points,
                                                   int32_t maximum) {
    const int32_t levels = levelsOf(pyramid);
    if (levels < 1) {
        return 0;
    }
    // The view is rebuilt only when the level count changes. The loop below points each level at
    // the current pyramid on each call, so no image of the previous pyramid remains.
    if (m_levelView == nullptr || m_levelView->level_count() != levels) {
        m_levelView = std::make_unique<pyramid_image>(pyramid.GetLevel(0), levels, pyramid_image::TAKE_BASE);
    }
    for (int32_t k = 0; k < levels; ++k) {
        m_levelView->level(k) = pyramid.GetLevel(k);
    }
    return detect_pyramid(*m_levelView, points, std::min(maximum, kMaxKeypoints));
}

int32_t pymPyrPointsDetector::detect_good_features(const zecImagePyramid& pyramid, keypoint* points,
                                                   int32_t maximum) {
    const int32_t limit = std::clamp(maximum, 0, kMaxKeypoints);
    int32_t count = 0;
    for (int32_t b = 0; b < levelsOf(pyramid) && count < limit; ++b) {
        // For a maximum of 1000 the levels ask for 500, 333 and 250 corners, 1083 in total, so the
        // count check in the inner loop is what protects the array.
        const int32_t wanted = std::min(maximum / (b + 2), kMaxLevelCorners);
        if (wanted <= 0) {
            continue;  // good-features-to-track reads 0 as "no limit"
        }
        const cv::Mat& level = pyramid.GetLevel(b);
        const double minimumDistance = std::max(8 >> b, 1);
        cv::goodFeaturesToTrack(level, m_corners, wanted, 0.001, minimumDistance, cv::noArray(), 3, true, 0.01);
        // The measure good-features-to-track ranks by.
        cv::cornerHarris(level, m_harris, 3, 3, 0.01);
        for (const cv::Point2f& corner : m_corners) {
            if (count == limit) {
                break;
            }
            keypoint& point = points[count++];
            point = keypoint();
            // Positions stay in this level's own pixels; the scale set below tells which level
            // that is.
            point.u = corner.x;
            point.v = corner.y;
            point.scale = float(b + 1);
            point.score = m_harris.at<float>(int32_t(corner.y + 0.5f), int32_t(corner.x + 0.5f));
        }
    }
    return count;
}

int32_t pymPyrPointsDetector::detect_fast(const zecImagePyramid& pyramid, keypoint* points, int32_t maximum) {
    const int32_t limit = std::clamp(maximum, 0, kMaxKeypoints);
    int32_t count = 0;
    for (int32_t i = 0; i < levelsOf(pyramid) && count < limit; ++i) {
        const cv::Mat& level = pyramid.GetLevel(i);
        const int32_t stride = int32_t(level.step[0]);
        int32_t found = 0;
        const FastCorner* corners =
            m_fast.DetectCorners(level.data, level.cols, level.rows, stride, kFastThreshold, &found, nullptr, 0, 0);
        // The ring offsets depend on the row stride, which can differ from level to level.
        int32_t ring[16];
        pymFastDetectorITF::MakeRingOffsets(stride, ring);
        for (int32_t k = 0; k < found && count < limit; ++k) {
            const FastCorner& corner = corners[k];
            keypoint& point = points[count++];
            point = keypoint();
            point.u = float(corner.x);
            point.v = float(corner.y);
            point.scale = float(i + 1);
            point.score = float(pymFastDetectorITF::CornerScore(level.ptr<uint8_t>(corner.y) + corner.x, ring,
                                                                kFastThreshold, m_fast.ArcLength()));
        }
    }
    return count;
}

}  // namespace ZE
