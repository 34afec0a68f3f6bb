// Face targets in the full tracker: each gets a detection manager holding its
// face detector; drawn faces are found, one face search runs per frame for all
// face targets, and a face already tracked is left to its tracker.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/Tracker/ObjectDetection/zeFaceDetector.h"
#include "Tracker/DOZ/Tracker/ObjectDetection/zeObjectDetectionManager.h"
#include "Tracker/DOZ/Tracker/ObjectTrackingManager.h"
#include "Tracker/DOZ/Tracker/drawnFace.h"
#include "Tracker/DOZ/Tracker/zeDOZ_ObjectTracking.h"
#include "Tracker/DOZ/Tracker/zeObjectTrackingTargets.h"
#include "Tracker/Input/SubImage/zeDOZ_SubImage.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

using Object = zeDOZ_ObjectTracking;

// The picture size is also set as the processing size in SetUp, so rectangles and points come out
// in the pixels the faces are drawn in.
constexpr int kWidth = 320, kHeight = 240;
constexpr int kFaceSize = 100;  // pixels between the cheeks of a drawn face

// The principal point (160, 120) is the middle of the 320 x 240 picture, so a face drawn there
// lies on the optical axis. The pose and window checks below read fx, fy, px and py back from this
// same record.
zesScaledCameraParameters camera() {
    return zesScaledCameraParameters(zesCameraBaseParameters{0, kWidth, kHeight, 160, 120, 500, 500});
}

// A bright oval with brows, eyes, nose and mouth, speckled so that corners
// are found on it: the frontal face cascade takes it for a face.
cv::Mat frameWithFaces(const std::vector<cv::Point>& centres) {
    // The background of 90 lies between the oval (200) and the dark features (40 and 60), so both
    // the outline and the features have contrast.
    cv::Mat frame(kHeight, kWidth, CV_8UC1, cv::Scalar(90));
    uint64_t seed = 3;
    // The seed starts at 3 on each call and grows by one per face, so the speckles depend only on
    // the place in the list. The first face of a two-face frame is therefore the same picture as
    // that face alone, and a target tracking it sees no change when the second one appears.
    for (const cv::Point& c : centres) test::drawFace(frame, c, kFaceSize, seed++);
    cv::GaussianBlur(frame, frame, cv::Size(0, 0), 1.0);
    return frame;
}

// The four integers are used as two opposite corners, (r[0], r[1]) and (r[2], r[3]), not as a
// corner and a size. Width is thus r[2] - r[0], which makes the result comparable with the
// detector's cv::Rect.
cv::Rect roiOf(const Object& object) {
    const int32_t* r = object.GetRegionOfInterest();
    return cv::Rect(cv::Point(r[0], r[1]), cv::Point(r[2], r[3]));
}

// Gives null when the first object of the manager is of another kind. The detection manager itself
// is dereferenced unchecked, so the target must already have one.
zecFaceDetector* faceDetectorOf(const Object& object) {
    return dynamic_cast<zecFaceDetector*>(object.GetDetectionManager()->getObject(0));
}

// Holds the context and the data folder that the targets of one test share. `folder` is declared
// before `context`, so it is destroyed after it and the files outlive the configuration that names
// them.
class FaceTargets : public ::testing::Test {
protected:
    void SetUp() override {
        context.GetPreProcessingConfig()->ProcessingWidth = kWidth;
        context.GetPreProcessingConfig()->ProcessingHeight = kHeight;
        context.GetMultiTargetConfig()->nbMaxTargetToTrack = 4;
        // Trained recognisers are kept in the data folder, not the working one.
        context.GetPathManager()->setPath("ZEPATH_BASEPATH", folder.wfile(""));
        // A face-sized square (180 across, as the face scale) in z = 0.
        test::writeWholeFile(folder.file("face.txt"), "-90 -90 0\n90 -90 0\n90 90 0\n-90 90 0");
        // The two triangles 0-1-2 and 0-2-3 share the diagonal of the square, with corner numbers
        // counted from zero in the order of the lines in face.txt.
        test::writeWholeFile(folder.file("face.txt.tri"), "0 1 2\n0 2 3");
    }

    // Adds a face target whose model is the square written by SetUp, and returns its index in the
    // context. The tests rely on the order of the calls: the first target added is object 0, the
    // next is object 1.
    int32_t addFaceTarget(const std::string& name) {
        auto* target = new zecTargetConfig();
        target->TargetName = name;
        target->GetTargetTrackingConfig()->TargetType = zesTargetTrackingKeys::FACE_AUTOINIT_TARGET;
        target->GetTargetTrackingConfig()->Model = folder.wfile("face.txt");
        // Switched off on purpose: the first test below checks that a face target uses object
        // detection all the same.
        target->GetAutoInitializationConfig()->UseObjectDetectionForAutoInit = false;
        zesFaceTrackingKeys& face = *target->GetFaceTrackingConfig();
        // Equals the width of the model square, from -90 to 90, so the model and the detected face
        // have the same scale.
        face.faceScaleFactor = 180;
        face.faceZAdjust = 0;
        face.newInitDelay = 0;
        const int32_t index = context.AddTarget(target);
        target->GetKeyframeManagerConfig()->SetCamera(camera());
        return index;
    }

    // Call it after the targets have been added, because the manager is initialised from the
    // context as it stands at that moment.
    std::unique_ptr<ObjectTrackingManager> start() {
        auto manager = std::make_unique<ObjectTrackingManager>();
        manager->Initialize(context);
        return manager;
    }

    // Plays one frame. The swap comes first, so that the picture is written into the frame that is
    // current during Update; swapped afterwards, it would no longer be the current one. The
    // picture is copied, so a test can feed the same Mat many times.
    static void feed(ObjectTrackingManager& manager, const cv::Mat& frame) {
        manager.SwapFrames();
        frame.copyTo(manager.GetCurrentFrame()->image);
        manager.Update(1, -1);
    }

    test::ScopedTempDir folder;
    zecTrackingContext context;
};

TEST_F(FaceTargets, AFaceTargetOwnsAManagerWithOneFaceDetectorAndAlwaysUsesIt) {
    addFaceTarget("face");
    Object object;
    ASSERT_TRUE(object.Initialize(context, 0, nullptr));
    EXPECT_EQ(object.GetState(), Object::STATE_DETECTION);
    EXPECT_TRUE(object.UsesObjectDetection()) << "forced on for faces whatever the key says";
    ASSERT_NE(object.GetDetectionManager(), nullptr);
    EXPECT_TRUE(object.OwnsDetectionManager());
    const zecObjectDetectionManager& manager = *object.GetDetectionManager();
    ASSERT_EQ(manager.GetObjectCount(), 1);
    EXPECT_EQ(manager.getObjectKind(0), manager.FindObjectKind("[FACE]"));
    const zecFaceDetector* detector = faceDetectorOf(object);
    // Also proves the kind of the object, since the cast behind it gives null for anything but a
    // face detector.
    ASSERT_NE(detector, nullptr);
    EXPECT_TRUE(detector->IsLoaded());
    EXPECT_EQ(detector->GetName(), L"face");
}

// Sharing is turned on and the face target is added first, so the planar target has an earlier
// target in the list whose manager it could wrongly take.
TEST_F(FaceTargets, APlanarTargetSharingManagersNeverBorrowsAFaceTargetsManager) {
    context.GetMultiTargetConfig()->ShareAutoInitKeyframes = true;
    addFaceTarget("face");
    zecPlanarDetectorParams settings;
    settings.views_number = 10;
    test::addTrackedTarget(context, test::trackedPlaneTarget(zesTargetTrackingKeys::PLANAR_AUTOINIT_TARGET, "plane",
                                                             cv::Mat(48, 64, CV_8UC1, cv::Scalar(128)), settings));
    const auto manager = start();
    ASSERT_EQ(manager->GetObjectCount(), 2);
    const Object& face = *manager->GetObject(0);
    const Object& plane = *manager->GetObject(1);
    EXPECT_NE(plane.GetDetectionManager(), face.GetDetectionManager());
    EXPECT_TRUE(plane.OwnsDetectionManager());
}

// Runs one object by hand, without the tracking manager, first on an empty picture and then on one
// with a face. The detector's own rectangle and pose serve as the reference for what the object
// took over.
TEST_F(FaceTargets, ADrawnFaceIsLockedOnAtTheFaceDetectorsPoseAndRectangle) {
    addFaceTarget("face");
    Object object;
    ASSERT_TRUE(object.Initialize(context, 0, nullptr));
    zesImage frame;
    frame.createClone(frameWithFaces({}));
    object.SetCurrentFrame(&frame);
    // Works in both directions. Passed as false it lets the search run and comes back true; passed
    // as true it keeps the object from searching, even with a face in view. A caller sets it to
    // false again for each new frame.
    bool faceDetectionDone = false;
    EXPECT_FALSE(object.TryDetection(faceDetectionDone, nullptr, -1, nullptr)) << "no face, nothing found";
    EXPECT_TRUE(faceDetectionDone);
    EXPECT_EQ(object.GetState(), Object::STATE_DETECTION);
    EXPECT_EQ(object.GetDetectedIndex(), -1);

    const cv::Point centre(160, 120);
    // The object was given the address of `frame`, so writing into its image changes what it sees
    // without another SetCurrentFrame.
    frameWithFaces({centre}).copyTo(frame.image);
    EXPECT_FALSE(object.TryDetection(faceDetectionDone, nullptr, -1, nullptr)) << "this frame's search is done";
    EXPECT_EQ(object.GetState(), Object::STATE_DETECTION);
    faceDetectionDone = false;
    ASSERT_TRUE(object.TryDetection(faceDetectionDone, nullptr, -1, nullptr));
    ASSERT_EQ(object.GetState(), Object::STATE_TRACKED);
    EXPECT_EQ(object.GetDetectedIndex(), 0);

    // The region is the face the detector found, around the drawn one.
    const zecFaceDetector& detector = *faceDetectorOf(object);
    cv::Rect found;
    ASSERT_TRUE(detector.GetFaceRectangle(found, kWidth, kHeight));
    EXPECT_EQ(roiOf(object), found);
    EXPECT_TRUE(found.contains(centre)) << found;
    // The drawn oval has half axes of 42 and 55 pixels, so it is about 84 wide and 110 high. A
    // width between 80 and 160 accepts the margin a detector leaves around a face but not a hit on
    // a single feature.
    EXPECT_GT(found.width, kFaceSize * 0.8);
    EXPECT_LT(found.width, kFaceSize * 1.6);

    // The pose is the detector's, and it sees the face's centre on the line of sight.
    double R[9], t[3];
    ASSERT_TRUE(faceDetectorOf(object)->ComputePose(R, t));
    const pymProjectivePose& pose = object.GetPose();
    // Equality up to rounding, not a tolerance: the object has to take the detector's pose over as
    // it is.
    for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(pose.Rotation()[i], R[i]);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(pose.Translation()[i], t[i]);
    const zesCameraBaseParameters k = camera().current;
    // The model's origin is the middle of the square, so its image is the projection of t alone:
    // fx * tx / tz + px across and fy * ty / tz + py down. That has to be the middle of the found
    // rectangle.
    EXPECT_NEAR(k.fx * t[0] / t[2] + k.px, found.x + found.width / 2.0, 1.0);
    EXPECT_NEAR(k.fy * t[1] / t[2] + k.py, found.y + found.height / 2.0, 1.0);

    // The keyframe's points, taken inside the face, are the current ones.
    const zecDOZ_FeaturePointList& points = object.GetCurrentPoints();
    ASSERT_GT(points.Count(), 10);
    for (int32_t i = 0; i < points.Count(); ++i) {
        EXPECT_TRUE(found.contains(cv::Point(int(points[i].x), int(points[i].y)))) << points[i].x << " " << points[i].y;
    }
    const zeDOZ_KeyframesManager& keyframes = *object.GetKeyframesManager();
    // An index of -1 means that no keyframe was made from the detection.
    ASSERT_NE(keyframes.GetDetectionKeyframeIndex(), -1);
    EXPECT_EQ(keyframes.GetKeyframe(keyframes.GetDetectionKeyframeIndex())->Points().Count(), points.Count());
}

// The face lies about 40 pixels right of and 20 below the principal point (160, 120), so one move
// takes the window from (100, 100) to about (140, 120).
TEST_F(FaceTargets, AFaceFoundRecentresTheSubImageWindowOnceUntilTheFlagIsCleared) {
    addFaceTarget("face");
    Object object;
    ASSERT_TRUE(object.Initialize(context, 0, nullptr));
    zesImage frame;
    frame.createClone(frameWithFaces({{200, 140}}));
    object.SetCurrentFrame(&frame);
    zeDOZ_SubImage window;
    window.m_active = true;
    window.SetImageSize(640, 480);
    window.m_windowWidth = kWidth;
    window.m_windowHeight = kHeight;
    // A 320 x 240 window in a 640 x 480 image can start anywhere from (0, 0) to (320, 240). From
    // 100, two moves of 40 to the right still stay inside.
    window.m_iAbsoluteMinU = window.m_iAbsoluteMinV = 100;
    // Makes each call a fresh detection of the same picture: the object goes back to searching,
    // the area of the last face is opened again, and a new flag allows the search.
    const auto detect = [&] {
        object.Reset();
        faceDetectorOf(object)->ClearExclusionAreas();  // the face found last is taken
        bool faceDetectionDone = false;
        return object.TryDetection(faceDetectionDone, &window, -1, nullptr);
    };

    // The window moves by the face's offset from the principal point.
    ASSERT_TRUE(detect());
    cv::Rect found;
    ASSERT_TRUE(faceDetectorOf(object)->GetFaceRectangle(found, kWidth, kHeight));
    const zesCameraBaseParameters k = camera().current;
    EXPECT_NEAR(window.m_iAbsoluteMinU, 100 + found.x + found.width / 2.0 - k.px, 1.5);
    EXPECT_NEAR(window.m_iAbsoluteMinV, 100 + found.y + found.height / 2.0 - k.py, 1.5);
    EXPECT_TRUE(window.IsRecentred());

    // Re-centred already: the next detection only clears the flag, the one after moves again.
    const int u = window.m_iAbsoluteMinU, v = window.m_iAbsoluteMinV;
    ASSERT_TRUE(detect());
    EXPECT_EQ(window.m_iAbsoluteMinU, u);
    EXPECT_EQ(window.m_iAbsoluteMinV, v);
    EXPECT_FALSE(window.IsRecentred());
    ASSERT_TRUE(detect());
    // The picture has not changed, so the face has the same offset as before and the window moves
    // right by about 40 once more.
    EXPECT_GT(window.m_iAbsoluteMinU, u);
    EXPECT_TRUE(window.IsRecentred());

    // No face: the flag is cleared, the window stays.
    frameWithFaces({}).copyTo(frame.image);
    const int movedU = window.m_iAbsoluteMinU;
    EXPECT_FALSE(detect());
    EXPECT_FALSE(window.IsRecentred());
    EXPECT_EQ(window.m_iAbsoluteMinU, movedU);
}

// The ovals are about 84 pixels wide, spanning roughly 43 to 127 and 193 to 277, so the two faces
// do not touch and excluding one leaves the other free.
TEST_F(FaceTargets, OneFaceSearchRunsPerFrameAndATrackedFaceIsLeftToItsTracker) {
    addFaceTarget("first");
    addFaceTarget("second");
    const auto manager = start();
    Object& first = *manager->GetObject(0);
    Object& second = *manager->GetObject(1);
    const cv::Point left(85, 120), right(235, 120);

    // One face in view: the first target takes it; the second never does.
    const cv::Mat one = frameWithFaces({left});
    feed(*manager, one);
    ASSERT_EQ(first.GetState(), Object::STATE_TRACKED);
    EXPECT_EQ(second.GetState(), Object::STATE_DETECTION) << "searched only in the next frame";
    for (int frame = 0; frame < 3; ++frame) {
        feed(*manager, one);
        ASSERT_EQ(first.GetState(), Object::STATE_TRACKED) << frame;
        EXPECT_EQ(second.GetState(), Object::STATE_DETECTION) << "the tracked face is excluded, frame " << frame;
    }

    // Two faces: the second target takes the free one.
    const cv::Mat two = frameWithFaces({left, right});
    // The first target is tracking and needs no search, so the one search of this frame is left to
    // the second.
    feed(*manager, two);
    ASSERT_EQ(first.GetState(), Object::STATE_TRACKED);
    ASSERT_EQ(second.GetState(), Object::STATE_TRACKED);
    EXPECT_TRUE(roiOf(second).contains(right)) << roiOf(second);
    EXPECT_FALSE(roiOf(second).contains(left)) << roiOf(second);
}

// The second round starts from a lost face at the same place, so it fails if the area excluded
// while tracking stays closed after the loss.
TEST_F(FaceTargets, AFaceLostIsFoundAgainWhereItWasTracked) {
    addFaceTarget("face");
    const auto manager = start();
    Object& object = *manager->GetObject(0);
    const cv::Mat face = frameWithFaces({{160, 120}}), empty = frameWithFaces({});
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        feed(*manager, face);
        ASSERT_EQ(object.GetState(), Object::STATE_TRACKED);
        feed(*manager, face);
        EXPECT_EQ(object.GetState(), Object::STATE_TRACKED);
        // Two empty frames are fed before the state is checked, so the loss need not show on the
        // first of them.
        feed(*manager, empty);
        feed(*manager, empty);
        ASSERT_EQ(object.GetState(), Object::STATE_DETECTION) << "the face has gone";
    }
}

// Unlike the test with one face at first, both faces are in view from the start, so only the limit
// of one search per frame can hold the second target back.
TEST_F(FaceTargets, TwoFaceTargetsAndTwoFacesTheSecondTargetWaitsForTheNextFrame) {
    addFaceTarget("first");
    addFaceTarget("second");
    const auto manager = start();
    Object& first = *manager->GetObject(0);
    Object& second = *manager->GetObject(1);
    const cv::Mat two = frameWithFaces({{85, 120}, {235, 120}});
    feed(*manager, two);
    EXPECT_EQ(first.GetState(), Object::STATE_TRACKED);
    EXPECT_EQ(second.GetState(), Object::STATE_DETECTION);
    feed(*manager, two);
    ASSERT_EQ(first.GetState(), Object::STATE_TRACKED);
    ASSERT_EQ(second.GetState(), Object::STATE_TRACKED);
    // OpenCV gives the empty rectangle for two that do not overlap, so this shows that the targets
    // hold different faces.
    EXPECT_EQ(roiOf(first) & roiOf(second), cv::Rect()) << roiOf(first) << " " << roiOf(second);
}

}  // namespace
}  // namespace ZE
