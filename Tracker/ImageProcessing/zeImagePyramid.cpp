/*
 * Ties a base picture to a holder of reduced levels. The holder must be allocated before it is
 * built, since building relies on the sizes stored there.
 */
#include "Tracker/ImageProcessing/zeImagePyramid.h"

#include <cmath>
#include <string>

#include "Tracker/ImageProcessing/zeDebugWindow.h"

namespace ZE {

zecImagePyramid::zecImagePyramid(const cv::Mat& picture, int32_t levels)
    : m_base(picture.clone()), m_levels(std::make_unique<zecPyramidLevels>()) {
    m_levels->Allocate(m_base.cols, m_base.rows, levels);
    m_levels->Build(m_base);
}

void zecImagePyramid::SetImage(const cv::Mat& picture) {
    m_base = picture;
    // The levels keep the size they were allocated with.
    m_levels->Build(m_base);
}

void zecImagePyramid::Build(double width, double height, double levels) {
    auto holder = std::make_unique<zecPyramidLevels>();
    holder->Allocate(int32_t(width), int32_t(height), int32_t(levels));
    // References obtained earlier from GetLevels or GetLevelArray end with the old holder.
    m_levels = std::move(holder);
}

void zecImagePyramid::Show() const {
    showDebugWindow("original image", m_base, ZE_DEBUG_WINDOW_AUTOSIZE);
    for (int32_t i = 1; i <= GetLevelCount(); ++i) {
        showDebugWindow("pyr level " + std::to_string(i - 1), GetLevel(i));
    }
}

}  // namespace ZE
