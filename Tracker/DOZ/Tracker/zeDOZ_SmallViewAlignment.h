#pragma once
// The pose of a planar target seen too small for its corners to pin it down:
// its picture, drawn under the predicted pose at the view's scale, is the
// template aligned with the frame over every pixel of the plane, first around
// the view on the frame averaged over blocks of 4 and of 2 pixels (as far as the
// view is large enough for them), then on the frame, and the plane's pose comes
// from the aligned homography, the solution nearest the prediction.

#include <opencv2/core.hpp>

#include "Tracker/DOZ/Tracker/zeDOZ_PlaneAlignment.h"

namespace ZE {

class pymProjectivePose;
class zeDOZ_PictureView;

class zeDOZ_SmallViewAlignment {
public:
    // The plane the view shows, looked for in the grey `frame` from `predicted`: its
    // pose into `out` (the camera of `predicted`). False when the view cannot be drawn,
    // the aligned plane leaves the frame or correlates below the minimum after at most
    // 30 steps on each level, or the pose is not the nearer of the plane's two to the
    // prediction by a clear margin.
    bool Align(zeDOZ_PictureView& view, const pymProjectivePose& predicted, const cv::Mat& frame,
               pymProjectivePose& out);

    // The zero-mean normalised correlation of the last alignment's end.
    double GetLastScore() const { return m_score; }

    static constexpr double kMinimumScore = 0.8;

private:
    // The view's pixels inside its mask as the template; false when too few or flat.
    bool prepare(const cv::Mat& view, const cv::Mat& mask, const cv::Rect& box);
    // The view aligned around its box on the frame averaged over blocks of `factor`
    // pixels, from `warp` (full pixels) and into it; `warp` kept when the level cannot
    // align it.
    void alignReduced(const zeDOZ_PictureView& view, const cv::Mat& frame, int factor, cv::Matx33d& warp);

    zeDOZ_PlaneAlignment m_fit;
    cv::Mat m_levelView, m_levelMask, m_levelFrame;  // the coarser levels' buffers, only grown
    double m_score = 0.0;
};

}  // namespace ZE
