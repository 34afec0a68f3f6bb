/*
 * Checks the manager that hands out face engine handles, passes settings to the engines and keeps
 * the exclusion areas they share. A handle starts without an engine; SetTypeFaceEngine must
 * succeed before a setting can be stored or a face searched for. Areas in frame coordinates are
 * turned into the first engine's picture on the way in, and faces are turned back on the way out.
 * Most tests use a local manager, while the thread test goes through the reference-counted shared
 * one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/DOZ/Tracker/ObjectDetection/zeFaceManager.h"
#include "Tracker/Input/FaceTracking/zeFaceOpenCVFeatures.h"
#include "Tracker/Input/FaceTracking/zeFaceOpenCVLearningFront.h"
#include "Tracker/zeVisionTestImages.h"

namespace ZE {
namespace {

// Width and height differ, so a quarter turn that mixes them up gives wrong coordinates.
const cv::Size kFrame(320, 240);

TEST(FaceManager, HandlesAreTheLowestFreeOnesAndComeBackAfterTheLastIsDestroyed) {
    zecFaceManager manager;
    std::vector<uint32_t> handles;
    for (int k = 0; k < 5; ++k) handles.push_back(manager.CreateFaceRecognizer(k, true));
    EXPECT_EQ(handles, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(manager.LiveHandles(), 5);
    // Freed in the order 3, 1, yet 1 is handed out first below: the lowest free number wins, not
    // the one freed last or first.
    manager.DestroyFaceRecognizer(3);
    manager.DestroyFaceRecognizer(1);
    manager.DestroyFaceRecognizer(1);  // twice: nothing more
    EXPECT_EQ(manager.LiveHandles(), 3);
    EXPECT_EQ(manager.CreateFaceRecognizer(0, false), 1u);
    EXPECT_EQ(manager.CreateFaceRecognizer(0, false), 3u);
    // With the gaps at 1 and 3 filled, 0 to 4 are all taken and the numbering goes on at 5.
    EXPECT_EQ(manager.CreateFaceRecognizer(0, false), 5u);
    for (uint32_t h = 0; h < 6; ++h) manager.DestroyFaceRecognizer(h);
    EXPECT_EQ(manager.LiveHandles(), 0);
    // Once every handle is gone, numbering starts again at 0.
    EXPECT_EQ(manager.CreateFaceRecognizer(0, false), 0u);
}

TEST(FaceManager, ThreadsAcquiringCreatingAndDestroyingTogetherNeverShareAHandle) {
    constexpr int kThreads = 4, kRounds = 300;
    // Atomic because all threads may add to it; it is compared only after they have been joined.
    std::atomic<int> clashes{0};
    std::vector<std::thread> threads;
    for (int id = 0; id < kThreads; ++id) {
        threads.emplace_back([id, &clashes] {
            for (int round = 0; round < kRounds; ++round) {
                // Acquiring and releasing in every round also exercises the manager's creation and
                // end, since the reference count can fall to zero between rounds.
                zecFaceManager* manager = zecFaceManager::Acquire();
                const uint32_t h = manager->CreateFaceRecognizer(id, true);
                manager->SetTypeFaceEngine(h, 2);
                // The delay serves as a signature unique to thread and round: thread 2 in round 5
                // stores 2 * 300 + 5 = 605. Two threads on one handle would overwrite each other's
                // number.
                manager->SetFaceNewInitDelay(h, id * kRounds + round);
                // The engine is read before its handle is destroyed, since destroying the handle
                // takes the engine away.
                const zecFaceTrackingEngine* engine = manager->Engine(h);
                if (engine == nullptr || engine->stabilityFrames != id * kRounds + round) ++clashes;
                manager->DestroyFaceRecognizer(h);
                zecFaceManager::Release();
            }
        });
    }
    // The threads hold a reference to the local counter, so they must end before it is read or
    // goes out of scope.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(clashes.load(), 0);
    zecFaceManager* manager = zecFaceManager::Acquire();
    // No handle may be left over after 4 * 300 rounds of creating and destroying.
    EXPECT_EQ(manager->LiveHandles(), 0);
    zecFaceManager::Release();
}

TEST(FaceManager, TheEngineTypeMakesAnEngineOnlyForTypesZeroToThreeOfALiveHandle) {
    zecFaceManager manager;
    const uint32_t h = manager.CreateFaceRecognizer(0, true);
    // Creating a handle only reserves a number; the engine comes with its type.
    EXPECT_EQ(manager.Engine(h), nullptr);
    for (int32_t type : {-1, 4, 5}) {
        SCOPED_TRACE(type);
        // A refused type leaves the handle as it was, still without an engine.
        EXPECT_FALSE(manager.SetTypeFaceEngine(h, type));
        EXPECT_EQ(manager.Engine(h), nullptr);
    }
    // Each type makes its own engine: the frontal tracker, its learning form, the
    // plain OpenCV engine and the one with point features.
    const std::type_index engines[] = {typeid(zecFaceOpenCVFront), typeid(zecFaceOpenCVLearningFront),
                                       typeid(zecFaceOpenCV), typeid(zecFaceOpenCVFeatures)};
    for (int32_t type : {0, 1, 2, 3}) {
        SCOPED_TRACE(type);
        // The same handle takes each type in turn, so setting a new type replaces the engine it
        // had.
        ASSERT_TRUE(manager.SetTypeFaceEngine(h, type));
        ASSERT_NE(manager.Engine(h), nullptr);
        EXPECT_EQ(manager.Engine(h)->engineType, type);
        // typeid on the dereferenced pointer gives the engine's real class, not the base class.
        // The array is indexed by type, so its order must follow the type numbers.
        EXPECT_EQ(std::type_index(typeid(*manager.Engine(h))), engines[type]);
    }
    EXPECT_FALSE(manager.SetTypeFaceEngine(h + 1, 2));  // never created
    manager.DestroyFaceRecognizer(h);
    EXPECT_EQ(manager.Engine(h), nullptr);
    EXPECT_FALSE(manager.SetTypeFaceEngine(h, 2));  // destroyed
}

TEST(FaceManager, EachSetterStoresIntoItsOwnHandlesEngineOnly) {
    using Engine = zecFaceTrackingEngine;
    // One setter paired with the field it must reach. A new setter needs only another row, with a
    // value that differs from the engine's default.
    struct Case {
        const char* name;
        std::function<void(zecFaceManager&, uint32_t)> set;
        std::function<bool(const Engine&)> stored;
    };
    const Case cases[] = {
        {"scale factor", [](zecFaceManager& m, uint32_t h) { m.SetFaceScaleFactor(h, 155); },
         [](const Engine& e) { return e.faceSize == 155; }},
        {"depth adjustment", [](zecFaceManager& m, uint32_t h) { m.SetFaceZAdjust(h, -7); },
         [](const Engine& e) { return e.verticalAdjust == -7; }},
        {"rotation", [](zecFaceManager& m, uint32_t h) { m.SetFaceRotate(h, 3); },
         [](const Engine& e) { return e.imageRotation == 3; }},
        {"minimum size", [](zecFaceManager& m, uint32_t h) { m.SetMinFaceSize(h, 33); },
         [](const Engine& e) { return e.minFaceWidth == 33; }},
        {"maximum size", [](zecFaceManager& m, uint32_t h) { m.SetMaxFaceSize(h, 250); },
         [](const Engine& e) { return e.maxFaceWidth == 250; }},
        {"step", [](zecFaceManager& m, uint32_t h) { m.SetStepBtwLevels(h, 1.35); },
         [](const Engine& e) { return e.stepBetweenLevels == 1.35; }},
        {"head x min", [](zecFaceManager& m, uint32_t h) { m.SetHeadPosXMin(h, 11); },
         [](const Engine& e) { return e.headXMin == 11u; }},
        {"head x max", [](zecFaceManager& m, uint32_t h) { m.SetHeadPosXMax(h, 301); },
         [](const Engine& e) { return e.headXMax == 301u; }},
        {"head y min", [](zecFaceManager& m, uint32_t h) { m.SetHeadPosYMin(h, 12); },
         [](const Engine& e) { return e.headYMin == 12u; }},
        {"head y max", [](zecFaceManager& m, uint32_t h) { m.SetHeadPosYMax(h, 202); },
         [](const Engine& e) { return e.headYMax == 202u; }},
        {"orientation mode", [](zecFaceManager& m, uint32_t h) { m.SetFaceOrientationMode(h, 2); },
         [](const Engine& e) { return e.orientationMode == 2; }},
        {"fixed pitch", [](zecFaceManager& m, uint32_t h) { m.SetFaceFixedPitch(h, 12.5); },
         [](const Engine& e) { return e.fixedPitch == 12.5; }},
        {"new init delay", [](zecFaceManager& m, uint32_t h) { m.SetFaceNewInitDelay(h, 9); },
         [](const Engine& e) { return e.stabilityFrames == 9; }},
        {"auto init type", [](zecFaceManager& m, uint32_t h) { m.SetTypeAutoInit(h, 1); },
         [](const Engine& e) { return e.engineType == 1; }},
        {"right eye", [](zecFaceManager& m, uint32_t h) { m.SetREyeClassifierName(h, L"r.xml"); },
         [](const Engine& e) { return e.rightEyeClassifier == L"r.xml"; }},
        {"left eye", [](zecFaceManager& m, uint32_t h) { m.SetLEyeClassifierName(h, L"l.xml"); },
         [](const Engine& e) { return e.leftEyeClassifier == L"l.xml"; }},
        {"mouth", [](zecFaceManager& m, uint32_t h) { m.SetMouthClassifierName(h, L"m.xml"); },
         [](const Engine& e) { return e.mouthClassifier == L"m.xml"; }},
        {"nose", [](zecFaceManager& m, uint32_t h) { m.SetNoseClassifierName(h, L"n.xml"); },
         [](const Engine& e) { return e.noseClassifier == L"n.xml"; }},
        {"accepted points", [](zecFaceManager& m, uint32_t h) { m.SetAcceptedPointsThreshold(h, 31); },
         [](const Engine& e) { return e.acceptedPointsThreshold == 31; }},
        {"correlation", [](zecFaceManager& m, uint32_t h) { m.SetCorrelationThreshold(h, 0.85); },
         [](const Engine& e) { return e.correlationThreshold == 0.85; }},
        {"interest point quality", [](zecFaceManager& m, uint32_t h) { m.SetIpQuality(h, 0.25); },
         [](const Engine& e) { return e.ipQuality == 0.25; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new manager for each case keeps one setter's value from satisfying another's check.
        zecFaceManager manager;
        const uint32_t untyped = manager.CreateFaceRecognizer(0, true);
        const uint32_t target = manager.CreateFaceRecognizer(1, true);
        const uint32_t other = manager.CreateFaceRecognizer(2, true);
        ASSERT_TRUE(manager.SetTypeFaceEngine(target, 2));
        ASSERT_TRUE(manager.SetTypeFaceEngine(other, 2));
        // Makes sure the value is not there beforehand; otherwise a setter that does nothing would
        // pass.
        EXPECT_FALSE(c.stored(*manager.Engine(target)));
        c.set(manager, untyped);  // no engine: nothing happens
        c.set(manager, 99);       // no such handle
        c.set(manager, target);
        EXPECT_TRUE(c.stored(*manager.Engine(target)));
        // The neighbour has the same type and the same defaults, so the value turning up there
        // would mean that the handle was ignored.
        EXPECT_FALSE(c.stored(*manager.Engine(other)));
    }
}

TEST(FaceManager, ExclusionAreasAreTurnedIntoTheFirstEnginesPictureAndBackForEveryRotation) {
    // Frame 320 x 240; the area (10, 20, 30, 40) as the turned picture has it.
    struct Case {
        int32_t rotation;
        // Rotation 1 puts the frame's y on the x axis counted from the far side: 240 - 20 - 40 =
        // 180, with y = 10 and the sides swapped. Rotation 2 gives 320 - 10 - 30 = 280 and 240 -
        // 20 - 40 = 180. Rotation 3 gives x = 20 and y = 320 - 10 - 30 = 280.
        cv::Rect turned;
    } cases[] = {{0, {10, 20, 30, 40}}, {1, {180, 10, 40, 30}}, {2, {280, 180, 30, 40}}, {3, {20, 280, 40, 30}}};
    const cv::Rect area(10, 20, 30, 40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        zecFaceManager manager;
        const uint32_t h = manager.CreateFaceRecognizer(0, true);
        ASSERT_TRUE(manager.SetTypeFaceEngine(h, 2));
        // Set before the area is added, because the first engine's rotation decides how the area
        // is turned.
        manager.SetFaceRotate(h, c.rotation);
        manager.AddExclusionArea(area, kFrame.width, kFrame.height);
        EXPECT_EQ(manager.ExclusionAreas()[0], c.turned);
        // One area takes one slot; unused slots are empty rectangles.
        EXPECT_TRUE(manager.ExclusionAreas()[1].empty());

        // The engine's face at that place comes back as the frame's area.
        manager.Engine(h)->face = c.turned;
        cv::Rect region;
        ASSERT_TRUE(manager.GetFaceRectangle(region, h, kFrame.width, kFrame.height));
        // Getting the original area back shows that the two conversions are exact inverses.
        EXPECT_EQ(region, area);
    }
    zecFaceManager noEngine;
    noEngine.AddExclusionArea(area, kFrame.width, kFrame.height);
    EXPECT_EQ(noEngine.ExclusionAreas()[0], area);  // no first engine: kept as given
    // Recognisable values show that a failed call leaves the caller's rectangle untouched.
    cv::Rect region(1, 2, 3, 4);
    EXPECT_FALSE(noEngine.GetFaceRectangle(region, 0, kFrame.width, kFrame.height));
    EXPECT_EQ(region, cv::Rect(1, 2, 3, 4));
}

TEST(FaceManager, FacesOutsideTheFrameAreCutToItsOriginAndEmptyOnesGetASizeOfTen) {
    struct Case {
        const char* name;
        int32_t rotation;
        // Cutting moves the origin to zero but keeps the size. The half turn gives x = 320 - 300 -
        // 40 = -20, which becomes 0, and y = 240 - 0 - 40 = 200. The quarter turn gives x = 5 and
        // y = 240 - 210 - 40 = -10, which becomes 0, with the sides swapped to 30 by 40. A width
        // of 0 and a height of -3 each become 10.
        cv::Rect face, region;
    } cases[] = {
        {"half turn past the right edge", 2, {300, 0, 40, 40}, {0, 200, 40, 40}},
        {"quarter turn past the bottom", 1, {210, 5, 40, 30}, {5, 0, 30, 40}},
        {"negative origin", 0, {-5, -8, 50, 60}, {0, 0, 50, 60}},
        {"empty face", 0, {12, 14, 0, -3}, {12, 14, 10, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zecFaceManager manager;
        const uint32_t h = manager.CreateFaceRecognizer(0, true);
        ASSERT_TRUE(manager.SetTypeFaceEngine(h, 2));
        manager.SetFaceRotate(h, c.rotation);
        manager.Engine(h)->face = c.face;
        cv::Rect region;
        ASSERT_TRUE(manager.GetFaceRectangle(region, h, kFrame.width, kFrame.height));
        EXPECT_EQ(region, c.region);
    }
}

TEST(FaceManager, TheExclusionListHoldsTenAreasUntilItIsCleared) {
    zecFaceManager manager;
    manager.AddExclusionArea(cv::Rect(5, 5, 0, 20), kFrame.width, kFrame.height);  // empty: not kept
    // These fill all ten slots, which also shows that the empty area before them used none.
    for (int k = 0; k < 10; ++k) manager.AddExclusionArea(cv::Rect(k, k, 20, 20), kFrame.width, kFrame.height);
    // An eleventh area is dropped without replacing an earlier one, as the unchanged slots below
    // confirm.
    manager.AddExclusionArea(cv::Rect(100, 100, 20, 20), kFrame.width, kFrame.height);
    pymFaceExclusionList areas = manager.ExclusionAreas();
    for (int k = 0; k < 10; ++k) EXPECT_EQ(areas[size_t(k)], cv::Rect(k, k, 20, 20)) << k;

    manager.ClearExclusionAreas();
    EXPECT_EQ(manager.ExclusionAreas(), pymFaceExclusionList{});
    // After clearing, filling starts at the first slot again, and the area dropped before is now
    // accepted.
    manager.AddExclusionArea(cv::Rect(100, 100, 20, 20), kFrame.width, kFrame.height);
    EXPECT_EQ(manager.ExclusionAreas()[0], cv::Rect(100, 100, 20, 20));
}

TEST(FaceManager, ASearchWithoutAFaceFindsNothingAndLeavesTheSharedListAlone) {
    zecFaceManager manager;
    const uint32_t h = manager.CreateFaceRecognizer(0, true);
    EXPECT_FALSE(manager.IsDetectorReady(h));
    EXPECT_FALSE(manager.Detect(h, test::noiseImage(kFrame, 3)));  // no engine
    ASSERT_TRUE(manager.SetTypeFaceEngine(h, 2));
    // Readiness takes two steps: an engine of a valid type, then a head cascade that can be
    // loaded. With the engine alone it is still false.
    EXPECT_FALSE(manager.IsDetectorReady(h));
    manager.SetFaceClassifierName(h, L"haarcascade_frontalface_alt2.xml");  // found in the cascade folder
    ASSERT_TRUE(manager.IsDetectorReady(h));
    manager.AddExclusionArea(cv::Rect(1, 2, 30, 30), kFrame.width, kFrame.height);
    // A copy taken before the searches, so a change to the manager's list during Detect would show
    // as a difference.
    const pymFaceExclusionList before = manager.ExclusionAreas();
    for (const cv::Mat& picture : {test::noiseImage(kFrame, 3), test::blocksImage(kFrame, 5)}) {
        EXPECT_FALSE(manager.Detect(h, picture));
        EXPECT_EQ(manager.ExclusionAreas(), before);
    }
    // Filled beforehand to show that the call empties the list as well as returning 0.
    std::vector<int32_t> features{1, 2};
    EXPECT_EQ(manager.GetFeatures(h, features), 0);
    EXPECT_TRUE(features.empty());
    EXPECT_EQ(manager.GetDetectQuality(h), 0.0);
    // Without a face the model scales stay at 1, so multiplying by them leaves a model's size
    // unchanged.
    EXPECT_EQ(manager.GetModelScaleX(h), 1.0);
    EXPECT_EQ(manager.GetModelScaleY(h), 1.0);
    EXPECT_EQ(manager.GetModelScaleZ(h), 1.0);
}

}  // namespace
}  // namespace ZE
