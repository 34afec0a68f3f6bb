// The minimum-eigenvalue corners of a tracked frame: the detector run over a
// target's rectangle of a 640 x 480 frame, as the tracker runs it every frame
// (the default settings: 150 points, one cell), beside OpenCV's
// goodFeaturesToTrack of 150 corners in the same rectangle; then the response
// alone beside cv::cornerMinEigenVal of the same rectangle stretched to 0..1.
// The frames are the three textured test pictures in turn, on one thread. The
// program ends with the ratios of the medians.

#include <benchmark/benchmark.h>

#include <vector>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "../tests/Tracker/zeVisionTestImages.h"
#include "benchMedianReporter.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/Tracker/zeDOZ_FeaturePointDetectors.h"

namespace {

using namespace ZE;

const cv::Size kFrameSize(640, 480);
// About a tracked target's rectangle widened by the search margins.
const cv::Rect kRegion(150, 90, 320, 290);
constexpr int32_t kPoints = 150;

const cv::Mat& frame(int64_t n) {
    static const std::vector<test::VisionTestImage> pictures = test::visionTestImages(kFrameSize);
    return pictures[size_t(n) % pictures.size()].image;
}

void OwnHarrisInRect(benchmark::State& state) {
    zecTrackingContext context;
    context.GetPreProcessingConfig()->ProcessingWidth = kFrameSize.width;
    context.GetPreProcessingConfig()->ProcessingHeight = kFrameSize.height;
    auto* targetConfig = new zecTargetConfig();
    targetConfig->GetInterestPointsConfig()->InterestPointsMaxNumber = kPoints;
    const int32_t target = context.GetMultiTargetConfig()->AddTarget(targetConfig);
    zecDOZ_HarrisDetector detector;
    detector.Configure(context, target);
    zecDOZ_FeaturePointList points;
    int64_t n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(detector.DetectInRect(frame(n++), nullptr, points, kRegion.x, kRegion.y,
                                                       kRegion.br().x - 1, kRegion.br().y - 1));
}

void CvGoodFeaturesToTrackInRect(benchmark::State& state) {
    std::vector<cv::Point2f> corners;
    int64_t n = 0;
    for (auto _ : state) {
        cv::goodFeaturesToTrack(frame(n++)(kRegion), corners, kPoints, 0.01, 1.0);
        benchmark::DoNotOptimize(corners.data());
    }
}

void OwnMinEigenResponse(benchmark::State& state) {
    zecMinEigenResponse response;
    response.Configure(3, 3, kRegion.size());
    int64_t n = 0;
    for (auto _ : state) benchmark::DoNotOptimize(response.Compute(frame(n++)(kRegion)).data);
}

void CvCornerMinEigenVal(benchmark::State& state) {
    cv::Mat normalised, response;
    int64_t n = 0;
    for (auto _ : state) {
        const cv::Mat grey = frame(n++)(kRegion);
        double low = 0.0, high = 0.0;
        cv::minMaxLoc(grey, &low, &high);
        grey.convertTo(normalised, CV_32F, 1.0 / (high - low), -low / (high - low));
        cv::cornerMinEigenVal(normalised, response, 3, 3);
        benchmark::DoNotOptimize(response.data);
    }
}

#define DETECTION_BENCHMARK(name) \
    BENCHMARK(name)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true)

DETECTION_BENCHMARK(OwnHarrisInRect);
DETECTION_BENCHMARK(CvGoodFeaturesToTrackInRect);
DETECTION_BENCHMARK(OwnMinEigenResponse);
DETECTION_BENCHMARK(CvCornerMinEigenVal);

}  // namespace

int main(int argc, char** argv) {
    cv::setNumThreads(1);
    MedianReporter reporter;
    if (!runBenchmarks(argc, argv, reporter)) return 1;
    reporter.printRatio("OwnHarrisInRect", "CvGoodFeaturesToTrackInRect");
    reporter.printRatio("OwnMinEigenResponse", "CvCornerMinEigenVal");
    return 0;
}
