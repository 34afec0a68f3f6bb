#pragma once
// Grey levels of 8-bit three-channel frames, exactly as cv::cvtColor gives them
// for COLOR_BGR2GRAY and COLOR_RGB2GRAY, row by row on the calling thread with
// the processor's byte shuffles: the library's conversion goes through its
// parallel loop and reads the frame more slowly.

#include <opencv2/core.hpp>

namespace ZE {

// grey (made of colour's size) from colour; false, with nothing written, for
// another code or pixel type, or where the processor lacks SSSE3 (or is not x86-64).
bool ConvertToGrey(const cv::Mat& colour, int code, cv::Mat& grey);

}  // namespace ZE
