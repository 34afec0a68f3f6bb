// Tracking views: the keyframe file against a hand-written text and read back,
// its path rules and failures, the rectangle clamping, the clipped and culled
// triangle areas, exclusion polygons, facing points, the optional pose and the
// detection over the model's rectangle.
#include "Tracker/DOZ/Tracker/zeDOZ_TrackingView.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>

#include "Coeur/Base/zeString.h"
#include "Coeur/Geometry/zeMesh3D.h"
#include "support/zeTestSupport.h"
#include "Tracker/DOZ/Common/zeDOZ_MessageManager.h"
#include "Tracker/DOZ/Config/zeKeyframeDefinition.h"
#include "Tracker/DOZ/Config/zeTargetModels.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/Tracker/zeDOZ_FeaturePointDetectors.h"

namespace ZE {
namespace {

zesCameraBaseParameters camera640() {
    zesCameraBaseParameters c;
    c.width = 640, c.height = 480, c.px = 320, c.py = 240, c.fx = c.fy = 800;
    return c;
}

class TrackingView : public ::testing::Test {
protected:
    void SetUp() override {
        folder = ::testing::TempDir() + "trackingview_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        std::string command = "rm -rf '" + folder + "' && mkdir -p '" + folder + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        picture = cv::Mat(480, 640, CV_8UC1);
        cv::randu(picture, 0, 256);
    }
    void place(zeDOZ_TrackingView& view, const cv::Vec3d& angles, const cv::Vec3d& t) {
        cv::Matx33d R;
        cv::Rodrigues(angles, R);
        view.SetCamera(zesScaledCameraParameters(camera640()), R.val, t.val);
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string folder;
    cv::Mat picture;
};

TEST_F(TrackingView, KeyframeFileReadsAsWrittenByHandAndItsPoseReadsBack) {
    zeDOZ_TrackingView view(picture);
    place(view, cv::Vec3d(0, 0, 0), cv::Vec3d(1, 2, 3));
    ASSERT_TRUE(view.Save(utf8ToWide(folder + "kf.kf"), utf8ToWide(folder + "kf.bmp"), L""));
    EXPECT_EQ(read(folder + "kf.kf"), folder + "kf.bmp\nUnused\n-1\n-1.000000 -2.000000 -3.000000 1.000000 0.000000 "
                                               "0.000000 0.000000 1.000000 0.000000 0.000000 0.000000 1.000000 "
                                               "1.000000 2.000000 3.000000\n");
    const cv::Mat saved = cv::imread(folder + "kf.bmp", cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(cv::norm(saved, picture, cv::NORM_INF), 0.0);

    // A rotated pose: the numbers read back give the pose and its camera centre.
    place(view, cv::Vec3d(0.3, -0.2, 0.1), cv::Vec3d(-4.5, 0.25, 70));
    ASSERT_TRUE(view.Save(utf8ToWide(folder + "kf.kf"), L"kf.bmp", utf8ToWide(folder)));
    std::istringstream text(read(folder + "kf.kf"));
    std::string name, unused, minusOne;
    std::getline(text, name), std::getline(text, unused), std::getline(text, minusOne);
    EXPECT_EQ(name + unused + minusOne, "kf.bmpUnused-1");
    double values[15];
    for (double& v : values) ASSERT_TRUE(text >> v);
    const cv::Matx33d R(values + 3);
    const cv::Vec3d t(values + 12), centre(values);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(R.val[i], view.Pose().Rotation()[i], 1e-6);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(t[i], view.Pose().Translation()[i], 1e-6);
    const cv::Vec3d expectedCentre = -(cv::Matx33d(view.Pose().Rotation()).t() * cv::Vec3d(view.Pose().Translation()));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(centre[i], expectedCentre[i], 1e-6);
}

TEST_F(TrackingView, SavePathsFollowTheFolderRulesAndFailuresAreReported) {
    zeDOZ_TrackingView view(picture);
    // "./" leaves the names as given; a relative name goes into another folder;
    // an absolute one does not.
    ASSERT_TRUE(view.Save(utf8ToWide(folder + "a.kf"), utf8ToWide(folder + "a.png"), L"./"));
    EXPECT_FALSE(read(folder + "a.kf").empty());
    EXPECT_FALSE(cv::imread(folder + "a.png").empty());
    ASSERT_TRUE(view.Save(L"b.kf", L"b.png", utf8ToWide(folder)));
    EXPECT_FALSE(read(folder + "b.kf").empty());
    EXPECT_FALSE(cv::imread(folder + "b.png").empty());
    ASSERT_TRUE(view.Save(utf8ToWide(folder + "c.kf"), utf8ToWide(folder + "c.png"), utf8ToWide(folder + "sub/")));
    EXPECT_FALSE(read(folder + "c.kf").empty());

    // A folder that does not exist, a name that resolves to no file and an image
    // that cannot be written fail, each with the tracker's message.
    test::ScopedEnv headless("KELVRA_HEADLESS_DIALOGS", "1");
    struct Case {
        std::string text, image, folder;
    } failures[] = {
        {folder + "missing/d.kf", "d.png", ""},
        {"", "e.png", folder},
        {folder + "f.kf", folder + "missing/f.png", ""},
    };
    for (const Case& c : failures) {
        std::string last;
        MessageManager::GetLastMessage(last);
        EXPECT_FALSE(view.Save(utf8ToWide(c.text), utf8ToWide(c.image), utf8ToWide(c.folder))) << c.text;
        EXPECT_TRUE(MessageManager::IsMessagePending()) << c.text;
        MessageManager::GetLastMessage(last);
        EXPECT_EQ(last, "Cannot write the file '%s'\n");
    }
}

TEST_F(TrackingView, RectangleIsKeptInsideThePicture) {
    auto mesh = createPlaneMesh(32, 24, 1, 1);
    struct Case {
        cv::Vec3d t;
        double x0, y0, x1, y1;
    } cases[] = {
        // The plane seen whole: 320 +- 800 * 16 / 80, 240 +- 800 * 12 / 80.
        {{0, 0, 80}, 160, 120, 480, 360},
        // Slid right beyond the border: x1 = width - 1.
        {{30, 0, 80}, 460, 120, 639, 360},
        // Slid left beyond the border: x0 = 0.
        {{-30, 0, 80}, 0, 120, 180, 360},
        // Far past the right border: x0 >= width gives 0 and x1 = width - 1.
        {{200, 0, 80}, 0, 120, 639, 360},
    };
    for (const Case& c : cases) {
        zeDOZ_TrackingView view(picture);
        place(view, cv::Vec3d(0, 0, 0), c.t);
        view.SetRect(*mesh, 32, 24, true);
        SCOPED_TRACE(c.t[0]);
        EXPECT_EQ(view.Rect()[0], c.x0);
        EXPECT_EQ(view.Rect()[1], c.y0);
        EXPECT_EQ(view.Rect()[2], c.x1);
        EXPECT_EQ(view.Rect()[3], c.y1);
    }
}

TEST_F(TrackingView, TriangleAreasAreClippedToThePictureAndZeroWhenFacingAwayOrBehind) {
    // One triangle with vertices at pixels (220, 140), (420, 140), (220, 340) at t = (0, 0, 80).
    zecMesh3D mesh(3, 1, zecMesh3D::FACE_NORMALS);
    mesh.setVertex(0, -10, -10, 0), mesh.setVertex(1, 10, -10, 0), mesh.setVertex(2, -10, 10, 0);
    mesh.setTriangle(0, 0, 1, 2);
    struct Case {
        const char* what;
        double normalZ;
        cv::Vec3d t;
        double area;
    } cases[] = {
        {"inside", -1, {0, 0, 80}, 20000},
        // Shifted 300 px left: the part right of x = 0 is a triangle of legs 120.
        {"two vertices outside", -1, {-30, 0, 80}, 7200},
        {"facing away", 1, {0, 0, 80}, 0},
        {"behind", -1, {0, 0, -80}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mesh.setFaceNormal(0, 0, 0, c.normalZ);
        zeDOZ_TrackingView view(picture);
        place(view, cv::Vec3d(0, 0, 0), c.t);
        view.ComputeVisibility(mesh, false);
        ASSERT_EQ(view.TriangleAreas().size(), 1u);
        EXPECT_NEAR(view.TriangleAreas()[0], c.area, 1e-6);
    }
}

TEST_F(TrackingView, ClippingCountsAPointOnTheBorderAsOutside) {
    std::vector<cv::Point2d> scratch;
    // Against its own outline every vertex lies on the border; the area survives.
    std::vector<cv::Point2d> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    zeClipPolygonToRect(square, scratch, 0, 0, 10, 10);
    EXPECT_NEAR(std::fabs(zePolygonArea(square)), 100.0, 1e-9);
    // A triangle touching x = 0 at one vertex: the vertex is outside, so both
    // edges through it are cut there and it comes back twice.
    std::vector<cv::Point2d> triangle = {{0, 5}, {8, 1}, {8, 9}, {0, 5}};
    zeClipPolygonToRect(triangle, scratch, 0, 0, 20, 20);
    EXPECT_EQ(triangle.size(), 5u);
    EXPECT_NEAR(std::fabs(zePolygonArea(triangle)), 32.0, 1e-9);
    // Wholly outside: nothing left.
    std::vector<cv::Point2d> outside = {{30, 30}, {40, 30}, {40, 40}, {30, 30}};
    zeClipPolygonToRect(outside, scratch, 0, 0, 20, 20);
    EXPECT_TRUE(outside.empty());
}

TEST_F(TrackingView, ExclusionPolygonsAreBlackOnlyWhenAskedFor) {
    zecKeyframeDefinition definition;
    definition.SetImage(cv::Mat(100, 120, CV_8UC1, cv::Scalar(200)));
    definition.SetCameraParameters(camera640());
    const int32_t first[] = {10, 10, 40, 10, 40, 40, 10, 40};
    const int32_t second[] = {60, 60, 100, 60, 80, 90};
    ASSERT_TRUE(definition.AddExclusionContour(first, 4));
    ASSERT_TRUE(definition.AddExclusionContour(second, 3));
    for (bool use : {false, true}) {
        definition.UseExclusionAreasForTracking = use;
        zeDOZ_TrackingView view(definition);
        const cv::Mat& p = view.Picture();
        ASSERT_EQ(p.size(), cv::Size(120, 100));
        EXPECT_EQ(p.at<uint8_t>(25, 25), use ? 0 : 200);
        EXPECT_EQ(p.at<uint8_t>(70, 80), use ? 0 : 200);
        EXPECT_EQ(p.at<uint8_t>(5, 5), 200);
        EXPECT_EQ(p.at<uint8_t>(95, 115), 200);
        EXPECT_EQ(view.Rect()[2], 120);
        EXPECT_EQ(view.Corners()[2], cv::Point2d(120, 100));
    }
}

TEST_F(TrackingView, DefinitionGoesBackAsItCame) {
    zecKeyframeDefinition definition;
    definition.SetImage(picture);
    definition.SetCameraParameters(camera640());
    definition.Name = L"front";
    definition.Active = false;
    cv::Matx33d R;
    cv::Rodrigues(cv::Vec3d(0.2, -0.1, 0.3), R);
    definition.SetRotation(R.val);
    const double t[3] = {1.5, -2, 75};
    definition.SetTranslation(t);
    zeDOZ_TrackingView view(definition);
    EXPECT_FALSE(view.IsActive());
    EXPECT_EQ(view.Name(), L"front");
    zecKeyframeDefinition stored;
    view.StoreInDefinition(stored);
    EXPECT_FALSE(stored.Differs(definition));

    // Reloaded from another definition, the view takes all of it.
    zeDOZ_TrackingView other(32, 24);
    other.Reload(definition);
    zecKeyframeDefinition again;
    other.StoreInDefinition(again);
    EXPECT_FALSE(again.Differs(definition));
    EXPECT_EQ(other.Rect()[2], 640);
    EXPECT_EQ(other.Mask()->GetMask().size(), cv::Size(640, 480));
}

TEST_F(TrackingView, FacingPointsAreCopiedUnlessPerpendicularAt90Degrees) {
    zecDOZ_FeaturePointList source;
    const double normals[][3] = {{0, 0, 1}, {0, 0, -1}, {0, 0.5, 0.866}, {1, 0, 0}, {0, 0, 1}};
    const bool valid[] = {true, true, true, true, false};
    for (int i = 0; i < 5; ++i) {
        source[i].valid = valid[i];
        source[i].x = i;
        for (int k = 0; k < 3; ++k) source[i].planeNormal[k] = normals[i][k];
    }
    source.SetCount(5);
    const double direction[3] = {0, 0, 1};
    struct Case {
        double angle;
        std::vector<double> xs;
    } cases[] = {{90, {0, 1, 2}}, {45, {0, 1, 2}}, {10, {0, 1}}};
    for (const Case& c : cases) {
        zeDOZ_TrackingView view(picture);
        view.AddFacingPoints(source, c.angle, direction);
        ASSERT_EQ(view.Points().Count(), int32_t(c.xs.size())) << c.angle;
        for (size_t i = 0; i < c.xs.size(); ++i) EXPECT_EQ(view.Points()[int32_t(i)].x, c.xs[i]);
    }
}

TEST_F(TrackingView, BuildKeepsThePointsOnTheModelWithTheirModelPointsAndPlanes) {
    zecTrackingContext context;
    context.GetPreProcessingConfig()->ProcessingWidth = 640;
    context.GetPreProcessingConfig()->ProcessingHeight = 480;
    const int32_t target = context.GetMultiTargetConfig()->AddTarget(new zecTargetConfig());
    zecDOZ_HarrisDetector detector;
    detector.Configure(context, target);
    // A plane covering pixels 160 to 480 and 120 to 360 of a fronto-parallel view.
    auto mesh = createPlaneMesh(32, 24, 2, 2);
    zeDOZ_TrackingView view(picture);
    place(view, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 80));

    // Normals alone: a point off the model is marked, one on it gets the plane.
    zecDOZ_FeaturePointList& points = view.Points();
    points[0].ResetDetection(100, 100);
    points[1].ResetDetection(300, 200);
    points.SetCount(2);
    view.AssignNormals(*mesh, nullptr, false, false);
    EXPECT_EQ(points[0].planeNormal[0], kNoPlaneNormal);
    EXPECT_NEAR(std::fabs(points[1].planeNormal[2]), 1.0, 1e-12);
    EXPECT_NEAR(points[1].planeConstant, 0.0, 1e-12);
    EXPECT_NEAR(points[1].X, -2.0, 1e-9);
    EXPECT_NEAR(points[1].Y, -4.0, 1e-9);

    ASSERT_TRUE(view.Build(detector, *mesh, nullptr, cv::Mat(), false, false));
    ASSERT_GT(points.Count(), 20);
    for (int32_t i = 0; i < points.Count(); ++i) {
        const zecDOZ_FeaturePoint& p = points[i];
        ASSERT_TRUE(p.valid);
        EXPECT_TRUE(p.x >= 160 && p.x <= 480 && p.y >= 120 && p.y <= 360) << p.x << ", " << p.y;
        EXPECT_NEAR(p.X, (p.x - 320) / 10, 1e-9);
        EXPECT_NEAR(p.Y, (p.y - 240) / 10, 1e-9);
    }
    EXPECT_EQ(view.TriangleAreas().size(), 8u);
}

// A plane filling a ninth of the picture, before a detector whose grid of 4 x 4 cells
// shares its maximum out: the grid lies over the plane's rectangle, so the plane gets
// the whole maximum (over the whole picture it got the few cells it covers), and a
// bound below it holds without changing the detector's own.
TEST_F(TrackingView, DetectionSpreadsTheDetectorsPointsOverTheModelsRectangle) {
    zecTrackingContext context;
    context.GetPreProcessingConfig()->ProcessingWidth = 640;
    context.GetPreProcessingConfig()->ProcessingHeight = 480;
    const int32_t target = context.GetMultiTargetConfig()->AddTarget(new zecTargetConfig());
    zecInterestPointsConfig& settings = *context.GetMultiTargetConfig()->GetTarget(target)->GetInterestPointsConfig();
    settings.InterestPointsMaxNumber = 320;
    settings.Steps = 4;
    zecDOZ_HarrisDetector detector;
    detector.Configure(context, target);
    // Pixels 266.7 to 373.3 and 200 to 280 of a fronto-parallel view: points within a
    // pixel of that (their corners refined within one).
    auto mesh = createPlaneMesh(32, 24, 2, 2);
    zeDOZ_TrackingView view(picture);
    place(view, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 240));

    const zecDOZ_FeaturePointList& points = view.Points();
    ASSERT_GT(view.DetectFeatures(detector, *mesh, nullptr, cv::Mat(), false, false), 280);
    for (int32_t i = 0; i < points.Count(); ++i)
        ASSERT_TRUE(points[i].x >= 265 && points[i].x <= 375 && points[i].y >= 199 && points[i].y <= 281)
            << points[i].x << ", " << points[i].y;
    EXPECT_LE(view.DetectFeatures(detector, *mesh, nullptr, cv::Mat(), false, false, 160), 160);
    EXPECT_GT(points.Count(), 140);
    EXPECT_EQ(detector.GetMaximum(), 320);
}

TEST_F(TrackingView, MaskToModelBlacksOutAllButTheModelsClampedRectangle) {
    auto mesh = createPlaneMesh(32, 24, 1, 1);
    struct Case {
        cv::Vec3d t;
        cv::Rect kept;  // inclusive of x1, y1
    } cases[] = {
        {{0, 0, 80}, cv::Rect(160, 120, 321, 241)},
        // Beyond the right border: kept up to the last column.
        {{30, 0, 80}, cv::Rect(460, 120, 180, 241)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t[0]);
        zeDOZ_TrackingView view(picture);
        place(view, cv::Vec3d(0, 0, 0), c.t);
        const cv::Mat before = view.Picture().clone();
        ASSERT_TRUE(view.MaskToModel(*mesh));
        cv::Mat expected(before.size(), CV_8UC1, cv::Scalar(0));
        before(c.kept).copyTo(expected(c.kept));
        EXPECT_EQ(cv::countNonZero(view.Picture() != expected), 0);
    }
    zeDOZ_TrackingView empty;
    EXPECT_FALSE(empty.MaskToModel(*mesh)) << "no picture";
    zeDOZ_TrackingView view(picture);
    EXPECT_FALSE(view.MaskToModel(zecMesh3D())) << "no model";
    EXPECT_EQ(cv::countNonZero(view.Picture() != picture), 0);
}

double g_now = 0.0;

TEST_F(TrackingView, OptionalPoseAlternatesLiveAndHeldUntilSwitchedOff) {
    zeDOZ_OptionalPose::SetClock([] { return g_now; });
    zeDOZ_OptionalPose frozen;
    frozen.Update();
    pymProjectivePose live;
    live.SetTranslation(1, 2, 3);
    // Held for the first 10 s, then live for 10 s, then a copy of the live pose for 1 s.
    EXPECT_EQ(&frozen.Select(live), frozen.Held());
    g_now = 10.0;
    EXPECT_EQ(&frozen.Select(live), &live);
    g_now = 19.9;
    EXPECT_EQ(&frozen.Select(live), &live);
    g_now = 20.0;
    const pymProjectivePose& held = frozen.Select(live);
    EXPECT_EQ(&held, frozen.Held());
    EXPECT_EQ(held.Translation()[2], 3.0);
    g_now = 21.0;
    EXPECT_EQ(&frozen.Select(live), &live);

    setOptionalPoseDisabled();
    frozen.Update();
    EXPECT_EQ(frozen.Held(), nullptr);
    g_now = 40.0;
    EXPECT_EQ(&frozen.Select(live), &live);
    zeDOZ_OptionalPose::SetClock(nullptr);
}

}  // namespace
}  // namespace ZE
