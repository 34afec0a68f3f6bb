#pragma once
// The light tracker's pose refinement: iterative least squares on the six angle-form
// parameters (a1, a2, a3, tx, ty, tz) over the selected 2D-3D matches of a set, in
// single-precision floating point or in 64-bit fixed point with 20 fractional bits
// (Q20). The float form takes undamped Gauss-Newton steps, the fixed-point form
// Levenberg-Marquardt steps; both accept a step only when the error decreases.

#include <array>
#include <cstdint>
#include <vector>

#include "Tracker/DOZ/Config/zeTrackerSectionKeys.h"

namespace ZE {

class pymMatchObservationSet;
class pymProjectivePose;

// The iteration machinery; the projection model comes from the implementation.
template <typename T>
class pymPoseEstimatorItf {
public:
    static constexpr int32_t PARAMETER_COUNT = 6;
    static constexpr int32_t FIXED_POINT_METHOD = 7;  // TrackingMethod of the Q20 form

    virtual ~pymPoseEstimatorItf() = default;

    // Number format, iteration count, tolerance, residual limit and weights flag from
    // the MINIMIZATION settings; locks cleared. Returns the weights flag.
    virtual bool Initialize(const zesMinimizationKeys& settings);

    void SetParameterLocks(bool a1, bool a2, bool a3, bool tx, bool ty, bool tz);
    // In the estimator's format: float, or trunc(float(value)·2^20).
    void SetParameters(const double p[6]);
    void GetParameters(double p[6]) const;
    // Refines the parameters on the first `count` observations of the set (those
    // selected, with a weight above 0). iterations -1: the configured count.
    // False (nothing done) when the iteration count is below 1.
    bool EstimatePose(const pymMatchObservationSet& observations, int32_t count, int32_t iterations = -1);

    static bool HasConverged(float previous, float current, float tolerance);
    // Gauss-Jordan elimination with full pivoting in Q20 on A (n x n, row-major, at
    // most 6): b becomes the solution, A its inverse. False when singular.
    static bool SolveFixedPoint(int64_t* A, int32_t n, int64_t* b);

    bool IsFixedPoint() const { return m_fixedPoint; }
    bool UsesWeights() const { return m_useWeights; }
    int32_t FreeParameterCount() const { return m_freeCount; }
    int32_t IterationCount() const { return m_iterations; }
    float Tolerance() const { return m_tolerance; }
    float ResidualLimit() const { return m_residualLimit; }
    // The residual limit T in pixels (the light tracker sets it before every run).
    void SetResidualLimit(float pixels) { m_residualLimit = pixels; }

protected:
    pymPoseEstimatorItf() = default;

    // Loads the rotation, its derivatives and the translation of parameters p.
    virtual void SetPose(const T p[6]) = 0;
    virtual void SetPoseFixedPoint(const int64_t p[6]) = 0;
    // Projection (u, v) of X and the Jacobian rows of the free parameters: row u in
    // J[0..n), row v in J[n..2n).
    virtual void ProjectWithDerivatives(const T X[3], T uv[2], T* J) = 0;
    // The same in Q20; false when the point's depth is too small to divide by.
    virtual bool ProjectWithDerivativesFixedPoint(const int64_t X[3], int64_t uv[2], int64_t* J) = 0;

    const std::array<int32_t, 6>& FreeIndices() const { return m_free; }

private:
    using Matrix = std::array<T, 36>;
    using Vector = std::array<T, 6>;
    using MatrixQ = std::array<int64_t, 36>;
    using VectorQ = std::array<int64_t, 6>;

    T buildNormalEquations(const Vector& p, Matrix& JtJ, Vector& Jtr);
    int64_t buildNormalEquationsFixedPoint(const VectorQ& p, MatrixQ& JtJ, VectorQ& Jtr);
    bool iterate();
    bool iterateFixedPoint();

    int32_t m_iterations = 20;
    int32_t m_freeCount = PARAMETER_COUNT;
    float m_tolerance = 1e-5f;
    float m_residualLimit = 20.0f;
    bool m_useWeights = false;
    bool m_fixedPoint = false;
    Vector m_parameters{};
    VectorQ m_parametersQ{};
    std::array<bool, 6> m_locks{};
    std::array<int32_t, 6> m_free{0, 1, 2, 3, 4, 5};

    // One run's state and work storage.
    const pymMatchObservationSet* m_observations = nullptr;
    int32_t m_count = 0;
    T m_best = T(0);
    int64_t m_bestQ = 0;
    int64_t m_lambdaQ = 0;
    Matrix m_JtJ{}, m_trialJtJ{};
    Vector m_Jtr{}, m_trialJtr{}, m_step{}, m_trial{};
    MatrixQ m_JtJQ{}, m_trialJtJQ{}, m_systemQ{};
    VectorQ m_JtrQ{}, m_trialJtrQ{}, m_stepQ{}, m_trialQ{};
};

// The pinhole projection with the angle-form rotation R = Rz(-a3)·Ry(-a2)·Rx(-a1).
template <typename T>
class pymPoseEstimatorLite : public pymPoseEstimatorItf<T> {
public:
    pymPoseEstimatorLite() = default;

    // Also sizes the robust weight work for 200 observations when weights are on.
    bool Initialize(const zesMinimizationKeys& settings) override;
    void SetCamera(float fx, float fy, float cx, float cy);
    // Weights exp(-r / 2m) of the selected observations (r: residual under the
    // pose, m: their median), scaled to a mean of 1; all 1 with fewer than 6
    // observations; unchanged when the median is 0.
    void ComputeRobustWeights(pymMatchObservationSet& observations, const pymProjectivePose& pose);

protected:
    void SetPose(const T p[6]) override;
    void SetPoseFixedPoint(const int64_t p[6]) override;
    void ProjectWithDerivatives(const T X[3], T uv[2], T* J) override;
    bool ProjectWithDerivativesFixedPoint(const int64_t X[3], int64_t uv[2], int64_t* J) override;

private:
    static constexpr int32_t WEIGHT_CAPACITY = 200;

    T m_K[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // K in Q20: fractional focal lengths and centres are kept.
    int64_t m_KQ[9] = {};
    T m_R[9] = {}, m_t[3] = {}, m_D[3][9] = {};
    int64_t m_RQ[9] = {}, m_tQ[3] = {}, m_DQ[3][9] = {};
    std::vector<float> m_residuals, m_sortedResiduals;
};

extern template class pymPoseEstimatorItf<float>;
extern template class pymPoseEstimatorLite<float>;

}  // namespace ZE
