/*
 * Fills the per-camera lists of views, from point matches, homography files or synthetic
 * projection, and drives a calibration over them. run picks homographies, estimates each camera in
 * closed form and hands over to refine; the save and drawing methods then read the resulting
 * intrinsics, poses and parameters. A view index means the same view in all cameras, so a view
 * without a picture still takes a slot and a dropped homography leaves its view in place.
 * Synthetic data needs a fixed order: set the true intrinsics and pose, define the view, generate
 * its points, then project them.
 */
#include "Tracker/DOZ/MultiCameraCalibration/zeMultiCameraCalibration.h"

#include <cmath>
#include <cstdio>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Tracker/DOZ/Minimizer/zePoseUtilities.h"

namespace ZE {

namespace {

constexpr double DEGREE = M_PI / 180.0;

// Rz(az) · Ry(-ay) · Rx(ax), angles in degrees.
cv::Matx33d syntheticRotation(double ax, double ay, double az) {
    const double cx = std::cos(ax * DEGREE), sx = std::sin(ax * DEGREE);
    const double cy = std::cos(ay * DEGREE), sy = std::sin(ay * DEGREE);
    const double cz = std::cos(az * DEGREE), sz = std::sin(az * DEGREE);
    const cv::Matx33d Rx(1, 0, 0, 0, cx, -sx, 0, sx, cx);
    // The sine signs are those of a turn by -ay: with ay = 90 the x axis (1, 0, 0) goes to (0, 0,
    // 1), where a turn by +90 would give (0, 0, -1).
    const cv::Matx33d Ry(cy, 0, -sy, 0, 1, 0, sy, 0, cy);
    const cv::Matx33d Rz(cz, -sz, 0, sz, cz, 0, 0, 0, 1);
    return Rz * Ry * Rx;
}

// unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Holds null when the file cannot be opened; callers test the result before they use it.
File openFile(const std::string& path, const char* mode) { return File(std::fopen(path.c_str(), mode)); }

// One view record of the homography file.
struct ViewRecord {
    // A count below 1 marks a view without a homography; points and matrix then stay unread and
    // unused.
    int camera = 0, count = 0, width = 0, height = 0;
    std::vector<point_match> points;
    cv::Matx33f matrix;
};

}  // namespace

// Discards the earlier points. The angles and offset are left alone, so a caller that needs new
// ones must set them itself.
void view_observations::reset(int n) {
    count = n;
    model_x.assign(n, 0.0);
    model_y.assign(n, 0.0);
    model_points.resize(n);
    image_points.resize(n);
    for (int i = 0; i < n; ++i) {
        // Each point gets a matrix of its own here. Filling the vector with copies of one cv::Mat
        // would make all the points share the same data.
        model_points[i] = cv::Mat::zeros(4, 1, CV_64F);
        // The third coordinate is 1 from the start, so code that stores a measurement writes just
        // u and v.
        image_points[i] = (cv::Mat_<double>(3, 1) << 0.0, 0.0, 1.0);
    }
}

// The matrices have their full size from the start, so they can be read before any estimate; they
// are then all zero.
calibration_view::calibration_view()
    : pose(cv::Mat::zeros(3, 4, CV_64F)), jacobian(cv::Mat::zeros(3, 9, CV_64F)) {}

// All four matrices stay zero until their own build or set method has run, and a product with one
// of them is zero too.
calibration_camera::calibration_camera(int imageWidth, int imageHeight)
    : width(imageWidth),
      height(imageHeight),
      true_K(cv::Mat::zeros(3, 3, CV_64F)),
      synthetic_pose(cv::Mat::zeros(3, 4, CV_64F)),
      estimated_K(cv::Mat::zeros(3, 3, CV_64F)),
      estimated_K_inverse(cv::Mat::zeros(3, 3, CV_64F)) {}

int calibration_camera::homography_count() const {
    int count = 0;
    for (const calibration_view& view : views) count += view.homography != nullptr;
    return count;
}

multi_camera_calibration::multi_camera_calibration() {
    std::printf("Kelvra multi-camera calibration\n");
    std::printf("================\n\n");
}

// The new camera's index is the camera count before the call. Cameras live in a deque, so
// references to earlier ones stay valid.
void multi_camera_calibration::add_camera(int width, int height) { m_cameras.emplace_back(width, height); }

// Takes up the next view index of this camera with no points and a null homography, which keeps
// later views in step with the other cameras.
bool multi_camera_calibration::add_empty_view(int camera) {
    if (!hasCamera(camera)) {
        std::printf("ERROR: Homography has not been added: Camera %i does not exist!\n", camera);
        return false;
    }
    m_cameras[camera].views.emplace_back();
    return true;
}

bool multi_camera_calibration::add_view(int camera, const std::vector<point_match>& points,
                                        const cv::Matx33f* matrix) {
    if (!hasCamera(camera)) {
        std::printf("ERROR: Homography has not been added because Camera %i doesn't exist!\n", camera);
        return false;
    }
    // The view is appended before its homography exists; its index is the camera's previous view
    // count.
    calibration_view& view = m_cameras[camera].views.emplace_back();
    const int n = static_cast<int>(points.size());
    view.observations.reset(n);
    for (int i = 0; i < n; ++i) {
        view.observations.model_x[i] = points[i].x;
        view.observations.model_y[i] = points[i].y;
        double* image = view.observations.image_points[i].ptr<double>();
        image[0] = points[i].u;
        image[1] = points[i].v;
    }
    view.homography = std::make_unique<ZE::homography>();
    if (matrix) {
        // The cast to the matrix base class copies the nine entries alone. No estimate runs on
        // this path, so the points are stored but do not influence the matrix.
        static_cast<cv::Matx33f&>(*view.homography) = *matrix;
        return true;
    }
    // The number of matches is set before the first add_match, and the estimate must wait until
    // the last one is in.
    view.homography->set_match_number(n);
    for (int i = 0; i < n; ++i) {
        // Works in place on the stored point, so the values read back below and passed on as
        // floats are the normalised ones.
        normalize_homogeneous(view.observations.image_points[i]);
        const double* image = view.observations.image_points[i].ptr<double>();
        view.homography->add_match(static_cast<float>(points[i].x), static_cast<float>(points[i].y),
                                   static_cast<float>(image[0]), static_cast<float>(image[1]));
    }
    view.homography->estimate_linear_method();
    // Comes after the estimate, which needs the system; the code here later reads just the nine
    // matrix entries.
    view.homography->release_linear_system();
    return true;
}

// Drops the homography but keeps the view and its points, because erasing the view would shift the
// indices of all later ones. Indices out of range are ignored.
void multi_camera_calibration::remove_homography(int camera, int view) {
    if (hasCamera(camera) && view >= 0 && view < static_cast<int>(m_cameras[camera].views.size()))
        m_cameras[camera].views[view].homography.reset();
}

bool multi_camera_calibration::hasHomography(int camera, int view) const {
    if (!hasCamera(camera) || view < 0 || view >= static_cast<int>(m_cameras[camera].views.size())) return false;
    return m_cameras[camera].views[view].homography != nullptr;
}

// With the default folder "." a name such as stat.txt becomes ./stat.txt; an empty folder gives
// the bare name.
std::string multi_camera_calibration::inWorkingFolder(const std::string& name) const {
    return m_workingFolder.empty() ? name : m_workingFolder + "/" + name;
}

// Writes one record per view: camera, view, point count, width and height, then the points and the
// three matrix rows. load_homographies depends on this exact order.
bool multi_camera_calibration::save_homographies(const std::string& path) const {
    const File file = openFile(path, "w+");
    if (!file) return false;
    for (int c = 0; c < camera_count(); ++c) {
        const calibration_camera& camera = m_cameras[c];
        for (int v = 0; v < static_cast<int>(camera.views.size()); ++v) {
            const calibration_view& view = camera.views[v];
            if (!view.homography) {
                // A count of 0 tells the loader that neither points nor matrix follow. Points
                // still held by a view whose homography was removed are therefore not saved.
                std::fprintf(file.get(), "%i %i 0 %i %i\n", c, v, camera.width, camera.height);
                continue;
            }
            const view_observations& points = view.observations;
            std::fprintf(file.get(), "%i %i %i %i %i\n", c, v, points.count, camera.width, camera.height);
            for (int i = 0; i < points.count; ++i) {
                const double* image = points.image_points[i].ptr<double>();
                // The order is x, y, u, v, pattern position first, unlike the field order of
                // point_match. %f keeps six decimals, so a reloaded value can differ slightly.
                std::fprintf(file.get(), "%f %f %f %f\n", points.model_x[i], points.model_y[i], image[0], image[1]);
            }
            for (int r = 0; r < 3; ++r) {
                for (int k = 0; k < 3; ++k) std::fprintf(file.get(), "%f ", (*view.homography)(r, k));
                std::fprintf(file.get(), "\n");
            }
        }
    }
    std::printf("\n----------------------------\n");
    std::printf("Homographies stored to file!\n");
    std::printf("----------------------------\n\n");
    return true;
}

bool multi_camera_calibration::load_homographies(const std::string& path) {
    // Mode r+ does not create the file and also asks for write access, so a read-only file counts
    // as a failure.
    const File file = openFile(path, "r+");
    if (!file) return false;
    // The whole file is read before anything is added, so a damaged one changes nothing.
    std::vector<ViewRecord> records;
    for (;;) {
        ViewRecord record;
        // Read to step over the field but not used: a view's index comes from its place among its
        // camera's records.
        int view = 0;
        const int fields =
            std::fscanf(file.get(), "%i %i %i %i %i", &record.camera, &view, &record.count, &record.width,
                        &record.height);
        // EOF comes back only when the input ends before the first number, which is the regular
        // end. A header cut off after, say, three numbers returns 3 and is treated as damage.
        if (fields == EOF) break;
        bool complete = fields == 5;
        for (int i = 0; complete && i < record.count; ++i) {
            point_match p;
            complete = std::fscanf(file.get(), "%lf %lf %lf %lf", &p.x, &p.y, &p.u, &p.v) == 4;
            record.points.push_back(p);
        }
        // The matrix is present just for records with points, matching what save_homographies
        // writes.
        for (int i = 0; complete && record.count >= 1 && i < 9; ++i)
            complete = std::fscanf(file.get(), "%f", &record.matrix.val[i]) == 1;
        if (!complete) {
            std::printf("ERROR: Homography file %s is damaged at view record %i!\n", path.c_str(),
                        static_cast<int>(records.size()));
            return false;
        }
        records.push_back(std::move(record));
    }
    for (size_t i = 0; i < records.size(); ++i) {
        const ViewRecord& record = records[i];
        // A change of camera number starts a new camera, so the numbers 0, 0, 1, 1 add one at the
        // first and one at the third record. Records must be grouped by camera and numbered 0, 1,
        // 2 and so on, and loading must start with no cameras, because add_camera gives the next
        // free index while the views are added under the file's number.
        if (i == 0 || record.camera != records[i - 1].camera) add_camera(record.width, record.height);
        if (record.count < 1) {
            add_empty_view(record.camera);
        } else {
            add_view(record.camera, record.points, &record.matrix);
        }
    }
    return true;
}

// The three files are independent: one that fails to open is skipped while the others are still
// written, and the result is true only if all three opened.
bool multi_camera_calibration::save_results() const {
    const File intrinsicsFile = openFile(inWorkingFolder("camera_c.txt"), "w+");
    const File posesFile = openFile(inWorkingFolder("camera_r_t.txt"), "w+");
    const File viewsFile = openFile(inWorkingFolder("view_r_t.txt"), "w+");
    for (int i = 0; i < camera_count(); ++i) {
        const calibration_camera& camera = m_cameras[i];
        // Intrinsics and camera poses share one layout, so the same body writes both, each to its
        // own file.
        for (const auto& [file, matrices] : {std::make_pair(intrinsicsFile.get(), &m_intrinsics),
                                              std::make_pair(posesFile.get(), &m_cameraPoses)}) {
            // The matrix lists can be shorter than the camera list, for instance before a
            // structure has been built.
            if (!file || i >= static_cast<int>(matrices->size())) continue;
            std::fprintf(file, "no: %i\n", i);
            std::fprintf(file, "width: %i\n", camera.width);
            std::fprintf(file, "height: %i\n", camera.height);
            write_matrix((*matrices)[i], file);
        }
    }
    for (int v = 0; viewsFile && v < view_pose_count(); ++v) {
        // Views that are not linked have an empty pose. They are left out, so the numbers in the
        // file can have gaps.
        if (m_viewPoses[v].empty()) continue;
        std::fprintf(viewsFile.get(), "no: %i\n", v);
        write_matrix(m_viewPoses[v], viewsFile.get());
    }
    return intrinsicsFile && posesFile && viewsFile;
}

void multi_camera_calibration::save_projection_matrices(const std::string& pattern) const {
    for (int i = 0; i < camera_count() && i < static_cast<int>(m_cameraPoses.size()); ++i) {
        for (int j = 0; j < m_connections.cols && j < view_pose_count(); ++j) {
            // An entry of exactly 1.0 links camera i to view j; pairs without it get no file.
            if (m_connections.at<double>(i, j) != 1.0 || m_viewPoses[j].empty()) continue;
            char name[4096];
            // The pattern must take two int values, camera first; a result longer than 4095
            // characters is cut.
            std::snprintf(name, sizeof name, pattern.c_str(), i, j);
            const File file = openFile(name, "w+");
            if (!file) continue;
            cv::Mat pose(3, 4, CV_64F);
            // Chains the view's pose with the camera's into one 3 x 4 pose, so the intrinsics
            // times this pose maps pattern points straight to the image.
            compose_poses(m_cameraPoses[i], m_viewPoses[j], pose);
            const cv::Mat projection = m_intrinsics[i] * pose;
            write_matrix(projection, file.get());
        }
    }
}

// Appends one line per call, so the results of successive runs collect in the same file.
bool multi_camera_calibration::save_statistics() const {
    const File file = openFile(inWorkingFolder("stat.txt"), "a");
    if (!file) return false;
    // The requested count and the start time are set by run, so the seconds cover everything since
    // its last start.
    std::fprintf(file.get(), "%i %ld", m_requestedCount, static_cast<long>(std::time(nullptr) - m_startTime));
    // Takes four values per camera from the front of the parameter vector, 12 for three cameras;
    // the minimum guards against a vector that is still empty or shorter.
    const size_t intrinsicCount = std::min(m_parameters.size(), static_cast<size_t>(4 * camera_count()));
    for (size_t i = 0; i < intrinsicCount; ++i) std::fprintf(file.get(), " %f", m_parameters[i]);
    std::fprintf(file.get(), "\n");
    std::printf("Statistic has successfully been saved!\n");
    return true;
}

void multi_camera_calibration::draw_box_overlays(const std::string& picturePattern) {
    constexpr int MOSAIC_CAMERAS = 5;
    const File boxFile = openFile(inWorkingFolder("box.txt"), "r+");
    if (!boxFile) return;
    cv::Vec4d box[16];
    for (cv::Vec4d& point : box) {
        point = cv::Vec4d(0, 0, 0, 1);
        // All 16 points are needed; a short or malformed file ends the call before anything is
        // drawn.
        if (std::fscanf(boxFile.get(), "%lf %lf %lf", &point[0], &point[1], &point[2]) != 3) return;
    }
    // Faces of four points, then edges of two.
    const int groupStart[] = {0, 4, 8, 10, 12, 14};
    // The groups cover points 0-3, 4-7, 8-9, 10-11, 12-13 and 14-15. Two closed faces of four
    // lines and four single edges give the 12 edges of a box.
    const int groupSize[] = {4, 4, 2, 2, 2, 2};

    for (int v = 0; v < viewCount(); ++v) {
        if (v >= view_pose_count() || m_viewPoses[v].empty()) continue;
        cv::Mat pictures[MOSAIC_CAMERAS];
        int loaded = 0;
        for (int c = 0; c < MOSAIC_CAMERAS && c < camera_count(); ++c) {
            if (m_connections.at<double>(c, v) != 1.0) continue;
            char name[4096];
            // Camera 0 and view 3 become 1 and 2051 in the file name.
            std::snprintf(name, sizeof name, picturePattern.c_str(), c + 1, v + 2048);
            pictures[c] = cv::imread(name, cv::IMREAD_COLOR);
            if (pictures[c].empty()) continue;
            ++loaded;
            cv::Mat pose(3, 4, CV_64F);
            compose_poses(m_cameraPoses[c], m_viewPoses[v], pose);
            const cv::Matx34d projection(cv::Mat(m_intrinsics[c] * pose));
            cv::Point image[16];
            for (int p = 0; p < 16; ++p) {
                const cv::Vec3d q = projection * box[p];
                // Division by the third coordinate turns the homogeneous result into a pixel
                // position.
                image[p] = to_int_point(q[0] / q[2], q[1] / q[2]);
            }
            for (int g = 0; g < 6; ++g) {
                const cv::Scalar colour = g == 0 ? cv::Scalar(0, 200, 255) : cv::Scalar(0, 100, 155);
                const int* first = &groupStart[g];
                // A face draws 0-1, 1-2, 2-3 and, through the modulo, 3-0. An edge draws 0-1 once;
                // a second pass would only repeat it backwards.
                for (int e = 0; e < (groupSize[g] == 4 ? 4 : 1); ++e)
                    cv::line(pictures[c], image[*first + e], image[*first + (e + 1) % groupSize[g]], colour, 4,
                             cv::LINE_AA);
            }
        }
        // A mosaic needs all five pictures. One camera that is absent, not linked to the view or
        // without a readable picture means none is written for this view.
        if (loaded < MOSAIC_CAMERAS) continue;
        // Three columns of 320 use 960 of the 980 pixels, so a black strip of 20 remains on the
        // right; the sixth tile, at the lower right, stays black too.
        cv::Mat mosaic = cv::Mat::zeros(480, 980, CV_8UC3);
        const cv::Point corners[MOSAIC_CAMERAS] = {{0, 0}, {320, 0}, {640, 0}, {0, 240}, {320, 240}};
        // resize writes straight into the mosaic, because the target rectangle already has the
        // requested size and type. With another size or type it would allocate a separate picture.
        for (int c = 0; c < MOSAIC_CAMERAS; ++c)
            cv::resize(pictures[c], mosaic(cv::Rect(corners[c], cv::Size(320, 240))), cv::Size(320, 240), 0, 0,
                       cv::INTER_LINEAR);
        const cv::Scalar white(255, 255, 255);
        cv::line(mosaic, {0, 240}, {980, 240}, white, 2, cv::LINE_AA);
        cv::line(mosaic, {320, 0}, {320, 480}, white, 2, cv::LINE_AA);
        cv::line(mosaic, {640, 0}, {640, 480}, white, 2, cv::LINE_AA);
        char name[64];
        // The counter belongs to the object and grows with each mosaic, so a second call continues
        // the numbering rather than replacing earlier pictures.
        std::snprintf(name, sizeof name, "__cam%04d_%04d.bmp", m_mosaicCounter, v);
        cv::imwrite(inWorkingFolder(name), mosaic);
        std::printf("File __cam%04d.bmp written!\n", m_mosaicCounter);
        ++m_mosaicCounter;
    }
}

// filterKind 0 selects greedily, 2 by random search and any other value by quota. trials, w2 and
// w3 matter to the random search alone. Selection removes homographies for good, so another run on
// the same object starts from the reduced set.
bool multi_camera_calibration::run(int requested, int filterKind, int trials, double w1, double w2, double w3,
                                   double angleTolerance, double minAngle, double minSideFactor, int iterations,
                                   double postFilterThreshold) {
    m_requestedCount = requested;
    m_startTime = std::time(nullptr);
    bool selected;
    if (filterKind == 0) {
        selected = select_greedy(requested);
    } else if (filterKind == 2) {
        selected = select_by_random_search(requested, trials, w1, w2, w3);
    } else {
        selected = select_by_quota(requested, w1);
    }
    if (!selected) {
        std::printf("ERROR: Homography filtering process failed!\n");
        return false;
    }
    // One camera without intrinsics ends the whole run, leaving the cameras before it already
    // estimated. For each camera the matrix and its inverse are brought up to date before its view
    // poses.
    for (int c = 0; c < camera_count(); ++c) {
        if (!estimate_intrinsics(c, angleTolerance, minAngle, minSideFactor)) {
            std::printf("ERROR: Extraction of intrinsic parameters of camera %i failed!\n", c);
            return false;
        }
        build_estimated_K(c);
        build_estimated_K_inverse(c);
        estimate_view_poses(c);
    }
    return refine(iterations, postFilterThreshold);
}

// Stores the numbers only; true_K keeps its old content until build_true_K is called.
bool multi_camera_calibration::set_true_intrinsics(int camera, double focal, double aspect, double u0, double v0) {
    if (!hasCamera(camera)) return false;
    calibration_camera& c = m_cameras[camera];
    c.true_focal = focal;
    c.true_aspect = aspect;
    c.true_u0 = u0;
    c.true_v0 = v0;
    return true;
}

// The aspect scales the horizontal focal length: focal 800 and aspect 1.25 give fx = 1000 and fy =
// 800. There is no skew term.
void multi_camera_calibration::build_true_K(int camera) {
    if (!hasCamera(camera)) return;
    calibration_camera& c = m_cameras[camera];
    cv::Mat(cv::Matx33d(c.true_focal * c.true_aspect, 0, c.true_u0, 0, c.true_focal, c.true_v0, 0, 0, 1))
        .copyTo(c.true_K);
}

void multi_camera_calibration::set_synthetic_pose(int camera, double ax, double ay, double az, double tx, double ty,
                                                  double tz) {
    if (!hasCamera(camera)) return;
    const cv::Matx33d R = syntheticRotation(ax, ay, az);
    cv::Mat& pose = m_cameras[camera].synthetic_pose;
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) pose.at<double>(r, k) = R(r, k);
    // The translation is stored negated, so a point X maps to R · X - t: tz = -500 places the
    // pattern's origin at depth +500.
    pose.at<double>(0, 3) = -tx;
    pose.at<double>(1, 3) = -ty;
    pose.at<double>(2, 3) = -tz;
}

void multi_camera_calibration::reset_synthetic_pose(int camera) {
    // Identity rotation and zero translation: the camera frame then equals the frame of the
    // generated points.
    if (hasCamera(camera)) cv::Mat(cv::Mat::eye(3, 4, CV_64F)).copyTo(m_cameras[camera].synthetic_pose);
}

// The view must already exist, for example from add_empty_view, and xs and ys must each hold n
// values. The homography is not touched.
bool multi_camera_calibration::define_synthetic_view(int camera, int view, int n, const double* xs, const double* ys,
                                                     double ax, double ay, double az, double tx, double ty,
                                                     double tz) {
    if (!hasCamera(camera) || view < 0 || view >= static_cast<int>(m_cameras[camera].views.size()) || n < 0)
        return false;
    view_observations& points = m_cameras[camera].views[view].observations;
    // Must precede the copies: std::copy does not grow the vectors, so they need their n elements
    // first.
    points.reset(n);
    std::copy(xs, xs + n, points.model_x.begin());
    std::copy(ys, ys + n, points.model_y.begin());
    const double angles[3] = {ax, ay, az}, offset[3] = {tx, ty, tz};
    std::copy(angles, angles + 3, points.angles);
    std::copy(offset, offset + 3, points.offset);
    return true;
}

// Turns the flat pattern points by the view's angles and subtracts its offset. With zero angles
// and offset (0, 0, -500), the pattern point (10, 20) becomes (10, 20, 500, 1).
void multi_camera_calibration::generate_view_points(int camera, int view) {
    if (!hasCamera(camera) || view < 0 || view >= static_cast<int>(m_cameras[camera].views.size())) return;
    view_observations& points = m_cameras[camera].views[view].observations;
    const cv::Matx33d R = syntheticRotation(points.angles[0], points.angles[1], points.angles[2]);
    for (int i = 0; i < points.count; ++i) {
        const cv::Vec3d X = R * cv::Vec3d(points.model_x[i], points.model_y[i], 0.0);
        double* model = points.model_points[i].ptr<double>();
        for (int k = 0; k < 3; ++k) model[k] = X[k] - points.offset[k];
        model[3] = 1.0;
    }
}

// Needs true_K, the synthetic pose and the generated points, which are all zero until set. With
// focal 800, aspect 1, centre (320, 240), an identity pose and no noise, (10, 20, 500, 1) lands at
// u = 800 · 10 / 500 + 320 = 336 and v = 272.
void multi_camera_calibration::project_view_points(int camera, int view, double sigma) {
    if (!hasCamera(camera) || view < 0 || view >= static_cast<int>(m_cameras[camera].views.size())) return;
    const calibration_camera& c = m_cameras[camera];
    view_observations& points = m_cameras[camera].views[view].observations;
    const cv::Mat projection = c.true_K * c.synthetic_pose;
    for (int i = 0; i < points.count; ++i) {
        cv::Mat image = projection * points.model_points[i];
        normalize_homogeneous(image);
        // Noise goes in after the division, so sigma is in image units and does not depend on the
        // point's depth.
        add_gaussian_noise(image, sigma);
        image.copyTo(points.image_points[i]);
    }
}

// The pointer refers to the calibration's own matrix, so later changes show through it. Cameras
// and views sit in deques, so adding more does not move it. Kinds 0 to 3 ignore the view index.
const cv::Mat* multi_camera_calibration::camera_matrix_by_kind(int kind, int camera, int view) const {
    if (!hasCamera(camera)) return nullptr;
    const calibration_camera& c = m_cameras[camera];
    const bool hasView = view >= 0 && view < static_cast<int>(c.views.size());
    switch (kind) {
        case 0: return &c.true_K;
        case 1: return &c.synthetic_pose;
        case 2: return &c.estimated_K;
        case 3: return &c.estimated_K_inverse;
        case 4: return hasView ? &c.views[view].pose : nullptr;
        case 5: return hasView ? &c.views[view].jacobian : nullptr;
        default: return nullptr;
    }
}

double multi_camera_calibration::homography_difference(int camera, int view1, int view2) const {
    // A missing homography gives 0, the same as two equal ones, so 0 does not prove that both
    // exist.
    if (!hasHomography(camera, view1) || !hasHomography(camera, view2)) return 0.0;
    const homography& h1 = *m_cameras[camera].views[view1].homography;
    const homography& h2 = *m_cameras[camera].views[view2].homography;
    double s1 = 0.0, s2 = 0.0;
    for (int i = 0; i < 9; ++i) {
        s1 += double(h1.val[i]) * h1.val[i];
        s2 += double(h2.val[i]) * h2.val[i];
    }
    // The divisor is the sum of squared entries over 10000: if the squares add up to 4 it is
    // 0.0004, and an entry of 1 becomes 2500.
    s1 /= 10000.0;
    s2 /= 10000.0;
    double difference = 0.0;
    for (int i = 0; i < 9; ++i) {
        const double d = h1.val[i] / s1 - h2.val[i] / s2;
        difference += d * d;
    }
    return difference;
}

// Tries all ordered pairs. The measure is symmetric and a tie does not replace the best, so the
// result has view1 < view2. When no pair differs, both outputs keep the caller's values and the
// result is false.
bool multi_camera_calibration::most_different_homographies(int camera, int& view1, int& view2) const {
    if (!hasCamera(camera)) return false;
    const int views = static_cast<int>(m_cameras[camera].views.size());
    double best = 0.0;
    for (int i = 0; i < views; ++i) {
        if (!hasHomography(camera, i)) continue;
        for (int j = 0; j < views; ++j) {
            if (!hasHomography(camera, j)) continue;
            const double difference = homography_difference(camera, i, j);
            if (difference > best) {
                best = difference;
                view1 = i;
                view2 = j;
            }
        }
    }
    return best > 0.0;
}

}  // namespace ZE
