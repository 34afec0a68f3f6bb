#pragma once
// Separable 3 x 3 and 5 x 5 filters on row pointers. Each writes the interior
// of the destination only (a border of one pixel for 3-tap filters, two for
// 5-tap filters keeps what the destination held). Destination and temporary
// images are the source's size; the caller keeps them between calls. With
// `show` a filter also shows its destination in its debug window
// ("Image Filtered 3x3", "Image Filtered 5x5", "SobelH3x3", "SobelV3x3").

#include <opencv2/core.hpp>

#include "Tracker/ImageProcessing/zeDOZ_ExclusionMask.h"

namespace ZE {

// 8-bit source and destination, 32-bit signed temporary: (1 2 1 x 1 2 1 sum + 8) >> 4.
void binomial3x3U8(const cv::Mat& source, cv::Mat& destination, cv::Mat& temporary, bool show = false);
// Float source, destination and temporary: the same sum times 1/16.
void binomial3x3F32(const cv::Mat& source, cv::Mat& destination, cv::Mat& temporary, bool show = false);
// 8-bit, 32-bit signed temporary: (1 4 6 4 1 x 1 4 6 4 1 sum + 128) >> 8.
void binomial5x5U8(const cv::Mat& source, cv::Mat& destination, cv::Mat& temporary, bool show = false);
// The binomial filters above on the pixels whose mask cell (y >> shift, x >> shift)
// is not 0; the other pixels keep what the destination held. Pixels beyond the
// mask's cells count as searched. The destination (8 bits) and the temporary
// (32-bit signed) are made at the source's size when they are not.
void smoothMasked3x3(const cv::Mat& source, cv::Mat& destination, cv::Mat& temporary, const zeDOZ_ExclusionMask& mask,
                     bool show = false);
void smoothMasked5x5(const cv::Mat& source, cv::Mat& destination, cv::Mat& temporary, const zeDOZ_ExclusionMask& mask,
                     bool show = false);
// Float: I(x + 1, y) - I(x - 1, y) and I(x, y - 1) - I(x, y + 1).
void differenceAcross(const cv::Mat& source, cv::Mat& destination, bool show = false);
void differenceDown(const cv::Mat& source, cv::Mat& destination, bool show = false);
// Float Sobel filters, unnormalised: the central difference across (down) with
// 1 2 1 smoothing along the other direction; the y derivative grows downwards.
void sobelAcross(const cv::Mat& source, cv::Mat& destination, cv::Mat& temporary, bool show = false);
void sobelDown(const cv::Mat& source, cv::Mat& destination, cv::Mat& temporary, bool show = false);
// Float, 1 to 3 channels: the sum of the 3 x 3 neighbourhood, per channel.
// Other channel counts write nothing.
void boxSum3x3(const cv::Mat& source, cv::Mat& destination);

}  // namespace ZE
