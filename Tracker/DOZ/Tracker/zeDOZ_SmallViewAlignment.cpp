#include "Tracker/DOZ/Tracker/zeDOZ_SmallViewAlignment.h"

#include <algorithm>
#include <cmath>

#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/DOZ/Tracker/zeDOZ_PictureView.h"
#include "Tracker/DOZ/Tracker/zeDOZ_PoseEvidence.h"

namespace ZE {

namespace {

cv::Matx33d planeToImage(const pymProjectivePose& pose) {
    const cv::Matx33d R(pose.Rotation());
    const double* t = pose.Translation();
    const cv::Matx33d K(pose.Fx(), 0.0, pose.Cx(), 0.0, pose.Fy(), pose.Cy(), 0.0, 0.0, 1.0);
    return K * cv::Matx33d(R(0, 0), R(0, 1), t[0], R(1, 0), R(1, 1), t[1], R(2, 0), R(2, 1), t[2]);
}

}  // namespace

bool zeDOZ_SmallViewAlignment::prepare(const cv::Mat& view, const cv::Mat& mask, const cv::Rect& box) {
    // Fewer template pixels than this and the plane is too small to align.
    constexpr size_t kFewestSamples = 200;
    const double half = std::max(box.width, box.height) / 2.0;
    const double cx = box.x + box.width / 2.0, cy = box.y + box.height / 2.0;
    m_toNormal = cv::Matx33d(1.0 / half, 0.0, -cx / half, 0.0, 1.0 / half, -cy / half, 0.0, 0.0, 1.0);
    m_samples.clear();
    double sum = 0.0, squares = 0.0;
    for (int y = box.y + 1; y < box.y + box.height - 1; ++y) {
        const uint8_t* row = view.ptr<uint8_t>(y);
        const uint8_t* above = view.ptr<uint8_t>(y - 1);
        const uint8_t* below = view.ptr<uint8_t>(y + 1);
        const uint8_t* inside = mask.ptr<uint8_t>(y);
        for (int x = box.x + 1; x < box.x + box.width - 1; ++x) {
            if (inside[x] == 0) continue;
            Sample s;
            s.x = float((x - cx) / half);
            s.y = float((y - cy) / half);
            s.value = row[x];
            // Gradients per normalised unit.
            s.descent[0] = float(0.5 * (row[x + 1] - row[x - 1]) * half);
            s.descent[1] = float(0.5 * (below[x] - above[x]) * half);
            sum += s.value;
            squares += double(s.value) * s.value;
            m_samples.push_back(s);
        }
    }
    const double n = double(m_samples.size());
    if (m_samples.size() < kFewestSamples) return false;
    const double mean = sum / n, deviation = std::sqrt(std::max(squares / n - mean * mean, 0.0));
    if (!(deviation > 1.0)) return false;
    m_hessian = cv::Matx<double, 8, 8>::zeros();
    for (Sample& s : m_samples) {
        const double gx = s.descent[0] / deviation, gy = s.descent[1] / deviation;
        const double x = s.x, y = s.y, radial = gx * x + gy * y;
        const double d[8] = {gx * x, gx * y, gx, gy * x, gy * y, gy, -x * radial, -y * radial};
        for (int i = 0; i < 8; ++i) {
            s.descent[i] = float(d[i]);
            for (int j = 0; j <= i; ++j) m_hessian(i, j) += d[i] * d[j];
        }
        s.value = float((s.value - mean) / deviation);
    }
    for (int i = 0; i < 8; ++i)
        for (int j = i + 1; j < 8; ++j) m_hessian(i, j) = m_hessian(j, i);
    return true;
}

bool zeDOZ_SmallViewAlignment::iterate(const cv::Mat& frame) {
    constexpr int kIterations = 30;
    // A step below this (normalised units, about a hundredth of a pixel) has converged.
    constexpr double kConverged = 1e-4;
    // Template pixels that must land inside the frame.
    constexpr double kInsideShare = 0.9;
    const cv::Matx33d toFrame = m_toNormal.inv();
    m_warp = cv::Matx33d::eye();
    const double n = double(m_samples.size());
    for (int iteration = 0; iteration < kIterations; ++iteration) {
        const cv::Matx33d H = toFrame * m_warp;
        // Over the samples that land inside the frame: the frame's bilinear values, their
        // mean and spread, and their sums with the template's values and descent images.
        double sum = 0.0, squares = 0.0, matched = 0.0, values = 0.0;
        double cross[8] = {0, 0, 0, 0, 0, 0, 0, 0}, descent[8] = {0, 0, 0, 0, 0, 0, 0, 0},
               own[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        int inside = 0;
        for (const Sample& s : m_samples) {
            const double w = H(2, 0) * s.x + H(2, 1) * s.y + H(2, 2);
            const double u = (H(0, 0) * s.x + H(0, 1) * s.y + H(0, 2)) / w;
            const double v = (H(1, 0) * s.x + H(1, 1) * s.y + H(1, 2)) / w;
            if (!(w > 0.0 && u >= 0.0 && v >= 0.0 && u < frame.cols - 1 && v < frame.rows - 1)) continue;
            const int x0 = int(u), y0 = int(v);
            const double fx = u - x0, fy = v - y0;
            const uint8_t* r0 = frame.ptr<uint8_t>(y0) + x0;
            const uint8_t* r1 = frame.ptr<uint8_t>(y0 + 1) + x0;
            const double value =
                (1.0 - fy) * ((1.0 - fx) * r0[0] + fx * r0[1]) + fy * ((1.0 - fx) * r1[0] + fx * r1[1]);
            sum += value;
            squares += value * value;
            matched += value * s.value;
            values += s.value;
            for (int i = 0; i < 8; ++i) {
                cross[i] += value * s.descent[i];
                descent[i] += s.descent[i];
                own[i] += s.value * s.descent[i];
            }
            ++inside;
        }
        if (inside < kInsideShare * n) return false;
        const double mean = sum / inside, variance = squares / inside - mean * mean;
        if (!(variance > 1.0)) return false;
        const double scale = 1.0 / std::sqrt(variance);
        // The residual: the frame's values brought to zero mean and unit spread, less the template's.
        cv::Vec<double, 8> b;
        for (int i = 0; i < 8; ++i) b[i] = scale * (cross[i] - mean * descent[i]) - own[i];
        m_score = scale * (matched - mean * values) / inside;
        const cv::Vec<double, 8> step = m_hessian.solve(b, cv::DECOMP_CHOLESKY);
        if (!std::isfinite(step.dot(step))) return false;
        const cv::Matx33d increment(1.0 + step[0], step[1], step[2], step[3], 1.0 + step[4], step[5], step[6], step[7],
                                    1.0);
        m_warp = m_warp * increment.inv();
        m_warp *= 1.0 / m_warp(2, 2);
        if (cv::norm(step) < kConverged) return true;
    }
    return true;
}

bool zeDOZ_SmallViewAlignment::Align(zeDOZ_PictureView& view, const pymProjectivePose& predicted,
                                     const cv::Mat& frame, pymProjectivePose& out) {
    // The side of the grid of plane points the pose is solved from.
    constexpr int kGrid = 5;
    // The other solution must lie this much farther (degrees) from the prediction.
    constexpr double kClearMargin = 10.0;
    m_score = 0.0;
    if (frame.empty() || frame.type() != CV_8UC1 || !view.Render(predicted) || view.View().size() != frame.size())
        return false;
    if (!prepare(view.View(), view.Mask(), view.Box()) || !iterate(frame) || !(m_score >= kMinimumScore)) return false;
    const cv::Matx33d aligned = m_toNormal.inv() * m_warp * m_toNormal * planeToImage(predicted);
    zecObservation2d3d points[kGrid * kGrid];
    for (int j = 0; j < kGrid; ++j) {
        for (int i = 0; i < kGrid; ++i) {
            zecObservation2d3d& o = points[j * kGrid + i];
            o.X = (i / double(kGrid - 1) - 0.5) * 0.8 * view.PlaneWidth();
            o.Y = (j / double(kGrid - 1) - 0.5) * 0.8 * view.PlaneHeight();
            o.Z = 0.0;
            const cv::Vec3d q = aligned * cv::Vec3d(o.X, o.Y, 1.0);
            if (!(q[2] > 0.0)) return false;
            o.u = q[0] / q[2];
            o.v = q[1] / q[2];
        }
    }
    zesDOZ_PlanarSolution solutions[2];
    const int found = zeDOZ_PoseEvidence::PlanarSolutions(predicted, points, kGrid * kGrid, solutions);
    if (found == 0) return false;
    const cv::Matx33d expected(predicted.Rotation());
    double turn[2] = {0.0, 180.0};
    for (int k = 0; k < found; ++k) turn[k] = zeDOZ_PoseEvidence::AngleBetween(solutions[k].R, expected);
    const int pick = found == 2 && turn[1] < turn[0] ? 1 : 0;
    if (turn[1 - pick] < turn[pick] + kClearMargin) return false;
    out.Assign(predicted);
    out.SetRotationTranslation(solutions[pick].R.val, solutions[pick].t.val);
    return true;
}

}  // namespace ZE
