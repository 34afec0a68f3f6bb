// Segment picking: the voxel grid of OBB trees against testing every triangle.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "Coeur/Geometry/zeRayTriangle.h"
#include "Coeur/Geometry/zeVoxelOBBTree.h"

namespace {

using namespace ZE;

// A segment is six numbers, its start in 0 to 2 and its end in 3 to 5. The mesh is declared before
// the grid built from it, so the grid is destroyed first.
struct Scene {
    std::unique_ptr<zecMesh3D> mesh;
    std::unique_ptr<zecVoxelOBBTreeMesh> grid;
    std::vector<std::array<double, 6>> segments;
};

// Random triangles with edges of about 3 in the cube [0, 100]^3, and segments across it.
const Scene& sceneOf(uint32_t triangles) {
    // Each size is built once and shared by both benchmarks, which therefore query the same
    // triangles with the same segments. References into a map stay valid when other sizes are
    // added.
    static std::map<uint32_t, Scene> scenes;
    Scene& scene = scenes[triangles];
    if (scene.mesh) return scene;
    scene.mesh = std::make_unique<zecMesh3D>(3 * triangles, triangles, 0);
    // Seeding with the triangle count gives the same scene on each run.
    std::mt19937 random(triangles);
    std::uniform_real_distribution<double> where(0, 100), offset(-3, 3), across(-10, 110);
    for (uint32_t t = 0; t < triangles; ++t) {
        const double c[3] = {where(random), where(random), where(random)};
        for (uint32_t k = 0; k < 3; ++k)
            scene.mesh->setVertex(3 * t + k, c[0] + offset(random), c[1] + offset(random), c[2] + offset(random));
        // Triangles share no vertices: triangle 2 owns vertices 6, 7 and 8.
        scene.mesh->setTriangle(t, 3 * t, 3 * t + 1, 3 * t + 2);
    }
    scene.grid.reset(LoadOrCreateVoxelOBBTreeMesh(nullptr, scene.mesh.get(), 10));
    for (int i = 0; i < 256; ++i)
        scene.segments.push_back({across(random), across(random), across(random), across(random), across(random),
                                  across(random)});
    return scene;
}

// Returns the index of the nearest triangle hit between p and q, or -1. The direction is
// normalised so that hit distances can be compared with the segment's length.
int32_t bruteForce(const zecMesh3D& mesh, const double* p, const double* q) {
    double direction[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
    const double length = normalizeVector3d(direction);
    int32_t nearest = -1;
    double nearestDistance = 0;
    const zeVec3d* vertices = mesh.getVertices();
    for (uint32_t t = 0; t < mesh.getTriangleCount(); ++t) {
        const zeTriangle3i& tri = mesh.getTriangles()[t];
        double distance;
        // The ray goes on past q, so the distance limits cut it to the segment. The strict
        // comparison keeps the lower index when two hits are equally far.
        if (intersectRayTriangle(p, direction, vertices[tri[0]], vertices[tri[1]], vertices[tri[2]], false, &distance,
                                 nullptr, nullptr) &&
            distance >= 0 && distance <= length && (nearest < 0 || distance < nearestDistance)) {
            nearest = int32_t(t);
            nearestDistance = distance;
        }
    }
    return nearest;
}

void BM_VoxelTreeQuery(benchmark::State& state) {
    const Scene& scene = sceneOf(uint32_t(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        // Walks round the 256 segments, so the time is an average over many directions and not
        // that of one lucky query.
        const auto& s = scene.segments[i++ % scene.segments.size()];
        double hit[3], distance;
        benchmark::DoNotOptimize(
            IntersectSegmentWithVoxelOBBTreeMesh(hit, &distance, scene.grid.get(), &s[0], &s[3], true));
    }
}

void BM_BruteForce(benchmark::State& state) {
    const Scene& scene = sceneOf(uint32_t(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        const auto& s = scene.segments[i++ % scene.segments.size()];
        benchmark::DoNotOptimize(bruteForce(*scene.mesh, &s[0], &s[3]));
    }
}

BENCHMARK(BM_VoxelTreeQuery)->Arg(200)->Arg(2000)->Arg(20000);
BENCHMARK(BM_BruteForce)->Arg(200)->Arg(2000)->Arg(20000);

}  // namespace

BENCHMARK_MAIN();
