/*
 * Finds the dominant gradient direction around an image point and cuts a square patch turned by
 * it. The constructor prepares three tables once: gradient to direction, turned sample offsets per
 * level and direction, and bell-shaped weights. An estimate clears the histogram, adds weighted
 * votes from the window's pixels and takes the strongest bin, which then selects the offset table
 * the cut reads through. The histogram is a member that the estimates overwrite, so one object
 * cannot run two estimates at the same time, whereas the cuts leave the object unchanged.
 */
#include "Tracker/Common/Viewsets/keypoint_orientation_corrector.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

namespace ZE {

// Shared by all correctors, so setting it switches rotate_patch_by_angle for every instance;
// rotate_patch and correct_patch ignore it.
bool keypoint_orientation_corrector::subpixel_rotation = false;

namespace {

// The depth numbers of OpenCV 1.0 images, by which the depths are reported.
int32_t depth_number(int32_t depth) {
    // The sign bit marks signed depths, so they print as negative numbers: CV_16S gives
    // 0x80000010, which is -2147483632.
    constexpr uint32_t kSigned = 0x80000000u;
    switch (depth) {
        case CV_8U: return 8;
        case CV_8S: return int32_t(kSigned | 8u);
        case CV_16U: return 16;
        case CV_16S: return int32_t(kSigned | 16u);
        case CV_32S: return int32_t(kSigned | 32u);
        case CV_32F: return 32;
        case CV_64F: return 64;
        default: return depth;
    }
}

// Copies sample i of the patch from source sample base + offsets[i] when that
// one lies inside the source's count samples, as all do when inside is set.
template <typename Sample>
void gather(const Sample* source, int64_t count, int64_t base, const int32_t* offsets, bool inside, cv::Mat& patch) {
    const int32_t side = patch.cols;
    for (int32_t r = 0; r < patch.rows; ++r) {
        Sample* row = patch.ptr<Sample>(r);
        const int32_t* rowOffsets = offsets + r * side;
        // The caller has compared the extreme offsets already, which spares the test per sample.
        if (inside) {
            for (int32_t q = 0; q < side; ++q) row[q] = source[base + rowOffsets[q]];
            continue;
        }
        for (int32_t q = 0; q < side; ++q) {
            const int64_t position = base + rowOffsets[q];
            if (position >= 0 && position < count) {
                row[q] = source[position];
            }
        }
    }
}

}  // namespace

// m_window starts at the patch size; build_weight_mask lowers it if the weights reach zero before
// the patch's edge.
keypoint_orientation_corrector::keypoint_orientation_corrector(int32_t width, int32_t height, int32_t patchSize,
                                                               int32_t levelCount)
    : m_width(width), m_height(height), m_patchSize(patchSize), m_window(patchSize), m_levelCount(levelCount) {
    build_direction_table();
    build_offset_tables();
    build_weight_mask();
}

// Angles count from the negative x axis and go to the nearest multiple of 20 degrees: (1, 0) has d
// = 180, and 180 / 20 + 0.5 = 9.5 gives bin 9.
void keypoint_orientation_corrector::build_direction_table() {
    m_directions.assign(size_t(kTableSide) * kTableSide, 0);
    for (int32_t qy = -256; qy <= 256; ++qy) {
        for (int32_t qx = -256; qx <= 256; ++qx) {
            int16_t direction = -1;
            if (qx != 0 || qy != 0) {
                const float a = float(std::atan2(double(qy), double(qx)));
                // (-1, 0) comes to about 360, clamped to 359; 359 / 20 + 0.5 = 18.45 would be bin
                // 18, which the minimum below brings back to 17.
                const float d = std::clamp(float((a + 3.14159) * 180.0 / 3.14159), 0.0f, 359.0f);
                direction = int16_t(std::min(int32_t(d / 20 + 0.5), kDirectionCount - 1));
            }
            m_directions[index(qx, qy)] = direction;
        }
    }
}

// Each table turns the patch grid about its centre and stores every turned point as one linear
// step from the centre sample. At width 640 and level 1 the stride is 320, so X = 3, Y = 2 becomes
// 643.
void keypoint_orientation_corrector::build_offset_tables() {
    const size_t area = size_t(m_patchSize) * size_t(m_patchSize);
    const float half = float(m_patchSize) * 0.5f;
    m_offsets.assign(size_t(m_levelCount * kDirectionCount), std::vector<int32_t>(area));
    m_offsetBounds.resize(m_offsets.size());
    for (int32_t t = 0; t < m_levelCount * kDirectionCount; ++t) {
        const int32_t stride = m_width >> (t / kDirectionCount);
        const double theta = 2 * (t % kDirectionCount) * 3.14159 / kDirectionCount;
        const float c = float(std::cos(theta)), s = float(std::sin(theta));
        int32_t* offsets = m_offsets[size_t(t)].data();
        for (int32_t r = 0; r < m_patchSize; ++r) {
            for (int32_t q = 0; q < m_patchSize; ++q) {
                const float dx = float(q) - half, dy = float(r) - half;
                const int32_t X = int32_t(c * dx - s * dy + 0.5);
                const int32_t Y = int32_t(s * dx + c * dy + 0.5);
                *offsets++ = X + Y * stride;
            }
        }
        // The two extremes let rotate_patch decide with two comparisons whether a whole patch
        // stays in range.
        const auto bounds = std::minmax_element(m_offsets[size_t(t)].begin(), m_offsets[size_t(t)].end());
        m_offsetBounds[size_t(t)] = {*bounds.first, *bounds.second};
    }
}

// The weights are 100 * exp(-d² / 50) cut to integers, d being the distance from the centre: 100
// at the centre, 1 at distance 15 (from 1.11) and 0 at distance 16 (from 0.598).
void keypoint_orientation_corrector::build_weight_mask() {
    const int32_t centre = m_patchSize / 2;
    m_weights.create(m_patchSize, m_patchSize, CV_32SC1);
    for (int32_t r = 0; r < m_patchSize; ++r) {
        for (int32_t q = 0; q < m_patchSize; ++q) {
            const int32_t dr = r - centre, dq = q - centre;
            const float squared = float(dr * dr + dq * dq);
            const float quotient = -squared / 50;
            const float gauss = float(std::exp(double(quotient)));
            m_weights.at<int32_t>(r, q) = int32_t(gauss * 100);
        }
    }
    m_weightSpans.assign(size_t(m_patchSize), cv::Range(0, 0));
    for (int32_t r = 0; r < m_patchSize; ++r) {
        const int32_t* row = m_weights.ptr<int32_t>(r);
        // In a patch of 32, row 1 has weights in columns 14 to 18, so first = 14 and last = 19;
        // these 5 columns are widened to 8 and the span is 14 to 22, end excluded. A row without
        // weights leaves both at the patch size, an empty span.
        int32_t first = 0, last = m_patchSize;
        while (first < last && row[first] == 0) ++first;
        while (last > first && row[last - 1] == 0) --last;
        // Widened to whole blocks of vote_row where the row allows: zero weights add nothing.
        const int32_t blocks = (last - first + 7) / 8 * 8;
        last = std::min(first + blocks, m_patchSize);
        m_weightSpans[size_t(r)] = cv::Range(std::max(last - blocks, 0), last);
    }
    // Along the centre row the weight first vanishes 16 columns out, which makes the window 32; a
    // patch of 32 or less does not reach that far and keeps its own size.
    for (int32_t q = centre + 1; q < m_patchSize; ++q) {
        if (m_weights.at<int32_t>(centre, q) == 0) {
            m_window = 2 * (q - centre);
            break;
        }
    }
}

// A gradient of (40, -12) has the quarters (10, -3) and direction 8; with weight 100 it adds 100 *
// (100 + 9) = 10900 to m_votes[9].
void keypoint_orientation_corrector::vote(int32_t weight, int16_t gx, int16_t gy) {
    // Without a branch: a zero weight adds nothing, and the quarter gradient
    // (0, 0), whose direction is -1, adds nothing to the sink before bin 0.
    const int32_t qx = gx >> 2, qy = gy >> 2;
    // Only the lookup is clamped, to stay inside the table; the strength below uses the full
    // quarters.
    const int32_t direction = m_directions[index(std::clamp(qx, -kQuarterLimit, kQuarterLimit),
                                                 std::clamp(qy, -kQuarterLimit, kQuarterLimit))];
    m_votes[direction + 1] += int64_t(weight) * (qx * qx + qy * qy);
}

void keypoint_orientation_corrector::vote_row(const int32_t* weights, const int16_t* gx, const int16_t* gy,
                                              int32_t begin, int32_t end) {
    int32_t j = begin;
#if CV_SIMD128
    // Eight pixels at a time: the table index and the squared quarter gradient
    // (below 2^31 for any 16-bit gradient), then the votes one by one.
    const cv::v_int16x8 upper = cv::v_setall_s16(kQuarterLimit), lower = cv::v_setall_s16(-kQuarterLimit);
    // Each 32-bit lane holds the pair (513, 1), so its dot product with (qy, qx) is qy * 513 + qx;
    // adding index(0, 0) = 131584 gives index(qx, qy).
    const cv::v_int16x8 rowAndColumn = cv::v_reinterpret_as_s16(cv::v_setall_u32((1u << 16) | uint32_t(kTableSide)));
    const cv::v_int32x4 centre = cv::v_setall_s32(int32_t(index(0, 0)));
    int32_t indices[8], squares[8];
    for (; j + 8 <= end; j += 8) {
        const cv::v_int16x8 qx = cv::v_load(gx + j) >> 2, qy = cv::v_load(gy + j) >> 2;
        cv::v_int16x8 low, high;
        cv::v_zip(qx, qy, low, high);
        cv::v_store(squares, cv::v_dotprod(low, low));
        cv::v_store(squares + 4, cv::v_dotprod(high, high));
        cv::v_zip(cv::v_min(cv::v_max(qy, lower), upper), cv::v_min(cv::v_max(qx, lower), upper), low, high);
        cv::v_store(indices, cv::v_dotprod(low, rowAndColumn) + centre);
        cv::v_store(indices + 4, cv::v_dotprod(high, rowAndColumn) + centre);
        // Several of the eight pixels may share a bin, so the additions must follow one another.
        for (int32_t k = 0; k < 8; ++k) {
            m_votes[m_directions[size_t(indices[k])] + 1] += int64_t(weights[j + k]) * squares[k];
        }
    }
#endif
    for (; j < end; ++j) vote(weights[j], gx[j], gy[j]);
}

void keypoint_orientation_corrector::clear_histogram() { std::fill(std::begin(m_votes), std::end(m_votes), 0); }

// Skips the sink at m_votes[0]. Of equal bins the lowest wins, so a histogram without votes gives
// direction 0.
int32_t keypoint_orientation_corrector::strongest_bin() const {
    const int64_t* bins = m_votes + 1;
    return int32_t(std::max_element(bins, bins + kDirectionCount) - bins);
}

int32_t keypoint_orientation_corrector::estimate_orientation_bin(const cv::Mat& dx, const cv::Mat& dy, int32_t x,
                                                                 int32_t y) {
    clear_histogram();
    const int32_t h = m_window / 2;
    // The window rows and columns that lie inside the gradient images.
    const int32_t iBegin = std::max(0, h - y), iEnd = std::min(2 * h, dx.rows - y + h);
    const int32_t jBegin = std::max(0, h - x), jEnd = std::min(2 * h, dx.cols - x + h);
    for (int32_t i = iBegin; i < iEnd; ++i) {
        // Pixels of weight 0 add nothing.
        const cv::Range& span = m_weightSpans[size_t(i)];
        const int16_t* gx = dx.ptr<int16_t>(y - h + i) + (x - h);
        const int16_t* gy = dy.ptr<int16_t>(y - h + i) + (x - h);
        // Cut to the image, the range may be empty or no multiple of eight; vote_row copes with
        // both.
        vote_row(m_weights.ptr<int32_t>(i), gx, gy, std::max(jBegin, span.start), std::min(jEnd, span.end));
    }
    return strongest_bin();
}

// Visits the window as a checkerboard: columns at an even distance from x in even mask rows, at an
// odd distance in odd ones.
int32_t keypoint_orientation_corrector::estimate_orientation_bin_sparse(const cv::Mat& dx, const cv::Mat& dy,
                                                                        int32_t x, int32_t y) {
    clear_histogram();
    const int32_t h = m_window / 2;
    const int32_t iBegin = std::max(0, h - y), iEnd = std::min(2 * h, dx.rows - y + h);
    for (int32_t i = iBegin; i < iEnd; ++i) {
        const int32_t* weights = m_weights.ptr<int32_t>(i) + h;  // by j, the column relative to x
        const int16_t* gx = dx.ptr<int16_t>(y - h + i) + x;
        const int16_t* gy = dy.ptr<int16_t>(y - h + i) + x;
        const int32_t first = i % 2;
        // The weights fall from the mask's centre column outwards, so where h is that column, the
        // first zero ends the row's share.
        for (int32_t j = first; j < h && weights[j] != 0; j += 2) {
            if (x + j < dx.cols) {
                vote(weights[j], gx[j], gy[j]);
            }
        }
        // first - 2 is the nearest column of the same parity on the left, -2 or -1, so no pixel
        // votes twice.
        for (int32_t j = first - 2; j >= -h && weights[j] != 0; j -= 2) {
            if (x + j >= 0) {
                vote(weights[j], gx[j], gy[j]);
            }
        }
    }
    return strongest_bin();
}

float keypoint_orientation_corrector::estimate_orientation(const cv::Mat& levelImage, int32_t x, int32_t y,
                                                           const cv::Mat& dx, const cv::Mat& dy) {
    (void)levelImage;
    return float(estimate_orientation_bin(dx, dy, x, y) * (2 * 3.14159012f) / kDirectionCount);
}

void keypoint_orientation_corrector::rotate_patch(const cv::Mat& image, int32_t x, int32_t y, cv::Mat& patch,
                                                  int32_t direction, int32_t level) const {
    // The caller chooses the depth through the patch passed in. On a mismatch the patch stays
    // untouched, and only the error stream tells of it.
    const int32_t sourceDepth = image.depth(), patchDepth = patch.depth();
    if (sourceDepth != patchDepth || (sourceDepth != CV_8U && sourceDepth != CV_16S)) {
        std::cerr << "keypoint_orientation_corrector::rotate_patch invalid depths" << std::endl;
        std::cerr << "depth 1 = " << depth_number(sourceDepth) << std::endl;
        std::cerr << "depth 2 = " << depth_number(patchDepth) << std::endl;
        return;
    }
    if (patch.rows != m_patchSize || patch.cols != m_patchSize || patch.channels() != 1) {
        // create does not fill the samples, so a patch that may reach out of range needs its size
        // and background set beforehand.
        patch.create(m_patchSize, m_patchSize, patchDepth);
    }
    // base follows the image's own row length, the offsets follow m_width >> level; the rows line
    // up only when the two are equal.
    const int64_t rowSamples = int64_t(image.step / image.elemSize1());
    const int64_t count = rowSamples * image.rows;
    const int64_t base = x + int64_t(y) * rowSamples;
    const size_t t = size_t(level * kDirectionCount + direction);
    const int32_t* table = m_offsets[t].data();
    const bool inside = base + m_offsetBounds[t].first >= 0 && base + m_offsetBounds[t].second < count;
    if (sourceDepth == CV_8U) {
        gather(image.ptr<uint8_t>(), count, base, table, inside, patch);
    } else {
        gather(image.ptr<int16_t>(), count, base, table, inside, patch);
    }
}

int32_t keypoint_orientation_corrector::rotate_patch_by_angle(const cv::Mat& image, float x, float y, cv::Mat& patch,
                                                              float angle, int32_t level) const {
    // This path ignores level: x and y are coordinates in the given image.
    if (subpixel_rotation) {
        rotate_patch_subpixel(image, x, y, patch, angle);
        return 0;
    }
    // Cuts down to a whole direction: an angle of 1 gives 18 / 6.28318 = 2.86, hence 2. Negative
    // angles end at 0, those beyond a full turn at 17.
    const int32_t direction = std::clamp(int32_t(angle * kDirectionCount / 6.28318), 0, kDirectionCount - 1);
    rotate_patch(image, int32_t(x + 0.5), int32_t(y + 0.5), patch, direction, level);
    return 0;
}

void keypoint_orientation_corrector::rotate_patch_subpixel(const cv::Mat& image, float x, float y, cv::Mat& patch,
                                                           float angle) {
    // Negating the angle gives the map the same sense of rotation as the offset tables: cos * q -
    // sin * r, sin * q + cos * r.
    const float c = float(std::cos(-angle)), s = float(std::sin(-angle));
    // Quadrangle sampling: patch pixel (q, r) reads the source at
    // M (q - (w - 1) / 2, r - (h - 1) / 2, 1).
    const float qc = (patch.cols - 1) * 0.5f, rc = (patch.rows - 1) * 0.5f;
    // The last column makes the patch centre (qc, rc) land exactly on (x, y).
    const cv::Matx23f map(c, s, x - c * qc - s * rc,  //
                          -s, c, y + s * qc - c * rc);
    // The flag says that the matrix already leads from patch to source; without it OpenCV would
    // invert it. The size is taken from patch, which must therefore be allocated before the call.
    cv::warpAffine(image, patch, map, patch.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
}

// image, dx and dy must belong to the same level, with x and y in its pixels, as one point serves
// both the estimate and the cut.
int32_t keypoint_orientation_corrector::correct_patch(const cv::Mat& image, int32_t x, int32_t y, cv::Mat& patch,
                                                      const cv::Mat& dx, const cv::Mat& dy, int32_t level) {
    const int32_t direction = estimate_orientation_bin(dx, dy, x, y);
    rotate_patch(image, x, y, patch, direction, level);
    return direction;
}

void keypoint_orientation_corrector::compute_gradients(const cv::Mat& image, cv::Mat& dx, cv::Mat& dy) {
    // For 8-bit images these differences lie within -255 to 255 and their quarters within -64 to
    // 63, so the clamp in vote does not touch them.
    cv::Sobel(image, dx, CV_16S, 1, 0, 1);
    cv::Sobel(image, dy, CV_16S, 0, 1, 1);
}

}  // namespace ZE
