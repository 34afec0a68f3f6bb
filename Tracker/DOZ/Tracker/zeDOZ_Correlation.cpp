/*
 * Pairs the feature points of two lists by the correlation of the patches around them. Each
 * matching call first fixes pixel positions and patch statistics, then gathers candidates for each
 * first point, either from neighbouring grid cells or from the whole second list, and scores them
 * in one batch. The best score and partner are kept in the points themselves, on both sides, and
 * only pairs that chose each other are returned. Configure must have built the grid before a
 * bucketed search can match anything; the candidate arrays and the record of the last second list
 * are shared between calls.
 */
#include "Tracker/DOZ/Tracker/zeDOZ_Correlation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/TrackerLite/pymCorrelationLite.h"

namespace ZE {

namespace {

// Grey-level tolerances on the patch means before a pair is scored.
constexpr double kFrameTolerance = 5.0;
// On grey levels from 0 to 255 this lets nearly every pair through, so views of differing
// brightness can still be compared, where the frame tolerance keeps only similar means.
constexpr double kKeyframeTolerance = 200.0;

// The top-left pixel of the n x n square around a point's pixel position.
const uint8_t* squareOf(const cv::Mat& image, const zecDOZ_FeaturePoint& p, int32_t n) {
    // With n = 11 and pixel 50 the square covers 45 to 55. No bounds are checked here, so the
    // square has to lie inside the picture.
    return image.ptr<uint8_t>(p.pixelY - n / 2) + (p.pixelX - n / 2);
}

// A stored patch may be larger than the correlation window: for 15 x 15 pixels and n = 11 the
// square starts at row 2, column 2.
const uint8_t* patchCentre(const cv::Mat& patch, int32_t n) {
    return patch.ptr<uint8_t>((patch.rows - n) / 2) + (patch.cols - n) / 2;
}

}  // namespace

// Can be called again with another context or target: the old buckets are released before new ones
// are made. A failed allocation leaves m_buckets null, which match reads as no grid.
void zeDOZ_Correlation::Configure(const zecTrackingContext& context, int32_t target) {
    const zecCorrelationConfig& config = *context.GetMultiTargetConfig()->GetTarget(target)->GetCorrelationConfig();
    const zecPreProcessingConfig& processing = *context.GetPreProcessingConfig();
    m_patchSize = std::max(config.CorrelationWindowSize, 1);
    m_patchArea = m_patchSize * m_patchSize;
    // The configured value is a distance from perfect correlation: 0.3 there demands a score above
    // 0.7.
    m_scoreThreshold = 1.0 - config.CorrelationThreshold;
    m_keyframeThreshold = config.ReprojectionErrorThresholdKF;
    m_previousThreshold = config.ReprojectionErrorThresholdPF;
    m_processingWidth = std::max(processing.ProcessingWidth, 1);
    m_processingHeight = std::max(processing.ProcessingHeight, 1);
    // A non-positive height alone would give no grid: it takes the default too.
    m_cellWidth = config.MaxDisparityU > 0 ? config.MaxDisparityU : 15;
    // A non-positive MaxDisparityU sends both sides to 15, even when MaxDisparityV is positive.
    m_cellHeight = config.MaxDisparityU > 0 && config.MaxDisparityV > 0 ? config.MaxDisparityV : 15;
    // The extra column takes the remainder of the division: 320 / 15 gives 21, and pixel 319 falls
    // in column 21, the 22nd.
    m_columns = m_processingWidth / m_cellWidth + 1;
    m_rows = m_processingHeight / m_cellHeight + 1;
    // One slot for every four pixels of a cell: 15 x 15 gives 56. Points beyond that are left out
    // of the bucket.
    m_cellCapacity = m_cellWidth * m_cellHeight / 4;
    Release();
    const int32_t cells = m_columns * m_rows;
    m_buckets.reset(new (std::nothrow) zecDOZ_FeaturePoint*[size_t(cells) * size_t(m_cellCapacity)]);
    if (!m_buckets) {
        std::fprintf(stderr, "> Can't alloc memory for variable *buckets\n");
        std::fprintf(stderr, "> (Asked for %d instances of `zecDOZ_FeaturePoint***').\n", cells * m_cellCapacity);
        return;
    }
    // Room for the candidates of the bucketed search and of the search over every pair.
    const size_t candidates = std::max(size_t(9) * size_t(m_cellCapacity), size_t(zecDOZ_FeaturePointList::kCapacity));
    // Reserved up front so that gathering and scoring need not allocate inside the search loops;
    // nine cells of 56 slots can yield 504 candidates.
    m_candidates.reserve(candidates);
    m_candidateSquares.reserve(candidates);
    m_candidateMeans.reserve(candidates);
    m_candidateDeviations.reserve(candidates);
    m_candidateScores.reserve(candidates);
    m_bucketSizes.reset(new (std::nothrow) int32_t[size_t(cells)]());
    if (!m_bucketSizes) {
        std::fprintf(stderr, "> Can't alloc memory for variable *bucketsSizes\n");
        std::fprintf(stderr, "> (Asked for %d instances of `int*').\n", cells);
        // Dropping the table as well lets a single test of m_buckets stand for both arrays.
        m_buckets.reset();
    }
}

// Bucketed matching returns no pairs after this until Configure runs again; the search over every
// pair does not need these arrays.
void zeDOZ_Correlation::Release() {
    m_buckets.reset();
    m_bucketSizes.reset();
}

void zeDOZ_Correlation::placeAt(zecDOZ_FeaturePoint& p, double x, double y) {
    // Held within 16 bits: a point projected far off (or not at all) stays off the picture.
    const auto pixel = [](double v) -> int16_t {
        // Adding 0.5 and truncating rounds 3.6 to 4. The negated comparison sends NaN to the
        // lowest value, which withinMargin rejects, and the bounds keep the narrowing cast within
        // range.
        v += 0.5;
        if (!(v > -32768.0)) return std::numeric_limits<int16_t>::min();
        return v < 32767.0 ? int16_t(v) : int16_t(32767);
    };
    p.pixelX = pixel(x);
    p.pixelY = pixel(y);
}

bool zeDOZ_Correlation::withinMargin(const zecDOZ_FeaturePoint& p, int32_t width, int32_t height) const {
    const int32_t m = m_patchSize + 1;
    // Both ends are strict: with n = 11 the margin is 12, so a width of 320 admits pixels 13 to
    // 307. The square itself reaches only 5 pixels from its centre.
    return m < p.pixelX && p.pixelX < width - m && m < p.pixelY && p.pixelY < height - m;
}

void zeDOZ_Correlation::placeSecond(const cv::Mat& image, zecDOZ_FeaturePointList& list) const {
    for (int32_t i = 0; i < list.Count(); ++i) {
        zecDOZ_FeaturePoint& q = list[i];
        placeAt(q, q.x, q.y);
        // The flag is rewritten from position alone, replacing whatever the list carried before.
        q.inside = withinMargin(q, image.cols, image.rows);
    }
}

void zeDOZ_Correlation::imageStatistics(const cv::Mat& image, zecDOZ_FeaturePointList& list) const {
    // The library's statistics check the square against the picture: a point
    // marked inside on another picture's size gets zeros and is never scored.
    for (int32_t i = 0; i < list.Count(); ++i) {
        zecDOZ_FeaturePoint& p = list[i];
        // Zero deviation marks a point that cannot be scored: searchAll skips it and Score answers
        // -1.
        p.patchMean = p.patchDeviation = 0.0;
        if (p.inside)
            pymCorrelationLite::PatchStatistics(image, p.pixelX, p.pixelY, m_patchSize, p.patchMean,
                                                p.patchDeviation);
    }
}

void zeDOZ_Correlation::secondStatistics(const cv::Mat& image, zecDOZ_FeaturePointList& list, bool reuse) {
    // The key holds addresses, sizes and the count, not contents. If new pixels arrive in the same
    // buffer, or points move in the same list, the caller has to forget the record or pass reuse
    // as false.
    const SecondStatistics known{&list, list.Count(), image.data, image.size(), image.step};
    const SecondStatistics& last = m_secondStatistics;
    if (reuse && last.list == known.list && last.count == known.count && last.data == known.data &&
        last.size == known.size && last.step == known.step)
        return;
    imageStatistics(image, list);
    m_secondStatistics = known;
}

void zeDOZ_Correlation::fillBuckets(zecDOZ_FeaturePointList& list, bool intoTable) {
    // Only the sizes are cleared; old pointers stay in the table but lie beyond the size and are
    // not read.
    if (intoTable) std::fill(m_bucketSizes.get(), m_bucketSizes.get() + m_columns * m_rows, 0);
    for (int32_t i = 0; i < list.Count(); ++i) {
        zecDOZ_FeaturePoint& p = list[i];
        // This margin belongs to the processing size, not the picture. A skipped point keeps the
        // cell of an earlier call, which is why searchBuckets repeats the test before using the
        // cell.
        if (!withinMargin(p, m_processingWidth, m_processingHeight)) continue;
        p.bucketColumn = int16_t(p.pixelX / m_cellWidth);
        p.bucketRow = int16_t(p.pixelY / m_cellHeight);
        if (!intoTable) continue;
        // Cells are stored column by column: with 17 rows, column 2, row 3 is cell 37, and at 56
        // slots each its points start at slot 2072.
        const int32_t cell = p.bucketColumn * m_rows + p.bucketRow;
        int32_t& size = m_bucketSizes[size_t(cell)];
        // Once a cell is full, later points of the list are dropped from it, so list order decides
        // which ones can be matched.
        if (size < m_cellCapacity) m_buckets[size_t(cell) * size_t(m_cellCapacity) + size_t(size++)] = &p;
    }
}

double zeDOZ_Correlation::Score(const cv::Mat& firstImage, const zecDOZ_FeaturePoint& p, const cv::Mat& secondImage,
                                const zecDOZ_FeaturePoint& q) const {
    // Both points need their patch statistics filled in beforehand. A flat patch has no defined
    // correlation and gets -1, the lowest value a correlation can take.
    if (p.patchDeviation <= 0.0 || q.patchDeviation <= 0.0) return -1.0;
    return pymCorrelationLite::EarlyExitZNCC(squareOf(firstImage, p, m_patchSize), firstImage.step, p.patchMean,
                                             p.patchDeviation, squareOf(secondImage, q, m_patchSize),
                                             secondImage.step, q.patchMean, q.patchDeviation, m_patchSize, false);
}

void zeDOZ_Correlation::clearCandidates(zecDOZ_FeaturePointList& list) {
    for (int32_t i = 0; i < list.Count(); ++i) {
        // Starting below the correlation range of -1 to 1 lets the first score that passes the
        // threshold win.
        list[i].bestScore = -2.0;
        list[i].bestCandidate = nullptr;
    }
}

void zeDOZ_Correlation::offer(zecDOZ_FeaturePoint& p, zecDOZ_FeaturePoint& q, double s) const {
    if (!(s > m_scoreThreshold)) return;
    // Strict comparisons keep the earlier partner on a tie. The two sides update separately: if q
    // scores 0.8 with one point and 0.9 with a later one, q moves on while the first point still
    // names q, and collectMutual drops that pair.
    if (s > p.bestScore) {
        p.bestScore = s;
        p.bestCandidate = &q;
    }
    if (s > q.bestScore) {
        q.bestScore = s;
        q.bestCandidate = &p;
    }
}

void zeDOZ_Correlation::scoreCandidates(const uint8_t* a, size_t aStep, const zecDOZ_FeaturePoint& p,
                                        const cv::Mat& secondImage, bool centreOut) {
    const int32_t count = int32_t(m_candidates.size());
    // The parallel arrays share the index of m_candidates, so score k belongs to candidate k when
    // offerCandidates reads it back.
    m_candidateSquares.resize(size_t(count));
    m_candidateMeans.resize(size_t(count));
    m_candidateDeviations.resize(size_t(count));
    m_candidateScores.resize(size_t(count));
    for (int32_t k = 0; k < count; ++k) {
        const zecDOZ_FeaturePoint& q = *m_candidates[size_t(k)];
        m_candidateSquares[size_t(k)] = squareOf(secondImage, q, m_patchSize);
        m_candidateMeans[size_t(k)] = q.patchMean;
        m_candidateDeviations[size_t(k)] = q.patchDeviation;
    }
    pymCorrelationLite::EarlyExitZNCCs(a, aStep, p.patchMean, p.patchDeviation, m_candidateSquares.data(),
                                       secondImage.step, m_candidateMeans.data(), m_candidateDeviations.data(), count,
                                       m_patchSize, centreOut, m_candidateScores.data());
}

template <typename ScoreOf>
void zeDOZ_Correlation::offerCandidates(zecDOZ_FeaturePoint& p, const ScoreOf& score) {
    if (m_candidates.empty()) return;
    // Scoring fills m_candidateScores for this point only, so the offers must be made before the
    // next point's candidates are gathered.
    score(p);
    for (size_t k = 0; k < m_candidates.size(); ++k) offer(p, *m_candidates[k], m_candidateScores[k]);
}

// Relies on fillBuckets having run on both lists in this pass: the first list for its cell
// indices, the second for the table.
template <typename ScoreOf>
void zeDOZ_Correlation::searchBuckets(zecDOZ_FeaturePointList& first, zecDOZ_FeaturePointList& second,
                                      double tolerance, const ScoreOf& score) {
    clearCandidates(second);
    clearCandidates(first);
    for (int32_t i = 0; i < first.Count(); ++i) {
        zecDOZ_FeaturePoint& p = first[i];
        // Points outside the processing margin have no cell of this pass.
        if (!p.inside || !withinMargin(p, m_processingWidth, m_processingHeight)) continue;
        m_candidates.clear();
        // With 15-pixel cells, a point at x = 44 lies in column 2 and searches 15 to 59.
        // Displacements up to one cell size are thus covered wherever the point sits in its cell.
        for (int32_t a = -1; a <= 1; ++a) {
            const int32_t column = p.bucketColumn + a;
            if (column < 0 || column >= m_columns) continue;
            for (int32_t b = -1; b <= 1; ++b) {
                const int32_t row = p.bucketRow + b;
                if (row < 0 || row >= m_rows) continue;
                const int32_t cell = column * m_rows + row;
                zecDOZ_FeaturePoint* const* points = &m_buckets[size_t(cell) * size_t(m_cellCapacity)];
                for (int32_t k = 0; k < m_bucketSizes[size_t(cell)]; ++k) {
                    zecDOZ_FeaturePoint* q = points[k];
                    // Comparing means is far cheaper than correlating, so unlikely pairs are
                    // dropped before any pixel is read.
                    if (std::fabs(p.patchMean - q->patchMean) < tolerance) m_candidates.push_back(q);
                }
            }
        }
        offerCandidates(p, score);
    }
}

// Its cost grows with the product of the two list lengths. It ignores cells and the processing
// margin, so pairs can be found at any distance, and it applies the wide keyframe tolerance
// whatever the mode.
template <typename ScoreOf>
void zeDOZ_Correlation::searchAll(zecDOZ_FeaturePointList& first, zecDOZ_FeaturePointList& second,
                                  const ScoreOf& score) {
    clearCandidates(second);
    clearCandidates(first);
    for (int32_t i = 0; i < first.Count(); ++i) {
        zecDOZ_FeaturePoint& p = first[i];
        if (!p.inside || !p.valid) continue;
        m_candidates.clear();
        for (int32_t k = 0; k < second.Count(); ++k) {
            zecDOZ_FeaturePoint& q = second[k];
            if (!(std::fabs(p.patchMean - q.patchMean) < kKeyframeTolerance)) continue;
            if (p.patchDeviation == 0.0 || q.patchDeviation == 0.0) continue;
            m_candidates.push_back(&q);
        }
        offerCandidates(p, score);
    }
}

template <typename ScoreOf>
int32_t zeDOZ_Correlation::match(zecDOZ_FeaturePointList& first, zecDOZ_FeaturePointList& second,
                                 std::vector<zesDOZ_CorrelationMatch>& matches, bool useBuckets, double tolerance,
                                 const ScoreOf& score) {
    if (!useBuckets) {
        searchAll(first, second, score);
    } else if (m_buckets) {
        // The first list only needs its cell indices; just the second goes into the table that is
        // searched.
        fillBuckets(first, false);
        fillBuckets(second, true);
        searchBuckets(first, second, tolerance, score);
    } else {
        // The buckets could not be allocated: nothing is matched.
        clearCandidates(first);
        clearCandidates(second);
    }
    return collectMutual(first, second, matches);
}

int32_t zeDOZ_Correlation::collectMutual(zecDOZ_FeaturePointList& first, zecDOZ_FeaturePointList& second,
                                         std::vector<zesDOZ_CorrelationMatch>& matches) {
    // Matches come out in the order of the first list and hold pointers into both lists, so they
    // are usable only while those points stay in place. A point that loses its partner here is not
    // given its second-best one.
    matches.clear();
    for (int32_t i = 0; i < first.Count(); ++i) {
        zecDOZ_FeaturePoint& p = first[i];
        if (p.bestCandidate != nullptr && p.bestCandidate->bestCandidate == &p)
            matches.push_back({p.bestCandidate, &p, p.bestScore});
        else
            p.bestCandidate = nullptr;
    }
    for (int32_t i = 0; i < second.Count(); ++i) {
        zecDOZ_FeaturePoint& q = second[i];
        if (q.bestCandidate != nullptr && q.bestCandidate->bestCandidate != &q) q.bestCandidate = nullptr;
    }
    return int32_t(matches.size());
}

int32_t zeDOZ_Correlation::CorrelateLists(const cv::Mat& firstImage, zecDOZ_FeaturePointList& first,
                                          const cv::Mat& secondImage, zecDOZ_FeaturePointList& second,
                                          std::vector<zesDOZ_CorrelationMatch>& matches, int32_t mode,
                                          bool useBuckets, bool reuseSecondStatistics) {
    for (int32_t i = 0; i < first.Count(); ++i) {
        zecDOZ_FeaturePoint& p = first[i];
        // Any other mode value keeps the first list's pixel positions and inside flags as they
        // stand.
        if (mode == FRAME_TO_FRAME) {
            placeAt(p, p.x, p.y);
            p.inside = p.valid && withinMargin(p, firstImage.cols, firstImage.rows);
        } else if (mode == RENDERED_KEYFRAME) {
            placeAt(p, p.projectedX, p.projectedY);
        }
    }
    placeSecond(secondImage, second);
    // The first list may have been the second one of the last call. Its statistics are about to be
    // overwritten, so the record must go before a later reuse could accept them.
    if (&first == m_secondStatistics.list) ForgetSecondStatistics();
    imageStatistics(firstImage, first);
    secondStatistics(secondImage, second, reuseSecondStatistics);
    const auto score = [&](const zecDOZ_FeaturePoint& p) {
        scoreCandidates(squareOf(firstImage, p, m_patchSize), firstImage.step, p, secondImage, false);
    };
    // The tolerance only affects the bucketed search.
    return match(first, second, matches, useBuckets, mode == RENDERED_KEYFRAME ? kKeyframeTolerance : kFrameTolerance,
                 score);
}

int32_t zeDOZ_Correlation::CorrelateWithPatches(zecDOZ_FeaturePointList& first, const cv::Mat& secondImage,
                                                zecDOZ_FeaturePointList& second,
                                                std::vector<zesDOZ_CorrelationMatch>& matches, bool useBuckets) {
    // As in CorrelateLists, statistics recorded for this list are about to be replaced by those of
    // its patches.
    if (&first == m_secondStatistics.list) ForgetSecondStatistics();
    for (int32_t i = 0; i < first.Count(); ++i) {
        zecDOZ_FeaturePoint& p = first[i];
        placeAt(p, p.projectedX, p.projectedY);
        p.patchMean = p.patchDeviation = 0.0;
        // The inside flag is taken as the caller left it, and statistics come from the point's own
        // patch, so no first picture is needed.
        if (p.inside) pymCorrelationLite::PatchImageStatistics(p.patch, m_patchSize, p.patchMean, p.patchDeviation);
    }
    placeSecond(secondImage, second);
    // Statistics are computed afresh here, yet still recorded, so a following CorrelateLists call
    // on the same list and picture can reuse them.
    secondStatistics(secondImage, second, false);
    const auto score = [&](const zecDOZ_FeaturePoint& p) {
        scoreCandidates(patchCentre(p.patch, m_patchSize), p.patch.step, p, secondImage, true);
    };
    return match(first, second, matches, useBuckets, kKeyframeTolerance, score);
}

}  // namespace ZE
