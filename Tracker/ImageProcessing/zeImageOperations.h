#pragma once
// Per-byte operations on 8-bit images. Each works over the first image's size
// (the caller passes regions as views); the other images must be at least that
// large and of the same type, else nothing is written and the result is false.

#include <cstdint>

#include <opencv2/core.hpp>

namespace ZE {

// out := |a - b|
bool AbsDiffImages(const cv::Mat& a, const cv::Mat& b, cv::Mat& out);
// out := a AND b
bool AndImages(const cv::Mat& a, const cv::Mat& b, cv::Mat& out);
// One channel: out := 255 where in >= t, else 0.
bool ThresholdImage(const cv::Mat& in, cv::Mat& out, int32_t t);

}  // namespace ZE
