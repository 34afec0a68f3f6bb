/*
 * Estimates plane-to-plane maps from point matches (u, v) to (x, y) and applies them to points and
 * images. A homography comes either from exactly four matches through estimate, or from any
 * announced number through set_match_number, add_match for each match, then
 * estimate_linear_method. An affine map comes from three matches in closed form. Both classes are
 * 3x3 float matrices that start as the identity; the solving is done in double, and a failed
 * estimate leaves the earlier matrix in place.
 */
#include "Tracker/DOZ/Minimizer/zeHomography.h"

#include <cmath>
#include <cstdio>
#include <iostream>

#include <opencv2/imgproc/imgproc_c.h>

namespace ZE {

namespace {

// Least-squares solution of A·x = b by SVD; false when A loses rank.
bool solveFullRank(const cv::Mat& A, const cv::Mat& b, cv::Mat& x) {
    // MODIFY_A lets the decomposition overwrite A, which is why callers pass a clone.
    cv::SVD svd(A, cv::SVD::MODIFY_A);
    const double largest = svd.w.at<double>(0);
    const double smallest = svd.w.at<double>(svd.w.rows - 1);
    // Singular values come sorted from largest to smallest, so the first and last give the
    // conditioning: with a largest of 1000, the smallest must exceed 1e-9. The negated tests also
    // refuse NaN.
    if (!(largest > 0.0) || !(smallest > largest * 1e-12)) return false;
    svd.backSubst(b, x);
    return cv::checkRange(x);
}

void printMatrix(const char* name, const char* member, const cv::Mat& m) {
    std::printf("%s->%s={\n", name, member);
    print_matrix_elements(m);
    std::printf("}\n");
}

}  // namespace

void print_matrix_elements(const cv::Mat& m) {
    for (int r = 0; r < m.rows; ++r) {
        for (int c = 0; c < m.cols; ++c) {
            // Any depth other than CV_32F is read as double, so the matrix must be CV_32F or
            // CV_64F. An empty one prints nothing.
            if (m.depth() == CV_32F) {
                std::printf("   [%d][%d] = %g\n", r, c, m.at<float>(r, c));
            } else {
                std::printf("   [%d][%d] = %lg\n", r, c, m.at<double>(r, c));
            }
        }
    }
}

homography::homography() : cv::Matx33f(cv::Matx33f::eye()), m_AA(8, 8, CV_64F), m_B(8, 1, CV_64F), m_X(8, 1, CV_64F) {}

homography::homography(const float matches[16]) : homography() { estimate(matches); }

// Each match gives two equations, made linear by multiplying out the denominator with the last
// entry fixed at 1. For (2, 3) to (4, 5) the second row is 2 3 1 0 0 0 -8 -12 with right side 4,
// and the first is 0 0 0 -2 -3 -1 10 15 with -5. Both rows are written through one pointer, so
// they must be contiguous in memory.
void homography::equationRows(double* rows, double* rhs, double u, double v, double x, double y) {
    const double first[8] = {0, 0, 0, -u, -v, -1, y * u, y * v};
    const double second[8] = {u, v, 1, 0, 0, 0, -x * u, -x * v};
    std::copy(first, first + 8, rows);
    std::copy(second, second + 8, rows + 8);
    rhs[0] = -y;
    rhs[1] = x;
}

bool homography::solveInto(const cv::Mat& A, const cv::Mat& b) {
    cv::Mat x;
    if (!solveFullRank(A, b, x)) {
        std::cerr << "homography::estimate: cvSolve failure" << std::endl;
        return false;
    }
    // The matrix is written only after a successful solve.
    for (int i = 0; i < 8; ++i) val[i] = static_cast<float>(x.at<double>(i));
    val[8] = 1.0f;
    return true;
}

bool homography::estimate(const float m[16]) {
    for (int i = 0; i < 4; ++i) {
        // Each match is four floats in the order u, v, x, y and fills rows 2i and 2i + 1.
        equationRows(m_AA.ptr<double>(2 * i), m_B.ptr<double>(2 * i), m[4 * i], m[4 * i + 1], m[4 * i + 2], m[4 * i + 3]);
    }
    if (!solveInto(m_AA.clone(), m_B)) return false;
    for (int i = 0; i < 8; ++i) m_X.at<double>(i) = val[i];
    return true;
}

void homography::set_match_number(int n) {
    // Zero is ignored and keeps the system already set up; any other count starts the filling
    // again from the first match.
    if (n == 0) return;
    m_matchNumber = n;
    m_actualMatchNumber = 0;
    m_AAn.create(2 * n, 8, CV_64F);
    m_Bn.create(2 * n, 1, CV_64F);
    m_Xn.create(8, 1, CV_64F);
}

bool homography::add_match(float u, float v, float x, float y) {
    // Refuses matches beyond the announced number, since the rows were allocated for exactly that
    // many.
    if (m_actualMatchNumber >= m_matchNumber) return false;
    const int i = m_actualMatchNumber++;
    equationRows(m_AAn.ptr<double>(2 * i), m_Bn.ptr<double>(2 * i), u, v, x, y);
    return true;
}

bool homography::estimate_linear_method() {
    // Exactly the announced number must have been added, or some rows would hold unset values.
    // With 10 matches the system is 20 by 8 and the solution is a least-squares fit.
    if (m_matchNumber == 0 || m_actualMatchNumber != m_matchNumber) {
        std::cerr << "error when calling estimate_linear_method: not enough given matches." << std::endl;
        return false;
    }
    if (!solveInto(m_AAn.clone(), m_Bn)) return false;
    for (int i = 0; i < 8; ++i) m_Xn.at<double>(i) = val[i];
    return true;
}

// The match counts stay as they are, so set_match_number must run again before further matches are
// added.
void homography::release_linear_system() {
    m_AAn.release();
    m_Bn.release();
    m_Xn.release();
}

bool homography::transform_point(float u, float v, float& x, float& y) const {
    const float denominator = val[6] * u + val[7] * v + val[8];
    // A zero denominator means the point maps to infinity; x and y are then left untouched.
    if (denominator == 0.0f) return false;
    const float w = 1.0f / denominator;
    x = (val[0] * u + val[1] * v + val[2]) * w;
    y = (val[3] * u + val[4] * v + val[5]) * w;
    return true;
}

bool homography::transform_point(double u, double v, double& x, double& y) const {
    // The denominator is rounded to float even for double input, so the result has roughly float
    // precision.
    const float denominator = static_cast<float>(val[6] * u + val[7] * v + val[8]);
    if (denominator == 0.0f) return false;
    const float w = 1.0f / denominator;
    x = (val[0] * u + val[1] * v + val[2]) * w;
    y = (val[3] * u + val[4] * v + val[5]) * w;
    return true;
}

void homography::print(const char* name) const {
    printMatrix(name, "this", cv::Mat(*this));
    std::printf("%s->match_number = %d\n", name, m_matchNumber);
    std::printf("%s->actual_match_number = %d\n", name, m_actualMatchNumber);
    const std::pair<const char*, const cv::Mat*> members[] = {{"AA", &m_AA},   {"B", &m_B},     {"X", &m_X},
                                                              {"AA_n", &m_AAn}, {"B_n", &m_Bn}, {"X_n", &m_Xn}};
    for (const auto& member : members) printMatrix(name, member.first, *member.second);
}

std::ostream& operator<<(std::ostream& out, const homography& h) {
    for (int i = 0; i < 3; ++i) out << h.val[3 * i] << "\t" << h.val[3 * i + 1] << "\t" << h.val[3 * i + 2] << std::endl;
    return out;
}

affine_transformation::affine_transformation() : cv::Matx33f(cv::Matx33f::eye()) {}

affine_transformation::affine_transformation(const float matches[12]) : affine_transformation() { estimate(matches); }

bool affine_transformation::estimate(const float m[12]) {
    // The linear part takes the edges of the source triangle (u, v) to the destination's
    // (x, y), the translation follows from the first match: solved in closed form on the
    // stack (RANSAC draws one per sample).
    const double u0 = m[0], v0 = m[1], x0 = m[2], y0 = m[3];
    const double du1 = m[4] - u0, dv1 = m[5] - v0, du2 = m[8] - u0, dv2 = m[9] - v0;
    const double dx1 = m[6] - x0, dy1 = m[7] - y0, dx2 = m[10] - x0, dy2 = m[11] - y0;
    // Determinant of the two source edges, twice the triangle's signed area. It is compared with
    // the squared edge lengths, so the test does not depend on the scale of the coordinates.
    const double area = du1 * dv2 - dv1 * du2;
    // Sources collinear to rounding pin no map down.
    if (!(std::abs(area) > 1e-12 * (du1 * du1 + dv1 * dv1 + du2 * du2 + dv2 * dv2))) return false;
    // Cramer's rule on the edges. Sources (0,0), (1,0), (0,1) going to (5,5), (7,5), (5,8) give a
    // = 2, b = 0, d = 0, e = 3 and a translation of (5, 5).
    const double a = (dx1 * dv2 - dx2 * dv1) / area, b = (dx2 * du1 - dx1 * du2) / area;
    const double d = (dy1 * dv2 - dy2 * dv1) / area, e = (dy2 * du1 - dy1 * du2) / area;
    const double entries[6] = {a, b, x0 - a * u0 - b * v0, d, e, y0 - d * u0 - e * v0};
    // Checked before val is touched, so a non-finite result changes nothing.
    for (const double entry : entries)
        if (!std::isfinite(entry)) return false;
    for (int i = 0; i < 6; ++i) val[i] = static_cast<float>(entries[i]);
    val[6] = val[7] = 0.0f;
    val[8] = 1.0f;
    return true;
}

void affine_transformation::transform_point(float u, float v, float& x, float& y) const {
    x = val[0] * u + val[1] * v + val[2];
    y = val[3] * u + val[4] * v + val[5];
}

void affine_transformation::transform_point(double u, double v, double& x, double& y) const {
    x = val[0] * u + val[1] * v + val[2];
    y = val[3] * u + val[4] * v + val[5];
}

bool affine_transformation::get_inverse_map(cv::Mat& map, int width, int height) const {
    const float det = val[0] * val[4] - val[1] * val[3];
    if (det == 0.0f) return false;
    const float i00 = val[4] / det, i01 = -val[1] / det, i10 = -val[3] / det, i11 = val[0] / det;
    // The third column becomes the source position of the picture's middle, the form warp's OpenCV
    // call expects. A pure shift by (10, 0) in a 100 by 50 picture gives (40, 25). The halves are
    // integer divisions.
    const float dx = static_cast<float>(width / 2) - val[2], dy = static_cast<float>(height / 2) - val[5];
    const double entries[6] = {i00, i01, i00 * dx + i01 * dy, i10, i11, i10 * dx + i11 * dy};
    // A map that is already CV_64F keeps that depth; any other, an empty one included, becomes
    // CV_32F.
    map.create(2, 3, map.depth() == CV_64F ? CV_64F : CV_32F);
    for (int i = 0; i < 6; ++i) {
        if (map.depth() == CV_64F) {
            map.at<double>(i / 3, i % 3) = entries[i];
        } else {
            map.at<float>(i / 3, i % 3) = static_cast<float>(entries[i]);
        }
    }
    return true;
}

void affine_transformation::warp(const cv::Mat& source, cv::Mat& destination) const {
    // A destination that already has a size keeps it, which lets the caller choose the output
    // size.
    if (destination.empty()) destination.create(source.size(), source.type());
    // The first two rows of the transformation are the map.
    const cv::Mat map(2, 3, CV_32F, const_cast<float*>(val));
    const CvMat mapHeader = cvMat(map);
    // These headers share the pixel memory of the two matrices, so the result lands directly in
    // destination.
    IplImage sourceImage = cvIplImage(source), destinationImage = cvIplImage(destination);
    cvGetQuadrangleSubPix(&sourceImage, &destinationImage, &mapHeader);
}

std::ostream& operator<<(std::ostream& out, const affine_transformation& a) {
    out << a.val[0] << "\t" << a.val[1] << "\t" << a.val[2] << std::endl;
    out << a.val[3] << "\t" << a.val[4] << "\t" << a.val[5] << std::endl;
    return out;
}

}  // namespace ZE
