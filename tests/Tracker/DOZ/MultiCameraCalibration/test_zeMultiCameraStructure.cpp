// The closed-form structure (intrinsics, degenerate views, derived links) and the
// joint refinement (its derivatives, the post-filter, the report).

#include <gtest/gtest.h>

#include "Tracker/DOZ/MultiCameraCalibration/zeMulticamRig.h"

namespace ZE {
namespace {

// Runs the calibration stage by stage on synthetic rigs and compares each stage with the known
// truth. The stages depend on each other: views are loaded, intrinsics and view poses are
// estimated for each camera, the structure links the cameras through shared views, and the
// refinement then adjusts everything together and drops views that fit badly. Rigs without noise
// test the closed-form steps, rigs with 0.1 pixel of noise the refinement. Failures and filter
// passes are recognised by their printed messages, so tests capture stdout around the call and
// count or search the text.
int occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// With the row 0 0 0 1 added, a pose can be inverted and multiplied, which the comparisons of
// relative poses need.
cv::Matx44d homogeneous(const cv::Matx34d& pose) {
    cv::Matx44d h = cv::Matx44d::eye();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) h(r, c) = pose(r, c);
    return h;
}

// Only the listed views of each camera get their homography; the others stay empty.
void loadViews(multi_camera_calibration& calibration, const test::Rig& rig,
               const std::vector<std::vector<int>>& viewsPerCamera) {
    for (size_t c = 0; c < viewsPerCamera.size(); ++c) {
        calibration.add_camera(test::RIG_WIDTH, test::RIG_HEIGHT);
        for (size_t v = 0; v < rig.points[c].size(); ++v) {
            const std::vector<int>& wanted = viewsPerCamera[c];
            // Each view of the rig takes up a slot in each camera, filled or empty, because
            // cameras are linked by equal view indices.
            if (std::find(wanted.begin(), wanted.end(), static_cast<int>(v)) != wanted.end()) {
                calibration.add_view(static_cast<int>(c), rig.points[c][v], nullptr);
            } else {
                calibration.add_empty_view(static_cast<int>(c));
            }
        }
    }
}

void estimateCameras(multi_camera_calibration& calibration) {
    for (int c = 0; c < calibration.camera_count(); ++c) {
        // The order matters: K is built from the estimated intrinsics, and the view poses come
        // last because they need K. ASSERT_TRUE returns from the function it stands in, so this
        // helper has to return void.
        ASSERT_TRUE(calibration.estimate_intrinsics(c, 0.02, 0.3, 0.3)) << c;
        calibration.build_estimated_K(c);
        calibration.build_estimated_K_inverse(c);
        calibration.estimate_view_poses(c);
    }
}

TEST(MultiCameraStructure, EstimatesTheIntrinsicsOfExactHomographies) {
    const test::Rig rig = test::makeRig(0.0);
    multi_camera_calibration calibration;
    test::loadRig(calibration, rig);
    for (int c = 0; c < calibration.camera_count(); ++c) {
        ASSERT_TRUE(calibration.estimate_intrinsics(c, 0.02, 0.3, 0.3));
        const test::RigCamera& truth = test::rigCameras()[c];
        // Held by reference, so the K matrices built further down are visible through it.
        const calibration_camera& camera = calibration.camera(c);
        EXPECT_NEAR(camera.focal, truth.focal, 1e-3 * truth.focal) << c;
        EXPECT_NEAR(camera.aspect, truth.aspect, 1e-3) << c;
        EXPECT_NEAR(camera.u0, truth.u0, 0.5) << c;
        EXPECT_NEAR(camera.v0, truth.v0, 0.5) << c;
        calibration.build_estimated_K(c);
        calibration.build_estimated_K_inverse(c);
        const cv::Mat product = camera.estimated_K * camera.estimated_K_inverse;
        // K and its inverse are built by separate calls; their product shows that the two agree.
        EXPECT_LT(cv::norm(product, cv::Mat::eye(3, 3, CV_64F), cv::NORM_INF), 1e-12);
    }
}

struct DegeneracyCase {
    const char* name;
    double ax, ay, az;  // view rotation, degrees
    // Handed unchanged to is_degenerate_view; a view counts as degenerate as soon as one of the
    // three limits is violated.
    double angleTolerance, minAngle, minSideFactor;
    bool degenerate;
};

class MultiCameraDegenerateView : public testing::TestWithParam<DegeneracyCase> {};

TEST_P(MultiCameraDegenerateView, JudgesTheImageOfTheUnitSquare) {
    const DegeneracyCase& c = GetParam();
    // One object projects the square with known intrinsics, and a second one sees only the
    // resulting point matches. Nothing but the picture can influence the verdict, and no
    // intrinsics have been estimated at that point.
    multi_camera_calibration generator;
    generator.add_camera(640, 480);
    generator.set_true_intrinsics(0, 800, 1, 320, 240);
    generator.build_true_K(0);
    generator.reset_synthetic_pose(0);
    generator.add_empty_view(0);
    // The corners go around a square of side 2 centred on the pattern origin, so neighbouring
    // entries share a side.
    const double xs[] = {-1, -1, 1, 1}, ys[] = {-1, 1, 1, -1};
    generator.define_synthetic_view(0, 0, 4, xs, ys, c.ax, c.ay, c.az, 0, 0, -5);
    generator.generate_view_points(0, 0);
    generator.project_view_points(0, 0, 0.0);
    const view_observations& seen = generator.camera(0).views[0].observations;
    std::vector<point_match> points;
    for (int i = 0; i < 4; ++i)
        points.push_back({seen.image_points[i].at<double>(0), seen.image_points[i].at<double>(1), xs[i], ys[i]});
    multi_camera_calibration calibration;
    calibration.add_camera(640, 480);
    // Four points with no three on a line are the minimum that determines a homography.
    calibration.add_view(0, points, nullptr);
    EXPECT_EQ(calibration.is_degenerate_view(0, 0, c.angleTolerance, c.minAngle, c.minSideFactor), c.degenerate);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MultiCameraDegenerateView,
    testing::Values(DegeneracyCase{"FrontoParallel", 0, 0, 25, 0.001, 0.1, 0.1, true},
                    DegeneracyCase{"Tilted", 35, 30, 25, 0.02, 0.3, 0.3, false},
                    DegeneracyCase{"TiltedWithinAWideTolerance", 35, 30, 25, 0.5, 0.3, 0.3, true},
                    DegeneracyCase{"TiltedWithASharpCorner", 35, 30, 25, 0.02, 1.5, 0.3, true},
                    DegeneracyCase{"TiltedWithAShortSide", 35, 30, 25, 0.02, 0.3, 0.999, true}),
    [](const testing::TestParamInfo<DegeneracyCase>& info) { return std::string(info.param.name); });

TEST(MultiCameraStructure, NeedsTwoUsableViewsForTheIntrinsics) {
    const test::Rig rig = test::makeRig(0.0);
    multi_camera_calibration calibration;
    // A plane's homography gives two constraints on the intrinsics, and four values are unknown:
    // focal length, aspect and the two principal point coordinates. Two views are just enough for
    // camera 0; the single view of camera 1 leaves two unknowns open.
    loadViews(calibration, rig, {{0, 1}, {4}});
    testing::internal::CaptureStdout();
    EXPECT_TRUE(calibration.estimate_intrinsics(0, 0.02, 0.3, 0.3));
    EXPECT_FALSE(calibration.estimate_intrinsics(1, 0.02, 0.3, 0.3));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Estimated camera 0 (002 views): "), std::string::npos) << printed;
    EXPECT_NE(printed.find("ERROR: Could not extract intrinsic parameters of camera 1\n"
                           "       because there are fewer than 2 views available!\n"),
              std::string::npos)
        << printed;
}

TEST(MultiCameraStructure, LinksCamerasThatShareNoViewThroughAThirdOne) {
    // Camera 0 sees views 3 and 4, camera 1 views 4 and 5, camera 2 views 5 and 6.
    const test::Rig rig = test::makeRig(0.0);
    multi_camera_calibration calibration;
    loadViews(calibration, rig, {{3, 4}, {4, 5}, {5, 6}});
    estimateCameras(calibration);
    ASSERT_TRUE(calibration.build_structure());
    // Views 4 and 5 are each seen by two cameras, and 4 is the one expected. Cameras 0 and 1 both
    // see it, with 0 as the main camera.
    EXPECT_EQ(calibration.reference_view(), 4);
    EXPECT_EQ(calibration.main_camera(), 0);
    // Camera 2 never sees view 4. It shares view 5 with camera 1, which does see view 4, so its
    // pose for that view can be computed.
    EXPECT_EQ(calibration.connections().at<double>(2, 4), 1.0) << "derived link";
    // Camera 0 shares view 4 with camera 1, and camera 1 shares view 5 with camera 2, the only
    // camera that sees view 6.
    EXPECT_EQ(calibration.connections().at<double>(0, 6), 1.0) << "derived through two steps";

    // Truth and result have different world frames; multiplying by the inverse pose of camera 0
    // removes them, so only the relative poses are compared.
    const cv::Matx44d firstTruth = homogeneous(rig.poses[0]).inv();
    const cv::Matx44d firstFound = homogeneous(cv::Matx34d(calibration.camera_pose(0))).inv();
    for (int c = 1; c < 3; ++c) {
        const cv::Matx44d truth = homogeneous(rig.poses[c]) * firstTruth;
        const cv::Matx44d found = homogeneous(cv::Matx34d(calibration.camera_pose(c))) * firstFound;
        EXPECT_LT(test::rotationDifference(truth.get_minor<3, 3>(0, 0), found.get_minor<3, 3>(0, 0)), 0.2) << c;
        const cv::Vec3d a(truth(0, 3), truth(1, 3), truth(2, 3)), b(found(0, 3), found(1, 3), found(2, 3));
        EXPECT_LT(cv::norm(a - b), 0.02 * cv::norm(a)) << c;
    }
}

TEST(MultiCameraStructure, FailsWhenACameraCannotReachTheReferenceView) {
    const test::Rig rig = test::makeRig(0.0);
    multi_camera_calibration calibration;
    // Cameras 0 and 1 share views 0 and 1, but camera 2 shares none with either, so no chain of
    // links reaches it. Its two views are still enough for its own intrinsics, so the failure
    // belongs to the structure alone.
    loadViews(calibration, rig, {{0, 1}, {0, 1}, {2, 3}});
    estimateCameras(calibration);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(calibration.build_structure());
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("ERROR: Not enough links to connect camera 2 to main camera 0!\n"), std::string::npos);
    EXPECT_NE(printed.find("ERROR: Connection matrix could not be constructed!\n"), std::string::npos);
}

class MultiCameraRefinement : public testing::Test {
protected:
    void SetUp() override {
        // Built anew for each test, since the refinement removes views and changes the calibration
        // it runs on.
        rig = test::makeRig(0.1);
        test::loadRig(calibration, rig);
    }
    test::Rig rig;
    multi_camera_calibration calibration;
};

TEST_F(MultiCameraRefinement, PredictsWithTheDerivativesOfItsParameters) {
    estimateCameras(calibration);
    ASSERT_TRUE(calibration.build_structure());
    // Fills the parameter vector from the structure, so it must come before the vector is read
    // below.
    calibration.pack_parameters();
    const int n = calibration.parameter_count();
    // Each camera has 4 intrinsic and 6 pose values, each view 6 pose values. The reference view
    // is fixed and has none, so 9 of the 10 views count: 30 + 54 = 84.
    ASSERT_EQ(n, 10 * 3 + 6 * 9);
    // Two coordinates for each of 48 points in 30 pictures (3 cameras times 10 views), which makes
    // 2880.
    EXPECT_EQ(calibration.measurement_count(), 2 * 48 * 30);
    ASSERT_EQ(static_cast<int>(calibration.parameters().size()), n);
    calibration.set_parameters(calibration.parameters().data());

    // The observation reaches the calibration through this pointer. Each evaluation below is
    // therefore preceded by set_parameters with the same values it is given.
    void* userData[] = {&calibration};
    // A linked view and the reference view, in a camera other than the main one.
    for (const int view : {3, calibration.reference_view()}) {
        const ProjObs observation(1, view, 5, 0.0, 0.0);
        std::vector<double> state = calibration.parameters(), jacobian(2 * n), values(2), plus(2), minus(2);
        observation.eval_func(state.data(), values.data(), jacobian.data(), userData);
        for (int j = 0; j < n; ++j) {
            // The step grows with the parameter: 0.0008 for a focal length of 800, but never below
            // 1e-6, so a parameter at zero still moves.
            const double step = 1e-6 * std::max(1.0, std::abs(state[j]));
            std::vector<double> moved = state;
            moved[j] = state[j] + step;
            calibration.set_parameters(moved.data());
            observation.eval_func(moved.data(), plus.data(), nullptr, userData);
            moved[j] = state[j] - step;
            calibration.set_parameters(moved.data());
            observation.eval_func(moved.data(), minus.data(), nullptr, userData);
            // Puts the unmoved state back, so that the next parameter is not tested on top of this
            // one's shift.
            calibration.set_parameters(state.data());
            for (int r = 0; r < 2; ++r) {
                const double numeric = (plus[r] - minus[r]) / (2 * step);
                // The Jacobian is stored row by row, u first and then v, with n entries each.
                // Parameters that do not affect this observation are checked too: their numeric
                // derivative is 0, so the analytic one must vanish as well.
                EXPECT_NEAR(jacobian[r * n + j], numeric, 1e-4 * std::max(1.0, std::abs(numeric)))
                    << "view " << view << " row " << r << " parameter " << j;
            }
        }
    }
}

TEST_F(MultiCameraRefinement, RunsOnePassWhenNoViewExceedsTheThreshold) {
    estimateCameras(calibration);
    testing::internal::CaptureStdout();
    // With 0.1 pixel of noise no view comes near the limit of 5, so the first filter pass finds
    // nothing and no second refinement follows.
    ASSERT_TRUE(calibration.refine(50, 5.0));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(occurrences(printed, "INFO: Starting post-filtering process...\n"), 1);
    EXPECT_EQ(occurrences(printed, "INFO: Nothing filtered!\n"), 1);
    EXPECT_NE(printed.find("Average error in observations:     0.1"), std::string::npos) << "noise of 0.1 pixel";
}

TEST_F(MultiCameraRefinement, DropsAViewThatFitsBadlyInOneCameraFromAllCameras) {
    // View 6 of camera 2 is seen 12 pixels off: its homography follows, the shared
    // pose cannot.
    multi_camera_calibration shifted;
    for (int c = 0; c < 3; ++c) {
        shifted.add_camera(test::RIG_WIDTH, test::RIG_HEIGHT);
        for (size_t v = 0; v < rig.points[c].size(); ++v) {
            // A copy, so the shift does not alter the fixture's rig.
            std::vector<point_match> points = rig.points[c][v];
            if (c == 2 && v == 6)
                for (point_match& p : points) p.u += 12.0;
            // The homography is estimated from the shifted points and fits them well, so the
            // closed-form steps have no reason to refuse the view. Only the joint refinement,
            // where all cameras share one pose per view, exposes it.
            shifted.add_view(c, points, nullptr);
        }
    }
    estimateCameras(shifted);
    testing::internal::CaptureStdout();
    // The limit of 1 pixel lies well above the noise of 0.1 and well below the shift of 12.
    ASSERT_TRUE(shifted.refine(50, 1.0));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("INFO: View 6 has been deleted for all cameras!\n"), std::string::npos) << printed;
    EXPECT_EQ(occurrences(printed, "has been deleted for all cameras"), 1);
    // The first pass removes view 6 and causes another refinement; the second pass finds nothing
    // more and ends the loop.
    EXPECT_EQ(occurrences(printed, "INFO: Starting post-filtering process...\n"), 2);
    for (int c = 0; c < 3; ++c) {
        // The view fits badly only in camera 2, yet it must be gone from the other two as well,
        // both as homography and as link.
        EXPECT_EQ(shifted.camera(c).views[6].homography, nullptr) << c;
        EXPECT_EQ(shifted.connections().at<double>(c, 6), 0.0) << c;
        EXPECT_EQ(shifted.camera(c).homography_count(), 9) << c;
    }
    EXPECT_TRUE(shifted.view_pose(6).empty());
    // One view fewer than before: 30 + 6 · 8 = 78 instead of 84.
    EXPECT_EQ(shifted.parameter_count(), 10 * 3 + 6 * 8);
    EXPECT_EQ(cv::norm(shifted.view_pose(shifted.reference_view()), cv::Mat::eye(3, 4, CV_64F), cv::NORM_INF), 0.0);
    const cv::Matx33d K(shifted.intrinsics(2));
    EXPECT_NEAR(K(0, 2), test::rigCameras()[2].u0, 3.0) << "the shifted view no longer pulls the principal point";
}

TEST_F(MultiCameraRefinement, FailsWhenFilteringLeavesNoObservation) {
    estimateCameras(calibration);
    testing::internal::CaptureStdout();
    // With noisy points no view reaches an error of exactly 0, so a limit of 0 removes them all,
    // and the refinement must fail rather than run on nothing.
    EXPECT_FALSE(calibration.refine(20, 0.0));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("ERROR: No observations left for the joint refinement!\n"), std::string::npos);
}

TEST_F(MultiCameraRefinement, LeavesCamerasWithoutFocalOutOfTheReport) {
    estimateCameras(calibration);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(calibration.refine(20, 5.0));
    std::vector<double> values = calibration.parameters();
    // Camera 1's four intrinsic values start at index 4, and the second of them, index 5, is the
    // focal length. The change is made in a copy, so the calibration's own parameters keep their
    // values.
    values[4 * 1 + 1] = 0.0;
    // Ends the first capture and discards the refinement's output, which could contain the same
    // camera lines; the second capture holds the report alone.
    testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    calibration.print_report(values.data());
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Camera 00:  "), std::string::npos) << printed;
    EXPECT_EQ(printed.find("Camera 01:  "), std::string::npos) << printed;
    EXPECT_NE(printed.find("Camera 02:  "), std::string::npos) << printed;
    // 48 points in 30 pictures give 1440. Leaving camera 1 out of the listing does not lower the
    // count.
    EXPECT_NE(printed.find("Number of observations:             1440      1440\n"), std::string::npos) << printed;
}

}  // namespace
}  // namespace ZE
