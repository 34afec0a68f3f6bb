// The tracker runner on a made planar sequence: its CSV, its poses against the
// truth, no pose while the target is out of view, the summaries of the tracker
// and of the stock OpenCV tracker; and the arguments it refuses.

#include <gtest/gtest.h>
#include "support/zeTestPaths.h"

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/trackingErrors.h"
#include "support/zeTestSupport.h"
#include "Tracker/zeVisionTestImages.h"

namespace {

using namespace ZE::bench;
using ZE::test::runCommand;
using ZE::test::shellQuote;

constexpr int kFrames = 60;

struct HardKind {
    const char* name;
    const char* options;
    double tracked;  // share of the in-view frames with a pose, at least
};

class BenchTracker : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_folder = std::make_unique<ZE::test::ScopedTempDir>();
        ASSERT_TRUE(cv::imwrite(file("picture.png"), ZE::test::rectanglesPoster()));
        const auto made = runCommand("/usr/bin/python3 " + shellQuote(::ZE::test::sourceDir() + "/scripts/make-planar-sequence") +
                                     " " + shellQuote(file("picture.png")) + " " + shellQuote(file("seq")) +
                                     " --frames " + std::to_string(kFrames) +
                                     " --seed 4 --target-width 0.3 --leave-view 25:40 2>&1");
        ASSERT_EQ(made.exitCode, 0) << made.output;
    }
    static void TearDownTestSuite() { s_folder.reset(); }

    static std::string file(const std::string& name) { return s_folder->file(name); }

    static ZE::test::CommandResult runner(const std::string& arguments) {
        return runCommand(shellQuote(::ZE::test::benchDir() + "/bench_tracker") + " " + arguments + " 2>&1");
    }
    static std::string sequenceArguments() {
        return "--camera " + shellQuote(file("seq/camera.txt")) + " --input " + shellQuote(file("seq/frame_%04d.png"));
    }

    // Made of the rectangles poster unless another picture (and a folder for its recogniser) is given.
    static void runHardKinds(const std::vector<HardKind>& kinds, int frames, const std::string& picture = "",
                             const std::string& recogniser = "recogniser-hard");

    // The runner's CSV of the made sequence beside the sequence's truth, read and evaluated.
    static void evaluateRun(const std::string& csv, std::vector<TrackerCsvLine>& tracked,
                            std::vector<TrackerCsvLine>& truth, TrackingEvaluation& evaluation) {
        std::string error;
        ASSERT_TRUE(readTrackerCsv(file(csv), tracked, error)) << error;
        ASSERT_TRUE(readTrackerCsv(file("seq/truth.csv"), truth, error)) << error;
        evaluation = evaluateTracking(truth, tracked, cv::Size(640, 480));
    }

    static std::unique_ptr<ZE::test::ScopedTempDir> s_folder;
};

std::unique_ptr<ZE::test::ScopedTempDir> BenchTracker::s_folder;

TEST_F(BenchTracker, FollowsTheTargetLosesItOutOfViewAndPrintsBothSummaries) {
    const auto run = runner("--target " + shellQuote(file("picture.png")) + " --target-width 0.3 " +
                            sequenceArguments() + " --csv " + shellQuote(file("run.csv")) + " --baseline --truth " +
                            shellQuote(file("seq/truth.csv")));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const char* summary : {"# tracker: 60 frames, ", "# baseline: 60 frames, ", "# tracker errors: ",
                                "# baseline errors: "})
        EXPECT_NE(run.output.find(summary), std::string::npos) << summary << "\n" << run.output;

    const std::string csv = ZE::test::readWholeFile(file("run.csv"));
    EXPECT_EQ(csv.substr(0, csv.find('\n')), kTrackerCsvHeader);
    std::vector<TrackerCsvLine> tracked, truth;
    TrackingEvaluation evaluation;
    ASSERT_NO_FATAL_FAILURE(evaluateRun("run.csv", tracked, truth, evaluation));
    ASSERT_EQ(tracked.size(), size_t(kFrames));
    for (int k = 0; k < kFrames; ++k) {
        EXPECT_EQ(tracked[size_t(k)].frame, k);
        EXPECT_TRUE(tracked[size_t(k)].milliseconds) << k;
    }

    EXPECT_GT(evaluation.framesOutOfView, 0);
    EXPECT_EQ(evaluation.outOfViewWithPose, 0);
    ASSERT_EQ(evaluation.relocks.size(), 1u);
    EXPECT_GE(evaluation.relocks[0].frames, 0) << "found again after coming back\n" << run.output;

    // Following: an in-view frame whose previous frame had a pose too.
    int following = 0, close = 0;
    for (const FramePoseError& e : evaluation.errors) {
        const size_t k = size_t(e.frame);
        if (k == 0 || !tracked[k - 1].pose) continue;
        ++following;
        if (!e.withinTolerance) continue;
        ++close;
        for (size_t c = 0; c < 4; ++c)
            EXPECT_LT(cv::norm(tracked[k].pose->corners[c] - truth[k].pose->corners[c]), 3.0) << k << " corner " << c;
    }
    EXPECT_GE(following, 30);
    EXPECT_GE(close, following * 9 / 10) << run.output;
}

TEST_F(BenchTracker, BackProjectionOnTheGpuFollowsTheTargetAsWellAndSaysItRunsThere) {
    const auto run = runner("--target " + shellQuote(file("picture.png")) + " --target-width 0.3 " +
                            sequenceArguments() + " --csv " + shellQuote(file("gpu.csv")) +
                            " --gpu-back-projection --truth " + shellQuote(file("seq/truth.csv")));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("# GPU used: yes\n"), std::string::npos) << run.output;
    std::vector<TrackerCsvLine> tracked, truth;
    TrackingEvaluation evaluation;
    ASSERT_NO_FATAL_FAILURE(evaluateRun("gpu.csv", tracked, truth, evaluation));
    ASSERT_EQ(tracked.size(), size_t(kFrames));
    EXPECT_EQ(evaluation.outOfViewWithPose, 0);
    ASSERT_EQ(evaluation.relocks.size(), 1u);
    EXPECT_GE(evaluation.relocks[0].frames, 0) << run.output;
    int following = 0, close = 0;
    for (const FramePoseError& e : evaluation.errors) {
        if (e.frame == 0 || !tracked[size_t(e.frame) - 1].pose) continue;
        ++following;
        close += e.withinTolerance;
    }
    EXPECT_GE(following, 30);
    EXPECT_GE(close, following * 9 / 10) << run.output;
}

TEST_F(BenchTracker, TheLightTrackerFollowsTheTargetAndLocksAgainSoonAfterItReturns) {
    const auto run = runner("--target " + shellQuote(file("picture.png")) + " --target-width 0.3 " +
                            sequenceArguments() + " --csv " + shellQuote(file("lite.csv")) +
                            " --lite --baseline --truth " + shellQuote(file("seq/truth.csv")));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const char* summary : {"# tracker: 60 frames, ", "# baseline: 60 frames, ", "# tracker errors: "})
        EXPECT_NE(run.output.find(summary), std::string::npos) << summary << "\n" << run.output;
    std::vector<TrackerCsvLine> tracked, truth;
    TrackingEvaluation evaluation;
    ASSERT_NO_FATAL_FAILURE(evaluateRun("lite.csv", tracked, truth, evaluation));
    ASSERT_EQ(tracked.size(), size_t(kFrames));
    EXPECT_EQ(evaluation.outOfViewWithPose, 0);
    ASSERT_EQ(evaluation.relocks.size(), 1u);
    EXPECT_GE(evaluation.relocks[0].frames, 0) << run.output;
    EXPECT_LE(evaluation.relocks[0].frames, 5) << run.output;
    // After the first lock: the in-view frames tracked, their poses within 2 %
    // and 2 degrees, none far off.
    int first = -1, inView = 0;
    for (size_t k = 0; k < truth.size(); ++k) {
        if (first < 0 && tracked[k].pose) first = int(k);
        if (first >= 0 && truth[k].state == 1) ++inView;
    }
    ASSERT_GE(first, 0) << run.output;
    EXPECT_LE(first, 2);
    int withPose = 0, close = 0;
    for (const FramePoseError& e : evaluation.errors) {
        ++withPose;
        if (e.withinTolerance) ++close;
        EXPECT_LT(e.translationPercent, 10.0) << e.frame;
        EXPECT_LT(e.rotationDegrees, 10.0) << e.frame;
    }
    EXPECT_GE(withPose, inView * 9 / 10) << run.output;
    EXPECT_GE(close, withPose * 9 / 10) << run.output;
}

TEST_F(BenchTracker, SavesTheTrainedRecogniserAndLoadsItOnTheNextRun) {
    const std::string arguments = "--target " + shellQuote(file("picture.png")) + " --target-width 0.3 " +
                                  sequenceArguments() + " --classifier " + shellQuote(file("recogniser")) +
                                  " --truth " + shellQuote(file("seq/truth.csv"));
    const auto first = runner(arguments + " --csv " + shellQuote(file("first.csv")));
    ASSERT_EQ(first.exitCode, 0) << first.output;
    EXPECT_NE(first.output.find("Planar model trained"), std::string::npos) << first.output;
    for (const char* part : {"parameters.bin", "keypoints.bin", "forest.bin", "corners.txt", "original_image.bmp"})
        EXPECT_TRUE(std::filesystem::exists(file("recogniser/") + part)) << part;

    const auto second = runner(arguments + " --csv " + shellQuote(file("second.csv")));
    ASSERT_EQ(second.exitCode, 0) << second.output;
    EXPECT_EQ(second.output.find("Planar model trained"), std::string::npos) << second.output;
    std::vector<TrackerCsvLine> tracked, truth;
    TrackingEvaluation evaluation;
    ASSERT_NO_FATAL_FAILURE(evaluateRun("second.csv", tracked, truth, evaluation));
    EXPECT_GE(evaluation.inViewWithinTolerance, evaluation.framesInView / 2) << second.output;
    ASSERT_EQ(evaluation.relocks.size(), 1u);
    EXPECT_GE(evaluation.relocks[0].frames, 0) << second.output;

    // The tracker's statistics kept: the same states and poses, only the times differ.
    const auto third = runner(arguments + " --statistics --csv " + shellQuote(file("third.csv")));
    ASSERT_EQ(third.exitCode, 0) << third.output;
    const auto withoutTimes = [](const std::string& path) {
        std::istringstream lines(ZE::test::readWholeFile(path));
        std::string kept;
        for (std::string line; std::getline(lines, line);) {
            if (line.empty() || line[0] == '#') continue;
            const size_t second = line.find(',', line.find(',') + 1), third = line.find(',', second + 1);
            kept += line.substr(0, second) + (third == std::string::npos ? "" : line.substr(third)) + "\n";
        }
        return kept;
    };
    EXPECT_EQ(withoutTimes(file("third.csv")), withoutTimes(file("second.csv")));
}

// A made sequence of each kind, `frames` long, run with the tracker (the
// recogniser trained on the first run serves the others): a pose given is never
// far off, none out of view, and each kind is followed on at least its share of
// the in-view frames.

void BenchTracker::runHardKinds(const std::vector<HardKind>& kinds, int frames, const std::string& picture,
                                const std::string& recogniser) {
    const std::string pictureFile = picture.empty() ? file("picture.png") : picture;
    for (const HardKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::string folder = file(kind.name);
        const auto made = runCommand("/usr/bin/python3 " + shellQuote(::ZE::test::sourceDir() + "/scripts/make-planar-sequence") +
                                     " " + shellQuote(pictureFile) + " " + shellQuote(folder) +
                                     " --frames " + std::to_string(frames) + " --target-width 0.3 " + kind.options + " 2>&1");
        ASSERT_EQ(made.exitCode, 0) << made.output;
        const auto run = runner(
            "--target " + shellQuote(pictureFile) + " --target-width 0.3 --camera " +
            shellQuote(folder + "/camera.txt") + " --input " + shellQuote(folder + "/frame_%04d.png") + " --csv " +
            shellQuote(folder + ".csv") + " --classifier " + shellQuote(file(recogniser)));
        ASSERT_EQ(run.exitCode, 0) << run.output;
        std::vector<TrackerCsvLine> tracked, truth;
        std::string error;
        ASSERT_TRUE(readTrackerCsv(folder + ".csv", tracked, error)) << error;
        ASSERT_TRUE(readTrackerCsv(folder + "/truth.csv", truth, error)) << error;
        const TrackingEvaluation evaluation = evaluateTracking(truth, tracked, cv::Size(640, 480));
        std::string wrong;
        for (int frame : evaluation.wrongFrames) wrong += " " + std::to_string(frame);
        std::printf("%s: %d of %d in-view frames with a pose, %zu wrong\n", kind.name, evaluation.inViewWithPose,
                    evaluation.framesInView, evaluation.wrongFrames.size());
        EXPECT_TRUE(evaluation.wrongFrames.empty()) << "wrong poses on frames" << wrong;
        EXPECT_EQ(evaluation.outOfViewWithPose, 0);
        EXPECT_GE(evaluation.inViewWithPose, kind.tracked * evaluation.framesInView)
            << evaluation.inViewWithPose << " of " << evaluation.framesInView;
    }
}

// Short sequences of the hard kinds: the picture steeply tilted and of changing
// size, moving fast with blur, partly covered, under changing light. Each kind
// is followed on a share of its frames that keeps what the tracker reaches now.
TEST_F(BenchTracker, HardConditionsNeverGiveAWrongPose) {
    KELVRA_SKIP_UNDER_SANITIZERS("four tracker runs on made sequences");
    runHardKinds({
                     {"steep", "--tilt 50:64 --span 0.3:0.8 --seed 5", 0.45},
                     {"fast", "--speed 60 --span 0.25:0.4 --seed 7", 0.15},
                     {"covered", "--occlude 0.35:0.6 --seed 3", 0.6},
                     {"lit", "--gain 0.4:1.3 --offset=-20:30 --shadows 2 --glare --noise 4 --seed 9", 0.6},
                 },
                 40);
}

// Fast motion with a blur of up to 30 pixels, where matches shifted along the
// motion still agree with each other: a lock on a blurred frame and a pose
// turned away from the target's steady turn are both refused rather than given
// 10 degrees off. A followed target stays followed through the smeared frames,
// and so do the frames right after a lock and those where it bounces back,
// aligned directly with its keyframe's picture; one lost where its motion
// turned back or grew is found again on the next frames near where it was
// (seeds 3, 4 and 8: 55, 48 and 46 of 60 frames without that).
TEST_F(BenchTracker, BlurredFastMotionNeverGivesAWrongPose) {
    KELVRA_SKIP_UNDER_SANITIZERS("five tracker runs on made sequences");
    runHardKinds({
                     {"blurred-1", "--speed 60 --span 0.25:0.4 --seed 1", 0.9},
                     {"blurred-2", "--speed 60 --span 0.25:0.4 --seed 2", 0.95},
                     {"blurred-3", "--speed 60 --span 0.25:0.4 --seed 3", 0.95},
                     {"blurred-4", "--speed 60 --span 0.25:0.4 --seed 4", 0.9},
                     {"blurred-8", "--speed 60 --span 0.25:0.4 --seed 8", 0.9},
                 },
                 60);
}

// The demo's poster steeply tilted, a tenth of the frame wide at times, leaving the
// view and coming back: each lock on few matches is refused unless the picture seen
// through its pose bears it out. Its return was locked 12 degrees off before (frame 128).
TEST_F(BenchTracker, LocksOnFewMatchesAreBorneOutByThePicture) {
    KELVRA_SKIP_UNDER_SANITIZERS("a tracker run on a long made sequence");
    const std::string poster = ::ZE::test::sourceDir() + "/demo/poster.png";
    // Its recogniser trained by a run before, loaded as by every later run (a run that
    // trains draws other random numbers after).
    const auto trained = runner("--target " + shellQuote(poster) + " --target-width 0.3 " + sequenceArguments() +
                                " --csv " + shellQuote(file("training.csv")) + " --classifier " +
                                shellQuote(file("recogniser-poster")));
    ASSERT_EQ(trained.exitCode, 0) << trained.output;
    runHardKinds({{"steep-return", "--tilt 50:64 --span 0.1:0.9 --leave-view 90:120 --seed 33", 0.9}}, 240, poster,
                 "recogniser-poster");
}

TEST_F(BenchTracker, RefusesArgumentsItCannotServe) {
    const std::string picture = shellQuote(file("picture.png"));
    struct Refused {
        std::string arguments;
        const char* message;
    };
    const Refused cases[] = {
        {"--target " + picture + " " + sequenceArguments(), "--target needs --target-width"},
        {sequenceArguments(), "either --config or"},
        {"--config a.xml --target " + picture + " --target-width 1 --classifier c " + sequenceArguments(),
         "--classifier goes with --target alone"},
        {"--target " + picture + " --target-width 0 " + sequenceArguments(), "positive number"},
        {"--target " + picture + " --target-width 1 --camera 1,2,3 --input x.png", "--camera"},
        {"--target " + picture + " --target-width 1 --input x.png", "--camera and --input are needed"},
        {"--config a.xml --classifier c " + sequenceArguments(), "--classifier goes with --target"},
        {"--config a.xml --lite " + sequenceArguments(), "--lite goes with --target"},
        {"--target " + picture + " --target-width 1 --lite --gpu-back-projection " + sequenceArguments(),
         "--gpu-back-projection goes with --target and the full tracker"},
        {"--config a.xml --statistics " + sequenceArguments(), "--statistics goes with --target"},
        {"--target " + shellQuote(file("absent.png")) + " --target-width 1 " + sequenceArguments(),
         "cannot read the picture"},
        {"--target " + picture + " --target-width 1 --camera 600,600,320,240 --input " +
             shellQuote(file("absent_%04d.png")),
         "cannot open"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.arguments);
        const auto run = runner(c.arguments);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
}

}  // namespace
