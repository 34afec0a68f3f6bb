#include "Tracker/DOZ/Tracker/zeDOZ_FeaturePointDetectors.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/TrackerLite/pymFastDetector.h"
#include "Tracker/ImageProcessing/pyramid_image.h"
#include "Tracker/ImageProcessing/zeDOZ_ExclusionMask.h"

namespace ZE {

namespace {

const zecTargetConfig& targetOf(const zecTrackingContext& context, int32_t target) {
    return *context.GetMultiTargetConfig()->GetTarget(target);
}

cv::Size processingSize(const zecTrackingContext& context) {
    const zecPreProcessingConfig& processing = *context.GetPreProcessingConfig();
    return cv::Size(std::max(processing.ProcessingWidth, 1), std::max(processing.ProcessingHeight, 1));
}

// Whether the mask lets the frame pixel (x, y) be searched; pixels beyond it are not.
bool searched(const zeDOZ_ExclusionMask* mask, int32_t x, int32_t y) {
    if (mask == nullptr) return true;
    const cv::Mat& m = mask->GetMask();
    x >>= mask->GetLevelShift();
    y >>= mask->GetLevelShift();
    return x < m.cols && y < m.rows && m.ptr<uint8_t>(y)[x] != 0;
}

}  // namespace

cv::Rect zecDOZ_FeaturePointDetectorITF::InclusiveRect(cv::Size image, int32_t x0, int32_t y0, int32_t x1,
                                                       int32_t y1) {
    const int32_t x = std::max(x0, 0), y = std::max(y0, 0);
    const int32_t width = std::min(x1, image.width - 1) - x + 1, height = std::min(y1, image.height - 1) - y + 1;
    if (width <= 0 || height <= 0) return cv::Rect();
    return cv::Rect(x, y, width, height);
}

// ---------------------------------------------------------------------------------------------- YAPE

zecDOZ_YAPE_Detector::zecDOZ_YAPE_Detector() : m_keypoints(size_t(kKeypointCapacity)) {}

zecDOZ_YAPE_Detector::~zecDOZ_YAPE_Detector() = default;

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
    if (!m_yape || image.size() != m_size) rebuild(image.size());
    m_yape->set_use_bins(m_useBins);
    m_yape->set_tau(m_tau);
    const int32_t maximum = std::min({m_maximum, kKeypointCapacity, zecDOZ_FeaturePointList::kCapacity});
    const int32_t found = m_yape->blur_and_detect(image, m_keypoints.data(), maximum, &m_pyramid->grey,
                                                  mask ? &mask->GetMask() : nullptr, region);
    for (int32_t i = 0; i < found; ++i) {
        const keypoint& k = m_keypoints[size_t(i)];
        const double scale = std::ldexp(1.0, int32_t(k.scale));
        points[i].ResetDetection(k.u * scale, k.v * scale);
    }
    points.SetCount(found);
    return points.Count();
}

int32_t zecDOZ_YAPE_Detector::Detect(const cv::Mat& image, const zeDOZ_ExclusionMask* mask,
                                     zecDOZ_FeaturePointList& points, bool) {
    return detect(image, mask, points, nullptr);
}

int32_t zecDOZ_YAPE_Detector::DetectInRect(const cv::Mat& image, const zeDOZ_ExclusionMask* mask,
                                           zecDOZ_FeaturePointList& points, int32_t x0, int32_t y0, int32_t x1,
                                           int32_t y1) {
    const cv::Rect region = InclusiveRect(image.size(), x0, y0, x1, y1);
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
    m_arc = config.Radius >= 9 && config.Radius <= 12 ? config.Radius : 9;
    m_fast.reset(createFastDetector(m_arc));
}

void pymFastCornerDetector::UpdateThreshold(int32_t found) {
    const double e = double(m_maximum - found);
    m_lastError = e;
    m_errorSum += e;
    const double derivative = e - m_previousError;
    m_previousError = e;
    const int32_t next = int32_t(m_threshold - (0.01 * m_errorSum + 0.05 * e + 0.001 * derivative));
    m_threshold = std::max(std::min(next, kMaxThreshold), kMinThreshold);
}

int32_t pymFastCornerDetector::detect(const cv::Mat& image, cv::Rect area, zecDOZ_FeaturePointList& points) {
    int32_t found = 0;
    const FastCorner* corners = nullptr;
    if (area.width > 0 && area.height > 0)
        corners = m_fast->DetectCorners(image.ptr<uint8_t>(area.y) + area.x, area.width, area.height,
                                        int32_t(image.step), m_threshold, &found, nullptr, 0, 0);
    if (corners == nullptr) found = 0;
    UpdateThreshold(found);
    const int32_t written = std::min(found, zecDOZ_FeaturePointList::kCapacity);
    for (int32_t i = 0; i < written; ++i) points[i].ResetDetection(corners[i].x + area.x, corners[i].y + area.y);
    points.SetCount(written);
    return written;
}

int32_t pymFastCornerDetector::Detect(const cv::Mat& image, const zeDOZ_ExclusionMask*,
                                      zecDOZ_FeaturePointList& points, bool) {
    return detect(image, cv::Rect(0, 0, image.cols, image.rows), points);
}

int32_t pymFastCornerDetector::DetectInRect(const cv::Mat& image, const zeDOZ_ExclusionMask*,
                                            zecDOZ_FeaturePointList& points, int32_t x0, int32_t y0, int32_t x1,
                                            int32_t y1) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    const int32_t width = std::min(x1, image.cols - 1) - x0, height = std::min(y1, image.rows - 1) - y0;
    return detect(image, cv::Rect(x0, y0, std::max(width, 0), std::max(height, 0)), points);
}

// ---------------------------------------------------------------------------------------------- Harris

namespace {

// The peak of the quadratic through the 3 x 3 responses around a strict
// maximum at (x, y); the pixel itself when that peak lies outside it.
cv::Point2d responsePeak(const cv::Mat& response, int32_t x, int32_t y) {
    const float* above = response.ptr<float>(y - 1) + x;
    const float* row = response.ptr<float>(y) + x;
    const float* below = response.ptr<float>(y + 1) + x;
    const double dx = 0.5 * (double(row[1]) - row[-1]), dy = 0.5 * (double(below[0]) - above[0]);
    const double dxx = double(row[1]) - 2.0 * row[0] + row[-1], dyy = double(below[0]) - 2.0 * row[0] + above[0];
    const double dxy = 0.25 * (double(below[1]) - below[-1] - above[1] + above[-1]);
    const double det = dxx * dyy - dxy * dxy;
    if (!(det > 0.0 && dxx < 0.0)) return cv::Point2d(x, y);
    const double ox = (dxy * dy - dyy * dx) / det, oy = (dxy * dx - dxx * dy) / det;
    if (std::fabs(ox) > 0.5 || std::fabs(oy) > 0.5) return cv::Point2d(x, y);
    return cv::Point2d(x + ox, y + oy);
}

// Index p of a line of n pixels reflected into it without repeating the edge (BORDER_REFLECT_101).
int32_t reflect101(int32_t p, int32_t n) {
    if (n == 1) return 0;
    while (p < 0 || p >= n) p = p < 0 ? -p : 2 * n - 2 - p;
    return p;
}

// The row of width pixels written from padded + pad, its edges reflected pad pixels outwards.
void padRow(float* padded, int32_t width, int32_t pad) {
    float* row = padded + pad;
    for (int32_t x = 1; x <= pad; ++x) {
        row[-x] = row[reflect101(-x, width)];
        row[width - 1 + x] = row[reflect101(width - 1 + x, width)];
    }
}

// out[x] = sum of kernel[j] * in[x + j] over the kernel.
void correlateRow(const float* in, const std::vector<float>& kernel, int32_t width, float* __restrict out) {
    for (int32_t x = 0; x < width; ++x) out[x] = kernel[0] * in[x];
    for (size_t j = 1; j < kernel.size(); ++j) {
        const float k = kernel[j];
        const float* shifted = in + j;
        for (int32_t x = 0; x < width; ++x) out[x] += k * shifted[x];
    }
}

// out[x] = sum of kernel[i] * rows(y + i - anchor)[x], the rows reflected at the image's edges.
void correlateDown(const cv::Mat& rows, int32_t y, const std::vector<float>& kernel, float* __restrict out) {
    const int32_t width = rows.cols, height = rows.rows, anchor = int32_t(kernel.size()) / 2;
    const float* first = rows.ptr<float>(reflect101(y - anchor, height));
    for (int32_t x = 0; x < width; ++x) out[x] = kernel[0] * first[x];
    for (size_t i = 1; i < kernel.size(); ++i) {
        const float k = kernel[i];
        const float* row = rows.ptr<float>(reflect101(y + int32_t(i) - anchor, height));
        for (int32_t x = 0; x < width; ++x) out[x] += k * row[x];
    }
}

}  // namespace

void zecMinEigenResponse::Configure(int32_t blockSize, int32_t apertureSize, cv::Size room) {
    // The library's scale of the derivatives of a float picture.
    const int32_t block = std::max(blockSize, 1);
    double scale = double(1 << ((apertureSize > 0 ? apertureSize : 3) - 1)) * block;
    if (apertureSize < 0) scale *= 2.0;
    const int32_t kernelSize = apertureSize > 0 ? apertureSize : cv::FILTER_SCHARR;
    cv::Mat derivative, smoothing;
    cv::getDerivKernels(derivative, smoothing, 1, 0, kernelSize, false, CV_32F);
    m_derivative.assign(derivative.ptr<float>(), derivative.ptr<float>() + derivative.total());
    for (float& k : m_derivative) k = float(k / scale);
    m_smoothing.assign(smoothing.ptr<float>(), smoothing.ptr<float>() + smoothing.total());
    m_ones.assign(size_t(block), 1.0f);
    m_room = cv::Size();
    Reserve(room);
}

void zecMinEigenResponse::Reserve(cv::Size size) {
    if (m_room.width >= size.width && m_room.height >= size.height) return;
    m_room = cv::Size(std::max(size.width, m_room.width), std::max(size.height, m_room.height));
    for (cv::Mat* image : {&m_derivativeAcross, &m_smoothingAcross, &m_xx, &m_xy, &m_yy, &m_response})
        image->create(m_room, CV_32FC1);
    const size_t widest = std::max({m_derivative.size(), m_smoothing.size(), m_ones.size()});
    for (std::vector<float>* row : {&m_row, &m_gx, &m_gy, &m_rowXX, &m_rowXY, &m_rowYY})
        row->assign(size_t(m_room.width) + widest, 0.0f);
}

cv::Mat zecMinEigenResponse::Compute(const cv::Mat& grey) {
    Reserve(grey.size());
    const cv::Rect area(cv::Point(0, 0), grey.size());
    const int32_t width = area.width, height = area.height;
    double low = 0.0, high = 0.0;
    cv::minMaxLoc(grey, &low, &high);
    // A uniform picture has no structure: it stretches to zeros.
    const float stretch = high > low ? float(1.0 / (high - low)) : 0.0f;
    const float offset = float(-low * double(stretch));
    cv::Mat across = m_derivativeAcross(area), smooth = m_smoothingAcross(area);
    const int32_t derivativePad = int32_t(m_derivative.size()) / 2, smoothingPad = int32_t(m_smoothing.size()) / 2;
    const int32_t pad = std::max(derivativePad, smoothingPad);
    // Across: the stretched rows through the derivative and the smoothing kernels.
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = grey.ptr<uint8_t>(y);
        float* row = m_row.data() + pad;
        for (int32_t x = 0; x < width; ++x) row[x] = float(in[x]) * stretch + offset;
        padRow(m_row.data(), width, pad);
        correlateRow(row - derivativePad, m_derivative, width, across.ptr<float>(y));
        correlateRow(row - smoothingPad, m_smoothing, width, smooth.ptr<float>(y));
    }
    // Down: the derivatives, their products, and the products summed across the block.
    const int32_t blockPad = int32_t(m_ones.size()) / 2;
    cv::Mat xx = m_xx(area), xy = m_xy(area), yy = m_yy(area);
    float* gx = m_gx.data();
    float* gy = m_gy.data();
    float* pxx = m_rowXX.data() + blockPad;
    float* pxy = m_rowXY.data() + blockPad;
    float* pyy = m_rowYY.data() + blockPad;
    for (int32_t y = 0; y < height; ++y) {
        correlateDown(across, y, m_smoothing, gx);
        correlateDown(smooth, y, m_derivative, gy);
        for (int32_t x = 0; x < width; ++x) {
            pxx[x] = gx[x] * gx[x];
            pxy[x] = gx[x] * gy[x];
            pyy[x] = gy[x] * gy[x];
        }
        padRow(m_rowXX.data(), width, blockPad);
        padRow(m_rowXY.data(), width, blockPad);
        padRow(m_rowYY.data(), width, blockPad);
        correlateRow(pxx - blockPad, m_ones, width, xx.ptr<float>(y));
        correlateRow(pxy - blockPad, m_ones, width, xy.ptr<float>(y));
        correlateRow(pyy - blockPad, m_ones, width, yy.ptr<float>(y));
    }
    // The block sums down and the smaller eigenvalue.
    cv::Mat response = m_response(area);
    float* a2 = m_rowXX.data();
    float* b = m_rowXY.data();
    float* c2 = m_rowYY.data();
    for (int32_t y = 0; y < height; ++y) {
        correlateDown(xx, y, m_ones, a2);
        correlateDown(xy, y, m_ones, b);
        correlateDown(yy, y, m_ones, c2);
        float* r = response.ptr<float>(y);
        for (int32_t x = 0; x < width; ++x) {
            const float a = a2[x] * 0.5f, c = c2[x] * 0.5f;
            r[x] = (a + c) - std::sqrt((a - c) * (a - c) + b[x] * b[x]);
        }
    }
    return response;
}

void zecDOZ_HarrisDetector::Configure(const zecTrackingContext& context, int32_t target) {
    const zecInterestPointsConfig& config = *targetOf(context, target).GetInterestPointsConfig();
    m_threshold = config.InterestPointsQuality;
    m_maximum = config.InterestPointsMaxNumber;
    m_alpha = config.InterestPointsAlpha;
    m_initialMultiplier = config.InterestPointsInitMultiplier;
    m_blockSize = config.WindowSize;
    m_apertureSize = config.DerivSize;
    m_grid = std::max(config.Steps, 1);
    const cv::Size size = processingSize(context);
    m_minEigen.Configure(m_blockSize, m_apertureSize, size);
    const double capacity = double((size.width * size.height) / 4) / double(m_grid * m_grid);
    m_room = int32_t(capacity);
    m_cells.assign(size_t(m_grid) * size_t(m_grid), Cell());
    for (Cell& cell : m_cells) cell.candidates.resize(size_t(m_room));
}

void zecDOZ_HarrisDetector::offer(Cell& cell, int32_t x, int32_t y, double r) const {
    if (cell.count < m_room) {
        cell.candidates[size_t(cell.count++)] = {x, y, r};
        cell.sum += r;
        return;
    }
    for (int32_t k = 0; k < cell.count; ++k) {
        Candidate& c = cell.candidates[size_t(k)];
        if (c.response < r) {
            cell.sum += r - c.response;
            c = {x, y, r};
            return;
        }
    }
}

void zecDOZ_HarrisDetector::collectCandidates(float threshold, const zeDOZ_ExclusionMask* mask, cv::Point origin) {
    for (Cell& cell : m_cells) {
        cell.count = 0;
        cell.sum = 0.0;
    }
    const int32_t width = m_response.cols, height = m_response.rows;
    // At least one pixel, so that an area narrower than the grid still has cells.
    const int32_t cw = std::max(int32_t(float(width) / float(m_grid)), 1);
    const int32_t ch = std::max(int32_t(float(height) / float(m_grid)), 1);
    for (int32_t i = 1; i < height - 1; ++i) {
        const float* above = m_response.ptr<float>(i - 1);
        const float* row = m_response.ptr<float>(i);
        const float* below = m_response.ptr<float>(i + 1);
        for (int32_t j = 1; j < width - 1; ++j) {
            const float r = row[j];
            if (!(r > threshold)) continue;
            if (!(r > above[j - 1] && r > above[j] && r > above[j + 1] && r > row[j - 1] && r > row[j + 1] &&
                  r > below[j - 1] && r > below[j] && r > below[j + 1]))
                continue;
            if (!searched(mask, origin.x + j, origin.y + i)) continue;
            const int32_t column = std::min(j / cw, m_grid - 1), cellRow = std::min(i / ch, m_grid - 1);
            offer(m_cells[size_t(cellRow * m_grid + column)], j, i, r);
        }
    }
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
    if (area.channels() == 3) {
        cv::cvtColor(area, m_grey, cv::COLOR_RGB2GRAY);
        grey = &m_grey;
    }
    m_response = m_minEigen.Compute(*grey);
    const int32_t maximum = initialDetection ? int32_t(m_maximum * m_initialMultiplier) : m_maximum;
    collectCandidates(float(m_threshold), mask, origin);
    const int32_t quota = maximum / (m_grid * m_grid);
    const float alpha = float(m_alpha);
    int32_t written = 0;
    for (Cell& cell : m_cells) {
        // Strongest first; equal responses by position, so that the order is total.
        std::sort(cell.candidates.begin(), cell.candidates.begin() + cell.count,
                  [](const Candidate& a, const Candidate& b) {
                      if (a.response != b.response) return a.response > b.response;
                      return a.y != b.y ? a.y < b.y : a.x < b.x;
                  });
        const int32_t examined = std::min(quota, cell.count);
        for (int32_t k = 0; k < examined && written < zecDOZ_FeaturePointList::kCapacity; ++k) {
            const Candidate& c = cell.candidates[size_t(k)];
            if (float(c.response) > alpha * float(cell.sum)) {
                const cv::Point2d peak = responsePeak(m_response, c.x, c.y);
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
    return detect(image(region), region.tl(), mask, points, false);
}

}  // namespace ZE
