/*
 * Finds corners in an 8-bit picture: a pixel passes when enough successive pixels of the 16 on a
 * ring around it are brighter, or darker, than it by more than a threshold. The search collects
 * passing pixels in m_raw, scoring fills the parallel m_scores, and suppression copies the local
 * maxima to m_kept; one detector then adds orientations. Rows go through a vector block test where
 * the processor offers one, and a scalar test takes the columns it leaves. Scoring reads the ring
 * offsets stored by the search, so the search comes first with the same picture and stride.
 * Suppression relies on the row-then-column order in which the search appends.
 */
#include "Tracker/DOZ/TrackerLite/pymFastDetector.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <opencv2/core/hal/intrin.hpp>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "Tracker/ImageProcessing/zeDOZ_ExclusionMask.h"

namespace ZE {

namespace {

// Steps once round the ring from (0, 3), the pixel three rows further on. Entries k and k + 8 are
// opposite each other, and 0, 4, 8, 12 lie straight along the axes; the quick rejection and the
// orientation depend on this order.
constexpr int32_t kRingX[16] = {0, 1, 2, 3, 3, 3, 2, 1, 0, -1, -2, -3, -3, -3, -2, -1};
constexpr int32_t kRingY[16] = {3, 3, 2, 1, 0, -1, -2, -3, -3, -3, -2, -1, 0, 1, 2, 3};
constexpr size_t kInitialCapacity = 512;

// sin(k pi / 8); cos(k pi / 8) is kSin[(k + 4) & 15].
constexpr double kSin[16] = {0.0,
                             0.38268343236508978,
                             0.70710678118654757,
                             0.92387953251128674,
                             1.0,
                             0.92387953251128674,
                             0.70710678118654757,
                             0.38268343236508978,
                             0.0,
                             -0.38268343236508978,
                             -0.70710678118654757,
                             -0.92387953251128674,
                             -1.0,
                             -0.92387953251128674,
                             -0.70710678118654757,
                             -0.38268343236508978};
// True when the 16-bit ring mask holds a cyclic run of arc set bits.
inline bool hasRun(uint32_t bits, int32_t arc) {
    // A second copy above bit 15 turns a run across the end of the ring into a plain one. For bits
    // 0xF01F and arc 9, positions 12 to 15 and 0 to 4 become bits 12 to 20, so bit 12 of run
    // survives the eight ANDs.
    const uint32_t doubled = bits | (bits << 16);
    uint32_t run = doubled;
    for (int32_t i = 1; i < arc; ++i) {
        run &= doubled >> i;
    }
    // Bit k of run says that a run starts at ring pixel k; the low half already holds each of the
    // 16 starts.
    return (run & 0xFFFFu) != 0;
}

// The mask byte for area pixel (x, y): mask column (x >> s) + (x0 >> s), row
// likewise; a negative shift multiplies. Outside the mask counts as excluded.
class MaskLookup {
public:
    MaskLookup(const zeDOZ_ExclusionMask* mask, int32_t x0, int32_t y0) : m_mask(mask) {
        if (mask != nullptr) {
            // The shift must be set before the two origins, because scale() reads it.
            m_shift = mask->GetLevelShift();
            m_x0 = scale(x0);
            m_y0 = scale(y0);
        }
    }
    bool active() const { return m_mask != nullptr; }
    const uint8_t* row(int32_t y) const {
        const int32_t r = scale(y) + m_y0;
        const cv::Mat& image = m_mask->GetMask();
        // A null row stands for a row outside the mask, and searched() answers false for it.
        return r >= 0 && r < image.rows ? image.ptr<uint8_t>(r) : nullptr;
    }
    bool searched(const uint8_t* maskRow, int32_t x) const {
        if (maskRow == nullptr) {
            return false;
        }
        const int32_t c = scale(x) + m_x0;
        return c >= 0 && c < m_mask->GetMask().cols && maskRow[c] != 0;
    }

private:
    // With shift 2, pixel 13 falls in mask column 3; with shift -1, pixel 5 goes to column 10. The
    // multiplication also keeps negative coordinates well defined.
    int32_t scale(int32_t v) const { return m_shift >= 0 ? v >> m_shift : v * (1 << -m_shift); }

    const zeDOZ_ExclusionMask* m_mask;
    int32_t m_shift = 0, m_x0 = 0, m_y0 = 0;
};

#if CV_SIMD
// Lanes of 16 pixels holding an arc of ring pixels all set in flags[0..15].
template <int Arc>
inline cv::v_uint8 arcLanes(const cv::v_uint8 (&flags)[16]) {
    // Runs are built by doubling: pairs[k] covers ring pixels k and k + 1, quads[k] covers k to k
    // + 3, and two quads cover eight. The index & 15 wraps round the ring.
    cv::v_uint8 pairs[16], quads[16];
    for (int k = 0; k < 16; ++k) {
        pairs[k] = flags[k] & flags[(k + 1) & 15];
    }
    for (int k = 0; k < 16; ++k) {
        quads[k] = pairs[k] & pairs[(k + 2) & 15];
    }
    cv::v_uint8 any = cv::vx_setzero_u8();
    for (int k = 0; k < 16; ++k) {
        // Eight pixels from k on; the branches add what is missing from k + 8: one flag for 9, a
        // pair for 10, a pair and a flag for 11, a quad for 12.
        cv::v_uint8 run = quads[k] & quads[(k + 4) & 15];
        if (Arc == 9) {
            run = run & flags[(k + 8) & 15];
        } else if (Arc == 10) {
            run = run & pairs[(k + 8) & 15];
        } else if (Arc == 11) {
            run = run & pairs[(k + 8) & 15] & flags[(k + 10) & 15];
        } else {
            run = run & quads[(k + 8) & 15];
        }
        any = any | run;
    }
    return any;
}

// Segment test of the lanes pixels at p: a bit per lane that is a corner.
template <int Arc>
inline uint32_t testLanes(const uint8_t* p, const int32_t* offsets, const cv::v_uint8& threshold) {
    const cv::v_uint8 centre = cv::vx_load(p);
    // 8-bit + and - saturate: a bound beyond 0..255 leaves no pixel beyond it.
    const cv::v_uint8 high = centre + threshold;
    const cv::v_uint8 low = centre - threshold;
    // A run of 9 or more covers two neighbouring pixels of 0, 4, 8, 12.
    const cv::v_uint8 a = cv::vx_load(p + offsets[0]), b = cv::vx_load(p + offsets[4]);
    const cv::v_uint8 c = cv::vx_load(p + offsets[8]), d = cv::vx_load(p + offsets[12]);
    // The comparisons are strict, as in IsCorner: a pixel exactly threshold away from the centre
    // is neither brighter nor darker.
    const cv::v_uint8 ab = a > high, bb = b > high, cb = c > high, db = d > high;
    const cv::v_uint8 ad = a < low, bd = b < low, cd = c < low, dd = d < low;
    // A cheap necessary condition before the full ring is read. The run 1 to 9, for example, holds
    // 4 and 8, so a lane without such a neighbouring pair cannot be a corner of either kind.
    const cv::v_uint8 maybe = ((ab & bb) | (bb & cb) | (cb & db) | (db & ab)) | ((ad & bd) | (bd & cd) | (cd & dd) | (dd & ad));
    if (!cv::v_check_any(maybe)) {
        return 0;
    }
    cv::v_uint8 brighter[16], darker[16];
    for (int k = 0; k < 16; ++k) {
        const cv::v_uint8 v = cv::vx_load(p + offsets[k]);
        brighter[k] = v > high;
        darker[k] = v < low;
    }
    const cv::v_uint8 corner = arcLanes<Arc>(brighter) | arcLanes<Arc>(darker);
    // Lanes are 0x00 or 0xFF, so their top bits give one result bit per pixel, bit 0 belonging to
    // the pixel at p.
    return uint32_t(cv::v_signmask(corner));
}

// One row in blocks of Lanes pixels, test(p) giving a bit per corner of the block at p.
template <int Lanes, typename BlockTest>
int32_t scanRowBlocks(const uint8_t* row, int32_t end, BlockTest test, std::vector<FastCorner>& out, int32_t y,
                      const MaskLookup& mask, const uint8_t* maskRow) {
    // A block does not fit into the row; returning 3, the first column with a complete ring,
    // leaves the whole row to the scalar loop.
    if (end - 3 < Lanes) {
        return 3;
    }
    // The last block overlaps the one before; its lanes already tested are skipped.
    for (int32_t x = 3, done = 3; done < end; done = x + Lanes, x = std::min(x + Lanes, end - Lanes)) {
        // With end 80 and 32 lanes the blocks start at 3, 35 and 48. At the last one done is 67,
        // so the shift by 19 drops columns 48 to 66 and bit 0 stands for column 67. Since x never
        // exceeds end - Lanes, the ring reads stay within the row.
        uint32_t bits = test(row + x) >> (done - x);
        while (bits != 0) {
            // Taking the lowest bit first appends the columns in rising order, which
            // SuppressNonMaxima needs.
            const int32_t column = done + __builtin_ctz(bits);
            bits &= bits - 1;
            if (!mask.active() || mask.searched(maskRow, column)) {
                out.push_back(FastCorner{column, y, 0, 0.0});
            }
        }
    }
    return end;
}

#endif

#if defined(__x86_64__) && defined(__GNUC__)
// The same test on 32 pixels with AVX2, for processors that have it. The masks
// are kept inverted (0xFF: not brighter, not darker), so an arc is a window
// whose OR is 0.
#define ZE_AVX2 __attribute__((target("avx2"), always_inline)) inline

// Loads ring pixel k of 32 neighbouring centres at once; the address has no alignment, hence the
// unaligned load.
ZE_AVX2 __m256i loadRing(const uint8_t* p, const int32_t* offsets, int k) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + offsets[k]));
}
ZE_AVX2 __m256i notBrighter(__m256i v, __m256i high) {
    // AVX2 has no unsigned byte comparison. The saturating difference v - high is 0 exactly when v
    // <= high: 120 against 110 leaves 10 and gives 0x00, 110 against 110 gives 0xFF.
    return _mm256_cmpeq_epi8(_mm256_subs_epu8(v, high), _mm256_setzero_si256());
}
ZE_AVX2 __m256i notDarker(__m256i v, __m256i low) {
    return _mm256_cmpeq_epi8(_mm256_subs_epu8(low, v), _mm256_setzero_si256());
}
// 0xFF where no two neighbouring pixels of 0, 4, 8, 12 have the kind.
ZE_AVX2 __m256i noCompassPair(__m256i a, __m256i b, __m256i c, __m256i d) {
    // With inverted masks the OR of two neighbours is 0 only when both have the kind, and the ANDs
    // carry such a 0 from any of the four pairs to the result.
    return _mm256_and_si256(_mm256_and_si256(_mm256_or_si256(a, b), _mm256_or_si256(b, c)),
                            _mm256_and_si256(_mm256_or_si256(c, d), _mm256_or_si256(d, a)));
}
// 0xFF where no arc of Arc ring pixels has the kind.
template <int Arc>
ZE_AVX2 __m256i noArc(const __m256i (&flags)[16]) {
    // The same doubling as in arcLanes, with OR in place of AND: a window is 0 only if every pixel
    // in it has the kind.
    __m256i pairs[16], quads[16];
    for (int k = 0; k < 16; ++k) pairs[k] = _mm256_or_si256(flags[k], flags[(k + 1) & 15]);
    for (int k = 0; k < 16; ++k) quads[k] = _mm256_or_si256(pairs[k], pairs[(k + 2) & 15]);
    __m256i all = _mm256_set1_epi8(char(0xFF));
    for (int k = 0; k < 16; ++k) {
        __m256i window = _mm256_or_si256(quads[k], quads[(k + 4) & 15]);
        if (Arc == 9) {
            window = _mm256_or_si256(window, flags[(k + 8) & 15]);
        } else if (Arc == 10) {
            window = _mm256_or_si256(window, pairs[(k + 8) & 15]);
        } else if (Arc == 11) {
            window = _mm256_or_si256(_mm256_or_si256(window, pairs[(k + 8) & 15]), flags[(k + 10) & 15]);
        } else {
            window = _mm256_or_si256(window, quads[(k + 8) & 15]);
        }
        // One window of 0 clears the byte for good, so a byte still 0xFF at the end had no arc at
        // any of the 16 starts.
        all = _mm256_and_si256(all, window);
    }
    return all;
}

// The same test on 32 pixels with AVX2, for processors that have it. The masks
// are kept inverted (0xFF: not brighter, not darker), so an arc is a window
// whose OR is 0.
template <int Arc>
__attribute__((target("avx2"))) uint32_t testLanesAvx2(const uint8_t* p, const int32_t* offsets, uint8_t t) {
    const __m256i threshold = _mm256_set1_epi8(char(t));
    const __m256i centre = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_adds_epu8(centre, threshold);
    const __m256i low = _mm256_subs_epu8(centre, threshold);
    const __m256i a = loadRing(p, offsets, 0), b = loadRing(p, offsets, 4);
    const __m256i c = loadRing(p, offsets, 8), d = loadRing(p, offsets, 12);
    const __m256i noBright = noCompassPair(notBrighter(a, high), notBrighter(b, high), notBrighter(c, high),
                                           notBrighter(d, high));
    const __m256i noDark = noCompassPair(notDarker(a, low), notDarker(b, low), notDarker(c, low), notDarker(d, low));
    // The value -1 means that all 32 bytes are set: no pixel of the block can be a corner, and the
    // full ring need not be loaded.
    if (_mm256_movemask_epi8(_mm256_and_si256(noBright, noDark)) == -1) {
        return 0;
    }
    __m256i nb[16], nd[16];
    for (int k = 0; k < 16; ++k) {
        const __m256i v = loadRing(p, offsets, k);
        nb[k] = notBrighter(v, high);
        nd[k] = notDarker(v, low);
    }
    const __m256i zero = _mm256_setzero_si256();
    // Comparing with zero turns the inverted results back, 0xFF now marking a pixel with a
    // brighter or a darker arc.
    const __m256i corner =
        _mm256_or_si256(_mm256_cmpeq_epi8(noArc<Arc>(nb), zero), _mm256_cmpeq_epi8(noArc<Arc>(nd), zero));
    return uint32_t(_mm256_movemask_epi8(corner));
}
#undef ZE_AVX2

bool hasAvx2() {
    // The static is initialised on the first call, so the processor is asked once and not for
    // every row.
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
#endif

// The widest block test the processor offers; returns the first column left to test.
template <int Arc>
int32_t scanRowVector(const uint8_t* row, int32_t end, const int32_t* offsets, uint8_t threshold,
                      std::vector<FastCorner>& out, int32_t y, const MaskLookup& mask, const uint8_t* maskRow) {
#if defined(__x86_64__) && defined(__GNUC__)
    // The AVX2 code may run only after this check, since it is compiled for that instruction set
    // whatever the rest of the build targets. Rows with fewer than 32 testable columns go on to
    // the code below.
    if (end - 3 >= 32 && hasAvx2()) {
        const auto test = [offsets, threshold](const uint8_t* p) { return testLanesAvx2<Arc>(p, offsets, threshold); };
        return scanRowBlocks<32>(row, end, test, out, y, mask, maskRow);
    }
#endif
#if CV_SIMD
    const cv::v_uint8 t = cv::vx_setall_u8(threshold);
    const auto test = [offsets, &t](const uint8_t* p) { return testLanes<Arc>(p, offsets, t); };
    return scanRowBlocks<cv::v_uint8::nlanes>(row, end, test, out, y, mask, maskRow);
#else
    // Without vector support nothing has been tested, so the scalar loop starts at the first
    // column.
    return 3;
#endif
}

#if CV_SIMD128
// Ring differences i .. i + 7 from the two halves a (0 .. 7) and b (8 .. 15), round the ring.
template <int I>
inline cv::v_int16x8 ringWindow(const cv::v_int16x8& a, const cv::v_int16x8& b) {
    if constexpr (I == 0) {
        return a;
    } else if constexpr (I < 8) {
        return cv::v_extract<I>(a, b);
    } else if constexpr (I == 8) {
        return b;
    } else {
        return cv::v_extract<I - 8>(b, a);
    }
}

// Smallest and largest difference over the arcs starting at the lanes of a.
template <int Arc, int I = 1>
inline void arcExtremes(const cv::v_int16x8& a, const cv::v_int16x8& b, cv::v_int16x8& low, cv::v_int16x8& high) {
    // The recursion unrolls at compile time. It starts at 1 because the caller passes low and high
    // already holding a, the arcs of length one; afterwards lane j covers the Arc differences from
    // its start on.
    if constexpr (I < Arc) {
        const cv::v_int16x8 next = ringWindow<I>(a, b);
        low = cv::v_min(low, next);
        high = cv::v_max(high, next);
        arcExtremes<Arc, I + 1>(a, b, low, high);
    }
}
#endif

// Passing is monotonic in the threshold, so the bisection from the threshold up
// to 255 ends on the largest passing value below 255: the best arc's smallest
// difference minus one, for brighter and for darker arcs alike. With
// d(k) = ring pixel k - centre, a brighter arc scores its smallest d, a darker
// arc minus its largest d.
template <int Arc>
int32_t cornerScore(const uint8_t* pixel, const int32_t offsets[16], int32_t threshold) {
    // Differences lie within -255 to 255, so 16-bit lanes hold them without overflow.
    const int32_t centre = pixel[0];
    int32_t best = INT32_MIN;
#if CV_SIMD128
    // Built in registers: a store of bytes followed by a wide load would stall.
    const auto ring = [&](int k) { return short(pixel[offsets[k]]); };
    const cv::v_int16x8 c = cv::v_setall_s16(short(centre));
    const cv::v_int16x8 a =
        cv::v_int16x8(ring(0), ring(1), ring(2), ring(3), ring(4), ring(5), ring(6), ring(7)) - c;
    const cv::v_int16x8 b =
        cv::v_int16x8(ring(8), ring(9), ring(10), ring(11), ring(12), ring(13), ring(14), ring(15)) - c;
    cv::v_int16x8 lowA = a, highA = a, lowB = b, highB = b;
    arcExtremes<Arc>(a, b, lowA, highA);
    // Swapping the halves gives the arcs that start at ring pixels 8 to 15.
    arcExtremes<Arc>(b, a, lowB, highB);
    // The largest of the smallest differences is the best brighter arc. The smallest of the
    // largest differences, negated, is the best darker one.
    best = std::max<int32_t>(cv::v_reduce_max(cv::v_max(lowA, lowB)), -cv::v_reduce_min(cv::v_min(highA, highB)));
#else
    // The ring is stored twice so that an arc from start 15 runs on without wrapping; with 12
    // pixels it ends at index 26.
    int32_t d[32];
    for (int k = 0; k < 16; ++k) {
        d[k] = d[k + 16] = pixel[offsets[k]] - centre;
    }
    for (int start = 0; start < 16; ++start) {
        int32_t low = d[start], high = d[start];
        for (int i = 1; i < Arc; ++i) {
            low = std::min(low, d[start + i]);
            high = std::max(high, d[start + i]);
        }
        best = std::max({best, low, -high});
    }
#endif
    // If the weakest pixel of the best arc is 130 and the centre 100, the difference is 30 and the
    // score 29: at 29 the strict test still passes, at 30 it fails. A pixel without a passing arc
    // gets the threshold itself back.
    return std::max(threshold, std::min(best - 1, 254));
}

}  // namespace

pymFastDetectorITF::pymFastDetectorITF(int32_t arc) : m_arc(arc) {
    // Clearing the vector before each search keeps its capacity, so the usual regrowth is avoided
    // from the first picture on.
    m_raw.reserve(kInitialCapacity);
}

void pymFastDetectorITF::MakeRingOffsets(int32_t stride, int32_t offsets[16]) {
    for (int k = 0; k < 16; ++k) {
        // The offsets hold for this stride only. For stride 640, entry 0 is 1920, entry 4 is 3 and
        // entry 12 is -3.
        offsets[k] = kRingY[k] * stride + kRingX[k];
    }
}

// Scalar form of the block test. It works in int, so it also takes thresholds outside 0 to 255.
// The pixel must be at least three pixels away from every border, as the ring is read unchecked.
bool pymFastDetectorITF::IsCorner(const uint8_t* pixel, const int32_t offsets[16], int32_t threshold, int32_t arc) {
    const int32_t high = pixel[0] + threshold;
    const int32_t low = pixel[0] - threshold;
    uint32_t brighter = 0, darker = 0;
    for (int k = 0; k < 16; ++k) {
        const int32_t v = pixel[offsets[k]];
        brighter |= uint32_t(v > high) << k;
        darker |= uint32_t(v < low) << k;
    }
    return hasRun(brighter, arc) || hasRun(darker, arc);
}

void pymFastDetectorITF::FindSegmentCorners(const uint8_t* first, int32_t width, int32_t height, int32_t stride,
                                            int32_t threshold, const zeDOZ_ExclusionMask* mask, int32_t maskX,
                                            int32_t maskY) {
    m_raw.clear();
    // Kept in a member because ScoreCorners reads the same offsets later.
    MakeRingOffsets(stride, m_offsets);
    const MaskLookup lookup(mask, maskX, maskY);
    // Three columns and rows at each border have no complete ring. A picture narrower or lower
    // than seven pixels gives no corners.
    const int32_t end = width - 3;
    for (int32_t y = 3; y < height - 3; ++y) {
        const uint8_t* row = first + ptrdiff_t(y) * stride;
        const uint8_t* maskRow = lookup.active() ? lookup.row(y) : nullptr;
        // The whole row lies outside the mask and counts as excluded.
        if (lookup.active() && maskRow == nullptr) {
            continue;
        }
        int32_t x = 3;
        // The block tests take the threshold as a byte, and 300 would turn into 44; values outside
        // the range leave the full row to the scalar loop.
        if (threshold >= 0 && threshold <= 255) {
            switch (m_arc) {
                case 10:
                    x = scanRowVector<10>(row, end, m_offsets, uint8_t(threshold), m_raw, y, lookup, maskRow);
                    break;
                case 11:
                    x = scanRowVector<11>(row, end, m_offsets, uint8_t(threshold), m_raw, y, lookup, maskRow);
                    break;
                case 12:
                    x = scanRowVector<12>(row, end, m_offsets, uint8_t(threshold), m_raw, y, lookup, maskRow);
                    break;
                default:
                    x = scanRowVector<9>(row, end, m_offsets, uint8_t(threshold), m_raw, y, lookup, maskRow);
                    break;
            }
        }
        // Goes on at the column the block test returned: at end when blocks covered the row, at 3
        // when none fitted.
        for (; x < end; ++x) {
            if ((!lookup.active() || lookup.searched(maskRow, x)) && IsCorner(row + x, m_offsets, threshold, m_arc)) {
                m_raw.push_back(FastCorner{x, y, 0, 0.0});
            }
        }
    }
}

int32_t pymFastDetectorITF::CornerScore(const uint8_t* pixel, const int32_t offsets[16], int32_t threshold,
                                        int32_t arc) {
    // The arc length is a template argument of the scoring code, so the run-time value is mapped
    // here; other values score as 9.
    switch (arc) {
        case 10:
            return cornerScore<10>(pixel, offsets, threshold);
        case 11:
            return cornerScore<11>(pixel, offsets, threshold);
        case 12:
            return cornerScore<12>(pixel, offsets, threshold);
        default:
            return cornerScore<9>(pixel, offsets, threshold);
    }
}

// Requires a preceding FindSegmentCorners on the same picture and stride, whose m_offsets and
// m_raw it uses. Score i belongs to corner i.
void pymFastDetectorITF::ScoreCorners(const uint8_t* first, int32_t stride, int32_t threshold) {
    m_scores.resize(m_raw.size());
    for (size_t i = 0; i < m_raw.size(); ++i) {
        const uint8_t* pixel = first + ptrdiff_t(m_raw[i].y) * stride + m_raw[i].x;
        m_scores[i] = CornerScore(pixel, m_offsets, threshold, m_arc);
    }
}

// Keeps a corner only if no recorded corner among its eight neighbours scores as much or more. Two
// touching corners with equal scores therefore remove each other, and a corner that is itself
// dropped still suppresses others. The input must be sorted by row, then by column.
void pymFastDetectorITF::SuppressNonMaxima(const FastCorner* corners, const int32_t* scores, int32_t count,
                                           std::vector<FastCorner>& kept, std::vector<int32_t>& rowStarts) {
    kept.clear();
    if (count < 1) {
        return;
    }
    const int32_t lastRow = corners[count - 1].y;
    // Rows without corners stay at -1. The order of the input makes the last corner's row the
    // highest index needed.
    rowStarts.assign(size_t(lastRow) + 2, -1);
    // Going backwards, the last write to a row's entry comes from its first corner.
    for (int32_t i = count - 1; i >= 0; --i) {
        rowStarts[size_t(corners[i].y)] = i;
    }
    int32_t above = -1, below = -1, currentRow = -1;
    // Does a record of row y from the cursor on, within x - 1 .. x + 1, score at least c?
    const auto beaten = [&](int32_t& cursor, int32_t y, int32_t x, int32_t c) {
        if (cursor < 0) {
            return false;
        }
        // Columns rise along the current row, so records left of x - 1 are not needed again and
        // the cursor can move on for good. This keeps the pass over a row close to linear.
        while (cursor < count && corners[cursor].y == y && corners[cursor].x < x - 1) {
            ++cursor;
        }
        // A separate index looks ahead, because the next corner may need the same records again.
        for (int32_t j = cursor; j < count && corners[j].y == y && corners[j].x <= x + 1; ++j) {
            if (scores[j] >= c) {
                return true;
            }
        }
        return false;
    };
    for (int32_t i = 0; i < count; ++i) {
        const FastCorner& corner = corners[i];
        const int32_t c = scores[i];
        if (corner.y != currentRow) {
            currentRow = corner.y;
            above = currentRow > 0 ? rowStarts[size_t(currentRow - 1)] : -1;
            below = currentRow + 1 <= lastRow ? rowStarts[size_t(currentRow + 1)] : -1;
        }
        // Neighbours in the same row can only be the adjacent records, thanks to the sort order,
        // so no search is needed.
        if (i > 0 && corners[i - 1].y == corner.y && corners[i - 1].x == corner.x - 1 && scores[i - 1] >= c) {
            continue;
        }
        if (i + 1 < count && corners[i + 1].y == corner.y && corners[i + 1].x == corner.x + 1 && scores[i + 1] >= c) {
            continue;
        }
        // When the row above already decides, the cursor below is left behind; it catches up at a
        // later corner.
        if (beaten(above, corner.y - 1, corner.x, c) || beaten(below, corner.y + 1, corner.x, c)) {
            continue;
        }
        kept.push_back(corner);
    }
}

// The result points into m_kept, so it belongs to the detector and holds until the next detection
// changes that vector. With nothing kept it is null and the count 0.
FastCorner* pymFastDetectorITF::Suppress(int32_t* count) {
    SuppressNonMaxima(m_raw.data(), m_scores.data(), int32_t(m_raw.size()), m_kept, m_rowStarts);
    *count = int32_t(m_kept.size());
    return m_kept.empty() ? nullptr : m_kept.data();
}

double pymFastDetectorITF::CornerOrientation(const uint8_t* pixel, const int32_t offsets[16]) {
    double sine = 0.0, cosine = 0.0;
    for (int k = 0; k < 8; ++k) {
        const int32_t a = pixel[offsets[k]];
        const int32_t b = pixel[offsets[k + 8]];
        // Each opposite pair votes for the direction of its brighter pixel, weighted by the
        // difference. Equal pixels have weight 0, so their direction does not matter.
        const int32_t direction = b > a ? k + 8 : k;
        const double weight = double(b > a ? b - a : a - b) / 255.0;
        sine += weight * kSin[direction];
        cosine += weight * kSin[(direction + 4) & 15];
    }
    const double length2 = sine * sine + cosine * cosine;
    // A flat ring, or votes that cancel out, has no direction; returning 0 avoids the division by
    // zero.
    if (length2 == 0.0) {
        return 0.0;
    }
    // The arc cosine of the sine part gives the angle from the +x axis towards growing y. Ring
    // pixel 4 at (3, 0) gives 0 and pixel 0 at (0, 3) gives pi / 2. The clamp stops rounding from
    // pushing the quotient past 1, where acos gives NaN.
    const double angle = std::acos(std::clamp(sine / std::sqrt(length2), -1.0, 1.0));
    // The arc cosine reaches only from 0 to pi; a negative cosine part selects the other half, so
    // ring pixel 8 at (0, -3) gives 3 pi / 2.
    return cosine < 0.0 ? 2.0 * M_PI - angle : angle;
}

void pymFastDetectorITF::ComputeCornerOrientations(const uint8_t* first, int32_t stride, int32_t /*threshold*/,
                                                   FastCorner* corners, int32_t count) {
    // Local offsets make this independent of an earlier search and its stride.
    int32_t offsets[16];
    MakeRingOffsets(stride, offsets);
    for (int32_t i = 0; i < count; ++i) {
        corners[i].orientation = CornerOrientation(first + ptrdiff_t(corners[i].y) * stride + corners[i].x, offsets);
    }
}

// Applies the mask with its origin at the picture's own, and returns the corners without computing
// orientations.
FastCorner* pymFastDetectorITF::DetectCornersMasked(const uint8_t* first, int32_t width, int32_t height,
                                                    int32_t stride, int32_t threshold, int32_t* count,
                                                    const zeDOZ_ExclusionMask* mask) {
    FindSegmentCorners(first, width, height, stride, threshold, mask, 0, 0);
    ScoreCorners(first, stride, threshold);
    return Suppress(count);
}

FastCorner* pymFastDetectorR9::DetectCorners(const uint8_t* first, int32_t width, int32_t height, int32_t stride,
                                             int32_t threshold, int32_t* count, const zeDOZ_ExclusionMask* mask,
                                             int32_t maskX, int32_t maskY) {
    FindSegmentCorners(first, width, height, stride, threshold, mask, maskX, maskY);
    // Fewer than four raw corners count as no result. m_kept is cleared too, so that corners of an
    // earlier picture do not remain in it.
    if (m_raw.size() < 4) {
        m_kept.clear();
        *count = 0;
        return nullptr;
    }
    ScoreCorners(first, stride, threshold);
    FastCorner* kept = Suppress(count);
    // Orientations are computed after suppression, so the work is spent on surviving corners only.
    if (kept != nullptr) {
        ComputeCornerOrientations(first, stride, threshold, kept, *count);
    }
    return kept;
}

FastCorner* pymFastDetectorLongArc::DetectCorners(const uint8_t* first, int32_t width, int32_t height,
                                                  int32_t stride, int32_t threshold, int32_t* count,
                                                  const zeDOZ_ExclusionMask* /*mask*/, int32_t /*maskX*/,
                                                  int32_t /*maskY*/) {
    // The mask arguments are ignored here: the full picture is searched, and no orientations are
    // computed.
    FindSegmentCorners(first, width, height, stride, threshold, nullptr, 0, 0);
    ScoreCorners(first, stride, threshold);
    return Suppress(count);
}

// The detector is created with new, so the caller has to delete it. Arc lengths other than 10, 11
// and 12 give the nine-pixel detector, not an error.
pymFastDetectorITF* createFastDetector(int32_t arc) {
    switch (arc) {
        case 10:
            return new pymFastDetectorR10();
        case 11:
            return new pymFastDetectorR11();
        case 12:
            return new pymFastDetectorR12();
        default:
            return new pymFastDetectorR9();
    }
}

}  // namespace ZE
