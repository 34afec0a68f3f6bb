/*
 * Reads and writes small matrices through element accessors that pick float or double, while the
 * arithmetic between them is done in double. The pose functions load 3 x 4 poses into fixed-size 4
 * x 4 matrices, compute there and store the result at the end. Output matrices are written in
 * place, not allocated, so the caller must supply them with the right size and depth; the solution
 * x of the linear solver is the exception. The derivative code expects the 3 x 9 Jacobian layout
 * that rodrigues_with_jacobian produces.
 */
#include "Tracker/DOZ/Minimizer/zePoseUtilities.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>

#include "Coeur/Base/zeRandom15.h"
#include "Tracker/DOZ/Minimizer/zeLvLsqMinimizer.h"

namespace ZE {

namespace {

// Any depth other than CV_32F is accessed as double, so matrices passed here must be CV_32F or
// CV_64F.
double element(const cv::Mat& m, int row, int col) {
    return m.depth() == CV_32F ? m.at<float>(row, col) : m.at<double>(row, col);
}

void setElement(cv::Mat& m, int row, int col, double value) {
    if (m.depth() == CV_32F) {
        m.at<float>(row, col) = static_cast<float>(value);
    } else {
        m.at<double>(row, col) = value;
    }
}

// The i-th element of a row or column vector.
double item(const cv::Mat& v, int i) { return v.rows == 1 ? element(v, 0, i) : element(v, i, 0); }

void setItem(cv::Mat& v, int i, double value) {
    if (v.rows == 1) {
        setElement(v, 0, i, value);
    } else {
        setElement(v, i, 0, value);
    }
}

// The pose in double precision, extended by the row 0, 0, 0, 1.
cv::Matx44d toHomogeneous(const cv::Mat& pose) {
    // Starting from the identity supplies the last row; the loop overwrites only the upper three.
    cv::Matx44d h = cv::Matx44d::eye();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) h(r, c) = element(pose, r, c);
    return h;
}

void storePose(const cv::Matx44d& h, cv::Mat& pose) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) setElement(pose, r, c, h(r, c));
}

void printRows(const cv::Mat& m, FILE* file) {
    for (int r = 0; r < m.rows; ++r) {
        for (int c = 0; c < m.cols; ++c) std::fprintf(file, " %12.6f ", element(m, r, c));
        std::fprintf(file, "\n");
    }
}

}  // namespace

void normalize_homogeneous(cv::Mat& vector) {
    const int length = vector.rows < 2 ? vector.cols : vector.rows;
    const bool row = vector.rows < 2;
    // The divisor is copied before the loop because the loop overwrites the last element too. The
    // column (2, 4, 2) becomes (1, 2, 1).
    const double last = row ? element(vector, 0, length - 1) : element(vector, length - 1, 0);
    if (last == 0.0) return;
    for (int i = 0; i < length; ++i) {
        if (row) {
            setElement(vector, 0, i, element(vector, 0, i) / last);
        } else {
            setElement(vector, i, 0, element(vector, i, 0) / last);
        }
    }
}

void split_pose(const cv::Mat& pose, cv::Mat* rotation, cv::Mat* negatedTranslation) {
    for (int r = 0; r < 3; ++r) {
        if (rotation)
            for (int c = 0; c < 3; ++c) setElement(*rotation, r, c, element(pose, r, c));
        if (negatedTranslation) setItem(*negatedTranslation, r, -element(pose, r, 3));
    }
}

// Undoes split_pose: a translation (1, 2, 3) is split as (-1, -2, -3) and negated back here.
void join_pose(cv::Mat& pose, const cv::Mat& rotation, const cv::Mat& negatedTranslation) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) setElement(pose, r, c, element(rotation, r, c));
        setElement(pose, r, 3, -item(negatedTranslation, r));
    }
}

void pose_to_homogeneous(const cv::Mat& pose, cv::Mat& matrix) {
    const cv::Matx44d h = toHomogeneous(pose);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) setElement(matrix, r, c, h(r, c));
}

void homogeneous_to_pose(const cv::Mat& matrix, cv::Mat& pose) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) setElement(pose, r, c, element(matrix, r, c));
}

void compose_poses(const cv::Mat& a, const cv::Mat& b, cv::Mat& out) {
    // The product is complete before storePose writes, which is what lets out share storage with a
    // or b.
    storePose(toHomogeneous(a) * toHomogeneous(b), out);
}

void invert_pose(const cv::Mat& pose, cv::Mat& out) {
    const cv::Matx44d h = toHomogeneous(pose);
    const cv::Matx33d Rt = h.get_minor<3, 3>(0, 0).t();
    const cv::Vec3d t(h(0, 3), h(1, 3), h(2, 3));
    const cv::Vec3d inverseT = -(Rt * t);
    cv::Matx44d inverse = cv::Matx44d::eye();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) inverse(r, c) = Rt(r, c);
        inverse(r, 3) = inverseT[r];
    }
    storePose(inverse, out);
}

ProjectionWithDerivatives project_with_pose_derivatives(double fx, double fy, double u0, double v0,
                                                        const cv::Matx33d& Rc, const cv::Vec3d& tc,
                                                        const cv::Matx<double, 3, 9>& Jc, const cv::Matx33d& Rv,
                                                        const cv::Vec3d& tv, const cv::Matx<double, 3, 9>& Jv,
                                                        const cv::Vec3d& X) {
    const cv::Vec3d Xv = Rv * X + tv;
    // The camera pose acts on the output of the view pose, so Xc = Rc (Rv X + tv) + tc. The depth
    // Xc[2] divides everything below and must not be zero.
    const cv::Vec3d Xc = Rc * Xv + tc;
    const double Nu = fx * Xc[0] + u0 * Xc[2];
    const double Nv = fy * Xc[1] + v0 * Xc[2];
    ProjectionWithDerivatives result;
    result.u = Nu / Xc[2];
    result.v = Nv / Xc[2];

    // dXc/dp for the twelve parameters, in output order.
    cv::Vec3d dXc[12];
    // Row k of each Jacobian, read row-major, is the derivative of the rotation matrix over its
    // k-th parameter. The view terms are carried through Rc because the camera rotation is applied
    // after them; a view translation step along axis k therefore moves Xc by column k of Rc.
    for (int k = 0; k < 3; ++k) {
        cv::Matx33d dRc, dRv;
        for (int e = 0; e < 9; ++e) {
            dRc.val[e] = Jc(k, e);
            dRv.val[e] = Jv(k, e);
        }
        dXc[k] = dRc * Xv;
        dXc[3 + k] = cv::Vec3d(k == 0, k == 1, k == 2);
        dXc[6 + k] = Rc * (dRv * X);
        dXc[9 + k] = cv::Vec3d(Rc(0, k), Rc(1, k), Rc(2, k));
    }
    const double z2 = Xc[2] * Xc[2];
    for (int p = 0; p < 12; ++p) {
        const cv::Vec3d& d = dXc[p];
        // Quotient rule on Nu / z. With fx = 100, u0 = 50, Xc = (1, 0, 2) and d = (0, 0, 1), Nu is
        // 200 and the result is 50/2 - 200/4 = -25, the slope of 100/z + 50 at z = 2.
        result.derivatives[p] = (fx * d[0] + u0 * d[2]) / Xc[2] - Nu * d[2] / z2;
        result.derivatives[12 + p] = (fy * d[1] + v0 * d[2]) / Xc[2] - Nv * d[2] / z2;
    }
    return result;
}

void rodrigues_with_jacobian(const cv::Vec3d& r, cv::Matx33d& R, cv::Matx<double, 3, 9>& jacobian) {
    const auto skew = [](const cv::Vec3d& v) { return cv::Matx33d(0, -v[2], v[1], v[2], 0, -v[0], -v[1], v[0], 0); };
    const double theta2 = r.dot(r), theta = std::sqrt(theta2);
    // Near zero the axis r / theta is undefined, so the limit is used: R is the identity and each
    // derivative is the skew matrix of a unit axis. For k = 2 the row is 0, -1, 0, 1, 0, 0, 0, 0,
    // 0.
    if (theta < DBL_EPSILON) {
        R = cv::Matx33d::eye();
        for (int k = 0; k < 3; ++k) {
            const cv::Matx33d generator = skew(cv::Vec3d(k == 0, k == 1, k == 2));
            std::copy(generator.val, generator.val + 9, jacobian.val + 9 * k);
        }
        return;
    }
    const cv::Vec3d axis = r / theta;
    const double c = std::cos(theta), s = std::sin(theta);
    // Rodrigues' formula. For r = (0, 0, pi/2), c is 0 and s is 1, which gives the rows (0, -1,
    // 0), (1, 0, 0), (0, 0, 1).
    R = c * cv::Matx33d::eye() + (1.0 - c) * (axis * axis.t()) + s * skew(axis);
    // dR/dr_k = (r_k [r]x + [r x (I - R) e_k]x) R / theta^2.
    const cv::Matx33d rx = skew(r), IminusR = cv::Matx33d::eye() - R;
    for (int k = 0; k < 3; ++k) {
        // Column k of I - R, the (I - R) e_k of the formula above.
        const cv::Vec3d column(IminusR(0, k), IminusR(1, k), IminusR(2, k));
        const cv::Matx33d dR = (r[k] * rx + skew(r.cross(column))) * R * (1.0 / theta2);
        std::copy(dR.val, dR.val + 9, jacobian.val + 9 * k);
    }
}

void random_permutation(int* indices, int n) {
    for (int i = 0; i < n; ++i) indices[i] = i;
    for (int i = 0; i < n; ++i) {
        // The 64-bit product keeps n times the draw from overflowing int. A draw equal to
        // ZE_RAND15_MAX would give n, which the clamp below brings back to the last index. Since
        // elements are only swapped, each index stays present exactly once.
        int a = static_cast<int>(static_cast<int64_t>(n) * zeRand15() / ZE_RAND15_MAX);
        if (a == i) continue;
        a = std::max(0, std::min(a, n - 1));
        std::swap(indices[i], indices[a]);
    }
}

double random_uniform(double low, double high) {
    // Maps a draw of 0 to low and of ZE_RAND15_MAX to high; halfway between 2 and 4 gives 3.
    return low + zeRand15() / static_cast<double>(ZE_RAND15_MAX) * (high - low);
}

void add_gaussian_noise(cv::Mat& vector, double sigma) {
    setItem(vector, 0, item(vector, 0) + sigma * GaussianNoise());
    setItem(vector, 1, item(vector, 1) + sigma * GaussianNoise());
}

double angle_between(const cv::Mat& a, const cv::Mat& b, const cv::Mat& c, const cv::Mat& d) {
    const cv::Vec2d first(item(b, 0) - item(a, 0), item(b, 1) - item(a, 1));
    const cv::Vec2d second(item(d, 0) - item(c, 0), item(d, 1) - item(c, 1));
    const double lengths = cv::norm(first) * cv::norm(second);
    if (lengths == 0.0) return 0.0;
    // Rounding can push the cosine of parallel vectors just past 1, where acos returns NaN, hence
    // the clamp. The angle is unsigned, from 0 to pi: (1, 0) and (0, 2) give pi/2.
    return std::acos(std::max(-1.0, std::min(1.0, first.dot(second) / lengths)));
}

double point_distance(const cv::Mat& a, const cv::Mat& b) {
    return std::hypot(item(a, 0) - item(b, 0), item(a, 1) - item(b, 1));
}

void print_matrix(const cv::Mat& m) {
    printRows(m, stdout);
    // A 3 x 4 pose is not square and prints no determinant; its 4 x 4 homogeneous form does.
    if (m.rows == m.cols && m.rows >= 3) {
        cv::Matx33d top;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) top(r, c) = element(m, r, c);
        std::printf("Det: %f\n", cv::determinant(top));
    }
    std::printf("\n");
}

void print_labelled_matrix(const char* label, const cv::Mat& m) {
    std::cout << label << std::endl;
    print_matrix(m);
}

void print_labelled_matrix(const cv::Mat& m, const char* label) { print_labelled_matrix(label, m); }

void write_matrix(const cv::Mat& m, FILE* file) {
    printRows(m, file);
    std::fprintf(file, "\n");
}

void print_matrix_bits(const cv::Mat& m) {
    for (int r = 0; r < m.rows; ++r) {
        for (int c = 0; c < m.cols; ++c) {
            if (m.depth() == CV_32F) {
                uint32_t bits;
                std::memcpy(&bits, &m.at<float>(r, c), sizeof bits);
                std::printf(" %x ", bits);
            } else {
                uint32_t halves[2];
                // The halves are printed in memory order and without zero padding, so on a
                // little-endian machine 1.0 appears as 0-3ff00000.
                std::memcpy(halves, &m.at<double>(r, c), sizeof halves);
                std::printf(" %x-%x ", halves[0], halves[1]);
            }
        }
        std::printf("\n");
    }
    std::printf("\n");
}

void print_connection_matrix(const cv::Mat& m) {
    // Rows are cameras and columns are views, so each printed line is one column of the matrix.
    for (int view = 0; view < m.cols; ++view) {
        bool connected = false;
        for (int camera = 0; camera < m.rows; ++camera) connected = connected || element(m, camera, view) != 0.0;
        if (!connected) continue;
        std::printf("View %i:", view);
        for (int camera = 0; camera < m.rows; ++camera) std::printf(" %i", static_cast<int>(element(m, camera, view)));
        std::printf("\n");
    }
    std::printf("\n");
}

void linear_system_workspace::ensure_size(int columns) {
    // Only grows, so a workspace can serve systems of varying size; growing discards the old
    // contents.
    if (m_solution.rows < columns) m_solution.create(columns, 1, CV_64F);
}

bool linear_system_workspace::solve(const cv::Mat& A, const cv::Mat& r, cv::Mat& x) {
    if (A.rows < A.cols || A.rows == 0) return false;
    // A view of the first A.cols rows of the buffer. ensure_size must have made room for that many
    // unknowns, or rowRange raises an error.
    cv::Mat solution = m_solution.rowRange(0, A.cols);
    if (!cv::solve(A, r, solution, A.rows == A.cols ? cv::DECOMP_LU : cv::DECOMP_QR)) return false;
    // Catches NaN and infinity that the decomposition let through. Copying to x only after this
    // check keeps the caller's value intact on each failure path.
    if (!cv::checkRange(solution)) return false;
    solution.copyTo(x);
    return true;
}

}  // namespace ZE
