#pragma once
// Makes keypoint patches independent of the image's rotation: the dominant
// gradient direction around a point, quantised to 18 directions of 20 degrees,
// and the square patch around the point cut turned by that direction.
//
// The sample offsets of the turned patches are computed once per direction and
// pyramid level for the rows of continuous 8-bit level images (a row stride
// equal to the level width, as the pyramids of pyramid_image.h have); level k
// is (width >> k) x (height >> k).

#include <cstdint>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

namespace ZE {

class keypoint_orientation_corrector {
public:
    static constexpr int32_t kDirectionCount = 18;
    // Quarter gradients are looked up in [-kQuarterLimit, kQuarterLimit].
    static constexpr int32_t kQuarterLimit = 255;

    // Off: rotate_patch_by_angle cuts through the offset tables.
    static bool subpixel_rotation;

    keypoint_orientation_corrector(int32_t width, int32_t height, int32_t patchSize, int32_t levelCount);

    // The dominant direction (0 to 17) at pixel (x, y) of a level, from its
    // 16-bit horizontal and vertical gradients; pixels outside the level count
    // for nothing.
    int32_t estimate_orientation_bin(const cv::Mat& dx, const cv::Mat& dy, int32_t x, int32_t y);
    // The same estimate from about half the window's pixels.
    int32_t estimate_orientation_bin_sparse(const cv::Mat& dx, const cv::Mat& dy, int32_t x, int32_t y);
    // The direction in radians; the level image is not read.
    float estimate_orientation(const cv::Mat& levelImage, int32_t x, int32_t y, const cv::Mat& dx, const cv::Mat& dy);

    // The patch around pixel (x, y) of the level image turned by direction x 20
    // degrees: 8-bit into 8-bit or 16-bit signed into 16-bit signed. Samples
    // falling outside the image leave their patch pixels as they were.
    void rotate_patch(const cv::Mat& image, int32_t x, int32_t y, cv::Mat& patch, int32_t direction,
                      int32_t level) const;
    int32_t rotate_patch_by_angle(const cv::Mat& image, float x, float y, cv::Mat& patch, float angle,
                                  int32_t level) const;
    // Bilinear sampling of the patch turned by the angle about (x, y), the
    // image's border replicated.
    static void rotate_patch_subpixel(const cv::Mat& image, float x, float y, cv::Mat& patch, float angle);
    // Estimates the direction and cuts the patch turned by it; returns the direction.
    int32_t correct_patch(const cv::Mat& image, int32_t x, int32_t y, cv::Mat& patch, const cv::Mat& dx,
                          const cv::Mat& dy, int32_t level);

    // First-order Sobel derivatives of aperture 1 (16-bit signed).
    static void compute_gradients(const cv::Mat& image, cv::Mat& dx, cv::Mat& dy);

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    int32_t patch_size() const { return m_patchSize; }
    int32_t window() const { return m_window; }
    int32_t level_count() const { return m_levelCount; }
    // Direction of a pair of quarter gradients, each within +-kQuarterLimit; -1 for (0, 0).
    int32_t direction_of(int32_t qx, int32_t qy) const { return m_directions[index(qx, qy)]; }
    int32_t weight(int32_t row, int32_t column) const { return m_weights.at<int32_t>(row, column); }
    const int32_t* offsets(int32_t level, int32_t direction) const {
        return m_offsets[size_t(level * kDirectionCount + direction)].data();
    }

private:
    static constexpr int32_t kTableSide = 2 * 256 + 1;
    static size_t index(int32_t qx, int32_t qy) { return size_t(qy + 256) * kTableSide + size_t(qx + 256); }

    void build_direction_table();
    void build_offset_tables();
    void build_weight_mask();
    // Adds the weighted squared gradient of one pixel to its direction's bin.
    void vote(int32_t weight, int16_t gx, int16_t gy);
    // The votes of the pixels begin to end of a row of weights and gradients.
    void vote_row(const int32_t* weights, const int16_t* gx, const int16_t* gy, int32_t begin, int32_t end);
    void clear_histogram();
    int32_t strongest_bin() const;

    int32_t m_width;
    int32_t m_height;
    int32_t m_patchSize;
    int32_t m_window;
    int32_t m_levelCount;
    std::vector<int16_t> m_directions;  // kTableSide x kTableSide, by [qy + 256][qx + 256]
    // A sink for no direction, then the 18 bins; 64-bit, as any 16-bit gradient
    // may vote (Sobel's of 8-bit images stay far below 32 bits).
    int64_t m_votes[1 + kDirectionCount] = {};
    cv::Mat m_weights;                          // patch size square, CV_32SC1
    // Per row of the weights, columns from its first non-zero weight past its last one.
    std::vector<cv::Range> m_weightSpans;
    std::vector<std::vector<int32_t>> m_offsets;  // level x 18 + direction
    std::vector<std::pair<int32_t, int32_t>> m_offsetBounds;  // the smallest and largest offset of each
};

}  // namespace ZE
