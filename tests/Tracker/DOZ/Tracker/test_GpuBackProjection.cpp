// Back-projection through the triangle-identifier picture against ray casting:
// on the frames and true poses of a made planar sequence (the one the tracker
// runner plays), with the full tracker's detector finding the points, and on a
// box read from an OBJ file, seen from around. Same triangle for at least 99 %
// of the points that reach the model, and the same model points.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Coeur/Base/zeString.h"
#include "Tracker/DOZ/Config/zeTargetModels.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/Tracker/KeyframeRenders/zeKfRenderContext.h"
#include "Tracker/DOZ/Tracker/KeyframeRenders/zeMeshPicking.h"
#include "Tracker/DOZ/Tracker/zeDOZ_FeaturePointDetectors.h"
#include "Tracker/DOZ/Tracker/zeDOZ_TrackingView.h"
#include "bench/pinholeCamera.h"
#include "bench/trackerCsv.h"
#include "support/zeTestPaths.h"
#include "support/zeTestSupport.h"
#include "Tracker/zeVisionTestImages.h"

namespace ZE {
namespace {

// Has to agree with the --target-width passed to the sequence script, since the plane built here
// stands for the target in those pictures.
constexpr double kTargetWidth = 0.3;  // scene units (metres) of the made sequence
constexpr double kSamePoint = 1e-3;   // scene units
// The sequence's target axes (y down its columns) to the tracker's plane model (y up, facing the camera).
const cv::Matx33d kModelToTarget(1, 0, 0, 0, -1, 0, 0, 0, -1);

// Agreement of the two ways over a set of points.
struct Agreement {
    // A point hit one way only counts here but not in sameTriangle, so it lowers the agreement.
    int points = 0;        // reaching the model one way or the other
    int sameTriangle = 0;  // of those
    // `compared` counts the records valid at least one way and validAlike those valid both ways;
    // the share of the two is what gets checked.
    int validAlike = 0, compared = 0;
    double worstDistance = 0.0;  // between the model points of records valid both ways

    // The check for a count above zero comes first because with no points at all 0 >= 0 would
    // pass.
    void expectSameTriangles() const {
        ASSERT_GT(points, 0);
        EXPECT_GE(double(sameTriangle), 0.99 * points) << sameTriangle << " of " << points;
    }
    void expectSamePoints(const std::string& what) const {
        SCOPED_TRACE(what);
        ASSERT_GT(compared, 0);
        EXPECT_GE(double(validAlike), 0.99 * compared) << validAlike << " of " << compared;
        EXPECT_LE(worstDistance, kSamePoint);
    }
};

// One rendering context serves all tests of the suite, while the claim on the picking buffer
// belongs to each test. The claim goes with the fixture object, before TearDownTestSuite deletes
// the context.
class GpuBackProjection : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_context = new zecKfRenderContext; }
    static void TearDownTestSuite() {
        delete s_context;
        s_context = nullptr;
    }
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test draws without a
        // context. The buffer is claimed only once the context has been acquired.
        ASSERT_TRUE(s_context->Acquire()) << "no offscreen OpenGL context on this machine";
        claim.Hold(true);
    }

    // The triangles under the points, one way and the other (nearest hits).
    static void compareTriangles(const zecDOZ_FeaturePointList& points, const pymProjectivePose& pose,
                                 zecMesh3D& mesh, Agreement& agreement) {
        // The picture must be rendered for this pose and mesh before the loop, because
        // pickMeshPointInPicture looks its triangles up there.
        ASSERT_TRUE(renderTriangleIdBuffer(pose, mesh));
        const pymViewRays rays(pose);
        for (int32_t i = 0; i < points.Count(); ++i) {
            double a[3], b[3];
            const int32_t pictured = pickMeshPointInPicture(a[0], a[1], a[2], points[i].x, points[i].y, rays,
                                                            pose.Width(), pose.Height(), mesh);
            const int32_t cast = pickMeshPoint(b[0], b[1], b[2], points[i].x, points[i].y, rays, mesh, nullptr, true);
            // A negative result means no triangle. Points that miss both ways are left out, since
            // counting them as agreement would let the background hide wrong triangles.
            if (pictured < 0 && cast < 0) continue;
            ++agreement.points;
            agreement.sameTriangle += pictured == cast;
        }
    }

    // AssignMeshPoints with the picture on `pictured` and with rays on a copy.
    static void compareAssignments(zecDOZ_FeaturePointList& pictured, const pymProjectivePose& pose,
                                   zecMesh3D& mesh, Agreement& agreement) {
        // The copy is taken before either assignment, so both ways start from the same image
        // positions and index i means the same point in both lists.
        zecDOZ_FeaturePointList cast;
        cast.Assign(pictured);
        // The two calls differ in the fourth argument alone: true goes through the picture, false
        // casts rays. The caller's list is changed by this.
        pictured.AssignMeshPoints(pose, mesh, nullptr, true, true);
        cast.AssignMeshPoints(pose, mesh, nullptr, false, true);
        for (int32_t i = 0; i < pictured.Count(); ++i) {
            const zecDOZ_FeaturePoint &p = pictured[i], &c = cast[i];
            if (!p.valid && !c.valid) continue;
            ++agreement.compared;
            // Valid one way only: already counted in `compared`, so it weighs against the 99 %,
            // but there are no two model points to measure between.
            if (p.valid != c.valid) continue;
            ++agreement.validAlike;
            agreement.worstDistance = std::max(agreement.worstDistance, std::hypot(p.X - c.X, p.Y - c.Y, p.Z - c.Z));
        }
    }

    // Shared by the suite and owned through SetUpTestSuite and TearDownTestSuite; null outside
    // them.
    static inline zecKfRenderContext* s_context = nullptr;
    zecPickingBufferClaim claim;
};

// Three comparisons run over the same frames: the view's own detection, the bare triangle picks
// and a repeated assignment. Each has its own Agreement, so a failure tells which of them went
// wrong.
TEST_F(GpuBackProjection, MadePlanarSequenceGivesTheRayPickedTrianglesAndModelPoints) {
    test::ScopedTempDir folder;
    ASSERT_TRUE(cv::imwrite(folder.file("picture.png"), test::rectanglesPoster()));
    const auto made =
        test::runCommand("/usr/bin/python3 " + test::shellQuote(test::sourceDir() + "/scripts/make-planar-sequence") +
                         " " + test::shellQuote(folder.file("picture.png")) + " " +
                         test::shellQuote(folder.file("seq")) + " --frames 40 --seed 4 --target-width 0.3 2>&1");
    // The command sends its error stream to the same output, so the message of a failed script
    // shows up here.
    ASSERT_EQ(made.exitCode, 0) << made.output;
    bench::PinholeCamera lens;
    std::vector<bench::TrackerCsvLine> truth;
    std::string error;
    ASSERT_TRUE(bench::parseCameraArgument(folder.file("seq/camera.txt"), lens, error)) << error;
    ASSERT_TRUE(bench::readTrackerCsv(folder.file("seq/truth.csv"), truth, error)) << error;

    // The tracker's planar target: a plane of two triangles.
    std::unique_ptr<zecMesh3D> plane = createPlaneMesh(kTargetWidth, kTargetWidth * 360.0 / 480.0, 1, 1);
    // One cell each way gives two triangles. The plane is 0.3 wide and 0.3 * 360 / 480 = 0.225
    // high, the proportions of a 480 x 360 picture.
    ASSERT_EQ(plane->getTriangleCount(), 2u);
    zecTrackingContext context;
    auto* config = new zecTargetConfig();
    config->GetInterestPointsConfig()->InterestPointsMaxNumber = 400;
    config->GetFastFeaturePointConfig()->InterestPointsMaxNumber = 400;
    const int32_t target = context.GetMultiTargetConfig()->AddTarget(config);
    pymFastCornerDetector detector;
    detector.Configure(context, target);

    Agreement triangles, assignments, views;
    int frames = 0;
    for (const bench::TrackerCsvLine& line : truth) {
        // Lines without a pose have nothing to compare against. The check for 30 frames after the
        // loop makes sure that not too many of the 40 are skipped.
        if (!line.pose) continue;
        SCOPED_TRACE("frame " + std::to_string(line.frame));
        char name[32];
        std::snprintf(name, sizeof(name), "seq/frame_%04d.png", line.frame);
        const cv::Mat frame = cv::imread(folder.file(name), cv::IMREAD_GRAYSCALE);
        ASSERT_FALSE(frame.empty()) << name;
        zesCameraBaseParameters camera;
        camera.width = frame.cols, camera.height = frame.rows;
        camera.fx = lens.fx, camera.fy = lens.fy, camera.px = lens.cx, camera.py = lens.cy;
        // Takes a model point (x, y, z) to (x, -y, -z) before the true rotation. That is a half
        // turn about x, so the product is still a proper rotation, and as both systems share their
        // origin the translation needs no change.
        const cv::Matx33d R = line.pose->rotation * kModelToTarget;
        const cv::Vec3d t = line.pose->translation;

        // The view detects and back-projects through the picture; rays give the reference.
        zeDOZ_TrackingView view(frame);
        view.SetCamera(zesScaledCameraParameters(camera), R.val, t.val);
        const int32_t detected = view.DetectFeatures(detector, *plane, nullptr, cv::Mat(), true, true);
        // Copies the detected positions and gives them model points by rays, so record i of both
        // lists is the same image point.
        zecDOZ_FeaturePointList reference;
        reference.Assign(view.Points());
        reference.AssignMeshPoints(view.Pose(), *plane, nullptr, false, true);
        for (int32_t i = 0; i < detected; ++i) {
            const zecDOZ_FeaturePoint &p = view.Points()[i], &r = reference[i];
            if (!p.valid && !r.valid) continue;
            ++views.compared;
            if (p.valid != r.valid) continue;
            ++views.validAlike;
            views.worstDistance = std::max(views.worstDistance, std::hypot(p.X - r.X, p.Y - r.Y, p.Z - r.Z));
        }
        compareTriangles(view.Points(), view.Pose(), *plane, triangles);
        // Comes last because it assigns model points to the view's own list again; the comparison
        // of what the detection gave has to be finished by then.
        compareAssignments(view.Points(), view.Pose(), *plane, assignments);
        ++frames;
    }
    EXPECT_GE(frames, 30);
    // Guards against a run in which nearly all points fall on the background: 40 frames need more
    // than 4000 points on the target.
    EXPECT_GT(triangles.points, 100 * frames) << "enough points reach the target";
    triangles.expectSameTriangles();
    views.expectSamePoints("the view's detection");
    assignments.expectSamePoints("mesh-point assignment");
}

// A 0.2 x 0.15 x 0.1 box, its faces counter-clockwise seen from outside.
const char* const kBoxObj =
    "v -0.1 -0.075 -0.05\nv 0.1 -0.075 -0.05\nv 0.1 0.075 -0.05\nv -0.1 0.075 -0.05\n"
    "v -0.1 -0.075 0.05\nv 0.1 -0.075 0.05\nv 0.1 0.075 0.05\nv -0.1 0.075 0.05\n"
    "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";

// The box has a half diagonal of about 0.13, so at distances of 0.4 and more it lies wholly in
// front of the camera. The principal point and the translation are a little off centre, so the box
// does not sit symmetrically in the picture.
pymProjectivePose lookingAtTheBox(const cv::Vec3d& rotation, double distance) {
    zesCameraBaseParameters camera;
    camera.width = 640, camera.height = 480, camera.px = 322.5, camera.py = 236.0, camera.fx = camera.fy = 700.0;
    cv::Matx33d R;
    cv::Rodrigues(rotation, R);
    const cv::Vec3d t(0.01, -0.02, distance);
    pymProjectivePose pose;
    pose.SetCameraParameters(camera);
    pose.SetRotationTranslation(R.val, t.val);
    return pose;
}

TEST_F(GpuBackProjection, BoxFromAnObjFileGivesTheNearestRayPickedTrianglesAndVisibleAreas) {
    test::ScopedTempDir folder;
    test::writeWholeFile(folder.file("box.obj"), kBoxObj);
    std::unique_ptr<zecMesh3D> box = loadModelMesh(folder.wfile("box.obj"));
    ASSERT_NE(box, nullptr);
    // The file has six faces of four corners, and each becomes two triangles.
    ASSERT_EQ(box->getTriangleCount(), 12u);
    // The rotations show the box from different sides, and with more than one face in view a ray
    // can pass through a front and a back triangle. The nearest hit is then the one that must
    // agree with the picture.
    const pymProjectivePose poses[] = {
        lookingAtTheBox({0.4, 0.6, 0.1}, 0.6),   lookingAtTheBox({-0.8, 2.3, 0.4}, 0.5),
        lookingAtTheBox({2.6, -0.5, 1.2}, 0.8),  lookingAtTheBox({0.0, 0.0, 0.0}, 0.4),
        lookingAtTheBox({1.2, 3.0, -0.7}, 0.45), lookingAtTheBox({-2.0, 0.3, 2.2}, 0.7),
    };
    // One generator with a fixed seed runs on through the poses, so each pose gets other points
    // but every run gets the same ones.
    cv::RNG rng(21);
    Agreement triangles, assignments;
    for (const pymProjectivePose& pose : poses) {
        zeDOZ_TrackingView view(640, 480);
        view.SetPose(pose);
        zecDOZ_FeaturePointList& points = view.Points();
        for (int32_t i = 0; i < 3000; ++i) {
            points[i].x = rng.uniform(0.0, 640.0);
            points[i].y = rng.uniform(0.0, 480.0);
        }
        // The records are filled in first and only then counted as part of the list.
        points.SetCount(3000);
        compareTriangles(points, view.Pose(), *box, triangles);
        compareAssignments(points, view.Pose(), *box, assignments);

        // Visible pixels against the projected areas of the faces (a convex box
        // hides none of its own); the projected areas carry the sign of their winding.
        view.ComputeVisibility(*box, false);
        // Kept as a copy, because the next ComputeVisibility on the same view replaces the areas.
        const std::vector<double> projected = view.TriangleAreas();
        view.ComputeVisibility(*box, true);
        const std::vector<double>& pixels = view.TriangleAreas();
        for (size_t k = 0; k < projected.size(); ++k) {
            SCOPED_TRACE("triangle " + std::to_string(k));
            if (projected[k] == 0.0) {
                EXPECT_EQ(pixels[k], 0.0) << "facing away";
            } else {
                // The allowance has a relative part and a fixed one: a triangle of 2000 pixels may
                // differ by 60 + 40 = 100. The fixed part matters for small triangles, where the
                // pixels along the edges are a large share of the count.
                EXPECT_NEAR(pixels[k], std::fabs(projected[k]), 0.03 * std::fabs(projected[k]) + 40.0);
            }
        }
    }
    // Of the 18000 points over six poses, more than a sixth must reach the box for the percentages
    // to mean anything.
    EXPECT_GT(triangles.points, 3000);
    triangles.expectSameTriangles();
    assignments.expectSamePoints("mesh-point assignment");
}

// Builds the same keyframe twice, from one picture, detector and pose, so any difference comes
// from the way the points are projected back.
TEST_F(GpuBackProjection, KeyframeBuiltThroughThePictureKeepsTheRayBuiltPointsPlanesAndAreas) {
    cv::Mat picture(480, 640, CV_8UC1);
    cv::randu(picture, 0, 256);
    // Blurring turns the pixel noise into small blobs, which gives the Harris detector corners
    // spread over the whole picture.
    cv::GaussianBlur(picture, picture, cv::Size(0, 0), 1.5);
    zecTrackingContext context;
    const int32_t target = context.GetMultiTargetConfig()->AddTarget(new zecTargetConfig());
    zecDOZ_HarrisDetector detector;
    detector.Configure(context, target);
    // A plane of 32 x 24 units facing the camera 80 units away, tilted a little.
    std::unique_ptr<zecMesh3D> plane = createPlaneMesh(32, 24, 2, 2);
    zesCameraBaseParameters camera;
    camera.width = 640, camera.height = 480, camera.px = 320, camera.py = 240, camera.fx = camera.fy = 800;
    cv::Matx33d R;
    cv::Rodrigues(cv::Vec3d(3.0, 0.25, 0.0), R);
    const cv::Vec3d t(1.0, -2.0, 80.0);
    zeDOZ_TrackingView pictured(picture), cast(picture);
    for (zeDOZ_TrackingView* view : {&pictured, &cast}) {
        view->SetCamera(zesScaledCameraParameters(camera), R.val, t.val);
        view->SetRect(*plane, 32, 24, true);
        // The comparison of addresses is true for `pictured` and false for `cast`, so only the
        // first is built through the picture.
        ASSERT_TRUE(view->Build(detector, *plane, nullptr, cv::Mat(), view == &pictured, true));
    }
    ASSERT_GT(cast.Points().Count(), 20);
    // The two ways may disagree at the border of the plane, where a point can be kept by one and
    // dropped by the other, so the counts may differ by 1 %.
    EXPECT_NEAR(pictured.Points().Count(), cast.Points().Count(), 0.01 * cast.Points().Count());
    int32_t same = 0;
    for (int32_t i = 0, j = 0; i < pictured.Points().Count() && j < cast.Points().Count();) {
        const zecDOZ_FeaturePoint &p = pictured.Points()[i], &c = cast.Points()[j];
        // The lists keep detection order; a point dropped one way only is skipped.
        if (p.x != c.x || p.y != c.y) {
            // On a mismatch the index of the list with more points moves on, because that list
            // holds the extra point. With 201 pictured and 200 cast points, i steps over the one
            // left out by the rays; with equal counts j moves.
            ++(pictured.Points().Count() > cast.Points().Count() ? i : j);
            continue;
        }
        ++same, ++i, ++j;
        EXPECT_NEAR(std::hypot(p.X - c.X, p.Y - c.Y, p.Z - c.Z), 0.0, kSamePoint);
        // The plane data have to match almost to rounding, far closer than the model points, which
        // may differ by kSamePoint.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(p.planeNormal[k], c.planeNormal[k], 1e-12);
        EXPECT_NEAR(p.planeConstant, c.planeConstant, 1e-9);
    }
    // Lets 1 % and one more point go unmatched: of 300 cast points at least 300 - 3 - 1 = 296 must
    // be found in both lists.
    EXPECT_GE(same, cast.Points().Count() - cast.Points().Count() / 100 - 1);
    // Two by two cells with two triangles each.
    ASSERT_EQ(pictured.TriangleAreas().size(), 8u);
    for (size_t k = 0; k < 8; ++k) {
        // The projected area carries the sign of its winding while a pixel count cannot be
        // negative, so the size alone is compared.
        const double area = std::fabs(cast.TriangleAreas()[k]);
        EXPECT_NEAR(pictured.TriangleAreas()[k], area, 0.03 * area + 40.0) << k;
    }
}

// Asks for a back-projection through the picture in two situations where no fitting picture is at
// hand, and expects the results of ray casting for the pose asked for. `near` and `far` differ in
// angle and distance, so using the wrong picture would show.
TEST_F(GpuBackProjection, WithoutAPictureThePointsAreCastAndAPictureOfAnotherPoseIsNeverUsed) {
    std::unique_ptr<zecMesh3D> plane = createPlaneMesh(0.3, 0.2, 1, 1);
    const pymProjectivePose near = lookingAtTheBox({3.0, 0.2, 0.1}, 0.5), far = lookingAtTheBox({3.1, -0.3, 0.0}, 0.9);
    zeDOZ_TrackingView view(640, 480);
    view.SetPose(far);
    zecDOZ_FeaturePointList& points = view.Points();
    for (int32_t i = 0; i < 400; ++i) {
        // A grid of 20 x 20 points: i % 20 is the column and i / 20 the row. It spans x from 20.25
        // to 590.25 and y from 15.75 to 433.75, so some points fall on the plane and others beside
        // it.
        points[i].x = 20.0 + 30.0 * (i % 20) + 0.25;
        points[i].y = 15.0 + 22.0 * (i / 20) + 0.75;
    }
    points.SetCount(400);
    zecDOZ_FeaturePointList cast;
    cast.Assign(points);
    // The reference, cast under the far pose before any picture of the near one is rendered.
    cast.AssignMeshPoints(far, *plane, nullptr, false, true);
    view.ComputeVisibility(*plane, false);
    const std::vector<double> projected = view.TriangleAreas();

    struct Case {
        const char* what;
        bool withBuffer;
    } cases[] = {{"a picture of another pose rendered last", true}, {"no picking buffer", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Holding false gives the buffer up, which sets the scene for the second case.
        claim.Hold(c.withBuffer);
        if (c.withBuffer) {
            // Leaves a picture of the near pose in the buffer just before the far pose is asked
            // for.
            ASSERT_TRUE(renderTriangleIdBuffer(near, *plane));
        }
        zecDOZ_FeaturePointList assigned;
        assigned.Assign(points);
        assigned.AssignMeshPoints(far, *plane, nullptr, true, true);
        int valid = 0;
        for (int32_t i = 0; i < 400; ++i) {
            // Validity must agree for each of the 400 points, without the 1 % allowance used
            // elsewhere.
            ASSERT_EQ(assigned[i].valid, cast[i].valid) << i;
            valid += assigned[i].valid;
            if (!assigned[i].valid) continue;
            if (!c.withBuffer) {
                // Without the buffer both lists are cast by the same calculation, so the values
                // are equal to the last bit; with it, kSamePoint is enough.
                EXPECT_EQ(assigned[i].X, cast[i].X) << "cast, the same way";
            }
            EXPECT_NEAR(assigned[i].X, cast[i].X, kSamePoint);
        }
        EXPECT_GT(valid, 40);
        if (c.withBuffer) {
            // Renders the near pose once more, since the assignment above may have put another
            // picture in the buffer. ComputeVisibility, too, then meets a picture of the wrong
            // pose.
            ASSERT_TRUE(renderTriangleIdBuffer(near, *plane));
        }
        view.ComputeVisibility(*plane, true);
        for (size_t k = 0; k < projected.size(); ++k) {
            // With the buffer the areas are pixel counts and positive. Without it they are the
            // projected areas, sign included, so the expected value keeps its sign.
            const double area = c.withBuffer ? std::fabs(projected[k]) : projected[k];
            EXPECT_NEAR(view.TriangleAreas()[k], area, 0.03 * std::fabs(area) + 40.0) << k;
        }
    }
}

}  // namespace
}  // namespace ZE
