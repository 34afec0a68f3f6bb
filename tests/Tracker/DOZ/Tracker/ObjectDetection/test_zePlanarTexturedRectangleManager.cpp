// The planar recogniser behind handles: entries shared by equal settings,
// refused handles, a learned 640x480 target found in frames of known camera
// poses, detection shared within a group, and the model saved beside its path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "Coeur/Base/zeRandom15.h"
#include "Tracker/DOZ/Tracker/ObjectDetection/planarTargetFrames.h"
#include "Tracker/DOZ/Tracker/ObjectDetection/zePlanarTexturedRectangleManager.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

using Manager = zecPlanarTexturedRectangleManager;
using test::ScopedTempDir;

using test::frameOf;
using test::rotationOf;
using test::targetPicture;
using test::TargetPose;
using test::translationOf;

const cv::Size kFrameSize = test::kTargetFrameSize;
// The log test spells out "of 200 views" and expects ten progress messages, so it has to change
// together with this number.
constexpr int kViews = 200;

zesScaledCameraParameters frameCamera(double focal = test::kTargetFocal) { return test::targetFrameCamera(focal); }

// One even grey frame, made at the first call and then shared. It has no corners to detect, so
// when Detect succeeds with it, the keypoints must come from an earlier detection of the group.
const cv::Mat& blankFrame() {
    static const cv::Mat blank(kFrameSize, CV_8UC1, cv::Scalar(90));
    return blank;
}

// Raised by countViews and never reset there: a test sets it to 0 before the build it wants to
// measure. A count that stays at 0 shows that nothing was learned.
int g_trainingViews = 0;
void countViews(int stage, int, int) {
    if (stage == 0) ++g_trainingViews;
}

// Small learning counts keep the model within a second.
void useSmallLearning(Manager& manager, int handle) {
    // A failing ASSERT leaves just this helper. The caller still runs on, with the test marked as
    // failed.
    ASSERT_TRUE(manager.SetViewsNumber(handle, kViews));
    ASSERT_TRUE(manager.SetMinViewRate(handle, 0.2));
    ASSERT_TRUE(manager.SetSampleNumberForRefining(handle, 300));
}

// Seeds both random sources, then loads or learns the model. With skipLoading false, a model saved
// at path is taken without learning; with true, the files are passed over and a model is learned
// unless a trained one of equal settings is already in memory.
bool build(Manager& manager, int handle, const std::wstring& path, bool skipLoading = false) {
    std::srand(5);
    zeSeedRand15(5);
    return manager.loadFromCacheOrBuild(handle, skipLoading, false, &targetPicture(), path, nullptr, 32, 150, 3, 16, 2,
                                        nullptr, countViews);
}

class PlanarRecognizerHandles : public ::testing::Test {
protected:
    // One model learned and saved for the tests of a run.
    static void SetUpTestSuite() {
        folder = new ScopedTempDir();
        // This manager ends with the function, so the tests get the model from the files saved
        // under modelPath(), not from memory.
        Manager manager;
        const int handle = manager.CreateBazarRecognizer(1, false);
        useSmallLearning(manager, handle);
        learned = build(manager, handle, modelPath());
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(learned); }
    // The path has no extension. Save takes the name with ".classifier", while isCached and
    // loadFromCache take it without.
    static std::wstring modelPath() { return folder->wfile("target"); }

    static ScopedTempDir* folder;
    static bool learned;
};

ScopedTempDir* PlanarRecognizerHandles::folder = nullptr;
bool PlanarRecognizerHandles::learned = false;

TEST(PlanarRecognizerHandleSharing, EqualSettingsShareEntriesAndDifferentOnesDoNot) {
    Manager m;
    const int a = m.CreateBazarRecognizer(1, false), b = m.CreateBazarRecognizer(1, false);
    const int c = m.CreateBazarRecognizer(2, true), d = m.CreateBazarRecognizer(2, true);
    m.CreateBazarRecognizer(1, true);
    // Shared recognisers of one owner are one; unshared ones and lone shared ones are their own.
    EXPECT_EQ(m.counts().recognisers, 4);

    ASSERT_TRUE(m.SetViewsNumber(a, 200));
    ASSERT_TRUE(m.SetViewsNumber(b, 200));
    EXPECT_EQ(m.counts().models, 1);
    // b leaves the common entry for one of its own, so a keeps its 200 views.
    ASSERT_TRUE(m.SetViewsNumber(b, 300));
    EXPECT_EQ(m.counts().models, 2);
    ASSERT_TRUE(m.SetViewsNumber(b, 200));  // joins a again; its own entry goes
    EXPECT_EQ(m.counts().models, 1);

    ASSERT_TRUE(m.SetCamera(a, frameCamera()));
    // frameCamera() returns a new object at each call, so the entries must be matched by their
    // values.
    ASSERT_TRUE(m.SetCamera(b, frameCamera()));
    EXPECT_EQ(m.counts().cameras, 1);
    ASSERT_TRUE(m.SetCamera(b, frameCamera(900.0)));
    EXPECT_EQ(m.counts().cameras, 2);
    ASSERT_TRUE(m.SetCamera(b, frameCamera()));
    EXPECT_EQ(m.counts().cameras, 1);

    // Detection groups are made of one owner's handles.
    ASSERT_TRUE(m.SetPatchSize(a, 24));
    ASSERT_TRUE(m.SetPatchSize(b, 24));
    ASSERT_TRUE(m.SetPatchSize(c, 24));
    ASSERT_TRUE(m.SetPatchSize(d, 24));
    // The patch size is 24 for all four handles, yet owner 1 and owner 2 have a group each, which
    // makes 2. Giving d another level count then parts it from c and makes 3.
    EXPECT_EQ(m.counts().detections, 2);
    ASSERT_TRUE(m.SetNbLevel(d, 2));
    EXPECT_EQ(m.counts().detections, 3);
}

TEST(PlanarRecognizerHandleSharing, DestroyingAMiddleHandleKeepsTheOthersAndFreesItsNumber) {
    Manager m;
    const int a = m.CreateBazarRecognizer(1, false), b = m.CreateBazarRecognizer(1, false),
              c = m.CreateBazarRecognizer(1, false);
    // Three different focal lengths give three camera entries, so a mix-up of entries after the
    // removal shows in the counts.
    ASSERT_TRUE(m.SetCamera(a, frameCamera(700.0)));
    ASSERT_TRUE(m.SetCamera(b, frameCamera(800.0)));
    ASSERT_TRUE(m.SetCamera(c, frameCamera(900.0)));
    ASSERT_TRUE(m.DestroyBazarRecognizer(b));
    EXPECT_EQ(m.counts().handles, 2);
    EXPECT_EQ(m.counts().cameras, 2);
    EXPECT_EQ(m.counts().recognisers, 2);
    // The moved handle still has its own camera: setting it to a's joins a's.
    ASSERT_TRUE(m.SetCamera(c, frameCamera(700.0)));
    EXPECT_EQ(m.counts().cameras, 1);
    // The freed number is handed out again, while a and c keep theirs. A handle number kept after
    // its destruction may therefore come to mean a new recogniser.
    EXPECT_EQ(m.CreateBazarRecognizer(1, false), b);

    ASSERT_TRUE(m.DestroyBazarRecognizer(a));
    ASSERT_TRUE(m.DestroyBazarRecognizer(b));
    ASSERT_TRUE(m.DestroyBazarRecognizer(c));
    const Manager::entry_counts none = m.counts();
    // The sum is compared in one go: it is 0 when no entry of the five kinds outlives the last
    // handle.
    EXPECT_EQ(none.handles + none.cameras + none.recognisers + none.models + none.detections, 0);
}

TEST(PlanarRecognizerHandleSharing, StaleAndOutOfRangeHandlesAreRefused) {
    test::LogCapture log;
    ASSERT_EQ(log.result, 0);
    Manager m;
    // kept stays alive so that the manager is not empty when the stale number is refused. No
    // handle may be created after the destruction below, since it would get the stale number and
    // make it valid again.
    const int kept = m.CreateBazarRecognizer(1, false), stale = m.CreateBazarRecognizer(1, false);
    ASSERT_TRUE(m.DestroyBazarRecognizer(stale));
    const int32_t roi[8] = {0, 0, 10, 0, 10, 10, 0, 10};
    double R[3][3], t[3], Rc[3][3], tc[3];
    std::vector<int32_t> triples;

    struct Operation {
        // The name is part of the expected log text, so it has to match the method's own message
        // exactly.
        const char* name;
        // Returns true when the call was turned down, whichever way the method shows it: false, a
        // null pointer or a zero count.
        std::function<bool(int)> refused;
    };
    const std::vector<Operation> operations = {
        {"DestroyBazarRecognizer", [&](int h) { return !m.DestroyBazarRecognizer(h); }},
        {"SetCamera", [&](int h) { return !m.SetCamera(h, frameCamera()); }},
        {"SetMatchScoreThreshold", [&](int h) { return !m.SetMatchScoreThreshold(h, 0.1f); }},
        {"SetMaxRansacIterations", [&](int h) { return !m.SetMaxRansacIterations(h, 10); }},
        {"SetRansacDistThreshold", [&](int h) { return !m.SetRansacDistThreshold(h, 1.0f); }},
        {"SetRansacStopSupport", [&](int h) { return !m.SetRansacStopSupport(h, 10); }},
        {"SetMinSupportAffine", [&](int h) { return !m.SetMinSupportAffine(h, 10); }},
        {"SetMinSupportHomography", [&](int h) { return !m.SetMinSupportHomography(h, 10); }},
        {"SetNbIterEstimateHomography", [&](int h) { return !m.SetNbIterEstimateHomography(h, 2); }},
        {"SetNonLinearRefineThreshold", [&](int h) { return !m.SetNonLinearRefineThreshold(h, 2.0f); }},
        {"SetMaxPointNumberOnModel", [&](int h) { return !m.SetMaxPointNumberOnModel(h, 10); }},
        {"SetTreeNumber", [&](int h) { return !m.SetTreeNumber(h, 2); }},
        {"SetViewsNumber", [&](int h) { return !m.SetViewsNumber(h, 2); }},
        {"SetMinViewRate", [&](int h) { return !m.SetMinViewRate(h, 0.5); }},
        {"SetSampleNumberForRefining", [&](int h) { return !m.SetSampleNumberForRefining(h, 5); }},
        {"DontUseBinsWhenCreatingModelPoints", [&](int h) { return !m.DontUseBinsWhenCreatingModelPoints(h); }},
        {"SetNoiseLevel", [&](int h) { return !m.SetNoiseLevel(h, 3); }},
        {"SetUseRandomBackground", [&](int h) { return !m.SetUseRandomBackground(h, true); }},
        {"SetRangeVariationForTheta", [&](int h) { return !m.SetRangeVariationForTheta(h, 0, 1); }},
        {"SetRangeVariationForPhi", [&](int h) { return !m.SetRangeVariationForPhi(h, 0, 1); }},
        {"IndependentScaling", [&](int h) { return !m.IndependentScaling(h, 1, 2, 1, 2); }},
        {"SetROI", [&](int h) { return !m.SetROI(h, roi); }},
        {"SetPatchSize", [&](int h) { return !m.SetPatchSize(h, 16); }},
        {"SetYapeRadius", [&](int h) { return !m.SetYapeRadius(h, 5); }},
        {"SetNbLevel", [&](int h) { return !m.SetNbLevel(h, 2); }},
        {"DontUseOrientationCorrection", [&](int h) { return !m.DontUseOrientationCorrection(h); }},
        {"DontUseBinsWhenDetectingInputImagePoints",
         [&](int h) { return !m.DontUseBinsWhenDetectingInputImagePoints(h); }},
        {"GetBazarImage", [&](int h) { return m.GetBazarImage(h) == nullptr; }},
        {"loadFromCache", [&](int h) { return !m.loadFromCache(h, L"/nowhere/target"); }},
        {"loadFromCacheOrBuild",
         [&](int h) {
             // With skipLoading set and an empty path no file is involved, and the picture is a
             // good one, so the handle is the reason for the refusal.
             return !m.loadFromCacheOrBuild(h, true, false, &targetPicture(), L"", nullptr, 32, 50, 3, 2, 2, nullptr,
                                            nullptr);
         }},
        {"Detect", [&](int h) { return !m.Detect(h, blankFrame(), 1); }},
        {"ComputePose", [&](int h) { return !m.ComputePose(h, R, t, Rc, tc); }},
        {"GetFeatures", [&](int h) { return m.GetFeatures(h, triples) == 0 && triples.empty(); }},
        {"GetDetectQuality", [&](int h) { return m.GetDetectQuality(h) == 0; }},
        {"Save", [&](int h) { return !m.Save(h, L"/nowhere/target.classifier", -1, true); }},
    };
    for (const Operation& operation : operations) {
        for (const int handle : {stale, -1, 1000}) {
            // Cleared before each call, so the count of exactly one message belongs to this
            // operation and this handle.
            log.listener.clear();
            EXPECT_TRUE(operation.refused(handle)) << operation.name << " " << handle;
            EXPECT_EQ(log.listener.containing(ZE_LOG_ERROR, std::string(operation.name) + ": invalid handle!").size(),
                      1u)
                << operation.name << " " << handle;
        }
    }
    // Nothing was bound or made for the refused calls.
    const Manager::entry_counts after = m.counts();
    EXPECT_EQ(after.handles, 1);
    // Several of the refused setters create camera, model or detection entries for a valid handle,
    // so a total of 0 shows that the handle is checked before an entry is made.
    EXPECT_EQ(after.cameras + after.models + after.detections, 0);
    EXPECT_TRUE(m.SetCamera(kept, frameCamera()));
}

TEST(PlanarRecognizerHandleSharing, InstanceLivesFromTheFirstUseToTheLastRelease) {
    Manager* first = Manager::GetInstance();
    // This call counts as a second use, so two releases are needed before the instance goes.
    EXPECT_EQ(Manager::GetInstance(), first);
    first->CreateBazarRecognizer(1, false);
    Manager::ReleaseInstance();
    // first may still be used here because one use is left. After the next release the pointer
    // must not be followed.
    EXPECT_EQ(first->counts().handles, 1);
    Manager::ReleaseInstance();
    Manager::ReleaseInstance();  // one release too many changes nothing
    // The old instance held one handle, so 0 handles shows that this is a new one. The release
    // below balances this use and leaves no instance behind for other tests.
    EXPECT_EQ(Manager::GetInstance()->counts().handles, 0);
    Manager::ReleaseInstance();
}

TEST_F(PlanarRecognizerHandles, LearningReportsItsViewsAndSavesTheModelForTheNextStart) {
    test::LogCapture log;
    ASSERT_EQ(log.result, 0);
    // A folder of its own, with no saved model in it, makes the first build learn even though
    // loading is allowed.
    ScopedTempDir place;
    const std::wstring path = place.wfile("poster");
    {
        Manager first;
        const int handle = first.CreateBazarRecognizer(1, false);
        useSmallLearning(first, handle);
        g_trainingViews = 0;
        ASSERT_TRUE(build(first, handle, path));
        EXPECT_EQ(g_trainingViews, kViews);
        EXPECT_EQ(log.listener.containing(ZE_LOG_INFO, "Planar model training: 0 of 200 views done").size(), 1u);
        EXPECT_EQ(log.listener.containing(ZE_LOG_INFO, "Planar model training: 180 of 200 views done").size(), 1u);
        // One message for every 20 views, from 0 to 180, makes 200 / 20 = 10.
        EXPECT_EQ(log.listener.containing(ZE_LOG_INFO, "Planar model training:").size(), 10u);
        ASSERT_NE(first.GetBazarImage(handle), nullptr);
        EXPECT_EQ(first.GetBazarImage(handle)->size(), targetPicture().size());
        // Trained: asking again builds nothing.
        g_trainingViews = 0;
        // Loading is skipped here, so a view count of 0 can't come from the file saved a moment
        // ago: the model in memory was used.
        EXPECT_TRUE(build(first, handle, path, true));
        EXPECT_EQ(g_trainingViews, 0);
    }
    EXPECT_TRUE(Manager::isCached(path));

    Manager next;
    const int handle = next.CreateBazarRecognizer(1, false);
    g_trainingViews = 0;
    // The learning settings are not repeated for this handle. The saved model is found at path, so
    // no view is learned.
    ASSERT_TRUE(build(next, handle, path));
    EXPECT_EQ(g_trainingViews, 0);
    EXPECT_TRUE(next.isTrained(handle));
    EXPECT_TRUE(next.Detect(handle, frameOf({10, -10, 5, 0, 0, 1400}), -1));
}

TEST_F(PlanarRecognizerHandles, HandlesOfEqualSettingsShareOneLearnedModel) {
    Manager m;
    // The owners differ on purpose: models are shared across owners, unlike detection groups.
    const int a = m.CreateBazarRecognizer(1, false), b = m.CreateBazarRecognizer(2, false);
    ASSERT_TRUE(m.loadFromCache(a, modelPath()));
    ASSERT_TRUE(m.loadFromCache(b, modelPath()));
    EXPECT_EQ(m.counts().models, 1);
    // The pointers are compared, not the pixels, so this holds only if both handles refer to the
    // same model.
    EXPECT_EQ(m.GetBazarImage(a), m.GetBazarImage(b));

    // Built from one image with equal settings: the second finds the first's model.
    const int c = m.CreateBazarRecognizer(3, false), d = m.CreateBazarRecognizer(4, false);
    useSmallLearning(m, c);
    useSmallLearning(m, d);
    g_trainingViews = 0;
    ASSERT_TRUE(build(m, c, L"", true));
    EXPECT_EQ(g_trainingViews, kViews);
    ASSERT_TRUE(build(m, d, L"", true));
    // The counter was not reset after c's build, so a total still at 200 means that d learned
    // nothing.
    EXPECT_EQ(g_trainingViews, kViews);
    EXPECT_EQ(m.counts().models, 2);
    EXPECT_TRUE(m.isTrained(d));

    // A changed setting leaves the others' model trained.
    ASSERT_TRUE(m.SetViewsNumber(b, 50));
    EXPECT_EQ(m.counts().models, 3);
    EXPECT_FALSE(m.isTrained(b));
    EXPECT_TRUE(m.isTrained(a));
    EXPECT_FALSE(m.Detect(b, frameOf({0, 0, 0, 0, 0, 1400}), -1));
    EXPECT_TRUE(m.Detect(a, frameOf({0, 0, 0, 0, 0, 1400}), -1));
}

TEST_F(PlanarRecognizerHandles, LearnedTargetGivesTheMetricPoseOfKnownFrames) {
    Manager m;
    const int handle = m.CreateBazarRecognizer(1, false);
    ASSERT_TRUE(m.loadFromCache(handle, modelPath()));
    ASSERT_TRUE(m.SetCamera(handle, frameCamera()));
    const TargetPose poses[] = {
        {0, 0, 0, 0, 0, 1400},       {15, 0, 10, 40, -20, 1300}, {0, -20, -25, -30, 30, 1500},
        {-12, 12, 40, 0, 0, 1400},  {20, 10, -60, 20, 10, 1200}, {-18, -15, 120, -20, -10, 1600},
    };
    const cv::Matx33d axes(1, 0, 0, 0, -1, 0, 0, 0, -1);  // the estimator's camera
    test::PoseErrors errors;
    int frame = 0;
    for (const TargetPose& pose : poses) {
        SCOPED_TRACE(frame);
        std::srand(3);
        // Each pose gets a new frame identifier. A repeated one would reuse the keypoints of the
        // frame before.
        ASSERT_TRUE(m.Detect(handle, frameOf(pose), frame++));
        EXPECT_GT(m.GetDetectQuality(handle), 10);
        double R[3][3], t[3], Rc[3][3], tc[3];
        ASSERT_TRUE(m.ComputePose(handle, R, t, Rc, tc));
        const cv::Matx33d estimated(&R[0][0]), camera(&Rc[0][0]);
        // The camera pose is the same for each frame, so it is compared exactly: fixed axes and a
        // zero position. The target's movement is all in R and t.
        EXPECT_EQ(cv::norm(camera - axes), 0.0);
        EXPECT_EQ(cv::norm(cv::Vec3d(tc[0], tc[1], tc[2])), 0.0);
        // axes stands on the left and is applied to the translation too, because it turns the
        // camera's axes: y and z of the expected position change sign.
        const auto e = errors.add(estimated, cv::Vec3d(t), axes * rotationOf(pose), axes * translationOf(pose));
        EXPECT_LE(e.degrees, 3.0);
        EXPECT_LE(e.share, 0.03);
    }
}

TEST_F(PlanarRecognizerHandles, AGroupDetectsAFrameOnceForAllItsHandles) {
    Manager m;
    const int first = m.CreateBazarRecognizer(1, false), second = m.CreateBazarRecognizer(1, false);
    const int other = m.CreateBazarRecognizer(2, false);
    for (const int h : {first, second, other}) ASSERT_TRUE(m.loadFromCache(h, modelPath()));
    const cv::Mat target = frameOf({10, 5, 20, 0, 0, 1400});

    std::srand(3);
    ASSERT_TRUE(m.Detect(first, target, 10));
    std::vector<int32_t> triples;
    const int count = m.GetFeatures(first, triples);
    EXPECT_GT(count, 50);
    // Each keypoint takes three numbers in a row: scale, x and y. Keypoint i therefore starts at 3
    // * i.
    ASSERT_EQ(triples.size(), size_t(3 * count));
    for (int i = 0; i < count; ++i) {
        const int32_t scale = triples[size_t(3 * i)];
        EXPECT_TRUE(scale == 1 || scale == 2) << scale;
        EXPECT_LT(triples[size_t(3 * i + 1)], kFrameSize.width);
        EXPECT_LT(triples[size_t(3 * i + 2)], kFrameSize.height);
    }
    std::vector<int32_t> seenBySecond;
    // The second handle of the frame matches the keypoints the first detected.
    EXPECT_TRUE(m.Detect(second, blankFrame(), 10));
    EXPECT_EQ(m.GetFeatures(second, seenBySecond), count);
    EXPECT_EQ(seenBySecond, triples);
    // Another owner's handle is another group; -1 detects for one handle alone.
    EXPECT_FALSE(m.Detect(other, blankFrame(), 10));
    EXPECT_FALSE(m.Detect(second, blankFrame(), -1));
    EXPECT_TRUE(m.Detect(first, target, -1));
    // Detections with -1 don't replace the group's keypoints: second still sees those of frame 10,
    // after its own blank frame and after first's target.
    EXPECT_EQ(m.GetFeatures(second, seenBySecond), count);
    // A new frame identifier detects again.
    EXPECT_FALSE(m.Detect(second, blankFrame(), 11));
    // The blank frame came first under 11, so the group holds no keypoints for it, and even the
    // real target is refused until the identifier changes.
    EXPECT_FALSE(m.Detect(first, target, 11));
    EXPECT_EQ(m.GetFeatures(first, triples), 0);
    EXPECT_TRUE(m.Detect(first, target, 12));
}

// A shared detector makes its detection again before it asks for the pose:
// the matches judged at detection stay, whatever the random draws since.
TEST_F(PlanarRecognizerHandles, DetectingTheSameFrameAgainKeepsTheJudgedMatchesAndPose) {
    Manager m;
    const int handle = m.CreateBazarRecognizer(1, true);
    ASSERT_TRUE(m.loadFromCache(handle, modelPath()));
    ASSERT_TRUE(m.SetCamera(handle, frameCamera()));
    const cv::Mat target = frameOf({15, 0, 10, 40, -20, 1300});
    std::srand(3);
    ASSERT_TRUE(m.Detect(handle, target, 7));
    double R[3][3], t[3], Rc[3][3], tc[3];
    ASSERT_TRUE(m.ComputePose(handle, R, t, Rc, tc));
    // The seeds differ from the 3 used at first. A new random search could end in a slightly
    // different pose, which the byte comparison below would catch.
    for (unsigned seed : {11u, 12u, 13u}) {
        SCOPED_TRACE(seed);
        std::srand(seed);
        ASSERT_TRUE(m.Detect(handle, target, 7));
        double again[3][3], moved[3];
        ASSERT_TRUE(m.ComputePose(handle, again, moved, Rc, tc));
        EXPECT_EQ(std::memcmp(again, R, sizeof(R)), 0);
        EXPECT_EQ(std::memcmp(moved, t, sizeof(t)), 0);
    }
}

TEST_F(PlanarRecognizerHandles, HandlesOfOneGroupDetectAndEstimateFromTwoThreads) {
    Manager m;
    // One owner and equal settings put both handles in one group, so the threads work on the same
    // shared keypoints.
    const int handles[2] = {m.CreateBazarRecognizer(1, false), m.CreateBazarRecognizer(1, false)};
    std::vector<cv::Mat> frames;
    for (const TargetPose& pose : {TargetPose{0, 0, 0, 0, 0, 1400}, TargetPose{10, 5, 20, 0, 0, 1400},
                                   TargetPose{-10, 15, -30, 10, 0, 1300}, TargetPose{5, -10, 45, -10, 10, 1500}})
        frames.push_back(frameOf(pose));
    for (const int h : handles) {
        ASSERT_TRUE(m.loadFromCache(h, modelPath()));
        ASSERT_TRUE(m.SetCamera(h, frameCamera()));
    }
    std::atomic<int> found{0}, posed{0};
    // The threads just count, and the totals are checked after both have ended. The lambda holds
    // references to locals of the test, so both joins have to come before the test returns.
    const auto run = [&](int h) {
        for (int i = 0; i < int(frames.size()); ++i) {
            // The index serves as frame identifier too, so both handles name the same frame alike,
            // whichever thread reaches it first.
            if (!m.Detect(h, frames[size_t(i)], i)) continue;
            ++found;
            double R[3][3], t[3], Rc[3][3], tc[3];
            if (m.ComputePose(h, R, t, Rc, tc)) ++posed;
        }
    };
    std::thread first(run, handles[0]), second(run, handles[1]);
    first.join();
    second.join();
    // 2 handles times 4 frames make 8. A frame lost because the other thread had already moved on
    // would lower the total.
    EXPECT_EQ(found.load(), 8);
    EXPECT_EQ(posed.load(), 8);
}

TEST_F(PlanarRecognizerHandles, PoseNeedsACameraAndAFoundModel) {
    test::LogCapture log;
    ASSERT_EQ(log.result, 0);
    Manager m;
    const int handle = m.CreateBazarRecognizer(1, false);
    double R[3][3], t[3], Rc[3][3], tc[3];
    EXPECT_FALSE(m.Detect(handle, blankFrame(), 1));  // no model yet
    EXPECT_EQ(m.GetDetectQuality(handle), 0);
    EXPECT_EQ(log.listener
                  .containing(ZE_LOG_ERROR, "GetDetectQuality: can't be called because detection hasn't been performed!")
                  .size(),
              1u);
    ASSERT_TRUE(m.loadFromCache(handle, modelPath()));
    std::srand(3);
    ASSERT_TRUE(m.Detect(handle, frameOf({0, 0, 0, 0, 0, 1400}), 1));
    // Detection has succeeded by now, so the missing camera is the one reason left for the
    // refusal.
    EXPECT_FALSE(m.ComputePose(handle, R, t, Rc, tc));
    EXPECT_EQ(log.listener.containing(ZE_LOG_ERROR, "ComputePose: can't be called if no camera is defined!").size(),
              1u);

    ASSERT_TRUE(m.SetCamera(handle, frameCamera()));
    // A new identifier, 2, makes the blank frame be detected; under 1 the keypoints of the target
    // would be used again.
    EXPECT_FALSE(m.Detect(handle, blankFrame(), 2));
    // The 7.0 marks show whether a refused call writes to its outputs. All three in each row of R
    // and in t have to be there afterwards.
    for (auto& row : R) std::fill(row, row + 3, 7.0);
    std::fill(t, t + 3, 7.0);
    EXPECT_FALSE(m.ComputePose(handle, R, t, Rc, tc));
    for (auto& row : R) EXPECT_EQ(std::count(row, row + 3, 7.0), 3);
    EXPECT_EQ(std::count(t, t + 3, 7.0), 3);

    EXPECT_FALSE(m.Detect(handle, cv::Mat(), 3));
    EXPECT_EQ(log.listener.containing(ZE_LOG_ERROR, "Detect: image pointer should not be NULL!").size(), 1u);
}

TEST_F(PlanarRecognizerHandles, SavedModelLoadsBackIntoAnotherManager) {
    ScopedTempDir place;
    const std::wstring copy = place.wfile("copy");
    {
        Manager m;
        const int handle = m.CreateBazarRecognizer(1, false);
        EXPECT_FALSE(m.Save(handle, copy + L".classifier", -1, true));  // no model to save
        ASSERT_TRUE(m.loadFromCache(handle, modelPath()));
        ASSERT_TRUE(m.Save(handle, copy + L".classifier", 4, true));
    }
    EXPECT_TRUE(Manager::isCached(copy));
    // A second manager starts with no model in memory, so the model it detects with must come from
    // the files of the copy.
    Manager m;
    const int handle = m.CreateBazarRecognizer(1, false);
    EXPECT_FALSE(m.loadFromCache(handle, place.wfile("missing")));
    // A failed load leaves the handle untrained but usable: the next load, from the right path,
    // succeeds on it.
    EXPECT_FALSE(m.isTrained(handle));
    ASSERT_TRUE(m.loadFromCache(handle, copy));
    std::srand(3);
    EXPECT_TRUE(m.Detect(handle, frameOf({-10, 15, -30, 10, 0, 1300}), 1));
}

}  // namespace
}  // namespace ZE
