#include "Tracker/DOZ/Minimizer/zePoseObservations.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>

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

// A value and its slopes along a pose's three angles, as two pairs of lanes: the
// arithmetic of a dual over those three, lane by lane.
struct AngleJet {
    cv::v_float64x2 valueAndFirst, secondAndThird;
    AngleJet() = default;
    AngleJet(double value) : valueAndFirst(value, 0.0), secondAndThird(0.0, 0.0) {}  // NOLINT: as Dual
    AngleJet(cv::v_float64x2 low, cv::v_float64x2 high) : valueAndFirst(low), secondAndThird(high) {}
    double value() const { return valueAndFirst.get0(); }
    // The value, then the three slopes.
    void store(double lanes[4]) const {
        cv::v_store(lanes, valueAndFirst);
        cv::v_store(lanes + 2, secondAndThird);
    }
};

AngleJet operator+(const AngleJet& a, const AngleJet& b) {
    return {a.valueAndFirst + b.valueAndFirst, a.secondAndThird + b.secondAndThird};
}
AngleJet operator*(double a, const AngleJet& b) {
    const cv::v_float64x2 f = cv::v_setall_f64(a);
    return {f * b.valueAndFirst, f * b.secondAndThird};
}
AngleJet operator*(const AngleJet& a, double b) { return b * a; }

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

// h = K·x without the products by zero entries of K (a camera matrix has four):
// adding them would change nothing.
template <typename T>
void multiply(const double K[9], const T x[3], T h[3]) {
    for (int i = 0; i < 3; ++i) {
        const double* k = K + 3 * i;
        h[i] = k[0] * x[0];
        if (k[1] != 0.0) h[i] = h[i] + k[1] * x[1];
        if (k[2] != 0.0) h[i] = h[i] + k[2] * x[2];
    }
}

const PoseProblemConfig& configOf(const LvLsqProblem* problem) {
    return *static_cast<const PoseProblemConfig*>(problem->owner);
}

double valueOf(double x) { return x; }
template <int N>
double valueOf(const Dual<N>& x) {
    return x.v;
}

// The model values of the u and the v of one observation, and the parameter slot of
// each derivative component.
template <int N>
struct AxisPair {
    Dual<N> axis[2];
    int slots[N];
};

// What the model value of an observation depends on besides the parameters and the
// camera: its kind, whether its reference pose is held, its context values 0-3 and
// its plane (zeros for a point).
struct ObservationKey {
    double values[10];
    bool operator==(const ObservationKey& other) const {
        return std::memcmp(values, other.values, sizeof(values)) == 0;
    }
};

}  // namespace

// The rotations and translations of the (at most two) poses of one parameter
// vector, as duals: with the 6 slots of a single pose, and (made when first asked
// for) with the 12 slots of a pair where the pose comes first or second. Every
// observation of an evaluation reads them instead of making them again. It also
// keeps the v model value of the observation whose u item was evaluated last, for
// its v item.
struct PoseDualCache {
    static constexpr int kPoses = 2;
    struct Pose {
        double R[9], t[3];
        Dual<6> R6[9], t6[3];
        AngleJet Ra[9], ta[3];  // with the slopes along the angles alone
        Dual<12> firstR[9], firstT[3], secondR[9], secondT[3];
    };
    struct PairedAxis {
        bool held = false;
        ObservationKey key;
        unsigned long generation = 0;
        double K[9], Kinverse[9];
        double value = 0.0;
        double slopes[12];
        int slots[12];
        int count = 0;
    };
    double parameters[6 * kPoses] = {};
    int count = -1;  // parameters held; -1: none yet
    unsigned long generation = 0;  // counts the parameter vectors held
    bool pairForms = false;
    Pose pose[kPoses];
    PairedAxis paired;

    void update(const double* values, int n) {
        const int held = std::min(n, 6 * kPoses);
        if (held == count && std::memcmp(parameters, values, sizeof(double) * size_t(held)) == 0) return;
        std::memcpy(parameters, values, sizeof(double) * size_t(held));
        count = held;
        ++generation;
        pairForms = false;
        for (int k = 0; k + 6 <= held; k += 6) {
            Pose& p = pose[k / 6];
            poseOf<6>(values + k, 0, p.R6, p.t6);
            for (int i = 0; i < 9; ++i) {
                const Dual<6>& r = p.R6[i];
                p.R[i] = r.v;
                p.Ra[i] = AngleJet(cv::v_float64x2(r.v, r.d[0]), cv::v_float64x2(r.d[1], r.d[2]));
            }
            for (int i = 0; i < 3; ++i) p.ta[i] = AngleJet(p.t[i] = p.t6[i].v);
        }
    }
    const Pose& single(int offset) const { return pose[offset / 6]; }
    const Pose& pairForm(int offset) {
        if (!pairForms) {
            for (int k = 0; k + 6 <= count; k += 6) {
                Pose& p = pose[k / 6];
                poseOf<12>(parameters + k, 0, p.firstR, p.firstT);
                poseOf<12>(parameters + k, 6, p.secondR, p.secondT);
            }
            pairForms = true;
        }
        return pose[offset / 6];
    }

    template <int N>
    void keep(const ObservationKey& key, const PoseProblemConfig& config, const Dual<N>& model, const int slots[N]) {
        paired.held = true;
        paired.key = key;
        paired.generation = generation;
        std::memcpy(paired.K, config.K, sizeof(paired.K));
        std::memcpy(paired.Kinverse, config.Kinverse, sizeof(paired.Kinverse));
        paired.value = model.v;
        std::copy(model.d, model.d + N, paired.slopes);
        std::copy(slots, slots + N, paired.slots);
        paired.count = N;
    }
    // The kept v model value when it is that of this observation at the parameters held; taken once.
    const PairedAxis* take(const ObservationKey& key, const PoseProblemConfig& config) {
        const bool same = paired.held && paired.generation == generation && paired.key == key &&
                          std::memcmp(paired.K, config.K, sizeof(paired.K)) == 0 &&
                          std::memcmp(paired.Kinverse, config.Kinverse, sizeof(paired.Kinverse)) == 0;
        paired.held = false;
        return same ? &paired : nullptr;
    }
};

namespace {

PoseDualCache& cacheOf(LvLsqProblem* problem) {
    PoseProblemConfig& config = *static_cast<PoseProblemConfig*>(problem->owner);
    if (!config.poses) config.poses = std::make_shared<PoseDualCache>();
    return *config.poses;
}

// RobustResidual, inlined where items are evaluated.
inline double robustTransform(double r, double lower, double upper, double& derivativeFactor) {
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

// The robust transform of model value m against the measured value, with the factor of
// its slopes. A model value that cannot be formed (point on the camera plane, ray
// parallel to the plane) is a saturated residual with no slope.
double robustValue(double m, double measured, double lower, double upper, double& factor) {
    factor = 0.0;
    return std::isfinite(m) ? robustTransform(m - measured, lower, upper, factor) : upper;
}

// The `width` derivatives of an item: slopes[i]·factor in column columns[i] (none when
// negative) of a zeroed row, those that are not finite left out.
void scatterSlopes(const double* slopes, double factor, const int* columns, int count, int width, double* row) {
    std::fill(row, row + width, 0.0);
    for (int i = 0; i < count; ++i) {
        if (columns[i] < 0) continue;
        const double slope = slopes[i] * factor;
        // Two poses may share their parameters: their slopes add.
        if (std::isfinite(slope)) row[columns[i]] += slope;
    }
}

// scatterSlopes when slope i goes to column i of a row of the even `count` of them: the
// same sums onto 0, two at a time.
void writeSlopes(const double* slopes, double factor, int count, double* row) {
    const cv::v_float64x2 f = cv::v_setall_f64(factor), zero = cv::v_setzero_f64(),
                          largest = cv::v_setall_f64(std::numeric_limits<double>::max());
    for (int i = 0; i < count; i += 2) {
        const cv::v_float64x2 slope = cv::v_load(slopes + i) * f;
        cv::v_store(row + i, zero + cv::v_select(cv::v_abs(slope) <= largest, slope, zero));
    }
}

// The robust transform of model value m against the measured value, written with its
// `width` derivatives (when asked for) as scatterSlopes places them.
void writeItem(double m, const double* slopes, const int* columns, int count, double measured, double lower,
               double upper, int width, double* value, double* derivatives) {
    double factor;
    *value = robustValue(m, measured, lower, upper, factor);
    if (derivatives) scatterSlopes(slopes, factor, columns, count, width, derivatives);
}

// Model point X in the camera frame of the pose: R·X + t.
template <typename T>
void cameraPoint(const T R[9], const T t[3], const double* X, T x[3]) {
    for (int i = 0; i < 3; ++i) x[i] = R[3 * i] * X[0] + R[3 * i + 1] * X[1] + R[3 * i + 2] * X[2] + t[i];
}

// Both image axes of camera-frame point x, left as they are on the camera plane.
template <typename T>
void imageOf(const T x[3], const double K[9], T axes[2]) {
    T h[3];
    multiply(K, x, h);
    if (valueOf(h[2]) == 0.0) return;
    for (int axis = 0; axis < 2; ++axis) axes[axis] = h[axis] / h[2];
}

AxisPair<6> projected(const double* c, const PoseDualCache::Pose& pose, const double K[9], int first) {
    Dual<6> xc[3];
    cameraPoint(pose.R6, pose.t6, c, xc);
    AxisPair<6> pair;
    pair.axis[0] = pair.axis[1] = Dual<6>(NAN);
    imageOf(xc, K, pair.axis);
    for (int i = 0; i < 6; ++i) pair.slots[i] = first + i;
    return pair;
}

// The normalised ray m = K⁻¹·(c[0], c[1], 1) of a reference-image point.
void normalisedRay(const double Ki[9], const double* c, double m[3]) {
    m[0] = Ki[0] * c[0] + Ki[1] * c[1] + Ki[2];
    m[1] = Ki[3] * c[0] + Ki[4] * c[1] + Ki[5];
    m[2] = Ki[6] * c[0] + Ki[7] * c[1] + Ki[8];
}

// The model point where the ray of reference-image point m (normalised) of pose A
// meets the plane: q = lambda·O + d with the camera centre O = -RAᵀ·tA and the ray
// direction d = RAᵀ·m; false when the ray misses it or starts on it. T: double for
// a held pose, a dual for a free one.
template <typename T>
bool planePoint(const T RA[9], const T tA[3], const double m[3], const zesPlaneRecord& plane, T& lambda, T q[3]) {
    T O[3], d[3];
    for (int i = 0; i < 3; ++i) {
        O[i] = -(RA[i] * tA[0] + RA[3 + i] * tA[1] + RA[6 + i] * tA[2]);
        d[i] = RA[i] * m[0] + RA[3 + i] * m[1] + RA[6 + i] * m[2];
    }
    const T nO = plane.a * O[0] + plane.b * O[1] + plane.c * O[2] + T(plane.d);
    const T nd = plane.a * d[0] + plane.b * d[1] + plane.c * d[2];
    if (valueOf(nO) == 0.0 || valueOf(nd) == 0.0) return false;
    lambda = -nd / nO;
    for (int i = 0; i < 3; ++i) q[i] = lambda * O[i] + d[i];
    return true;
}

// Plane point q = lambda·O + d in the camera frame of pose B, lambda·tB + RB·q (O and d
// are model-space, scaled by lambda); each of the plane point and pose B may be plain
// numbers or duals.
template <typename T, typename P, typename A>
void transferredPoint(const T& lambda, const T q[3], const P RB[9], const P tB[3], A xb[3]) {
    for (int i = 0; i < 3; ++i) xb[i] = lambda * tB[i] + RB[3 * i] * q[0] + RB[3 * i + 1] * q[1] + RB[3 * i + 2] * q[2];
}

// The transfer of reference-image point (c[0], c[1]) from pose A through the plane
// to pose B; pose A as plain numbers when it is held (its ray and plane point are
// then constants), as duals otherwise.
template <int N, typename T>
AxisPair<N> transferred(const double* c, const zesPlaneRecord& plane, const T RA[9], const T tA[3], const Dual<N> RB[9],
                        const Dual<N> tB[3], const PoseProblemConfig& config) {
    double m[3];
    normalisedRay(config.Kinverse, c, m);
    AxisPair<N> pair;
    pair.axis[0] = pair.axis[1] = Dual<N>(NAN);
    T lambda, q[3];
    if (!planePoint(RA, tA, m, plane, lambda, q)) return pair;
    Dual<N> xb[3];
    transferredPoint(lambda, q, RB, tB, xb);
    imageOf(xb, config.K, pair.axis);
    return pair;
}

bool poseHeld(const LvLsqProblem* problem, int first) {
    const std::vector<int>& locks = problem->parameters->locks;
    for (int i = first; i < first + 6; ++i) {
        if (locks[size_t(i)] == 0) return false;
    }
    return true;
}

const zesPlaneRecord& planeOf(const double* c) {
    const zesPlaneRecord* plane;
    std::memcpy(&plane, &c[8], sizeof(plane));
    return *plane;
}

// One axis of an observation (a point projection or a plane transfer): the u item
// works out both axes and keeps the v for the v item of the same observation.
void evaluateAxis(double* c, const double* parameters, int n, double* value, double* derivatives, LvLsqProblem* problem,
                  bool isTransfer, int axis) {
    const PoseProblemConfig& config = configOf(problem);
    PoseDualCache& cache = cacheOf(problem);
    cache.update(parameters, n);
    const int poseA = static_cast<int>(c[2]), poseB = static_cast<int>(c[3]);
    const bool heldReference = isTransfer && poseA != poseB && poseHeld(problem, poseA);
    ObservationKey key = {{isTransfer ? 1.0 : 0.0, heldReference ? 1.0 : 0.0, c[0], c[1], c[2], c[3]}};
    if (isTransfer) {
        const zesPlaneRecord& plane = planeOf(c);
        const double coefficients[4] = {plane.a, plane.b, plane.c, plane.d};
        std::copy(coefficients, coefficients + 4, key.values + 6);
    }
    if (axis == 1) {
        if (const PoseDualCache::PairedAxis* kept = cache.take(key, config)) {
            writeItem(kept->value, kept->slopes, kept->slots, kept->count, c[4], c[5], c[7], n, value, derivatives);
            return;
        }
    }
    auto write = [&](const auto& pair) {
        const auto& model = pair.axis[axis];
        writeItem(model.v, model.d, pair.slots, static_cast<int>(std::size(pair.slots)), c[4], c[5], c[7], n, value,
                  derivatives);
        if (axis == 0) cache.keep(key, config, pair.axis[1], pair.slots);
    };
    if (!isTransfer) {
        write(projected(c, cache.single(poseB), config.K, poseB));
    } else if (heldReference) {
        const PoseDualCache::Pose &first = cache.single(poseA), &second = cache.single(poseB);
        AxisPair<6> pair = transferred(c, planeOf(c), first.R, first.t, second.R6, second.t6, config);
        for (int i = 0; i < 6; ++i) pair.slots[i] = poseB + i;
        write(pair);
    } else {
        const PoseDualCache::Pose &first = cache.pairForm(poseA), &second = cache.pairForm(poseB);
        AxisPair<12> pair =
            transferred(c, planeOf(c), first.firstR, first.firstT, second.secondR, second.secondT, config);
        for (int i = 0; i < 6; ++i) {
            pair.slots[i] = poseA + i;
            pair.slots[6 + i] = poseB + i;
        }
        write(pair);
    }
}

// The image axes of camera-frame point x (its slopes along the pose's three angles; along
// the pose's translation they are translationSlope times the unit vectors), with their
// slopes along the pose's six parameters in slopes[axis][0..5]; false (NaN values) on
// the camera plane. The same operations as the division of duals over all six.
bool imageAxes(const AngleJet x[3], double translationSlope, const double K[9], double value[2],
               double* const slopes[2]) {
    AngleJet h[3];
    multiply(K, x, h);
    const double depth = h[2].value();
    if (depth == 0.0) {
        value[0] = value[1] = NAN;
        return false;
    }
    const double depth2 = depth * depth;
    const cv::v_float64x2 z = cv::v_setall_f64(depth), z2 = cv::v_setall_f64(depth2);
    for (int axis = 0; axis < 2; ++axis) {
        const cv::v_float64x2 a = cv::v_setall_f64(h[axis].value());
        const AngleJet image((h[axis].valueAndFirst * z - a * h[2].valueAndFirst) / z2,
                             (h[axis].secondAndThird * z - a * h[2].secondAndThird) / z2);
        value[axis] = h[axis].value() / depth;
        cv::v_store_high(slopes[axis], image.valueAndFirst);
        cv::v_store(slopes[axis] + 1, image.secondAndThird);
    }
    // Along the translation, both axes at once.
    const cv::v_float64x2 t = cv::v_setall_f64(translationSlope), axes(h[0].value(), h[1].value());
    for (int j = 0; j < 3; ++j) {
        const cv::v_float64x2 dAxes = cv::v_float64x2(K[j], K[3 + j]) * t,
                              dDepth = cv::v_setall_f64(K[6 + j] * translationSlope);
        const cv::v_float64x2 slope = (dAxes * z - axes * dDepth) / z2;
        cv::v_store_low(slopes[0] + 3 + j, slope);
        cv::v_store_high(slopes[1] + 3 + j, slope);
    }
    return true;
}

// A pose of the parameter vector as the batch evaluation reads it: its rotation and
// translation, whether it is held, the row column of each of its parameters, and the
// first of them when its six columns follow each other (-1 otherwise).
struct BatchPose {
    const PoseDualCache::Pose* pose = nullptr;
    bool held = false;
    int columns[6] = {};
    int firstColumn = -1;
    void setColumns(const int* parameterColumns) {
        std::copy(parameterColumns, parameterColumns + 6, columns);
        firstColumn = columns[0];
        for (int i = 1; i < 6; ++i) {
            if (columns[i] != columns[0] + i) firstColumn = -1;
        }
    }
};

// One observation worked out by the batch evaluation: the model values of its two axes
// (NaN when undefined), their slopes, the row column of each slope's parameter, whether
// slope i's column is i, and whether no slope has a column (its poses are held).
struct ObservationModel {
    double value[2];
    double slopes[2][12];
    int columns[12];
    int count;
    bool inOrder;
    bool held;
    void setColumns(const BatchPose& first, const BatchPose* second) {
        std::copy(first.columns, first.columns + 6, columns);
        if (second) std::copy(second->columns, second->columns + 6, columns + 6);
        count = second ? 12 : 6;
        inOrder = first.firstColumn == 0 && (!second || second->firstColumn == 6);
        held = first.held && (!second || second->held);
    }
};

// A point of a held pose has no slopes to work out: its values alone, by the same operations.
void modelPoint(const double* c, const BatchPose& current, const double K[9], ObservationModel& model) {
    model.setColumns(current, nullptr);
    if (current.held) {
        double xc[3];
        cameraPoint(current.pose->R, current.pose->t, c, xc);
        model.value[0] = model.value[1] = NAN;
        imageOf(xc, K, model.value);
        return;
    }
    AngleJet x[3];
    cameraPoint(current.pose->Ra, current.pose->ta, c, x);
    double* const slopes[2] = {model.slopes[0], model.slopes[1]};
    imageAxes(x, 1.0, K, model.value, slopes);
}

// A transfer from a held reference pose has slopes for the current pose only; from a
// free one, the reference pose's come first, worked out by the dual form over its six
// parameters alone.
void modelTransfer(const double* c, const BatchPose& reference, const BatchPose& current, bool held,
                   const PoseProblemConfig& config, ObservationModel& model) {
    model.value[0] = model.value[1] = NAN;
    double m[3];
    normalisedRay(config.Kinverse, c, m);
    const zesPlaneRecord& plane = planeOf(c);
    if (held) {
        model.setColumns(current, nullptr);
        double lambda, q[3];
        if (!planePoint(reference.pose->R, reference.pose->t, m, plane, lambda, q)) return;
        AngleJet x[3];
        transferredPoint(lambda, q, current.pose->Ra, current.pose->ta, x);
        double* const slopes[2] = {model.slopes[0], model.slopes[1]};
        imageAxes(x, lambda, config.K, model.value, slopes);
        return;
    }
    model.setColumns(reference, &current);
    Dual<6> lambda, q[3];
    if (!planePoint(reference.pose->R6, reference.pose->t6, m, plane, lambda, q)) return;
    const double qValues[3] = {q[0].v, q[1].v, q[2].v};
    AngleJet x[3];
    transferredPoint(lambda.v, qValues, current.pose->Ra, current.pose->ta, x);
    double* const slopes[2] = {model.slopes[0] + 6, model.slopes[1] + 6};
    if (!imageAxes(x, lambda.v, config.K, model.value, slopes)) return;
    Dual<6> xa[3], axes[2];
    transferredPoint(lambda, q, current.pose->R, current.pose->t, xa);
    imageOf(xa, config.K, axes);
    for (int axis = 0; axis < 2; ++axis) std::copy(axes[axis].d, axes[axis].d + 6, model.slopes[axis]);
}

// Which observation kind and axis an item's function works out.
struct PoseItemForm {
    bool known = false;
    bool transfer = false;
    int axis = 0;
};

PoseItemForm formOf(LvLsqEvaluate evaluate) {
    if (evaluate == TransferU) return {true, true, 0};
    if (evaluate == TransferV) return {true, true, 1};
    if (evaluate == ProjectU) return {true, false, 0};
    if (evaluate == ProjectV) return {true, false, 1};
    return {};
}

// The u and v items of one observation share their model point, poses and plane.
bool sameObservation(const double* a, const double* b, bool transfer) {
    return std::memcmp(a, b, 4 * sizeof(double)) == 0 && (!transfer || std::memcmp(&a[8], &b[8], sizeof(double)) == 0);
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

bool EvaluatePoseItems(LvLsqProblem* problem, const double* parameters, const int* columns, int width,
                       double* values, double* rows) {
    if (!problem->owner) return false;
    const PoseProblemConfig& config = configOf(problem);
    PoseDualCache& cache = cacheOf(problem);
    const int n = problem->parameters->n;
    cache.update(parameters, n);
    const int poseCount = std::min(n / 6, PoseDualCache::kPoses);
    BatchPose poses[PoseDualCache::kPoses];
    for (int k = 0; k < poseCount; ++k) {
        poses[k].pose = &cache.single(6 * k);
        poses[k].held = poseHeld(problem, 6 * k);
        poses[k].setColumns(columns + 6 * k);
    }
    ObservationModel model;
    const double* modelled = nullptr;  // the context of the observation in model
    bool modelledTransfer = false;
    for (int i = 0; i < problem->itemCount; ++i) {
        const LvLsqItem& item = *problem->items[i];
        if (item.weight == 0.0) continue;
        const PoseItemForm form = formOf(item.evaluate);
        if (!form.known) return false;
        const double* c = item.context;
        if (!modelled || modelledTransfer != form.transfer || !sameObservation(modelled, c, form.transfer)) {
            const int poseA = static_cast<int>(c[2]) / 6, poseB = static_cast<int>(c[3]) / 6;
            if (poseB < 0 || poseB >= poseCount) return false;
            if (form.transfer) {
                if (poseA < 0 || poseA >= poseCount) return false;
                modelTransfer(c, poses[poseA], poses[poseB], poseA != poseB && poses[poseA].held, config, model);
            } else {
                modelPoint(c, poses[poseB], config.K, model);
            }
            modelled = c;
            modelledTransfer = form.transfer;
        }
        double factor;
        values[i] = robustValue(model.value[form.axis], c[4], c[5], c[7], factor);
        double* row = rows + size_t(i) * width;
        if (model.inOrder && model.count == width) {
            writeSlopes(model.slopes[form.axis], factor, width, row);
        } else if (model.held) {
            std::fill(row, row + width, 0.0);
        } else {
            scatterSlopes(model.slopes[form.axis], factor, model.columns, model.count, width, row);
        }
    }
    return true;
}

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
    problem->evaluateAll = EvaluatePoseItems;
    return problem;
}

double RobustResidual(double r, double lower, double upper, double& derivativeFactor) {
    return robustTransform(r, lower, upper, derivativeFactor);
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
    evaluateAxis(context, parameters, n, value, derivatives, problem, true, 0);
}

void TransferV(double* context, const double* parameters, int n, double* value, double* derivatives, int,
               LvLsqProblem* problem) {
    evaluateAxis(context, parameters, n, value, derivatives, problem, true, 1);
}

void ProjectU(double* context, const double* parameters, int n, double* value, double* derivatives, int,
              LvLsqProblem* problem) {
    evaluateAxis(context, parameters, n, value, derivatives, problem, false, 0);
}

void ProjectV(double* context, const double* parameters, int n, double* value, double* derivatives, int,
              LvLsqProblem* problem) {
    evaluateAxis(context, parameters, n, value, derivatives, problem, false, 1);
}

}  // namespace ZE
