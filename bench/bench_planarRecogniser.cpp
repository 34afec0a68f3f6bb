// Finding a learned 640 x 480 textured picture in ten views warped by known
// homographies (turned up to 60 degrees, scaled 0.7 to 1.3, with noise), one
// thread: the planar recogniser beside an ORB baseline (1000 features,
// cross-checked Hamming matching, RANSAC homography). Each iteration goes
// through the ten views; "detected" counts the views found with every corner
// within 3 pixels, per pass over the ten.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>

#include "../tests/Tracker/Common/Viewsets/planarViewsTestSupport.h"
#include "../tests/Tracker/zeVisionTestImages.h"
#include "Coeur/Base/zeRandom15.h"
#include "Tracker/Common/Viewsets/planar_model_recognizer.h"

namespace {

using namespace ZE;

constexpr double kCornerTolerance = 3.0;

const cv::Mat& picture() {
    static const cv::Mat image = test::discsImage(cv::Size(640, 480), 22);
    return image;
}

const std::vector<test::PlanarView>& views() {
    static const std::vector<test::PlanarView> made = test::tenPlanarViews(picture(), cv::Size(1000, 1000));
    return made;
}

bool withinTolerance(const cv::Matx33d& estimate, const test::PlanarView& view) {
    return test::cornerError(estimate, view.truth, picture().size()) <= kCornerTolerance;
}

planar_model_recognizer& recogniser() {
    static planar_model_recognizer* learned = [] {
        std::srand(5);
        zeSeedRand15(5);
        auto* r = new planar_model_recognizer();
        r->view_count = 200;
        r->min_view_rate = 0.2;
        r->refine_samples = 300;
        r->tree_depth = 10;
        r->learn(true, false, &picture(), L"", 32, 150, 3, 16, 2);
        return r;
    }();
    return *learned;
}

void BM_PlanarRecogniser(benchmark::State& state) {
    planar_model_recognizer& r = recogniser();
    r.estimator().refine_passes = int(state.range(0));
    std::srand(3);
    int64_t found = 0, passes = 0;
    for (auto _ : state) {
        for (const test::PlanarView& view : views()) {
            if (r.recognise(view.image) && withinTolerance(cv::Matx33d(cv::Matx33f(r.plane_homography())), view))
                ++found;
        }
        ++passes;
    }
    state.counters["detected"] = double(found) / double(passes);
    state.counters["per_view"] = benchmark::Counter(
        double(views().size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// Two homography passes as specified, and three (the last fit over the second's inliers).
BENCHMARK(BM_PlanarRecogniser)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_OrbBaseline(benchmark::State& state) {
    cv::Ptr<cv::ORB> orb = cv::ORB::create(1000);
    cv::BFMatcher matcher(cv::NORM_HAMMING, true);
    std::vector<cv::KeyPoint> modelPoints, viewPoints;
    cv::Mat modelDescriptors, viewDescriptors;
    orb->detectAndCompute(picture(), cv::noArray(), modelPoints, modelDescriptors);
    cv::setRNGSeed(3);
    int64_t found = 0, passes = 0;
    std::vector<cv::DMatch> matches;
    std::vector<cv::Point2f> from, to;
    for (auto _ : state) {
        for (const test::PlanarView& view : views()) {
            orb->detectAndCompute(view.image, cv::noArray(), viewPoints, viewDescriptors);
            matcher.match(modelDescriptors, viewDescriptors, matches);
            from.clear();
            to.clear();
            for (const cv::DMatch& m : matches) {
                from.push_back(modelPoints[size_t(m.queryIdx)].pt);
                to.push_back(viewPoints[size_t(m.trainIdx)].pt);
            }
            if (from.size() < 4) continue;
            const cv::Mat h = cv::findHomography(from, to, cv::RANSAC, 3.0);
            if (!h.empty() && withinTolerance(cv::Matx33d(h), view)) ++found;
        }
        ++passes;
    }
    state.counters["detected"] = double(found) / double(passes);
    state.counters["per_view"] = benchmark::Counter(
        double(views().size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OrbBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
