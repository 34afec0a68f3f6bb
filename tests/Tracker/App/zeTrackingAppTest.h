#pragma once
// What the application tests share: a synthetic planar sequence played by a
// file capture that the tracker owns, and a tracker configuration saved from a
// context holding one planar target found by detection.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Coeur/Config/zeCameraBaseConfig.h"
#include "Coeur/Image/zeImage.h"
#include "Coeur/Image/zeImageManager.h"
#include "Coeur/System/zeTimeBase.h"
#include "Coeur/Video/zeVideoCaptureConfig.h"
#include "Coeur/Video/zeVideoDeviceService.h"
#include "Coeur/Video/zeVideoManager.h"
#include "Tracker/App/TrackingApp.h"
#include "Tracker/DOZ/Config/zeTrackerConfigTest.h"
#include "Tracker/DOZ/Tracker/ObjectDetection/planarTargetFrames.h"
#include "Tracker/DOZ/Tracker/zeDOZ_ObjectTracking.h"
#include "Tracker/DOZ/Tracker/zeObjectTrackingTargets.h"
#include "Tracker/DOZ/TrackerLite/Recognition/fernsGroupScene.h"
#include "Tracker/Input/VideoProcessing/zeDOZ_VideoCapture.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace test {

// Model pixels of the picture to metres of the plane.
constexpr double kAppMetresPerPixel = kTrackedPlaneWidth / 640.0;

// The plane's pose in frame k: small turns and slides about 1300 model pixels away.
inline TargetPose appTrajectory(int k) {
    const double s = double(k);
    return {5.0 * std::sin(s / 13.0), 4.0 * std::sin(s / 17.0), 3.0 * std::sin(s / 19.0),
            40.0 * std::sin(s / 11.0), 30.0 * std::sin(s / 23.0), 1300.0 + 60.0 * std::sin(s / 29.0)};
}

inline cv::Mat appTargetPicture() {
    cv::Mat picture = discsImage(cv::Size(640, 480), 22);
    cv::RNG rng(155);
    scatterRectangles(picture, rng, 250);
    return picture;
}

// A free UDP port of the loopback address, as python's system hands it out.
inline int32_t freeUdpPort() {
    const CommandResult run = runCommand(
        "/usr/bin/python3 -c 'import socket;s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM);"
        "s.bind((\"127.0.0.1\",0));print(s.getsockname()[1])'");
    return run.exitCode == 0 ? std::atoi(run.output.c_str()) : 0;
}

// Sends the texts, one datagram each, from python on the loopback address.
inline bool sendDatagrams(int32_t port, const std::vector<std::string>& texts) {
    std::string command =
        "/usr/bin/python3 -c 'import socket,sys;s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM);"
        "[s.sendto(t.encode(),(\"127.0.0.1\",int(sys.argv[1]))) for t in sys.argv[2:]]' " +
        std::to_string(port);
    for (const std::string& text : texts) command += " " + shellQuote(text);
    return runCommand(command).exitCode == 0;
}

// The light tracker on the whole 640 x 480 frame, points kept within 1.5 pixels.
inline void setLightTracking(zecTargetConfig& target) {
    target.GetKLTEngineConfig()->ProcessingImageWidth = 640;
    target.GetKLTEngineConfig()->ProcessingImageHeight = 480;
    target.GetMinimizationConfig()->MinThresholdStep2 = 1.5;
    // Corners on three levels for the recogniser, which learnt three scales.
    target.GetFastFeaturePointConfig()->PyramidLevelNumber = 3;
    target.GetFastFeaturePointConfig()->InterestPointsMaxNumber = 400;
    zecKeyframeManagerConfig& keyframes = *target.GetKeyframeManagerConfig();
    for (int32_t k = 0; k < keyframes.GetKeyframeCount(); ++k) keyframes.GetKeyframe(k)->TrackedPointNumber = 60;
}

// A file capture of the tracker (host mode 1) playing the numbered frames at 25 a second: its index.
inline int32_t openFrameCapture(const std::wstring& pattern) {
    setTrackerHostMode(1);
    zecVideoCaptureConfig config;
    config.file = pattern;
    config.deviceNumber = -1;
    config.delay = 0;
    config.frameBuffers = 4;
    config.rate = 25.0f;
    config.pixelFormat = pixelFormatFromName("BGR24");
    config.inverted = 1;
    return openVideoCapture(&config);
}

class TrackingAppTest : public TrackerConfigTest {
protected:
    static constexpr int kFrames = 24;

    void SetUp() override {
        TrackerConfigTest::SetUp();
        initTimeBase(0.001, 0.04);
        registerVideoService(&m_service);
        zecCameraBaseConfig* camera = static_cast<zecCameraBaseConfig*>(configManager()->findSection("CAMERABASE"));
        camera->parameters() = targetFrameCamera().current;
        std::srand(5);
    }
    void TearDown() override {
        releaseAllVideoCaptures();
        unregisterVideoService(&m_service);
        setTrackerHostMode(0);
        zecTrackingContext::SetTrackerDataFolder(std::wstring());
        resetTimeBase();
        TrackerConfigTest::TearDown();
    }

    // The sequence as PNG files, seen by a camera of that focal length and
    // played by a file capture of the tracker: its index.
    int32_t openSequence(double focal = kTargetFocal) {
        if (m_picture.empty()) m_picture = appTargetPicture();
        for (int k = 0; k < kFrames; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "seq_%04d.png", k);
            cv::Mat grey = frameOf(appTrajectory(k), m_picture, uint64_t(100 + k), focal), colour;
            cv::cvtColor(grey, colour, cv::COLOR_GRAY2BGR);
            EXPECT_TRUE(saveImage(colour, dir.wfile(name), -1)) << name;
        }
        return openFrameCapture(dir.wfile("seq_%04d.png"));
    }

    // One planar target (or none) at 640 x 480, saved as the file's name with its keyframe image.
    std::wstring saveConfiguration(const std::string& file, int targets, const std::string& change = {}) {
        if (m_picture.empty()) m_picture = appTargetPicture();
        zecTrackingContext context;
        context.GetPreProcessingConfig()->ProcessingWidth = 640;
        context.GetPreProcessingConfig()->ProcessingHeight = 480;
        context.GetPreProcessingConfig()->VideoCapFile.clear();
        context.GetMultiTargetConfig()->nbMaxTargetToTrack = 1;
        const bool lite = change == "lite" || change == "lite, long training" || change == "lite, statistics";
        for (int t = 0; t < targets; ++t) {
            zecPlanarDetectorParams settings;
            settings.views_number = 200;
            settings.min_view_rate = 0.2;
            settings.sample_number_for_refining = 300;
            settings.max_keypoint_number = 150;
            settings.level_number_gausspyr = 2;
            // The light tracker's ferns: the long training learns the tilted
            // views of a made sequence; the short one does for these frames.
            if (lite) {
                FernsGroupSettings ferns;
                const bool shortTraining = change != "lite, long training";
                ferns.trainingViews = shortTraining ? 300 : 1000;
                ferns.keypoints = shortTraining ? 150 : 200;
                settings.Assign(fernsModelParams(ferns));
            }
            zecTargetConfig* target = trackedPlaneTarget(zesTargetTrackingKeys::PLANAR_AUTOINIT_TARGET,
                                                         "poster" + std::to_string(t), m_picture, settings);
            target->GetTargetTrackingConfig()->AutoInitUseQualityAnalysis = true;
            target->GetMinimizationConfig()->TrackingMethod = 3;
            target->GetAutoInitializationConfig()->UseObjectDetectionForAutoInit = true;
            target->GetInterestPointsConfig()->InterestPointsMaxNumber = 400;
            target->GetInterestPointsConfig()->Steps = 4;
            if (change == "gpu back-projection") target->GetTargetTrackingConfig()->UseGPUforBackProjection = true;
            if (lite) setLightTracking(*target);
            EXPECT_EQ(addTrackedTarget(context, target), t);
        }
        if (lite) context.GetMultiTargetConfig()->UseTrackingLite = true;
        if (change == "step") context.GetGlobalConfig()->StepByStep = true;
        if (change == "statistics" || change == "lite, statistics") {
            zesGlobalKeys& global = *context.GetGlobalConfig();
            global.GlobalPerformances = global.GlobalStatistics = global.AdvancedStatistics = true;
        }
        if (change == "receiver") {
            context.GetNetworkConfig()->settings.UseCommandReceiver = true;
            context.GetNetworkConfig()->settings.CommandReceiverPort[0] = receiverPort;
        }
        const std::wstring path = dir.wfile(file);
        EXPECT_TRUE(context.SaveConfigFile(path, true));
        return path;
    }

    // Every message logged so far, one a line.
    std::string loggedText() const {
        std::string text;
        for (const std::string& message : log.messages()) text += message + "\n";
        return text;
    }

    int32_t receiverPort = 0;  // of the command receiver that the change "receiver" enables
    cv::Mat m_picture;
    zecVideoDeviceService m_service{"/nonexistent"};
};

// A tracker without capture, fed with the sequence's frames through ProcessFrame.
class FedTrackingAppTest : public TrackingAppTest {
protected:
    void feed(int frames) {
        if (m_picture.empty()) m_picture = appTargetPicture();
        for (int i = 0; i < frames; ++i, ++m_frame) {
            const cv::Mat frame = frameOf(appTrajectory(m_frame), m_picture, uint64_t(300 + m_frame));
            ASSERT_EQ(app.ProcessFrame(frame.data, nullptr), 0);
        }
    }
    // Frames until target 0 is tracked: the lock waits for the detection thread and for
    // enough evidence (ten seconds at most).
    bool feedUntilTracked() {
        return waitUntil(
            [&] {
                feed(1);
                return app.GetObjectState(0) == zeDOZ_ObjectTracking::STATE_TRACKED;
            },
            std::chrono::seconds(10));
    }
    size_t errors(const std::string& part) const { return log.containing(ZE_LOG_ERROR, part).size(); }

    TrackingApp app;
    int m_frame = 0;
};

}  // namespace test
}  // namespace ZE
