#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Coeur/Geometry/zeMesh3D.h"
#include "Tracker/DOZ/Config/zeKeyframeConfig.h"
#include "Tracker/DOZ/Config/zeTargetModels.h"
#include "Tracker/DOZ/Config/zeTrackerSections.h"
#include "Tracker/DOZ/TrackerLite/Recognition/pymGroupRecognizer.h"
#include "Tracker/zeVisionTestImages.h"

namespace ZE {
namespace {

// Records which files the build tries; loads the ones it is told to.
class RecordingRecognizer : public pymGroupRecognizer {
public:
    std::vector<std::wstring> tried;
    std::wstring loadable;
    bool trainingSucceeds = true;
    int trainings = 0;
    std::wstring trainedWith = L"(none)";

    bool LoadFernsFile(const std::wstring& path) override {
        tried.push_back(path);
        return path == loadable;
    }
    bool TrainAndTest(bool save, const std::wstring* path) override {
        EXPECT_FALSE(save);
        ++trainings;
        trainedWith = path ? *path : L"(none)";
        return trainingSucceeds;
    }
};

// A target of planar auto-init keyframes, each a camera looking straight at the plane.
struct Target {
    zecTargetConfig config;
    std::unique_ptr<zecMesh3D> plane;

    Target(int keyframes, int perGroup, double planeWidth, double planeHeight) {
        config.GetTargetTrackingConfig()->PlaneWidth = planeWidth;
        config.GetTargetTrackingConfig()->PlaneHeight = planeHeight;
        config.GetAutoInitializationConfig()->NbMaxModelPerGroup = perGroup;
        plane = createPlaneMesh(planeWidth, planeHeight, 1, 1);
        for (int k = 0; k < keyframes; ++k) {
            auto* keyframe = new zecKeyframeConfig();
            zecKeyframeDefinition& d = keyframe->GetDefinition();
            d.SetImage(test::blocksImage(cv::Size(320, 240), uint64_t(40 + k)));
            d.camera.width = 320;
            d.camera.height = 240;
            d.camera.px = 160.0;
            d.camera.py = 120.0;
            d.camera.fx = d.camera.fy = 500.0;
            const double R[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
            std::copy(R, R + 9, d.PoseRot);
            d.PoseTrans[2] = 2.0;
            d.detectorParams.IsAutoInitKeyframe = true;
            d.detectorParams.Keyframe = L"images/kf" + std::to_wstring(k) + L".jpg";
            d.TrackedPointNumber = 20 + k;
            EXPECT_TRUE(config.GetKeyframeManagerConfig()->addChild(keyframe));
        }
    }
};

TEST(pymGroupRecognizerBuild, GroupsTakeTheirShareOfTheAutoInitKeyframes) {
    Target target(3, 2, 0.64, 0.48);
    struct Case {
        int group;
        int models;
        std::wstring firstName;
    };
    const Case cases[] = {{0, 2, L"kf0.jpg"}, {1, 1, L"kf2.jpg"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        RecordingRecognizer recognizer;
        ASSERT_TRUE(recognizer.BuildGroup(target.config, target.plane.get(), nullptr, c.group, nullptr, nullptr,
                                          zesCameraBaseParameters()));
        EXPECT_EQ(recognizer.GetModelCount(), c.models);
        EXPECT_EQ(recognizer.GetModelParams(0).objectName, c.firstName);
        EXPECT_TRUE(recognizer.IsModelEnabled(c.models - 1));
        EXPECT_TRUE(recognizer.IsTrained());
        EXPECT_EQ(recognizer.trainedWith, L"(none)");
        EXPECT_TRUE(recognizer.tried.empty()) << "without a prefix nothing is loaded";
    }
}

TEST(pymGroupRecognizerBuild, ModelPicturesAreTheFrontalPlaneAtItsProjectedSizeAndAtLeastTheMinimum) {
    struct Case {
        double planeWidth, planeHeight;
        cv::Size expected;
    };
    // 500 px focal length at distance 2: 250 px per plane unit.
    const Case cases[] = {
        {0.25, 0.5, cv::Size(220, 440)},   // x extent 62 < y extent 125: width the minimum
        {0.64, 0.48, cv::Size(293, 220)},  // y extent 120 below the minimum: height the minimum
        {1.25, 1.0, cv::Size(312, 249)},   // both above: the projected x extent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.planeWidth << " x " << c.planeHeight);
        Target target(1, 1, c.planeWidth, c.planeHeight);
        RecordingRecognizer recognizer;
        recognizer.PrepareModelImages(target.config, 0);
        ASSERT_EQ(recognizer.GetModelCount(), 1);
        ASSERT_EQ(recognizer.GetModelImage(0).size(), c.expected);
        // The picture is the part of the keyframe that the plane covers, upright.
        const cv::Mat& keyframe = target.config.GetKeyframeManagerConfig()->GetKeyframe(0)->GetImage();
        const cv::Rect2d covered(160.0 - 125.0 * c.planeWidth, 120.0 - 125.0 * c.planeHeight, 250.0 * c.planeWidth,
                                 250.0 * c.planeHeight);
        if ((covered & cv::Rect2d(0, 0, 320, 240)) == covered) {
            cv::Mat expected;
            cv::resize(keyframe(cv::Rect(covered)), expected, c.expected, 0, 0, cv::INTER_LINEAR);
            cv::Mat difference;
            cv::absdiff(expected, recognizer.GetModelImage(0), difference);
            EXPECT_LT(cv::mean(difference)[0], 12.0);
        }
    }
}

TEST(pymGroupRecognizerBuild, FilesAreTriedInOrderBeforeTraining) {
    Target target(2, 1, 0.64, 0.48);
    const std::wstring prefix = L"/data/target", folder = L"/data/";
    struct Case {
        const char* name;
        std::wstring loadable;
        bool trainingSucceeds;
        bool built, trained, blackBox;
        std::vector<std::wstring> tried;
    };
    const std::wstring groupFerns = prefix + L"fernsgroup1_ferns.bin", dictionary = folder + L"dictionnary.bin",
                       groupFile = prefix + L".1.bin";
    const Case cases[] = {
        {"group ferns file", groupFerns, true, true, false, false, {groupFerns}},
        // No signatures: learnt from the (here absent) images.
        {"dictionary", dictionary, true, true, false, true, {groupFerns, dictionary}},
        {"group file", groupFile, true, true, false, false, {groupFerns, dictionary, groupFile}},
        {"training", L"", true, true, true, false, {groupFerns, dictionary, groupFile}},
        {"failed training", L"", false, false, true, false, {groupFerns, dictionary, groupFile}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingRecognizer recognizer;
        recognizer.loadable = c.loadable;
        recognizer.trainingSucceeds = c.trainingSucceeds;
        EXPECT_EQ(recognizer.BuildGroup(target.config, target.plane.get(), nullptr, 1, &prefix, &folder,
                                        zesCameraBaseParameters()),
                  c.built);
        EXPECT_EQ(recognizer.tried, c.tried);
        EXPECT_EQ(recognizer.IsTrained(), c.trained);
        if (c.trained) {
            EXPECT_EQ(recognizer.trainedWith, groupFile);
        }
        EXPECT_EQ(recognizer.IsBlackBox(), c.blackBox);
    }
}

TEST(pymGroupRecognizerBuild, TooManyKeypointsForTheGroupAreShared) {
    Target target(3, 3, 0.64, 0.48);
    for (int k = 0; k < 3; ++k)
        target.config.GetKeyframeManagerConfig()->GetKeyframe(k)->detectorParams.max_keypoint_number = 70000;
    RecordingRecognizer recognizer;
    ASSERT_TRUE(recognizer.BuildGroup(target.config, target.plane.get(), nullptr, 0, nullptr, nullptr,
                                      zesCameraBaseParameters()));
    for (int m = 0; m < 3; ++m) EXPECT_EQ(recognizer.GetModelParams(m).max_keypoint_number, 200000 / 3);
}

}  // namespace
}  // namespace ZE
