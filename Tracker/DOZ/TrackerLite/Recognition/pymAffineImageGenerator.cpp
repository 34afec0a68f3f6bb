/*
 * Renders randomly deformed views of a grey model image and maps points between model and view.
 * SetModel copies the image, allocates the view with its pyramid and marks the pixels outside the
 * region, so it has to come before any rendering. SetIdentity or DrawRandomAffine then sets the
 * view matrix, and RenderView or GenerateView warps the marked model with it. The point maps read
 * the same matrix, so after a new draw they describe a view that has yet to be rendered. Noise
 * comes from two prefilled tables that share one running index.
 */
#include "Tracker/DOZ/TrackerLite/Recognition/pymAffineImageGenerator.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "Coeur/Base/zeRandom15.h"

namespace ZE {

namespace {

// A uniform number in [0, 1].
float uniform() { return float(zeRand15() % ZE_RAND15_MAX) / float(ZE_RAND15_MAX); }

// The halves are taken in integers before the conversion, so a width of 5 gives 2.0 and not 2.5.
// The warp and both point maps take their centre from here, which keeps them consistent to the
// pixel.
cv::Point2f viewCentre(cv::Size viewSize) { return {float(viewSize.width / 2), float(viewSize.height / 2)}; }

}  // namespace

cv::Point2f pymViewToModel(const cv::Matx23f& view, cv::Size viewSize, float u, float v) {
    const cv::Point2f p = cv::Point2f(u, v) - viewCentre(viewSize);
    return {view(0, 0) * p.x + view(0, 1) * p.y + view(0, 2), view(1, 0) * p.x + view(1, 1) * p.y + view(1, 2)};
}

cv::Point2f pymModelToView(const cv::Matx23f& view, cv::Size viewSize, float x, float y) {
    const float a = view(0, 0), b = view(0, 1), c = view(0, 2), d = view(1, 0), e = view(1, 1), f = view(1, 2);
    // The inverse map divides by this determinant, so the 2 x 2 part of the view must be
    // invertible. With a = e = 2, b = d = 0, c = f = 10 and an 8 x 8 view, model point (14, 10)
    // gives det 4, then (2, 0), and with the centre added (6, 4).
    const float det = a * e - d * b;
    return cv::Point2f((e * (x - c) - b * (y - f)) / det, (a * (y - f) - d * (x - c)) / det) + viewCentre(viewSize);
}

pymAffineImageGenerator::pymAffineImageGenerator() {
    m_ranges.set_independent_scaling(0.7f, 1.5f, 0.7f, 1.5f);
    // Filling the tables here takes two draws per entry from the shared generator, so constructing
    // an object already moves the process-wide random sequence on.
    SetNoiseLevel(m_noiseLevel);
}

pymAffineImageGenerator::~pymAffineImageGenerator() = default;

void pymAffineImageGenerator::SetModel(const cv::Mat& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                       int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t viewWidth,
                                       int32_t viewHeight) {
    CV_Assert(image.type() == CV_8UC1);
    m_model = image.clone();
    // A negative width makes the view as large as the model, and viewHeight is then ignored.
    m_view = viewWidth < 0 ? image.clone() : cv::Mat(viewHeight, viewWidth, CV_8UC1, cv::Scalar(kEmpty));
    m_viewPyramid = std::make_unique<zecImagePyramid>(m_view, m_levels);
    // The pyramid's base shares the view's pixels, so each new view only recomputes the levels.
    m_viewPyramid->SetImage(m_view);
    if (x0 < 0) {
        const int32_t w = image.cols, h = image.rows;
        // The corners are the last pixel indices, not the sizes: a 640 x 480 image gives (0, 0),
        // (639, 0), (639, 479), (0, 479).
        SetRegion(0, 0, w - 1, 0, w - 1, h - 1, 0, h - 1);
    } else {
        SetRegion(x0, y0, x1, y1, x2, y2, x3, y3);
    }
}

void pymAffineImageGenerator::SetRegion(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                        int32_t x3, int32_t y3) {
    const int32_t corners[8] = {x0, y0, x1, y1, x2, y2, x3, y3};
    std::copy(corners, corners + 8, m_region);
    // Marking starts from a fresh copy of the untouched model, so a second region replaces the
    // first instead of adding to its marks.
    m_model.copyTo(m_processedModel);
    mark_outside_region(m_processedModel, m_region, kOutside);
}

bool pymAffineImageGenerator::IsInsideRegion(int32_t x, int32_t y) const {
    return inside_region(m_region, float(x), float(y));
}

void pymAffineImageGenerator::SetThetaRange(float minimum, float maximum) {
    m_ranges.theta_min = minimum;
    m_ranges.theta_max = maximum;
}

void pymAffineImageGenerator::SetPhiRange(float minimum, float maximum) {
    m_ranges.phi_min = minimum;
    m_ranges.phi_max = maximum;
}

void pymAffineImageGenerator::SetLambdaRanges(float lambda1Min, float lambda1Max, float lambda2Min,
                                              float lambda2Max) {
    m_ranges.set_independent_scaling(lambda1Min, lambda1Max, lambda2Min, lambda2Max);
}

void pymAffineImageGenerator::SetLambdaRangesWithProduct(float lambda1Min, float lambda1Max, float lambda2Min,
                                                         float lambda2Max, float productMin, float productMax) {
    m_ranges.set_product_bounded_scaling(lambda1Min, lambda1Max, lambda2Min, lambda2Max, productMin, productMax);
}

void pymAffineImageGenerator::SetLevels(int32_t levels) {
    m_levels = levels;
    // Before SetModel just the count is stored. Afterwards the pyramid object is replaced, so a
    // pointer taken earlier from GetViewPyramid is no longer valid.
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
    // With a = 128 the draw below covers 0..255, less 128 gives -128..127, exactly a signed byte;
    // 129 could already yield 128.
    const int32_t a = std::min(amplitude, 128);
    for (size_t i = 0; i < size_t(kNoiseTableSize); ++i) {
        m_signedNoise[i] = a > 0 ? int8_t(zeRand15() % (2 * a) - a) : int8_t(0);
        m_randomBytes[i] = uint8_t(zeRand15() % 256);
    }
}

void pymAffineImageGenerator::ReleaseNoise() {
    // Assigning new vectors gives the memory back, where clear() would keep the capacity.
    m_signedNoise = std::vector<int8_t>();
    m_randomBytes = std::vector<uint8_t>();
    m_tableIndex = 0;
}

size_t pymAffineImageGenerator::NextNoiseIndex() {
    const size_t index = m_tableIndex++;
    if (m_tableIndex >= size_t(kNoiseTableSize)) {
        // Restarting at a random place from 1 to 6 shifts the table against the image on each
        // pass, so the noise does not repeat in step.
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
            // The sum is formed in 32 bits and clamped: 250 + 19 becomes 255 instead of wrapping
            // to 13.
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
                // The shared index moves on for replaced pixels and not for the others. A byte
                // equal to the searched value may be written, and the single pass does not look at
                // it again.
                row[x] = m_randomBytes[NextNoiseIndex()];
            }
        }
    }
}

void pymAffineImageGenerator::SetIdentity() {
    m_viewMatrix = affine_from_view_parameters(float(m_model.cols / 2), float(m_model.rows / 2), 0.0f, 0.0f, 1.0f,
                                               1.0f);
}

void pymAffineImageGenerator::DrawRandomAffine() {
    const view_deformation d = draw_view_deformation(m_ranges, uniform);
    m_viewMatrix = affine_from_view_parameters(float(m_model.cols / 2), float(m_model.rows / 2), d.theta, d.phi,
                                               d.lambda1, d.lambda2);
}

void pymAffineImageGenerator::RenderView() {
    // Where no model pixel lands: 255, or the outside mark that takes random bytes below.
    const uint8_t background = m_randomBackground ? kOutside : kEmpty;
    const cv::Matx23f& m = m_viewMatrix;
    const cv::Point2f o = -viewCentre(m_view.size());
    // Folds the view centre into the translation, because warpAffine applies the matrix to raw
    // view pixels. With M the identity, c = 50 and a view 200 wide, the translation becomes 50 -
    // 100 = -50, so view column 100 shows model column 50.
    const cv::Matx23f warp(m(0, 0), m(0, 1), m(0, 2) + m(0, 0) * o.x + m(0, 1) * o.y,  //
                           m(1, 0), m(1, 1), m(1, 2) + m(1, 0) * o.x + m(1, 1) * o.y);
    cv::warpAffine(m_processedModel, m_view, warp, m_view.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_CONSTANT, cv::Scalar(background));
    if (m_randomBackground) {
        // Has to run before the blur and the contrast change, which would alter the marks so that
        // the test for equality no longer finds them.
        ReplaceByNoise(m_view, kOutside);
    }
    if (!m_randomSmoothing) {
        return;
    }
    if (zeRand15() % 3 == 0) {
        // Reached for about one view in three; the kernel is 3, 5 or 7 wide, and the sigma of 0
        // lets OpenCV derive it from that width.
        const int32_t k = 3 + 2 * (zeRand15() % 3);
        cv::GaussianBlur(m_view, m_view, cv::Size(k, k), 0);
    }
    if (m_randomContrast) {
        // Offset within -10..10 and scale within 0.8..1.2; convertTo clamps, so 250 * 1.2 + 10
        // ends as 255.
        const float offset = 20.0f * uniform() - 10.0f;
        const float scale = 0.8f + 0.4f * uniform();
        m_view.convertTo(m_view, -1, scale, offset);
    }
}

void pymAffineImageGenerator::GenerateView() {
    RenderView();
    // RenderView alone leaves the reduced levels at the previous view, so code that reads the
    // pyramid needs this step.
    m_viewPyramid->SetImage(m_view);
}

cv::Point2f pymAffineImageGenerator::ModelToView(float x, float y) const {
    return pymModelToView(m_viewMatrix, m_view.size(), x, y);
}

cv::Point2f pymAffineImageGenerator::ViewToModel(float u, float v) const {
    return pymViewToModel(m_viewMatrix, m_view.size(), u, v);
}

}  // namespace ZE
