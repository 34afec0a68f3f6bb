#pragma once
// RANSAC of a camera pose over 2D-3D observations: four-observation samples, each
// fitted by the three-point solver (three pairs, the fourth choosing), scored by the
// squared reprojection distance against the inlier threshold (pixels squared). The
// inlier marks are kept in the observations. A sample whose model points are
// (nearly) collinear, or that gives no pose, is a failed fit that scores nothing.

#include "Tracker/DOZ/Minimizer/zeObservation2d3d.h"
#include "Tracker/DOZ/Minimizer/zeP3PSolver.h"
#include "Tracker/DOZ/Minimizer/zeRansac.h"

namespace ZE {

class zecPoseRansac : public zecRansac {
public:
    zecPoseRansac(double fx, double fy, double cx, double cy);

    // The observations of the next runs (not owned); sets the data count.
    void SetObservations(zecObservation2d3d* observations, int32_t count);
    // Whether a run found a pose, and that pose.
    bool HasPose() const { return m_hasBest; }
    const double* Rotation() const { return m_bestR; }
    const double* Translation() const { return m_bestT; }

    bool IsDegenerateSample() override;
    void FitModel() override;
    int32_t CountInliers() override;
    int32_t CountInliersAmongMarked() override;
    void SaveBestModel() override;
    void ClearInlierMarks() override;
    void MarkInliers() override;
    bool IsInlier(int32_t index) override;

private:
    bool isInlierOfModel(const zecObservation2d3d& observation) const;
    int32_t score(bool markedOnly);

    zecP3PSolver m_solver;
    double m_fx, m_fy, m_cx, m_cy;
    zecObservation2d3d* m_observations = nullptr;
    bool m_hasModel = false;
    double m_R[9] = {}, m_t[3] = {};
    bool m_hasBest = false;
    double m_bestR[9] = {}, m_bestT[3] = {};
};

}  // namespace ZE
