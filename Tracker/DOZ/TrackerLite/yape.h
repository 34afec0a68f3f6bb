#pragma once
// YAPE keypoints: a pixel whose circle of radius R is, all the way round,
// clearly brighter or clearly darker than it (with set patterns of similar
// pixels between the halves), and whose circle score is a local extremum.
// pyr_yape runs it on every level of a Gaussian pyramid and merges the results.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/ImageProcessing/pyramid_image.h"

namespace ZE {

// The detectors fill u, v, scale and score; the rest belongs to the recognisers.
struct keypoint {
    float u = 0.0f;      // column in the pixels of the keypoint's level
    float v = 0.0f;      // row
    float scale = 0.0f;  // pyramid level, 0 = full resolution
    float score = 0.0f;  // absolute circle score
    float recogniserData[10] = {};
};

// Offsets x + y * stride of the points of the circles of radius 1 to 19 for one
// row stride, the first two repeated after the last.
class yape_circles {
public:
    static constexpr int32_t kMaxRadius = 19;

    void build(int32_t stride);
    int32_t stride() const { return m_stride; }
    const int32_t* offsets(int32_t radius) const { return m_offsets[size_t(radius)].data(); }
    int32_t count(int32_t radius) const { return m_counts[size_t(radius)]; }

    // The points (x, y) of one circle, in walking order.
    static std::vector<cv::Point> circle_points(int32_t radius);

private:
    int32_t m_stride = -1;
    std::array<std::vector<int32_t>, kMaxRadius + 1> m_offsets;
    std::array<int32_t, kMaxRadius + 1> m_counts{};
};

class yape {
public:
    static constexpr int32_t kMaxBins = 10;
    static constexpr size_t kBinCapacity = 1000;

    yape(int32_t width, int32_t height);
    virtual ~yape() = default;

    void set_radius(int32_t radius) { m_radius = radius; }
    void set_tau(int32_t tau) { m_tau = tau; }
    void set_minimal_neighbours(int32_t count) { m_minimalNeighbours = count; }
    void set_use_bins(bool use) { m_useBins = use; }
    void set_bin_counts(int32_t across, int32_t down);
    void set_use_subpixel(bool use) { m_useSubpixel = use; }
    int32_t get_radius() const { return m_radius; }

    // Keypoints of the image (within the region when given), at most `maximum`;
    // the image is smoothed first unless a smoothed copy is given.
    int32_t detect(const cv::Mat& image, keypoint* points, int32_t maximum, const cv::Mat* smoothed = nullptr,
                   const cv::Rect* region = nullptr);

    // The circle score of every pixel of the band (0 where rejected or, masked, where the mask is 0).
    void score_pixels(const cv::Mat& image, const cv::Rect* region = nullptr);
    void score_pixels_masked(const cv::Mat& image, const cv::Mat& mask, const cv::Rect* region = nullptr);
    // Extrema of the scores over the band; returns every accepted candidate,
    // those dropped from full bins included.
    int32_t collect_candidates(const cv::Rect* region, cv::Size imageSize, int32_t radius, float scale);
    int32_t select_best(keypoint* points, int32_t maximum);
    void refine_subpixel(const cv::Mat& image, keypoint& point);
    void clear_candidates();

    // False when two circle pixels k apart (k around half the circle) are both
    // similar to the centre.
    bool check_opposite_pairs(const cv::Mat& image, int32_t x, int32_t y, const int32_t* circle, int32_t count) const;

    // One console line per level: "Level L: N keypoints (P%)".
    static void print_level_statistics(const keypoint* points, int32_t count);

    const cv::Mat& scores() const { return *m_scores; }
    // The circle score of one pixel: 0 when rejected, else N I0 minus the circle's sum.
    int16_t classify_circle(const uint8_t* pixel, const int32_t* circle, int32_t count) const;

protected:
    // The rows and columns scored for a radius: the region (or the image) kept
    // R + 1 inside the left and top edges and R + 2 inside the right and bottom.
    static cv::Rect band(const cv::Rect* region, cv::Size size, int32_t radius);
    // The circle table for the image's row stride.
    const yape_circles& circles_for(const cv::Mat& image);
    void score_band(const cv::Mat& image, const cv::Mat* mask, const cv::Rect* region);
    // The scores of the row's pixels begin to end; 0 where the mask row, when given, is 0.
    void score_row(const uint8_t* row, const uint8_t* maskRow, int16_t* out, int32_t begin, int32_t end,
                   const int32_t* circle, int32_t count) const;
    // classify_circle after the quick test of the pixels R left and right of it.
    int16_t score_pixel(const uint8_t* pixel, const int32_t* circle, int32_t count) const;
    // Makes a level's scores image and circles current.
    void select_level(cv::Mat* scores, yape_circles* circles);

    int32_t m_minimalNeighbours = 3;
    int32_t m_width, m_height;
    int32_t m_radius = 7;
    int32_t m_tau = 10;
    yape_circles m_ownCircles;
    std::vector<keypoint> m_candidates;
    bool m_useBins = true;
    std::array<std::array<std::vector<keypoint>, kMaxBins>, kMaxBins> m_bins;
    int32_t m_binsAcross = 4, m_binsDown = 4;
    bool m_useSubpixel = false;
    cv::Mat m_ownScores;
    cv::Mat m_smoothed;
    cv::Mat* m_scores = &m_ownScores;
    yape_circles* m_circles = &m_ownCircles;
    // The band each scores image was last written over (cleared when it changes).
    std::vector<std::pair<const cv::Mat*, cv::Rect>> m_lastBands;
};

class pyr_yape : public yape {
public:
    static constexpr int32_t kMaxLevels = 12;

    pyr_yape(int32_t width, int32_t height, int32_t levels);

    int32_t detect_pyramid(pyramid_image& pyramid, keypoint* points, int32_t maximum);
    // Smooths the image into level 0 of the given pyramid (or the detector's
    // own), builds it, and detects on it; the mask, when given, is reduced alike.
    int32_t blur_and_detect(const cv::Mat& image, keypoint* points, int32_t maximum, pyramid_image* pyramid = nullptr,
                            const cv::Mat* mask = nullptr, const cv::Rect* region = nullptr);
    int32_t level_count() const { return int32_t(m_levelScores.size()); }

private:
    void selectPyramidLevel(int32_t level);

    std::unique_ptr<pyramid_image> m_pyramid;
    std::unique_ptr<pyramid_image> m_maskPyramid;
    std::vector<cv::Mat> m_levelScores;        // level 0 unused: the yape scores image
    std::vector<yape_circles> m_levelCircles;  // level 0 unused: the yape circles
};

// Gaussian kernel size of the smoothing before detection for a radius.
int32_t yape_smoothing_size(int32_t radius);

// Detects once with a detector made for the image.
int32_t yape_detect_once(const cv::Mat& image, keypoint* points, int32_t maximum, int32_t radius, int32_t tau);

}  // namespace ZE
