#include "Tracker/ImageProcessing/zeImageFilters.h"

#include <cstdint>

#include "Tracker/ImageProcessing/zeDebugWindow.h"

namespace ZE {

namespace {

// Horizontal pass of a 3-tap kernel (a, b, c) over every row, interior columns.
template <typename In, typename Acc>
void horizontal3(const cv::Mat& source, cv::Mat& temporary, Acc a, Acc b, Acc c) {
    const int width = source.cols;
    for (int y = 0; y < source.rows; ++y) {
        const In* __restrict s = source.ptr<In>(y);
        Acc* __restrict t = temporary.ptr<Acc>(y);
        for (int x = 1; x < width - 1; ++x) {
            t[x] = a * Acc(s[x - 1]) + b * Acc(s[x]) + c * Acc(s[x + 1]);
        }
    }
}

// Vertical pass of a 3-tap kernel over the interior rows and columns.
template <typename Acc, typename Out, typename Finish>
void vertical3(const cv::Mat& temporary, cv::Mat& destination, Acc a, Acc b, Acc c, Finish finish) {
    const int width = temporary.cols;
    for (int y = 1; y < temporary.rows - 1; ++y) {
        const Acc* __restrict up = temporary.ptr<Acc>(y - 1);
        const Acc* __restrict mid = temporary.ptr<Acc>(y);
        const Acc* __restrict down = temporary.ptr<Acc>(y + 1);
        Out* __restrict d = destination.ptr<Out>(y);
        for (int x = 1; x < width - 1; ++x) {
            d[x] = finish(a * up[x] + b * mid[x] + c * down[x]);
        }
    }
}

// The filters' debug view: the destination in a resizable window.
void showFiltered(bool show, const char* title, const cv::Mat& destination) {
    if (show) showDebugWindow(title, destination, ZE_DEBUG_WINDOW_NORMAL);
}

}  // namespace

void binomial3x3U8(const cv::Mat& source, cv::Mat& destination, cv::Mat& temporary, bool show) {
    horizontal3<uint8_t, int32_t>(source, temporary, 1, 2, 1);
    vertical3<int32_t, uint8_t>(temporary, destination, 1, 2, 1, [](int32_t v) { return uint8_t((v + 8) >> 4); });
    showFiltered(show, "Image Filtered 3x3", destination);
}

void binomial3x3F32(const cv::Mat& source, cv::Mat& destination, cv::Mat& temporary, bool show) {
    horizontal3<float, float>(source, temporary, 1.f, 2.f, 1.f);
    vertical3<float, float>(temporary, destination, 1.f, 2.f, 1.f, [](float v) { return v * 0.0625f; });
    showFiltered(show, "Image Filtered 3x3", destination);
}

void sobelAcross(const cv::Mat& source, cv::Mat& destination, cv::Mat& temporary, bool show) {
    horizontal3<float, float>(source, temporary, -1.f, 0.f, 1.f);
    vertical3<float, float>(temporary, destination, 1.f, 2.f, 1.f, [](float v) { return v; });
    showFiltered(show, "SobelH3x3", destination);
}

void sobelDown(const cv::Mat& source, cv::Mat& destination, cv::Mat& temporary, bool show) {
    horizontal3<float, float>(source, temporary, 1.f, 2.f, 1.f);
    vertical3<float, float>(temporary, destination, -1.f, 0.f, 1.f, [](float v) { return v; });
    showFiltered(show, "SobelV3x3", destination);
}

void binomial5x5U8(const cv::Mat& source, cv::Mat& destination, cv::Mat& temporary, bool show) {
    const int width = source.cols;
    for (int y = 0; y < source.rows; ++y) {
        const uint8_t* __restrict s = source.ptr<uint8_t>(y);
        int32_t* __restrict t = temporary.ptr<int32_t>(y);
        for (int x = 2; x < width - 2; ++x) {
            t[x] = s[x - 2] + 4 * s[x - 1] + 6 * s[x] + 4 * s[x + 1] + s[x + 2];
        }
    }
    for (int y = 2; y < source.rows - 2; ++y) {
        const int32_t* r[5];
        for (int k = 0; k < 5; ++k) {
            r[k] = temporary.ptr<int32_t>(y - 2 + k);
        }
        uint8_t* __restrict d = destination.ptr<uint8_t>(y);
        for (int x = 2; x < width - 2; ++x) {
            d[x] = uint8_t((r[0][x] + 4 * r[1][x] + 6 * r[2][x] + 4 * r[3][x] + r[4][x] + 128) >> 8);
        }
    }
    showFiltered(show, "Image Filtered 5x5", destination);
}

void differenceAcross(const cv::Mat& source, cv::Mat& destination, bool show) {
    for (int y = 0; y < source.rows; ++y) {
        const float* __restrict s = source.ptr<float>(y);
        float* __restrict d = destination.ptr<float>(y);
        for (int x = 1; x < source.cols - 1; ++x) {
            d[x] = s[x + 1] - s[x - 1];
        }
    }
    showFiltered(show, "Image Filtered 3x3", destination);
}

void differenceDown(const cv::Mat& source, cv::Mat& destination, bool show) {
    for (int y = 1; y < source.rows - 1; ++y) {
        const float* __restrict up = source.ptr<float>(y - 1);
        const float* __restrict down = source.ptr<float>(y + 1);
        float* __restrict d = destination.ptr<float>(y);
        for (int x = 1; x < source.cols - 1; ++x) {
            d[x] = up[x] - down[x];
        }
    }
    showFiltered(show, "Image Filtered 3x3", destination);
}

void boxSum3x3(const cv::Mat& source, cv::Mat& destination) {
    const int channels = source.channels();
    if (channels < 1 || channels > 3) {
        return;
    }
    const int end = (source.cols - 1) * channels;
    for (int y = 1; y < source.rows - 1; ++y) {
        const float* __restrict up = source.ptr<float>(y - 1);
        const float* __restrict mid = source.ptr<float>(y);
        const float* __restrict down = source.ptr<float>(y + 1);
        float* __restrict d = destination.ptr<float>(y);
        for (int i = channels; i < end; ++i) {
            d[i] = (up[i - channels] + up[i] + up[i + channels]) + (mid[i - channels] + mid[i] + mid[i + channels]) +
                   (down[i - channels] + down[i] + down[i + channels]);
        }
    }
}

}  // namespace ZE
