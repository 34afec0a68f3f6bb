/*
 * Checks normalised cross-correlation of small image squares, and the matching built on it,
 * against OpenCV's matchTemplate and against plain double-precision versions written here. The
 * fixture tests cut patches from one textured picture, shift the picture by a known amount and
 * expect that shift back, either from a search window around a point or from pairing two point
 * sets. The tests without the fixture call the static scoring functions on squares built so that
 * the running sum of products turns negative at a chosen row. Two score ranges occur: the window
 * scores are mapped to 0 to 1, while the static functions return plain coefficients and use -1 for
 * a refused candidate.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "../../zeFlowTestSequence.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/TrackerLite/pymCorrelationLite.h"
#include "Tracker/DOZ/TrackerLite/zecCellGrid.h"

namespace ZE {
namespace {

// GoogleTest builds a new fixture for each test, so the sets start out empty. TrackPatches appends
// to its output, so a test that runs several cases has to clear both sets between them.
class CorrelationLite : public ::testing::Test {
protected:
    void SetUp() override {
        picture = test::flowTexture(cv::Size(320, 240), 21);
        configure(true, true);
    }
    // Can be called again within a test: each call adds another target to the same context and
    // points the correlation at it. The settings are filled in before Configure is called.
    void configure(bool mask, bool integral, int search = 9) {
        auto* target = new zecTargetConfig();
        zecCorrelationConfig& config = *target->GetCorrelationConfig();
        config.UseSearchWindowMask = mask;
        config.UseIntegralImage = integral;
        config.SearchWindowSize = search;
        correlation.Configure(context, context.GetMultiTargetConfig()->AddTarget(target));
    }
    // A source observation at (u, v) whose level-0 patch is cut from `from` around (px, py).
    pymMatchObservation& addSource(double u, double v, const cv::Mat& from, int px, int py, int size = 11) {
        pymMatchObservation& o = source.AddPoint3D(u, v, u, v, 1.0);
        // For size 11 the patch covers px - 5 to px + 5 and must lie wholly inside the picture, or
        // OpenCV throws. The clone gives the observation its own pixels, independent of the
        // picture.
        o.patches[0] = from(cv::Rect(px - size / 2, py - size / 2, size, size)).clone();
        return o;
    }
    cv::Mat shifted(double dx, double dy) const {
        cv::Mat out;
        // The matrix maps source to destination, so the content moves by (+dx, +dy): with dx = 4,
        // what was at (100, 100) is found at (104, 100).
        cv::warpAffine(picture, out, cv::Matx23d(1, 0, dx, 0, 1, dy), picture.size(), cv::INTER_CUBIC,
                       cv::BORDER_REFLECT);
        return out;
    }
    zecTrackingContext context;
    pymCorrelationLite correlation;
    cv::Mat picture;
    pymMatchObservationSet source, output;
};

TEST_F(CorrelationLite, WindowScoresAreTheLibrarysNormalisedCoefficientsMappedToZeroOne) {
    cv::Mat noisy = picture.clone();
    cv::Mat noise(picture.size(), CV_8UC1);
    cv::randu(noise, 0, 12);
    noisy += noise;
    struct Case {
        bool mask, integral;
        int search;
        cv::Point centre;
    };
    const Case cases[] = {{true, true, 9, {120, 90}},
                          {false, true, 9, {120, 90}},
                          {true, false, 9, {120, 90}},
                          {false, false, 13, {8, 7}},  // clipped at the top-left
                          {true, true, 9, {316, 237}}};  // and at the bottom-right
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.mask << c.integral << c.search << c.centre);
        configure(c.mask, c.integral, c.search);
        source.Clear();
        output.Clear();
        // The patch comes from (160, 120) but is searched for elsewhere, so no window holds its
        // true place; the test is about the score values and not about finding a match.
        addSource(c.centre.x, c.centre.y, noisy, 160, 120);
        ASSERT_EQ(correlation.TrackPatches(picture, source, output, 0, 1.0), 1);
        // S is the side of the search window, d its half and e the half of the 11-pixel patch. An
        // unclipped region is S + 10 wide, so matchTemplate returns S results across: 19 - 11 + 1
        // = 9.
        const int S = c.search, d = S / 2, e = 5;
        // The library over the searched part of the picture (candidate top-left corners from `origin`).
        const cv::Rect region = cv::Rect(c.centre.x - d - e, c.centre.y - d - e, S + 10, S + 10) &
                                cv::Rect(0, 0, picture.cols, picture.rows);
        // Both centred first (the coefficient does not change) to keep the library's float sums small.
        cv::Mat area, patch, expected;
        picture(region).convertTo(area, CV_32F);
        source[0].patches[0].convertTo(patch, CV_32F);
        area -= cv::mean(area);
        patch -= cv::mean(patch);
        cv::matchTemplate(area, patch, expected, cv::TM_CCOEFF_NORMED);
        const std::vector<double>& scores = correlation.GetScores();
        ASSERT_EQ(scores.size(), size_t(S * S));
        int compared = 0;
        for (int wy = 0; wy < S; ++wy) {
            for (int wx = 0; wx < S; ++wx) {
                const int x = c.centre.x - d + wx, y = c.centre.y - d + wy;
                const double score = scores[size_t(wy * S + wx)];
                // This case comes before the mask, so a cell that is both masked and outside must
                // score 0. For the centre (316, 237), x runs from 312 to 320, but a patch fits
                // only up to 314.
                if (x < e || y < e || x > 319 - e || y > 239 - e) {
                    EXPECT_EQ(score, 0.0);  // outside the searched window
                } else if (c.mask && (wx - d) * (wx - d) + (wy - d) * (wy - d) > d * d) {
                    // A masked cell holds the value of a zero coefficient. With d = 4, cell (1, 1)
                    // is masked because 9 + 9 > 16, while cell (1, 2) is scored because 9 + 4 <=
                    // 16.
                    EXPECT_EQ(score, 0.5);
                } else {
                    // matchTemplate indexes by the patch's top-left corner within the region, so
                    // the centre x becomes x - e - region.x: for centre 120 the first cell is 116
                    // - 5 - 111 = 0. Adding 1 and halving takes -1 to 1 onto 0 to 1.
                    EXPECT_NEAR(score, (expected.at<float>(y - e - region.y, x - e - region.x) + 1.0) / 2.0, 1e-6)
                        << wx << "," << wy;
                    ++compared;
                }
            }
        }
        // Guards against a case in which no cell was compared. The bottom-right case comes close:
        // clipping and mask together leave only cell (2, 1).
        EXPECT_GT(compared, 0);
    }
}

TEST_F(CorrelationLite, RecoversSubPixelShifts) {
    const cv::Point centres[] = {{80, 60}, {200, 100}, {150, 180}, {260, 70}};
    for (const cv::Point2d shift : {cv::Point2d(0.3, -0.4), cv::Point2d(1.75, 0.5), cv::Point2d(-2.4, 1.7)}) {
        const cv::Mat moved = shifted(shift.x, shift.y);
        for (const cv::Point centre : centres) {
            SCOPED_TRACE(::testing::Message() << shift << centre);
            source.Clear();
            output.Clear();
            addSource(centre.x, centre.y, picture, centre.x, centre.y);
            // The search in the unmoved picture gives the zero position. Taking the difference of
            // the two outputs cancels any constant offset in the reported coordinates, leaving the
            // shift alone.
            correlation.TrackPatches(picture, source, output, 0, 1.0);
            correlation.TrackPatches(moved, source, output, 0, 1.0);
            ASSERT_EQ(output.Count(), 2);
            EXPECT_NEAR(output[1].u - output[0].u, shift.x, 0.25);
            EXPECT_NEAR(output[1].v - output[0].v, shift.y, 0.25);
            EXPECT_EQ(output[1].state, 2);
            // The output names its source by index, and carries over the source's model
            // coordinates, which addSource set to the point's own position.
            EXPECT_EQ(output[1].bestCandidate, 0);
            EXPECT_DOUBLE_EQ(output[1].X, centre.x);
        }
    }
}

TEST_F(CorrelationLite, SearchEdgesMaskedCornersAndTheSourceLink) {
    pymMatchObservation tracked;
    // The match four pixels right lies on the window's edge: its right neighbour counts 0.
    const cv::Mat moved = shifted(4.0, 0.0);
    pymMatchObservation& p = addSource(100, 100, picture, 100, 100);
    p.source = &tracked;
    correlation.TrackPatches(moved, source, output, 0, 1.0);
    ASSERT_EQ(output.Count(), 1);
    // This is a reference to the correlation's own scores, so after the second search below it
    // shows the scores of the flat picture.
    const std::vector<double>& s = correlation.GetScores();
    // Cell (4, 4) is the centre of the 9 x 9 window, so a match four pixels right is row 4, column
    // 8. It lies exactly on the mask's radius and is still scored.
    const double best = s[4 * 9 + 8], left = s[4 * 9 + 7];
    EXPECT_GT(best, 0.99);
    // The peak of a parabola through left, best and right lies at (left - right) / (2 (left - 2
    // best + right)), here with right = 0. With best = 1 and left = 0.8 that is 0.8 / -2.4, a
    // third of a pixel back to the left.
    EXPECT_DOUBLE_EQ(output[0].u, 0.5 + 104 + left / (2 * (left - 2 * best)));
    EXPECT_EQ(output[0].source, &tracked);
    // The output takes over the source's own link, and the observation at its end is marked as
    // used along with the output.
    EXPECT_TRUE(tracked.used);
    EXPECT_TRUE(output[0].used);
    // Masked corners score 0.5 and are never taken, even when all else is lower.
    const cv::Mat flat(240, 320, CV_8UC1, cv::Scalar(77));
    output.Clear();
    correlation.TrackPatches(flat, source, output, 0, 1.0);
    EXPECT_EQ(s[0], 0.5);
    EXPECT_EQ(s[4 * 9 + 4], 0.5);  // a flat candidate
    EXPECT_EQ(output.Count(), 0);  // 0.5 is below the threshold of 0.75
    cv::Mat window = correlation.GetWindowMask();
    // Counted by rows, the disc has 9 cells in the middle row, then 7, 7, 5 and 1 on either side:
    // 9 + 2 x 20 = 49.
    EXPECT_EQ(cv::countNonZero(window), 49);  // the disc of radius 4
}

TEST_F(CorrelationLite, ScoreFormsAgree) {
    cv::Mat other = shifted(0.4, 0.2);
    cv::Mat sums, squares;
    cv::integral(picture, sums, squares, CV_32S, CV_64F);
    double m1, d1, m2, d2, m3, d3;
    // The centre is rounded, not truncated: (50.4, 60.6) becomes (50, 61), and 5 pixels up and
    // left of that is the corner (45, 56) used by the other forms.
    ASSERT_TRUE(pymCorrelationLite::PatchStatistics(picture, 50.4, 60.6, 11, m1, d1));
    pymCorrelationLite::IntegralStatistics(sums, squares, 45, 56, 11, m2, d2);
    EXPECT_NEAR(m1, m2, 1e-9);
    EXPECT_NEAR(d1, d2, 1e-9);
    // The 11-pixel square is taken from the middle of the 15-pixel patch, 2 pixels in from (43,
    // 54), which is again (45, 56).
    ASSERT_TRUE(pymCorrelationLite::PatchImageStatistics(picture(cv::Rect(43, 54, 15, 15)), 11, m3, d3));
    EXPECT_NEAR(m1, m3, 1e-9);
    // Squares that leave the picture are refused: around x = 3 the square would start at -2, and
    // around 316 it would end at 321, past the last column 319.
    EXPECT_FALSE(pymCorrelationLite::PatchStatistics(picture, 3.0, 60.0, 11, m3, d3));
    EXPECT_FALSE(pymCorrelationLite::PatchStatistics(picture, 316.0, 60.0, 11, m3, d3));
    double o1, e1;
    pymCorrelationLite::PatchStatistics(other, 50.4, 60.6, 11, o1, e1);
    const uint8_t* a = picture.ptr<uint8_t>(56) + 45;
    const uint8_t* b = other.ptr<uint8_t>(56) + 45;
    // The full product without early exit serves as the reference. Both row orders must reach the
    // same value when no running sum turns negative.
    const double product = pymCorrelationLite::ProductZNCC(a, picture.step, m1, d1, b, other.step, o1, e1, 11);
    EXPECT_NEAR(pymCorrelationLite::EarlyExitZNCC(a, picture.step, m1, d1, b, other.step, o1, e1, 11, true), product,
                1e-9);
    EXPECT_NEAR(pymCorrelationLite::EarlyExitZNCC(a, picture.step, m1, d1, b, other.step, o1, e1, 11, false), product,
                1e-9);
    // An inverted copy anti-correlates from the first row on.
    const cv::Mat inverted = 255 - picture;
    double mi, di;
    pymCorrelationLite::PatchStatistics(inverted, 50.4, 60.6, 11, mi, di);
    EXPECT_EQ(pymCorrelationLite::EarlyExitZNCC(a, picture.step, m1, d1, inverted.ptr<uint8_t>(56) + 45, inverted.step,
                                                mi, di, 11, true),
              -1.0);
}

TEST_F(CorrelationLite, ScoresOfManyCandidatesAreEachTheSinglePairScore) {
    // One picture with a shifted, an inverted and a flat part: candidates that
    // match, that leave early and that are never scored, in groups and alone.
    cv::Mat mixed = shifted(0.4, 0.2);
    cv::Mat(255 - picture(cv::Rect(160, 0, 80, 240))).copyTo(mixed(cv::Rect(160, 0, 80, 240)));
    mixed(cv::Rect(240, 0, 80, 240)).setTo(90);
    const cv::Point centres[] = {{50, 60}, {120, 80}, {200, 60}, {260, 100}, {51, 61}, {180, 150},
                                 {90, 200}, {280, 40}, {130, 130}};
    constexpr int32_t kCount = int32_t(sizeof(centres) / sizeof(centres[0]));
    const uint8_t* squares[kCount];
    double means[kCount], deviations[kCount];
    for (int32_t k = 0; k < kCount; ++k) {
        // The statistics are worked out beforehand and passed in parallel arrays; entry k of
        // squares, means and deviations must describe the same candidate.
        pymCorrelationLite::PatchStatistics(mixed, centres[k].x, centres[k].y, 11, means[k], deviations[k]);
        squares[k] = mixed.ptr<uint8_t>(centres[k].y - 5) + centres[k].x - 5;
    }
    double m, d;
    ASSERT_TRUE(pymCorrelationLite::PatchStatistics(picture, 50, 60, 11, m, d));
    const uint8_t* a = picture.ptr<uint8_t>(55) + 45;
    for (bool centreOut : {true, false}) {
        // The same leading candidates are scored in lists of different length, so a score may not
        // depend on how many others are scored with it.
        for (int32_t count : {kCount, 4, 3, 1}) {
            double scores[kCount];
            // One row step serves all candidates, so they have to be squares of the same picture.
            pymCorrelationLite::EarlyExitZNCCs(a, picture.step, m, d, squares, mixed.step, means, deviations, count,
                                               11, centreOut, scores);
            int32_t refused = 0;
            for (int32_t k = 0; k < count; ++k) {
                // Compared exactly and without tolerance: the joint and the single form must agree
                // to the last bit, not just closely.
                EXPECT_EQ(scores[k], pymCorrelationLite::EarlyExitZNCC(a, picture.step, m, d, squares[k], mixed.step,
                                                                        means[k], deviations[k], 11, centreOut))
                    << "candidate " << k << " of " << count;
                refused += scores[k] == -1.0;
            }
            if (count == kCount) {
                EXPECT_GT(scores[0], 0.9);
                EXPECT_GE(refused, 3);  // the inverted and the flat ones
            }
        }
    }
}

// The rows an early-exit score visits, in order: every row of the square, from
// the centre outwards (0, +1, -1, +2, ... around n / 2) or top to bottom.
std::vector<int> visitedRows(int n, bool centreOut) {
    // For n = 5 the order is 2, 3, 1, 4, 0. An even n has one more row above the middle than below
    // it, so the two bounds are tested separately: n = 8 ends with 7, 1, 0.
    std::vector<int> rows = {n / 2};
    for (int offset = 1; int(rows.size()) < n; ++offset) {
        if (n / 2 + offset < n) rows.push_back(n / 2 + offset);
        if (n / 2 - offset >= 0) rows.push_back(n / 2 - offset);
    }
    // Sorting the same rows gives 0 to n - 1, the top-down order.
    if (!centreOut) std::sort(rows.begin(), rows.end());
    return rows;
}

// The running sums of the centred products Σ(a - ma)(b - mb) after each visited
// row, each product in double.
std::vector<double> runningSums(const cv::Mat& a, double ma, const cv::Mat& b, double mb, bool centreOut) {
    std::vector<double> sums;
    double sum = 0.0;
    for (const int y : visitedRows(a.rows, centreOut)) {
        for (int x = 0; x < a.cols; ++x) sum += (a.at<uint8_t>(y, x) - ma) * (b.at<uint8_t>(y, x) - mb);
        sums.push_back(sum);
    }
    return sums;
}

// The early-exit score from its definition: -1 once a running sum is negative
// (or either square is flat), else the normalised total.
double plainScore(const cv::Mat& a, double ma, double da, const cv::Mat& b, double mb, double db, bool centreOut) {
    // Flat squares are turned away first, which also keeps the division below from having a zero
    // divisor.
    if (da <= 0.0 || db <= 0.0) return -1.0;
    const std::vector<double> sums = runningSums(a, ma, b, mb, centreOut);
    // A negative sum after any row decides the score, even if later rows would lift the total
    // above 0 again; a sum of exactly 0 goes on.
    if (std::any_of(sums.begin(), sums.end(), [](double s) { return s < 0.0; })) return -1.0;
    return sums.back() / (double(a.rows) * a.cols * da * db);
}

TEST(CorrelationLiteScores, EarlyExitScoresFollowTheirDefinitionAtEveryWidthAndOrder) {
    // The values double as positions in the candidate list. The checks further down rely on kSame
    // being 0 and on comparing the list's length with a kind to see whether it is included.
    enum Kind { kSame, kNoisy, kInverted, kLastRowInverted, kFlat, kElsewhere, kCount };
    for (const int n : {5, 7, 8, 9, 11, 12, 13, 16, 17}) {
        for (const bool centreOut : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "n " << n << (centreOut ? " centre out" : " top down"));
            const std::vector<int> rows = visitedRows(n, centreOut);
            const int last = rows.back();
            // A reference of low contrast but for a ramp on the row visited last.
            cv::Mat a(n, n, CV_8UC1);
            cv::RNG rng(uint64_t(n) * 2 + centreOut);
            rng.fill(a, cv::RNG::UNIFORM, 100, 120);
            // The ramp runs from 28 to 228, for n = 5 as 28, 78, 128, 178, 228. The other rows
            // stay within 100 to 119, so this one row outweighs them all when its products turn
            // negative.
            for (int x = 0; x < n; ++x) a.at<uint8_t>(last, x) = uint8_t(28 + 200 * x / (n - 1));
            // The candidates side by side in one picture, a noisy border between them.
            cv::Mat picture(n + 6, kCount * (n + 3) + 3, CV_8UC1);
            rng.fill(picture, cv::RNG::UNIFORM, 0, 256);
            // Squares start every n + 3 pixels after a border of 3. The result is a header onto
            // the picture with matching size and type, so copyTo, flip and setTo write straight
            // into the picture.
            const auto square = [&](int k) { return picture(cv::Rect(3 + k * (n + 3), 3, n, n)); };
            a.copyTo(square(kSame));
            cv::Mat noise(n, n, CV_8UC1);
            rng.fill(noise, cv::RNG::UNIFORM, 0, 20);
            // The noise adds at most 19 to a value of at most 228, so nothing saturates; its mean
            // drops out of the score.
            cv::Mat(a + noise).copyTo(square(kNoisy));
            cv::Mat(255 - a).copyTo(square(kInverted));
            // The ramp reversed: the same mean, the other rows' products all squares.
            a.copyTo(square(kLastRowInverted));
            cv::flip(a.row(last), square(kLastRowInverted).row(last), 1);
            square(kFlat).setTo(77);
            // kElsewhere keeps the picture's noise; the last square ends 3 pixels from the right.

            double ma, da, means[kCount], deviations[kCount];
            const uint8_t* tops[kCount];
            ASSERT_TRUE(pymCorrelationLite::PatchImageStatistics(a, n, ma, da));
            for (int k = 0; k < kCount; ++k) {
                ASSERT_TRUE(pymCorrelationLite::PatchImageStatistics(square(k), n, means[k], deviations[k]));
                tops[k] = square(k).ptr<uint8_t>(0);
            }
            // The deviation must be exactly 0, because the definition recognises a flat square by
            // that; a small rounding remainder would let it be scored.
            ASSERT_EQ(deviations[kFlat], 0.0);
            // The cases exit where they are meant to.
            const std::vector<double> inverted = runningSums(a, ma, square(kInverted), means[kInverted], centreOut);
            EXPECT_LT(inverted.front(), 0.0);
            const std::vector<double> lastRow =
                runningSums(a, ma, square(kLastRowInverted), means[kLastRowInverted], centreOut);
            EXPECT_LT(lastRow.back(), 0.0);
            // Only the total is negative here, so the score comes out as -1 only if the sum is
            // also tested after the last visited row.
            EXPECT_TRUE(std::all_of(lastRow.begin(), lastRow.end() - 1, [](double s) { return s >= 0.0; }));

            for (const int count : {int(kCount), 5, 4, 3, 1}) {
                double scores[kCount];
                pymCorrelationLite::EarlyExitZNCCs(a.data, a.step, ma, da, tops, picture.step, means, deviations,
                                                   count, n, centreOut, scores);
                for (int k = 0; k < count; ++k) {
                    SCOPED_TRACE(::testing::Message() << "candidate " << k << " of " << count);
                    const double expected =
                        plainScore(a, ma, da, square(k), means[k], deviations[k], centreOut);
                    // -1 is returned as an exact marker, so it is compared exactly; real scores
                    // get a small tolerance for the order of summation.
                    if (expected == -1.0) {
                        EXPECT_EQ(scores[k], -1.0);
                    } else {
                        EXPECT_NEAR(scores[k], expected, 1e-12);
                    }
                    EXPECT_EQ(scores[k], pymCorrelationLite::EarlyExitZNCC(a.data, a.step, ma, da, tops[k],
                                                                            picture.step, means[k], deviations[k],
                                                                            n, centreOut));
                }
                EXPECT_NEAR(scores[kSame], 1.0, 1e-12);
                if (count > kNoisy) {
                    EXPECT_GT(scores[kNoisy], 0.5);
                }
                // kLastRowInverted is at position 3, so lists of four or more hold both inverted
                // kinds.
                if (count > kLastRowInverted) {
                    EXPECT_EQ(scores[kInverted], -1.0);
                    EXPECT_EQ(scores[kLastRowInverted], -1.0);
                }
            }
            // A flat reference scores nothing.
            const cv::Mat flat(n, n, CV_8UC1, cv::Scalar(140));
            double scores[kCount];
            // The mean 140 and deviation 0 are given by hand. Even candidates with contrast must
            // then get -1, since the score would have to be divided by 0.
            pymCorrelationLite::EarlyExitZNCCs(flat.data, flat.step, 140.0, 0.0, tops, picture.step, means,
                                               deviations, kCount, n, centreOut, scores);
            EXPECT_TRUE(std::all_of(scores, scores + kCount, [](double s) { return s == -1.0; }));
        }
    }
}

TEST(CorrelationLiteScores, EarlyExitScoresLeaveOnEveryVisitedRow) {
    // A reference of rows near 128 before one visited row, a ramp on that row
    // and steeper ramps on the rows visited after it, against itself and against
    // itself with that one ramp reversed: the running sum turns negative on that
    // row only, wherever it falls among the rows scored together, and the rows
    // after it would bring it back above 0.
    for (const int n : {7, 8, 11, 12, 16}) {
        for (const bool centreOut : {true, false}) {
            const std::vector<int> rows = visitedRows(n, centreOut);
            for (int k = 0; k < n; ++k) {
                SCOPED_TRACE(::testing::Message() << "n " << n << (centreOut ? " centre out" : " top down")
                                                  << ", leaving on visited row " << k);
                cv::Mat picture(n, 3 * n, CV_8UC1);
                cv::RNG(uint64_t(n) * 100 + uint64_t(k) * 2 + centreOut).fill(picture, cv::RNG::UNIFORM, 127, 130);
                cv::Mat a = picture(cv::Rect(0, 0, n, n));
                for (int j = k; j < n; ++j) {
                    // Row k spans 78 to 178 and the later rows 28 to 228. Twice the amplitude
                    // gives about four times the products, so the first row after k already
                    // outweighs what the reversed row takes away.
                    const int amplitude = j == k ? 50 : 100;
                    for (int x = 0; x < n; ++x)
                        a.at<uint8_t>(rows[size_t(j)], x) = uint8_t(128 - amplitude + 2 * amplitude * x / (n - 1));
                }
                // The picture holds three squares side by side: the reference, its copy and the
                // copy with row k reversed. As a is a header onto the first, all three share one
                // row step.
                a.copyTo(picture(cv::Rect(n, 0, n, n)));
                a.copyTo(picture(cv::Rect(2 * n, 0, n, n)));
                const cv::Mat reversed = picture(cv::Rect(2 * n, 0, n, n));
                cv::flip(a.row(rows[size_t(k)]), reversed.row(rows[size_t(k)]), 1);

                double ma, da, means[2], deviations[2];
                ASSERT_TRUE(pymCorrelationLite::PatchImageStatistics(a, n, ma, da));
                ASSERT_TRUE(pymCorrelationLite::PatchImageStatistics(reversed, n, means[1], deviations[1]));
                means[0] = ma, deviations[0] = da;
                const std::vector<double> sums = runningSums(a, ma, reversed, means[1], centreOut);
                // Confirms the construction before the scorer is tried. For each k but the last
                // the total is positive again, so a scorer testing only the end would miss the
                // exit.
                for (int j = 0; j < n; ++j) EXPECT_EQ(sums[size_t(j)] < 0.0, j == k) << "running sum " << j;

                const uint8_t* tops[2] = {picture.ptr<uint8_t>(0) + n, reversed.ptr<uint8_t>(0)};
                double scores[2];
                pymCorrelationLite::EarlyExitZNCCs(a.data, picture.step, ma, da, tops, picture.step, means,
                                                   deviations, 2, n, centreOut, scores);
                EXPECT_NEAR(scores[0], 1.0, 1e-12);
                EXPECT_EQ(scores[1], -1.0);
                for (int c = 0; c < 2; ++c) {
                    EXPECT_EQ(scores[c], pymCorrelationLite::EarlyExitZNCC(a.data, picture.step, ma, da, tops[c],
                                                                            picture.step, means[c], deviations[c], n,
                                                                            centreOut));
                }
            }
        }
    }
}

TEST(CorrelationLiteScores, SquareStatisticsAtEveryWidthUpToThePicturesEdges) {
    cv::Mat picture(41, 53, CV_8UC1);
    cv::RNG(17).fill(picture, cv::RNG::UNIFORM, 0, 256);
    // The flat area is as large as the widest square tested, so the corner (0, 0) gives a flat
    // square at every width.
    picture(cv::Rect(0, 0, 24, 24)).setTo(201);  // flat in the top-left corner
    for (const int n : {1, 4, 7, 8, 9, 11, 15, 16, 17, 24}) {
        const int e = n / 2;
        // Top-left corners: inside, on the flat corner, touching the right and the bottom edges.
        for (const cv::Point corner : {cv::Point(5, 9), cv::Point(0, 0), cv::Point(53 - n, 13),
                                       cv::Point(20, 41 - n), cv::Point(53 - n, 41 - n)}) {
            SCOPED_TRACE(::testing::Message() << "n " << n << " at " << corner);
            double mean, deviation;
            // The centre is the corner plus n / 2, for even widths too: with n = 8 the corner 5
            // gives the centre 9, and the square starts again at 9 - 4 = 5.
            ASSERT_TRUE(pymCorrelationLite::PatchStatistics(picture, corner.x + e, corner.y + e, n, mean, deviation));
            // Two passes in double: the mean, then the squared differences from it.
            const cv::Mat square = picture(cv::Rect(corner, cv::Size(n, n)));
            double expectedMean = 0.0, variance = 0.0;
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) expectedMean += square.at<uint8_t>(y, x);
            expectedMean /= n * n;
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x)
                    variance += std::pow(square.at<uint8_t>(y, x) - expectedMean, 2) / double(n * n);
            EXPECT_NEAR(mean, expectedMean, 1e-12);
            EXPECT_NEAR(deviation, std::sqrt(variance), 1e-9);
            if (corner == cv::Point(0, 0)) {
                // The pixel sum of a flat square is a whole multiple of n * n, so the mean has no
                // rounding error and is compared exactly.
                EXPECT_EQ(mean, 201.0);
                EXPECT_EQ(deviation, 0.0);
            }
        }
        // One pixel beyond the right or the bottom edge is refused.
        double mean, deviation;
        // A corner at column 54 - n puts the last column at 53, while the picture ends at 52;
        // likewise 42 - n below reaches row 41 of rows 0 to 40.
        EXPECT_FALSE(pymCorrelationLite::PatchStatistics(picture, 54 - n + e, 10 + e, n, mean, deviation));
        EXPECT_FALSE(pymCorrelationLite::PatchStatistics(picture, 10 + e, 42 - n + e, n, mean, deviation));
    }
}

TEST_F(CorrelationLite, SetMatchingKeepsMutualBestsAroundTheirCells) {
    const cv::Mat moved = shifted(2.0, 1.0);
    pymMatchObservationSet first, second;
    const cv::Point points[] = {{40, 40}, {100, 50}, {160, 120}, {220, 200}, {280, 100}, {60, 190}};
    pymMatchObservation tracked;
    for (const cv::Point p : points) {
        pymMatchObservation& a = first.AddPoint3D(p.x, p.y, p.x, p.y, 7.0);
        a.orientation = 0.1;
        a.state = 0;
        // Each second point lies where the shift (2, 1) carries its first point, so point j of one
        // set belongs to point j of the other.
        pymMatchObservation& b = second.AddPoint(p.x + 2, p.y + 1);
        // The plain difference from 0.1 is 6.1, but around the circle it is only 2π - 6.1, about
        // 0.18. The 3.0 set below is 2.9 away and too far.
        b.orientation = 6.2;  // within one radian on the circle
        b.state = -1;
    }
    first[2].source = &tracked;
    first[3].state = 1;  // takes no part
    second[4].orientation = 3.0;  // incompatible
    zecCellGrid grid(320, 240, 320 / 15, 240 / 15, 30);
    // The grid is filled from the second set once all its points are in place; the patch test
    // below fills it from the first set instead.
    grid.Fill(&second[0], second.Count(), false);
    // Six pairs less number 3, left out by its state, and number 4, left out by its orientation.
    EXPECT_EQ(correlation.CorrelateSets(picture, first, moved, second, grid, true), 4);
    for (int j : {0, 1, 2, 5}) {
        SCOPED_TRACE(j);
        EXPECT_TRUE(second[j].used);
        EXPECT_EQ(second[j].state, 0);
        EXPECT_EQ(second[j].bestCandidate, j);
        EXPECT_DOUBLE_EQ(second[j].X, points[j].x);
        // The matched point takes over the first point's model coordinates in X and its image
        // position in u2.
        EXPECT_DOUBLE_EQ(second[j].u2, points[j].x);
    }
    // A first point that has a source passes that source on; one without, like number 3 further
    // down, becomes the source itself.
    EXPECT_EQ(second[2].source, &tracked);
    EXPECT_TRUE(tracked.used);
    for (int j : {3, 4}) {
        EXPECT_FALSE(second[j].used);
        EXPECT_EQ(second[j].bestCandidate, -1);
    }
    // Without the grid every pair is scored; the status takes no part.
    for (int j = 0; j < second.Count(); ++j) second[j].used = false;
    // Pair 3 now counts although its state is 1, while pair 4 is still refused for its
    // orientation, which makes five.
    EXPECT_EQ(correlation.CorrelateSets(picture, first, moved, second, grid, false), 5);
    EXPECT_EQ(second[3].source, &first[3]);
}

TEST_F(CorrelationLite, PatchMatchingUsesTheStoredPatchesAndScaleClasses) {
    const cv::Mat moved = shifted(-1.0, 2.0);
    pymMatchObservationSet first, second;
    const cv::Point points[] = {{50, 50}, {120, 80}, {200, 150}, {270, 200}};
    for (const cv::Point p : points) {
        pymMatchObservation& a = first.AddPoint3D(p.x, p.y, p.x, p.y, 3.0);
        // CorrelatePatches is given no picture for the first set, so the pixels to compare must
        // come from this stored patch.
        a.patches[0] = picture(cv::Rect(p.x - 7, p.y - 7, 15, 15)).clone();
        a.tag = 8;
        pymMatchObservation& b = second.AddPoint(p.x - 1, p.y + 2);
        b.tag = 10;
        b.state = 0;
    }
    // The tags of the other pairs differ by 2 (8 and 10) and are accepted; 8 and 13 are too far
    // apart.
    second[1].tag = 13;  // scale classes 5 apart
    second[2].state = -2;  // left out
    zecCellGrid grid(320, 240, 21, 16, 30);
    grid.Fill(&first[0], first.Count(), false);
    // Pairs 0 and 3 remain. Their state becomes 2, as after TrackPatches, whereas CorrelateSets
    // leaves 0.
    EXPECT_EQ(correlation.CorrelatePatches(first, moved, second, grid, true), 2);
    for (int j : {0, 3}) {
        EXPECT_TRUE(second[j].used);
        EXPECT_EQ(second[j].state, 2);
        EXPECT_DOUBLE_EQ(second[j].Y, points[j].y);
    }
    EXPECT_FALSE(second[1].used);
    EXPECT_FALSE(second[2].used);
}

}  // namespace
}  // namespace ZE
