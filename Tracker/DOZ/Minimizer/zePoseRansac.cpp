/*
 * Supplies the data-dependent steps that the loops of zecRansac call: fit a pose to the drawn
 * sample, score it, save it, and set or read marks. The steps share the fitted pose m_R, m_t and
 * the flag m_hasModel, so FitModel must run before either count. SetObservations has to come
 * before a run, because the steps index the caller's array directly and write the inlier marks
 * into it.
 */
#include "Tracker/DOZ/Minimizer/zePoseRansac.h"

#include <cmath>
#include <cstring>

namespace ZE {

namespace {

zesImageModelPair pairOf(const zecObservation2d3d& o) { return {o.u, o.v, o.X, o.Y, o.Z}; }

bool collinear(const zecObservation2d3d& a, const zecObservation2d3d& b, const zecObservation2d3d& c) {
    const double e[3] = {b.X - a.X, b.Y - a.Y, b.Z - a.Z};
    const double f[3] = {c.X - a.X, c.Y - a.Y, c.Z - a.Z};
    const double cross[3] = {e[1] * f[2] - e[2] * f[1], e[2] * f[0] - e[0] * f[2], e[0] * f[1] - e[1] * f[0]};
    const double area2 = cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2];
    const double scale = (e[0] * e[0] + e[1] * e[1] + e[2] * e[2]) * (f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    // The ratio area2 / scale is the squared sine of the angle at a, so the test does not depend
    // on the units of the model. Edges (1,0,0) and (2,0,0) give 0 against 4e-20 and count as
    // collinear. The negated comparison also catches coincident points (0 > 0 is false) and NaN.
    return !(area2 > 1e-20 * scale);
}

}  // namespace

zecPoseRansac::zecPoseRansac(double fx, double fy, double cx, double cy)
    : m_solver(fx, fy, cx, cy), m_fx(fx), m_fy(fy), m_cx(cx), m_cy(cy) {
    SetSampleSize(4);
}

void zecPoseRansac::SetObservations(zecObservation2d3d* observations, int32_t count) {
    m_observations = observations;
    SetDataCount(count);
    m_hasBest = false;
}

bool zecPoseRansac::IsDegenerateSample() {
    const int32_t* s = Sample();
    return collinear(m_observations[s[0]], m_observations[s[1]], m_observations[s[2]]);
}

void zecPoseRansac::FitModel() {
    const int32_t* s = Sample();
    // The collinearity test comes first, so such a sample skips the solver. With m_hasModel false,
    // score ignores whatever m_R and m_t hold.
    m_hasModel = !IsDegenerateSample() &&
                 m_solver.Solve(m_R, m_t, pairOf(m_observations[s[0]]), pairOf(m_observations[s[1]]),
                                pairOf(m_observations[s[2]]), pairOf(m_observations[s[3]]));
}

bool zecPoseRansac::isInlierOfModel(const zecObservation2d3d& o) const {
    const double X = m_R[0] * o.X + m_R[1] * o.Y + m_R[2] * o.Z + m_t[0];
    const double Y = m_R[3] * o.X + m_R[4] * o.Y + m_R[5] * o.Z + m_t[1];
    const double Z = m_R[6] * o.X + m_R[7] * o.Y + m_R[8] * o.Z + m_t[2];
    // Rejects points at or behind the camera plane, and a NaN depth, before the divisions by Z.
    if (!(Z > 0.0)) return false;
    const double du = m_fx * X / Z + m_cx - o.u;
    const double dv = m_fy * Y / Z + m_cy - o.v;
    return du * du + dv * dv < InlierThreshold();
}

int32_t zecPoseRansac::score(bool markedOnly) {
    GrowCurrentLists();
    int32_t inliers = 0, outliers = 0;
    for (int32_t i = 0; i < DataCount(); ++i) {
        // A skipped observation enters neither list, so the two counts then add up to the number
        // of marked observations.
        if (markedOnly && !m_observations[i].inlier) continue;
        if (m_hasModel && isInlierOfModel(m_observations[i])) {
            CurrentInliers()[inliers++] = i;
        } else {
            CurrentOutliers()[outliers++] = i;
        }
    }
    SetCurrentOutlierCount(outliers);
    return inliers;
}

int32_t zecPoseRansac::CountInliers() { return score(false); }

int32_t zecPoseRansac::CountInliersAmongMarked() { return score(true); }

void zecPoseRansac::SaveBestModel() {
    std::memcpy(m_bestR, m_R, sizeof(m_R));
    std::memcpy(m_bestT, m_t, sizeof(m_t));
    m_hasBest = true;
}

void zecPoseRansac::ClearInlierMarks() {
    for (int32_t i = 0; i < DataCount(); ++i) m_observations[i].inlier = 0;
}

// Only sets marks; Run clears the old ones before its loop.
void zecPoseRansac::MarkInliers() {
    for (int32_t i = 0; i < BestInlierCount(); ++i) m_observations[BestInliers()[i]].inlier = 1;
}

bool zecPoseRansac::IsInlier(int32_t index) { return m_observations[index].inlier != 0; }

}  // namespace ZE
