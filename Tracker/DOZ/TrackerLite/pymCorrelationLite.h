#pragma once
// Zero-mean normalised cross-correlation of the light tracker: mutual best
// matches between two point sets (each point against the points of the 3 x 3
// grid cells around it), and the search of stored patches in a window of the
// current picture with sub-pixel refinement.

#include <algorithm>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/DOZ/TrackerLite/pymMatchObservation.h"

namespace ZE {

class zecCellGrid;
class zecTrackingContext;

class pymCorrelationLite {
public:
    // Reads the target's CORRELATION keys; the buffers are rebuilt on next use.
    void Configure(const zecTrackingContext& context, int32_t target);
    void Release();

    // Searches every source observation's patch of `patchLevel` around its
    // position (times `scale`) in the picture; the matches go to `output`. Returns 1.
    int32_t TrackPatches(const cv::Mat& picture, pymMatchObservationSet& source, pymMatchObservationSet& output,
                         int32_t patchLevel, double scale);
    // Mutual best matches of two sets on their pictures; returns their number.
    int32_t CorrelateSets(const cv::Mat& firstPicture, pymMatchObservationSet& first, const cv::Mat& secondPicture,
                          pymMatchObservationSet& second, const zecCellGrid& grid, bool useGrid);
    // The same for a set whose observations carry patch images (level 0).
    int32_t CorrelatePatches(pymMatchObservationSet& first, const cv::Mat& secondPicture,
                             pymMatchObservationSet& second, const zecCellGrid& grid, bool useGrid);

    // Mean and deviation of the n x n square around (u, v) rounded; false (and
    // zeros) when the square does not lie inside the picture.
    static bool PatchStatistics(const cv::Mat& picture, double u, double v, int32_t n, double& mean, double& deviation);
    // The same from the integral images of the picture (top-left corner given).
    static void IntegralStatistics(const cv::Mat& sums, const cv::Mat& squares, int32_t x, int32_t y, int32_t n,
                                   double& mean, double& deviation);
    // Over the n x n centre of a patch image.
    static bool PatchImageStatistics(const cv::Mat& patch, int32_t n, double& mean, double& deviation);
    // ZNCC of two n x n squares (top-left corners given) in product form.
    static double ProductZNCC(const uint8_t* a, size_t aStep, double aMean, double aDeviation, const uint8_t* b,
                              size_t bStep, double bMean, double bDeviation, int32_t n);
    // ZNCC with the early exit: -1 as soon as the running sum is negative after
    // a row; rows from the centre outwards when `centreOut`, else top to bottom.
    static double EarlyExitZNCC(const uint8_t* a, size_t aStep, double aMean, double aDeviation, const uint8_t* b,
                                size_t bStep, double bMean, double bDeviation, int32_t n, bool centreOut);
    // EarlyExitZNCC of one square against count squares of one picture (top-left
    // corners in b), each score exactly as the single pair gives it.
    static void EarlyExitZNCCs(const uint8_t* a, size_t aStep, double aMean, double aDeviation,
                               const uint8_t* const* b, size_t bStep, const double* bMeans,
                               const double* bDeviations, int32_t count, int32_t n, bool centreOut, double* scores);

    int32_t GetPatchSize() const { return m_patchSize; }
    // The correlation window (n x n) for the next calls.
    void SetPatchSize(int32_t n) {
        m_patchSize = std::max(n, 1);
        m_patchArea = m_patchSize * m_patchSize;
    }
    int32_t GetSearchSize() const { return m_searchSize; }
    double GetScoreThreshold() const { return m_scoreThreshold; }
    int32_t GetCellWidth() const { return m_cellWidth; }
    int32_t GetCellHeight() const { return m_cellHeight; }
    // Scores of the last searched window, S x S row by row.
    const std::vector<double>& GetScores() const { return m_scores; }
    const cv::Mat& GetWindowMask() const { return m_windowMask; }

private:
    // Statistics of a set's observations on its picture, once per set.
    void setStatistics(const cv::Mat& picture, pymMatchObservationSet& set) const;

    int32_t m_patchSize = 11;
    int32_t m_searchSize = 9;
    int32_t m_patchArea = 121;
    double m_scoreThreshold = 0.5;
    int32_t m_cellWidth = 15, m_cellHeight = 15;
    cv::Mat m_windowMask;
    cv::Mat m_sums, m_squares;
    std::vector<double> m_scores;
    bool m_useWindowMask = true;
    bool m_useIntegralImages = true;
};

}  // namespace ZE
