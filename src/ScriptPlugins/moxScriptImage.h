#pragma once
// The image of a script image object: the core holder with its whole picture,
// and the region of interest that limits the operations on it. Depths reach
// scripts as the image library's depth codes: 8, 16, 32 and 64 (unsigned
// integers and floats), 0x80000008, 0x80000010 and 0x80000020 (signed).

#include <cstdint>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

#include "Coeur/Image/zeImage.h"

namespace MOX {

constexpr std::int32_t kImageDepth8U = 8;
constexpr std::int32_t kImageDepth16U = 16;
constexpr std::int32_t kImageDepth32F = 32;
constexpr std::int32_t kImageDepth64F = 64;
constexpr std::int32_t kImageDepth8S = std::int32_t(0x80000008u);
constexpr std::int32_t kImageDepth16S = std::int32_t(0x80000010u);
constexpr std::int32_t kImageDepth32S = std::int32_t(0x80000020u);

// The most bytes the picture of a script image may take: a script asking for
// more is refused instead of making the player run out of memory.
constexpr std::int64_t kMaxScriptImageBytes = std::int64_t(1) << 28;

// openCVDepthOf's answer for a code that names no depth.
const int kNoOpenCVDepth = -1;
// The OpenCV depth of a depth code; kNoOpenCVDepth for a code that names none.
int openCVDepthOf(std::int32_t depthCode);

class moxcScriptImage {
public:
    // The empty image: 0 x 0, depth 8, one channel, no pixels.
    moxcScriptImage();

    // An owned image of zeros, replacing the picture and dropping the region;
    // false (nothing changed) for a size below 1, a depth code that names no
    // depth, a channel count outside 1 to 4, more than kMaxScriptImageBytes,
    // or pixels that cannot be had.
    bool create(int width, int height, std::int32_t depthCode, int channels);
    // An owned copy of the other's picture and region.
    bool copyFrom(const moxcScriptImage& other);
    // A one-channel grey copy of the other's whole picture (three channels read
    // as RGB, four as RGBA), of its depth; no region. False (nothing changed)
    // for a two-channel picture.
    bool copyGreyFrom(const moxcScriptImage& other);

    int width() const { return m_holder.image.cols; }
    int height() const { return m_holder.image.rows; }
    std::int32_t depthCode() const;
    int channels() const { return m_holder.image.channels(); }

    // The whole picture, whatever the region.
    const cv::Mat& whole() const { return m_holder.image; }
    // The region, or the whole picture without one.
    cv::Mat view() const;
    // The view as the image library's array header, for its C functions; it
    // points into the picture and lives no longer than it. An image without
    // pixels gives a header the library refuses.
    CvMat array() const;

    // The picture replaced by an owned 8-bit three-channel one whose rows are
    // exactly 3 x width bytes; no region.
    void createPackedRgb(int width, int height);
    // The picture replaced by an owned copy of the source; no region.
    bool assignCopy(const cv::Mat& source);

    // The rectangle clipped to the picture, as the region (an empty one when
    // nothing is left of it).
    void setRegion(cv::Rect rectangle);
    void resetRegion() { m_hasRegion = false; }
    bool hasRegion() const { return m_hasRegion; }
    // The region, or the whole picture's rectangle.
    cv::Rect region() const;

private:
    ZE::zesImage m_holder;
    cv::Rect m_region;
    bool m_hasRegion = false;
};

}  // namespace MOX
