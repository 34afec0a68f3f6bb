#pragma once
// The pose of a planar target seen too small for its corners to pin it down:
// its picture, drawn under the predicted pose at the view's scale, is aligned
// with the frame by a homography over every pixel of the plane (inverse
// compositional Gauss-Newton on zero-mean, unit-variance intensities, so gain
// and offset do not matter), and the plane's pose comes from the aligned
// homography, the solution nearest the prediction.

#include <vector>

#include <opencv2/core.hpp>

namespace ZE {

class pymProjectivePose;
class zeDOZ_PictureView;

class zeDOZ_SmallViewAlignment {
public:
    // The plane the view shows, looked for in the grey `frame` from `predicted`: its
    // pose into `out` (the camera of `predicted`). False when the view cannot be drawn,
    // the aligned plane leaves the frame or correlates below the minimum after at most
    // 30 steps, or the pose is not the nearer of the plane's two to the prediction by
    // a clear margin.
    bool Align(zeDOZ_PictureView& view, const pymProjectivePose& predicted, const cv::Mat& frame,
               pymProjectivePose& out);

    // The zero-mean normalised correlation of the last alignment's end.
    double GetLastScore() const { return m_score; }

    static constexpr double kMinimumScore = 0.8;

private:
    struct Sample {
        float x, y;  // template pixel, normalised coordinates
        float value;
        float descent[8];
    };
    // The template's samples and their steepest-descent images; false when too few.
    bool prepare(const cv::Mat& view, const cv::Mat& mask, const cv::Rect& box);
    // Gauss-Newton from the identity; m_warp (normalised coordinates) its result.
    bool iterate(const cv::Mat& frame);

    std::vector<Sample> m_samples;  // kept between calls
    cv::Matx<double, 8, 8> m_hessian;
    cv::Matx33d m_warp, m_toNormal;
    double m_score = 0.0;
};

}  // namespace ZE
