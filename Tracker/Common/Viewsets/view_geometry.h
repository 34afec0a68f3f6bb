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

// Copies the patch-sized window of the level image whose top-left corner is
// (u - patch width / 2, v - patch height / 2); the window must lie inside.
void cut_patch_centred(const cv::Mat& levelImage, cv::Mat& patch, int32_t u, int32_t v);

}  // namespace ZE
