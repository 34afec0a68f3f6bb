#pragma once
// Plane maps from point matches (u, v) -> (x, y): the homography, exactly from four
// matches or by linear least squares from any number, and the affine transformation
// from three. Each is itself a single-precision 3 x 3 matrix (row-major h0..h8, h8 = 1
// after an estimate) that OpenCV takes directly. The systems are solved in double
// precision; a degenerate set of matches (collinear points, a singular system) fails
// and keeps the previous coefficients. Messages go to the standard error.

#include <iosfwd>

#include <opencv2/core.hpp>

namespace ZE {

class homography : public cv::Matx33f {
public:
    homography();
    // u, v, x, y of match 1, then of matches 2, 3 and 4; estimates at once.
    explicit homography(const float matches[16]);

    bool estimate(const float matches[16]);
    // Room for n matches (n = 0 keeps the present system and counts).
    void set_match_number(int n);
    // The next match of the linear system; false once match_number are in.
    bool add_match(float u, float v, float x, float y);
    bool estimate_linear_method();
    void release_linear_system();
    int match_number() const { return m_matchNumber; }
    int actual_match_number() const { return m_actualMatchNumber; }

    // False (outputs untouched) where h6·u + h7·v + h8 = 0.
    bool transform_point(float u, float v, float& x, float& y) const;
    bool transform_point(double u, double v, double& x, double& y) const;

    // Its matrix, the counts and the systems, to the standard output.
    void print(const char* name) const;

private:
    bool solveInto(const cv::Mat& A, const cv::Mat& b);
    static void equationRows(double* rows, double* rhs, double u, double v, double x, double y);

    cv::Mat m_AA, m_B, m_X;        // 8 x 8, 8 x 1, 8 x 1
    cv::Mat m_AAn, m_Bn, m_Xn;     // 2n x 8, 2n x 1, 8 x 1, or empty
    int m_matchNumber = 0;
    int m_actualMatchNumber = 0;
};

std::ostream& operator<<(std::ostream& out, const homography& h);

// One line "   [row][column] = value" per element, to the standard output.
void print_matrix_elements(const cv::Mat& m);

// (u, v) -> (a·u + b·v + c, d·u + e·v + f), as the matrix a, b, c / d, e, f / 0, 0, 1.
class affine_transformation : public cv::Matx33f {
public:
    affine_transformation();
    // u, v, x, y of matches 1, 2 and 3; estimates at once.
    explicit affine_transformation(const float matches[12]);

    bool estimate(const float matches[12]);
    void transform_point(float u, float v, float& x, float& y) const;
    void transform_point(double u, double v, double& x, double& y) const;
    // The 2 x 3 map from destination to source pixels of a warp centred on
    // (width / 2, height / 2), in the precision of the given matrix (float unless it is
    // double); false when the linear part cannot be inverted.
    bool get_inverse_map(cv::Mat& map, int width, int height) const;
    // destination(x, y) = source(a·x' + b·y' + c, d·x' + e·y' + f), bilinear, with
    // (x', y') = (x, y) - ((width - 1) / 2, (height - 1) / 2) of the destination and the
    // source's border replicated; destination keeps its size (the source's when empty).
    void warp(const cv::Mat& source, cv::Mat& destination) const;
};

std::ostream& operator<<(std::ostream& out, const affine_transformation& a);

}  // namespace ZE
