/*
 * Finds keypoints as pixels that stand out from a circle of pixels around them, on one image or
 * over a pyramid. A detection scores a blurred image into a signed 16-bit score image, keeps local
 * extrema as candidates, writes out the strongest and can refine their positions from the same
 * scores. The steps share one selected score image and circle table, so the pyramid detector
 * selects a level before it scores, collects or refines there. Candidates add up over the levels
 * until select_best, so clear_candidates must run before a new detection.
 */
#include "Tracker/DOZ/TrackerLite/yape.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

namespace ZE {

namespace {

// Adds a half and cuts, which rounds properly for values of 0 or more, such as the square roots
// passed in.
int32_t nearest(double v) { return int32_t(v + 0.5); }

enum Kind { SIMILAR, BRIGHTER, DARKER };

}  // namespace

// Walks once round the circle from (radius, 0) in eight arcs, each stepping one coordinate and
// taking the other from the circle equation. Each arc starts one step past the last point, so that
// a joint is not emitted twice. Radius 3 gives 16 points, beginning (3, 0), (3, 1), (2, 2), (1,
// 3), (0, 3), with (-3, 0) at index 8, opposite index 0.
std::vector<cv::Point> yape_circles::circle_points(int32_t radius) {
    std::vector<cv::Point> points;
    const double r2 = double(radius) * radius;
    const auto across = [r2](int32_t v) { return nearest(std::sqrt(r2 - double(v) * v)); };
    int32_t x = radius, y = 0;
    const auto emit = [&] { points.emplace_back(x, y); };
    for (y = 0; y < x; ++y) {
        x = across(y);
        emit();
    }
    for (x -= 1; x < y && x >= 0; --x) {
        y = across(x);
        emit();
    }
    for (; -x < y; --x) {
        y = across(x);
        emit();
    }
    for (y -= 1; y >= 0; --y) {
        x = -across(y);
        emit();
    }
    for (; y > x; --y) {
        x = -across(y);
        emit();
    }
    for (x += 1; x <= 0; ++x) {
        y = -across(x);
        emit();
    }
    for (; x < -y; ++x) {
        y = -across(x);
        emit();
    }
    // Stops before y = 0, because the walk began with (radius, 0).
    for (y += 1; y < 0; ++y) {
        x = across(y);
        emit();
    }
    return points;
}

// Turns the points into offsets from the centre pixel of an 8-bit image, valid for this stride
// alone: with 640 bytes per row, (1, 3) becomes 1921.
void yape_circles::build(int32_t stride) {
    m_stride = stride;
    for (int32_t radius = 1; radius <= kMaxRadius; ++radius) {
        const std::vector<cv::Point> points = circle_points(radius);
        std::vector<int32_t>& offsets = m_offsets[size_t(radius)];
        offsets.clear();
        for (const cv::Point& p : points) {
            offsets.push_back(p.x + p.y * stride);
        }
        // The first two offsets are repeated at the end because the walk looks one pixel past the
        // opposite: its last step reads index count + 1. m_counts leaves them out.
        offsets.push_back(offsets[0]);
        offsets.push_back(offsets[1]);
        m_counts[size_t(radius)] = int32_t(points.size());
    }
}

yape::yape(int32_t width, int32_t height)
    : m_width(width), m_height(height), m_ownScores(cv::Mat::zeros(height, width, CV_16SC1)),
      m_smoothed(cv::Mat::zeros(height, width, CV_8UC1)) {
    m_ownCircles.build(int32_t(m_smoothed.step[0]));
}

void yape::set_bin_counts(int32_t across, int32_t down) {
    // At least one bin each way keeps the quota division in select_best valid; the upper bound
    // keeps the indices inside m_bins.
    m_binsAcross = std::clamp(across, 1, kMaxBins);
    m_binsDown = std::clamp(down, 1, kMaxBins);
}

// The sizes are odd because a Gaussian kernel needs a centre pixel.
int32_t yape_smoothing_size(int32_t radius) { return radius < 5 ? 3 : radius < 7 ? 5 : 7; }

// Clips the region to the pixels whose circle, and that of their direct neighbours, lies inside
// the image. With width 640 and radius 7, x runs from 8 to 630. A region that misses this area
// gives an empty band.
cv::Rect yape::band(const cv::Rect* region, cv::Size size, int32_t radius) {
    const cv::Rect area = region != nullptr ? *region : cv::Rect(0, 0, size.width, size.height);
    const int32_t left = std::max(area.x, radius + 1), top = std::max(area.y, radius + 1);
    const int32_t right = std::min(area.x + area.width, size.width - radius - 2);
    const int32_t bottom = std::min(area.y + area.height, size.height - radius - 2);
    return cv::Rect(left, top, std::max(right - left, 0), std::max(bottom - top, 0));
}

// Returns the selected table, rebuilt in place if the image has another row stride; offsets made
// for a different stride would point at the wrong pixels.
const yape_circles& yape::circles_for(const cv::Mat& image) {
    if (m_circles->stride() != int32_t(image.step[0])) {
        m_circles->build(int32_t(image.step[0]));
    }
    return *m_circles;
}

// Both are borrowed pointers and are switched together, since scoring, collecting and refining all
// go through them.
void yape::select_level(cv::Mat* scores, yape_circles* circles) {
    m_scores = scores;
    m_circles = circles;
}

// Walks half the circle while watching the opposite half, and returns 0 as soon as an opposite
// pair rules the pixel out. Otherwise the score is count times the centre less the circle sum:
// positive on a bright spot, negative on a dark one. A difference of exactly tau still counts as
// similar.
int16_t yape::classify_circle(const uint8_t* pixel, const int32_t* circle, int32_t count) const {
    const int32_t centre = pixel[0];
    const int32_t high = centre + m_tau, low = centre - m_tau;
    const auto kind = [&](int32_t index) {
        const int32_t v = pixel[circle[index]];
        return v > high ? BRIGHTER : v < low ? DARKER : SIMILAR;
    };
    const int32_t h = count / 2;
    // The state after a similar pixel from the kind of the pixel after the opposite:
    // "towards brighter" states 3 / 6 or "towards darker" states 7 / 2.
    const auto fromBrighter = [](Kind next) { return next == BRIGHTER ? 3 : next == DARKER ? 6 : -1; };
    const auto fromDarker = [](Kind next) { return next == BRIGHTER ? 7 : next == DARKER ? 2 : -1; };

    // The state holds the kind of the current pixel and how it was reached: 0, 5 and 9 are
    // brighter (in a run, after a similar one, straight after a darker one), and 1, 4 and 8 are
    // the same for darker. 2, 3, 6 and 7 are similar pixels, which also record what the opposite
    // side shows next.
    int32_t state;
    {
        const Kind a = kind(0), b0 = kind(h - 1), b1 = kind(h), b2 = kind(h + 1);
        if (a == BRIGHTER) {
            if (b0 == DARKER || b1 == DARKER || b2 == DARKER) return 0;
            state = 0;
        } else if (a == DARKER) {
            if (b0 == BRIGHTER || b1 == BRIGHTER || b2 == BRIGHTER) return 0;
            state = 1;
        } else {
            // A similar start needs contrast on the other side. The pair (0, h) is met again from
            // the other end at a = h, where two similar pixels end the walk.
            if (b0 == SIMILAR) return 0;
            if (b1 == BRIGHTER) {
                state = fromBrighter(b2);
            } else if (b0 == BRIGHTER && b1 == SIMILAR) {
                return 0;
            } else {
                state = fromDarker(b2);
            }
            if (state < 0) return 0;
        }
    }
    int32_t sum = 0;
    for (int32_t a = 1; a <= h; ++a) {
        // P, O and N are the pixels before, at and after the opposite of a. N becomes O in the
        // next step, so states that have already tested N need not test O again.
        const Kind A = kind(a), P = kind(a + h - 1), O = kind(a + h), N = kind(a + h + 1);
        // Transitions not listed for a state keep -1 and end the walk with a score of 0.
        int32_t next = -1;
        switch (state) {
            case 0:
                if (A == BRIGHTER) next = N == DARKER ? -1 : 0;
                else if (A == DARKER) next = (P == BRIGHTER || O == BRIGHTER || N == BRIGHTER) ? -1 : 8;
                else next = (P == BRIGHTER && O == BRIGHTER) ? fromBrighter(N) : -1;
                break;
            case 1:
                if (A == BRIGHTER) next = (P == DARKER || O == DARKER || N == DARKER) ? -1 : 9;
                else if (A == DARKER) next = N == BRIGHTER ? -1 : 1;
                else next = (P == DARKER && O == DARKER) ? fromDarker(N) : -1;
                break;
            case 2:
                if (A == DARKER) next = N == BRIGHTER ? -1 : 4;
                else if (A == SIMILAR) next = fromDarker(N);
                break;
            case 3:
                if (A == BRIGHTER) next = N == DARKER ? -1 : 5;
                else if (A == SIMILAR) next = fromBrighter(N);
                break;
            case 4:
                if (A == DARKER) next = N == BRIGHTER ? -1 : 1;
                else if (A == SIMILAR) next = O == DARKER ? fromDarker(N) : -1;
                break;
            case 5:
                if (A == BRIGHTER) next = N == DARKER ? -1 : 0;
                else if (A == SIMILAR) next = O == BRIGHTER ? fromBrighter(N) : -1;
                break;
            case 6:
                if (A == SIMILAR) next = fromDarker(N);
                break;
            case 7:
                if (A == SIMILAR) next = fromBrighter(N);
                break;
            case 8:
                if (A == BRIGHTER) next = (O == DARKER || N == DARKER) ? -1 : 9;
                else if (A == DARKER) next = N == BRIGHTER ? -1 : 1;
                break;
            default:  // 9
                if (A == BRIGHTER) next = N == DARKER ? -1 : 0;
                else if (A == DARKER) next = (O == BRIGHTER || N == BRIGHTER) ? -1 : 8;
                break;
        }
        if (next < 0) return 0;
        // Steps 1 to h take in indices 1 to count, and index count repeats index 0, so each circle
        // pixel is summed once.
        sum -= pixel[circle[a]] + pixel[circle[a + h]];
        state = next;
    }
    // For example, a centre of 100 inside 16 pixels of 150 scores 1600 - 2400 = -800.
    return int16_t(count * centre + sum);
}

#if CV_SIMD128
namespace {

// False when none of the 16 pixels at `pixel` can score: the circle walk of
// classify_circle ends at 0 on any opposite pair (a, a + h) that is similar and
// similar, or brighter and darker. Needs 0 <= tau <= 255; 8-bit + and -
// saturate, so bounds beyond 0..255 leave no pixel beyond them.
bool some_lane_may_score(const uint8_t* pixel, const int32_t* circle, int32_t count, int32_t tau) {
    const cv::v_uint8x16 centre = cv::v_load(pixel), threshold = cv::v_setall_u8(uint8_t(tau));
    const cv::v_uint8x16 high = centre + threshold, low = centre - threshold;
    const int32_t h = count / 2;
    cv::v_uint8x16 possible = cv::v_setall_u8(0xFF);
    for (int32_t a = 1; a <= h; ++a) {
        const cv::v_uint8x16 first = cv::v_load(pixel + circle[a]), second = cv::v_load(pixel + circle[a + h]);
        // v <= high is tested as max(v, high) == high and v >= low as min(v, low) == low, which
        // matches the limits of classify_circle.
        const cv::v_uint8x16 firstNotBrighter = cv::v_max(first, high) == high;
        const cv::v_uint8x16 firstNotDarker = cv::v_min(first, low) == low;
        const cv::v_uint8x16 secondNotBrighter = cv::v_max(second, high) == high;
        const cv::v_uint8x16 secondNotDarker = cv::v_min(second, low) == low;
        const cv::v_uint8x16 bothSimilar = firstNotBrighter & firstNotDarker & secondNotBrighter & secondNotDarker;
        // Strikes out lanes whose pair is brighter against darker, in either order, or similar on
        // both sides. This is a necessary condition only: a lane that remains can still score 0 in
        // the full walk.
        possible = possible & (firstNotBrighter | secondNotDarker) & (firstNotDarker | secondNotBrighter) & ~bothSimilar;
        if (!cv::v_check_any(possible)) return false;
    }
    return true;
}

// classify_circle of the 16 pixels at `pixel` at once (0 where the mask, when
// given, is 0), each lane's walk state kept as one mask per state. The same
// bounds on tau as some_lane_may_score.
void classify_lanes(const uint8_t* pixel, const uint8_t* mask, const int32_t* circle, int32_t count, int32_t tau,
                    int16_t* out) {
    using lanes = cv::v_uint8x16;
    const lanes centre = cv::v_load(pixel), threshold = cv::v_setall_u8(uint8_t(tau));
    const lanes high = centre + threshold, low = centre - threshold;
    const auto value = [&](int32_t index) { return cv::v_load(pixel + circle[index]); };
    const int32_t h = count / 2;
    const lanes a = value(0), b0 = value(h - 1), b1 = value(h), b2 = value(h + 1);
    const lanes aB = a > high, aD = a < low, aS = ~(aB | aD);
    const lanes b0B = b0 > high, b0D = b0 < low, b0S = ~(b0B | b0D);
    const lanes b1B = b1 > high, b1D = b1 < low, b1S = ~(b1B | b1D);
    const lanes b2B = b2 > high, b2D = b2 < low;
    const lanes none = cv::v_setzero_u8();
    // One mask per state, with at most one of the ten set in a lane. A lane set in none has been
    // ruled out and stays so, because each new state is drawn from an old one.
    lanes s[10];
    s[0] = aB & ~(b0D | b1D | b2D);
    s[1] = aD & ~(b0B | b1B | b2B);
    const lanes towardsBrighter = aS & ~b0S & b1B;
    const lanes towardsDarker = aS & ~b0S & (b1D | (b1S & b0D));
    s[2] = towardsDarker & b2D;
    s[3] = towardsBrighter & b2B;
    s[6] = towardsBrighter & b2D;
    s[7] = towardsDarker & b2B;
    s[4] = s[5] = s[8] = s[9] = none;
    // P and O, the kinds of the pixels before and at the opposite of A; the
    // opposite of step a is the N of step a - 1.
    lanes pB = b1B, pD = b1D, oB = b2B, oD = b2D, opposite = b2;
    cv::v_uint16x8 sumLow = cv::v_setzero_u16(), sumHigh = cv::v_setzero_u16();
    for (int32_t step = 1; step <= h; ++step) {
        const lanes A = value(step), N = value(step + h + 1);
        const lanes AB = A > high, AD = A < low, AS = ~(AB | AD);
        const lanes NB = N > high, ND = N < low;
        const lanes toBrighter = AS & ((s[0] & pB & oB) | s[3] | (s[5] & oB) | s[7]);
        const lanes toDarker = AS & ((s[1] & pD & oD) | s[2] | (s[4] & oD) | s[6]);
        const lanes brighterRun = AB & ~ND, darkerRun = AD & ~NB;
        // The new masks are all computed from the old ones before s is overwritten; updating s in
        // place would mix two steps.
        lanes n[10];
        n[0] = brighterRun & (s[0] | s[5] | s[9]);
        n[1] = darkerRun & (s[1] | s[4] | s[8]);
        n[2] = toDarker & ND;
        n[3] = toBrighter & NB;
        n[4] = darkerRun & s[2];
        n[5] = brighterRun & s[3];
        n[6] = toBrighter & ND;
        n[7] = toDarker & NB;
        n[8] = darkerRun & ~oB & ((s[0] & ~pB) | s[9]);
        n[9] = brighterRun & ~oD & ((s[1] & ~pD) | s[8]);
        lanes alive = none;
        for (int32_t k = 0; k < 10; ++k) {
            s[k] = n[k];
            alive = alive | n[k];
        }
        // With all 16 lanes ruled out the rest of the circle cannot change the result.
        if (!cv::v_check_any(alive)) {
            std::fill(out, out + 16, int16_t(0));
            return;
        }
        cv::v_uint16x8 low16, high16, oppositeLow, oppositeHigh;
        cv::v_expand(A, low16, high16);
        cv::v_expand(opposite, oppositeLow, oppositeHigh);
        // Dead lanes are summed along with the others; their scores are masked out at the end.
        sumLow = sumLow + low16 + oppositeLow;
        sumHigh = sumHigh + high16 + oppositeHigh;
        pB = oB;
        pD = oD;
        oB = NB;
        oD = ND;
        opposite = N;
    }
    lanes alive = none;
    for (const lanes& state : s) alive = alive | state;
    if (mask != nullptr) alive = alive & ~(cv::v_load(mask) == none);
    // Count times the centre less the circle, wrapped to 16 bits as classify_circle
    // returns it (the 108 pixels of the largest circle sum to less than 2^16).
    cv::v_uint16x8 centreLow, centreHigh;
    cv::v_expand(centre, centreLow, centreHigh);
    const cv::v_uint16x8 times = cv::v_setall_u16(uint16_t(count));
    const cv::v_int16x8 scoreLow = cv::v_reinterpret_as_s16(cv::v_sub_wrap(cv::v_mul_wrap(centreLow, times), sumLow));
    const cv::v_int16x8 scoreHigh =
        cv::v_reinterpret_as_s16(cv::v_sub_wrap(cv::v_mul_wrap(centreHigh, times), sumHigh));
    cv::v_int16x8 aliveLow, aliveHigh;
    // Sign extension widens a lane mask of 0xFF to 0xFFFF, so that it keeps all 16 bits of a
    // score.
    cv::v_expand(cv::v_reinterpret_as_s8(alive), aliveLow, aliveHigh);
    cv::v_store(out, scoreLow & aliveLow);
    cv::v_store(out + 8, scoreHigh & aliveHigh);
}

}  // namespace
#endif

int16_t yape::score_pixel(const uint8_t* pixel, const int32_t* circle, int32_t count) const {
    const int32_t centre = pixel[0];
    const int32_t right = pixel[m_radius], left = pixel[-m_radius];
    // A cheap test before the walk: the two pixels are the ends of the horizontal diameter, an
    // opposite pair of the circle. If both are similar, classify_circle would return 0 as well.
    if (right > centre - m_tau && right < centre + m_tau && left > centre - m_tau && left < centre + m_tau) {
        return 0;
    }
    return classify_circle(pixel, circle, count);
}

// Scores the columns from begin up to but not including end, in blocks of 16 as far as they fit
// and the rest one by one. Other cells of out are not touched.
void yape::score_row(const uint8_t* row, const uint8_t* maskRow, int16_t* out, int32_t begin, int32_t end,
                     const int32_t* circle, int32_t count) const {
    int32_t x = begin;
#if CV_SIMD128
    // The vector code holds tau in 8 bits, so other values take the scalar path for the whole row.
    if (m_tau >= 0 && m_tau <= 255) {
        for (; x + 16 <= end; x += 16) {
            if (some_lane_may_score(row + x, circle, count, m_tau)) {
                classify_lanes(row + x, maskRow != nullptr ? maskRow + x : nullptr, circle, count, m_tau, out + x);
            } else {
                std::fill(out + x, out + x + 16, int16_t(0));
            }
        }
    }
#endif
    for (; x < end; ++x) {
        out[x] = maskRow != nullptr && maskRow[x] == 0 ? int16_t(0) : score_pixel(row + x, circle, count);
    }
}

// Scores the band of one image into the selected score image. The image must not be larger than
// that score image, and a mask is read at the same coordinates as the image.
void yape::score_band(const cv::Mat& image, const cv::Mat* mask, const cv::Rect* region) {
    const cv::Rect area = band(region, image.size(), m_radius);
    cv::Mat& scores = *m_scores;
    // Cells outside the band are read by the extremum tests: a band other than
    // the last one of this scores image starts from a cleared image.
    auto last = std::find_if(m_lastBands.begin(), m_lastBands.end(), [&](const auto& b) { return b.first == &scores; });
    // A score image met for the first time needs no clearing, because the detectors create theirs
    // filled with zeros.
    if (last == m_lastBands.end()) {
        m_lastBands.emplace_back(&scores, area);
    } else if (last->second != area) {
        // With an unchanged band each cell inside is written again anyway, so the cost of clearing
        // is paid only when the band moves.
        scores.setTo(0);
        last->second = area;
    }
    const yape_circles& circles = circles_for(image);
    const int32_t* circle = circles.offsets(m_radius);
    const int32_t count = circles.count(m_radius);
    for (int32_t y = area.y; y < area.y + area.height; ++y) {
        score_row(image.ptr<uint8_t>(y), mask != nullptr ? mask->ptr<uint8_t>(y) : nullptr, scores.ptr<int16_t>(y),
                  area.x, area.x + area.width, circle, count);
    }
}

void yape::score_pixels(const cv::Mat& image, const cv::Rect* region) { score_band(image, nullptr, region); }

void yape::score_pixels_masked(const cv::Mat& image, const cv::Mat& mask, const cv::Rect* region) {
    score_band(image, &mask, region);
}

namespace {

// The first column from x on, in steps of two, whose score is 5 or more in
// size; end or end + 1 when there is none before end.
int32_t next_strong_score(const int16_t* row, int32_t x, int32_t end) {
#if CV_SIMD128
    // Strictly beyond 4 or -4 is the same as a size of 5 or more for integers.
    const cv::v_int16x8 above = cv::v_setall_s16(4), below = cv::v_setall_s16(-4);
    for (; x + 8 <= end; x += 8) {
        const cv::v_int16x8 s = cv::v_load(row + x);
        // Lanes 0, 2, 4 and 6 are the columns of the steps.
        const uint32_t strong = uint32_t(cv::v_signmask((s > above) | (s < below))) & 0x55u;
        // With strong scores in lanes 1 and 4 the mask leaves bit 4, so x + 4 is returned; column
        // x + 1 is passed over, as it would be when stepping by two.
        if (strong != 0) return x + __builtin_ctz(strong);
    }
#endif
    for (; x < end; x += 2) {
        if (std::abs(row[x]) >= 5) return x;
    }
    return x;
}

}  // namespace

// Adds the local extrema of the selected scores to the candidates and returns how many were found,
// including those that a full bin turned away. Coordinates are those of the level itself.
int32_t yape::collect_candidates(const cv::Rect* region, cv::Size imageSize, int32_t radius, float scale) {
    const cv::Mat& scores = *m_scores;
    const cv::Rect area = band(region, cv::Size(std::min(imageSize.width, scores.cols),
                                                std::min(imageSize.height, scores.rows)), radius);
    int32_t accepted = 0;
    const auto isExtremum = [&](int32_t x, int32_t y, int16_t s) {
        for (int32_t j = y - radius; j <= y + radius; ++j) {
            const int16_t* row = scores.ptr<int16_t>(j);
            for (int32_t i = x - radius; i <= x + radius; ++i) {
                // A positive score must not be exceeded in its window and a negative one not
                // undercut; the other sign is ignored. Equal scores do not disqualify each other.
                if (s > 0 ? row[i] > s : row[i] < s) return false;
            }
        }
        return true;
    };
    const int32_t end = area.x + area.width;
    for (int32_t y = area.y; y < area.y + area.height; ++y) {
        const int16_t* up = scores.ptr<int16_t>(y - 1);
        const int16_t* row = scores.ptr<int16_t>(y);
        const int16_t* down = scores.ptr<int16_t>(y + 1);
        // Weak scores are passed two columns at a time.
        for (int32_t x = area.x; (x = next_strong_score(row, x, end)) < end;) {
            const int16_t s = row[x];
            // Counts the direct neighbours with a score at all, so that an isolated response,
            // likely noise, can be refused.
            const int32_t neighbours = (up[x - 1] != 0) + (up[x] != 0) + (up[x + 1] != 0) + (row[x - 1] != 0) +
                                       (row[x + 1] != 0) + (down[x - 1] != 0) + (down[x] != 0) + (down[x + 1] != 0);
            if (neighbours < m_minimalNeighbours || !isExtremum(x, y, s)) {
                x += 1;
                continue;
            }
            keypoint point;
            point.u = float(x);
            point.v = float(y);
            point.scale = scale;
            point.score = float(std::abs(s));
            ++accepted;
            if (m_useBins) {
                // With 4 bins across 640 columns, x = 330 gives 1320 / 640 = 2. Dividing by the
                // size of the level's own scores makes a bin cover the same part of the scene on
                // all levels.
                const int32_t column = std::min(int32_t(unsigned(m_binsAcross * x) / unsigned(scores.cols)), m_binsAcross - 1);
                const int32_t line = std::min(int32_t(unsigned(m_binsDown * y) / unsigned(scores.rows)), m_binsDown - 1);
                std::vector<keypoint>& bin = m_bins[size_t(column)][size_t(line)];
                // A full bin drops later points even if they are stronger, so the order of the
                // scan counts here.
                if (bin.size() < kBinCapacity) {
                    bin.push_back(point);
                }
            } else {
                m_candidates.push_back(point);
            }
            // The columns skipped in this row hold no stronger score of the same sign; what is
            // lost are equal scores and those of the other sign.
            x += radius;
        }
    }
    return accepted;
}

// Writes at most maximum points, for which the caller provides the room, and returns the number
// written. Just position, scale and score are set; other fields of the output keep their values.
int32_t yape::select_best(keypoint* points, int32_t maximum) {
    const auto stronger = [](const keypoint& a, const keypoint& b) { return a.score > b.score; };
    int32_t written = 0;
    const auto write = [&](const keypoint& p) {
        keypoint& out = points[written++];
        out.u = p.u;
        out.v = p.v;
        out.scale = p.scale;
        out.score = p.score;
    };
    if (m_useBins) {
        // Each bin gets an equal share, rounded down: 100 points over 4 by 3 bins is 8 each, 96 at
        // most. What a poor bin leaves unused is not passed on, and the output is sorted within a
        // bin but not overall.
        const unsigned quota = unsigned(std::max(maximum, 0)) / unsigned(m_binsAcross * m_binsDown);
        for (int32_t i = 0; i < m_binsAcross; ++i) {
            for (int32_t j = 0; j < m_binsDown; ++j) {
                std::vector<keypoint>& bin = m_bins[size_t(i)][size_t(j)];
                std::sort(bin.begin(), bin.end(), stronger);
                for (size_t k = 0; k < std::min<size_t>(quota, bin.size()); ++k) write(bin[k]);
            }
        }
        return written;
    }
    std::sort(m_candidates.begin(), m_candidates.end(), stronger);
    for (const keypoint& p : m_candidates) {
        if (written >= maximum || p.score <= 0) break;
        write(p);
    }
    return written;
}

// Fits a quadratic surface to the 3x3 scores around the point and moves it towards the extremum.
// The level the point was found on must be selected, with its scores still in place.
void yape::refine_subpixel(const cv::Mat& image, keypoint& point) {
    const cv::Mat& scores = *m_scores;
    const int32_t R = m_radius;
    const int32_t x = int32_t(point.u), y = int32_t(point.v);
    // Too close to the border for the neighbours' circles, so the point keeps its whole-pixel
    // position.
    if (!(R < x && x < scores.cols - R && R < y && y < scores.rows - R)) {
        return;
    }
    const yape_circles& circles = circles_for(image);
    const int32_t* circle = circles.offsets(R);
    const int32_t count = circles.count(R);
    float q[9];
    for (int32_t j = -1; j <= 1; ++j) {
        for (int32_t i = -1; i <= 1; ++i) {
            int32_t value = scores.at<int16_t>(y + j, x + i);
            // A score of 0 here means that the pixel was ruled out or not scored, not that the
            // surface is at 0. The plain difference from the circle is used instead, the same
            // formula without the walk.
            if (value == 0) {
                const uint8_t* pixel = image.ptr<uint8_t>(y + j) + x + i;
                value = count * pixel[0];
                for (int32_t k = 0; k < count; ++k) value -= pixel[circle[k]];
            }
            q[(j + 1) * 3 + (i + 1)] = float(value);
        }
    }
    // Central differences give the gradient and second derivatives, and the offset solves for a
    // zero gradient. With 80, 100, 90 along x and no slope in y, dx = 5 and dxx = -30 give an
    // offset of +1/6.
    const float dx = (q[5] - q[3]) / 2, dy = (q[7] - q[1]) / 2;
    const float dxx = q[3] - 2 * q[4] + q[5], dyy = q[1] - 2 * q[4] + q[7];
    const float dxy = (q[0] - q[2] - q[6] + q[8]) / 4;
    const float determinant = dxx * dyy - dxy * dxy;
    // Without a unique extremum there is nothing to divide by, and the point stays unrefined.
    if (determinant == 0.0f) {
        return;
    }
    const float ox = (-dx * dyy + dy * dxy) / determinant;
    const float oy = (-dy * dxx + dx * dxy) / determinant;
    point.score += 0.5f * (-dx * ox - dy * oy);
    point.u += (ox >= -1 && ox <= 1) ? ox : 0.5f;
    point.v += (oy >= -1 && oy <= 1) ? oy : 0.5f;
}

// Empties the store in use, the plain list or the bins, and keeps its memory, so that repeated
// detections need not allocate again.
void yape::clear_candidates() {
    if (!m_useBins) {
        m_candidates.clear();
        m_candidates.reserve(10000);
        return;
    }
    for (int32_t i = 0; i < m_binsAcross; ++i) {
        for (int32_t j = 0; j < m_binsDown; ++j) {
            m_bins[size_t(i)][size_t(j)].clear();
            m_bins[size_t(i)][size_t(j)].reserve(kBinCapacity);
        }
    }
}

// Wider than the opposite test of the walk: it also tries pairs up to two positions off the exact
// opposite, for 16 pixels distances 6 to 10. False as soon as both pixels of a pair are similar.
bool yape::check_opposite_pairs(const cv::Mat& image, int32_t x, int32_t y, const int32_t* circle,
                                int32_t count) const {
    const uint8_t* pixel = image.ptr<uint8_t>(y) + x;
    const int32_t centre = pixel[0];
    // Both limits are excluded here, so a difference of exactly tau is not similar, unlike in
    // classify_circle.
    const auto similar = [&](int32_t v) { return v > centre - m_tau && v < centre + m_tau; };
    const int32_t h = count / 2;
    for (int32_t k = h - 2; k <= h + 2; ++k) {
        for (int32_t j = 0; j + k < count; ++j) {
            if (similar(pixel[circle[j]]) && similar(pixel[circle[j + k]])) return false;
        }
    }
    return true;
}

void yape::print_level_statistics(const keypoint* points, int32_t count) {
    int32_t levels = 0;
    // Stays 0 without points, so nothing is printed and the percentage never divides by zero.
    for (int32_t i = 0; i < count; ++i) levels = std::max(levels, int32_t(points[i].scale) + 1);
    for (int32_t level = 0; level < levels; ++level) {
        int32_t n = 0;
        for (int32_t i = 0; i < count; ++i) n += int32_t(points[i].scale) == level;
        std::cout << "Level " << level << ": " << n << " keypoints (" << 100.0 * n / count << "%)" << std::endl;
    }
}

// Single-image detection. A smoothed image passed in is used as it is; otherwise the input is
// blurred into m_smoothed. The image must fit the size given to the constructor, because the score
// image is not enlarged.
int32_t yape::detect(const cv::Mat& image, keypoint* points, int32_t maximum, const cv::Mat* smoothed,
                     const cv::Rect* region) {
    const cv::Mat* source = smoothed;
    if (source == nullptr) {
        const int32_t k = yape_smoothing_size(m_radius);
        cv::GaussianBlur(image, m_smoothed, cv::Size(k, k), 0);
        source = &m_smoothed;
    }
    clear_candidates();
    score_pixels(*source, region);
    collect_candidates(region, image.size(), m_radius, 0.0f);
    const int32_t count = select_best(points, maximum);
    if (m_useSubpixel) {
        // Runs last, because it needs the scores and the image that the candidates came from.
        for (int32_t i = 0; i < count; ++i) refine_subpixel(*source, points[i]);
    }
    return count;
}

pyr_yape::pyr_yape(int32_t width, int32_t height, int32_t levels) : yape(width, height) {
    levels = std::clamp(levels, 1, kMaxLevels);
    // Index 0 is just a placeholder: the finest level uses the scores and circles of the base
    // class.
    m_levelScores.push_back(cv::Mat());
    m_levelCircles.resize(size_t(levels));
    cv::Size size = m_ownScores.size();
    for (int32_t k = 1; k < levels; ++k) {
        size = cv::Size(size.width / 2, size.height / 2);
        m_levelScores.push_back(cv::Mat::zeros(size, CV_16SC1));
        // Assumes rows without padding; circles_for builds the table again if the level's real
        // stride differs.
        m_levelCircles[size_t(k)].build(size.width);
    }
}

void pyr_yape::selectPyramidLevel(int32_t level) {
    if (level == 0) {
        select_level(&m_ownScores, &m_ownCircles);
    } else {
        select_level(&m_levelScores[size_t(level)], &m_levelCircles[size_t(level)]);
    }
}

// Runs one detection over the levels that both the pyramid and the detector have. Candidates of
// all levels compete in one selection; each point carries its level in scale and its position in
// pixels of that level.
int32_t pyr_yape::detect_pyramid(pyramid_image& pyramid, keypoint* points, int32_t maximum) {
    clear_candidates();
    const int32_t levels = std::min(pyramid.level_count(), level_count());
    // The coarsest level comes first, so with bins its points take their places before those of
    // finer levels.
    for (int32_t level = levels - 1; level >= 0; --level) {
        selectPyramidLevel(level);
        const cv::Mat& image = pyramid.level(level);
        // An empty region stands for the whole level.
        const cv::Rect* region = pyramid.region(level).empty() ? nullptr : &pyramid.region(level);
        if (m_maskPyramid != nullptr && level < m_maskPyramid->level_count()) {
            score_pixels_masked(image, m_maskPyramid->level(level), region);
        } else {
            score_pixels(image, region);
        }
        collect_candidates(region, image.size(), m_radius, float(level));
    }
    const int32_t count = select_best(points, maximum);
    if (m_useSubpixel) {
        for (int32_t i = 0; i < count; ++i) {
            const int32_t level = int32_t(points[i].scale);
            // Points come out mixed over the levels, so each needs its own scores and circles
            // selected again; the score images of all levels are still intact.
            selectPyramidLevel(level);
            refine_subpixel(pyramid.level(level), points[i]);
        }
    }
    // Back to the finest level, so that a later plain detect finds its own score image selected.
    select_level(&m_ownScores, &m_ownCircles);
    return count;
}

// Blurs the image into level 0, builds the pyramid and detects on it. Without a pyramid from the
// caller it uses one of its own, kept for later calls and made anew when the image size changes.
int32_t pyr_yape::blur_and_detect(const cv::Mat& image, keypoint* points, int32_t maximum, pyramid_image* pyramid,
                                  const cv::Mat* mask, const cv::Rect* region) {
    if (pyramid == nullptr) {
        if (m_pyramid == nullptr || m_pyramid->level(0).size() != image.size()) {
            m_pyramid = std::make_unique<pyramid_image>(cv::Mat(image.size(), CV_8UC1), level_count(),
                                                        pyramid_image::TAKE_BASE);
        }
        pyramid = m_pyramid.get();
    }
    // Every level of a mask open everywhere is open everywhere (a pyramid-down of
    // pixels of 1 or more gives 1 or more): the levels are scored as without one.
    if (mask != nullptr && mask->type() == CV_8UC1 && cv::countNonZero(*mask) == int(mask->total())) {
        mask = nullptr;
    }
    if (mask != nullptr) {
        if (m_maskPyramid == nullptr || m_maskPyramid->level(0).size() != mask->size()) {
            m_maskPyramid = std::make_unique<pyramid_image>(cv::Mat(mask->size(), CV_8UC1), level_count(),
                                                            pyramid_image::TAKE_BASE);
        }
    } else {
        // detect_pyramid masks whenever this pyramid exists, so one left from an earlier call
        // would still hide pixels.
        m_maskPyramid.reset();
    }
    if (region != nullptr) {
        pyramid->set_region(region->x, region->y, region->width, region->height);
    }
    const int32_t k = yape_smoothing_size(m_radius);
    // Level 0 must hold the blurred image before build, as the other levels are derived from it.
    cv::GaussianBlur(image, pyramid->level(0), cv::Size(k, k), 0);
    pyramid->build();
    if (mask != nullptr) {
        mask->copyTo(m_maskPyramid->level(0));
        m_maskPyramid->build();
    }
    const int32_t count = detect_pyramid(*pyramid, points, maximum);
    // The region was meant for this call; left in place it would also limit the next detection on
    // the same pyramid.
    pyramid->reset_region();
    return count;
}

// Creates the score and blur images for this single call, so for a series of images a kept
// detector saves that work.
int32_t yape_detect_once(const cv::Mat& image, keypoint* points, int32_t maximum, int32_t radius, int32_t tau) {
    yape detector(image.cols, image.rows);
    detector.set_radius(radius);
    detector.set_tau(tau);
    return detector.detect(image, points, maximum);
}

}  // namespace ZE
