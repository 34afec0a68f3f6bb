#include "Tracker/DOZ/TrackerLite/zeKfRenderPlaneCPU.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <opencv2/core/hal/intrin.hpp>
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

// The source positions of the pixels of columns x to x + count - 1 of a patch,
// row by row from the row's homogeneous start (X0, Y0, W0): each times `scale`
// over its W, kept in the range of the image library's fixed-point lookup and
// rounded as the library rounds it. The columns' products with the map's first
// column are the same in every row: they are computed once.
class ChunkPositions {
public:
    // The most columns at once, a whole number of groups of four.
    static constexpr int kChunk = 64;

    ChunkPositions(const cv::Matx33d& M, double scale, int x, int count) : m_count(count), m_scale(scale) {
        for (int i = 0; i < (count + 3) / 4 * 4; ++i) {
            const double column = x + i;
            m_x[i] = M(0, 0) * column;
            m_y[i] = M(1, 0) * column;
            m_w[i] = M(2, 0) * column;
        }
    }
    // The positions of the chunk's pixels in one row.
    void Row(double X0, double Y0, double W0, int (&X)[kChunk], int (&Y)[kChunk]) const {
#if CV_SIMD128_64F
        for (int i = 0; i < m_count; i += 4) {
            cv::v_float64x2 X01, Y01, X23, Y23;
            pair(X0, Y0, W0, i, X01, Y01);
            pair(X0, Y0, W0, i + 2, X23, Y23);
            cv::v_store(X + i, cv::v_round(X01, X23));
            cv::v_store(Y + i, cv::v_round(Y01, Y23));
        }
#else
        for (int i = 0; i < m_count; ++i) {
            double W = W0 + m_w[i];
            W = W != 0.0 ? m_scale / W : 0.0;
            X[i] = rounded((X0 + m_x[i]) * W);
            Y[i] = rounded((Y0 + m_y[i]) * W);
        }
#endif
    }

private:
#if CV_SIMD128_64F
    // Columns i and i + 1, not yet rounded; a NaN stays as std::clamp leaves it.
    void pair(double X0, double Y0, double W0, int i, cv::v_float64x2& X, cv::v_float64x2& Y) const {
        const cv::v_float64x2 W = cv::v_setall_f64(W0) + cv::v_load(m_w + i);
        const cv::v_float64x2 zero = cv::v_setzero_f64();
        const cv::v_float64x2 over = cv::v_select(W == zero, zero, cv::v_setall_f64(m_scale) / W);
        const cv::v_float64x2 low = cv::v_setall_f64(-(1 << 24)), high = cv::v_setall_f64(1 << 24);
        X = cv::v_max(low, cv::v_min(high, (cv::v_setall_f64(X0) + cv::v_load(m_x + i)) * over));
        Y = cv::v_max(low, cv::v_min(high, (cv::v_setall_f64(Y0) + cv::v_load(m_y + i)) * over));
    }
#else
    static int rounded(double value) { return cvRound(std::clamp(value, double(-(1 << 24)), double(1 << 24))); }
#endif

    int m_count;
    double m_scale;
    double m_x[kChunk], m_y[kChunk], m_w[kChunk];
};

// Bilinear sampling as the image library does it: source positions in 1/32
// pixel, 15-bit weights (32 - ax)(32 - ay)·32, ax (32 - ay)·32, ... whose sum
// is 32 times the vertical blend of the two horizontal ones.
constexpr int kBits = 5, kSteps = 1 << kBits, kWeightBits = 15, kBlendShift = kWeightBits - kBits;

uint8_t blend(int s00, int s01, int s10, int s11, int ax, int ay) {
    const int top = s00 * kSteps + ax * (s01 - s00), bottom = s10 * kSteps + ax * (s11 - s10);
    return uint8_t((top * kSteps + ay * (bottom - top) + (1 << (kBlendShift - 1))) >> kBlendShift);
}

#if CV_SIMD128
// blend of four one-channel samples at once, positions X and Y, when all their
// 2 x 2 squares lie inside the source; false (nothing written) otherwise. The
// source's offsets (step times rows) are within an int.
bool blendFourInside(const uint8_t* data, int step, int lastX, int lastY, const int* X, const int* Y, uint8_t* out) {
    const cv::v_int32x4 x = cv::v_load(X), y = cv::v_load(Y), none = cv::v_setall_s32(-1);
    const cv::v_int32x4 sx = x >> kBits, sy = y >> kBits;
    if (!cv::v_check_all((sx > none) & (sx < cv::v_setall_s32(lastX)) & (sy > none) & (sy < cv::v_setall_s32(lastY)))) {
        return false;
    }
    // Each sample's 2 x 2 square, s00 s01 s10 s11, as 16-bit pixels.
    int offsets[4];
    cv::v_store(offsets, sy * cv::v_setall_s32(step) + sx);
    uint16_t squares[8];
    for (int i = 0; i < 4; ++i) {
        const uint8_t* s = data + offsets[i];
        std::memcpy(squares + 2 * i, s, 2);
        std::memcpy(squares + 2 * i + 1, s + step, 2);
    }
    cv::v_uint16x8 s01, s23;
    cv::v_expand(cv::v_reinterpret_as_u8(cv::v_load(squares)), s01, s23);
    // The weights as 16-bit pairs [32 - a, a]: both rows blended across, then down, as blend does.
    const cv::v_int32x4 steps = cv::v_setall_s32(kSteps), mask = cv::v_setall_s32(kSteps - 1);
    const cv::v_int32x4 ax = x & mask, ay = y & mask;
    const cv::v_int32x4 horizontal = (steps - ax) | (ax << 16), vertical = (steps - ay) | (ay << 16);
    cv::v_int32x4 h01, h23;
    cv::v_zip(horizontal, horizontal, h01, h23);
    const cv::v_int32x4 tb01 = cv::v_dotprod(cv::v_reinterpret_as_s16(s01), cv::v_reinterpret_as_s16(h01));
    const cv::v_int32x4 tb23 = cv::v_dotprod(cv::v_reinterpret_as_s16(s23), cv::v_reinterpret_as_s16(h23));
    const cv::v_int32x4 sums = cv::v_dotprod(cv::v_pack(tb01, tb23), cv::v_reinterpret_as_s16(vertical));
    const cv::v_int32x4 blended = (sums + cv::v_setall_s32(1 << (kBlendShift - 1))) >> kBlendShift;
    const cv::v_int16x8 words = cv::v_pack(blended, blended);
    const uint32_t bytes = cv::v_reinterpret_as_u32(cv::v_pack_u(words, words)).get0();
    std::memcpy(out, &bytes, 4);
    return true;
}
#endif

// cv::warpPerspective(source, patch, M, size, flags | WARP_INVERSE_MAP,
// BORDER_CONSTANT, 0) for 8-bit sources, pixel for pixel as the library computes
// it, without the library's buffers and threads: patches are small and made
// every frame. A bilinear sample whose 2 x 2 square lies inside the source is
// read without the border test.
void warpPatch8U(const cv::Mat& source, const cv::Matx33d& M, bool bilinear, cv::Mat& patch) {
    const int channels = source.channels();
    const size_t step = source.step;
    const unsigned lastX = unsigned(source.cols - 1), lastY = unsigned(source.rows - 1);
    const auto pixel = [&](int x, int y, int c) -> int {
        return x < 0 || y < 0 || x >= source.cols || y >= source.rows ? 0 : source.ptr<uint8_t>(y)[x * channels + c];
    };
    const auto sample = [&](int X, int Y, uint8_t* out) {
        if (!bilinear) {
            for (int c = 0; c < channels; ++c) out[c] = uint8_t(pixel(X, Y, c));
            return;
        }
        const int sx = X >> kBits, sy = Y >> kBits, ax = X & (kSteps - 1), ay = Y & (kSteps - 1);
        if (unsigned(sx) < lastX && unsigned(sy) < lastY) {
            const uint8_t* s = source.data + size_t(sy) * step + size_t(sx) * channels;
            for (int c = 0; c < channels; ++c) {
                out[c] = blend(s[c], s[c + channels], s[c + step], s[c + step + channels], ax, ay);
            }
            return;
        }
        for (int c = 0; c < channels; ++c) {
            out[c] =
                blend(pixel(sx, sy, c), pixel(sx + 1, sy, c), pixel(sx, sy + 1, c), pixel(sx + 1, sy + 1, c), ax, ay);
        }
    };
    // The same for one channel, bilinear.
    const auto sampleGrey = [&](int X, int Y, uint8_t* out) {
        const int sx = X >> kBits, sy = Y >> kBits;
        if (unsigned(sx) < lastX && unsigned(sy) < lastY) {
            const uint8_t* s = source.data + size_t(sy) * step + size_t(sx);
            *out = blend(s[0], s[1], s[step], s[step + 1], X & (kSteps - 1), Y & (kSteps - 1));
        } else {
            sample(X, Y, out);
        }
    };
#if CV_SIMD128
    const bool smallSource = step * size_t(source.rows) <= size_t(std::numeric_limits<int>::max());
#endif
    constexpr int kChunk = ChunkPositions::kChunk;
    int X[kChunk], Y[kChunk];
    for (int x = 0; x < patch.cols; x += kChunk) {
        const int count = std::min(kChunk, patch.cols - x);
        const ChunkPositions positions(M, bilinear ? kSteps : 1.0, x, count);
        for (int y = 0; y < patch.rows; ++y) {
            positions.Row(M(0, 1) * y + M(0, 2), M(1, 1) * y + M(1, 2), M(2, 1) * y + M(2, 2), X, Y);
            uint8_t* out = patch.ptr<uint8_t>(y) + x * channels;
            if (bilinear && channels == 1) {
#if CV_SIMD128
                // Four at a time, the last four overlapping the others when count is not a multiple of 4.
                if (count >= 4 && smallSource) {
                    for (int i = 0; i < count; i += 4) {
                        const int at = std::min(i, count - 4);
                        if (blendFourInside(source.data, int(step), int(lastX), int(lastY), X + at, Y + at, out + at))
                            continue;
                        for (int j = at; j < at + 4; ++j) sampleGrey(X[j], Y[j], out + j);
                    }
                    continue;
                }
#endif
                for (int i = 0; i < count; ++i) sampleGrey(X[i], Y[i], out + i);
            } else {
                for (int i = 0; i < count; ++i) sample(X[i], Y[i], out + i * channels);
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
