#pragma once
// The pose of a planar target seen by one or more calibrated cameras. Each camera has
// its intrinsics K and its extrinsics [R | t] (reference frame to camera); each view
// holds the matches between the target plane (x, y, z = 0) and that camera's image,
// and the plane-to-image homography of those matches. The first pose comes from one
// view's homography; the robust minimiser then refines it over every match of every
// view with a homography. The target pose maps the target plane to the reference
// frame. Progress and trouble go to the standard output and error; failures are
// return values. One object is used by one thread at a time.

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/DOZ/Minimizer/zeHomography.h"
#include "Tracker/DOZ/Minimizer/zeLsMinimizer2.h"

namespace ZE {

class planar_pose_estimator {
public:
    // An image point (u, v) and the target-plane point (x, y) it shows.
    struct match {
        double u, v, x, y;
    };

    // A camera as it is handed in: image size, K, then R and t (row-major).
    struct camera {
        int width = 0, height = 0;
        float K[9] = {};
        float R[9] = {};
        float t[3] = {};
    };

    // A view as it is handed in: its matches and its plane-to-image homography.
    struct view {
        std::vector<match> points;
        cv::Matx33f plane_to_image = cv::Matx33f::eye();
    };

    // The cameras, index for index.
    struct cameras {
        std::vector<int> v_camera_width, v_camera_height;
        std::vector<cv::Matx33d> v_camera_c;
        std::vector<cv::Matx34d> v_camera_r_t;
        std::vector<cv::Matx<double, 3, 9>> v_camera_r_t_jacobian;
    };

    // One camera's matches and their homography (none for an empty view).
    struct view_record {
        std::vector<match> v_point;
        std::unique_ptr<homography> m_homography;
    };

    // The two measures (u, v) of match `point` of view `view`, predicted through the
    // target pose of the estimator in user-data slot 0.
    class PoseObs : public ls_minimizer2::observation {
    public:
        PoseObs(int view, int point, double u, double v);
        // Match `point` of view `view` measured at (u, v), as an inlier.
        void reset(int view, int point, double u, double v);
        int get_nb_measures() const override { return 2; }
        void eval_func(const double* state, double* values, double* jacobian, void** user_data) const override;

    private:
        int m_view, m_point;
        double m_measured[2];
    };

    planar_pose_estimator();
    planar_pose_estimator(const planar_pose_estimator&) = delete;
    planar_pose_estimator& operator=(const planar_pose_estimator&) = delete;
    ~planar_pose_estimator();

    void add_camera(const camera& c);
    // Appends the cameras of an intrinsics file and an extrinsics file (the layouts of
    // the multi-camera calibration's camera_c.txt and camera_r_t.txt); true when both
    // files opened.
    bool load_cameras(const std::string& intrinsicsFile, const std::string& extrinsicsFile);
    // Moves the view's matches into a new view record.
    void add_view(view& v);
    void add_empty_view();
    void release_views();
    void release_cameras();
    // Views, cameras, parameters and the target pose.
    void release_all();

    // The cameras that have both intrinsics and extrinsics.
    int camera_count() const;
    int measure_count() const;

    // The target pose from the homography of view i; false (pose kept) when the view,
    // its camera or its homography is missing, K cannot be inverted, or the
    // homography is degenerate.
    bool pose_from_homography(int i);
    // pose_from_homography of the first view with a homography and a camera.
    bool initial_pose();
    bool refine_pose(int maxIterations);
    // initial_pose, then refine_pose when it succeeded.
    bool estimate_pose(int maxIterations);

    // v_opt_param = (t, Rodrigues vector of R) of the target pose.
    void params_from_pose();
    // The target pose from v_opt_param, and the views' projections of it.
    void pose_from_params();
    // Copies six values into v_opt_param and sets the pose of the estimator in
    // user-data slot 0 from them.
    static void set_pose_params(const double* values, void** user_data);

    // Copies; empty when the part they need is missing.
    cv::Mat get_pose() const;
    cv::Mat get_camera_extrinsics(int i) const;
    // K_i · [R | t]_i.
    cv::Mat get_camera_projection(int i) const;
    // K_i · [R | t]_i composed with the target pose.
    cv::Mat get_target_projection(int i) const;

    // The cameras, views, pose and parameters, to the standard output.
    void print(const char* name) const;

    cameras s_optimal;
    std::vector<view_record> v_homography;
    cv::Matx34d v_homography_r_t;
    cv::Matx<double, 3, 9> v_homography_r_t_jacobian;
    std::vector<double> v_opt_param;

private:
    // The target plane as the camera of one view sees it under the current target
    // pose: a plane point (x, y) goes to x·M₀ + y·M₁ + T in the camera frame, and
    // moves by x·dM[k]₀ + y·dM[k]₁ with the k-th component of the Rodrigues vector
    // (₀, ₁: the first two columns).
    struct view_projection {
        double fx, fy, u0, v0;
        cv::Matx33d Rc, M, dM[3];
        cv::Vec3d T;
    };
    void update_view_projections();

    bool m_hasPose = true;  // false after release_all
    std::vector<view_projection> m_projections;
    // One observation per match and the refinement's minimiser, kept from call to call;
    // the observations outlive the minimiser, which reads them when it goes.
    std::vector<std::unique_ptr<PoseObs>> m_observations;
    ls_minimizer2 m_minimizer;
};

}  // namespace ZE
