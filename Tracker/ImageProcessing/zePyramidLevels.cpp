/*
 * Builds successive half-size versions of an 8-bit grey frame. Allocate fixes the sizes and must
 * run before Build, which reduces the frame into level 1 and then each level into the next. Reduce
 * first writes horizontal 1 2 1 sums for the source rows into the shared 16-bit work image, then
 * combines those rows vertically into rounded bytes. Since the levels share that work image, they
 * have to be computed one after another.
 */
#include "Tracker/ImageProcessing/zePyramidLevels.h"

#include <algorithm>

#include <opencv2/core/hal/intrin.hpp>

namespace ZE {

void zecPyramidLevels::Allocate(int32_t width, int32_t height, int32_t levels) {
    levelCount = std::clamp(levels, 1, kMaxLevels);
    baseWidth = width;
    baseHeight = height;
    // Sized for level 1, the largest reduction; later levels use its top-left part.
    work.create(std::max(height, 1), std::max(width / 2, 1), CV_16UC1);
    for (int32_t i = 1; i <= levelCount; ++i) {
        // The shift matches the halving in Reduce, which also drops an odd last column or row: 101
        // becomes 50.
        level[i] = cv::Mat::zeros(height >> i, width >> i, CV_8UC1);
    }
}

void zecPyramidLevels::Release() {
    for (cv::Mat& image : level) {
        image.release();
    }
    work.release();
}

namespace {

// Row of horizontal sums: column 0 is 2 S(0) + 2 S(1), column j is
// S(2j - 1) + 2 S(2j) + S(2j + 1).
void horizontalRow(const uint8_t* source, int32_t step, int32_t outWidth, uint16_t* out) {
    if (outWidth <= 0) {
        return;
    }
    if (step != 1) {
        // Column 0 has no left neighbour, so weights 2 and 2 keep the total at 4. The largest sum,
        // 4 * 255 = 1020, fits 16 bits.
        out[0] = uint16_t(2 * source[0] + 2 * source[step]);
        for (int32_t j = 1; j < outWidth; ++j) {
            const uint8_t* p = source + 2 * j * step;
            out[j] = uint16_t(p[-step] + 2 * p[0] + p[step]);
        }
        return;
    }
    out[0] = uint16_t(2 * source[0] + 2 * source[1]);
    int32_t j = 1;
#if CV_SIMD
    constexpr int32_t lanes = cv::v_uint8::nlanes;
    // Reads up to byte 2 j + 2 lanes of the row, which must lie below 2 outWidth.
    for (; j + lanes <= outWidth; j += lanes) {
        cv::v_uint8 left, centre, dummy, right;
        // Loading from the odd byte 2j - 1 splits the row into left neighbours and centres; the
        // load one byte later supplies the right neighbours.
        cv::v_load_deinterleave(source + 2 * j - 1, left, centre);
        cv::v_load_deinterleave(source + 2 * j, dummy, right);
        cv::v_uint16 l0, l1, c0, c1, r0, r1;
        cv::v_expand(left, l0, l1);
        cv::v_expand(centre, c0, c1);
        cv::v_expand(right, r0, r1);
        cv::v_store(out + j, l0 + (c0 << 1) + r0);
        cv::v_store(out + j + lanes / 2, l1 + (c1 << 1) + r1);
    }
    cv::vx_cleanup();
#endif
    for (; j < outWidth; ++j) {
        const uint8_t* p = source + 2 * j;
        out[j] = uint16_t(p[-1] + 2 * p[0] + p[1]);
    }
}

// (a + 2 b + c + 8) >> 4, or (2 a + 2 b + 8) >> 4 when c is null.
void verticalRow(const uint16_t* a, const uint16_t* b, const uint16_t* c, int32_t width, uint8_t* out) {
    int32_t x = 0;
#if CV_SIMD
    constexpr int32_t lanes = cv::v_uint16::nlanes;
    for (; x + 2 * lanes <= width; x += 2 * lanes) {
        cv::v_uint16 s0, s1;
        if (c != nullptr) {
            s0 = cv::vx_load(a + x) + (cv::vx_load(b + x) << 1) + cv::vx_load(c + x);
            s1 = cv::vx_load(a + x + lanes) + (cv::vx_load(b + x + lanes) << 1) + cv::vx_load(c + x + lanes);
        } else {
            s0 = (cv::vx_load(a + x) + cv::vx_load(b + x)) << 1;
            s1 = (cv::vx_load(a + x + lanes) + cv::vx_load(b + x + lanes)) << 1;
        }
        // Adds 8 before shifting, as the scalar loop below does, so both paths give the same
        // bytes.
        cv::v_store(out + x, cv::v_rshr_pack<4>(s0, s1));
    }
    cv::vx_cleanup();
#endif
    for (; x < width; ++x) {
        const int32_t sum = c != nullptr ? a[x] + 2 * b[x] + c[x] : 2 * a[x] + 2 * b[x];
        out[x] = uint8_t((sum + 8) >> 4);
    }
}

}  // namespace

void zecPyramidLevels::Reduce(const cv::Mat& source, int32_t step, int32_t width, int32_t height, cv::Mat& work,
                              cv::Mat& destination) {
    const int32_t outWidth = width / 2;
    const int32_t outHeight = height / 2;
    // A source less than two pixels wide or high writes nothing, so the destination keeps its
    // contents.
    if (outWidth <= 0 || outHeight <= 0) {
        return;
    }
    for (int32_t r = 0; r < height; ++r) {
        horizontalRow(source.ptr<uint8_t>(r * step), step, outWidth, work.ptr<uint16_t>(r));
    }
    const auto row = [&work](int32_t r) { return work.ptr<uint16_t>(r); };
    verticalRow(row(0), row(1), nullptr, outWidth, destination.ptr<uint8_t>(0));
    for (int32_t k = 1; k <= outHeight - 2; ++k) {
        verticalRow(row(2 * k - 1), row(2 * k), row(2 * k + 1), outWidth, destination.ptr<uint8_t>(k));
    }
    // The last output row takes the last two source rows. For height 8, k = 1 and 2 read rows 1 to
    // 3 and 3 to 5, and this call reads rows 6 and 7.
    if (outHeight >= 2) {
        verticalRow(row(height - 2), row(height - 1), nullptr, outWidth, destination.ptr<uint8_t>(outHeight - 1));
    }
}

bool zecPyramidLevels::Build(const cv::Mat& frame) {
    if (baseWidth <= 0 || frame.type() != CV_8UC1) {
        return false;
    }
    // A frame larger than the base size is sampled at every step-th pixel: 1280 columns for a base
    // width of 640 give step 2.
    const int32_t step = frame.cols / baseWidth;
    // Row (baseHeight - 1) * step is the last one read, so a base height of 480 at step 2 needs
    // 959 rows. A refused frame leaves the levels unchanged.
    if (step < 1 || frame.rows < (baseHeight - 1) * step + 1) {
        return false;
    }
    Reduce(frame, step, baseWidth, baseHeight, work, level[1]);
    for (int32_t i = 2; i <= levelCount; ++i) {
        Reduce(level[i - 1], 1, level[i - 1].cols, level[i - 1].rows, work, level[i]);
    }
    return true;
}

}  // namespace ZE
