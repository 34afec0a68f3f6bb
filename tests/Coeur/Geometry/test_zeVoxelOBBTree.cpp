/*
 * Exercises a voxel grid that stores an OBB tree per occupied voxel and answers segment queries
 * with a triangle number, a hit point and a distance, or -1 for no hit. Grids come from
 * loadOrCreate, which also takes the cache path, or from the UnitGrid fixture, which lays unit
 * voxels over world space so that expected voxels can be read off the coordinates. Random segments
 * are then compared with bruteRay over the whole mesh, and differences are accepted when
 * voxelsAlong and firstVoxelHolding explain them by voxel order. The cache tests write, reload,
 * damage and cut the file, and the last test drives the savers into write errors.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>

#include "Coeur/Geometry/zeVoxelOBBTree.h"
#include "geometryTestSupport.h"

namespace ZE {
namespace {

using test::ReportRecorder;

// The corners must run around the outline, because the two triangles share the diagonal from a to
// c. Triangle 0 is a, b, c and triangle 1 is a, c, d.
zecMesh3D makeQuad(const double* a, const double* b, const double* c, const double* d) {
    zecMesh3D mesh(4, 2, 0);
    const double* corners[4] = {a, b, c, d};
    for (uint32_t i = 0; i < 4; ++i) mesh.setVertex(i, corners[i][0], corners[i][1], corners[i][2]);
    mesh.setTriangle(0, 0, 1, 2);
    mesh.setTriangle(1, 0, 2, 3);
    return mesh;
}

// Puts the returned grid under a unique_ptr, so the caller owns it. A grid built here refers to
// the caller's mesh instead of copying it, so the mesh must outlive the grid. A grid loaded from
// the cache has a mesh of its own, and comparing getMesh() with the argument is how the cache
// tests tell the two cases apart.
std::unique_ptr<zecVoxelOBBTreeMesh> loadOrCreate(const std::wstring* file, zecMesh3D& mesh, uint32_t subdivisions) {
    return std::unique_ptr<zecVoxelOBBTreeMesh>(
        LoadOrCreateVoxelOBBTreeMesh(file ? file->c_str() : nullptr, &mesh, subdivisions));
}

TEST(VoxelOBBTree, GridOfAFlatSquareTarget) {
    const double a[3] = {0, 0, 0}, b[3] = {100, 0, 0}, c[3] = {100, 100, 0}, d[3] = {0, 100, 0};
    zecMesh3D mesh = makeQuad(a, b, c, d);
    auto grid = loadOrCreate(nullptr, mesh, 10);
    ASSERT_NE(nullptr, grid);
    const zesBoundingBox& box = grid->getBox();
    // The square spans 0..100 and the box gains a fifth of that on both sides, 100 + 2 * 20 = 140.
    // The flat z axis still gets a thickness of 0.14, a thousandth of 140, centred on the plane,
    // so no axis of the grid has zero extent.
    EXPECT_FLOAT_EQ(-20, box.minimum[0]);
    EXPECT_FLOAT_EQ(120, box.maximum[0]);
    EXPECT_FLOAT_EQ(-20, box.minimum[1]);
    EXPECT_FLOAT_EQ(120, box.maximum[1]);
    EXPECT_NEAR(0.14, box.maximum[2] - box.minimum[2], 1e-6);
    EXPECT_NEAR(0.0, box.maximum[2] + box.minimum[2], 1e-7);
    EXPECT_EQ(10u, grid->GetNbSubdivisions(0));
    EXPECT_EQ(10u, grid->GetNbSubdivisions(1));
    EXPECT_EQ(1u, grid->GetNbSubdivisions(2));
    // An axis number past 2 is accepted and gives the same count as z here.
    EXPECT_EQ(1u, grid->GetNbSubdivisions(7));
    EXPECT_EQ(&mesh, grid->getMesh());

    // The point has y > x, which is off the diagonal shared by the two triangles, so the hit
    // belongs to triangle 1 alone and the number can be tested exactly. Starting 50 above the
    // plane gives the distance of 50.
    const double p[3] = {30.5, 40.5, 50}, q[3] = {30.5, 40.5, -50};
    double hit[3], distance = 0;
    EXPECT_EQ(1, IntersectSegmentWithVoxelOBBTreeMesh(hit, &distance, grid.get(), p, q, true));
    EXPECT_NEAR(50.0, distance, 1e-9);
    EXPECT_NEAR(30.5, hit[0], 1e-6);
    EXPECT_NEAR(40.5, hit[1], 1e-6);
    EXPECT_NEAR(0.0, hit[2], 1e-6);
}

TEST(VoxelOBBTree, SubdivisionCounts) {
    // The extents are 100, 50 and 20. The longest axis takes the requested 10 subdivisions and the
    // others follow in proportion: 10 * 50 / 100 = 5 and 10 * 20 / 100 = 2.
    const double a[3] = {0, 0, 0}, b[3] = {100, 0, 0}, c[3] = {100, 50, 20}, d[3] = {0, 50, 20};
    zecMesh3D mesh = makeQuad(a, b, c, d);
    auto grid = loadOrCreate(nullptr, mesh, 10);
    EXPECT_EQ(10u, grid->GetNbSubdivisions(0));
    EXPECT_EQ(5u, grid->GetNbSubdivisions(1));
    EXPECT_EQ(2u, grid->GetNbSubdivisions(2));

    // With one subdivision the whole mesh falls into voxel (0, 0, 0), so both triangles are listed
    // there and it has a tree.
    auto single = loadOrCreate(nullptr, mesh, 1);
    EXPECT_EQ(1u, single->GetNbSubdivisions(0));
    EXPECT_EQ(1u, single->GetNbSubdivisions(1));
    EXPECT_EQ(1u, single->GetNbSubdivisions(2));
    EXPECT_EQ(2u, single->getVoxelTriangleCount(0, 0, 0));
    EXPECT_NE(nullptr, single->GetVoxelOBBTree(0, 0, 0));
}

TEST(VoxelOBBTree, DegenerateMeshesFindNothing) {
    const double p[3] = {-1, -1, -1}, q[3] = {2, 2, 2};
    double hit[3], distance;
    // A mesh without triangles still gives a grid object, so callers see -1 from the query and not
    // a null grid.
    zecMesh3D empty;
    auto none = loadOrCreate(nullptr, empty, 10);
    ASSERT_NE(nullptr, none);
    EXPECT_EQ(-1, IntersectSegmentWithVoxelOBBTreeMesh(hit, &distance, none.get(), p, q, true));
    // All four corners coincide at (1, 1, 1), which lies on the segment from (-1, -1, -1) to (2,
    // 2, 2). The segment passes straight through the collapsed triangles and must still report
    // nothing.
    const double point[3] = {1, 1, 1};
    zecMesh3D collapsed = makeQuad(point, point, point, point);
    testing::internal::CaptureStdout();  // the zero-area warning of the tree build
    auto grid = loadOrCreate(nullptr, collapsed, 10);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(-1, IntersectSegmentWithVoxelOBBTreeMesh(hit, &distance, grid.get(), p, q, true));
}

// A 10 x 10 x 10 grid over the box 0..10, so that voxel space is world space.
class UnitGrid : public testing::Test {
protected:
    // Ten voxels over a length of 10 have side 1, so the voxel of a point is the floor of its
    // coordinates. The box is given directly, without the margin that loadOrCreate adds. The grid
    // works on the caller's mesh, which therefore has to stay alive as long as the grid is used.
    std::unique_ptr<zecVoxelOBBTreeMesh> makeGrid(zecMesh3D& mesh) {
        zesBoundingBox box;
        const float low[3] = {0, 0, 0}, high[3] = {10, 10, 10};
        box.setMinimum(low);
        box.setMaximum(high);
        std::unique_ptr<zecVoxelOBBTreeMesh> grid(new zecVoxelOBBTreeMesh(box, 10, 10, 10));
        BuildVoxelOBBTreeMesh(grid.get(), &mesh);
        return grid;
    }
};

TEST_F(UnitGrid, TrianglesAreFiledInTheVoxelsTheySpan) {
    zecMesh3D mesh(9, 3, 0);
    const double v[9][3] = {{0.5, 0.5, 0.5}, {2.5, 0.5, 0.5}, {1.5, 0.6, 0.5},   // voxels x 1..3 (from 1)
                            {0.2, 0.2, 0.2}, {0.8, 0.2, 0.2}, {0.2, 0.8, 0.3},   // one voxel
                            {5.5, 5.5, 5.5}, {5.6, 5.5, 5.5}, {5.5, 5.6, 15}};  // leaves the grid: not filed
    for (uint32_t i = 0; i < 9; ++i) mesh.setVertex(i, v[i][0], v[i][1], v[i][2]);
    for (uint32_t t = 0; t < 3; ++t) mesh.setTriangle(t, 3 * t, 3 * t + 1, 3 * t + 2);
    auto grid = makeGrid(mesh);
    // Triangle 0 reaches from x = 0.5 to 2.5 and is listed in voxels 0, 1 and 2, while triangle 1
    // stays in voxel 0. That voxel therefore holds both.
    ASSERT_EQ(2u, grid->getVoxelTriangleCount(0, 0, 0));
    EXPECT_EQ(1, grid->getVoxelTriangles(0, 0, 0)[0]);  // decreasing order
    EXPECT_EQ(0, grid->getVoxelTriangles(0, 0, 0)[1]);
    EXPECT_EQ(1u, grid->getVoxelTriangleCount(1, 0, 0));
    EXPECT_EQ(1u, grid->getVoxelTriangleCount(2, 0, 0));
    EXPECT_EQ(0u, grid->getVoxelTriangleCount(3, 0, 0));
    // A voxel without triangles has no tree, so code that walks the grid must expect null here.
    EXPECT_EQ(nullptr, grid->GetVoxelOBBTree(3, 0, 0));
    uint32_t filed = 0;
    for (uint32_t x = 0; x < 10; ++x)
        for (uint32_t y = 0; y < 10; ++y)
            for (uint32_t z = 0; z < 10; ++z) filed += grid->getVoxelTriangleCount(x, y, z);
    // Three entries for triangle 0 and one for triangle 1 make 4. Triangle 2 reaches z = 15 and
    // adds nothing, not even in voxel (5, 5, 5), where two of its corners lie.
    EXPECT_EQ(4u, filed);
    // Valid indices run from 0 to 9 on this grid. The arguments can be negative, so a voxel
    // computed from a point outside the box can be tested before it is used as an index.
    EXPECT_TRUE(grid->IsVoxelInGrid(9, 9, 9));
    EXPECT_FALSE(grid->IsVoxelInGrid(-1, 0, 0));
    EXPECT_FALSE(grid->IsVoxelInGrid(0, 10, 0));
}

TEST_F(UnitGrid, SegmentEdgeCases) {
    // A wall at x = 3 (the face between voxels 2 and 3), filed in voxel column x = 3.
    const double a[3] = {3, 1, 1}, b[3] = {3, 9, 1}, c[3] = {3, 9, 9}, d[3] = {3, 1, 9};
    zecMesh3D mesh = makeQuad(a, b, c, d);
    auto grid = makeGrid(mesh);
    double hit[3], distance;
    const double p[3] = {0.5, 4.5, 4.5};
    const double onFace[3] = {3, 4.5, 4.5}, past[3] = {3.001, 4.5, 4.5};
    // A segment that ends exactly on x = 3 does not enter column 3, where the wall is filed, so it
    // finds nothing. Going 0.001 further enters that column and finds the wall at 3 - 0.5 = 2.5.
    EXPECT_EQ(-1, IntersectSegmentWithVoxelOBBTreeMesh(hit, &distance, grid.get(), p, onFace, true));
    // The crossing point has y = z = 4.5 and lies on the diagonal shared by both triangles. Either
    // number is a right answer, so the test asks for a hit and not for a particular triangle.
    EXPECT_NE(-1, IntersectSegmentWithVoxelOBBTreeMesh(hit, &distance, grid.get(), p, past, true));
    EXPECT_NEAR(2.5, distance, 1e-12);
    // A segment of zero length has no direction and gives -1.
    EXPECT_EQ(-1, IntersectSegmentWithVoxelOBBTreeMesh(hit, &distance, grid.get(), p, p, true));
    // At y = 11 the segment runs parallel to the x axis beside the box, so clipping it against the
    // grid leaves nothing to walk.
    const double besideP[3] = {-5, 11, 4.5}, besideQ[3] = {15, 11, 4.5};
    EXPECT_EQ(-1, IntersectSegmentWithVoxelOBBTreeMesh(hit, &distance, grid.get(), besideP, besideQ, true));
    // From outside the grid, clipped into it, and backwards along -x.
    const double outside[3] = {20, 4.5, 4.5}, behind[3] = {-20, 4.5, 4.5};
    EXPECT_NE(-1, IntersectSegmentWithVoxelOBBTreeMesh(hit, &distance, grid.get(), outside, behind, true));
    // The distance counts from P itself: 20 - 3 = 17. Counted from the point where the segment
    // enters the grid at x = 10 it would be 7.
    EXPECT_NEAR(17.0, distance, 1e-12);
    EXPECT_NEAR(3.0, hit[0], 1e-9);
}

// ---- the segment query against an independent brute force

// Moeller-Trumbore, both faces: distance along the unit direction, or -1.
double bruteRay(const double* o, const double* d, const double* a, const double* b, const double* c) {
    // The direction d must have unit length for the result to be a distance. A plane behind the
    // origin can give a negative value other than -1, so callers test for >= 0 and do not compare
    // with -1.
    double e1[3], e2[3], s[3];
    for (int i = 0; i < 3; ++i) e1[i] = b[i] - a[i], e2[i] = c[i] - a[i], s[i] = o[i] - a[i];
    const double p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
    const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    // A determinant near zero means the ray runs parallel to the triangle or the triangle has
    // hardly any area. Returning here also keeps the divisions below away from zero. The absolute
    // value is what lets both faces count.
    if (std::fabs(det) < 1e-6) return -1;
    const double u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) / det;
    if (u < 0 || u > 1) return -1;
    const double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
    const double v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) / det;
    // With u already in 0..1, v >= 0 and u + v <= 1 confine the point to the triangle; without the
    // sum test the whole parallelogram would be accepted.
    if (v < 0 || u + v > 1) return -1;
    return (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
}

// The voxels the segment passes through, in order, found by dense sampling.
std::vector<int64_t> voxelsAlong(const zecVoxelOBBTreeMesh& grid, const double* p, const double* q) {
    std::vector<int64_t> order;
    // The random segments are at most 160 * sqrt(3), about 277, long, so neighbouring samples lie
    // less than 0.014 apart. A voxel that is clipped over a shorter stretch than that can be
    // missed.
    const int samples = 20000;
    for (int i = 0; i <= samples; ++i) {
        double point[3], voxel[3];
        for (int a = 0; a < 3; ++a) point[a] = p[a] + (q[a] - p[a]) * i / samples;
        grid.WorldToVoxelSpace(point, voxel);
        // Rounding down matters for points just outside the grid: -0.5 becomes -1 and is rejected
        // below, whereas a plain cast would give 0 and place it in the first voxel.
        const int64_t x = int64_t(std::floor(voxel[0])), y = int64_t(std::floor(voxel[1])),
                      z = int64_t(std::floor(voxel[2]));
        if (!grid.IsVoxelInGrid(x, y, z)) continue;
        // Numbers the voxels with z running fastest. With 10 subdivisions per axis, voxel (3, 4,
        // 5) becomes (3 * 10 + 4) * 10 + 5 = 345. firstVoxelHolding takes this number apart again,
        // so the two must change together.
        const int64_t id = (x * grid.GetNbSubdivisions(1) + y) * grid.GetNbSubdivisions(2) + z;
        // Many samples in a row fall into the same voxel, and comparing with the last entry keeps
        // one entry per passage.
        if (order.empty() || order.back() != id) order.push_back(id);
    }
    return order;
}

// Position along the segment of the first voxel that holds the triangle.
size_t firstVoxelHolding(const zecVoxelOBBTreeMesh& grid, const std::vector<int64_t>& order, int32_t triangle) {
    const uint32_t ny = grid.GetNbSubdivisions(1), nz = grid.GetNbSubdivisions(2);
    for (size_t i = 0; i < order.size(); ++i) {
        // Undoes the numbering of voxelsAlong. For 345 with ny = nz = 10: 345 / 100 = 3, 345 / 10
        // % 10 = 4 and 345 % 10 = 5.
        const uint32_t x = uint32_t(order[i] / (ny * nz)), y = uint32_t(order[i] / nz % ny), z = uint32_t(order[i] % nz);
        for (uint32_t k = 0; k < grid.getVoxelTriangleCount(x, y, z); ++k)
            if (grid.getVoxelTriangles(x, y, z)[k] == triangle) return i;
    }
    // A triangle that is in none of these voxels gets a position behind all of them, so it
    // compares as later than one that was found.
    return order.size();
}

// The grid returns the nearest hit of the first voxel (in segment order) whose
// tree yields one, accepting hits at any distance along the ray from P. So it may
// differ from the nearest hit on the segment only by a triangle that is hit by
// the ray, not nearer, and filed in a voxel no later than those of the nearest.
TEST(VoxelOBBTreeQuery, AgreesWithBruteForceOn1000Segments) {
    zecMesh3D mesh = test::makeTriangleSoup(200, 12, 42);
    auto grid = loadOrCreate(nullptr, mesh, 10);
    std::mt19937 random(1234);
    std::uniform_real_distribution<double> where(-30, 130);
    int same = 0, hits = 0, voxelOrder = 0;
    for (int i = 0; i < 1000; ++i) {
        const double p[3] = {where(random), where(random), where(random)};
        const double q[3] = {where(random), where(random), where(random)};
        double direction[3], length = 0;
        for (int a = 0; a < 3; ++a) direction[a] = q[a] - p[a], length += direction[a] * direction[a];
        length = std::sqrt(length);
        // bruteRay needs the unit direction for its result to be comparable with the length of the
        // segment and with the distance from the grid.
        for (double& c : direction) c /= length;

        int32_t brute = -1;
        double bruteDistance = 0;
        for (uint32_t t = 0; t < mesh.getTriangleCount(); ++t) {
            const zeTriangle3i& tri = mesh.getTriangles()[t];
            const double d = bruteRay(p, direction, mesh.getVertices()[tri[0]], mesh.getVertices()[tri[1]],
                                      mesh.getVertices()[tri[2]]);
            // The upper bound restricts the brute force to the segment itself, while the grid also
            // accepts hits beyond Q. On equal distances the strict comparison keeps the lower
            // triangle number.
            if (d >= 0 && d <= length && (brute < 0 || d < bruteDistance)) brute = int32_t(t), bruteDistance = d;
        }
        double hit[3], distance = -1;
        const int32_t found = IntersectSegmentWithVoxelOBBTreeMesh(hit, &distance, grid.get(), p, q, true);
        if (brute >= 0) ++hits;
        // Segments that miss in both searches compare equal as -1 and count as the same too.
        if (found == brute) {
            ++same;
            if (found >= 0) {
                EXPECT_NEAR(bruteDistance, distance, 1e-9);
                for (int a = 0; a < 3; ++a) EXPECT_NEAR(p[a] + bruteDistance * direction[a], hit[a], 1e-6);
            }
            continue;
        }
        SCOPED_TRACE(testing::Message() << "segment " << i << ": grid " << found << ", brute force " << brute);
        // The two results differ here, so a grid result of -1 would mean that it overlooked the
        // triangle found by brute force. This difference is not tolerated.
        ASSERT_GE(found, 0);
        const zeTriangle3i& tri = mesh.getTriangles()[found];
        const double foundDistance =
            bruteRay(p, direction, mesh.getVertices()[tri[0]], mesh.getVertices()[tri[1]], mesh.getVertices()[tri[2]]);
        ASSERT_GE(foundDistance, 0);  // a real hit of the ray
        EXPECT_NEAR(foundDistance, distance, 1e-9);
        if (brute < 0) {
            EXPECT_GT(foundDistance, length);  // only beyond Q
        } else {
            EXPECT_GE(foundDistance, bruteDistance);
            const std::vector<int64_t> order = voxelsAlong(*grid, p, q);
            // The grid may prefer a farther triangle if the walk meets one of its voxels no later
            // than the first voxel of the nearest triangle.
            EXPECT_LE(firstVoxelHolding(*grid, order, found), firstVoxelHolding(*grid, order, brute));
        }
        // Counts all tolerated differences, including hits that lie beyond Q.
        ++voxelOrder;
    }
    EXPECT_GT(hits, 200);        // the segments do meet the mesh
    EXPECT_GT(same, 1000 - 50);  // and the first-voxel rule rarely matters
    std::printf("1000 segments: %d hits, %d equal to brute force, %d decided by the first voxel\n", hits, same,
                voxelOrder);
}

// ---- the cache file

TEST(VoxelOBBTreeCache, WrittenThenLoadedAndReadIndependently) {
    test::ScopedTempDir dir;
    const std::wstring file = dir.wfile("grid.cache");
    zecMesh3D mesh = test::makeTriangleSoup(50, 10, 8);
    auto built = loadOrCreate(&file, mesh, 4);
    EXPECT_EQ(&mesh, built->getMesh());
    const test::CommandResult parsed = test::readWithTool("cache", dir.file("grid.cache"));
    ASSERT_EQ(0, parsed.exitCode) << parsed.output;
    const std::string counts = "cache.nb " + std::to_string(built->GetNbSubdivisions(0)) + " " +
                               std::to_string(built->GetNbSubdivisions(1)) + " " +
                               std::to_string(built->GetNbSubdivisions(2)) + "\n";
    EXPECT_NE(std::string::npos, parsed.output.find(counts)) << parsed.output.substr(0, 200);
    // The 50 triangles of the soup do not share vertices, which gives 3 * 50 = 150.
    EXPECT_NE(std::string::npos, parsed.output.find("tree.mesh 1 1\nmesh.counts 150 50 0\n"));
    // Only the first tree carries the mesh.
    size_t trees = 0, meshes = 0;
    // Stepping at forward by one after a match keeps find from returning the same position again.
    for (size_t at = 0; (at = parsed.output.find("tree.mesh 1 ", at)) != std::string::npos; ++at) ++trees;
    for (size_t at = 0; (at = parsed.output.find("mesh.counts", at)) != std::string::npos; ++at) ++meshes;
    EXPECT_GT(trees, 1u);
    EXPECT_EQ(1u, meshes);

    auto loaded = loadOrCreate(&file, mesh, 4);
    ASSERT_NE(nullptr, loaded);
    EXPECT_NE(&mesh, loaded->getMesh());  // the cache's own mesh: not rebuilt
    EXPECT_TRUE(*loaded->getMesh() == mesh);
    std::mt19937 random(5);
    std::uniform_real_distribution<double> where(-10, 110);
    for (int i = 0; i < 200; ++i) {
        const double p[3] = {where(random), where(random), where(random)};
        const double q[3] = {where(random), where(random), where(random)};
        double hitA[3], hitB[3], distanceA = 0, distanceB = 0;
        const int32_t a = IntersectSegmentWithVoxelOBBTreeMesh(hitA, &distanceA, built.get(), p, q, true);
        ASSERT_EQ(a, IntersectSegmentWithVoxelOBBTreeMesh(hitB, &distanceB, loaded.get(), p, q, true));
        if (a >= 0) {
            // The distances are compared exactly, not within a tolerance: trees read from the file
            // must compute the same values as the trees that were written.
            EXPECT_EQ(distanceA, distanceB);
        }
    }
}

// Offset of the first triangle index of the first non-empty voxel in a cache file.
size_t firstVoxelIndexOffset(const std::string& bytes) {
    uint32_t nb[3];
    // The three subdivision counts start at byte 25 and take 12 bytes, so the voxel list starts at
    // 25 + 12 = 37.
    std::memcpy(nb, &bytes[25], sizeof nb);
    size_t at = 37;
    // An empty voxel takes just its four-byte count, so the scan can step by 4 until the first
    // count that is not zero. If the first two voxels are empty, the third count is at 37 + 8 = 45
    // and its first index at 49. Zero is returned when all voxels are empty, and the caller tests
    // for it.
    for (uint32_t i = 0; i < nb[0] * nb[1] * nb[2]; ++i) {
        uint32_t count;
        std::memcpy(&count, &bytes[at], 4);
        if (count) return at + 4;
        at += 4;
    }
    return 0;
}

TEST(VoxelOBBTreeCache, CacheOfAnotherMeshOrDamagedIsRebuilt) {
    test::ScopedTempDir dir;
    const std::wstring file = dir.wfile("grid.cache");
    const std::string path = dir.file("grid.cache");
    zecMesh3D mesh = test::makeTriangleSoup(50, 10, 8);
    zecMesh3D other = test::makeTriangleSoup(50, 10, 9);
    // The grid is discarded at once; the call is made for the cache file it leaves behind. Both
    // soups have the same numbers of triangles, so sizes alone cannot reveal the wrong mesh.
    loadOrCreate(&file, other, 4);
    const std::string otherCache = test::readWholeFile(path);

    auto grid = loadOrCreate(&file, mesh, 4);
    EXPECT_EQ(&mesh, grid->getMesh());  // rebuilt for this mesh
    const std::string meshCache = test::readWholeFile(path);
    EXPECT_NE(otherCache, meshCache);  // and the cache rewritten
    // A further load with the same mesh now uses the rewritten cache, which shows in the mesh
    // being a different object.
    EXPECT_NE(&mesh, loadOrCreate(&file, mesh, 4)->getMesh());

    // A triangle index beyond the mesh.
    std::string damaged = meshCache;
    const size_t offset = firstVoxelIndexOffset(damaged);
    ASSERT_NE(0u, offset);
    const int32_t beyond = 1000000;
    std::memcpy(&damaged[offset], &beyond, 4);
    test::writeWholeFile(path, damaged);
    EXPECT_EQ(&mesh, loadOrCreate(&file, mesh, 4)->getMesh());
    // The rebuild replaces the damaged file and gives the same bytes as before, so building and
    // saving are repeatable for the same mesh.
    EXPECT_EQ(meshCache, test::readWholeFile(path));

    // Cut files and a lying voxel count: reported, rebuilt, nothing read outside.
    std::string lying = meshCache;
    const uint32_t huge = 0x40000000;
    // Overwrites the first of the three subdivision counts. The claimed number of voxels is then
    // far beyond what the file holds, and the product of the three counts may not fit in 32 bits.
    std::memcpy(&lying[25], &huge, 4);
    for (const std::string& bytes : {meshCache.substr(0, 20), meshCache.substr(0, meshCache.size() / 2),
                                     meshCache.substr(0, meshCache.size() - 1), lying}) {
        // The file has to be damaged anew on each pass, since a rebuild writes a good cache over
        // it. The recorder must exist before the load to receive its reports.
        test::writeWholeFile(path, bytes);
        ReportRecorder reports;
        auto rebuilt = loadOrCreate(&file, mesh, 4);
        EXPECT_EQ(&mesh, rebuilt->getMesh());
        EXPECT_FALSE(reports.messages().empty());
    }

    // Read directly, a damaged cache leaves a grid that finds nothing.
    test::writeWholeFile(path, meshCache.substr(0, meshCache.size() / 2));
    ReportRecorder reports;
    FILE* handle = test::openFile(path, "rb");
    zecVoxelOBBTreeMesh partial(handle);
    // The constructor leaves the handle open, so closing it remains the caller's job. The query
    // below runs after that and works from what was read.
    std::fclose(handle);
    EXPECT_FALSE(partial.isComplete());
    EXPECT_EQ(nullptr, partial.getMesh());
    const double p[3] = {0, 0, 0}, q[3] = {100, 100, 100};
    double hit[3], distance;
    EXPECT_EQ(-1, IntersectSegmentWithVoxelOBBTreeMesh(hit, &distance, &partial, p, q, true));
}

}  // namespace
}  // namespace ZE

namespace ZE {
namespace {

// A full device refuses the first unbuffered write: each saver reports its first field.
TEST(GeometryFiles, FailedWritesAreReported) {
    zecMesh3D mesh = test::makeTriangleSoup(10, 10, 2);
    std::unique_ptr<zecVoxelOBBTreeMesh> grid(LoadOrCreateVoxelOBBTreeMesh(nullptr, &mesh, 2));
    zecOBBTree tree;
    tree.initialize(&mesh);
    tree.BuildOBBTree();
    const struct {
        const char* identifier;
        std::function<void(FILE*)> save;
    } savers[] = {{"ASS_MESHUNABLETOSAVENUMBERVERT", [&](FILE* f) { mesh.save(f); }},
                  {"ASS_OBBUNABLETOSAVEMESHSTATE", [&](FILE* f) { tree.save(f, true); }},
                  {"ASS_VOXELUNABLETOSAVEWORKSPACESTATE", [&](FILE* f) { grid->save(f); }}};
    for (const auto& saver : savers) {
        SCOPED_TRACE(saver.identifier);
        FILE* full = test::openFile("/dev/full", "wb");
        ASSERT_NE(nullptr, full);
        // Without a buffer the first write reaches the device at once and fails inside the saver.
        // With one, the data could wait until fclose, where the saver no longer sees the error.
        // The mode has to be set before anything is written.
        setvbuf(full, nullptr, _IONBF, 0);
        test::ReportRecorder reports;
        saver.save(full);
        std::fclose(full);
        // A single message shows that a saver stops at the first failure and does not report again
        // for the fields that follow.
        ASSERT_EQ(1u, reports.messages().size()) << reports.all();
        EXPECT_TRUE(reports.has(saver.identifier)) << reports.all();
    }
    test::ReportRecorder reports;
    zecOBBTree fromNull;
    fromNull.initialize(nullptr, &mesh);
    tree.save(nullptr, false);
    grid->save(nullptr);
    // A null file handle gives one report from each of the three calls. The tree initialised from
    // it stays without a mesh, even though one was passed along.
    EXPECT_EQ(3u, reports.messages().size());
    EXPECT_EQ(nullptr, fromNull.getMesh());
}

}  // namespace
}  // namespace ZE
