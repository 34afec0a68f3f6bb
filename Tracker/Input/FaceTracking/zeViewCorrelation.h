#pragma once
// Fits 3D model points to their image positions under a known camera by
// scaling the model along x and y and moving it (sx, sy, tx, ty, tz), one
// Gauss-Newton step per call of Iterate.

#include <cstdint>
#include <vector>

namespace ZE {

class zecViewCorrelation {
public:
    zecViewCorrelation() = default;
    ~zecViewCorrelation();
    zecViewCorrelation(const zecViewCorrelation&) = delete;
    zecViewCorrelation& operator=(const zecViewCorrelation&) = delete;

    // n, or 20 for 0.
    void SetIterationLimit(int32_t n) { m_iterationLimit = n == 0 ? 20 : n; }
    // 0: the two scales; 1: and the x, y translation; 2: and the z translation.
    void SetParameterCount(int32_t kind);
    void SetFirstEstimate(double sx, double sy, double tx, double ty, double tz);
    void SetCorrespondenceCount(int32_t n);
    void SetCorrespondence(int32_t i, double X, double Y, double Z, double u, double v);
    void SetCamera(const double translation[3], const double rotation[9], double fx, double fy, double cx, double cy);

    // One step: the negated error while iterating; the final error (not negative) once it stops.
    double Iterate();
    // The best parameters while running below the iteration limit, otherwise the current ones.
    void GetParameters(double& sx, double& sy, double& tx, double& ty, double& tz) const;

    bool IsRunning() const { return m_running; }
    int32_t ParameterCount() const { return m_parameterCount; }
    int32_t IterationCount() const { return m_iterationCount; }

private:
    // The residuals (u - u_obs, v - v_obs) of every point and their sum of squares.
    double ComputeResiduals();
    void FillJacobian();
    // The update of the normal equations; false when they are singular.
    bool Solve();
    double Stop();
    void FreeWorkingMatrices();

    double m_fx = 1.0, m_fy = 1.0, m_cx = 0.0, m_cy = 0.0;
    double m_R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double m_T[3] = {0, 0, 0};
    int32_t m_parameterCount = 5;
    double m_p[5] = {1, 1, 0, 0, 0};
    bool m_estimateGiven = false;
    double m_best[5] = {1, 1, 0, 0, 0};
    double m_bestError = 1e20;
    int32_t m_count = 0;
    std::vector<float> m_model;   // X, Y, Z per point
    std::vector<float> m_image;   // u, v per point
    std::vector<uint8_t> m_defined;
    int32_t m_iterationLimit = 20;
    bool m_running = false;
    double** m_residuals = nullptr;  // 2N x 1
    double** m_jacobian = nullptr;   // P x 2N
    double** m_update = nullptr;     // 1 x P
    double m_previousError = 0.0;
    int32_t m_iterationCount = 0;
};

}  // namespace ZE
