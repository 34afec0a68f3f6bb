/*
 * Turns scored matches between model points and image points into a map of the plane, first an
 * affine one by random sampling, then a homography. estimate_affine sorts the matches, copies
 * their level 0 positions into arrays for four-lane arithmetic and keeps the sampled map with the
 * most inliers, after improving promising ones by least squares. It leaves its result in the
 * inlier flags and m_bestAffine. refine_homography starts from both, so it must follow on the same
 * matches, while estimate_homography_linear needs only the flags; each writes m_homography.
 */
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
    // The derivatives by h0 to h7, first those of x, then those of y. The last two columns follow
    // from the quotient rule: for the identity map with u = 2 and v = 3, x changes by -4 per unit
    // of h6 and by -6 per unit of h7.
    const double rows[16] = {s * u, s * v, s,   0.0, 0.0,   0.0,   -x * s * u, -x * s * v,  //
                             0.0,   0.0,   0.0, s * u, s * v, s,   -y * s * u, -y * s * v};
    std::copy(rows, rows + 16, jacobian);
}

int32_t count_flagged(const point_match* matches, int32_t count) {
    int32_t inliers = 0;
    for (int32_t i = 0; i < count; ++i) inliers += matches[i].inlier ? 1 : 0;
    return inliers;
}

// The set bits of each four-bit mask.
constexpr int32_t kLaneCounts[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

// The thresholds of the local optimisation, in ransac_threshold.
constexpr float kLocalThresholdScales[] = {3.0f, 2.0f, 1.5f, 1.0f};

// The entries of an affine map in every lane: the operations of
// affine_transformation::transform_point and of the squared distance, in
// their order, four matches at a time.
struct affine_lanes {
    explicit affine_lanes(const affine_transformation& t)
        : a(cv::v_setall_f32(t.val[0])),
          b(cv::v_setall_f32(t.val[1])),
          c(cv::v_setall_f32(t.val[2])),
          d(cv::v_setall_f32(t.val[3])),
          e(cv::v_setall_f32(t.val[4])),
          f(cv::v_setall_f32(t.val[5])) {}

    // The lanes of the block at i that the map puts within the squared limit.
    uint32_t within(const std::vector<float>& modelX, const std::vector<float>& modelY, const std::vector<float>& seenX,
                    const std::vector<float>& seenY, size_t i, const cv::v_float32x4& limit) const {
        // Reads four floats from i on, so the arrays must be padded to whole blocks, as
        // gather_positions does.
        const cv::v_float32x4 u = cv::v_load(&modelX[i]), v = cv::v_load(&modelY[i]);
        const cv::v_float32x4 dx = a * u + b * v + c - cv::v_load(&seenX[i]);
        const cv::v_float32x4 dy = d * u + e * v + f - cv::v_load(&seenY[i]);
        // Bit k stands for match i + k. Comparisons with NaN are false, which keeps the padding
        // out of the mask.
        return uint32_t(cv::v_signmask(dx * dx + dy * dy < limit));
    }

    cv::v_float32x4 a, b, c, d, e, f;
};

// A linear part neither mirrored, nor too large or small, nor too narrow one way:
// with singular values s1 >= s2, s1 / s2 <= r is s1² + s2² <= (r + 1 / r) s1 s2.
bool plausible(const affine_transformation& t) {
    // det is s1 * s2 and squares is s1² + s2², so the singular values need not be computed. With r
    // = 2, the values 2 and 1 give 5 <= 2.5 * 2, just on the limit. A NaN in the linear part fails
    // the comparisons.
    const float det = t(0, 0) * t(1, 1) - t(0, 1) * t(1, 0);
    const float squares = t(0, 0) * t(0, 0) + t(0, 1) * t(0, 1) + t(1, 0) * t(1, 0) + t(1, 1) * t(1, 1);
    constexpr float kAnisotropy = planar_match_estimator::kMaxAffineAnisotropy;
    return det >= planar_match_estimator::kMinAffineDeterminant &&
           det <= planar_match_estimator::kMaxAffineDeterminant && squares <= (kAnisotropy + 1.0f / kAnisotropy) * det;
}

float squared_distance(cv::Point2f a, cv::Point2f b) {
    const cv::Point2f d = a - b;
    return d.dot(d);
}

}  // namespace

// Brings points of different pyramid levels to level 0, so that positions and thresholds share one
// scale.
cv::Point2f full_resolution(const keypoint& point) {
    const int32_t level = int32_t(point.scale);
    return {scaleBetweenLevels(point.u, level, 0), scaleBetweenLevels(point.v, level, 0)};
}

cv::Point2f full_resolution(const model_point& point) {
    const int32_t level = int32_t(point.level);
    return {scaleBetweenLevels(float(point.u), level, 0), scaleBetweenLevels(float(point.v), level, 0)};
}

// Eight parameters, h0 to h7; the ninth entry of the homography is fixed at 1.
planar_match_estimator::planar_match_estimator() : m_minimizer(8) {}

// Draws three different matches of sufficient score by retrying. count must be above zero, as the
// remainder is taken by it. The limit on draws holds for each of the three separately and ends the
// search when too few matches qualify.
bool planar_match_estimator::draw_sample(const point_match* matches, int32_t count, int32_t indices[3]) const {
    for (int32_t k = 0; k < 3; ++k) {
        int32_t draws = 0;
        for (;;) {
            if (++draws > kMaxDrawsPerSample) return false;
            const int32_t i = std::rand() % count;
            if (matches[i].score < min_match_score) continue;
            // A match drawn twice would leave two points, too few to determine an affine map.
            if ((k > 0 && i == indices[0]) || (k > 1 && i == indices[1])) continue;
            indices[k] = i;
            break;
        }
    }
    return true;
}

void planar_match_estimator::gather_positions(const point_match* matches, int32_t count) {
    constexpr size_t kBlock = cv::v_float32x4::nlanes;
    // Five matches take eight places, the last three NaN; these pass no distance test, so the
    // block loops need no separate tail.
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

bool planar_match_estimator::sample_affine(const int32_t indices[3], affine_transformation& t) const {
    float system[12];
    for (int32_t k = 0; k < 3; ++k) {
        const size_t i = size_t(indices[k]);
        const float row[4] = {m_modelX[i], m_modelY[i], m_seenX[i], m_seenY[i]};
        std::copy(row, row + 4, system + 4 * k);
    }
    // Rejects degenerate samples before the costlier count over all matches.
    return t.estimate(system) && plausible(t);
}

// Without matches it only counts, which is enough to compare candidates; with them it also sets
// the flags, and they must be in the order that gather_positions saw. An implausible map has zero
// inliers.
int32_t planar_match_estimator::affine_inliers(const affine_transformation& t, point_match* matches) const {
    if (!plausible(t)) {
        if (matches != nullptr) {
            for (int32_t i = 0; i < m_positionCount; ++i) matches[i].inlier = false;
        }
        return 0;
    }
    const affine_lanes lanes(t);
    const cv::v_float32x4 limit = cv::v_setall_f32(ransac_threshold * ransac_threshold);
    int32_t inliers = 0;
    for (size_t i = 0; i < m_modelX.size(); i += cv::v_float32x4::nlanes) {
        const uint32_t within = lanes.within(m_modelX, m_modelY, m_seenX, m_seenY, i, limit);
        // Mask 11, binary 1011, has lanes 0, 1 and 3 within the limit and adds 3.
        inliers += kLaneCounts[within];
        if (matches == nullptr) continue;
        // The bound on i + k keeps the padding lanes from writing past the last match.
        for (size_t k = 0; k < cv::v_float32x4::nlanes && i + k < size_t(m_positionCount); ++k) {
            matches[i + k].inlier = (within >> k & 1u) != 0;
        }
    }
    return inliers;
}

bool planar_match_estimator::fit_affine(const affine_transformation& from, float threshold,
                                        affine_transformation& to) const {
    // Copies the entries of from, so from and to may be the same object, as in optimise_locally.
    // to is written only on success.
    const affine_lanes lanes(from);
    const cv::v_float32x4 limit = cv::v_setall_f32(threshold * threshold);
    // Sums over the matches within the threshold, about the first one's positions.
    double origin[4] = {0.0, 0.0, 0.0, 0.0};
    double n = 0.0, su = 0.0, sv = 0.0, sx = 0.0, sy = 0.0, suu = 0.0, suv = 0.0, svv = 0.0;
    double sux = 0.0, svx = 0.0, suy = 0.0, svy = 0.0;
    for (size_t i = 0; i < m_modelX.size(); i += cv::v_float32x4::nlanes) {
        uint32_t within = lanes.within(m_modelX, m_modelY, m_seenX, m_seenY, i, limit);
        for (size_t k = i; within != 0; ++k, within >>= 1) {
            if ((within & 1u) == 0) continue;
            // Measuring from the first match keeps the sums small, so that taking off the means
            // later loses less precision.
            if (n == 0.0) {
                const double first[4] = {m_modelX[k], m_modelY[k], m_seenX[k], m_seenY[k]};
                std::copy(first, first + 4, origin);
            }
            const double u = m_modelX[k] - origin[0], v = m_modelY[k] - origin[1];
            const double x = m_seenX[k] - origin[2], y = m_seenY[k] - origin[3];
            n += 1.0;
            su += u;
            sv += v;
            sx += x;
            sy += y;
            suu += u * u;
            suv += u * v;
            svv += v * v;
            sux += u * x;
            svx += v * x;
            suy += u * y;
            svy += v * y;
        }
    }
    // Six unknowns need three matches, each giving two equations.
    if (n < 3.0) return false;
    // The normal equations of the linear part about the means, then the translation.
    const double mu = su / n, mv = sv / n, mx = sx / n, my = sy / n;
    // Turns the raw sums into sums about the means: u = 0, 2, 4 has suu = 20 and n * mu * mu = 12,
    // so cuu = 8.
    const double cuu = suu - n * mu * mu, cuv = suv - n * mu * mv, cvv = svv - n * mv * mv;
    const double cux = sux - n * mu * mx, cvx = svx - n * mv * mx, cuy = suy - n * mu * my, cvy = svy - n * mv * my;
    const double det = cuu * cvv - cuv * cuv;
    // Matches on or near one line make det vanish. Both sides grow alike with the scale of the
    // coordinates, so the test does not depend on it. The negated form also rejects NaN, and
    // coinciding points fail as 0 > 0.
    if (!(det > 1e-9 * (cuu + cvv) * (cuu + cvv))) return false;
    const double a = (cux * cvv - cvx * cuv) / det, b = (cvx * cuu - cux * cuv) / det;
    const double d = (cuy * cvv - cvy * cuv) / det, e = (cvy * cuu - cuy * cuv) / det;
    const double u0 = origin[0] + mu, v0 = origin[1] + mv;
    // The translation sends the mean model point to the mean seen point.
    const double entries[6] = {a, b, origin[2] + mx - a * u0 - b * v0, d, e, origin[3] + my - d * u0 - e * v0};
    for (int32_t k = 0; k < 6; ++k) to.val[k] = float(entries[k]);
    return true;
}

// Refits four times, each time from the previous fit, while the threshold falls from 3 times to 1
// times ransac_threshold; the wide start lets in matches that a map from three points narrowly
// misses. inliers must be the count of t. t changes only for strictly more inliers, so a failed or
// implausible fit leaves it alone.
int32_t planar_match_estimator::optimise_locally(affine_transformation& t, int32_t inliers) {
    m_fittedAffine = t;
    for (const float scale : kLocalThresholdScales) {
        if (!fit_affine(m_fittedAffine, ransac_threshold * scale, m_fittedAffine)) return inliers;
    }
    const int32_t fitted = affine_inliers(m_fittedAffine);
    if (fitted <= inliers) return inliers;
    t = m_fittedAffine;
    return fitted;
}

bool planar_match_estimator::estimate_affine(point_match* matches, int32_t count) {
    m_bestInlierCount = 0;
    bool found = false;
    // Equal scores keep the order of their camera points.
    std::sort(matches, matches + count, [](const point_match& a, const point_match& b) {
        return a.score != b.score ? a.score > b.score : a.image_point < b.image_point;
    });
    // Must follow the sort, since samples, positions and flags share the sorted index from here
    // on.
    gather_positions(matches, count);
    const double iterations = double(std::max(ransac_iterations, 1));
    // Fewer than three matches cannot be sampled.
    for (int32_t iteration = 0; count >= 3 && iteration < ransac_iterations; ++iteration) {
        // The drawn matches grow with the cube of the progress: the first half
        // of the samples come from kFirstDrawn and an eighth of the matches at most.
        const double progress = double(iteration) / iterations;
        // With 400 matches, half the iterations add 400 * 0.125 = 50 to kFirstDrawn. Thanks to the
        // sort, early samples come from the best scores.
        const int32_t drawn = std::min(count, kFirstDrawn + int32_t(double(count) * progress * progress * progress));
        int32_t sample[3];
        // Once the drawn range reaches matches below min_match_score, widening it adds only more
        // of them. A failed draw therefore ends the sampling, and the best map so far stands.
        if (!draw_sample(matches, drawn, sample)) break;
        if (!sample_affine(sample, m_candidateAffine)) continue;
        int32_t inliers = affine_inliers(m_candidateAffine);
        // Four refits and a recount are spent only on candidates with enough support.
        if (inliers >= kLocallyOptimisedInliers) inliers = optimise_locally(m_candidateAffine, inliers);
        // Of equal counts the earlier map stays, and a map without inliers is not kept.
        if (inliers > m_bestInlierCount) {
            m_bestInlierCount = inliers;
            m_bestAffine = m_candidateAffine;
            found = true;
            if (m_bestInlierCount > ransac_stop_inliers) {
                // Candidates were only counted so far, so the winner's flags have to be set before
                // returning.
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
    // The flags and m_bestAffine stay set even when the count does not exceed min_inliers and the
    // result is false.
    m_bestInlierCount = affine_inliers(m_bestAffine, matches);
    return m_bestInlierCount > min_inliers;
}

void planar_match_estimator::observe(cv::Point2f model, cv::Point2f seen) {
    const double data[2] = {model.x, model.y}, measured[2] = {seen.x, seen.y};
    m_minimizer.add_observation_nn_2_2(&project_through_homography, data, measured);
}

// Works on the observations added before the call. The last entry is set to 1, the scale that
// project_through_homography assumes.
void planar_match_estimator::minimise_from(const double start[8]) {
    m_minimizer.minimize_using_levenberg_marquardt_from(start);
    const double* h = m_minimizer.state();
    for (int32_t k = 0; k < 8; ++k) m_homography.val[k] = float(h[k]);
    m_homography.val[8] = 1.0f;
}

// With addObservations set, the inliers also go to the minimiser, which the caller must empty
// first, or earlier ones would count again.
int32_t planar_match_estimator::flag_homography_inliers(point_match* matches, int32_t count, bool addObservations) {
    const float limit = refine_threshold * refine_threshold;
    int32_t inliers = 0;
    for (int32_t i = 0; i < count; ++i) {
        point_match& m = matches[i];
        const cv::Point2f model = full_resolution(*m.model);
        const cv::Point2f seen = full_resolution(*m.image_point);
        cv::Point2f projected;
        // projected is read only if transform_point succeeds; a point it cannot map is no inlier.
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
    // The affine map written as a homography: its two rows, then h6 = h7 = 0 for no perspective.
    const double start[8] = {a(0, 0), a(0, 1), a(0, 2), a(1, 0), a(1, 1), a(1, 2), 0.0, 0.0};
    minimise_from(start);
    m_minimizer.remove_all_observations();

    // Each pass that minimises does so over the inliers it has just selected.
    for (int32_t pass = 0; pass < refine_passes; ++pass) {
        // The last pass only selects, so the flags and the count belong to the final homography.
        // With refine_passes = 3, passes 0 and 1 may minimise and pass 2 does not.
        const bool minimises = pass + 1 < refine_passes;
        m_minimizer.remove_all_observations();
        inliers = flag_homography_inliers(matches, count, minimises);
        // With too few inliers the homography stays as it is, and the next pass selects the same
        // matches.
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
    // The announced number must equal the add_match calls below; both follow the same flags, at
    // least ten of them set.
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
