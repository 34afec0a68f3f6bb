// The whole calibration on a synthetic rig: intrinsics against OpenCV's own
// calibration of each camera, relative camera poses against the rig, and the
// result files read back by an independent reader.

#include <cmath>
#include <map>
#include <sstream>
#include "support/zeTestPaths.h"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include "Tracker/DOZ/Minimizer/zePoseUtilities.h"
#include "Tracker/DOZ/MultiCameraCalibration/zeMulticamRig.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

using test::CommandResult;
using test::runCommand;
using test::shellQuote;

// fx, fy, u0, v0 from cv::calibrateCamera on one camera's views, without distortion.
cv::Vec4d openCvIntrinsics(const std::vector<std::vector<point_match>>& views) {
    std::vector<std::vector<cv::Point3f>> objects;
    std::vector<std::vector<cv::Point2f>> images;
    for (const std::vector<point_match>& view : views) {
        // Objects and images grow together, one inner list per view, because calibrateCamera pairs
        // them by index.
        objects.emplace_back();
        images.emplace_back();
        for (const point_match& p : view) {
            // The pattern is flat, so its points get z = 0. With a planar target, calibrateCamera
            // can find its own starting intrinsics.
            objects.back().emplace_back(static_cast<float>(p.x), static_cast<float>(p.y), 0.0f);
            images.back().emplace_back(static_cast<float>(p.u), static_cast<float>(p.v));
        }
    }
    cv::Mat K, distortion;
    std::vector<cv::Mat> rvecs, tvecs;
    // The flags hold the tangential and the three radial coefficients at zero, which leaves a pure
    // pinhole model like the one under test. Focal lengths and principal point stay free.
    cv::calibrateCamera(objects, images, cv::Size(test::RIG_WIDTH, test::RIG_HEIGHT), K, distortion, rvecs, tvecs,
                        cv::CALIB_ZERO_TANGENT_DIST | cv::CALIB_FIX_K1 | cv::CALIB_FIX_K2 | cv::CALIB_FIX_K3);
    // The order must match the vector built from the calibration's K in the test below, since the
    // two are compared by index.
    return cv::Vec4d(K.at<double>(0, 0), K.at<double>(1, 1), K.at<double>(0, 2), K.at<double>(1, 2));
}

// Adds the row 0 0 0 1, so that poses can be inverted and chained by plain matrix products.
cv::Matx44d homogeneous(const cv::Matx34d& pose) {
    cv::Matx44d h = cv::Matx44d::eye();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) h(r, c) = pose(r, c);
    return h;
}

class MultiCameraRun : public ::testing::Test {
protected:
    // The calibration runs once for the whole suite, and the tests share its result. Its outcome
    // is only stored here; each test asserts it first, so a failed run is reported before any
    // result is read.
    static void SetUpTestSuite() {
        rig = new test::Rig(test::makeRig(0.1, test::rigCameras(), test::rigViews20()));
        calibration = new multi_camera_calibration;
        test::loadRig(*calibration, *rig);
        // The first argument is the number of homographies requested; the statistics file must
        // report the same 60 later.
        succeeded = calibration->run(60, 0, 0, 0, 0, 0, 0.02, 0.3, 0.3, 100, 1.5);
    }
    static void TearDownTestSuite() {
        delete calibration;
        delete rig;
    }
    static test::Rig* rig;
    static multi_camera_calibration* calibration;
    static bool succeeded;
};

test::Rig* MultiCameraRun::rig = nullptr;
multi_camera_calibration* MultiCameraRun::calibration = nullptr;
bool MultiCameraRun::succeeded = false;

TEST_F(MultiCameraRun, RecoversIntrinsicsAsOpenCvCalibratesEachCamera) {
    ASSERT_TRUE(succeeded);
    for (int c = 0; c < calibration->camera_count(); ++c) {
        const test::RigCamera& truth = test::rigCameras()[c];
        // Only the views kept by the greedy selection of 60 homographies.
        std::vector<std::vector<point_match>> kept;
        // Selection clears the homography of a dropped view but the rig keeps its points, so the
        // pointer decides which views the reference may use. Both calibrations then see the same
        // data.
        for (size_t v = 0; v < rig->points[c].size(); ++v)
            if (calibration->camera(c).views[v].homography) kept.push_back(rig->points[c][v]);
        const cv::Vec4d reference = openCvIntrinsics(kept);
        const cv::Matx33d K(calibration->intrinsics(c));
        const cv::Vec4d found(K(0, 0), K(1, 1), K(0, 2), K(1, 2));
        for (int i = 0; i < 2; ++i) {
            // The bound against OpenCV is tighter than the one against the truth, because both
            // fits see the same noise. For a focal length of 800 that is 1.6 pixels against 4.
            EXPECT_NEAR(found[i], reference[i], 0.002 * reference[i]) << "camera " << c << " focal " << i;
            // The rig stores one focal length and an aspect ratio: fx is their product, fy the
            // focal length alone.
            EXPECT_NEAR(found[i], i == 0 ? truth.focal * truth.aspect : truth.focal, 0.005 * truth.focal)
                << "camera " << c << " focal " << i;
        }
        for (int i = 2; i < 4; ++i) {
            EXPECT_NEAR(found[i], reference[i], 1.5) << "camera " << c << " principal point " << i;
            EXPECT_NEAR(found[i], i == 2 ? truth.u0 : truth.v0, 3.0) << "camera " << c << " principal point " << i;
        }
    }
}

TEST_F(MultiCameraRun, RecoversTheCamerasRelativePoses) {
    ASSERT_TRUE(succeeded);
    // The rig and the calibration use different world frames. Multiplying by the inverse pose of
    // camera 0 cancels the frame on each side, leaving poses relative to camera 0, which can be
    // compared.
    const cv::Matx44d firstTruth = homogeneous(rig->poses[0]).inv();
    const cv::Matx44d firstFound = homogeneous(cv::Matx34d(calibration->camera_pose(0))).inv();
    for (int c = 1; c < calibration->camera_count(); ++c) {
        const cv::Matx44d truth = homogeneous(rig->poses[c]) * firstTruth;
        const cv::Matx44d found = homogeneous(cv::Matx34d(calibration->camera_pose(c))) * firstFound;
        EXPECT_LT(test::rotationDifference(truth.get_minor<3, 3>(0, 0), found.get_minor<3, 3>(0, 0)), 0.1)
            << "camera " << c;
        const cv::Vec3d tTruth(truth(0, 3), truth(1, 3), truth(2, 3)), tFound(found(0, 3), found(1, 3), found(2, 3));
        // The allowed error is 1 % of the distance between the two cameras, so a wider pair may be
        // off by more.
        EXPECT_LT(cv::norm(tTruth - tFound), 0.01 * cv::norm(tTruth)) << "camera " << c;
    }
}

TEST_F(MultiCameraRun, KeepsTheReferenceViewAtTheIdentity) {
    ASSERT_TRUE(succeeded);
    const cv::Mat& reference = calibration->view_pose(calibration->reference_view());
    // Exactly zero, not merely small: this pose fixes the world frame and is not a free parameter,
    // so the refinement must leave it untouched.
    EXPECT_EQ(cv::norm(reference, cv::Mat::eye(3, 4, CV_64F), cv::NORM_INF), 0.0);
}

TEST_F(MultiCameraRun, WritesResultFilesThatAnIndependentReaderParses) {
    ASSERT_TRUE(succeeded);
    test::ScopedTempDir dir;
    calibration->set_working_folder(dir.path());
    ASSERT_TRUE(calibration->save_results());
    ASSERT_TRUE(calibration->save_statistics());
    // The second call is intended: the statistics must be appended, so the reader has to find two
    // S lines at the end.
    ASSERT_TRUE(calibration->save_statistics());
    calibration->save_projection_matrices(dir.path() + "/projection_%02d_%02d.txt");
    const CommandResult read =
        runCommand("/usr/bin/python3 " + ::ZE::test::toolsDir() + "/multicam_results.py " + shellQuote(dir.path()));
    ASSERT_EQ(read.exitCode, 0) << read.output;

    // Lines "K|P|V|M|S index values..." (M: projection matrix of camera, view).
    std::istringstream lines(read.output);
    std::string kind;
    std::map<std::string, int> counts;
    // Tokens are read without regard to line ends, so each branch must consume exactly the values
    // of its kind, or the next kind is misread.
    while (lines >> kind) {
        ++counts[kind];
        if (kind == "S") {
            int requested = 0, seconds = -1;
            lines >> requested >> seconds;
            EXPECT_EQ(requested, 60);
            EXPECT_GE(seconds, 0);
            // The parameter vector starts with four intrinsic values per camera, so three cameras
            // give its first 12 entries.
            for (int i = 0; i < 4 * calibration->camera_count(); ++i) {
                double value = 0;
                lines >> value;
                EXPECT_NEAR(value, calibration->parameters()[i], 1e-6 * std::abs(value) + 1e-6);
            }
            // S lines carry no index and no matrix, so the rest of the loop does not apply to
            // them.
            continue;
        }
        int index = 0, second = 0;
        lines >> index;
        if (kind == "M") lines >> second;
        // K is 3 x 3, the other kinds are 3 x 4; dividing the size by 3 gives the columns. The
        // values arrive row by row, and the single index below fills the matrix in that order.
        const int size = kind == "K" ? 9 : 12;
        cv::Mat values(size == 9 ? 3 : 3, size / 3, CV_64F);
        for (int i = 0; i < size; ++i) lines >> values.at<double>(i);
        cv::Mat expected;
        if (kind == "K") expected = calibration->intrinsics(index);
        if (kind == "P") expected = calibration->camera_pose(index);
        if (kind == "V") expected = calibration->view_pose(index);
        if (kind == "M") {
            cv::Mat pose(3, 4, CV_64F);
            // A projection matrix is K times the camera pose composed with the view pose, so it
            // takes pattern points straight to pixels.
            compose_poses(calibration->camera_pose(index), calibration->view_pose(second), pose);
            expected = calibration->intrinsics(index) * pose;
        }
        // An unknown kind, or a view that was written without having a pose, leaves the matrix
        // empty and stops here.
        ASSERT_FALSE(expected.empty()) << kind << " " << index;
        EXPECT_LT(cv::norm(values, expected, cv::NORM_INF), 1e-6 + 1e-6 * cv::norm(expected, cv::NORM_INF))
            << kind << " " << index;
    }
    EXPECT_EQ(counts["K"], 3);
    EXPECT_EQ(counts["P"], 3);
    // The expected counts come from the calibration itself: one V per view with a pose, and one M
    // per camera linked to such a view.
    int linkedViews = 0, projections = 0;
    for (int v = 0; v < calibration->view_pose_count(); ++v) {
        linkedViews += !calibration->view_pose(v).empty();
        for (int c = 0; c < calibration->camera_count(); ++c)
            projections += !calibration->view_pose(v).empty() && calibration->connections().at<double>(c, v) == 1.0;
    }
    EXPECT_EQ(counts["V"], linkedViews);
    EXPECT_EQ(counts["M"], projections);
    EXPECT_EQ(counts["S"], 2) << "the statistics file is appended to";
}

}  // namespace
}  // namespace ZE
