#include "Tracker/Common/Viewsets/view_geometry.h"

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
    const cv::Vec2d shift = cv::Vec2d(cx, cy) - A * cv::Vec2d(tx, ty);
    return cv::Matx23f(float(A(0, 0)), float(A(0, 1)), float(shift[0]),  //
                       float(A(1, 0)), float(A(1, 1)), float(shift[1]));
}

void cut_patch_centred(const cv::Mat& levelImage, cv::Mat& patch, int32_t u, int32_t v) {
    const cv::Rect window(u - patch.cols / 2, v - patch.rows / 2, patch.cols, patch.rows);
    levelImage(window).copyTo(patch);
}

}  // namespace ZE
