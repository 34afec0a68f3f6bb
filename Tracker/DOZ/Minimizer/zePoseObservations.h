#pragma once
// Pose observations as residual items of the Levenberg-Marquardt minimiser: point
// projections and plane transfers, each a u item followed by its v item, with exact
// derivatives and a saturating robust transform of the residual; the loaders that
// fill a problem from the observation sets, the minimisation run and the robust
// re-weighting between runs.
//
// A pose is six parameters: angles a0, a1, a2, then x, y, z, with
// R = Rz(-a2)·Ry(-a1)·Rx(-a0) (the angle form of pymProjectivePose); pose 0 at
// parameters 0-5, pose 1 at 6-11; a model point X is seen at K·(R·X + t).

#include <memory>

#include "Tracker/DOZ/Minimizer/zeLvLsqMinimizer.h"

namespace ZE {

// An observed image point of a model point: u, v, two spare values (0), X, Y, Z, 1, weight.
struct zesPointRecord {
    double u = 0.0, v = 0.0;
    double spare[2] = {0.0, 0.0};
    double X = 0.0, Y = 0.0, Z = 0.0;
    double one = 1.0;
    double weight = 1.0;
};

// A point (u, v) of the current image seen at (x, y) in the reference image.
struct zesTransferRecord {
    double u = 0.0, v = 0.0;
    double x = 0.0, y = 0.0;
    double weight = 1.0;
};

// The model-space plane a·X + b·Y + c·Z + d = 0 of a transfer.
struct zesPlaneRecord {
    double a = 0.0, b = 0.0, c = 0.0, d = 0.0;
};

enum zePoseItemKind { ZE_ITEM_TRANSFER_U = 1, ZE_ITEM_TRANSFER_V = 2, ZE_ITEM_PROJECT_U = 3, ZE_ITEM_PROJECT_V = 4 };

struct PoseProblemConfig {
    double K[9] = {};
    double Kinverse[9] = {};
    int poseCount = 1;
    int capacity = 0;
    double transferWeight = 1.0;
    double pointWeight = 1.0;
    int iterationLimit = 20;
    int reweightPasses = 0;
    double tolerance = 0.0001;
    double reweightFactor = 2.0;  // 0 disables the re-weighting
    // The poses of the parameter vector last evaluated, kept for the observations that
    // follow, and the v model value of the last u item evaluated.
    std::shared_ptr<struct PoseDualCache> poses;
};

// One or two poses (other counts are brought to the nearer).
std::unique_ptr<PoseProblemConfig> CreatePoseProblemConfig(const double K[9], int poseCount, int capacity);
// 6·poseCount parameters and poseCount·((poseCount + 1)·capacity + 2·secondCapacity)
// items, evaluated all at once by EvaluatePoseItems.
std::unique_ptr<LvLsqProblem> CreatePoseProblem(const PoseProblemConfig& config, int capacity, int secondCapacity);

// The saturating transform of a residual r with thresholds L <= U: unchanged up to L,
// a cubic blend to U (slope 1 at L, 0 at U), U with the sign of r beyond; returns the
// transformed value and the factor of the derivatives.
double RobustResidual(double r, double lower, double upper, double& derivativeFactor);

void AddTransferObservation(const zesTransferRecord* transfers, const zesPlaneRecord* planes, double weight,
                            double lower, double upper, int referencePose, int currentPose, int index,
                            LvLsqProblem* problem);
void AddPointObservation(double weight, double lower, double upper, const zesPointRecord& point, LvLsqProblem* problem,
                         int pose);
// Replace the problem's items; the transfers, then the reference-view points (pose 0,
// when given) and the current-view points (pose 1). Returns the item count.
int LoadPoseObservations(PoseProblemConfig& config, LvLsqProblem* problem, const zesPointRecord* currentPoints,
                         const zesPointRecord* referencePoints, const zesTransferRecord* transfers,
                         const zesPlaneRecord* planes, int transferCount, int currentCount, int referenceCount,
                         double lower, double upper);
int LoadPointObservations(PoseProblemConfig& config, LvLsqProblem* problem, const zesPointRecord* points, int count,
                          double lower, double upper);
int LoadTransferObservations(PoseProblemConfig& config, LvLsqProblem* problem, const zesTransferRecord* transfers,
                             const zesPlaneRecord* planes, int count, double lower, double upper);
void SetTransferThresholds(LvLsqProblem* problem, double lower, double upper);
void EqualiseTransferThresholds(LvLsqProblem* problem);

// One minimiser run from the current parameters, then the configured passes of
// re-weighting and running again.
void RunPoseMinimization(const PoseProblemConfig& config, LvLsqProblem* problem);
// Each observation pair weighted exp(-distance / (median distance of its kind · factor)),
// then each kind normalised to a mean pair weight of 1.
void ReweightPoseObservations(LvLsqProblem* problem, const PoseProblemConfig& config);

// The problem's items in one pass (an LvLsqEvaluateAll): the values and derivatives of
// the items' functions below, each observation worked out once for its two axes, with
// derivatives along each pose's three angles and its translation in closed form; false
// when an item is not a pose item.
bool EvaluatePoseItems(LvLsqProblem* problem, const double* parameters, const int* columns, int width,
                       double* values, double* rows);

// The u item of an observation works out both axes and keeps the v for the v item of
// the same observation at the same parameters. A transfer whose reference pose is
// held (all six parameters locked) leaves that pose's slopes at 0.
void TransferU(double* context, const double* parameters, int n, double* value, double* derivatives, int unused,
               LvLsqProblem* problem);
void TransferV(double* context, const double* parameters, int n, double* value, double* derivatives, int unused,
               LvLsqProblem* problem);
void ProjectU(double* context, const double* parameters, int n, double* value, double* derivatives, int unused,
              LvLsqProblem* problem);
void ProjectV(double* context, const double* parameters, int n, double* value, double* derivatives, int unused,
              LvLsqProblem* problem);

}  // namespace ZE
