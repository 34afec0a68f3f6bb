// Target models: OBJ files and the text mesh reader, refusing data that does not
// hold together, the plane of planar targets, and the image rectangles they
// cover under a pose.
#include "Tracker/DOZ/Config/zeTargetModels.h"
#include "support/zeTestPaths.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "zeTrackerConfigTest.h"

namespace ZE {
namespace test {
namespace {

// The two texts go to parseTextMesh unchanged: three numbers per vertex in the first and three
// vertex indices, counted from 0, per triangle in the second.
struct TextMeshCase {
    // Becomes part of the test's name, so GoogleTest requires it to be unique and made of letters,
    // digits and underscores.
    const char* name;
    const char* vertices;
    const char* triangles;
    int vertexCount;  // -1: refused
    int triangleCount;
};

class TextMeshTest : public ::testing::TestWithParam<TextMeshCase> {};

// A refusal is a null pointer, not a partly filled mesh, so refused cases end after that check and
// the counts are read only from a mesh that exists.
TEST_P(TextMeshTest, ReadsOrRefuses) {
    const TextMeshCase& c = GetParam();
    std::unique_ptr<zecMesh3D> mesh = parseTextMesh(c.vertices, c.triangles);
    if (c.vertexCount < 0) {
        EXPECT_EQ(mesh, nullptr);
        return;
    }
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->getVertexCount(), uint32_t(c.vertexCount));
    EXPECT_EQ(mesh->getTriangleCount(), uint32_t(c.triangleCount));
}

// Blanks after the last vertex give a fourth one that repeats the last triple, so 3 becomes 4, and
// this is expected behaviour. Indices must lie within 0 to 2 for three vertices, so 3 is refused
// just like a negative one. 99999999999 does not fit into 32 bits and 1e999 exceeds the range of a
// double. Fewer than three vertices, no triangle or stray words also refuse the whole mesh.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextMeshTest,
    ::testing::Values(TextMeshCase{"Triangle", "0 0 0 1 0 0 0 1 0", "0 1 2", 3, 1},
                      TextMeshCase{"TrailingBlanksRepeatTheLastTriple", "0 0 0 1 0 0 0 1 0 \n", "0 1 2", 4, 1},
                      TextMeshCase{"TwoVertices", "0 0 0 1 0 0", "0 1 1", -1, 0},
                      TextMeshCase{"NoTriangle", "0 0 0 1 0 0 0 1 0", "", -1, 0},
                      TextMeshCase{"IndexPastTheVertices", "0 0 0 1 0 0 0 1 0", "0 1 3", -1, 0},
                      TextMeshCase{"HugeIndex", "0 0 0 1 0 0 0 1 0", "0 1 2147483647", -1, 0},
                      TextMeshCase{"IndexBeyondInt", "0 0 0 1 0 0 0 1 0", "0 1 99999999999", -1, 0},
                      TextMeshCase{"InfiniteVertex", "0 0 0 1e999 0 0 0 1 0", "0 1 2", -1, 0},
                      TextMeshCase{"NegativeIndex", "0 0 0 1 0 0 0 1 0", "0 -1 2", -1, 0},
                      TextMeshCase{"WordsInTheNumbers", "0 0 0 1 0 0 0 1 0 abc", "0 1 2", -1, 0}),
    [](const ::testing::TestParamInfo<TextMeshCase>& info) { return std::string(info.param.name); });

TEST_F(TrackerConfigTest, ModelFilesGoToTheirReaderByName) {
    // Stored with an upper-case extension to show that the choice of the reader does not depend on
    // case.
    writeWholeFile(dir.file("box.OBJ"), readWholeFile(::ZE::test::fixturesDir() + "/tracker/models/box.obj"));
    std::unique_ptr<zecMesh3D> obj = loadModelMesh(wfile("box.OBJ"));
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->getVertexCount(), 8u);
    ASSERT_EQ(obj->getTriangleCount(), 5u) << "the quad gives two triangles";
    int32_t a, b, c;
    obj->getTriangle(4, &a, &b, &c);
    EXPECT_EQ(std::vector<int32_t>({a, b, c}), std::vector<int32_t>({0, 1, 5})) << "negative indices count back";
    // OBJ indices start at 1, so with three vertices the 4 points past the end and the file is
    // refused.
    writeWholeFile(dir.file("broken.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n");
    EXPECT_EQ(loadModelMesh(wfile("broken.obj")), nullptr);

    writeWholeFile(dir.file("model.txt"), "0 0 0  1 0 0  0 1 0  1 1 0");
    // The text format needs a second file, named by adding .tri to the full name of the vertex
    // file. Without it the load fails, and once it is written below the same call succeeds.
    EXPECT_EQ(loadModelMesh(wfile("model.txt")), nullptr) << "no triangle file";
    writeWholeFile(dir.file("model.txt.tri"), "0 1 2  2 1 3");
    std::unique_ptr<zecMesh3D> text = loadModelMesh(wfile("model.txt"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->getTriangleCount(), 2u);
    double normal[3];
    text->getFaceNormal(normal, 0);
    // The triangle lies in the plane z = 0, so its unit normal is along z. The sign follows the
    // winding and is left open here.
    EXPECT_DOUBLE_EQ(std::fabs(normal[2]), 1.0);
}

// Vertices run along x first and then along y, starting at (-w/2, -h/2). The two triangles share
// the diagonal from vertex 0 to vertex 3 and both run anticlockwise in the plane.
TEST(PlaneMesh, IsCentredWithItsTwoTrianglesAndMarkedAsAPlane) {
    std::unique_ptr<zecMesh3D> plane = createPlaneMesh(2, 1, 1, 1);
    ASSERT_NE(plane, nullptr);
    ASSERT_EQ(plane->getVertexCount(), 4u);
    const double expected[4][2] = {{-1, -0.5}, {1, -0.5}, {-1, 0.5}, {1, 0.5}};
    for (uint32_t i = 0; i < 4; ++i) {
        double v[3];
        plane->getVertex(v, i);
        EXPECT_EQ(v[0], expected[i][0]);
        EXPECT_EQ(v[1], expected[i][1]);
        EXPECT_EQ(v[2], 0.0);
    }
    int32_t a, b, c;
    plane->getTriangle(0, &a, &b, &c);
    EXPECT_EQ(std::vector<int32_t>({a, b, c}), std::vector<int32_t>({0, 1, 3}));
    plane->getTriangle(1, &a, &b, &c);
    EXPECT_EQ(std::vector<int32_t>({a, b, c}), std::vector<int32_t>({2, 0, 3}));
    EXPECT_TRUE(plane->isPlane);
    EXPECT_EQ(plane->planeWidth, 2.0);
    zecMesh3D copy(*plane);
    EXPECT_TRUE(copy.isPlane) << "the marker travels with a copy";
    // 2 x 2 cells have 3 x 3 = 9 vertices and two triangles each, 8 in all. A cell count of 0
    // gives no mesh, as the last check shows.
    std::unique_ptr<zecMesh3D> grid = createPlaneMesh(4, 4, 2, 2);
    EXPECT_EQ(grid->getVertexCount(), 9u);
    EXPECT_EQ(grid->getTriangleCount(), 8u);
    EXPECT_EQ(createPlaneMesh(1, 1, 0, 1), nullptr);
}

// Builds a pose for a 320 x 240 camera with one focal length for both axes. R is given row by row
// and t in the units of the model.
pymProjectivePose poseAt(double fx, double cx, double cy, const double R[9], const double t[3]) {
    zesCameraBaseParameters camera;
    camera.width = 320;
    camera.height = 240;
    camera.fx = camera.fy = fx;
    camera.px = cx;
    camera.py = cy;
    pymProjectivePose pose;
    pose.SetCameraParameters(camera);
    pose.SetRotationTranslation(R, t);
    return pose;
}

// The rectangle is left, top, right, bottom in whole pixels, while the corners keep their
// fractions. In the last case the centre lies at 160 - 163.6 = -3.6, so the edges are -13.6 and
// 6.4. Truncation gives -13 and 6, where rounding down would give -14.
TEST(ImageRect, APlaneCoversItsProjectedCornersTruncatedTowardsZero) {
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    struct Case {
        const char* name;
        double cx, cy, tx;
        double rect[4];
    } cases[] = {
        // A 2 x 1 plane at depth 10 with a focal length of 100: 20 x 10 pixels.
        {"head-on, centred", 160.0, 120.0, 0.0, {150, 115, 170, 125}},
        {"fractional principal point", 160.7, 120.4, 0.0, {150, 115, 170, 125}},
        {"left of the image", 160.0, 120.0, -16.36, {-13, 115, 6, 125}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double t[3] = {c.tx, 0.0, 10.0};
        const pymProjectivePose pose = poseAt(100.0, c.cx, c.cy, identity, t);
        double corners[4][2], rect[4];
        GetPlaneImageRect(2.0, 1.0, pose, corners, rect);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(c.rect[i], rect[i]) << i;
        // Corner 0 is (w/2, h/2), then anticlockwise in the plane.
        EXPECT_NEAR(c.cx + 100.0 * (1.0 + c.tx) / 10.0, corners[0][0], 1e-9);
        // Half the height is 0.5, and 100 * 0.5 / 10 = 5 pixels. Positive y in the plane lies
        // further down in the image.
        EXPECT_NEAR(c.cy + 5.0, corners[0][1], 1e-9);
        EXPECT_NEAR(c.cx + 100.0 * (-1.0 + c.tx) / 10.0, corners[2][0], 1e-9);
        EXPECT_NEAR(c.cy - 5.0, corners[2][1], 1e-9);
    }
}

TEST(ImageRect, AModelCoversTheProjectionOfItsBoundingBoxAsCv2ProjectsIt) {
    // A box of 3 x 2 x 1 off the origin, seen turned and off-centre.
    auto model = parseTextMesh("1 -1 0  4 -1 0  4 1 0  1 1 1", "0 1 2  0 2 3");
    // The four vertices span x from 1 to 4, y from -1 to 1 and z from 0 to 1. The box has eight
    // corners, most of them not vertices, so projecting the vertices alone could give a smaller
    // rectangle.
    ASSERT_NE(nullptr, model);
    const double a = 0.4, b = -0.3;
    // A turn by a about y followed by a turn by b about x, written out row by row.
    const double R[9] = {std::cos(a),
                         0,
                         std::sin(a),
                         std::sin(a) * std::sin(b),
                         std::cos(b),
                         -std::cos(a) * std::sin(b),
                         -std::sin(a) * std::cos(b),
                         std::sin(b),
                         std::cos(a) * std::cos(b)};
    const double t[3] = {-1.5, 0.5, 12.0};
    const pymProjectivePose pose = poseAt(280.0, 161.0, 119.0, R, t);
    double rect[4];
    GetModelImageRect(*model, pose, rect);

    ScopedTempDir folder;
    std::ofstream input(folder.file("poses.txt"));
    // 17 significant digits carry a double through text unchanged, so the script works with the
    // same pose.
    input.precision(17);
    for (double v : R) input << v << ' ';
    input << t[0] << ' ' << t[1] << ' ' << t[2] << " 280 280 161 119";
    // The bits of corner pick the side on each axis: bit 0 for x, bit 1 for y, bit 2 for z. Corner
    // 5 is (4, -1, 1). The numbers repeat the bounding box of the model above and have to change
    // with it.
    for (int corner = 0; corner < 8; ++corner)
        input << ' ' << ((corner & 1) ? 4 : 1) << ' ' << ((corner & 2) ? 1 : -1) << ' ' << ((corner & 4) ? 1 : 0);
    input << '\n';
    // Closing writes out what is still buffered. The script would otherwise read an incomplete
    // file.
    input.close();
    const CommandResult run = runCommand("/usr/bin/python3 " + ::ZE::test::toolsDir() + "/tracker_projection_reference.py " +
                                         folder.file("poses.txt") + " " + folder.file("expected.txt"));
    // Stops here with the script's output if it failed, for instance without Python, before its
    // result file is read.
    ASSERT_EQ(0, run.exitCode) << run.output;
    std::istringstream projected(readWholeFile(folder.file("expected.txt")));
    // Start values beyond any expected pixel, so the first point replaces them all. If the script
    // wrote no points, they stay and the comparisons fail.
    double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9, u, v;
    while (projected >> u >> v) {
        left = std::min(left, u);
        right = std::max(right, u);
        top = std::min(top, v);
        bottom = std::max(bottom, v);
    }
    // The reference keeps its fractions, so it is truncated towards zero here, as
    // GetModelImageRect does.
    EXPECT_EQ(std::trunc(left), rect[0]);
    EXPECT_EQ(std::trunc(top), rect[1]);
    EXPECT_EQ(std::trunc(right), rect[2]);
    EXPECT_EQ(std::trunc(bottom), rect[3]);
    EXPECT_LT(rect[0], rect[2]);
    EXPECT_LT(rect[1], rect[3]);
}

}  // namespace
}  // namespace test
}  // namespace ZE
