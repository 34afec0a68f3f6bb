#pragma once
// The per-target pose refinement of the full tracker: it keeps the target's
// observation sets (current-view points, reference-view points, transfers from the
// reference image and their planes) and runs the robust Levenberg-Marquardt
// minimisation over them, reading the start pose from and writing the refined pose
// to pymProjectivePose objects (parameters: the pose's angle form, angles first).

#include <memory>
#include <vector>

#include "Tracker/DOZ/Config/zeTrackerSectionKeys.h"
#include "Tracker/DOZ/Minimizer/zeObservation2d3d.h"
#include "Tracker/DOZ/Minimizer/zePoseObservations.h"

namespace ZE {

class pymProjectivePose;
class zecDOZ_FeaturePointList;
class zecTrackingContext;

// A 2D-2D match between the reference and the current image, on a model-space plane
// (unit normal a, b, c and constant d).
struct zesTransferMatch {
    uint8_t flag = 0;
    double weight = 1.0;
    double u = 0.0, v = 0.0;  // current image
    double x = 0.0, y = 0.0;  // reference image
    double a = 0.0, b = 0.0, c = 0.0, d = 0.0;
    double X = 0.0, Y = 0.0, Z = 0.0;  // the reference point's model point
};

class zeDOZ_Minimization {
public:
    static constexpr int SET_CAPACITY = 2000;

    explicit zeDOZ_Minimization(const pymProjectivePose& pose);

    // New focal lengths (cx, cy stay), copied with the inverse into both problems.
    void SetFocal(double fx, double fy);
    // The target's MINIMIZATION settings.
    void Configure(const zesMinimizationKeys& settings);
    void Configure(const zecTrackingContext& context, int targetIndex);

    // Set 1 from the keyframe's points that lie on the model.
    void SetKeyframeObservations(const zecDOZ_FeaturePointList& keyframePoints);
    // Set 1 from the observations whose inlier flag is set.
    void SetPointObservations(const zecObservation2d3d* observations, int count);
    // Sets 3 and 4 from the flagged matches; set 2 from the first referenceCount
    // reference observations when the reference view is used (its count becomes the
    // count given).
    void SetFrameObservations(const zesTransferMatch* matches, int matchCount,
                              const zecObservation2d3d* referenceObservations, int referenceCount);
    // Sets 3 and 4 from the current points matched with a previous point that
    // lies on a plane (made of unit normal); set 2, when the reference view is
    // used, from the points on the model that are keyframe inliers.
    void SetPlaneObservations(const zecDOZ_FeaturePointList& matches, const zecDOZ_FeaturePointList& features);

    // Single-pose step over set 1 from the start pose, written to the current pose.
    void StepKeyframe(pymProjectivePose& current, const pymProjectivePose& start);
    // Two-pose step over set 3, the reference pose held.
    void Step1(pymProjectivePose& current, const pymProjectivePose& reference);
    // Two-pose step over sets 3, 2 (when the reference view is used) and 1, the reference pose held.
    void Step2(pymProjectivePose& current, const pymProjectivePose& reference);
    // Two-pose step over sets 3, 2 and 1 that may move both poses.
    void StepJoint(pymProjectivePose& current, pymProjectivePose& reference);

    void LogIntrinsics() const;
    void LogCurrentViewPoints() const;
    void LogReferenceViewPoints() const;
    void LogTransfers() const;
    void LogPlanes() const;

    int CurrentViewCount() const { return m_currentCount; }
    int ReferenceViewCount() const { return m_referenceCount; }
    int TransferCount() const { return m_transferCount; }
    const zesPointRecord* CurrentViewPoints() const { return m_currentPoints.data(); }
    const zesPointRecord* ReferenceViewPoints() const { return m_referencePoints.data(); }
    const zesTransferRecord* Transfers() const { return m_transfers.data(); }
    const zesPlaneRecord* Planes() const { return m_planes.data(); }
    bool UsesReferenceView() const { return m_useReferenceView; }

private:
    void setIntrinsics(double fx, double fy, double cx, double cy);
    void runTwoPoseStep(pymProjectivePose& current, const pymProjectivePose& reference, bool points,
                        bool referencePoints);
    static void logPoints(const std::vector<zesPointRecord>& points, int count);

    std::unique_ptr<PoseProblemConfig> m_singleConfig;
    std::unique_ptr<PoseProblemConfig> m_twoConfig;
    std::unique_ptr<LvLsqProblem> m_singleProblem;
    std::unique_ptr<LvLsqProblem> m_twoProblem;
    bool m_useReferenceView = true;
    int m_correlationWeighting = 0;
    bool m_lockTranslation = false;
    bool m_lockRoll = false;
    int m_currentCount = 0;
    int m_transferCount = 0;
    int m_referenceCount = 0;
    double m_K[9] = {};
    double m_keyframeTolerance = 20.0;
    double m_frameTolerance = 5.0;
    std::vector<zesPointRecord> m_currentPoints;
    std::vector<zesPointRecord> m_referencePoints;
    std::vector<zesTransferRecord> m_transfers;
    std::vector<zesPlaneRecord> m_planes;
};

}  // namespace ZE
