#pragma once
// Calibration of a set of fixed cameras from views of one planar pattern. Each camera
// holds, per view index, the measured image points of the pattern and the view's
// plane-to-image homography. A run selects a subset of the homographies, estimates
// every camera's intrinsics and every view's pose in closed form, links all cameras
// to one main camera and one reference view, and refines everything jointly by least
// squares, dropping views whose reprojection error stays too large. Progress goes to
// the standard output; failures are return values. Result files go to the working
// folder (the current one unless set).

#include <ctime>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/DOZ/Minimizer/zeHomography.h"
#include "Tracker/DOZ/Minimizer/zeLsMinimizer2.h"

namespace ZE {

// The points of one view of the pattern in one camera.
struct view_observations {
    int count = 0;
    std::vector<double> model_x, model_y;  // pattern coordinates (the plane is z = 0)
    std::vector<cv::Mat> model_points;     // 4 x 1 homogeneous points of a synthetic view
    std::vector<cv::Mat> image_points;     // 3 x 1 measured image positions (u, v, 1)
    double angles[3] = {};                 // synthetic view rotation about x, y, z, degrees
    double offset[3] = {};                 // synthetic view translation

    // count points: pattern coordinates, zero model points and image points (0, 0, 1).
    void reset(int n);
};

struct calibration_view {
    view_observations observations;
    std::unique_ptr<ZE::homography> homography;  // null: no usable picture, or filtered out
    cv::Mat pose;      // 3 x 4 camera-from-plane pose
    cv::Mat jacobian;  // 3 x 9 Rodrigues Jacobian of the pose's rotation
    bool pending = true;

    calibration_view();
};

struct calibration_camera {
    int width = 0, height = 0;
    double true_focal = 0.0, true_aspect = 0.0, true_u0 = 0.0, true_v0 = 0.0;
    double focal = 0.0, aspect = 0.0, u0 = 0.0, v0 = 0.0;  // fy = focal, fx = focal · aspect
    std::deque<calibration_view> views;                   // indexed by view index
    cv::Mat true_K, synthetic_pose, estimated_K, estimated_K_inverse;

    calibration_camera(int imageWidth, int imageHeight);
    int homography_count() const;
};

// One image point (u, v) with its pattern position (x, y).
struct point_match {
    double u, v, x, y;
};

class multi_camera_calibration;

// One measured point of one view in one camera: predicts its normalised image
// position from the parameter vector of the joint refinement.
class ProjObs : public ls_minimizer2::observation {
public:
    ProjObs(int camera, int view, int point, double u, double v);
    int get_nb_measures() const override { return 2; }
    // user_data[0] is the calibration.
    void eval_func(const double* state, double* values, double* jacobian, void** user_data) const override;

    const int camera_index, view_index, point_index;

private:
    double m_measured[2];
};

class multi_camera_calibration {
public:
    multi_camera_calibration();
    multi_camera_calibration(const multi_camera_calibration&) = delete;
    multi_camera_calibration& operator=(const multi_camera_calibration&) = delete;

    // Where save_results, save_statistics and the box overlays read and write.
    void set_working_folder(const std::string& folder) { m_workingFolder = folder; }

    // Data.
    void add_camera(int width, int height);
    bool add_empty_view(int camera);
    // Appends a view of these points; its homography is a copy of matrix when one is
    // given, else estimated from the points.
    bool add_view(int camera, const std::vector<point_match>& points, const cv::Matx33f* matrix);
    void remove_homography(int camera, int view);
    int camera_count() const { return static_cast<int>(m_cameras.size()); }
    const calibration_camera& camera(int index) const { return m_cameras.at(index); }

    // Files. A homography file that is damaged or cut short is refused whole.
    bool load_homographies(const std::string& path);
    bool save_homographies(const std::string& path) const;
    bool save_results() const;
    // pattern: a printf pattern taking the camera and the view index.
    void save_projection_matrices(const std::string& pattern) const;
    bool save_statistics() const;
    // picturePattern: a printf pattern taking the camera number (from 1) and the frame
    // number (view index + 2048).
    void draw_box_overlays(const std::string& picturePattern);

    bool run(int requested, int filterKind, int trials, double w1, double w2, double w3, double angleTolerance,
             double minAngle, double minSideFactor, int iterations, double postFilterThreshold);

    // Synthetic data.
    bool set_true_intrinsics(int camera, double focal, double aspect, double u0, double v0);
    void build_true_K(int camera);
    void set_synthetic_pose(int camera, double ax, double ay, double az, double tx, double ty, double tz);
    void reset_synthetic_pose(int camera);
    bool define_synthetic_view(int camera, int view, int n, const double* xs, const double* ys, double ax, double ay,
                               double az, double tx, double ty, double tz);
    void generate_view_points(int camera, int view);
    void project_view_points(int camera, int view, double sigma);
    // 0 true K, 1 synthetic pose, 2 estimated K, 3 its inverse, 4 the view's pose, 5 the
    // view's Jacobian; null for other kinds.
    const cv::Mat* camera_matrix_by_kind(int kind, int camera, int view) const;
    double homography_difference(int camera, int view1, int view2) const;
    bool most_different_homographies(int camera, int& view1, int& view2) const;

    // Homography selection: every homography not kept is removed.
    bool select_greedy(int requested);
    bool select_by_quota(int requested, double share);
    bool select_by_random_search(int requested, int trials, double w1, double w2, double w3);
    std::vector<std::pair<int, int>> random_selection(int count) const;
    double selection_quality(const std::vector<std::pair<int, int>>& pairs, double w1, double w2, double w3) const;
    double homography_origin_distance(int camera, int view1, int view2) const;

    // Camera structure from the homographies.
    bool is_degenerate_view(int camera, int view, double angleTolerance, double minAngle, double minSideFactor) const;
    bool estimate_intrinsics(int camera, double angleTolerance, double minAngle, double minSideFactor);
    void build_estimated_K(int camera);
    void build_estimated_K_inverse(int camera);
    void estimate_view_pose(int camera, int view);
    void estimate_view_poses(int camera);
    bool build_connections();
    void derive_view_pose(int view, int viaCamera, int sharedView, int camera);
    bool build_structure();
    void release_structure();

    int main_camera() const { return m_mainCamera; }
    int reference_view() const { return m_referenceView; }
    const cv::Mat& connections() const { return m_connections; }
    const cv::Mat& intrinsics(int camera) const { return m_intrinsics.at(camera); }
    const cv::Mat& camera_pose(int camera) const { return m_cameraPoses.at(camera); }
    // Empty for a view that is not linked.
    const cv::Mat& view_pose(int view) const { return m_viewPoses.at(view); }
    int view_pose_count() const { return static_cast<int>(m_viewPoses.size()); }

    // Joint refinement.
    int parameter_count() const;
    int measurement_count() const;
    const std::vector<double>& parameters() const { return m_parameters; }
    void pack_parameters();
    void unpack_parameters();
    // Takes the first parameter_count values as the parameters and unpacks them.
    void set_parameters(const double* values);
    // False when the structure cannot be built, the minimiser's linear system fails or
    // the post-filter leaves no observation.
    bool refine(int iterations, double postFilterThreshold);
    bool post_filter(double threshold);
    void print_report(const double* values) const;

private:
    friend class ProjObs;

    bool hasCamera(int camera) const { return camera >= 0 && camera < camera_count(); }
    int viewCount() const { return m_cameras.empty() ? 0 : static_cast<int>(m_cameras[0].views.size()); }
    bool hasHomography(int camera, int view) const;
    // A view other than the reference view with a pose relative to the reference plane.
    bool isLinkedView(int view) const;
    // The position of the view's first parameter in the parameter vector, -1 when not linked.
    int viewParameterOffset(int view) const;
    // The point of camera's view through the current model, normalised.
    cv::Vec2d projectModelPoint(int camera, int view, int point) const;
    double meanReprojectionError(int camera, int view) const;
    // The minimise and post-filter passes of refine, in the open histogram window.
    bool refinePasses(int iterations, double postFilterThreshold);
    // The histogram of the mean errors in the window "Error Histogram".
    void showErrorHistogram() const;
    int connectionCount() const;
    std::string inWorkingFolder(const std::string& name) const;
    static int on_new_state(const double* values, void** userData);

    std::deque<calibration_camera> m_cameras;
    int m_mainCamera = -1;
    int m_referenceView = -1;
    std::vector<cv::Mat> m_intrinsics, m_cameraPoses, m_cameraJacobians, m_viewPoses, m_viewJacobians;
    std::vector<double> m_parameters;
    cv::Mat m_connections;
    int m_requestedCount = 0;
    std::time_t m_startTime = 0;
    int m_mosaicCounter = 0;
    std::string m_workingFolder = ".";
};

}  // namespace ZE
