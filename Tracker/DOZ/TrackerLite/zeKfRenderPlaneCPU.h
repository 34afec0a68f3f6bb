#pragma once
// The plane keyframe renderer on the processor: the picture of the plane is
// warped into the output view through the homography that the plane induces
// between the input and the output camera (bilinear sampling throughout).

#include "Tracker/DOZ/TrackerLite/zeKfRenderPlane.h"

namespace ZE {

class zecKfRenderPlaneCPU : public zecKfRenderPlane {
public:
    // The output image with the input picture's type, when an output size is known.
    void Prepare() override;
    // The input region warped into the output region through the plane's
    // homography. With `fill`, output pixels whose source lies outside the
    // input region become 0; without it they keep their values.
    bool Render(bool fill, cv::Mat* target = nullptr) override;
    void ReleaseBuffers() override;

    // Input picture to output picture through the plane z = 0 (and its
    // inverse); false when a camera sees the plane edge-on.
    bool ComputeHomography();
    bool ComputeHomographies();
    const cv::Matx33d& GetHomography() const { return m_homography; }
    const cv::Matx33d& GetInverseHomography() const { return m_inverse; }
    cv::Point2d MapPoint(cv::Point2d input) const;
    cv::Point2d MapOutputToInput(cv::Point2d output) const;

    // Render through the homography that the plane n·X + d = 0 (target axes)
    // induces between the input and the output camera; the plane part is
    // computed again only when asked.
    bool RenderWithPlane(const double normal[3], double d, bool recompute, bool fill);
    // Pixel (i, j) of the size x size patch takes `source` at the image of
    // output pixel (x0 + i, y0 + j) under the plane-induced homography from the
    // output to the input view, less `sourceOffset`; sources outside `source`
    // (or where `mask` is 0) give 0. The homography is computed again when asked;
    // false when it degenerates.
    bool WarpPatch(const double normal[3], double d, bool recompute, int32_t size, int32_t x0, int32_t y0,
                   const cv::Mat& source, cv::Mat& patch, const cv::Mat* mask, bool bilinear,
                   cv::Point sourceOffset);
    // The inverse of Render: each pixel of `front` (the input picture's view of
    // the plane) takes `view`, an image of the output camera, at its image
    // under the homography. `front` keeps its size (the input picture's when
    // it is empty) and takes the view's type.
    bool WarpToFrontPlane(const cv::Mat& view, cv::Mat& front);

private:
    // Output to input view through the plane n·X + d = 0.
    bool computePlaneHomography(const double normal[3], double d);
    bool ready() const;
    bool warp(const cv::Matx33d& outputToInput, bool fill, cv::Mat& target);

    cv::Matx33d m_homography = cv::Matx33d::eye();         // input to output
    cv::Matx33d m_inverse = cv::Matx33d::eye();            // output to input
    cv::Matx33d m_planeToInput = cv::Matx33d::eye();       // plane-induced, output to input
};

}  // namespace ZE
