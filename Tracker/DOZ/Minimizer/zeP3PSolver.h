#pragma once
// The camera pose (Xc = R·X + t) from three 2D-3D pairs in closed form (Gao, Hou,
// Tang and Cheng's complete solution of the perspective-three-point problem, with
// Horn's quaternion absolute orientation), a fourth pair choosing among the up to
// four poses. Rotations are 3 x 3 row-major.

namespace ZE {

// An image point in pixels and its model point.
struct zesImageModelPair {
    double u, v;
    double X, Y, Z;
};

class zecP3PSolver {
public:
    zecP3PSolver(double fx, double fy, double cx, double cy);

    // The poses of pairs 0..2, written to R[0..n-1] and t[0..n-1]; returns n (0 to 4).
    // A model triangle of (nearly) zero area gives no pose.
    int Solve3(double R[4][9], double t[4][3], const zesImageModelPair& p0, const zesImageModelPair& p1,
               const zesImageModelPair& p2) const;
    // The pose of Solve3 on pairs 0..2 that best reprojects pair 3 (a single pose is
    // taken without looking at pair 3).
    bool Solve(double R[9], double t[3], const zesImageModelPair& p0, const zesImageModelPair& p1,
               const zesImageModelPair& p2, const zesImageModelPair& p3) const;
    // As Solve, but false (nothing written) when the chosen pose's squared
    // reprojection error of pair 3 exceeds maxError.
    bool SolveWithMaxError(double R[9], double t[3], const zesImageModelPair& p0, const zesImageModelPair& p1,
                           const zesImageModelPair& p2, const zesImageModelPair& p3, double maxError) const;
    // Each pair in turn checks the poses of the other three; the pose with the smallest
    // squared error is written at once. True when one was kept and its error is below
    // the threshold. The arrays hold u, v, X, Y, Z of the four pairs.
    bool SolveBestOfFour(double R[9], double t[3], const double u[4], const double v[4], const double X[4],
                         const double Y[4], const double Z[4], double threshold) const;
    bool SolveFloat(float R[9], float t[3], const zesImageModelPair& p0, const zesImageModelPair& p1,
                    const zesImageModelPair& p2, const zesImageModelPair& p3) const;

    // Triples (L0, L1, L2) of distances from the camera centre to the three points,
    // from the side lengths d (|P1P2|, |P0P2|, |P0P1|) and the ray cosines c
    // (m1·m2, m0·m2, m0·m1); returns their number.
    static int SolveForLengths(double lengths[4][3], const double distances[3], const double cosines[3]);
    // The rigid motion taking the model points onto the camera-frame points in the rows of M.
    static bool Align(const double M[3][3], const double P0[3], const double P1[3], const double P2[3],
                      double R[9], double t[3]);
    // Cyclic Jacobi rotations on a symmetric matrix (A is overwritten): eigenvalues in
    // D, eigenvectors in the columns of U; true when the off-diagonal sum reached 0.
    static bool Jacobi4x4(double A[4][4], double D[4], double U[4][4]);
    // x = A⁻¹·b by Cramer's rule, with the products and sums of OpenCV's solve on a
    // 3 x 3 system (DECOMP_LU); false (nothing written) when the determinant is 0.
    static bool Solve3x3(const double A[3][3], const double b[3], double x[3]);

private:
    double reprojectionError(const double R[9], const double t[3], const zesImageModelPair& pair) const;
    // The index of the pose of Solve3 that reprojects pair 3 best, its error in
    // error; -1 when there is none.
    int bestPose(double R[4][9], double t[4][3], double& error, const zesImageModelPair& p0,
                 const zesImageModelPair& p1, const zesImageModelPair& p2, const zesImageModelPair& p3) const;

    double m_fx, m_fy, m_cx, m_cy;
    double m_invFx, m_invFy, m_cxOverFx, m_cyOverFy;
};

}  // namespace ZE
