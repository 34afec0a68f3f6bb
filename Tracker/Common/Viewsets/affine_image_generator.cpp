/*
 * Renders a planar grey model image as it appears after a random affine map and cuts labelled
 * training patches around the model points that land well inside the view. A model must be set
 * first, because that creates the view and the pyramid sized to it. generate then draws
 * m_transform, warps m_marked into m_view, loads the pyramid from the view and projects the points
 * through the same transform, so image and labels agree. Examples pile up in m_examples, with raw
 * pointers handed out, until release_examples.
 */
#include "Tracker/Common/Viewsets/affine_image_generator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

#include "Tracker/Common/Viewsets/keypoint_orientation_corrector.h"
#include "Tracker/Common/Viewsets/view_geometry.h"
#include "Tracker/ImageProcessing/zeImagePyramid.h"

namespace ZE {

namespace {

// A uniform number in [0, 1] from the process rand().
float uniform() { return float(std::rand() % 32767) / 32767.0f; }

}  // namespace

affine_image_generator::affine_image_generator() : m_background(size_t(kBackgroundSize)) {
    // Reserving the full capacity keeps data() fixed while points are appended; m_modelPoints and
    // the ownership test in add_model_point rely on that address. m_modelPoints itself is still
    // null here, so add_model_point refuses points until reset_model_points has been called.
    m_ownModelPoints.reserve(size_t(kOwnModelPointCapacity));
    fill_background_table();
}

affine_image_generator::~affine_image_generator() = default;

void affine_image_generator::fill_background_table() {
    for (uint8_t& value : m_background) {
        value = uint8_t(std::rand() & 0xFF);
    }
    m_backgroundCursor = 0;
}

// The refill takes one rand() draw per table byte, so calling this shifts the random views that
// follow for a given seed.
void affine_image_generator::set_noise_level(int32_t level) {
    m_noiseLevel = level;
    fill_background_table();
}

void affine_image_generator::set_model_image(const cv::Mat& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                             int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t viewWidth,
                                             int32_t viewHeight) {
    // Throws before any member changes, so a wrong pixel type leaves the previous model in place.
    CV_Assert(image.type() == CV_8UC1);
    m_model = image.clone();
    m_marked = image.clone();
    if (viewWidth < 0) {
        m_view = image.clone();
    } else {
        m_view = cv::Mat::zeros(viewHeight, viewWidth, CV_8UC1);
    }
    // The pyramid takes its size from m_view, so the view has to be replaced first; likewise the
    // corners must be set before mark_region reads them.
    recreate_pyramid();
    if (x0 < 0) {
        set_corners_to_whole_image();
    } else {
        const int32_t corners[8] = {x0, y0, x1, y1, x2, y2, x3, y3};
        std::copy(corners, corners + 8, m_corners);
    }
    mark_region();
}

void affine_image_generator::set_model_image_whole(const cv::Mat& image) {
    CV_Assert(image.type() == CV_8UC1);
    m_model = image.clone();
    m_marked = image.clone();
    m_view = image.clone();
    recreate_pyramid();
    set_corners_to_whole_image();
}

// Corners are inclusive pixel positions: a 640x480 model gives (0,0), (639,0), (639,479), (0,479).
void affine_image_generator::set_corners_to_whole_image() {
    const int32_t w = m_model.cols, h = m_model.rows;
    const int32_t corners[8] = {0, 0, w - 1, 0, w - 1, h - 1, 0, h - 1};
    std::copy(corners, corners + 8, m_corners);
}

// Starts again from m_model, so repeated calls do not blur an already blurred image. The marking
// comes after the median filter, which would otherwise mix the marker into the region's edge.
void affine_image_generator::mark_region() {
    cv::medianBlur(m_model, m_marked, 3);
    mark_outside_region(m_marked, m_corners, kOutside);
}

// Examples keep a raw pointer to the grey images of the pyramid replaced here, so they must be
// released or no longer used before the view or the level count changes.
void affine_image_generator::recreate_pyramid() {
    m_pyramid = std::make_unique<gradient_pyramid>(m_view.cols, m_view.rows, m_levelCount);
}

// The ranges are read when random_transform draws, so a change leaves the current transform and
// view as they are.
void affine_image_generator::set_theta_range(float minimum, float maximum) {
    m_ranges.theta_min = minimum;
    m_ranges.theta_max = maximum;
}

void affine_image_generator::set_phi_range(float minimum, float maximum) {
    m_ranges.phi_min = minimum;
    m_ranges.phi_max = maximum;
}

void affine_image_generator::set_independent_scaling(float lambda1Min, float lambda1Max, float lambda2Min,
                                                     float lambda2Max) {
    m_ranges.set_independent_scaling(lambda1Min, lambda1Max, lambda2Min, lambda2Max);
}

void affine_image_generator::set_product_bounded_scaling(float lambda1Min, float lambda1Max, float lambda2Min,
                                                         float lambda2Max, float productMin, float productMax) {
    m_ranges.set_product_bounded_scaling(lambda1Min, lambda1Max, lambda2Min, lambda2Max, productMin, productMax);
}

void affine_image_generator::set_level_count(int32_t count) {
    m_levelCount = count;
    // Before a model is set there is no view to size a pyramid from; the count is then picked up
    // when the model arrives.
    if (!m_view.empty()) {
        recreate_pyramid();
    }
}

// The array is not copied. Each level must exist in the pyramid, since generate uses it as an
// index.
void affine_image_generator::set_model_points(const model_point* points, int32_t count) {
    m_modelPoints = points;
    m_modelPointCount = count;
}

void affine_image_generator::reset_model_points() {
    // clear() keeps the capacity, so data() still gives the reserved buffer and add_model_point
    // recognises it as the generator's own.
    m_ownModelPoints.clear();
    m_modelPoints = m_ownModelPoints.data();
    m_modelPointCount = 0;
}

bool affine_image_generator::add_model_point(float u, float v, float level, int32_t index) {
    if (m_modelPoints != m_ownModelPoints.data() || m_modelPointCount >= kOwnModelPointCapacity) {
        return false;
    }
    model_point point;
    point.u = u;
    point.v = v;
    point.level = level;
    point.class_index = index;
    m_ownModelPoints.push_back(point);
    m_modelPointCount = int32_t(m_ownModelPoints.size());
    return true;
}

bool affine_image_generator::is_inside_region(float x, float y) const { return inside_region(m_corners, x, y); }

void affine_image_generator::random_transform() {
    const int32_t W = m_view.cols, H = m_view.rows;
    // One deformation serves both passes: the first, without a shift, shows where the region's
    // corners fall, and the second builds the same map with the shift derived from them.
    const view_deformation d = draw_view_deformation(m_ranges, uniform);
    m_transform = affine_from_view_parameters(float(W / 2), float(H / 2), d.theta, d.phi, d.lambda1, d.lambda2);
    float xs[4], ys[4];
    for (int32_t k = 0; k < 4; ++k) {
        const cv::Point2f corner = model_to_view(float(m_corners[2 * k]), float(m_corners[2 * k + 1]));
        xs[k] = corner.x;
        ys[k] = corner.y;
    }
    // Against the low or the high border, patch size away from it.
    const auto shift = [this](const float* values, int32_t side) {
        // With a width of 640, a patch size of 32 and corners between 100 and 500, the shift is 32
        // - 100 = -68 or 640 - 32 - 500 = 108.
        if (std::rand() % 2 == 0) {
            return float(m_patchSize - int32_t(*std::min_element(values, values + 4)));
        }
        return float(side - m_patchSize - int32_t(*std::max_element(values, values + 4)));
    };
    // Separate statements fix the order of the two rand() draws; as call arguments their order
    // would be unspecified.
    const float tx = shift(xs, W);
    const float ty = shift(ys, H);
    m_transform =
        affine_from_view_parameters(float(W / 2), float(H / 2), d.theta, d.phi, d.lambda1, d.lambda2, tx, ty);
}

// The translation cancels the centre offset of view_to_model, so view and model coordinates
// coincide: in a 640 wide view, x = 100 gives 100 - 320 + 320 = 100.
void affine_image_generator::reset_transform() {
    m_transform = cv::Matx23f(1.0f, 0.0f, float(m_view.cols / 2), 0.0f, 1.0f, float(m_view.rows / 2));
}

cv::Point2f affine_image_generator::view_to_model(float x, float y) const {
    const cv::Matx23f& t = m_transform;
    const float vx = x - float(m_view.cols / 2), vy = y - float(m_view.rows / 2);
    return {t(0, 0) * vx + t(0, 1) * vy + t(0, 2), t(1, 0) * vx + t(1, 1) * vy + t(1, 2)};
}

// Inverts view_to_model through the determinant. The 2x2 part must be invertible, and m_transform
// starts as zeros, so a transform has to be drawn or reset first. With a = e = 2 and b = d = 0, a
// model offset of 10 becomes 2 * 10 / 4 = 5 view pixels from the centre.
cv::Point2f affine_image_generator::model_to_view(float x, float y) const {
    const cv::Matx23f& t = m_transform;
    const float a = t(0, 0), b = t(0, 1), c = t(0, 2), d = t(1, 0), e = t(1, 1), f = t(1, 2);
    const float det = a * e - d * b;
    return {(e * (x - c) - b * (y - f)) / det + float(m_view.cols / 2),
            (a * (y - f) - d * (x - c)) / det + float(m_view.rows / 2)};
}

void affine_image_generator::render_view() {
    // BORDER_TRANSPARENT leaves pixels that map outside the model untouched, so this fill is what
    // marks them as outside.
    m_view.setTo(kOutside);
    // The pixel map of view_to_model: view pixel (x, y) shows model pixel
    // transform(x - W/2, y - H/2).
    const cv::Matx23f& t = m_transform;
    // Folds the centre offset into the translation, because warpAffine counts pixels from the
    // top-left corner. The map already leads from view to model, hence WARP_INVERSE_MAP.
    const float ox = -float(m_view.cols / 2), oy = -float(m_view.rows / 2);
    const cv::Matx23f map(t(0, 0), t(0, 1), t(0, 2) + t(0, 0) * ox + t(0, 1) * oy,  //
                          t(1, 0), t(1, 1), t(1, 2) + t(1, 0) * ox + t(1, 1) * oy);
    cv::warpAffine(m_marked, m_view, map, m_view.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_TRANSPARENT);
    if (!m_randomBackground) {
        return;
    }
    for (int32_t i = 0; i < m_view.rows; ++i) {
        uint8_t* row = m_view.ptr<uint8_t>(i);
        for (int32_t j = 0; j < m_view.cols; ++j) {
            if (row[j] != kOutside) {
                continue;
            }
            row[j] = m_background[size_t(m_backgroundCursor++)];
            // The cursor carries on from view to view, and restarting at 1 to 6 instead of 0 keeps
            // successive runs through the table from lining up.
            if (m_backgroundCursor == kBackgroundSize) {
                m_backgroundCursor = 1 + std::rand() % 6;
            }
        }
    }
}

void affine_image_generator::render_view_with_pyramid() {
    render_view();
    m_pyramid->set_image(m_view, m_yapeRadius);
}

std::vector<patch_view*> affine_image_generator::generate(bool orientation_correction,
                                                          keypoint_orientation_corrector* corrector) {
    random_transform();
    render_view_with_pyramid();
    const bool correct = orientation_correction && corrector != nullptr;
    // Gradients serve the orientation estimate alone, so they are skipped without correction.
    if (correct) {
        m_pyramid->compute_gradients();
    }
    std::vector<patch_view*> made;
    for (int32_t k = 0; k < m_modelPointCount; ++k) {
        const model_point& point = m_modelPoints[k];
        const int32_t level = int32_t(point.level);
        // Points are stored at their own level while the transform works at level 0, so the
        // position goes up to level 0, through the map and back down.
        const cv::Point2f seen =
            model_to_view(scaleBetweenLevels(float(point.u), level, 0), scaleBetweenLevels(float(point.v), level, 0));
        const float u = scaleBetweenLevels(seen.x, 0, level), v = scaleBetweenLevels(seen.y, 0, level);
        const cv::Mat& image = m_pyramid->grey.level(level);
        const int32_t column = int32_t(u), row = int32_t(v);
        // A margin of a full patch size leaves room for a rotated patch, whose corners reach about
        // 0.71 of its side from the centre. With size 32 and 320 columns, columns 33 to 287 pass.
        if (column <= m_patchSize || column >= image.cols - m_patchSize || row <= m_patchSize ||
            row >= image.rows - m_patchSize) {
            continue;
        }
        auto example = std::make_unique<patch_view>();
        example->class_index = point.class_index;
        example->model_u = float(point.u);
        example->model_v = float(point.v);
        example->point.u = u;
        example->point.v = v;
        example->point.scale = float(level);
        example->pyramid = &m_pyramid->grey;
        example->patch.create(m_patchSize, m_patchSize, CV_8UC1);
        if (correct) {
            // The estimate gets the nearest pixel (41.6 becomes 42), while the rotation gets the
            // unrounded position.
            const float angle = corrector->estimate_orientation(image, int32_t(u + 0.5f), int32_t(v + 0.5f),
                                                                m_pyramid->dx.level(level), m_pyramid->dy.level(level));
            corrector->rotate_patch_by_angle(image, u, v, example->patch, angle, level);
        } else {
            cut_patch_centred(image, example->patch, int32_t(u + 0.5f), int32_t(v + 0.5f));
        }
        // The raw pointer is taken before the move, which leaves example null.
        made.push_back(example.get());
        m_examples.push_back(std::move(example));
    }
    return made;
}

// Frees the examples of all generate calls since the last release, so every pointer returned by
// them becomes invalid.
void affine_image_generator::release_examples() { m_examples.clear(); }

}  // namespace ZE
