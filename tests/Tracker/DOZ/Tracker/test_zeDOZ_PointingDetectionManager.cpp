/*
 * Exercises the pointing detection manager, which turns camera frames and tracked poses into the
 * index of a covered picture area, or -1 for none. One test feeds raw answers straight into the
 * filter. The others use a fixture that builds a target with three keyframes of one synthetic
 * picture, two of them carrying areas. Configure has to succeed before detectors can be queried;
 * after that each Update takes a keyframe index, a tracked flag, a pose and a frame, and the
 * filtered result is read back with GetPointedArea. Since the filter and the pose gate remember
 * earlier calls, each table case builds its own manager.
 */
#include "Tracker/DOZ/Tracker/zeDOZ_PointingDetectionManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "../../zePlaneViewCameras.h"
#include "../../zeVisionTestImages.h"
#include "Tracker/DOZ/Config/zeTargetModels.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"

namespace ZE {
namespace {

using test::camera640;

constexpr double kPi = 3.14159265358979323846;
// A plane of 320 x 240 units seen fronto-parallel from 400 units fills the 640 x 480 picture.
constexpr double kPlaneWidth = 320.0, kPlaneHeight = 240.0, kDistance = 400.0;

// The camera facing the plane's front, turned by (ax, ay, az) (Rz Ry Rx) and at t.
pymProjectivePose facing(double ax, double ay, double az, cv::Vec3d t) {
    zeMatrix3d R;
    // The half turn about x gives diag(1, -1, -1), because the model's y and z axes point opposite
    // to the camera's. With all three angles zero the plane is therefore seen frontally, and ax,
    // ay and az are deviations from that view.
    eulerAnglesToRotationMatrix(R, kPi + ax, ay, az);
    pymProjectivePose pose;
    pose.SetCameraParameters(camera640());
    pose.SetRotationTranslation(R, t.val);
    return pose;
}

const pymProjectivePose kFront = facing(0, 0, 0, {0, 0, kDistance});

// The filter alone: answers in, filtered answers out.
TEST(PointingDetectionFilter, RunsAndCountsDecideTheAnswer) {
    struct Case {
        const char* what;
        // In order: history length, the count an area needs within the history, the length of a
        // run that reports an area, and the length of a run of -1 that drops it. With buffer 10
        // and sameMin 5, the answers 1, 3, 1, 3... give area 1 its fifth vote at the ninth answer;
        // the tenth brings area 3 level at five, yet 1 is still reported. With sameMin 6 neither
        // gets there.
        int32_t buffer, sameMin, consecutive, negative;
        std::vector<int32_t> answers;
        std::vector<int32_t> expected;  // after each answer
    } cases[] = {
        {"a steady area is reported after the consecutive count", 30, 22, 8, 1,
         {2, 2, 2, 2, 2, 2, 2, 2, 2}, {-1, -1, -1, -1, -1, -1, -1, 2, 2}},
        {"one frame without an area drops it at once", 30, 22, 3, 1, {2, 2, 2, -1}, {-1, -1, 2, -1}},
        {"a negative count of 3 needs three such frames", 30, 22, 3, 3,
         {2, 2, 2, -1, -1, -1}, {-1, -1, 2, 2, 2, -1}},
        {"the most frequent area without a run", 10, 5, 8, 3,
         {1, 3, 1, 3, 1, 3, 1, 3, 1, 3}, {-1, -1, -1, -1, -1, -1, -1, -1, 1, 1}},
        {"too rare for the minimum count", 10, 6, 8, 3,
         {1, 3, 1, 3, 1, 3, 1, 3, 1, 3}, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
        {"areas beyond the histogram still make runs", 5, 2, 2, 2, {31, 31}, {-1, 31}},
        {"a buffer of 0 holds one answer", 0, 1, 1, 1, {4, -1, 6}, {4, -1, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh manager per case, so answers left in one history cannot vote in the next case.
        zeDOZ_PointingDetectionManager manager;
        manager.SetFilter(c.buffer, c.sameMin, c.consecutive, c.negative);
        EXPECT_EQ(manager.GetHistorySize(), std::max(c.buffer, 1));
        std::vector<int32_t> out;
        for (int32_t a : c.answers) out.push_back(manager.FilterAnswer(a));
        EXPECT_EQ(out, c.expected);
    }
}

// A target with three keyframes: the first and third carry pointing areas.
class PointingDetectionManager : public ::testing::Test {
protected:
    void SetUp() override {
        context.GetPreProcessingConfig()->ProcessingWidth = 640;
        context.GetPreProcessingConfig()->ProcessingHeight = 480;
        auto* config = new zecTargetConfig();
        config->GetTargetTrackingConfig()->PlaneWidth = kPlaneWidth;
        config->GetTargetTrackingConfig()->PlaneHeight = kPlaneHeight;
        config->GetPointingDetectionConfig()->UsePointingDetection = true;
        target = context.GetMultiTargetConfig()->AddTarget(config);
        // The mesh and the picture must exist before the first addKeyframe call, which copies the
        // model out of the keyframe configuration and passes the picture on.
        mesh = createPlaneMesh(kPlaneWidth, kPlaneHeight, 1, 1);
        keyframes()->SetModel(*mesh);
        picture = test::blocksImage(cv::Size(640, 480), 21);
        cv::GaussianBlur(picture, picture, cv::Size(0, 0), 0.8);
        // The maximum depth of 500 lets the frontal pose at 400 through and refuses the 520 and
        // 600 used in the gate tests.
        addKeyframe(L"buttons", true, 500.0);
        // A keyframe without areas sits between the other two so that detector and keyframe
        // indexes differ: detector 1 belongs to keyframe 2.
        addKeyframe(L"plain", false, 10000.0);
        addKeyframe(L"more buttons", true, 10000.0);
    }

    zecKeyframeManagerConfig* keyframes() const {
        return context.GetMultiTargetConfig()->GetTarget(target)->GetKeyframeManagerConfig();
    }

    void addKeyframe(const std::wstring& name, bool pointing, double maxZ) {
        zecKeyframeDefinition definition;
        definition.Name = name;
        definition.SetImage(picture);
        definition.SetCameraParameters(camera640());
        definition.SetRotation(kFront.Rotation());
        definition.SetTranslation(kFront.Translation());
        definition.model = keyframes()->GetModel();
        zesKfPointingDetectionParameters& set = definition.pointingDetection;
        set.IsPointingDetectionKeyframe = pointing;
        set.MaxZThreshold = maxZ;
        // Three areas in picture-relative units: 80, 60, 120 x 90 and so on in pixels.
        const float areas[3][4] = {{80, 60, 120, 90}, {260, 190, 120, 90}, {440, 320, 120, 90}};
        const char* names[3] = {"top", "middle", "bottom"};
        for (int i = 0; pointing && i < 3; ++i) {
            auto area = std::make_unique<zecPointingDetectionArea>();
            // Stored as a fraction of the picture size: the middle area's 260 becomes 260 / 640 =
            // 0.40625, which the configure test expects back as 260 pixels.
            area->locU = areas[i][0] / 640.0f;
            area->locV = areas[i][1] / 480.0f;
            area->width = areas[i][2] / 640.0f;
            area->height = areas[i][3] / 480.0f;
            area->objectString = names[i];
            // The set is a reference into the definition, so the areas have to be moved in before
            // the definition is handed to AddKeyframe.
            set.areas.push_back(std::move(area));
        }
        ASSERT_GE(keyframes()->AddKeyframe(definition), 0);
    }

    // The keyframe picture as the fronto-parallel camera sees it, grey blobs
    // hiding the given areas (and what their searches read around them).
    cv::Mat frame(const std::vector<int32_t>& hidden) const {
        // A cv::Mat copy shares its pixels, so without the clone the blobs would be painted into
        // the fixture's picture and show up in later frames.
        cv::Mat out = picture.clone();
        // These pixel rectangles must stay equal to the ones in addKeyframe, or the blobs would
        // miss the configured areas.
        const cv::Rect areas[3] = {{80, 60, 120, 90}, {260, 190, 120, 90}, {440, 320, 120, 90}};
        for (int32_t i : hidden) {
            const cv::Rect& r = areas[i];
            // The margin is 14 pixels on each side: hiding area 1 fills x from 246 to 394 and y
            // from 176 to 294, which stays clear of area 0, ending at x 200, and area 2, starting
            // at x 440.
            cv::rectangle(out, cv::Rect(r.x - 14, r.y - 14, r.width + 28, r.height + 28), cv::Scalar(128), cv::FILLED);
        }
        return out;
    }

    zecTrackingContext context;
    int32_t target = 0;
    std::unique_ptr<zecMesh3D> mesh;
    cv::Mat picture;
};

TEST_F(PointingDetectionManager, ConfigureMakesOneDetectorPerPointingKeyframe) {
    zeDOZ_PointingDetectionManager manager;
    ASSERT_TRUE(manager.Configure(context, target, camera640()));
    // This counts detectors, not areas: two keyframes with three areas each give 2.
    // GetDetectorAreaCount gives the areas of one detector.
    ASSERT_EQ(manager.GetAreaCount(), 2);
    EXPECT_EQ(manager.GetKeyframeIndex(0), 0);
    EXPECT_EQ(manager.GetKeyframeIndex(1), 2);
    EXPECT_EQ(manager.GetKeyframeName(1), L"more buttons");
    EXPECT_EQ(manager.GetGate(0)->maxZ, 500.0);
    ASSERT_EQ(manager.GetDetectorAreaCount(0), 3);
    // Areas scaled to the keyframe view (640 x 480 here).
    EXPECT_EQ(manager.GetAreaLeft(0, 1), 260);
    EXPECT_EQ(manager.GetAreaTop(0, 1), 190);
    EXPECT_EQ(manager.GetAreaWidth(0, 1), 120);
    EXPECT_EQ(manager.GetAreaHeight(0, 1), 90);
    EXPECT_EQ(manager.GetAreaName(0, 2), "bottom");
    EXPECT_EQ(manager.FindAreaAt(300, 200, 0), 1);
    EXPECT_EQ(manager.FindAreaAt(260, 200, 0), -1);  // on the border: not inside
    EXPECT_EQ(manager.GetHistorySize(), 30);
}

TEST_F(PointingDetectionManager, PoseGateTable) {
    struct Case {
        const char* what;
        pymProjectivePose first;
        pymProjectivePose second;  // the pose judged
        bool accepted;
    } cases[] = {
        {"facing, near, still", kFront, kFront, true},
        {"farther than the maximum depth", kFront, facing(0, 0, 0, {0, 0, 520}), false},
        {"tilted too far about x", kFront, facing(kPi / 3, 0, 0, {0, 0, kDistance}), false},
        {"tilted a little about x", kFront, facing(kPi / 6, 0, 0, {0, 0, kDistance}), true},
        {"turned too far about y", kFront, facing(0, kPi / 3, 0, {0, 0, kDistance}), false},
        {"turned a little about y", kFront, facing(0, kPi / 6, 0, {0, 0, kDistance}), true},
        // The origin moves 2 pixels per unit at this distance; the default limit is 10 pixels.
        {"moved 8 pixels", kFront, facing(0, 0, 0, {4, 0, kDistance}), true},
        {"moved 20 pixels", kFront, facing(0, 0, 0, {10, 0, kDistance}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zeDOZ_PointingDetectionManager manager;
        ASSERT_TRUE(manager.Configure(context, target, camera640()));
        // The first pose is the reference for the movement check on the second. A shift of 10
        // units at 2 pixels per unit makes 20 pixels and is refused, while 4 units make 8 and
        // pass.
        EXPECT_TRUE(manager.AcceptPose(c.first, 0));
        EXPECT_EQ(manager.AcceptPose(c.second, 0), c.accepted);
    }
}

TEST_F(PointingDetectionManager, ABlobOverAnAreaIsReportedAfterTheFilter) {
    zeDOZ_PointingDetectionManager manager;
    ASSERT_TRUE(manager.Configure(context, target, camera640()));
    const cv::Mat hidden = frame({1});
    // PtDetFilterNbOfSameIdxConsecutive is 8: seven frames are not enough.
    for (int k = 1; k <= 7; ++k) {
        manager.Update(0, true, kFront, hidden);
        EXPECT_EQ(manager.GetPointedArea(), -1) << "frame " << k;
    }
    // The detector in use and the active areas already show the detection while the filter still
    // answers -1; the eighth Update below completes the run.
    EXPECT_EQ(manager.GetDetectorInUse(), 0);
    std::vector<std::string> active;
    manager.GetActiveAreas([&](int32_t, const std::string& name) { active.push_back(name); });
    EXPECT_EQ(active, std::vector<std::string>{"middle"});
    manager.Update(0, true, kFront, hidden);
    EXPECT_EQ(manager.GetPointedArea(), 1);

    // Not tracked: nothing pointed (PtDetfilterNbOfNegative is 1), no detector in use.
    manager.Update(0, false, kFront, hidden);
    EXPECT_EQ(manager.GetPointedArea(), -1);
    EXPECT_EQ(manager.GetDetectorInUse(), -1);
}

TEST_F(PointingDetectionManager, NothingIsReportedOutsideTheGateOrForOtherKeyframes) {
    struct Case {
        const char* what;
        int32_t keyframe;
        pymProjectivePose pose;
        // A pose refused by the gate still leaves detector 0 in use, whereas a keyframe without a
        // detector gives -1.
        int32_t inUse;
    } cases[] = {
        {"too far", 0, facing(0, 0, 0, {0, 0, 600}), 0},
        {"turned away", 0, facing(0, kPi / 3, 0, {0, 0, kDistance}), 0},
        {"a keyframe without areas", 1, kFront, -1},
        {"no such keyframe", 7, kFront, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zeDOZ_PointingDetectionManager manager;
        ASSERT_TRUE(manager.Configure(context, target, camera640()));
        manager.SetFilter(30, 22, 1, 1);  // any detected area would be reported at once
        // Repeating the same pose rules out movement between frames as the reason for the refusal.
        for (int k = 0; k < 3; ++k) {
            manager.Update(c.keyframe, true, c.pose, frame({1}));
            EXPECT_EQ(manager.GetPointedArea(), -1);
        }
        EXPECT_EQ(manager.GetDetectorInUse(), c.inUse);
    }
}

TEST_F(PointingDetectionManager, BadIndexesAreRefused) {
    zeDOZ_PointingDetectionManager manager;
    // The fixture adds a single target, so 1 is the first index past the end.
    EXPECT_FALSE(manager.Configure(context, 1, camera640()));
    EXPECT_FALSE(manager.Configure(context, -1, camera640()));
    ASSERT_TRUE(manager.Configure(context, target, camera640()));
    // With two detectors of three areas each, 2 and 3 are the first indexes past the end; each
    // pair has at least one index out of range.
    for (auto [n, i] : {std::pair{-1, 0}, std::pair{2, 0}, std::pair{0, -1}, std::pair{0, 3}, std::pair{99, 99}}) {
        SCOPED_TRACE(std::to_string(n) + ", " + std::to_string(i));
        EXPECT_EQ(manager.GetAreaLeft(n, i), 0);
        EXPECT_EQ(manager.GetAreaHeight(n, i), 0);
        EXPECT_EQ(manager.GetAreaName(n, i), "");
        EXPECT_FALSE(manager.RemoveArea(n, i));
        EXPECT_FALSE(manager.SetAreaSearchWindow(n, i, 7));
        EXPECT_FALSE(manager.SetAreaDetectionThreshold(n, i, 0.5));
    }
    for (int32_t n : {-1, 2, 1000}) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(manager.RefreshArea(n, camera640()));
        EXPECT_EQ(manager.FindAreaAt(300, 200, n), -1);
        EXPECT_EQ(manager.GetKeyframeIndex(n), -1);
        EXPECT_EQ(manager.GetDetectorAreaCount(n), 0);
        EXPECT_EQ(manager.GetGate(n), nullptr);
        EXPECT_FALSE(manager.AcceptPose(kFront, n));
        EXPECT_EQ(manager.Detect(n, frame({1}), kFront, 0), -1);
    }
    // The default history holds 30 answers, so the valid slots run from 0 to 29.
    for (int32_t k : {-1, 30}) {
        EXPECT_EQ(manager.GetHistoryValue(k), -1);
        EXPECT_FALSE(manager.SetHistoryValue(k, 3));
    }
    // The refused removals above must have left the first detector's three areas in place.
    EXPECT_EQ(manager.GetDetectorAreaCount(0), 3);
    ASSERT_TRUE(manager.SetHistoryValue(29, 2));
    EXPECT_EQ(manager.GetHistoryValue(29), 2);
}

TEST_F(PointingDetectionManager, EditingAnAreaKeepsTheOthers) {
    zeDOZ_PointingDetectionManager manager;
    ASSERT_TRUE(manager.Configure(context, target, camera640()));
    ASSERT_TRUE(manager.RemoveArea(0, 0));
    ASSERT_EQ(manager.GetDetectorAreaCount(0), 2);
    // Removal closes the gap: "middle" moves from index 1 to 0 and "bottom" from 2 to 1, so
    // indexes held from before a removal no longer fit.
    EXPECT_EQ(manager.GetAreaName(0, 0), "middle");
    EXPECT_EQ(manager.GetAreaName(0, 1), "bottom");
    ASSERT_TRUE(manager.SetAreaSearchWindow(0, 1, 7));
    // Read back through the detector itself, to show that the new window reached the area now at
    // index 1.
    EXPECT_EQ(manager.GetDetector(0)->GetArea(1).GetTuning().searchWindow, 7);
    manager.ClearDetectors();
    EXPECT_EQ(manager.GetAreaCount(), 0);
}

}  // namespace
}  // namespace ZE
