#pragma once
// FAST corners on a grid of up to 4 x 4 cells and up to ten pyramid levels. A
// PID controller per level and cell moves the threshold so that each frame
// yields about the configured number of features; cells and levels that find
// too many are thinned evenly.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Tracker/DOZ/TrackerLite/pymFastDetector.h"
#include "Tracker/DOZ/TrackerLite/pymItfFeatureDetector.h"

namespace ZE {

class pymFastFeatureLite : public pymItfFeatureDetector {
public:
    static constexpr int32_t kMaxLevels = 10;
    static constexpr int32_t kMaxCells = 16;
    using Table = std::array<std::array<double, kMaxCells>, kMaxLevels>;

    pymFastFeatureLite();

    void Configure(const zecTrackingContext& context, int32_t target) override;
    int32_t Detect(const cv::Mat& image, const zecPyramidLevels* pyramid, zeDOZ_ExclusionMask* mask,
                   pymMatchObservationSet& set, const cv::Rect* region) override;
    int32_t DetectOnLevel(const cv::Mat& image, zeDOZ_ExclusionMask* mask, pymMatchObservationSet& set,
                          const cv::Rect* region) override;
    int32_t DetectInRegions(const cv::Mat& image, zeDOZ_ExclusionMask* mask, pymMatchObservationSet& set,
                            int32_t rectangle[4]) override;

    // The PID step for one level and cell: target count against found count.
    void UpdateThreshold(int32_t level, int32_t cell, double target, int32_t found);
    // Keeps `keep` of the `found` corners, evenly spread; returns the new count.
    static int32_t ThinEvenly(FastCorner* corners, int32_t found, int32_t keep);

    int32_t GetThreshold(int32_t level, int32_t cell) const { return m_thresholds[size_t(level)][size_t(cell)]; }
    void SetThreshold(int32_t level, int32_t cell, int32_t value) { m_thresholds[size_t(level)][size_t(cell)] = value; }
    const Table& GetErrorIntegral() const { return m_integral; }
    int32_t GetArcLength() const { return m_arc; }
    void SetThresholdBounds(int32_t lowest, int32_t highest) {
        m_lowest = lowest;
        m_highest = highest;
    }
    void SetUseSubPixel(bool use) { m_useSubPixel = use; }

private:
    // The target of levels 1 and above and of regions, lowered by the part of
    // the mask that the last edits changed.
    static double maskedTarget(double target, const zeDOZ_ExclusionMask* mask);
    // Appends the corners (shifted by the origin) to the set, found on pyramid
    // level `level` (0 full resolution); with a region only those inside it.
    void emit(const cv::Mat& image, FastCorner* corners, int32_t count, cv::Point origin, const cv::Rect* region,
              int32_t level, pymMatchObservationSet& set);

    int32_t m_arc = 9;
    std::array<std::array<int32_t, kMaxCells>, kMaxLevels> m_thresholds{};
    bool m_useSubPixel = false;
    std::unique_ptr<pymFastDetectorITF> m_fast;
    int32_t m_lowest = 10;
    int32_t m_highest = 150;
    Table m_lastError{};
    Table m_integral{};
    Table m_previousError{};
    std::array<std::vector<FastCorner>, kMaxCells> m_cellCorners;
    std::vector<cv::Point2f> m_subPixel;
};

}  // namespace ZE
