/*
 * Maps the pixel-format numbers of the configuration to platform memory layouts, going through the
 * format's name. The table search is also the test for whether a capture can deliver a format as
 * it is.
 */
#include "Coeur/Video/zeVideoPixelLayout.h"

#include "Coeur/Image/zeImage.h"

namespace ZE {

// The layout is written only on a match and is otherwise left as the caller had it.
bool videoPixelLayout(int32_t pixelFormat, zePlatform::zePixelLayout& layout) {
    using zePlatform::zePixelLayout;
    const std::string name = pixelFormatName(pixelFormat);
    struct Entry {
        const char* name;
        zePixelLayout layout;
    };
    // Several names share a layout: RGB24 and BGR24 both give Bgr24, as does MJPG, so the layout
    // alone doesn't tell which format was asked for.
    static const Entry kLayouts[] = {
        {"RGB24", zePixelLayout::Bgr24},     {"BGR24", zePixelLayout::Bgr24},     {"MJPG", zePixelLayout::Bgr24},
        {"RGB32", zePixelLayout::Bgra32},    {"BGR32", zePixelLayout::Bgra32},    {"ARGB32", zePixelLayout::Bgra32},
        {"RGB565", zePixelLayout::Rgb565},   {"BGR565", zePixelLayout::Rgb565},   {"GRAY8", zePixelLayout::Gray8},
        {"UYVY422", zePixelLayout::Uyvy422}, {"YUY2", zePixelLayout::Yuyv422},    {"YUYV422", zePixelLayout::Yuyv422},
        {"I420", zePixelLayout::Yuv420p},    {"YUV420P", zePixelLayout::Yuv420p},    {"NV12", zePixelLayout::Nv12},
    };
    for (const Entry& entry : kLayouts) {
        if (name == entry.name) {
            layout = entry.layout;
            return true;
        }
    }
    return false;
}

int32_t deliverablePixelFormat(int32_t pixelFormat) {
    zePlatform::zePixelLayout layout;
    return videoPixelLayout(pixelFormat, layout) ? pixelFormat : pixelFormatFromName("BGR24");
}

}  // namespace ZE
