#include "Tracker/Common/Viewsets/planar_match_estimator.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include <opencv2/core/hal/intrin.hpp>

#include "Tracker/ImageProcessing/zeImagePyramid.h"

namespace ZE {

namespace {

// data (u, v) of the model, state h0..h7: the point seen through the homography.
void project_through_homography(const double* h, const double* data, int, double* values, double* jacobian,
                                void**) {
    const double u = data[0], v = data[1];
    const double s = 1.0 / (h[6] * u + h[7] * v + 1.0);
    const double x = s * (h[0] * u + h[1] * v + h[2]);
    const double y = s * (h[3] * u + h[4] * v + h[5]);
    values[0] = x;
    values[1] = y;
    if (jacobian == nullptr) return;
    const double rows[16] = {s * u, s * v, s,   0.0, 0.0,   0.0,   -x * s * u, -x * s * v,  //
                             0.0,   0.0,   0.0, s * u, s * v, s,   -y * s * u, -y * s * v};
    std::copy(rows, rows + 16, jacobian);
}

int32_t count_flagged(const point_match* matches, int32_t count) {
    int32_t inliers = 0;
    for (int32_t i = 0; i < count; ++i) inliers += matches[i].inlier ? 1 : 0;
    return inliers;
}

float squared_distance(cv::Point2f a, cv::Point2f b) {
    const cv::Point2f d = a - b;
    return d.dot(d);
}

}  // namespace

cv::Point2f full_resolution(const keypoint& point) {
    const int32_t level = int32_t(point.scale);
    return {scaleBetweenLevels(point.u, level, 0), scaleBetweenLevels(point.v, level, 0)};
}

cv::Point2f full_resolution(const model_point& point) {
    const int32_t level = int32_t(point.level);
    return {scaleBetweenLevels(float(point.u), level, 0), scaleBetweenLevels(float(point.v), level, 0)};
}

planar_match_estimator::planar_match_estimator() : m_minimizer(8) {}

bool planar_match_estimator::draw_sample(const point_match* matches, int32_t count, int32_t indices[3]) const {
    for (int32_t k = 0; k < 3; ++k) {
        int32_t draws = 0;
        for (;;) {
            if (++draws > kMaxDrawsPerSample) return false;
            const int32_t i = std::rand() % count;
            if (matches[i].score < min_match_score) continue;
            if ((k > 0 && i == indices[0]) || (k > 1 && i == indices[1])) continue;
            indices[k] = i;
            break;
        }
    }
    return true;
}

void planar_match_estimator::gather_positions(const point_match* matches, int32_t count) {
    constexpr size_t kBlock = cv::v_float32x4::nlanes;
    const size_t padded = (size_t(count) + kBlock - 1) / kBlock * kBlock;
    const float none = std::numeric_limits<float>::quiet_NaN();
    for (std::vector<float>* coordinate : {&m_modelX, &m_modelY, &m_seenX, &m_seenY}) coordinate->assign(padded, none);
    for (int32_t i = 0; i < count; ++i) {
        const cv::Point2f model = full_resolution(*matches[i].model);
        const cv::Point2f seen = full_resolution(*matches[i].image_point);
        m_modelX[size_t(i)] = model.x;
        m_modelY[size_t(i)] = model.y;
        m_seenX[size_t(i)] = seen.x;
        m_seenY[size_t(i)] = seen.y;
    }
    m_positionCount = count;
}

int32_t planar_match_estimator::affine_inliers(const affine_transformation& t, point_match* matches) const {
    const float det = t(0, 0) * t(1, 1) - t(0, 1) * t(1, 0);
    if (!(det >= 0.0f && det <= kMaxAffineDeterminant)) {
        if (matches != nullptr) {
            for (int32_t i = 0; i < m_positionCount; ++i) matches[i].inlier = false;
        }
        return 0;
    }
    // The operations of affine_transformation::transform_point and of the
    // squared distance, in their order, four matches at a time.
    const cv::v_float32x4 a = cv::v_setall_f32(t.val[0]), b = cv::v_setall_f32(t.val[1]), c = cv::v_setall_f32(t.val[2]);
    const cv::v_float32x4 d = cv::v_setall_f32(t.val[3]), e = cv::v_setall_f32(t.val[4]), f = cv::v_setall_f32(t.val[5]);
    const cv::v_float32x4 limit = cv::v_setall_f32(ransac_threshold * ransac_threshold);
    int32_t inliers = 0;
    for (size_t i = 0; i < m_modelX.size(); i += cv::v_float32x4::nlanes) {
        const cv::v_float32x4 u = cv::v_load(&m_modelX[i]), v = cv::v_load(&m_modelY[i]);
        const cv::v_float32x4 dx = a * u + b * v + c - cv::v_load(&m_seenX[i]);
        const cv::v_float32x4 dy = d * u + e * v + f - cv::v_load(&m_seenY[i]);
        const uint32_t within = uint32_t(cv::v_signmask(dx * dx + dy * dy < limit));
        inliers += __builtin_popcount(within);
        if (matches == nullptr) continue;
        for (size_t k = 0; k < cv::v_float32x4::nlanes && i + k < size_t(m_positionCount); ++k) {
            matches[i + k].inlier = (within >> k & 1u) != 0;
        }
    }
    return inliers;
}

bool planar_match_estimator::estimate_affine(point_match* matches, int32_t count) {
    m_bestInlierCount = 0;
    bool found = false;
    // Equal scores keep the order of their camera points.
    std::sort(matches, matches + count, [](const point_match& a, const point_match& b) {
        return a.score != b.score ? a.score > b.score : a.image_point < b.image_point;
    });
    gather_positions(matches, count);
    // Fewer than three matches cannot be sampled.
    for (int32_t iteration = 0; count >= 3 && iteration < ransac_iterations; ++iteration) {
        int32_t sample[3];
        const int32_t drawn = std::min(count, kFirstDrawn + (count * iteration) / std::max(ransac_iterations, 1));
        if (!draw_sample(matches, drawn, sample)) break;
        float system[12];
        for (int32_t k = 0; k < 3; ++k) {
            const size_t i = size_t(sample[k]);
            const float row[4] = {m_modelX[i], m_modelY[i], m_seenX[i], m_seenY[i]};
            std::copy(row, row + 4, system + 4 * k);
        }
        if (!m_candidateAffine.estimate(system)) continue;
        const int32_t inliers = affine_inliers(m_candidateAffine);
        if (inliers > m_bestInlierCount) {
            m_bestInlierCount = inliers;
            m_bestAffine = m_candidateAffine;
            found = true;
            if (m_bestInlierCount > ransac_stop_inliers) {
                affine_inliers(m_bestAffine, matches);
                return true;
            }
        }
    }
    if (!found) {
        // No map of this run: the best one of an earlier run must not count.
        for (int32_t i = 0; i < count; ++i) matches[i].inlier = false;
        return false;
    }
    m_bestInlierCount = affine_inliers(m_bestAffine, matches);
    return m_bestInlierCount > min_inliers;
}

void planar_match_estimator::observe(cv::Point2f model, cv::Point2f seen) {
    const double data[2] = {model.x, model.y}, measured[2] = {seen.x, seen.y};
    m_minimizer.add_observation_nn_2_2(&project_through_homography, data, measured);
}

void planar_match_estimator::minimise_from(const double start[8]) {
    m_minimizer.minimize_using_levenberg_marquardt_from(start);
    const double* h = m_minimizer.state();
    for (int32_t k = 0; k < 8; ++k) m_homography.val[k] = float(h[k]);
    m_homography.val[8] = 1.0f;
}

int32_t planar_match_estimator::flag_homography_inliers(point_match* matches, int32_t count, bool addObservations) {
    const float limit = refine_threshold * refine_threshold;
    int32_t inliers = 0;
    for (int32_t i = 0; i < count; ++i) {
        point_match& m = matches[i];
        const cv::Point2f model = full_resolution(*m.model);
        const cv::Point2f seen = full_resolution(*m.image_point);
        cv::Point2f projected;
        m.inlier = m_homography.transform_point(model.x, model.y, projected.x, projected.y) &&
                   squared_distance(projected, seen) < limit;
        if (!m.inlier) continue;
        ++inliers;
        if (addObservations) observe(model, seen);
    }
    return inliers;
}

bool planar_match_estimator::refine_homography(point_match* matches, int32_t count) {
    int32_t inliers = count_flagged(matches, count);
    if (inliers < min_inliers) return false;

    m_minimizer.remove_all_observations();
    for (int32_t i = 0; i < count; ++i)
        if (matches[i].inlier) observe(full_resolution(*matches[i].model), full_resolution(*matches[i].image_point));
    const affine_transformation& a = m_bestAffine;
    const double start[8] = {a(0, 0), a(0, 1), a(0, 2), a(1, 0), a(1, 1), a(1, 2), 0.0, 0.0};
    minimise_from(start);
    m_minimizer.remove_all_observations();

    // Each pass that minimises does so over the inliers it has just selected.
    for (int32_t pass = 0; pass < refine_passes; ++pass) {
        const bool minimises = pass + 1 < refine_passes;
        m_minimizer.remove_all_observations();
        inliers = flag_homography_inliers(matches, count, minimises);
        if (minimises && inliers > min_refined_inliers) {
            double current[8];
            for (int32_t k = 0; k < 8; ++k) current[k] = m_homography.val[k];
            minimise_from(current);
        }
    }
    m_minimizer.remove_all_observations();
    return inliers >= min_refined_inliers;
}

bool planar_match_estimator::estimate_homography_linear(const point_match* matches, int32_t count) {
    const int32_t inliers = count_flagged(matches, count);
    if (inliers <= 9) return false;
    m_homography.set_match_number(inliers);
    for (int32_t i = 0; i < count; ++i) {
        if (!matches[i].inlier) continue;
        const cv::Point2f model = full_resolution(*matches[i].model);
        const cv::Point2f seen = full_resolution(*matches[i].image_point);
        m_homography.add_match(model.x, model.y, seen.x, seen.y);
    }
    return m_homography.estimate_linear_method();
}

}  // namespace ZE
