/*
 * Checks the warping of image patches from one view into another against pictures of the second
 * view itself. One group of tests renders a textured plane from two camera poses, warps patches
 * around known plane points out of the keyframe image, and scores them with test::zncc against the
 * same spot in the current frame. A second group uses a camera that only turns, where patches go
 * from a first view through a roll-free reference into a second view. Other tests feed plain
 * numbers to the rules for fitting, face culling, failure and configuration. The patch corner used
 * for each cut comes from the same rounding as the warper's.
 */
#include <gtest/gtest.h>

#include <vector>

#include <opencv2/imgproc.hpp>

#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/TrackerLite/pymPatchWarper.h"
#include "Tracker/DOZ/TrackerLite/zeKfRenderPlaneCPU.h"
#include "Tracker/ImageProcessing/zeImagePyramid.h"
#include "zeWarpTestScene.h"

namespace ZE {
namespace {

using test::kPlaneHeight;
using test::kPlaneWidth;

// The plane picture as a camera sees it.
cv::Mat view(const pymProjectivePose& pose) {
    zecKfRenderPlaneCPU renderer;
    renderer.SetInputFrontalImage(test::planePicture(), kPlaneWidth, kPlaneHeight);
    renderer.SetOutputSize(320, 240);
    renderer.SetCameraAndPose(pose);
    EXPECT_TRUE(renderer.Render(true));
    // The clone gives the result pixels of its own, independent of the renderer that is destroyed
    // on return.
    return renderer.GetRenderImage().clone();
}

// Keyframe points on the plane z = 0 (normal towards the cameras), at level 1.
void addPlanePoints(pymMatchObservationSet& points) {
    // Five rows of seven make 35 points, four units apart. The image position stays at 0, 0,
    // because the tests work out positions by projecting X, Y and Z.
    for (double Y = -8; Y <= 8; Y += 4) {
        for (double X = -12; X <= 12; X += 4) {
            pymMatchObservation& o = points.AddPoint3D(0, 0, X, Y, 0.0);
            o.planeNormal[0] = 0;
            o.planeNormal[1] = 0;
            o.planeNormal[2] = -1;
            // Planes follow n·X + d = 0 throughout these tests, so a plane through the origin has
            // distance 0.
            o.planeDistance = 0;
        }
    }
}

class PatchWarper : public ::testing::Test {
protected:
    const pymProjectivePose keyframePose = test::planeCamera(0.1, -0.1, 0.0, {0, 0, 38});
    const pymProjectivePose currentPose = test::planeCamera(-0.35, 0.4, 0.3, {1.5, -1.0, 44});
    // Members are initialised in order of declaration, so both poses must stay above the two
    // images rendered from them.
    const cv::Mat keyframeImage = view(keyframePose);
    const cv::Mat frame = view(currentPose);
    pymPatchWarper warper;
};

TEST_F(PatchWarper, ModelPatchesShowWhatTheSecondViewShows) {
    for (const bool onePlane : {false, true}) {
        SCOPED_TRACE(onePlane ? "one plane" : "a plane per point");
        pymMatchObservationSet keyframePoints, warped;
        addPlanePoints(keyframePoints);
        // A used record is passed over, which leaves 34 of the 35 points and shifts the results:
        // output i belongs to input i + 1.
        keyframePoints[0].used = true;  // taken already
        const zecImagePyramid pyramid(keyframeImage, 2);
        ASSERT_TRUE(warper.WarpModelPatches(currentPose, keyframePose, keyframePoints, warped, pyramid, nullptr, 11,
                                            onePlane, 0));
        ASSERT_EQ(warped.Count(), keyframePoints.Count() - 1);
        for (int32_t i = 0; i < warped.Count(); ++i) {
            const pymMatchObservation& o = warped[i];
            const pymMatchObservation& model = keyframePoints[i + 1];
            EXPECT_EQ(o.model, &model);
            EXPECT_EQ(o.source, nullptr);
            double u, v;
            currentPose.Project(u, v, model.X, model.Y, model.Z);
            EXPECT_DOUBLE_EQ(o.u, u);
            EXPECT_DOUBLE_EQ(o.v, v);
            EXPECT_DOUBLE_EQ(o.Z, model.Z);
            cv::Point corner;
            // The assertion has to come before the cut below, since OpenCV throws on a rectangle
            // that leaves the image.
            ASSERT_TRUE(pymPatchWarper::Fits(u, v, 11, 320, 240, corner));
            ASSERT_EQ(o.patches[0].size(), cv::Size(11, 11));
            EXPECT_GT(test::zncc(o.patches[0], frame(cv::Rect(corner, cv::Size(11, 11)))), 0.95) << i;
        }
    }
}

TEST_F(PatchWarper, ListedPatchesAreCopiesAtTheirPredictedPositions) {
    pymMatchObservationSet keyframePoints, warped;
    addPlanePoints(keyframePoints);
    // The list points into the set itself, so it is built after the last point has been added.
    // With a step of 3 it takes records 0, 3, up to 33, twelve in all.
    std::vector<pymMatchObservation*> list;
    for (int32_t i = 0; i < keyframePoints.Count(); i += 3) {
        pymMatchObservation& o = keyframePoints[i];
        // For listed records the caller supplies the predicted position in u2 and v2, and the
        // warped copy takes it over as its own u and v.
        currentPose.Project(o.u2, o.v2, o.X, o.Y, o.Z);
        // Distinct tags from 40 to 73 show that each copy carries the tag of its own record and
        // not of a neighbour.
        o.tag = 40 + i;
        list.push_back(&o);
    }
    ASSERT_TRUE(warper.WarpListedPatches(currentPose, keyframePose, list.data(), int32_t(list.size()), warped,
                                         keyframeImage, nullptr, 15, false, 0));
    ASSERT_EQ(warped.Count(), int32_t(list.size()));
    for (int32_t i = 0; i < warped.Count(); ++i) {
        const pymMatchObservation& o = warped[i];
        EXPECT_EQ(o.model, list[size_t(i)]);
        EXPECT_EQ(o.tag, list[size_t(i)]->tag);
        EXPECT_DOUBLE_EQ(o.u, list[size_t(i)]->u2);
        EXPECT_TRUE(list[size_t(i)]->patches[0].empty());  // the listed record keeps no patch of the copy
        cv::Point corner;
        ASSERT_TRUE(pymPatchWarper::Fits(o.u, o.v, 15, 320, 240, corner));
        EXPECT_GT(test::zncc(o.patches[0], frame(cv::Rect(corner, cv::Size(15, 15)))), 0.95) << i;
    }
}

// For a patch of 8 the corner is int(u - 4 + 0.5), and corner + 8 must stay strictly below the
// image size. At v = 75.9 this gives 72.4, cut to 72, and 72 + 8 = 80 is refused in an image 80
// high.
TEST(PatchWarperRules, APatchFitsWhenItsRoundedCornerLiesInside) {
    const struct {
        double u, v;
        bool fits;
        int x, y;
    } cases[] = {
        {2.3, 50, false, -1, 46},   // x0 = -1.7: -1.2 truncates to -1
        {3.3, 50, true, 0, 46},     // x0 = -0.7: -0.2 truncates to 0
        {95.4, 50, true, 91, 46},   // 91 + 8 < 100
        {96.0, 50, false, 92, 46},  // 92 + 8 = 100
        {50, 3.3, true, 46, 0},
        {50, 74.9, true, 46, 71},   // 71 + 8 < 80
        {50, 75.9, false, 46, 72},
    };
    for (const auto& c : cases) {
        cv::Point corner;
        EXPECT_EQ(pymPatchWarper::Fits(c.u, c.v, 8, 100, 80, corner), c.fits) << c.u << "," << c.v;
        // The corner is written for refused patches too, so callers have to look at the return
        // value and not at the corner.
        EXPECT_EQ(corner, cv::Point(c.x, c.y)) << c.u << "," << c.v;
    }
}

TEST_F(PatchWarper, PointsTurnedAwayGetNoPatchUnlessOnePlaneIsAsked) {
    // The normal turned about y away from facing the camera; cos of the face-cull angle bounds it.
    const struct {
        // Each case stays at least 4.9 degrees away from its limit, so small numeric differences
        // cannot change the outcome.
        double normalAngle, cullAngle;
        bool onePlane;
        bool patched;
    } cases[] = {{0, 89.9, false, true},  {30, 45, false, true}, {60, 45, false, false}, {60, 45, true, true},
                 {85, 89.9, false, true}, {95, 89.9, false, false}, {95, 89.9, true, true}};
    // Source and target are the same camera, so the warp itself is harmless and only the facing
    // test decides whether a patch appears.
    const pymProjectivePose straight = test::planeCamera(0, 0, 0, {0, 0, 40});
    const cv::Mat straightFrame = view(straight);
    const zecImagePyramid pyramid(straightFrame, 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.normalAngle << " degrees, cull " << c.cullAngle);
        // The warper is shared by all cases and keeps its angle between calls, so it is set anew
        // each time.
        warper.SetFaceCullAngle(c.cullAngle);
        pymMatchObservationSet points, warped;
        pymMatchObservation& o = points.AddPoint3D(0, 0, 1, 1, 0);
        const double a = c.normalAngle * CV_PI / 180;
        o.planeNormal[0] = std::sin(a);
        o.planeNormal[2] = -std::cos(a);
        // At 30 degrees the normal is (0.5, 0, -0.866) and the distance -0.5, so the point (1, 1,
        // 0) gives 0.5 - 0.5 = 0.
        o.planeDistance = -o.planeNormal[0];  // through the point (1, 1, 0)
        // Leaving out a point that is turned away is no failure: the call returns true even when
        // the result is empty.
        EXPECT_TRUE(warper.WarpModelPatches(straight, straight, points, warped, pyramid, nullptr, 9, c.onePlane, 0));
        EXPECT_EQ(warped.Count(), c.patched ? 1 : 0);
    }
}

TEST_F(PatchWarper, AFailingWarpEndsAOnePlaneCallAndDropsOnlyItsPointOtherwise) {
    const zecImagePyramid pyramid(keyframeImage, 2);
    for (const bool onePlane : {true, false}) {
        // Both sets are new in each pass, because the first record is altered below.
        pymMatchObservationSet points, warped;
        addPlanePoints(points);
        // The first point's plane passes through the keyframe camera.
        const double* centre = keyframePose.CameraCentre();
        points[0].planeNormal[2] = 1;
        // With normal (0, 0, 1) the plane equation at the camera centre reads centre[2] -
        // centre[2] = 0. A homography induced by a plane divides by this distance, so none exists
        // here.
        points[0].planeDistance = -centre[2];
        // With one plane for all, the bad first point costs the whole call: false and no output.
        // With a plane per point the other 34 still arrive and the call succeeds.
        EXPECT_EQ(warper.WarpModelPatches(currentPose, keyframePose, points, warped, pyramid, nullptr, 11, onePlane, 0),
                  !onePlane);
        EXPECT_EQ(warped.Count(), onePlane ? 0 : points.Count() - 1);
    }
}

TEST_F(PatchWarper, PatchesAtAReducedLevelUseThatLevelsImage) {
    pymMatchObservationSet points, warped;
    addPlanePoints(points);
    const zecImagePyramid pyramid(keyframeImage, 2);
    ASSERT_TRUE(warper.WarpModelPatches(currentPose, keyframePose, points, warped, pyramid, nullptr, 7, false, 1));
    // Not all 35 points have to survive at the smaller size, but the loop below must have enough
    // of them to mean something.
    ASSERT_GT(warped.Count(), 20);
    cv::Mat half;
    cv::pyrDown(frame, half);
    for (int32_t i = 0; i < warped.Count(); ++i) {
        const pymMatchObservation& o = warped[i];
        // The level is stored as a scale, 2.0 for index 1, while the patch goes into slot 1 and
        // slot 0 stays empty. The position is in pixels of the 160 x 120 image.
        EXPECT_DOUBLE_EQ(o.level, 2.0);
        EXPECT_TRUE(o.patches[0].empty());
        cv::Point corner;
        ASSERT_TRUE(pymPatchWarper::Fits(o.u, o.v, 7, 160, 120, corner));
        // The limit is lower than at full size: a warp of a reduced image and a reduction of a
        // full view filter the pixels in a different order.
        EXPECT_GT(test::zncc(o.patches[1], half(cv::Rect(corner, cv::Size(7, 7)))), 0.9) << i;
    }
}

TEST(PatchWarperConfig, TakesTheTargetTrackingKeys) {
    zecTrackingContext context;
    auto* target = new zecTargetConfig();
    zecTargetTrackingConfig& config = *target->GetTargetTrackingConfig();
    config.FaceCullAngle = 70.0;
    config.PlaneWidth = 21.0;
    config.PlaneHeight = 29.7;
    config.UseBilinearReprojection = false;
    pymPatchWarper warper;
    // The keys must be set before this call, which is where the warper takes them over. Width and
    // height differ, so a swap would show.
    warper.Configure(context, context.GetMultiTargetConfig()->AddTarget(target));
    EXPECT_DOUBLE_EQ(warper.GetFaceCullAngle(), 70.0);
    EXPECT_DOUBLE_EQ(warper.GetPlaneWidth(), 21.0);
    EXPECT_DOUBLE_EQ(warper.GetPlaneHeight(), 29.7);
}

// Views of a camera that only turns, cut from a wide picture of the scene
// around it (its own camera: 640 x 480, focal 300, no rotation).
class TurningCamera : public ::testing::Test {
protected:
    pymProjectivePose turned(double ax, double ay, double az) const {
        pymProjectivePose pose;
        pose.SetCameraParameters(test::camera320());
        zeMatrix3d R;
        eulerAnglesToRotationMatrix(R, ax, ay, az);
        // With no translation, depth has no influence on the picture, which is why a flat image
        // can stand for the whole scene.
        const double t[3] = {0, 0, 0};
        pose.SetRotationTranslation(R, t);
        return pose;
    }
    cv::Mat frame(const pymProjectivePose& pose) const {
        // Read from the right, the product turns a pixel of the wide picture into a ray, rotates
        // it into the camera and projects it. Without rotation (320, 240) becomes the ray (0, 0,
        // 1) and lands on (160, 120). K has to describe the same camera as test::camera320().
        const cv::Matx33d K(300, 0, 160, 0, 300, 120, 0, 0, 1), Kw(300, 0, 320, 0, 300, 240, 0, 0, 1);
        cv::Mat out;
        cv::warpPerspective(world, out, K * cv::Matx33d(pose.Rotation()) * Kw.inv(), cv::Size(320, 240));
        return out;
    }
    const cv::Mat world = test::flowTexture(cv::Size(640, 480), 11);
    pymPatchWarper warper;
};

TEST_F(TurningCamera, MapPatchesAreStoredRollFreeAndWarpedIntoTheCurrentView) {
    // The current view turns mostly about its axis: the stored patches stand for
    // the roll-free view of the current pan and tilt.
    const pymProjectivePose first = turned(0.05, -0.08, 0.2), second = turned(0.04, -0.07, -0.15);
    const pymProjectivePose reference = turned(0.05, -0.08, 0.0);
    const cv::Mat firstFrame = frame(first), secondFrame = frame(second), referenceFrame = frame(reference);
    pymMatchObservationSet map, warped;
    std::vector<pymMatchObservation*> list;
    const cv::Point2d pixels[] = {{160, 120}, {120, 100}, {200, 140}, {140, 150}};
    for (const cv::Point2d& p : pixels) {
        pymMatchObservation& o = map.AddPoint(0, 0);
        const double* R = first.Rotation();
        // The world ray of the pixel at distance 200, its plane facing the camera.
        const cv::Vec3d c((p.x - 160) / 300, (p.y - 120) / 300, 1);
        // The rotation leads from world to camera, so its transpose brings the ray back into the
        // world. Normalising makes 200 the true distance from the centre and not just the depth.
        const cv::Vec3d d = cv::normalize(cv::Matx33d(R).t() * c);
        o.X = 200 * d[0];
        o.Y = 200 * d[1];
        o.Z = 200 * d[2];
        for (int k = 0; k < 3; ++k) o.planeNormal[k] = -d[k];
        // The normal is the reversed unit ray, so n·X is -200 and a distance of 200 puts the point
        // on its plane.
        o.planeDistance = 200;
        double u, v;
        // The returned u and v belong to the roll-free reference view and not to the view the
        // frame was taken from, as the projection below confirms.
        ASSERT_TRUE(warper.WarpPanoramaPatch(first, firstFrame, o, 13, u, v));
        double ru, rv;
        reference.Project(ru, rv, o.X, o.Y, o.Z);
        EXPECT_NEAR(u, ru, 1e-9);
        const cv::Point corner(int(u - 6 + 0.5), int(v - 6 + 0.5));
        EXPECT_GT(test::zncc(o.patches[0], referenceFrame(cv::Rect(corner, cv::Size(13, 13)))), 0.95);
        list.push_back(&o);
    }
    // One of the four records is marked as taken, so three patches are expected.
    list[1]->used = true;
    // The stored patch is larger than the requested one to leave room for roll. A 9 pixel patch
    // rolled by 0.15 reaches about 4 · (0.99 + 0.15) = 4.6 pixels from its centre, within the 6
    // that a patch of 13 offers.
    ASSERT_TRUE(warper.WarpMapPatches(second, list.data(), int32_t(list.size()), warped, 9, true));
    ASSERT_EQ(warped.Count(), 3);
    for (int32_t i = 0; i < warped.Count(); ++i) {
        const pymMatchObservation& o = warped[i];
        EXPECT_FALSE(o.model->used);
        cv::Point corner;
        ASSERT_TRUE(pymPatchWarper::Fits(o.u, o.v, 9, 320, 240, corner));
        EXPECT_GT(test::zncc(o.patches[0], secondFrame(cv::Rect(corner, cv::Size(9, 9)))), 0.95) << i;
    }
}

}  // namespace
}  // namespace ZE
