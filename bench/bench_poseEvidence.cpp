// The full tracker's per-frame additions for hard views: the coarse-level
// motion of a 200 x 150 target moving 50 pixels, and the rotation spread of 60
// keyframe matches; beside them the planar lock's two-pose solve and picture
// correlation, run only when the target is locked again.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/DOZ/Tracker/zeDOZ_CoarseMotion.h"
#include "Tracker/DOZ/Tracker/zeDOZ_PoseEvidence.h"

namespace {

using namespace ZE;

// Times three steps of the tracker on made-up input: the motion between two pictures, the rotation
// deviation of a pose over its matches, and the planar solutions with a picture correlation for
// each. Blurred noise from a fixed seed serves as the pictures, so runs see the same pixels.
// camera() gives the one known pose, and matches() projects a grid through it, so the solvers get
// matches that agree with that pose.
cv::Mat texture(int seed) {
    cv::Mat image(480, 640, CV_8UC1);
    cv::RNG rng(static_cast<uint64_t>(seed));
    rng.fill(image, cv::RNG::UNIFORM, 0, 255);
    cv::GaussianBlur(image, image, cv::Size(0, 0), 2.0);
    return image;
}

pymProjectivePose camera() {
    zesCameraBaseParameters base;
    base.width = 640;
    base.height = 480;
    base.fx = base.fy = 640.0;
    base.px = 319.5;
    base.py = 239.5;
    pymProjectivePose pose;
    pose.SetIntrinsics(zesScaledCameraParameters(base));
    // A turn of 120 degrees about x (cosine -0.5, sine 0.866), which leaves the normal of the
    // plane Z = 0 at 60 degrees to the viewing axis: a steep view rather than a frontal one.
    const double R[9] = {1, 0, 0, 0, -0.5, -0.866, 0, 0.866, -0.5}, t[3] = {0.0, 0.0, 0.6};
    pose.SetRotationTranslation(R, t);
    return pose;
}

// Ten columns by six rows make 60 points on Z = 0, centred on the origin: X runs from -0.135 to
// 0.135 and Y from -0.1 to 0.1. No noise is added.
std::vector<zecObservation2d3d> matches(const pymProjectivePose& pose) {
    std::vector<zecObservation2d3d> list;
    for (int j = 0; j < 6; ++j) {
        for (int i = 0; i < 10; ++i) {
            zecObservation2d3d o;
            o.X = (i / 9.0 - 0.5) * 0.27;
            o.Y = (j / 5.0 - 0.5) * 0.2;
            pose.Project(o.u, o.v, o.X, o.Y, 0.0);
            list.push_back(o);
        }
    }
    return list;
}

void CoarseMotion50Pixels(benchmark::State& state) {
    const cv::Mat previous = texture(1);
    cv::Mat current;
    // Moves the picture by (40, -30), a length of 50 pixels; the reflected border fills the strips
    // left empty.
    cv::warpAffine(previous, current, cv::Matx23d(1, 0, 40, 0, 1, -30), previous.size(), cv::INTER_LINEAR,
                   cv::BORDER_REFLECT);
    zeDOZ_CoarseMotion motion;
    cv::Point2d shift;
    for (auto _ : state) {
        benchmark::DoNotOptimize(motion.Measure(previous, current, cv::Rect2d(270, 200, 100, 75), cv::Point2d(0, 0),
                                                116.0, shift));
    }
}

void RotationSpread60Matches(benchmark::State& state) {
    const pymProjectivePose pose = camera();
    const std::vector<zecObservation2d3d> list = matches(pose);
    for (auto _ : state)
        benchmark::DoNotOptimize(zeDOZ_PoseEvidence::RotationDeviation(pose, list.data(), int32_t(list.size())));
}

void LockTwoPosesAndPictures(benchmark::State& state) {
    const pymProjectivePose pose = camera();
    const std::vector<zecObservation2d3d> list = matches(pose);
    const cv::Mat frame = texture(2);
    zeDOZ_PoseEvidence evidence;
    evidence.SetReference(frame, pose, 0.3, 0.225);
    zesDOZ_PlanarSolution solutions[2];
    for (auto _ : state) {
        const int32_t found = zeDOZ_PoseEvidence::PlanarSolutions(pose, list.data(), int32_t(list.size()), solutions);
        // The correlation runs once per solution found, so the time depends on whether the solve
        // gives none, one or two.
        for (int32_t k = 0; k < found; ++k)
            benchmark::DoNotOptimize(evidence.PictureCorrelation(pose, solutions[k].R, solutions[k].t, frame));
    }
}

}  // namespace

BENCHMARK(CoarseMotion50Pixels)->Unit(benchmark::kMicrosecond);
BENCHMARK(RotationSpread60Matches)->Unit(benchmark::kMicrosecond);
BENCHMARK(LockTwoPosesAndPictures)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
