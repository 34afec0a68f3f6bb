/*
 * Checks sizes and types before anything is written, then runs an OpenCV per-byte operation on the
 * top-left region that matches the first image.
 */
#include "Tracker/ImageProcessing/zeImageOperations.h"

#include <opencv2/core.hpp>

namespace ZE {

namespace {

bool fits(const cv::Mat& image, const cv::Mat& first) {
    return image.type() == first.type() && image.cols >= first.cols && image.rows >= first.rows;
}

cv::Rect regionOf(const cv::Mat& first) { return cv::Rect(0, 0, first.cols, first.rows); }

}  // namespace

bool AbsDiffImages(const cv::Mat& a, const cv::Mat& b, cv::Mat& out) {
    if (a.depth() != CV_8U || !fits(b, a) || !fits(out, a)) return false;
    // target is a view into out's pixels. Its size and type already match the result, so OpenCV
    // writes in place instead of allocating a new buffer.
    cv::Mat target = out(regionOf(a));
    cv::absdiff(a, b(regionOf(a)), target);
    return true;
}

bool AndImages(const cv::Mat& a, const cv::Mat& b, cv::Mat& out) {
    if (a.depth() != CV_8U || !fits(b, a) || !fits(out, a)) return false;
    cv::Mat target = out(regionOf(a));
    cv::bitwise_and(a, b(regionOf(a)), target);
    return true;
}

bool ThresholdImage(const cv::Mat& in, cv::Mat& out, int32_t t) {
    if (in.type() != CV_8UC1 || !fits(out, in)) return false;
    cv::Mat target = out(regionOf(in));
    cv::compare(in, cv::Scalar(t), target, cv::CMP_GE);
    return true;
}

}  // namespace ZE
