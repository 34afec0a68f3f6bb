// One tracked object and the object manager without frames to follow: the
// states each target type starts in and goes back to, the keys read at
// initialisation, the exclusion rectangles, the object list's target
// operations, shared detection managers, and refused target indices.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Coeur/Geometry/zeMesh3D.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/Tracker/ObjectDetection/zeObjectDetectionManager.h"
#include "Tracker/DOZ/Tracker/ObjectTrackingManager.h"
#include "Tracker/DOZ/Tracker/zeDOZ_ObjectTracking.h"
#include "Tracker/DOZ/Tracker/zeObjectTrackingTargets.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

using Object = zeDOZ_ObjectTracking;
using Keys = zesTargetTrackingKeys;

// Builds a tracking configuration in memory, initialises one object or a whole manager from it,
// and checks what can be read back without feeding a camera picture. A test adds targets to the
// fixture's context, changes configuration keys if it needs to, then calls Initialize, which reads
// those keys; a key written later has no effect until the next Initialize. The parameterised and
// table tests cover a single object, the later ones the manager, whose flat list holds the
// instances of target 0, then those of target 1, and so on. Object positions and target indices
// are therefore different numbers as soon as a target has several instances.
constexpr int kWidth = 320, kHeight = 240;

// A target of a type; a planar one gets a small automatic-initialisation
// keyframe when asked (its detector may fail to train: the manager exists all the same).
zecTargetConfig* targetOf(int32_t type, bool autoInitKeyframe = false, int32_t instances = 1) {
    zecPlanarDetectorParams settings;
    settings.views_number = 10;
    // An empty picture means the target has no automatic-initialisation keyframe. An object of
    // type PLANAR_AUTOINIT_TARGET then falls back to PLANAR_TARGET when it is initialised.
    const cv::Mat picture = autoInitKeyframe ? cv::Mat(48, 64, CV_8UC1, cv::Scalar(128)) : cv::Mat();
    zecTargetConfig* target = test::trackedPlaneTarget(type, "target", picture, settings);
    target->NbrOfInstances = instances;
    return target;
}

// GoogleTest builds a new fixture for each test, so configuration changes and captured messages do
// not carry over. Members are destroyed in reverse order: the context goes first, while the log
// capture and the data folder it was pointed at still exist.
class ObjectTrackingSetup : public ::testing::Test {
protected:
    // Runs before the test body, so the processing size and the data folder are in place before an
    // Initialize. The exclusion masks take their size from these two values.
    void SetUp() override {
        context.GetPreProcessingConfig()->ProcessingWidth = kWidth;
        context.GetPreProcessingConfig()->ProcessingHeight = kHeight;
        // Trained recognisers are kept in the data folder: a fresh one per test.
        context.GetPathManager()->setPath("ZEPATH_BASEPATH", dataFolder.wfile(""));
    }
    // Returns the index of the new target in the configuration: 0 for the first, 1 for the second.
    // The tests assert it because their later calls rely on that number.
    int32_t add(zecTargetConfig* target) { return test::addTrackedTarget(context, target); }
    // Gives the configuration's own target, not a copy, so a key written through it is seen by the
    // next Initialize. The index must exist, since the pointer is dereferenced unchecked.
    zecTargetConfig& target(int32_t i) { return *context.GetMultiTargetConfig()->GetTarget(i); }

    test::ScopedTempDir dataFolder;
    test::LogCapture log;
    zecTrackingContext context;
};

// One row of the start-state table. The type asked for and the type expected are separate because
// Initialize may replace the first: PANORAMIC_TARGET ends as UNDEFINED_TARGET with a warning,
// while a planar target without its keyframe becomes PLANAR_TARGET silently.
struct InitialStateCase {
    const char* name;
    int32_t type;
    bool autoInitKeyframe;
    bool doTrackingInit;
    int32_t expectedType;
    int32_t expectedState;
    bool warns;
};

class InitialStates : public ObjectTrackingSetup, public ::testing::WithParamInterface<InitialStateCase> {};

// Follows one row from configuration to object: the global init flag and the target are written
// first, then Initialize settles type, state and detection manager together.
TEST_P(InitialStates, EachTypeStartsInItsSearchState) {
    const InitialStateCase& c = GetParam();
    context.GetGlobalConfig()->DoTrackingInit = c.doTrackingInit;
    ASSERT_EQ(add(targetOf(c.type, c.autoInitKeyframe)), 0);
    // Drops what adding the target may have logged, so the count below covers Initialize alone.
    log.listener.clear();
    Object object;
    ASSERT_TRUE(object.Initialize(context, 0, nullptr));
    EXPECT_EQ(object.GetTargetType(), c.expectedType);
    EXPECT_EQ(object.GetState(), c.expectedState);
    // The state given by Initialize is the starting point, not a change from an earlier one.
    EXPECT_FALSE(object.HasStateChanged());
    EXPECT_EQ(log.listener.containing(ZE_LOG_WARNING, "ERR_PARAM_CONFIG_FILE").size(), c.warns ? 1u : 0u);
    // Only targets found by detection (planar or face) get a detection manager of their own.
    const bool detected = c.expectedType == Keys::PLANAR_AUTOINIT_TARGET || c.expectedType == Keys::FACE_AUTOINIT_TARGET;
    // Judged by the resulting type, not the requested one: a planar target that lost its automatic
    // initialisation has no detection manager either.
    EXPECT_EQ(object.GetDetectionManager() != nullptr, detected);
    EXPECT_EQ(object.OwnsDetectionManager(), detected);
}

// The rows show that DoTrackingInit chooses between STATE_RECOVERY (true) and STATE_OFF (false)
// for the types without detection, while the face target starts in STATE_DETECTION even with the
// flag false. The last argument turns each row's name into the test's suffix, so names must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Types, InitialStates,
    ::testing::Values(InitialStateCase{"PlanarWithAutoInitKeyframe", Keys::PLANAR_AUTOINIT_TARGET, true, true,
                                       Keys::PLANAR_AUTOINIT_TARGET, Object::STATE_DETECTION, false},
                      InitialStateCase{"PlanarWithoutAutoInitKeyframe", Keys::PLANAR_AUTOINIT_TARGET, false, true,
                                       Keys::PLANAR_TARGET, Object::STATE_RECOVERY, false},
                      InitialStateCase{"Face", Keys::FACE_AUTOINIT_TARGET, false, false, Keys::FACE_AUTOINIT_TARGET,
                                       Object::STATE_DETECTION, false},
                      InitialStateCase{"PlanarByKeyframes", Keys::PLANAR_TARGET, false, true, Keys::PLANAR_TARGET,
                                       Object::STATE_RECOVERY, false},
                      InitialStateCase{"PlanarByKeyframesWithoutInit", Keys::PLANAR_TARGET, false, false,
                                       Keys::PLANAR_TARGET, Object::STATE_OFF, false},
                      InitialStateCase{"Undefined", Keys::UNDEFINED_TARGET, false, true, Keys::UNDEFINED_TARGET,
                                       Object::STATE_RECOVERY, false},
                      InitialStateCase{"UnsupportedBecomesUndefined", Keys::PANORAMIC_TARGET, false, true,
                                       Keys::UNDEFINED_TARGET, Object::STATE_RECOVERY, true},
                      InitialStateCase{"UnsupportedWithoutInit", 42, false, false, Keys::UNDEFINED_TARGET,
                                       Object::STATE_OFF, true}),
    [](const ::testing::TestParamInfo<InitialStateCase>& info) { return std::string(info.param.name); });

// Setting a type and resetting differ for types without detection: the first leaves the object in
// STATE_OFF, and it takes a Reset to send it on to STATE_RECOVERY. Types found by detection are in
// STATE_DETECTION after both.
TEST_F(ObjectTrackingSetup, SetTargetTypeAndResetMoveToTheStatesOfTheType) {
    ASSERT_EQ(add(targetOf(Keys::UNDEFINED_TARGET)), 0);
    Object object;
    ASSERT_TRUE(object.Initialize(context, 0, nullptr));
    log.listener.clear();
    const struct {
        int32_t type, expectedType, stateAfterSet, stateAfterReset;
    } cases[] = {
        {Keys::PLANAR_AUTOINIT_TARGET, Keys::PLANAR_AUTOINIT_TARGET, Object::STATE_DETECTION, Object::STATE_DETECTION},
        {Keys::FACE_AUTOINIT_TARGET, Keys::FACE_AUTOINIT_TARGET, Object::STATE_DETECTION, Object::STATE_DETECTION},
        {Keys::PLANAR_TARGET, Keys::PLANAR_TARGET, Object::STATE_OFF, Object::STATE_RECOVERY},
        {Keys::UNDEFINED_TARGET, Keys::UNDEFINED_TARGET, Object::STATE_OFF, Object::STATE_RECOVERY},
        {Keys::CLASSIC_3D_TARGET, Keys::UNDEFINED_TARGET, Object::STATE_OFF, Object::STATE_RECOVERY},
    };
    // One object runs through the rows, so each SetTargetType starts from the state the previous
    // Reset left. UNDEFINED_TARGET, for instance, goes from STATE_RECOVERY back to STATE_OFF.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        object.SetTargetType(c.type);
        EXPECT_EQ(object.GetTargetType(), c.expectedType);
        EXPECT_EQ(object.GetState(), c.stateAfterSet);
        object.Reset();
        EXPECT_EQ(object.GetState(), c.stateAfterReset);
    }
    // Of the five types set, CLASSIC_3D_TARGET is the unsupported one, and it warns once; Reset
    // adds no second warning.
    EXPECT_EQ(log.listener.containing(ZE_LOG_WARNING, "ERR_PARAM_CONFIG_FILE").size(), 1u);
    // Without frames a lost object is reset by the end of its frame.
    object.SetTargetType(Keys::PLANAR_AUTOINIT_TARGET);
    // Called while the object is in STATE_DETECTION. The type change then gives STATE_OFF and
    // EndFrame turns that into STATE_RECOVERY, so the object ends the frame in a state other than
    // the one it began with, which HasStateChanged reports.
    object.SetPreviousState();
    object.SetTargetType(Keys::PLANAR_TARGET);
    object.EndFrame(nullptr);
    EXPECT_EQ(object.GetState(), Object::STATE_RECOVERY);
    EXPECT_TRUE(object.HasStateChanged());
}

// Keys 0 to 3 each name a method; the out-of-range keys 5 and -1 fall back to
// KEYFRAMES_THEN_PREVIOUS, the method of key 2. The rule must hold on both ways in, the
// configuration read by Initialize and the setter.
TEST_F(ObjectTrackingSetup, TrackingMethodKeysAndTheirMethods) {
    ASSERT_EQ(add(targetOf(Keys::UNDEFINED_TARGET)), 0);
    const struct {
        int32_t key, method;
    } cases[] = {{0, Object::KEYFRAMES_ONLY},          {1, Object::PREVIOUS_ONLY},
                 {2, Object::KEYFRAMES_THEN_PREVIOUS}, {3, Object::WITH_JOINT_STEP},
                 {5, Object::KEYFRAMES_THEN_PREVIOUS}, {-1, Object::KEYFRAMES_THEN_PREVIOUS}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        target(0).GetMinimizationConfig()->TrackingMethod = c.key;
        Object object;
        ASSERT_TRUE(object.Initialize(context, 0, nullptr));
        EXPECT_EQ(object.GetTrackingMethod(), c.method);
        // The setter takes the raw configuration key, not a method value, and applies the same
        // fallback.
        object.SetTrackingMethod(c.key);
        EXPECT_EQ(object.GetTrackingMethod(), c.method);
    }
}

// A count of 0 is replaced by 3 when the target is only recognised, and stays 0 otherwise. A count
// above zero is kept in both modes: 7 with recognition only remains 7.
TEST_F(ObjectTrackingSetup, FramesToDrawADetection) {
    ASSERT_EQ(add(targetOf(Keys::UNDEFINED_TARGET)), 0);
    const struct {
        int32_t frames;
        bool recognitionOnly;
        int32_t expected;
    } cases[] = {{0, false, 0}, {0, true, 3}, {5, false, 5}, {7, true, 7}};
    for (const auto& c : cases) {
        target(0).GetTargetTrackingConfig()->NbFrameToDrawAutoInitObject = c.frames;
        target(0).GetTargetTrackingConfig()->ProceedRecoOnly = c.recognitionOnly;
        Object object;
        ASSERT_TRUE(object.Initialize(context, 0, nullptr));
        EXPECT_EQ(object.GetFramesToDraw(), c.expected) << c.frames << " " << c.recognitionOnly;
        // The countdown is still at zero, since nothing has been detected yet.
        EXPECT_EQ(object.GetFramesLeftToDraw(), 0);
        EXPECT_EQ(object.ProceedsRecognitionOnly(), c.recognitionOnly);
    }
}

// Values are read in groups of four, up to a -1. Five values ending in -1 give one rectangle and
// nine give two; a -1 in fourth place leaves the group incomplete, and sixteen values without a -1
// are dropped as a whole.
TEST_F(ObjectTrackingSetup, ExclusionRectanglesNeedTheirEndMark) {
    ASSERT_EQ(add(targetOf(Keys::UNDEFINED_TARGET)), 0);
    const struct {
        const char* name;
        std::vector<float> values;
        int rectangles;
    } cases[] = {
        {"one", {10, 10, 50, 50, -1}, 1},
        {"incomplete", {10, 10, 50, -1}, 0},
        {"two", {10, 10, 50, 50, 100, 100, 120, 110, -1}, 2},
        {"sixteen values without an end", std::vector<float>(16, 30.0f), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        float* keys = target(0).GetTargetTrackingConfig()->ExclusionRectangles;
        // Clears the whole array first, so no value of the previous row stays behind the new ones.
        // A row may hold at most kExclusionValues numbers, or the copy would run past the end.
        std::fill(keys, keys + Keys::kExclusionValues, -1.0f);
        std::copy(c.values.begin(), c.values.end(), keys);
        Object object;
        ASSERT_TRUE(object.Initialize(context, 0, nullptr));
        const cv::Mat& mask = object.GetMaskImage();
        ASSERT_EQ(mask.size(), cv::Size(kWidth, kHeight));
        // Mask pixels are 0 where excluded and 255 elsewhere. Access is by row, then column, so
        // the probe for the second rectangle, (105, 110), is x 110, y 105.
        EXPECT_EQ(mask.at<uint8_t>(30, 30), c.rectangles >= 1 ? 0 : 255);
        EXPECT_EQ(mask.at<uint8_t>(105, 110), c.rectangles >= 2 ? 0 : 255);
        EXPECT_EQ(mask.at<uint8_t>(200, 300), 255);
    }
}

// The x extent of the model's bounding box.
double modelWidth(const Object& object) {
    zesBoundingBox box;
    object.GetModel()->getBoundingBox(&box);
    return double(box.maximum[0]) - box.minimum[0];
}

// The widths follow from an unscaled plane 0.32 wide: scale 2 gives 0.64. Going to 3 multiplies
// the model by 3/2, giving 0.96, and going to 1.5 halves that to 0.48. Applying each new scale to
// the already scaled model would give 1.92 instead of 0.96.
TEST_F(ObjectTrackingSetup, ModelScalesApplyRelativeToTheOldScaleAndANewModelStartsUnscaled) {
    ASSERT_EQ(add(targetOf(Keys::PLANAR_TARGET)), 0);
    target(0).GetTargetTrackingConfig()->ModelScaleX = 2.0;
    Object object;
    ASSERT_TRUE(object.Initialize(context, 0, nullptr));
    ASSERT_NE(object.GetModel(), nullptr);
    EXPECT_NEAR(modelWidth(object), 0.64, 1e-6);
    EXPECT_EQ(object.GetModelScaleX(), 2.0);
    object.SetModelScaleX(3.0);
    EXPECT_NEAR(modelWidth(object), 0.96, 1e-6);
    object.SetModelScaleX(1.5);
    EXPECT_NEAR(modelWidth(object), 0.48, 1e-6);
    EXPECT_EQ(object.GetModelScaleX(), 1.5);

    // Replacing the model drops the old scale of 1.5: the width is exactly the 40 asked for, and
    // the scale reads 1 again.
    object.SetPlaneModel(40, 30);
    EXPECT_EQ(object.GetPlaneWidth(), 40.0);
    EXPECT_NEAR(modelWidth(object), 40.0, 1e-6);
    EXPECT_EQ(object.GetModelScaleX(), 1.0);
    // Each axis has its own scale, so doubling y leaves the x extent at 40.
    object.SetModelScaleY(2.0);
    EXPECT_NEAR(modelWidth(object), 40.0, 1e-6);
    EXPECT_EQ(object.GetModelScaleY(), 2.0);
}

// With one target configured, index 0 is the sole valid one. Calls that would change something
// return false and log an error; lookups answer with null, false or -1, so callers have to test
// the result.
TEST_F(ObjectTrackingSetup, BadTargetIndicesAreRefusedWithAnError) {
    ASSERT_EQ(add(targetOf(Keys::UNDEFINED_TARGET)), 0);
    Object object;
    EXPECT_FALSE(object.Initialize(context, 1, nullptr));
    EXPECT_FALSE(object.Initialize(context, -1, nullptr));
    // An object whose Initialize was refused still reports a defined state.
    EXPECT_EQ(object.GetState(), Object::STATE_RECOVERY);

    ObjectTrackingManager manager;
    manager.Initialize(context);
    ASSERT_EQ(manager.GetObjectCount(), 1);
    // Discards the messages of the refused Initialize calls above, leaving exactly the manager's
    // three errors to count.
    log.listener.clear();
    EXPECT_FALSE(manager.ReinitializeObjects(context, 3));
    EXPECT_FALSE(manager.AddTarget(context, -2));
    EXPECT_FALSE(manager.RemoveTarget(context, 1));
    EXPECT_EQ(log.listener.containing(ZE_LOG_ERROR, "does not exist").size(), 3u);
    EXPECT_EQ(manager.GetObjectCount(), 1);
    EXPECT_EQ(manager.GetTargetCount(), 1);
    EXPECT_EQ(manager.GetObject(-1), nullptr);
    EXPECT_EQ(manager.GetObject(1), nullptr);
    EXPECT_EQ(manager.GetObjectPose(1), nullptr);
    EXPECT_EQ(manager.GetDetectionManager(1), nullptr);
    EXPECT_FALSE(manager.IsObjectTracked(1));
    EXPECT_EQ(manager.FindObject(4), nullptr);
    EXPECT_EQ(manager.GetObjectPosition(4), -1);
    // Moves of a target that has no neighbour change nothing.
    manager.MoveTargetDown(0);
    manager.MoveTargetUp(0);
    manager.MoveTargetUp(7);
    EXPECT_EQ(manager.GetObjectTarget(0), 0);
}

// With no targets, Initialize still creates a mask of the processing size, and Update resets it to
// 255 throughout.
TEST_F(ObjectTrackingSetup, AnEmptyConfigurationGivesNoObjectsAndUpdateOnlyClearsTheMask) {
    ObjectTrackingManager manager;
    manager.Initialize(context);
    EXPECT_EQ(manager.GetObjectCount(), 0);
    EXPECT_EQ(manager.GetTargetCount(), 0);
    ASSERT_NE(manager.GetExclusionMask(), nullptr);
    // A reference to the manager's own image. It must not be used after the second Initialize
    // below, which leaves the manager without a mask.
    cv::Mat& mask = manager.GetExclusionMask()->GetMask();
    ASSERT_EQ(mask.size(), cv::Size(kWidth, kHeight));
    // Blackens the mask so that the refill by Update can be seen: all 320 x 240 = 76800 pixels
    // must be back at 255.
    mask.setTo(0);
    manager.Update(1, -1);
    EXPECT_EQ(cv::countNonZero(mask == 255), kWidth * kHeight);
    EXPECT_EQ(manager.GetTrackedObjectCount(), 0);
    // Without an exclusion image nor a reprojection mode that needs one, no mask.
    context.GetMultiTargetConfig()->UseExclusionImage = false;
    manager.Initialize(context);
    EXPECT_EQ(manager.GetExclusionMask(), nullptr);
}

// Target 0 has one instance and target 1 three, so the list holds four objects and target 1
// occupies positions 1 to 3. Its first instance owns the detection manager, and the other two hold
// the same pointer without owning it.
TEST_F(ObjectTrackingSetup, InstancesShareTheFirstInstancesDetectionManager) {
    ASSERT_EQ(add(targetOf(Keys::UNDEFINED_TARGET)), 0);
    ASSERT_EQ(add(targetOf(Keys::PLANAR_AUTOINIT_TARGET, true, 3)), 1);
    ObjectTrackingManager manager;
    manager.Initialize(context);
    ASSERT_EQ(manager.GetObjectCount(), 4);
    EXPECT_EQ(manager.CountInstances(1), 3);
    EXPECT_EQ(manager.GetObjectPosition(1), 1);
    // Needs one entry more than the target has instances, because GetObjectsOfTarget writes a null
    // after the last one: three objects and the end mark.
    zeDOZ_ObjectTracking* instances[4];
    manager.GetObjectsOfTarget(1, instances);
    EXPECT_EQ(instances[0], manager.GetObject(1));
    EXPECT_EQ(instances[2], manager.GetObject(3));
    EXPECT_EQ(instances[3], nullptr);
    zecObjectDetectionManager* first = manager.GetDetectionManager(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(manager.GetDetectionManager(2), first);
    EXPECT_EQ(manager.GetDetectionManager(3), first);
    EXPECT_TRUE(manager.GetObject(1)->OwnsDetectionManager());
    EXPECT_FALSE(manager.GetObject(2)->OwnsDetectionManager());
    EXPECT_EQ(manager.GetDetectionManager(0), nullptr);
    // Re-initialised, every instance gets its own manager.
    ASSERT_TRUE(manager.ReinitializeObjects(context, 1));
    EXPECT_NE(manager.GetDetectionManager(2), manager.GetDetectionManager(1));
    EXPECT_TRUE(manager.GetObject(3)->OwnsDetectionManager());
}

// With shared keyframes, borrowing crosses targets: both instances of target 1 use the manager
// owned by target 0's object. Removing target 0 takes that owner away, so the borrowers must be
// given managers before they are used again.
TEST_F(ObjectTrackingSetup, ObjectsBorrowingARemovedTargetsManagerGetTheirOwn) {
    // Set before Initialize, where the objects are handed their detection managers.
    context.GetMultiTargetConfig()->ShareAutoInitKeyframes = true;
    ASSERT_EQ(add(targetOf(Keys::PLANAR_AUTOINIT_TARGET, true)), 0);
    ASSERT_EQ(add(targetOf(Keys::PLANAR_AUTOINIT_TARGET, true, 2)), 1);
    ObjectTrackingManager manager;
    manager.Initialize(context);
    ASSERT_EQ(manager.GetObjectCount(), 3);
    EXPECT_EQ(manager.GetDetectionManager(1), manager.GetDetectionManager(0));
    EXPECT_EQ(manager.GetDetectionManager(2), manager.GetDetectionManager(0));

    // The configuration drops target 0 first, then the manager follows.
    context.GetMultiTargetConfig()->RemoveTarget(0);
    // The index is the one target 0 had before the configuration dropped it. Afterwards the former
    // target 1 is target 0, in the configuration and in the object list alike.
    ASSERT_TRUE(manager.RemoveTarget(context, 0));
    ASSERT_EQ(manager.GetObjectCount(), 2);
    EXPECT_EQ(manager.GetObjectTarget(0), 0);
    for (int32_t n = 0; n < 2; ++n) {
        ASSERT_NE(manager.GetDetectionManager(n), nullptr);
        EXPECT_TRUE(manager.GetObject(n)->OwnsDetectionManager()) << n;
        // A count of 1 shows that the two instances no longer share with each other either.
        EXPECT_EQ(manager.GetDetectionManager(n)->GetObjectCount(), 1);
    }
    manager.Update(1, -1);
}

// Instances 1, 2, 1 give the list 0 | 1 2 | 3. Operations on a target must move or remove its
// instances as one block, keep their order inside the block, and renumber the targets that follow.
TEST_F(ObjectTrackingSetup, TargetsAreRemovedRenumberedAndMovedWithTheirInstancesInOrder) {
    for (int32_t instances : {1, 2, 1}) ASSERT_GE(add(targetOf(Keys::UNDEFINED_TARGET, false, instances)), 0);
    ObjectTrackingManager manager;
    manager.Initialize(context);
    ASSERT_EQ(manager.GetObjectCount(), 4);
    // The addresses identify the objects, since the moves reorder the list and leave the objects
    // themselves in place. After the removal below, only entries 0 and 3 are compared again.
    const std::vector<zeDOZ_ObjectTracking*> objects = {manager.GetObject(0), manager.GetObject(1),
                                                        manager.GetObject(2), manager.GetObject(3)};
    // Target 0 changes places with both instances of target 1, giving 1 2 | 0 | 3. Target numbers
    // follow the new positions, so object 0 now reports target 1.
    manager.MoveTargetDown(0);
    EXPECT_EQ(manager.GetObject(0), objects[1]);
    EXPECT_EQ(manager.GetObject(1), objects[2]);
    EXPECT_EQ(manager.GetObject(2), objects[0]);
    EXPECT_EQ(manager.GetObjectTarget(0), 0);
    EXPECT_EQ(manager.GetObjectTarget(2), 1);
    // The opposite move of the same block restores the first order.
    manager.MoveTargetUp(1);
    for (int32_t n = 0; n < 4; ++n) EXPECT_EQ(manager.GetObject(n), objects[size_t(n)]);
    // Target 2 is the last one, so there is nothing to change places with.
    manager.MoveTargetDown(2);
    EXPECT_EQ(manager.GetObject(3), objects[3]);

    // The configuration has to shrink before the manager is told, and both calls take the old
    // index 1.
    context.GetMultiTargetConfig()->RemoveTarget(1);
    ASSERT_TRUE(manager.RemoveTarget(context, 1));
    EXPECT_EQ(manager.GetTargetCount(), 2);
    ASSERT_EQ(manager.GetObjectCount(), 2);
    EXPECT_EQ(manager.GetObject(0), objects[0]);
    EXPECT_EQ(manager.GetObject(1), objects[3]);
    // The last object belonged to target 2 and moves up to 1 with the removal.
    EXPECT_EQ(manager.GetObjectTarget(1), 1);

    // A new target's instances come at the end, not yet initialised.
    ASSERT_EQ(add(targetOf(Keys::UNDEFINED_TARGET, false, 2)), 2);
    ASSERT_TRUE(manager.AddTarget(context, 2));
    EXPECT_EQ(manager.GetTargetCount(), 3);
    EXPECT_EQ(manager.CountInstances(2), 2);
    // Initialises the two instances that AddTarget appended, before Update runs over them.
    ASSERT_TRUE(manager.ReinitializeObjects(context, 2));
    manager.Update(1, -1);
    EXPECT_EQ(manager.GetTrackedObjectCount(), 0);
    // With nothing tracked, the list of indices begins with its end mark, -1.
    EXPECT_EQ(manager.GetTrackedObjectIndices()[0], -1);
}

}  // namespace
}  // namespace ZE
