#pragma once
// Small helpers over one-channel OpenCV matrices shared by the pose estimators and
// the calibration: rigid poses as 3 x 4 matrices [R | t] with x_camera = R X + t
// (split, join, compose, invert), homogeneous normalisation, the projection of a
// point through two chained poses with its derivatives, random numbers, text dumps,
// and the linear-system workspace of the robust minimiser. Every function reads and
// writes in the precision of the matrix it is given (float for CV_32F, else double).
// The split and join forms use the negated translation v = -t.

#include <cstdio>
#include <string>

#include <opencv2/core.hpp>

namespace ZE {

// Divides every element by the last one; nothing when the last one is 0. A matrix of
// fewer than 2 rows is a row vector, else a column vector.
void normalize_homogeneous(cv::Mat& vector);

// rotation = the left 3 x 3 block, negatedTranslation = minus the last column; either
// output may be null.
void split_pose(const cv::Mat& pose, cv::Mat* rotation, cv::Mat* negatedTranslation);
// pose = [rotation | -negatedTranslation].
void join_pose(cv::Mat& pose, const cv::Mat& rotation, const cv::Mat& negatedTranslation);
void pose_to_homogeneous(const cv::Mat& pose, cv::Mat& matrix);
void homogeneous_to_pose(const cv::Mat& matrix, cv::Mat& pose);
// out = a · b as rigid maps; out may be a or b.
void compose_poses(const cv::Mat& a, const cv::Mat& b, cv::Mat& out);
// out = [Rᵀ | -Rᵀ t]; out may be pose.
void invert_pose(const cv::Mat& pose, cv::Mat& out);

// The point X (3 values) through the view pose (Rv, tv) then the camera pose (Rc, tc)
// into the image of intrinsics fx, fy, u0, v0. Jc and Jv are the 3 x 9 Rodrigues
// Jacobians of Rc and Rv (as cv::Rodrigues gives them). derivatives[0..11] are those
// of u and derivatives[12..23] those of v, each group in the order camera rotation
// (3), camera translation (3), view rotation (3), view translation (3).
struct ProjectionWithDerivatives {
    double u = 0.0, v = 0.0;
    double derivatives[24] = {};
};
ProjectionWithDerivatives project_with_pose_derivatives(double fx, double fy, double u0, double v0,
                                                        const cv::Matx33d& Rc, const cv::Vec3d& tc,
                                                        const cv::Matx<double, 3, 9>& Jc, const cv::Matx33d& Rv,
                                                        const cv::Vec3d& tv, const cv::Matx<double, 3, 9>& Jv,
                                                        const cv::Vec3d& X);

// The rotation of the Rodrigues vector r and its 3 x 9 Jacobian (row k: the derivatives
// of R's elements, row-major, over r_k), as cv::Rodrigues gives them, without its
// array interface.
void rodrigues_with_jacobian(const cv::Vec3d& r, cv::Matx33d& R, cv::Matx<double, 3, 9>& jacobian);

// 0 .. n-1 shuffled with the process-wide 15-bit generator.
void random_permutation(int* indices, int n);
double random_uniform(double low, double high);
// Adds sigma times a standard normal deviate to each of the first two elements.
void add_gaussian_noise(cv::Mat& vector, double sigma);

// The angle between b - a and d - c (first two elements of each); 0 when either has
// zero length.
double angle_between(const cv::Mat& a, const cv::Mat& b, const cv::Mat& c, const cv::Mat& d);
double point_distance(const cv::Mat& a, const cv::Mat& b);
inline int min_int(int a, int b) { return a < b ? a : b; }
inline cv::Point to_int_point(double x, double y) { return cv::Point(static_cast<int>(x), static_cast<int>(y)); }

// Rows of " %12.6f " per element; a square matrix of at least 3 x 3 adds the
// determinant of its top-left 3 x 3 block; then an empty line. All to the standard output.
void print_matrix(const cv::Mat& m);
void print_labelled_matrix(const char* label, const cv::Mat& m);
void print_labelled_matrix(const cv::Mat& m, const char* label);
void write_matrix(const cv::Mat& m, FILE* file);
// The raw bit patterns of the elements (" %x " per float, " %x-%x " per double).
void print_matrix_bits(const cv::Mat& m);
// For each view column with a non-zero entry: "View %i:" and the camera entries.
void print_connection_matrix(const cv::Mat& m);

// Solves A·x = r in double precision: by LU when A is square, in the least-squares
// sense (QR) when it has more rows than columns. A singular or rank-deficient system,
// or a solution that is not finite, fails and leaves x as it was.
class linear_system_workspace {
public:
    explicit linear_system_workspace(int columns) { ensure_size(columns); }
    // Room for solutions of that many unknowns.
    void ensure_size(int columns);
    bool solve(const cv::Mat& A, const cv::Mat& r, cv::Mat& x);

private:
    cv::Mat m_solution;
};

}  // namespace ZE
