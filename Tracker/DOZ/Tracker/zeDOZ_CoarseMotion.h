#pragma once
// The image motion of a followed target from one frame to the next, measured on
// a coarse level of both: the middle of its outline in the previous frame is
// found again in the current one by normalised correlation, within a reach
// around the expected place. Coarse levels keep the cost low, follow large
// motions and keep what a motion blur leaves of the picture.

#include <opencv2/core.hpp>

namespace ZE {

class zeDOZ_CoarseMotion {
public:
    // The shift of `region` (previous frame, pixels) into the current frame, looked
    // for within `reach` pixels of `expected`. False when the region is too small,
    // the search leaves the frame entirely or the best score is below `leastScore`.
    bool Measure(const cv::Mat& previous, const cv::Mat& current, const cv::Rect2d& region, const cv::Point2d& expected,
                 double reach, cv::Point2d& shift, double leastScore = kMinimumScore);

    double GetLastScore() const { return m_score; }

    static constexpr double kMinimumScore = 0.6;

private:
    // Frame-sized buffers whose top-left parts the levels use: no allocation once made.
    cv::Mat m_templateBuffer, m_searchBuffer, m_scoresBuffer;
    double m_score = 0.0;
};

}  // namespace ZE
