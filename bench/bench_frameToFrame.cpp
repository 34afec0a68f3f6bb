// One frame-to-frame step of the full tracker on one thread, 320 x 240 frames
// of the synthetic sequence played forwards and backwards: detection of about
// 200 points in the new frame (FAST with its threshold controller, or the
// minimum-eigenvalue corners), the bucketed correlation of the previous frame's
// points with them, and the KLT step of about 200 points at 160 x 120. Beside
// it, OpenCV's goodFeaturesToTrack (200 corners) and calcOpticalFlowPyrLK of the
// previous frame's corners on the same frames. Reported per frame: the median
// and the 90th percentile of the processor time (std::clock: the program runs
// on one thread, and other work on a busy machine does not count), each stage's
// share of the total, and the blocks allocated in steady state (operator new and
// the C allocator, which holds OpenCV's pictures). Then the eigenvalue
// detector's response alone beside cv::cornerMinEigenVal. The program ends with
// the ratios of the medians.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "../tests/Tracker/zeFlowTestSequence.h"
#include "benchAllocationCounter.h"
#include "benchMedianReporter.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/Minimizer/zeObservation2d3d.h"
#include "Tracker/DOZ/Tracker/zeDOZ_Correlation.h"
#include "Tracker/DOZ/Tracker/zeDOZ_FeaturePointDetectors.h"
#include "Tracker/DOZ/Tracker/zeDOZ_KLTTracker.h"

namespace {

using namespace ZE;

constexpr int32_t kPoints = 200;
// Frames before the steady state: the first pass over the sequence.
constexpr int64_t kWarmFrames = 12;

// The sequence's frames forwards then backwards, so that the motion from one
// frame to the next stays small and the points stay in view.
const std::vector<cv::Mat>& frames() {
    static const std::vector<cv::Mat> played = [] {
        const test::FlowSequence sequence = test::flowSequence(kPoints);
        std::vector<cv::Mat> forwards{sequence.first};
        // Without the brighter frame: neither tracker compensates for brightness.
        for (const test::FlowFrame& f : sequence.frames) forwards.push_back(f.unlit);
        std::vector<cv::Mat> loop = forwards;
        for (size_t i = forwards.size() - 2; i > 0; --i) loop.push_back(forwards[i]);
        return loop;
    }();
    return played;
}
const cv::Mat& frame(int64_t n) { return frames()[size_t(n) % frames().size()]; }

// Runs the stages of one step, timing each and counting its allocations.
class StageTimer {
public:
    template <typename Work>
    void Run(Work&& work) {
        const std::clock_t start = std::clock();
        long workNews, workMallocs;
        {
            const bench::AllocationCount allocations;
            work();
            workNews = allocations.news();
            workMallocs = allocations.mallocs();
        }
        seconds.push_back(double(std::clock() - start) / CLOCKS_PER_SEC);
        news.push_back(workNews);
        mallocs.push_back(workMallocs);
    }
    void Clear() {
        seconds.clear();
        news.clear();
        mallocs.clear();
    }
    double Total() const {
        double total = 0.0;
        for (double s : seconds) total += s;
        return total;
    }

    std::vector<double> seconds;
    std::vector<long> news, mallocs;
};

// Per-frame times of the whole step and of its stages, and the steady state's allocations.
class StepRecord {
public:
    explicit StepRecord(std::vector<std::string> stages)
        : m_names(std::move(stages)), m_seconds(m_names.size()), m_news(m_names.size()), m_mallocs(m_names.size()) {}

    void Add(const StageTimer& step, bool steady) {
        m_totals.push_back(step.Total());
        for (size_t s = 0; s < m_names.size(); ++s) {
            m_seconds[s] += step.seconds[s];
            if (steady) {
                m_news[s] += step.news[s];
                m_mallocs[s] += step.mallocs[s];
            }
        }
        if (steady) ++m_steadyFrames;
    }
    void Report(benchmark::State& state) {
        std::vector<double> sorted = m_totals;
        std::sort(sorted.begin(), sorted.end());
        if (sorted.empty()) return;
        state.counters["median_us"] = sorted[sorted.size() / 2] * 1e6;
        state.counters["p90_us"] = sorted[sorted.size() * 9 / 10] * 1e6;
        double all = 0.0;
        for (double s : m_seconds) all += s;
        const double frames = double(std::max<int64_t>(m_steadyFrames, 1));
        long news = 0, mallocs = 0;
        for (size_t s = 0; s < m_names.size(); ++s) {
            if (all > 0.0) state.counters[m_names[s] + "_share"] = m_seconds[s] / all;
            state.counters[m_names[s] + "_allocs"] = double(m_news[s] + m_mallocs[s]) / frames;
            news += m_news[s];
            mallocs += m_mallocs[s];
        }
        state.counters["news_per_frame"] = double(news) / frames;
        state.counters["mallocs_per_frame"] = double(mallocs) / frames;
    }

private:
    std::vector<std::string> m_names;
    std::vector<double> m_seconds;
    std::vector<long> m_news, m_mallocs;
    std::vector<double> m_totals;
    int64_t m_steadyFrames = 0;
};

enum class Detection { Fast, Eigenvalue };

void FullTrackerStep(benchmark::State& state, Detection detection) {
    zecTrackingContext context;
    context.GetPreProcessingConfig()->ProcessingWidth = 320;
    context.GetPreProcessingConfig()->ProcessingHeight = 240;
    auto* targetConfig = new zecTargetConfig();
    targetConfig->GetFastFeaturePointConfig()->InterestPointsMaxNumber = kPoints;
    targetConfig->GetInterestPointsConfig()->InterestPointsMaxNumber = kPoints;
    // About 200 good features in the object's rectangle at 160 x 120.
    targetConfig->GetKLTEngineConfig()->IpMinDist = 7.0;
    const int32_t target = context.GetMultiTargetConfig()->AddTarget(targetConfig);

    std::unique_ptr<zecDOZ_FeaturePointDetectorITF> detector;
    if (detection == Detection::Fast)
        detector = std::make_unique<pymFastCornerDetector>();
    else
        detector = std::make_unique<zecDOZ_HarrisDetector>();
    detector->Configure(context, target);
    zeDOZ_Correlation correlation;
    correlation.Configure(context, target);
    zeDOZ_KLTTracker klt;
    klt.Configure(context, target);
    std::vector<zecObservation2d3d> observations(zeDOZ_KLTTracker::kMaxPoints);
    klt.SetObservations(observations.data(), int32_t(observations.size()));

    auto previous = std::make_unique<zecDOZ_FeaturePointList>();
    auto current = std::make_unique<zecDOZ_FeaturePointList>();
    std::vector<zesDOZ_CorrelationMatch> matches;
    matches.reserve(zecDOZ_FeaturePointList::kCapacity);
    // The detections of a frame stand for points with model points in the next one.
    auto keepAsPrevious = [&] {
        std::swap(previous, current);
        for (int32_t i = 0; i < previous->Count(); ++i) (*previous)[i].valid = true;
    };
    detector->Detect(frame(0), nullptr, *current, true);
    keepAsPrevious();
    klt.DetectFeatures(frame(0), 0, 0, 320, 240, cv::Mat());
    const int32_t seeded = klt.GetCount();

    StepRecord record({"detect", "correlate", "klt"});
    StageTimer timer;
    int64_t n = 1;
    int32_t reseeds = 0;
    bool reseeded = false;
    double kltPoints = 0.0, matched = 0.0;
    for (auto _ : state) {
        const cv::Mat& before = frame(n - 1);
        const cv::Mat& now = frame(n);
        timer.Clear();
        timer.Run([&] { detector->Detect(now, nullptr, *current, false); });
        timer.Run([&] {
            correlation.CorrelateLists(before, *previous, now, *current, matches, zeDOZ_Correlation::FRAME_TO_FRAME,
                                       true);
        });
        timer.Run([&] { klt.Track(now); });
        state.SetIterationTime(timer.Total());
        // A step right after new KLT features builds both pyramids: not the steady state.
        record.Add(timer, n > kWarmFrames && !reseeded);
        kltPoints += klt.GetCount();
        matched += double(matches.size());
        keepAsPrevious();
        reseeded = klt.GetCount() < seeded * 3 / 4;
        if (reseeded) {
            klt.DetectFeatures(now, 0, 0, 320, 240, cv::Mat());
            ++reseeds;
        }
        ++n;
    }
    record.Report(state);
    state.counters["klt_points"] = kltPoints / double(std::max<int64_t>(n - 1, 1));
    state.counters["matches"] = matched / double(std::max<int64_t>(n - 1, 1));
    state.counters["klt_seeded"] = seeded;
    state.counters["klt_reseeds"] = reseeds;
}

void OpenCVStep(benchmark::State& state) {
    std::vector<cv::Point2f> previousCorners, corners, tracked;
    std::vector<uint8_t> status;
    std::vector<float> error;
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.03);
    cv::goodFeaturesToTrack(frame(0), previousCorners, kPoints, 0.01, 3.0);
    StepRecord record({"detect", "klt"});
    StageTimer timer;
    int64_t n = 1;
    for (auto _ : state) {
        const cv::Mat& before = frame(n - 1);
        const cv::Mat& now = frame(n);
        timer.Clear();
        timer.Run([&] { cv::goodFeaturesToTrack(now, corners, kPoints, 0.01, 3.0); });
        timer.Run([&] {
            cv::calcOpticalFlowPyrLK(before, now, previousCorners, tracked, status, error, cv::Size(7, 7), 3,
                                     criteria);
        });
        state.SetIterationTime(timer.Total());
        record.Add(timer, n > kWarmFrames);
        std::swap(previousCorners, corners);
        ++n;
    }
    record.Report(state);
}

// The eigenvalue detector's response alone beside the library's routine it stands for.
void OwnMinEigenResponse(benchmark::State& state) {
    zecMinEigenResponse response;
    response.Configure(3, 3, frame(0).size());
    int64_t n = 0;
    for (auto _ : state) benchmark::DoNotOptimize(response.Compute(frame(n++)).data);
}

void CvCornerMinEigenVal(benchmark::State& state) {
    cv::Mat normalised, response;
    int64_t n = 0;
    for (auto _ : state) {
        const cv::Mat& grey = frame(n++);
        double low = 0.0, high = 0.0;
        cv::minMaxLoc(grey, &low, &high);
        grey.convertTo(normalised, CV_32F, 1.0 / (high - low), -low / (high - low));
        cv::cornerMinEigenVal(normalised, response, 3, 3);
        benchmark::DoNotOptimize(response.data);
    }
}

void FullTrackerFast(benchmark::State& state) { FullTrackerStep(state, Detection::Fast); }
void FullTrackerEigenvalue(benchmark::State& state) { FullTrackerStep(state, Detection::Eigenvalue); }

#define STEP_BENCHMARK(name) BENCHMARK(name)->UseManualTime()->Iterations(3000)->Unit(benchmark::kMicrosecond)

STEP_BENCHMARK(FullTrackerFast);
STEP_BENCHMARK(FullTrackerEigenvalue);
STEP_BENCHMARK(OpenCVStep);
BENCHMARK(OwnMinEigenResponse)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(CvCornerMinEigenVal)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    cv::setNumThreads(1);
    MedianReporter reporter;
    if (!runBenchmarks(argc, argv, reporter)) return 1;
    reporter.printRatio("FullTrackerFast", "OpenCVStep");
    reporter.printRatio("FullTrackerEigenvalue", "OpenCVStep");
    reporter.printRatio("OwnMinEigenResponse", "CvCornerMinEigenVal");
    return 0;
}
