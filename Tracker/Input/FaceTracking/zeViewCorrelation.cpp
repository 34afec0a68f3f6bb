/*
 * Fits scale and shift of a set of model points by Gauss-Newton steps, so that their projection
 * through a fixed camera meets the given image points. The caller sets the parameter count, first
 * estimate, correspondences and camera, then calls Iterate once per step and reads GetParameters.
 * The first Iterate allocates the working matrices; until Stop frees them, the setters that would
 * change their size do nothing.
 */
#include "Tracker/Input/FaceTracking/zeViewCorrelation.h"

#include <algorithm>
#include <cmath>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Geometry/zeDenseMatrix.h"

namespace ZE {

namespace {

constexpr double kSmallestError = 1e-7;
constexpr double kLargestError = 1e20;

}  // namespace

zecViewCorrelation::~zecViewCorrelation() { FreeWorkingMatrices(); }

void zecViewCorrelation::SetParameterCount(int32_t kind) {
    if (m_running) return;  // the working matrices are sized by it
    // Kind 0 fits sx and sy, kind 1 adds tx and ty, and other kinds add tz; parameters left out
    // keep their first estimate.
    m_parameterCount = kind == 0 ? 2 : kind == 1 ? 4 : 5;
}

void zecViewCorrelation::SetFirstEstimate(double sx, double sy, double tx, double ty, double tz) {
    const double p[5] = {sx, sy, tx, ty, tz};
    std::copy(p, p + 5, m_p);
    m_estimateGiven = true;
}

void zecViewCorrelation::SetCorrespondenceCount(int32_t n) {
    if (m_running) return;  // the working matrices are sized by it
    m_count = std::max(n, 0);
    m_model.assign(size_t(m_count) * 3, 0.0f);
    m_image.assign(size_t(m_count) * 2, 0.0f);
    // Clears the points as well, so the count must be set before the correspondences.
    m_defined.assign(size_t(m_count), 0);
}

void zecViewCorrelation::SetCorrespondence(int32_t i, double X, double Y, double Z, double u, double v) {
    if (i < 0 || i >= m_count || m_running) return;
    m_model[size_t(i) * 3] = float(X);
    m_model[size_t(i) * 3 + 1] = float(Y);
    m_model[size_t(i) * 3 + 2] = float(Z);
    m_image[size_t(i) * 2] = float(u);
    m_image[size_t(i) * 2 + 1] = float(v);
    m_defined[size_t(i)] = 1;
}

void zecViewCorrelation::SetCamera(const double translation[3], const double rotation[9], double fx, double fy,
                                   double cx, double cy) {
    m_fx = fx, m_fy = fy, m_cx = cx, m_cy = cy;
    std::copy(rotation, rotation + 9, m_R);
    std::copy(translation, translation + 3, m_T);
}

double zecViewCorrelation::ComputeResiduals() {
    double error = 0.0;
    for (int32_t i = 0; i < m_count; ++i) {
        const float* P = &m_model[size_t(i) * 3];
        // Scale and shift act in the model's own axes, before the camera's rotation and
        // translation. Z has a shift but no scale.
        const double X = m_p[0] * P[0] + m_p[2], Y = m_p[1] * P[1] + m_p[3], Z = P[2] + m_p[4];
        const double xc = m_R[0] * X + m_R[1] * Y + m_R[2] * Z + m_T[0];
        const double yc = m_R[3] * X + m_R[4] * Y + m_R[5] * Z + m_T[1];
        const double zc = m_R[6] * X + m_R[7] * Y + m_R[8] * Z + m_T[2];
        const double du = m_fx * xc / zc + m_cx - m_image[size_t(i) * 2];
        const double dv = m_fy * yc / zc + m_cy - m_image[size_t(i) * 2 + 1];
        // After Stop the matrices are gone, and just the error sum is computed.
        if (m_residuals != nullptr) {
            m_residuals[2 * i][0] = du;
            m_residuals[2 * i + 1][0] = dv;
        }
        error += du * du + dv * dv;
    }
    return error;
}

void zecViewCorrelation::FillJacobian() {
    const double* R = m_R;
    for (int32_t i = 0; i < m_count; ++i) {
        const float* P = &m_model[size_t(i) * 3];
        const double X = m_p[0] * P[0] + m_p[2], Y = m_p[1] * P[1] + m_p[3], Z = P[2] + m_p[4];
        const double xc = R[0] * X + R[1] * Y + R[2] * Z + m_T[0];
        const double yc = R[3] * X + R[4] * Y + R[5] * Z + m_T[1];
        const double zc = R[6] * X + R[7] * Y + R[8] * Z + m_T[2];
        const double z2 = zc * zc;
        // d(u, v)/d(X', Y', Z') by the column k of R.
        double du[3], dv[3];
        for (int k = 0; k < 3; ++k) {
            // The quotient rule on xc / zc: moving along model axis k changes xc by R[k] and zc by
            // R[6 + k].
            du[k] = m_fx * (R[k] * zc - R[6 + k] * xc) / z2;
            dv[k] = m_fy * (R[3 + k] * zc - R[6 + k] * yc) / z2;
        }
        const int32_t u = 2 * i, v = 2 * i + 1;
        // Rows are parameters and columns are residuals. Since X' = sx * P[0] + tx, the derivative
        // by sx is P[0] times the one by tx.
        m_jacobian[0][u] = P[0] * du[0], m_jacobian[0][v] = P[0] * dv[0];
        m_jacobian[1][u] = P[1] * du[1], m_jacobian[1][v] = P[1] * dv[1];
        if (m_parameterCount >= 4) {
            m_jacobian[2][u] = du[0], m_jacobian[2][v] = dv[0];
            m_jacobian[3][u] = du[1], m_jacobian[3][v] = dv[1];
        }
        if (m_parameterCount == 5) m_jacobian[4][u] = du[2], m_jacobian[4][v] = dv[2];
    }
}

bool zecViewCorrelation::Solve() {
    const int32_t P = m_parameterCount, rows = 2 * m_count;
    double** A = allocateDenseMatrix(P, P);
    for (int32_t j = 0; j < P; ++j) {
        for (int32_t k = 0; k < P; ++k) {
            double sum = 0.0;
            for (int32_t r = 0; r < rows; ++r) sum += m_jacobian[j][r] * m_jacobian[k][r];
            // The normal matrix of the least-squares problem, P x P however many points there are.
            // A repeated point adds weight but no new constraint, so four parameters need at least
            // two distinct points.
            A[j][k] = sum;
        }
    }
    // A zero result means no inverse; Iterate then stops without changing the parameters.
    const bool inverted = invertDenseMatrix(A, P) != 0.0;
    if (inverted) {
        // (J r)^T A^-1
        double Jr[5];
        for (int32_t j = 0; j < P; ++j) {
            double sum = 0.0;
            for (int32_t r = 0; r < rows; ++r) sum += m_jacobian[j][r] * m_residuals[r][0];
            Jr[j] = sum;
        }
        for (int32_t k = 0; k < P; ++k) {
            double sum = 0.0;
            for (int32_t j = 0; j < P; ++j) sum += Jr[j] * A[j][k];
            m_update[0][k] = sum;
        }
    }
    freeDenseMatrix(A, P);
    return inverted;
}

void zecViewCorrelation::FreeWorkingMatrices() {
    // The sizes are recomputed from m_count and m_parameterCount, so neither may change between
    // allocation and this call.
    if (m_residuals != nullptr) freeDenseMatrix(m_residuals, 2 * m_count);
    if (m_jacobian != nullptr) freeDenseMatrix(m_jacobian, m_parameterCount);
    if (m_update != nullptr) freeDenseMatrix(m_update, 1);
    m_residuals = m_jacobian = m_update = nullptr;
}

double zecViewCorrelation::Stop() {
    FreeWorkingMatrices();
    m_running = false;
    // Positive here, whereas a running Iterate returns the error negated: the sign tells the
    // caller which case it has.
    return ComputeResiduals();
}

double zecViewCorrelation::Iterate() {
    if (!m_estimateGiven) ZE_LOG_WARNING("A first estimate of the camera system must be provided before starting to iterate!\n");
    if (m_count == 0) ZE_LOG_WARNING("A set of correspondances 2D/3D points must be defined before starting to iterate!\n");
    // A fit that has completed a step does not start again, because m_iterationCount is not reset
    // here.
    if (m_iterationCount == 0 && !m_running) {
        if (std::find(m_defined.begin(), m_defined.end(), 0) != m_defined.end()) {
            ZE_LOG_WARNING("All points 2D/3D coorespondance must be defined before starting to iterate!\n");
        }
        // Columns come first in this call: m_residuals has 2 * m_count rows of one value, indexed
        // [row][0].
        m_residuals = allocateDenseMatrix(1, 2 * m_count);
        m_jacobian = allocateDenseMatrix(2 * m_count, m_parameterCount);
        m_update = allocateDenseMatrix(m_parameterCount, 1);
        m_bestError = kLargestError;
        m_previousError = 0.0;
        m_running = true;
    }
    // Stopped already: the working matrices are gone, the error stays.
    if (!m_running) return m_iterationCount < m_iterationLimit ? ComputeResiduals() : 0.0;
    if (m_iterationCount >= m_iterationLimit) return Stop();
    const double error = ComputeResiduals();
    // Stops on a near-perfect fit, a huge error or a change below 1e-7 since the last step. The
    // negated form catches NaN too, as its comparisons are false.
    if (!(error >= kSmallestError && error <= kLargestError && std::fabs(error - m_previousError) >= kSmallestError)) {
        return Stop();
    }
    if (error < m_bestError) {
        m_bestError = error;
        // Copied before the step below, so m_best holds the parameters that gave this error.
        std::copy(m_p, m_p + 5, m_best);
    }
    m_previousError = error;
    FillJacobian();
    if (!Solve()) return Stop();
    // Subtracted because a residual is projected minus measured. The error returned below belongs
    // to the parameters before this step.
    for (int32_t k = 0; k < m_parameterCount; ++k) m_p[k] -= m_update[0][k];
    ++m_iterationCount;
    return -error;
}

void zecViewCorrelation::GetParameters(double& sx, double& sy, double& tx, double& ty, double& tz) const {
    // While running, m_p is already one step past the last measured error. With errors 900, 400
    // and 450, m_best still holds the set that gave 400. After Stop, m_p is returned.
    const double* p = m_running && m_iterationCount < m_iterationLimit ? m_best : m_p;
    sx = p[0], sy = p[1], tx = p[2], ty = p[3], tz = p[4];
}

}  // namespace ZE
