/*
 * Turns mean errors into bars on a black picture whose vertical scale is fitted to the largest of
 * them. The scale is settled first, because the bars, the one-pixel line and the labels all get
 * their rows from the same function. The line and the scale's texts are drawn after the bars so
 * that no bar covers them.
 */
#include "Tracker/DOZ/MultiCameraCalibration/zeMultiCameraHistogram.h"

#include <algorithm>
#include <cstdio>

#include <opencv2/imgproc.hpp>

namespace ZE {

namespace {

constexpr int kWidth = 1024, kHeight = 768;

// The bar colours, by camera.
const cv::Scalar kBarColours[] = {{255, 128, 0}, {0, 200, 0}, {0, 128, 255}, {200, 0, 200}, {200, 200, 0}};
const cv::Scalar kReference(0, 0, 255), kText(255, 255, 255);

void label(cv::Mat& picture, const char* text, cv::Point at) {
    cv::putText(picture, text, at, cv::FONT_HERSHEY_SIMPLEX, 0.5, kText, 1, cv::LINE_AA);
}

}  // namespace

cv::Mat drawErrorHistogram(const std::vector<zesCameraErrorBar>& bars, int views, int cameras) {
    if (bars.empty() || views <= 0 || cameras <= 0) return cv::Mat();
    double largest = 0.0;
    for (const zesCameraErrorBar& bar : bars) largest = std::max(largest, bar.meanError);
    // Larger errors are clamped to row 0. With a largest mean of 2.0 the top is 2.4 and one pixel
    // of error lies at row 767 - 319 = 448; with a largest mean of 0.5 it lies on row 0.
    const double top = largest > 0.0 ? 1.2 * largest : 1.0;
    // Rows from the error on the scale: 0 at the bottom row, the top at row 0.
    const auto rowOf = [top](double error) { return kHeight - 1 - int((kHeight - 1) * std::min(error, top) / top); };

    cv::Mat picture(kHeight, kWidth, CV_8UC3, cv::Scalar::all(0));
    // With 10 views and 3 cameras the step is 102 and the width 34, so view 2 of camera 1 starts
    // at 204 + 34 = 238 and fills 33 columns, leaving a gap of one.
    const int step = kWidth / views, width = std::max(1, step / cameras);
    char text[32];
    for (const zesCameraErrorBar& bar : bars) {
        const int x = bar.view * kWidth / views + bar.camera * width;
        const cv::Rect area(x, rowOf(bar.meanError), std::max(1, width - 1), kHeight - rowOf(bar.meanError));
        const cv::Scalar& colour = kBarColours[size_t(bar.camera) % (sizeof kBarColours / sizeof kBarColours[0])];
        cv::rectangle(picture, area, colour, cv::FILLED);
        if (bar.meanError > 0.3 * top) {
            std::snprintf(text, sizeof text, "%i", bar.view);
            label(picture, text, cv::Point(x, area.y - 4));
        }
    }
    const int onePixel = rowOf(1.0);
    cv::line(picture, cv::Point(0, onePixel), cv::Point(kWidth - 1, onePixel), kReference);
    std::snprintf(text, sizeof text, "%.3f", 1.0);
    label(picture, text, cv::Point(kWidth - 60, onePixel - 4));
    std::snprintf(text, sizeof text, "%.3f", top);
    label(picture, text, cv::Point(4, 40));
    label(picture, "Maximal Camera Error in Pixel over homographies", cv::Point(kWidth / 2 - 200, 20));
    return picture;
}

}  // namespace ZE
