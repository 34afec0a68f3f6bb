// The light tracker's objects and their manager without recognition: the
// configuration they read (exclusion rectangles, tracking methods, target
// types and states), their detection region, and the manager's list of
// instances as targets are added, removed, resized and reordered.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Coeur/Config/zeCameraBaseConfig.h"
#include "Coeur/Config/zeConfigManager.h"
#include "Tracker/DOZ/Config/zeTrackerConfigTest.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/TrackerLite/Interface/TrackerLiteManager.h"
#include "Tracker/DOZ/TrackerLite/Interface/pymObjectTrackingLite.h"
#include "Tracker/DOZ/Tracker/zeObjectTrackingTargets.h"
#include "Tracker/ImageProcessing/zePyramidLevels.h"

namespace ZE {
namespace {

// Gives the tests a context with a 320 x 240 processing size and helpers to fill it. Objects and
// managers read the context in Initialize, so a test writes its configuration first and then
// initialises a new object for each variant.
class LightTrackerTest : public test::TrackerConfigTest {
protected:
    void SetUp() override {
        TrackerConfigTest::SetUp();
        context.GetPreProcessingConfig()->ProcessingWidth = 320;
        context.GetPreProcessingConfig()->ProcessingHeight = 240;
    }
    // A target without keyframes (nothing to recognise): its index.
    zecTargetConfig& addTarget(const std::string& name, int32_t type = zesTargetTrackingKeys::PLANAR_TARGET,
                               int32_t instances = 1) {
        // The context takes the target over, so nothing here deletes it. Tests go on writing
        // through the returned reference to change the configuration before the next Initialize.
        auto* target = new zecTargetConfig();
        target->TargetName = name;
        target->NbrOfInstances = instances;
        target->GetTargetTrackingConfig()->TargetType = type;
        EXPECT_GE(context.AddTarget(target), 0);
        return *target;
    }
    // Names are found by using the manager's target numbers in the context's list. They come out
    // right only while both lists have the same order, so this also checks that the manager has
    // kept up with the context.
    std::vector<std::string> namesInList(const TrackerLiteManager& manager) const {
        std::vector<std::string> names;
        for (int32_t n = 0; n < manager.GetObjectCount(); ++n)
            names.push_back(context.GetMultiTargetConfig()->GetTarget(manager.GetObjectTarget(n))->TargetName);
        return names;
    }

    zecTrackingContext context;
};

TEST_F(LightTrackerTest, ExclusionRectanglesCountOnlyWholeQuadruplesEndedByMinusOne) {
    struct Case {
        std::vector<float> values;
        bool excluded;
    };
    // Four values and the end mark -1 make a rectangle that covers (50, 50). Three values before
    // the mark are no whole quadruple, and the 17 tens carry no mark, so neither excludes that
    // pixel.
    const Case cases[] = {
        {{10, 20, 110, 120, -1}, true},
        {{10, 20, 110, -1}, false},
        {std::vector<float>(17, 10.0f), false},
    };
    for (const Case& c : cases) {
        // Each case takes a new target, since the copy below overwrites just the first values and
        // would leave the rest of a longer earlier list behind.
        zecTargetConfig& target = addTarget("t" + std::to_string(context.GetMultiTargetConfig()->GetTargetCount()));
        std::copy(c.values.begin(), c.values.end(), target.GetTargetTrackingConfig()->ExclusionRectangles);
        pymObjectTrackingLite object;
        object.Initialize(context, context.GetMultiTargetConfig()->GetTargetCount() - 1, nullptr);
        const cv::Mat& mask = object.GetRegionMaskImage();
        ASSERT_EQ(mask.size(), cv::Size(320, 240));
        // In the mask 0 is excluded and 255 is free. The pixels (5, 5) and (200, 200) lie outside
        // the rectangle and must stay free in all cases.
        EXPECT_EQ(mask.at<uint8_t>(50, 50), c.excluded ? 0 : 255) << c.values.size();
        EXPECT_EQ(mask.at<uint8_t>(5, 5), 255);
        EXPECT_EQ(mask.at<uint8_t>(200, 200), 255);
    }
}

TEST_F(LightTrackerTest, TheTrackingMethodKeySelectsMethodAndRecursion) {
    struct Case {
        int32_t key, method;
        bool recursive;
    };
    // Keys 6 and 8 choose the same method and differ in recursion alone. An unknown key such as 42
    // behaves like 8: method 1 without recursion.
    const Case cases[] = {{5, 0, false}, {6, 1, true}, {7, 2, false}, {8, 1, false}, {9, 3, true}, {42, 1, false}};
    zecTargetConfig& target = addTarget("t");
    for (const Case& c : cases) {
        target.GetTargetTrackingConfig()->RecursiveTrackingMethod = c.key;
        pymObjectTrackingLite object;
        object.Initialize(context, 0, nullptr);
        EXPECT_EQ(object.GetTrackingMethod(), c.method) << c.key;
        EXPECT_EQ(object.IsRecursive(), c.recursive) << c.key;
    }
}

TEST_F(LightTrackerTest, TargetTypesGiveTheirStatesAndResetSearchesAgain) {
    struct Case {
        int32_t type;
        bool trackingInit;
        int32_t initial, afterReset;
    };
    // The tracking-init setting matters for the first state but not for a reset: a planar target
    // without it starts in state 0, yet Reset puts it in state 2.
    const Case cases[] = {
        {zesTargetTrackingKeys::PLANAR_AUTOINIT_TARGET, true, 1, 1},
        {zesTargetTrackingKeys::PLANAR_TARGET, true, 2, 2},
        {zesTargetTrackingKeys::PLANAR_TARGET, false, 0, 2},
        {zesTargetTrackingKeys::UNDEFINED_TARGET, true, 2, 2},
        {9, true, 2, 2},
    };
    zecTargetConfig& target = addTarget("t");
    for (const Case& c : cases) {
        target.GetTargetTrackingConfig()->TargetType = c.type;
        context.GetGlobalConfig()->DoTrackingInit = c.trackingInit;
        pymObjectTrackingLite object;
        object.Initialize(context, 0, nullptr);
        EXPECT_EQ(object.GetState(), c.initial) << c.type;
        // Types above 6 are brought down to 6, so the configured 9 reads back as 6.
        EXPECT_EQ(object.GetTargetType(), c.type > 6 ? 6 : c.type);
        // A tracked object gives Reset a state to leave; otherwise the state after it could simply
        // be the initial one.
        object.SetState(pymObjectTrackingLite::STATE_TRACKED);
        EXPECT_EQ(object.Reset(false), object.GetTargetType());
        EXPECT_EQ(object.GetState(), c.afterReset) << c.type;
    }
    // Initialising, resetting and reading the type of the same object must not repeat the warning.
    EXPECT_EQ(log.containing(ZE_LOG_WARNING, "ERR_PARAM_CONFIG_FILE").size(), 1u) << "the type 9 warned once";
}

TEST_F(LightTrackerTest, AnObjectWithoutKeyframesReportsNoneAndLosesAnyTrack) {
    addTarget("t");
    pymObjectTrackingLite object;
    object.Initialize(context, 0, nullptr);
    EXPECT_FALSE(object.HasOwnKeyframe());
    EXPECT_FALSE(object.HasRecognizer());
    EXPECT_EQ(object.GetKeyframeCount(), 0);
    EXPECT_EQ(object.GetCurrentKeyframe(), nullptr);
    // Indices below and past the list give null rather than a read outside it.
    EXPECT_EQ(object.GetKeyframe(-1), nullptr);
    EXPECT_EQ(object.GetKeyframe(10), nullptr);
    EXPECT_EQ(object.GetModelIndex(), -1);
    const cv::Mat frame(240, 320, CV_8UC1, cv::Scalar(90));
    object.SetCurrentImage(&frame);
    object.SetPreviousImage(&frame);
    zecPyramidLevels pyramid;
    pyramid.Allocate(320, 240, 2);
    pyramid.Build(frame);
    // Both arguments are the same pyramid, so nothing has moved between the frames; tracking still
    // fails because there is no keyframe to track against.
    EXPECT_FALSE(object.Track(pyramid, pyramid));
    EXPECT_FALSE(object.Recover()) << "no features";
}

TEST_F(LightTrackerTest, TheDetectionRegionLeavesOnlyItsRectangleFree) {
    addTarget("t");
    pymObjectTrackingLite object;
    object.Initialize(context, 0, nullptr);
    // The arguments are left, top, width and height, then the picture's size. Columns 100 to 140
    // and rows 50 to 80 stay free, both ends included, which makes 41 * 31 = 1271 pixels.
    object.SetDetectionRegion(100, 50, 40, 30, 320, 240);
    const cv::Mat& mask = object.GetRegionMaskImage();
    // Mat::at takes the row first: (60, 110) is inside, (40, 110) above the region and (60, 150)
    // to its right.
    EXPECT_EQ(mask.at<uint8_t>(60, 110), 255);
    EXPECT_EQ(mask.at<uint8_t>(40, 110), 0);
    EXPECT_EQ(mask.at<uint8_t>(60, 150), 0);
    EXPECT_EQ(cv::countNonZero(mask), (41 * 31)) << "the rectangle's pixels, both edges in";
}

TEST_F(LightTrackerTest, AnEmptyConfigurationMakesNoObjectsAndAStepDoesNothing) {
    TrackerLiteManager manager;
    manager.Initialize(context);
    EXPECT_EQ(manager.GetObjectCount(), 0);
    EXPECT_EQ(manager.GetTargetCount(), 0);
    // Making frames and stepping must work with an empty list, and the queries after it answer
    // with null or -1 instead of failing.
    manager.CreateFrames(320, 240);
    manager.Update();
    EXPECT_EQ(manager.GetObjectResult(0), nullptr);
    EXPECT_EQ(manager.FindObject(0), nullptr);
    EXPECT_EQ(manager.GetObjectPosition(0), -1);
    EXPECT_EQ(manager.GetObjectPose(0), nullptr);
}

TEST_F(LightTrackerTest, InstancesStayAdjacentThroughRemovalResizingAndReordering) {
    addTarget("a");
    addTarget("b", zesTargetTrackingKeys::PLANAR_TARGET, 3);
    addTarget("c");
    TrackerLiteManager manager;
    manager.Initialize(context);
    // One instance of a, three of b and one of c. Target 2 therefore starts at position 1 + 3 = 4
    // in the list.
    ASSERT_EQ(manager.GetObjectCount(), 5);
    EXPECT_EQ(manager.GetTargetCount(), 3);
    EXPECT_EQ(namesInList(manager), (std::vector<std::string>{"a", "b", "b", "b", "c"}));
    EXPECT_EQ(manager.CountInstances(1), 3);
    EXPECT_EQ(manager.GetObjectPosition(2), 4);
    // The later instances use the first one's recognition manager.
    EXPECT_EQ(manager.GetObjectResult(2)->GetRecognitionManager(), manager.GetObjectResult(1)->GetRecognitionManager());
    std::vector<pymObjectTrackingLite*> of;
    manager.GetObjectsOfTarget(1, of);
    // The three instances are followed by a null that ends the list.
    ASSERT_EQ(of.size(), 4u);
    EXPECT_EQ(of.back(), nullptr);

    pymObjectTrackingLite* firstOfB = manager.FindObject(1);
    // Shrinking drops the later instances. The first must survive, as the others use its
    // recognition manager and callers may hold its pointer.
    manager.SetInstanceCount(context, 1, 1);
    EXPECT_EQ(manager.GetObjectCount(), 3);
    EXPECT_EQ(manager.FindObject(1), firstOfB) << "the first instance stays";
    manager.SetInstanceCount(context, 0, 2);
    EXPECT_EQ(namesInList(manager), (std::vector<std::string>{"a", "a", "b", "c"}));
    manager.SetInstanceCount(context, 7, 2);
    manager.SetInstanceCount(context, 0, 0);
    EXPECT_EQ(manager.GetObjectCount(), 4) << "a bad target or count changes nothing";

    // The context's list changes first and the manager follows; without the second step the
    // manager's numbers would name the wrong targets.
    context.GetMultiTargetConfig()->SwapTargets(1, 2);
    manager.MoveTargetDown(1);
    EXPECT_EQ(namesInList(manager), (std::vector<std::string>{"a", "a", "c", "b"}));
    // Target 2 is the last and target 0 the first, so neither can move further.
    manager.MoveTargetDown(2);
    manager.MoveTargetUp(0);
    EXPECT_EQ(namesInList(manager), (std::vector<std::string>{"a", "a", "c", "b"})) << "nothing past the ends";

    context.GetMultiTargetConfig()->RemoveTarget(0);
    // Both instances of a go, and the targets behind it move down by one: c becomes 0 and b
    // becomes 1.
    manager.RemoveTarget(context, 0);
    EXPECT_EQ(manager.GetTargetCount(), 2);
    EXPECT_EQ(manager.GetObjectCount(), 2);
    EXPECT_EQ(manager.GetObjectTarget(0), 0);
    EXPECT_EQ(manager.GetObjectTarget(1), 1);
    EXPECT_EQ(namesInList(manager), (std::vector<std::string>{"c", "b"}));
}

// Adds a manager with one real planar target. The manager belongs to the derived class, so it is
// destroyed before the context it was initialised from.
class LightRecoveryTest : public LightTrackerTest {
protected:
    // One planar target recovered from its own keyframe, the target picture seen frontally.
    const pymObjectTrackingLite& startManager() {
        // Replaces the 320 x 240 of SetUp by the test camera's picture size, since the keyframe
        // and the frames are 640 x 480. Like the camera below, it has to be set before the manager
        // reads the context.
        context.GetPreProcessingConfig()->ProcessingWidth = 640;
        context.GetPreProcessingConfig()->ProcessingHeight = 480;
        context.GetMultiTargetConfig()->nbMaxTargetToTrack = 1;
        static_cast<zecCameraBaseConfig*>(configManager()->findSection("CAMERABASE"))->parameters() =
            test::targetFrameCamera().current;
        zecTargetConfig* target = test::trackedPlaneTarget(zesTargetTrackingKeys::PLANAR_TARGET, "plane",
                                                           test::targetPicture(), zecPlanarDetectorParams());
        // The helper marks its keyframe for automatic initialisation; clearing the mark makes it
        // an ordinary keyframe of a planar target, which the object starts by recovering.
        target->GetKeyframeManagerConfig()->GetKeyframe(0)->detectorParams.IsAutoInitKeyframe = false;
        // Following runs on pictures of half the frame's width and height.
        target->GetKLTEngineConfig()->ProcessingImageWidth = 320;
        target->GetKLTEngineConfig()->ProcessingImageHeight = 240;
        EXPECT_EQ(test::addTrackedTarget(context, target), 0);
        manager.Initialize(context);
        EXPECT_EQ(manager.GetObjectCount(), 1);
        manager.CreateFrames(640, 480);
        return *manager.GetObjectResult(0);
    }
    TrackerLiteManager manager;
};

// Blocks of the picture shifted by 12 pixels give matches 12 pixels off:
// recovery keeps only the matches its pose explains.
TEST_F(LightRecoveryTest, RecoveryKeepsOnlyTheInliersOfItsPose) {
    const pymObjectTrackingLite& object = startManager();
    ASSERT_EQ(object.GetState(), pymObjectTrackingLite::STATE_RECOVERY);
    cv::Mat frame = test::targetPicture().clone();
    // Each block shows what lies 12 pixels further right in the target, so its details appear 12
    // pixels too far left. The two blocks cover 2 * 160 * 140 = 44800 of 307200 pixels, about 15
    // percent, which leaves the true pose a clear majority.
    for (const cv::Rect block : {cv::Rect(60, 60, 160, 140), cv::Rect(400, 280, 160, 140)})
        test::targetPicture()(block + cv::Point(12, 0)).copyTo(frame(block));
    // Swap first, then fill the current frame, then update: the swap decides which buffer is the
    // current one.
    manager.SwapFrames();
    frame.copyTo(manager.GetCurrentFrame());
    manager.Update();
    ASSERT_EQ(object.GetState(), pymObjectTrackingLite::STATE_TRACKED);
    const pymMatchObservationSet& matches = object.GetKeyframeMatchSet();
    ASSERT_GT(matches.Count(), 6);
    int32_t off = 0;
    for (int32_t i = 0; i < matches.Count(); ++i) {
        double u = 0, v = 0;
        object.GetPose().Project(u, v, matches[i].X, matches[i].Y, matches[i].Z);
        // Counts kept matches that lie a pixel or more from where the pose projects their model
        // point; a match from a shifted block would be about 12 pixels off.
        off += std::hypot(u - matches[i].u, v - matches[i].v) >= 1.0 ? 1 : 0;
    }
    EXPECT_EQ(off, 0) << "of " << matches.Count() << " matches kept";
}

TEST_F(LightRecoveryTest, AFrameShowingItsOwnKeyframeIsRecoveredAtTheKeyframesPoseAndThenFollowed) {
    const pymObjectTrackingLite& object = startManager();
    ASSERT_TRUE(object.HasOwnKeyframe());
    EXPECT_EQ(object.GetKeyframesLoaded(), 1);
    ASSERT_EQ(object.GetState(), pymObjectTrackingLite::STATE_RECOVERY);

    // The first round has to recover the target and the next two follow it. As the picture does
    // not change, the pose must stay within 4 mm of the keyframe's 0.4 m distance.
    for (int k = 0; k < 3; ++k) {
        manager.SwapFrames();
        test::targetPicture().copyTo(manager.GetCurrentFrame());
        manager.Update();
        ASSERT_EQ(object.GetState(), pymObjectTrackingLite::STATE_TRACKED) << "frame " << k;
        const cv::Vec3d t(object.GetPose().Translation());
        EXPECT_NEAR(cv::norm(t - cv::Vec3d(0.0, 0.0, 0.4)), 0.0, 0.004) << "frame " << k;
    }
    EXPECT_GT(object.GetProjectedAreaFraction(), 0.0);

    // The debug display's points: the predicted ones, then the matches kept.
    const zesDebugPoint* points = nullptr;
    int32_t count = 0;
    manager.GetDebugPoints(points, count);
    const int32_t predicted = object.GetPredictedSet().Count();
    int32_t kept = 0;
    // Entries not marked as used stay in the set but are not shown, so they must be left out of
    // the expected count.
    for (int32_t i = 0; i < object.GetCurrentSet().Count(); ++i) kept += object.GetCurrentSet()[i].used ? 1 : 0;
    ASSERT_GT(predicted, 0);
    ASSERT_GT(kept, 6);
    ASSERT_EQ(count, predicted + kept);
    for (int32_t i = 0; i < count; ++i) {
        // Kind 0 marks the predicted points, and they have to come before all the others.
        EXPECT_EQ(points[i].kind == 0, i < predicted) << i;
        if (i >= predicted) {
            EXPECT_TRUE(points[i].kind == 1 || points[i].kind == 2) << "followed or matched";
        }
        EXPECT_TRUE(points[i].x >= 0.0f && points[i].x < 640.0f && points[i].y >= 0.0f && points[i].y < 480.0f) << i;
    }
    // Room for five triples of x, y and kind, while only four are asked for: the fifth must keep
    // its -1. At least eight points exist by the checks above, so the limit really applies.
    std::vector<int32_t> triples(3 * 5, -1);
    EXPECT_EQ(manager.GetDebugPoints(triples.data(), 4), 4) << "no more than the room given";
    EXPECT_EQ(triples[3 * 4], -1);
    // This form gives whole pixels, with the fraction cut off rather than rounded.
    EXPECT_EQ(triples[0], int32_t(points[0].x));
    EXPECT_EQ(triples[2], points[0].kind);
}

}  // namespace
}  // namespace ZE
