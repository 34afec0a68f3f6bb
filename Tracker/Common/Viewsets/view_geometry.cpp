/*
 * Builds the affine map of a synthetic view, draws the random rotation and scales that such a map
 * takes, and handles the model region and patch windows in pixel coordinates. The functions keep
 * no state between calls; randomness comes solely from the caller's uniform source. Corners are
 * eight integers, x before y, clockwise from the top left.
 */
#include "Tracker/Common/Viewsets/view_geometry.h"

#include <algorithm>
#include <cmath>

namespace ZE {

namespace {

cv::Matx22d rotation(double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    return cv::Matx22d(c, -s, s, c);
}

}  // namespace

cv::Matx23f affine_from_view_parameters(float cx, float cy, float theta, float phi, float lambda1, float lambda2,
                                        float tx, float ty) {
    const cv::Matx22d scaling(1.0 / lambda1, 0.0, 0.0, 1.0 / lambda2);
    const cv::Matx22d A = rotation(-phi) * scaling * rotation(phi) * rotation(-theta);
    // Folds A * (p - t) + c into one translation, so view point t lands on (cx, cy). With zero
    // angles and lambda1 = 2, a point 10 pixels right of t maps 5 pixels right of cx.
    const cv::Vec2d shift = cv::Vec2d(cx, cy) - A * cv::Vec2d(tx, ty);
    return cv::Matx23f(float(A(0, 0)), float(A(0, 1)), float(shift[0]),  //
                       float(A(1, 0)), float(A(1, 1)), float(shift[1]));
}

void view_deformation_ranges::set_independent_scaling(float lambda1Min, float lambda1Max, float lambda2Min,
                                                      float lambda2Max) {
    product_bounded = false;
    lambda1_min = lambda1Min;
    lambda1_max = lambda1Max;
    lambda2_min = lambda2Min;
    lambda2_max = lambda2Max;
}

void view_deformation_ranges::set_product_bounded_scaling(float lambda1Min, float lambda1Max, float lambda2Min,
                                                          float lambda2Max, float productMin, float productMax) {
    set_independent_scaling(lambda1Min, lambda1Max, lambda2Min, lambda2Max);
    // Must follow the call above, which clears the flag.
    product_bounded = true;
    product_min = productMin;
    product_max = productMax;
}

view_deformation draw_view_deformation(const view_deformation_ranges& r, float (*uniform)()) {
    const auto draw = [uniform](float minimum, float maximum) { return minimum + (maximum - minimum) * uniform(); };
    const auto outOfBounds = [&r](float product) {
        return r.product_bounded && (product < r.product_min || product > r.product_max);
    };
    view_deformation d{};
    d.theta = draw(r.theta_min, r.theta_max);
    d.phi = draw(r.phi_min, r.phi_max);
    int32_t draws = 0;
    // Without product bounds the first pair is taken; each rejected pair uses up two more uniform
    // numbers.
    do {
        d.lambda1 = draw(r.lambda1_min, r.lambda1_max);
        d.lambda2 = draw(r.lambda2_min, r.lambda2_max);
    } while (outOfBounds(d.lambda1 * d.lambda2) && ++draws < kMaxScaleDraws);
    if (outOfBounds(d.lambda1 * d.lambda2)) {
        // Bounds the ranges (almost) never reach: the last pair scaled onto them.
        const float product = d.lambda1 * d.lambda2;
        // Both scales take the square root, so their ratio stays: 0.5 and 0.5 with product_min 1
        // give factor 2, hence 1 and 1. The product must be positive, and a scale may leave its
        // own range here.
        const float factor = std::sqrt(std::clamp(product, r.product_min, r.product_max) / product);
        d.lambda1 *= factor;
        d.lambda2 *= factor;
    }
    return d;
}

void mark_outside_region(cv::Mat& image, const int32_t corners[8], uint8_t outside) {
    const int32_t* c = corners;
    for (int32_t i = 0; i < image.rows; ++i) {
        uint8_t* row = image.ptr<uint8_t>(i);
        // Takes the inner one of each pair of edges; pixels on an edge count as outside.
        const bool rowOutside = i <= c[1] || i <= c[3] || i >= c[5] || i >= c[7];
        for (int32_t j = 0; j < image.cols; ++j) {
            if (rowOutside || j <= c[0] || j <= c[6] || j >= c[2] || j >= c[4]) {
                row[j] = outside;
            } else if (row[j] == outside) {
                // Keeps the outside value unique to outside pixels; an outside value of 0 wraps to
                // 255 here.
                row[j] = uint8_t(outside - 1);
            }
        }
    }
}

bool inside_region(const int32_t corners[8], float x, float y) {
    const int32_t* c = corners;
    const float xMin = float(std::min({c[0], c[2], c[4], c[6]})), xMax = float(std::max({c[0], c[2], c[4], c[6]}));
    const float yMin = float(std::min({c[1], c[3], c[5], c[7]})), yMax = float(std::max({c[1], c[3], c[5], c[7]}));
    // Corners spanning 10 to 100 accept 12 to 98, both included.
    return xMin <= x - 2 && xMax >= x + 2 && yMin <= y - 2 && yMax >= y + 2;
}

void cut_patch_centred(const cv::Mat& levelImage, cv::Mat& patch, int32_t u, int32_t v) {
    // A 32-pixel patch covers u - 16 to u + 15. The patch must already have its size, since the
    // window is taken from it.
    const cv::Rect window(u - patch.cols / 2, v - patch.rows / 2, patch.cols, patch.rows);
    levelImage(window).copyTo(patch);
}

}  // namespace ZE
