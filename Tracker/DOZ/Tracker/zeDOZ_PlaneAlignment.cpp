#include "Tracker/DOZ/Tracker/zeDOZ_PlaneAlignment.h"

#include <algorithm>
#include <cmath>

#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/DOZ/Tracker/zeDOZ_PoseEvidence.h"

namespace ZE {

namespace {

// The least variance (grey levels squared) of the frame where the template lands.
constexpr double kFlatFrame = 1.0;

// Solves L L^T x = b for the Cholesky factor L (lower triangle).
void choleskySolve(const double L[8][8], const double b[8], double x[8]) {
    double y[8];
    for (int i = 0; i < 8; ++i) {
        double s = b[i];
        for (int k = 0; k < i; ++k) s -= L[i][k] * y[k];
        y[i] = s / L[i][i];
    }
    for (int i = 7; i >= 0; --i) {
        double s = y[i];
        for (int k = i + 1; k < 8; ++k) s -= L[k][i] * x[k];
        x[i] = s / L[i][i];
    }
}

// The rotation taking the camera's axis (0, 0, 1) to the unit vector v.
cv::Matx33d turnedTo(const cv::Vec3d& v) {
    const double a = v[0], b = v[1], c = v[2], k = 1.0 / (1.0 + c);
    return cv::Matx33d(1.0 - a * a * k, -a * b * k, a, -a * b * k, 1.0 - b * b * k, b, -a, -b, c);
}

// The two rotations of a plane whose origin is seen at the normalised image point
// (u, v), J the Jacobian of its normalised image there: J fixes the projected parts
// of the plane's axes, up to the sign of their depths.
bool planeRotations(double u, double v, const cv::Matx22d& J, cv::Matx33d R[2]) {
    const cv::Vec3d ray = cv::normalize(cv::Vec3d(u, v, 1.0));
    const cv::Matx33d Rv = turnedTo(ray);
    // [I | -(u, v)] Rv, whose third column is zero, on the plane's first two axes.
    const cv::Matx22d B(Rv(0, 0) - u * Rv(2, 0), Rv(0, 1) - u * Rv(2, 1), Rv(1, 0) - v * Rv(2, 0),
                        Rv(1, 1) - v * Rv(2, 1));
    const cv::Matx22d A = B.inv() * J;
    const double p = A(0, 0) * A(0, 0) + A(0, 1) * A(0, 1), q = A(0, 0) * A(1, 0) + A(0, 1) * A(1, 1),
                 r = A(1, 0) * A(1, 0) + A(1, 1) * A(1, 1);
    const double gamma = std::sqrt(0.5 * (p + r + std::sqrt((p - r) * (p - r) + 4.0 * q * q)));
    if (!(gamma > 0.0) || !std::isfinite(gamma)) return false;
    const cv::Matx22d S = A * (1.0 / gamma);
    // The depths (b0, b1) of the two axes making them unit and orthogonal.
    const double b0 = std::sqrt(std::max(0.0, 1.0 - S(0, 0) * S(0, 0) - S(1, 0) * S(1, 0)));
    double b1 = std::sqrt(std::max(0.0, 1.0 - S(0, 1) * S(0, 1) - S(1, 1) * S(1, 1)));
    if (S(0, 0) * S(0, 1) + S(1, 0) * S(1, 1) > 0.0) b1 = -b1;
    for (int k = 0; k < 2; ++k) {
        const double sign = k == 0 ? 1.0 : -1.0;
        const cv::Vec3d c1(S(0, 0), S(1, 0), sign * b0), c2(S(0, 1), S(1, 1), sign * b1), c3 = c1.cross(c2);
        R[k] = Rv * cv::Matx33d(c1[0], c2[0], c3[0], c1[1], c2[1], c3[1], c1[2], c2[2], c3[2]);
    }
    return true;
}

// The translation putting the plane's points `model` turned by R nearest the
// normalised image points `image`: linear least squares.
cv::Vec3d translationOf(const cv::Matx33d& R, const cv::Vec3d* model, const cv::Vec2d* image, int count) {
    cv::Matx33d A = cv::Matx33d::zeros();
    cv::Vec3d b = cv::Vec3d::all(0.0);
    for (int k = 0; k < count; ++k) {
        const cv::Vec3d p = R * model[k];
        const double u = image[k][0], v = image[k][1];
        // tx - u tz = u pz - px, ty - v tz = v pz - py.
        const cv::Vec3d ru(1.0, 0.0, -u), rv(0.0, 1.0, -v);
        A += ru * ru.t() + rv * rv.t();
        b += ru * (u * p[2] - p[0]) + rv * (v * p[2] - p[1]);
    }
    return A.solve(b, cv::DECOMP_CHOLESKY);
}

// The rotation and translation refined by Gauss-Newton steps to bring the plane's
// points `model` to `image` (pixels of `camera`).
void refinePose(const pymProjectivePose& camera, const cv::Vec3d* model, const cv::Vec2d* image, int count,
                cv::Matx33d& R, cv::Vec3d& t) {
    constexpr int kSteps = 4;
    const double fx = camera.Fx(), fy = camera.Fy(), cx = camera.Cx(), cy = camera.Cy();
    for (int step = 0; step < kSteps; ++step) {
        cv::Matx66d A = cv::Matx66d::zeros();
        cv::Vec6d b = cv::Vec6d::all(0.0);
        for (int k = 0; k < count; ++k) {
            const cv::Vec3d turned = R * model[k], P = turned + t;
            if (!(P[2] > 0.0)) return;
            const double iz = 1.0 / P[2];
            const double ru = image[k][0] - (fx * P[0] * iz + cx), rv = image[k][1] - (fy * P[1] * iz + cy);
            // d(u, v)/dP, and dP/d(w, t) = [-[turned]x | I] for the turn w applied before R.
            const double du[3] = {fx * iz, 0.0, -fx * P[0] * iz * iz}, dv[3] = {0.0, fy * iz, -fy * P[1] * iz * iz};
            const cv::Matx33d cross(0.0, turned[2], -turned[1], -turned[2], 0.0, turned[0], turned[1], -turned[0], 0.0);
            double ju[6], jv[6];
            for (int i = 0; i < 3; ++i) {
                ju[i] = du[0] * cross(0, i) + du[1] * cross(1, i) + du[2] * cross(2, i);
                jv[i] = dv[0] * cross(0, i) + dv[1] * cross(1, i) + dv[2] * cross(2, i);
                ju[3 + i] = du[i];
                jv[3 + i] = dv[i];
            }
            for (int i = 0; i < 6; ++i) {
                b[i] += ju[i] * ru + jv[i] * rv;
                for (int j = 0; j < 6; ++j) A(i, j) += ju[i] * ju[j] + jv[i] * jv[j];
            }
        }
        const cv::Vec6d d = A.solve(b, cv::DECOMP_CHOLESKY);
        if (!std::isfinite(d[0] + d[1] + d[2] + d[3] + d[4] + d[5])) return;
        // The turn (d0, d1, d2) as a rotation, by Rodrigues' formula.
        const cv::Vec3d w(d[0], d[1], d[2]);
        const double angle = cv::norm(w);
        cv::Matx33d turn = cv::Matx33d::eye();
        if (angle > 1e-12) {
            const cv::Vec3d a = w / angle;
            const cv::Matx33d K(0.0, -a[2], a[1], a[2], 0.0, -a[0], -a[1], a[0], 0.0);
            turn += std::sin(angle) * K + (1.0 - std::cos(angle)) * K * K;
        }
        R = turn * R;
        t += cv::Vec3d(d[3], d[4], d[5]);
    }
}

}  // namespace

void zeDOZ_PlaneAlignment::Begin(double cx, double cy, double half) {
    m_cx = cx;
    m_cy = cy;
    m_scale = half;
    m_samples.clear();
}

bool zeDOZ_PlaneAlignment::Prepare(size_t fewest, double flatSpread) {
    const double n = double(m_samples.size());
    if (m_samples.size() < fewest || m_samples.empty()) return false;
    double sum = 0.0, squares = 0.0;
    for (const Sample& sample : m_samples) {
        sum += sample.value;
        squares += double(sample.value) * sample.value;
    }
    const double mean = sum / n, spread = squares - n * mean * mean;
    if (!(spread > n * flatSpread * flatSpread)) return false;
    const double deviation = std::sqrt(spread / n);
    // The warp's derivatives in the normalised frame, on values of unit spread.
    const double s = m_scale, g = s / deviation;
    double sumD[8] = {}, sumDT[8] = {};
    for (Sample& sample : m_samples) {
        const double gx = sample.descent[0] * g, gy = sample.descent[1] * g;
        const double xn = (sample.x - m_cx) / s, yn = (sample.y - m_cy) / s, r = gx * xn + gy * yn;
        const double d[8] = {gx * xn, gx * yn, gx, gy * xn, gy * yn, gy, -xn * r, -yn * r};
        sample.value = float((sample.value - mean) / deviation);
        for (int i = 0; i < 8; ++i) {
            sample.descent[i] = float(d[i]);
            sumD[i] += d[i];
            sumDT[i] += d[i] * sample.value;
        }
    }
    // Taking the mean and the template's own direction out of each row makes the steps
    // blind to the frame's gain and offset.
    double meanD[8], alongT[8];
    for (int i = 0; i < 8; ++i) {
        meanD[i] = sumD[i] / n;
        alongT[i] = sumDT[i] / n;
    }
    double H[8][8] = {};
    for (Sample& sample : m_samples) {
        double d[8];
        for (int i = 0; i < 8; ++i) {
            d[i] = sample.descent[i] - meanD[i] - alongT[i] * sample.value;
            sample.descent[i] = float(d[i]);
        }
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j <= i; ++j) H[i][j] += d[i] * d[j];
    }
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j <= i; ++j) {
            double v = H[i][j];
            for (int k = 0; k < j; ++k) v -= m_cholesky[i][k] * m_cholesky[j][k];
            if (i == j) {
                if (!(v > 1e-9 * (H[i][i] + 1.0))) return false;
                m_cholesky[i][i] = std::sqrt(v);
            } else {
                m_cholesky[i][j] = v / m_cholesky[j][j];
            }
        }
    }
    return true;
}

bool zeDOZ_PlaneAlignment::measure(const cv::Mat& frame, const cv::Matx33d& W, double insideShare, double b[8]) {
    // Over the samples landing inside the frame: its values' sums, alone and with the
    // template's values and rows. The rows' sums over those landing outside (rare)
    // give theirs over those inside, which are zero over all.
    double sumI = 0.0, sumII = 0.0, sumIT = 0.0, sumT = 0.0, sumTT = 0.0;
    double crossI[8] = {}, outD[8] = {}, outDT[8] = {};
    size_t inside = 0;
    for (const Sample& sample : m_samples) {
        const double w = W(2, 0) * sample.x + W(2, 1) * sample.y + W(2, 2);
        const double u = (W(0, 0) * sample.x + W(0, 1) * sample.y + W(0, 2)) / w;
        const double v = (W(1, 0) * sample.x + W(1, 1) * sample.y + W(1, 2)) / w;
        if (!(w > 0.0 && u >= 0.0 && v >= 0.0 && u < frame.cols - 1 && v < frame.rows - 1)) {
            for (int i = 0; i < 8; ++i) {
                outD[i] += sample.descent[i];
                outDT[i] += sample.descent[i] * sample.value;
            }
            continue;
        }
        const int x0 = int(u), y0 = int(v);
        const float fx = float(u - x0), fy = float(v - y0);
        const uint8_t* r0 = frame.ptr<uint8_t>(y0) + x0;
        const uint8_t* r1 = frame.ptr<uint8_t>(y0 + 1) + x0;
        const float upper = float(r0[0]) + fx * (float(r0[1]) - float(r0[0]));
        const float lower = float(r1[0]) + fx * (float(r1[1]) - float(r1[0]));
        const double value = upper + fy * (lower - upper);
        sumI += value;
        sumII += value * value;
        sumIT += value * sample.value;
        sumT += sample.value;
        sumTT += double(sample.value) * sample.value;
        for (int i = 0; i < 8; ++i) crossI[i] += sample.descent[i] * value;
        ++inside;
    }
    m_score = 0.0;
    if (inside == 0 || double(inside) < insideShare * double(m_samples.size())) return false;
    const double n = double(inside), mean = sumI / n, varI = sumII / n - mean * mean;
    if (!(varI > kFlatFrame)) return false;
    const double varT = sumTT - sumT * sumT / n;
    if (varT > 0.0) m_score = (sumIT - sumI * sumT / n) / std::sqrt(n * varI * varT);
    // The frame's values brought to zero mean and unit spread, less the template's.
    const double scale = 1.0 / std::sqrt(varI);
    for (int i = 0; i < 8; ++i) b[i] = scale * (crossI[i] + mean * outD[i]) + outDT[i];
    return true;
}

bool zeDOZ_PlaneAlignment::Align(const cv::Mat& frame, int iterations, double settledStep, double insideShare,
                                 cv::Matx33d& warp) {
    const double s = m_scale;
    const cv::Matx33d toNormal(1.0 / s, 0.0, -m_cx / s, 0.0, 1.0 / s, -m_cy / s, 0.0, 0.0, 1.0);
    const cv::Matx33d fromNormal(s, 0.0, m_cx, 0.0, s, m_cy, 0.0, 0.0, 1.0);
    for (int iteration = 0;; ++iteration) {
        double b[8];
        if (!measure(frame, warp, insideShare, b)) return false;
        if (iteration == iterations) return true;
        double p[8];
        choleskySolve(m_cholesky, b, p);
        const cv::Matx33d step(1.0 + p[0], p[1], p[2], p[3], 1.0 + p[4], p[5], p[6], p[7], 1.0);
        // How far the step moves the template's corners, in template pixels.
        double moved = 0.0;
        for (const cv::Vec2d& corner : {cv::Vec2d(-1, -1), cv::Vec2d(1, -1), cv::Vec2d(1, 1), cv::Vec2d(-1, 1)})
            moved = std::max(moved, cv::norm(Applied(step, corner[0], corner[1]) - corner) * s);
        if (!std::isfinite(moved) || std::abs(cv::determinant(step)) < 1e-6) return false;
        warp = warp * fromNormal * step.inv() * toNormal;
        warp *= 1.0 / warp(2, 2);
        // A warp that folds the template or throws it off the frame has diverged.
        const cv::Vec2d middle = Applied(warp, m_cx, m_cy);
        if (!(warp(0, 0) * warp(1, 1) - warp(0, 1) * warp(1, 0) > 0.0) || !(std::abs(middle[0] - m_cx) < frame.cols) ||
            !(std::abs(middle[1] - m_cy) < frame.rows))
            return false;
        // The frame's values at the settled warp give its score.
        if (moved < settledStep) iterations = iteration + 1;
    }
}

cv::Matx33d zeDOZ_PlaneAlignment::CameraMatrix(const pymProjectivePose& camera) {
    return cv::Matx33d(camera.Fx(), 0.0, camera.Cx(), 0.0, camera.Fy(), camera.Cy(), 0.0, 0.0, 1.0);
}

cv::Matx33d zeDOZ_PlaneAlignment::PlaneToImage(const pymProjectivePose& camera, const cv::Matx33d& R,
                                               const cv::Vec3d& t) {
    return CameraMatrix(camera) * cv::Matx33d(R(0, 0), R(0, 1), t[0], R(1, 0), R(1, 1), t[1], R(2, 0), R(2, 1), t[2]);
}

cv::Matx33d zeDOZ_PlaneAlignment::PlaneToImage(const pymProjectivePose& pose) {
    return PlaneToImage(pose, cv::Matx33d(pose.Rotation()), cv::Vec3d(pose.Translation()));
}

bool zeDOZ_PlaneAlignment::PoseOf(const pymProjectivePose& predicted, const cv::Matx33d& H, double width,
                                  double height, double margin, pymProjectivePose& out) {
    // The plane's points the pose is fitted to: a grid over it.
    constexpr int kPoints = 9;
    const cv::Matx33d Kinv(1.0 / predicted.Fx(), 0.0, -predicted.Cx() / predicted.Fx(), 0.0, 1.0 / predicted.Fy(),
                           -predicted.Cy() / predicted.Fy(), 0.0, 0.0, 1.0);
    cv::Matx33d M = Kinv * H;
    if (!(std::abs(M(2, 2)) > 0.0)) return false;
    M *= 1.0 / M(2, 2);
    cv::Vec3d model[kPoints];
    cv::Vec2d image[kPoints], normal[kPoints];
    for (int k = 0; k < kPoints; ++k) {
        model[k] = cv::Vec3d((k % 3 - 1) * width / 2.0, (k / 3 - 1) * height / 2.0, 0.0);
        const cv::Vec3d q = M * cv::Vec3d(model[k][0], model[k][1], 1.0);
        if (!(q[2] > 0.0)) return false;
        normal[k] = cv::Vec2d(q[0] / q[2], q[1] / q[2]);
        image[k] = cv::Vec2d(predicted.Fx() * normal[k][0] + predicted.Cx(),
                             predicted.Fy() * normal[k][1] + predicted.Cy());
    }
    // The plane's origin and its normalised image's Jacobian there.
    const double u = M(0, 2), v = M(1, 2);
    const cv::Matx22d J(M(0, 0) - u * M(2, 0), M(0, 1) - u * M(2, 1), M(1, 0) - v * M(2, 0), M(1, 1) - v * M(2, 1));
    cv::Matx33d R[2];
    if (!planeRotations(u, v, J, R)) return false;
    // The two are told apart by their rotations as the homography gives them; the one
    // taken is then fitted to the grid.
    const cv::Matx33d expected(predicted.Rotation());
    const double turn[2] = {zeDOZ_PoseEvidence::AngleBetween(R[0], expected),
                            zeDOZ_PoseEvidence::AngleBetween(R[1], expected)};
    const int pick = turn[1] < turn[0] ? 1 : 0;
    if (turn[1 - pick] < turn[pick] + margin) return false;
    cv::Vec3d t = translationOf(R[pick], model, normal, kPoints);
    refinePose(predicted, model, image, kPoints, R[pick], t);
    if (!(t[2] > 0.0) || !std::isfinite(t[0] + t[1] + t[2])) return false;
    out.Assign(predicted);
    out.SetRotationTranslation(R[pick].val, t.val);
    return true;
}

}  // namespace ZE
