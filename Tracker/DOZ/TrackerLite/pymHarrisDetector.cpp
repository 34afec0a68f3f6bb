/*
 * Finds corners by the smaller eigenvalue of the gradient matrix summed over 3 x 3 pixels, on one
 * image level. DetectOnLevel drives it: computeResponse fills m_response, findLocalMaxima collects
 * the peaks above a fraction of the strongest response, and the best of them go into the set,
 * strongest first, with an orientation from the FAST ring. The work images are members that must
 * match the size of the searched area, and a call overwrites what the last one left, so one object
 * serves one search at a time.
 */
#include "Tracker/DOZ/TrackerLite/pymHarrisDetector.h"

#include <algorithm>
#include <cmath>

#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/TrackerLite/pymFastDetector.h"
#include "Tracker/DOZ/TrackerLite/pymMatchObservation.h"
#include "Tracker/ImageProcessing/zeDOZ_ExclusionMask.h"
#include "Tracker/ImageProcessing/zeImageFilters.h"

namespace ZE {

namespace {

// The local-maximum search reads one pixel beyond its border, and the response
// is defined from 2 pixels inside the edges.
constexpr int32_t kMinimumBorder = 3;

// out[x] = image(y - 1, x) + image(y, x) + image(y + 1, x).
void columnSums(const cv::Mat& image, int32_t y, int32_t width, float* __restrict out) {
    // Reads the rows above and below, so y must lie in 1 .. rows - 2, as the loop in
    // computeResponse ensures.
    const float* __restrict up = image.ptr<float>(y - 1);
    const float* __restrict mid = image.ptr<float>(y);
    const float* __restrict down = image.ptr<float>(y + 1);
    for (int32_t x = 0; x < width; ++x) {
        out[x] = up[x] + mid[x] + down[x];
    }
}

void lowestAndHighest(const cv::Mat& area, uint8_t& low, uint8_t& high) {
    // An empty area would leave 255 and 0, which differ; the caller's size test catches that case.
    uint8_t lo = 255, hi = 0;
    for (int32_t y = 0; y < area.rows; ++y) {
        const uint8_t* __restrict row = area.ptr<uint8_t>(y);
        for (int32_t x = 0; x < area.cols; ++x) {
            lo = std::min(lo, row[x]);
            hi = std::max(hi, row[x]);
        }
    }
    low = lo;
    high = hi;
}

float strongestResponse(const cv::Mat& response) {
    // The smaller eigenvalue is not negative apart from rounding, so any computed response beats
    // this start value. A NaN never replaces it, because std::max keeps its first argument when
    // the comparison fails.
    float strongest = -100.0f;
    for (int32_t y = 2; y < response.rows - 2; ++y) {
        const float* __restrict r = response.ptr<float>(y);
        for (int32_t x = 2; x < response.cols - 2; ++x) {
            strongest = std::max(strongest, r[x]);
        }
    }
    return strongest;
}

}  // namespace

pymHarrisDetector::pymHarrisDetector() {
    m_maxFeatures = 200;
}

void pymHarrisDetector::Configure(const zecTrackingContext& context, int32_t target) {
    const zecTargetConfig& config = *context.GetMultiTargetConfig()->GetTarget(target);
    m_quality = config.GetInterestPointsConfig()->InterestPointsQuality;
    m_maxFeatures = config.GetInterestPointsConfig()->InterestPointsMaxNumber;
    // The window only sets how far from the edges findLocalMaxima starts; the sums in
    // computeResponse stay 3 x 3.
    m_window = config.GetCorrelationConfig()->CorrelationWindowSize;
    const zecPreProcessingConfig& preprocessing = *context.GetPreProcessingConfig();
    createWorkImages(cv::Size(preprocessing.ProcessingWidth, preprocessing.ProcessingHeight));
}

void pymHarrisDetector::createWorkImages(cv::Size size) {
    // The zeros matter: computeResponse writes the gradient products from one pixel inside the
    // edges, but its column sums also read the outermost ring.
    for (cv::Mat* image : {&m_response, &m_dy, &m_dx, &m_normalised, &m_scratch, &m_xx, &m_xy, &m_yy}) {
        *image = cv::Mat::zeros(size, CV_32FC1);
    }
    // One buffer for three rows of sums, one row for each gradient product.
    m_columnSums.assign(size_t(size.width) * 3, 0.0f);
}

int32_t pymHarrisDetector::Detect(const cv::Mat& image, const zecPyramidLevels* /*pyramid*/,
                                  zeDOZ_ExclusionMask* mask, pymMatchObservationSet& set, const cv::Rect* region) {
    return DetectOnLevel(image, mask, set, region);
}

int32_t pymHarrisDetector::DetectInRegions(const cv::Mat& /*image*/, zeDOZ_ExclusionMask* /*mask*/,
                                           pymMatchObservationSet& /*set*/, int32_t* /*rectangle*/) {
    // Rectangle searches find nothing here; the set and the rectangle stay as they were.
    return 0;
}

void pymHarrisDetector::computeResponse(const cv::Mat& area, double low, double high) {
    // Stretches the grey range to 0 .. 1, so that the response does not depend on contrast: with
    // low 50 and high 150, scale is 0.01, offset 0.5, and grey 100 becomes 0.5. The caller must
    // rule out low == high, which would divide by zero.
    const float scale = 1.0f / float(high - low);
    const float offset = float(low) * scale;
    const int32_t width = area.cols, height = area.rows;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* __restrict in = area.ptr<uint8_t>(y);
        float* __restrict out = m_normalised.ptr<float>(y);
        for (int32_t x = 0; x < width; ++x) {
            out[x] = float(in[x]) * scale - offset;
        }
    }
    sobelAcross(m_normalised, m_dx, m_scratch);
    sobelDown(m_normalised, m_dy, m_scratch);
    constexpr float kTwelfth = 1.0f / 12.0f;
    for (int32_t y = 1; y < height - 1; ++y) {
        const float* __restrict dx = m_dx.ptr<float>(y);
        const float* __restrict dy = m_dy.ptr<float>(y);
        float* __restrict xx = m_xx.ptr<float>(y);
        float* __restrict xy = m_xy.ptr<float>(y);
        float* __restrict yy = m_yy.ptr<float>(y);
        for (int32_t x = 1; x < width - 1; ++x) {
            const float gx = dx[x] * kTwelfth;
            // The sign of gy reaches only xy, whose sum is squared in the eigenvalue, so it does
            // not affect the response.
            const float gy = -dy[x] * kTwelfth;
            xx[x] = gx * gx;
            xy[x] = gx * gy;
            yy[x] = gy * gy;
        }
    }
    // The 3 x 3 sums: rows first into column sums, then across, then the eigenvalue.
    float* __restrict sa = m_columnSums.data();
    // The three rows lie one after another in m_columnSums, which therefore needs three times the
    // area's width.
    float* __restrict sb = sa + width;
    float* __restrict sc = sb + width;
    for (int32_t y = 1; y < height - 1; ++y) {
        columnSums(m_xx, y, width, sa);
        columnSums(m_xy, y, width, sb);
        columnSums(m_yy, y, width, sc);
        float* __restrict r = m_response.ptr<float>(y);
        for (int32_t x = 1; x < width - 1; ++x) {
            const float a = sa[x - 1] + sa[x] + sa[x + 1];
            const float b = sb[x - 1] + sb[x] + sb[x + 1];
            const float c = sc[x - 1] + sc[x] + sc[x + 1];
            // The smaller eigenvalue of the matrix a, b, b, c is the mean of a and c minus a root.
            // For a 5, b 2, c 2 it is 3.5 - 2.5 = 1. A straight edge with a 4, b 0, c 0 gives 2 -
            // 2 = 0, so only gradients in two directions score.
            const float half = (a - c) * 0.5f;
            r[x] = (a + c) * 0.5f - std::sqrt(b * b + half * half);
        }
    }
}

void pymHarrisDetector::findLocalMaxima(float threshold, const zeDOZ_ExclusionMask* mask, cv::Point origin) {
    m_candidates.clear();
    // A window of 9 gives a border of 5; a window of 3 would give 2 and is raised to 3.
    const int32_t border = std::max(m_window / 2 + 1, kMinimumBorder);
    const int32_t width = m_response.cols, height = m_response.rows;
    const cv::Mat* maskImage = mask != nullptr && !mask->GetMask().empty() ? &mask->GetMask() : nullptr;
    const int32_t shift = mask != nullptr ? mask->GetLevelShift() : 0;
    for (int32_t y = border; y < height - border; ++y) {
        const float* up = m_response.ptr<float>(y - 1);
        const float* mid = m_response.ptr<float>(y);
        const float* down = m_response.ptr<float>(y + 1);
        const uint8_t* maskRow = nullptr;
        if (maskImage != nullptr) {
            // The mask is looked up in image coordinates reduced by the level shift: row 10 of an
            // area starting at row 90 with shift 2 reads mask row 25. Rows outside the mask are
            // skipped, like pixels whose mask byte is 0.
            const int32_t row = (y + origin.y) >> shift;
            if (row < 0 || row >= maskImage->rows) {
                continue;
            }
            maskRow = maskImage->ptr<uint8_t>(row);
        }
        for (int32_t x = border; x < width - border; ++x) {
            // A candidate must be strictly greater than its eight neighbours, so two equal
            // adjacent peaks yield none.
            const float r = mid[x];
            // Negated comparisons would let a NaN through; these never do.
            if (!(r > threshold) || !(r > mid[x - 1]) || !(r > mid[x + 1]) || !(r > up[x - 1]) || !(r > up[x]) ||
                !(r > up[x + 1]) || !(r > down[x - 1]) || !(r > down[x]) || !(r > down[x + 1])) {
                continue;
            }
            if (maskRow != nullptr) {
                const int32_t column = (x + origin.x) >> shift;
                if (column < 0 || column >= maskImage->cols || maskRow[column] == 0) {
                    continue;
                }
            }
            // Adding the origin turns area coordinates into image coordinates, which the set and
            // ComputeOrientations expect.
            m_candidates.push_back(Candidate{r, x + origin.x, y + origin.y});
        }
    }
}

int32_t pymHarrisDetector::DetectOnLevel(const cv::Mat& image, zeDOZ_ExclusionMask* mask,
                                         pymMatchObservationSet& set, const cv::Rect* region) {
    cv::Rect area(0, 0, image.cols, image.rows);
    if (region != nullptr) {
        // A region that is not wholly inside the image is refused before the set is cleared, so
        // the set keeps its earlier points; the later return for flat or tiny areas leaves it
        // empty.
        if (region->x < 0 || region->y < 0 || region->width < 0 || region->height < 0 ||
            region->x + region->width > image.cols || region->y + region->height > image.rows) {
            return 0;
        }
        area = *region;
    }
    // Alternating between regions of different sizes allocates the work images anew on each
    // change.
    if (m_response.size() != area.size()) {
        createWorkImages(area.size());
    }
    set.Clear();
    const cv::Mat searched = image(area);
    uint8_t low = 0, high = 0;
    lowestAndHighest(searched, low, high);
    // A flat area has no range to normalise by, and below 5 pixels no pixel lies 2 inside both
    // edges.
    if (low == high || area.width < 5 || area.height < 5) {
        return 0;
    }
    computeResponse(searched, low, high);
    // The threshold is relative: a strongest response of 0.8 and a quality of 0.01 keep peaks
    // above 0.008.
    findLocalMaxima(strongestResponse(m_response) * float(m_quality), mask, area.tl());
    const auto stronger = [](const Candidate& a, const Candidate& b) { return a.response > b.response; };
    // A negative maximum counts as 0. Only the kept candidates are put in order; the rest stay
    // unsorted and unused.
    const size_t kept = std::min(m_candidates.size(), size_t(std::max(m_maxFeatures, 0)));
    std::partial_sort(m_candidates.begin(), m_candidates.begin() + ptrdiff_t(kept), m_candidates.end(), stronger);
    set.Reserve(int32_t(kept));
    for (size_t i = 0; i < kept; ++i) {
        set.AddPoint(m_candidates[i].x, m_candidates[i].y).response = m_candidates[i].response;
    }
    // Runs after the points are added, since it walks the set, and takes the whole image, so the
    // ring of a point near the region's edge can reach past the region.
    ComputeOrientations(image, set);
    return set.Count();
}

void pymHarrisDetector::ComputeOrientations(const cv::Mat& image, pymMatchObservationSet& set) {
    int32_t offsets[16];
    pymFastDetectorITF::MakeRingOffsets(int32_t(image.step[0]), offsets);
    for (int32_t i = 0; i < set.Count(); ++i) {
        pymMatchObservation& observation = set[i];
        const int32_t x = int32_t(observation.u), y = int32_t(observation.v);
        // The ring has radius 3, so closer to the edge it would read outside the image; such
        // points get orientation 0. Columns 3 to cols - 4 pass.
        if (x < 3 || y < 3 || x >= image.cols - 3 || y >= image.rows - 3) {
            observation.orientation = 0.0;
            continue;
        }
        observation.orientation = pymFastDetectorITF::CornerOrientation(image.ptr<uint8_t>(y) + x, offsets);
    }
}

}  // namespace ZE
