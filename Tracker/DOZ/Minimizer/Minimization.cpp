/*
 * Refines a target's pose from stored observation sets. The Set... methods pack usable
 * observations into fixed arrays with a count, and the Step methods copy start poses into a
 * problem's parameters, load the sets, run the minimiser and write the refined values back. One
 * problem holds a single pose (six parameters), the other a reference pose followed by the current
 * pose (twelve). Configure has to come before the Set... methods, because they read the weighting
 * and reference-view settings while filling the arrays.
 */
#include "Tracker/DOZ/Minimizer/Minimization.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Coeur/Base/zeLogSink.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/DOZ/Tracker/zeDOZ_FeaturePoint.h"

namespace ZE {

namespace {

// Each pose takes six parameters: angles at 0 to 2, translation at 3 to 5. The lock indices in the
// Step methods depend on this order, so change them together.
void startValues(const pymProjectivePose& pose, double* parameters) {
    double t[3], a[3];
    pose.GetPoseAsAngles(t, a);
    std::memcpy(parameters, a, sizeof(a));
    std::memcpy(parameters + 3, t, sizeof(t));
}

// SetPoseFromAngles takes the translation first, so the two halves of the parameter block swap
// places here.
void writePose(pymProjectivePose& pose, const double* p) { pose.SetPoseFromAngles(p[3], p[4], p[5], p[0], p[1], p[2]); }

void lock(LvLsqProblem* problem, int first, int count) {
    for (int i = first; i < first + count; ++i) problem->parameters->locks[i] = 1;
}

// An image position and its model point.
void pointAt(zesPointRecord& record, double u, double v, double X, double Y, double Z) {
    record.u = u;
    record.v = v;
    record.spare[0] = record.spare[1] = 0.0;
    record.X = X;
    record.Y = Y;
    record.Z = Z;
    record.one = 1.0;
}

// Without takeWeight the record's weight field is not written at all.
void pointFrom(zesPointRecord& record, const zecObservation2d3d& o, bool takeWeight) {
    pointAt(record, o.u, o.v, o.X, o.Y, o.Z);
    if (takeWeight) record.weight = o.weight;
}

// The point's image position and model point.
void pointFrom(zesPointRecord& record, const zecDOZ_FeaturePoint& p, bool takeWeight) {
    pointAt(record, p.x, p.y, p.X, p.Y, p.Z);
    if (takeWeight) record.weight = p.weight;
}

// The point's plane made of unit normal; false when it lies on none.
bool unitPlane(const zecDOZ_FeaturePoint& p, zesPlaneRecord& plane) {
    // The first component alone carries the mark for a point without a plane, so it is tested
    // before any arithmetic on the normal.
    if (p.planeNormal[0] == kNoPlaneNormal) return false;
    const double length =
        std::sqrt(p.planeNormal[0] * p.planeNormal[0] + p.planeNormal[1] * p.planeNormal[1] +
                  p.planeNormal[2] * p.planeNormal[2]);
    // Written as a negated comparison so that a NaN length is refused along with zero.
    if (!(length > 0.0)) return false;
    // The constant is divided as well, which keeps the plane the same: normal (0, 0, 2) with
    // constant 6 becomes (0, 0, 1) with constant 3.
    plane = {p.planeNormal[0] / length, p.planeNormal[1] / length, p.planeNormal[2] / length,
             p.planeConstant / length};
    return true;
}

}  // namespace

// The four arrays get their full size here and are not resized later; the counts tell how many
// leading records are in use.
zeDOZ_Minimization::zeDOZ_Minimization(const pymProjectivePose& pose)
    : m_currentPoints(SET_CAPACITY), m_referencePoints(SET_CAPACITY), m_transfers(SET_CAPACITY),
      m_planes(SET_CAPACITY) {
    // Must run before the two configs are created, since both are built from m_K.
    setIntrinsics(pose.Fx(), pose.Fy(), pose.Cx(), pose.Cy());
    m_singleConfig = CreatePoseProblemConfig(m_K, 1, SET_CAPACITY);
    m_twoConfig = CreatePoseProblemConfig(m_K, 2, SET_CAPACITY);
    m_singleProblem = CreatePoseProblem(*m_singleConfig, SET_CAPACITY, SET_CAPACITY);
    m_twoProblem = CreatePoseProblem(*m_twoConfig, SET_CAPACITY, SET_CAPACITY);
}

// Row-major layout: cx sits at index 2 and cy at index 5, which is where SetFocal reads them back.
void zeDOZ_Minimization::setIntrinsics(double fx, double fy, double cx, double cy) {
    const double K[9] = {fx, 0.0, cx, 0.0, fy, cy, 0.0, 0.0, 1.0};
    std::memcpy(m_K, K, sizeof(K));
}

void zeDOZ_Minimization::SetFocal(double fx, double fy) {
    setIntrinsics(fx, fy, m_K[2], m_K[5]);
    // Each config has its own K and inverse. Both must be renewed together, or the steps would
    // work with mixed focal lengths.
    for (PoseProblemConfig* config : {m_singleConfig.get(), m_twoConfig.get()}) {
        std::memcpy(config->K, m_K, sizeof(m_K));
        InvMat(config->K, config->Kinverse, 3);
    }
}

void zeDOZ_Minimization::Configure(const zesMinimizationKeys& settings) {
    // Method 5 is the one value that turns the reference view off; Step2 then passes no reference
    // points.
    m_useReferenceView = settings.TrackingMethod != 5;
    m_correlationWeighting = settings.UseWeightOnCorrelations;
    m_lockTranslation = settings.LockXYZ;
    m_lockRoll = settings.LockRoll;
    for (PoseProblemConfig* config : {m_singleConfig.get(), m_twoConfig.get()}) {
        config->iterationLimit = settings.NbIterations;
        config->reweightPasses = settings.UseWeightIterations;
        config->tolerance = settings.ToleranceThreshold;
    }
    // The keyframe tolerance serves the single-pose step, the frame tolerance the two-pose steps.
    m_keyframeTolerance = settings.ErrorTolKF;
    m_frameTolerance = settings.ErrorTolPF;
}

void zeDOZ_Minimization::Configure(const zecTrackingContext& context, int targetIndex) {
    Configure(context.GetMultiTargetConfig()->GetTarget(targetIndex)->GetMinimizationConfig()->record());
}

void zeDOZ_Minimization::SetKeyframeObservations(const zecDOZ_FeaturePointList& keyframePoints) {
    const bool takeWeight = m_correlationWeighting > 0;
    int written = 0;
    for (int i = 0; i < keyframePoints.Count() && written < SET_CAPACITY; ++i) {
        // Valid points are packed without gaps: valid, invalid, valid fills records 0 and 1 and
        // gives a count of 2. Points beyond SET_CAPACITY are dropped.
        if (keyframePoints[i].valid) pointFrom(m_currentPoints[written++], keyframePoints[i], takeWeight);
    }
    m_currentCount = written;
}

// Fills the same array as SetKeyframeObservations, so the later of the two calls decides what the
// steps see.
void zeDOZ_Minimization::SetPointObservations(const zecObservation2d3d* observations, int count) {
    int written = 0;
    for (int i = 0; i < count && written < SET_CAPACITY; ++i) {
        if (!observations[i].inlier) continue;
        pointFrom(m_currentPoints[written++], observations[i], m_correlationWeighting > 0);
    }
    m_currentCount = written;
}

void zeDOZ_Minimization::SetFrameObservations(const zesTransferMatch* matches, int matchCount,
                                              const zecObservation2d3d* referenceObservations, int referenceCount) {
    int written = 0;
    for (int i = 0; i < matchCount && written < SET_CAPACITY; ++i) {
        const zesTransferMatch& m = matches[i];
        if (!m.flag) continue;
        zesTransferRecord& t = m_transfers[written];
        t.u = m.u;
        t.v = m.v;
        t.x = m.x;
        t.y = m.y;
        if (m_correlationWeighting > 0) t.weight = m.weight;
        // The plane shares its index with the transfer record, and the two arrays must stay in
        // step. The normal is stored as given, so it must already have unit length, unlike in
        // SetPlaneObservations.
        m_planes[written] = {m.a, m.b, m.c, m.d};
        ++written;
    }
    m_transferCount = written;
    if (!m_useReferenceView) return;
    const int copied = std::min(referenceCount, SET_CAPACITY);
    for (int i = 0; i < copied; ++i) pointFrom(m_referencePoints[i], referenceObservations[i], m_correlationWeighting > 0);
    m_referenceCount = referenceCount;
}

void zeDOZ_Minimization::SetPlaneObservations(const zecDOZ_FeaturePointList& matches,
                                              const zecDOZ_FeaturePointList& features) {
    const bool takeWeight = m_correlationWeighting > 0;
    int written = 0;
    for (int i = 0; i < matches.Count() && written < SET_CAPACITY; ++i) {
        const zecDOZ_FeaturePoint& p = matches[i];
        // The null test comes first because unitPlane dereferences the match. The plane goes into
        // the slot at written, which advances only on success, so a refused point leaves its slot
        // for the next one.
        if (p.previousMatch == nullptr || !unitPlane(*p.previousMatch, m_planes[written])) continue;
        zesTransferRecord& t = m_transfers[written++];
        t.u = p.x;
        t.v = p.y;
        t.x = p.previousMatch->x;
        t.y = p.previousMatch->y;
        if (takeWeight) t.weight = p.weight;
    }
    m_transferCount = written;
    if (!m_useReferenceView) return;
    written = 0;
    for (int i = 0; i < features.Count() && written < SET_CAPACITY; ++i) {
        const zecDOZ_FeaturePoint& p = features[i];
        // A point on the model is not enough here: it must also be a keyframe inlier.
        if (p.valid && p.keyframeInlier) pointFrom(m_referencePoints[written++], p, takeWeight);
    }
    m_referenceCount = written;
}

// The start pose is read before the current pose is written, so both arguments may be the same
// object.
void zeDOZ_Minimization::StepKeyframe(pymProjectivePose& current, const pymProjectivePose& start) {
    LvLsqProblem* problem = m_singleProblem.get();
    double* parameters = problem->parameters->values.data();
    startValues(start, parameters);
    LoadPointObservations(*m_singleConfig, problem, m_currentPoints.data(), m_currentCount, m_keyframeTolerance,
                          m_keyframeTolerance);
    // Index 2 is the third angle, the roll; indices 3 to 5 are the translation.
    if (m_lockRoll) lock(problem, 2, 1);
    if (m_lockTranslation) lock(problem, 3, 3);
    RunPoseMinimization(*m_singleConfig, problem);
    writePose(current, parameters);
}

void zeDOZ_Minimization::runTwoPoseStep(pymProjectivePose& current, const pymProjectivePose& reference, bool points,
                                        bool referencePoints) {
    LvLsqProblem* problem = m_twoProblem.get();
    double* parameters = problem->parameters->values.data();
    // The reference pose fills parameters 0 to 5 and the current pose 6 to 11. The current pose is
    // therefore the starting guess as well as the output, and callers must pass in a sensible one.
    startValues(reference, parameters);
    startValues(current, parameters + 6);
    // Without points, only the transfers and their planes are loaded. A null reference pointer
    // leaves out the reference view's points.
    if (points) {
        LoadPoseObservations(*m_twoConfig, problem, m_currentPoints.data(),
                             referencePoints ? m_referencePoints.data() : nullptr, m_transfers.data(), m_planes.data(),
                             m_transferCount, m_currentCount, m_referenceCount, m_frameTolerance, m_frameTolerance);
    } else {
        LoadTransferObservations(*m_twoConfig, problem, m_transfers.data(), m_planes.data(), m_transferCount,
                                 m_frameTolerance, m_frameTolerance);
    }
    RunPoseMinimization(*m_twoConfig, problem);
}

void zeDOZ_Minimization::Step1(pymProjectivePose& current, const pymProjectivePose& reference) {
    // Locking 0 to 5 holds the whole reference pose. Index 8 is the current pose's roll (6 + 2),
    // and 9 to 11 are its translation (6 + 3 onwards).
    lock(m_twoProblem.get(), 0, 6);
    if (m_lockRoll) lock(m_twoProblem.get(), 8, 1);
    if (m_lockTranslation) lock(m_twoProblem.get(), 9, 3);
    runTwoPoseStep(current, reference, false, false);
    writePose(current, m_twoProblem->parameters->values.data() + 6);
}

// Differs from Step1 only in the data: the current view's points join the transfers, with the
// reference points if that view is in use. The same locks apply, and only the current pose is
// written.
void zeDOZ_Minimization::Step2(pymProjectivePose& current, const pymProjectivePose& reference) {
    lock(m_twoProblem.get(), 0, 6);
    if (m_lockRoll) lock(m_twoProblem.get(), 8, 1);
    if (m_lockTranslation) lock(m_twoProblem.get(), 9, 3);
    runTwoPoseStep(current, reference, true, m_useReferenceView);
    writePose(current, m_twoProblem->parameters->values.data() + 6);
}

void zeDOZ_Minimization::StepJoint(pymProjectivePose& current, pymProjectivePose& reference) {
    if (m_lockRoll) lock(m_twoProblem.get(), 8, 1);
    // A locked translation holds all six reference parameters, angles included, while the roll
    // lock touches only the current pose.
    if (m_lockTranslation) {
        lock(m_twoProblem.get(), 0, 6);
        lock(m_twoProblem.get(), 9, 3);
    }
    runTwoPoseStep(current, reference, true, true);
    const double* parameters = m_twoProblem->parameters->values.data();
    writePose(reference, parameters);
    writePose(current, parameters + 6);
}

void zeDOZ_Minimization::LogIntrinsics() const {
    ZE_LOG_INFO("%f %f %f\n%f %f %f\n %f %f %f\n", m_K[0], m_K[1], m_K[2], m_K[3], m_K[4], m_K[5], m_K[6], m_K[7],
                m_K[8]);
}

void zeDOZ_Minimization::logPoints(const std::vector<zesPointRecord>& points, int count) {
    // The cap keeps the index within the SET_CAPACITY records when the count is larger.
    for (int i = 0; i < std::min(count, SET_CAPACITY); ++i) {
        const zesPointRecord& p = points[i];
        ZE_LOG_INFO("%f %f\n %f%f %f\n %f %f\n", p.u, p.v, p.spare[0], p.spare[1], p.X, p.Y, p.Z);
    }
}

void zeDOZ_Minimization::LogCurrentViewPoints() const { logPoints(m_currentPoints, m_currentCount); }

void zeDOZ_Minimization::LogReferenceViewPoints() const { logPoints(m_referencePoints, m_referenceCount); }

void zeDOZ_Minimization::LogTransfers() const {
    for (int i = 0; i < m_transferCount; ++i) {
        const zesTransferRecord& t = m_transfers[i];
        ZE_LOG_INFO("%f %f\n%f %f \n", t.u, t.v, t.x, t.y);
    }
}

void zeDOZ_Minimization::LogPlanes() const {
    // Planes have no count of their own; there is one for each transfer.
    for (int i = 0; i < m_transferCount; ++i) {
        const zesPlaneRecord& p = m_planes[i];
        ZE_LOG_INFO("Plane : %f %f %f %f \n", p.a, p.b, p.c, p.d);
    }
}

}  // namespace ZE
