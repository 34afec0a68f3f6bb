// The light tracker's vision primitives beside the OpenCV routines doing the
// same job, one thread, the same textured pictures (320 x 240 and 640 x 480):
// half-resolution pyramid levels, the FAST-9 segment test (raw and with
// suppression) and the minimum-eigenvalue detector; the full tracker's FAST
// detector with its threshold control, its minimum-eigenvalue cell detector
// and its YAPE detector (beside the pyramid YAPE it wraps). The program ends with the ratio of each pair of median
// CPU times (goal: at most 1.0).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include <opencv2/core/utility.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "../tests/Tracker/zeVisionTestImages.h"
#include "benchAllocationCounter.h"
#include "benchMedianReporter.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/Tracker/zeDOZ_FeaturePointDetectors.h"
#include "Tracker/DOZ/TrackerLite/pymFastDetector.h"
#include "Tracker/DOZ/TrackerLite/pymHarrisDetector.h"
#include "Tracker/DOZ/TrackerLite/pymMatchObservation.h"
#include "Tracker/DOZ/TrackerLite/yape.h"
#include "Tracker/ImageProcessing/pyramid_image.h"
#include "Tracker/ImageProcessing/zePyramidLevels.h"

namespace {

using namespace ZE;

const cv::Mat& picture(int64_t width) {
    static const cv::Mat small = test::blocksImage(cv::Size(320, 240), 11);
    static const cv::Mat large = test::blocksImage(cv::Size(640, 480), 11);
    return width == 320 ? small : large;
}

// The raw scan alone, as cv::FAST without suppression does it.
class RawScan : public pymFastDetectorR9 {
public:
    size_t scan(const cv::Mat& image, int threshold) {
        FindSegmentCorners(image.data, image.cols, image.rows, int(image.step[0]), threshold, nullptr, 0, 0);
        return m_raw.size();
    }
};

void PyramidLevels(benchmark::State& state) {
    const cv::Mat& image = picture(state.range(0));
    zecPyramidLevels pyramid;
    pyramid.Allocate(image.cols, image.rows, 3);
    for (auto _ : state) {
        pyramid.Build(image);
        benchmark::DoNotOptimize(pyramid.level[3].data);
    }
}

void CvBuildPyramid(benchmark::State& state) {
    const cv::Mat& image = picture(state.range(0));
    std::vector<cv::Mat> levels;
    cv::buildPyramid(image, levels, 3);
    for (auto _ : state) {
        cv::buildPyramid(image, levels, 3);
        benchmark::DoNotOptimize(levels[3].data);
    }
}

void FastRaw(benchmark::State& state) {
    const cv::Mat& image = picture(state.range(0));
    RawScan detector;
    for (auto _ : state) benchmark::DoNotOptimize(detector.scan(image, 20));
}

void CvFastRaw(benchmark::State& state) {
    const cv::Mat& image = picture(state.range(0));
    std::vector<cv::KeyPoint> keypoints;
    for (auto _ : state) {
        cv::FAST(image, keypoints, 20, false, cv::FastFeatureDetector::TYPE_9_16);
        benchmark::DoNotOptimize(keypoints.data());
    }
}

void FastSuppressed(benchmark::State& state) {
    const cv::Mat& image = picture(state.range(0));
    pymFastDetectorR9 detector;
    int count = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            detector.DetectCorners(image.data, image.cols, image.rows, int(image.step[0]), 20, &count, nullptr, 0, 0));
    }
}

void CvFastSuppressed(benchmark::State& state) {
    const cv::Mat& image = picture(state.range(0));
    std::vector<cv::KeyPoint> keypoints;
    for (auto _ : state) {
        cv::FAST(image, keypoints, 20, true, cv::FastFeatureDetector::TYPE_9_16);
        benchmark::DoNotOptimize(keypoints.data());
    }
}

void Harris(benchmark::State& state) {
    const cv::Mat& image = picture(state.range(0));
    pymHarrisDetector detector;
    pymMatchObservationSet set(256);
    for (auto _ : state) benchmark::DoNotOptimize(detector.DetectOnLevel(image, nullptr, set, nullptr));
}

void CvCornerMinEigenVal(benchmark::State& state) {
    const cv::Mat& image = picture(state.range(0));
    cv::Mat response;
    for (auto _ : state) {
        cv::cornerMinEigenVal(image, response, 3, 3);
        benchmark::DoNotOptimize(response.data);
    }
}

void CvGoodFeaturesToTrack(benchmark::State& state) {
    const cv::Mat& image = picture(state.range(0));
    std::vector<cv::Point2f> corners;
    for (auto _ : state) {
        cv::goodFeaturesToTrack(image, corners, 200, 0.01, 1.0, cv::noArray(), 3, false);
        benchmark::DoNotOptimize(corners.data());
    }
}

// A full-tracker detector configured with the defaults for the picture's size,
// run on it frame after frame.
template <typename Detector>
void runFullDetector(benchmark::State& state) {
    const cv::Mat& image = picture(state.range(0));
    zecTrackingContext context;
    context.GetPreProcessingConfig()->ProcessingWidth = image.cols;
    context.GetPreProcessingConfig()->ProcessingHeight = image.rows;
    Detector detector;
    detector.Configure(context, context.GetMultiTargetConfig()->AddTarget(new zecTargetConfig()));
    zecDOZ_FeaturePointList points;
    detector.Detect(image, nullptr, points, false);  // the first frame sizes the buffers
    const bench::AllocationCount allocations(bench::Threads::Every);
    for (auto _ : state) benchmark::DoNotOptimize(detector.Detect(image, nullptr, points, false));
    state.counters["points"] = points.Count();
    // Blocks from operator new in the timed frames (OpenCV's own buffers are not counted).
    state.counters["allocations"] = double(allocations.news());
}

void FullFast(benchmark::State& state) { runFullDetector<pymFastCornerDetector>(state); }
void FullHarris(benchmark::State& state) { runFullDetector<zecDOZ_HarrisDetector>(state); }
void FullYape(benchmark::State& state) { runFullDetector<zecDOZ_YAPE_Detector>(state); }

// The pyramid detector under the full tracker's YAPE detector, called directly
// with the same settings (OpenCV has no YAPE).
void PyrYape(benchmark::State& state) {
    const cv::Mat& image = picture(state.range(0));
    pyr_yape detector(image.cols, image.rows, 1);
    detector.set_radius(3);
    detector.set_use_bins(false);
    detector.set_use_subpixel(true);
    detector.set_minimal_neighbours(4);
    detector.set_tau(10);
    gradient_pyramid pyramid(image.cols, image.rows, 1);
    std::vector<keypoint> keypoints(1500);
    for (auto _ : state)
        benchmark::DoNotOptimize(detector.blur_and_detect(image, keypoints.data(), 150, &pyramid.grey));
}

#define VISION_BENCHMARK(name) \
    BENCHMARK(name)->Arg(320)->Arg(640)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true)

VISION_BENCHMARK(PyramidLevels);
VISION_BENCHMARK(CvBuildPyramid);
VISION_BENCHMARK(FastRaw);
VISION_BENCHMARK(CvFastRaw);
VISION_BENCHMARK(FastSuppressed);
VISION_BENCHMARK(CvFastSuppressed);
VISION_BENCHMARK(Harris);
VISION_BENCHMARK(CvCornerMinEigenVal);
VISION_BENCHMARK(CvGoodFeaturesToTrack);
VISION_BENCHMARK(FullFast);
VISION_BENCHMARK(FullHarris);
VISION_BENCHMARK(FullYape);
VISION_BENCHMARK(PyrYape);

}  // namespace

int main(int argc, char** argv) {
    cv::setNumThreads(1);
    MedianReporter reporter;
    if (!runBenchmarks(argc, argv, reporter)) return 1;
    reporter.printRatios("PyramidLevels", "CvBuildPyramid", "", {"320", "640"});
    reporter.printRatios("FastRaw", "CvFastRaw", "", {"320", "640"});
    reporter.printRatios("FastSuppressed", "CvFastSuppressed", "", {"320", "640"});
    reporter.printRatios("Harris", "CvCornerMinEigenVal", "", {"320", "640"});
    reporter.printRatios("Harris", "CvGoodFeaturesToTrack", "", {"320", "640"});
    reporter.printRatios("FullFast", "CvFastSuppressed", "", {"320", "640"});
    reporter.printRatios("FullHarris", "CvGoodFeaturesToTrack", "", {"320", "640"});
    reporter.printRatios("FullYape", "PyrYape", "", {"320", "640"});
    return 0;
}
