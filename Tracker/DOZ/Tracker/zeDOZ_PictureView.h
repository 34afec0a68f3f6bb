#pragma once
// A planar target's own picture, as its first keyframe shows it, seen from
// another pose: the level of its pyramid matching the view's scale warped through
// the plane's homography. A small or steep view keeps what a camera sees of the
// picture rather than the aliased samples of the full one.

#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/DOZ/Tracker/pymProjectivePose.h"

namespace ZE {

class zeDOZ_PictureView {
public:
    static constexpr int kLevels = 4;

    // Keeps the grey picture's levels and its pose; the plane (x in [-w/2, w/2],
    // y in [-h/2, h/2], z = 0) is what it shows. Nothing is kept for another picture.
    void SetPicture(const cv::Mat& picture, const pymProjectivePose& pose, double width, double height);
    bool HasPicture() const { return !m_levels.empty(); }

    // The plane seen under `pose` (its camera's size) drawn into the view (0
    // outside the plane) and the mask of the plane's inner part, where features
    // are far enough from its edges. False, nothing drawn, when a corner lies
    // behind the camera or the plane misses the view.
    bool Render(const pymProjectivePose& pose);
    const cv::Mat& View() const { return m_view; }
    const cv::Mat& Mask() const { return m_mask; }
    // The level the last view was drawn from, and the box of its plane within the view.
    int LastLevel() const { return m_lastLevel; }
    const cv::Rect& Box() const { return m_box; }
    double PlaneWidth() const { return m_width; }
    double PlaneHeight() const { return m_height; }

    // The pixels of the mask whose centres lie inside the convex quad set to 255;
    // corners may lie anywhere, also far beyond the mask.
    static void FillQuad(cv::Mat& mask, const cv::Point2f q[4]);

private:
    std::vector<cv::Mat> m_levels;
    pymProjectivePose m_pose;
    double m_width = 0.0, m_height = 0.0;
    cv::Mat m_view, m_mask;  // kept between views
    int m_lastLevel = 0;
    cv::Rect m_box;
};

}  // namespace ZE
