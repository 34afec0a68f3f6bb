/*
 * Weighs how far a pose of a flat target can be believed, from its matches and from its picture.
 * The static functions keep no state and work from the matches or rotations they are given. The
 * picture check has an order: SetReference samples the keyframe into a grid of cells and
 * PictureCorrelation later samples a frame into the same grid. Both go through thumbnail, so a
 * cell index means the same patch of the plane in both. Until a reference is held the correlation
 * answers -1.
 */
#include "Tracker/DOZ/Tracker/zeDOZ_PoseEvidence.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/calib3d.hpp>

#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/DOZ/Tracker/zeDOZ_PlaneAlignment.h"

namespace ZE {

namespace {

double bilinear(const cv::Mat& picture, double x, double y) {
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    const uint8_t* row0 = picture.ptr<uint8_t>(y0);
    const uint8_t* row1 = picture.ptr<uint8_t>(y0 + 1);
    return (1.0 - fy) * ((1.0 - fx) * row0[x0] + fx * row0[x0 + 1]) + fy * ((1.0 - fx) * row1[x0] + fx * row1[x0 + 1]);
}

}  // namespace

// The tolerance grows with the point's size: at X = Y = 500 a Z of about 1e-6 still counts as on
// the plane. An empty list passes, which is why PlanarSolutions tests the count itself.
bool zeDOZ_PoseEvidence::OnModelPlane(const zecObservation2d3d* matches, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        if (std::fabs(matches[i].Z) > 1e-9 * (1.0 + std::fabs(matches[i].X) + std::fabs(matches[i].Y))) return false;
    return true;
}

int32_t zeDOZ_PoseEvidence::PlanarSolutions(const pymProjectivePose& camera, const zecObservation2d3d* matches,
                                            int32_t count, zesDOZ_PlanarSolution solutions[2]) {
    if (count < 4 || !OnModelPlane(matches, count)) return 0;
    std::vector<cv::Point3d> model;
    std::vector<cv::Point2d> image;
    model.reserve(size_t(count));
    image.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        // Z is written as exactly 0, dropping what the tolerance let through, because the IPPE
        // solver requires points on z = 0.
        model.emplace_back(matches[i].X, matches[i].Y, 0.0);
        image.emplace_back(matches[i].u, matches[i].v);
    }
    std::vector<cv::Mat> rotations, translations;
    cv::Mat errors;
    // OpenCV reports unusable input by throwing; here that becomes "no solution" for the caller.
    try {
        cv::solvePnPGeneric(model, image, zeDOZ_PlaneAlignment::CameraMatrix(camera), cv::noArray(), rotations, translations, false,
                            cv::SOLVEPNP_IPPE, cv::noArray(), cv::noArray(), errors);
    } catch (const cv::Exception&) {
        return 0;
    }
    // The caller's array has room for two.
    const int32_t found = std::min<int32_t>(int32_t(rotations.size()), 2);
    for (int32_t k = 0; k < found; ++k) {
        cv::Matx33d R;
        cv::Rodrigues(rotations[size_t(k)], R);
        solutions[k].R = R;
        solutions[k].t = cv::Vec3d(translations[size_t(k)]);
        solutions[k].rms = errors.empty() ? 0.0 : errors.at<double>(k);
    }
    return found;
}

// Sums J^T J over the matches and inverts it, which gives the covariance of a least-squares pose
// under one pixel of noise. A match gives two equations for six unknowns, so fewer than three
// cannot fix the pose. A matrix that cannot be inverted gives 180 degrees, the least certain
// answer.
double zeDOZ_PoseEvidence::RotationDeviation(const pymProjectivePose& pose, const zecObservation2d3d* matches,
                                             int32_t count) {
    const cv::Matx33d R(pose.Rotation());
    const cv::Vec3d t(pose.Translation());
    cv::Matx66d normal = cv::Matx66d::zeros();
    for (int32_t i = 0; i < count; ++i) {
        const cv::Vec3d turned = R * cv::Vec3d(matches[i].X, matches[i].Y, matches[i].Z);
        const cv::Vec3d p = turned + t;
        // Points at or behind the camera have no projection; written this way the test drops a NaN
        // depth too.
        if (!(p[2] > 0.0)) continue;
        const double iz = 1.0 / p[2];
        // d(u, v)/dp, and dp/d(omega, t) = [-[turned]x | I] for a rotation omega applied after R.
        const cv::Matx23d projection(pose.Fx() * iz, 0.0, -pose.Fx() * p[0] * iz * iz, 0.0, pose.Fy() * iz,
                                     -pose.Fy() * p[1] * iz * iz);
        const cv::Matx33d cross(0.0, turned[2], -turned[1], -turned[2], 0.0, turned[0], turned[1], -turned[0], 0.0);
        cv::Matx<double, 3, 6> motion;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                motion(r, c) = cross(r, c);
                motion(r, c + 3) = r == c ? 1.0 : 0.0;
            }
        }
        const cv::Matx<double, 2, 6> J = projection * motion;
        normal += J.t() * J;
    }
    bool invertible = false;
    const cv::Matx66d covariance = normal.inv(cv::DECOMP_CHOLESKY, &invertible);
    if (!invertible) return 180.0;
    // The rotation fills the first three columns of the Jacobian, so its variances are the first
    // three diagonal entries, in square radians. A trace of 0.0001 gives 0.01 rad, about 0.57
    // degrees.
    const double trace = covariance(0, 0) + covariance(1, 1) + covariance(2, 2);
    return trace > 0.0 ? std::sqrt(trace) * 180.0 / CV_PI : 180.0;
}

double zeDOZ_PoseEvidence::AngleBetween(const cv::Matx33d& a, const cv::Matx33d& b) {
    // The trace of a rotation by angle t is 1 + 2 cos t, so a quarter turn has trace 1 and cosine
    // 0. Rounding can push the cosine just past 1, where acos would give NaN, hence the clamp.
    const double cosine = std::clamp((cv::trace(a * b.t()) - 1.0) / 2.0, -1.0, 1.0);
    return std::acos(cosine) * 180.0 / CV_PI;
}

void zeDOZ_PoseEvidence::thumbnail(const cv::Mat& picture, const cv::Matx33d& homography, int n, double* values,
                                   bool* inside) const {
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            double sum = 0.0;
            bool within = true;
            for (int j = 0; j < n && within; ++j) {
                for (int i = 0; i < n; ++i) {
                    // Samples sit at the centres of an n x n split of the cell, with the plane's
                    // origin in its middle. For a width of 160 and n = 8 the first x is (0.0625 /
                    // 16 - 0.5) * 160 = -79.375.
                    const double x = ((column + (i + 0.5) / n) / kColumns - 0.5) * m_width;
                    const double y = ((row + (j + 0.5) / n) / kRows - 0.5) * m_height;
                    const cv::Vec3d q = homography * cv::Vec3d(x, y, 1.0);
                    if (!(q[2] > 0.0)) {
                        within = false;
                        break;
                    }
                    const double u = q[0] / q[2], v = q[1] / q[2];
                    // The last column and row are excluded because bilinear also reads the next
                    // pixel.
                    if (!(u >= 0.0 && v >= 0.0 && u < picture.cols - 1 && v < picture.rows - 1)) {
                        within = false;
                        break;
                    }
                    sum += bilinear(picture, u, v);
                }
            }
            // One sample outside discards the whole cell. Its 0 is a filler, not a grey level, so
            // readers must look at the inside flag first.
            values[row * kColumns + column] = within ? sum / (n * n) : 0.0;
            inside[row * kColumns + column] = within;
        }
    }
}

void zeDOZ_PoseEvidence::SetReference(const cv::Mat& picture, const pymProjectivePose& pose, double width,
                                      double height) {
    // Released before the checks, so a refused picture leaves no reference instead of an outdated
    // one.
    m_reference.release();
    if (picture.empty() || picture.type() != CV_8UC1 || !(width > 0.0) || !(height > 0.0)) return;
    m_width = width;
    m_height = height;
    m_reference.create(kRows, kColumns, CV_64F);
    m_referenceInside.create(kRows, kColumns, CV_8U);
    bool inside[kRows * kColumns];
    // 64 samples per cell here against 9 in PictureCorrelation, which samples the frame anew for
    // each pose it is asked about.
    thumbnail(picture, zeDOZ_PlaneAlignment::PlaneToImage(pose), 8,
              m_reference.ptr<double>(), inside);
    for (int k = 0; k < kRows * kColumns; ++k) m_referenceInside.data[k] = inside[k] ? 1 : 0;
}

double zeDOZ_PoseEvidence::PictureCorrelation(const pymProjectivePose& camera, const cv::Matx33d& R,
                                              const cv::Vec3d& t, const cv::Mat& frame) const {
    if (m_reference.empty() || frame.empty() || frame.type() != CV_8UC1) return -1.0;
    double seen[kRows * kColumns];
    bool inside[kRows * kColumns];
    thumbnail(frame, zeDOZ_PlaneAlignment::PlaneToImage(camera, R, t), 3, seen, inside);
    const double* reference = m_reference.ptr<double>();
    double sa = 0.0, sb = 0.0, saa = 0.0, sbb = 0.0, sab = 0.0;
    int n = 0;
    for (int k = 0; k < kRows * kColumns; ++k) {
        if (!inside[k] || m_referenceInside.data[k] == 0) continue;
        const double a = reference[k], b = seen[k];
        sa += a, sb += b, saa += a * a, sbb += b * b, sab += a * b;
        ++n;
    }
    // A quarter of the cells at least.
    if (n < kRows * kColumns / 4) return -1.0;
    // Sums of squared deviations from the mean. Cells 10, 20, 30 against 110, 120, 130 give 200
    // for va, vb and the cross term, so the result is 1: a constant brightness offset does not
    // matter. A flat side has no deviation and gives 0 rather than a division by zero.
    const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
    if (!(va > 0.0) || !(vb > 0.0)) return 0.0;
    return (sab - sa * sb / n) / std::sqrt(va * vb);
}

}  // namespace ZE
