// The light tracker's point followers beside the OpenCV routines doing the same
// job, one thread, the same synthetic sequence (320 x 240 frames, 200 FAST
// points): the fixed-point pyramidal KLT at 160 x 120 with 4 levels against
// cv::calcOpticalFlowPyrLK (7 x 7, 4 levels) on the frames at that size, and
// the patch window search against cv::matchTemplate over each window, and the
// full tracker's bucketed frame-to-frame correlation of the 200 points with
// FAST points of the next frame against cv::matchTemplate of each point's patch
// over the 3 x 3 cells it searches. The program ends with the ratio of each
// pair of median CPU times.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "../tests/Tracker/zeFlowTestSequence.h"
#include "benchAllocationCounter.h"
#include "benchMedianReporter.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/Tracker/zeDOZ_Correlation.h"
#include "Tracker/DOZ/TrackerLite/pymCorrelationLite.h"
#include "Tracker/DOZ/TrackerLite/zecPyramidalKLT.h"
#include "Tracker/ImageProcessing/zePyramidLevels.h"

namespace {

using namespace ZE;

// Times point followers against OpenCV routines on one shared pair of frames and prints the ratio
// of each pair. The benchmarks take frames and points from sequence() and do their set-up before
// the timing loop. The own KLT gets full-size frames and points in full-frame coordinates, while
// OpenCV's gets both already halved. main fixes OpenCV to one thread, runs the registered
// benchmarks and then looks the results up by function name, so a renamed benchmark must be
// renamed there too.
constexpr int32_t kProcW = 160, kProcH = 120, kLevels = 4, kHalfWindow = 3;

// Built on the first call and kept until the program ends, so the references previous() and
// current() return stay valid. The benchmarks reach it before their loops, which keeps its
// generation out of the timings.
const test::FlowSequence& sequence() {
    static const test::FlowSequence s = test::flowSequence(200);
    return s;
}
const cv::Mat& previous() { return sequence().first; }
const cv::Mat& current() { return sequence().frames[1].image; }

// Nearest-neighbour halving keeps every second pixel: column 100 of the 320-wide frame becomes
// column 50, where processingPoints() puts the same point.
cv::Mat processing(const cv::Mat& frame) {
    cv::Mat out;
    cv::resize(frame, out, cv::Size(kProcW, kProcH), 0, 0, cv::INTER_NEAREST);
    return out;
}

std::vector<cv::Point2f> processingPoints() {
    std::vector<cv::Point2f> points = sequence().points;
    for (cv::Point2f& p : points) p *= 0.5f;
    return points;
}

// Ends a point's search after 20 iterations or once its step falls below 0.03. trackOwn passes the
// same two numbers to TrackPoints, so change them together.
const cv::TermCriteria kCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.03);

// The levels are built before the loop in both modes, because with buildLevels false the loop has
// no other source for them.
void trackOwn(benchmark::State& state, bool buildLevels) {
    zecPyramidLevels prevLevels, curLevels;
    prevLevels.Allocate(kProcW, kProcH, kLevels);
    curLevels.Allocate(kProcW, kProcH, kLevels);
    prevLevels.Build(previous());
    curLevels.Build(current());
    const std::vector<cv::Point2f>& points = sequence().points;
    std::vector<cv::Point2f> tracked(points.size());
    std::vector<uint8_t> status(points.size());
    zecPyramidalKLT klt;
    for (auto _ : state) {
        if (buildLevels) {
            prevLevels.Build(previous());
            curLevels.Build(current());
        }
        // A half window of 3 gives 2 x 3 + 1 = 7 pixels a side, the same 7 x 7 window that OpenCV
        // gets.
        klt.TrackPoints(previous(), current(), prevLevels.level.data(), curLevels.level.data(), points.data(),
                        tracked.data(), int32_t(points.size()), kHalfWindow, kHalfWindow, kLevels, status.data(), 3, 20,
                        0.03, 0, kProcW, kProcH, true, -1, -1.0f);
        benchmark::DoNotOptimize(tracked.data());
    }
}

// Tracking only: the levels exist already (the tracker builds them once per frame).
void OwnKLT(benchmark::State& state) { trackOwn(state, false); }
// Tracking with both frames' levels built.
void OwnKLTWithLevels(benchmark::State& state) { trackOwn(state, true); }

// With the pyramids made ahead, the loop times tracking alone, as OwnKLT does. Their window size
// sets the padding of the levels and must not be smaller than the one given to
// calcOpticalFlowPyrLK.
void CvKLTPrebuilt(benchmark::State& state) {
    std::vector<cv::Mat> prevPyramid, curPyramid;
    cv::buildOpticalFlowPyramid(processing(previous()), prevPyramid, cv::Size(7, 7), kLevels);
    cv::buildOpticalFlowPyramid(processing(current()), curPyramid, cv::Size(7, 7), kLevels);
    const std::vector<cv::Point2f> points = processingPoints();
    std::vector<cv::Point2f> tracked;
    std::vector<uint8_t> status;
    std::vector<float> error;
    for (auto _ : state) {
        cv::calcOpticalFlowPyrLK(prevPyramid, curPyramid, points, tracked, status, error, cv::Size(7, 7), kLevels,
                                 kCriteria);
        benchmark::DoNotOptimize(tracked.data());
    }
}

// Given images instead of pyramids, calcOpticalFlowPyrLK builds both pyramids in each call. The
// halving is done before the loop and is not timed.
void CvKLT(benchmark::State& state) {
    const cv::Mat prev = processing(previous()), cur = processing(current());
    const std::vector<cv::Point2f> points = processingPoints();
    std::vector<cv::Point2f> tracked;
    std::vector<uint8_t> status;
    std::vector<float> error;
    for (auto _ : state) {
        cv::calcOpticalFlowPyrLK(prev, cur, points, tracked, status, error, cv::Size(7, 7), kLevels, kCriteria);
        benchmark::DoNotOptimize(tracked.data());
    }
}

// 200 observations carrying 11 x 11 patches of the previous frame, at their positions.
pymMatchObservationSet patchedPoints() {
    pymMatchObservationSet set(256);
    for (const cv::Point2f& p : sequence().points) {
        pymMatchObservation& o = set.AddPoint(p.x, p.y);
        // Rounds to the nearest pixel and steps back 5: x = 100.6 gives centre 101 and columns 96
        // to 106. Points must lie at least 5 pixels inside the frame, or cv::Mat throws. The clone
        // gives the patch its own storage instead of a view into the frame.
        o.patches[0] = previous()(cv::Rect(int(p.x + 0.5f) - 5, int(p.y + 0.5f) - 5, 11, 11)).clone();
    }
    return set;
}

void OwnPatchSearch(benchmark::State& state) {
    zecTrackingContext context;
    pymCorrelationLite correlation;
    correlation.Configure(context, context.GetMultiTargetConfig()->AddTarget(new zecTargetConfig()));
    pymMatchObservationSet source = patchedPoints(), output(256);
    for (auto _ : state) {
        output.Clear();
        correlation.TrackPatches(current(), source, output, 0, 1.0);
        benchmark::DoNotOptimize(output.Count());
    }
}

void CvMatchTemplate(benchmark::State& state) {
    const pymMatchObservationSet source = patchedPoints();
    const cv::Rect frame(0, 0, current().cols, current().rows);
    cv::Mat scores;
    for (auto _ : state) {
        for (int32_t i = 0; i < source.Count(); ++i) {
            const cv::Point c(int(source[i].u + 0.5), int(source[i].v + 0.5));
            // A 19 x 19 window leaves 19 - 11 + 1 = 9 patch positions per axis, shifts of -4 to
            // +4. Clipping at an edge drops some of them, but the window still covers the patch's
            // own place and so stays large enough for it.
            const cv::Rect window = cv::Rect(c.x - 9, c.y - 9, 19, 19) & frame;
            cv::matchTemplate(current()(window), source[i].patches[0], scores, cv::TM_CCOEFF_NORMED);
            double best = 0;
            cv::Point at;
            cv::minMaxLoc(scores, nullptr, &best, nullptr, &at);
            benchmark::DoNotOptimize(at);
        }
    }
}

// The sequence's points on the previous frame and FAST points of the current one.
void fillFrameLists(zecDOZ_FeaturePointList& first, zecDOZ_FeaturePointList& second) {
    first.SetCount(0);
    for (const cv::Point2f& p : sequence().points) {
        zecDOZ_FeaturePoint& record = first[first.Count()];
        record.ResetDetection(p.x, p.y);
        record.valid = true;
        first.SetCount(first.Count() + 1);
    }
    std::vector<cv::KeyPoint> corners;
    cv::FAST(current(), corners, 20, true);
    second.SetCount(0);
    for (const cv::KeyPoint& k : corners) {
        // FAST can return more corners than the list holds; those past kCapacity are dropped in
        // the detector's order.
        if (second.Count() == zecDOZ_FeaturePointList::kCapacity) break;
        second[second.Count()].ResetDetection(k.pt.x, k.pt.y);
        second.SetCount(second.Count() + 1);
    }
}

void FullCorrelation(benchmark::State& state) {
    zecTrackingContext context;
    zeDOZ_Correlation correlation;
    correlation.Configure(context, context.GetMultiTargetConfig()->AddTarget(new zecTargetConfig()));
    zecDOZ_FeaturePointList first, second;
    fillFrameLists(first, second);
    std::vector<zesDOZ_CorrelationMatch> matches;
    matches.reserve(size_t(first.Count()));
    // Created after the lists and the reserve, so their allocations stay out of the count. The
    // figure is reported as it stands, not divided by the iterations.
    const bench::AllocationCount allocations(bench::Threads::Every);
    for (auto _ : state) {
        benchmark::DoNotOptimize(correlation.CorrelateLists(previous(), first, current(), second, matches,
                                                            zeDOZ_Correlation::FRAME_TO_FRAME, true));
    }
    state.counters["matches"] = double(matches.size());
    state.counters["allocations"] = double(allocations.news());
}

void CvMatchTemplateCells(benchmark::State& state) {
    const cv::Rect frame(0, 0, current().cols, current().rows);
    cv::Mat scores;
    for (auto _ : state) {
        for (const cv::Point2f& p : sequence().points) {
            const cv::Point c(int(p.x + 0.5f), int(p.y + 0.5f));
            const cv::Rect patch(c.x - 5, c.y - 5, 11, 11);
            // A patch that crosses the border is skipped, since cutting it from the frame would
            // throw.
            if ((patch & frame) != patch) continue;
            // 45 - 11 + 1 = 35 positions per axis, shifts of -17 to +17: 1225 scores for a point
            // away from the edges, where CvMatchTemplate computes 81.
            const cv::Rect window = cv::Rect(c.x - 22, c.y - 22, 45, 45) & frame;
            cv::matchTemplate(current()(window), previous()(patch), scores, cv::TM_CCOEFF_NORMED);
            double best = 0;
            cv::Point at;
            cv::minMaxLoc(scores, nullptr, &best, nullptr, &at);
            benchmark::DoNotOptimize(at);
        }
    }
}

#define TRACKING_BENCHMARK(name) \
    BENCHMARK(name)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true)

TRACKING_BENCHMARK(OwnKLT);
TRACKING_BENCHMARK(CvKLTPrebuilt);
TRACKING_BENCHMARK(OwnKLTWithLevels);
TRACKING_BENCHMARK(CvKLT);
TRACKING_BENCHMARK(OwnPatchSearch);
TRACKING_BENCHMARK(CvMatchTemplate);
TRACKING_BENCHMARK(FullCorrelation);
TRACKING_BENCHMARK(CvMatchTemplateCells);

}  // namespace

int main(int argc, char** argv) {
    // Must come before the runs: OpenCV may otherwise spread its work over helper threads, whose
    // time the benchmark's default CPU clock, that of the main thread, leaves out.
    cv::setNumThreads(1);
    MedianReporter reporter;
    if (!runBenchmarks(argc, argv, reporter)) return 1;
    reporter.printRatio("OwnKLT", "CvKLTPrebuilt");
    reporter.printRatio("OwnKLTWithLevels", "CvKLT");
    reporter.printRatio("OwnPatchSearch", "CvMatchTemplate");
    reporter.printRatio("FullCorrelation", "CvMatchTemplateCells");
    return 0;
}
