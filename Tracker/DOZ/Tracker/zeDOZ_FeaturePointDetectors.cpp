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

void zecMinEigenResponse::Reserve(cv::Size size) {
    if (m_normalised.cols >= size.width && m_normalised.rows >= size.height) return;
    const cv::Size room(std::max(size.width, m_normalised.cols), std::max(size.height, m_normalised.rows));
    m_normalised.create(room, CV_32FC1);
    m_dx.create(room, CV_32FC1);
    m_dy.create(room, CV_32FC1);
    m_products.create(room, CV_32FC3);
    m_sums.create(room, CV_32FC3);
    m_response.create(room, CV_32FC1);
}

cv::Mat zecMinEigenResponse::Compute(const cv::Mat& grey, int32_t blockSize, int32_t apertureSize) {
    Reserve(grey.size());
    const cv::Rect area(cv::Point(0, 0), grey.size());
    cv::Mat image = m_normalised(area);
    double low = 0.0, high = 0.0;
    cv::minMaxLoc(grey, &low, &high);
    // A uniform picture has no structure: it stretches to zeros.
    const double stretch = high > low ? 1.0 / (high - low) : 0.0;
    grey.convertTo(image, CV_32F, stretch, -low * stretch);
    cv::Mat dx = m_dx(area), dy = m_dy(area), products = m_products(area), sums = m_sums(area);
    cv::Mat response = m_response(area);
    // The derivatives scaled as the library's routine scales them for a float picture.
    double scale = double(1 << ((apertureSize > 0 ? apertureSize : 3) - 1)) * blockSize;
    if (apertureSize < 0) scale *= 2.0;
    scale = 1.0 / scale;
    if (apertureSize > 0) {
        cv::Sobel(image, dx, CV_32F, 1, 0, apertureSize, scale, 0, cv::BORDER_DEFAULT);
        cv::Sobel(image, dy, CV_32F, 0, 1, apertureSize, scale, 0, cv::BORDER_DEFAULT);
    } else {
        cv::Scharr(image, dx, CV_32F, 1, 0, scale, 0, cv::BORDER_DEFAULT);
        cv::Scharr(image, dy, CV_32F, 0, 1, scale, 0, cv::BORDER_DEFAULT);
    }
    for (int32_t y = 0; y < area.height; ++y) {
        const float* gx = dx.ptr<float>(y);
        const float* gy = dy.ptr<float>(y);
        float* p = products.ptr<float>(y);
        for (int32_t x = 0; x < area.width; ++x) {
            p[3 * x] = gx[x] * gx[x];
            p[3 * x + 1] = gx[x] * gy[x];
            p[3 * x + 2] = gy[x] * gy[x];
        }
    }
    cv::boxFilter(products, sums, CV_32F, cv::Size(blockSize, blockSize), cv::Point(-1, -1), false,
                  cv::BORDER_DEFAULT);
    for (int32_t y = 0; y < area.height; ++y) {
        const float* c = sums.ptr<float>(y);
        float* r = response.ptr<float>(y);
        for (int32_t x = 0; x < area.width; ++x) {
            const float a = c[3 * x] * 0.5f, b = c[3 * x + 1], d = c[3 * x + 2] * 0.5f;
            r[x] = (a + d) - std::sqrt((a - d) * (a - d) + b * b);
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
    m_minEigen.Reserve(size);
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
    m_response = m_minEigen.Compute(*grey, m_blockSize, m_apertureSize);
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
            if (float(c.response) > alpha * float(cell.sum))
                points[written++].ResetDetection(origin.x + c.x, origin.y + c.y);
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
