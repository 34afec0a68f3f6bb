// The recogniser's training primitives, one thread, on a 640 x 480 textured
// picture: the orientation estimate (dense and sparse) with the turned patch
// cut of one keypoint, and one generated view with its examples (400 model
// points on three levels, with and without orientation correction).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "../tests/Tracker/zeVisionTestImages.h"
#include "Tracker/Common/Viewsets/affine_image_generator.h"
#include "Tracker/Common/Viewsets/keypoint_orientation_corrector.h"

namespace {

using namespace ZE;

// Both benchmarks work on one picture, built at the first call and then shared. The first computes
// the gradients once, then in each pass estimates a direction at a moving point and cuts the patch
// turned by it. The second loads picture and points into a generator once, then generates and
// releases one view per pass.
const cv::Mat& picture() {
    static const cv::Mat image = test::blocksImage(cv::Size(640, 480), 11);
    return image;
}

void BM_OrientationAndTurnedPatch(benchmark::State& state) {
    const bool sparse = state.range(0) != 0;
    keypoint_orientation_corrector corrector(640, 480, 32, 3);
    cv::Mat dx, dy;
    keypoint_orientation_corrector::compute_gradients(picture(), dx, dy);
    cv::Mat patch(32, 32, CV_8UC1);
    int32_t k = 0;
    for (auto _ : state) {
        // The point moves each pass but stays at least 40 pixels inside the picture, more than a
        // turned 32 pixel patch reaches from its centre. For k = 20 it is (220, 300).
        const int32_t x = 40 + (k * 37) % 560, y = 40 + (k * 53) % 400;
        ++k;
        const int32_t direction = sparse ? corrector.estimate_orientation_bin_sparse(dx, dy, x, y)
                                         : corrector.estimate_orientation_bin(dx, dy, x, y);
        corrector.rotate_patch(picture(), x, y, patch, direction, 0);
        benchmark::DoNotOptimize(patch.data);
    }
}
BENCHMARK(BM_OrientationAndTurnedPatch)->Arg(0)->Arg(1);

void BM_GenerateView(benchmark::State& state) {
    const bool corrected = state.range(0) != 0;
    affine_image_generator generator;
    generator.set_model_image(picture(), -1, -1, -1, -1, -1, -1, -1, -1);
    keypoint_orientation_corrector corrector(640, 480, 32, 3);
    std::vector<model_point> points(400);
    for (int32_t k = 0; k < 400; ++k) {
        // Positions are chosen in full-size pixels and halved once per level: k = 5 gives level 2,
        // and (285, 365) becomes (71, 91).
        const int32_t level = k % 3;
        points[size_t(k)].u = (100 + (k * 37) % 440) >> level;
        points[size_t(k)].v = (100 + (k * 53) % 280) >> level;
        points[size_t(k)].level = float(level);
        points[size_t(k)].class_index = k;
    }
    generator.set_model_points(points.data(), 400);
    // Reseeding restarts the std::rand sequence, so each run of this function begins from the same
    // state.
    std::srand(1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(generator.generate(corrected, &corrector).size());
        generator.release_examples();
    }
}
BENCHMARK(BM_GenerateView)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
