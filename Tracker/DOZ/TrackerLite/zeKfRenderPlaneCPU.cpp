#include "Tracker/DOZ/TrackerLite/zeKfRenderPlaneCPU.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace ZE {

namespace {

cv::Matx33d intrinsics(const pymProjectivePose& pose) {
    return cv::Matx33d(pose.Fx(), 0, pose.Cx(), 0, pose.Fy(), pose.Cy(), 0, 0, 1);
}

cv::Matx33d rotation(const pymProjectivePose& pose) { return cv::Matx33d(pose.Rotation()); }

cv::Vec3d translation(const pymProjectivePose& pose) { return cv::Vec3d(pose.Translation()); }

// Plane z = 0 of the target to the picture: K [r1 r2 t].
cv::Matx33d planeToPicture(const pymProjectivePose& pose) {
    const cv::Matx33d R = rotation(pose);
    const cv::Vec3d t = translation(pose);
    return intrinsics(pose) * cv::Matx33d(R(0, 0), R(0, 1), t[0], R(1, 0), R(1, 1), t[1], R(2, 0), R(2, 1), t[2]);
}

// False for a singular map (relative to its size) or one that is not finite.
bool invert(const cv::Matx33d& m, cv::Matx33d& out) {
    const double size = cv::norm(m);
    if (!std::isfinite(size) || size == 0.0 || std::fabs(cv::determinant(m)) < 1e-12 * size * size * size) {
        return false;
    }
    bool ok = false;
    const cv::Matx33d inverse = m.inv(cv::DECOMP_LU, &ok);
    if (!ok) {
        return false;
    }
    for (double value : inverse.val) {
        if (!std::isfinite(value)) return false;
    }
    out = inverse;
    return true;
}

cv::Point2d apply(const cv::Matx33d& H, cv::Point2d p) {
    const cv::Vec3d q = H * cv::Vec3d(p.x, p.y, 1.0);
    return cv::Point2d(q[0] / q[2], q[1] / q[2]);
}

cv::Matx33d shift(double dx, double dy) { return cv::Matx33d(1, 0, dx, 0, 1, dy, 0, 0, 1); }

// A source coordinate of the inverse map, rounded as the image library rounds
// it, kept in the range of its fixed-point lookup.
int roundedCoordinate(double value) { return cvRound(std::clamp(value, double(-(1 << 24)), double(1 << 24))); }

// cv::warpPerspective(source, patch, M, size, flags | WARP_INVERSE_MAP,
// BORDER_CONSTANT, 0) for 8-bit sources, pixel for pixel as the library computes
// it (source positions in 1/32 pixel, 15-bit bilinear weights), without the
// library's buffers and threads: patches are small and made every frame. A
// bilinear sample whose 2 x 2 square lies inside the source is read without
// the border test.
void warpPatch8U(const cv::Mat& source, const cv::Matx33d& M, bool bilinear, cv::Mat& patch) {
    constexpr int kBits = 5, kSteps = 1 << kBits, kWeightBits = 15;
    const int channels = source.channels();
    const size_t step = source.step;
    const unsigned lastX = unsigned(source.cols - 1), lastY = unsigned(source.rows - 1);
    const auto pixel = [&](int x, int y, int c) -> int {
        return x < 0 || y < 0 || x >= source.cols || y >= source.rows ? 0 : source.ptr<uint8_t>(y)[x * channels + c];
    };
    const double m00 = M(0, 0), m10 = M(1, 0), m20 = M(2, 0), scale = bilinear ? kSteps : 1.0;
    for (int y = 0; y < patch.rows; ++y) {
        uint8_t* row = patch.ptr<uint8_t>(y);
        const double X0 = M(0, 1) * y + M(0, 2), Y0 = M(1, 1) * y + M(1, 2), W0 = M(2, 1) * y + M(2, 2);
        for (int x = 0; x < patch.cols; ++x) {
            double W = W0 + m20 * x;
            W = W != 0.0 ? scale / W : 0.0;
            const int X = roundedCoordinate((X0 + m00 * x) * W);
            const int Y = roundedCoordinate((Y0 + m10 * x) * W);
            uint8_t* out = row + x * channels;
            if (!bilinear) {
                for (int c = 0; c < channels; ++c) out[c] = uint8_t(pixel(X, Y, c));
                continue;
            }
            const int sx = X >> kBits, sy = Y >> kBits, ax = X & (kSteps - 1), ay = Y & (kSteps - 1);
            const int w00 = (kSteps - ax) * (kSteps - ay) * kSteps, w01 = ax * (kSteps - ay) * kSteps;
            const int w10 = (kSteps - ax) * ay * kSteps, w11 = ax * ay * kSteps;
            if (unsigned(sx) < lastX && unsigned(sy) < lastY) {
                const uint8_t* s = source.data + size_t(sy) * step + size_t(sx) * channels;
                if (channels == 1) {
                    const int sum = s[0] * w00 + s[1] * w01 + s[step] * w10 + s[step + 1] * w11;
                    out[0] = uint8_t((sum + (1 << (kWeightBits - 1))) >> kWeightBits);
                    continue;
                }
                for (int c = 0; c < channels; ++c) {
                    const int sum = s[c] * w00 + s[c + channels] * w01 + s[c + step] * w10 +
                                    s[c + step + channels] * w11;
                    out[c] = uint8_t((sum + (1 << (kWeightBits - 1))) >> kWeightBits);
                }
                continue;
            }
            for (int c = 0; c < channels; ++c) {
                const int sum = pixel(sx, sy, c) * w00 + pixel(sx + 1, sy, c) * w01 + pixel(sx, sy + 1, c) * w10 +
                                pixel(sx + 1, sy + 1, c) * w11;
                out[c] = cv::saturate_cast<uint8_t>((sum + (1 << (kWeightBits - 1))) >> kWeightBits);
            }
        }
    }
}

}  // namespace

void zecKfRenderPlaneCPU::Prepare() {
    if (!m_input.empty()) {
        AllocateRenderImage(m_input.type());
    }
}

void zecKfRenderPlaneCPU::ReleaseBuffers() {
    zecKfRender::ReleaseBuffers();
    m_input.release();
    m_flags &= ~uint32_t(kInputImageSet);
}

bool zecKfRenderPlaneCPU::ComputeHomography() {
    cv::Matx33d fromPicture;
    if (!invert(planeToPicture(m_inputPose), fromPicture)) {
        return false;
    }
    m_homography = planeToPicture(m_pose) * fromPicture;
    return true;
}

bool zecKfRenderPlaneCPU::ComputeHomographies() { return ComputeHomography() && invert(m_homography, m_inverse); }

cv::Point2d zecKfRenderPlaneCPU::MapPoint(cv::Point2d input) const { return apply(m_homography, input); }

cv::Point2d zecKfRenderPlaneCPU::MapOutputToInput(cv::Point2d output) const { return apply(m_inverse, output); }

bool zecKfRenderPlaneCPU::ready() const {
    return Has(kIntrinsicsSet | kPoseSet | kInputIntrinsicsSet | kInputPoseSet | kInputImageSet);
}

bool zecKfRenderPlaneCPU::warp(const cv::Matx33d& outputToInput, bool fill, cv::Mat& target) {
    const cv::Rect in = GetInputROI(), out = GetOutputROI(target.size());
    if (in.empty() || out.empty() || target.type() != m_input.type()) {
        return false;
    }
    // Both regions are pictures of their own: map region pixels, not picture pixels.
    const cv::Matx33d M = shift(-in.x, -in.y) * outputToInput * shift(out.x, out.y);
    cv::Mat region = target(out);
    cv::warpPerspective(m_input(in), region, M, out.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                        fill ? cv::BORDER_CONSTANT : cv::BORDER_TRANSPARENT, cv::Scalar::all(0));
    return true;
}

bool zecKfRenderPlaneCPU::Render(bool fill, cv::Mat* target) {
    if (!ready() || !ComputeHomographies()) {
        return false;
    }
    if (target == nullptr) {
        Prepare();
        if (!Has(kOutputReady)) return false;
    }
    return warp(m_inverse, fill, target ? *target : m_output);
}

bool zecKfRenderPlaneCPU::computePlaneHomography(const double normal[3], double d) {
    // In input-camera axes the plane is nc·X + dc = 0; output = Rrel X + trel.
    const cv::Matx33d Rin = rotation(m_inputPose), Rout = rotation(m_pose);
    const cv::Vec3d tin = translation(m_inputPose), tout = translation(m_pose);
    const cv::Vec3d nc = Rin * cv::Vec3d(normal[0], normal[1], normal[2]);
    const double dc = d - nc.dot(tin);
    if (!std::isfinite(dc) || std::fabs(dc) < 1e-12) {
        return false;  // the plane passes through the input camera
    }
    const cv::Matx33d Rrel = Rout * Rin.t();
    const cv::Vec3d trel = tout - Rrel * tin;
    const cv::Matx33d inputToOutput = intrinsics(m_pose) * (Rrel - trel * nc.t() * (1.0 / dc));
    cv::Matx33d inputFromPicture;
    if (!invert(intrinsics(m_inputPose), inputFromPicture)) {
        return false;
    }
    return invert(inputToOutput * inputFromPicture, m_planeToInput);
}

bool zecKfRenderPlaneCPU::RenderWithPlane(const double normal[3], double d, bool recompute, bool fill) {
    if (!ready() || (recompute && !computePlaneHomography(normal, d))) {
        return false;
    }
    Prepare();
    return Has(kOutputReady) && warp(m_planeToInput, fill, m_output);
}

bool zecKfRenderPlaneCPU::WarpPatch(const double normal[3], double d, bool recompute, int32_t size, int32_t x0,
                                    int32_t y0, const cv::Mat& source, cv::Mat& patch, const cv::Mat* mask,
                                    bool bilinear, cv::Point sourceOffset) {
    if (recompute && !computePlaneHomography(normal, d)) {
        return false;
    }
    if (source.empty() || size <= 0) {
        return false;
    }
    patch.create(size, size, source.type());
    const cv::Matx33d M = shift(-sourceOffset.x, -sourceOffset.y) * m_planeToInput * shift(x0, y0);
    if (source.depth() == CV_8U) {
        warpPatch8U(source, M, bilinear, patch);
    } else {
        cv::warpPerspective(source, patch, M, patch.size(),
                            (bilinear ? cv::INTER_LINEAR : cv::INTER_NEAREST) | cv::WARP_INVERSE_MAP,
                            cv::BORDER_CONSTANT, cv::Scalar::all(0));
    }
    if (mask != nullptr && !mask->empty()) {
        // The mask covers the source: masked sources give 0.
        for (int32_t j = 0; j < size; ++j) {
            uint8_t* row = patch.ptr<uint8_t>(j);
            for (int32_t i = 0; i < size; ++i) {
                const cv::Point2d s = apply(M, cv::Point2d(i, j));
                const int32_t sx = int32_t(std::lround(s.x)), sy = int32_t(std::lround(s.y));
                if (sx < 0 || sy < 0 || sx >= mask->cols || sy >= mask->rows || mask->at<uint8_t>(sy, sx) == 0) {
                    for (int32_t c = 0; c < patch.channels(); ++c) row[i * patch.channels() + c] = 0;
                }
            }
        }
    }
    return true;
}

bool zecKfRenderPlaneCPU::WarpToFrontPlane(const cv::Mat& view, cv::Mat& front) {
    if (!Has(kIntrinsicsSet | kPoseSet | kInputIntrinsicsSet | kInputPoseSet) || view.empty() ||
        !ComputeHomographies()) {
        return false;
    }
    if (front.empty()) {
        if (m_input.empty()) return false;
        front.create(m_input.size(), view.type());
    }
    cv::warpPerspective(view, front, m_homography, front.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                        cv::BORDER_CONSTANT, cv::Scalar::all(0));
    return true;
}

}  // namespace ZE
