// Finding a mesh target again from its keyframes: a frame that shows a keyframe
// view whole gives that view's pose; one that shows a small piece of it gives
// too few matches, too close together, to pin the pose down, and no pose.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Coeur/Image/zeImage.h"
#include "Tracker/DOZ/Config/zeTrackerConfigTest.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/Tracker/zeDOZ_ObjectTracking.h"
#include "Tracker/zeObjectSequence.h"

namespace ZE {
namespace {

class MeshTargetRecovery : public test::TrackerConfigTest {
protected:
    static void SetUpTestSuite() {
        s_folder = std::make_unique<test::ScopedTempDir>();
        const test::CommandResult made = test::makeObjectSequence(s_folder->file("seq"), "--frames 1 --keyframes 4");
        ASSERT_EQ(made.exitCode, 0) << made.output;
    }
    static void TearDownTestSuite() { s_folder.reset(); }

    void SetUp() override {
        TrackerConfigTest::SetUp();
        static_cast<zecCameraBaseConfig*>(configManager()->findSection("CAMERABASE"))->parameters() =
            test::objectSequenceCamera();
    }

    static std::unique_ptr<test::ScopedTempDir> s_folder;
};

std::unique_ptr<test::ScopedTempDir> MeshTargetRecovery::s_folder;

TEST_F(MeshTargetRecovery, AWholeViewGivesItsPoseAndASmallPieceOfItNone) {
    zecTrackingContext context;
    ASSERT_TRUE(context.OpenConfigFile(utf8ToWide(s_folder->file("seq/tracker.xml")), true));
    zeDOZ_ObjectTracking object;
    ASSERT_TRUE(object.Initialize(context, 0, nullptr));
    ASSERT_EQ(object.GetState(), zeDOZ_ObjectTracking::STATE_RECOVERY);
    const zecKeyframeDefinition& view = *context.GetMultiTargetConfig()->GetTarget(0)->GetKeyframeManagerConfig()->GetKeyframe(1);
    const cv::Mat keyframe = cv::imread(s_folder->file("seq/keyframe_01.png"), cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(keyframe.empty());
    // The object's middle in the keyframe.
    cv::Mat object8;
    cv::threshold(keyframe, object8, 0, 255, cv::THRESH_BINARY);
    const cv::Rect box = cv::boundingRect(object8);
    const cv::Point middle(box.x + box.width / 2, box.y + box.height / 2);

    struct Case {
        const char* name;
        int side;  // of the square of the view the frame shows, pixels; 0 for all of it
        bool found;
    };
    const Case cases[] = {{"whole view", 0, true}, {"small piece", 36, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat shown = keyframe.clone();
        if (c.side > 0) {
            shown.setTo(0);
            const cv::Rect piece(middle.x - c.side / 2, middle.y - c.side / 2, c.side, c.side);
            keyframe(piece).copyTo(shown(piece));
        }
        zesImage frame;
        frame.copyGrayFrom(shown);
        object.Reset();
        object.SetCurrentFrame(&frame);
        ASSERT_GT(object.DetectFeaturesInImage(nullptr), 0);
        EXPECT_EQ(object.RecoverFromKeyframes(), c.found);
        if (!c.found) continue;
        double R[9], t[3];
        object.GetPose().GetRotationTranslation(R, t);
        EXPECT_LT(test::angleBetweenDegrees(cv::Matx33d(R), cv::Matx33d(view.PoseRot)), 0.5);
        EXPECT_LT(test::translationPercent(cv::Vec3d(t), cv::Vec3d(view.PoseTrans)), 0.5);
    }
}

}  // namespace
}  // namespace ZE
