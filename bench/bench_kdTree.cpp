// The light tracker's kd-tree index beside OpenCV's FLANN kd-tree, one thread,
// on the same 20,000 descriptors of 32 values gathered around 200 centres:
// each iteration searches 1,000 noisy queries for their k nearest rows with a
// search effort of 250 (bins for ours, checks for FLANN, which searches floats:
// ours runs on the bytes and on their float copy). "recall" is the share of
// the true k nearest distances found (brute force). The program ends with the
// ratio of each pair of median CPU times.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/flann.hpp>

#include "../tests/Tracker/DOZ/TrackerLite/Recognition/zeDescriptorTestData.h"
#include "Tracker/DOZ/TrackerLite/Recognition/pymKdTree.h"
#include "benchMedianReporter.h"

namespace {

using namespace ZE;

constexpr int kEffort = 250;

cv::Mat floatCopy(const cv::Mat& m) {
    cv::Mat f;
    m.convertTo(f, CV_32F);
    return f;
}

const cv::Mat& bytes() {
    static const cv::Mat data = test::clusteredRows(20000, 32, CV_8U, 21, 20.0);
    return data;
}
const cv::Mat& floats() {
    static const cv::Mat data = floatCopy(bytes());
    return data;
}
const cv::Mat& queryBytes() {
    static const cv::Mat queries = test::queriesNear(bytes(), 1000, 22, 20.0);
    return queries;
}
const cv::Mat& queryFloats() {
    static const cv::Mat queries = floatCopy(queryBytes());
    return queries;
}

// Share of the true k nearest distances among the found ones, per query.
double recall(const cv::Mat& foundDistances, int k) {
    std::vector<std::vector<cv::DMatch>> truth;
    cv::BFMatcher(cv::NORM_L2SQR).knnMatch(queryFloats(), floats(), truth, k);
    int64_t hits = 0;
    for (int q = 0; q < foundDistances.rows; ++q) {
        std::vector<double> found(static_cast<size_t>(k));
        for (int j = 0; j < k; ++j) found[size_t(j)] = foundDistances.at<double>(q, j);
        std::sort(found.begin(), found.end());
        for (int j = 0; j < k; ++j) hits += found[size_t(j)] == truth[size_t(q)][size_t(j)].distance;
    }
    return double(hits) / double(int64_t(foundDistances.rows) * k);
}

void runOurs(benchmark::State& state, const cv::Mat& data, const cv::Mat& queries) {
    const int k = int(state.range(0));
    CvKDTreeWrap tree(data);
    cv::Mat results(queries.rows, k, CV_32SC1), dist(queries.rows, k, CV_64FC1);
    for (auto _ : state) {
        tree.FindNearest(queries, queries.rows, k, kEffort, results, dist);
        benchmark::DoNotOptimize(results.data);
    }
    state.counters["recall"] = recall(dist, k);
}

void KdTreeBytes(benchmark::State& state) { runOurs(state, bytes(), queryBytes()); }
void KdTreeFloats(benchmark::State& state) { runOurs(state, floats(), queryFloats()); }

void CvFlannKdTree(benchmark::State& state) {
    const int k = int(state.range(0));
    cv::flann::Index index(floats(), cv::flann::KDTreeIndexParams(4));
    cv::Mat indices(queryFloats().rows, k, CV_32SC1), dists(queryFloats().rows, k, CV_32FC1);
    const cv::flann::SearchParams search(kEffort);
    for (auto _ : state) {
        index.knnSearch(queryFloats(), indices, dists, k, search);
        benchmark::DoNotOptimize(indices.data);
    }
    cv::Mat dist64;
    dists.convertTo(dist64, CV_64F);
    state.counters["recall"] = recall(dist64, k);
}

#define KDTREE_BENCHMARK(name) \
    BENCHMARK(name)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true)

KDTREE_BENCHMARK(KdTreeBytes);
KDTREE_BENCHMARK(KdTreeFloats);
KDTREE_BENCHMARK(CvFlannKdTree);

}  // namespace

int main(int argc, char** argv) {
    cv::setNumThreads(1);
    MedianReporter reporter;
    if (!runBenchmarks(argc, argv, reporter)) return 1;
    reporter.printRatios("KdTreeBytes", "CvFlannKdTree", "k = ", {"1", "4"});
    reporter.printRatios("KdTreeFloats", "CvFlannKdTree", "k = ", {"1", "4"});
    return 0;
}
