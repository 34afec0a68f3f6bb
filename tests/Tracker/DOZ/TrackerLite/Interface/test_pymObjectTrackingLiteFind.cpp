// Face targets of the light tracker: a drawn face is found by the face
// detector, becomes the object's own keyframe and is followed; without a face
// nothing is found and the target is lost.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/Tracker/drawnFace.h"
#include "Tracker/DOZ/TrackerLite/Interface/TrackerLiteManager.h"
#include "Tracker/DOZ/TrackerLite/Interface/pymObjectTrackingLite.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

// Drives a manager with drawn frames and checks the state, the projected origin and the keyframe
// of its single target. The fixture's SetUp writes a two-triangle model to a temporary folder and
// fills the context, which the test then hands to Initialize. Each feed draws one frame, with a
// face or plain grey, and runs one Update. The expected states depend on the frames before, so the
// order of empty frame, moving face, empty frames and face again is part of the test.
constexpr int kWidth = 320, kHeight = 240, kFaceSize = 100;

zesScaledCameraParameters faceCamera() {
    return zesScaledCameraParameters(zesCameraBaseParameters{0, kWidth, kHeight, 160, 120, 500, 500});
}

// A speckled bright oval with brows, eyes, nose and mouth: the frontal face cascade takes it for a face.
cv::Mat frameWithFace(const cv::Point* centre) {
    cv::Mat frame(kHeight, kWidth, CV_8UC1, cv::Scalar(90));
    // A null centre leaves the plain grey of 90; both kinds of frame go through the same blur, so
    // they differ in the face alone.
    if (centre != nullptr) test::drawFace(frame, *centre, kFaceSize, 3);
    cv::GaussianBlur(frame, frame, cv::Size(0, 0), 1.0);
    return frame;
}

class LightFaceTarget : public ::testing::Test {
protected:
    void SetUp() override {
        context.GetPreProcessingConfig()->ProcessingWidth = kWidth;
        context.GetPreProcessingConfig()->ProcessingHeight = kHeight;
        context.GetMultiTargetConfig()->nbMaxTargetToTrack = 1;
        // A face-sized square (180 across, as the face scale) in z = 0.
        test::writeWholeFile(folder.file("face.txt"), "-90 -90 0\n90 -90 0\n90 90 0\n-90 90 0");
        test::writeWholeFile(folder.file("face.txt.tri"), "0 1 2\n0 2 3");
        auto* target = new zecTargetConfig();
        target->TargetName = "face";
        target->GetTargetTrackingConfig()->TargetType = zesTargetTrackingKeys::FACE_AUTOINIT_TARGET;
        target->GetTargetTrackingConfig()->Model = folder.wfile("face.txt");
        target->GetKLTEngineConfig()->ProcessingImageWidth = kWidth;
        target->GetKLTEngineConfig()->ProcessingImageHeight = kHeight;
        zesFaceTrackingKeys& face = *target->GetFaceTrackingConfig();
        // Equal to the side of the square written above, from -90 to 90: the two have to change
        // together.
        face.faceScaleFactor = 180;
        face.faceZAdjust = 0;
        face.newInitDelay = 0;
        ASSERT_EQ(context.AddTarget(target), 0);
        target->GetKeyframeManagerConfig()->SetCamera(faceCamera());
    }

    void feed(TrackerLiteManager& manager, const cv::Point* centre) {
        manager.SwapFrames();
        frameWithFace(centre).copyTo(manager.GetCurrentFrame());
        manager.Update();
    }

    // Declared before the context and so destroyed after it: the model files outlive whatever the
    // context holds.
    test::ScopedTempDir folder;
    zecTrackingContext context;
};

TEST_F(LightFaceTarget, ADrawnFaceIsFoundFollowedAndLostWithTheFace) {
    TrackerLiteManager manager;
    manager.Initialize(context);
    manager.CreateFrames(kWidth, kHeight);
    ASSERT_EQ(manager.GetObjectCount(), 1);
    const pymObjectTrackingLite& object = *manager.GetObjectResult(0);
    ASSERT_EQ(object.GetState(), pymObjectTrackingLite::STATE_RECOGNITION) << "searched for from the start";
    ASSERT_TRUE(object.HasFaceDetector());
    EXPECT_FALSE(object.HasRecognizer());

    feed(manager, nullptr);
    EXPECT_EQ(object.GetState(), pymObjectTrackingLite::STATE_RECOGNITION) << "no face, nothing found";

    int tracked = 0;
    for (int k = 0; k < 8; ++k) {
        // The face drifts 3 pixels right and 1 down per frame, from (150, 120) to (171, 127), so a
        // pose frozen at the first place would end 21 pixels off in u, beyond the 12 allowed.
        const cv::Point centre(150 + 3 * k, 120 + k);
        feed(manager, &centre);
        if (object.GetState() != pymObjectTrackingLite::STATE_TRACKED) continue;
        ++tracked;
        // The target's origin is seen at the face's centre.
        double u = 0.0, v = 0.0;
        object.GetOriginProjection(u, v);
        EXPECT_NEAR(u, centre.x, 12.0) << "frame " << k;
        EXPECT_NEAR(v, centre.y, 12.0) << "frame " << k;
        EXPECT_EQ(object.GetKeyframeCount(), 1);
        EXPECT_TRUE(object.HasOwnKeyframe()) << "the face seen when found";
    }
    // An untracked frame skips the checks above, so this count is what catches it: one miss in
    // eight passes, two do not.
    EXPECT_GE(tracked, 7);

    int lost = 0;
    for (int k = 0; k < 3; ++k) {
        feed(manager, nullptr);
        // One of the three empty frames may still give a pose.
        lost += object.GetState() != pymObjectTrackingLite::STATE_TRACKED ? 1 : 0;
    }
    EXPECT_GE(lost, 2) << "no face, no pose";
    const cv::Point back(170, 125);
    feed(manager, &back);
    EXPECT_EQ(object.GetState(), pymObjectTrackingLite::STATE_TRACKED) << "found again";
}

}  // namespace
}  // namespace ZE
