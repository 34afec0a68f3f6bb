// Target models: the OBJ and text mesh readers, refusing data that does not
// hold together, and the plane of planar targets.
#include "Tracker/DOZ/Config/zeTargetModels.h"

#include "Tracker/DOZ/Config/zeObjReader.h"
#include "zeTrackerConfigTest.h"

namespace ZE {
namespace test {
namespace {

struct TextMeshCase {
    const char* name;
    const char* vertices;
    const char* triangles;
    int vertexCount;  // -1: refused
    int triangleCount;
};

class TextMeshTest : public ::testing::TestWithParam<TextMeshCase> {};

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

struct ObjCase {
    const char* name;
    const char* text;
    int vertexCount;  // -1: refused
    int faceCount;
};

class ObjTest : public ::testing::TestWithParam<ObjCase> {};

TEST_P(ObjTest, ReadsOrRefuses) {
    const ObjCase& c = GetParam();
    zesObjModel model;
    const bool read = objParse(c.text, model);
    EXPECT_EQ(read, c.vertexCount >= 0);
    if (!read) {
        EXPECT_EQ(model.vertexCount(), 0u);
        return;
    }
    EXPECT_EQ(model.vertexCount(), size_t(c.vertexCount));
    EXPECT_EQ(model.faceCount(), size_t(c.faceCount));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ObjTest,
    ::testing::Values(ObjCase{"Plain", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", 3, 1},
                      ObjCase{"SlashesNormalsAndComments",
                              "# c\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nvt 0 0\n"
                              "f 1/1/1 2//1 3/1\ng x\n",
                              3, 1},
                      ObjCase{"NegativeIndices", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\n", 3, 1},
                      ObjCase{"ForwardReference", "f 1 2 3\nv 0 0 0\nv 1 0 0\nv 0 1 0\n", 3, 1},
                      ObjCase{"IndexPastTheVertices", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n", -1, 0},
                      ObjCase{"ZeroIndex", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n", -1, 0},
                      ObjCase{"HugeIndex", "v 0 0 0\nf 1 1 99999999999999999999\n", -1, 0},
                      ObjCase{"TwoCorners", "v 0 0 0\nv 1 0 0\nf 1 2\n", -1, 0},
                      ObjCase{"NotANumber", "v 0 nan 0\n", -1, 0}, ObjCase{"ShortVertex", "v 0 0\n", -1, 0}),
    [](const ::testing::TestParamInfo<ObjCase>& info) { return std::string(info.param.name); });

TEST_F(TrackerConfigTest, ModelFilesGoToTheirReaderByName) {
    writeWholeFile(dir.file("box.OBJ"), readWholeFile(KELVRA_FIXTURES_DIR "/tracker/models/box.obj"));
    std::unique_ptr<zecMesh3D> obj = loadModelMesh(wfile("box.OBJ"));
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->getVertexCount(), 8u);
    ASSERT_EQ(obj->getTriangleCount(), 4u);
    int32_t a, b, c;
    obj->getTriangle(3, &a, &b, &c);
    EXPECT_EQ(std::vector<int32_t>({a, b, c}), std::vector<int32_t>({0, 1, 5}));

    writeWholeFile(dir.file("model.txt"), "0 0 0  1 0 0  0 1 0  1 1 0");
    EXPECT_EQ(loadModelMesh(wfile("model.txt")), nullptr) << "no triangle file";
    writeWholeFile(dir.file("model.txt.tri"), "0 1 2  2 1 3");
    std::unique_ptr<zecMesh3D> text = loadModelMesh(wfile("model.txt"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->getTriangleCount(), 2u);
    double normal[3];
    text->getFaceNormal(normal, 0);
    EXPECT_DOUBLE_EQ(std::fabs(normal[2]), 1.0);
}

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
    std::unique_ptr<zecMesh3D> grid = createPlaneMesh(4, 4, 2, 2);
    EXPECT_EQ(grid->getVertexCount(), 9u);
    EXPECT_EQ(grid->getTriangleCount(), 8u);
    EXPECT_EQ(createPlaneMesh(1, 1, 0, 1), nullptr);
}

}  // namespace
}  // namespace test
}  // namespace ZE
