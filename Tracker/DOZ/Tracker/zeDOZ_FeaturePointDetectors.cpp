/*
 * Finds interest points in an image with one of three detectors and writes them to a point list as
 * fresh detections in full-image coordinates. The YAPE detector scales pyramid keypoints back up,
 * the FAST detector steers its threshold towards the wanted number of corners, and the Harris
 * detector picks peaks of a minimum-eigenvalue response cell by cell over a grid. Settings are
 * taken from the target's configuration, after which the whole-image and rectangle entry points
 * share one inner detect. The response class has an integer path for the 3 x 3 case and a float
 * path for other sizes, and both reuse buffers that grow but do not shrink.
 */
#include "Tracker/DOZ/Tracker/zeDOZ_FeaturePointDetectors.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/TrackerLite/pymFastDetector.h"
#include "Tracker/ImageProcessing/pyramid_image.h"
#include "Tracker/ImageProcessing/zeDOZ_ExclusionMask.h"

namespace ZE {

namespace {

// The target index must name an existing target, since the result is dereferenced without a check.
const zecTargetConfig& targetOf(const zecTrackingContext& context, int32_t target) {
    return *context.GetMultiTargetConfig()->GetTarget(target);
}

cv::Size processingSize(const zecTrackingContext& context) {
    const zecPreProcessingConfig& processing = *context.GetPreProcessingConfig();
    // At least 1 x 1, so that buffers sized from an unset configuration still have a positive
    // size.
    return cv::Size(std::max(processing.ProcessingWidth, 1), std::max(processing.ProcessingHeight, 1));
}

}  // namespace

cv::Rect zecDOZ_FeaturePointDetectorITF::InclusiveRect(cv::Size image, int32_t x0, int32_t y0, int32_t x1,
                                                       int32_t y1) {
    const int32_t x = std::max(x0, 0), y = std::max(y0, 0);
    // Both corners belong to the rectangle, hence the + 1: columns 2 to 5 are 4 wide. Clipping
    // comes first, so 600 to 700 in an image 640 wide gives 600 to 639, a width of 40. Reversed
    // corners, or ones wholly outside, end as an empty rectangle.
    const int32_t width = std::min(x1, image.width - 1) - x + 1, height = std::min(y1, image.height - 1) - y + 1;
    if (width <= 0 || height <= 0) return cv::Rect();
    return cv::Rect(x, y, width, height);
}

int32_t zecDOZ_FeaturePointDetectorITF::DetectAtMostInRect(int32_t most, const cv::Mat& image,
                                                         const zeDOZ_ExclusionMask* mask,
                                                         zecDOZ_FeaturePointList& points, int32_t x0, int32_t y0,
                                                         int32_t x1, int32_t y1) {
    // The configured maximum comes back however the detection ends.
    struct Restore {
        int32_t& maximum;
        const int32_t configured;
        // Runs on a normal return and when an exception unwinds, which an assignment after the
        // call would not.
        ~Restore() { maximum = configured; }
    } restore{m_maximum, m_maximum};
    // A caller can lower the configured maximum but not raise it: with 300 configured, asking for
    // 500 leaves 300.
    m_maximum = std::min(restore.configured, most);
    return DetectInRect(image, mask, points, x0, y0, x1, y1);
}

// ---------------------------------------------------------------------------------------------- YAPE

zecDOZ_YAPE_Detector::zecDOZ_YAPE_Detector() : m_keypoints(size_t(kKeypointCapacity)) {}

zecDOZ_YAPE_Detector::~zecDOZ_YAPE_Detector() = default;

// The settings are kept in members as well as handed on, because a later change of image size
// builds a new detector that needs them again.
void zecDOZ_YAPE_Detector::Configure(const zecTrackingContext& context, int32_t target) {
    const zecYapeFeaturePointConfig& config = *targetOf(context, target).GetYapeFeaturePointConfig();
    m_maximum = config.InterestPointsMaxNumber;
    m_tau = config.IntensitySimilarityThreshold;
    m_radius = config.Radius;
    m_minimalNeighbours = config.MinimalNeighborNumber;
    m_binsAcross = config.BinNumberU;
    m_binsDown = config.BinNumberV;
    m_useBins = config.UseBins;
    m_useSubPixel = config.UseSubPixel;
    m_levels = std::clamp(config.PyramidLevelNumber, 1, pyr_yape::kMaxLevels);
    rebuild(processingSize(context));
}

// The detector and its pyramid are built for one image size, so a new size replaces both. Every
// setting is applied again here except the similarity threshold, which detect sets before each
// run.
void zecDOZ_YAPE_Detector::rebuild(cv::Size size) {
    m_size = size;
    m_yape = std::make_unique<pyr_yape>(size.width, size.height, m_levels);
    m_yape->set_radius(m_radius);
    m_yape->set_use_bins(m_useBins);
    m_yape->set_bin_counts(m_binsAcross, m_binsDown);
    m_yape->set_use_subpixel(m_useSubPixel);
    m_yape->set_minimal_neighbours(m_minimalNeighbours);
    m_pyramid = std::make_unique<gradient_pyramid>(size.width, size.height, m_levels);
}

int32_t zecDOZ_YAPE_Detector::detect(const cv::Mat& image, const zeDOZ_ExclusionMask* mask,
                                     zecDOZ_FeaturePointList& points, const cv::Rect* region) {
    // An image of another size than the last one triggers a rebuild, so alternating between two
    // sizes allocates on every call.
    if (!m_yape || image.size() != m_size) rebuild(image.size());
    m_yape->set_use_bins(m_useBins);
    m_yape->set_tau(m_tau);
    // The smallest of the three limits, so that the detector is asked for no more than the
    // keypoint buffer and the point list can both hold.
    const int32_t maximum = std::min({m_maximum, kKeypointCapacity, zecDOZ_FeaturePointList::kCapacity});
    const int32_t found = m_yape->blur_and_detect(image, m_keypoints.data(), maximum, &m_pyramid->grey,
                                                  mask ? &mask->GetMask() : nullptr, region);
    for (int32_t i = 0; i < found; ++i) {
        const keypoint& k = m_keypoints[size_t(i)];
        // Keypoint coordinates are in pixels of their pyramid level, and each level halves the
        // size: u = 50.5 at scale 2 becomes 50.5 * 4 = 202 in the full image.
        const double scale = std::ldexp(1.0, int32_t(k.scale));
        points[i].ResetDetection(k.u * scale, k.v * scale);
    }
    points.SetCount(found);
    return points.Count();
}

// The initial-detection flag has no effect on this detector.
int32_t zecDOZ_YAPE_Detector::Detect(const cv::Mat& image, const zeDOZ_ExclusionMask* mask,
                                     zecDOZ_FeaturePointList& points, bool) {
    return detect(image, mask, points, nullptr);
}

int32_t zecDOZ_YAPE_Detector::DetectInRect(const cv::Mat& image, const zeDOZ_ExclusionMask* mask,
                                           zecDOZ_FeaturePointList& points, int32_t x0, int32_t y0, int32_t x1,
                                           int32_t y1) {
    const cv::Rect region = InclusiveRect(image.size(), x0, y0, x1, y1);
    // The count is cleared so that the caller does not read the points of an earlier detection.
    if (region.empty()) {
        points.SetCount(0);
        return 0;
    }
    return detect(image, mask, points, &region);
}

// ---------------------------------------------------------------------------------------------- FAST

pymFastCornerDetector::pymFastCornerDetector() : m_fast(createFastDetector(9)) {}

pymFastCornerDetector::~pymFastCornerDetector() = default;

void pymFastCornerDetector::Configure(const zecTrackingContext& context, int32_t target) {
    const pymFastFeaturePointConfig& config = *targetOf(context, target).GetFastFeaturePointConfig();
    m_maximum = config.InterestPointsMaxNumber;
    m_threshold = config.Threshold;
    // Values outside 9 to 12 fall back to 9, so both 8 and 13 select 9.
    m_arc = config.Radius >= 9 && config.Radius <= 12 ? config.Radius : 9;
    m_fast.reset(createFastDetector(m_arc));
}

// Moves the threshold for the next detection by a proportional, integral and derivative correction
// of the shortfall e. Too many corners make e negative and raise the threshold. From a fresh state
// with maximum 300, 500 found and threshold 20, e, its sum and its change are all -200; the
// correction is -2 - 10 - 0.2 = -12.2, and 32.2 truncates to 32.
void pymFastCornerDetector::UpdateThreshold(int32_t found) {
    const double e = double(m_maximum - found);
    m_lastError = e;
    m_errorSum += e;
    const double derivative = e - m_previousError;
    m_previousError = e;
    const int32_t next = int32_t(m_threshold - (0.01 * m_errorSum + 0.05 * e + 0.001 * derivative));
    // Clamped after the conversion to a whole number, so the stored threshold stays within its two
    // limits however large the accumulated error grows.
    m_threshold = std::max(std::min(next, kMaxThreshold), kMinThreshold);
}

int32_t pymFastCornerDetector::detect(const cv::Mat& image, cv::Rect area, zecDOZ_FeaturePointList& points) {
    int32_t found = 0;
    const FastCorner* corners = nullptr;
    // An empty area skips the detector but still goes through the threshold update below as zero
    // corners found.
    if (area.width > 0 && area.height > 0)
        corners = m_fast->DetectCorners(image.ptr<uint8_t>(area.y) + area.x, area.width, area.height,
                                        int32_t(image.step), m_threshold, &found, nullptr, 0, 0);
    if (corners == nullptr) found = 0;
    // The update sees the full number of corners, before it is cut to the list's capacity, so the
    // error reflects how far off the threshold really was.
    UpdateThreshold(found);
    const int32_t written = std::min(found, zecDOZ_FeaturePointList::kCapacity);
    // The detector was given a pointer to the area's first pixel, so its corners are relative to
    // the area and need its offset added.
    for (int32_t i = 0; i < written; ++i) points[i].ResetDetection(corners[i].x + area.x, corners[i].y + area.y);
    points.SetCount(written);
    return written;
}

// Neither the exclusion mask nor the initial-detection flag is used: corners in masked parts are
// reported as well.
int32_t pymFastCornerDetector::Detect(const cv::Mat& image, const zeDOZ_ExclusionMask*,
                                      zecDOZ_FeaturePointList& points, bool) {
    return detect(image, cv::Rect(0, 0, image.cols, image.rows), points);
}

int32_t pymFastCornerDetector::DetectInRect(const cv::Mat& image, const zeDOZ_ExclusionMask*,
                                            zecDOZ_FeaturePointList& points, int32_t x0, int32_t y0, int32_t x1,
                                            int32_t y1) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    // Without a + 1, unlike InclusiveRect: 10 to 20 is 10 columns wide, 10 to 19. Corners in the
    // wrong order give a negative size, which becomes zero below.
    const int32_t width = std::min(x1, image.cols - 1) - x0, height = std::min(y1, image.rows - 1) - y0;
    return detect(image, cv::Rect(x0, y0, std::max(width, 0), std::max(height, 0)), points);
}

// ---------------------------------------------------------------------------------------------- Harris

namespace {

// The peak of the quadratic through the 3 x 3 responses around a strict
// maximum at (x, y); the pixel itself when that peak lies outside it.
cv::Point2d responsePeak(const cv::Mat& response, int32_t x, int32_t y) {
    // Reads one pixel in each direction, so (x, y) must not lie on the border; collectCandidates
    // offers inner pixels only.
    const float* above = response.ptr<float>(y - 1) + x;
    const float* row = response.ptr<float>(y) + x;
    const float* below = response.ptr<float>(y + 1) + x;
    const double dx = 0.5 * (double(row[1]) - row[-1]), dy = 0.5 * (double(below[0]) - above[0]);
    const double dxx = double(row[1]) - 2.0 * row[0] + row[-1], dyy = double(below[0]) - 2.0 * row[0] + above[0];
    const double dxy = 0.25 * (double(below[1]) - below[-1] - above[1] + above[-1]);
    const double det = dxx * dyy - dxy * dxy;
    // A positive determinant with a negative dxx means the surface curves down in every direction,
    // so the stationary point is a maximum. Written as a negation so that NaN also falls back to
    // the pixel.
    if (!(det > 0.0 && dxx < 0.0)) return cv::Point2d(x, y);
    // Where the quadratic's gradient is zero. With 1, 4, 3 across and 2, 4, 2 down and no cross
    // term, dx = 1, dxx = dyy = -4 and det = 16, so ox = 4 / 16 = 0.25 towards the larger
    // neighbour.
    const double ox = (dxy * dy - dyy * dx) / det, oy = (dxy * dx - dxx * dy) / det;
    if (std::fabs(ox) > 0.5 || std::fabs(oy) > 0.5) return cv::Point2d(x, y);
    return cv::Point2d(x + ox, y + oy);
}

// Index p of a line of n pixels reflected into it without repeating the edge (BORDER_REFLECT_101).
int32_t reflect101(int32_t p, int32_t n) {
    // With a single pixel the loop below would bounce between p and -p for ever. For n = 5, -2
    // maps to 2 and 5 maps to 3; a short line may need several turns, as n = 2 takes 3 to -1 and
    // then to 1.
    if (n == 1) return 0;
    while (p < 0 || p >= n) p = p < 0 ? -p : 2 * n - 2 - p;
    return p;
}

// The row of width pixels written from padded + pad, its edges reflected pad pixels outwards.
template <typename Value>
void padRow(Value* padded, int32_t width, int32_t pad) {
    // The buffer needs width + 2 * pad values, and the inner ones must be written first, as the
    // padding is copied from them. With pad 1, the row a b c d becomes b a b c d c.
    Value* row = padded + pad;
    for (int32_t x = 1; x <= pad; ++x) {
        row[-x] = row[reflect101(-x, width)];
        row[width - 1 + x] = row[reflect101(width - 1 + x, width)];
    }
}

// rows[i] = row y + i - anchor of the picture for each tap i, reflected at its edges.
void rowsDown(const cv::Mat& picture, int32_t y, int32_t taps, int32_t height, const float** rows) {
    // Collects pointers without copying pixels, so the rows named must already hold their final
    // values. With 3 taps and y = 0 the rows are 1, 0, 1. The height is passed separately because
    // the buffers may be taller than the current picture.
    const int32_t anchor = taps / 2;
    for (int32_t i = 0; i < taps; ++i) rows[i] = picture.ptr<float>(reflect101(y + i - anchor, height));
}

// The kernels' sums below add their terms in the taps' order, each product
// rounded before it is added, in the vector lanes as in the scalar ends, so
// that every pixel comes out the same whichever path computes it. Taps is the
// kernel's length where it is known when compiling (the loops over the taps
// then unroll), 0 where the length given at run time counts.

// Calls run with the length as a compile-time constant where it is the usual three, else with 0.
template <typename Run>
void withTaps(int32_t taps, Run&& run) {
    // The constant travels as the type of the argument, which lets a generic lambda use it as a
    // template argument.
    if (taps == 3)
        run(std::integral_constant<int32_t, 3>());
    else
        run(std::integral_constant<int32_t, 0>());
}

// out[x] = sum of kernel[j] * in[x + j] over the kernel.
template <int32_t Taps>
void correlateRow(const float* in, const float* __restrict kernel, int32_t length, int32_t width,
                  float* __restrict out) {
    // The input must start at the first tap of pixel 0, half a kernel left of it, and be readable
    // for width + taps - 1 values; callers provide that with padRow.
    const int32_t taps = Taps > 0 ? Taps : length;
    int32_t x = 0;
#if CV_SIMD
    constexpr int32_t lanes = cv::v_float32::nlanes;
    for (; x + lanes <= width; x += lanes) {
        cv::v_float32 sum = cv::vx_setall_f32(kernel[0]) * cv::vx_load(in + x);
        for (int32_t j = 1; j < taps; ++j) sum = sum + cv::vx_setall_f32(kernel[j]) * cv::vx_load(in + x + j);
        cv::v_store(out + x, sum);
    }
    // Resets the vector unit's state before ordinary floating-point code runs, which some
    // instruction sets need to avoid a slowdown.
    cv::vx_cleanup();
#endif
    for (; x < width; ++x) {
        float sum = kernel[0] * in[x];
        for (int32_t j = 1; j < taps; ++j) sum += kernel[j] * in[x + j];
        out[x] = sum;
    }
}

// out[x] = sum of in[x + j] over the block.
template <int32_t Taps>
void sumAcross(const float* in, int32_t length, int32_t width, float* __restrict out) {
    // Each block is added up afresh instead of sliding a running sum along the row, so a pixel's
    // rounding does not depend on where the row started.
    const int32_t block = Taps > 0 ? Taps : length;
    int32_t x = 0;
#if CV_SIMD
    constexpr int32_t lanes = cv::v_float32::nlanes;
    for (; x + lanes <= width; x += lanes) {
        cv::v_float32 sum = cv::vx_load(in + x);
        for (int32_t j = 1; j < block; ++j) sum = sum + cv::vx_load(in + x + j);
        cv::v_store(out + x, sum);
    }
    cv::vx_cleanup();
#endif
    for (; x < width; ++x) {
        float sum = in[x];
        for (int32_t j = 1; j < block; ++j) sum += in[x + j];
        out[x] = sum;
    }
}

// The derivatives down, gx = sum of smoothing[i] * across[i][x] and gy = sum of
// derivative[i] * smooth[i][x], and their products.
template <int32_t Taps>
void gradientProducts(const float* const* across, const float* __restrict smoothing, int32_t smoothingLength,
                      const float* const* smooth, const float* __restrict derivative, int32_t derivativeLength,
                      int32_t width, float* __restrict xx, float* __restrict xy, float* __restrict yy) {
    // One constant stands for both kernel lengths, so a non-zero Taps is valid only when the two
    // are equal.
    const int32_t smoothingTaps = Taps > 0 ? Taps : smoothingLength;
    const int32_t derivativeTaps = Taps > 0 ? Taps : derivativeLength;
    int32_t x = 0;
#if CV_SIMD
    constexpr int32_t lanes = cv::v_float32::nlanes;
    for (; x + lanes <= width; x += lanes) {
        // gx smooths down the rows already differentiated across, and gy differentiates down the
        // rows already smoothed across, so each gradient gets exactly one pass of each kernel.
        cv::v_float32 gx = cv::vx_setall_f32(smoothing[0]) * cv::vx_load(across[0] + x);
        for (int32_t i = 1; i < smoothingTaps; ++i)
            gx = gx + cv::vx_setall_f32(smoothing[i]) * cv::vx_load(across[i] + x);
        cv::v_float32 gy = cv::vx_setall_f32(derivative[0]) * cv::vx_load(smooth[0] + x);
        for (int32_t i = 1; i < derivativeTaps; ++i)
            gy = gy + cv::vx_setall_f32(derivative[i]) * cv::vx_load(smooth[i] + x);
        cv::v_store(xx + x, gx * gx);
        cv::v_store(xy + x, gx * gy);
        cv::v_store(yy + x, gy * gy);
    }
    cv::vx_cleanup();
#endif
    for (; x < width; ++x) {
        float gx = smoothing[0] * across[0][x];
        for (int32_t i = 1; i < smoothingTaps; ++i) gx += smoothing[i] * across[i][x];
        float gy = derivative[0] * smooth[0][x];
        for (int32_t i = 1; i < derivativeTaps; ++i) gy += derivative[i] * smooth[i][x];
        xx[x] = gx * gx;
        xy[x] = gx * gy;
        yy[x] = gy * gy;
    }
}

// The smaller eigenvalue of the tensor whose sums down the block are those of the rows xx, xy and yy.
template <int32_t Taps>
void minEigenRow(const float* const* xx, const float* const* xy, const float* const* yy, int32_t length,
                 int32_t width, float* __restrict r) {
    // For the tensor with diagonal sums a2, c2 and off-diagonal b, the smaller eigenvalue is (a2 +
    // c2) / 2 - sqrt(((a2 - c2) / 2)^2 + b^2). Sums 10, 4 and b = 4 give a = 5, c = 2 and 7 -
    // sqrt(9 + 16) = 2. It is large only where the gradient varies in two directions, which is
    // what marks a corner.
    const int32_t block = Taps > 0 ? Taps : length;
    int32_t x = 0;
#if CV_SIMD
    constexpr int32_t lanes = cv::v_float32::nlanes;
    const cv::v_float32 half = cv::vx_setall_f32(0.5f);
    for (; x + lanes <= width; x += lanes) {
        cv::v_float32 a2 = cv::vx_load(xx[0] + x), b = cv::vx_load(xy[0] + x), c2 = cv::vx_load(yy[0] + x);
        for (int32_t i = 1; i < block; ++i) {
            a2 = a2 + cv::vx_load(xx[i] + x);
            b = b + cv::vx_load(xy[i] + x);
            c2 = c2 + cv::vx_load(yy[i] + x);
        }
        const cv::v_float32 a = a2 * half, c = c2 * half;
        cv::v_store(r + x, (a + c) - cv::v_sqrt((a - c) * (a - c) + b * b));
    }
    cv::vx_cleanup();
#endif
    for (; x < width; ++x) {
        float a2 = xx[0][x], b = xy[0][x], c2 = yy[0][x];
        for (int32_t i = 1; i < block; ++i) {
            a2 += xx[i][x];
            b += xy[i][x];
            c2 += yy[i][x];
        }
        const float a = a2 * 0.5f, c = c2 * 0.5f;
        r[x] = (a + c) - std::sqrt((a - c) * (a - c) + b * b);
    }
}

// The darkest and the brightest pixel of an 8-bit picture; 255 and 0 when it is empty.
void greyRange(const cv::Mat& grey, uint8_t& low, uint8_t& high) {
    low = 255;
    high = 0;
#if CV_SIMD
    // Starting from the neutral values means that a picture narrower than one vector leaves the
    // scalar result unchanged when the two are merged at the end.
    cv::v_uint8 lowest = cv::vx_setall_u8(255), highest = cv::vx_setzero_u8();
#endif
    for (int32_t y = 0; y < grey.rows; ++y) {
        const uint8_t* row = grey.ptr<uint8_t>(y);
        int32_t x = 0;
#if CV_SIMD
        for (; x + cv::v_uint8::nlanes <= grey.cols; x += cv::v_uint8::nlanes) {
            const cv::v_uint8 pixels = cv::vx_load(row + x);
            lowest = cv::v_min(lowest, pixels);
            highest = cv::v_max(highest, pixels);
        }
#endif
        for (; x < grey.cols; ++x) {
            low = std::min(low, row[x]);
            high = std::max(high, row[x]);
        }
    }
#if CV_SIMD
    low = std::min(low, uint8_t(cv::v_reduce_min(lowest)));
    high = std::max(high, uint8_t(cv::v_reduce_max(highest)));
    cv::vx_cleanup();
#endif
}

// The rows above, at and below a row of pixels through the vertical Sobel
// kernels: smoothed = above + 2 row + below, differenced = below - above.
void sobelDown(const uint8_t* above, const uint8_t* row, const uint8_t* below, int32_t width,
               int16_t* __restrict smoothed, int16_t* __restrict differenced) {
    int32_t x = 0;
#if CV_SIMD
    constexpr int32_t lanes = cv::v_int16::nlanes;
    for (; x + lanes <= width; x += lanes) {
        // Widened to 16 bits before adding: the largest sum is 4 * 255 = 1020, and the signed type
        // is needed for the negative differences.
        const cv::v_int16 a = cv::v_reinterpret_as_s16(cv::vx_load_expand(above + x));
        const cv::v_int16 r = cv::v_reinterpret_as_s16(cv::vx_load_expand(row + x));
        const cv::v_int16 b = cv::v_reinterpret_as_s16(cv::vx_load_expand(below + x));
        cv::v_store(smoothed + x, a + r + r + b);
        cv::v_store(differenced + x, b - a);
    }
    cv::vx_cleanup();
#endif
    for (; x < width; ++x) {
        smoothed[x] = int16_t(above[x] + 2 * row[x] + below[x]);
        differenced[x] = int16_t(below[x] - above[x]);
    }
}

// The derivatives gx = smoothed[x + 1] - smoothed[x - 1] and gy =
// differenced[x - 1] + 2 differenced[x] + differenced[x + 1] across the rows
// through the vertical kernels; those of 8-bit pixels are within +-1020.
void sobelAcross(const int16_t* smoothed, const int16_t* differenced, int32_t width, int16_t* __restrict gx,
                 int16_t* __restrict gy) {
    // Reads one value before and one after the row, so both inputs must be padded by one on each
    // side.
    int32_t x = 0;
#if CV_SIMD
    constexpr int32_t lanes = cv::v_int16::nlanes;
    for (; x + lanes <= width; x += lanes) {
        const cv::v_int16 centre = cv::vx_load(differenced + x);
        cv::v_store(gx + x, cv::vx_load(smoothed + x + 1) - cv::vx_load(smoothed + x - 1));
        cv::v_store(gy + x, cv::vx_load(differenced + x - 1) + centre + centre + cv::vx_load(differenced + x + 1));
    }
    cv::vx_cleanup();
#endif
    for (; x < width; ++x) {
        gx[x] = int16_t(smoothed[x + 1] - smoothed[x - 1]);
        gy[x] = int16_t(differenced[x - 1] + 2 * differenced[x] + differenced[x + 1]);
    }
}

// The tensor terms trace = gx^2 + gy^2, difference = gx^2 - gy^2 and cross =
// 2 gx gy of rows y and y + 1 summed down their blocks, from the derivatives
// of rows y - 1 to y + 2: the two middle rows' sums are shared, to which each
// adds its outer row's. The sums are exact in integers (below 18 * 1020^2).
void termsDownTwoRows(const int16_t* const* gx, const int16_t* const* gy, int32_t width, int32_t* const* terms) {
    int32_t x = 0;
#if CV_SIMD
    constexpr int32_t lanes = cv::v_int16::nlanes;
    for (; x + lanes <= width; x += lanes) {
        // Dot products of pairs: the middle rows of gx with themselves and with
        // those of gy, and an outer row's (gx, gy) with (gx, gy), (gx, -gy) and (gy, gx).
        cv::v_int16 gxMiddle[2], gyMiddle[2], outer[2][2], conjugate[2][2], swapped[2][2];
        // Interleaving rows 1 and 2 puts the two values of a pixel side by side, so one pairwise
        // dot product yields gx1^2 + gx2^2 for it, already widened to 32 bits.
        cv::v_zip(cv::vx_load(gx[1] + x), cv::vx_load(gx[2] + x), gxMiddle[0], gxMiddle[1]);
        cv::v_zip(cv::vx_load(gy[1] + x), cv::vx_load(gy[2] + x), gyMiddle[0], gyMiddle[1]);
        for (int32_t row = 0; row < 2; ++row) {
            // 3 * row selects the outer rows: row 0 of the four belongs to the block around y, row
            // 3 to the block around y + 1.
            const cv::v_int16 gxOuter = cv::vx_load(gx[3 * row] + x), gyOuter = cv::vx_load(gy[3 * row] + x);
            cv::v_zip(gxOuter, gyOuter, outer[row][0], outer[row][1]);
            // The pair (gx, gy) times (gx, -gy) gives gx^2 - gy^2. Negating cannot overflow, as
            // the derivatives stay within 1020 in size.
            cv::v_zip(gxOuter, cv::vx_setzero_s16() - gyOuter, conjugate[row][0], conjugate[row][1]);
            cv::v_zip(gyOuter, gxOuter, swapped[row][0], swapped[row][1]);
        }
        for (int32_t half = 0; half < 2; ++half) {
            // Each dot product covers half as many pixels as the 16-bit vectors hold, so the
            // second half of the interleaved data lands lanes / 2 further on.
            const int32_t at = x + half * lanes / 2;
            const cv::v_int32 xx = cv::v_dotprod(gxMiddle[half], gxMiddle[half]);
            const cv::v_int32 yy = cv::v_dotprod(gyMiddle[half], gyMiddle[half]);
            const cv::v_int32 xy = cv::v_dotprod(gxMiddle[half], gyMiddle[half]);
            // Computed once and used for both output rows, which is the gain from handling rows in
            // pairs.
            const cv::v_int32 trace = xx + yy, difference = xx - yy, cross = xy + xy;
            for (int32_t row = 0; row < 2; ++row) {
                const cv::v_int16& pair = outer[row][half];
                cv::v_store(terms[3 * row] + at, trace + cv::v_dotprod(pair, pair));
                cv::v_store(terms[3 * row + 1] + at, difference + cv::v_dotprod(pair, conjugate[row][half]));
                cv::v_store(terms[3 * row + 2] + at, cross + cv::v_dotprod(pair, swapped[row][half]));
            }
        }
    }
    cv::vx_cleanup();
#endif
    for (; x < width; ++x) {
        const int32_t xx = gx[1][x] * gx[1][x] + gx[2][x] * gx[2][x], yy = gy[1][x] * gy[1][x] + gy[2][x] * gy[2][x];
        const int32_t xy = gx[1][x] * gy[1][x] + gx[2][x] * gy[2][x];
        // The outputs are ordered by row first: terms 0 to 2 are the trace, difference and cross
        // of row y, and 3 to 5 those of row y + 1.
        for (int32_t row = 0; row < 2; ++row) {
            const int32_t outerX = gx[3 * row][x], outerY = gy[3 * row][x];
            terms[3 * row][x] = xx + yy + outerX * outerX + outerY * outerY;
            terms[3 * row + 1][x] = xx - yy + outerX * outerX - outerY * outerY;
            terms[3 * row + 2][x] = 2 * (xy + outerX * outerY);
        }
    }
}

// The smaller eigenvalue, scale * (trace - sqrt(difference^2 + cross^2)), of
// the tensor whose terms are the sums of those at x of three rows each.
void minEigenOfTerms(const int32_t* const* trace, const int32_t* const* difference, const int32_t* const* cross,
                     float scale, int32_t width, float* __restrict r) {
    // With trace = a + c, difference = a - c and cross = 2b, trace minus the root is twice the
    // smaller eigenvalue, so the caller's scale must include the half. The tensor 10, 4 with b = 4
    // gives 14 - sqrt(36 + 64) = 4, and half of that is 2.
    int32_t x = 0;
#if CV_SIMD
    constexpr int32_t lanes = cv::v_float32::nlanes;
    const cv::v_float32 scales = cv::vx_setall_f32(scale);
    for (; x + lanes <= width; x += lanes) {
        const cv::v_float32 t =
            cv::v_cvt_f32(cv::vx_load(trace[0] + x) + cv::vx_load(trace[1] + x) + cv::vx_load(trace[2] + x));
        const cv::v_float32 d = cv::v_cvt_f32(cv::vx_load(difference[0] + x) + cv::vx_load(difference[1] + x) +
                                              cv::vx_load(difference[2] + x));
        const cv::v_float32 c =
            cv::v_cvt_f32(cv::vx_load(cross[0] + x) + cv::vx_load(cross[1] + x) + cv::vx_load(cross[2] + x));
        cv::v_store(r + x, scales * (t - cv::v_sqrt(d * d + c * c)));
    }
    cv::vx_cleanup();
#endif
    for (; x < width; ++x) {
        // The three sums are taken in integers and converted afterwards, so each term is rounded
        // at most once on its way to float.
        const float t = float(trace[0][x] + trace[1][x] + trace[2][x]);
        const float d = float(difference[0][x] + difference[1][x] + difference[2][x]);
        const float c = float(cross[0][x] + cross[1][x] + cross[2][x]);
        r[x] = scale * (t - std::sqrt(d * d + c * c));
    }
}

}  // namespace

void zecMinEigenResponse::Configure(int32_t blockSize, int32_t apertureSize, cv::Size room) {
    // The library's scale of the derivatives of a float picture.
    m_block = std::max(blockSize, 1);
    // The integer path holds only for this pair of sizes; its kernels and its three-row blocks are
    // written out in the code. A change to either size here must leave the other pairs to the
    // float path.
    m_sobel = m_block == 3 && apertureSize == 3;
    // Aperture 3 with block 3 gives 4 * 3 = 12.
    double scale = double(1 << ((apertureSize > 0 ? apertureSize : 3) - 1)) * m_block;
    if (apertureSize < 0) scale *= 2.0;
    m_derivativeScale = scale;
    // Zero and negative apertures both select the Scharr kernels, but only a negative one doubles
    // the scale above.
    const int32_t kernelSize = apertureSize > 0 ? apertureSize : cv::FILTER_SCHARR;
    cv::Mat derivative, smoothing;
    // Asked for the first derivative across and none down, the call returns the differentiating
    // kernel first and the smoothing one second. Swapping their directions later gives the
    // derivative down.
    cv::getDerivKernels(derivative, smoothing, 1, 0, kernelSize, false, CV_32F);
    m_derivative.assign(derivative.ptr<float>(), derivative.ptr<float>() + derivative.total());
    // Only this kernel is divided by the scale: each gradient passes through it once, so dividing
    // the smoothing kernel as well would apply the scale twice.
    for (float& k : m_derivative) k = float(k / scale);
    m_smoothing.assign(smoothing.ptr<float>(), smoothing.ptr<float>() + smoothing.total());
    // One pointer table serves two steps: multiplyRow needs a row per tap of both kernels,
    // respondRow three blocks of rows. The sum has room for either.
    m_rows.assign(m_derivative.size() + m_smoothing.size() + 3 * size_t(m_block), nullptr);
    // Forgetting the old room makes Reserve allocate again even for an unchanged size, which
    // matters because the new kernels or the other path need different buffers.
    m_room = cv::Size();
    Reserve(room);
}

void zecMinEigenResponse::Reserve(cv::Size size) {
    // Buffers only grow within a configuration; a smaller picture uses their top left corner.
    if (m_room.width >= size.width && m_room.height >= size.height) return;
    // Each dimension grows on its own: 640 x 480 followed by 480 x 640 ends as 640 x 640.
    m_room = cv::Size(std::max(size.width, m_room.width), std::max(size.height, m_room.height));
    m_response.create(m_room, CV_32FC1);
    if (m_sobel) {
        const size_t padded = size_t(m_room.width) + 2;
        for (std::vector<int16_t>* row : {&m_smoothedDown, &m_differencedDown}) row->assign(padded, 0);
        // Three terms for each of two rows, with a padding value at either end.
        m_terms.create(6, int32_t(padded), CV_32SC1);
        // Eight rows hold the two derivatives of four picture rows, as many as sobelRespondRows
        // reads at once.
        m_gradients.create(8, m_room.width, CV_16SC1);
        return;
    }
    for (cv::Mat* image : {&m_derivativeAcross, &m_smoothingAcross, &m_xx, &m_xy, &m_yy})
        image->create(m_room, CV_32FC1);
    // A row needs twice half the kernel as padding, which is never more than the kernel's length,
    // so adding the longest length is enough for all of them.
    const size_t widest = std::max({m_derivative.size(), m_smoothing.size(), size_t(m_block)});
    for (std::vector<float>* row : {&m_row, &m_rowXX, &m_rowXY, &m_rowYY})
        row->assign(size_t(m_room.width) + widest, 0.0f);
}

// Turns picture row y into floats, stretches them, and writes its derivative and its smoothing
// across into row y of the two stage images, where multiplyRow picks them up.
void zecMinEigenResponse::filterRow(const cv::Mat& grey, int32_t y, float stretch, float offset) {
    const int32_t width = grey.cols;
    const int32_t derivativeTaps = int32_t(m_derivative.size()), smoothingTaps = int32_t(m_smoothing.size());
    const int32_t derivativePad = derivativeTaps / 2, smoothingPad = smoothingTaps / 2;
    // The wider of the two paddings, so that each kernel can start its own half-length to the left
    // of pixel 0 in the same buffer.
    const int32_t pad = std::max(derivativePad, smoothingPad);
    const uint8_t* in = grey.ptr<uint8_t>(y);
    float* row = m_row.data() + pad;
    int32_t x = 0;
#if CV_SIMD
    constexpr int32_t lanes = cv::v_uint16::nlanes;  // two vectors of floats
    const cv::v_float32 scale = cv::vx_setall_f32(stretch), shift = cv::vx_setall_f32(offset);
    for (; x + lanes <= width; x += lanes) {
        const cv::v_uint16 pixels = cv::vx_load_expand(in + x);
        cv::v_uint32 low, high;
        cv::v_expand(pixels, low, high);
        cv::v_store(row + x, cv::v_cvt_f32(cv::v_reinterpret_as_s32(low)) * scale + shift);
        cv::v_store(row + x + lanes / 2, cv::v_cvt_f32(cv::v_reinterpret_as_s32(high)) * scale + shift);
    }
    cv::vx_cleanup();
#endif
    for (; x < width; ++x) row[x] = float(in[x]) * stretch + offset;
    // Must follow the conversion, because it mirrors the stretched values, and precede both
    // correlations, which read into the padding.
    padRow(m_row.data(), width, pad);
    withTaps(derivativeTaps, [&](auto taps) {
        correlateRow<taps()>(row - derivativePad, m_derivative.data(), derivativeTaps, width,
                             m_derivativeAcross.ptr<float>(y));
    });
    withTaps(smoothingTaps, [&](auto taps) {
        correlateRow<taps()>(row - smoothingPad, m_smoothing.data(), smoothingTaps, width,
                             m_smoothingAcross.ptr<float>(y));
    });
}

// Combines the filtered rows around y into the gradient products and stores their sums across the
// block. Every row within half a kernel of y, reflected at the edges, must have gone through
// filterRow.
void zecMinEigenResponse::multiplyRow(int32_t y, int32_t width, int32_t height) {
    const int32_t smoothingTaps = int32_t(m_smoothing.size()), derivativeTaps = int32_t(m_derivative.size());
    const float** across = m_rows.data();
    const float** smooth = across + smoothingTaps;
    rowsDown(m_derivativeAcross, y, smoothingTaps, height, across);
    rowsDown(m_smoothingAcross, y, derivativeTaps, height, smooth);
    const int32_t blockPad = m_block / 2;
    // Unequal lengths pass 0, which makes the kernel loops use the run-time lengths instead.
    withTaps(smoothingTaps == derivativeTaps ? smoothingTaps : 0, [&](auto taps) {
        gradientProducts<taps()>(across, m_smoothing.data(), smoothingTaps, smooth, m_derivative.data(),
                                 derivativeTaps, width, m_rowXX.data() + blockPad, m_rowXY.data() + blockPad,
                                 m_rowYY.data() + blockPad);
    });
    // The products summed across the block.
    for (std::vector<float>* products : {&m_rowXX, &m_rowXY, &m_rowYY}) padRow(products->data(), width, blockPad);
    // The sums start at the buffer's first value, blockPad left of pixel 0, so a block of 3 covers
    // x - 1 to x + 1.
    withTaps(m_block, [&](auto taps) {
        sumAcross<taps()>(m_rowXX.data(), m_block, width, m_xx.ptr<float>(y));
        sumAcross<taps()>(m_rowXY.data(), m_block, width, m_xy.ptr<float>(y));
        sumAcross<taps()>(m_rowYY.data(), m_block, width, m_yy.ptr<float>(y));
    });
}

// Finishes the block by adding down its rows, which multiplyRow has already summed across. The
// pointer table is refilled here, so nothing may rely on the rows multiplyRow left in it.
void zecMinEigenResponse::respondRow(int32_t y, int32_t width, int32_t height) {
    const float** xx = m_rows.data();
    const float** xy = xx + m_block;
    const float** yy = xy + m_block;
    rowsDown(m_xx, y, m_block, height, xx);
    rowsDown(m_xy, y, m_block, height, xy);
    rowsDown(m_yy, y, m_block, height, yy);
    withTaps(m_block, [&](auto taps) { minEigenRow<taps()>(xx, xy, yy, m_block, width, m_response.ptr<float>(y)); });
}

void zecMinEigenResponse::sobelRow(const cv::Mat& grey, int32_t y) {
    const int32_t width = grey.cols, height = grey.rows;
    // Points past the left padding value, so that index -1 is valid.
    int16_t* smoothed = m_smoothedDown.data() + 1;
    int16_t* differenced = m_differencedDown.data() + 1;
    sobelDown(grey.ptr<uint8_t>(reflect101(y - 1, height)), grey.ptr<uint8_t>(y),
              grey.ptr<uint8_t>(reflect101(y + 1, height)), width, smoothed, differenced);
    // Both rows must be padded before sobelAcross, which reads at -1 and at width.
    padRow(m_smoothedDown.data(), width, 1);
    padRow(m_differencedDown.data(), width, 1);
    sobelAcross(smoothed, differenced, width, gradients(y, 0), gradients(y, 1));
}

// Computes responses for rows y and y + 1 together from the derivatives of rows y - 1 to y + 2,
// reflected at the edges; sobelRow must have produced those first.
void zecMinEigenResponse::sobelRespondRows(int32_t y, int32_t width, int32_t height, float tensorScale) {
    const int16_t* gx[4];
    const int16_t* gy[4];
    for (int32_t i = 0; i < 4; ++i) {
        gx[i] = gradients(reflect101(y + i - 1, height), 0);
        gy[i] = gradients(reflect101(y + i - 1, height), 1);
    }
    int32_t* terms[6];  // trace, difference and cross of row y, then of row y + 1
    for (int32_t i = 0; i < 6; ++i) terms[i] = m_terms.ptr<int32_t>(i) + 1;
    termsDownTwoRows(gx, gy, width, terms);
    // An odd height leaves a single row in the last call; the terms of the row beyond the picture
    // are computed but not used.
    for (int32_t row = 0; row < std::min(2, height - y); ++row) {
        const int32_t* across[9];  // each term at x - 1, x and x + 1
        for (int32_t term = 0; term < 3; ++term) {
            int32_t* padded = terms[3 * row + term] - 1;
            padRow(padded, width, 1);
            // The sum across the block needs no extra pass: three pointers into the same padded
            // row, each one value further on, present x - 1, x and x + 1 at the same index.
            for (int32_t i = 0; i < 3; ++i) across[3 * term + i] = padded + i;
        }
        minEigenOfTerms(across, across + 3, across + 6, tensorScale, width, m_response.ptr<float>(y + row));
    }
}

void zecMinEigenResponse::computeSobel(const cv::Mat& grey, float tensorScale) {
    // Each row's derivatives just ahead of the responses that read them, down to two rows below.
    const int32_t width = grey.cols, height = grey.rows;
    // Counts the rows derived so far and never goes back, so each row is derived once: y = 0
    // derives rows 0 to 2, y = 2 adds rows 3 and 4 while row 1 is still needed.
    int32_t derived = 0;
    for (int32_t y = 0; y < height; y += 2) {
        for (; derived <= std::min(y + 2, height - 1); ++derived) sobelRow(grey, derived);
        sobelRespondRows(y, width, height, tensorScale);
    }
}

// Returns a view of the internal response image, not a copy, so the next call overwrites what the
// caller holds. The picture must be 8-bit with one channel.
cv::Mat zecMinEigenResponse::Compute(const cv::Mat& grey) {
    Reserve(grey.size());
    uint8_t low = 0, high = 0;
    greyRange(grey, low, high);
    // A uniform picture has no structure: it stretches to zeros.
    const double range = high > low ? double(high - low) : 0.0;
    if (m_sobel) {
        // The integer derivatives are the library's over stretch / scale, the tensor's terms over its square.
        const double unit = range > 0.0 ? 1.0 / (range * m_derivativeScale) : 0.0;
        // The 0.5 is the half that the eigenvalue formula leaves to its scale, and the square is
        // there because tensor terms are products of two derivatives. With range 255 and scale 12,
        // unit is 1 / 3060. No offset is needed on this path, as a constant added to the pixels
        // cancels in the derivatives.
        computeSobel(grey, float(0.5 * unit * unit));
    } else {
        const float stretch = range > 0.0 ? float(1.0 / range) : 0.0f;
        // Maps the darkest pixel to 0 and the brightest to 1: for 50 and 150 the stretch is 0.01
        // and the offset -0.5.
        computeFiltered(grey, stretch, float(-double(low) * double(stretch)));
    }
    return m_response(cv::Rect(cv::Point(0, 0), grey.size()));
}

void zecMinEigenResponse::computeFiltered(const cv::Mat& grey, float stretch, float offset) {
    const int32_t width = grey.cols, height = grey.rows;
    // Row by row, each stage just ahead of the one that reads it, so that the
    // rows in use stay in the cache: a row reads the rows of the stage before
    // down to its kernel's anchor below it, or above it where the edge reflects.
    const int32_t filterAhead = int32_t(std::max(m_derivative.size(), m_smoothing.size())) / 2;
    const int32_t blockAhead = m_block / 2;
    int32_t filtered = 0, multiplied = 0;
    for (int32_t y = 0; y < height; ++y) {
        // Runs ahead just far enough for the block. With 3 taps and a block of 3, the response of
        // row 0 needs the products of rows 0 and 1, which need filtered rows 0 to 2. The counters
        // never step back, so each row passes each stage once.
        for (; multiplied <= std::min(y + blockAhead, height - 1); ++multiplied) {
            for (; filtered <= std::min(multiplied + filterAhead, height - 1); ++filtered)
                filterRow(grey, filtered, stretch, offset);
            multiplyRow(multiplied, width, height);
        }
        respondRow(y, width, height);
    }
}

void zecDOZ_HarrisDetector::Configure(const zecTrackingContext& context, int32_t target) {
    const zecInterestPointsConfig& config = *targetOf(context, target).GetInterestPointsConfig();
    m_threshold = config.InterestPointsQuality;
    m_maximum = config.InterestPointsMaxNumber;
    m_alpha = config.InterestPointsAlpha;
    m_initialMultiplier = config.InterestPointsInitMultiplier;
    m_blockSize = config.WindowSize;
    m_apertureSize = config.DerivSize;
    // At least one cell, since the grid size is a divisor below and in the detection.
    m_grid = std::max(config.Steps, 1);
    const cv::Size size = processingSize(context);
    m_minEigen.Configure(m_blockSize, m_apertureSize, size);
    // Room per cell is a quarter of the pixels shared among the cells: 640 x 480 with a grid of 4
    // gives 76800 / 16 = 4800. The candidate arrays are allocated here once and reused by each
    // detection.
    const double capacity = double((size.width * size.height) / 4) / double(m_grid * m_grid);
    m_room = int32_t(capacity);
    m_cells.assign(size_t(m_grid) * size_t(m_grid), Cell());
    for (Cell& cell : m_cells) cell.candidates.resize(size_t(m_room));
}

// Keeps cell.sum equal to the total of the responses held, so that the mean can be taken without
// another pass.
void zecDOZ_HarrisDetector::offer(Cell& cell, int32_t x, int32_t y, double r) const {
    if (cell.count < m_room) {
        cell.candidates[size_t(cell.count++)] = {x, y, r};
        cell.sum += r;
        return;
    }
    // In a full cell the first weaker candidate gives way, not the weakest: with 5 and 3 held, a 6
    // replaces the 5. If none is weaker the new one is dropped.
    for (int32_t k = 0; k < cell.count; ++k) {
        Candidate& c = cell.candidates[size_t(k)];
        if (c.response < r) {
            cell.sum += r - c.response;
            c = {x, y, r};
            return;
        }
    }
}

// The first and last values of the output are not written, so users must stay off the border
// columns.
void zecDOZ_HarrisDetector::rowMaxima(const float* row, int32_t width, float* __restrict out) {
    int32_t j = 1;
#if CV_SIMD
    constexpr int32_t lanes = cv::v_float32::nlanes;
    for (; j + lanes <= width - 1; j += lanes)
        cv::v_store(out + j, cv::v_max(cv::v_max(cv::vx_load(row + j - 1), cv::vx_load(row + j)),
                                       cv::vx_load(row + j + 1)));
    cv::vx_cleanup();
#endif
    for (; j < width - 1; ++j) out[j] = std::max(std::max(row[j - 1], row[j]), row[j + 1]);
}

// Fills each grid cell with the strict local maxima above the threshold that the mask admits.
// Positions are stored relative to the response; the origin is used only to look up the mask in
// full-image coordinates.
void zecDOZ_HarrisDetector::collectCandidates(float threshold, const zeDOZ_ExclusionMask* mask, cv::Point origin) {
    for (Cell& cell : m_cells) {
        cell.count = 0;
        cell.sum = 0.0;
    }
    const int32_t width = m_response.cols, height = m_response.rows;
    // At least one pixel, so that an area narrower than the grid still has cells.
    const int32_t cw = std::max(int32_t(float(width) / float(m_grid)), 1);
    const int32_t ch = std::max(int32_t(float(height) / float(m_grid)), 1);
    if (m_columnOf.size() < size_t(width)) m_columnOf.resize(size_t(width));
    // The remainder of the division goes to the last cell: with width 643 and a grid of 4, cells
    // are 160 wide and column 642 would be cell 4, so it is held to 3.
    for (int32_t j = 0; j < width; ++j) m_columnOf[size_t(j)] = std::min(j / cw, m_grid - 1);
    // The maxima of each pixel's three across, for the rows above, at and below.
    for (std::vector<float>& maxima : m_rowMaxima)
        if (maxima.size() < size_t(width)) maxima.resize(size_t(width));
    float* above3 = m_rowMaxima[0].data();
    float* row3 = m_rowMaxima[1].data();
    float* below3 = m_rowMaxima[2].data();
    // Prepares the first two of the rolling three rows; the loop adds the one below. Under three
    // rows there are no inner pixels and the loop does not run.
    if (height >= 3) {
        rowMaxima(m_response.ptr<float>(0), width, above3);
        rowMaxima(m_response.ptr<float>(1), width, row3);
    }
    const cv::Mat* maskImage = mask != nullptr ? &mask->GetMask() : nullptr;
    // The mask may be smaller than the image by a power of two: with a shift of 2, pixel 101 is
    // looked up at 25.
    const int32_t shift = mask != nullptr ? mask->GetLevelShift() : 0;
    for (int32_t i = 1; i < height - 1; ++i) {
        const float* row = m_response.ptr<float>(i);
        rowMaxima(m_response.ptr<float>(i + 1), width, below3);
        const int32_t cellRow = std::min(i / ch, m_grid - 1);
        Cell* cells = &m_cells[size_t(cellRow * m_grid)];
        // Pixels beyond the mask are not searched.
        const int32_t maskY = (origin.y + i) >> shift;
        const uint8_t* maskRow =
            maskImage == nullptr ? nullptr : maskY < maskImage->rows ? maskImage->ptr<uint8_t>(maskY) : nullptr;
        if (maskImage != nullptr && maskRow == nullptr) {
            // The row maxima must move on even for a skipped row, or the next row would compare
            // itself with the wrong neighbours.
            std::swap(above3, row3);
            std::swap(row3, below3);
            continue;
        }
        const auto masked = [&](int32_t j) {
            if (maskRow == nullptr) return false;
            const int32_t x = (origin.x + j) >> shift;
            // Columns beyond the mask's right edge count as excluded, just as zero pixels do.
            return x >= maskImage->cols || maskRow[x] == 0;
        };
        const auto consider = [&](int32_t j) { offer(cells[size_t(m_columnOf[size_t(j)])], j, i, row[j]); };
        int32_t j = 1;
#if CV_SIMD
        // A strict maximum beats the threshold and the largest of its eight neighbours: the
        // three above and below, and the two beside it; the mask is read at the few maxima.
        constexpr int32_t lanes = cv::v_float32::nlanes;
        const cv::v_float32 limit = cv::vx_setall_f32(threshold);
        for (; j + lanes <= width - 1; j += lanes) {
            const cv::v_float32 r = cv::vx_load(row + j);
            const cv::v_float32 around =
                cv::v_max(cv::v_max(cv::vx_load(above3 + j), cv::vx_load(below3 + j)),
                          cv::v_max(cv::v_max(cv::vx_load(row + j - 1), cv::vx_load(row + j + 1)), limit));
            const cv::v_float32 peak = r > around;
            // The sign mask has one bit per lane that holds a peak, and found & (found - 1) clears
            // the lowest bit, so the loop turns once per peak. A mask of binary 100 gives lane 2,
            // that is column j + 2.
            for (uint32_t found = uint32_t(cv::v_signmask(peak)); found != 0; found &= found - 1) {
                const int32_t at = j + __builtin_ctz(found);
                if (!masked(at)) consider(at);
            }
        }
        cv::vx_cleanup();
#endif
        for (; j < width - 1; ++j) {
            const float r = row[j];
            // Same test as the vector loop, for the columns left over. Every comparison is strict,
            // so a plateau of equal values yields no candidate.
            if (r > threshold && r > above3[j] && r > below3[j] && r > row[j - 1] && r > row[j + 1] && !masked(j))
                consider(j);
        }
        // The two swaps rotate the buffers: row becomes above, below becomes row, and the old
        // above is left to be overwritten by the next row.
        std::swap(above3, row3);
        std::swap(row3, below3);
    }
    // From here on cell.sum is the mean response, no longer the total, so nothing may be offered
    // to a cell before the next reset.
    for (Cell& cell : m_cells)
        if (cell.count > 0) cell.sum /= cell.count;
}

int32_t zecDOZ_HarrisDetector::detect(const cv::Mat& area, cv::Point origin, const zeDOZ_ExclusionMask* mask,
                                      zecDOZ_FeaturePointList& points, bool initialDetection) {
    if (m_cells.empty()) {  // not configured
        points.SetCount(0);
        return 0;
    }
    const cv::Mat* grey = &area;
    // Three channels are taken in RGB order; other input goes to the response as it is.
    if (area.channels() == 3) {
        cv::cvtColor(area, m_grey, cv::COLOR_RGB2GRAY);
        grey = &m_grey;
    }
    m_response = m_minEigen.Compute(*grey);
    const int32_t maximum = initialDetection ? int32_t(m_maximum * m_initialMultiplier) : m_maximum;
    collectCandidates(float(m_threshold), mask, origin);
    // Whole-number division: a maximum of 300 over 16 cells gives 18 each and at most 288 points,
    // and a maximum below the number of cells gives none. A cell's unused share does not pass to
    // others.
    const int32_t quota = maximum / (m_grid * m_grid);
    const float alpha = float(m_alpha);
    int32_t written = 0;
    for (Cell& cell : m_cells) {
        // The quota's strongest first; equal responses by position, so that the order is total.
        const int32_t examined = std::min(quota, cell.count);
        const auto first = cell.candidates.begin();
        const auto stronger = [](const Candidate& a, const Candidate& b) {
            if (a.response != b.response) return a.response > b.response;
            return a.y != b.y ? a.y < b.y : a.x < b.x;
        };
        // Moves the strongest candidates to the front in linear time, so that only those are
        // sorted rather than the whole cell.
        if (examined < cell.count) std::nth_element(first, first + examined, first + cell.count, stronger);
        std::sort(first, first + examined, stronger);
        for (int32_t k = 0; k < examined && written < zecDOZ_FeaturePointList::kCapacity; ++k) {
            const Candidate& c = cell.candidates[size_t(k)];
            // A candidate must also stand out in its own cell: with alpha 0.5 and a mean of 0.04,
            // it needs more than 0.02. This lets weak cells contribute by their own standard once
            // past the global threshold.
            if (float(c.response) > alpha * float(cell.sum)) {
                const cv::Point2d peak = responsePeak(m_response, c.x, c.y);
                // The refined peak is relative to the searched area, so the origin brings it back
                // to full-image coordinates.
                points[written++].ResetDetection(origin.x + peak.x, origin.y + peak.y);
            }
        }
    }
    points.SetCount(written);
    return written;
}

int32_t zecDOZ_HarrisDetector::Detect(const cv::Mat& image, const zeDOZ_ExclusionMask* mask,
                                      zecDOZ_FeaturePointList& points, bool initialDetection) {
    return detect(image, cv::Point(0, 0), mask, points, initialDetection);
}

int32_t zecDOZ_HarrisDetector::DetectInRect(const cv::Mat& image, const zeDOZ_ExclusionMask* mask,
                                            zecDOZ_FeaturePointList& points, int32_t x0, int32_t y0, int32_t x1,
                                            int32_t y1) {
    const cv::Rect region = InclusiveRect(image.size(), x0, y0, x1, y1);
    if (region.empty()) {
        points.SetCount(0);
        return 0;
    }
    // The region is a view into the image, so its edges are reflected and its contrast stretched
    // from its own pixels alone. The same corner can therefore respond differently here than in a
    // search of the whole image.
    return detect(image(region), region.tl(), mask, points, false);
}

}  // namespace ZE
