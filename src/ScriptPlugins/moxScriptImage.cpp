/*
 * Keeps a picture together with an optional rectangle that narrows what view() and array() expose.
 * The operations that can be refused run inside callOpenCV and change the region only after
 * success. Replacing the picture drops the region, because it was clipped to the old size;
 * copyFrom is the exception and takes the other image's region along with its pixels.
 */
#include "src/ScriptPlugins/moxScriptImage.h"

#include <algorithm>

#include "src/ScriptPlugins/moxOpenCVCall.h"

namespace MOX {

namespace {

struct DepthPair {
    std::int32_t code;
    int depth;
};

constexpr DepthPair kDepths[] = {
    {kImageDepth8U, CV_8U},   {kImageDepth8S, CV_8S},   {kImageDepth16U, CV_16U}, {kImageDepth16S, CV_16S},
    {kImageDepth32S, CV_32S}, {kImageDepth32F, CV_32F}, {kImageDepth64F, CV_64F},
};

}  // namespace

int openCVDepthOf(std::int32_t depthCode) {
    for (const DepthPair& pair : kDepths) {
        if (pair.code == depthCode) return pair.depth;
    }
    return kNoOpenCVDepth;
}

moxcScriptImage::moxcScriptImage() { m_holder.initEmpty(); }

bool moxcScriptImage::create(int width, int height, std::int32_t depthCode, int channels) {
    const int depth = openCVDepthOf(depthCode);
    if (width < 1 || height < 1 || depth < 0 || channels < 1 || channels > 4) return false;
    // The first factor is widened to 64 bits before multiplying: 40000 x 40000 x 4 x 1 is
    // 6400000000, past the int range but still compared correctly and refused.
    if (std::int64_t(width) * height * channels * CV_ELEM_SIZE1(depth) > kMaxScriptImageBytes) return false;
    const bool made = callOpenCV([&] {
        m_holder.createWithDepth(width, height, depth, channels);
        m_holder.image.setTo(cv::Scalar::all(0));
    });
    if (made) m_hasRegion = false;
    return made;
}

bool moxcScriptImage::copyFrom(const moxcScriptImage& other) {
    if (!callOpenCV([&] { m_holder.createClone(other.m_holder.image); })) return false;
    m_region = other.m_region;
    m_hasRegion = other.m_hasRegion;
    return true;
}

bool moxcScriptImage::copyGreyFrom(const moxcScriptImage& other) {
    // Built in a local first, so a refused conversion leaves this picture intact and the other
    // image may be this same object.
    ZE::zesImage grey;
    if (!callOpenCV([&] { grey.copyAsGray(other.m_holder); })) return false;
    m_holder = std::move(grey);
    m_hasRegion = false;
    return true;
}

std::int32_t moxcScriptImage::depthCode() const {
    const int depth = m_holder.image.depth();
    for (const DepthPair& pair : kDepths) {
        if (pair.depth == depth) return pair.code;
    }
    return kImageDepth8U;
}

// The returned Mat shares the pixels, so writing through it changes the picture.
cv::Mat moxcScriptImage::view() const { return m_hasRegion ? m_holder.image(m_region) : m_holder.image; }

CvMat moxcScriptImage::array() const { return cvMat(view()); }

void moxcScriptImage::createPackedRgb(int width, int height) {
    m_holder.createRgb(width, height);
    m_hasRegion = false;
}

bool moxcScriptImage::assignCopy(const cv::Mat& source) {
    if (!callOpenCV([&] { m_holder.copyFrom(source); })) return false;
    m_hasRegion = false;
    return true;
}

void moxcScriptImage::setRegion(cv::Rect rectangle) {
    // In a 100 x 80 picture, a 30 x 20 rectangle at (-10, 70) gets the edges 0, 70, 20 and 80, so
    // the region is 20 x 10 at (0, 70).
    const int left = std::clamp(rectangle.x, 0, width());
    const int top = std::clamp(rectangle.y, 0, height());
    // The far edges in 64 bits: x + width may pass the int range.
    const long long right = std::clamp<long long>((long long)rectangle.x + rectangle.width, left, width());
    const long long bottom = std::clamp<long long>((long long)rectangle.y + rectangle.height, top, height());
    m_region = cv::Rect(left, top, int(right - left), int(bottom - top));
    m_hasRegion = true;
}

cv::Rect moxcScriptImage::region() const {
    return m_hasRegion ? m_region : cv::Rect(0, 0, width(), height());
}

}  // namespace MOX
