/*
 * Turns an icon file into rows of packed 32-bit pixels for a window icon. The loaded picture is
 * checked, brought to four channels within the size limit by iconPicture, then packed pixel by
 * pixel. An empty path gives the built-in icon without a message, an unusable file gives it with a
 * warning.
 */
#include "src/moxWindowIcon.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "Coeur/Base/zeString.h"
#include "Coeur/Image/zeImageManager.h"
#include "Coeur/Log/zeLogManager.h"

namespace MOX {

namespace {

const int kAsStored = -1;

moxsWindowIcon builtinIcon() {
    moxsWindowIcon icon;
    icon.width = kBuiltinWindowIconSize;
    icon.height = kBuiltinWindowIconSize;
    icon.pixels.assign(std::begin(kBuiltinWindowIcon), std::end(kBuiltinWindowIcon));
    return icon;
}

// Any 8-bit grey, BGR or BGRA picture as BGRA, at most kLargestWindowIcon on a side.
cv::Mat iconPicture(const cv::Mat& loaded) {
    cv::Mat bgra;
    if (loaded.channels() == 1)
        cv::cvtColor(loaded, bgra, cv::COLOR_GRAY2BGRA);
    else if (loaded.channels() == 3)
        cv::cvtColor(loaded, bgra, cv::COLOR_BGR2BGRA);
    else
        bgra = loaded;
    const int largest = std::max(bgra.cols, bgra.rows);
    if (largest <= kLargestWindowIcon) return bgra;
    const double scale = static_cast<double>(kLargestWindowIcon) / largest;
    cv::Mat scaled;
    // The casts round down, so the short side of a very thin picture could become 0, which
    // cv::resize rejects; it is kept at 1 or more.
    cv::resize(bgra, scaled, cv::Size(std::max(1, static_cast<int>(bgra.cols * scale)),
                                      std::max(1, static_cast<int>(bgra.rows * scale))),
               0, 0, cv::INTER_AREA);
    return scaled;
}

}  // namespace

moxsWindowIcon loadWindowIcon(const std::wstring& iconPath) {
    if (iconPath.empty()) return builtinIcon();
    cv::Mat loaded;
    // iconPicture takes whatever has neither 1 nor 3 channels as BGRA, and the loop below reads
    // four bytes a pixel, so other depths and channel counts must stop here.
    if (!ZE::loadImage(iconPath, loaded, kAsStored) || loaded.empty() || loaded.depth() != CV_8U ||
        (loaded.channels() != 1 && loaded.channels() != 3 && loaded.channels() != 4)) {
        ZE_LOG_WARNING("The window icon %s cannot be read: the built-in icon is used",
                       ZE::wideToUtf8(iconPath).c_str());
        return builtinIcon();
    }
    const cv::Mat picture = iconPicture(loaded);
    moxsWindowIcon icon;
    icon.width = picture.cols;
    icon.height = picture.rows;
    icon.pixels.reserve(static_cast<size_t>(picture.cols) * picture.rows);
    for (int y = 0; y < picture.rows; ++y) {
        const cv::Vec4b* row = picture.ptr<cv::Vec4b>(y);
        // Packs blue, green, red, alpha bytes as 0xAARRGGBB: 1, 2, 3, 255 become 0xFF030201.
        for (int x = 0; x < picture.cols; ++x)
            icon.pixels.push_back((std::uint32_t(row[x][3]) << 24) | (std::uint32_t(row[x][2]) << 16) |
                                  (std::uint32_t(row[x][1]) << 8) | std::uint32_t(row[x][0]));
    }
    return icon;
}

}  // namespace MOX
