// Both trackers on still-camera sequences of real photographs of planar things
// (OpenCV's sample pictures): a printed box among other objects, rotated, tilted
// and partly covered, its truth a SIFT and RANSAC fit; a painted wall seen about
// 50 degrees off its front, as the whole picture and as its middle, its truth the
// homography published with the pictures. Each frame is the photograph with fresh
// sensor noise; the camera is the one that best explains the homography.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "bench/trackingErrors.h"
#include "support/zeTestPaths.h"
#include "support/zeTestSupport.h"

namespace {

using namespace ZE::bench;
using ZE::test::runCommand;
using ZE::test::shellQuote;

const std::string kPictures = "/usr/share/doc/opencv-doc/examples/data/";
constexpr int kFrames = 30;

struct PhotoCase {
    const char* name;
    const char* target;
    const char* scene;
    const char* options;  // of make-photo-sequence
    double width;
    double liteCorners;  // the light tracker's farthest corner, pixels, at most
};

struct Bounds {
    int posed;       // frames with a pose, at least
    double corners;  // farthest corner from the truth's, pixels
    double jitter;   // pixels
};

class PhotoSequences : public ::testing::Test {
protected:
    void SetUp() override {
        KELVRA_SKIP_UNDER_SANITIZERS("six tracker runs with their training");
        ASSERT_TRUE(std::filesystem::exists(kPictures + "graf1.png"))
            << "OpenCV's sample pictures are missing: scripts/install-deps installs opencv-doc";
    }

    // The sequence's evaluation by the runner with `tracker` options.
    TrackingEvaluation run(const std::string& folder, const PhotoCase& c, const std::string& tracker,
                           std::vector<TrackerCsvLine>& tracked) {
        const std::string csv = folder + "/run" + std::to_string(m_runs++) + ".csv";
        const auto ran = runCommand(shellQuote(::ZE::test::benchDir() + "/bench_tracker") + " --target " +
                                    shellQuote(folder + "/target.png") + " --target-width " + std::to_string(c.width) +
                                    " --camera " + shellQuote(folder + "/camera.txt") + " --input " +
                                    shellQuote(folder + "/frame_%04d.png") + " --csv " + shellQuote(csv) + " " +
                                    tracker + " 2>&1");
        EXPECT_EQ(ran.exitCode, 0) << ran.output;
        std::vector<TrackerCsvLine> truth;
        std::string error;
        EXPECT_TRUE(readTrackerCsv(csv, tracked, error)) << error;
        EXPECT_TRUE(readTrackerCsv(folder + "/truth.csv", truth, error)) << error;
        return evaluateTracking(truth, tracked, cv::imread(folder + "/frame_0000.png", cv::IMREAD_GRAYSCALE).size());
    }

    ZE::test::ScopedTempDir m_folder;
    int m_runs = 0;
};

void expectWithin(const TrackingEvaluation& e, const std::vector<TrackerCsvLine>& tracked, const Bounds& bounds) {
    int posed = 0;
    for (const TrackerCsvLine& line : tracked) posed += line.pose ? 1 : 0;
    EXPECT_GE(posed, bounds.posed);
    EXPECT_EQ(e.cornerFrames, posed) << "every pose has at least half of the target in view";
    EXPECT_TRUE(e.wrongFrames.empty());
    EXPECT_LE(e.cornerPixels.worst, bounds.corners);
    EXPECT_LT(e.cornerJitter, bounds.jitter);
}

// The full tracker poses every frame from the second, its corners within 2.5
// pixels and still; the light tracker poses nine frames in ten, its corners
// within 3 pixels (the box's 3 px, kept with a margin) and jitter under 0.5.
TEST_F(PhotoSequences, BothTrackersPoseRealPhotographsCloseToTheirTruth) {
    const PhotoCase cases[] = {
        {"box", "box.png", "box_in_scene.png", "", 0.2, 3.5},
        {"wall", "graf1.png", "graf3.png", "--homography H1to3p.xml", 0.3, 3.0},
        {"wall-middle", "graf1.png", "graf3.png", "--homography H1to3p.xml --crop 200,160,400,320", 0.3, 3.0},
    };
    for (const PhotoCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = m_folder.file(c.name);
        std::string options = c.options;
        const size_t at = options.find("--homography ");
        if (at != std::string::npos) options.insert(at + 13, kPictures);
        const auto made = runCommand("/usr/bin/python3 " +
                                     shellQuote(::ZE::test::sourceDir() + "/scripts/make-photo-sequence") + " " +
                                     shellQuote(kPictures + c.target) + " " + shellQuote(kPictures + c.scene) + " " +
                                     shellQuote(folder) + " --frames " + std::to_string(kFrames) + " --target-width " +
                                     std::to_string(c.width) + " " + options + " 2>&1");
        ASSERT_EQ(made.exitCode, 0) << made.output;
        std::vector<TrackerCsvLine> full, lite;
        const TrackingEvaluation byFull = run(folder, c, "", full);
        expectWithin(byFull, full, {kFrames - 1, 2.5, 0.25});
        ASSERT_EQ(full.size(), size_t(kFrames));
        for (int k = 1; k < kFrames; ++k) EXPECT_TRUE(full[size_t(k)].pose) << k;
        const TrackingEvaluation byLite = run(folder, c, "--lite", lite);
        expectWithin(byLite, lite, {kFrames * 9 / 10, c.liteCorners, 0.5});
    }
}

}  // namespace
