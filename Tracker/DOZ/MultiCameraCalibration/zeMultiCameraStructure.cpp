// The closed-form camera structure: intrinsics from the homographies (the planar
// method with zero skew), the view poses, and one frame for every camera and view,
// the plane of the reference view, with missing links derived through other cameras.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Tracker/DOZ/Minimizer/zePoseUtilities.h"
#include "Tracker/DOZ/MultiCameraCalibration/zeMultiCameraCalibration.h"

namespace ZE {

// Maps a square through the homography and judges the resulting quadrilateral. A missing
// homography counts as degenerate.
bool multi_camera_calibration::is_degenerate_view(int camera, int view, double angleTolerance, double minAngle,
                                                  double minSideFactor) const {
    if (!hasHomography(camera, view)) return true;
    const homography& H = *m_cameras[camera].views[view].homography;
    // The corners go round the square, so that neighbours in the array share a side, as the angles
    // and side lengths below assume.
    const double square[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    cv::Mat Q[4];
    for (int i = 0; i < 4; ++i) {
        Q[i] = cv::Mat(cv::Matx31d(cv::Matx33d(H) * cv::Vec3d(square[i][0], square[i][1], 1.0)));
        normalize_homogeneous(Q[i]);
    }
    const double angles[4] = {angle_between(Q[0], Q[3], Q[0], Q[1]), angle_between(Q[1], Q[2], Q[1], Q[0]),
                              angle_between(Q[2], Q[3], Q[2], Q[1]), angle_between(Q[3], Q[0], Q[3], Q[2])};
    for (double angle : angles) {
        if (angle < minAngle || angle > M_PI - minAngle) return true;
        // A plane facing the camera keeps its right angles and says little about the focal length.
        // One such corner is enough to reject the view: a tolerance of 0.05 excludes about 87.1 to
        // 92.9 degrees.
        if (angle > M_PI / 2 - angleTolerance && angle < M_PI / 2 + angleTolerance) return true;
    }
    const double sides[4] = {point_distance(Q[0], Q[1]), point_distance(Q[1], Q[2]), point_distance(Q[2], Q[3]),
                             point_distance(Q[3], Q[0])};
    // The limit is relative to the mean side, so it does not depend on scale. With a factor of
    // 0.2, sides of 100, 100, 100 and 10 have a mean of 77.5 and a limit of 15.5, which rejects
    // the view.
    const double shortest = minSideFactor * (sides[0] + sides[1] + sides[2] + sides[3]) / 4.0;
    for (double side : sides)
        if (side < shortest) return true;
    return false;
}

bool multi_camera_calibration::estimate_intrinsics(int camera, double angleTolerance, double minAngle,
                                                   double minSideFactor) {
    if (!hasCamera(camera)) return false;
    calibration_camera& c = m_cameras[camera];
    std::vector<int> usable;
    for (int v = 0; v < static_cast<int>(c.views.size()); ++v)
        if (hasHomography(camera, v) && !is_degenerate_view(camera, v, angleTolerance, minAngle, minSideFactor))
            usable.push_back(v);
    // Each view gives two equations for the four unknowns, so two views are the minimum.
    if (usable.size() < 2) {
        std::printf("ERROR: Could not extract intrinsic parameters of camera %i\n", camera);
        std::printf("       because there are fewer than 2 views available!\n");
        return false;
    }
    // The image of the absolute conic with w11 = 1 and zero skew: x = (w22, w13, w23, w33).
    cv::Mat A(2 * static_cast<int>(usable.size()), 4, CV_64F), b(A.rows, 1, CV_64F);
    for (size_t i = 0; i < usable.size(); ++i) {
        const cv::Matx33d h(*c.views[usable[i]].homography);
        // The first row states that the homography's first two columns have equal length under the
        // conic, the second that they are perpendicular. The terms with w11 = 1 move to the
        // right-hand side.
        double* first = A.ptr<double>(2 * i);
        double* second = A.ptr<double>(2 * i + 1);
        first[0] = h(1, 0) * h(1, 0) - h(1, 1) * h(1, 1);
        first[1] = 2 * (h(2, 0) * h(0, 0) - h(2, 1) * h(0, 1));
        first[2] = 2 * (h(1, 0) * h(2, 0) - h(2, 1) * h(1, 1));
        first[3] = h(2, 0) * h(2, 0) - h(2, 1) * h(2, 1);
        b.at<double>(2 * i) = h(0, 1) * h(0, 1) - h(0, 0) * h(0, 0);
        second[0] = h(1, 0) * h(1, 1);
        second[1] = h(2, 0) * h(0, 1) + h(2, 1) * h(0, 0);
        second[2] = h(2, 0) * h(1, 1) + h(1, 0) * h(2, 1);
        second[3] = h(2, 0) * h(2, 1);
        b.at<double>(2 * i + 1) = -h(0, 0) * h(0, 1);
    }
    cv::Mat x;
    cv::solve(A, b, x, cv::DECOMP_SVD);
    const double w22 = x.at<double>(0), w13 = x.at<double>(1), w23 = x.at<double>(2), w33 = x.at<double>(3);
    // F is the squared vertical focal length, and w22 the squared ratio of horizontal to vertical.
    // With w22 = 1, w13 = -320, w23 = -240 and w33 = 800000, F is 640000: focal 800, aspect 1,
    // centre (320, 240).
    const double F = (w22 * w33 - w13 * w13 * w22 - w23 * w23) / (w22 * w22);
    // Written as negated comparisons so that a result that is not a number, as from a division by
    // w22 = 0, is rejected too.
    if (!(w22 >= 0.0) || !(F >= 0.0)) {
        std::printf("ERROR: Intrinsic parameters of camera %i could not be estimated (complex values)!\n", camera);
        return false;
    }
    c.focal = std::sqrt(F);
    c.aspect = std::sqrt(w22);
    c.u0 = -w13;
    c.v0 = -w23 / w22;
    std::printf("Estimated camera %i (%03d views): %f %f %f %f\n", camera, static_cast<int>(usable.size()), c.focal,
                c.aspect, c.u0, c.v0);
    return true;
}

// focal is the vertical focal length, and the horizontal one is focal times aspect. This has to
// follow estimate_intrinsics, and build_structure later starts from this matrix.
void multi_camera_calibration::build_estimated_K(int camera) {
    if (!hasCamera(camera)) return;
    calibration_camera& c = m_cameras[camera];
    cv::Mat(cv::Matx33d(c.focal * c.aspect, 0, c.u0, 0, c.focal, c.v0, 0, 0, 1)).copyTo(c.estimated_K);
}

// Written out in closed form, so focal and aspect must not be zero. estimate_view_pose reads the
// result, which therefore has to be current before poses are estimated.
void multi_camera_calibration::build_estimated_K_inverse(int camera) {
    if (!hasCamera(camera)) return;
    calibration_camera& c = m_cameras[camera];
    const double fx = c.aspect * c.focal;
    cv::Mat(cv::Matx33d(1 / fx, 0, -c.u0 / fx, 0, 1 / c.focal, -c.v0 / c.focal, 0, 0, 1))
        .copyTo(c.estimated_K_inverse);
}

// With the intrinsics taken off, the homography's columns are the first two rotation columns and
// the translation, up to one common scale. That scale is taken from the first column, and the
// third rotation column is the cross product of the other two.
void multi_camera_calibration::estimate_view_pose(int camera, int view) {
    if (!hasHomography(camera, view)) return;
    calibration_view& v = m_cameras[camera].views[view];
    const cv::Matx33d Kinverse(m_cameras[camera].estimated_K_inverse);
    const cv::Matx33d H(*v.homography);
    const cv::Vec3d h1 = Kinverse * cv::Vec3d(H(0, 0), H(1, 0), H(2, 0));
    const cv::Vec3d h2 = Kinverse * cv::Vec3d(H(0, 1), H(1, 1), H(2, 1));
    const cv::Vec3d h3 = Kinverse * cv::Vec3d(H(0, 2), H(1, 2), H(2, 2));
    const double norm = cv::norm(h1);
    // Without a scale the view's pose stays as it was.
    if (norm == 0.0) return;
    const double lambda = 1.0 / norm;
    const cv::Vec3d r1 = lambda * h1, r2 = lambda * h2, r3 = r1.cross(r2), t = lambda * h3;
    const cv::Matx33d R(r1[0], r2[0], r3[0], r1[1], r2[1], r3[1], r1[2], r2[2], r3[2]);
    // With measured points the columns are not exactly orthonormal, so the nearest rotation
    // replaces them. The cross product keeps the determinant positive unless the first two columns
    // are parallel, so no reflection comes out.
    const cv::SVD svd{cv::Mat(R)};
    const cv::Mat rotation = svd.u * svd.vt;
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) v.pose.at<double>(r, k) = rotation.at<double>(r, k);
        v.pose.at<double>(r, 3) = t[r];
    }
}

void multi_camera_calibration::estimate_view_poses(int camera) {
    if (!hasCamera(camera)) return;
    for (int v = 0; v < static_cast<int>(m_cameras[camera].views.size()); ++v) estimate_view_pose(camera, v);
}

int multi_camera_calibration::connectionCount() const { return cv::countNonZero(m_connections); }

// Records which camera has a pose for which view, picks the reference view and the main camera,
// and fills gaps through other cameras. Succeeds only if each camera ends up linked to the
// reference view, since build_structure takes the camera poses from there.
bool multi_camera_calibration::build_connections() {
    const int cameras = camera_count(), views = viewCount();
    m_connections.release();
    m_connections = cv::Mat::zeros(cameras, views, CV_64F);
    for (int c = 0; c < cameras; ++c)
        for (int v = 0; v < views; ++v) m_connections.at<double>(c, v) = hasHomography(c, v) ? 1.0 : 0.0;
    m_mainCamera = -1;
    m_referenceView = -1;
    const int original = connectionCount();
    std::printf("\nOriginal connection matrix (connections: %i):\n", original);
    print_connection_matrix(m_connections);

    auto linked = [this](int c, int v) { return m_connections.at<double>(c, v) == 1.0; };
    int mostCameras = 0;
    // The reference is the view seen by the most cameras, and the main camera is the one with the
    // most views among those that see it. Ties go to the lower index.
    for (int v = 0; v < views; ++v) {
        int seen = 0;
        for (int c = 0; c < cameras; ++c) seen += linked(c, v);
        if (seen > mostCameras) {
            mostCameras = seen;
            m_referenceView = v;
        }
    }
    int mostViews = 0;
    for (int c = 0; c < cameras && m_referenceView >= 0; ++c) {
        if (!linked(c, m_referenceView)) continue;
        const int seen = cv::countNonZero(m_connections.row(c));
        if (seen > mostViews) {
            mostViews = seen;
            m_mainCamera = c;
        }
    }
    // Happens when there is no homography at all. With m_mainCamera at -1, isLinkedView does not
    // touch the released matrix.
    if (m_mainCamera < 0) {
        m_connections.release();
        std::printf("ERROR: Camera with maximal plane connections could not be estimated!\n");
        return false;
    }

    // A derived link can make further ones possible, so the search repeats until a round adds
    // nothing; it ends because links are only ever added. If camera 0 sees views 0 and 1 and
    // camera 1 only view 1, camera 1 gets view 0 through camera 0 and the shared view 1. Such a
    // link carries a pose but no homography, hence no observations.
    for (bool changed = true; changed;) {
        changed = false;
        for (int c = 0; c < cameras; ++c) {
            // The derived pose is written into the camera's own entry for the view, so that entry
            // must exist.
            const int entries = static_cast<int>(m_cameras[c].views.size());
            for (int v = 0; v < std::min(views, entries); ++v) {
                if (linked(c, v)) continue;
                bool found = false;
                for (int k = 0; k < cameras && !found; ++k) {
                    for (int w = 0; w < views && !found; ++w) {
                        if (k == c || w == v || !linked(c, w) || !linked(k, v) || !linked(k, w)) continue;
                        m_connections.at<double>(c, v) = 1.0;
                        derive_view_pose(v, k, w, c);
                        found = changed = true;
                    }
                }
            }
        }
    }
    std::printf("\nNew connection matrix (cmax: %i, hmax: %i, connections: %i):\n", m_mainCamera, m_referenceView,
                original);
    print_connection_matrix(m_connections);

    for (int c = 0; c < cameras; ++c) {
        if (!linked(c, m_referenceView)) {
            std::printf("ERROR: Not enough links to connect camera %i to main camera %i!\n", c, m_mainCamera);
            return false;
        }
    }
    return true;
}

// Goes from the wanted view into the other camera, back from there to the shared plane, and on
// into this camera. The last call uses pose as input and output at once, so compose_poses has to
// allow that.
void multi_camera_calibration::derive_view_pose(int view, int viaCamera, int sharedView, int camera) {
    cv::Mat& pose = m_cameras[camera].views[view].pose;
    cv::Mat planeFromVia(3, 4, CV_64F);
    invert_pose(m_cameras[viaCamera].views[sharedView].pose, planeFromVia);
    compose_poses(m_cameras[camera].views[sharedView].pose, planeFromVia, pose);
    compose_poses(pose, m_cameras[viaCamera].views[view].pose, pose);
}

void multi_camera_calibration::release_structure() {
    m_intrinsics.clear();
    m_cameraPoses.clear();
    m_cameraJacobians.clear();
    m_viewPoses.clear();
    m_viewJacobians.clear();
}

// Sets up the starting point of the joint refinement from the separate estimates. The earlier
// structure is cleared first, because everything here is appended and the positions serve as
// camera and view indices.
bool multi_camera_calibration::build_structure() {
    release_structure();
    if (!build_connections()) {
        std::printf("ERROR: Connection matrix could not be constructed!\n");
        return false;
    }
    for (int c = 0; c < m_connections.rows; ++c) {
        // The plane of the reference view is the common frame, so a camera's pose is simply its
        // pose for that view. The clones keep the estimates apart from the matrices that the
        // refinement overwrites in place.
        m_cameraPoses.push_back(m_cameras[c].views[m_referenceView].pose.clone());
        m_intrinsics.push_back(m_cameras[c].estimated_K.clone());
        m_cameraJacobians.push_back(cv::Mat::zeros(3, 9, CV_64F));
    }
    cv::Mat referenceFromMain(3, 4, CV_64F);
    invert_pose(m_cameras[m_mainCamera].views[m_referenceView].pose, referenceFromMain);
    for (int v = 0; v < m_connections.cols; ++v) {
        // A view without a link to the main camera still gets an entry, an empty matrix, so that
        // positions remain view indices; the refinement tests for emptiness.
        cv::Mat pose;
        if (v == m_referenceView) {
            pose = cv::Mat::eye(3, 4, CV_64F);
        } else if (m_connections.at<double>(m_mainCamera, v) == 1.0) {
            pose.create(3, 4, CV_64F);
            // The view's pose in the common frame is the main camera's pose for it, followed by
            // the way back from the main camera to the reference plane.
            compose_poses(referenceFromMain, m_cameras[m_mainCamera].views[v].pose, pose);
        }
        m_viewPoses.push_back(pose);
        m_viewJacobians.push_back(cv::Mat::zeros(3, 9, CV_64F));
    }
    return true;
}

}  // namespace ZE
