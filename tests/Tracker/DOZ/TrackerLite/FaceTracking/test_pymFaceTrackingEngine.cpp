/*
 * Drives the face tracker without a real face: tests set its fields, hand it rectangles, small
 * pictures or text files, and check what it reports. The path under test runs from Detect, which
 * turns the frame, through SelectFace, which picks a rectangle and records it in an exclusion
 * list, to ComputePose, which turns that rectangle into a head pose and counts how long it stays
 * in place. The steps share the engine's face, state and stability counter, so tests write these
 * directly to start in the middle of the path.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Coeur/Base/zeString.h"
#include "Tracker/DOZ/TrackerLite/FaceTracking/pymFaceTrackingEngine.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/zeVisionTestImages.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

const std::wstring kFrontalCascade = L"/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt2.xml";

// Builds a camera for a 320 x 240 picture. The principal point comes before the focal lengths in
// the arguments; different fx and fy let a test notice when the two are mixed up.
pymProjectivePose camera(double cx, double cy, double fx, double fy) {
    zesCameraBaseParameters parameters;
    parameters.width = 320;
    parameters.height = 240;
    parameters.px = cx;
    parameters.py = cy;
    parameters.fx = fx;
    parameters.fy = fy;
    pymProjectivePose pose;
    pose.SetCameraParameters(parameters);
    return pose;
}

TEST(pymFaceOpenCV, TheFaceRectangleGivesTheHeadPoseForEachRotationAndOrientationMode) {
    // Camera 320 x 240, principal point (150, 110), fx 500, fy 600; face size 180,
    // vertical adjustment 20. Expected values worked out by hand from the rules.
    const double pi = CV_PI;
    // The face lies in the turned picture, while x, y and z are in the axes of the unturned
    // camera. For the half turn the face centre (220, 180) goes back to (320 - 220, 240 - 180) =
    // (100, 60), 50 left of and above the principal point. With z = 1080 that gives x = -50 * 1080
    // / 500 = -108 and y = -50 * 1080 / 600 + 20 = -70, the vertical adjustment having changed
    // sign with the turn.
    struct Case {
        const char* name;
        int rotation, mode;
        double pitchDegrees;
        cv::Rect face;
        double x, y, z, a1, a2, a3;
    };
    // Angles of the centre offsets seen through the focal lengths: 100 / 500, 50 / 500, 100 / 600
    // and 50 / 600.
    const double a02 = std::atan(0.2), a01 = std::atan(0.1), b6 = std::atan(1.0 / 6.0), b12 = std::atan(1.0 / 12.0);
    // Depth is focal length times face size over face width, with fy for upright and half-turned
    // pictures (600 * 180 / 100 = 1080) and fx for quarter turns (500 * 180 / 100 = 900). In
    // "right and low" the centre (250, 210) is 100 off on both axes, so x = 100 * 1080 / 500 = 216
    // and y = 100 * 1080 / 600 - 20 = 160.
    const Case cases[] = {
        {"centred", 0, 1, 0, {100, 60, 100, 100}, 0, -20, 1080, -pi, 0, 0},
        {"right and low", 0, 1, 0, {200, 160, 100, 100}, 216, 160, 1080, b6 - pi, -a02, 0},
        {"undefined mode looks at the camera too", 0, 0, 0, {200, 160, 100, 100}, 216, 160, 1080, b6 - pi, -a02, 0},
        {"fixed pitch", 0, 2, 10, {200, 160, 100, 100}, 216, 160, 1080, 10 * pi / 180 - pi, 0, 0},
        {"unknown mode", 0, 7, 0, {200, 160, 100, 100}, 216, 160, 1080, -pi, 0, 0},
        {"quarter turn clockwise", 1, 1, 0, {80, 100, 100, 100}, -20, 0, 900, -pi, 0, pi / 2},
        {"half turn", 2, 1, 0, {170, 130, 100, 100}, -108, -70, 1080, -b12 - pi, a01, pi},
        {"quarter turn counter-clockwise", 3, 1, 0, {10, 70, 100, 100}, 110, -75, 900, b12 - pi, a01, -pi / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pymFaceOpenCV engine;
        engine.faceSize = 180;
        engine.verticalAdjust = 20;
        engine.imageRotation = c.rotation;
        engine.orientationMode = c.mode;
        engine.fixedPitch = c.pitchDegrees;
        engine.face = c.face;
        pymProjectivePose pose = camera(150, 110, 500, 600);
        // A first sighting gives a pose but returns false, because the result tells whether the
        // face is stable, not whether a pose was computed.
        EXPECT_FALSE(engine.ComputePose(pose, nullptr));
        EXPECT_EQ(engine.state, pymFaceTrackingEngine::STATE_FOUND);

        pymProjectivePose expected = camera(150, 110, 500, 600);
        // The expected pose goes through the same angle conversion, so the comparison is between
        // matrices and angles a whole turn apart count as equal.
        expected.SetPoseFromAngles(c.x, c.y, c.z, c.a1, c.a2, c.a3);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(pose.Translation()[k], expected.Translation()[k], 1e-3) << k;
        }
        for (int k = 0; k < 9; ++k) {
            EXPECT_NEAR(pose.Rotation()[k], expected.Rotation()[k], 1e-6) << k;
        }
    }
}

TEST(pymFaceOpenCV, AFaceTwoHundredPixelsWideSeenWithFocalFiveHundredLiesAtFourHundredFifty) {
    pymFaceOpenCV engine;
    // Default keys must leave the face size at 180, on which the depth below rests: 500 * 180 /
    // 200 = 450.
    engine.Configure(zesFaceTrackingKeys());
    EXPECT_EQ(engine.faceSize, 180);
    engine.face = cv::Rect(60, 20, 200, 200);
    pymProjectivePose pose = camera(160, 120, 500, 500);
    engine.ComputePose(pose, nullptr);
    EXPECT_NEAR(pose.Translation()[2], 450.0, 1e-9);
}

TEST(pymFaceOpenCV, TheFaceCountsAsStableAfterMoreThanTheStabilityFramesInPlace) {
    pymFaceOpenCV engine;
    engine.stabilityFrames = 5;
    pymProjectivePose pose = camera(160, 120, 500, 500);
    const cv::Rect start(100, 60, 100, 100);
    // One frame of the tracker's life: a new rectangle, then the pose. The engine and its counter
    // carry over from call to call.
    const auto call = [&](cv::Rect face) {
        engine.face = face;
        return engine.ComputePose(pose, nullptr);
    };
    for (int k = 1; k <= 5; ++k) {
        EXPECT_FALSE(call(start)) << k;
        EXPECT_EQ(engine.stabilityCounter, k);
    }
    // With five stability frames the sixth call in place succeeds, and success sets the counter
    // back to 0, so a face that stays put is reported stable once per run of calls rather than on
    // all later frames.
    EXPECT_TRUE(call(start));
    EXPECT_EQ(engine.state, pymFaceTrackingEngine::STATE_STABLE);
    EXPECT_EQ(engine.stabilityCounter, 0);
    EXPECT_FALSE(call(start));  // the count starts again
    EXPECT_EQ(engine.stabilityCounter, 1);
    EXPECT_EQ(engine.state, pymFaceTrackingEngine::STATE_FOUND);

    struct Move {
        cv::Rect face;
        bool keeps;
    };
    // Cases sit on both sides of the limit. The ones that keep the count move the centre by less
    // than 20 pixels, the others by exactly 20: widening the face from 100 to 139 shifts its
    // centre by 19.5, widening it to 140 shifts it by 20.
    const Move moves[] = {
        {start + cv::Point(19, 0), true},          {start + cv::Point(0, -19), true},
        {start + cv::Point(20, 0), false},         {start + cv::Point(0, 20), false},
        {cv::Rect(100, 60, 139, 139), true},       {cv::Rect(100, 60, 140, 100), false},
        {cv::Rect(100, 60, 100, 61), true},        {cv::Rect(100, 60, 100, 60), false},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(testing::Message() << m.face);
        engine.stabilityCounter = 0;
        call(start);  // the reference
        EXPECT_FALSE(call(m.face));
        // The reference call brings the counter to 1, so a face in place makes it 2 and one that
        // moved drops it to 0.
        EXPECT_EQ(engine.stabilityCounter, m.keeps ? 2 : 0);
        // The reference does not follow a kept face; if it did, a slow drift in small steps would
        // pass as standing still.
        EXPECT_EQ(engine.reference, start);
    }
}

TEST(pymFaceOpenCV, TheWidestFittingFaceIsSelectedAndTakesAFreeSlot) {
    struct Case {
        const char* name;
        uint32_t xMin, xMax, yMin, yMax;
        int minWidth;
        std::vector<cv::Rect> excluded;
        std::vector<cv::Rect> faces;
        int selected;  // index into faces, -1 for none
    };
    const uint32_t any = pymFaceTrackingEngine::kNoLimit;
    const std::vector<cv::Rect> three = {{10, 10, 80, 80}, {200, 40, 100, 100}, {100, 100, 100, 100}};
    // The centres are (50, 50), (250, 90) and (150, 150). In "exclusion bounds included" one
    // centre is on the right and bottom edges of its rectangle, the other on the left and top
    // edges. cv::Rect::contains leaves out the right and bottom edges, so it would let (150, 150)
    // through; here both wide faces must go, leaving the 80 pixel one.
    const Case cases[] = {
        {"widest, first of equals", 0, any, 0, any, 20, {}, three, 1},
        {"just wider than the minimum", 0, any, 0, any, 99, {}, three, 1},
        {"minimum width is exclusive", 0, any, 0, any, 100, {}, three, -1},
        // Centres 50, 250 and 150: the window (100, 200) keeps the third only.
        {"head window", 100, 200, 0, any, 20, {}, three, 2},
        {"window bounds included", 150, 150, 150, 150, 20, {}, three, 2},
        {"excluded centre", 0, any, 0, any, 20, {{240, 80, 20, 20}}, three, 2},
        {"exclusion bounds included", 0, any, 0, any, 20, {{140, 140, 10, 10}, {250, 90, 5, 5}}, three, 0},
        {"all excluded", 0, any, 0, any, 20, {{0, 0, 320, 240}}, three, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pymFaceOpenCV engine;
        engine.headXMin = c.xMin;
        engine.headXMax = c.xMax;
        engine.headYMin = c.yMin;
        engine.headYMax = c.yMax;
        engine.minFaceWidth = c.minWidth;
        // A nonzero count shows what selection does to it: finding a face leaves it at 3, finding
        // none clears it.
        engine.stabilityCounter = 3;
        pymFaceExclusionList list{};
        std::copy(c.excluded.begin(), c.excluded.end(), list.begin());
        const pymFaceExclusionList before = list;
        EXPECT_EQ(engine.SelectFace(c.faces, list), c.selected >= 0);
        if (c.selected < 0) {
            EXPECT_EQ(engine.state, pymFaceTrackingEngine::STATE_LOST);
            EXPECT_EQ(engine.stabilityCounter, 0);
            EXPECT_EQ(list, before);
            continue;
        }
        EXPECT_EQ(engine.face, c.faces[size_t(c.selected)]);
        // The chosen face goes into the first slot after those already taken, which keeps a later
        // selection with the same list from choosing it again.
        EXPECT_EQ(list[c.excluded.size()], engine.face);
        EXPECT_EQ(engine.stabilityCounter, 3);
    }
    pymFaceOpenCV engine;
    pymFaceExclusionList full;
    // These rectangles fill all slots but lie away from the three centres, so the list is full
    // without excluding anybody.
    full.fill(cv::Rect(400, 400, 5, 5));
    const pymFaceExclusionList before = full;
    EXPECT_TRUE(engine.SelectFace(three, full));
    EXPECT_EQ(full, before);  // a full list takes nothing
}

class pymFaceOpenCVDetection : public test::LoggedTest {};

TEST_F(pymFaceOpenCVDetection, PicturesWithoutAFaceGiveNoPoseAndChangeNothing) {
    pymFaceOpenCV engine;
    EXPECT_FALSE(engine.IsDetectorReady());
    engine.LoadCascade(kFrontalCascade);
    ASSERT_TRUE(engine.IsDetectorReady());
    EXPECT_EQ(engine.name, kFrontalCascade);
    // No warning may exist yet, so that the single one counted at the end belongs to the missing
    // cascade.
    EXPECT_TRUE(log.listener.containing("ERR_CONFIG_FILE").empty());
    const test::VisionTestImage pictures[] = {{"blocks", test::blocksImage(cv::Size(320, 240), 11)},
                                              {"noise", test::noiseImage(cv::Size(320, 240), 13)},
                                              {"grey", cv::Mat(240, 320, CV_8UC1, cv::Scalar(90))}};
    for (const test::VisionTestImage& picture : pictures) {
        for (int rotation = 0; rotation < 4; ++rotation) {
            SCOPED_TRACE(testing::Message() << picture.name << " rotation " << rotation);
            engine.imageRotation = rotation;
            pymFaceExclusionList list{};
            EXPECT_FALSE(engine.Detect(picture.image, list));
            EXPECT_EQ(engine.state, pymFaceTrackingEngine::STATE_NEW);
            EXPECT_EQ(list, pymFaceExclusionList{});
        }
    }
    // Turns run from 0 to 3; a value past them must give false even with a working detector.
    engine.imageRotation = 4;
    pymFaceExclusionList list{};
    EXPECT_FALSE(engine.Detect(test::noiseImage(cv::Size(320, 240), 1), list));

    pymFaceOpenCV missing;
    missing.LoadCascade(L"/nonexistent/cascade.xml");
    EXPECT_FALSE(missing.IsDetectorReady());
    EXPECT_EQ(log.listener.containing(ZE_LOG_WARNING, "ERR_CONFIG_FILE").size(), 1u);
}

TEST(pymFaceOpenCV, TheFrameAndTheCompanionAreTurnedByTheImageRotation) {
    // Unequal sides make a missed swap of width and height visible in the size, and the single
    // bright pixel shows the direction of the turn.
    const int W = 7, H = 4;
    cv::Mat frame(H, W, CV_8UC1, cv::Scalar(0));
    frame.at<uint8_t>(1, 2) = 200;  // (x, y) = (2, 1)
    struct Case {
        int rotation;
        cv::Size turned;
        cv::Point frameAt, companionAt;
    };
    // The companion is flipped upside down before it is turned. For the clockwise turn the frame's
    // pixel (2, 1) goes to (4 - 1 - 1, 2) = (2, 2), while the companion's is first flipped to (2,
    // 2) and then turned to (4 - 1 - 2, 2) = (1, 2).
    const Case cases[] = {
        {1, {H, W}, {H - 1 - 1, 2}, {1, 2}},
        {2, {W, H}, {W - 1 - 2, H - 1 - 1}, {W - 1 - 2, 1}},
        {3, {H, W}, {1, W - 1 - 2}, {H - 1 - 1, W - 1 - 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        pymFaceOpenCV engine;
        engine.imageRotation = c.rotation;
        cv::Mat companion = frame.clone();
        engine.companionImage = &companion;
        engine.companionFlag = true;
        pymFaceExclusionList list{};
        // No cascade is loaded, so there is no face to find, yet the turned pictures must already
        // be made.
        EXPECT_FALSE(engine.Detect(frame, list));
        ASSERT_EQ(engine.TurnedFrame().size(), c.turned);
        EXPECT_EQ(engine.TurnedFrame().at<uint8_t>(c.frameAt), 200);
        EXPECT_EQ(cv::countNonZero(engine.TurnedFrame()), 1);
        ASSERT_EQ(engine.TurnedCompanion().size(), c.turned);
        EXPECT_EQ(engine.TurnedCompanion().at<uint8_t>(c.companionAt), 200);
        EXPECT_EQ(cv::norm(companion, frame, cv::NORM_INF), 0.0);
    }
    pymFaceOpenCV engine;
    cv::Mat companion = frame.clone();
    engine.companionImage = &companion;
    engine.companionFlag = true;
    pymFaceExclusionList list{};
    engine.Detect(frame, list);
    // Without a turn the frame is shared, not copied, so it has to outlive the use of TurnedFrame.
    EXPECT_EQ(engine.TurnedFrame().data, frame.data);
    EXPECT_EQ(companion.at<uint8_t>(H - 1 - 1, 2), 200);  // flipped upside down in place
}

TEST(pymFaceTrackingEngine, FeaturePointFilesGiveTheModelIndicesOrFalse) {
    test::ScopedTempDir dir;
    struct Case {
        const char* text;
        bool complete;
    };
    // A key needs all its numbers, one for most and four for the eyes; other words are skipped.
    // Absent keys are no error, so an empty text succeeds, while "Leye 20 21 22" fails for want of
    // a fourth number.
    const Case cases[] = {
        {"Nose 3\nCenterEye 4 Lmouth 5\tRmouth 6\nReye 10 11 12 13\nLeye 20 21 22 23\n", true},
        {"comment words Nose 3 more-words CenterEye 4", true},
        {"Nose 3 Leye 20 21 22", false},
        {"Nose x", false},
        {"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // it is read.
        std::ofstream(dir.file("points.txt")) << c.text;
        pymFaceTrackingEngine engine;
        EXPECT_EQ(engine.ReadFeaturePointFile(dir.file("points.txt")), c.complete);
    }
    std::ofstream(dir.file("points.txt")) << cases[0].text;
    pymFaceTrackingEngine engine;
    ASSERT_TRUE(engine.ReadFeaturePointFile(dir.file("points.txt")));
    EXPECT_EQ(engine.nose, 3);
    EXPECT_EQ(engine.centreEyes, 4);
    EXPECT_EQ(engine.leftMouth, 5);
    EXPECT_EQ(engine.rightMouth, 6);
    EXPECT_EQ(engine.rightEye, (std::array<int32_t, 4>{10, 11, 12, 13}));
    EXPECT_EQ(engine.leftEye, (std::array<int32_t, 4>{20, 21, 22, 23}));
    EXPECT_FALSE(engine.ReadFeaturePointFile(dir.file("missing.txt")));
}

TEST_F(pymFaceOpenCVDetection, ABareCascadeNameIsTakenFromTheInstalledCascades) {
    struct Case {
        const wchar_t* name;
        bool ready;
    } cases[] = {{L"haarcascade_frontalface_alt2.xml", true},
                 {L"/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml", true},
                 {L"no_such_cascade.xml", false},
                 {L"elsewhere/haarcascade_frontalface_alt2.xml", false}};
    // A name without a directory is looked up among the installed cascades; one with a directory
    // is taken as it stands, so the known file name under "elsewhere/" fails.
    for (const Case& c : cases) {
        SCOPED_TRACE(wideToUtf8(c.name));
        pymFaceOpenCV engine;
        engine.LoadCascade(c.name);
        EXPECT_EQ(engine.IsDetectorReady(), c.ready);
        // The name stays as it was given, even when loading fails or the file was found elsewhere.
        EXPECT_EQ(engine.name, c.name);
    }
    EXPECT_EQ(log.listener.containing(ZE_LOG_WARNING, "ERR_CONFIG_FILE").size(), 2u);
}

TEST_F(pymFaceOpenCVDetection, AScaleStepOfOneOrLessSearchesNothingAndRaisesNothing) {
    pymFaceOpenCV engine;
    engine.LoadCascade(kFrontalCascade);
    // Without a ready detector Detect would return false anyway and the steps below would prove
    // nothing.
    ASSERT_TRUE(engine.IsDetectorReady());
    // OpenCV's multi-scale search demands a scale factor above 1 and throws otherwise, so these
    // steps have to be caught before the call.
    for (double step : {1.0, 0.5}) {
        engine.stepBetweenLevels = step;
        pymFaceExclusionList list{};
        EXPECT_FALSE(engine.Detect(test::noiseImage(cv::Size(160, 120), 4), list)) << step;
    }
}

}  // namespace
}  // namespace ZE
