#pragma once
// The picture of the joint refinement's errors: one bar per camera and
// homography, as high as the mean reprojection error of the homography's points.

#include <vector>

#include <opencv2/core.hpp>

namespace ZE {

struct zesCameraErrorBar {
    int camera = 0, view = 0;
    double meanError = 0.0;  // pixels
};

// A 1024 x 768 colour picture: each view's bars from x = view · 1024 / views,
// one per camera side by side, on a scale whose top is 1.2 times the largest
// mean; a line at one pixel of error; bars above 0.3 of the scale carry their
// view index; the scale's top and the line labelled with their values. Empty
// without bars.
cv::Mat drawErrorHistogram(const std::vector<zesCameraErrorBar>& bars, int views, int cameras);

// The window the refinement shows the picture in.
constexpr const char* kErrorHistogramWindow = "Error Histogram";

}  // namespace ZE
