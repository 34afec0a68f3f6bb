// The full tracker's pose refinement recovers known poses from noisy synthetic
// projections and transfers, and honours its locks and settings.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Tracker/DOZ/Minimizer/Minimization.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/DOZ/Tracker/zeDOZ_FeaturePoint.h"

namespace {

using namespace ZE;

// Builds a pose seen by a 640 x 480 camera with its principal point at the image centre. fx and fy
// differ (800 and 780), so a step that swapped the two axes would not reproduce the projections.
// Arguments are the translation, then the three angles in the order GetPoseAsAngles returns them.
pymProjectivePose cameraPose(double x, double y, double z, double a1, double a2, double a3) {
    pymProjectivePose pose;
    zesCameraBaseParameters camera;
    camera.width = 640;
    camera.height = 480;
    camera.px = 320;
    camera.py = 240;
    camera.fx = 800;
    camera.fy = 780;
    pose.SetCameraParameters(camera);
    pose.SetPoseFromAngles(x, y, z, a1, a2, a3);
    return pose;
}

// The largest absolute difference over the three translations and three angles, so one limit
// bounds all six values. Angles are subtracted without wrapping, which suits the poses here
// because their angles stay well inside half a turn.
double poseDistance(const pymProjectivePose& a, const pymProjectivePose& b) {
    double ta[3], aa[3], tb[3], ab[3];
    a.GetPoseAsAngles(ta, aa);
    b.GetPoseAsAngles(tb, ab);
    double worst = 0.0;
    for (int i = 0; i < 3; ++i) worst = std::max({worst, std::fabs(ta[i] - tb[i]), std::fabs(aa[i] - ab[i])});
    return worst;
}

// Model points on the target's plane Z = 0 and a little in front of it.
std::vector<zecObservation2d3d> observe(const pymProjectivePose& pose, int count, double noise, std::mt19937& random) {
    std::uniform_real_distribution<double> xy(-1.0, 1.0), z(-0.2, 0.2);
    // A normal distribution needs a standard deviation above zero, so a noise of 0 gets 1.0 as a
    // placeholder. The test on noise in the loop then keeps it from being drawn.
    std::normal_distribution<double> gauss(0.0, noise > 0 ? noise : 1.0);
    std::vector<zecObservation2d3d> observations(count);
    for (zecObservation2d3d& o : observations) {
        o.X = xy(random);
        o.Y = xy(random);
        o.Z = z(random);
        pose.Project(o.u, o.v, o.X, o.Y, o.Z);
        if (noise > 0) {
            o.u += gauss(random);
            o.v += gauss(random);
        }
        // SetPointObservations keeps only observations with a nonzero inlier mark, so every point
        // made here counts.
        o.inlier = 1;
    }
    return observations;
}

TEST(Minimization, KeyframeStepRecoversKnownPosesFromNoisyProjections) {
    std::mt19937 random(21);
    for (double noise : {0.0, 0.3}) {
        for (int trial = 0; trial < 10; ++trial) {
            SCOPED_TRACE(testing::Message() << "noise " << noise << " trial " << trial);
            std::uniform_real_distribution<double> angle(-0.5, 0.5), shift(-0.5, 0.5), depth(4, 7);
            const pymProjectivePose truth =
                cameraPose(shift(random), shift(random), depth(random), angle(random), angle(random), angle(random));
            double t[3], a[3];
            truth.GetPoseAsAngles(t, a);
            // The start is off by up to 0.3 in depth and 0.05 in the angles. A step that left the
            // pose alone would give a distance of 0.3 and miss both limits below.
            const pymProjectivePose start =
                cameraPose(t[0] + 0.1, t[1] - 0.1, t[2] + 0.3, a[0] + 0.05, a[1] - 0.05, a[2] + 0.05);
            // No Configure call follows, so this test runs on the default settings.
            zeDOZ_Minimization minimization(truth);
            const std::vector<zecObservation2d3d> observations = observe(truth, 200, noise, random);
            minimization.SetPointObservations(observations.data(), 200);
            ASSERT_EQ(minimization.CurrentViewCount(), 200);
            pymProjectivePose current = start;
            minimization.StepKeyframe(current, start);
            // Exact projections must give the pose back almost to rounding. With noise, 0.3 pixel
            // at depth 5 is about 0.3 x 5 / 800 = 0.0019 in the scene, and 200 points average it
            // down, hence the wider limit of 5e-3.
            EXPECT_LT(poseDistance(current, truth), noise > 0 ? 5e-3 : 1e-8);
        }
    }
}

TEST(Minimization, FrameStepsRecoverTheCurrentPoseFromTransfersAndPoints) {
    std::mt19937 random(4);
    const pymProjectivePose reference = cameraPose(0.1, -0.2, 5.0, 0.2, -0.1, 0.05);
    const pymProjectivePose truth = cameraPose(0.2, -0.1, 5.3, 0.25, -0.05, 0.1);
    // Transfers of points of the plane Z = 0 from the reference image to the current one.
    std::vector<zesTransferMatch> matches(150);
    std::uniform_real_distribution<double> xy(-1.0, 1.0);
    // Each match holds one plane point seen twice: (x, y) in the reference image and (u, v) in the
    // current one. No plane is passed with these matches.
    for (zesTransferMatch& m : matches) {
        const double X = xy(random), Y = xy(random);
        reference.Project(m.x, m.y, X, Y, 0.0);
        truth.Project(m.u, m.v, X, Y, 0.0);
        m.c = 1.0;
        m.flag = 1;
    }
    // A match with flag 0 is left out when the set is built, which is why 149 of the 150 transfers
    // are expected below.
    matches[7].flag = 0;
    // The two sets hold different random points, each projected through its own pose: the current
    // view's through truth, the reference view's through reference.
    std::vector<zecObservation2d3d> currentPoints = observe(truth, 50, 0.0, random);
    std::vector<zecObservation2d3d> referencePoints = observe(reference, 50, 0.0, random);

    zesMinimizationKeys settings;
    settings.TrackingMethod = 1;
    settings.NbIterations = 50;
    zeDOZ_Minimization minimization(reference);
    // Configure has to come before the observations are set, because the builders read the
    // settings: under the default TrackingMethod the reference-view points would not be taken.
    minimization.Configure(settings);
    minimization.SetFrameObservations(matches.data(), 150, referencePoints.data(), 50);
    minimization.SetPointObservations(currentPoints.data(), 50);
    EXPECT_EQ(minimization.TransferCount(), 149);
    EXPECT_EQ(minimization.ReferenceViewCount(), 50);

    const pymProjectivePose start = cameraPose(0.15, -0.15, 5.1, 0.2, -0.1, 0.05);
    pymProjectivePose current = start;
    minimization.Step1(current, reference);
    EXPECT_LT(poseDistance(current, truth), 1e-7);
    // Each step begins again from the same start, 0.2 away in depth, so a step cannot pass on the
    // result of the one before.
    current = start;
    minimization.Step2(current, reference);
    EXPECT_LT(poseDistance(current, truth), 1e-7);
    // The joint step after Step1 keeps the reference pose (its lock stays).
    pymProjectivePose jointReference = reference;
    // StepJoint gets its own copy of the reference pose, so the untouched one is still there to
    // compare with afterwards.
    current = start;
    minimization.StepJoint(current, jointReference);
    EXPECT_LT(poseDistance(jointReference, reference), 1e-12);
    EXPECT_LT(poseDistance(current, truth), 1e-7);
}

// Start and truth differ in all six values, so a held value can be told from a recovered one. With
// a lock on, the result cannot reach truth, so single components are compared instead of
// poseDistance.
TEST(Minimization, LocksKeepTheirStartValues) {
    std::mt19937 random(8);
    const pymProjectivePose truth = cameraPose(0.1, 0.1, 5.0, 0.1, 0.2, 0.3);
    const pymProjectivePose start = cameraPose(0.2, 0.0, 5.2, 0.15, 0.15, 0.35);
    const std::vector<zecObservation2d3d> observations = observe(truth, 100, 0.0, random);
    struct Case {
        bool lockXYZ, lockRoll;
    } cases[] = {{true, false}, {false, true}};
    for (const Case& c : cases) {
        zesMinimizationKeys settings;
        settings.LockXYZ = c.lockXYZ;
        settings.LockRoll = c.lockRoll;
        zeDOZ_Minimization minimization(truth);
        minimization.Configure(settings);
        minimization.SetPointObservations(observations.data(), 100);
        pymProjectivePose current = start;
        minimization.StepKeyframe(current, start);
        double t0[3], a0[3], t1[3], a1[3];
        start.GetPoseAsAngles(t0, a0);
        current.GetPoseAsAngles(t1, a1);
        if (c.lockXYZ) {
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(t1[i], t0[i], 1e-12);
            // An unlocked value must have moved as well; otherwise a step that did nothing would
            // pass the lock check.
            EXPECT_GT(std::fabs(a1[0] - a0[0]), 1e-4);
        }
        if (c.lockRoll) {
            EXPECT_NEAR(a1[2], a0[2], 1e-12);
            EXPECT_GT(std::fabs(t1[2] - t0[2]), 1e-4);
        }
    }
}

TEST(Minimization, SetBuildersFollowTheSettings) {
    const pymProjectivePose pose = cameraPose(0, 0, 5, 0, 0, 0);
    std::vector<zecObservation2d3d> observations(2500);
    // u carries the source index, so a copied entry shows where it came from. Odd indices are
    // inliers, and the weight of 0.25 can be told from the default of 1.
    for (size_t i = 0; i < observations.size(); ++i) {
        observations[i].u = static_cast<double>(i);
        observations[i].weight = 0.25;
        observations[i].inlier = i % 2;
    }
    zeDOZ_Minimization minimization(pose);
    // TrackingMethod 5 (the default) leaves the reference-view set untouched.
    minimization.Configure(zesMinimizationKeys());
    minimization.SetFrameObservations(nullptr, 0, observations.data(), 2500);
    EXPECT_EQ(minimization.ReferenceViewCount(), 0);
    EXPECT_FALSE(minimization.UsesReferenceView());

    zesMinimizationKeys settings;
    settings.TrackingMethod = 2;
    minimization.Configure(settings);
    minimization.SetFrameObservations(nullptr, 0, observations.data(), 2500);
    // 2000 copied, the count given recorded; weights stay 1 without correlation weighting.
    EXPECT_EQ(minimization.ReferenceViewCount(), 2500);
    // Entry 1999 still has u 1999, so the reference-view set is copied in order without dropping
    // the even, non-inlier entries.
    EXPECT_EQ(minimization.ReferenceViewPoints()[1999].u, 1999.0);
    EXPECT_EQ(minimization.ReferenceViewPoints()[5].weight, 1.0);

    minimization.SetPointObservations(observations.data(), 2500);
    // Here the inlier mark does filter: 1250 of 2500 remain, and the first one kept is source
    // index 1.
    EXPECT_EQ(minimization.CurrentViewCount(), 1250);
    EXPECT_EQ(minimization.CurrentViewPoints()[0].u, 1.0);
    settings.UseWeightOnCorrelations = 1;
    minimization.Configure(settings);
    minimization.SetPointObservations(observations.data(), 4);
    // Of indices 0 to 3 only 1 and 3 are inliers. The count of 2 shows that the set is rebuilt on
    // each call, not added to the earlier 1250.
    EXPECT_EQ(minimization.CurrentViewCount(), 2);
    EXPECT_EQ(minimization.CurrentViewPoints()[1].weight, 0.25);
}

// The builders from point lists: set 1 from the keyframe's points on the model,
// the transfers from the matches whose previous point lies on a plane (its
// plane made of unit normal, here Z = 0.5 given as 2 Z - 1 = 0), set 2 from the
// points on the model that are keyframe inliers. The steps then find the pose.
TEST(Minimization, PointListBuildersFeedTheStepsWithTheirPlanes) {
    std::mt19937 random(12);
    std::uniform_real_distribution<double> xy(-1.0, 1.0);
    const pymProjectivePose reference = cameraPose(0.1, -0.2, 5.0, 0.2, -0.1, 0.05);
    const pymProjectivePose truth = cameraPose(0.2, -0.1, 5.3, 0.25, -0.05, 0.1);
    constexpr int32_t kPoints = 120;
    zecDOZ_FeaturePointList keyframe, previous, current;
    keyframe.SetCount(kPoints);
    previous.SetCount(kPoints);
    current.SetCount(kPoints);
    // The flags drop points at different strides, so each set has its own expected count. Keyframe
    // and current points are projected through truth and previous ones through reference, so all
    // three steps should arrive at truth.
    for (int32_t i = 0; i < kPoints; ++i) {
        const double X = xy(random), Y = xy(random), Z = 0.5;
        zecDOZ_FeaturePoint& k = keyframe[i];
        truth.Project(k.x, k.y, X, Y, Z);
        k.X = X, k.Y = Y, k.Z = Z;
        k.valid = i % 10 != 0;
        zecDOZ_FeaturePoint& p = previous[i];
        reference.Project(p.x, p.y, X, Y, Z);
        p.X = X, p.Y = Y, p.Z = Z;
        p.valid = true;
        p.keyframeInlier = i % 3 != 0;
        p.planeNormal[2] = 2.0;
        p.planeConstant = -1.0;
        zecDOZ_FeaturePoint& c = current[i];
        truth.Project(c.x, c.y, X, Y, Z);
        c.weight = 0.5;
        // The match is a pointer into previous, whose elements must stay in place until
        // SetPlaneObservations has read them. The current points get no model coordinates; a
        // transfer takes its plane from the matched previous point.
        if (i % 7 != 0) c.previousMatch = &p;
    }
    // Set after the loop, on an entry that does have a match (1 is not a multiple of 7), so it
    // removes exactly one more transfer.
    previous[1].planeNormal[0] = kNoPlaneNormal;  // a point with no triangle under it

    zesMinimizationKeys settings;
    settings.TrackingMethod = 1;
    settings.NbIterations = 50;
    zeDOZ_Minimization minimization(reference);
    minimization.Configure(settings);
    minimization.SetKeyframeObservations(keyframe);
    minimization.SetPlaneObservations(current, previous);
    // Multiples of 10 below 120 number 12, leaving 108 on the model. Multiples of 7 number (120 +
    // 6) / 7 = 18, so 120 - 18 - 1 = 101 transfers remain.
    const int32_t onModel = kPoints - kPoints / 10, matched = kPoints - (kPoints + 6) / 7 - 1;
    ASSERT_EQ(minimization.CurrentViewCount(), onModel);
    ASSERT_EQ(minimization.TransferCount(), matched);
    // The 40 multiples of 3 are not keyframe inliers, which leaves 80.
    ASSERT_EQ(minimization.ReferenceViewCount(), kPoints - (kPoints + 2) / 3);
    const zesPlaneRecord& plane = minimization.Planes()[0];
    // The plane is divided by the length of its normal: (0, 0, 2) with constant -1 becomes (0, 0,
    // 1) with -0.5.
    EXPECT_DOUBLE_EQ(plane.c, 1.0);
    EXPECT_DOUBLE_EQ(plane.d, -0.5);
    EXPECT_EQ(minimization.Transfers()[0].x, previous[2].x);  // entries 0 (no match) and 1 (no plane) skipped
    EXPECT_EQ(minimization.Transfers()[0].weight, 1.0);        // weights only with correlation weighting
    // Entry 1 has no plane but is a keyframe inlier, so it is missing from the transfers and still
    // comes first in the reference view.
    EXPECT_EQ(minimization.ReferenceViewPoints()[0].u, previous[1].x);

    const pymProjectivePose start = cameraPose(0.15, -0.15, 5.1, 0.2, -0.1, 0.05);
    pymProjectivePose current1 = start;
    minimization.Step1(current1, reference);
    EXPECT_LT(poseDistance(current1, truth), 1e-7);
    pymProjectivePose current2 = start;
    minimization.Step2(current2, reference);
    EXPECT_LT(poseDistance(current2, truth), 1e-7);
    pymProjectivePose keyframePose = start;
    minimization.StepKeyframe(keyframePose, start);
    EXPECT_LT(poseDistance(keyframePose, truth), 1e-7);

    settings.UseWeightOnCorrelations = 1;
    settings.TrackingMethod = 5;  // no reference view: set 2 stays as it was
    minimization.Configure(settings);
    // Entry 4 was an inlier, so rebuilding set 2 would give 79. The count staying at 80 shows that
    // the set was left alone, while the transfers were rebuilt with their weights of 0.5.
    previous[4].keyframeInlier = false;
    minimization.SetPlaneObservations(current, previous);
    EXPECT_EQ(minimization.Transfers()[0].weight, 0.5);
    EXPECT_EQ(minimization.ReferenceViewCount(), kPoints - (kPoints + 2) / 3);
}

}  // namespace
