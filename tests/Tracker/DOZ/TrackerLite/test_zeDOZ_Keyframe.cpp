/*
 * Builds keyframes from pictures with known cameras and checks what comes out: the image pyramid,
 * the detected points, their places on a mesh, their quadrants and the cell grid over them. Most
 * expectations come from geometry, with a flat target at Z = 0 seen square-on from distance 1, so
 * pixels convert to model units by the focal length. Other tests build a second keyframe by
 * another route, through a voxel tree or from a shifted view, and require the same model points.
 * The last ones fill the point set by hand and run the picking or quadrant step alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "Tracker/DOZ/Config/zeKeyframeDefinition.h"
#include "Tracker/DOZ/Config/zeTargetModels.h"
#include "Tracker/DOZ/TrackerLite/pymHarrisDetector.h"
#include "Tracker/DOZ/TrackerLite/zeDOZ_Keyframe.h"
#include "Tracker/zeVisionTestImages.h"
#include "Coeur/Geometry/zeVoxelOBBTree.h"

namespace ZE {
namespace {

// A flat 0.4 x 0.3 target filling a 320 x 240 textured picture, built once.
class KeyframeOfTexture : public ::testing::Test {
protected:
    // The plane has the picture's 4:3 shape, so it fills the view exactly. The focal length
    // becomes 320 / 0.4 = 800 pixels, and one pixel covers 1 / 800 of a unit on the plane.
    static constexpr double kPlaneWidth = 0.4, kPlaneHeight = 0.3;
    static constexpr int32_t kWantedCells = 40;

    void SetUp() override {
        picture = test::blocksImage(cv::Size(320, 240), 11);
        plane = createPlaneMesh(kPlaneWidth, kPlaneHeight, 1, 1);
        keyframe = std::make_unique<zeDOZ_Keyframe>(picture, kPlaneWidth, kPlaneHeight, kWantedCells);
        // A fatal failure in SetUp keeps the test body from running, so the tests may use the
        // built points and grid without checking the build again.
        ASSERT_TRUE(keyframe->Build(plane.get(), nullptr, true, true));
    }

    cv::Mat picture;
    std::unique_ptr<zecMesh3D> plane;
    std::unique_ptr<zeDOZ_Keyframe> keyframe;
};

TEST_F(KeyframeOfTexture, PyramidHoldsThePictureAndTwoHalvedLevels) {
    // The count leaves out the full-size picture: 2 means that levels 0, 1 and 2 exist.
    EXPECT_EQ(keyframe->GetPyramid().GetLevelCount(), 2);
    EXPECT_EQ(cv::norm(keyframe->GetLevelImage(0), picture, cv::NORM_INF), 0.0);
    EXPECT_EQ(keyframe->GetLevelImage(1).size(), cv::Size(160, 120));
    EXPECT_EQ(keyframe->GetLevelImage(2).size(), cv::Size(80, 60));
    // The detection leaves the level-0 picture whole.
    EXPECT_EQ(keyframe->GetLevelImage(0).size(), picture.size());
}

TEST_F(KeyframeOfTexture, PointsLieOnThePlaneUnderTheirImagePositions) {
    const pymMatchObservationSet& points = keyframe->GetPoints();
    ASSERT_GT(points.Count(), 20);
    const pymProjectivePose& pose = keyframe->GetPose();
    for (int32_t i = 0; i < points.Count(); ++i) {
        const pymMatchObservation& p = points[i];
        SCOPED_TRACE(i);
        EXPECT_NEAR(p.Z, 0.0, 1e-9);
        EXPECT_LE(std::fabs(p.X), kPlaneWidth / 2 + 1e-9);
        EXPECT_LE(std::fabs(p.Y), kPlaneHeight / 2 + 1e-9);
        double u, v;
        // This is the round trip: picking went from pixel to plane, and projecting the plane point
        // must lead back to the detected pixel.
        pose.Project(u, v, p.X, p.Y, p.Z);
        EXPECT_NEAR(u, p.u, 1e-6);
        EXPECT_NEAR(v, p.v, 1e-6);
        EXPECT_NEAR(p.planeNormal[2], 1.0, 1e-12);
        EXPECT_NEAR(p.planeDistance, 0.0, 1e-12);
        // Image y runs down, the plane's Y up.
        EXPECT_EQ(p.Y > 0, p.v < 120);
        // A point on the X axis's positive half keeps the quadrant it had.
        const int32_t expected = p.X < 0 ? (p.Y < 0 ? 0 : 1) : p.Y > 0 ? 2 : p.Y < 0 ? 3 : -1;
        EXPECT_EQ(p.quadrant, expected);
    }
}

// A mesh of 40 triangles is picked through its voxel tree: the same points.
TEST_F(KeyframeOfTexture, TreePickingAgreesWithRayCasting) {
    auto tiled = createPlaneMesh(kPlaneWidth, kPlaneHeight, 5, 4);
    std::unique_ptr<zecVoxelOBBTreeMesh> tree(LoadOrCreateVoxelOBBTreeMesh(nullptr, tiled.get(), 4));
    // Taking the pose from the fixture's keyframe gives both the same camera, and the same picture
    // gives the same detections in the same order. That is why points can be compared by index.
    zeDOZ_Keyframe viaTree(picture, keyframe->GetPose(), kWantedCells);
    ASSERT_TRUE(viaTree.Build(tiled.get(), tree.get(), true, true));
    const pymMatchObservationSet& a = keyframe->GetPoints();
    const pymMatchObservationSet& b = viaTree.GetPoints();
    ASSERT_EQ(b.Count(), a.Count());
    for (int32_t i = 0; i < a.Count(); ++i) {
        EXPECT_NEAR(b[i].X, a[i].X, 1e-9) << i;
        EXPECT_NEAR(b[i].Y, a[i].Y, 1e-9) << i;
        EXPECT_NEAR(b[i].Z, 0.0, 1e-9) << i;
    }
}

TEST_F(KeyframeOfTexture, GridReachesTheWantedCellsBestFirst) {
    const zecCellGrid* grid = keyframe->GetGrid();
    ASSERT_NE(grid, nullptr);
    // 40 cells at 4:3: sqrt(53.3) = 7.3 gives 7 columns and 5 rows at first.
    EXPECT_GE(grid->GetColumns(), 7);
    EXPECT_GE(grid->GetRows(), 5);
    EXPECT_GE(grid->GetNonEmptyCellCount(), kWantedCells);
    for (int32_t c = 0; c < grid->GetColumns(); ++c)
        for (int32_t r = 0; r < grid->GetRows(); ++r)
            for (int32_t k = 1; k < grid->GetCount(c, r); ++k)
                EXPECT_GE(grid->GetPoint(c, r, k - 1)->response, grid->GetPoint(c, r, k)->response);

    // Changing the wanted number lays the grid out anew from the existing points, with no second
    // Build. The grid is therefore fetched again before it is looked at.
    keyframe->SetWantedCells(100);
    EXPECT_EQ(keyframe->GetWantedCells(), 100);
    // 100 cells at 4:3: (int)(11.547 + 0.5) = 12 columns, (int)(8.66 + 0.5) = 9 rows at first.
    // It grows a column, then a row, until 100 cells are filled or 50 growths were made.
    const zecCellGrid* grown = keyframe->GetGrid();
    const int32_t growths = grown->GetColumns() - 12 + grown->GetRows() - 9;
    EXPECT_GE(grown->GetRows() - 9, 0);
    // Columns grow first, so they get the odd growth: three growths mean two more columns and one
    // more row, (3 + 1) / 2 = 2.
    EXPECT_EQ(grown->GetColumns() - 12, (growths + 1) / 2);
    EXPECT_TRUE(grown->GetNonEmptyCellCount() >= 100 ? growths <= 50 : growths == 50) << growths;
}

// The same texture seen 8 px right and 5 px down: a keyframe built on that
// view with its pose moved by the same amount gives the same model points.
TEST_F(KeyframeOfTexture, ShiftedViewUnderShiftedPoseMatchesThePoints) {
    const int dx = 8, dy = 5;
    cv::Mat shifted(picture.size(), picture.type(), cv::Scalar(0));
    // The content moves right and down; the first 8 columns and 5 rows stay black, and the same
    // amount is lost at the right and bottom edges.
    picture(cv::Rect(0, 0, picture.cols - dx, picture.rows - dy)).copyTo(shifted(cv::Rect(dx, dy, picture.cols - dx, picture.rows - dy)));
    // A copy is moved, so the fixture's own pose stays as it was built.
    pymProjectivePose pose(keyframe->GetPose());
    const double* t = pose.Translation();
    // Image x follows X, image y follows -Y at distance 1.
    pose.SetTranslation(t[0] + dx / pose.Fx(), t[1] + dy / pose.Fy(), t[2]);
    zeDOZ_Keyframe moved(shifted, pose, kWantedCells);
    ASSERT_TRUE(moved.Build(plane.get(), nullptr, true, true));

    int matched = 0;
    const pymMatchObservationSet& a = keyframe->GetPoints();
    const pymMatchObservationSet& b = moved.GetPoints();
    for (int32_t i = 0; i < a.Count(); ++i) {
        // Points beyond u = 304 or v = 227 are left out: once shifted they would lie outside the
        // picture or within 8 pixels of its edge.
        if (a[i].u > picture.cols - dx - 8 || a[i].v > picture.rows - dy - 8) continue;
        for (int32_t j = 0; j < b.Count(); ++j) {
            // Exact comparison is possible because the shift is a whole number of pixels.
            if (b[j].u == a[i].u + dx && b[j].v == a[i].v + dy) {
                EXPECT_NEAR(b[j].X, a[i].X, 1e-9);
                EXPECT_NEAR(b[j].Y, a[i].Y, 1e-9);
                // Close to Y = 0 a rounding difference can flip the sign, and with it the
                // quadrant, so such points are compared by position alone.
                if (std::fabs(a[i].Y) > 1e-9) {
                    EXPECT_EQ(b[j].quadrant, a[i].quadrant);
                }
                ++matched;
            }
        }
    }
    // Not all points need a partner, since the black strips and lost edges change what is detected
    // near them. The lower limit keeps the test from passing when nothing matched.
    EXPECT_GT(matched, a.Count() / 2);
}

TEST(Keyframe, FrontoParallelCameraAndPlaneMesh) {
    struct Case {
        double planeWidth, planeHeight;
        bool planeMesh;
        double meshHeight;
    };
    // The picture's shape asks for a height of 0.4 * 480 / 640 = 0.3. A given height of 0.29 is
    // close enough to need no mesh, whereas 0.4 and 0.2 make the keyframe create its own plane,
    // 0.3 high in both cases.
    for (const Case& c : {Case{0.4, 0.3, false, 0.0}, Case{0.4, 0.4, true, 0.3}, Case{0.4, 0.29, false, 0.0},
                          Case{0.4, 0.2, true, 0.3}}) {
        SCOPED_TRACE(c.planeHeight);
        zeDOZ_Keyframe keyframe(cv::Mat(480, 640, CV_8UC1, cv::Scalar(0)), c.planeWidth, c.planeHeight, 35);
        const pymProjectivePose& pose = keyframe.GetPose();
        // The focal length comes from the width alone, 640 / 0.4 = 1600, and is the same for both
        // axes whatever height was given.
        EXPECT_DOUBLE_EQ(pose.Fx(), 1600.0);
        EXPECT_DOUBLE_EQ(pose.Fy(), 1600.0);
        EXPECT_DOUBLE_EQ(pose.Cx(), 320.0);
        EXPECT_DOUBLE_EQ(pose.Cy(), 240.0);
        double u, v;
        // The plane's upper right corner must land on the picture's: 320 + 1600 * 0.2 = 640 and
        // 240 - 1600 * 0.15 = 0.
        pose.Project(u, v, 0.2, 0.15, 0.0);
        EXPECT_NEAR(u, 640.0, 1e-9);
        EXPECT_NEAR(v, 0.0, 1e-9);
        EXPECT_NEAR(pose.CameraCentre()[2], -1.0, 1e-12);
        ASSERT_EQ(keyframe.GetPlaneMesh() != nullptr, c.planeMesh);
        if (c.planeMesh) {
            double minimum[3], maximum[3];
            GetModelBounds(*keyframe.GetPlaneMesh(), minimum, maximum);
            EXPECT_NEAR(maximum[0] - minimum[0], 0.4, 1e-6);
            EXPECT_NEAR(maximum[1] - minimum[1], c.meshHeight, 1e-6);
        }
        const double* r = keyframe.GetRectangle();
        EXPECT_EQ((std::array<double, 4>{r[0], r[1], r[2], r[3]}), (std::array<double, 4>{0, 0, 640, 480}));
        const double* k = keyframe.GetCorners();
        // Corners are x, y pairs that start at the top left and go clockwise as seen in the image.
        EXPECT_EQ((std::array<double, 8>{k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7]}),
                  (std::array<double, 8>{0, 0, 640, 0, 640, 480, 0, 480}));
        EXPECT_EQ(keyframe.GetWantedCells(), 35);
        EXPECT_TRUE(keyframe.IsActive());
        EXPECT_FALSE(keyframe.IsInUse());
        EXPECT_EQ(keyframe.GetGrid(), nullptr);
    }
}

TEST(Keyframe, DefinitionGivesNameCameraPoseMaskAndIdsKeepIncreasing) {
    zecKeyframeDefinition definition;
    definition.Name = L"front";
    definition.SetImage(test::discsImage(cv::Size(160, 120), 3));
    cv::Mat mask(120, 160, CV_8UC1, cv::Scalar(255));
    mask(cv::Rect(0, 0, 80, 120)).setTo(0);
    // The definition's second image becomes the keyframe's mask; here the left half, columns 0 to
    // 79, is closed.
    definition.SetSecondImage(mask);
    definition.Active = false;
    definition.TrackedPointNumber = 12;
    definition.camera.width = 160;
    definition.camera.height = 120;
    definition.camera.px = 80;
    definition.camera.py = 60;
    definition.camera.fx = definition.camera.fy = 200;
    const double translation[3] = {0.1, 0.0, 2.0};
    definition.SetTranslation(translation);

    zeDOZ_Keyframe first(definition);
    zeDOZ_Keyframe second(cv::Mat(120, 160, CV_8UC1, cv::Scalar(7)), first.GetPose(), 5, 10);
    EXPECT_EQ(first.GetName(), L"front");
    EXPECT_FALSE(first.IsActive());
    EXPECT_EQ(first.GetWantedCells(), 12);
    EXPECT_EQ(cv::norm(first.GetMask().GetMask(), mask, cv::NORM_INF), 0.0);
    // The camera centre is the negated translation when there is no rotation, so (0.1, 0, 2) puts
    // it at x = -0.1, z = -2.
    EXPECT_NEAR(first.GetPose().CameraCentre()[0], -0.1, 1e-12);
    EXPECT_NEAR(first.GetPose().CameraCentre()[2], -2.0, 1e-12);
    EXPECT_DOUBLE_EQ(second.GetPose().Fx(), 200.0);
    EXPECT_NEAR(second.GetPose().CameraCentre()[2], -2.0, 1e-12);
    EXPECT_EQ(second.GetPoints().Capacity(), 10);
    EXPECT_TRUE(second.IsActive());
    // This holds only while no other keyframe is constructed between first and second.
    EXPECT_EQ(second.GetId(), first.GetId() + 1);

    // Points are searched only where the mask lets them, inside the model's
    // rectangle: 0.8 wide at distance 2 shifted by 0.1 covers columns 50 to 130.
    auto model = createPlaneMesh(0.8, 1.2, 1, 1);
    pymHarrisDetector detector;
    ASSERT_TRUE(first.BuildWithDetector(detector, model.get(), nullptr, true, false));
    // With the last argument false, the build succeeds and leaves no grid.
    EXPECT_EQ(first.GetGrid(), nullptr);
    const int32_t found = first.GetPoints().Count();
    for (int32_t i = 0; i < found; ++i) {
        EXPECT_GE(first.GetPoints()[i].u, 80.0);
        EXPECT_LE(first.GetPoints()[i].u, 130.0);
    }
    // The given detector's settings are the ones used.
    detector.SetQuality(0.5);
    ASSERT_TRUE(first.BuildWithDetector(detector, model.get(), nullptr, true, false));
    // A higher quality threshold must leave fewer points, which also shows that a rebuild replaces
    // the earlier points rather than adding to them. Being strict, the comparison fails too if the
    // first search found nothing, a case the loop above would let through.
    EXPECT_LT(first.GetPoints().Count(), found);
}

TEST(Keyframe, BuildFailsWithoutPointsAndDropsPointsOffTheMesh) {
    auto plane = createPlaneMesh(0.4, 0.3, 1, 1);
    // A uniform picture has no corners, so the detection comes back empty and Build reports
    // failure.
    zeDOZ_Keyframe flat(cv::Mat(240, 320, CV_8UC1, cv::Scalar(90)), 0.4, 0.3, 20);
    EXPECT_FALSE(flat.Build(plane.get(), nullptr, true, true));
    EXPECT_EQ(flat.GetGrid(), nullptr);

    // Points at the picture's corners miss a plane that covers only its centre;
    // a level-2 point is taken to full resolution before picking.
    zeDOZ_Keyframe keyframe(test::noiseImage(cv::Size(320, 240), 4), 0.4, 0.3, 20);
    // At 800 pixels per unit the mesh spans 40 pixels either side of (160, 120), that is columns
    // 120 to 200 and rows 80 to 160.
    auto centre = createPlaneMesh(0.1, 0.1, 1, 1);
    pymMatchObservationSet& points = keyframe.GetPoints();
    points.AddPoint(2, 2);
    // The level acts as a factor here, not as a pyramid index: 80 * 2.0 = 160 and 60 * 2.0 = 120.
    points.AddPoint(80, 60).level = 2.0;  // (160, 120): the centre
    points.AddPoint(318, 238);
    points.AddPoint(2, 238);
    keyframe.AssignModelPoints(centre.get(), nullptr, true);
    ASSERT_EQ(points.Count(), 1);
    // Scaling is done for the picking alone; the stored position stays in the pixels of its level.
    EXPECT_EQ(points[0].u, 80.0);
    EXPECT_NEAR(points[0].X, 0.0, 1e-12);
    EXPECT_NEAR(points[0].Y, 0.0, 1e-12);

    points.AddPoint(2, 2);
    keyframe.AssignModelPoints(centre.get(), nullptr, false);
    EXPECT_EQ(points.Count(), 1);
    // Points that already have a model position are picked again on a new call. Now at (0, 120) in
    // full resolution, this one misses the mesh and is dropped.
    points[0].u = 0;
    keyframe.AssignModelPoints(centre.get(), nullptr, false);
    EXPECT_EQ(points.Count(), 0);
}

TEST(Keyframe, QuadrantsFromTheModelPointSigns) {
    zeDOZ_Keyframe keyframe(cv::Mat(30, 40, CV_8UC1, cv::Scalar(0)), 0.4, 0.3, 4);
    struct Case {
        double X, Y;
        int32_t before, after;
    };
    // Zeros decide the borders: X = 0 counts as the right side, and Y = 0 with X < 0 goes to
    // quadrant 1. The last three cases lie on the axis with X at 0 or more, and must keep the
    // value they had, be it 2, 1 or -1.
    const Case cases[] = {{-1, -1, -1, 0}, {-1, 0, -1, 1}, {-1, 2, -1, 1}, {1, 2, -1, 2}, {0, 2, -1, 2},
                          {1, -1, -1, 3}, {0, -1, -1, 3}, {0, 0, 2, 2}, {1, 0, 1, 1}, {0, 0, -1, -1}};
    pymMatchObservationSet& points = keyframe.GetPoints();
    for (const Case& c : cases) points.AddPoint3D(0, 0, c.X, c.Y, 0).quadrant = c.before;
    keyframe.AssignQuadrants();
    for (int32_t i = 0; i < points.Count(); ++i) EXPECT_EQ(points[i].quadrant, cases[i].after) << i;
}

}  // namespace
}  // namespace ZE
