#pragma once
// Geometry shared by the view generator and the recogniser: the affine map of
// a synthetic view and the plain patch cut.

#include <cstdint>

#include <opencv2/core.hpp>

namespace ZE {

// The map from view to model coordinates of a view seen through the rotation
// theta, the scalings lambda1 and lambda2 along the axes turned by phi, and the
// translation (tx, ty): R(-phi) diag(1/lambda1, 1/lambda2) R(phi) R(-theta)
// applied to (p - t), plus (cx, cy).
cv::Matx23f affine_from_view_parameters(float cx, float cy, float theta, float phi, float lambda1, float lambda2,
                                        float tx = 0.0f, float ty = 0.0f);

// The ranges a random view deformation is drawn from: the rotation theta, the
// direction phi of the scaling, the scales lambda1 and lambda2 and, when
// bounded, their product.
struct view_deformation_ranges {
    float theta_min = 0.0f, theta_max = 6.2831997871398926f;
    float phi_min = 0.0f, phi_max = 3.1515998840332031f;
    float lambda1_min = 0.5f, lambda1_max = 1.5f;
    float lambda2_min = 0.5f, lambda2_max = 1.5f;
    bool product_bounded = false;
    float product_min = 0.0f, product_max = 0.0f;

    void set_independent_scaling(float lambda1Min, float lambda1Max, float lambda2Min, float lambda2Max);
    void set_product_bounded_scaling(float lambda1Min, float lambda1Max, float lambda2Min, float lambda2Max,
                                     float productMin, float productMax);
};

struct view_deformation {
    float theta, phi, lambda1, lambda2;
};

// Scale pairs drawn for bounds on their product before the last one is scaled onto them.
constexpr int32_t kMaxScaleDraws = 10000;

// theta, phi, lambda1 and lambda2 drawn in that order, each min + (max - min) u
// with u from the source of uniform numbers in [0, 1]; a pair of scales whose
// product is out of bounds is drawn again (at most kMaxScaleDraws times, then
// the last pair is scaled onto the bounds).
view_deformation draw_view_deformation(const view_deformation_ranges& ranges, float (*uniform)());

// The corners (x0, y0) .. (x3, y3) of a model region, top-left, top-right,
// bottom-right, bottom-left, bound the rectangle strictly inside them: every
// pixel of the 8-bit image outside it takes the outside value, and the pixels
// inside that hold the outside value take one less.
void mark_outside_region(cv::Mat& image, const int32_t corners[8], uint8_t outside);
// True when (x, y) lies at least 2 pixels inside the bounding box of the corners.
bool inside_region(const int32_t corners[8], float x, float y);

// Copies the patch-sized window of the level image whose top-left corner is
// (u - patch width / 2, v - patch height / 2); the window must lie inside.
void cut_patch_centred(const cv::Mat& levelImage, cv::Mat& patch, int32_t u, int32_t v);

}  // namespace ZE
