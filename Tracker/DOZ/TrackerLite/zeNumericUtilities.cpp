#include "Tracker/DOZ/TrackerLite/zeNumericUtilities.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>

namespace ZE {

namespace {

// The decomposition runs in double precision for both forms: OpenCV's
// single-precision back-substitution keeps singular values at float rounding
// level, which turns a singular system into huge values.
// Up to 6 unknowns (the pose solvers' systems, once or more per frame) the work
// stays in fixed-size matrices on the stack: no allocation. The system is padded
// to 6 with a diagonal of its largest diagonal magnitude, which keeps the padding
// off the singular-value threshold and gives 0 for the padded unknowns.
template <typename T>
void solveSmallSVD(const T* A, const T* b, T* x, int32_t n) {
    constexpr int N = 6;
    cv::Matx<double, N, N> a = cv::Matx<double, N, N>::zeros();
    cv::Matx<double, N, 1> rhs = cv::Matx<double, N, 1>::zeros(), solution;
    double pad = 0.0;
    for (int32_t r = 0; r < n; ++r) {
        for (int32_t c = 0; c < n; ++c) a(r, c) = double(A[r * n + c]);
        rhs(r) = double(b[r]);
        pad = std::max(pad, std::fabs(a(r, r)));
    }
    for (int32_t r = n; r < N; ++r) a(r, r) = pad > 0.0 ? pad : 1.0;
    cv::Matx<double, N, 1> w;
    cv::Matx<double, N, N> u, vt;
    cv::SVD::compute(a, w, u, vt);
    cv::SVD::backSubst(w, u, vt, rhs, solution);
    for (int32_t i = 0; i < n; ++i) x[i] = T(solution(i));
}

template <typename T>
void solveSquareSVD(const T* A, const T* b, T* x, int32_t n) {
    if (n >= 1 && n <= 6) return solveSmallSVD(A, b, x, n);
    constexpr int type = cv::DataType<T>::type;
    cv::Mat a, rhs, solution;
    cv::Mat(n, n, type, const_cast<T*>(A)).convertTo(a, CV_64F);
    cv::Mat(n, 1, type, const_cast<T*>(b)).convertTo(rhs, CV_64F);
    cv::SVD(a).backSubst(rhs, solution);
    cv::Mat out(n, 1, type, x);
    solution.convertTo(out, type);
}

struct Similarity {
    double tx, ty, angle, scale;
};

// The weighted sum of squared residuals of the pairs under s.
double residualSum(const float* src, const float* dst, int32_t count, const float* weights, const Similarity& s) {
    const double c = std::cos(s.angle), n = std::sin(s.angle);
    double sum = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        const double x = src[2 * i], y = src[2 * i + 1];
        const double ex = dst[2 * i] - (s.tx + s.scale * (c * x - n * y));
        const double ey = dst[2 * i + 1] - (s.ty + s.scale * (c * y + n * x));
        sum += (weights ? weights[i] : 1.0) * (ex * ex + ey * ey);
    }
    return sum;
}

// One Gauss-Newton step in (scale, angle, tx, ty).
void step(const float* src, const float* dst, int32_t count, const float* weights, Similarity& s) {
    const double c = std::cos(s.angle), n = std::sin(s.angle);
    double JtJ[16] = {}, Jtr[4] = {};
    for (int32_t i = 0; i < count; ++i) {
        const double x = src[2 * i], y = src[2 * i + 1], w = weights ? weights[i] : 1.0;
        const double ex = dst[2 * i] - (s.tx + s.scale * (c * x - n * y));
        const double ey = dst[2 * i + 1] - (s.ty + s.scale * (c * y + n * x));
        const double jx[4] = {c * x - n * y, s.scale * (-n * x - c * y), 1.0, 0.0};
        const double jy[4] = {n * x + c * y, s.scale * (c * x - n * y), 0.0, 1.0};
        for (int r = 0; r < 4; ++r) {
            for (int k = 0; k < 4; ++k) JtJ[4 * r + k] += w * (jx[r] * jx[k] + jy[r] * jy[k]);
            Jtr[r] += w * (jx[r] * ex + jy[r] * ey);
        }
    }
    double delta[4];
    SolveSquareSVD(JtJ, Jtr, delta, 4);
    s.scale += delta[0];
    s.angle += delta[1];
    s.tx += delta[2];
    s.ty += delta[3];
}

}  // namespace

void SolveSquareSVD(const float* A, const float* b, float* x, int32_t n) { solveSquareSVD(A, b, x, n); }

void SolveSquareSVD(const double* A, const double* b, double* x, int32_t n) { solveSquareSVD(A, b, x, n); }

double FitSimilarity2D(const float* src, const float* dst, int32_t count, int32_t iterations, double minError,
                       double& tx, double& ty, double& angle, double& scale, const float* weights) {
    if (count < 4) return -1.0;
    Similarity s{tx, ty, angle, scale};
    double error = residualSum(src, dst, count, weights, s);
    for (int32_t i = 0; i < iterations; ++i) {
        step(src, dst, count, weights, s);
        error = residualSum(src, dst, count, weights, s);
        if (error < minError) break;
    }
    tx = s.tx, ty = s.ty, angle = s.angle, scale = s.scale;
    return error;
}

}  // namespace ZE
