#include "Tracker/DOZ/Minimizer/zePlanarPoseEstimator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <opencv2/calib3d.hpp>

#include "Tracker/DOZ/Minimizer/zePoseUtilities.h"

namespace ZE {

namespace {

cv::Matx33d rotationOf(const cv::Matx34d& pose) { return pose.get_minor<3, 3>(0, 0); }
cv::Vec3d translationOf(const cv::Matx34d& pose) { return cv::Vec3d(pose(0, 3), pose(1, 3), pose(2, 3)); }

cv::Matx34d joined(const cv::Matx33d& R, const cv::Vec3d& t) {
    cv::Matx34d pose;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) pose(r, c) = R(r, c);
        pose(r, 3) = t[r];
    }
    return pose;
}

// a ∘ b as rigid maps, through the shared pose utilities.
cv::Matx34d composed(const cv::Matx34d& a, const cv::Matx34d& b) {
    cv::Matx34d out;
    cv::Mat outHeader(out, false);
    compose_poses(cv::Mat(a), cv::Mat(b), outHeader);
    return out;
}

cv::Matx34d inverted(const cv::Matx34d& pose) {
    cv::Matx34d out;
    cv::Mat outHeader(out, false);
    invert_pose(cv::Mat(pose), outHeader);
    return out;
}

cv::Matx<double, 3, 9> rodriguesJacobian(const cv::Matx33d& R) {
    // Row k holds the derivatives of R's elements with respect to r_k.
    cv::Vec3d r;
    cv::Rodrigues(R, r);
    cv::Matx33d back;
    cv::Matx<double, 3, 9> jacobian;
    cv::Rodrigues(r, back, jacobian);
    return jacobian;
}

// Reads one record header "no: %i\nwidth: %i\nheight: %i\n" and n numbers.
bool readRecord(FILE* file, int& number, int& width, int& height, double* values, int n) {
    if (std::fscanf(file, "no: %i\nwidth: %i\nheight: %i\n", &number, &width, &height) != 3) return false;
    for (int i = 0; i < n; ++i) {
        float value = 0.0f;
        if (std::fscanf(file, "%f", &value) != 1) return false;
        values[i] = value;
    }
    std::fscanf(file, "\n");
    return true;
}

void printMatrixBlock(const char* name, const char* member, const cv::Mat& m) {
    std::printf("%s->%s={\n", name, member);
    print_matrix_elements(m);
    std::printf("}\n");
}

template <typename Matrix>
void printMatrixList(const char* name, const char* member, const std::vector<Matrix>& list) {
    std::printf("%s->s_optimal.%s[%d]={\n", name, member, static_cast<int>(list.size()));
    for (const Matrix& m : list) {
        print_matrix_elements(cv::Mat(m));
        std::printf("\n");
    }
    std::printf("}\n");
}

void printIntList(const char* name, const char* member, const std::vector<int>& list) {
    std::printf("%s->s_optimal.%s[%d]={", name, member, static_cast<int>(list.size()));
    for (int value : list) std::printf("%d,", value);
    std::printf("}\n");
}

}  // namespace

planar_pose_estimator::PoseObs::PoseObs(int view, int point, double u, double v) {
    measured = m_measured;
    reset(view, point, u, v);
}

void planar_pose_estimator::PoseObs::reset(int view, int point, double u, double v) {
    m_view = view;
    m_point = point;
    m_measured[0] = u;
    m_measured[1] = v;
    outlier = false;
}

void planar_pose_estimator::PoseObs::eval_func(const double*, double* values, double* jacobian,
                                               void** user_data) const {
    const auto& e = *static_cast<const planar_pose_estimator*>(user_data[0]);
    const match& m = e.v_homography[m_view].v_point[m_point];
    const view_projection& p = e.m_projections[m_view];
    const cv::Vec3d Xc(p.M(0, 0) * m.x + p.M(0, 1) * m.y + p.T[0], p.M(1, 0) * m.x + p.M(1, 1) * m.y + p.T[1],
                       p.M(2, 0) * m.x + p.M(2, 1) * m.y + p.T[2]);
    const double inverseZ = 1.0 / Xc[2];
    const double u = (p.fx * Xc[0] + p.u0 * Xc[2]) * inverseZ, v = (p.fy * Xc[1] + p.v0 * Xc[2]) * inverseZ;
    values[0] = u;
    values[1] = v;
    if (!jacobian) return;
    // Per measure: the target translation (3), then its rotation (3).
    const auto derivatives = [&](const cv::Vec3d& d, int k) {
        jacobian[k] = (p.fx * d[0] + (p.u0 - u) * d[2]) * inverseZ;
        jacobian[6 + k] = (p.fy * d[1] + (p.v0 - v) * d[2]) * inverseZ;
    };
    for (int k = 0; k < 3; ++k) {
        derivatives(cv::Vec3d(p.Rc(0, k), p.Rc(1, k), p.Rc(2, k)), k);
        const cv::Matx33d& dM = p.dM[k];
        derivatives(cv::Vec3d(dM(0, 0) * m.x + dM(0, 1) * m.y, dM(1, 0) * m.x + dM(1, 1) * m.y,
                              dM(2, 0) * m.x + dM(2, 1) * m.y),
                    3 + k);
    }
}

planar_pose_estimator::planar_pose_estimator()
    : v_homography_r_t(cv::Matx34d::eye()),
      v_homography_r_t_jacobian(cv::Matx<double, 3, 9>::zeros()),
      m_minimizer(6) {
    m_minimizer.set_user_data(0, this);
    // Every evaluation sees the pose of the state it evaluates.
    m_minimizer.set_evaluation_callback(&set_pose_params);
}

planar_pose_estimator::~planar_pose_estimator() { release_all(); }

void planar_pose_estimator::add_camera(const camera& c) {
    cv::Matx33d K, R;
    cv::Vec3d t;
    for (int i = 0; i < 9; ++i) {
        K.val[i] = c.K[i];
        R.val[i] = c.R[i];
    }
    for (int i = 0; i < 3; ++i) t[i] = c.t[i];
    s_optimal.v_camera_width.push_back(c.width);
    s_optimal.v_camera_height.push_back(c.height);
    s_optimal.v_camera_c.push_back(K);
    s_optimal.v_camera_r_t.push_back(joined(R, t));
    s_optimal.v_camera_r_t_jacobian.push_back(rodriguesJacobian(R));
}

bool planar_pose_estimator::load_cameras(const std::string& intrinsicsFile, const std::string& extrinsicsFile) {
    int number = 0, width = 0, height = 0;
    double values[12];
    FILE* file = std::fopen(intrinsicsFile.c_str(), "r");
    if (!file) {
        std::fprintf(stderr, "WARNING: Could not load matrices from file %s.", intrinsicsFile.c_str());
        return false;
    }
    while (readRecord(file, number, width, height, values, 9)) {
        s_optimal.v_camera_width.push_back(width);
        s_optimal.v_camera_height.push_back(height);
        s_optimal.v_camera_c.push_back(cv::Matx33d(values));
    }
    std::fclose(file);

    file = std::fopen(extrinsicsFile.c_str(), "r");
    if (!file) {
        std::fprintf(stderr, "WARNING: Could not load matrices from file %s.", extrinsicsFile.c_str());
        return false;
    }
    while (readRecord(file, number, width, height, values, 12)) {
        const cv::Matx34d pose(values);
        s_optimal.v_camera_r_t.push_back(pose);
        s_optimal.v_camera_r_t_jacobian.push_back(rodriguesJacobian(rotationOf(pose)));
        std::printf("Rotation-Translation matrix %i loaded and jacobian created!\n", number);
    }
    std::fclose(file);
    return true;
}

void planar_pose_estimator::add_view(view& v) {
    view_record record;
    record.v_point = std::move(v.points);
    v.points.clear();
    record.m_homography = std::make_unique<homography>();
    static_cast<cv::Matx33f&>(*record.m_homography) = v.plane_to_image;
    v_homography.push_back(std::move(record));
}

void planar_pose_estimator::add_empty_view() { v_homography.emplace_back(); }

void planar_pose_estimator::release_views() { v_homography.clear(); }

void planar_pose_estimator::release_cameras() { s_optimal = cameras(); }

void planar_pose_estimator::release_all() {
    release_views();
    release_cameras();
    v_opt_param.clear();
    m_hasPose = false;
}

int planar_pose_estimator::camera_count() const {
    return static_cast<int>(std::min(s_optimal.v_camera_c.size(), s_optimal.v_camera_r_t.size()));
}

int planar_pose_estimator::measure_count() const {
    int count = 0;
    for (const view_record& record : v_homography) count += 2 * static_cast<int>(record.v_point.size());
    return count;
}

bool planar_pose_estimator::pose_from_homography(int i) {
    if (i < 0 || i >= camera_count() || i >= static_cast<int>(v_homography.size()) || !v_homography[i].m_homography)
        return false;
    const cv::Matx33d& K = s_optimal.v_camera_c[i];
    const double fx = K(0, 0), fy = K(1, 1), cx = K(0, 2), cy = K(1, 2);
    if (fx == 0.0 || fy == 0.0) return false;
    const cv::Matx33d Kinv(1.0 / fx, 0.0, -cx / fx, 0.0, 1.0 / fy, -cy / fy, 0.0, 0.0, 1.0);
    const cv::Matx33d H = *v_homography[i].m_homography;
    const cv::Matx33d B = Kinv * H;
    const cv::Vec3d b1(B(0, 0), B(1, 0), B(2, 0)), b2(B(0, 1), B(1, 1), B(2, 1)), b3(B(0, 2), B(1, 2), B(2, 2));
    const double norm = cv::norm(b1);
    if (!(norm > 0.0) || !std::isfinite(norm)) return false;
    // The scale whose sign puts the target in front of the camera.
    double lambda = 1.0 / norm;
    if (b3[2] < 0.0) lambda = -lambda;
    const cv::Vec3d r1 = lambda * b1, r2 = lambda * b2, r3 = r1.cross(r2), t = lambda * b3;
    cv::Matx33d R0;
    for (int r = 0; r < 3; ++r) {
        R0(r, 0) = r1[r];
        R0(r, 1) = r2[r];
        R0(r, 2) = r3[r];
    }
    cv::Matx33d U, Vt;
    cv::Matx31d W;
    cv::SVD::compute(R0, W, U, Vt);
    // Columns r1, r2 that are (nearly) parallel leave no rotation to find.
    if (!(W(1) > 1e-9 * W(0)) || !cv::checkRange(U) || !cv::checkRange(t)) return false;
    const cv::Matx34d pose = composed(inverted(s_optimal.v_camera_r_t[i]), joined(U * Vt, t));
    if (!cv::checkRange(pose)) return false;
    v_homography_r_t = pose;
    m_hasPose = true;
    return true;
}

bool planar_pose_estimator::initial_pose() {
    for (int i = 0; i < static_cast<int>(v_homography.size()) && i < camera_count(); ++i)
        if (v_homography[i].m_homography) return pose_from_homography(i);
    return false;
}

bool planar_pose_estimator::refine_pose(int maxIterations) {
    m_minimizer.remove_all_observations();
    m_minimizer.set_max_iterations(maxIterations);
    params_from_pose();
    size_t count = 0;
    for (int i = 0; i < static_cast<int>(v_homography.size()) && i < camera_count(); ++i) {
        if (!v_homography[i].m_homography) continue;
        const std::vector<match>& points = v_homography[i].v_point;
        for (int j = 0; j < static_cast<int>(points.size()); ++j, ++count) {
            if (count == m_observations.size()) m_observations.push_back(std::make_unique<PoseObs>(i, j, 0.0, 0.0));
            PoseObs& o = *m_observations[count];
            o.reset(i, j, points[j].u, points[j].v);
            m_minimizer.add_observation(&o, false);
        }
    }
    if (count == 0) return true;
    double start[6];
    std::copy(v_opt_param.begin(), v_opt_param.end(), start);
    m_minimizer.minimize_using_levenberg_marquardt_from(start);
    void* self[] = {this};
    set_pose_params(m_minimizer.state(), self);
    return true;
}

bool planar_pose_estimator::estimate_pose(int maxIterations) {
    return initial_pose() && refine_pose(maxIterations);
}

void planar_pose_estimator::params_from_pose() {
    cv::Vec3d r;
    cv::Rodrigues(rotationOf(v_homography_r_t), r);
    cv::Matx33d R;
    cv::Rodrigues(r, R, v_homography_r_t_jacobian);
    const cv::Vec3d t = translationOf(v_homography_r_t);
    v_opt_param.assign({t[0], t[1], t[2], r[0], r[1], r[2]});
}

void planar_pose_estimator::pose_from_params() {
    cv::Matx33d R;
    rodrigues_with_jacobian(cv::Vec3d(v_opt_param[3], v_opt_param[4], v_opt_param[5]), R, v_homography_r_t_jacobian);
    v_homography_r_t = joined(R, cv::Vec3d(v_opt_param[0], v_opt_param[1], v_opt_param[2]));
    update_view_projections();
}

void planar_pose_estimator::update_view_projections() {
    const int views = std::min(static_cast<int>(v_homography.size()), camera_count());
    m_projections.resize(views);
    const cv::Matx33d Rv = rotationOf(v_homography_r_t);
    const cv::Vec3d tv = translationOf(v_homography_r_t);
    for (int i = 0; i < views; ++i) {
        view_projection& p = m_projections[i];
        const cv::Matx33d& K = s_optimal.v_camera_c[i];
        p.fx = K(0, 0);
        p.fy = K(1, 1);
        p.u0 = K(0, 2);
        p.v0 = K(1, 2);
        p.Rc = rotationOf(s_optimal.v_camera_r_t[i]);
        p.M = p.Rc * Rv;
        p.T = p.Rc * tv + translationOf(s_optimal.v_camera_r_t[i]);
        for (int k = 0; k < 3; ++k) p.dM[k] = p.Rc * cv::Matx33d(v_homography_r_t_jacobian.val + 9 * k);
    }
}

void planar_pose_estimator::set_pose_params(const double* values, void** user_data) {
    auto& e = *static_cast<planar_pose_estimator*>(user_data[0]);
    e.v_opt_param.assign(values, values + 6);
    e.pose_from_params();
}

cv::Mat planar_pose_estimator::get_pose() const { return m_hasPose ? cv::Mat(v_homography_r_t, true) : cv::Mat(); }

cv::Mat planar_pose_estimator::get_camera_extrinsics(int i) const {
    if (i < 0 || i >= camera_count()) return cv::Mat();
    return cv::Mat(s_optimal.v_camera_r_t[i], true);
}

cv::Mat planar_pose_estimator::get_camera_projection(int i) const {
    if (i < 0 || i >= camera_count()) return cv::Mat();
    return cv::Mat(s_optimal.v_camera_c[i] * s_optimal.v_camera_r_t[i], true);
}

cv::Mat planar_pose_estimator::get_target_projection(int i) const {
    if (i < 0 || i >= camera_count() || !m_hasPose) return cv::Mat();
    return cv::Mat(s_optimal.v_camera_c[i] * composed(s_optimal.v_camera_r_t[i], v_homography_r_t), true);
}

void planar_pose_estimator::print(const char* name) const {
    printIntList(name, "v_camera_width", s_optimal.v_camera_width);
    printIntList(name, "v_camera_height", s_optimal.v_camera_height);
    printMatrixList(name, "v_camera_c", s_optimal.v_camera_c);
    printMatrixList(name, "v_camera_r_t", s_optimal.v_camera_r_t);
    printMatrixList(name, "v_camera_r_t_jacobian", s_optimal.v_camera_r_t_jacobian);
    std::printf("{\n");
    for (int i = 0; i < static_cast<int>(v_homography.size()); ++i) {
        const view_record& record = v_homography[i];
        for (int j = 0; j < static_cast<int>(record.v_point.size()); ++j) {
            const match& m = record.v_point[j];
            std::printf("%s->v_homography[%d]->v_point[%d] = {u=%lg, v=%lg, x=%lg, y=%lg}\n", name, i, j, m.u, m.v,
                        m.x, m.y);
        }
        if (record.m_homography) {
            char homographyName[512];
            std::snprintf(homographyName, sizeof homographyName, "%s->v_homography[%d]->m_homography", name, i);
            record.m_homography->print(homographyName);
        }
        std::printf("\n");
    }
    std::printf("{\n");
    if (m_hasPose) {
        printMatrixBlock(name, "v_homography_r_t", cv::Mat(v_homography_r_t));
        printMatrixBlock(name, "v_homography_r_t_jacobian", cv::Mat(v_homography_r_t_jacobian));
    }
    std::printf("%s->v_opt_param[%d]={", name, static_cast<int>(v_opt_param.size()));
    for (double value : v_opt_param) std::printf("%lg,", value);
    std::printf("}\n");
}

}  // namespace ZE
