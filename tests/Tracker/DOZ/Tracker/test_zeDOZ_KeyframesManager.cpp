/*
 * Exercises the keyframe manager against synthetic views of one textured plane whose true poses
 * are known. A seeded texture is warped into a frame under a chosen pose, so a recovered pose can
 * be compared with the one that drew the image. The fixture holds a context with a single target.
 * Tests first write keyframe definitions and tracking settings into that configuration, then build
 * a manager that reads them through Configure, usually by way of load. Matching tests go on to
 * choose a keyframe and run step, which feeds the manager the fixture's detector, correlation, fit
 * and minimization.
 */
#include "Tracker/DOZ/Tracker/zeDOZ_KeyframesManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "../../zeVisionTestImages.h"
#include "Tracker/DOZ/Config/zeTargetModels.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/Minimizer/Minimization.h"
#include "Tracker/DOZ/Tracker/zeDOZ_FeaturePointDetectors.h"
#include "Tracker/DOZ/Tracker/zeDOZ_ObservationLists.h"

namespace ZE {
namespace {

constexpr int kWidth = 640, kHeight = 480;
// At a depth of 80 units this focal length gives 800 / 80 = 10 pixels per unit, the texture's own
// scale, so the 64 x 48 plane exactly fills the 640 x 480 frame.
constexpr double kFocal = 800.0;
// A plane of 64 x 48 units (z = 0) covered by a 640 x 480 texture.
constexpr double kPlaneWidth = 64.0, kPlaneHeight = 48.0, kPixelsPerUnit = 10.0;

zesCameraBaseParameters camera() {
    zesCameraBaseParameters c;
    c.width = kWidth;
    c.height = kHeight;
    c.px = kWidth / 2.0;
    c.py = kHeight / 2.0;
    c.fx = c.fy = kFocal;
    return c;
}

// A camera facing the plane's front (+z) side, turned further by a Rodrigues vector.
pymProjectivePose poseOf(cv::Vec3d rotation, cv::Vec3d t) {
    // The translation is in camera coordinates. With no extra turn, R is diag(1, -1, -1) and t =
    // (0, 0, 80) puts the camera centre, -R^T t, at (0, 0, 80), in front of the plane's +z side.
    cv::Matx33d turn;
    cv::Rodrigues(rotation, turn);
    const cv::Matx33d R = turn * cv::Matx33d(1, 0, 0, 0, -1, 0, 0, 0, -1);
    pymProjectivePose pose;
    pose.SetCameraParameters(camera());
    pose.SetRotationTranslation(R.val, t.val);
    // The centre depends on both rotation and translation, so it is updated after they are set.
    pose.UpdateCameraCentre();
    return pose;
}

// The seed decides the picture: tests reuse a seed to get the same texture again and take another
// one to get an image that should not match.
cv::Mat texture(uint64_t seed) {
    cv::Mat image = test::blocksImage(cv::Size(kWidth, kHeight), seed);
    cv::GaussianBlur(image, image, cv::Size(0, 0), 0.8);
    return image;
}

// The textured plane seen under the pose.
cv::Mat frameOf(const cv::Mat& picture, const pymProjectivePose& pose) {
    // Points of the plane have z = 0, so the third column of R drops out and the projection
    // becomes a 3 x 3 homography made of the first two columns and t.
    const double* R = pose.Rotation();
    const double* t = pose.Translation();
    const cv::Matx33d K(kFocal, 0, kWidth / 2.0, 0, kFocal, kHeight / 2.0, 0, 0, 1);
    const cv::Matx33d planeToImage = K * cv::Matx33d(R[0], R[1], t[0], R[3], R[4], t[1], R[6], R[7], t[2]);
    // Texture pixel (u, v) lies at (u / 10 - 32, v / 10 - 24) on the plane. Row 0 is therefore at
    // y = -24, which the unturned camera at depth 80 shows at the bottom of the frame, since its
    // image y axis points the other way.
    const cv::Matx33d textureToPlane(1 / kPixelsPerUnit, 0, -kPlaneWidth / 2, 0, 1 / kPixelsPerUnit,
                                     -kPlaneHeight / 2, 0, 0, 1);
    cv::Mat image;
    // Without WARP_INVERSE_MAP the matrix is taken as source to destination, which is the
    // direction built above. Pixels the plane does not cover become black.
    cv::warpPerspective(picture, image, cv::Mat(planeToImage * textureToPlane), cv::Size(kWidth, kHeight),
                        cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    return image;
}

// The angle of the single rotation that leads from one pose to the other: the length of the
// Rodrigues vector of Ra^T Rb is that angle in radians.
double rotationErrorDegrees(const pymProjectivePose& a, const pymProjectivePose& b) {
    const cv::Matx33d Ra(a.Rotation()), Rb(b.Rotation());
    cv::Vec3d r;
    cv::Rodrigues(Ra.t() * Rb, r);
    return cv::norm(r) * 180.0 / CV_PI;
}

// The difference is divided by the length of b's translation, so the reference pose goes second
// and must not have a zero translation. At a depth of 80 a result of 0.01 means 0.8 units.
double relativeDistance(const pymProjectivePose& a, const pymProjectivePose& b) {
    const cv::Vec3d ta(a.Translation()), tb(b.Translation());
    return cv::norm(ta - tb) / cv::norm(tb);
}

// An aggregate that tests fill by position, as in {picture, pose, name, active, autoInit}.
// Changing the order of the fields would silently swap the two flags.
struct KeyframeSpec {
    cv::Mat picture;
    pymProjectivePose pose;
    std::wstring name = L"Keyframe";
    bool active = true;
    bool autoInit = false;
};

// A tracking context with one planar target at the processing size 640 x 480,
// its model a plane, and its object's tools.
class KeyframesManager : public ::testing::Test {
protected:
    void SetUp() override {
        // The processing size equals the size of the rendered frames, so pixel coordinates and the
        // camera parameters need no rescaling.
        context.GetPreProcessingConfig()->ProcessingWidth = kWidth;
        context.GetPreProcessingConfig()->ProcessingHeight = kHeight;
        auto* config = new zecTargetConfig();
        config->GetInterestPointsConfig()->InterestPointsMaxNumber = 400;
        config->GetInterestPointsConfig()->Steps = 4;
        config->GetTargetTrackingConfig()->PlaneWidth = kPlaneWidth;
        config->GetTargetTrackingConfig()->PlaneHeight = kPlaneHeight;
        // AddTarget returns the index by which the section accessors and Configure find this
        // target later.
        target = context.GetMultiTargetConfig()->AddTarget(config);
        mesh = createPlaneMesh(kPlaneWidth, kPlaneHeight, 4, 4);
        // The model has to be in place before addKeyframe, which copies GetModel() into each
        // definition.
        keyframes()->SetModel(*mesh);
    }

    // The accessors look the section up again at each call instead of keeping a pointer. What a
    // test writes through them must be set before it configures its manager.
    zecTargetConfig* section() const { return context.GetMultiTargetConfig()->GetTarget(target); }
    zecKeyframeManagerConfig* keyframes() const { return section()->GetKeyframeManagerConfig(); }
    zesTargetTrackingKeys& tracking() const { return *section()->GetTargetTrackingConfig(); }

    // Adds an offline definition to the configuration, not to a manager, so it has to run before
    // Configure. The ASSERT leaves only this helper when it fails; the calling test carries on.
    void addKeyframe(const KeyframeSpec& spec) {
        zecKeyframeDefinition definition;
        definition.Name = spec.name;
        definition.SetImage(spec.picture);
        definition.SetCameraParameters(camera());
        definition.SetRotation(spec.pose.Rotation());
        definition.SetTranslation(spec.pose.Translation());
        definition.Active = spec.active;
        definition.detectorParams.IsAutoInitKeyframe = spec.autoInit;
        definition.model = keyframes()->GetModel();
        ASSERT_GE(keyframes()->AddKeyframe(definition), 0);
    }

    // Configured and loaded with the Harris detector.
    void load(zeDOZ_KeyframesManager& manager) {
        // The order matters: the detector is configured first because LoadKeyframes uses it to
        // find the keyframes' features, and the planar flag is set before those features are put
        // on the model.
        detector.Configure(context, target);
        ASSERT_TRUE(manager.Configure(context, target));
        manager.SetPlanar(true);
        manager.LoadKeyframes(detector, *mesh, nullptr, kPlaneWidth, kPlaneHeight, cv::Mat());
    }

    // A frame view with its features detected and lifted under the given pose.
    std::unique_ptr<zeDOZ_TrackingView> frameView(const cv::Mat& picture, const pymProjectivePose& pose) {
        // The pose is set before detection because features are lifted onto the model under it. It
        // may differ on purpose from the pose that drew the picture, as when a frame is lifted
        // under its starting estimate.
        auto view = std::make_unique<zeDOZ_TrackingView>(picture);
        view->SetPose(pose);
        view->SetRect(*mesh, kPlaneWidth, kPlaneHeight, true);
        view->DetectFeatures(detector, *mesh, nullptr, cv::Mat(), false, false);
        return view;
    }

    // An online keyframe from a previous frame of that picture under that pose.
    void addOnlineKeyframe(zeDOZ_KeyframesManager& manager, const cv::Mat& picture, const pymProjectivePose& pose) {
        // Only the previous view gets a pose, as it is the frame the keyframe is made from. The
        // count is read before the call so that the helper also works when online keyframes
        // already exist.
        zeDOZ_TrackingView previous(picture);
        previous.SetPose(pose);
        zeDOZ_TrackingView current(picture);
        const int32_t count = manager.GetOnlineKeyframeCount();
        ASSERT_TRUE(manager.CreateOnlineKeyframe(previous, current, *mesh));
        ASSERT_EQ(manager.GetOnlineKeyframeCount(), count + 1);
    }

    // One keyframe step of the object: current starts at the previous pose.
    int32_t step(zeDOZ_KeyframesManager& manager, zeDOZ_TrackingView& current, zeDOZ_TrackingView& previous,
                 zesDOZ_KeyframeFailures& failures, zesDOZ_KeyframeStepResult& result) {
        correlation.Configure(context, target);
        // The minimization needs a pose to be constructed, so it is made at the first step and
        // reused by later steps of the same test. The RANSAC camera is set in the same branch,
        // which means a test that never calls step has to set up a fit of its own.
        if (!minimization) {
            minimization = std::make_unique<zeDOZ_Minimization>(previous.Pose());
            minimization->Configure(context, target);
            ransac.SetCamera(kFocal, kFocal, kWidth / 2.0, kHeight / 2.0);
        }
        const zesDOZ_KeyframeTools tools{*minimization, detector,   correlation, observations, ransac,
                                         ransacPose,    *mesh,      nullptr,     nullptr};
        // Overwrites whatever pose the current view had, so repeated steps on one view begin from
        // the same start.
        current.Pose().Assign(previous.Pose());
        return manager.ChooseAndMatch(tools, zesDOZ_RansacSettings(), current, previous, failures, result);
    }

    // GoogleTest builds a new fixture for each test, so configuration and tools never carry over
    // from one test to another. Within a test they are shared by the managers it creates.
    zecTrackingContext context;
    int32_t target = 0;
    std::unique_ptr<zecMesh3D> mesh;
    zecDOZ_HarrisDetector detector;
    zeDOZ_Correlation correlation;
    zeDOZ_ObservationLists observations;
    zecDOZ_RansacFit ransac;
    pymProjectivePose ransacPose;
    std::unique_ptr<zeDOZ_Minimization> minimization;
};

// Three definitions give two keyframes. The auto-init one at index 1 is left out, so keyframe 1
// comes from definition 2, and looking up definition 1 gives -1. An inactive definition is still
// built and only carries its flag.
TEST_F(KeyframesManager, ConfigureBuildsOfflineKeyframesAndSkipsAutoInitOnes) {
    const cv::Mat picture = texture(1);
    addKeyframe({picture, poseOf({0, 0, 0}, {0, 0, 80}), L"first"});
    addKeyframe({picture, poseOf({0, 0, 0}, {0, 0, 80}), L"detector only", true, true});
    addKeyframe({picture, poseOf({0, 0, 0}, {0, 0, 80}), L"third", false});
    zeDOZ_KeyframesManager manager;
    load(manager);
    ASSERT_EQ(manager.GetKeyframeCount(), 2);
    EXPECT_EQ(manager.GetKeyframe(0)->Name(), L"first");
    EXPECT_EQ(manager.GetKeyframe(1)->Name(), L"third");
    EXPECT_FALSE(manager.GetKeyframe(1)->IsActive());
    // The KEYFRAMEMANAGER index of each, for commands that address keyframes by it.
    EXPECT_EQ(manager.GetDefinitionIndex(1), 2);
    EXPECT_EQ(manager.FindKeyframeOfDefinition(2), 1);
    EXPECT_EQ(manager.FindKeyframeOfDefinition(1), -1);
    EXPECT_GT(manager.GetKeyframe(0)->Points().Count(), 100);
}

// The definitions are numbered a = 0, unnamed = 1 and 2, flat = 3, b = 4. Two unnamed ones in a
// row show that dropping one does not skip its neighbour, and b must keep definition index 4
// although it becomes keyframe 1.
TEST_F(KeyframesManager, LoadingDropsUnnamedKeyframesAndKeyframesWithoutFeatures) {
    const cv::Mat picture = texture(1);
    const pymProjectivePose pose = poseOf({0, 0, 0}, {0, 0, 80});
    addKeyframe({picture, pose, L"a"});
    addKeyframe({picture, pose, L""});
    addKeyframe({picture, pose, L""});
    // A uniform grey image has no corners, so its keyframe ends up without features.
    addKeyframe({cv::Mat(kHeight, kWidth, CV_8UC1, cv::Scalar(100)), pose, L"flat"});
    addKeyframe({picture, pose, L"b"});
    zeDOZ_KeyframesManager manager;
    load(manager);
    ASSERT_EQ(manager.GetKeyframeCount(), 2);
    EXPECT_EQ(manager.GetKeyframe(0)->Name(), L"a");
    EXPECT_EQ(manager.GetKeyframe(1)->Name(), L"b");
    EXPECT_EQ(manager.GetDefinitionIndex(1), 4);
}

// The rotations are all equal, so the distance between two camera centres equals the distance
// between their translations. The offline keyframes take indexes 0 to 2 and the online one 3.
TEST_F(KeyframesManager, ChoiceByPoseTakesTheNearestUsableCameraWithBiasAndOnlineRules) {
    const cv::Mat picture = texture(1);
    addKeyframe({picture, poseOf({0, 0, 0}, {0, 0, 80}), L"centre"});
    addKeyframe({picture, poseOf({0, 0, 0}, {30, 0, 80}), L"left"});
    addKeyframe({picture, poseOf({0, 0, 0}, {0, 30, 80}), L"up"});
    zeDOZ_KeyframesManager manager;
    // Configure is enough here: the choice depends on poses alone, so no features are loaded, and
    // loading is not needed to add an online keyframe.
    ASSERT_TRUE(manager.Configure(context, target));
    // An online keyframe between the first two.
    addOnlineKeyframe(manager, picture, poseOf({0, 0, 0}, {15, 0, 80}));
    ASSERT_EQ(manager.GetKeyframeCount(), 4);

    // From x = 6 the first keyframe is 6 away, the online one 9 and the current second one 24. A
    // bias of 600 keeps the second; with no bias the first wins. From x = 1 with the first
    // unusable, the online keyframe at 14 beats the second at 29.
    struct Case {
        const char* what;
        cv::Vec3d t;
        int32_t current;  // before the choice
        int32_t bias;
        int32_t unusable;  // -1: all usable
        int32_t expected;
    } cases[] = {
        {"near the first", {1, 0, 80}, -1, 0, -1, 0},
        {"near the second", {28, 0, 80}, -1, 0, -1, 1},
        {"near the third", {0, 25, 80}, -1, 0, -1, 2},
        {"online strictly nearer", {16, 0, 80}, -1, 0, -1, 3},
        {"switch bias keeps the current one", {6, 0, 80}, 1, 600, -1, 1},
        {"without bias the nearer one", {6, 0, 80}, 1, 0, -1, 0},
        {"an unusable keyframe never wins", {1, 0, 80}, -1, 0, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the exclusion left by the case before, since the manager is shared by the whole
        // table.
        manager.SetAllUsable();
        if (c.unusable >= 0) {
            ASSERT_TRUE(manager.SetKeyframeUsable(c.unusable, false));
        }
        manager.SetKeyframeSwitchBias(c.bias);
        // The bias favours the current keyframe, so the current index has to be set before the
        // choice; -1 means there is none.
        manager.SetCurrentKeyframeIndex(c.current);
        manager.ChooseKeyframeByPose(poseOf({0, 0, 0}, c.t));
        EXPECT_EQ(manager.GetCurrentKeyframeIndex(), c.expected);
    }
    // This candidate is state left behind by the last choice, and 3 is the only online keyframe.
    EXPECT_EQ(manager.GetBestOnlineCandidate(), 3);
}

// With one keyframe there is nothing to compare: it is chosen even though it is inactive and the
// pose is turned and hundreds of units away.
TEST_F(KeyframesManager, ASingleKeyframeIsAlwaysChosen) {
    addKeyframe({texture(1), poseOf({0, 0, 0}, {0, 0, 80}), L"only", false});
    zeDOZ_KeyframesManager manager;
    ASSERT_TRUE(manager.Configure(context, target));
    manager.ChooseKeyframeByPose(poseOf({0.5, 0, 0}, {500, -300, 900}));
    EXPECT_EQ(manager.GetCurrentKeyframeIndex(), 0);
}

// The frame moves away from the keyframe by a known pose; one keyframe step
// from the keyframe's pose must find it, whatever the reprojection mode.
TEST_F(KeyframesManager, MatchingAFrameUnderAKnownPoseGivesThatPose) {
    const cv::Mat picture = texture(3);
    const pymProjectivePose keyframePose = poseOf({0.10, -0.05, 0.02}, {-1.0, 0.5, 82.0});
    addKeyframe({frameOf(picture, keyframePose), keyframePose, L"keyframe"});
    // The truth differs from the keyframe's pose by 2.5 units and about 2.7 degrees. Against a
    // distance of 80 that is roughly 3 %, so merely keeping the starting pose would miss both
    // limits below.
    const pymProjectivePose truth = poseOf({0.13, -0.02, 0.04}, {0.2, -0.4, 80.0});
    for (int32_t mode : {0, 1, 2}) {
        SCOPED_TRACE("reprojection mode " + std::to_string(mode));
        // Set before load, because the new manager is configured from this section.
        tracking().IntegralPlanarReprojection = mode;
        zeDOZ_KeyframesManager manager;
        load(manager);
        ASSERT_EQ(manager.GetKeyframeCount(), 1);
        zeDOZ_TrackingView previous(frameOf(picture, keyframePose));
        previous.SetPose(keyframePose);
        // The image shows the true pose, but its features are lifted under the keyframe's pose,
        // which is all a tracker would know at this point.
        auto current = frameView(frameOf(picture, truth), keyframePose);
        // The step works from a current keyframe, so one is chosen first from the previous pose.
        manager.ChooseKeyframeByPose(previous.Pose());
        zesDOZ_KeyframeFailures failures;
        zesDOZ_KeyframeStepResult result;
        const int32_t inliers = step(manager, *current, previous, failures, result);
        EXPECT_GT(result.matchCount, 40);
        EXPECT_GT(inliers, 30);
        EXPECT_TRUE(result.poseValid);
        EXPECT_FALSE(failures.thisFrame);
        const double degrees = rotationErrorDegrees(current->Pose(), truth);
        const double distance = relativeDistance(current->Pose(), truth);
        // One degree and 1 % of the distance, which is about 0.8 units here.
        EXPECT_LE(degrees, 1.0);
        EXPECT_LE(distance, 0.01);
        std::printf("reprojection mode %d: %d matches, %d inliers, pose within %.3f deg and %.3f %% of distance\n",
                    mode, result.matchCount, inliers, degrees, 100.0 * distance);
    }
}

TEST_F(KeyframesManager, AFailedStepKeepsThePreviousPoseAndCountsTheFailures) {
    const cv::Mat picture = texture(3);
    const pymProjectivePose keyframePose = poseOf({0, 0, 0}, {0, 0, 80});
    addKeyframe({frameOf(picture, keyframePose), keyframePose, L"keyframe"});
    zeDOZ_KeyframesManager manager;
    load(manager);
    manager.ChooseKeyframeByPose(keyframePose);
    // Another texture: nothing matches.
    zeDOZ_TrackingView previous(frameOf(texture(9), keyframePose));
    previous.SetPose(keyframePose);
    auto current = frameView(frameOf(texture(9), keyframePose), keyframePose);
    // Declared outside the loop because the consecutive count builds up from step to step: 1, 2,
    // 3. The result is new for each frame.
    zesDOZ_KeyframeFailures failures;
    for (int frame = 1; frame <= 3; ++frame) {
        zesDOZ_KeyframeStepResult result;
        step(manager, *current, previous, failures, result);
        EXPECT_FALSE(result.poseValid);
        EXPECT_TRUE(failures.thisFrame);
        EXPECT_EQ(failures.consecutive, frame);
        // The step began from the previous pose, which equals the keyframe's, so a rejected step
        // must leave exactly that pose behind.
        EXPECT_LE(relativeDistance(current->Pose(), keyframePose), 1e-12);
    }
}

// Without keyframes every step finds no inlier, which MODE_INLIERS answers
// with an online keyframe from the previous frame, under its rules.
TEST_F(KeyframesManager, OnlineKeyframesByInliersFollowTheirRules) {
    // Nine steps give no keyframe and fourteen give three. Two steps apart, three keyframes fit
    // into steps 10 to 14 only as 10, 12 and 14. Twenty steps would allow six, which the maximum
    // of 2 cuts short.
    struct Case {
        const char* what;
        const char* mode;
        int32_t maximum;
        bool failedBefore;  // the keyframe step failed in each previous frame
        int32_t steps;
        int32_t expected;
    } cases[] = {
        {"off by default", "FALSE", 50, false, 14, 0},
        {"rotation mode needs inliers", "MODE_ROTATION", 50, false, 14, 0},
        {"none in the first 10 frames", "MODE_INLIERS", 50, false, 9, 0},
        {"then every other frame", "MODE_INLIERS", 50, false, 14, 3},
        {"never after a failed frame", "MODE_INLIERS", 50, true, 14, 0},
        {"at most the maximum", "MODE_INLIERS", 2, false, 20, 2},
    };
    const cv::Mat picture = frameOf(texture(4), poseOf({0, 0, 0}, {0, 0, 80}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tracking().OnlineKeyframesEnabled = c.mode;
        tracking().MaxNumberOfOnlineKeyframes = c.maximum;
        zeDOZ_KeyframesManager manager;
        // No definitions were added, so the manager starts empty and whatever it holds later was
        // created online.
        load(manager);
        zeDOZ_TrackingView previous(picture);
        previous.SetPose(poseOf({0, 0, 0}, {0, 0, 80}));
        zeDOZ_TrackingView current(picture);
        zesDOZ_KeyframeFailures failures;
        for (int32_t k = 0; k < c.steps; ++k) {
            // Written again before each step, because the step is given this record to update and
            // could replace the value.
            failures.lastFrame = c.failedBefore;
            zesDOZ_KeyframeStepResult result;
            step(manager, current, previous, failures, result);
        }
        EXPECT_EQ(manager.GetOnlineKeyframeCount(), c.expected);
        // The total equals the online count, which shows that nothing was created under another
        // kind.
        EXPECT_EQ(manager.GetKeyframeCount(), c.expected);
    }
}

// MODE_ROTATION: a keyframe is due when the tracked pose turned (about the
// optical axis) or slid away from the keyframe's by more than the thresholds.
TEST_F(KeyframesManager, OnlineKeyframesByRotationCompareAnglesAndDistances) {
    // A turn of 0.07 radians is about 4 degrees: beyond a threshold of 2 but within 10. A slide of
    // 3 units is beyond 1 but within 5. The other threshold is large in each row, so only one
    // criterion can decide.
    struct Case {
        const char* what;
        double angleDegrees;
        int32_t distance;
        cv::Vec3d rotation;
        cv::Vec3d translation;
        bool created;
    } cases[] = {
        {"turned past the angle", 2.0, 500, {0, 0, 0.07}, {0, 0, 80}, true},
        {"turned within the angle", 10.0, 500, {0, 0, 0.07}, {0, 0, 80}, false},
        {"slid past the distance", 40.0, 1, {0, 0, 0}, {3, 0, 80}, true},
        {"slid within the distance", 40.0, 5, {0, 0, 0}, {3, 0, 80}, false},
    };
    const cv::Mat picture = texture(5);
    const pymProjectivePose keyframePose = poseOf({0, 0, 0}, {0, 0, 80});
    addKeyframe({frameOf(picture, keyframePose), keyframePose, L"keyframe"});
    tracking().OnlineKeyframesEnabled = "MODE_ROTATION";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tracking().OnlineKeyframeCreationAngle = c.angleDegrees;
        tracking().OnlineKeyframeCreationDistance = c.distance;
        zeDOZ_KeyframesManager manager;
        load(manager);
        // Starts the count beyond the opening frames, in which no online keyframe is made, so that
        // a single step can create one.
        manager.SetFrameCounter(20);
        // Both views are drawn and posed at the same truth, so the tracked pose stays near it and
        // the outcome depends on how far that lies from the keyframe's pose.
        const pymProjectivePose truth = poseOf(c.rotation, c.translation);
        zeDOZ_TrackingView previous(frameOf(picture, truth));
        previous.SetPose(truth);
        auto current = frameView(frameOf(picture, truth), truth);
        manager.ChooseKeyframeByPose(truth);
        zesDOZ_KeyframeFailures failures;
        zesDOZ_KeyframeStepResult result;
        // The inliers are checked too, because rotation mode creates nothing without them. One
        // step can add one keyframe at most.
        EXPECT_GT(step(manager, *current, previous, failures, result), 30);
        EXPECT_EQ(manager.GetOnlineKeyframeCount(), c.created ? 1 : 0);
    }
}

// The frame shows texture b, the second definition, so recovery succeeds only if the search gets
// as far as index 1. A candidate limit of 0 means no limit, 5 exceeds the two that exist, and 1
// stops after a, whose texture does not match.
TEST_F(KeyframesManager, RecoveryTakesTheAllowedKeyframeThatMatchesMost) {
    const pymProjectivePose pose = poseOf({0, 0, 0}, {0, 0, 80});
    const cv::Mat a = texture(11), b = texture(12);
    addKeyframe({frameOf(a, pose), pose, L"a"});
    addKeyframe({frameOf(b, pose), pose, L"b"});
    struct Case {
        const char* what;
        int32_t candidates;
        bool offline;
        bool found;
    } cases[] = {
        {"all candidates", 0, true, true},
        {"more candidates than keyframes", 5, true, true},
        {"only the first candidate", 1, true, false},
        {"offline keyframes not allowed", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The settings change per case, so a new manager is configured after them.
        section()->GetInitializationConfig()->NumberOfFirstKeyframesToInitWith = c.candidates;
        section()->GetInitializationConfig()->InitWithOfflineKfs = c.offline;
        zeDOZ_KeyframesManager manager;
        load(manager);
        ASSERT_EQ(manager.GetKeyframeCount(), 2);
        // The second texture, slightly moved.
        auto current = frameView(frameOf(b, poseOf({0, 0, 0}, {0.3, -0.2, 80})), pose);
        const bool found = manager.FindRecoveryKeyframe(correlation, *current);
        if (c.found) {
            ASSERT_TRUE(found);
            EXPECT_EQ(manager.GetCurrentKeyframeIndex(), 1);
            int32_t linked = 0;
            // The search leaves its result on the frame's points as pointers to matching keyframe
            // points, and RecoverPose takes those same points as its input.
            for (int32_t i = 0; i < current->Points().Count(); ++i) linked += current->Points()[i].keyframeMatch != nullptr;
            EXPECT_GT(linked, 40);
            // The pose from those matches.
            zeDOZ_ObservationLists lists;
            zecDOZ_RansacFit fit;
            // A local fit with its own camera, since the fixture's fit only gets one inside step,
            // which this test does not call.
            fit.SetCamera(kFocal, kFocal, kWidth / 2.0, kHeight / 2.0);
            // Starts from the keyframe's pose. The frame was shifted by (0.3, -0.2) units, which
            // is 3 and 2 pixels at this depth.
            pymProjectivePose recovered = pose;
            EXPECT_GT(manager.RecoverPose(recovered, current->Points(), lists, fit, 200, 4.0), 30);
            EXPECT_LE(relativeDistance(recovered, poseOf({0, 0, 0}, {0.3, -0.2, 80})), 0.01);
        } else {
            // A failed search must not leave the matching but disallowed keyframe selected.
            EXPECT_NE(manager.GetCurrentKeyframeIndex(), 1);
        }
    }
}

TEST_F(KeyframesManager, BadIndexesAreRefused) {
    addKeyframe({texture(1), poseOf({0, 0, 0}, {0, 0, 80}), L"a"});
    zeDOZ_KeyframesManager manager;
    // The context has a single target at index 0, so 1 is the first index past the end. The same
    // manager can still be configured properly after these refusals.
    EXPECT_FALSE(manager.Configure(context, 1));
    EXPECT_FALSE(manager.Configure(context, -1));
    ASSERT_TRUE(manager.Configure(context, target));
    // With one keyframe loaded, 1 is just past the end. The refused calls must also leave the
    // count unchanged.
    for (int32_t n : {-1, 1, 3000}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(manager.GetKeyframe(n), nullptr);
        EXPECT_FALSE(manager.RemoveKeyframe(n));
        EXPECT_FALSE(manager.SetKeyframeUsable(n, false));
        EXPECT_EQ(manager.GetDefinitionIndex(n), -1);
    }
    EXPECT_EQ(manager.GetKeyframeCount(), 1);
    // An index without a keyframe is not reported by the setter; it shows up as a null current
    // keyframe, which callers have to check for.
    manager.SetCurrentKeyframeIndex(7);
    EXPECT_EQ(manager.GetCurrentKeyframe(), nullptr);
}

// The list begins as a, b, c, online, made. Removing a shifts the rest down by one, so the current
// index goes from 2 to 1 and still means c, and the last good one goes from 1 to 0 and still means
// b.
TEST_F(KeyframesManager, RemovalKeepsTheIndexesOnTheirKeyframes) {
    const cv::Mat picture = texture(1);
    for (const wchar_t* name : {L"a", L"b", L"c"}) addKeyframe({picture, poseOf({0, 0, 0}, {0, 0, 80}), name});
    zeDOZ_KeyframesManager manager;
    ASSERT_TRUE(manager.Configure(context, target));
    addOnlineKeyframe(manager, picture, poseOf({0, 0, 0}, {0, 0, 80}));
    // A keyframe made from a frame whose kind the object then marks online counts as online.
    const int32_t made = manager.AddKeyframeFromFrame(poseOf({0, 0, 0}, {0, 0, 80}), zecDOZ_FeaturePointList(),
                                                      picture, *mesh);
    // Online keyframes are counted and removed by their kind, not by how they were added, so this
    // one goes together with the other.
    manager.GetKeyframe(made)->SetKind(zeDOZ_KeyframesManager::KIND_ONLINE);
    EXPECT_EQ(manager.GetOnlineKeyframeCount(), 2);
    manager.SetCurrentKeyframeIndex(2);
    manager.SetLastGoodKeyframe(1);
    ASSERT_TRUE(manager.RemoveKeyframe(0));
    EXPECT_EQ(manager.GetCurrentKeyframe()->Name(), L"c");
    EXPECT_EQ(manager.GetLastGoodKeyframe(), 0);
    // Both online keyframes sit behind b and c, so those two keep indexes 0 and 1.
    manager.RemoveOnlineKeyframes();
    EXPECT_EQ(manager.GetKeyframeCount(), 2);
    EXPECT_EQ(manager.GetKeyframe(1)->Name(), L"c");
    EXPECT_EQ(manager.GetOnlineKeyframeCount(), 0);
    manager.RemoveOfflineKeyframes();
    EXPECT_EQ(manager.GetKeyframeCount(), 0);
    // Once the list is empty, the current keyframe must be null and not a leftover of the removed
    // c.
    EXPECT_EQ(manager.GetCurrentKeyframe(), nullptr);
}

// Two detections in a row both return index 0: the first creates the keyframe and the second
// refills it with a new image, pose and features, so the list does not grow.
TEST_F(KeyframesManager, TheDetectionKeyframeIsMadeOnceThenTakesEachNewDetection) {
    zeDOZ_KeyframesManager manager;
    load(manager);
    const cv::Mat picture = texture(6);
    const pymProjectivePose first = poseOf({0.05, 0, 0}, {0, 0, 80}), second = poseOf({0, 0.05, 0}, {2, 1, 75});
    EXPECT_EQ(manager.CreateKeyframeFromDetection(detector, cv::Mat(), frameOf(picture, first), *mesh, nullptr,
                                                  kPlaneWidth, kPlaneHeight, first),
              0);
    EXPECT_GT(manager.GetKeyframe(0)->Points().Count(), 100);
    EXPECT_EQ(manager.CreateKeyframeFromDetection(detector, cv::Mat(), frameOf(picture, second), *mesh, nullptr,
                                                  kPlaneWidth, kPlaneHeight, second),
              0);
    ASSERT_EQ(manager.GetKeyframeCount(), 1);
    EXPECT_EQ(manager.GetDetectionKeyframeIndex(), 0);
    EXPECT_LE(relativeDistance(manager.GetKeyframe(0)->Pose(), second), 1e-12);
    // Its points lie where the second pose puts the model.
    const zecDOZ_FeaturePointList& points = manager.GetKeyframe(0)->Points();
    // Projects each point's model position under the second pose and compares it with its detected
    // pixel. Model points left from the first pose would land elsewhere; at least 95 % have to lie
    // within half a pixel.
    int32_t close = 0;
    for (int32_t i = 0; i < points.Count(); ++i) {
        double u = 0.0, v = 0.0;
        second.Project(u, v, points[i].X, points[i].Y, points[i].Z);
        close += std::hypot(u - points[i].x, v - points[i].y) < 0.5;
    }
    EXPECT_GE(close, 0.95 * points.Count());
    ASSERT_TRUE(manager.RemoveKeyframe(0));
    // The index is remembered separately from the list, so removing the keyframe has to reset it,
    // or a later detection would write to a keyframe that no longer exists.
    EXPECT_EQ(manager.GetDetectionKeyframeIndex(), -1);
}

TEST_F(KeyframesManager, EulerAnglesGiveRzRyRx) {
    // The three angles differ in size and one is negative, so a swapped axis, order or sign would
    // change the matrix.
    double R[9];
    zeDOZ_KeyframesManager::EulerAnglesToMatrix(R, 0.3, -0.2, 0.7);
    zeMatrix3d expected;
    eulerAnglesToRotationMatrix(expected, 0.3, -0.2, 0.7);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(R[i], expected[i], 1e-12) << i;
}

}  // namespace
}  // namespace ZE
