#pragma once
// A grey picture (level 0, its own copy) with its half-resolution levels.

#include <cmath>
#include <cstdint>
#include <memory>

#include <opencv2/core.hpp>

#include "Tracker/ImageProcessing/zePyramidLevels.h"

namespace ZE {

class zecImagePyramid {
public:
    zecImagePyramid(const cv::Mat& picture, int32_t levels);

    // Level i; 0 gives the base image.
    const cv::Mat& GetLevel(int32_t i) const { return i == 0 ? m_base : m_levels->level[i]; }
    // The reduced levels, level 0 not counted.
    int32_t GetLevelCount() const { return m_levels->levelCount; }
    const zecPyramidLevels& GetLevels() const { return *m_levels; }
    // Takes the picture itself (shared, not copied) as level 0 and recomputes the levels.
    void SetImage(const cv::Mat& picture);
    // A new level holder for that size and count; the levels are not computed.
    void Build(double width, double height, double levels);
    std::array<cv::Mat, zecPyramidLevels::kMaxLevels + 1>& GetLevelArray() { return m_levels->level; }
    // Debug windows: the base image in "original image", reduced level i in
    // "pyr level <i - 1>".
    void Show() const;

private:
    cv::Mat m_base;
    std::unique_ptr<zecPyramidLevels> m_levels;
};

// A coordinate taken from one pyramid level to another (level 0 the largest):
// value * 2^(fromLevel - toLevel), as std::ldexp gives it, without its call in
// the recognisers' inner loops.
inline double scaleBetweenLevels(double value, int32_t fromLevel, int32_t toLevel) {
    const int32_t shift = fromLevel - toLevel;
    if (shift == 0) return value;
    if (shift > 0 && shift < 63) return value * double(uint64_t(1) << shift);
    if (shift < 0 && shift > -63) return value / double(uint64_t(1) << -shift);
    return std::ldexp(value, shift);
}
inline float scaleBetweenLevels(float value, int32_t fromLevel, int32_t toLevel) {
    return float(scaleBetweenLevels(double(value), fromLevel, toLevel));
}

}  // namespace ZE
