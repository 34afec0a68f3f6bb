// The filters of the script class Image: smoothing, 2D correlation, colour
// conversion, thresholds and morphology through the image library's C++
// routines (replicated borders where the old smoothing and correlation used
// them), and the separable filter, the colour transformation and the cleaning
// of a foreground mask computed here. Each writes into the destination's
// existing picture: a call the library would answer with a new picture is a
// failure.

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define MOX_FILTER_AVX2 1
#endif

#include "Coeur/Base/zeString.h"
#include "src/ScriptPlugins/zecLuaBindingImageMethods.h"

namespace MOX {

namespace {

const char kTypes[] = "Invalid paremeters types in ";

// A method's error once its tables are read into vectors: thrown, so that the
// binder raises it after the vectors are gone (a Lua error's jump would skip
// their destructors).
[[noreturn]] void refuse(const char* format, ...) ZE_PRINTF_FORMAT(1, 2);
void refuse(const char* format, ...) {
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    throw std::runtime_error(text);
}

// Runs the routine on the destination's view; the library's error when the
// routine had to make another picture (a destination of the wrong size or type).
template <class Routine>
void intoView(const moxcScriptImage& destination, Routine&& routine) {
    cv::Mat out = destination.view();
    const unsigned char* pixels = out.data;
    routine(out);
    if (out.data != pixels) CV_Error(cv::Error::StsUnmatchedFormats, "the destination has another format");
}

enum SmoothKind { kBlurNoScale, kBlur, kGaussian, kMedian, kBilateral };

// The widest aperture a filter of the picture takes: past it every pixel sees
// the whole picture and its replicated border; wider ones are refused.
int widestAperture(const cv::Mat& picture) { return 2 * std::max(picture.rows, picture.cols) + 1; }

void smoothInto(const cv::Mat& source, cv::Mat& out, SmoothKind kind, int size1, int size2, double p3, double p4) {
    if (size2 <= 0) size2 = size1;
    const int widest = widestAperture(source);
    // The bilateral filter's aperture follows its space sigma (1.5 sigma each side).
    const bool tooWide = kind == kBilateral ? !(std::fabs(double(size2)) * 3 + 1 <= widest)
                                            : size1 > widest || size2 > widest;
    if (tooWide) CV_Error(cv::Error::StsOutOfRange, "the aperture is wider than the picture allows");
    switch (kind) {
    case kBlurNoScale:
    case kBlur:
        if (kind == kBlur && out.type() != source.type()) CV_Error(cv::Error::StsUnmatchedFormats, "formats differ");
        cv::boxFilter(source, out, out.depth(), cv::Size(size1, size2), cv::Point(-1, -1), kind == kBlur,
                      cv::BORDER_REPLICATE);
        break;
    case kGaussian:
        cv::GaussianBlur(source, out, cv::Size(size1, size2), p3, p4, cv::BORDER_REPLICATE);
        break;
    case kMedian:
        cv::medianBlur(source, out, size1);
        break;
    case kBilateral:
        // The two parameters are the colour and the space sigma; the space sigma sets the diameter.
        cv::bilateralFilter(source, out, 0, size1, size2, cv::BORDER_REPLICATE);
        break;
    }
}

template <SmoothKind Kind, int Least, int Most>
int smoothMethod(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScriptImage* image = args.caller(self.image(), Least, Most);
    const moxcScriptImage* destination = imageArgument(L, 1);
    bool typed = destination != nullptr;
    for (int index = 2; index <= args.count(); ++index) typed = typed && lua_isnumber(L, index);
    if (!typed) args.raise(kTypes);
    const int size1 = args.nearestInteger(2);
    const int size2 = args.has(3) ? args.nearestInteger(3) : 0;
    const double sigma1 = args.has(4) ? lua_tonumber(L, 4) : 0.0;
    const double sigma2 = args.has(5) ? lua_tonumber(L, 5) : 0.0;
    if (!callOpenCV([&] {
            intoView(*destination, [&](cv::Mat& out) { smoothInto(image->view(), out, Kind, size1, size2, sigma1, sigma2); });
        })) {
        luaL_error(L, "Error in behavior Image:%s. OpenCV cvSmooth failed, check parameters", args.method());
    }
    return 0;
}

// The region of the source and where it goes in the destination.
struct RegionPair {
    cv::Rect source;
    cv::Point destination;
};

// Null when the destination's region (or picture) has the source region's
// size; the text otherwise.
const char* regionPairOf(const moxcScriptImage& source, const moxcScriptImage& destination, const char* text,
                         RegionPair* at) {
    const cv::Rect from = source.region();
    const cv::Rect to = destination.region();
    *at = {from, to.tl()};
    return to.width != from.width || to.height != from.height ? text : nullptr;
}

// Entries 1..count of the table at index as single-precision values.
bool readTableFloats(lua_State* L, int index, int count, std::vector<float>& values) {
    values.assign(std::size_t(count > 0 ? count : 0), 0.0f);
    for (int key = 1; key <= count; ++key) {
        lua_rawgeti(L, index, key);
        const bool number = lua_isnumber(L, -1) != 0;
        values[std::size_t(key - 1)] = static_cast<float>(lua_tonumber(L, -1));
        lua_pop(L, 1);
        if (!number) return false;
    }
    return true;
}

// The low 8 bits of the value truncated toward zero; 0 beyond the int range
// (and for not a number). Written without branches so that rows vectorise.
std::uint8_t lowByteOf(float value) {
    const float inRange = value > -2147483648.0f ? value : 0.0f;
    return static_cast<std::uint8_t>(static_cast<std::int32_t>(inRange < 2147483648.0f ? inRange : 0.0f));
}

// Whether the two pictures share any byte.
bool overlap(const cv::Mat& a, const cv::Mat& b) { return a.datastart < b.dataend && b.datastart < a.dataend; }

#if CV_SIMD128
// The 16 samples as four vectors of single-precision values.
CV_ALWAYS_INLINE void expandToFloats(const cv::v_uint8x16& samples, cv::v_float32x4& f0, cv::v_float32x4& f1,
                                     cv::v_float32x4& f2, cv::v_float32x4& f3) {
    cv::v_uint16x8 low, high;
    cv::v_expand(samples, low, high);
    cv::v_uint32x4 q0, q1, q2, q3;
    cv::v_expand(low, q0, q1);
    cv::v_expand(high, q2, q3);
    f0 = cv::v_cvt_f32(cv::v_reinterpret_as_s32(q0));
    f1 = cv::v_cvt_f32(cv::v_reinterpret_as_s32(q1));
    f2 = cv::v_cvt_f32(cv::v_reinterpret_as_s32(q2));
    f3 = cv::v_cvt_f32(cv::v_reinterpret_as_s32(q3));
}

// The 16 values truncated toward zero, their low 8 bits. Truncation gives the
// lowest int for values beyond the int range (and not a number), whose low byte is 0.
CV_ALWAYS_INLINE cv::v_uint8x16 lowBytesOf(const cv::v_float32x4& f0, const cv::v_float32x4& f1,
                                           const cv::v_float32x4& f2, const cv::v_float32x4& f3) {
    const cv::v_int32x4 byte = cv::v_setall_s32(0xff);
    return cv::v_pack_u(cv::v_pack(cv::v_trunc(f0) & byte, cv::v_trunc(f1) & byte),
                        cv::v_pack(cv::v_trunc(f2) & byte, cv::v_trunc(f3) & byte));
}
#endif

#if MOX_FILTER_AVX2
// The wider vectors of the processor when it has them. Their functions are
// built without fused multiply-add so that every product is rounded before
// its sum, as in the other paths.
bool hasAvx2() {
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
    return has;
}

#define MOX_AVX2 __attribute__((target("avx2,no-fma")))
#define MOX_AVX2_INLINE __attribute__((target("avx2,no-fma"), always_inline)) inline

// 8 samples as single-precision values.
MOX_AVX2_INLINE __m256 floatsOf(const std::uint8_t* samples) {
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples))));
}

// 32 samples of a row of the vertical pass from sample p.
MOX_AVX2_INLINE void verticalBlockAvx2(const std::uint8_t* const* rows, const float* k, int size, int p,
                                       float* __restrict out) {
    __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
    for (int i = 0; i < size; ++i) {
        const __m256 weight = _mm256_set1_ps(k[i]);
        const std::uint8_t* in = rows[i] + p;
        s0 = _mm256_add_ps(s0, _mm256_mul_ps(weight, floatsOf(in)));
        s1 = _mm256_add_ps(s1, _mm256_mul_ps(weight, floatsOf(in + 8)));
        s2 = _mm256_add_ps(s2, _mm256_mul_ps(weight, floatsOf(in + 16)));
        s3 = _mm256_add_ps(s3, _mm256_mul_ps(weight, floatsOf(in + 24)));
    }
    _mm256_storeu_ps(out + p, s0);
    _mm256_storeu_ps(out + p + 8, s1);
    _mm256_storeu_ps(out + p + 16, s2);
    _mm256_storeu_ps(out + p + 24, s3);
}

// The row of the vertical pass 32 samples at a time, the last block
// overlapping the one before when a part is left; the first sample not done returned.
MOX_AVX2 int verticalBlocksAvx2(const std::uint8_t* const* rows, const float* k, int size, int samples,
                                float* __restrict out) {
    if (samples < 32) return 0;
    int p = 0;
    for (; p + 32 <= samples; p += 32) verticalBlockAvx2(rows, k, size, p, out);
    if (p < samples) verticalBlockAvx2(rows, k, size, samples - 32, out);
    return samples;
}

// 32 samples of the horizontal pass's inner columns from sample p.
MOX_AVX2_INLINE void horizontalBlockAvx2(const float* in, const float* k, int size, int r, int c, int p,
                                         std::uint8_t* __restrict out) {
    const __m256i byte = _mm256_set1_epi32(0xff), order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
    for (int i = 0; i < size; ++i) {
        const float* tap = in + p + (i - r) * c;
        const __m256 weight = _mm256_set1_ps(k[i]);
        s0 = _mm256_add_ps(s0, _mm256_mul_ps(weight, _mm256_loadu_ps(tap)));
        s1 = _mm256_add_ps(s1, _mm256_mul_ps(weight, _mm256_loadu_ps(tap + 8)));
        s2 = _mm256_add_ps(s2, _mm256_mul_ps(weight, _mm256_loadu_ps(tap + 16)));
        s3 = _mm256_add_ps(s3, _mm256_mul_ps(weight, _mm256_loadu_ps(tap + 24)));
    }
    const __m256i t0 = _mm256_and_si256(_mm256_cvttps_epi32(s0), byte);
    const __m256i t1 = _mm256_and_si256(_mm256_cvttps_epi32(s1), byte);
    const __m256i t2 = _mm256_and_si256(_mm256_cvttps_epi32(s2), byte);
    const __m256i t3 = _mm256_and_si256(_mm256_cvttps_epi32(s3), byte);
    const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(t0, t1), _mm256_packs_epi32(t2, t3));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + p), _mm256_permutevar8x32_epi32(packed, order));
}

// Samples [p, end) of the horizontal pass's inner columns, 32 at a time, the
// last block overlapping the one before when a part is left; the first
// sample not done returned.
MOX_AVX2 int horizontalBlocksAvx2(const float* in, const float* k, int size, int r, int c, int p, int end,
                                  std::uint8_t* __restrict out) {
    if (end - p < 32) return p;
    for (; p + 32 <= end; p += 32) horizontalBlockAvx2(in, k, size, r, c, p, out);
    if (p < end) horizontalBlockAvx2(in, k, size, r, c, end - 32, out);
    return end;
}

#undef MOX_AVX2
#undef MOX_AVX2_INLINE
#endif

// One row of the vertical pass: out[p] is the sum over i of k[i] x rows[i][p],
// added in kernel order from 0 in single precision.
void verticalRow(const std::uint8_t* const* rows, const float* k, int size, int samples, float* __restrict out) {
    int p = 0;
#if MOX_FILTER_AVX2
    if (hasAvx2()) p = verticalBlocksAvx2(rows, k, size, samples, out);
#endif
#if CV_SIMD128
    for (; p + 16 <= samples; p += 16) {
        cv::v_float32x4 s0 = cv::v_setzero_f32(), s1 = s0, s2 = s0, s3 = s0;
        for (int i = 0; i < size; ++i) {
            cv::v_float32x4 t0, t1, t2, t3;
            expandToFloats(cv::v_load(rows[i] + p), t0, t1, t2, t3);
            const cv::v_float32x4 weight = cv::v_setall_f32(k[i]);
            s0 = s0 + weight * t0;
            s1 = s1 + weight * t1;
            s2 = s2 + weight * t2;
            s3 = s3 + weight * t3;
        }
        cv::v_store(out + p, s0);
        cv::v_store(out + p + 4, s1);
        cv::v_store(out + p + 8, s2);
        cv::v_store(out + p + 12, s3);
    }
#endif
    for (; p < samples; ++p) {
        float sum = 0.0f;
        for (int i = 0; i < size; ++i) sum += k[i] * float(rows[i][p]);
        out[p] = sum;
    }
}

// One row of the horizontal pass: for pixel x and channel ch the sum over i
// of k[i] x the sample of column x - r + i (of column x when that lies beyond
// the row), added in kernel order from 0, its low 8 bits stored.
void horizontalRow(const float* in, const float* k, int size, int w, int c, std::uint8_t* __restrict out) {
    const int r = size / 2;
    // Columns [first, last) have every tap inside the row.
    const int first = std::min(r, w), last = std::max(first, w - r);
    const auto edge = [&](int x) {
        for (int ch = 0; ch < c; ++ch) {
            float sum = 0.0f;
            for (int i = 0; i < size; ++i) {
                const int column = x - r + i;
                sum += k[i] * in[(column >= 0 && column < w ? column : x) * c + ch];
            }
            out[x * c + ch] = lowByteOf(sum);
        }
    };
    for (int x = 0; x < first; ++x) edge(x);
    int p = first * c;
    const int end = last * c;
#if MOX_FILTER_AVX2
    if (hasAvx2()) p = horizontalBlocksAvx2(in, k, size, r, c, p, end, out);
#endif
#if CV_SIMD128
    for (; p + 16 <= end; p += 16) {
        cv::v_float32x4 s0 = cv::v_setzero_f32(), s1 = s0, s2 = s0, s3 = s0;
        for (int i = 0; i < size; ++i) {
            const float* tap = in + p + (i - r) * c;
            const cv::v_float32x4 weight = cv::v_setall_f32(k[i]);
            s0 = s0 + weight * cv::v_load(tap);
            s1 = s1 + weight * cv::v_load(tap + 4);
            s2 = s2 + weight * cv::v_load(tap + 8);
            s3 = s3 + weight * cv::v_load(tap + 12);
        }
        cv::v_store(out + p, lowBytesOf(s0, s1, s2, s3));
    }
#endif
    for (; p < end; ++p) {
        float sum = 0.0f;
        for (int i = 0; i < size; ++i) sum += k[i] * in[p + (i - r) * c];
        out[p] = lowByteOf(sum);
    }
    for (int x = last; x < w; ++x) edge(x);
}

// The vertical pass of kernel1 from S into W, then the horizontal pass of
// kernel2 from W into D; a tap beyond the region takes the output's own
// sample. Each row's horizontal pass follows its vertical pass while the row
// is in the cache, unless D shares memory with S: then every row of S is read
// before D is written.
void separableFilter(const cv::Mat& S, cv::Mat& W, cv::Mat& D, const RegionPair& at, const std::vector<float>& k1,
                     const std::vector<float>& k2) {
    const int c = S.channels(), w = at.source.width, h = at.source.height;
    const int size = int(k1.size()), r = size / 2, samples = w * c;
    const int sx = at.source.x, sy = at.source.y, dx = at.destination.x, dy = at.destination.y;
    const bool inPlace = overlap(S, D);
    thread_local std::vector<const std::uint8_t*> rows;
    rows.resize(std::size_t(size));
    const auto horizontal = [&](int y) {
        horizontalRow(W.ptr<float>(dy + y) + std::size_t(dx) * c, k2.data(), size, w, c,
                      D.ptr<std::uint8_t>(dy + y) + std::size_t(dx) * c);
    };
    for (int y = 0; y < h; ++y) {
        for (int i = 0; i < size; ++i) {
            const int row = y - r + i;
            rows[std::size_t(i)] = S.ptr<std::uint8_t>(sy + (row < 0 || row >= h ? y : row)) + std::size_t(sx) * c;
        }
        verticalRow(rows.data(), k1.data(), size, samples, W.ptr<float>(dy + y) + std::size_t(dx) * c);
        if (!inPlace) horizontal(y);
    }
    if (inPlace) {
        for (int y = 0; y < h; ++y) horizontal(y);
    }
}

// One value of the colour transformation clamped to 0..255 (not a number: 0), truncated.
std::uint8_t clampedByteOf(float v) { return !(v > 0.0f) ? 0 : v >= 255.0f ? 255 : static_cast<std::uint8_t>(v); }

// The transformation as first written: row by row, each output channel over
// the row in turn. Kept for a destination that shares memory with the source
// or the mask, where a channel written is read again by the next.
void colorTransformationInOrder(const cv::Mat& S, cv::Mat& D, const cv::Mat* mask, const RegionPair& at,
                                const std::vector<float>& matrix) {
    const int cs = S.channels(), cd = D.channels(), w = at.source.width;
    thread_local std::vector<float> sums;
    sums.resize(std::size_t(w));
    for (int y = 0; y < at.source.height; ++y) {
        const std::uint8_t* in = S.ptr<std::uint8_t>(at.source.y + y) + std::size_t(at.source.x) * cs;
        std::uint8_t* out = D.ptr<std::uint8_t>(at.destination.y + y) + std::size_t(at.destination.x) * cd;
        const std::uint8_t* set = mask != nullptr ? mask->ptr<std::uint8_t>(at.source.y + y) + at.source.x : nullptr;
        for (int k = 0; k < cd; ++k) {
            const float* row = &matrix[std::size_t(k) * (cs + 1)];
            float* sum = sums.data();
            std::fill(sum, sum + w, 0.0f);
            for (int j = 0; j < cs; ++j) {
                const float weight = row[j];
                for (int x = 0; x < w; ++x) sum[x] += weight * float(in[x * cs + j]);
            }
            const float offset = row[cs];
            for (int x = 0; x < w; ++x) {
                if (set == nullptr || set[x] != 0) out[x * cd + k] = clampedByteOf(offset + sum[x]);
            }
        }
    }
}

#if CV_SIMD128
template <int C>
void loadChannels(const std::uint8_t* at, cv::v_uint8x16 (&v)[4]) {
    if (C == 1) v[0] = cv::v_load(at);
    if (C == 2) cv::v_load_deinterleave(at, v[0], v[1]);
    if (C == 3) cv::v_load_deinterleave(at, v[0], v[1], v[2]);
    if (C == 4) cv::v_load_deinterleave(at, v[0], v[1], v[2], v[3]);
}

template <int C>
void storeChannels(std::uint8_t* at, const cv::v_uint8x16 (&v)[4]) {
    if (C == 1) cv::v_store(at, v[0]);
    if (C == 2) cv::v_store_interleave(at, v[0], v[1]);
    if (C == 3) cv::v_store_interleave(at, v[0], v[1], v[2]);
    if (C == 4) cv::v_store_interleave(at, v[0], v[1], v[2], v[3]);
}
#endif

// Pixel by pixel for a destination apart from the source and the mask: the
// same sums (0, then weight times sample in channel order, then the offset
// added), 16 pixels at a time.
template <int CS, int CD>
void colorTransformationApart(const cv::Mat& S, cv::Mat& D, const cv::Mat* mask, const RegionPair& at,
                              const std::vector<float>& matrix) {
    const int w = at.source.width;
    const float* m = matrix.data();
    for (int y = 0; y < at.source.height; ++y) {
        const std::uint8_t* in = S.ptr<std::uint8_t>(at.source.y + y) + std::size_t(at.source.x) * CS;
        std::uint8_t* out = D.ptr<std::uint8_t>(at.destination.y + y) + std::size_t(at.destination.x) * CD;
        const std::uint8_t* set = mask != nullptr ? mask->ptr<std::uint8_t>(at.source.y + y) + at.source.x : nullptr;
        int x = 0;
#if CV_SIMD128
        const cv::v_float32x4 zero = cv::v_setzero_f32(), top = cv::v_setall_f32(255.0f);
        for (; x + 16 <= w; x += 16) {
            cv::v_uint8x16 source[4], result[4];
            loadChannels<CS>(in + x * CS, source);
            cv::v_float32x4 samples[CS][4];
            for (int j = 0; j < CS; ++j) {
                expandToFloats(source[j], samples[j][0], samples[j][1], samples[j][2], samples[j][3]);
            }
            for (int k = 0; k < CD; ++k) {
                const float* row = m + k * (CS + 1);
                cv::v_float32x4 values[4];
                for (int q = 0; q < 4; ++q) {
                    cv::v_float32x4 sum = zero;
                    for (int j = 0; j < CS; ++j) sum = sum + cv::v_setall_f32(row[j]) * samples[j][q];
                    // max returns its second operand for not a number: 0
                    values[q] = cv::v_min(cv::v_max(cv::v_setall_f32(row[CS]) + sum, zero), top);
                }
                result[k] = lowBytesOf(values[0], values[1], values[2], values[3]);
            }
            if (set != nullptr) {
                cv::v_uint8x16 before[4];
                loadChannels<CD>(out + x * CD, before);
                const cv::v_uint8x16 kept = cv::v_load(set + x) == cv::v_setzero_u8();
                for (int k = 0; k < CD; ++k) result[k] = cv::v_select(kept, before[k], result[k]);
            }
            storeChannels<CD>(out + x * CD, result);
        }
#endif
        for (; x < w; ++x) {
            if (set != nullptr && set[x] == 0) continue;
            for (int k = 0; k < CD; ++k) {
                const float* row = m + k * (CS + 1);
                float sum = 0.0f;
                for (int j = 0; j < CS; ++j) sum += row[j] * float(in[x * CS + j]);
                out[x * CD + k] = clampedByteOf(row[CS] + sum);
            }
        }
    }
}

template <int CS>
void colorTransformationFrom(const cv::Mat& S, cv::Mat& D, const cv::Mat* mask, const RegionPair& at,
                             const std::vector<float>& matrix) {
    switch (D.channels()) {
    case 1: colorTransformationApart<CS, 1>(S, D, mask, at, matrix); break;
    case 2: colorTransformationApart<CS, 2>(S, D, mask, at, matrix); break;
    case 3: colorTransformationApart<CS, 3>(S, D, mask, at, matrix); break;
    default: colorTransformationApart<CS, 4>(S, D, mask, at, matrix); break;
    }
}

// v = offset + the sum of weight x sample over the source channels, for each
// output channel of each pixel of the region (where the mask is set).
void colorTransformation(const cv::Mat& S, cv::Mat& D, const cv::Mat* mask, const RegionPair& at,
                         const std::vector<float>& matrix) {
    if (overlap(S, D) || (mask != nullptr && overlap(*mask, D))) {
        colorTransformationInOrder(S, D, mask, at, matrix);
        return;
    }
    switch (S.channels()) {
    case 1: colorTransformationFrom<1>(S, D, mask, at, matrix); break;
    case 2: colorTransformationFrom<2>(S, D, mask, at, matrix); break;
    case 3: colorTransformationFrom<3>(S, D, mask, at, matrix); break;
    default: colorTransformationFrom<4>(S, D, mask, at, matrix); break;
    }
}

// Outer contours of the mask, opened and closed first, redrawn filled: those
// whose perimeter reaches (rows + cols) / perimeterScale, as polygons or as
// convex hulls.
void segmentForegroundMask(cv::Mat mask, int polygonMode, double perimeterScale) {
    cv::morphologyEx(mask, mask, cv::MORPH_OPEN, cv::Mat(), cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
    cv::morphologyEx(mask, mask, cv::MORPH_CLOSE, cv::Mat(), cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    const double shortest = double(mask.rows + mask.cols) / perimeterScale;
    std::vector<std::vector<cv::Point>> kept;
    for (const std::vector<cv::Point>& contour : contours) {
        if (cv::arcLength(contour, true) < shortest) continue;
        kept.emplace_back();
        if (polygonMode != 0) {
            cv::approxPolyDP(contour, kept.back(), 2.0, true);
        } else {
            cv::convexHull(contour, kept.back(), true, true);
        }
    }
    mask.setTo(cv::Scalar::all(0));
    for (int k = 0; k < int(kept.size()); ++k) cv::drawContours(mask, kept, k, cv::Scalar::all(255), cv::FILLED, cv::LINE_8);
}

}  // namespace

int imageSmoothNoScale(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    return smoothMethod<kBlurNoScale, 2, 3>(self, L, args);
}
int imageSmooth(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    return smoothMethod<kBlur, 2, 3>(self, L, args);
}
int imageSmoothGaussian(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    return smoothMethod<kGaussian, 2, 5>(self, L, args);
}
int imageSmoothMedian(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    return smoothMethod<kMedian, 2, 2>(self, L, args);
}
int imageSmoothBilateral(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    return smoothMethod<kBilateral, 2, 3>(self, L, args);
}

// destination, kernel, rows, columns [, {anchor x, anchor y}]
int imageApplyConvolutionFilter(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScriptImage* image = args.caller(self.image(), 4, 5);
    const moxcScriptImage* destination = imageArgument(L, 1);
    if (destination == nullptr || !lua_istable(L, 2) || !lua_isnumber(L, 3) || !lua_isnumber(L, 4) ||
        (args.has(5) && !lua_istable(L, 5))) {
        args.raise(kTypes);
    }
    const int rows = args.nearestInteger(3), columns = args.nearestInteger(4);
    const long long n = (long long)rows * columns;
    std::vector<float> kernel;
    if (rows <= 0 || columns <= 0 || rows > widestAperture(image->whole()) || columns > widestAperture(image->whole()) ||
        !readTableFloats(L, 2, int(n), kernel)) {
        refuse("Error while retrieving Image:applyConvolutionFilter float array : array should contain %d numbers",
               int(n));
    }
    cv::Point anchor(-1, -1);
    if (args.has(5)) {
        double xy[2];
        if (!readTableNumbers(L, 5, 2, xy)) {
            refuse("Error while retrieving Image:applyConvolutionFilter int array : array should contain 2 numbers");
        }
        anchor = cv::Point(truncatedImageInteger(xy[0]), truncatedImageInteger(xy[1]));
    }
    const bool done = callOpenCV([&] {
        const cv::Mat source = image->view();
        if (source.size() != destination->view().size() || source.channels() != destination->channels()) {
            CV_Error(cv::Error::StsUnmatchedSizes, "the images differ");
        }
        const cv::Mat matrix(rows, columns, CV_32FC1, kernel.data());
        intoView(*destination, [&](cv::Mat& out) {
            cv::filter2D(source, out, out.depth(), matrix, anchor, 0, cv::BORDER_REPLICATE);
        });
    });
    if (!done) refuse("Error in behavior Image:applyConvolutionFilter. OpenCV cvFilter2D failed, check parameters");
    return 0;
}

// destination, coefficient table [, mask]
int imageApplyColorTransformation(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScriptImage* image = args.caller(self.image(), 2, 3);
    const moxcScriptImage* destination = imageArgument(L, 1);
    const moxcScriptImage* mask = args.has(3) ? imageArgument(L, 3) : nullptr;
    if (destination == nullptr || !lua_istable(L, 2) || (args.has(3) && mask == nullptr)) args.raise(kTypes);
    const int cs = image->channels(), cd = destination->channels();
    std::vector<float> matrix;
    if (!readTableFloats(L, 2, cd * (cs + 1), matrix)) {
        refuse("Error while retrieving Image:applyColorTransformation float array : bad number of coefficients "
                      "in TransformationMatrix");
    }
    RegionPair at;
    const char* refusal = regionPairOf(
        *image, *destination,
        "Error while retrieving Image:applyColorTransformation : input and output images must have same sizes or ROI "
        "sizes",
        &at);
    if (refusal == nullptr && (cs >= 5 || cd >= 5)) {
        refusal = "Error in Image:applyColorTransformation : input and output images must have one two or three "
                  "channels";
    }
    if (refusal != nullptr) {
        refuse("%s", refusal);
    }
    const cv::Mat& S = image->whole();
    const cv::Mat& D = destination->whole();
    const bool fits = S.depth() == CV_8U && D.depth() == CV_8U &&
                      (mask == nullptr || (mask->whole().type() == CV_8UC1 &&
                                           mask->width() >= at.source.x + at.source.width &&
                                           mask->height() >= at.source.y + at.source.height));
    if (fits) {
        cv::Mat d = D;
        colorTransformation(S, d, mask != nullptr ? &mask->whole() : nullptr, at, matrix);
    }
    if (!fits) refuse("Error in behavior Image:applyColorTransformation.");
    return 0;
}

// destination, kernel1, kernel2, size, work image
int imageApplySeparableConvolutionFilter(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScriptImage* image = args.caller(self.image(), 5);
    const moxcScriptImage* destination = imageArgument(L, 1);
    const moxcScriptImage* work = imageArgument(L, 5);
    if (destination == nullptr || !lua_istable(L, 2) || !lua_istable(L, 3) || !lua_isnumber(L, 4) || work == nullptr) {
        args.raise(kTypes);
    }
    const int size = args.nearestInteger(4);
    if (size % 2 == 0) {
        luaL_error(L, "Invalid parameter in Image:applySeparableConvolutionFilter, Kernel size must be an odd number");
    }
    if (size < 0 || size > widestAperture(image->whole())) luaL_error(L, "Error in behavior Image:applySeparableConvolutionFilter. OpenCV cvFilter2D failed, check parameters");
    std::vector<float> k1, k2;
    for (int table = 2; table <= 3; ++table) {
        if (!readTableFloats(L, table, size, table == 2 ? k1 : k2)) {
            refuse("Error while retrieving Image:applySeparableConvolutionFilter Kernel%d : array should contain "
                          "%d numbers",
                       table - 1, size);
        }
    }
    std::vector<float> kernel1 = std::move(k1), kernel2 = std::move(k2);
    RegionPair at;
    const char* refusal = regionPairOf(*image, *destination,
                                       "Error while retrieving Image:applySeparableConvolutionFilter : input and "
                                       "output images must have same sizes or ROI sizes",
                                       &at);
    if (refusal == nullptr && image->channels() != destination->channels()) {
        refusal = "Error while in Image:applySeparableConvolutionFilter : input and output images must have both 1 "
                  "or 3 channels";
    }
    const cv::Mat& W = work->whole();
    const bool fits = refusal == nullptr && image->whole().depth() == CV_8U && destination->whole().depth() == CV_8U &&
                      W.type() == CV_MAKETYPE(CV_32F, image->channels()) &&
                      W.cols >= at.destination.x + at.source.width && W.rows >= at.destination.y + at.source.height;
    // The destination's and the work image's regions are zeroed first; what
    // the passes write need not be.
    const cv::Rect written(at.destination, at.source.size());
    const bool zeroed = callOpenCV([&] {
        if (!fits) destination->view().setTo(cv::Scalar::all(0));
        if (!fits || work->region() != written) work->view().setTo(cv::Scalar::all(0));
    });
    if (refusal != nullptr) {
        refuse("%s", refusal);
    }
    if (fits && zeroed) {
        cv::Mat w = W, d = destination->whole();
        separableFilter(image->whole(), w, d, at, kernel1, kernel2);
    }
    if (!fits || !zeroed) {
        refuse("Error in behavior Image:applySeparableConvolutionFilter. OpenCV cvFilter2D failed, check "
                      "parameters");
    }
    return 0;
}

// destination, conversion code
int imageConvertColor(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScriptImage* image = args.caller(self.image(), 2);
    const moxcScriptImage* destination = imageArgument(L, 1);
    if (destination == nullptr || !lua_isnumber(L, 2)) {
        luaL_error(L, "first or second parameter type is invalid in Image:convertColor");
    }
    const int code = args.nearestInteger(2);
    callOpenCVOrRaise(L, "Error in behavior Image:convertColor. OpenCV convertColor failed, check image formats", [&] {
        intoView(*destination, [&](cv::Mat& out) { cv::cvtColor(image->view(), out, code, out.channels()); });
    });
    return 0;
}

// destination, threshold, maximum, type: a destination of another depth must be 8-bit.
int imageThreshold(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScriptImage* image = args.caller(self.image(), 4);
    const moxcScriptImage* destination = imageArgument(L, 1);
    if (destination == nullptr || !lua_isnumber(L, 2) || !lua_isnumber(L, 3) || !lua_isnumber(L, 4)) args.raiseType();
    const double threshold = lua_tonumber(L, 2), maximum = lua_tonumber(L, 3);
    const int type = args.nearestInteger(4);
    callOpenCVOrRaise(L, "Error in behavior Image:threshold. OpenCV threshold failed, check image formats", [&] {
        const cv::Mat source = image->view();
        cv::Mat out = destination->view();
        if (source.size() != out.size() || source.channels() != out.channels() ||
            (source.depth() != out.depth() && out.depth() != CV_8U)) {
            CV_Error(cv::Error::StsUnmatchedFormats, "the images differ");
        }
        if (source.depth() == out.depth()) {
            intoView(*destination, [&](cv::Mat& view) { cv::threshold(source, view, threshold, maximum, type); });
        } else {
            cv::Mat thresholded;
            cv::threshold(source, thresholded, threshold, maximum, type);
            thresholded.convertTo(out, out.depth());
        }
    });
    return 0;
}

// [destination [, iterations]]: opening then closing, in place without a destination.
int imageFilterOpenClose(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScriptImage* image = args.caller(self.image(), 0, 2);
    const moxcScriptImage* output = image;
    if (args.has(1)) output = imageArgumentOrRaise(L, 1, "Invalid parameter 1 type in Image:filterOpenClose");
    if (args.has(2) && !lua_isnumber(L, 2)) luaL_error(L, "Invalid parameter 2 type in Image:filterOpenClose");
    const int iterations = args.has(2) ? args.nearestInteger(2) : 1;
    callOpenCVOrRaise(L, "Error in behavior Image:filterOpenClose. operation failed, invalid data ?", [&] {
        const cv::Mat source = image->view();
        intoView(*output, [&](cv::Mat& out) {
            cv::morphologyEx(source, out, cv::MORPH_OPEN, cv::Mat(), cv::Point(-1, -1), iterations,
                             cv::BORDER_REPLICATE);
            cv::morphologyEx(out, out, cv::MORPH_CLOSE, cv::Mat(), cv::Point(-1, -1), iterations,
                             cv::BORDER_REPLICATE);
        });
    });
    return 0;
}

// destination, polygon mode, perimeter scale
int imageFilterBinary(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScriptImage* image = args.caller(self.image(), 3);
    const moxcScriptImage* destination = imageArgument(L, 1);
    if (destination == nullptr || !lua_isnumber(L, 2) || !lua_isnumber(L, 3)) args.raiseType();
    const int polygonMode = args.nearestInteger(2);
    const double perimeterScale = lua_tonumber(L, 3);
    callOpenCVOrRaise(L, "Error in behavior Image:filterBinary. operation failed, invalid data ?", [&] {
        intoView(*destination, [&](cv::Mat& out) { image->view().copyTo(out); });
        segmentForegroundMask(destination->view(), polygonMode, perimeterScale);
    });
    return 0;
}

}  // namespace MOX
