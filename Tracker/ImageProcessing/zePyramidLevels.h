#pragma once
// Levels 1 to n of a half-resolution pyramid of an 8-bit grey frame, built
// with the 3 x 3 binomial kernel in fixed point (sums over 16, rounded by adding
// 8). Level 0 is the frame itself and is not held here.

#include <array>
#include <cstdint>

#include <opencv2/core.hpp>

namespace ZE {

struct zecPyramidLevels {
    static constexpr int32_t kMaxLevels = 10;

    int32_t levelCount = kMaxLevels;
    // level[i] holds level i for i = 1 to levelCount; level[0] stays empty.
    std::array<cv::Mat, kMaxLevels + 1> level;
    // Horizontal filter sums of the current step (base width / 2 by base height).
    cv::Mat work;
    int32_t baseWidth = 0;
    int32_t baseHeight = 0;

    // Level i is (width >> i) by (height >> i); the count is kept within 1 to 10.
    void Allocate(int32_t width, int32_t height, int32_t levels);
    // Fills every level from the frame, read with the step frame width / base
    // width in both directions. A frame narrower than the base, or too low for
    // the step, is refused (false) and the levels keep their pixels.
    bool Build(const cv::Mat& frame);
    void Release();

    // One reduction step: source (read every step-th pixel of every step-th row,
    // over width x height read pixels) into destination (width / 2 x height / 2).
    static void Reduce(const cv::Mat& source, int32_t step, int32_t width, int32_t height, cv::Mat& work,
                       cv::Mat& destination);
};

}  // namespace ZE
