/*
 * Refines a camera pose by repeated least-squares steps on 2D-3D matches, in floating point or in
 * integers with 20 fractional bits. EstimatePose builds the normal equations at the current
 * parameters; each iteration then solves for a step, rebuilds the equations at the trial
 * parameters and adopts them if the error fell. The builders load the pose first, then ask the
 * derived class for projections and for Jacobian rows that cover just the unlocked parameters.
 * Initialize picks the number format and zeroes the parameters, so it comes before SetParameters,
 * and the camera must be set before a run.
 */
#include "Tracker/DOZ/TrackerLite/pymPoseEstimatorLite.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/DOZ/TrackerLite/pymMatchObservation.h"
#include "Tracker/DOZ/TrackerLite/zeNumericUtilities.h"

namespace ZE {

namespace {

// The Q20 unit: a real value v is held as v · 2^20, so 1.5 is 1572864.
constexpr int64_t ONE = int64_t(1) << 20;
constexpr double TO_Q = 1048576.0;
constexpr double FROM_Q = 1.0 / 1048576.0;
// Damping bounds of the fixed-point step: about 0.001 to start, at most 65536.
constexpr int64_t LAMBDA_START = 1048;
constexpr int64_t LAMBDA_MAX = ONE << 16;
// 0.1 in Q20, cut down from 104857.6.
constexpr int64_t TENTH = 104857;
// A depth below 2^-10 is not divided by.
constexpr int64_t MIN_DEPTH = int64_t(1) << 10;

// Clamps to the 64-bit range, so that an overlarge quotient or error sum stays extreme with its
// sign instead of wrapping round to a small value.
int64_t saturate(__int128 v) {
    constexpr int64_t hi = std::numeric_limits<int64_t>::max();
    constexpr int64_t lo = std::numeric_limits<int64_t>::min();
    return v > hi ? hi : v < lo ? lo : int64_t(v);
}

// Products and quotients of Q20 numbers, rounded (products) or truncated
// (quotients) back to Q20, with a 128-bit intermediate so that no product overflows.
inline int64_t mulQ(int64_t a, int64_t b) { return int64_t((__int128(a) * b + (ONE >> 1)) >> 20); }
// The numerator is scaled by 2^20 before the division, so two numbers with equal fractional bits
// give a Q20 quotient, be they both Q20 or both Q40. b must not be 0; the callers test the pivot
// or the depth first.
inline int64_t divQ(__int128 a, __int128 b) { return saturate(a * ONE / b); }
// Cuts towards zero: a magnitude below 2^-20 becomes 0.
inline int64_t toQ(double v) { return int64_t(std::trunc(v * TO_Q)); }

struct FixedProduct {
    int64_t operator()(int64_t a, int64_t b) const { return mulQ(a, b); }
};

// R = Rz(-a3)·Ry(-a2)·Rx(-a1) and its derivatives by a1, a2, a3 from the cosines
// and sines of the angles, the same products in both number formats.
template <typename V, typename Mul>
void rotationWithDerivatives(V c1, V s1, V c2, V s2, V c3, V s3, Mul mul, V R[9], V D[3][9]) {
    // R is filled first because the derivatives by a1 and a3 are read from its entries instead of
    // being computed again.
    R[0] = mul(c2, c3);
    R[1] = mul(mul(s1, s2), c3) + mul(s3, c1);
    R[2] = mul(s3, s1) - mul(mul(s2, c1), c3);
    R[3] = mul(-c2, s3);
    R[4] = mul(c1, c3) - mul(mul(s1, s2), s3);
    R[5] = mul(mul(s2, s3), c1) + mul(s1, c3);
    R[6] = s2;
    R[7] = mul(-c2, s1);
    R[8] = mul(c2, c1);

    // a1 mixes just columns 1 and 2: column 1 turns into minus column 2, column 2 into column 1,
    // and column 0 does not depend on it. For example d(R[1])/da1 = c1·s2·c3 - s3·s1 = -R[2].
    V* D1 = D[0];
    D1[0] = 0, D1[1] = -R[2], D1[2] = R[1];
    D1[3] = 0, D1[4] = -R[5], D1[5] = R[4];
    D1[6] = 0, D1[7] = -R[8], D1[8] = R[7];

    V* D2 = D[1];
    D2[0] = mul(-s2, c3), D2[1] = mul(mul(s1, c2), c3), D2[2] = mul(mul(-c1, c2), c3);
    D2[3] = mul(s2, s3), D2[4] = mul(mul(-s1, s3), c2), D2[5] = mul(mul(c1, s3), c2);
    D2[6] = c2, D2[7] = mul(s2, s1), D2[8] = mul(-c1, s2);

    // a3 does the same to rows: row 0 turns into row 1, row 1 into minus row 0, and row 2 is free
    // of a3.
    V* D3 = D[2];
    D3[0] = R[3], D3[1] = R[4], D3[2] = R[5];
    D3[3] = -R[0], D3[4] = -R[1], D3[5] = -R[2];
    D3[6] = 0, D3[7] = 0, D3[8] = 0;
}

// Row-major 3x3 matrix times vector. out must not be the same array as x, since a row is written
// while later rows still read x.
template <typename V, typename Mul>
void multiply(const V M[9], const V x[3], V out[3], Mul mul) {
    for (int r = 0; r < 3; ++r) out[r] = mul(M[3 * r], x[0]) + mul(M[3 * r + 1], x[1]) + mul(M[3 * r + 2], x[2]);
}

}  // namespace

// ---------------------------------------------------------------- interface

template <typename T>
bool pymPoseEstimatorItf<T>::Initialize(const zesMinimizationKeys& settings) {
    // The format chosen here decides which parameter array SetParameters, GetParameters and
    // EstimatePose work on; both arrays are zeroed so that a change of format starts from a known
    // state.
    m_fixedPoint = settings.TrackingMethod == FIXED_POINT_METHOD;
    m_parameters.fill(T(0));
    m_parametersQ.fill(0);
    SetParameterLocks(false, false, false, false, false, false);
    m_iterations = settings.NbIterations;
    m_tolerance = float(settings.ToleranceThreshold);
    m_residualLimit = float(settings.ErrorTolPF);
    m_useWeights = settings.UseWeightIterations != 0;
    return m_useWeights;
}

// Packs the indices of the unlocked parameters to the front of m_free. With a2 and tz locked it
// holds 0, 2, 3, 4 and the count is 4; row i of the normal equations then belongs to parameter
// m_free[i]. Entries past the count are left over and not to be read.
template <typename T>
void pymPoseEstimatorItf<T>::SetParameterLocks(bool a1, bool a2, bool a3, bool tx, bool ty, bool tz) {
    m_locks = {a1, a2, a3, tx, ty, tz};
    m_freeCount = 0;
    for (int32_t k = 0; k < PARAMETER_COUNT; ++k)
        if (!m_locks[size_t(k)]) m_free[size_t(m_freeCount++)] = k;
}

// The fixed form narrows to float before scaling, so large values lose more than the Q20 grid
// would: near 1000, neighbouring floats are 2^-14 apart.
template <typename T>
void pymPoseEstimatorItf<T>::SetParameters(const double p[6]) {
    for (size_t k = 0; k < 6; ++k) {
        if (m_fixedPoint)
            m_parametersQ[k] = int64_t(std::trunc(float(p[k]) * float(TO_Q)));
        else
            m_parameters[k] = T(p[k]);
    }
}

template <typename T>
void pymPoseEstimatorItf<T>::GetParameters(double p[6]) const {
    for (size_t k = 0; k < 6; ++k)
        p[k] = m_fixedPoint ? double(float(double(m_parametersQ[k]) * FROM_Q)) : double(m_parameters[k]);
}

template <typename T>
bool pymPoseEstimatorItf<T>::HasConverged(float previous, float current, float tolerance) {
    const float difference = std::fabs(current - previous);
    return 2.0f * difference <= tolerance * (std::fabs(previous) + std::fabs(current) + 1e-10f);
}

// True means that the run took place, not that the pose improved: if no step lowers the error, the
// parameters stay as they were.
template <typename T>
bool pymPoseEstimatorItf<T>::EstimatePose(const pymMatchObservationSet& observations, int32_t count,
                                          int32_t iterations) {
    const int32_t runs = iterations == -1 ? m_iterations : iterations;
    if (runs < 1) return false;
    // With all parameters locked there is no system to solve and the parameters stand as given.
    if (m_freeCount == 0) return true;
    // The set is borrowed for this run; the builders read it through this pointer, which is
    // cleared again at the end.
    m_observations = &observations;
    m_count = std::clamp(count, 0, observations.Count());
    if (m_fixedPoint) {
        m_lambdaQ = LAMBDA_START;
        // Gives both the error that the first step must beat and the system that the step is
        // solved from.
        m_bestQ = buildNormalEquationsFixedPoint(m_parametersQ, m_JtJQ, m_JtrQ);
        int64_t previous = int64_t(10000000000) * ONE;
        for (int32_t i = 0; i < runs; ++i) {
            // A rejected step has raised the damping, so the next try differs. The convergence
            // test is skipped because m_bestQ has not moved and would be compared with itself.
            if (!iterateFixedPoint()) continue;
            if (HasConverged(float(double(previous) * FROM_Q), float(double(m_bestQ) * FROM_Q), m_tolerance)) break;
            previous = m_bestQ;
        }
    } else {
        m_best = buildNormalEquations(m_parameters, m_JtJ, m_Jtr);
        float previous = 1e30f;
        for (int32_t i = 0; i < runs; ++i) {
            // An undamped step that failed would fail again unchanged.
            if (!iterate()) break;
            if (HasConverged(previous, float(m_best), m_tolerance)) break;
            previous = float(m_best);
        }
    }
    m_observations = nullptr;
    return true;
}

// One Gauss-Newton step. The trial build yields the error and the next system together, so an
// accepted step just copies them. After a rejected one the loaded rotation is still that of the
// trial; this does no harm because each build loads its own pose first.
template <typename T>
bool pymPoseEstimatorItf<T>::iterate() {
    const int32_t n = m_freeCount;
    // Jtr is built from observed minus projected, so the solution is added to the parameters
    // without a change of sign.
    SolveSquareSVD(m_JtJ.data(), m_Jtr.data(), m_step.data(), n);
    m_trial = m_parameters;
    for (int32_t i = 0; i < n; ++i) m_trial[size_t(m_free[size_t(i)])] += m_step[size_t(i)];
    const T error = buildNormalEquations(m_trial, m_trialJtJ, m_trialJtr);
    // Written as a negation so that a NaN error is rejected too.
    if (!(error < m_best)) return false;
    m_JtJ = m_trialJtJ;
    m_Jtr = m_trialJtr;
    m_parameters = m_trial;
    m_best = error;
    return true;
}

// One Levenberg-Marquardt step. It solves a copy of the system, because SolveFixedPoint overwrites
// its input and a rejected step must be tried again from the same equations with more damping.
template <typename T>
bool pymPoseEstimatorItf<T>::iterateFixedPoint() {
    const int32_t n = m_freeCount;
    for (int32_t r = 0; r < n; ++r) {
        for (int32_t c = 0; c < n; ++c) m_systemQ[size_t(r * n + c)] = m_JtJQ[size_t(r * n + c)];
        // Scales the diagonal by 1 + lambda: at the starting value an entry of 500 becomes about
        // 500.5. The 128-bit product is rounded as in mulQ and then clamped.
        m_systemQ[size_t(r * n + r)] = saturate((__int128(m_JtJQ[size_t(r * n + r)]) * (m_lambdaQ + ONE) + (ONE >> 1)) >> 20);
        m_stepQ[size_t(r)] = m_JtrQ[size_t(r)];
    }
    if (!SolveFixedPoint(m_systemQ.data(), n, m_stepQ.data())) return false;
    m_trialQ = m_parametersQ;
    for (int32_t i = 0; i < n; ++i) m_trialQ[size_t(m_free[size_t(i)])] += m_stepQ[size_t(i)];
    const int64_t error = buildNormalEquationsFixedPoint(m_trialQ, m_trialJtJQ, m_trialJtrQ);
    if (error < m_bestQ) {
        m_JtJQ = m_trialJtJQ;
        m_JtrQ = m_trialJtrQ;
        m_parametersQ = m_trialQ;
        m_bestQ = error;
        // Success cuts the damping to a tenth, for example from 1048 to 105. The floor of 1
        // matters: from 0 the tenfold increase after a failure could never raise it again.
        m_lambdaQ = std::max<int64_t>(mulQ(m_lambdaQ, TENTH), 1);
        return true;
    }
    m_lambdaQ = std::min(mulQ(m_lambdaQ, 10 * ONE), LAMBDA_MAX);
    return false;
}

// Sums weighted J^T·J and J^T·r over the usable observations and returns the weighted squared
// error. Depends on m_observations and m_count, so it works only within a run.
template <typename T>
T pymPoseEstimatorItf<T>::buildNormalEquations(const Vector& p, Matrix& JtJ, Vector& Jtr) {
    const int32_t n = m_freeCount;
    JtJ.fill(T(0));
    Jtr.fill(T(0));
    SetPose(p.data());
    const T limit = T(m_residualLimit);
    T J[12];
    T* Ju = J;
    // Both rows lie back to back without gaps: with 4 free parameters Ju is J[0..3] and Jv is
    // J[4..7].
    T* Jv = J + n;
    T error = T(0);
    const pymMatchObservationSet& set = *m_observations;
    for (int32_t o = 0; o < m_count; ++o) {
        const pymMatchObservation& ob = set[o];
        const T w = T(ob.weight);
        if (!ob.used || !(w > T(0))) continue;
        const T X[3] = {T(ob.X), T(ob.Y), T(ob.Z)};
        T uv[2];
        ProjectWithDerivatives(X, uv, J);
        T ru = T(ob.u) - uv[0];
        T rv = T(ob.v) - uv[1];
        // A residual beyond the limit is held at the limit and its Jacobian row is zeroed, so it
        // adds a constant to the error and does not pull on the step. u and v are treated apart:
        // with limit 20, ru = 35 and rv = 3 add 400w + 9w, and v alone steers.
        if (std::fabs(ru) > limit) {
            ru = ru > T(0) ? limit : -limit;
            std::fill(Ju, Ju + n, T(0));
        }
        if (std::fabs(rv) > limit) {
            rv = rv > T(0) ? limit : -limit;
            std::fill(Jv, Jv + n, T(0));
        }
        for (int32_t i = 0; i < n; ++i) {
            // Just the lower triangle is summed; the loop after the observations mirrors it.
            for (int32_t j = 0; j <= i; ++j) JtJ[size_t(i * n + j)] += w * Ju[i] * Ju[j] + w * Jv[i] * Jv[j];
            Jtr[size_t(i)] += w * Ju[i] * ru + w * Jv[i] * rv;
        }
        error += w * ru * ru + w * rv * rv;
    }
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < i; ++j) JtJ[size_t(j * n + i)] = JtJ[size_t(i * n + j)];
    return error;
}

// The Q20 counterpart, with two differences: the weight only decides whether an observation takes
// part, and the limit applies to the squared distance of the whole point. With limit 20, residuals
// of 15 and 15 give 450 > 400, so the point adds 400 to the error and nothing to the equations.
template <typename T>
int64_t pymPoseEstimatorItf<T>::buildNormalEquationsFixedPoint(const VectorQ& p, MatrixQ& JtJ, VectorQ& Jtr) {
    const int32_t n = m_freeCount;
    JtJ.fill(0);
    Jtr.fill(0);
    SetPoseFixedPoint(p.data());
    const int64_t limit = toQ(double(m_residualLimit) * double(m_residualLimit));
    int64_t J[12];
    int64_t* Ju = J;
    int64_t* Jv = J + n;
    __int128 error = 0;
    const pymMatchObservationSet& set = *m_observations;
    for (int32_t o = 0; o < m_count; ++o) {
        const pymMatchObservation& ob = set[o];
        // Tested after conversion, so a weight below 2^-20 also drops the observation.
        if (!ob.used || toQ(ob.weight) <= 0) continue;
        const int64_t X[3] = {toQ(ob.X), toQ(ob.Y), toQ(ob.Z)};
        int64_t uv[2];
        // A point at no depth makes the whole pose unusable, as its non-finite
        // values do in the float form.
        if (!ProjectWithDerivativesFixedPoint(X, uv, J)) return std::numeric_limits<int64_t>::max();
        const int64_t ru = toQ(ob.u) - uv[0];
        const int64_t rv = toQ(ob.v) - uv[1];
        const int64_t s = saturate(__int128(mulQ(ru, ru)) + mulQ(rv, rv));
        // Beyond the limit the observation counts as the limit, as in the float
        // form: the step ignores it, so its distance must not decide the step.
        if (s > limit) {
            error += limit;
            continue;
        }
        error += s;
        for (int32_t i = 0; i < n; ++i) {
            for (int32_t j = 0; j <= i; ++j) JtJ[size_t(i * n + j)] += mulQ(Ju[i], Ju[j]) + mulQ(Jv[i], Jv[j]);
            Jtr[size_t(i)] += mulQ(Ju[i], ru) + mulQ(Jv[i], rv);
        }
    }
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < i; ++j) JtJ[size_t(j * n + i)] = JtJ[size_t(i * n + j)];
    return saturate(error);
}

// The pivot is the largest entry in rows and columns not yet used, and a row swap brings it onto
// the diagonal. For A = [0 2; 4 0], b = (6, 8), pivot 4 swaps the rows, and b becomes (2, 3). On
// false, A and b are left half reduced.
template <typename T>
bool pymPoseEstimatorItf<T>::SolveFixedPoint(int64_t* A, int32_t n, int64_t* b) {
    if (n < 1 || n > PARAMETER_COUNT) return false;
    bool pivoted[6] = {};
    int32_t rows[6], columns[6];
    auto at = [A, n](int32_t r, int32_t c) -> int64_t& { return A[r * n + c]; };
    for (int32_t step = 0; step < n; ++step) {
        // Starting below 0 makes sure that a pivot position is found even if the remaining entries
        // are all 0; the zero is then caught below.
        int64_t largest = -1;
        int32_t row = -1, column = -1;
        for (int32_t r = 0; r < n; ++r) {
            if (pivoted[r]) continue;
            for (int32_t c = 0; c < n; ++c) {
                if (pivoted[c]) continue;
                const int64_t v = at(r, c) < 0 ? -at(r, c) : at(r, c);
                if (v >= largest) largest = v, row = r, column = c;
            }
        }
        pivoted[column] = true;
        if (row != column) {
            for (int32_t c = 0; c < n; ++c) std::swap(at(row, c), at(column, c));
            std::swap(b[row], b[column]);
        }
        rows[step] = row;
        columns[step] = column;
        const int64_t pivot = at(column, column);
        if (pivot == 0) return false;
        // Dividing by the pivot keeps the precision that a Q20 inverse of a large
        // pivot would lose.
        at(column, column) = ONE;
        // The pivot column is no longer needed for the elimination, so it takes up the inverse:
        // its diagonal was set to 1 before this division, and its other entries are set to 0
        // before their rows are reduced.
        for (int32_t c = 0; c < n; ++c) at(column, c) = divQ(at(column, c), pivot);
        b[column] = divQ(b[column], pivot);
        for (int32_t r = 0; r < n; ++r) {
            if (r == column) continue;
            const int64_t factor = at(r, column);
            at(r, column) = 0;
            for (int32_t c = 0; c < n; ++c) at(r, c) -= mulQ(at(column, c), factor);
            b[r] -= mulQ(b[column], factor);
        }
    }
    // The row swaps leave the inverse with its columns exchanged; undoing them last to first
    // restores it. b needs no such step.
    for (int32_t step = n - 1; step >= 0; --step) {
        if (rows[step] == columns[step]) continue;
        for (int32_t r = 0; r < n; ++r) std::swap(at(r, rows[step]), at(r, columns[step]));
    }
    return true;
}

// ---------------------------------------------------------------- projection

template <typename T>
bool pymPoseEstimatorLite<T>::Initialize(const zesMinimizationKeys& settings) {
    const bool weights = pymPoseEstimatorItf<T>::Initialize(settings);
    m_residuals.assign(weights ? WEIGHT_CAPACITY : 0, 0.0f);
    m_sortedResiduals.assign(m_residuals.size(), 0.0f);
    return weights;
}

// Fills K in both formats, so the call does not depend on the format chosen. The bottom row 0 0 1
// makes the third projected coordinate the depth itself.
template <typename T>
void pymPoseEstimatorLite<T>::SetCamera(float fx, float fy, float cx, float cy) {
    const T K[9] = {T(fx), 0, T(cx), 0, T(fy), T(cy), 0, 0, 1};
    for (int i = 0; i < 9; ++i) {
        m_K[i] = K[i];
        m_KQ[i] = toQ(double(K[i]));
    }
}

template <typename T>
void pymPoseEstimatorLite<T>::SetPose(const T p[6]) {
    const T c1 = T(std::cos(p[0])), s1 = T(std::sin(p[0]));
    const T c2 = T(std::cos(p[1])), s2 = T(std::sin(p[1]));
    const T c3 = T(std::cos(p[2])), s3 = T(std::sin(p[2]));
    rotationWithDerivatives<T>(c1, s1, c2, s2, c3, s3, std::multiplies<T>(), m_R, m_D);
    for (int i = 0; i < 3; ++i) m_t[i] = p[3 + i];
}

// Sine and cosine are taken in floating point and cut to Q20; from there on the rotation products
// are integer.
template <typename T>
void pymPoseEstimatorLite<T>::SetPoseFixedPoint(const int64_t p[6]) {
    int64_t c[3], s[3];
    for (int i = 0; i < 3; ++i) {
        const double a = double(float(double(p[i]) * FROM_Q));
        c[i] = int64_t(std::trunc(float(std::cos(a)) * float(TO_Q)));
        s[i] = int64_t(std::trunc(float(std::sin(a)) * float(TO_Q)));
    }
    rotationWithDerivatives<int64_t>(c[0], s[0], c[1], s[1], c[2], s[2], FixedProduct(), m_RQ, m_DQ);
    for (int i = 0; i < 3; ++i) m_tQ[i] = p[3 + i];
}

// Projects X and differentiates by the quotient rule, d(x/w) = (w·a_x - a_w·x) / w². No depth is
// refused here: a depth of 0 gives non-finite values, which make the step fail in iterate.
template <typename T>
void pymPoseEstimatorLite<T>::ProjectWithDerivatives(const T X[3], T uv[2], T* J) {
    const int32_t n = this->FreeParameterCount();
    const auto& free = this->FreeIndices();
    T p[3], q[3];
    multiply<T>(m_R, X, p, std::multiplies<T>());
    for (int i = 0; i < 3; ++i) p[i] += m_t[i];
    multiply<T>(m_K, p, q, std::multiplies<T>());
    const T w = q[2];
    uv[0] = q[0] / w;
    uv[1] = q[1] / w;
    const T scale = T(1.0 / (double(w) * double(w)));
    for (int32_t j = 0; j < n; ++j) {
        const int32_t k = free[size_t(j)];
        T a[3];
        if (k < 3) {
            T d[3];
            multiply<T>(m_D[k], X, d, std::multiplies<T>());
            multiply<T>(m_K, d, a, std::multiplies<T>());
        } else {
            // The derivative by a translation is a column of K. For tx this gives du = fx / w, for
            // tz it gives du = (cx - u) / w.
            for (int r = 0; r < 3; ++r) a[r] = m_K[3 * r + (k - 3)];
        }
        J[j] = scale * (w * a[0] - a[2] * q[0]);
        J[j + n] = scale * (w * a[1] - a[2] * q[1]);
    }
}

template <typename T>
bool pymPoseEstimatorLite<T>::ProjectWithDerivativesFixedPoint(const int64_t X[3], int64_t uv[2], int64_t* J) {
    const int32_t n = this->FreeParameterCount();
    const auto& free = this->FreeIndices();
    int64_t p[3], q[3];
    multiply<int64_t>(m_RQ, X, p, FixedProduct());
    for (int i = 0; i < 3; ++i) p[i] += m_tQ[i];
    multiply<int64_t>(m_KQ, p, q, FixedProduct());
    // Refuses depths near 0 on both sides before uv or J is written. A clearly negative depth is
    // projected like a positive one.
    if (q[2] < MIN_DEPTH && q[2] > -MIN_DEPTH) return false;
    uv[0] = divQ(q[0], q[2]);
    uv[1] = divQ(q[1], q[2]);
    // d(x/w) = (w·a_x - a_w·x) / w², kept at full precision until the one division.
    const __int128 w2 = __int128(q[2]) * q[2];
    for (int32_t j = 0; j < n; ++j) {
        const int32_t k = free[size_t(j)];
        int64_t a[3];
        if (k < 3) {
            int64_t d[3];
            multiply<int64_t>(m_DQ[k], X, d, FixedProduct());
            multiply<int64_t>(m_KQ, d, a, FixedProduct());
        } else {
            for (int r = 0; r < 3; ++r) a[r] = m_KQ[3 * r + (k - 3)];
        }
        // Numerator and w2 both carry 40 fractional bits, so divQ returns Q20.
        J[j] = divQ(__int128(a[0]) * q[2] - __int128(a[2]) * q[0], w2);
        J[j + n] = divQ(__int128(a[1]) * q[2] - __int128(a[2]) * q[1], w2);
    }
    return true;
}

template <typename T>
void pymPoseEstimatorLite<T>::ComputeRobustWeights(pymMatchObservationSet& observations,
                                                   const pymProjectivePose& pose) {
    const int32_t count = observations.Count();
    if (count < 6) {
        for (int32_t i = 0; i < count; ++i) observations[i].weight = 1.0;
        return;
    }
    // Doubles until the count fits, so 250 observations turn 200 places into 400. The buffers do
    // not shrink again.
    if (m_residuals.size() < size_t(count)) {
        size_t capacity = std::max<size_t>(m_residuals.size(), 1);
        while (capacity < size_t(count)) capacity *= 2;
        m_residuals.resize(capacity);
        m_sortedResiduals.resize(capacity);
    }
    int32_t selected = 0;
    for (int32_t i = 0; i < count; ++i) {
        const pymMatchObservation& o = observations[i];
        if (!o.used) continue;
        double u, v;
        pose.Project(u, v, o.X, o.Y, o.Z);
        // Residuals are kept by observation index for the second pass, while the copy for sorting
        // is packed without the unselected ones.
        m_residuals[size_t(i)] = float(std::hypot(o.u - u, o.v - v));
        m_sortedResiduals[size_t(selected++)] = m_residuals[size_t(i)];
    }
    if (selected == 0) return;
    float* sorted = m_sortedResiduals.data();
    std::sort(sorted, sorted + selected);
    // An even count averages the two middle values: 1, 2, 3, 10 gives 2.5.
    const double median = selected % 2 ? sorted[selected / 2]
                                       : 0.5 * (double(sorted[selected / 2 - 1]) + sorted[selected / 2]);
    if (median < 1e-20) return;
    double sum = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        pymMatchObservation& o = observations[i];
        if (!o.used) continue;
        // A residual equal to the median gets exp(-0.5), about 0.61. At least half of the
        // residuals are no larger than the median, so the sum divided by below is well above 0.
        o.weight = std::exp(-double(m_residuals[size_t(i)]) / (2.0 * median));
        sum += o.weight;
    }
    const double scale = double(selected) / sum;
    for (int32_t i = 0; i < count; ++i)
        if (observations[i].used) observations[i].weight *= scale;
}

// The members are defined here and not in the header, so another T needs its own instantiations.
template class pymPoseEstimatorItf<float>;
template class pymPoseEstimatorLite<float>;

}  // namespace ZE
