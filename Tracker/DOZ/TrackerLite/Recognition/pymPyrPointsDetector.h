#pragma once
// Keypoints on every level of a pyramid for the search of stable model points:
// the pyramid YAPE detector, the Harris form of good-features-to-track, and FAST
// with arc length 9. YAPE keypoints carry the 0-based level as scale, the other
// two the 1-based level.

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/DOZ/TrackerLite/pymFastDetector.h"
#include "Tracker/DOZ/TrackerLite/yape.h"
#include "Tracker/ImageProcessing/zeImagePyramid.h"

namespace ZE {

class pymPyrPointsDetector : public pyr_yape {
public:
    // Corners asked of good-features-to-track on one level at most.
    static constexpr int32_t kMaxLevelCorners = 5000;
    // Keypoints one call hands back at most.
    static constexpr int32_t kMaxKeypoints = 10000;
    static constexpr int32_t kFastThreshold = 20;

    pymPyrPointsDetector(int32_t width, int32_t height, int32_t levels);

    // Pyramid YAPE over levels 0 to GetLevelCount() - 1 of the pyramid.
    int32_t detect_image_pyramid(const zecImagePyramid& pyramid, keypoint* points, int32_t maximum);
    // On level b: maximum / (b + 2) corners at least 8 >> b (and 1) pixels apart,
    // scored by the Harris measure at the corner.
    int32_t detect_good_features(const zecImagePyramid& pyramid, keypoint* points, int32_t maximum);
    // FAST corners of threshold 20, scored by their FAST score.
    int32_t detect_fast(const zecImagePyramid& pyramid, keypoint* points, int32_t maximum);

private:
    // The levels every detector reads.
    static int32_t levelsOf(const zecImagePyramid& pyramid);

    pymFastDetectorR9 m_fast;
    // The levels of the last zecImagePyramid, shared, for the YAPE pass.
    std::unique_ptr<pyramid_image> m_levelView;
    std::vector<cv::Point2f> m_corners;
    cv::Mat m_harris;
};

}  // namespace ZE
