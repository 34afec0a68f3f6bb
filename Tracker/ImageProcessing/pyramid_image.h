#pragma once
// Gaussian half-resolution pyramids of the keypoint detectors and recognisers,
// a pyramid of resized copies at a chosen ratio, and level coordinates.

#include <array>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace ZE {

class pyramid_image {
public:
    enum Ownership { COPY_BASE, TAKE_BASE };

    // Level 0 is a copy of the image (COPY_BASE) or the image itself (TAKE_BASE);
    // levels 1 to n - 1 halve the size of the one before (content set by build).
    pyramid_image(const cv::Mat& image, int32_t levels, Ownership ownership = COPY_BASE);

    // Level k = the 5 x 5 Gaussian pyramid-down of level k - 1.
    void build();
    // Level k gets the region (x >> k, y >> k, width >> k, height >> k).
    void set_region(int32_t x, int32_t y, int32_t width, int32_t height);
    void reset_region();
    // Level k gets the value at (x >> k, y >> k) when (x, y) lies inside level 0.
    void set_pixel(int32_t x, int32_t y, double value);
    void fill(double value);
    pyramid_image clone() const;

    int32_t level_count() const { return int32_t(m_images.size()); }
    cv::Mat& level(int32_t k) { return m_images[size_t(k)]; }
    const cv::Mat& level(int32_t k) const { return m_images[size_t(k)]; }
    // The region of interest of level k; empty when the whole level counts.
    const cv::Rect& region(int32_t k) const { return m_regions[size_t(k)]; }
    bool owns_base() const { return m_ownsBase; }

private:
    pyramid_image() = default;

    std::vector<cv::Mat> m_images;
    std::vector<cv::Rect> m_regions;
    bool m_ownsBase = false;
};

// The grey pyramid of a frame with its x and y first derivatives (16-bit signed).
class gradient_pyramid {
public:
    gradient_pyramid(int32_t width, int32_t height, int32_t levels);
    explicit gradient_pyramid(const pyramid_image& like);

    // Smooths the source into grey level 0 with a k x k Gaussian (k < 0: 3) or,
    // for k = 0, copies it; then builds the grey pyramid.
    void set_image(const cv::Mat& source, int32_t kernelSize);
    // The 3-tap central differences of every grey level.
    void compute_gradients();
    // Smooths grey level 0 in place (k != 0), rebuilds and computes the gradients.
    void smooth_and_rebuild(int32_t kernelSize);

    pyramid_image grey, dx, dy;
};

// Levels 1 to count of a base size, each (int)(ratio x previous) in each direction.
struct pymScaleLevels {
    static constexpr int32_t kMaxLevels = 10;

    int32_t levelCount = 0;
    double ratio = 1.0;
    std::array<cv::Mat, kMaxLevels + 1> level;  // level[0] stays empty
    int32_t baseWidth = 0;
    int32_t baseHeight = 0;

    // The count is kept within 0 to 10; the levels are cleared to 0.
    void Allocate(int32_t width, int32_t height, int32_t levels, double levelRatio);
    // Every level the image resized bilinearly to its size.
    void Fill(const cv::Mat& image);
};

class pymScalePyramid {
public:
    pymScalePyramid() = default;
    pymScalePyramid(const cv::Mat& image, int32_t levels, double ratio);

    const cv::Mat& GetLevel(int32_t k) const { return k == 0 ? m_base : m_levels.level[size_t(k)]; }
    // Base width over the width of level k.
    double GetScale(int32_t k) const;
    int32_t GetLevelCount() const { return m_levels.levelCount; }
    void Build(int32_t width, int32_t height, int32_t levels, double ratio);
    void SetImage(const cv::Mat& image);

private:
    cv::Mat m_base;
    pymScaleLevels m_levels;
};

// A pixel coordinate taken from one level to another: down by an arithmetic
// shift; up to the block's first pixel, last pixel or centre.
enum pymCoordRounding { COORD_LOWER = 0, COORD_UPPER = 1, COORD_CENTRE = 2 };
int32_t convCoord(int32_t value, int32_t fromLevel, int32_t toLevel, pymCoordRounding rounding);

}  // namespace ZE
