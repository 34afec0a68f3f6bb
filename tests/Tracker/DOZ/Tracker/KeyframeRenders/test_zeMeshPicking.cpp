// Mesh picking: the OpenGL triangle-identifier picture against ray casting, and ray
// casting one triangle at a time against the voxel/OBB tree.

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <opencv2/calib3d.hpp>

#include "../../../zePlaneViewCameras.h"
#include "Tracker/DOZ/Tracker/KeyframeRenders/zeKfRenderContext.h"
#include "Tracker/DOZ/Tracker/KeyframeRenders/zeMeshPicking.h"

namespace ZE {
namespace {

using test::camera640;

// A cube of side 2 around the origin, each face cut into n x n squares of two
// triangles, counter-clockwise seen from outside.
std::unique_ptr<zecMesh3D> cube(int n) {
    auto mesh = std::make_unique<zecMesh3D>(6 * (n + 1) * (n + 1), 12 * n * n, 0);
    uint32_t vertex = 0, triangle = 0;
    for (int axis = 0; axis < 3; ++axis) {
        for (int side : {-1, 1}) {
            // (a, b, normal) right-handed for the outward normal.
            const int a = (axis + (side > 0 ? 1 : 2)) % 3, b = (axis + (side > 0 ? 2 : 1)) % 3;
            const uint32_t first = vertex;
            for (int i = 0; i <= n; ++i) {
                for (int j = 0; j <= n; ++j) {
                    double p[3];
                    p[axis] = side;
                    p[a] = -1.0 + 2.0 * i / n;
                    p[b] = -1.0 + 2.0 * j / n;
                    mesh->setVertex(vertex++, p[0], p[1], p[2]);
                }
            }
            for (int i = 0; i < n; ++i) {
                for (int j = 0; j < n; ++j) {
                    const int32_t k = int32_t(first) + i * (n + 1) + j;
                    mesh->setTriangle(triangle++, k, k + n + 1, k + n + 2);
                    mesh->setTriangle(triangle++, k, k + n + 2, k + 1);
                }
            }
        }
    }
    mesh->computeBoundingBox();
    return mesh;
}

// A camera at `distance` from the origin looking at it along the turned z axis.
pymProjectivePose lookingAtOrigin(cv::Vec3d rotation, double distance) {
    cv::Matx33d R;
    cv::Rodrigues(rotation, R);
    const cv::Vec3d t(0.1, -0.2, distance);
    pymProjectivePose pose;
    pose.SetCameraParameters(camera640());
    pose.SetRotationTranslation(R.val, t.val);
    return pose;
}

const pymProjectivePose kPoses[] = {
    lookingAtOrigin({0.3, 0.5, 0.1}, 8.0),
    lookingAtOrigin({-0.7, 2.2, 0.4}, 6.0),
    lookingAtOrigin({2.5, -0.4, 1.1}, 10.0),
};

class MeshPicking : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_context = new zecKfRenderContext; }
    static void TearDownTestSuite() {
        delete s_context;
        releasePickingBuffer();
    }
    void SetUp() override {
        ASSERT_TRUE(s_context->Acquire()) << "no offscreen OpenGL context on this machine";
        allocatePickingBuffer();
    }
    static zecKfRenderContext* s_context;
};
zecKfRenderContext* MeshPicking::s_context = nullptr;

TEST_F(MeshPicking, PictureAgreesWithRayCastingThroughPixelCentres) {
    std::unique_ptr<zecMesh3D> mesh = cube(2);
    for (const pymProjectivePose& pose : kPoses) {
        ASSERT_TRUE(renderTriangleIds(pose, *mesh));
        int covered = 0, disagreements = 0, unexplained = 0;
        for (int32_t v = 0; v < 480; v += 3) {
            for (int32_t u = 0; u < 640; u += 3) {
                double vertices[3][3], point[3];
                const int32_t pictured = triangleAtPixel(480, u, v, *mesh, 640, vertices);
                const int32_t cast = pickMeshPoint(point, u + 0.5, v + 0.5, pose, *mesh, nullptr, false, true);
                covered += cast >= 0;
                if (pictured == cast) continue;
                ++disagreements;
                // Only on the edges between triangles: a neighbour pixel shows the cast triangle.
                bool neighbour = false;
                for (int dv = -1; dv <= 1; ++dv)
                    for (int du = -1; du <= 1; ++du)
                        neighbour |= triangleAtPixel(480, u + du, v + dv, *mesh, 640, vertices) == cast;
                unexplained += !neighbour;
            }
        }
        EXPECT_GT(covered, 2000);
        EXPECT_LT(disagreements, covered / 50);
        EXPECT_EQ(unexplained, 0);
    }
}

TEST_F(MeshPicking, PickingByPictureGivesTheRaysPointOnThePicturedTriangle) {
    std::unique_ptr<zecMesh3D> mesh = cube(3);
    std::mt19937 random(4);
    std::uniform_real_distribution<double> u(200, 440), v(140, 340);
    int checked = 0;
    for (const pymProjectivePose& pose : kPoses) {
        ASSERT_TRUE(renderTriangleIds(pose, *mesh));
        for (int k = 0; k < 200; ++k) {
            const double pu = u(random), pv = v(random);
            double byPicture[3] = {0, 0, 0}, byRay[3] = {0, 0, 0};
            const int32_t pictured = pickMeshPoint(byPicture, pu, pv, pose, *mesh, nullptr, true, true);
            const int32_t cast = pickMeshPoint(byRay, pu, pv, pose, *mesh, nullptr, false, true);
            // Background, and the edge cases of the test above, are not this test's.
            if (pictured != cast || pictured < 0) continue;
            ++checked;
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(byPicture[c], byRay[c], 1e-9);
            double projected[2];
            pose.Project(projected[0], projected[1], byPicture[0], byPicture[1], byPicture[2]);
            EXPECT_NEAR(projected[0], pu, 1e-6);
            EXPECT_NEAR(projected[1], pv, 1e-6);
        }
    }
    EXPECT_GT(checked, 300);
}

TEST_F(MeshPicking, PixelQueries) {
    std::unique_ptr<zecMesh3D> mesh = cube(1);
    const pymProjectivePose& pose = kPoses[0];
    ASSERT_TRUE(renderTriangleIds(pose, *mesh));
    // The image of the cube's centre shows a front triangle; a corner of the image is background.
    double cu = 0, cv = 0;
    pose.Project(cu, cv, 0, 0, 0);
    double vertices[3][3] = {}, point[3] = {7, 7, 7};
    const int32_t centre = triangleAtPixel(480, int32_t(cu), int32_t(cv), *mesh, 640, vertices);
    ASSERT_GE(centre, 0);
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(vertices[k][c], mesh->getVertices()[mesh->getTriangles()[centre][k]][c]);
    const struct {
        int32_t u, v;
    } outside[] = {{2, 2}, {-1, 100}, {640, 100}, {100, 480}, {100, -5}};
    for (const auto& p : outside) {
        EXPECT_EQ(triangleAtPixel(480, p.u, p.v, *mesh, 640, vertices), -1) << p.u << "," << p.v;
        EXPECT_EQ(takeTriangleAtPixel(p.u, p.v, 640, 480), -1);
    }
    EXPECT_EQ(pickMeshPoint(point, 2.5, 2.5, pose, *mesh, nullptr, true, true), -1);
    EXPECT_EQ(point[0], 7.0);
    // A mesh with fewer triangles does not own the larger identifiers.
    const zecMesh3D fewer(8, uint32_t(centre), 0);
    EXPECT_EQ(triangleAtPixel(480, int32_t(cu), int32_t(cv), fewer, 640, vertices), -1);
    // Taking a pixel clears its alpha byte and keeps its identifier.
    uint8_t* pixel = pickingBuffer() + 4 * ((480 - int32_t(cv) - 1) * 640 + int32_t(cu));
    pixel[3] = 0xAB;
    EXPECT_EQ(takeTriangleAtPixel(int32_t(cu), int32_t(cv), 640, 480), centre);
    EXPECT_EQ(pixel[3], 0);
    EXPECT_EQ(triangleAtPixel(480, int32_t(cu), int32_t(cv), *mesh, 640, vertices), centre);
}

TEST_F(MeshPicking, VisiblePixelsOfAFrontoParallelSquare) {
    // Two triangles z = 0 spanning 2 x 1.5 units, camera 10 units away: 160 x 120 pixels.
    zecMesh3D square(4, 2, 0);
    square.setVertex(0, -1.0, -0.75, 0);
    square.setVertex(1, 1.0, -0.75, 0);
    square.setVertex(2, 1.0, 0.75, 0);
    square.setVertex(3, -1.0, 0.75, 0);
    // Seen from -z with y down in the image: counter-clockwise on the screen.
    square.setTriangle(0, 0, 2, 1);
    square.setTriangle(1, 0, 3, 2);
    pymProjectivePose pose;
    pose.SetCameraParameters(camera640());
    const double R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, t[3] = {0, 0, 10};
    pose.SetRotationTranslation(R, t);
    ASSERT_TRUE(renderTriangleIds(pose, square));
    double counts[3] = {-1, -1, 42};
    countVisiblePixels(640, 480, 2, counts);
    EXPECT_NEAR(counts[0] + counts[1], 160.0 * 120.0, 2 * (160 + 120));
    EXPECT_NEAR(counts[0], counts[1], 160 + 120);
    EXPECT_EQ(counts[2], 42.0);
    // Seen from behind, the culled square leaves an empty picture.
    const double behind[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
    pose.SetRotationTranslation(behind, t);
    ASSERT_TRUE(renderTriangleIds(pose, square));
    countVisiblePixels(640, 480, 2, counts);
    EXPECT_EQ(counts[0], 0.0);
    EXPECT_EQ(counts[1], 0.0);
}

TEST_F(MeshPicking, RenderingNeedsTheBufferAndAnImageThatFits) {
    std::unique_ptr<zecMesh3D> mesh = cube(1);
    pymProjectivePose huge = kPoses[0];
    zesCameraBaseParameters big = camera640();
    big.width = 2001;
    big.height = 2000;
    huge.SetCameraParameters(big);
    EXPECT_FALSE(renderTriangleIds(huge, *mesh));
    releasePickingBuffer();
    EXPECT_EQ(pickingBuffer(), nullptr);
    EXPECT_FALSE(renderTriangleIds(kPoses[0], *mesh));
    double vertices[3][3];
    EXPECT_EQ(triangleAtPixel(480, 320, 240, *mesh, 640, vertices), -1);
}

TEST(MeshRayCasting, OneByOneEqualsTheTree) {
    std::unique_ptr<zecMesh3D> mesh = cube(4);
    std::unique_ptr<zecVoxelOBBTreeMesh> tree(LoadOrCreateVoxelOBBTreeMesh(nullptr, mesh.get(), 4));
    ASSERT_TRUE(tree);
    std::mt19937 random(9);
    std::uniform_real_distribution<double> u(0, 640), v(0, 480);
    int hits = 0;
    for (const pymProjectivePose& pose : kPoses) {
        for (int k = 0; k < 300; ++k) {
            const double pu = u(random), pv = v(random);
            double one[3] = {0, 0, 0}, through[3] = {0, 0, 0};
            const int32_t a = pickMeshPoint(one, pu, pv, pose, *mesh, nullptr, false, true);
            const int32_t b = pickMeshPoint(through, pu, pv, pose, *mesh, tree.get(), false, true);
            ASSERT_EQ(a >= 0, b >= 0) << pu << "," << pv;
            if (a < 0) continue;
            ++hits;
            // On a shared edge both triangles are right: the points must agree.
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(one[c], through[c], 1e-9);
        }
    }
    EXPECT_GT(hits, 150);
}

TEST(MeshRayCasting, FirstHitInMeshOrderAndNothingBehindTheCamera) {
    // Two parallel squares, the far one first in mesh order, and three more far
    // off to the side: 10 triangles, below the tree's bound.
    zecMesh3D mesh(20, 10, 0);
    const double depths[5] = {4.0, 2.0, 0, 0, 0};
    const double offsets[5] = {0, 0, 50, 60, 70};
    for (int s = 0; s < 5; ++s) {
        const double z = depths[s], x = offsets[s];
        mesh.setVertex(4 * s + 0, x - 1, -1, z);
        mesh.setVertex(4 * s + 1, x + 1, -1, z);
        mesh.setVertex(4 * s + 2, x + 1, 1, z);
        mesh.setVertex(4 * s + 3, x - 1, 1, z);
        mesh.setTriangle(2 * s, 4 * s, 4 * s + 1, 4 * s + 2);
        mesh.setTriangle(2 * s + 1, 4 * s, 4 * s + 2, 4 * s + 3);
    }
    pymProjectivePose pose;
    pose.SetCameraParameters(camera640());
    const double R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, t[3] = {0, 0, 6};
    pose.SetRotationTranslation(R, t);
    double u = 0, v = 0;
    pose.Project(u, v, 0.3, 0.5, 0.0);  // inside the upper-left triangles of both squares
    double point[3];
    const int32_t first = pickMeshPoint(point, u, v, pose, mesh, nullptr, false, false);
    EXPECT_TRUE(first == 0 || first == 1);
    EXPECT_NEAR(point[2], 4.0, 1e-9);
    const int32_t nearest = pickMeshPoint(point, u, v, pose, mesh, nullptr, false, true);
    EXPECT_TRUE(nearest == 2 || nearest == 3);
    EXPECT_NEAR(point[2], 2.0, 1e-9);
    // The camera between the squares: only the one in front of it is hit.
    const double between[3] = {0, 0, -3};
    pose.SetRotationTranslation(R, between);
    pose.Project(u, v, 0.3, 0.5, 4.0);
    for (bool near : {false, true}) {
        EXPECT_EQ(pickMeshPoint(point, u, v, pose, mesh, nullptr, false, near) / 2, 0);
        EXPECT_NEAR(point[2], 4.0, 1e-9);
    }
    // The camera past both: nothing.
    const double past[3] = {0, 0, -5};
    pose.SetRotationTranslation(R, past);
    pose.Project(u, v, 0.3, 0.5, 6.0);
    point[2] = 99.0;
    EXPECT_EQ(pickMeshPoint(point, u, v, pose, mesh, nullptr, false, true), -1);
    EXPECT_EQ(point[2], 99.0);
}

// Two threads back-projecting at once, as two tracking instances do: each draws
// its picture, then both read, and each reads the triangles of its own view.
TEST(MeshPictures, EachThreadReadsThePictureItDrew) {
    const std::unique_ptr<zecMesh3D> mesh = cube(2);
    std::mutex lock;
    std::condition_variable changed;
    int stage = 0;
    const auto waitFor = [&](int wanted) {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return stage >= wanted; });
    };
    const auto advance = [&] {
        {
            std::lock_guard<std::mutex> hold(lock);
            ++stage;
        }
        changed.notify_all();
    };
    struct View {
        int drawAt = 0;
        bool drawn = false;
        std::vector<int32_t> triangles;
    };
    View views[2];
    views[1].drawAt = 1;
    const auto body = [&](View& view, const pymProjectivePose& pose) {
        zecKfRenderContext context;
        zecPickingBufferClaim claim;
        claim.Hold(true);
        waitFor(view.drawAt);
        view.drawn = renderTriangleIdBuffer(pose, *mesh, context);
        advance();
        waitFor(2);
        double vertices[3][3];
        for (int32_t v = 0; v < 480; v += 4)
            for (int32_t u = 0; u < 640; u += 4) view.triangles.push_back(triangleAtPixel(480, u, v, *mesh, 640, vertices));
    };
    std::thread first(body, std::ref(views[0]), std::cref(kPoses[0]));
    std::thread second(body, std::ref(views[1]), std::cref(kPoses[1]));
    first.join();
    second.join();
    for (int n = 0; n < 2; ++n) {
        ASSERT_TRUE(views[n].drawn) << "no offscreen OpenGL context on this machine";
        int covered = 0, disagreements = 0;
        size_t k = 0;
        for (int32_t v = 0; v < 480; v += 4) {
            for (int32_t u = 0; u < 640; u += 4, ++k) {
                double point[3];
                const int32_t cast = pickMeshPoint(point, u + 0.5, v + 0.5, kPoses[n], *mesh, nullptr, false, true);
                covered += cast >= 0;
                disagreements += cast != views[n].triangles[k];
            }
        }
        EXPECT_GT(covered, 1000) << "view " << n;
        EXPECT_LT(disagreements, covered / 20) << "view " << n;
    }
}

}  // namespace
}  // namespace ZE
