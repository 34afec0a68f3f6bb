/*
 * Finds FAST corners on the full-resolution image, cell by cell, and on coarser pyramid levels as
 * one area each, and appends them to an observation set. Configure must come first, because it
 * creates the detector and the grid; without a detector the detection calls return 0. After a
 * detector call the number found goes to UpdateThreshold, which sets the threshold for the next
 * call on that level and cell. Only then are the corners thinned and passed to emit, which refines
 * them if asked and stores them.
 */
#include "Tracker/DOZ/TrackerLite/pymFastFeatureLite.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/TrackerLite/pymMatchObservation.h"
#include "Tracker/ImageProcessing/zeDOZ_ExclusionMask.h"
#include "Tracker/ImageProcessing/zePyramidLevels.h"

namespace ZE {

pymFastFeatureLite::pymFastFeatureLite() {
    m_maxFeatures = 150;
    m_levels = 1;
}

void pymFastFeatureLite::Configure(const zecTrackingContext& context, int32_t target) {
    const pymFastFeaturePointConfig& fast =
        *context.GetMultiTargetConfig()->GetTarget(target)->GetFastFeaturePointConfig();
    m_maxFeatures = fast.InterestPointsMaxNumber;
    // Every level and cell starts from the same threshold; UpdateThreshold then moves them apart.
    for (auto& row : m_thresholds) {
        row.fill(fast.Threshold);
    }
    // This value is used as the arc length: createFastDetector gives 10, 11 and 12 their own
    // detector and anything else arc 9.
    m_arc = fast.Radius;
    // The clamp keeps level indices inside the tables, which have kMaxLevels rows.
    m_levels = std::clamp(fast.PyramidLevelNumber, 1, kMaxLevels);
    m_useSubPixel = fast.UseSubPixel;
    m_lowest = fast.FastMinThreshold;
    m_highest = fast.FastMaxThreshold;
    const zecPreProcessingConfig& preprocessing = *context.GetPreProcessingConfig();
    SetGrid(preprocessing.ProcessingWidth, preprocessing.ProcessingHeight, fast.NbOfSubdivision);
    m_fast.reset(createFastDetector(m_arc));
}

// Too few corners make the error positive and lower the threshold, too many raise it. With no
// earlier error, target 150 and found 50 give error, integral and derivative of 100, so the step
// is 1 + 5 + 0.1 = 6.1 and the threshold falls by 6.
void pymFastFeatureLite::UpdateThreshold(int32_t level, int32_t cell, double target, int32_t found) {
    const size_t l = size_t(level), c = size_t(cell);
    const double error = target - double(found);
    m_integral[l][c] += error;
    const double derivative = error - m_previousError[l][c];
    m_previousError[l][c] = error;
    m_lastError[l][c] = error;
    int32_t& threshold = m_thresholds[l][c];
    // The cast drops the fraction, so a small error moves nothing at first: a steady 10 begins
    // with 0.61, and the growing integral later lifts the step to 1.
    threshold -= int32_t(0.01 * m_integral[l][c] + 0.05 * error + 0.001 * derivative);
    // Clearing the integral at a bound stops it from growing while the threshold is pinned there,
    // which would delay the way back.
    if (threshold > m_highest) {
        threshold = m_highest;
        m_integral[l][c] = 0.0;
    }
    if (threshold < m_lowest) {
        threshold = m_lowest;
        m_integral[l][c] = 0.0;
    }
}

int32_t pymFastFeatureLite::ThinEvenly(FastCorner* corners, int32_t found, int32_t keep) {
    if (keep >= found) {
        return found;
    }
    if (keep <= 0) {
        return 0;
    }
    // Ten corners thinned to four give a ratio of 2.5 and keep indices 0, 2, 5 and 7. The ratio is
    // at least 1 here, so the read index never falls behind the write index and thinning in place
    // loses no corner still to be read.
    const float ratio = float(found) / float(keep);
    float position = 0.0f;
    int32_t kept = 0;
    while (kept < keep && int32_t(position) < found) {
        corners[kept++] = corners[int32_t(position)];
        position += ratio;
    }
    return kept;
}

// With a quarter of the mask changed, a target of 150 becomes 112.5, so the controller does not
// answer corners lost to the mask by lowering the threshold.
double pymFastFeatureLite::maskedTarget(double target, const zeDOZ_ExclusionMask* mask) {
    if (mask != nullptr && mask->IsModified()) {
        return target * (1.0 - mask->GetChangedFraction());
    }
    return target;
}

void pymFastFeatureLite::emit(const cv::Mat& image, FastCorner* corners, int32_t count, cv::Point origin,
                              const cv::Rect* region, int32_t level, pymMatchObservationSet& set) {
    // All corners are refined, even those the region test drops later, so that index i means the
    // same corner in both arrays.
    if (m_useSubPixel && count > 0) {
        m_subPixel.resize(size_t(count));
        for (int32_t i = 0; i < count; ++i) {
            m_subPixel[size_t(i)] = cv::Point2f(float(corners[i].x + origin.x), float(corners[i].y + origin.y));
        }
        // A half size of 1 is a 3 x 3 window, and (-1, -1) means no dead zone. Only the limit of
        // two iterations counts, since the criteria type leaves out the epsilon.
        cv::cornerSubPix(image, m_subPixel, cv::Size(1, 1), cv::Size(-1, -1),
                         cv::TermCriteria(cv::TermCriteria::MAX_ITER, 2, 0.01));
    }
    for (int32_t i = 0; i < count; ++i) {
        const int32_t x = corners[i].x + origin.x;
        const int32_t y = corners[i].y + origin.y;
        // The test uses the whole-pixel position before refinement and includes the far edges: x
        // 10 with width 20 accepts 10 to 30.
        if (region != nullptr &&
            (x < region->x || x > region->x + region->width || y < region->y || y > region->y + region->height)) {
            continue;
        }
        pymMatchObservation& observation =
            m_useSubPixel ? set.AddPoint(m_subPixel[size_t(i)].x, m_subPixel[size_t(i)].y) : set.AddPoint(x, y);
        observation.orientation = corners[i].orientation;
        observation.tag = corners[i].spare;
        // The observations count levels from 1 for full resolution.
        observation.level = double(level + 1);
    }
}

int32_t pymFastFeatureLite::DetectOnLevel(const cv::Mat& image, zeDOZ_ExclusionMask* mask,
                                          pymMatchObservationSet& set, const cv::Rect* region) {
    const int32_t cellCount = int32_t(m_cells.size());
    if (m_fast == nullptr || cellCount == 0) {
        return 0;
    }
    // Rounded to nearest: 150 features over 4 cells give 38 each, over 16 cells 9.
    const int32_t share = int32_t(double(m_maxFeatures) / double(cellCount) + 0.5);
    std::array<FastCorner*, kMaxCells> found{};
    for (int32_t i = 0; i < cellCount; ++i) {
        const cv::Rect& cell = m_cells[size_t(i)];
        // Three more columns and rows past inner cell edges, so that corners
        // near them are not lost; never past the image.
        const int32_t width = std::min(cell.x < image.cols - cell.width ? cell.width + 3 : cell.width,
                                       image.cols - cell.x);
        // The detector's scan ends 4 short of the size it is given, so a cell of 160 rows passed
        // as 163 is scanned down to its own last row, 159.
        const int32_t height = std::min(cell.y < image.rows - cell.height ? cell.height + 3 : cell.height,
                                        image.rows - cell.y);
        int32_t count = 0;
        FastCorner* corners = width > 0 && height > 0
                                  ? m_fast->DetectCorners(image.ptr<uint8_t>(cell.y) + cell.x, width, height,
                                                          int32_t(image.step[0]), m_thresholds[0][size_t(i)], &count,
                                                          mask, cell.x, cell.y)
                                  : nullptr;
        // Copied out: the detector's array serves the next cell.
        m_cellCorners[size_t(i)].assign(corners, corners + count);
        m_cellCounts[size_t(i)] = count;
        found[size_t(i)] = m_cellCorners[size_t(i)].data();
        // The controller gets the count before thinning, so an overfull cell still pushes its
        // threshold up.
        UpdateThreshold(0, i, share, count);
    }
    // What the poor cells lack is shared among the rich ones. With a share of 38 and counts 20,
    // 30, 60 and 90, the shortfall is 26 and two cells are over, so each may keep 38 + 13 = 51 and
    // the total is 152.
    int32_t shortfall = 0, over = 0;
    for (int32_t i = 0; i < cellCount; ++i) {
        if (m_cellCounts[size_t(i)] < share) {
            shortfall += share - m_cellCounts[size_t(i)];
        } else if (m_cellCounts[size_t(i)] > share) {
            ++over;
        }
    }
    int32_t total = 0;
    for (int32_t i = 0; i < cellCount; ++i) {
        int32_t& count = m_cellCounts[size_t(i)];
        if (over > 0) {
            count = ThinEvenly(found[size_t(i)], count, share + shortfall / over);
        }
        total += count;
        emit(image, found[size_t(i)], count, m_cells[size_t(i)].tl(), region, 0, set);
    }
    // Counted before the region test in emit, so with a region the set can gain fewer points than
    // this.
    return total;
}

int32_t pymFastFeatureLite::Detect(const cv::Mat& image, const zecPyramidLevels* pyramid,
                                   zeDOZ_ExclusionMask* mask, pymMatchObservationSet& set, const cv::Rect* region) {
    // The shift is changed on the way down the pyramid and must be put back at the end, as the
    // mask belongs to the caller.
    const int32_t shift = mask != nullptr ? mask->GetLevelShift() : 0;
    int32_t total = DetectOnLevel(image, mask, set, region);
    // Level 0 is the image itself, so the pyramid is read from index 1.
    const int32_t levels = pyramid != nullptr ? std::min(m_levels, pyramid->levelCount + 1) : 1;
    int32_t levelTarget = m_maxFeatures;
    for (int32_t i = 1; i < levels && m_fast != nullptr; ++i) {
        const cv::Mat& level = pyramid->level[size_t(i)];
        if (mask != nullptr) {
            // One shift less per level keeps a halved image on the same mask pixel: 400 >> 2 and
            // 200 >> 1 are both 100.
            mask->SetLevelShift(mask->GetLevelShift() - 1);
        }
        int32_t count = 0;
        FastCorner* corners = m_fast->DetectCorners(level.ptr<uint8_t>(0), level.cols, level.rows,
                                                    int32_t(level.step[0]), m_thresholds[size_t(i)][0], &count, mask,
                                                    0, 0);
        UpdateThreshold(i, 0, maskedTarget(levelTarget, mask), count);
        count = ThinEvenly(corners, count, levelTarget);
        total += count;
        emit(level, corners, count, cv::Point(0, 0), nullptr, i, set);
        // With 150 features, level 1 aims at 150, level 2 at 75 and level 3 at 37.
        levelTarget /= 2;
    }
    if (mask != nullptr) {
        mask->SetLevelShift(shift);
    }
    return total;
}

int32_t pymFastFeatureLite::DetectInRegions(const cv::Mat& image, zeDOZ_ExclusionMask* mask,
                                            pymMatchObservationSet& set, int32_t rectangle[4]) {
    // The rectangle holds left, top, right and bottom, and is clamped in the caller's array. Width
    // is right minus left, so in an image 640 wide, -5 to 700 becomes 0 to 639 with 639 columns
    // searched.
    rectangle[0] = std::max(rectangle[0], 0);
    rectangle[1] = std::max(rectangle[1], 0);
    rectangle[2] = std::min(rectangle[2], image.cols - 1);
    rectangle[3] = std::min(rectangle[3], image.rows - 1);
    const int32_t left = rectangle[0], top = rectangle[1];
    const int32_t width = rectangle[2] - left, height = rectangle[3] - top;
    if (m_fast == nullptr) {
        return 0;
    }
    int32_t count = 0;
    FastCorner* corners = width > 0 && height > 0
                              ? m_fast->DetectCorners(image.ptr<uint8_t>(top) + left, width, height,
                                                      int32_t(image.step[0]), m_thresholds[0][0], &count, mask, left,
                                                      top)
                              : nullptr;
    // This is the same controller state that DetectOnLevel uses for its first cell. An empty
    // rectangle counts as a step with nothing found.
    UpdateThreshold(0, 0, maskedTarget(m_maxFeatures, mask), count);
    count = ThinEvenly(corners, count, m_maxFeatures);
    emit(image, corners, count, cv::Point(left, top), nullptr, 0, set);
    return count;
}

}  // namespace ZE
