// The planar sequence maker's frames and truth, checked against homographies
// found independently in the frames, and the stock OpenCV planar tracker run on
// a made sequence.

#include <gtest/gtest.h>
#include "support/zeTestPaths.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Tracker/zeVisionTestImages.h"
#include "bench/planarBaseline.h"
#include "bench/trackingErrors.h"
#include "support/zeTestSupport.h"

namespace {

using namespace ZE::bench;
using ZE::test::runCommand;
using ZE::test::shellQuote;

class PlanarSequence : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_folder = std::make_unique<ZE::test::ScopedTempDir>();
        const cv::Mat grey = ZE::test::blocksImage(cv::Size(480, 360), 11);
        ASSERT_TRUE(cv::imwrite(s_folder->file("grey.png"), grey));
        cv::Mat colour;
        cv::applyColorMap(grey, colour, cv::COLORMAP_JET);
        ASSERT_TRUE(cv::imwrite(s_folder->file("colour.png"), colour));
    }
    static void TearDownTestSuite() { s_folder.reset(); }

    static std::string file(const std::string& name) { return s_folder->file(name); }

    static ZE::test::CommandResult make(const std::string& picture, const std::string& outdir,
                                        const std::string& options) {
        return runCommand("/usr/bin/python3 " + shellQuote(::ZE::test::sourceDir() + "/scripts/make-planar-sequence") + " " +
                          shellQuote(file(picture)) + " " + shellQuote(file(outdir)) + " " + options + " 2>&1");
    }

    static std::vector<TrackerCsvLine> truth(const std::string& outdir) {
        std::vector<TrackerCsvLine> lines;
        std::string error;
        EXPECT_TRUE(readTrackerCsv(file(outdir + "/truth.csv"), lines, error)) << error;
        return lines;
    }

    static std::string frame(const std::string& outdir, int index) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%04d.png", index);
        return file(outdir + name);
    }

    static std::unique_ptr<ZE::test::ScopedTempDir> s_folder;
};

std::unique_ptr<ZE::test::ScopedTempDir> PlanarSequence::s_folder;

// The picture's outer corners in the frame through a SIFT homography.
std::vector<cv::Point2f> cornersFoundInFrame(const cv::Mat& picture, const cv::Mat& frame) {
    const cv::Ptr<cv::SIFT> sift = cv::SIFT::create();
    std::vector<cv::KeyPoint> pictureKeys, frameKeys;
    cv::Mat pictureDescriptors, frameDescriptors;
    sift->detectAndCompute(picture, cv::noArray(), pictureKeys, pictureDescriptors);
    sift->detectAndCompute(frame, cv::noArray(), frameKeys, frameDescriptors);
    std::vector<std::vector<cv::DMatch>> matches;
    cv::BFMatcher(cv::NORM_L2).knnMatch(pictureDescriptors, frameDescriptors, matches, 2);
    std::vector<cv::Point2f> from, to;
    for (const auto& pair : matches) {
        if (pair.size() == 2 && pair[0].distance < 0.7f * pair[1].distance) {
            from.push_back(pictureKeys[pair[0].queryIdx].pt);
            to.push_back(frameKeys[pair[0].trainIdx].pt);
        }
    }
    if (from.size() < 30) return {};
    const cv::Mat homography = cv::findHomography(from, to, cv::RANSAC, 1.0);
    if (homography.empty()) return {};
    const float w = picture.cols - 0.5f, h = picture.rows - 0.5f;
    std::vector<cv::Point2f> corners = {{-0.5f, -0.5f}, {w, -0.5f}, {w, h}, {-0.5f, h}}, found;
    cv::perspectiveTransform(corners, found, homography);
    return found;
}

TEST_F(PlanarSequence, TruthPoseProjectsOntoThePictureInTheFrames) {
    const auto made = make("colour.png", "clean", "--frames 8 --seed 5 --no-noise --no-blur --target-width 0.3 "
                                                  "--camera 600,610,322,236");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    PinholeCamera camera;
    std::string error;
    ASSERT_TRUE(parseCameraArgument(file("clean/camera.txt"), camera, error)) << error;
    EXPECT_EQ(cv::Vec4d(camera.fx, camera.fy, camera.cx, camera.cy), cv::Vec4d(600, 610, 322, 236));
    EXPECT_EQ(camera.distortion, cv::Vec4d());

    const cv::Mat picture = cv::imread(file("colour.png"), cv::IMREAD_GRAYSCALE);
    const PlanarTarget target(0.3, picture.size());
    const std::vector<TrackerCsvLine> lines = truth("clean");
    ASSERT_EQ(lines.size(), 8u);
    for (const TrackerCsvLine& line : lines) {
        SCOPED_TRACE(line.frame);
        ASSERT_TRUE(line.pose);
        EXPECT_EQ(line.state, 1);
        EXPECT_FALSE(line.milliseconds);
        const cv::Matx33d& r = line.pose->rotation;
        EXPECT_LT(cv::norm(r * r.t() - cv::Matx33d::eye()), 1e-6);
        EXPECT_NEAR(cv::determinant(r), 1.0, 1e-6);

        const std::array<cv::Point2d, 4> projected = target.project(r, line.pose->translation, camera);
        const cv::Mat colourFrame = cv::imread(frame("clean", line.frame), cv::IMREAD_UNCHANGED);
        ASSERT_EQ(colourFrame.size(), cv::Size(640, 480));
        ASSERT_EQ(colourFrame.channels(), 3);
        cv::Mat grey;
        cv::cvtColor(colourFrame, grey, cv::COLOR_BGR2GRAY);
        const std::vector<cv::Point2f> found = cornersFoundInFrame(picture, grey);
        ASSERT_EQ(found.size(), 4u);
        for (size_t c = 0; c < 4; ++c) {
            EXPECT_LT(cv::norm(projected[c] - line.pose->corners[c]), 0.01) << "corner " << c;
            EXPECT_LT(cv::norm(projected[c] - cv::Point2d(found[c])), 1.0) << "corner " << c;
        }
    }
}

TEST_F(PlanarSequence, SameSeedMakesTheSameSequence) {
    for (const char* run : {"seed9a", "seed9b"}) ASSERT_EQ(make("grey.png", run, "--frames 3 --seed 9").exitCode, 0);
    ASSERT_EQ(make("grey.png", "seed10", "--frames 3 --seed 10").exitCode, 0);
    using ZE::test::readWholeFile;
    EXPECT_EQ(readWholeFile(file("seed9a/truth.csv")), readWholeFile(file("seed9b/truth.csv")));
    EXPECT_EQ(readWholeFile(frame("seed9a", 2)), readWholeFile(frame("seed9b", 2)));
    EXPECT_NE(readWholeFile(file("seed9a/truth.csv")), readWholeFile(file("seed10/truth.csv")));
    EXPECT_EQ(cv::imread(frame("seed9a", 2), cv::IMREAD_UNCHANGED).channels(), 1);
}

TEST_F(PlanarSequence, AvoidedPoseIsNeverFrontal) {
    ASSERT_EQ(make("grey.png", "avoid", "--frames 40 --seed 2 --avoid-pose --no-blur").exitCode, 0);
    const std::vector<TrackerCsvLine> lines = truth("avoid");
    ASSERT_EQ(lines.size(), 40u);
    for (const TrackerCsvLine& line : lines) {
        EXPECT_GE(rotationErrorDegrees(line.pose->rotation, cv::Matx33d::eye()), 20.0 - 1e-6) << line.frame;
        EXPECT_EQ(line.state, 1) << line.frame;
    }
}

TEST_F(PlanarSequence, WritesAVideoInPlaceOfFrames) {
    const auto made = make("colour.png", "video", "--frames 4 --video " + shellQuote(file("video/run.mp4")));
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const auto probe = runCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                  "stream=width,height,nb_read_frames -of csv=p=0 " +
                                  shellQuote(file("video/run.mp4")));
    EXPECT_EQ(probe.output, "640,480,4\n");
    EXPECT_EQ(truth("video").size(), 4u);
    EXPECT_FALSE(std::filesystem::exists(frame("video", 0)));
}

TEST_F(PlanarSequence, RefusesBadArguments) {
    struct Bad {
        const char* picture;
        const char* options;
        const char* message;
    };
    const Bad cases[] = {
        {"missing.png", "", "cannot read the picture"},
        {"grey.png", "--leave-view 30:20", "--leave-view 30:20"},
        {"grey.png", "--leave-view 10:40 --leave-view 30:60", "overlap"},
        {"grey.png", "--frames 20 --leave-view 10:30", "--leave-view 10:30"},
        {"grey.png", "--camera 600,600,320", "--camera takes"},
        {"grey.png", "--camera 0,600,320,240", "positive focal lengths"},
        {"grey.png", "--size 640", "--size takes"},
        {"grey.png", "--frames 0", "--frames must be positive"},
        {"grey.png", "--target-width -1", "--target-width must be positive"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.options);
        const auto made = make(c.picture, "bad", c.options);
        EXPECT_NE(made.exitCode, 0);
        EXPECT_NE(made.output.find(c.message), std::string::npos) << made.output;
    }
}

TEST_F(PlanarSequence, BaselineTracksTheViewsAndGivesNoPoseOutOfView) {
    const auto made = make("grey.png", "noisy", "--frames 120 --seed 3 --leave-view 50:80");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::vector<TrackerCsvLine> expected = truth("noisy");
    ASSERT_EQ(expected.size(), 120u);
    for (const TrackerCsvLine& line : expected) {
        if (line.frame < 50 || line.frame > 80) {
            EXPECT_EQ(line.state, 1) << line.frame;
        }
    }

    PinholeCamera camera;
    std::string error;
    ASSERT_TRUE(parseCameraArgument(file("noisy/camera.txt"), camera, error)) << error;
    const cv::Mat picture = cv::imread(file("grey.png"), cv::IMREAD_UNCHANGED);
    PlanarBaselineTracker baseline(picture, PlanarTarget(1.0, picture.size()), camera);
    std::vector<TrackerCsvLine> tracked(expected.size());
    for (size_t i = 0; i < tracked.size(); ++i) {
        const cv::Mat image = cv::imread(frame("noisy", int(i)), cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(image.empty());
        TargetPose pose;
        tracked[i].frame = int(i);
        if (baseline.track(image, pose)) tracked[i].pose = pose;
    }

    const TrackingEvaluation result = evaluateTracking(expected, tracked, cv::Size(640, 480));
    EXPECT_GE(result.framesOutOfView, 10);
    EXPECT_EQ(result.outOfViewWithPose, 0);
    EXPECT_GE(result.inViewWithinTolerance, 0.9 * result.framesInView)
        << "translation median " << result.translationPercent.median << " % worst " << result.translationPercent.worst
        << " %, rotation median " << result.rotationDegrees.median << " worst " << result.rotationDegrees.worst;
    ASSERT_EQ(result.relocks.size(), 1u);
    EXPECT_GE(result.relocks[0].frames, 0);
    EXPECT_LE(result.relocks[0].frames, 5);
}

}  // namespace
