// The full tracker's back-projection of one frame's points onto the model: by
// ray casting, and through the triangle-identifier picture drawn in the
// offscreen OpenGL context (one picture per frame, then a lookup per point).
// Planar target (two triangles) and a box, 400 points in a 640 x 480 frame; the
// counters give the blocks allocated per frame, on this thread and on all.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include <opencv2/calib3d.hpp>

#include "Coeur/Geometry/zeMesh3D.h"
#include "Tracker/DOZ/Config/zeTargetModels.h"
#include "Tracker/DOZ/Tracker/KeyframeRenders/zeKfRenderContext.h"
#include "Tracker/DOZ/Tracker/KeyframeRenders/zeMeshPicking.h"
#include "Tracker/DOZ/Tracker/zeDOZ_FeaturePoint.h"
#include "benchAllocationCounter.h"

namespace {

using namespace ZE;

constexpr int32_t kPoints = 400;

std::unique_ptr<zecMesh3D> box() {
    auto mesh = std::make_unique<zecMesh3D>(8, 12, 0);
    for (uint32_t i = 0; i < 8; ++i)
        mesh->setVertex(i, i & 1 ? 0.1 : -0.1, i & 2 ? 0.075 : -0.075, i & 4 ? 0.05 : -0.05);
    // Counter-clockwise seen from outside.
    const int32_t faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {1, 3, 7, 5}, {3, 2, 6, 7}, {2, 0, 4, 6}};
    uint32_t triangle = 0;
    for (const auto& f : faces) {
        mesh->setTriangle(triangle++, f[0], f[1], f[2]);
        mesh->setTriangle(triangle++, f[0], f[2], f[3]);
    }
    mesh->computeBoundingBox();
    return mesh;
}

pymProjectivePose camera() {
    zesCameraBaseParameters c;
    c.width = 640, c.height = 480, c.px = 320, c.py = 240, c.fx = c.fy = 700;
    cv::Matx33d R;
    cv::Rodrigues(cv::Vec3d(2.8, 0.4, 0.2), R);
    const cv::Vec3d t(0.01, -0.02, 0.6);
    pymProjectivePose pose;
    pose.SetCameraParameters(c);
    pose.SetRotationTranslation(R.val, t.val);
    return pose;
}

void backProject(benchmark::State& state) {
    const bool picture = state.range(0) != 0;
    std::unique_ptr<zecMesh3D> mesh = state.range(1) ? box() : createPlaneMesh(0.3, 0.225, 1, 1);
    if (!zecKfRenderContext::ForThisThread().Acquire()) {
        state.SkipWithError("no offscreen OpenGL context");
        return;
    }
    zecPickingBufferClaim claim;
    claim.Hold(true);
    const pymProjectivePose pose = camera();
    zecDOZ_FeaturePointList points;
    std::mt19937 random(5);
    std::uniform_real_distribution<double> u(100.0, 540.0), v(80.0, 400.0);
    for (int32_t i = 0; i < kPoints; ++i) points[i].ResetDetection(u(random), v(random));
    points.SetCount(kPoints);
    points.AssignMeshPoints(pose, *mesh, nullptr, picture, true);  // warm up
    long here = 0, everywhere = 0, valid = 0;
    for (auto _ : state) {
        const bench::AllocationCount all(bench::Threads::Every);
        const bench::AllocationCount own;
        points.AssignMeshPoints(pose, *mesh, nullptr, picture, true);
        here += own.news() + own.mallocs();
        everywhere += all.news() + all.mallocs();
        valid += points[0].valid;
    }
    benchmark::DoNotOptimize(valid);
    const double frames = double(state.iterations());
    state.counters["allocs_this_thread"] = double(here) / frames;
    state.counters["allocs_all_threads"] = double(everywhere) / frames;
}
BENCHMARK(backProject)
    ->ArgNames({"picture", "box"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
