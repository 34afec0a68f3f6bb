#pragma once
// What the light tracker asks of a feature detector: configure it for a
// target, then find feature points on a picture and its pyramid, honouring an
// exclusion mask, and append them to an observation set.

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace ZE {

class pymMatchObservationSet;
class zeDOZ_ExclusionMask;
class zecTrackingContext;
struct zecPyramidLevels;

class pymItfFeatureDetector {
public:
    virtual ~pymItfFeatureDetector() = default;

    virtual void Configure(const zecTrackingContext& context, int32_t target) = 0;
    // Features of the level-0 image and of the pyramid's levels 1 and above.
    // region: the part of the level-0 image searched (offset and size), or none.
    virtual int32_t Detect(const cv::Mat& image, const zecPyramidLevels* pyramid, zeDOZ_ExclusionMask* mask,
                           pymMatchObservationSet& set, const cv::Rect* region) = 0;
    virtual int32_t DetectOnLevel(const cv::Mat& image, zeDOZ_ExclusionMask* mask, pymMatchObservationSet& set,
                                  const cv::Rect* region) = 0;
    // Features inside the rectangle (left, top, right, bottom), clipped in place.
    virtual int32_t DetectInRegions(const cv::Mat& image, zeDOZ_ExclusionMask* mask, pymMatchObservationSet& set,
                                    int32_t rectangle[4]) = 0;

    // n x n cells (n within 1 to 4) numbered column by column; the last
    // width mod n columns and height mod n rows belong to no cell.
    void SetGrid(int32_t width, int32_t height, int32_t cellsPerSide);

    int32_t GetMaxFeatures() const { return m_maxFeatures; }
    void SetMaxFeatures(int32_t maximum) { m_maxFeatures = maximum; }
    int32_t GetLevelCount() const { return m_levels; }
    int32_t GetCellsPerSide() const { return m_cellsPerSide; }
    const std::vector<cv::Rect>& GetCells() const { return m_cells; }
    const std::vector<int32_t>& GetCellCounts() const { return m_cellCounts; }

protected:
    int32_t m_maxFeatures = 150;
    int32_t m_levels = 1;
    int32_t m_cellsPerSide = 1;
    std::vector<cv::Rect> m_cells;
    std::vector<int32_t> m_cellCounts;
};

}  // namespace ZE
