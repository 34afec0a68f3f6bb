#include "Tracker/Input/VideoProcessing/zeDOZ_GreyConversion.h"

#include <cstdint>

#include <opencv2/imgproc.hpp>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ZE {

#if defined(__x86_64__)
namespace {

// The library's weights in 1/32768: blue, green, red, rounded to the nearest.
constexpr int kBlue = 3735, kGreen = 19235, kRed = 9798, kShift = 15;
// A frame fresh from the decoder is mostly out of the caches: its bytes this far
// ahead are asked for while a run is converted.
constexpr int kPrefetchBytes = 3072;

// Four pixels' grey levels from the bytes holding them, picked by the two orders.
__attribute__((target("ssse3"))) inline __m128i weigh(__m128i bytes, __m128i pairOrder, __m128i singleOrder,
                                                     __m128i pairs, __m128i singles, __m128i half) {
    const __m128i sum = _mm_add_epi32(_mm_madd_epi16(_mm_shuffle_epi8(bytes, pairOrder), pairs),
                                      _mm_madd_epi16(_mm_shuffle_epi8(bytes, singleOrder), singles));
    return _mm_srai_epi32(_mm_add_epi32(sum, half), kShift);
}

// One row of n pixels whose first and third channels carry the weights `first` and `third`.
__attribute__((target("ssse3"))) void greyRow(const uint8_t* s, uint8_t* d, int n, int first, int third) {
    const __m128i pairs = _mm_set1_epi32(first | (kGreen << 16)), singles = _mm_set1_epi32(third);
    const __m128i half = _mm_set1_epi32(1 << (kShift - 1));
    const char z = char(0x80);
    // Pixels 0-3 of a run of 8 from its first 16 bytes: (c0, c1) pairs and c2 alone, as 16-bit lanes.
    const __m128i pairsLow = _mm_setr_epi8(0, z, 1, z, 3, z, 4, z, 6, z, 7, z, 9, z, 10, z);
    const __m128i singlesLow = _mm_setr_epi8(2, z, z, z, 5, z, z, z, 8, z, z, z, 11, z, z, z);
    // Pixels 4-7 from the 16 bytes that start 8 bytes in.
    const __m128i pairsHigh = _mm_setr_epi8(4, z, 5, z, 7, z, 8, z, 10, z, 11, z, 13, z, 14, z);
    const __m128i singlesHigh = _mm_setr_epi8(6, z, z, z, 9, z, z, z, 12, z, z, z, 15, z, z, z);
    int x = 0;
    for (; x + 16 <= n; x += 16) {
        _mm_prefetch(reinterpret_cast<const char*>(s + 3 * x + kPrefetchBytes), _MM_HINT_T0);
        __m128i words[2];
        for (int h = 0; h < 2; ++h) {
            const uint8_t* p = s + 3 * (x + 8 * h);
            const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
            words[h] = _mm_packs_epi32(weigh(low, pairsLow, singlesLow, pairs, singles, half),
                                       weigh(high, pairsHigh, singlesHigh, pairs, singles, half));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(words[0], words[1]));
    }
    for (; x < n; ++x) {
        const uint8_t* p = s + 3 * x;
        d[x] = uint8_t((p[0] * first + p[1] * kGreen + p[2] * third + (1 << (kShift - 1))) >> kShift);
    }
}

}  // namespace
#endif

bool ConvertToGrey(const cv::Mat& colour, int code, cv::Mat& grey) {
#if !defined(__x86_64__)
    (void)colour, (void)code, (void)grey;
    return false;
#else
    if (colour.type() != CV_8UC3 || (code != cv::COLOR_BGR2GRAY && code != cv::COLOR_RGB2GRAY)) return false;
    if (!__builtin_cpu_supports("ssse3")) return false;
    const int first = code == cv::COLOR_BGR2GRAY ? kBlue : kRed, third = code == cv::COLOR_BGR2GRAY ? kRed : kBlue;
    grey.create(colour.size(), CV_8UC1);
    for (int y = 0; y < colour.rows; ++y) greyRow(colour.ptr<uint8_t>(y), grey.ptr<uint8_t>(y), colour.cols, first, third);
    return true;
#endif
}

}  // namespace ZE
