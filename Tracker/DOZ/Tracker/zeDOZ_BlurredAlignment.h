#pragma once
// The pose of a planar target on a frame smeared by fast motion, where corners
// no longer match: the keyframe's picture, seen under the predicted pose and
// smeared by the predicted blur, is aligned with the frame by a homography on two
// coarse levels (direct image alignment, zero-mean normalised), and the plane's
// pose comes from the aligned homography.

#include <opencv2/core.hpp>

#include "Tracker/DOZ/Minimizer/zeObservation2d3d.h"

namespace ZE {

class pymProjectivePose;

class zeDOZ_BlurredAlignment {
public:
    // The plane x in [-w/2, w/2], y in [-h/2, h/2], z = 0 shown by `picture` under
    // `keyframe`, looked for in the grey `frame` from `predicted`, smeared along
    // `blur` (frame pixels): its pose into `out` (the camera of `predicted`). False
    // when the plane's predicted view is too small or leaves the frame, the
    // alignment does not converge or its correlation is weak.
    bool Align(const cv::Mat& picture, const pymProjectivePose& keyframe, const pymProjectivePose& predicted,
               const cv::Mat& frame, double width, double height, const cv::Vec2d& blur, pymProjectivePose& out);

    double GetLastScore() const { return m_score; }
    // The plane's points placed where the last alignment puts them, and the level's
    // pixel in frame pixels: about how far off they may lie.
    const zecObservation2d3d* GetPlacedPoints() const { return m_placed; }
    static constexpr int32_t kPlacedPoints = 25;
    double GetLevelPixel() const { return m_factor; }

    static constexpr double kMinimumScore = 0.8;

private:
    // The alignment on the level of that factor, `frameWarp` (frame pixels, from the
    // predicted view to the frame) its start and result, over the region of the frame
    // (whole pixels of the level); false when weak or diverged.
    bool alignOnLevel(int factor, const cv::Mat& picture, const cv::Matx33d& keyframeToFrame, const cv::Mat& frame,
                      const cv::Rect& region, const double projected[4][2], const cv::Vec2d& blur, int iterations,
                      cv::Matx33d& frameWarp);

    cv::Mat m_level, m_warped, m_smeared, m_mask, m_kernel;
    zecObservation2d3d m_placed[kPlacedPoints];
    double m_score = 0.0;
    int m_factor = 1;
};

}  // namespace ZE
