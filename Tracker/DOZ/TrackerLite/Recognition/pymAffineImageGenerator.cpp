#include "Tracker/DOZ/TrackerLite/Recognition/pymAffineImageGenerator.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "Coeur/Base/zeRandom15.h"
#include "Tracker/Common/Viewsets/view_geometry.h"

namespace ZE {

namespace {

// A uniform number in [0, 1].
float uniform() { return float(zeRand15() % ZE_RAND15_MAX) / float(ZE_RAND15_MAX); }

float draw(float minimum, float maximum) { return minimum + (maximum - minimum) * uniform(); }

cv::Point2f viewCentre(cv::Size viewSize) { return {float(viewSize.width / 2), float(viewSize.height / 2)}; }

}  // namespace

cv::Point2f pymViewToModel(const cv::Matx23f& view, cv::Size viewSize, float u, float v) {
    const cv::Point2f p = cv::Point2f(u, v) - viewCentre(viewSize);
    return {view(0, 0) * p.x + view(0, 1) * p.y + view(0, 2), view(1, 0) * p.x + view(1, 1) * p.y + view(1, 2)};
}

cv::Point2f pymModelToView(const cv::Matx23f& view, cv::Size viewSize, float x, float y) {
    const float a = view(0, 0), b = view(0, 1), c = view(0, 2), d = view(1, 0), e = view(1, 1), f = view(1, 2);
    const float det = a * e - d * b;
    return cv::Point2f((e * (x - c) - b * (y - f)) / det, (a * (y - f) - d * (x - c)) / det) + viewCentre(viewSize);
}

pymAffineImageGenerator::pymAffineImageGenerator() { SetNoiseLevel(m_noiseLevel); }

pymAffineImageGenerator::~pymAffineImageGenerator() = default;

void pymAffineImageGenerator::SetModel(const cv::Mat& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                       int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t viewWidth,
                                       int32_t viewHeight) {
    CV_Assert(image.type() == CV_8UC1);
    m_model = image.clone();
    m_processedModel = image.clone();
    m_view = viewWidth < 0 ? image.clone() : cv::Mat(viewHeight, viewWidth, CV_8UC1, cv::Scalar(kEmpty));
    m_viewPyramid = std::make_unique<zecImagePyramid>(m_view, m_levels);
    // The pyramid's base shares the view's pixels, so each new view only recomputes the levels.
    m_viewPyramid->SetImage(m_view);
    if (x0 < 0) {
        const int32_t w = image.cols, h = image.rows;
        SetRegion(0, 0, w - 1, 0, w - 1, h - 1, 0, h - 1);
    } else {
        SetRegion(x0, y0, x1, y1, x2, y2, x3, y3);
    }
}

void pymAffineImageGenerator::SetRegion(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                        int32_t x3, int32_t y3) {
    const int32_t corners[8] = {x0, y0, x1, y1, x2, y2, x3, y3};
    std::copy(corners, corners + 8, m_region);
    for (int32_t y = 0; y < m_processedModel.rows; ++y) {
        uint8_t* row = m_processedModel.ptr<uint8_t>(y);
        const bool rowOutside = y <= y0 || y <= y1 || y >= y2 || y >= y3;
        for (int32_t x = 0; x < m_processedModel.cols; ++x) {
            if (rowOutside || x <= x0 || x <= x3 || x >= x1 || x >= x2) {
                row[x] = kOutside;
            } else if (row[x] == kOutside) {
                row[x] = kOutside - 1;
            }
        }
    }
}

bool pymAffineImageGenerator::IsInsideRegion(int32_t x, int32_t y) const {
    const int32_t* r = m_region;
    const auto [xMin, xMax] = std::minmax({r[0], r[2], r[4], r[6]});
    const auto [yMin, yMax] = std::minmax({r[1], r[3], r[5], r[7]});
    return x >= xMin + 2 && x <= xMax - 2 && y >= yMin + 2 && y <= yMax - 2;
}

void pymAffineImageGenerator::SetThetaRange(float minimum, float maximum) {
    m_thetaMin = minimum;
    m_thetaMax = maximum;
}

void pymAffineImageGenerator::SetPhiRange(float minimum, float maximum) {
    m_phiMin = minimum;
    m_phiMax = maximum;
}

void pymAffineImageGenerator::SetLambdaRanges(float lambda1Min, float lambda1Max, float lambda2Min,
                                              float lambda2Max) {
    m_lambda1Min = lambda1Min;
    m_lambda1Max = lambda1Max;
    m_lambda2Min = lambda2Min;
    m_lambda2Max = lambda2Max;
    m_productConstraint = false;
}

void pymAffineImageGenerator::SetLambdaRangesWithProduct(float lambda1Min, float lambda1Max, float lambda2Min,
                                                         float lambda2Max, float productMin, float productMax) {
    SetLambdaRanges(lambda1Min, lambda1Max, lambda2Min, lambda2Max);
    m_productMin = productMin;
    m_productMax = productMax;
    m_productConstraint = true;
}

void pymAffineImageGenerator::SetLevels(int32_t levels) {
    m_levels = levels;
    if (!m_view.empty()) {
        m_viewPyramid = std::make_unique<zecImagePyramid>(m_view, m_levels);
        m_viewPyramid->SetImage(m_view);
    }
}

void pymAffineImageGenerator::SetNoiseLevel(int32_t amplitude) {
    m_noiseLevel = amplitude;
    m_tableIndex = 0;
    m_signedNoise.resize(size_t(kNoiseTableSize));
    m_randomBytes.resize(size_t(kNoiseTableSize));
    const int32_t a = std::min(amplitude, 128);
    for (size_t i = 0; i < size_t(kNoiseTableSize); ++i) {
        m_signedNoise[i] = a > 0 ? int8_t(zeRand15() % (2 * a) - a) : int8_t(0);
        m_randomBytes[i] = uint8_t(zeRand15() % 256);
    }
}

void pymAffineImageGenerator::ReleaseNoise() {
    m_signedNoise = std::vector<int8_t>();
    m_randomBytes = std::vector<uint8_t>();
    m_tableIndex = 0;
}

size_t pymAffineImageGenerator::NextNoiseIndex() {
    const size_t index = m_tableIndex++;
    if (m_tableIndex >= size_t(kNoiseTableSize)) {
        m_tableIndex = size_t(zeRand15() % 6 + 1);
    }
    return index;
}

void pymAffineImageGenerator::AddNoise(cv::Mat& image) {
    CV_Assert(image.type() == CV_8UC1);
    if (m_signedNoise.empty()) {
        return;
    }
    for (int32_t y = 0; y < image.rows; ++y) {
        uint8_t* row = image.ptr<uint8_t>(y);
        for (int32_t x = 0; x < image.cols; ++x) {
            row[x] = cv::saturate_cast<uint8_t>(int32_t(row[x]) + m_signedNoise[NextNoiseIndex()]);
        }
    }
}

void pymAffineImageGenerator::ReplaceByNoise(cv::Mat& image, uint8_t value) {
    CV_Assert(image.type() == CV_8UC1);
    if (m_randomBytes.empty()) {
        return;
    }
    for (int32_t y = 0; y < image.rows; ++y) {
        uint8_t* row = image.ptr<uint8_t>(y);
        for (int32_t x = 0; x < image.cols; ++x) {
            if (row[x] == value) {
                row[x] = m_randomBytes[NextNoiseIndex()];
            }
        }
    }
}

void pymAffineImageGenerator::SetIdentity() {
    m_viewMatrix = affine_from_view_parameters(float(m_model.cols / 2), float(m_model.rows / 2), 0.0f, 0.0f, 1.0f,
                                               1.0f);
}

bool pymAffineImageGenerator::WithinProductRange(float product) const {
    return product >= m_productMin && product <= m_productMax;
}

void pymAffineImageGenerator::DrawRandomAffine() {
    const float theta = draw(m_thetaMin, m_thetaMax);
    const float phi = draw(m_phiMin, m_phiMax);
    float lambda1 = 0.0f, lambda2 = 0.0f;
    int32_t draws = 0;
    do {
        lambda1 = draw(m_lambda1Min, m_lambda1Max);
        lambda2 = draw(m_lambda2Min, m_lambda2Max);
    } while (m_productConstraint && !WithinProductRange(lambda1 * lambda2) && ++draws < kMaxScaleDraws);
    if (m_productConstraint && !WithinProductRange(lambda1 * lambda2)) {
        // A product range the scale ranges (almost) never reach: the last pair scaled onto it.
        const float product = lambda1 * lambda2;
        const float factor = std::sqrt(std::clamp(product, m_productMin, m_productMax) / product);
        lambda1 *= factor;
        lambda2 *= factor;
    }
    m_viewMatrix = affine_from_view_parameters(float(m_model.cols / 2), float(m_model.rows / 2), theta, phi, lambda1,
                                               lambda2);
}

void pymAffineImageGenerator::RenderView() {
    // Where no model pixel lands: 255, or the outside mark that takes random bytes below.
    const uint8_t background = m_randomBackground ? kOutside : kEmpty;
    const cv::Matx23f& m = m_viewMatrix;
    const cv::Point2f o = -viewCentre(m_view.size());
    const cv::Matx23f warp(m(0, 0), m(0, 1), m(0, 2) + m(0, 0) * o.x + m(0, 1) * o.y,  //
                           m(1, 0), m(1, 1), m(1, 2) + m(1, 0) * o.x + m(1, 1) * o.y);
    cv::warpAffine(m_processedModel, m_view, warp, m_view.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_CONSTANT, cv::Scalar(background));
    if (m_randomBackground) {
        ReplaceByNoise(m_view, kOutside);
    }
    if (!m_randomSmoothing) {
        return;
    }
    if (zeRand15() % 3 == 0) {
        const int32_t k = 3 + 2 * (zeRand15() % 3);
        cv::GaussianBlur(m_view, m_view, cv::Size(k, k), 0);
    }
    if (m_randomContrast) {
        const float offset = 20.0f * uniform() - 10.0f;
        const float scale = 0.8f + 0.4f * uniform();
        m_view.convertTo(m_view, -1, scale, offset);
    }
}

void pymAffineImageGenerator::GenerateView() {
    RenderView();
    m_viewPyramid->SetImage(m_view);
}

cv::Point2f pymAffineImageGenerator::ModelToView(float x, float y) const {
    return pymModelToView(m_viewMatrix, m_view.size(), x, y);
}

cv::Point2f pymAffineImageGenerator::ViewToModel(float u, float v) const {
    return pymViewToModel(m_viewMatrix, m_view.size(), u, v);
}

}  // namespace ZE
