/*
 * Smooths and differentiates images with small kernels. The separable filters run a horizontal
 * pass that leaves unscaled sums in a 32-bit temporary, then a vertical pass that combines rows of
 * the temporary and scales them into the destination. The unmasked filters allocate nothing and
 * write through row pointers, so the caller must hand them images that already have the right size
 * and element type. The masked ones create their images and skip the blocks whose mask cells are
 * 0. The difference and box filters read the source directly and need no temporary.
 */
#include "Tracker/ImageProcessing/zeImageFilters.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Tracker/ImageProcessing/zeDebugWindow.h"

namespace ZE {

namespace {

// Horizontal pass of a 3-tap kernel (a, b, c) over every row, interior columns.
template <typename In, typename Acc>
void horizontal3(const cv::Mat& source, cv::Mat& temporary, Acc a, Acc b, Acc c) {
    // x counts elements, not pixels, so the images are taken as single-channel.
    const int width = source.cols;
    // The top and bottom rows are included because vertical3 reads row 0 for output row 1 and the
    // last row for the one before it.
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
            // finish turns the weighted sum into the output type: a rounding shift for bytes, a
            // scale or nothing for floats.
            d[x] = finish(a * up[x] + b * mid[x] + c * down[x]);
        }
    }
}

// The filters' debug view: the destination in a resizable window.
void showFiltered(bool show, const char* title, const cv::Mat& destination) {
    if (show) showDebugWindow(title, destination, ZE_DEBUG_WINDOW_NORMAL);
}

// Which block columns of the cell rows [rowFrom, rowTo] hold a searched cell;
// columns beyond the mask count as searched.
void searchedBlocks(const cv::Mat& cells, int rowFrom, int rowTo, int blockCount, std::vector<uint8_t>& searched) {
    // Clears the flags of the previous row while keeping the vector's capacity, so repeated calls
    // with the same block count do not allocate.
    searched.assign(size_t(blockCount), 0);
    for (int b = 0; b < blockCount; ++b) {
        for (int r = rowFrom; r <= rowTo && !searched[size_t(b)]; ++r) {
            // The two bounds tests must come before the at() call, since the mask may have fewer
            // cells than the image has blocks. The inner loop ends at the first searched cell.
            searched[size_t(b)] = r >= cells.rows || b >= cells.cols || cells.at<uint8_t>(r, b) != 0;
        }
    }
}

// The separable binomial filter of 2R + 1 taps, kept pixels only. The horizontal
// pass covers every pixel that a kept pixel's vertical pass reads.
template <int R>
void smoothMasked(const cv::Mat& source, cv::Mat& destination, cv::Mat& temporary, const zeDOZ_ExclusionMask& mask) {
    static_assert(R == 1 || R == 2, "3 or 5 taps");
    constexpr int32_t taps[2][5] = {{1, 2, 1}, {1, 4, 6, 4, 1}};
    const int32_t* k = taps[R - 1];
    // One pass has a weight sum of 4^R, so both together have 2^(4R): 16 for R = 1 (shift 4,
    // rounding 8) and 256 for R = 2 (shift 8, rounding 128).
    constexpr int finalShift = 4 * R, rounding = 1 << (finalShift - 1);
    const int width = source.cols, height = source.rows, shift = mask.GetLevelShift();
    destination.create(source.size(), CV_8UC1);
    temporary.create(source.size(), CV_32SC1);
    const cv::Mat& cells = mask.GetMask();
    // Rounds up, so a partial block at the right edge is counted: width 100 with shift 3 gives (99
    // >> 3) + 1 = 13 blocks.
    const int blockSize = 1 << shift, blockCount = ((width - 1) >> shift) + 1;
    thread_local std::vector<uint8_t> searched;  // kept between frames
    for (int y = 0; y < height; ++y) {
        // The output rows that read temporary row y, clipped to the interior. With height 10 and R
        // = 2, row 0 serves output row 2 alone and row 9 serves row 7 alone. An image with fewer
        // than 2R + 1 rows makes from > to for every y, so nothing is computed.
        const int from = std::max(y - R, R), to = std::min(y + R, height - R - 1);
        if (from > to) continue;
        // A row near a block boundary can serve kept pixels in the cells on both sides. With shift
        // 3 and R = 2, row 7 serves output rows 5 to 9 and so needs cell rows 0 and 1.
        searchedBlocks(cells, from >> shift, to >> shift, blockCount, searched);
        const uint8_t* s = source.ptr<uint8_t>(y);
        int32_t* t = temporary.ptr<int32_t>(y);
        for (int b = 0; b < blockCount; ++b) {
            if (!searched[size_t(b)]) continue;
            // The columns need no widening as the rows do, because the vertical pass reads
            // straight up and down in column x. Clipping to [R, width - R) keeps s[x + i] inside
            // the row.
            for (int x = std::max(b * blockSize, R); x < std::min((b + 1) * blockSize, width - R); ++x) {
                int32_t sum = 0;
                for (int i = -R; i <= R; ++i) sum += k[i + R] * s[x + i];
                t[x] = sum;
            }
        }
    }
    for (int y = R; y < height - R; ++y) {
        searchedBlocks(cells, y >> shift, y >> shift, blockCount, searched);
        uint8_t* d = destination.ptr<uint8_t>(y);
        for (int b = 0; b < blockCount; ++b) {
            if (!searched[size_t(b)]) continue;
            for (int x = std::max(b * blockSize, R); x < std::min((b + 1) * blockSize, width - R); ++x) {
                int32_t sum = 0;
                // Skipped blocks of the temporary hold old or unset values. They are not read
                // here, because the first pass filled this block in all rows y - R to y + R.
                for (int i = -R; i <= R; ++i) sum += k[i + R] * temporary.ptr<int32_t>(y + i)[x];
                // The largest sum for R = 2 is 255 * 256 + 128 = 65408, which shifts down to 255,
                // so the cast loses nothing.
                d[x] = uint8_t((sum + rounding) >> finalShift);
            }
        }
    }
}

}  // namespace

void smoothMasked3x3(const cv::Mat& source, cv::Mat& destination, cv::Mat& temporary, const zeDOZ_ExclusionMask& mask,
                     bool show) {
    smoothMasked<1>(source, destination, temporary, mask);
    showFiltered(show, "Image Filtered 3x3", destination);
}

void smoothMasked5x5(const cv::Mat& source, cv::Mat& destination, cv::Mat& temporary, const zeDOZ_ExclusionMask& mask,
                     bool show) {
    smoothMasked<2>(source, destination, temporary, mask);
    showFiltered(show, "Image Filtered 5x5", destination);
}

void binomial3x3U8(const cv::Mat& source, cv::Mat& destination, cv::Mat& temporary, bool show) {
    horizontal3<uint8_t, int32_t>(source, temporary, 1, 2, 1);
    // The weights add up to 16, so a flat area of 100 gives (1600 + 8) >> 4 = 100, and 255 stays
    // 255.
    vertical3<int32_t, uint8_t>(temporary, destination, 1, 2, 1, [](int32_t v) { return uint8_t((v + 8) >> 4); });
    showFiltered(show, "Image Filtered 3x3", destination);
}

void binomial3x3F32(const cv::Mat& source, cv::Mat& destination, cv::Mat& temporary, bool show) {
    horizontal3<float, float>(source, temporary, 1.f, 2.f, 1.f);
    vertical3<float, float>(temporary, destination, 1.f, 2.f, 1.f, [](float v) { return v * 0.0625f; });
    showFiltered(show, "Image Filtered 3x3", destination);
}

void sobelAcross(const cv::Mat& source, cv::Mat& destination, cv::Mat& temporary, bool show) {
    // Right minus left, smoothed down the columns by the second pass. A ramp that rises by 1 per
    // column gives 2 * 4 = 8.
    horizontal3<float, float>(source, temporary, -1.f, 0.f, 1.f);
    vertical3<float, float>(temporary, destination, 1.f, 2.f, 1.f, [](float v) { return v; });
    showFiltered(show, "SobelH3x3", destination);
}

void sobelDown(const cv::Mat& source, cv::Mat& destination, cv::Mat& temporary, bool show) {
    horizontal3<float, float>(source, temporary, 1.f, 2.f, 1.f);
    // Lower row minus upper row, so the result is positive where the values grow downwards, the
    // opposite sign to differenceDown.
    vertical3<float, float>(temporary, destination, -1.f, 0.f, 1.f, [](float v) { return v; });
    showFiltered(show, "SobelV3x3", destination);
}

void binomial5x5U8(const cv::Mat& source, cv::Mat& destination, cv::Mat& temporary, bool show) {
    const int width = source.cols;
    for (int y = 0; y < source.rows; ++y) {
        const uint8_t* __restrict s = source.ptr<uint8_t>(y);
        int32_t* __restrict t = temporary.ptr<int32_t>(y);
        // The same two passes as above with five taps written out; both leave a two-pixel border
        // untouched.
        for (int x = 2; x < width - 2; ++x) {
            t[x] = s[x - 2] + 4 * s[x - 1] + 6 * s[x] + 4 * s[x + 1] + s[x + 2];
        }
    }
    for (int y = 2; y < source.rows - 2; ++y) {
        // Rows y - 2 to y + 2 of the temporary, with r[2] the centre row.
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
    // No vertical neighbours are read, so the first and last rows are written too; the outer
    // columns alone keep their old values.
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
            // Upper minus lower: positive where the values fall towards the bottom.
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
    // i indexes floats rather than pixels, and neighbours of the same channel lie `channels`
    // apart. Five columns of 3 channels give i from 3 to 11, which is pixels 1 to 3.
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
