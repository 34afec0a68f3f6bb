/*
 * Matches image points by zero-mean normalised cross-correlation (ZNCC) of small square patches.
 * Configure sets the sizes and thresholds; TrackPatches then slides stored patches over a search
 * window and appends sub-pixel matches, while CorrelateSets and CorrelatePatches pair two
 * observation sets. Both pairings cache each square's mean and deviation, reset the best
 * candidates, score compatible pairs through a cell grid or exhaustively, and keep the pairs that
 * chose each other. Batch scoring and the square sums use 128-bit registers for widths 8 to 16
 * where available, and plain loops otherwise.
 */
#include "Tracker/DOZ/TrackerLite/pymCorrelationLite.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "Tracker/DOZ/Common/zeNoIndex.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/TrackerLite/zecCellGrid.h"

namespace ZE {

namespace {

// Orientations closer than one radian on the circle.
bool orientationsCompatible(double a, double b) {
    // The second limit is 2π - 1 and handles the wrap: 0.1 and 6.2 differ by 6.1 and still count
    // as close. Both angles must come from the same full turn for this to hold.
    const double d = std::fabs(a - b);
    return d < 1.0 || d > 5.283185307179586;
}

// Top-left pixel of the n x n square around an observation.
const uint8_t* squareOf(const cv::Mat& picture, const pymMatchObservation& o, int32_t n) {
    // This rounding must stay the same as in PatchStatistics, otherwise the cached mean and
    // deviation would describe other pixels than the ones scored.
    const int32_t x = int32_t(o.u + 0.5) - n / 2, y = int32_t(o.v + 0.5) - n / 2;
    return picture.ptr<uint8_t>(y) + x;
}

// Uses the same integer offsets as PatchImageStatistics, so the score and the statistics cover the
// same pixels. An 11-pixel patch with n = 8 starts at column 1.
const uint8_t* patchCentre(const cv::Mat& patch, int32_t n) {
    return patch.ptr<uint8_t>((patch.rows - n) / 2) + (patch.cols - n) / 2;
}

// Each of a scored pair takes the score as its best when it beats its current best.
void offerBoth(pymMatchObservation& a, int32_t aIndex, pymMatchObservation& b, int32_t bIndex, double score) {
    // The strict comparison keeps the earlier partner on a tie. One side can accept while the
    // other refuses; resolveMutual later drops such one-sided choices.
    if (score > a.bestScore) {
        a.bestScore = score;
        a.bestCandidate = bIndex;
    }
    if (score > b.bestScore) {
        b.bestScore = score;
        b.bestCandidate = aIndex;
    }
}

// Index of an observation of the set, or -1 when it belongs to no record of it.
int32_t indexIn(const pymMatchObservationSet& set, const pymMatchObservation* o) {
    if (set.Count() == 0) {
        return kNoIndex;
    }
    // The index comes from the record's place in storage, so the set has to hold its observations
    // contiguously. Record 0 must exist before its address is taken, hence the test for an empty
    // set.
    const std::ptrdiff_t i = o - &set[0];
    return i >= 0 && i < set.Count() ? int32_t(i) : -1;
}

void clearBest(pymMatchObservationSet& set) {
    for (int32_t i = 0; i < set.Count(); ++i) {
        // -2 lies below every score, including the -1 of a rejected pair, so the first pair
        // offered is accepted on both sides.
        set[i].bestScore = -2.0;
        set[i].bestCandidate = -1;
    }
}

void takeModelPoint(pymMatchObservation& p, const pymMatchObservation& q) {
    p.X = q.X;
    p.Y = q.Y;
    p.Z = q.Z;
    p.model = q.model;
}

// The visit of grid cells around an observation's cell.
template <typename Visit>
void aroundCell(const zecCellGrid& grid, const pymMatchObservation& p, Visit visit) {
    int32_t column = 0, row = 0;
    grid.CellOf(p, column, row);
    // Visits the 3 x 3 block of cells, clipped at the grid's border, so the cell size sets the
    // reach: with 15-pixel cells a partner within 15 pixels is found, and one 30 or more pixels
    // away in either direction is not.
    for (int32_t c = std::max(column - 1, 0); c <= std::min(column + 1, grid.GetColumns() - 1); ++c) {
        for (int32_t r = std::max(row - 1, 0); r <= std::min(row + 1, grid.GetRows() - 1); ++r) {
            for (int32_t k = 0; k < grid.GetCount(c, r); ++k) {
                visit(grid.GetPoint(c, r, k));
            }
        }
    }
}

// Ends a matching pass: each observation of the second set (those not used yet
// when `skipUsed`) whose best candidate chose it back is matched; the others
// lose their candidate and their used flag. Returns the number of matches.
template <typename Match>
int32_t resolveMutual(pymMatchObservationSet& first, pymMatchObservationSet& second, bool skipUsed, Match match) {
    int32_t matches = 0;
    for (int32_t j = 0; j < second.Count(); ++j) {
        pymMatchObservation& p = second[j];
        // An observation matched by an earlier pass keeps its flags and its model point; without
        // this skip the else branch would clear its used flag.
        if (skipUsed && p.used) {
            continue;
        }
        const int32_t i = p.bestCandidate;
        // Mutual choice makes the matches one-to-one. If observation 3 prefers 7 but 7 prefers 5,
        // then 3 stays unmatched; there is no second round for its next best partner.
        if (i >= 0 && first[i].bestCandidate == j) {
            match(p, first[i]);
            ++matches;
        } else {
            p.bestCandidate = -1;
            p.used = false;
        }
    }
    return matches;
}

// The pass without the grid: every pair (p of the second set, q of the first)
// whose means differ by less than 200 and that `compatible` accepts.
template <typename Compatible, typename Score>
void scoreAllPairs(pymMatchObservationSet& first, pymMatchObservationSet& second, double threshold,
                   Compatible compatible, Score score) {
    for (int32_t j = 0; j < second.Count(); ++j) {
        pymMatchObservation& p = second[j];
        for (int32_t i = 0; i < first.Count(); ++i) {
            pymMatchObservation& q = first[i];
            // These cheap tests spare the pixel work. A deviation of 0 marks a flat square or one
            // that left the picture, for which the correlation is undefined.
            if (!compatible(p, q) || std::fabs(p.patchMean - q.patchMean) >= 200.0 || p.patchDeviation <= 0.0 ||
                q.patchDeviation <= 0.0) {
                continue;
            }
            // The score functions read their first argument from the first set's pixels, hence q
            // before p here, while offerBoth gets p with its index j and q with its index i.
            const double s = score(q, p);
            if (s > threshold) {
                offerBoth(p, j, q, i, s);
            }
        }
    }
}

}  // namespace

void pymCorrelationLite::Configure(const zecTrackingContext& context, int32_t target) {
    const zecCorrelationConfig& config = *context.GetMultiTargetConfig()->GetTarget(target)->GetCorrelationConfig();
    m_patchSize = std::max(config.CorrelationWindowSize, 1);
    m_searchSize = std::max(config.SearchWindowSize, 1);
    m_patchArea = m_patchSize * m_patchSize;
    // The configured value is the distance from a perfect correlation: 0.2 gives a minimum score
    // of 0.8.
    m_scoreThreshold = 1.0 - config.CorrelationThreshold;
    m_cellWidth = config.MaxDisparityU > 0 ? config.MaxDisparityU : 15;
    m_cellHeight = config.MaxDisparityU > 0 ? config.MaxDisparityV : 15;
    m_useWindowMask = config.UseSearchWindowMask;
    m_useIntegralImages = config.UseIntegralImage;
    // Drops the buffers made for the previous sizes; they are built again on the next use.
    Release();
}

void pymCorrelationLite::Release() {
    m_windowMask.release();
    m_sums.release();
    m_squares.release();
    m_scores.clear();
    m_scores.shrink_to_fit();
}

namespace {

// The k-th row of the n an early-exit score visits: from the centre outwards
// (0, +1, -1, +2, -2, ... around it) or top to bottom. An even square has one
// more row above its centre than below: the last offset is -n / 2.
int32_t visitedRow(int32_t k, int32_t n, bool centreOut) {
    if (!centreOut) return k;
    const int32_t centre = n / 2, offset = (k + 1) / 2;
    const int32_t y = (k & 1) ? centre + offset : centre - offset;
    // For n = 5 the order is 2, 3, 1, 4, 0. For n = 4 it is 2, 3, 1 and then 4, which is outside
    // the square, so row 0 is taken instead. Each row is visited exactly once.
    return y < n ? y : centre - offset;
}

// Σ(a - ma)(b - mb) over a row from its sums Σab, Σb and Σ(a - ma).
template <typename T>
T centredRow(const T& ab, const T& b, const T& aMean, const T& bMean, const T& aCentred) {
    // Expanding the product gives Σab - ma Σb - mb Σa + n ma mb, and the last two terms join into
    // -mb (Σa - n ma). The pixel sums can thus stay exact integers until this step.
    return ab - aMean * b - bMean * aCentred;
}

// EarlyExitZNCC pixel by pixel, for squares of any width.
double earlyExitPlain(const uint8_t* a, size_t aStep, double aMean, double aDeviation, const uint8_t* b, size_t bStep,
                      double bMean, double bDeviation, int32_t n, bool centreOut) {
    // Written as a negation so that a NaN deviation is refused as well as zero.
    if (!(aDeviation > 0.0 && bDeviation > 0.0)) {
        return -1.0;
    }
    double sum = 0.0;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t y = visitedRow(k, n, centreOut);
        const uint8_t* ra = a + size_t(y) * aStep;
        const uint8_t* rb = b + size_t(y) * bStep;
        int32_t sa = 0, sb = 0, sab = 0;
        for (int32_t x = 0; x < n; ++x) {
            sa += ra[x];
            sb += rb[x];
            sab += ra[x] * rb[x];
        }
        sum += centredRow<double>(sab, sb, aMean, bMean, sa - n * aMean);
        // Gives up once the running sum turns negative. The -1 means rejected, not a measured
        // correlation of -1, and a pair whose later rows would have lifted the sum is refused too.
        // The row order therefore influences which pairs survive.
        if (sum < 0.0) {
            return -1.0;
        }
    }
    // The deviations are taken over all n * n pixels, so the same area normalises the sum. With n
    // = 10 and deviations 20 and 30, a sum of 48000 gives 48000 / 60000 = 0.8.
    return sum / (double(n) * n * aDeviation * bDeviation);
}

#if CV_SIMD128_64F
// Rows 8 to 16 pixels wide fit one register: their first 8 pixels, then their
// last 8 with the pixels the first 8 already hold cleared.
bool fitsRegister(int32_t n) { return n >= 8 && n <= 16; }

// Loads one row of 8 to 16 pixels so that each pixel appears exactly once and the unused lanes are
// zero, which lets the sums and dot products run over the whole register.
class RowRegister {
public:
    explicit RowRegister(int32_t n) : m_last(size_t(n - 8)) {
        static const uint8_t kHalves[16] = {0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255};
        // The upper half of the mask clears its first 16 - n lanes. For n = 10 that half holds
        // pixels 2 to 9; lanes 0 to 5 repeat pixels 2 to 7 and are cleared, leaving pixels 8 and
        // 9.
        m_keep = cv::v_load_halves(kHalves + 8, kHalves + m_last);
    }
    // Both half loads stay within the row's n pixels, so a square that ends at the last column
    // reads nothing beyond it.
    cv::v_uint8x16 Load(const uint8_t* row) const { return cv::v_load_halves(row, row + m_last) & m_keep; }

private:
    size_t m_last;
    cv::v_uint8x16 m_keep;
};

// The reference square of EarlyExitZNCCs in registers (16-bit pixels), its
// rows in the order the scores visit them: one row, two rows, then blocks of
// four, the last repeated up to a whole block. Most pairs that end early do so
// on their first row.
class RegisterSquare {
public:
    RegisterSquare(const uint8_t* a, size_t aStep, double mean, size_t bStep, int32_t n, bool centreOut)
        : m_rows(n), m_mean(mean), m_count(n) {
        int32_t visited[kRows];
        for (int32_t k = 0; k < n; ++k) visited[k] = visitedRow(k, n, centreOut);
        // Rounds the rows after the first three up to whole blocks of four. For n = 10 this gives
        // 3 + 8 = 11 entries, one of them a repeat; for n = 16 it gives 19, which is exactly
        // kRows.
        const int32_t padded = kFirstBlocks + (n - kFirstBlocks + kBlock - 1) / kBlock * kBlock;
        for (int32_t k = n; k < padded; ++k) visited[k] = visited[n - 1];
        for (int32_t k = 0; k < padded; ++k) {
            cv::v_uint16x8 low, high;
            cv::v_expand(m_rows.Load(a + size_t(visited[k]) * aStep), low, high);
            m_low[k] = cv::v_reinterpret_as_s16(low);
            m_high[k] = cv::v_reinterpret_as_s16(high);
            // The part of centredRow that depends on the reference alone, computed once here
            // instead of for each candidate.
            m_centred[k] = int32_t(cv::v_reduce_sum(low + high)) - n * mean;
            // The offsets address the candidate squares, so each square passed to CentredSum must
            // have the row step given to this constructor.
            m_offsets[k] = size_t(visited[k]) * bStep;
        }
    }
    // Whether every running sum of Σ(a - ma)(b - mb) over the visited rows of
    // square b stays non-negative; the sum of all rows into sum.
    bool CentredSum(const uint8_t* b, double bMean, double& sum) const {
        // The rows are added onto the value the caller passes in, so sum has to start at 0. After
        // a false return it holds only a partial total.
        double rows[kBlock];
        centredRows<1>(0, b, bMean, rows);
        if (!addRows(rows, 1, sum)) return false;
        centredRows<2>(1, b, bMean, rows);
        if (!addRows(rows, 2, sum)) return false;
        for (int32_t first = kFirstBlocks; first < m_count; first += kBlock) {
            centredRows<kBlock>(first, b, bMean, rows);
            // The last block may contain repeated rows. They are computed with the block but must
            // not be counted: for n = 10 the block starting at 7 adds only 3 of its 4 rows.
            if (!addRows(rows, std::min(kBlock, m_count - first), sum)) return false;
        }
        return true;
    }

private:
    static constexpr int32_t kBlock = 4, kFirstBlocks = 3, kRows = 16 + kFirstBlocks;

    // Σ(a - ma)(b - mb) over the count visited rows from first on of square b.
    template <int32_t count>
    void centredRows(int32_t first, const uint8_t* b, double bMean, double* rows) const {
        // A dot product with ones adds neighbouring 16-bit values into 32-bit lanes, which gives
        // the pixel sums the same layout as the products.
        const cv::v_int16x8 ones = cv::v_setall_s16(1);
        cv::v_int32x4 products[count], pixels[count];
        for (int32_t j = 0; j < count; ++j) {
            const int32_t k = first + j;
            cv::v_uint16x8 low, high;
            cv::v_expand(m_rows.Load(b + m_offsets[k]), low, high);
            // The low half's products are the accumulator of the high half's, so four lanes hold
            // the whole row. Pixels are at most 255, so reading them as signed 16-bit values
            // changes nothing.
            products[j] = cv::v_dotprod(cv::v_reinterpret_as_s16(high), m_high[k],
                                        cv::v_dotprod(cv::v_reinterpret_as_s16(low), m_low[k]));
            pixels[j] = cv::v_dotprod(cv::v_reinterpret_as_s16(low + high), ones);
        }
        // A single row is reduced directly; the larger counts transpose their partial sums so that
        // one vector holds one total per row.
        if constexpr (count == 1) {
            rows[0] = centredRow<double>(cv::v_reduce_sum(products[0]), cv::v_reduce_sum(pixels[0]), m_mean, bMean,
                                         m_centred[first]);
        } else {
            const cv::v_int32x4 ab = totals(products), sums = totals(pixels);
            const cv::v_float64x2 am = cv::v_setall_f64(m_mean), bm = cv::v_setall_f64(bMean);
            // Converts the first two lanes, which are rows 0 and 1 of the block; a block of four
            // needs the second store for rows 2 and 3.
            cv::v_store(rows, centredRow(cv::v_cvt_f64(ab), cv::v_cvt_f64(sums), am, bm, cv::v_load(m_centred + first)));
            if constexpr (count == 4) {
                cv::v_store(rows + 2, centredRow(cv::v_cvt_f64_high(ab), cv::v_cvt_f64_high(sums), am, bm,
                                                 cv::v_load(m_centred + first + 2)));
            }
        }
    }
    // The totals of two or four vectors of partial sums, in their first lanes.
    static cv::v_int32x4 totals(const cv::v_int32x4 (&partial)[2]) {
        // Zipping puts the two rows in alternate lanes, so adding the halves twice leaves the
        // total of row 0 in lane 0 and of row 1 in lane 1. The upper two lanes hold leftovers and
        // must not be read.
        cv::v_int32x4 a0, a1;
        cv::v_zip(partial[0], partial[1], a0, a1);
        const cv::v_int32x4 a = a0 + a1;
        return a + cv::v_combine_high(a, a);
    }
    // The same transpose for four rows: lane j of the result is the total of partial[j].
    static cv::v_int32x4 totals(const cv::v_int32x4 (&partial)[kBlock]) {
        cv::v_int32x4 a0, a1, b0, b1;
        cv::v_zip(partial[0], partial[1], a0, a1);
        cv::v_zip(partial[2], partial[3], b0, b1);
        const cv::v_int32x4 a = a0 + a1, b = b0 + b1;
        return cv::v_combine_low(a, b) + cv::v_combine_high(a, b);
    }
    // The rows added to sum one by one; false as soon as it is negative.
    static bool addRows(const double* rows, int32_t count, double& sum) {
        // Tests after each row although the block is already computed, so the rejection rule is
        // the one earlyExitPlain applies.
        for (int32_t j = 0; j < count; ++j) {
            sum += rows[j];
            if (sum < 0.0) return false;
        }
        return true;
    }

    RowRegister m_rows;
    double m_mean;
    int32_t m_count;
    // These arrays are indexed by visiting order, not by row number, and include the repeated rows
    // at the end.
    size_t m_offsets[kRows];
    cv::v_int16x8 m_low[kRows], m_high[kRows];
    double m_centred[kRows];
};

// EarlyExitZNCC over the reference square's registers.
double earlyExitRegisters(const RegisterSquare& a, double aDeviation, const uint8_t* b, double bMean,
                          double bDeviation, int32_t n) {
    if (!(aDeviation > 0.0 && bDeviation > 0.0)) {
        return -1.0;
    }
    double sum = 0.0;
    if (!a.CentredSum(b, bMean, sum)) {
        return -1.0;
    }
    return sum / (double(n) * n * aDeviation * bDeviation);
}
#endif

// Σp and Σp² over the n x n square whose top-left pixel is `top`.
void squareSums(const uint8_t* top, size_t step, int32_t n, uint32_t& sum, uint32_t& squares) {
#if CV_SIMD128_64F
    if (fitsRegister(n)) {
        const RowRegister rows(n);
        // Two pixels a lane over 16 rows stay below 2^16.
        cv::v_uint16x8 sums = cv::v_setzero_u16();
        cv::v_int32x4 products = cv::v_setzero_s32();
        for (int32_t y = 0; y < n; ++y, top += step) {
            cv::v_uint16x8 low, high;
            cv::v_expand(rows.Load(top), low, high);
            sums += low + high;
            const cv::v_int16x8 l = cv::v_reinterpret_as_s16(low), h = cv::v_reinterpret_as_s16(high);
            // Squares each pixel and adds neighbouring pairs into 32-bit lanes, which 16 rows
            // cannot overflow.
            products = cv::v_dotprod(h, h, cv::v_dotprod(l, l, products));
        }
        sum = cv::v_reduce_sum(sums);
        squares = uint32_t(cv::v_reduce_sum(products));
        return;
    }
#endif
    // The 32-bit sum of squares can hold a fully white square up to 257 pixels wide: 257² * 255² =
    // 4294836225, just below 2^32.
    sum = squares = 0;
    for (int32_t y = 0; y < n; ++y, top += step) {
        for (int32_t x = 0; x < n; ++x) {
            sum += top[x];
            squares += uint32_t(top[x]) * top[x];
        }
    }
}

}  // namespace

bool pymCorrelationLite::PatchStatistics(const cv::Mat& picture, double u, double v, int32_t n, double& mean,
                                         double& deviation) {
    const int32_t x0 = int32_t(u + 0.5) - n / 2, y0 = int32_t(v + 0.5) - n / 2;
    mean = deviation = 0.0;
    // The coordinates are tested as well as the corner, because rounding would turn -0.4 into
    // pixel 0. On failure the mean and deviation stay 0, and the matching passes treat a deviation
    // of 0 as unusable.
    if (u < 0 || v < 0 || x0 < 0 || y0 < 0 || x0 + n > picture.cols || y0 + n > picture.rows) {
        return false;
    }
    uint32_t sum = 0, squares = 0;
    squareSums(picture.ptr<uint8_t>(y0) + x0, picture.step, n, sum, squares);
    const double area = double(n) * n;
    mean = sum / area;
    // Rounding can push the variance of a flat square slightly below zero; the clamp keeps the
    // square root from giving NaN.
    deviation = std::sqrt(std::max(squares / area - mean * mean, 0.0));
    return true;
}

void pymCorrelationLite::IntegralStatistics(const cv::Mat& sums, const cv::Mat& squares, int32_t x, int32_t y,
                                            int32_t n, double& mean, double& deviation) {
    // The integral tables have one more row and column than the picture, and entry (y, x) sums the
    // pixels above and to the left of it. Row y + n therefore exists even for a square that ends
    // on the last picture row, and four corners give the sum. The caller has to keep the square
    // inside the picture.
    const int32_t* s0 = sums.ptr<int32_t>(y);
    const int32_t* s1 = sums.ptr<int32_t>(y + n);
    const double* q0 = squares.ptr<double>(y);
    const double* q1 = squares.ptr<double>(y + n);
    const double area = double(n) * n;
    mean = double(s1[x + n] - s1[x] - s0[x + n] + s0[x]) / area;
    const double sq = (q1[x + n] - q1[x] - q0[x + n] + q0[x]) / area;
    deviation = std::sqrt(std::max(sq - mean * mean, 0.0));
}

bool pymCorrelationLite::PatchImageStatistics(const cv::Mat& patch, int32_t n, double& mean, double& deviation) {
    mean = deviation = 0.0;
    if (patch.empty() || patch.type() != CV_8UC1 || patch.cols < n || patch.rows < n) {
        return false;
    }
    const cv::Mat centre = patch(cv::Rect((patch.cols - n) / 2, (patch.rows - n) / 2, n, n));
    // With n / 2 as the position the square starts at pixel 0 for odd and even n alike, so it
    // covers exactly the cropped centre.
    return PatchStatistics(centre, n / 2, n / 2, n, mean, deviation);
}

double pymCorrelationLite::ProductZNCC(const uint8_t* a, size_t aStep, double aMean, double aDeviation,
                                       const uint8_t* b, size_t bStep, double bMean, double bDeviation, int32_t n) {
    uint32_t sum = 0;
    for (int32_t y = 0; y < n; ++y, a += aStep, b += bStep) {
        for (int32_t x = 0; x < n; ++x) {
            sum += uint32_t(a[x]) * b[x];
        }
    }
    // Mean product minus product of means, over both deviations. There is no early exit and no
    // guard here: the caller must pass positive deviations, and it gets the true value between -1
    // and 1, up to rounding.
    return (sum / (double(n) * n) - aMean * bMean) / (aDeviation * bDeviation);
}

double pymCorrelationLite::EarlyExitZNCC(const uint8_t* a, size_t aStep, double aMean, double aDeviation,
                                         const uint8_t* b, size_t bStep, double bMean, double bDeviation, int32_t n,
                                         bool centreOut) {
    return earlyExitPlain(a, aStep, aMean, aDeviation, b, bStep, bMean, bDeviation, n, centreOut);
}

void pymCorrelationLite::EarlyExitZNCCs(const uint8_t* a, size_t aStep, double aMean, double aDeviation,
                                        const uint8_t* const* b, size_t bStep, const double* bMeans,
                                        const double* bDeviations, int32_t count, int32_t n, bool centreOut,
                                        double* scores) {
#if CV_SIMD128_64F
    // The reference rows are ordered and widened once, then reused for each candidate, so a batch
    // costs less than separate calls. Other widths take the pixel loop below under the same
    // rejection rule.
    if (fitsRegister(n)) {
        const RegisterSquare square(a, aStep, aMean, bStep, n, centreOut);
        for (int32_t i = 0; i < count; ++i) {
            scores[i] = earlyExitRegisters(square, aDeviation, b[i], bMeans[i], bDeviations[i], n);
        }
        return;
    }
#endif
    for (int32_t i = 0; i < count; ++i) {
        scores[i] = earlyExitPlain(a, aStep, aMean, aDeviation, b[i], bStep, bMeans[i], bDeviations[i], n, centreOut);
    }
}

int32_t pymCorrelationLite::TrackPatches(const cv::Mat& picture, pymMatchObservationSet& source,
                                         pymMatchObservationSet& output, int32_t patchLevel, double scale) {
    const int32_t S = m_searchSize, n = m_patchSize, d = S / 2, e = n / 2;
    const int32_t W = picture.cols, H = picture.rows;
    m_scores.resize(size_t(S) * S);
    if (m_useWindowMask && (m_windowMask.empty() || m_windowMask.cols != S)) {
        m_windowMask = cv::Mat::zeros(S, S, CV_8UC1);
        for (int32_t y = 0; y < S; ++y) {
            for (int32_t x = 0; x < S; ++x) {
                // Keeps a disc of radius d. With S = 11 and d = 5 the centre of each side is
                // inside, while the corner, at squared distance 50 against 25, is not.
                if ((x - d) * (x - d) + (y - d) * (y - d) <= d * d) {
                    m_windowMask.at<uint8_t>(y, x) = 255;
                }
            }
        }
    }
    if (m_useIntegralImages) {
        // Search windows overlap, so building the tables once for the picture makes the statistics
        // of each position four lookups instead of n * n pixel reads.
        cv::integral(picture, m_sums, m_squares, CV_32S, CV_64F);
    }
    // The scores below are stored as (ZNCC + 1) / 2, so the threshold is mapped the same way: 0.8
    // becomes 0.9.
    const double threshold = (m_scoreThreshold + 1.0) / 2.0;
    for (int32_t i = 0; i < source.Count(); ++i) {
        pymMatchObservation& p = source[i];
        if (patchLevel < 0 || patchLevel >= int32_t(p.patches.size())) {
            continue;
        }
        const cv::Mat& patch = p.patches[size_t(patchLevel)];
        if (patch.empty() || patch.type() != CV_8UC1 || patch.cols < n || patch.rows < n) {
            continue;
        }
        double refMean = 0, refDeviation = 0;
        // Takes the statistics of the patch's top-left n x n pixels, the same ones ProductZNCC
        // reads from patch.data below; the two must stay in step.
        PatchStatistics(patch(cv::Rect(0, 0, n, n)), e, e, n, refMean, refDeviation);
        if (refDeviation <= 0.0) {
            continue;
        }
        const int32_t cx = int32_t(p.u * scale + 0.5), cy = int32_t(p.v * scale + 0.5);
        // Keeps the whole square inside the picture: it needs e pixels before its centre and n - 1
        // - e after it. For n = 9 and W = 640 the centre runs from 4 to 635. When the window
        // misses the picture the range is empty, best stays -1 and the point is skipped.
        const int32_t x0 = std::max(cx - d, e), x1 = std::min(cx + d, W - 1 - (n - 1 - e));
        const int32_t y0 = std::max(cy - d, e), y1 = std::min(cy + d, H - 1 - (n - 1 - e));
        std::fill(m_scores.begin(), m_scores.end(), 0.0);
        double best = -1.0;
        int32_t bestX = 0, bestY = 0;
        for (int32_t y = y0; y <= y1; ++y) {
            const int32_t wy = y - (cy - d);
            const uint8_t* maskRow = m_useWindowMask ? m_windowMask.ptr<uint8_t>(wy) : nullptr;
            for (int32_t x = x0; x <= x1; ++x) {
                const int32_t wx = x - (cx - d);
                double& score = m_scores[size_t(wy * S + wx)];
                if (maskRow != nullptr && maskRow[wx] == 0) {
                    // 0.5 stands for a correlation of 0. A masked position cannot become the best
                    // one, but the sub-pixel step may still read it as a neighbour.
                    score = 0.5;
                    continue;
                }
                double mean = 0, deviation = 0;
                if (m_useIntegralImages) {
                    IntegralStatistics(m_sums, m_squares, x - e, y - e, n, mean, deviation);
                } else {
                    PatchStatistics(picture, x, y, n, mean, deviation);
                }
                score = deviation > 0.0
                            ? (ProductZNCC(patch.data, patch.step, refMean, refDeviation,
                                           picture.ptr<uint8_t>(y - e) + (x - e), picture.step, mean, deviation, n) +
                               1.0) /
                                  2.0
                            : 0.5;
                // On equal scores the first position in scan order wins.
                if (score > best) {
                    best = score;
                    bestX = x;
                    bestY = y;
                }
            }
        }
        if (best < 0.0 || best < threshold) {
            continue;
        }
        const auto at = [&](int32_t x, int32_t y) {
            // Neighbours outside the searched range read as 0, a correlation of -1, so a peak at
            // the edge is drawn inwards.
            return x < x0 || x > x1 || y < y0 || y > y1 ? 0.0 : m_scores[size_t((y - (cy - d)) * S + x - (cx - d))];
        };
        const auto vertex = [best](double before, double after) {
            // Vertex of the parabola through three neighbouring scores. With 0.8, 0.9 and 0.85 the
            // curvature is -0.15 and the offset -0.05 / -0.3, about 0.17 towards the higher side.
            // It stays within half a pixel when neither neighbour beats the best; three equal
            // scores give 0.
            const double curvature = before + after - 2.0 * best;
            return curvature != 0.0 ? (before - after) / (2.0 * curvature) : 0.0;
        };
        const double x = 0.5 + bestX + vertex(at(bestX - 1, bestY), at(bestX + 1, bestY));
        const double y = 0.5 + bestY + vertex(at(bestX, bestY - 1), at(bestX, bestY + 1));
        pymMatchObservation& match = output.AddPoint3D(x / scale, y / scale, p.X, p.Y, p.Z);
        match.model = p.model;
        match.state = 2;
        // The index in source, so the caller can trace a match back to the observation it came
        // from.
        match.bestCandidate = i;
        match.source = p.source;
        if (p.source != nullptr) {
            p.source->used = true;
        }
        match.used = true;
    }
    // The value is 1 whatever was found; the matches are the observations appended to output.
    return 1;
}

void pymCorrelationLite::setStatistics(const cv::Mat& picture, pymMatchObservationSet& set) const {
    // The cached statistics hold only for the same points, picture and patch size. Nothing in this
    // class resets the flag, so whoever changes one of these has to.
    if (set.statisticsComputed) {
        return;
    }
    for (int32_t i = 0; i < set.Count(); ++i) {
        PatchStatistics(picture, set[i].u, set[i].v, m_patchSize, set[i].patchMean, set[i].patchDeviation);
    }
    set.statisticsComputed = true;
}

int32_t pymCorrelationLite::CorrelateSets(const cv::Mat& firstPicture, pymMatchObservationSet& first,
                                          const cv::Mat& secondPicture, pymMatchObservationSet& second,
                                          const zecCellGrid& grid, bool useGrid) {
    const int32_t n = m_patchSize;
    setStatistics(firstPicture, first);
    setStatistics(secondPicture, second);
    clearBest(first);
    clearBest(second);
    const auto score = [&](const pymMatchObservation& p, const pymMatchObservation& q) {
        return EarlyExitZNCC(squareOf(firstPicture, p, n), firstPicture.step, p.patchMean, p.patchDeviation,
                             squareOf(secondPicture, q, n), secondPicture.step, q.patchMean, q.patchDeviation, n, true);
    };
    if (useGrid) {
        for (int32_t i = 0; i < first.Count(); ++i) {
            pymMatchObservation& p = first[i];
            if (p.state == 1 || p.patchDeviation <= 0.0) {
                continue;
            }
            // The grid must hold the observations of the second set here. Points that indexIn does
            // not find in that set are passed over.
            aroundCell(grid, p, [&](pymMatchObservation* q) {
                const int32_t j = indexIn(second, q);
                // The brightness limit is tighter here, 100 instead of the 200 used without the
                // grid.
                if (j < 0 || !orientationsCompatible(p.orientation, q->orientation) ||
                    std::fabs(p.patchMean - q->patchMean) >= 100.0) {
                    return;
                }
                const double s = score(p, *q);
                if (s > m_scoreThreshold) {
                    offerBoth(p, i, *q, j, s);
                }
            });
        }
        return resolveMutual(first, second, false, [](pymMatchObservation& p, pymMatchObservation& q) {
            takeModelPoint(p, q);
            p.used = q.used = true;
            p.state = 0;
            p.u2 = q.u;
            p.v2 = q.v;
            if (q.source != nullptr) {
                // Passes on the origin of the first set's observation, not the observation itself,
                // so the link does not depend on the first set's storage.
                p.source = q.source;
                q.source->used = true;
            }
        });
    }
    scoreAllPairs(
        first, second, m_scoreThreshold,
        [](const pymMatchObservation& p, const pymMatchObservation& q) {
            return orientationsCompatible(p.orientation, q.orientation);
        },
        score);
    return resolveMutual(first, second, false, [](pymMatchObservation& p, pymMatchObservation& q) {
        takeModelPoint(p, q);
        // Here the link points into the first set, so it is valid only while that set keeps its
        // records in place.
        p.source = &q;
        p.used = q.used = true;
    });
}

int32_t pymCorrelationLite::CorrelatePatches(pymMatchObservationSet& first, const cv::Mat& secondPicture,
                                             pymMatchObservationSet& second, const zecCellGrid& grid, bool useGrid) {
    const int32_t n = m_patchSize;
    if (!first.statisticsComputed) {
        for (int32_t i = 0; i < first.Count(); ++i) {
            // Each observation of the first set must carry a patch at index 0. One that is too
            // small or not 8-bit grey gets a deviation of 0 and so never matches.
            PatchImageStatistics(first[i].patches[0], n, first[i].patchMean, first[i].patchDeviation);
        }
        first.statisticsComputed = true;
    }
    setStatistics(secondPicture, second);
    clearBest(first);
    clearBest(second);
    const auto score = [&](const pymMatchObservation& q, const pymMatchObservation& p) {
        // The patch is compared from top to bottom, while CorrelateSets starts at the centre row;
        // the early exit can therefore reject different pairs in the two passes.
        return EarlyExitZNCC(patchCentre(q.patches[0], n), q.patches[0].step, q.patchMean, q.patchDeviation,
                             squareOf(secondPicture, p, n), secondPicture.step, p.patchMean, p.patchDeviation, n,
                             false);
    };
    if (useGrid) {
        for (int32_t j = 0; j < second.Count(); ++j) {
            pymMatchObservation& p = second[j];
            // Observations matched earlier are left out here, and resolveMutual is told to skip
            // them as well, so this pass only adds matches to those already made.
            if (p.used || p.state == -2 || p.patchDeviation <= 0.0) {
                continue;
            }
            // The roles are reversed from CorrelateSets: the loop runs over the second set, and
            // the grid must hold the first.
            aroundCell(grid, p, [&](pymMatchObservation* q) {
                const int32_t i = indexIn(first, q);
                // Tags may differ by up to 4: 10 and 14 are compared, 10 and 15 are not.
                if (i < 0 || std::abs(p.tag - q->tag) > 4 || std::fabs(p.patchMean - q->patchMean) >= 200.0 ||
                    q->patchDeviation <= 0.0) {
                    return;
                }
                const double s = score(*q, p);
                if (s > m_scoreThreshold) {
                    offerBoth(p, j, *q, i, s);
                }
            });
        }
        return resolveMutual(first, second, true, [](pymMatchObservation& p, pymMatchObservation& q) {
            takeModelPoint(p, q);
            p.source = q.source;
            if (q.source != nullptr) {
                q.source->used = true;
            }
            p.used = true;
            p.state = 2;
        });
    }
    scoreAllPairs(
        first, second, m_scoreThreshold, [](const pymMatchObservation&, const pymMatchObservation&) { return true; },
        score);
    // Without the grid, observations already used take part again, and one that finds no mutual
    // partner loses its used flag.
    return resolveMutual(first, second, false, [](pymMatchObservation& p, pymMatchObservation& q) {
        takeModelPoint(p, q);
        p.source = &q;
        p.used = q.used = true;
        p.state = 2;
    });
}

}  // namespace ZE
