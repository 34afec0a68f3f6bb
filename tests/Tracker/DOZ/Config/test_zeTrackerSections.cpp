// The section classes: target lists and their instance counts, keyframe
// queries, and the view sections on pointing-detection records.
#include "Tracker/DOZ/Config/zeTrackerSections.h"

#include "Tracker/DOZ/Config/zeTargetModels.h"
#include "zeTrackerConfigTest.h"

namespace ZE {
namespace test {
namespace {

// The context is a member so that it exists before a test body starts and outlives the sections
// which the body creates on its own stack.
class SectionTest : public TrackerConfigTest {
protected:
    zecTrackingContext context;  // holds the binder table
};

TEST_F(SectionTest, TargetInstancesKeepTheTrackedCount) {
    zecMultiTargetConfig& targets = *context.GetMultiTargetConfig();
    auto* target = new zecTargetConfig();
    ASSERT_EQ(targets.AddTarget(target), 0);
    EXPECT_EQ(targets.nbMaxTargetToTrack, 1);
    struct Case {
        int32_t count;
        int32_t instances;
        int32_t tracked;
    };
    // The rows run in order on the same target. 20 is refused and not cut to 19, since the count
    // stays at 1, and 0 leaves it at 1 as well. 3 and 19 are taken, and the tracked total moves
    // with them: with a single target it equals that target's instances.
    for (const Case& c : {Case{20, 1, 1}, Case{0, 1, 1}, Case{3, 3, 3}, Case{19, 19, 19}, Case{1, 1, 1}}) {
        targets.SetTargetInstances(0, c.count);
        EXPECT_EQ(targets.GetTargetInstances(0), c.instances) << c.count;
        EXPECT_EQ(targets.nbMaxTargetToTrack, c.tracked) << c.count;
    }
    // An index past the list answers 0 instead of failing.
    EXPECT_EQ(targets.GetTargetInstances(5), 0);
    // The total is set to zero by hand while the target still has one instance. Removing it must
    // stop at 0 and not go on to -1.
    targets.nbMaxTargetToTrack = 0;
    targets.RemoveTarget(0);
    EXPECT_EQ(targets.nbMaxTargetToTrack, 0);
    EXPECT_EQ(targets.GetTargetCount(), 0);
    EXPECT_FALSE(targets.SwapTargets(0, 1));
}

// A rank counts only the keyframes with the flag in question. Auto-init keyframes sit at 0 and 3,
// so rank 1 gives index 3, and rank 2 gives -1 or a null pointer. Keyframes 1 and 2 make up the
// two others.
TEST_F(SectionTest, AutoInitAndPointingKeyframesAreFoundByRank) {
    zecKeyframeManagerConfig keyframes;
    for (int i = 0; i < 4; ++i) {
        auto* keyframe = new zecKeyframeConfig();
        keyframe->GetDefinition().detectorParams.IsAutoInitKeyframe = i == 0 || i == 3;
        keyframe->GetDefinition().pointingDetection.IsPointingDetectionKeyframe = i == 2;
        ASSERT_TRUE(keyframes.addChild(keyframe));
    }
    EXPECT_EQ(keyframes.GetAutoInitKeyframeCount(), 2);
    EXPECT_EQ(keyframes.GetAutoInitKeyframeIndex(1), 3);
    EXPECT_EQ(keyframes.GetAutoInitKeyframeIndex(2), -1);
    EXPECT_EQ(keyframes.GetAutoInitKeyframe(2), nullptr);
    EXPECT_EQ(keyframes.GetNonAutoInitKeyframeCount(), 2);
    EXPECT_EQ(keyframes.GetPointingDetectionKeyframeIndex(0), 2);
    zecPointingDetectionArea area;
    area.objectString = "a";
    // The first argument is a rank among the pointing keyframes and not a list index, so 0 reaches
    // keyframe 2. The result is the position of the new area in that keyframe.
    EXPECT_EQ(keyframes.AddPointingArea(0, area), 0);
    EXPECT_EQ(keyframes.AddPointingArea(0, area), 1);
    EXPECT_EQ(keyframes.GetKeyframe(2)->pointingDetection.areas.size(), 2u);
    keyframes.RemovePointingArea(0, 0);
    EXPECT_EQ(keyframes.GetKeyframe(2)->pointingDetection.areas.size(), 1u);
    // The section's child list has to follow the records: two areas added and one removed leave
    // one child.
    EXPECT_EQ(keyframes.GetPointingDetectionConfig(0)->GetAreaList()->childCount(), 1);
    // There is a single pointing keyframe, so rank 1 does not exist and nothing is added.
    EXPECT_EQ(keyframes.AddPointingGroup(1, zesPointingDetectionGroup()), -1);
}

// The definition is completed step by step, which fixes the order of the checks: the image first,
// then the presence of a model, then whether it is the manager's model. A refused definition
// leaves the list empty.
TEST_F(SectionTest, AddKeyframeChecksImageAndModel) {
    zecKeyframeManagerConfig keyframes;
    std::unique_ptr<zecMesh3D> plane = createPlaneMesh(10, 10, 1, 1);
    keyframes.SetModel(*plane);
    zecKeyframeDefinition d;
    d.Name = L"online";
    EXPECT_EQ(keyframes.AddKeyframe(d), zecKeyframeManagerConfig::kKeyframeWithoutImage);
    d.SetImage(cv::Mat(8, 8, CV_8UC1, cv::Scalar(3)));
    EXPECT_EQ(keyframes.AddKeyframe(d), zecKeyframeManagerConfig::kKeyframeWithoutModel);
    std::unique_ptr<zecMesh3D> other = createPlaneMesh(5, 10, 1, 1);
    d.model = other.get();
    EXPECT_EQ(keyframes.AddKeyframe(d), zecKeyframeManagerConfig::kKeyframeOfAnotherModel);
    EXPECT_EQ(keyframes.GetKeyframeCount(), 0);
    d.model = plane.get();
    d.camera.width = 77;
    EXPECT_EQ(keyframes.AddKeyframe(d), 0);
    EXPECT_EQ(keyframes.GetKeyframeConfig(0)->GetImageName(), L"online.jpg");
    // The stored keyframe must refer to the model held by the manager, whatever pointer the
    // definition arrived with.
    EXPECT_EQ(keyframes.GetKeyframe(0)->model, keyframes.GetModel());
    EXPECT_EQ(keyframes.GetKeyframe(0)->camera.width, 77);
    zesScaledCameraParameters camera;
    camera.current.width = 320;
    keyframes.SetCamera(camera);
    EXPECT_EQ(keyframes.GetKeyframe(0)->camera.width, 77) << "a set camera stays";
}

// The writer puts the section's element under a root of the same name; the
// reader finds it there. The fixture's keyframes, with exclusion contours.
TEST_F(SectionTest, KeyframeSavedAloneReadsBackEqual) {
    zecTrackingContext fixture;
    ASSERT_TRUE(fixture.OpenConfigFile(copyFixture(), false)) << fixture.GetErrorFlags();
    zecKeyframeManagerConfig* keyframes = fixture.GetMultiTargetConfig()->GetTarget(1)->GetKeyframeManagerConfig();
    ASSERT_EQ(keyframes->GetKeyframeCount(), 2);
    // Points are x and y pairs. A -1 closes a contour and a second -1 straight after it ends the
    // list, so these values are two triangles. The copy below checks no size, so ExclusionContours
    // must have room for all fifteen values.
    const float contours[] = {10, 10, 20, 10, 20, 20, -1, 30, 30, 40, 30, 40, 40, -1, -1};
    std::copy(std::begin(contours), std::end(contours), keyframes->GetKeyframe(0)->ExclusionContours);
    for (int32_t i = 0; i < keyframes->GetKeyframeCount(); ++i) {
        SCOPED_TRACE(i);
        const std::string name = "keyframe" + std::to_string(i) + ".xml";
        ASSERT_TRUE(keyframes->GetKeyframeConfig(i)->saveToFile(wfile(name)));
        EXPECT_EQ(python(dir.file(name), "print(root.tag, [e.tag for e in root], root.find('KEYFRAME/NAME').text)"),
                  "KEYFRAME ['KEYFRAME'] " + wideToUtf8(keyframes->GetKeyframe(i)->Name) + "\n");
        // The section read into is new and belongs to no manager, so it starts without any of the
        // keyframe's data.
        zecKeyframeConfig read;
        ASSERT_TRUE(read.loadFromFile(wfile(name)));
        EXPECT_TRUE(read.IsEqual(*keyframes->GetKeyframeConfig(i)));
        // The first keyframe has the two contours set above, while the second keeps the one that
        // the fixture gives it.
        EXPECT_EQ(read.GetDefinition().GetExclusionContourCount(), i == 0 ? 2 : 1);
    }
}

}  // namespace
}  // namespace test
}  // namespace ZE
