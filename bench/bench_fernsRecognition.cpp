// Recognition time per frame of the ferns group recogniser (two models, 16
// ferns of 10 tests, 1,000 training views per model) beside ORB with a
// brute-force matcher and PnP-RANSAC on the same 40 frames, with their
// median and 90th percentile, and the time the group takes to train.
//
//   build/bench/bench_fernsRecognition

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "../tests/Tracker/DOZ/TrackerLite/Recognition/fernsGroupScene.h"
#include "benchMedianReporter.h"

namespace {

using namespace ZE;

struct Scene {
    std::unique_ptr<test::FernsGroup> group = test::trainFernsGroup(test::FernsGroupSettings());
    std::vector<std::unique_ptr<test::FernsFrame>> frames = test::makeFernsFrames(*group, 20, 1234);
};

Scene& scene() {
    static Scene s;
    return s;
}

// Times every frame once per pass; reports the median and 90th percentile in
// microseconds and the share of frames whose model and pose were right.
void timeFrames(benchmark::State& state, const std::function<bool(test::FernsFrame&)>& recognise) {
    Scene& s = scene();
    std::vector<double> times;
    int right = 0, seen = 0;
    for (auto _ : state) {
        for (const auto& frame : s.frames) {
            const auto start = std::chrono::steady_clock::now();
            const bool ok = recognise(*frame);
            times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
            right += ok;
            ++seen;
        }
    }
    std::sort(times.begin(), times.end());
    state.counters["median_us"] = times[times.size() / 2];
    state.counters["p90_us"] = times[times.size() * 9 / 10];
    state.counters["right_pct"] = 100.0 * right / std::max(seen, 1);
}

void BM_FernsRecognitionPerFrame(benchmark::State& state) {
    pymGroupFernsRecognizer& recognizer = *scene().group->recognizer;
    timeFrames(state, [&](test::FernsFrame& frame) {
        double R[9], t[3];
        return recognizer.Detect(frame.image, &frame.pyramid->GetLevels(),
                                 &frame.points, false, 0) &&
               recognizer.GetRecognizedModel() == frame.model && recognizer.GetPose(R, t) &&
               test::poseIsRight(R, t, frame);
    });
}
BENCHMARK(BM_FernsRecognitionPerFrame)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OrbBaselinePerFrame(benchmark::State& state) {
    test::OrbBaseline orb(*scene().group);
    timeFrames(state, [&](test::FernsFrame& frame) {
        cv::Matx33d R;
        cv::Vec3d t;
        return orb.Recognise(frame.image, R, t) == frame.model && test::poseIsRight(R.val, t.val, frame);
    });
}
BENCHMARK(BM_OrbBaselinePerFrame)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FernsTraining(benchmark::State& state) {
    for (auto _ : state) {
        auto group = test::trainFernsGroup(test::FernsGroupSettings(), 9);
        benchmark::DoNotOptimize(group);
    }
}
BENCHMARK(BM_FernsTraining)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    MedianReporter reporter;
    if (!runBenchmarks(argc, argv, reporter)) return 1;
    reporter.printRatio("BM_FernsRecognitionPerFrame", "BM_OrbBaselinePerFrame");
    return 0;
}
