#include "Tracker/DOZ/Minimizer/zePoseObservations.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace ZE {

namespace {

constexpr int CONTEXT_DOUBLES = 9;
constexpr int MAX_SET = 2000;

// A value with its derivatives with respect to N parameters (forward differentiation).
template <int N>
struct Dual {
    double v = 0.0;
    double d[N] = {};
    Dual() = default;
    Dual(double value) : v(value) {}  // NOLINT: constants mix freely
};

template <int N>
Dual<N> operator+(const Dual<N>& a, const Dual<N>& b) {
    Dual<N> r(a.v + b.v);
    for (int i = 0; i < N; ++i) r.d[i] = a.d[i] + b.d[i];
    return r;
}
template <int N>
Dual<N> operator-(const Dual<N>& a, const Dual<N>& b) {
    Dual<N> r(a.v - b.v);
    for (int i = 0; i < N; ++i) r.d[i] = a.d[i] - b.d[i];
    return r;
}
template <int N>
Dual<N> operator-(const Dual<N>& a) {
    Dual<N> r(-a.v);
    for (int i = 0; i < N; ++i) r.d[i] = -a.d[i];
    return r;
}
template <int N>
Dual<N> operator*(const Dual<N>& a, const Dual<N>& b) {
    Dual<N> r(a.v * b.v);
    for (int i = 0; i < N; ++i) r.d[i] = a.d[i] * b.v + a.v * b.d[i];
    return r;
}
template <int N>
Dual<N> operator*(double a, const Dual<N>& b) {
    Dual<N> r(a * b.v);
    for (int i = 0; i < N; ++i) r.d[i] = a * b.d[i];
    return r;
}
template <int N>
Dual<N> operator*(const Dual<N>& a, double b) {
    return b * a;
}
template <int N>
Dual<N> operator/(const Dual<N>& a, const Dual<N>& b) {
    Dual<N> r(a.v / b.v);
    for (int i = 0; i < N; ++i) r.d[i] = (a.d[i] * b.v - a.v * b.d[i]) / (b.v * b.v);
    return r;
}

template <int N>
Dual<N> parameter(double value, int slot) {
    Dual<N> r(value);
    if (slot >= 0) r.d[slot] = 1.0;
    return r;
}

// R = Rz(-a2)·Ry(-a1)·Rx(-a0) and t of the pose at p[0..5]; derivative slots from
// `first` (-1: constants).
template <int N>
void poseOf(const double* p, int first, Dual<N> R[9], Dual<N> t[3]) {
    // Sine and cosine of the negated angles, with their slopes along the parameters.
    Dual<N> sines[3], cosines[3];
    for (int k = 0; k < 3; ++k) {
        sines[k] = Dual<N>(std::sin(-p[k]));
        cosines[k] = Dual<N>(std::cos(-p[k]));
        if (first >= 0) {
            sines[k].d[first + k] = -cosines[k].v;
            cosines[k].d[first + k] = sines[k].v;
        }
    }
    const Dual<N>&sx = sines[0], &cx = cosines[0], &sy = sines[1], &cy = cosines[1], &sz = sines[2], &cz = cosines[2];
    R[0] = cz * cy;
    R[1] = cz * sy * sx - sz * cx;
    R[2] = cz * sy * cx + sz * sx;
    R[3] = sz * cy;
    R[4] = sz * sy * sx + cz * cx;
    R[5] = sz * sy * cx - cz * sx;
    R[6] = -sy;
    R[7] = cy * sx;
    R[8] = cy * cx;
    for (int i = 0; i < 3; ++i) t[i] = parameter<N>(p[3 + i], first < 0 ? -1 : first + 3 + i);
}

template <int N>
void multiply(const double K[9], const Dual<N> x[3], Dual<N> h[3]) {
    for (int i = 0; i < 3; ++i) h[i] = K[3 * i] * x[0] + K[3 * i + 1] * x[1] + K[3 * i + 2] * x[2];
}

const PoseProblemConfig& configOf(const LvLsqProblem* problem) {
    return *static_cast<const PoseProblemConfig*>(problem->owner);
}

}  // namespace

// The rotations and translations of the (at most two) poses of one parameter
// vector, as duals: with the 6 slots of a single pose, and with the 12 slots of
// a pair where the pose comes first or second. Every observation of an
// evaluation reads them instead of making them again.
struct PoseDualCache {
    static constexpr int kPoses = 2;
    struct Pose {
        Dual<6> R6[9], t6[3];
        Dual<12> firstR[9], firstT[3], secondR[9], secondT[3];
    };
    double parameters[6 * kPoses] = {};
    int count = -1;  // parameters held; -1: none yet
    Pose pose[kPoses];

    const Pose& of(const double* values, int n, int offset) {
        const int held = std::min(n, 6 * kPoses);
        if (held != count || std::memcmp(parameters, values, sizeof(double) * size_t(held)) != 0) {
            std::memcpy(parameters, values, sizeof(double) * size_t(held));
            count = held;
            for (int k = 0; k + 6 <= held; k += 6) {
                Pose& p = pose[k / 6];
                poseOf<6>(values + k, 0, p.R6, p.t6);
                poseOf<12>(values + k, 0, p.firstR, p.firstT);
                poseOf<12>(values + k, 6, p.secondR, p.secondT);
            }
        }
        return pose[offset / 6];
    }
};

namespace {

// The cached poses of the problem's configuration for these parameters; the
// pose at the parameter offset.
const PoseDualCache::Pose& cachedPose(LvLsqProblem* problem, const double* parameters, int n, int offset) {
    PoseProblemConfig& config = *static_cast<PoseProblemConfig*>(problem->owner);
    if (!config.poses) config.poses = std::make_shared<PoseDualCache>();
    return config.poses->of(parameters, n, offset);
}

// The robust transform of model value m against the measured value, written with its
// derivatives; a model value that cannot be formed (point on the camera plane, ray
// parallel to the plane) is a saturated residual with no slope.
template <int N>
void writeItem(const Dual<N>& m, double measured, double lower, double upper, const int slots[N], int n, double* value,
               double* derivatives) {
    if (derivatives) std::fill(derivatives, derivatives + n, 0.0);
    if (!std::isfinite(m.v)) {
        *value = upper;
        return;
    }
    double factor = 0.0;
    *value = RobustResidual(m.v - measured, lower, upper, factor);
    if (!derivatives) return;
    for (int i = 0; i < N; ++i) {
        const double slope = m.d[i] * factor;
        // Two poses may share their parameters: their slopes add.
        if (std::isfinite(slope)) derivatives[slots[i]] += slope;
    }
}

void project(double* c, const double* parameters, int n, double* value, double* derivatives, LvLsqProblem* problem,
             int axis) {
    const PoseProblemConfig& config = configOf(problem);
    const int pose = static_cast<int>(c[3]);
    const PoseDualCache::Pose& cached = cachedPose(problem, parameters, n, pose);
    const Dual<6>*R = cached.R6, *t = cached.t6;
    Dual<6> xc[3], h[3];
    for (int i = 0; i < 3; ++i) xc[i] = R[3 * i] * c[0] + R[3 * i + 1] * c[1] + R[3 * i + 2] * c[2] + t[i];
    multiply(config.K, xc, h);
    const Dual<6> m = h[2].v == 0.0 ? Dual<6>(NAN) : h[axis] / h[2];
    int slots[6];
    for (int i = 0; i < 6; ++i) slots[i] = pose + i;
    writeItem(m, c[4], c[5], c[7], slots, n, value, derivatives);
}

void transfer(double* c, const double* parameters, int n, double* value, double* derivatives, LvLsqProblem* problem,
              int axis) {
    const PoseProblemConfig& config = configOf(problem);
    const int poseA = static_cast<int>(c[2]), poseB = static_cast<int>(c[3]);
    const zesPlaneRecord* plane;
    std::memcpy(&plane, &c[8], sizeof(plane));
    const PoseDualCache::Pose& first = cachedPose(problem, parameters, n, poseA);
    const PoseDualCache::Pose& second = cachedPose(problem, parameters, n, poseB);
    const Dual<12>*RA = first.firstR, *tA = first.firstT, *RB = second.secondR, *tB = second.secondT;
    const double* Ki = config.Kinverse;
    const double m[3] = {Ki[0] * c[0] + Ki[1] * c[1] + Ki[2], Ki[3] * c[0] + Ki[4] * c[1] + Ki[5],
                         Ki[6] * c[0] + Ki[7] * c[1] + Ki[8]};
    // Camera centre O = -RAᵀ·tA and ray direction d = RAᵀ·m in model coordinates.
    Dual<12> O[3], d[3];
    for (int i = 0; i < 3; ++i) {
        O[i] = -(RA[i] * tA[0] + RA[3 + i] * tA[1] + RA[6 + i] * tA[2]);
        d[i] = RA[i] * m[0] + RA[3 + i] * m[1] + RA[6 + i] * m[2];
    }
    const Dual<12> nO = plane->a * O[0] + plane->b * O[1] + plane->c * O[2] + Dual<12>(plane->d);
    const Dual<12> nd = plane->a * d[0] + plane->b * d[1] + plane->c * d[2];
    Dual<12> result(NAN);
    if (nO.v != 0.0 && nd.v != 0.0) {
        const Dual<12> lambda = -nd / nO;
        Dual<12> q[3], xb[3], h[3];
        for (int i = 0; i < 3; ++i) q[i] = lambda * O[i] + d[i];
        for (int i = 0; i < 3; ++i)
            xb[i] = lambda * tB[i] + RB[3 * i] * q[0] + RB[3 * i + 1] * q[1] + RB[3 * i + 2] * q[2];
        multiply(config.K, xb, h);
        if (h[2].v != 0.0) result = h[axis] / h[2];
    }
    int slots[12];
    for (int i = 0; i < 6; ++i) {
        slots[i] = poseA + i;
        slots[6 + i] = poseB + i;
    }
    writeItem(result, c[4], c[5], c[7], slots, n, value, derivatives);
}

LvLsqItem* appendItem(LvLsqProblem* problem) {
    if (problem->itemCount >= problem->capacity) return nullptr;
    return problem->items[problem->itemCount++];
}

void setItem(LvLsqItem* item, int kind, double weight, LvLsqEvaluate evaluate) {
    item->kind = kind;
    item->weight = weight;
    item->target = 0.0;
    item->evaluate = evaluate;
}

bool isTransfer(const LvLsqItem& item) { return item.kind == ZE_ITEM_TRANSFER_U || item.kind == ZE_ITEM_TRANSFER_V; }

}  // namespace

std::unique_ptr<PoseProblemConfig> CreatePoseProblemConfig(const double K[9], int poseCount, int capacity) {
    auto config = std::make_unique<PoseProblemConfig>();
    std::memcpy(config->K, K, sizeof(config->K));
    InvMat(config->K, config->Kinverse, 3);
    config->poseCount = std::clamp(poseCount, 1, PoseDualCache::kPoses);
    config->capacity = capacity;
    return config;
}

std::unique_ptr<LvLsqProblem> CreatePoseProblem(const PoseProblemConfig& config, int capacity, int secondCapacity) {
    const int count = config.poseCount * ((config.poseCount + 1) * capacity + 2 * secondCapacity);
    auto problem = LvLsqCreateProblem(6 * config.poseCount, count);
    LvLsqItem* items = LvLsqAllocateItems(problem.get(), count, CONTEXT_DOUBLES);
    for (int i = 0; i < count; ++i) problem->items[i] = &items[i];
    return problem;
}

double RobustResidual(double r, double lower, double upper, double& derivativeFactor) {
    const double s = std::fabs(r);
    if (s > upper) {
        derivativeFactor = 0.0;
        return std::copysign(upper, r);
    }
    if (s > lower) {
        const double D = (upper - lower) * (upper - lower);
        const double c0 = lower * lower * upper / D, c1 = upper * (upper - 4.0 * lower) / D;
        const double c2 = (2.0 * lower + upper) / D, c3 = -1.0 / D;
        derivativeFactor = c1 + 2.0 * c2 * s + 3.0 * c3 * s * s;
        return std::copysign(c0 + c1 * s + c2 * s * s + c3 * s * s * s, r);
    }
    derivativeFactor = 1.0;
    return r;
}

void AddTransferObservation(const zesTransferRecord* transfers, const zesPlaneRecord* planes, double weight,
                            double lower, double upper, int referencePose, int currentPose, int index,
                            LvLsqProblem* problem) {
    const zesTransferRecord& t = transfers[index];
    const zesPlaneRecord* plane = &planes[index];
    const LvLsqEvaluate functions[2] = {TransferU, TransferV};
    const double measured[2] = {t.u, t.v};
    for (int axis = 0; axis < 2; ++axis) {
        LvLsqItem* item = appendItem(problem);
        if (!item) return;
        setItem(item, ZE_ITEM_TRANSFER_U + axis, weight, functions[axis]);
        double* c = item->context;
        c[0] = t.x;
        c[1] = t.y;
        c[2] = 6.0 * referencePose;
        c[3] = 6.0 * currentPose;
        c[4] = measured[axis];
        c[5] = lower;
        c[7] = upper;
        std::memcpy(&c[8], &plane, sizeof(plane));
    }
}

void AddPointObservation(double weight, double lower, double upper, const zesPointRecord& point, LvLsqProblem* problem,
                         int pose) {
    const LvLsqEvaluate functions[2] = {ProjectU, ProjectV};
    const double measured[2] = {point.u, point.v};
    for (int axis = 0; axis < 2; ++axis) {
        LvLsqItem* item = appendItem(problem);
        if (!item) return;
        setItem(item, ZE_ITEM_PROJECT_U + axis, weight, functions[axis]);
        double* c = item->context;
        c[0] = point.X;
        c[1] = point.Y;
        c[2] = point.Z;
        c[3] = 6.0 * pose;
        c[4] = measured[axis];
        c[5] = lower;
        c[7] = upper;
    }
}

int LoadPoseObservations(PoseProblemConfig& config, LvLsqProblem* problem, const zesPointRecord* currentPoints,
                         const zesPointRecord* referencePoints, const zesTransferRecord* transfers,
                         const zesPlaneRecord* planes, int transferCount, int currentCount, int referenceCount,
                         double lower, double upper) {
    problem->itemCount = 0;
    if (config.transferWeight > 0.0) {
        for (int i = 0; i < std::min(transferCount, MAX_SET); ++i)
            AddTransferObservation(transfers, planes, transfers[i].weight, lower, upper, 0, 1, i, problem);
    }
    if (config.pointWeight > 0.0) {
        if (referencePoints) {
            for (int i = 0; i < std::min(referenceCount, MAX_SET); ++i)
                AddPointObservation(referencePoints[i].weight, lower, upper, referencePoints[i], problem, 0);
        }
        for (int i = 0; i < std::min(currentCount, MAX_SET); ++i)
            AddPointObservation(currentPoints[i].weight, lower, upper, currentPoints[i], problem, 1);
    }
    problem->owner = &config;
    return problem->itemCount;
}

int LoadPointObservations(PoseProblemConfig& config, LvLsqProblem* problem, const zesPointRecord* points, int count,
                          double lower, double upper) {
    problem->itemCount = 0;
    if (config.pointWeight > 0.0) {
        for (int i = 0; i < std::min(count, MAX_SET); ++i)
            AddPointObservation(points[i].weight, lower, upper, points[i], problem, 0);
    }
    problem->owner = &config;
    return problem->itemCount;
}

int LoadTransferObservations(PoseProblemConfig& config, LvLsqProblem* problem, const zesTransferRecord* transfers,
                             const zesPlaneRecord* planes, int count, double lower, double upper) {
    problem->itemCount = 0;
    if (config.transferWeight > 0.0) {
        for (int i = 0; i < std::min(count, MAX_SET); ++i)
            AddTransferObservation(transfers, planes, transfers[i].weight, lower, upper, 0, 1, i, problem);
    }
    problem->owner = &config;
    return problem->itemCount;
}

void SetTransferThresholds(LvLsqProblem* problem, double lower, double upper) {
    for (int i = 0; i < problem->itemCount; ++i) {
        LvLsqItem& item = *problem->items[i];
        if (!isTransfer(item)) continue;
        item.context[5] = lower;
        item.context[7] = upper;
    }
}

void EqualiseTransferThresholds(LvLsqProblem* problem) {
    double lower = 0.0, upper = 0.0;
    for (int i = 0; i < problem->itemCount; ++i) {
        if (isTransfer(*problem->items[i])) {
            lower = problem->items[i]->context[5];
            upper = problem->items[i]->context[7];
            break;
        }
    }
    SetTransferThresholds(problem, lower, upper);
}

void RunPoseMinimization(const PoseProblemConfig& config, LvLsqProblem* problem) {
    LvLsqSetup(problem, config.iterationLimit, config.tolerance, 0, nullptr);
    problem->owner = const_cast<PoseProblemConfig*>(&config);
    LvLsqMinimize(problem);
    for (int pass = 0; pass < config.reweightPasses; ++pass) {
        ReweightPoseObservations(problem, config);
        LvLsqMinimize(problem);
    }
}

void ReweightPoseObservations(LvLsqProblem* problem, const PoseProblemConfig& config) {
    if (config.reweightFactor == 0.0 || problem->itemCount <= 5) {
        for (int i = 0; i < problem->itemCount; ++i) {
            LvLsqItem& item = *problem->items[i];
            item.weight = isTransfer(item) ? config.transferWeight : config.pointWeight;
        }
        return;
    }
    const double* parameters = problem->parameters->values.data();
    const int n = problem->parameters->n;
    std::vector<double> distances(problem->itemCount / 2);
    std::vector<double> transferDistances, pointDistances;
    for (int i = 0; i + 1 < problem->itemCount; i += 2) {
        LvLsqItem& first = *problem->items[i];
        LvLsqItem& second = *problem->items[i + 1];
        double du = 0.0, dv = 0.0;
        first.evaluate(first.context, parameters, n, &du, nullptr, 0, problem);
        second.evaluate(second.context, parameters, n, &dv, nullptr, 0, problem);
        du -= first.target;
        dv -= second.target;
        distances[i / 2] = std::sqrt(du * du + dv * dv);
        (isTransfer(first) ? transferDistances : pointDistances).push_back(distances[i / 2]);
    }
    if (transferDistances.size() < 2 || pointDistances.size() < 2) return;
    const double s1 = MedianOf(transferDistances.data(), static_cast<int>(transferDistances.size()));
    const double s3 = MedianOf(pointDistances.data(), static_cast<int>(pointDistances.size()));
    if (s1 < 1e-20 || s3 < 1e-20) return;
    const double sigma1 = s1 * config.reweightFactor, sigma3 = s3 * config.reweightFactor;
    double transferSum = 0.0, pointSum = 0.0;
    for (int i = 0; i + 1 < problem->itemCount; i += 2) {
        LvLsqItem& first = *problem->items[i];
        const bool transferPair = isTransfer(first);
        const double w = std::exp(-distances[i / 2] / (transferPair ? sigma1 : sigma3));
        first.weight = problem->items[i + 1]->weight = w;
        (transferPair ? transferSum : pointSum) += w;
    }
    const double transferScale = transferDistances.size() / transferSum;
    const double pointScale = pointDistances.size() / pointSum;
    for (int i = 0; i < problem->itemCount; ++i) {
        LvLsqItem& item = *problem->items[i];
        item.weight *= isTransfer(item) ? transferScale : pointScale;
    }
}

void TransferU(double* context, const double* parameters, int n, double* value, double* derivatives, int,
               LvLsqProblem* problem) {
    transfer(context, parameters, n, value, derivatives, problem, 0);
}

void TransferV(double* context, const double* parameters, int n, double* value, double* derivatives, int,
               LvLsqProblem* problem) {
    transfer(context, parameters, n, value, derivatives, problem, 1);
}

void ProjectU(double* context, const double* parameters, int n, double* value, double* derivatives, int,
              LvLsqProblem* problem) {
    project(context, parameters, n, value, derivatives, problem, 0);
}

void ProjectV(double* context, const double* parameters, int n, double* value, double* derivatives, int,
              LvLsqProblem* problem) {
    project(context, parameters, n, value, derivatives, problem, 1);
}

}  // namespace ZE
