// The tracker's input side end to end: a lossless PNG sequence played by the
// file capture through the video input module and the pre-processing graph,
// against cv2 (tests/tools/tracker_frames_reference.py); and the wait of the
// video input on a capture of the host, fed frame by frame by the test or
// streamed by a thread of it.

#include <gtest/gtest.h>
#include "support/zeTestPaths.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "Coeur/Error/zeFatalError.h"
#include "Coeur/Image/zeImage.h"
#include "Coeur/System/zeThread.h"
#include "Coeur/System/zeTimeBase.h"
#include "Coeur/Video/zeVideoCapture.h"
#include "Coeur/Video/zeVideoCaptureConfig.h"
#include "Coeur/Video/zeVideoDeviceService.h"
#include "Coeur/Video/zeVideoManager.h"
#include "Coeur/Video/zeVideoService.h"
#include "Tracker/DOZ/Common/zeCaptureCycleMeter.h"
#include "Tracker/DOZ/Config/zeCameraParameters.h"
#include "Tracker/DOZ/Config/zeTrackerConfigTest.h"
#include "Tracker/Input/VideoProcessing/zeDOZ_GraphInputManager.h"
#include "Tracker/Input/VideoProcessing/zeDOZ_VideoCapture.h"

namespace ZE {
namespace {

// Frames in the PNG sequence. The tests count on it: number 3 is the last one, and the next step
// is the end of the file.
constexpr int kFrames = 4;

// The pixels depend on the seed alone. Tests call it with 77 again to get the content of frame 0
// for their extra reference cases.
cv::Mat syntheticFrame(uint64_t seed) {
    cv::Mat frame(480, 640, CV_8UC3);
    cv::RNG random(seed);
    random.fill(frame, cv::RNG::UNIFORM, 0, 256);
    // Smooth structure under the noise, so that resampling has something to follow.
    for (int y = 0; y < frame.rows; ++y)
        for (int x = 0; x < frame.cols * 3; ++x) {
            uint8_t& value = frame.ptr<uint8_t>(y)[x];
            // At most 63 + 191 = 254, so the sum does not wrap around within the byte.
            value = static_cast<uint8_t>(value / 4 + (x / 3 + 2 * y) % 192);
        }
    return frame;
}

// A single write needs the rows to lie without gaps, as they do in a Mat allocated whole like
// those of syntheticFrame. A cut-out of a larger image would have to be written row by row.
void writeRaw(const std::string& path, const cv::Mat& image) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data),
              static_cast<std::streamsize>(image.total() * image.elemSize()));
}

// Gives an empty image if the file does not have exactly one byte per pixel of the size. The clone
// is needed because the string holding the bytes ends with the function.
cv::Mat readRaw(const std::string& path, cv::Size size) {
    const std::string bytes = test::readWholeFile(path);
    if (bytes.size() != static_cast<size_t>(size.area())) return cv::Mat();
    return cv::Mat(size, CV_8UC1, const_cast<char*>(bytes.data())).clone();
}

class InputManagerTest : public test::TrackerConfigTest {
protected:
    void SetUp() override {
        test::TrackerConfigTest::SetUp();
        initTimeBase(0.001, 0.02);
        // The service has to be registered before useSequence opens a capture through it.
        registerVideoService(&m_service);
        AddCaptureCycleMeterReference();
    }
    void TearDown() override {
        // The captures go first, while the service is still registered and alive. The tests rely
        // on this for closing whatever useSequence has opened.
        releaseAllVideoCaptures();
        unregisterVideoService(&m_service);
        ReleaseCaptureCycleMeterReference();
        // Undoes the mode set by useSequence, which would otherwise carry over into the next test
        // of the process.
        setTrackerHostMode(0);
        resetTimeBase();
        test::TrackerConfigTest::TearDown();
    }

    // The frames as raw BGR bytes for the reference and as PNG files for the
    // capture; the reference's results for the stages (and the extra cases).
    void makeSequence(const std::string& stages, const std::string& extraCases = std::string()) {
        std::ofstream list(dir.file("cases.txt"));
        for (int i = 0; i < kFrames; ++i) {
            // Frame i has the seed 77 + i and the case name "frame" + i, under which expected()
            // finds its results.
            m_frames.push_back(syntheticFrame(77 + i));
            const std::string name = "frame" + std::to_string(i);
            writeRaw(dir.file("input_" + name + ".bin"), m_frames.back());
            char png[32];
            // The name has to fit the pattern that useSequence gives the capture: i = 2 becomes
            // seq_0002.png.
            std::snprintf(png, sizeof png, "seq_%04d.png", i);
            // PNG is lossless, so the capture decodes the same pixels that the reference reads
            // from the raw file.
            ASSERT_TRUE(saveImage(m_frames.back(), dir.wfile(png), -1));
            list << name << " 640 480 3 " << stages << '\n';
        }
        // Whole lines, each with its own line end. The input files they name must exist before
        // this function is called, since the reference runs a few lines below.
        list << extraCases;
        // The other process reads the list, so it has to be flushed to disk first.
        list.close();
        const test::CommandResult run = test::runCommand("/usr/bin/python3 " + ::ZE::test::toolsDir() +
                                                         "/tracker_frames_reference.py " + dir.path());
        ASSERT_EQ(0, run.exitCode) << run.output;
    }

    // The context reads the sequence through a file capture that the tracker
    // owns, read frame by frame. inverted as in the capture configuration: 1
    // upright, 0 upside down.
    void useSequence(zecTrackingContext& context, int inverted, int interlaced) {
        // Mode 1 goes with a capture owned by the tracker, for which IsSharedCapture() is false;
        // SharedCaptureTest uses mode 2 for the other kind.
        setTrackerHostMode(1);
        zecVideoCaptureConfig config;
        config.file = dir.wfile("seq_%04d.png");
        config.deviceNumber = -1;
        config.delay = 0;
        config.frameBuffers = 2 * kFrames;
        config.pixelFormat = pixelFormatFromName("BGR24");
        config.inverted = inverted;
        config.interlaced = interlaced;
        // The index in the context is how Init finds the capture, so the context has to be filled
        // before it is passed on.
        context.captureIndex = openVideoCapture(&config);
        ASSERT_GE(context.captureIndex, 0);
    }

    // The manager on the upright sequence with the high-quality branch; the
    // reference holds grey, rescale and upside-down flip of each frame.
    void initWithHighQuality(zecDOZ_GraphInputManager& manager) {
        // An ASSERT that fails in a helper returns from that helper alone. The wrapper makes this
        // function return too, instead of going on without files.
        ASSERT_NO_FATAL_FAILURE(makeSequence("gray:BGR2GRAY resize:320,240 flip:0"));
        zecTrackingContext context;
        ASSERT_NO_FATAL_FAILURE(useSequence(context, 0, 0));
        // The high-quality branch is off unless this is set: without it GetHighQualityFrame()
        // gives null, as the first test expects.
        context.GetRenderingConfig()->HighQuality = true;
        manager.Init(context);
    }

    // The reference's result of one stage of a case, grey.
    cv::Mat reference(const std::string& name, int stage, cv::Size size = cv::Size(320, 240)) const {
        // The size has to be that of the stage. A full-size result read with the default 320 x 240
        // does not match in length and comes back empty.
        return readRaw(dir.file("expected_" + name + "_" + std::to_string(stage) + ".bin"), size);
    }
    cv::Mat expected(int frame, int stage) const { return reference("frame" + std::to_string(frame), stage); }

    // A camera of 640 x 480 with that principal point and those focal lengths.
    static void setIntrinsics(zesCameraBaseParameters& camera, double px, double py, double fx, double fy) {
        camera.width = 640;
        camera.height = 480;
        camera.px = px;
        camera.py = py;
        camera.fx = fx;
        camera.fy = fy;
    }
    static void setCamera(double a1, double a2 = 0.0, double p1 = 0.0, double p2 = 0.0) {
        // Writes straight into the loaded configuration, so it has to be called before the
        // manager's Init to take effect.
        zesCameraBaseParameters& camera =
            dynamic_cast<zecCameraBaseConfig*>(configManager()->findSection("CAMERABASE"))->parameters();
        // The principal point lies off the centre (320, 240), so an undistortion that simply took
        // the centre would differ from the reference.
        setIntrinsics(camera, 322.0, 236.0, 560.0, 560.0);
        camera.a1 = a1;
        camera.a2 = a2;
        camera.p1 = p1;
        camera.p2 = p2;
    }

    zecVideoDeviceService m_service{"/nonexistent"};
    // Filled by makeSequence; the index is the frame number.
    std::vector<cv::Mat> m_frames;
};

TEST_F(InputManagerTest, AFileSequenceComesOutGreyRescaledFlippedAndUndistortedAsTheReference) {
    // Four stages per frame, numbered from 0: grey, rescale, flip, undistortion. The finished
    // frame is therefore stage 3, and the numbers of the last step repeat setCamera.
    makeSequence("gray:BGR2GRAY resize:320,240 flip:0 undistort:640,480,560,560,322,236,-0.2,0,0,0,640,480,0");
    setCamera(-0.2);
    zecTrackingContext context;
    ASSERT_NO_FATAL_FAILURE(useSequence(context, 0, 0));
    context.GetPreProcessingConfig()->Undistort = true;
    // Without looping the capture has an end to reach, which the last part of the test needs.
    context.GetPreProcessingConfig()->VideoLoop = false;

    zecDOZ_GraphInputManager manager;
    manager.Init(context);
    EXPECT_FALSE(manager.GetCaptureModule()->IsSharedCapture());
    EXPECT_EQ(0, manager.GetFlipCode());
    EXPECT_TRUE(manager.IsUndistortionEnabled());
    EXPECT_EQ(640, manager.GetCaptureWidth());
    // The capture delivers 640 columns and the tracker works on 320, which is also the size of the
    // reference's rescale.
    EXPECT_EQ(320, manager.GetProcessingWidth());
    EXPECT_EQ(nullptr, manager.GetHighQualityFrame());

    zesImage copy;
    // CopyFrameTo does not resize or allocate, so the target needs the processing size and a grey
    // image from the start.
    copy.createGray(320, 240);
    for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE(i);
        // Taken before the run, so that together with the tick read afterwards it encloses the
        // moment of capture.
        const int64_t before = currentTick();
        manager.Run(nullptr);
        const zesImage* frame = manager.GetFrameToProcess();
        ASSERT_NE(nullptr, frame);
        EXPECT_EQ(i, manager.GetCaptureModule()->GetFrame()->frameNumber);
        // The capture's stamp, taken during this run, reaches the processed frame.
        EXPECT_EQ(manager.GetFrameTime(), frame->time);
        EXPECT_GE(frame->time, before);
        EXPECT_LE(frame->time, currentTick());
        const cv::Mat reference = expected(i, 3);
        ASSERT_FALSE(reference.empty());
        EXPECT_LE(cv::norm(reference, frame->image, cv::NORM_INF), 1.0);
        manager.CopyFrameTo(copy);
        // Exact equality here, as this is a copy of the same frame; the tolerance of one level
        // above is for the reference's rounding.
        EXPECT_EQ(0.0, cv::norm(copy.image, frame->image, cv::NORM_INF));
    }
    // The end of a file that does not loop: no frame, no time.
    manager.Run(nullptr);
    EXPECT_EQ(nullptr, manager.GetCaptureModule()->GetFrame());
    EXPECT_EQ(-1, manager.GetFrameTime());
}

TEST_F(InputManagerTest, SteppingAndLoopingMoveThroughTheFileAndTheHighQualityBranchKeepsColour) {
    zecDOZ_GraphInputManager manager;
    ASSERT_NO_FATAL_FAILURE(initWithHighQuality(manager));
    zecDOZ_VideoCapture& capture = *manager.GetCaptureModule();

    // Three frames on from before the first: the third frame, then stopped.
    capture.StepFrames(3);
    // The position before the first frame counts as -1, so three steps end at -1 + 3 = 2.
    EXPECT_EQ(2, capture.GetFrame()->frameNumber);
    EXPECT_TRUE(capture.IsAborted());
    manager.Run(nullptr);  // stopped: the holder of the last pass stays
    EXPECT_EQ(2, capture.GetFrame()->frameNumber);
    // Stepping leaves the capture aborted, and Run does not move on until it is resumed.
    capture.ResumeCapture();
    manager.Run(nullptr);
    EXPECT_EQ(3, capture.GetFrame()->frameNumber);
    // The end of the file: the first frame again.
    manager.Run(nullptr);
    EXPECT_EQ(0, capture.GetFrame()->frameNumber);
    // Stage 2 is the upside-down flip: after the jump back to the start the processed frame has to
    // be frame 0 again, not a leftover of frame 3.
    EXPECT_LE(cv::norm(expected(0, 2), manager.GetFrameToProcess()->image, cv::NORM_INF), 1.0);
    ASSERT_NE(nullptr, manager.GetHighQualityFrame());
    cv::Mat upsideDown;
    cv::flip(m_frames[0], upsideDown, 0);
    // This branch flips but neither rescales nor converts, so the full-size colour frame has to
    // match exactly.
    EXPECT_EQ(0.0, cv::norm(upsideDown, manager.GetHighQualityFrame()->image, cv::NORM_INF));
}

TEST_F(InputManagerTest, EachFieldOfAnInterlacedFileGivesItsOwnRows) {
    // Same seed as frame 0, so the extra case holds the other field of the very frame that the
    // sequence starts with. It is written before makeSequence, which starts the reference.
    writeRaw(dir.file("input_even.bin"), syntheticFrame(77));
    makeSequence("field:odd gray:BGR2GRAY resize:320,240", "even 640 480 3 field:even gray:BGR2GRAY resize:320,240\n");
    zecTrackingContext context;
    // Upright and interlaced: no flip is involved, and each frame of the file is delivered in two
    // passes. A field has 240 of the 480 rows, so the rescale to 320 x 240 halves the width alone.
    ASSERT_NO_FATAL_FAILURE(useSequence(context, 1, 1));
    zecDOZ_GraphInputManager manager;
    manager.Init(context);

    // Positions 0 and 1 are the two fields of frame 0: first its odd rows, then its even ones.
    manager.Run(nullptr);
    ASSERT_NE(nullptr, manager.GetFrameToProcess());
    EXPECT_EQ(1, manager.GetCaptureModule()->GetFrame()->fieldKind);
    EXPECT_LE(cv::norm(expected(0, 1), manager.GetFrameToProcess()->image, cv::NORM_INF), 1.0);
    manager.Run(nullptr);
    EXPECT_EQ(2, manager.GetCaptureModule()->GetFrame()->fieldKind);
    const cv::Mat even = reference("even", 1);
    // An empty reference would mean that its file is missing or has the wrong length, which must
    // not be mistaken for a bad picture.
    ASSERT_FALSE(even.empty());
    EXPECT_LE(cv::norm(even, manager.GetFrameToProcess()->image, cv::NORM_INF), 1.0);
}

// Every byte of the image is that value.
bool filledWith(const cv::Mat& image, uint8_t value) { return cv::countNonZero(image.reshape(1) != value) == 0; }

TEST_F(InputManagerTest, CopiesFillTheCallersImagesInPlaceAndRefuseImagesOfAnotherSizeOrType) {
    zecDOZ_GraphInputManager manager;
    ASSERT_NO_FATAL_FAILURE(initWithHighQuality(manager));

    const auto upsideDown = [&](int i) {
        cv::Mat flipped;
        cv::flip(m_frames[i], flipped, 0);
        return flipped;
    };
    using Copy = bool (zecDOZ_GraphInputManager::*)(zesImage&) const;
    // The three copy methods share a signature, so a pointer to the method lets them go through
    // the same checks.
    struct Case {
        const char* name;
        Copy copy;
        cv::Mat truth[2];  // what the first two frames come out as
        // One level for the frame that went through conversion and resampling, none for the two
        // that merely keep or flip the captured bytes.
        double tolerance;
    } cases[] = {
        {"frame to process", &zecDOZ_GraphInputManager::CopyFrameTo, {expected(0, 2), expected(1, 2)}, 1.0},
        {"capture frame", &zecDOZ_GraphInputManager::CopyCaptureFrameTo, {m_frames[0], m_frames[1]}, 0.0},
        {"high-quality frame", &zecDOZ_GraphInputManager::CopyHighQualityFrameTo, {upsideDown(0), upsideDown(1)}, 0.0},
    };
    std::vector<zesImage> copies(std::size(cases));
    std::vector<const uint8_t*> pixels;
    for (size_t c = 0; c < std::size(cases); ++c) {
        const cv::Mat& truth = cases[c].truth[0];
        ASSERT_FALSE(truth.empty()) << cases[c].name;
        // Size and channel count are taken from the truth, so each target is of the kind its
        // method accepts: 320 x 240 grey for the first, 640 x 480 with three channels for the
        // others.
        copies[c].createWithDepth(truth.cols, truth.rows, CV_8U, truth.channels());
        // Recorded before the first copy, to tell later whether a method filled these pixels or
        // put others in their place.
        pixels.push_back(copies[c].image.data);
    }

    std::unique_ptr<zesImage> firstClone;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        manager.Run(nullptr);
        for (size_t c = 0; c < std::size(cases); ++c) {
            SCOPED_TRACE(cases[c].name);
            ASSERT_TRUE((manager.*cases[c].copy)(copies[c]));
            // Written where the caller's pixels were, with the frame's stamp.
            EXPECT_EQ(pixels[c], copies[c].image.data);
            EXPECT_EQ(manager.GetFrameTime(), copies[c].time);
            EXPECT_LE(cv::norm(cases[c].truth[i], copies[c].image, cv::NORM_INF), cases[c].tolerance);
        }
        // The grey conversion's own image: the whole frame in grey.
        ASSERT_NE(nullptr, manager.GetGrayImage());
        EXPECT_LE(cv::norm(reference("frame" + std::to_string(i), 0, {640, 480}), manager.GetGrayImage()->image,
                           cv::NORM_INF),
                  1.0);
        // A clone is the caller's: equal to the capture frame, on pixels of its own.
        std::unique_ptr<zesImage> clone = manager.CloneCaptureImage();
        ASSERT_NE(nullptr, clone);
        EXPECT_NE(manager.GetCaptureModule()->GetFrame()->image.data, clone->image.data);
        EXPECT_EQ(CV_8UC3, clone->image.type());
        EXPECT_EQ(0.0, cv::norm(m_frames[i], clone->image, cv::NORM_INF));
        // Kept beyond the second run on purpose: a clone that shared the capture's pixels could
        // change when the next frame arrives.
        if (i == 0) firstClone = std::move(clone);
    }
    // The clone of the first frame outlives the capture's move to the next one.
    EXPECT_EQ(0.0, cv::norm(m_frames[0], firstClone->image, cv::NORM_INF));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Mat& truth = c.truth[0];
        // One image for each reason to refuse: 40 rows too few (320 x 200 for the processed
        // frame), one channel in place of three or the reverse, and no pixels at all.
        zesImage shorter, otherType, noPixels;
        shorter.createWithDepth(truth.cols, truth.rows - 40, CV_8U, truth.channels());
        otherType.createWithDepth(truth.cols, truth.rows, CV_8U, truth.channels() == 1 ? 3 : 1);
        // A known filling, so that a partial write before the refusal would show.
        shorter.image.setTo(cv::Scalar::all(0x5a));
        otherType.image.setTo(cv::Scalar::all(0x5a));
        noPixels.initEmpty();
        // Cleared for each method, so the count of three below covers just its own three refusals.
        log.clear();
        EXPECT_FALSE((manager.*c.copy)(shorter));
        EXPECT_FALSE((manager.*c.copy)(otherType));
        EXPECT_FALSE((manager.*c.copy)(noPixels));
        EXPECT_EQ(3u, logged("cannot be copied into an image"));
        EXPECT_TRUE(filledWith(shorter.image, 0x5a));
        EXPECT_TRUE(filledWith(otherType.image, 0x5a));
        // The method must not allocate for the caller: an image without pixels is refused and
        // stays empty.
        EXPECT_TRUE(noPixels.image.empty());
    }
}

TEST_F(InputManagerTest, TheUndistortedCopyIsTheGreyFrameAtFullHeightUndistortedForTheGivenCameraThenFlipped) {
    // The module's coefficients with the caller's camera, not the configured one.
    const std::string undistortion = "undistort:640,480,600,590,310,250,-0.2,0.05,0.001,-0.002,640,480,0";
    struct Case {
        const char* name;
        // The lowest bit works the other way round than in the flip module's Init: 0 here flips
        // upside down and 1 is upright. Then 2 gives both flips (code -1) and 3 the mirror alone
        // (code 1), as the stages below spell out.
        int inverted;  // of the capture configuration
        int interlaced;
        bool undistort;
        std::string stages;
        // Counted without the field step, which has no result: for field_mirrored_undistorted grey
        // is 0, rescale 1, undistortion 2 and flip 3.
        int lastStage;  // the reference's stage to compare with
    } cases[] = {
        {"whole_upsidedown_undistorted", 0, 0, true, "gray:BGR2GRAY " + undistortion + " flip:0", 2},
        {"whole_upright", 1, 0, false, "gray:BGR2GRAY", 0},
        {"field_mirrored_undistorted", 3, 1, true, "field:odd gray:BGR2GRAY resize:640,480 " + undistortion + " flip:1",
         3},
        {"field_bothflips", 2, 1, false, "field:odd gray:BGR2GRAY resize:640,480 flip:-1", 2},
    };
    std::string lines;
    for (const Case& c : cases) {
        // Each case reads the pixels of frame 0, since a newly opened capture starts there.
        writeRaw(dir.file(std::string("input_") + c.name + ".bin"), syntheticFrame(77));
        lines += std::string(c.name) + " 640 480 3 " + c.stages + "\n";
    }
    makeSequence("gray:BGR2GRAY", lines);
    // The coefficients are the ones in the reference's step, while the configured principal point
    // and focal lengths, 322, 236 and 560, are not. A result made with the configured camera would
    // therefore miss the reference.
    setCamera(-0.2, 0.05, 0.001, -0.002);
    zesCameraBaseParameters given;
    // Only size, principal point and focal lengths are filled in; the coefficients are expected
    // from the module. The two focal lengths differ, so swapping them would show.
    setIntrinsics(given, 310.0, 250.0, 600.0, 590.0);
    const zesScaledCameraParameters camera(given);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Capture settings differ from case to case, so each gets its own context, capture and
        // manager. The captures stay open until TearDown.
        zecTrackingContext context;
        ASSERT_NO_FATAL_FAILURE(useSequence(context, c.inverted, c.interlaced));
        context.GetPreProcessingConfig()->Undistort = c.undistort;
        zecDOZ_GraphInputManager manager;
        manager.Init(context);
        manager.Run(nullptr);
        // Confirms that the new capture did begin at frame 0, the frame all the references were
        // made from.
        ASSERT_EQ(0, manager.GetCaptureModule()->GetFrame()->frameNumber);
        const std::unique_ptr<zesImage> copy = manager.GetUndistortedFrameCopy(camera);
        ASSERT_NE(nullptr, copy);
        EXPECT_EQ(manager.GetFrameTime(), copy->time);
        // Full capture size rather than the processing size. For the interlaced cases the 240 rows
        // of the field have been stretched back to 480 before the undistortion.
        const cv::Mat truth = reference(c.name, c.lastStage, {640, 480});
        ASSERT_FALSE(truth.empty());
        ASSERT_EQ(CV_8UC1, copy->image.type());
        EXPECT_LE(cv::norm(truth, copy->image, cv::NORM_INF), 1.0);
    }
}

TEST_F(InputManagerTest, ANewUndistortionCameraRebuildsTheMapsAndSwitchingOffKeepsThem) {
    // The undistortion step is given for 320 x 240, so the camera passed in below is in processing
    // pixels. Stage 2 is the frame without undistortion and stage 3 the one with it.
    makeSequence(
        "gray:BGR2GRAY resize:320,240 flip:0 "
        "undistort:320,240,300,290,165,118,-0.25,0.08,0.002,-0.001,320,240,0");
    // Four different values, none equal to those set later, so a mixed-up index or a missed update
    // is noticed.
    setCamera(-0.2, 0.01, 0.003, 0.004);
    zecTrackingContext context;
    ASSERT_NO_FATAL_FAILURE(useSequence(context, 0, 0));
    zecDOZ_GraphInputManager manager;
    manager.Init(context);
    EXPECT_FALSE(manager.IsUndistortionEnabled());
    const float configured[] = {-0.2f, 0.01f, 0.003f, 0.004f};
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(configured[i], manager.GetDistortionCoefficient(i)) << i;
    // Valid indices are 0 to 3; just below and just above the range the answer is -1.
    EXPECT_EQ(-1.0f, manager.GetDistortionCoefficient(-1));
    EXPECT_EQ(-1.0f, manager.GetDistortionCoefficient(4));

    zesCameraIntrinsics intrinsics;
    intrinsics.cx = 165.0;
    intrinsics.cy = 118.0;
    intrinsics.fx = 300.0;
    intrinsics.fy = 290.0;
    const double coefficients[4] = {-0.25, 0.08, 0.002, -0.001};
    manager.SetUndistortionCamera(true, intrinsics, coefficients);
    EXPECT_TRUE(manager.IsUndistortionEnabled());
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(float(coefficients[i]), manager.GetDistortionCoefficient(i)) << i;
    manager.Run(nullptr);
    EXPECT_LE(cv::norm(expected(0, 3), manager.GetFrameToProcess()->image, cv::NORM_INF), 1.0);

    // Off: frames pass unchanged, and the camera given with it is not taken.
    zesCameraIntrinsics other = intrinsics;
    // A focal length of 900 and zero coefficients would alter the picture visibly, so any trace of
    // this camera would be caught after switching on again.
    other.fx = 900.0;
    const double zeros[4] = {0.0, 0.0, 0.0, 0.0};
    manager.SetUndistortionCamera(false, other, zeros);
    EXPECT_FALSE(manager.IsUndistortionEnabled());
    EXPECT_FLOAT_EQ(-0.25f, manager.GetDistortionCoefficient(0));
    manager.Run(nullptr);
    // Stage 2, the flipped frame: with the undistortion off nothing changes it any further.
    EXPECT_LE(cv::norm(expected(1, 2), manager.GetFrameToProcess()->image, cv::NORM_INF), 1.0);
    manager.SetUndistortion(true);
    manager.Run(nullptr);
    // Nothing but the switch was turned on, so the match shows that the camera with focal lengths
    // 300 and 290 was kept while it was off.
    EXPECT_LE(cv::norm(expected(2, 3), manager.GetFrameToProcess()->image, cv::NORM_INF), 1.0);
}

TEST_F(InputManagerTest, BeforeItsFirstConfigurationTheManagerHasNothingToGive) {
    zecDOZ_GraphInputManager manager;
    zesImage image;
    // The size a configured manager would accept, so the refusals below cannot come from the
    // image.
    image.createGray(320, 240);
    EXPECT_FALSE(manager.CopyFrameTo(image));
    EXPECT_FALSE(manager.CopyCaptureFrameTo(image));
    EXPECT_FALSE(manager.CopyHighQualityFrameTo(image));
    EXPECT_EQ(nullptr, manager.CloneCaptureImage());
    EXPECT_EQ(nullptr, manager.GetGrayImage());
    EXPECT_EQ(nullptr, manager.GetUndistortedFrameCopy(zesScaledCameraParameters()));
    EXPECT_EQ(-1.0f, manager.GetDistortionCoefficient(0));
    const double coefficients[4] = {0.1, 0.0, 0.0, 0.0};
    // Without Init there is nothing to hold the camera: the call is ignored, and undistortion
    // stays off although true was passed.
    manager.SetUndistortionCamera(true, zesCameraIntrinsics(), coefficients);
    EXPECT_FALSE(manager.IsUndistortionEnabled());
    // A missing frame is refused silently. The message is reserved for an image that does not fit.
    EXPECT_EQ(0u, logged("cannot be copied"));
}

TEST_F(InputManagerTest, ACaptureIndexWithoutCaptureIsAFatalError) {
    zecTrackingContext context;
    // No capture has been opened, so no index is valid. Init has to raise the error instead of
    // waiting for frames that cannot come.
    context.captureIndex = 5;
    zecDOZ_GraphInputManager manager;
    EXPECT_THROW(manager.Init(context), zesFatalErrorRaised);
}

// ---- the wait on the host's capture ----

// A capture of the host whose newest frame the test scripts: each poll takes the
// next holder of the script, the last one staying.
class ScriptedCapture : public zecVideoCapture {
public:
    // Static because the service creates the capture and the tests hold no pointer to it. The
    // deque has no lock, so it is changed just between calls of Process, never during one; the two
    // values another thread may need are atomic.
    static std::deque<zesImage*> script;
    static std::atomic<bool> paused;
    static std::atomic<int> polls;

    zesImage* getCurrentFrame() override {
        ++polls;
        zesImage* frame = script.empty() ? nullptr : script.front();
        // The last holder is kept, so further polls see the same frame again, as with a capture
        // that has nothing newer. An empty script gives null. The holders belong to the test and
        // must outlive the polls.
        if (script.size() > 1) script.pop_front();
        return frame;
    }
    bool isPaused() override { return paused.load(); }
};
std::deque<zesImage*> ScriptedCapture::script;
std::atomic<bool> ScriptedCapture::paused{false};
std::atomic<int> ScriptedCapture::polls{0};

class ScriptedService : public zecVideoService {
public:
    // Name and number are repeated in the configuration in SharedCaptureTest::SetUp, which is how
    // the capture is found.
    ScriptedService() : zecVideoService("Scripted", "1", 9) {}
    zecVideoCapture* createCapture() override { return new ScriptedCapture; }
    bool supportsCapture() const override { return true; }
};

// A capture of the host that a thread of the test streams.
class StreamedCapture : public zecVideoCapture {
public:
    void deliver(const std::vector<uint8_t>& pixels) {
        // Size and format come from the capture's configuration, so the vector has to hold a full
        // frame: 64 * 48 = 3072 bytes for the GRAY8 capture below.
        deliverSample(config().width, config().height, config().pixelFormat, pixels.data());
    }
};

class StreamedService : public zecVideoService {
public:
    StreamedService() : zecVideoService("Streamed", "1", 8) {}
    zecVideoCapture* createCapture() override { return new StreamedCapture; }
    bool supportsCapture() const override { return true; }
};

struct Holder {
    zesImage image;
    Holder(int64_t number, int32_t fieldKind) {
        // The pixels do not matter to the waiting logic, which goes by number and field kind, so a
        // tiny image is enough.
        image.createGray(8, 8);
        image.frameNumber = number;
        image.fieldKind = fieldKind;
    }
};

class SharedCaptureTest : public test::TrackerConfigTest {
protected:
    void SetUp() override {
        test::TrackerConfigTest::SetUp();
        initTimeBase(0.001, 0.02);
        registerVideoService(&m_service);
        // The script, the pause and the poll count are static and survive a test, so each test
        // starts by clearing them.
        ScriptedCapture::script.clear();
        ScriptedCapture::paused = false;
        ScriptedCapture::polls = 0;
        // Mode 2 makes the capture one of the host, which the input reads but does not drive.
        setTrackerHostMode(2);
        zecVideoCaptureConfig config;
        config.driverKind = 9;
        config.serviceName = "Scripted";
        m_context.captureIndex = openVideoCapture(&config);
        ASSERT_GE(m_context.captureIndex, 0);
    }
    void TearDown() override {
        // The module refers to the capture, so it has to go before the captures are released.
        m_module.reset();
        releaseAllVideoCaptures();
        unregisterVideoService(&m_service);
        setTrackerHostMode(0);
        resetTimeBase();
        test::TrackerConfigTest::TearDown();
    }
    zecDOZ_VideoCapture& module(int frameSkip) {
        // Set before Init, which receives the context. Calling module() again replaces the
        // previous one, so a test can go through several settings.
        m_context.GetPreProcessingConfig()->FrameSkip = frameSkip;
        m_module = std::make_unique<zecDOZ_VideoCapture>();
        m_module->Init(m_context);
        return *m_module;
    }
    // Number and repeat flag of the frame one Process delivers; -2 for none.
    std::pair<int64_t, bool> next() {
        m_module->Process();
        const zesImage* frame = m_module->GetFrame();
        // Output 1 holds the address of a pointer to the flag, hence the cast and the second
        // dereference. The flag is read even when there is no frame.
        const bool* repeat = *static_cast<bool* const*>(m_module->Output(1).value);
        // -2 is no number used by a holder here; -1 would be mistaken for the empty holder of the
        // pause test.
        return {frame ? frame->frameNumber : -2, *repeat};
    }

    ScriptedService m_service;
    zecTrackingContext m_context;
    std::unique_ptr<zecDOZ_VideoCapture> m_module;
};

TEST_F(SharedCaptureTest, WholeFramesAreDeliveredOnceAndFieldsOnceMoreUnlessSkipped) {
    struct Case {
        const char* name;
        int fieldKind;
        int frameSkip;
        std::vector<std::pair<int64_t, bool>> delivered;  // for the script 7, 7, 7, 8
    } cases[] = {
        {"whole frames", 3, 0, {{7, false}, {8, false}}},
        {"fields", 1, 0, {{7, false}, {7, true}, {8, false}}},
        {"fields, repeats skipped (5 counts as 1)", 2, 5, {{7, false}, {8, false}}},
    };
    // With whole frames the repeated sevens are polled past until the eight arrives. With fields
    // the second delivery is seven again, marked as a repeat and so meant for its other field; a
    // frame skip drops that delivery.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Holder seven(7, c.fieldKind), eight(8, c.fieldKind);
        ScriptedCapture::script = {&seven.image, &seven.image, &seven.image, &seven.image, &eight.image};
        zecDOZ_VideoCapture& capture = module(c.frameSkip);
        EXPECT_TRUE(capture.IsSharedCapture());
        for (const auto& expected : c.delivered) EXPECT_EQ(expected, next());
        EXPECT_EQ(8, capture.GetLastFrameNumber());
    }
}

TEST_F(SharedCaptureTest, APauseOrAnAbortEndsTheWaitWithoutAFrame) {
    Holder seven(7, 3), empty(-1, 0);
    // Leaves a holder that exists but has no pixels, which the wait must treat as no frame.
    empty.image.release();
    ScriptedCapture::script = {&seven.image};
    zecDOZ_VideoCapture& capture = module(0);
    EXPECT_EQ(7, next().first);
    ScriptedCapture::paused = true;
    EXPECT_EQ(-2, next().first);
    // A pause ends the wait by the same path as an abort, so the flag is set although
    // AbortFrameWait has not been called.
    EXPECT_TRUE(capture.IsAborted());

    // A capture with nothing to give is polled (not spun on) until the abort.
    ScriptedCapture::paused = false;
    ScriptedCapture::script = {&empty.image};
    // Reset before the thread starts, so that the three polls it waits for belong to the wait that
    // follows.
    ScriptedCapture::polls = 0;
    // Process blocks this thread while there is no frame, so the abort has to come from another.
    // The limit of ten seconds keeps the test from hanging if the polls never come.
    std::thread stopper([&] {
        test::waitUntil([] { return ScriptedCapture::polls.load() >= 3; }, std::chrono::seconds(10));
        capture.AbortFrameWait();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(-2, next().first);
    stopper.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Each poll waits about a millisecond: far fewer polls than a spinning loop makes.
    EXPECT_LE(ScriptedCapture::polls.load(), 1000.0 * seconds + 10.0);
}

TEST_F(SharedCaptureTest, TheFrameTheInputDeliveredStaysWholeWhileTheCaptureStreams) {
    // The frame is dropped by the main thread's selection (then free) or, with
    // no selection, the oldest ready one of an overflowing ring.
    for (const bool selecting : {false, true}) {
        SCOPED_TRACE(selecting ? "frames selected" : "ring overflowing");
        // Local to each pass, so everything that uses it has to be taken down at the end of the
        // loop body.
        StreamedService service;
        registerVideoService(&service);
        zecVideoCaptureConfig config;
        config.serviceName = "Streamed";
        config.width = 64;
        config.height = 48;
        config.pixelFormat = pixelFormatFromName("GRAY8");
        const int index = openVideoCapture(&config);
        ASSERT_GE(index, 0);
        // The cast holds because the capture was opened under the name of StreamedService, which
        // creates nothing else.
        StreamedCapture& streamed = *static_cast<StreamedCapture*>(getVideoCapture(index));
        m_context.captureIndex = index;
        zecDOZ_VideoCapture& input = module(0);

        // Sample i is a picture of the byte value i, numbered i.
        std::atomic<bool> done{false};
        // Samples are sent without a pause, so the ring is under pressure all the time. The byte
        // wraps while the number goes on: sample 300 is filled with 300 - 256 = 44, and the check
        // below casts the number in the same way.
        std::thread streaming([&] {
            std::vector<uint8_t> pixels(64 * 48);
            for (int i = 0; !done; ++i) {
                std::fill(pixels.begin(), pixels.end(), static_cast<uint8_t>(i));
                streamed.deliver(pixels);
            }
        });
        // Started in both passes but ends at once when nothing is to be selected, so the join
        // below needs no special case.
        std::thread selection([&] {
            while (selecting && !done) {
                streamed.selectFrame(currentTick() + 100);
                std::this_thread::yield();
            }
        });
        int changed = 0;
        std::set<int64_t> seen;
        for (int n = 0; n < 100 && changed == 0; ++n) {
            input.Process();
            const zesImage* frame = input.GetFrame();
            // Leaves the loop rather than the test: returning with both threads still running
            // would end the process, as a joinable std::thread must not be destroyed. The count of
            // seen frames reports the failure later.
            if (frame == nullptr) break;
            const int64_t number = frame->frameNumber;
            const uint8_t value = static_cast<uint8_t>(number);
            // Until the next Process the frame is the tracker's, pixels and number.
            for (int pass = 0; pass < 2; ++pass) {
                // The second look comes a millisecond later, time enough for the streaming thread
                // to deliver more samples and refill the frame if it were free.
                if (pass == 1) sleepMilliseconds(1);
                if (frame->frameNumber != number || cv::countNonZero(frame->image != value) != 0) ++changed;
            }
            seen.insert(number);
        }
        // Both threads loop until this is set, so it has to come before the joins.
        done = true;
        streaming.join();
        selection.join();
        EXPECT_EQ(0, changed) << "a frame was refilled while the tracker read it";
        // A hundred different numbers: each Process has to deliver a new frame, and holding the
        // current one must not bring the stream to a halt.
        EXPECT_EQ(100u, seen.size());
        // Taken down from the reader to the source: the input, then its capture, then the service.
        // The scripted capture opened by SetUp stays for TearDown.
        m_module.reset();
        releaseVideoCapture(index);
        unregisterVideoService(&service);
    }
}

}  // namespace
}  // namespace ZE
