// The object-detection manager: which objects each pass tries under every
// search mode (scripted detectors), sub-windows, the quality rules that end a
// pass, the statistics order across passes and runs, workers, and the planar
// keyframes of a target found with their metric pose.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include <opencv2/core.hpp>

#include "Coeur/Base/zeRandom15.h"
#include "Coeur/Base/zeString.h"
#include "Tracker/DOZ/Config/zeTargetModels.h"
#include "Tracker/DOZ/Config/zeTrackerSections.h"
#include "Coeur/Geometry/zeMesh3D.h"
#include "Tracker/DOZ/Tracker/ObjectDetection/planarTargetFrames.h"
#include "Tracker/DOZ/Tracker/ObjectDetection/zeObjectDetectionManager.h"
#include "Tracker/DOZ/Tracker/ObjectDetection/zePlanarTexturedRectangleDetector.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

using Manager = zecObjectDetectionManager;

// What the scripted detectors of one manager do and saw.
struct Script {
    // Worker threads can run detectors of one manager at the same time, so Detect and
    // GetDetectQuality take this lock around the members they share. failingLoads and
    // measuresQuality are read without it and have to be set before scriptedManager is called.
    std::mutex lock;
    std::vector<int32_t> tried;          // object numbers, in call order
    // Presence of the key is what counts as a detection, so an object listed with quality 0.0 is
    // still found.
    std::map<int32_t, double> found;     // object -> quality
    std::vector<int32_t> failingLoads;   // objects whose Load fails
    bool measuresQuality = true;
    cv::Mat lastMask;                    // a copy of the last mask given, empty for none

    // Swapping the list out empties it under the lock, so each call returns just the objects tried
    // since the call before and one pass can be compared at a time.
    std::vector<int32_t> takeTried() {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<int32_t> out;
        out.swap(tried);
        return out;
    }
};

// Carries the object number from the parameter factory to Load, the one place where a detector
// learns which object it stands for.
struct ScriptedParams : zecDetecParams {
    int32_t object = -1;
};

class ScriptedDetector : public zecObjectDetector {
public:
    // The detector keeps a reference, so the Script must outlive the manager; the tests declare it
    // first for that reason. The capability is fixed here, and changing measuresQuality later has
    // no effect on detectors that already exist.
    explicit ScriptedDetector(Script& script) : m_script(script) {
        if (script.measuresQuality) m_capabilities = kMeasuresQuality;
    }
    bool Load(int32_t, zecDetecParams& params, const std::wstring&, const zesScaledCameraParameters&) override {
        m_object = dynamic_cast<ScriptedParams&>(params).object;
        // The name is set even when the load is about to fail, so a failed object that can't be
        // found by name is one the manager passes over, not one without a name.
        m_name = L"object" + std::to_wstring(m_object);
        const auto& failing = m_script.failingLoads;
        m_loaded = std::find(failing.begin(), failing.end(), m_object) == failing.end();
        return m_loaded;
    }
    bool Detect(const cv::Mat&, int32_t, const cv::Mat* mask) override {
        std::lock_guard<std::mutex> guard(m_script.lock);
        // The clone keeps the mask as it was at this call, whatever the caller does with its
        // buffer afterwards. A null mask is stored as an empty Mat, which the tests read as "no
        // mask given".
        m_script.lastMask = mask != nullptr ? mask->clone() : cv::Mat();
        m_script.tried.push_back(m_object);
        return m_script.found.count(m_object) != 0;
    }
    double GetDetectQuality() override {
        std::lock_guard<std::mutex> guard(m_script.lock);
        return m_script.found[m_object];
    }

private:
    Script& m_script;
    int32_t m_object = -1;
};

zesScaledCameraParameters frameCamera() { return test::targetFrameCamera(); }

// A planar target with its automatic-initialisation keyframes: the pictures,
// each seen fronto-parallel filling a 640 x 480 camera.
class PlanarTarget {
public:
    static constexpr double kWidth = 0.32, kHeight = 0.24;

    explicit PlanarTarget(const std::vector<cv::Mat>& pictures, const zecPlanarDetectorParams& settings) {
        zecKeyframeManagerConfig& keyframes = *m_target.GetKeyframeManagerConfig();
        keyframes.SetModel(*createPlaneMesh(kWidth, kHeight, 2, 2));
        for (size_t i = 0; i < pictures.size(); ++i) {
            zecKeyframeDefinition keyframe;
            keyframe.Name = L"keyframe" + std::to_wstring(i);
            keyframe.model = keyframes.GetModel();
            keyframe.SetImage(pictures[i]);
            keyframe.camera = frameCamera().current;
            // The rotation turns the y and z axes round, so the plane faces the camera with its y
            // axis up in the picture. At distance 0.4 and a focal length of 800 the plane covers
            // 0.32 * 800 / 0.4 = 640 by 0.24 * 800 / 0.4 = 480 pixels.
            const double R[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1}, t[3] = {0, 0, 0.4};
            keyframe.SetRotation(R);
            keyframe.SetTranslation(t);
            keyframe.SetDetectorParams(settings);
            // Set after the settings are handed over, so the flag holds whatever value the
            // caller's settings carried.
            keyframe.detectorParams.IsAutoInitKeyframe = true;
            // The index returned has to follow the order of the pictures, because the tests use it
            // as the object number.
            EXPECT_EQ(keyframes.AddKeyframe(keyframe), int32_t(i));
        }
    }
    const zecTargetConfig& config() const { return m_target; }

private:
    zecTargetConfig m_target;
};

// Copying a cv::Mat copies its header only, so the pictures share one pixel buffer and writing
// into one would change them all. That is enough here, since the scripted detectors never look at
// pixels.
std::vector<cv::Mat> smallPictures(int count) {
    return std::vector<cv::Mat>(size_t(count), cv::Mat(48, 64, CV_8UC1, cv::Scalar(128)));
}

// A manager of `count` scripted objects.
std::unique_ptr<Manager> scriptedManager(Script& script, int32_t count, int32_t workers = 0) {
    // The order of the steps matters: the kind is registered before DefineObjects, which finds no
    // objects for an unregistered tag, and Initialize comes last, as a pass before it tries
    // nothing. The local target is gone on return, while the manager and the captured script live
    // on.
    auto manager = std::make_unique<Manager>(workers);
    manager->RegisterObject(
        "[PLANE]",
        [](const zecTargetConfig&, int32_t object, const zeNamedDetecParams&) {
            auto record = std::make_unique<ScriptedParams>();
            record->object = object;
            return std::unique_ptr<zecDetecParams>(std::move(record));
        },
        [&script] { return std::unique_ptr<zecObjectDetector>(new ScriptedDetector(script)); });
    zecPlanarDetectorParams settings;
    settings.Method = zecPlanarDetectorParams::USE_ONLY_IMAGE;
    PlanarTarget target(smallPictures(count), settings);
    manager->DefineObjects(target.config());
    manager->Initialize(frameCamera(), L"");
    return manager;
}

// One black frame shared by the tests. Scripted detectors ignore its content, but its 640 x 480
// size decides the sub-windows and the size of the masks.
const cv::Mat& blankFrame() {
    static const cv::Mat frame(480, 640, CV_8UC1, cv::Scalar(0));
    return frame;
}

// Each case runs its passes on one manager, so modes that remember a position show it from pass to
// pass. In the N_DETECTIONS_BY_TRAME rows a batch is taken upwards and tried from its end: with 10
// objects and 5 per pass, the batches are 4 to 8, then 9 and 0 to 3, giving 8, 7, 6, 5, 4 and 3,
// 2, 1, 0, 9.
TEST(ObjectDetectionSearchModes, EachModeTriesItsObjectsInItsOrderPassAfterPass) {
    struct Case {
        const char* mode;
        int32_t objects;
        std::vector<int32_t> inactive;
        int32_t perFrame;
        std::vector<std::vector<int32_t>> passes;  // objects tried by successive passes
    } cases[] = {
        {"DECLAR_ORDER", 4, {2}, 5, {{0, 1, 3}, {0, 1, 3}}},
        {"DETECT_ALL", 3, {}, 5, {{0, 1, 2}}},
        {"ONE_DETECTION_BY_TRAME", 3, {1}, 5, {{0}, {2}, {0}, {2}}},
        {"ONE_DETECTION_BY_TRAME", 2, {0, 1}, 5, {{}, {}}},
        {"N_DETECTIONS_BY_TRAME", 10, {}, 5, {{8, 7, 6, 5, 4}, {3, 2, 1, 0, 9}, {8, 7, 6, 5, 4}}},
        {"N_DETECTIONS_BY_TRAME", 3, {}, 7, {{1, 0, 2}, {1, 0, 2}}},
        // Inactive objects are skipped and no object comes twice in a pass.
        {"N_DETECTIONS_BY_TRAME", 6, {1, 2, 3}, 3, {{0, 5, 4}, {0, 5, 4}}},
        {"UNKNOWN_MODE", 3, {}, 5, {{0, 1, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " with " << c.objects << " objects");
        Script script;
        auto manager = scriptedManager(script, c.objects);
        ASSERT_EQ(manager->GetObjectCount(), c.objects);
        manager->SetSearchMode(c.mode);
        manager->SetDetectionsPerFrame(c.perFrame);
        for (int32_t i : c.inactive) manager->DesactivateObject(i);
        for (const auto& expected : c.passes) {
            // Nothing is in script.found, so no detection can cut a pass short and the list tried
            // is the complete order of the mode.
            manager->Detect(blankFrame(), true, true, nullptr);
            EXPECT_EQ(script.takeTried(), expected);
            EXPECT_EQ(manager->GetResultCount(), 0);
            EXPECT_EQ(manager->GetBestObject(), -1);
        }
        // The number per frame is held to the number of objects: 7 asked for with 3 objects reads
        // back as 3, and a pass then goes once round them all.
        if (std::string(c.mode) == "N_DETECTIONS_BY_TRAME") {
            EXPECT_EQ(manager->GetDetectionsPerFrame(), std::min(c.perFrame, c.objects));
        }
    }
}

TEST(ObjectDetectionSearchModes, TextsSelectModesAndTheProviderModeNeedsAProvider) {
    Manager manager;
    const std::pair<const char*, int32_t> texts[] = {
        {"DECLAR_ORDER", 0}, {"PREVIOUS_THEN_DECLAR_ORDER", 1}, {"ONE_DETECTION_BY_TRAME", 2},
        {"N_DETECTIONS_BY_TRAME", 3}, {"DETECT_ALL", 4}, {"STATISTICS_BASED", 5}, {"CALLBACK_BASED", 0},
        {"declar_order", 0}, {"", 0},
    };
    EXPECT_EQ(manager.GetSearchMode(), 2);
    for (const auto& t : texts) {
        // Starting from mode 2 before each text shows that an unknown, empty or wrongly cased text
        // switches to mode 0 and doesn't simply leave the mode as it was.
        manager.SetSearchMode("ONE_DETECTION_BY_TRAME");
        manager.SetSearchMode(t.first);
        EXPECT_EQ(manager.GetSearchMode(), t.second) << t.first;
    }
    // CALLBACK_BASED gave 0 in the table above, where no provider was set; with one it gives 6.
    // Taking the provider away while its mode is active drops the manager back to declaration
    // order, so mode 6 is not left without a source for its order.
    manager.SetOrderProvider([](bool) { return 0; });
    manager.SetSearchMode("CALLBACK_BASED");
    EXPECT_EQ(manager.GetSearchMode(), 6);
    manager.SetOrderProvider(nullptr);
    EXPECT_EQ(manager.GetSearchMode(), 0);
}

TEST(ObjectDetectionSearchModes, PreviousDetectionsAndTheProviderComeFirst) {
    Script script;
    auto manager = scriptedManager(script, 4);
    manager->SetSearchMode("PREVIOUS_THEN_DECLAR_ORDER");
    // With stopAtFirst false both objects are found in the same pass, so the next one has two
    // previous detections to put in front: 2 and 3, then 0 and 1 in declared order. The map is
    // cleared in between, which doesn't affect what the manager remembers.
    script.found = {{2, 5.0}, {3, 6.0}};
    manager->Detect(blankFrame(), false, false, nullptr);
    EXPECT_EQ(script.takeTried(), (std::vector<int32_t>{0, 1, 2, 3}));
    script.found.clear();
    manager->Detect(blankFrame(), false, false, nullptr);
    EXPECT_EQ(script.takeTried(), (std::vector<int32_t>{2, 3, 0, 1}));

    // The provider's order, its repeats and inactive objects left out, ended by an index past the objects.
    const std::vector<int32_t> order = {3, 1, 3, 2, 9, 0};
    size_t next = 0;
    // A true argument asks for the start of the order, so the position is reset there. Of 3, 1, 3,
    // 2, 9, 0 the second 3 is a repeat, 2 is inactive and 9 is past the four objects, which ends
    // the list before 0 is reached.
    manager->SetOrderProvider([&](bool first) {
        if (first) next = 0;
        return order[next++];
    });
    manager->SetSearchMode("CALLBACK_BASED");
    manager->DesactivateObject(2);
    manager->Detect(blankFrame(), false, false, nullptr);
    EXPECT_EQ(script.takeTried(), (std::vector<int32_t>{3, 1}));
}

// A window is half the frame in each direction. The first is centred, at (320 - 160) / 2 = 80 and
// (240 - 120) / 2 = 60; the next four sit in the corners, 30 from the edges, so the right ones
// start at 320 - 160 - 30 = 130. The sixth call is back at the centre.
TEST(ObjectDetectionSearchModes, CroppedSubWindowsTakeTurnsInsideTheMargin) {
    const cv::Size frame(320, 240);
    const cv::Rect windows[] = {{80, 60, 160, 120}, {30, 30, 160, 120}, {130, 30, 160, 120},
                                {30, 90, 160, 120}, {130, 90, 160, 120}, {80, 60, 160, 120}};
    zecCroppedSubWindows turns;
    for (const cv::Rect& expected : windows) EXPECT_EQ(turns.Next(frame, 30), expected);
    // In a 320 x 240 frame a margin is kept from 0 up to 119, just under half the shorter side.
    // From 120 on it becomes 100, and a negative one becomes 0.
    const std::pair<int32_t, int32_t> margins[] = {{200, 100}, {-5, 0}, {119, 119}, {120, 100}, {30, 30}};
    for (const auto& m : margins) EXPECT_EQ(zecCroppedSubWindows::ClampMargin(m.first, frame), m.second) << m.first;
    // Here 15 is already half the side, and 100 would not fit in a frame of 30, so the margin
    // falls to 0.
    EXPECT_EQ(zecCroppedSubWindows::ClampMargin(15, cv::Size(30, 30)), 0);
}

// The batches are objects 2 to 4, 5 to 7 and 0 to 2, each tried from its end. Object 7 ends the
// second pass at once, yet 6 and 5 are not made up for: the third pass goes on with the next
// batch, wrapping round after 7.
TEST(ObjectDetectionManager, ASearchSpreadOverFramesContinuesWhereTheLastFrameStopped) {
    // Three objects per frame and a quarter of the frame per pass: the seventh
    // object is tried in the third frame, the windows follow one another.
    Script script;
    auto manager = scriptedManager(script, 8);
    manager->SetSearchMode("N_DETECTIONS_BY_TRAME");
    manager->SetDetectionsPerFrame(3);
    manager->SetCroppedSubWindow(true);
    manager->SetSubWindowMargin(30);
    script.found = {{7, 30.0}};
    const std::vector<std::vector<int32_t>> tried = {{4, 3, 2}, {7}, {2, 1, 0}};
    // Half of 640 x 480 is 320 x 240, so the centred window starts at (160, 120) and the
    // right-hand one at 640 - 320 - 30 = 290. One window is used up per pass, however few objects
    // the pass tries.
    const cv::Rect windows[] = {{160, 120, 320, 240}, {30, 30, 320, 240}, {290, 30, 320, 240}};
    for (size_t pass = 0; pass < tried.size(); ++pass) {
        SCOPED_TRACE(pass);
        const cv::Mat mask(480, 640, CV_8UC1, cv::Scalar(255));
        manager->Detect(blankFrame(), true, true, nullptr);
        EXPECT_EQ(manager->GetImageId(), int32_t(pass));
        EXPECT_EQ(manager->GetSearchWindow(), windows[pass]);
        EXPECT_EQ(script.takeTried(), tried[pass]);
    }
    // Results belong to the latest pass: object 7, found in the second, is no longer listed after
    // the third.
    EXPECT_EQ(manager->GetResultCount(), 0);
}

TEST(ObjectDetectionManager, TheSubWindowIsSearchedThroughTheMaskInFrameCoordinates) {
    Script script;
    auto manager = scriptedManager(script, 1);
    // With neither a sub-window nor a caller's mask the detector is given no mask at all. This
    // pass takes no turn of the windows either, as the next one still gets the centred window.
    manager->Detect(blankFrame(), true, true, nullptr);
    EXPECT_TRUE(script.lastMask.empty());
    manager->SetCroppedSubWindow(true);
    manager->SetSubWindowMargin(30);
    cv::Mat mask(480, 640, CV_8UC1, cv::Scalar(255));
    // Blocks rows 0 to 199. The centred window covers rows 120 to 359, so what is left of it is
    // rows 200 to 359, the 160 rows expected below.
    mask(cv::Rect(0, 0, 640, 200)).setTo(0);
    manager->Detect(blankFrame(), true, true, &mask);
    ASSERT_EQ(script.lastMask.size(), cv::Size(640, 480));
    cv::Mat expected(480, 640, CV_8UC1, cv::Scalar(0));
    expected(cv::Rect(160, 200, 320, 160)).setTo(255);
    EXPECT_EQ(cv::countNonZero(script.lastMask != expected), 0);
    // Without a caller's mask the window alone makes the mask, and it has moved on to the first
    // corner.
    manager->Detect(blankFrame(), true, true, nullptr);
    expected.setTo(0);
    expected(cv::Rect(30, 30, 320, 240)).setTo(255);
    EXPECT_EQ(cv::countNonZero(script.lastMask != expected), 0);
}

// A measured quality ends a pass only above 20, so 20.0 goes on and 20.5 stops. When a detection
// ends the pass it is the one result, and the weaker ones before it are dropped. When all objects
// are tried, the quality flag sorts the results, 40, 25, 12 giving 1, 3, 0; without it they keep
// their order, though the best is still object 1.
TEST(ObjectDetectionManager, QualityDecidesWhenAPassEnds) {
    struct Case {
        const char* name;
        bool measures, stopAtFirst, quality;
        std::map<int32_t, double> found;
        std::vector<int32_t> tried, results;
        int32_t best;
    } cases[] = {
        {"quality 20.0 does not end the pass", true, true, true, {{0, 20.0}, {2, 20.5}}, {0, 1, 2}, {2}, 2},
        {"quality 20.5 ends it alone", true, true, true, {{0, 20.5}, {1, 50.0}}, {0}, {0}, 0},
        {"without analysis the first ends it", true, true, false, {{1, 3.0}, {2, 50.0}}, {0, 1}, {1}, 1},
        {"an unmeasured detection always ends it", false, true, true, {{1, 0.0}, {2, 0.0}}, {0, 1}, {1}, 1},
        {"all objects: the best first", true, false, true, {{0, 12.0}, {1, 40.0}, {3, 25.0}}, {0, 1, 2, 3},
         {1, 3, 0}, 1},
        {"all objects, declared order kept", true, false, false, {{0, 12.0}, {1, 40.0}}, {0, 1, 2, 3}, {0, 1}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        script.measuresQuality = c.measures;
        auto manager = scriptedManager(script, 4);
        manager->SetSearchMode("DECLAR_ORDER");
        script.found = c.found;
        manager->Detect(blankFrame(), c.stopAtFirst, c.quality, nullptr);
        EXPECT_EQ(script.takeTried(), c.tried);
        std::vector<int32_t> results;
        for (int32_t k = 0; k < manager->GetResultCount(); ++k) results.push_back(manager->GetDetectedObject(k));
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(manager->GetBestObject(), c.best);
        // An object counts as detected once it was tried and found, even when it isn't among the
        // results: in the first case object 0 is reported detected although only object 2 is
        // listed.
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(manager->isObjectDetected(i), c.found.count(i) != 0 && std::count(c.tried.begin(), c.tried.end(), i))
                << i;
    }
}

// The objects that have ended the fewest passes come first, and the later one wins a tie. Two
// passes ended by object 1 and one by object 3 leave the counters 0, 2, 0, 1, which a second
// manager turns into the order 2, 0, 3, 1.
TEST(ObjectDetectionManager, StatisticsOrderPassesAndCarryOverToTheNextRun) {
    test::ScopedTempDir folder;
    const std::filesystem::path previous = std::filesystem::current_path();
    // The counters are kept in a file with a relative name, so the test moves into its own folder
    // to keep earlier files out and its own from staying behind.
    std::filesystem::current_path(folder.path());
    int32_t instance = -1;
    {
        Script script;
        auto manager = scriptedManager(script, 4);
        instance = manager->GetInstanceId();
        manager->SetSearchMode("STATISTICS_BASED");
        // Equal counters: the later object first.
        manager->Detect(blankFrame(), true, false, nullptr);
        EXPECT_EQ(script.takeTried(), (std::vector<int32_t>{3, 2, 1, 0}));
        script.found = {{1, 9.0}};
        manager->Detect(blankFrame(), true, false, nullptr);
        EXPECT_EQ(script.takeTried(), (std::vector<int32_t>{3, 2, 1}));
        manager->Detect(blankFrame(), true, false, nullptr);
        // Object 1 has ended a pass: the others come before it.
        EXPECT_EQ(script.takeTried(), (std::vector<int32_t>{3, 2, 0, 1}));
        script.found = {{3, 9.0}};
        manager->Detect(blankFrame(), true, false, nullptr);
        EXPECT_EQ(script.takeTried(), (std::vector<int32_t>{3}));
        ASSERT_NE(manager->GetStatistics(), nullptr);
        EXPECT_EQ(manager->GetStatistics()->GetCounters(), (std::vector<int32_t>{0, 2, 0, 1}));
    }
    {
        Script script;
        auto manager = scriptedManager(script, 4);
        EXPECT_EQ(manager->GetInstanceId(), instance + 1);
        // Each manager gets the next instance number, and the statistics file is named after it.
        // The second manager takes the first one's number before the mode is chosen, so that it
        // picks up those counters and not an empty set.
        manager->setInstanceId(instance);
        manager->SetSearchMode("STATISTICS_BASED");
        manager->Detect(blankFrame(), true, false, nullptr);
        EXPECT_EQ(script.takeTried(), (std::vector<int32_t>{2, 0, 3, 1}));
    }
    EXPECT_TRUE(std::filesystem::exists("DetectionStatisitcs" + std::to_string(instance)));
    // The process leaves the folder before it is destroyed at the end of the test, and later tests
    // start from the usual directory.
    std::filesystem::current_path(previous);
}

// A failed object keeps its number, so object 2 stays 2, but it has no detector, can't be
// activated singly or with the others, and is skipped by name and in passes.
TEST(ObjectDetectionManager, FailedLoadsLeaveObjectsInactiveForGood) {
    Script script;
    script.failingLoads = {1};
    auto manager = scriptedManager(script, 3);
    EXPECT_EQ(manager->getObject(1), nullptr);
    EXPECT_EQ(manager->ActivateObject(1), -1);
    EXPECT_EQ(manager->ActivateObject(2), 2);
    manager->DeactivateAllDetectors();
    manager->ActivateAllDetectors();
    EXPECT_FALSE(manager->IsObjectActive(1));
    EXPECT_EQ(manager->FindObjectByName(L"object2"), 2);
    EXPECT_EQ(manager->FindObjectByName(L"object1"), -1);
    manager->SetSearchMode("DETECT_ALL");
    manager->Detect(blankFrame(), true, true, nullptr);
    EXPECT_EQ(script.takeTried(), (std::vector<int32_t>{0, 2}));
}

TEST(ObjectDetectionManager, WorkersShareAPassAndEveryObjectIsTriedOnce) {
    Script script;
    auto manager = scriptedManager(script, 12, 4);
    // hardware_concurrency may return 0 when the count is unknown, hence the lower bound of 1. The
    // calling thread takes part in the pass, so 4 requested means at most 3 extra workers, and
    // none on a single processor.
    const int32_t processors = int32_t(std::max(1u, std::thread::hardware_concurrency()));
    EXPECT_EQ(manager->GetWorkerCount(), std::min(3, processors - 1));
    manager->SetSearchMode("DETECT_ALL");
    script.found = {{4, 30.0}, {9, 60.0}};
    // The order across threads varies, so the list is sorted before it is compared; a missing or
    // doubled object would still show. Repeating the pass gives different interleavings a chance
    // to occur. Both qualities are above 20, but DETECT_ALL goes on to the last object all the
    // same.
    for (int pass = 0; pass < 20; ++pass) {
        manager->Detect(blankFrame(), true, true, nullptr);
        std::vector<int32_t> tried = script.takeTried();
        std::sort(tried.begin(), tried.end());
        ASSERT_EQ(tried, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
        EXPECT_EQ(manager->GetBestObject(), 9);
        EXPECT_EQ(manager->GetDetectedObject(0), 9);
    }
    EXPECT_EQ(Manager(1).GetWorkerCount(), 0);
    EXPECT_EQ(Manager(0).GetWorkerCount(), 0);
}

TEST(ObjectDetectionManager, WithoutObjectsOrBeforeInitializePassesFindNothing) {
    zecPlanarDetectorParams settings;
    PlanarTarget target(smallPictures(2), settings);
    {
        Manager manager;  // no kind for the target's tag
        manager.DefineObjects(target.config());
        manager.Initialize(frameCamera(), L"");
        EXPECT_EQ(manager.GetObjectCount(), 0);
        manager.Detect(blankFrame(), true, true, nullptr);
        EXPECT_EQ(manager.GetBestObject(), -1);
        EXPECT_EQ(manager.GetImageId(), -1);
    }
    Script script;
    Manager manager;
    manager.RegisterObject(
        "[PLANE]",
        [](const zecTargetConfig&, int32_t object, const zeNamedDetecParams&) {
            auto record = std::make_unique<ScriptedParams>();
            record->object = object;
            return std::unique_ptr<zecDetecParams>(std::move(record));
        },
        [&script] { return std::unique_ptr<zecObjectDetector>(new ScriptedDetector(script)); });
    // The objects are counted as soon as they are defined, but without Initialize a pass tries
    // none of them and the image number stays at -1, so such a pass isn't counted as an image.
    manager.DefineObjects(target.config());
    EXPECT_EQ(manager.GetObjectCount(), 2);
    manager.Detect(blankFrame(), true, true, nullptr);
    EXPECT_TRUE(script.takeTried().empty());
    EXPECT_EQ(manager.GetImageId(), -1);
}

TEST(ObjectDetectionManager, KindsTagsAndClassifierPaths) {
    Script script;
    auto manager = scriptedManager(script, 3);
    EXPECT_EQ(manager->FindObjectKind("[PLANE]"), 0);
    EXPECT_EQ(manager->FindObjectKind("[FACE]"), -1);
    // Registering returns the index of the kind. A new tag gets the next one, while a known tag
    // gives back its existing index, so no tag has two kinds.
    EXPECT_EQ(manager->RegisterObject("[FACE]", nullptr, nullptr), 1);
    EXPECT_EQ(manager->RegisterObject("[PLANE]", nullptr, nullptr), 0);
    test::ScopedTempDir folder;
    const std::string file = folder.file("objects.txt");
    // Names are whole words between white space, with case respected. "[plane]" and "x[PLANE]"
    // don't count, which leaves two of each known tag, 4 in all. A file that can't be opened
    // counts as 0.
    test::writeWholeFile(file, "[PLANE] [FACE]\n[plane] x[PLANE] [PLANE]\t[FACE]");
    EXPECT_EQ(manager->CountKnownObjectNames(utf8ToWide(file)), 4);
    EXPECT_EQ(manager->CountKnownObjectNames(utf8ToWide(folder.file("missing.txt"))), 0);
}

// Two keyframes of two pictures: frames of either picture find its keyframe
// with the metric pose of the plane.
TEST(ObjectDetectionManagerPlanar, FindsTheKeyframeOfTheFrameWithItsMetricPose) {
    const cv::Mat pictures[] = {test::discsImage(cv::Size(640, 480), 22), test::discsImage(cv::Size(640, 480), 41)};
    zecPlanarDetectorParams settings;
    settings.views_number = 200;
    settings.min_view_rate = 0.2;
    settings.sample_number_for_refining = 300;
    settings.max_keypoint_number = 150;
    settings.level_number_gausspyr = 2;
    PlanarTarget target({pictures[0], pictures[1]}, settings);
    test::ScopedTempDir folder;

    Manager manager;
    const int32_t kind = manager.RegisterObject(
        zecPlanarTexturedRectangleDetector::kKindTag, zecPlanarTexturedRectangleDetector::CreateParameters,
        [] { return std::unique_ptr<zecObjectDetector>(new zecPlanarTexturedRectangleDetector()); });
    EXPECT_EQ(manager.RegisterObjectDefaultParameters(kind, "useGpu", false), 0);
    EXPECT_EQ(manager.RegisterObjectDefaultParameters(kind, "planeWidth", 1.0), 1);
    EXPECT_EQ(manager.RegisterObjectDefaultParameters(kind, "planeHeight", PlanarTarget::kHeight), 2);
    // Giving a name again replaces its value under the same index. Were the width still 1.0, the
    // translation would come out at the wrong scale and miss the 3 percent limit below.
    EXPECT_EQ(manager.RegisterObjectDefaultParameters(kind, "planeWidth", PlanarTarget::kWidth), 1);
    manager.SetSearchMode("DETECT_ALL");
    manager.DefineObjects(target.config());
    // Both random generators are seeded before Initialize, so that whatever draws from them while
    // the detectors are set up repeats from run to run.
    std::srand(5);
    zeSeedRand15(5);
    manager.Initialize(frameCamera(), folder.wfile(""));
    ASSERT_EQ(manager.GetObjectCount(), 2);
    ASSERT_NE(manager.getObject(0), nullptr);
    ASSERT_NE(manager.getObject(1), nullptr);
    EXPECT_EQ(manager.getObject(1)->GetName(), L"keyframe1.jpg");

    // The same turn of the y and z axes as in the keyframe poses. The frames are posed in picture
    // axes, the detector answers in the plane's, so the expected rotation needs this factor.
    const cv::Matx33d planeAxes(1, 0, 0, 0, -1, 0, 0, 0, -1);
    test::PoseErrors errors;
    const struct {
        int32_t picture;
        test::TargetPose pose;
    } frames[] = {
        {0, {12, 0, 8, 30, -20, 1300}},
        {1, {-6, 15, -25, -20, 10, 1400}},
        {1, {0, 0, 0, 0, 0, 1500}},
    };
    for (const auto& f : frames) {
        SCOPED_TRACE(f.picture);
        const cv::Mat frame = test::frameOf(f.pose, pictures[f.picture], 7);
        std::srand(3);
        manager.Detect(frame, true, true, nullptr);
        ASSERT_GE(manager.GetResultCount(), 1);
        ASSERT_EQ(manager.GetBestObject(), f.picture);
        ASSERT_EQ(manager.GetDetectedObject(0), f.picture);
        ASSERT_TRUE(manager.GetObjectPoseAndRender(0, false));
        const cv::Vec3d centre(f.pose.x, f.pose.y, f.pose.z);
        // Copied here because the centred pose asked for at the end of the loop overwrites the
        // manager's translation. The expected centre goes from picture pixels to the plane's units
        // by 0.32 / 640 = 0.0005, so a distance of 1300 becomes 0.65.
        const cv::Vec3d got(manager.GetTranslation());
        const auto e = errors.add(cv::Matx33d(manager.GetRotation()), got, test::rotationOf(f.pose) * planeAxes,
                                  centre * (PlanarTarget::kWidth / 640.0));
        EXPECT_LE(e.degrees, 3.0);
        EXPECT_LE(e.share, 0.03);
        // The keyframe drawn at the pose covers the plane's centre in the work image.
        const cv::Mat& rendered = manager.GetWorkImage();
        ASSERT_EQ(rendered.size(), cv::Size(640, 480));
        // Projects the plane's centre with focal length 800 and principal point (320, 240). The
        // unit cancels in the ratio, so pixel units will do: x 30, y -20 and z 1300 land on pixel
        // (338, 227).
        const cv::Point seen(int(800 * centre[0] / centre[2] + 320), int(800 * centre[1] / centre[2] + 240));
        EXPECT_LT(std::abs(int(rendered.at<uint8_t>(seen)) - int(frame.at<uint8_t>(seen))), 40);
        // The second argument asks for the pose with the target brought onto the optical axis: x
        // and y are exactly 0 and the distance stays the same.
        ASSERT_TRUE(manager.GetObjectPose(0, true));
        EXPECT_EQ(manager.GetTranslation()[0], 0.0);
        EXPECT_EQ(manager.GetTranslation()[1], 0.0);
        EXPECT_NEAR(manager.GetTranslation()[2], got[2], 0.01 * got[2]);
    }
}

}  // namespace
}  // namespace ZE
