/*
 * Checks how the detection manager divides keyframes into groups, runs one recogniser per group
 * and chooses among the results. The first tests give the manager a factory of stub recognisers,
 * so group sizes, activity flags, model indexes and saved paths are checked without training.
 * LiteTarget builds the configuration and plane mesh that every Initialize call here receives. The
 * LiteDetection tests train two real groups once and detect them in composed frames. They share
 * that manager, so a test that changes its search mode or switches groups off has to restore them
 * before it ends.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "Coeur/Base/zeRandom15.h"
#include "Coeur/Geometry/zeMesh3D.h"
#include "Tracker/DOZ/Config/zeKeyframeConfig.h"
#include "Tracker/DOZ/Config/zeTargetModels.h"
#include "Tracker/DOZ/Config/zeTrackerSections.h"
#include "Tracker/DOZ/TrackerLite/Recognition/fernsGroupScene.h"
#include "Tracker/DOZ/TrackerLite/Recognition/pymObjectDetectionManagerLite.h"
#include "Tracker/zeVisionTestImages.h"

namespace ZE {
namespace {

// Builds without training; records what is saved.
class StubRecognizer : public pymGroupRecognizer {
public:
    // The list is borrowed and must outlive the recogniser; null means that saves are not
    // recorded. The two flags are the fixed answers to training and to loading.
    explicit StubRecognizer(std::vector<std::wstring>* saved, bool builds = true, bool loads = false)
        : m_saved(saved), m_builds(builds), m_loads(loads) {}
    bool LoadFernsFile(const std::wstring&) override { return m_loads; }
    bool TrainAndTest(bool, const std::wstring*) override { return m_builds; }
    void SaveFerns(const std::wstring& path, bool overwrite) override {
        // The overwrite flag becomes part of the recorded text, so comparing one list checks the
        // paths, their order and the flag together.
        if (m_saved) m_saved->push_back(path + (overwrite ? L" (forced)" : L""));
    }
    // Exposes the inherited camera so that a test can see whether SetCamera reached this
    // recogniser.
    double focal() const { return m_camera.fx; }

private:
    std::vector<std::wstring>* m_saved;
    bool m_builds, m_loads;
};

// The ratio is 4:3, the same as that of the 320x240 pictures, so a plane that fills the width also
// fills the height.
constexpr double kPlaneWidth = 0.64, kPlaneHeight = 0.48;

// A planar target whose automatic-initialisation keyframes each see the whole
// plane frontally (the keyframe picture is the model picture).
struct LiteTarget {
    zecTargetConfig config;
    // The mesh is owned here and the manager is handed a raw pointer, so a test declares its
    // target before its manager and the target is destroyed last.
    std::unique_ptr<zecMesh3D> plane = createPlaneMesh(kPlaneWidth, kPlaneHeight, 1, 1);
    std::vector<cv::Mat> pictures;

    LiteTarget(const std::vector<cv::Mat>& images, int perGroup, const test::FernsGroupSettings& settings) {
        pictures = images;
        config.GetTargetTrackingConfig()->PlaneWidth = kPlaneWidth;
        config.GetTargetTrackingConfig()->PlaneHeight = kPlaneHeight;
        config.GetAutoInitializationConfig()->NbMaxModelPerGroup = perGroup;
        for (size_t k = 0; k < images.size(); ++k) {
            auto* keyframe = new zecKeyframeConfig();
            zecKeyframeDefinition& d = keyframe->GetDefinition();
            d.SetImage(images[k]);
            d.camera.width = images[k].cols;
            d.camera.height = images[k].rows;
            d.camera.px = images[k].cols / 2.0;
            d.camera.py = images[k].rows / 2.0;
            // The plane fills the picture at distance 2.
            d.camera.fx = d.camera.fy = images[k].cols / kPlaneWidth * 2.0;
            // A half turn about the x axis: y and z change sign together, so the determinant stays
            // +1 and the matrix is a proper rotation. It turns the plane's upward y into the
            // image's downward y.
            const double R[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
            std::copy(R, R + 9, d.PoseRot);
            d.PoseTrans[2] = 2.0;
            d.detectorParams.Assign(test::fernsModelParams(settings));
            d.detectorParams.IsAutoInitKeyframe = true;
            d.detectorParams.Keyframe = L"images/kf" + std::to_wstring(k) + L".jpg";
            d.TrackedPointNumber = 30;
            EXPECT_TRUE(config.GetKeyframeManagerConfig()->addChild(keyframe));
        }
    }
};

std::vector<cv::Mat> blockPictures(int count) {
    std::vector<cv::Mat> pictures;
    // Each picture is made with its own number, 60 + k, so a longer list begins with the same
    // pictures as a shorter one.
    for (int k = 0; k < count; ++k) pictures.push_back(test::blocksImage(cv::Size(320, 240), uint64_t(60 + k)));
    return pictures;
}

// Makes a factory whose n-th recogniser builds or fails as builds[n] says; recognisers past the
// end of the list build. With the default empty list all of them do.
pymObjectDetectionManagerLite::RecognizerFactory stubs(std::vector<std::wstring>* saved = nullptr,
                                                       std::vector<bool> builds = {}) {
    // The counter sits behind a shared pointer because a std::function can be copied: all copies
    // then go on counting together, and the lambda can advance the counter without being mutable.
    auto next = std::make_shared<size_t>(0);
    return [saved, builds, next]() {
        const size_t g = (*next)++;
        const bool ok = g < builds.size() ? bool(builds[g]) : true;
        return std::unique_ptr<pymGroupRecognizer>(new StubRecognizer(saved, ok));
    };
}

TEST(pymObjectDetectionManagerLite, KeyframesAreSplitIntoGroupsOfTheConfiguredSize) {
    struct Case {
        int perGroup, groups, lastGroupModels;
    };
    // Seven keyframes by three give groups of 3, 3 and 1. A size of 0 works as one per group, and
    // a size above seven leaves a single group with all of them.
    const Case cases[] = {{3, 3, 1}, {1, 7, 1}, {0, 7, 1}, {7, 1, 7}, {10, 1, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.perGroup);
        LiteTarget target(blockPictures(7), c.perGroup, test::FernsGroupSettings());
        pymObjectDetectionManagerLite manager(stubs());
        manager.Initialize(target.config, target.plane.get(), nullptr, nullptr, nullptr,
                           zesScaledCameraParameters(test::camera640()));
        ASSERT_EQ(manager.GetGroupCount(), c.groups);
        // The configured number is reported unchanged, so 0 is returned as 0 although the groups
        // hold one model each.
        EXPECT_EQ(manager.GetModelsPerGroup(), c.perGroup);
        for (int g = 0; g < c.groups; ++g) EXPECT_TRUE(manager.IsGroupActive(g));
        ASSERT_NE(manager.GetRecognizer(c.groups - 1), nullptr);
        EXPECT_EQ(manager.GetRecognizer(c.groups - 1)->GetModelCount(), c.lastGroupModels);
    }
}

// A failed group keeps its index with a null recogniser, so the groups after it are not
// renumbered. Callers must therefore check GetRecognizer for null even when the index is below the
// group count.
TEST(pymObjectDetectionManagerLite, AGroupThatFailsToBuildStaysOffWithoutARecognizer) {
    LiteTarget target(blockPictures(3), 1, test::FernsGroupSettings());
    pymObjectDetectionManagerLite manager(stubs(nullptr, {true, false, true}));
    manager.Initialize(target.config, target.plane.get(), nullptr, nullptr, nullptr,
                       zesScaledCameraParameters(test::camera640()));
    ASSERT_EQ(manager.GetGroupCount(), 3);
    EXPECT_EQ(manager.GetRecognizer(1), nullptr);
    EXPECT_FALSE(manager.IsGroupActive(1));
    EXPECT_FALSE(manager.ActivateGroup(1));
    // Switching everything on must pass over the group without a recogniser.
    manager.ActivateAll();
    EXPECT_FALSE(manager.IsGroupActive(1));
    EXPECT_TRUE(manager.IsGroupActive(2));
    // Bad indices are refused, not used.
    EXPECT_FALSE(manager.ActivateGroup(3));
    EXPECT_FALSE(manager.ActivateGroup(-1));
    // This call and the next return nothing to check; the test only needs them to come back
    // without harm for a group or a model that does not exist.
    manager.DeactivateGroup(7);
    manager.ActivateObjectInGroup(0, 5);
    EXPECT_EQ(manager.GetRecognizer(-1), nullptr);
    EXPECT_EQ(manager.GetModelKeyframe(9, 0), nullptr);
    double R[9], t[3];
    EXPECT_FALSE(manager.GetPose(4, R, t));
}

TEST(pymObjectDetectionManagerLite, GroupsAddedAndRemovedKeepTheOthersInStep) {
    LiteTarget target(blockPictures(3), 1, test::FernsGroupSettings());
    // Groups 0 to 2 from the configuration; the added group 3 builds, group 4 does not.
    pymObjectDetectionManagerLite manager(stubs(nullptr, {true, true, true, true, false}));
    const zesScaledCameraParameters camera(test::camera640());
    manager.Initialize(target.config, target.plane.get(), nullptr, nullptr, nullptr, camera);
    ASSERT_EQ(manager.GetGroupCount(), 3);
    std::vector<zeDOZ_Keyframe*> models;
    // With one model per group, the global index equals the group index, so these pointers
    // identify the groups when their positions change later.
    for (int g = 0; g < 3; ++g) models.push_back(manager.GetModel(g));
    for (zeDOZ_Keyframe* m : models) ASSERT_NE(m, nullptr);

    // A keyframe added to the configuration gets its own group, active at once.
    LiteTarget bigger(blockPictures(4), 1, test::FernsGroupSettings());
    manager.AddGroup(bigger.config, bigger.plane.get(), nullptr, camera);
    ASSERT_EQ(manager.GetGroupCount(), 4);
    EXPECT_TRUE(manager.IsGroupActive(3));
    ASSERT_NE(manager.GetRecognizer(3), nullptr);
    EXPECT_EQ(manager.GetRecognizer(3)->GetModelCount(), 1);
    // The unchanged pointer shows that adding a group does not rebuild the ones already there.
    EXPECT_EQ(manager.GetModel(0), models[0]);
    // One that fails to build still takes its place, off.
    manager.AddGroup(bigger.config, bigger.plane.get(), nullptr, camera);
    ASSERT_EQ(manager.GetGroupCount(), 5);
    EXPECT_EQ(manager.GetRecognizer(4), nullptr);
    EXPECT_FALSE(manager.IsGroupActive(4));

    // Removing group 1 moves 2, 3 and 4 down with their flags.
    manager.DeactivateGroup(2);
    zeDOZ_Keyframe* fourth = manager.GetModel(3);
    manager.RemoveGroup(1);
    ASSERT_EQ(manager.GetGroupCount(), 4);
    EXPECT_EQ(manager.GetModel(0), models[0]);
    EXPECT_EQ(manager.GetModel(1), models[2]);
    EXPECT_EQ(manager.GetModel(2), fourth);
    EXPECT_TRUE(manager.IsGroupActive(0));
    EXPECT_FALSE(manager.IsGroupActive(1));
    EXPECT_TRUE(manager.IsGroupActive(2));
    EXPECT_FALSE(manager.IsGroupActive(3));
    // A group without a recogniser is removed too, so that later groups stay in step.
    manager.RemoveGroup(3);
    EXPECT_EQ(manager.GetGroupCount(), 3);
    // Three groups are left, so index 3 is now one past the end. It and -1 must change nothing.
    manager.RemoveGroup(3);
    manager.RemoveGroup(-1);
    EXPECT_EQ(manager.GetGroupCount(), 3);

    // The camera reaches every recogniser.
    zesCameraBaseParameters other = test::camera640();
    other.fx = other.fy = 1234.0;
    manager.SetCamera(zesScaledCameraParameters(other));
    // The cast is valid because the factory given to this manager creates only StubRecognizer
    // objects.
    for (int g = 0; g < 3; ++g) EXPECT_EQ(static_cast<StubRecognizer*>(manager.GetRecognizer(g))->focal(), 1234.0);
}

TEST(pymObjectDetectionManagerLite, GlobalModelIndexesSplitIntoGroupAndModel) {
    // Eleven models in groups of four make groups of 4, 4 and 3. A global index divides into group
    // index / 4 and model index % 4, so 9 gives group 2, model 1.
    LiteTarget target(blockPictures(11), 4, test::FernsGroupSettings());
    pymObjectDetectionManagerLite manager(stubs());
    manager.Initialize(target.config, target.plane.get(), nullptr, nullptr, nullptr,
                       zesScaledCameraParameters(test::camera640()));
    ASSERT_EQ(manager.GetGroupCount(), 3);
    // Index 9: group 2, model 1.
    ASSERT_NE(manager.GetModel(9), nullptr);
    EXPECT_EQ(manager.GetModel(9), manager.GetModelKeyframe(2, 1));
    EXPECT_EQ(manager.GetModel(4), manager.GetModelKeyframe(1, 0));
    EXPECT_NE(manager.GetModel(9), manager.GetModel(10));
    EXPECT_EQ(manager.GetModel(11), nullptr);  // group 2 holds three models
    // Index 12 would be group 3, which does not exist, whereas 11 fell in an existing group but
    // past its last model.
    EXPECT_EQ(manager.GetModel(12), nullptr);
    EXPECT_EQ(manager.GetModel(-1), nullptr);
}

TEST(pymObjectDetectionManagerLite, SearchModeTexts) {
    struct Case {
        const char* text;
        int mode;
    };
    // The last three texts are not accepted as modes and give 0; the lower-case one shows that
    // matching depends on case.
    const Case cases[] = {{"DECLAR_ORDER", 0},          {"PREVIOUS_THEN_DECLAR_ORDER", 1},
                          {"ONE_DETECTION_BY_TRAME", 2}, {"N_DETECTIONS_BY_TRAME", 3},
                          {"DETECT_ALL", 4},            {"STATISTICS_BASED", 0},
                          {"CALLBACK_BASED", 0},        {"detect_all", 0}};
    pymObjectDetectionManagerLite manager(stubs());
    for (const Case& c : cases) {
        // One manager takes all the texts in turn. STATISTICS_BASED follows DETECT_ALL, so the
        // expected 0 proves that an unknown text resets the mode and does not keep the earlier 4.
        manager.SetSearchMode(c.text);
        EXPECT_EQ(manager.GetSearchMode(), c.mode) << c.text;
    }
}

TEST(pymObjectDetectionManagerLite, SavedGroupsFollowTheForceAndExistingFileRules) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kelvra_lite_save";
    // Files left by an interrupted run would change which groups get saved, so the folder starts
    // empty.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::wstring prefix = (folder / "target").wstring();
    LiteTarget target(blockPictures(3), 1, test::FernsGroupSettings());
    struct Case {
        const char* name;
        bool trainGroup0;  // group 0 trained at start, others loaded
        bool force;
        bool existingGroup0;
        std::vector<std::wstring> saved;
    };
    const std::wstring g0 = prefix + L".0.bin", g1 = prefix + L".1.bin", g2 = prefix + L".2.bin";
    // Without force, a group whose file exists is skipped and the others are saved. Once a group
    // has been trained and not loaded, it and all groups after it are saved with overwrite on,
    // even those that were loaded.
    const Case cases[] = {
        {"loaded, file there", false, false, true, {g1, g2}},
        {"loaded, no file", false, false, false, {g0, g1, g2}},
        {"trained forces every later group", true, false, true, {g0 + L" (forced)", g1 + L" (forced)", g2 + L" (forced)"}},
        {"forced", false, true, true, {g0 + L" (forced)", g1 + L" (forced)", g2 + L" (forced)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file from the previous case has to go first, because its presence decides whether
        // group 0 is saved. Its name differs from the path passed to SaveFerns, which ends in
        // .0.bin.
        std::filesystem::remove(folder / "targetfernsgroup0_ferns.bin");
        if (c.existingGroup0) std::fclose(std::fopen((folder / "targetfernsgroup0_ferns.bin").c_str(), "wb"));
        std::vector<std::wstring> saved;
        auto next = std::make_shared<int>(0);
        pymObjectDetectionManagerLite manager([&saved, next, c]() {
            // Only the first recogniser of a case with trainGroup0 refuses to load, which sends
            // the manager on to TrainAndTest; that always succeeds here. The counter is new for
            // each case, so zero means group 0.
            const bool loads = !(c.trainGroup0 && (*next)++ == 0);
            return std::unique_ptr<pymGroupRecognizer>(new StubRecognizer(&saved, true, loads));
        });
        // With a prefix the groups load their files (group 0 trains when told to).
        manager.Initialize(target.config, target.plane.get(), nullptr, &prefix, nullptr,
                           zesScaledCameraParameters(test::camera640()));
        ASSERT_EQ(manager.GetGroupCount(), 3);
        manager.SaveFernsGroups(prefix, c.force);
        EXPECT_EQ(saved, c.saved);
    }
    std::filesystem::remove_all(folder);
}

// Two groups of one trained model each, and frames that show them.
class LiteDetection : public testing::Test {
protected:
    // Training real recognisers is slow, so it is done once for the whole suite and the tests
    // share the result through static pointers.
    static void SetUpTestSuite() {
        test::FernsGroupSettings settings;
        settings.trainingViews = 300;
        settings.keypoints = 150;
        pictures = new std::vector<cv::Mat>{test::blocksImage(cv::Size(320, 240), 41),
                                            test::discsImage(cv::Size(320, 240), 42)};
        target = new LiteTarget(*pictures, 1, settings);
        // Without a factory argument the manager makes real recognisers, not stubs.
        manager = new pymObjectDetectionManagerLite();
        // Seeding right before training fixes the random draws, so that the recognisers do not
        // vary from run to run.
        zeSeedRand15(7);
        manager->Initialize(target->config, target->plane.get(), nullptr, nullptr, nullptr,
                            zesScaledCameraParameters(test::camera640()));
    }
    static void TearDownTestSuite() {
        // Deleted in the reverse order of creation, since the manager was initialised with the
        // target's configuration and mesh.
        delete manager;
        delete target;
        delete pictures;
    }
    // A fatal failure in SetUp keeps the test body from running, so the tests can use groups 0 and
    // 1 without checking for them.
    void SetUp() override { ASSERT_EQ(manager->GetGroupCount(), 2); }

    // The frame with picture k placed by a similarity at that centre (scale,
    // turn in degrees); its homography into `placed`.
    static void place(cv::Mat& frame, int k, cv::Point2d centre, double scale, double turn, cv::Mat* placed = nullptr) {
        const cv::Mat& picture = (*pictures)[size_t(k)];
        // The rotation keeps the picture's centre fixed, so the shift added next is the target
        // centre minus the picture centre. For a 320x240 picture at (170, 240) that is +10 in x
        // and +120 in y.
        cv::Mat A = cv::getRotationMatrix2D(cv::Point2f(picture.cols / 2.0f, picture.rows / 2.0f), turn, scale);
        A.at<double>(0, 2) += centre.x - picture.cols / 2.0;
        A.at<double>(1, 2) += centre.y - picture.rows / 2.0;
        cv::Mat mask(picture.size(), CV_8UC1, cv::Scalar(255)), warpedMask, warped;
        cv::warpAffine(picture, warped, A, frame.size());
        // Nearest-neighbour sampling keeps the mask at 0 or 255. The copy then takes only pixels
        // covered by the picture, and the background and earlier pictures remain around it.
        cv::warpAffine(mask, warpedMask, A, frame.size(), cv::INTER_NEAREST);
        warped.copyTo(frame, warpedMask);
        // A 2x3 matrix from picture pixels to frame pixels.
        if (placed) *placed = A;
    }
    // The points are detected here, once, on a copy of the image, so every picture has to be
    // placed before this call.
    static std::unique_ptr<test::FernsFrame> frameOf(const cv::Mat& image) {
        auto frame = std::make_unique<test::FernsFrame>();
        image.copyTo(frame->image);
        test::detectFramePoints(*frame);
        return frame;
    }
    static cv::Mat background() {
        cv::Mat image(480, 640, CV_8UC1, cv::Scalar(128));
        // Grey noise around 128 with a deviation of 6 keeps the background from being perfectly
        // flat while leaving it far weaker than the pictures.
        cv::randn(image, 128, 6);
        return image;
    }

    static std::vector<cv::Mat>* pictures;
    static LiteTarget* target;
    static pymObjectDetectionManagerLite* manager;
};
std::vector<cv::Mat>* LiteDetection::pictures = nullptr;
LiteTarget* LiteDetection::target = nullptr;
pymObjectDetectionManagerLite* LiteDetection::manager = nullptr;

TEST_F(LiteDetection, StopAtFirstKeepsTheFirstGroupAndOtherwiseTheOneWithMostInliers) {
    cv::Mat image = background();
    place(image, 0, cv::Point2d(170, 240), 0.9, 20.0);
    place(image, 1, cv::Point2d(480, 240), 1.0, -10.0);
    auto frame = frameOf(image);
    manager->SetSearchMode("DECLAR_ORDER");

    // The first flag stops the search at the first group that succeeds. Group 1 is visible too,
    // but it is never reached and so does not count as detected.
    manager->Detect(frame->image, nullptr, &frame->points, true, false);
    ASSERT_EQ(manager->GetResultCount(), 1);
    EXPECT_EQ(manager->GetResultGroup(0), 0);
    EXPECT_EQ(manager->GetBestGroup(), 0);
    EXPECT_FALSE(manager->IsGroupDetected(1));

    manager->Detect(frame->image, nullptr, &frame->points, false, false);
    ASSERT_EQ(manager->GetResultCount(), 2);
    EXPECT_EQ(manager->GetResultGroup(0), 0);
    EXPECT_EQ(manager->GetResultGroup(1), 1);
    // Group 1 wins only with strictly more inliers; on a tie the earlier group remains the best.
    const int more = manager->GetRecognizer(1)->GetBestInlierCount() > manager->GetRecognizer(0)->GetBestInlierCount() ? 1 : 0;
    EXPECT_EQ(manager->GetBestGroup(), more);
    EXPECT_EQ(manager->GetResultModel(1), 0);
    // Only results 0 and 1 exist, so the next index gives -1.
    EXPECT_EQ(manager->GetResultGroup(2), -1);
}

TEST_F(LiteDetection, AfterAPassOverEveryGroupOnlyTheChosenGroupsInliersStayMarked) {
    cv::Mat image = background();
    place(image, 0, cv::Point2d(170, 240), 0.9, 20.0);
    place(image, 1, cv::Point2d(480, 240), 1.0, -10.0);
    auto frame = frameOf(image);
    manager->SetSearchMode("DETECT_ALL");
    // Choosing 0, then 1, then 0 again shows that marks left by the previously chosen group are
    // cleared each time.
    for (int32_t g : {0, 1, 0}) {
        SCOPED_TRACE(g);
        // The stop flag is set, but DETECT_ALL takes precedence and both groups are still
        // searched.
        manager->Detect(frame->image, nullptr, &frame->points, true, false);
        ASSERT_EQ(manager->GetResultCount(), 2) << "both groups are searched";
        manager->ApplyInliers(g);
        // The points of a model lie next to each other in memory, so a frame point belongs to this
        // group exactly when its model pointer falls between the first and one past the last.
        const pymMatchObservationSet& own = manager->GetModelKeyframe(g, 0)->GetPoints();
        int marked = 0, foreign = 0;
        for (int32_t i = 0; i < frame->points.Count(); ++i) {
            const pymMatchObservation& point = frame->points[i];
            if (!point.inlier) continue;
            ++marked;
            if (point.model < &own[0] || point.model >= &own[0] + own.Count()) ++foreign;
        }
        // Without a minimum number of marked points, the check for foreign ones would also pass
        // when nothing was marked.
        EXPECT_GT(marked, 10);
        EXPECT_EQ(foreign, 0) << "points of the other group's model";
    }
    // The manager is shared, so the mode goes back to the one the other tests use.
    manager->SetSearchMode("DECLAR_ORDER");
}

TEST_F(LiteDetection, AModelOnlyInTheLaterGroupIsFoundThere) {
    cv::Mat image = background();
    place(image, 1, cv::Point2d(320, 240), 1.2, 135.0);
    auto frame = frameOf(image);
    manager->SetSearchMode("DECLAR_ORDER");
    // Stopping at the first success does not stop at a failure: group 0 finds nothing and the
    // search goes on to group 1.
    manager->Detect(frame->image, nullptr, &frame->points, true, false);
    ASSERT_EQ(manager->GetResultCount(), 1);
    EXPECT_EQ(manager->GetBestGroup(), 1);
    double R[9], t[3];
    EXPECT_TRUE(manager->GetPose(1, R, t));
    EXPECT_FALSE(manager->GetPose(0, R, t)) << "group 0 found nothing";

    manager->DeactivateGroup(1);
    manager->Detect(frame->image, nullptr, &frame->points, true, false);
    EXPECT_EQ(manager->GetResultCount(), 0);
    // The best group is -1 when nothing is found, so the result of the previous Detect call does
    // not linger.
    EXPECT_EQ(manager->GetBestGroup(), -1);
    manager->ActivateGroup(1);
    // The group itself is on again and only its single model is off, which must have the same
    // effect as switching off the group.
    manager->DeactivateObjectInGroup(1, 0);
    manager->Detect(frame->image, nullptr, &frame->points, true, false);
    EXPECT_EQ(manager->GetResultCount(), 0) << "its only model is off";
    manager->ActivateAll();
}

TEST_F(LiteDetection, CroppedSubWindowsSearchInTurnAndMarkTheFramePoints) {
    cv::Mat image = background();
    cv::Mat placed;
    // Picture 0, small, inside the top-left window only.
    place(image, 0, cv::Point2d(170, 130), 0.75, 0.0, &placed);
    auto frame = frameOf(image);

    zecTargetConfig& config = target->config;
    config.GetAutoInitializationConfig()->UseCroppedSubWin = true;
    config.GetAutoInitializationConfig()->CroppedSubWinSize = 10;
    config.GetAutoInitializationConfig()->SearchMode = "DECLAR_ORDER";
    // A second manager is trained with the windows enabled, so the shared one goes on searching
    // whole frames.
    pymObjectDetectionManagerLite windowed;
    zeSeedRand15(7);
    windowed.Initialize(config, target->plane.get(), nullptr, nullptr, nullptr,
                        zesScaledCameraParameters(test::camera640()));
    // The configuration belongs to the shared target, so the switch is turned off again as soon as
    // this manager has been initialised.
    config.GetAutoInitializationConfig()->UseCroppedSubWin = false;

    std::vector<bool> found;
    for (int pass = 0; pass < 5; ++pass) {
        SCOPED_TRACE(pass);
        windowed.Detect(frame->image, nullptr, &frame->points, true, false);
        // Each Detect call searches one window and the next call moves on, so the window index
        // equals the pass number here.
        EXPECT_EQ(windowed.GetSearchWindow(), zecCroppedSubWindows::Window(pass, cv::Size(640, 480), 10));
        found.push_back(windowed.GetBestGroup() == 0);
        if (found.back()) {
            // The inliers reach the caller's points, at frame positions on the picture.
            frame->points.ResetAll();
            windowed.ApplyInliers(0);
            int inliers = 0;
            for (int i = 0; i < frame->points.Count(); ++i) {
                const pymMatchObservation& p = frame->points[i];
                if (!p.inlier) continue;
                ++inliers;
                // Point coordinates belong to their pyramid level, and multiplying by 2^(level -
                // 1) gives frame pixels: level 1 is unchanged and level 3 is scaled by 4. A
                // position relative to the window instead of the frame could fall outside the
                // rectangle.
                EXPECT_TRUE(windowed.GetSearchWindow().contains(cv::Point2d(p.u, p.v) * std::ldexp(1.0, int(p.level) - 1)));
            }
            EXPECT_GE(inliers, 10);
        }
    }
    // Centred window (0) misses the picture; the top-left one (1) finds it.
    EXPECT_TRUE(found[1]);
    // A success in window 1 must not carry over to a later pass whose window misses the picture.
    EXPECT_FALSE(found[3]);
}

}  // namespace
}  // namespace ZE
