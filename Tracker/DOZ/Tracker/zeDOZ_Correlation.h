#pragma once
// Matches the points of two views of the full tracker by zero-mean normalised
// cross-correlation of the patches around them. The second list is sorted into
// buckets as large as the largest expected displacement, so that a point of the
// first list is compared only with the points of the 3 x 3 cells around its own;
// only mutual best matches are returned.

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/DOZ/Tracker/zeDOZ_FeaturePoint.h"

namespace ZE {

class zecTrackingContext;

struct zesDOZ_CorrelationMatch {
    zecDOZ_FeaturePoint* second;
    zecDOZ_FeaturePoint* first;
    double score;
};

class zeDOZ_Correlation {
public:
    // How the first list of CorrelateLists is placed on its picture.
    enum Mode {
        FRAME_TO_FRAME = 0,      // at the image positions; inside from the picture's borders
        RENDERED_KEYFRAME = 2,   // at the projected positions; inside as the renderer set it
    };

    // Reads the target's CORRELATION and the PREPROCESSING keys and rebuilds the buckets.
    void Configure(const zecTrackingContext& context, int32_t target);
    void Release();

    // Mutual best matches of the first list on the first picture with the second
    // list on the second one, into matches (cleared first); returns their number.
    // Every point's candidate is left on its mutual match, or null.
    // With reuseSecondStatistics, the second list's patch statistics are those of the last
    // call since ForgetSecondStatistics that had the same list, as many points, on the same
    // picture: its points must not have moved since.
    int32_t CorrelateLists(const cv::Mat& firstImage, zecDOZ_FeaturePointList& first, const cv::Mat& secondImage,
                           zecDOZ_FeaturePointList& second, std::vector<zesDOZ_CorrelationMatch>& matches,
                           int32_t mode, bool useBuckets, bool reuseSecondStatistics = false);
    // The same for a first list whose points carry their own patch images, placed
    // at their projected positions.
    int32_t CorrelateWithPatches(zecDOZ_FeaturePointList& first, const cv::Mat& secondImage,
                                 zecDOZ_FeaturePointList& second, std::vector<zesDOZ_CorrelationMatch>& matches,
                                 bool useBuckets);

    // No second list's statistics are taken again from here on.
    void ForgetSecondStatistics() { m_secondStatistics = SecondStatistics(); }

    // The score of two points on their pictures, rows top to bottom.
    double Score(const cv::Mat& firstImage, const zecDOZ_FeaturePoint& p, const cv::Mat& secondImage,
                 const zecDOZ_FeaturePoint& q) const;

    int32_t GetPatchSize() const { return m_patchSize; }
    double GetScoreThreshold() const { return m_scoreThreshold; }
    int32_t GetKeyframeReprojectionThreshold() const { return m_keyframeThreshold; }
    int32_t GetPreviousReprojectionThreshold() const { return m_previousThreshold; }
    int32_t GetCellWidth() const { return m_cellWidth; }
    int32_t GetCellHeight() const { return m_cellHeight; }
    int32_t GetGridColumns() const { return m_columns; }
    int32_t GetGridRows() const { return m_rows; }
    int32_t GetCellCapacity() const { return m_cellCapacity; }

private:
    // Pixel position to the nearest pixel of (x, y).
    static void placeAt(zecDOZ_FeaturePoint& p, double x, double y);
    // Whether a pixel position lies more than n + 1 pixels inside a width x height area.
    bool withinMargin(const zecDOZ_FeaturePoint& p, int32_t width, int32_t height) const;
    // Pixel positions and inside flags of the second list on its picture.
    void placeSecond(const cv::Mat& image, zecDOZ_FeaturePointList& list) const;
    void imageStatistics(const cv::Mat& image, zecDOZ_FeaturePointList& list) const;
    // The statistics of the second list on its picture, kept for a later call on both.
    void secondStatistics(const cv::Mat& image, zecDOZ_FeaturePointList& list, bool reuse);
    // The bucket cell of every point within the margin of the processing size;
    // the second list's points also go into the buckets.
    void fillBuckets(zecDOZ_FeaturePointList& list, bool intoTable);
    static void clearCandidates(zecDOZ_FeaturePointList& list);
    // A scored pair above the threshold becomes the best of each side it beats.
    void offer(zecDOZ_FeaturePoint& p, zecDOZ_FeaturePoint& q, double s) const;
    // The scores of a's square (with p's statistics) against the gathered candidates.
    void scoreCandidates(const uint8_t* a, size_t aStep, const zecDOZ_FeaturePoint& p, const cv::Mat& secondImage,
                         bool centreOut);
    // The gathered candidates offered to p, in their order, after they are scored.
    template <typename ScoreOf>
    void offerCandidates(zecDOZ_FeaturePoint& p, const ScoreOf& score);
    // The search (bucketed or over every pair), then the mutual matches.
    template <typename ScoreOf>
    int32_t match(zecDOZ_FeaturePointList& first, zecDOZ_FeaturePointList& second,
                  std::vector<zesDOZ_CorrelationMatch>& matches, bool useBuckets, double tolerance,
                  const ScoreOf& score);
    template <typename ScoreOf>
    void searchBuckets(zecDOZ_FeaturePointList& first, zecDOZ_FeaturePointList& second, double tolerance,
                       const ScoreOf& score);
    template <typename ScoreOf>
    void searchAll(zecDOZ_FeaturePointList& first, zecDOZ_FeaturePointList& second, const ScoreOf& score);
    static int32_t collectMutual(zecDOZ_FeaturePointList& first, zecDOZ_FeaturePointList& second,
                                 std::vector<zesDOZ_CorrelationMatch>& matches);

    int32_t m_patchSize = 11;
    int32_t m_patchArea = 121;
    double m_scoreThreshold = 0.5;
    int32_t m_keyframeThreshold = 10, m_previousThreshold = 10;
    int32_t m_processingWidth = 320, m_processingHeight = 240;
    int32_t m_cellWidth = 15, m_cellHeight = 15;
    int32_t m_columns = 0, m_rows = 0;
    int32_t m_cellCapacity = 0;
    // The second list's buckets: cell (column, row) holds its points from
    // (column * rows + row) * capacity on; null when the allocation failed.
    std::unique_ptr<zecDOZ_FeaturePoint*[]> m_buckets;
    std::unique_ptr<int32_t[]> m_bucketSizes;
    // The candidates of one first point, scored together.
    std::vector<zecDOZ_FeaturePoint*> m_candidates;
    std::vector<const uint8_t*> m_candidateSquares;
    std::vector<double> m_candidateMeans, m_candidateDeviations, m_candidateScores;
    // The second list and picture whose statistics the last call computed.
    struct SecondStatistics {
        const zecDOZ_FeaturePointList* list = nullptr;
        int32_t count = 0;
        const uint8_t* data = nullptr;
        cv::Size size;
        size_t step = 0;
    } m_secondStatistics;
};

}  // namespace ZE
