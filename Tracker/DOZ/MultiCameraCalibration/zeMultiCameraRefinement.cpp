// The joint refinement: every camera's intrinsics and pose and every linked view's
// pose minimise the reprojection error of all measured points together; views whose
// mean error stays above a threshold are dropped from all cameras and the
// minimisation runs again on what is left.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "Tracker/DOZ/Common/zeNoIndex.h"
#include "Tracker/DOZ/Minimizer/zePoseUtilities.h"
#include "Tracker/DOZ/MultiCameraCalibration/zeMultiCameraCalibration.h"
#include "Tracker/DOZ/MultiCameraCalibration/zeMultiCameraHistogram.h"
#include "Tracker/ImageProcessing/zeDebugWindow.h"

namespace ZE {

namespace {

// The parameter vector holds four intrinsics for each camera, then six pose values for each
// camera, then six for each linked view in ascending order. Three cameras and two linked views
// give 12 + 18 + 12 = 42 parameters. Packing, unpacking, the column offsets and the Jacobian all
// rely on this order.
constexpr int INTRINSIC_PARAMETERS = 4;
constexpr int POSE_PARAMETERS = 6;

// Pushes the translation while the rotation is being copied, and the rotation vector after it,
// which is the order readPose expects.
void appendPose(std::vector<double>& parameters, const cv::Mat& pose) {
    cv::Mat rotation(3, 3, CV_64F), vector(3, 1, CV_64F);
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) rotation.at<double>(r, k) = pose.at<double>(r, k);
        parameters.push_back(pose.at<double>(r, 3));
    }
    cv::Rodrigues(rotation, vector);
    for (int k = 0; k < 3; ++k) parameters.push_back(vector.at<double>(k));
}

// Translation then rotation vector from values into [R | t] and the rotation's Jacobian.
void readPose(const double* values, cv::Mat& pose, cv::Mat& jacobian) {
    cv::Mat rotation;
    // The matrix header wraps the three parameters without copying them; Rodrigues only reads
    // them, so the const_cast changes nothing. The Jacobian comes out as 3 x 9, one row for each
    // component of the rotation vector.
    cv::Rodrigues(cv::Mat(3, 1, CV_64F, const_cast<double*>(values + 3)), rotation, jacobian);
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) pose.at<double>(r, k) = rotation.at<double>(r, k);
        pose.at<double>(r, 3) = values[r];
    }
}

cv::Vec3d translationOf(const cv::Mat& pose) {
    return cv::Vec3d(pose.at<double>(0, 3), pose.at<double>(1, 3), pose.at<double>(2, 3));
}

cv::Matx33d rotationOf(const cv::Mat& pose) { return cv::Matx33d(cv::Mat(pose.colRange(0, 3))); }

// Needs at least one distance, since it dereferences the extreme elements and divides by n. chi2
// averages over 2n coordinates: distances 3 and 4 with a squared sum of 25 give a mean of 3.5, a
// chi2 of 25 / 4 = 6.25 and a deviation of 0.5.
struct ErrorStatistics {
    double maximum = 0.0, minimum = 0.0, mean = 0.0, chi2 = 0.0, deviation = 0.0;

    // From the distances and the x and y residuals of n observations.
    ErrorStatistics(const std::vector<double>& distances, double squaredResiduals) {
        const double n = static_cast<double>(distances.size());
        maximum = *std::max_element(distances.begin(), distances.end());
        minimum = *std::min_element(distances.begin(), distances.end());
        for (double d : distances) mean += d / n;
        chi2 = squaredResiduals / (2.0 * n);
        for (double d : distances) deviation += (d - mean) * (d - mean) / n;
        deviation = std::sqrt(deviation);
    }
};

}  // namespace

ProjObs::ProjObs(int camera, int view, int point, double u, double v)
    : camera_index(camera), view_index(view), point_index(point), m_measured{u, v} {
    measured = m_measured;
}

// Projects one model point and, on request, fills its two Jacobian rows. Poses, rotation Jacobians
// and the intrinsics used for the values come from the calibration's members, while the derivative
// part reads the intrinsics from state. The members must therefore already hold the same state,
// which is what on_new_state brings about.
void ProjObs::eval_func(const double* state, double* values, double* jacobian, void** user_data) const {
    const auto& calibration = *static_cast<const multi_camera_calibration*>(user_data[0]);
    const view_observations& points = calibration.m_cameras[camera_index].views[view_index].observations;
    const cv::Mat& cameraPose = calibration.m_cameraPoses[camera_index];
    const cv::Mat& viewPose = calibration.m_viewPoses[view_index];
    const cv::Vec3d X(points.model_x[point_index], points.model_y[point_index], 0.0);
    // The model point lies in its plane at Z = 0. The view pose takes it into the frame of the
    // reference view, and the camera pose takes it from there into the camera.
    const cv::Vec3d Xc = rotationOf(cameraPose) * (rotationOf(viewPose) * X + translationOf(viewPose)) +
                         translationOf(cameraPose);
    const cv::Vec3d image = cv::Matx33d(calibration.m_intrinsics[camera_index]) * Xc;
    values[0] = image[0] / image[2];
    values[1] = image[1] / image[2];
    if (!jacobian) return;

    const int n = calibration.parameter_count();
    double* u = jacobian;
    double* v = jacobian + n;
    // The Jacobian is two rows of n columns, u first and then v. Clearing them matters because an
    // observation depends on only one camera and at most one view, and just those columns are
    // written below.
    std::fill(jacobian, jacobian + 2 * n, 0.0);
    const int intrinsic = INTRINSIC_PARAMETERS * camera_index;
    u[intrinsic] = Xc[0] / Xc[2];
    u[intrinsic + 2] = 1.0;
    v[intrinsic + 1] = Xc[1] / Xc[2];
    v[intrinsic + 3] = 1.0;

    const double* k = state + intrinsic;
    const ProjectionWithDerivatives p = project_with_pose_derivatives(
        k[0], k[1], k[2], k[3], rotationOf(cameraPose), translationOf(cameraPose),
        cv::Matx<double, 3, 9>(calibration.m_cameraJacobians[camera_index]), rotationOf(viewPose),
        translationOf(viewPose), cv::Matx<double, 3, 9>(calibration.m_viewJacobians[view_index]), X);
    // The derivatives come as rotation then translation; the parameters hold translation first.
    auto fillPose = [&](int column, int firstDerivative) {
        // The 24 derivatives are 12 for u followed by 12 for v; within each dozen the camera pose
        // takes the first six and the view pose the last six. With two cameras, camera 1 has its
        // intrinsics at column 4 and its pose at column 8 + 6 = 14.
        for (int i = 0; i < 3; ++i) {
            u[column + i] = p.derivatives[firstDerivative + 3 + i];
            u[column + 3 + i] = p.derivatives[firstDerivative + i];
            v[column + i] = p.derivatives[12 + firstDerivative + 3 + i];
            v[column + 3 + i] = p.derivatives[12 + firstDerivative + i];
        }
    };
    fillPose(INTRINSIC_PARAMETERS * calibration.camera_count() + POSE_PARAMETERS * camera_index, 0);
    // The reference view has no columns: its pose stays the identity and so pins down the common
    // frame that the other poses are measured in.
    const int viewColumn = calibration.viewParameterOffset(view_index);
    if (viewColumn >= 0) fillPose(viewColumn, 6);
}

// Tells whether a view owns six parameters. The reference view does not, being the fixed frame,
// nor does a view whose pose was released by post_filter. The range and main camera tests must
// come before the matrix accesses they protect.
bool multi_camera_calibration::isLinkedView(int view) const {
    return view != m_referenceView && view >= 0 && view < view_pose_count() && !m_viewPoses[view].empty() &&
           m_mainCamera >= 0 && m_connections.at<double>(m_mainCamera, view) == 1.0;
}

// With three cameras, view 1 as reference and views 0, 2 and 3 linked, the offsets are 30, 36 and
// 42. The count runs over lower view indices, matching the order in which pack_parameters appends
// the poses.
int multi_camera_calibration::viewParameterOffset(int view) const {
    if (!isLinkedView(view)) return kNoIndex;
    int offset = (INTRINSIC_PARAMETERS + POSE_PARAMETERS) * camera_count();
    for (int v = 0; v < view; ++v) offset += isLinkedView(v) ? POSE_PARAMETERS : 0;
    return offset;
}

// Sizes the minimizer and sets the Jacobian's row length. It shrinks when post_filter drops a
// linked view, so a value must not be kept across a filtering step.
int multi_camera_calibration::parameter_count() const {
    int linked = 0;
    for (int v = 0; v < view_pose_count(); ++v) linked += isLinkedView(v);
    return (INTRINSIC_PARAMETERS + POSE_PARAMETERS) * camera_count() + POSE_PARAMETERS * linked;
}

int multi_camera_calibration::measurement_count() const {
    int points = 0;
    for (const calibration_camera& camera : m_cameras)
        for (const calibration_view& view : camera.views)
            if (view.homography) points += view.observations.count;
    return 2 * points;
}

// The two focal lengths are stored independently, followed by the principal point; the other
// entries of K are not parameters and keep their values. The order must match unpack_parameters
// exactly.
void multi_camera_calibration::pack_parameters() {
    m_parameters.clear();
    for (const cv::Mat& K : m_intrinsics) {
        m_parameters.push_back(K.at<double>(0, 0));
        m_parameters.push_back(K.at<double>(1, 1));
        m_parameters.push_back(K.at<double>(0, 2));
        m_parameters.push_back(K.at<double>(1, 2));
    }
    for (const cv::Mat& pose : m_cameraPoses) appendPose(m_parameters, pose);
    for (int v = 0; v < view_pose_count(); ++v)
        if (isLinkedView(v)) appendPose(m_parameters, m_viewPoses[v]);
}

// Writes the vector back into the matrices and also renews the rotation Jacobians that eval_func
// needs. Which views are read depends on isLinkedView, so the links must be the same as when the
// vector was packed.
void multi_camera_calibration::unpack_parameters() {
    const double* values = m_parameters.data();
    for (cv::Mat& K : m_intrinsics) {
        K.at<double>(0, 0) = values[0];
        K.at<double>(1, 1) = values[1];
        K.at<double>(0, 2) = values[2];
        K.at<double>(1, 2) = values[3];
        values += INTRINSIC_PARAMETERS;
    }
    for (size_t c = 0; c < m_cameraPoses.size(); ++c, values += POSE_PARAMETERS)
        readPose(values, m_cameraPoses[c], m_cameraJacobians[c]);
    for (int v = 0; v < view_pose_count(); ++v) {
        if (!isLinkedView(v)) continue;
        readPose(values, m_viewPoses[v], m_viewJacobians[v]);
        values += POSE_PARAMETERS;
    }
}

void multi_camera_calibration::set_parameters(const double* values) {
    m_parameters.assign(values, values + parameter_count());
    unpack_parameters();
}

// Called by the minimizer with its user data, whose first entry is the calibration. The members
// are updated before the report, because the report projects through them and takes only the
// intrinsics table from values.
int multi_camera_calibration::on_new_state(const double* values, void** userData) {
    auto& calibration = *static_cast<multi_camera_calibration*>(userData[0]);
    calibration.set_parameters(values);
    calibration.print_report(values);
    return 0;
}

// Expects estimated_K and the view poses to be filled in already, as build_structure copies them.
// The window is opened once around all passes, because each report draws into it, and is closed
// whether or not the passes succeed.
bool multi_camera_calibration::refine(int iterations, double postFilterThreshold) {
    if (!build_structure()) {
        std::printf("ERROR: Optial camera structure estimation failed!\n");
        return false;
    }
    openDebugWindow(kErrorHistogramWindow);
    const bool refined = refinePasses(iterations, postFilterThreshold);
    closeDebugWindows();
    return refined;
}

bool multi_camera_calibration::refinePasses(int iterations, double postFilterThreshold) {
    for (;;) {
        // Each pass needs a new minimizer, since filtering changes both the number of parameters
        // and the set of observations. The loop ends because another pass requires post_filter to
        // have released at least one more view.
        ls_minimizer2 minimizer(parameter_count());
        minimizer.set_state_change_callback(on_new_state);
        minimizer.set_user_data(0, this);
        minimizer.set_max_iterations(iterations);
        // The round trip leaves the poses as they were up to rounding but fills the rotation
        // Jacobians, which build_structure sets to zero.
        pack_parameters();
        unpack_parameters();
        for (int c = 0; c < camera_count(); ++c) {
            const std::deque<calibration_view>& views = m_cameras[c].views;
            for (int v = 0; v < static_cast<int>(views.size()) && v < view_pose_count(); ++v) {
                // A view can have a homography and still no pose, when the main camera has no link
                // to it; it then contributes nothing.
                if (!views[v].homography || m_viewPoses[v].empty()) continue;
                for (int i = 0; i < views[v].observations.count; ++i) {
                    // Cloned because the normalisation works in place and the stored image point
                    // must stay as measured.
                    cv::Mat image = views[v].observations.image_points[i].clone();
                    normalize_homogeneous(image);
                    minimizer.add_observation(new ProjObs(c, v, i, image.at<double>(0), image.at<double>(1)), true);
                }
            }
        }
        // Filtering may have removed every view.
        if (minimizer.observations().empty()) {
            std::printf("ERROR: No observations left for the joint refinement!\n");
            return false;
        }
        // A separate copy, because set_parameters assigns to m_parameters during the minimisation
        // and must not be given a pointer into that same vector.
        const std::vector<double> start = m_parameters;
        const int result = minimizer.minimize_using_levenberg_marquardt_from(start.data());
        void* userData[] = {this};
        // Applies the minimizer's final state whichever state the callback saw last. It runs
        // before the result is checked, so a failed solve also leaves its state in the members and
        // prints a report.
        on_new_state(minimizer.state(), userData);
        if (result < 0) {
            std::printf("ERROR: The joint refinement could not solve its linear system!\n");
            return false;
        }
        if (!post_filter(postFilterThreshold)) break;
    }
    return true;
}

// Same projection as in eval_func, but with camera and view pose composed into one 3 x 4 matrix
// first. It uses the current members, so it reflects the last state that was unpacked.
cv::Vec2d multi_camera_calibration::projectModelPoint(int camera, int view, int point) const {
    const view_observations& points = m_cameras[camera].views[view].observations;
    cv::Mat pose(3, 4, CV_64F);
    compose_poses(m_cameraPoses[camera], m_viewPoses[view], pose);
    const cv::Vec3d image = cv::Matx33d(m_intrinsics[camera]) * cv::Matx34d(pose) *
                            cv::Vec4d(points.model_x[point], points.model_y[point], 0.0, 1.0);
    return cv::Vec2d(image[0] / image[2], image[1] / image[2]);
}

namespace {

cv::Vec2d measuredPoint(const view_observations& points, int i) {
    const double* image = points.image_points[i].ptr<double>();
    return cv::Vec2d(image[0] / image[2], image[1] / image[2]);
}

}  // namespace

double multi_camera_calibration::meanReprojectionError(int camera, int view) const {
    const view_observations& points = m_cameras[camera].views[view].observations;
    // Without points the mean is 0, which avoids a division by zero and lets the view pass a
    // threshold of zero or more.
    if (points.count == 0) return 0.0;
    double sum = 0.0;
    for (int i = 0; i < points.count; ++i) sum += cv::norm(measuredPoint(points, i) - projectModelPoint(camera, view, i));
    return sum / points.count;
}

// One camera with too large a mean is enough to drop the view from all cameras. Returns whether
// anything was dropped, which tells refinePasses to minimise again.
bool multi_camera_calibration::post_filter(double threshold) {
    std::printf("INFO: Starting post-filtering process...\n");
    bool removed = false;
    for (int i = 0; i < camera_count() && i < static_cast<int>(m_cameraPoses.size()); ++i) {
        const int views = std::min(static_cast<int>(m_cameras[i].views.size()), view_pose_count());
        for (int a = 0; a < views; ++a) {
            if (!m_cameras[i].views[a].homography || m_viewPoses[a].empty()) continue;
            // A mean equal to the threshold is kept: with 2.0, a mean of 2.0 stays and 2.1 goes. A
            // mean that is not a number fails the comparison too and drops the view.
            if (meanReprojectionError(i, a) <= threshold) continue;
            for (int j = 0; j < camera_count(); ++j) {
                remove_homography(j, a);
                if (a < m_connections.cols) m_connections.at<double>(j, a) = 0.0;
            }
            // The empty pose marks the view as gone: isLinkedView turns false, its parameters
            // disappear, and the cameras still to come in this loop skip it. The entry itself
            // stays, so view indices do not shift.
            m_viewPoses[a].release();
            m_viewJacobians[a].release();
            std::printf("INFO: View %i has been deleted for all cameras!\n", a);
            removed = true;
        }
    }
    if (!removed) std::printf("INFO: Nothing filtered!\n");
    std::printf("INFO: Post-filtering process finished.\n\n");
    return removed;
}

// Sets two residuals of each point side by side: the one of the joint model, and the one of the
// view's own homography, which is not bound by shared intrinsics or poses.
void multi_camera_calibration::print_report(const double* values) const {
    std::vector<double> optimal, original;
    double optimalSquares = 0.0, originalSquares = 0.0;
    for (int c = 0; c < camera_count() && c < static_cast<int>(m_cameraPoses.size()); ++c) {
        const std::deque<calibration_view>& views = m_cameras[c].views;
        for (int v = 0; v < static_cast<int>(views.size()) && v < view_pose_count(); ++v) {
            if (!views[v].homography || m_viewPoses[v].empty()) continue;
            const view_observations& points = views[v].observations;
            for (int i = 0; i < points.count; ++i) {
                const cv::Vec2d measured = measuredPoint(points, i);
                const cv::Vec2d refined = measured - projectModelPoint(c, v, i);
                cv::Vec2d mapped;
                views[v].homography->transform_point(points.model_x[i], points.model_y[i], mapped[0], mapped[1]);
                const cv::Vec2d byHomography = measured - mapped;
                optimal.push_back(cv::norm(refined));
                original.push_back(cv::norm(byHomography));
                optimalSquares += refined.dot(refined);
                originalSquares += byHomography.dot(byHomography);
            }
        }
    }
    std::printf("\n\n----------   Calibration results:   ----------\n");
    // Must return before the statistics, which cannot be formed from empty lists.
    if (optimal.empty()) {
        std::printf("ERROR: No observations found!\n\n");
        return;
    }
    std::printf("\n                  Focal   Aspect      u_0      v_0  Hnum\n");
    for (int c = 0; c < camera_count(); ++c) {
        const double* k = values + INTRINSIC_PARAMETERS * c;
        // Skipped because the aspect divides by this value. The focal column shows the vertical
        // one; 820 and 800 give an aspect of 1.025.
        if (k[1] == 0.0) continue;
        std::printf("Camera %02d:     %8.3f %8.3f %8.3f %8.3f %5d\n", c, k[1], k[0] / k[1], k[2], k[3],
                    m_cameras[c].homography_count());
    }
    const ErrorStatistics a(optimal, optimalSquares), b(original, originalSquares);
    std::printf("\n                                 Optimal  Original\n");
    std::printf("Maximal error in observations:  %8.3f  %8.3f\n", a.maximum, b.maximum);
    std::printf("Minimal error in observations:  %8.3f  %8.3f\n", a.minimum, b.minimum);
    std::printf("Average error in observations:  %8.3f  %8.3f\n", a.mean, b.mean);
    std::printf("Chi^2 error in observations:    %8.3f  %8.3f\n", a.chi2, b.chi2);
    std::printf("Standard deviation of error:    %8.3f  %8.3f\n", a.deviation, b.deviation);
    const int count = static_cast<int>(optimal.size());
    std::printf("Number of observations:         %8i  %8i\n", count, count);
    showErrorHistogram();
    std::printf("==================================================\n");
}

void multi_camera_calibration::showErrorHistogram() const {
    std::vector<zesCameraErrorBar> bars;
    for (int c = 0; c < camera_count() && c < static_cast<int>(m_cameraPoses.size()); ++c) {
        const std::deque<calibration_view>& views = m_cameras[c].views;
        for (int v = 0; v < static_cast<int>(views.size()) && v < view_pose_count(); ++v)
            if (views[v].homography && !m_viewPoses[v].empty()) bars.push_back({c, v, meanReprojectionError(c, v)});
    }
    const cv::Mat histogram = drawErrorHistogram(bars, view_pose_count(), camera_count());
    // Nothing to draw yields an empty picture, which cv::resize would reject. The reduction to 800
    // x 600 keeps the 4:3 shape.
    if (histogram.empty()) return;
    cv::Mat shown;
    cv::resize(histogram, shown, cv::Size(800, 600), 0, 0, cv::INTER_AREA);
    showDebugWindow(kErrorHistogramWindow, shown, ZE_DEBUG_WINDOW_AUTOSIZE, 10);
}

}  // namespace ZE
