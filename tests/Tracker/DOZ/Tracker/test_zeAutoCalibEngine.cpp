// The focal auto-calibration engine fed with synthetic inlier sets of a camera
// with fx = fy = 400: estimations in each mode against OpenCV's calibrateCamera
// on the same data, the stepwise adjustment of a camera, the choice of data sets,
// and the life of its thread.
#include "Tracker/DOZ/Tracker/zeAutoCalibEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include <opencv2/calib3d.hpp>

#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/DOZ/Tracker/zeDOZ_FeaturePoint.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

constexpr int32_t kWidth = 640, kHeight = 480;
constexpr double kTrueFocal = 400.0;
constexpr int32_t kModelOpenCv0 = 8;

zesCameraBaseParameters cameraWithFocal(double focal, int32_t model = kModelOpenCv0) {
    zesCameraBaseParameters camera;
    camera.model = model;
    camera.width = kWidth;
    camera.height = kHeight;
    camera.px = kWidth / 2.0;
    camera.py = kHeight / 2.0;
    camera.fx = camera.fy = focal;
    return camera;
}

struct ViewAngles {
    double a1, a2, a3;
};

// Twenty views whose first two angles differ pairwise by 0.4 in at least one.
std::vector<ViewAngles> distinctViews() {
    std::vector<ViewAngles> views;
    for (double a1 : {-0.8, -0.4, 0.0, 0.4, 0.8})
        for (double a2 : {-0.6, -0.2, 0.2, 0.6}) views.push_back({a1, a2, 0.1 * views.size()});
    return views;
}

pymProjectivePose poseFor(const ViewAngles& view) {
    pymProjectivePose pose;
    pose.SetCameraParameters(cameraWithFocal(kTrueFocal));
    pose.SetPoseFromAngles(0.02, -0.01, 1.2, view.a1, view.a2, view.a3);
    return pose;
}

// A 7 x 7 grid 0.6 wide on z = 0; with relief, alternate points lie 0.15 off it.
std::vector<cv::Point3f> targetPoints(bool relief) {
    std::vector<cv::Point3f> points;
    for (int j = 0; j < 7; ++j)
        for (int i = 0; i < 7; ++i)
            points.emplace_back(0.1f * (i - 3), 0.1f * (j - 3), relief && (i + j) % 2 ? 0.15f : 0.0f);
    return points;
}

// One frame of a tracked target: the keyframe records holding the model points,
// and the frame's list whose inliers point at them. Points that are not keyframe
// inliers, or have no keyframe match, sit at wrong places: taking one spoils the
// calibration.
struct Frame {
    zecDOZ_FeaturePointList keyframe, list;
    std::vector<cv::Point3f> modelPoints;
    std::vector<cv::Point2f> imagePoints;  // of the qualifying points, in order
};

std::unique_ptr<Frame> frameOf(const ViewAngles& view, const std::vector<cv::Point3f>& model, double noise,
                               std::mt19937& random, int inliers = -1) {
    auto frame = std::make_unique<Frame>();
    const pymProjectivePose pose = poseFor(view);
    std::normal_distribution<double> gauss(0.0, noise);
    const int used = inliers < 0 ? int(model.size()) : inliers;
    int32_t n = 0;
    for (int i = 0; i < used; ++i) {
        const cv::Point3f& X = model[size_t(i)];
        double u, v;
        pose.Project(u, v, X.x, X.y, X.z);
        zecDOZ_FeaturePoint& key = frame->keyframe[i];
        key.X = X.x, key.Y = X.y, key.Z = X.z;
        zecDOZ_FeaturePoint& point = frame->list[n++];
        point.x = u + gauss(random);
        point.y = v + gauss(random);
        point.keyframeInlier = true;
        point.keyframeMatch = &key;
        frame->modelPoints.push_back(X);
        frame->imagePoints.emplace_back(float(point.x), float(point.y));
        if (i % 10 == 0) {
            zecDOZ_FeaturePoint& outlier = frame->list[n++];
            outlier.x = u + 60.0, outlier.y = v - 45.0;
            outlier.keyframeInlier = false;
            outlier.keyframeMatch = &key;
            zecDOZ_FeaturePoint& unmatched = frame->list[n++];
            unmatched.x = 5.0, unmatched.y = 7.0;
            unmatched.keyframeInlier = true;
        }
    }
    frame->keyframe.SetCount(used);
    frame->list.SetCount(n);
    return frame;
}

constexpr std::chrono::seconds kDeadline{20};

bool settled(const zecAutoCalibEngine& engine) {
    return test::waitUntil([&] { return engine.GetEngineState() != zecAutoCalibEngine::DATA_SET_READY; }, kDeadline);
}

zesAutoCalibrationKeys keysFor(int mode, int samples, int framesToWait = 0) {
    zesAutoCalibrationKeys keys;
    keys.UseAutoCalibration = true;
    keys.Mode = mode;
    keys.NumberOfSamples = samples;
    keys.TimeBetweenTwoEstimations = framesToWait;
    // At the idle default a loaded machine starves the thread.
    keys.Priority = 0;
    return keys;
}

// OpenCV's calibration of the same data with the engine's settings: principal point
// at OpenCV's own start (fixed), no tangential distortion, k1 and k2 free.
cv::Matx33d referenceCalibration(const std::vector<std::unique_ptr<Frame>>& frames) {
    std::vector<std::vector<cv::Point3f>> objects;
    std::vector<std::vector<cv::Point2f>> images;
    for (const auto& frame : frames) {
        objects.push_back(frame->modelPoints);
        images.push_back(frame->imagePoints);
    }
    cv::Mat K, distortion;
    std::vector<cv::Mat> rvecs, tvecs;
    cv::calibrateCamera(objects, images, cv::Size(kWidth, kHeight), K, distortion, rvecs, tvecs,
                        cv::CALIB_FIX_PRINCIPAL_POINT | cv::CALIB_ZERO_TANGENT_DIST | cv::CALIB_FIX_K3);
    return cv::Matx33d(K);
}

class AutoCalibEngineTest : public test::LoggedTest {
protected:
    // Offers a frame of the view; true when it became a data set that the thread kept.
    bool feed(zecAutoCalibEngine& engine, const Frame& frame, const ViewAngles& view) {
        EXPECT_TRUE(settled(engine));
        const int accepted = engine.GetAcceptedDataSets();
        if (!engine.IsReadyForDataSet(poseFor(view), kWidth, kHeight)) return false;
        if (!engine.AddDataSet(frame.list)) return false;
        EXPECT_TRUE(settled(engine));
        return engine.GetAcceptedDataSets() != accepted || engine.GetEngineState() != zecAutoCalibEngine::COLLECTING;
    }
    // Feeds the views in order from `first`, each with a fresh noisy frame; the frames.
    std::vector<std::unique_ptr<Frame>> feedViews(zecAutoCalibEngine& engine, size_t first, size_t count,
                                                  bool relief = false) {
        std::vector<std::unique_ptr<Frame>> frames;
        const std::vector<ViewAngles> views = distinctViews();
        for (size_t i = first; i < first + count; ++i) {
            frames.push_back(frameOf(views[i], targetPoints(relief), 0.3, random));
            EXPECT_TRUE(feed(engine, *frames.back(), views[i])) << "view " << i;
        }
        return frames;
    }
    // Applies the result to the camera until the engine collects again; the calls made.
    int applyUntilCollecting(zecAutoCalibEngine& engine, zesCameraBaseParameters& camera, double step = 5.0) {
        int calls = 0;
        while (engine.GetEngineState() == zecAutoCalibEngine::RESULT_READY && calls < 1000) {
            const double fx = camera.fx, fy = camera.fy;
            engine.ApplyToCamera(camera);
            EXPECT_LE(std::fabs(camera.fx - fx), step + 1e-9);
            EXPECT_LE(std::fabs(camera.fy - fy), step + 1e-9);
            ++calls;
        }
        return calls;
    }

    std::mt19937 random{1234};
};

TEST_F(AutoCalibEngineTest, TenViewsGiveTheFocalLengthsThatTheCameraThenReachesStepByStep) {
    zecAutoCalibEngine engine;
    ASSERT_TRUE(engine.Start(keysFor(zesAutoCalibrationKeys::STANDARD, 10, 3), cameraWithFocal(300.0)));
    const std::vector<ViewAngles> views = distinctViews();
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_FALSE(engine.IsReadyForDataSet(poseFor(views[0]), kWidth, kHeight)) << "waiting frame " << frame;

    std::vector<std::unique_ptr<Frame>> frames = feedViews(engine, 0, 9);
    EXPECT_EQ(9, engine.GetAcceptedDataSets());
    EXPECT_EQ(zecAutoCalibEngine::COLLECTING, engine.GetEngineState());
    std::vector<std::unique_ptr<Frame>> last = feedViews(engine, 9, 1);
    frames.push_back(std::move(last[0]));
    ASSERT_EQ(zecAutoCalibEngine::RESULT_READY, engine.GetEngineState());

    const double fx = engine.GetCalibratedFx(), fy = engine.GetCalibratedFy();
    EXPECT_NEAR(kTrueFocal, fx, 0.02 * kTrueFocal);
    EXPECT_NEAR(kTrueFocal, fy, 0.02 * kTrueFocal);
    const cv::Matx33d reference = referenceCalibration(frames);
    EXPECT_NEAR(reference(0, 0), fx, 0.005 * reference(0, 0));
    EXPECT_NEAR(reference(1, 1), fy, 0.005 * reference(1, 1));

    // The tracker's camera at half the frame size moves 5 pixels a frame towards
    // the result at its size, and lands on it.
    zesCameraBaseParameters camera = cameraWithFocal(150.0);
    camera.width /= 2, camera.height /= 2;
    const int calls = applyUntilCollecting(engine, camera);
    EXPECT_EQ(int(std::ceil((fx / 2 - 150.0) / 5.0)), calls);
    EXPECT_DOUBLE_EQ(fx / 2, camera.fx);
    EXPECT_DOUBLE_EQ(fy / 2, camera.fy);
    EXPECT_EQ(1u, log.listener.containing(::ZE::ZE_LOG_WARNING, "update cam over with").size());

    // Outside a result ready the camera is left alone.
    engine.ApplyToCamera(camera);
    EXPECT_DOUBLE_EQ(fx / 2, camera.fx);
}

TEST_F(AutoCalibEngineTest, EachFocalLengthStepsOnItsOwnUntilBothReachTheResult) {
    zecAutoCalibEngine engine;
    ASSERT_TRUE(engine.Start(keysFor(zesAutoCalibrationKeys::STANDARD, 10), cameraWithFocal(300.0)));
    feedViews(engine, 0, 10);
    ASSERT_EQ(zecAutoCalibEngine::RESULT_READY, engine.GetEngineState());
    const double fx = engine.GetCalibratedFx(), fy = engine.GetCalibratedFy();
    // fx one step away lands at once; fy 40 pixels above keeps stepping down.
    zesCameraBaseParameters camera = cameraWithFocal(0.0);
    camera.fx = fx - 4.0;
    camera.fy = fy + 40.0;
    engine.ApplyToCamera(camera);
    EXPECT_DOUBLE_EQ(fx, camera.fx);
    EXPECT_DOUBLE_EQ(fy + 35.0, camera.fy);
    EXPECT_EQ(zecAutoCalibEngine::RESULT_READY, engine.GetEngineState());
    EXPECT_EQ(7, applyUntilCollecting(engine, camera));
    EXPECT_DOUBLE_EQ(fx, camera.fx);
    EXPECT_DOUBLE_EQ(fy, camera.fy);
}

TEST_F(AutoCalibEngineTest, TakesDataSetsOnlyFromNewViewsWithEnoughQualifyingPoints) {
    zecAutoCalibEngine engine;
    ASSERT_TRUE(engine.Start(keysFor(zesAutoCalibrationKeys::STANDARD, 10), cameraWithFocal(300.0)));
    const ViewAngles first{0.1, 0.2, 0.0};
    const std::vector<cv::Point3f> model = targetPoints(false);

    // 41 qualifying points (minimum 42) among the others: the set is not handed over.
    auto few = frameOf(first, model, 0.3, random, 41);
    ASSERT_TRUE(engine.IsReadyForDataSet(poseFor(first), kWidth, kHeight));
    EXPECT_FALSE(engine.AddDataSet(few->list));
    EXPECT_EQ(zecAutoCalibEngine::COLLECTING, engine.GetEngineState());
    EXPECT_TRUE(feed(engine, *frameOf(first, model, 0.3, random, 42), first));
    ASSERT_EQ(1, engine.GetAcceptedDataSets());

    struct Case {
        ViewAngles view;
        bool ready;
    } cases[] = {
        {{0.1, 0.2, 0.0}, false},  // the same view
        {{0.44, 0.54, 0.0}, false},  // both angles 0.34 away
        {{0.1, 0.2, 2.5}, false},  // the third angle is not compared
        {{0.451, 0.2, 0.0}, true},  // the first angle just over 0.35 away
        {{0.1, -0.151, 0.0}, true},  // the second angle just over 0.35 away
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.ready, engine.IsReadyForDataSet(poseFor(c.view), kWidth, kHeight))
            << c.view.a1 << " " << c.view.a2 << " " << c.view.a3;
}

TEST_F(AutoCalibEngineTest, EmptiesADataSetWhoseReprojectionErrorIsTooLarge) {
    zecAutoCalibEngine engine;
    ASSERT_TRUE(engine.Start(keysFor(zesAutoCalibrationKeys::STANDARD, 10), cameraWithFocal(300.0)));
    const std::vector<ViewAngles> views = distinctViews();
    // Noise of 12 pixels: a mean squared error far above 50 for the first set.
    EXPECT_FALSE(feed(engine, *frameOf(views[0], targetPoints(false), 12.0, random), views[0]));
    EXPECT_EQ(0, engine.GetAcceptedDataSets());
    EXPECT_EQ(zecAutoCalibEngine::COLLECTING, engine.GetEngineState());
    feedViews(engine, 0, 3);
    // A later set must stay under 10.
    EXPECT_FALSE(feed(engine, *frameOf(views[5], targetPoints(false), 4.0, random), views[5]));
    EXPECT_EQ(3, engine.GetAcceptedDataSets());
}

TEST_F(AutoCalibEngineTest, AdaptativeModeEndsAtTheThirdStableSetFromTheEighthOn) {
    zecAutoCalibEngine engine;
    ASSERT_TRUE(engine.Start(keysFor(zesAutoCalibrationKeys::ADAPTATIVE, 20), cameraWithFocal(300.0)));
    feedViews(engine, 0, 9);
    EXPECT_EQ(zecAutoCalibEngine::COLLECTING, engine.GetEngineState());
    EXPECT_TRUE(log.listener.containing("calib done before end").empty());
    feedViews(engine, 9, 1);
    EXPECT_EQ(zecAutoCalibEngine::RESULT_READY, engine.GetEngineState());
    EXPECT_EQ(1u, log.listener.containing(::ZE::ZE_LOG_WARNING, "calib done before end at data set 10").size());
    EXPECT_NEAR(kTrueFocal, engine.GetCalibratedFx(), 0.02 * kTrueFocal);
}

TEST_F(AutoCalibEngineTest, FixedNumberOfEstimationsGrowsTheDataSetsAndFinishes) {
    zecAutoCalibEngine engine;
    zesAutoCalibrationKeys keys = keysFor(zesAutoCalibrationKeys::NB_CALIBRATION_FIX, 10);
    keys.NumberOfEstimations = 3;
    ASSERT_TRUE(engine.Start(keys, cameraWithFocal(300.0)));
    zesCameraBaseParameters camera = cameraWithFocal(300.0);
    for (int sets : {10, 15, 20}) {
        ASSERT_EQ(sets, engine.GetNumberOfDataSets());
        feedViews(engine, 0, size_t(sets));
        ASSERT_EQ(zecAutoCalibEngine::RESULT_READY, engine.GetEngineState()) << sets << " data sets";
        EXPECT_GT(applyUntilCollecting(engine, camera), 0);
        EXPECT_NEAR(kTrueFocal, camera.fx, 0.02 * kTrueFocal);
    }
    EXPECT_EQ(25, engine.GetNumberOfDataSets());
    const ViewAngles view{1.5, 1.5, 0.0};
    EXPECT_FALSE(engine.IsReadyForDataSet(poseFor(view), kWidth, kHeight));
    EXPECT_EQ(zecAutoCalibEngine::FINISHED, engine.GetEngineState());
}

TEST_F(AutoCalibEngineTest, ModelPointsOffThePlaneStartFromTheCurrentCamera) {
    struct Case {
        int32_t model;
        bool calibrates;
    } cases[] = {{kModelOpenCv0, true}, {0, false}};
    for (const Case& c : cases) {
        zecAutoCalibEngine engine;
        ASSERT_TRUE(engine.Start(keysFor(zesAutoCalibrationKeys::STANDARD, 10), cameraWithFocal(300.0, c.model)));
        const std::vector<ViewAngles> views = distinctViews();
        int kept = 0;
        for (size_t i = 0; i < 10; ++i)
            kept += feed(engine, *frameOf(views[i], targetPoints(true), 0.3, random), views[i]);
        if (c.calibrates) {
            EXPECT_EQ(10, kept);
            ASSERT_EQ(zecAutoCalibEngine::RESULT_READY, engine.GetEngineState());
            EXPECT_NEAR(kTrueFocal, engine.GetCalibratedFx(), 0.02 * kTrueFocal);
            EXPECT_NEAR(kTrueFocal, engine.GetCalibratedFy(), 0.02 * kTrueFocal);
        } else {
            // No camera to start from: every run fails and the engine keeps collecting.
            EXPECT_EQ(0, kept);
            EXPECT_EQ(zecAutoCalibEngine::COLLECTING, engine.GetEngineState());
        }
    }
}

bool calibThreadRegistered() { return lockThreadRegistry()->count("CalibAuto") != 0; }

TEST_F(AutoCalibEngineTest, NoDataSetsMeansNoThreadAndNoData) {
    for (int samples : {0, -4}) {
        zecAutoCalibEngine engine;
        EXPECT_FALSE(engine.Start(keysFor(zesAutoCalibrationKeys::STANDARD, samples), cameraWithFocal(300.0)));
        EXPECT_FALSE(calibThreadRegistered());
        EXPECT_EQ(zecAutoCalibEngine::THREAD_STOPPED, engine.GetThreadState());
        const ViewAngles view{0.0, 0.0, 0.0};
        EXPECT_FALSE(engine.IsReadyForDataSet(poseFor(view), kWidth, kHeight));
        EXPECT_FALSE(engine.AddDataSet(frameOf(view, targetPoints(false), 0.3, random)->list));
    }
    EXPECT_TRUE(log.listener.containing("Auto Calib Thread Started.").empty());
}

TEST_F(AutoCalibEngineTest, TheNamedThreadIsJoinedOnStopRestartAndDestruction) {
    {
        zecAutoCalibEngine engine;
        ASSERT_TRUE(engine.Start(keysFor(zesAutoCalibrationKeys::STANDARD, 10), cameraWithFocal(300.0)));
        EXPECT_TRUE(calibThreadRegistered());
        EXPECT_FALSE(engine.SetNumberOfDataSets(12)) << "the arrays stay while the thread runs";
        ASSERT_TRUE(
            test::waitUntil([&] { return !log.listener.containing("Auto Calib Thread Started.").empty(); }, kDeadline));
        EXPECT_EQ(1u, log.listener.containing(::ZE::ZE_LOG_WARNING, "Auto Calib Thread Started.\n").size());

        ASSERT_TRUE(engine.Start(keysFor(zesAutoCalibrationKeys::STANDARD, 10), cameraWithFocal(300.0)));
        EXPECT_EQ(1u, log.listener.containing(::ZE::ZE_LOG_INFO, "Auto Calib Thread Stopped.\n").size());
        engine.Stop();
        EXPECT_EQ(zecAutoCalibEngine::THREAD_STOPPED, engine.GetThreadState());
        EXPECT_FALSE(calibThreadRegistered());
        EXPECT_EQ(2u, log.listener.containing(::ZE::ZE_LOG_INFO, "Auto Calib Thread Stopped.").size());
        engine.Stop();
        EXPECT_EQ(2u, log.listener.containing("Auto Calib Thread Stopped.").size()) << "no thread, nothing logged";
        EXPECT_TRUE(engine.SetNumberOfDataSets(12));
        EXPECT_EQ(12, engine.GetNumberOfDataSets());
    }
    {
        // Destroyed with a data set in the thread's hands.
        zecAutoCalibEngine engine;
        ASSERT_TRUE(engine.Start(keysFor(zesAutoCalibrationKeys::STANDARD, 10), cameraWithFocal(300.0)));
        const ViewAngles view{0.2, 0.1, 0.0};
        auto frame = frameOf(view, targetPoints(false), 0.3, random);
        ASSERT_TRUE(engine.IsReadyForDataSet(poseFor(view), kWidth, kHeight));
        ASSERT_TRUE(engine.AddDataSet(frame->list));
    }
    EXPECT_FALSE(calibThreadRegistered());
    EXPECT_EQ(3u, log.listener.containing(::ZE::ZE_LOG_WARNING, "Auto Calib Thread Started.").size());
    EXPECT_EQ(3u, log.listener.containing(::ZE::ZE_LOG_INFO, "Auto Calib Thread Stopped.").size());
}

}  // namespace
}  // namespace ZE
