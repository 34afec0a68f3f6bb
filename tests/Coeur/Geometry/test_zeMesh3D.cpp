/*
 * Checks the triangle mesh class: its state flags, normals, bounding box, copying, drawing and
 * file format. Several cases start from the same one-triangle mesh, whose numbers return in the
 * expected box, normal and file size. Saved files are checked by a separate Python reader and by
 * loading them back; damaged ones are made by cutting or patching the saved bytes at known
 * offsets. A ReportRecorder has to be alive around a call that is expected to report an assertion,
 * since it stands in for the handler and keeps the messages.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Coeur/Base/zeString.h"
#include "Coeur/Geometry/zeMesh3D.h"
#include "geometryTestSupport.h"

namespace ZE {
namespace {

using test::ReportRecorder;

// One triangle over three vertices with face normals, computed, and a defined box.
zecMesh3D makeOneTriangle() {
    zecMesh3D mesh(3, 1, zecMesh3D::FACE_NORMALS);
    mesh.setVertex(0, 0, 0, 0);
    mesh.setVertex(1, 4, 0, 0);
    // The height of 0.5 tilts the face slightly: the cross product of its edges is (0, -2, 12), so
    // the unit normal has z of about 0.986 and the dominant axis is 2.
    mesh.setVertex(2, 0, 3, 0.5);
    mesh.setTriangle(0, 0, 1, 2);
    // Both computations read the vertices and the triangle, so they come after the setters.
    mesh.computeFaceNormals();
    mesh.computeBoundingBox();
    return mesh;
}

// The ASSERT needs a void function and leaves only this helper, so a test goes on after a failed
// open.
void saveTo(const zecMesh3D& mesh, const std::string& path) {
    FILE* file = test::openFile(path, "wb");
    ASSERT_NE(nullptr, file);
    mesh.save(file);
    std::fclose(file);
}

TEST(Mesh3D, NewMeshState) {
    zecMesh3D mesh(3, 1, zecMesh3D::FACE_NORMALS);
    int32_t a, b, c;
    mesh.getTriangle(0, &a, &b, &c);
    EXPECT_EQ(-1, a);
    EXPECT_EQ(-1, b);
    EXPECT_EQ(-1, c);
    // The requested normal array exists at once but counts as out of date until computed. Vertex
    // normals were not requested, so they have no array and are not reported as out of date.
    EXPECT_TRUE(mesh.faceNormalsOutOfDate());
    EXPECT_FALSE(mesh.vertexNormalsOutOfDate());
    EXPECT_FALSE(mesh.boundingBoxValid());
    EXPECT_NE(nullptr, mesh.getFaceNormals());
    EXPECT_EQ(nullptr, mesh.getVertexNormals());
    zecMesh3D empty;
    EXPECT_EQ(0u, empty.getVertexCount());
    EXPECT_EQ(nullptr, empty.getVertices());
}

TEST(Mesh3D, DominantAxisAndFaceNormals) {
    // The rows fix the rule for the largest component: magnitude decides, so -0.9 beats 0.1, and a
    // tie goes to the lower axis, so (0, 0.6, 0.6) gives 1 and the zero vector gives 0.
    const struct {
        double n[3];
        int32_t axis;
    } cases[] = {{{0.6, 0.6, 0.0}, 0}, {{0.0, 0.6, 0.6}, 1}, {{0.1, 0.2, 0.9}, 2}, {{0, 0, 0}, 0}, {{0, -0.9, 0.1}, 1}};
    for (const auto& c : cases) EXPECT_EQ(c.axis, zecMesh3D::dominantAxis(c.n)) << c.n[0] << " " << c.n[1] << " " << c.n[2];

    zecMesh3D mesh(3, 1, zecMesh3D::FACE_NORMALS);
    mesh.setVertex(0, 0, 0, 0);
    mesh.setVertex(1, 1, 1, 1);
    mesh.setVertex(2, 2, 2, 2);  // collinear
    mesh.setTriangle(0, 0, 1, 2);
    // The edges are parallel, so their cross product is zero and has no direction. The normal must
    // become the zero vector, not the NaN that dividing by its length would give, and it still
    // counts as computed.
    mesh.computeFaceNormals();
    double n[3];
    mesh.getFaceNormal(n, 0);
    EXPECT_EQ(0, n[0]);
    EXPECT_EQ(0, n[1]);
    EXPECT_EQ(0, n[2]);
    EXPECT_EQ(0, mesh.getDominantAxes()[0]);
    EXPECT_FALSE(mesh.faceNormalsOutOfDate());

    zecMesh3D ccw = makeOneTriangle();
    ccw.getFaceNormal(n, 0);
    EXPECT_GT(n[2], 0.9);  // counter-clockwise faces +z
    EXPECT_EQ(2, ccw.getDominantAxes()[0]);
}

TEST(Mesh3D, BoundingBoxFollowsVerticesButNotScaling) {
    zecMesh3D mesh = makeOneTriangle();
    zesBoundingBox box;
    mesh.getBoundingBox(&box);
    EXPECT_EQ(4.0f, box.maximum[0]);
    // Once computed, the box takes in a changed vertex without another call: the maximum x goes
    // from 4 to 8.
    mesh.setVertex(1, 8, 0, 0);
    mesh.getBoundingBox(&box);
    EXPECT_EQ(8.0f, box.maximum[0]);
    mesh.scaleX(2);
    mesh.getBoundingBox(&box);
    EXPECT_EQ(8.0f, box.maximum[0]);  // the caller recomputes after scaling
    mesh.computeBoundingBox();
    mesh.getBoundingBox(&box);
    EXPECT_EQ(16.0f, box.maximum[0]);
    float centre[3];
    box.getCenter(centre);
    EXPECT_EQ(8.0f, centre[0]);
    // The radius is half the diagonal of the box. Its sides are 16, 3 and 0.5, so it is half the
    // root of 265.25, about 8.14.
    EXPECT_FLOAT_EQ(0.5f * std::sqrt(16.0f * 16.0f + 9.0f + 0.25f), box.getRadius());
}

TEST(Mesh3D, CopyAndEquality) {
    zecMesh3D mesh = makeOneTriangle();
    zecMesh3D copy(mesh);
    EXPECT_TRUE(copy == mesh);
    EXPECT_FALSE(copy.faceNormalsOutOfDate());
    EXPECT_EQ(0, std::memcmp(mesh.getFaceNormals(), copy.getFaceNormals(), sizeof(zeVec3d)));
    copy.computeFaceNormals();  // up to date: nothing changes
    EXPECT_TRUE(copy == mesh);
    EXPECT_NE(mesh.getVertices(), copy.getVertices());  // deep copy

    zecMesh3D other;
    other = mesh;
    // The same object under a second name: the assignment must not release its arrays before
    // reading from them.
    const zecMesh3D& same = other;
    other = same;  // self-assignment keeps the mesh
    EXPECT_TRUE(other == mesh);
    // Floats near 3 lie about 2.4e-7 apart, so 3.0000001 would round to 3 in one; the difference
    // exists only in double coordinates.
    other.setVertex(2, 0, 3.0000001, 0.5);
    EXPECT_FALSE(other == mesh);
    zecMesh3D noNormals(3, 1, 0);
    EXPECT_FALSE(noNormals == mesh);
}

// The draw callback receives no user data, so recordDraw hands its results back through these two
// variables. The count runs on through the test below.
int s_drawCalls = 0;
int s_drawnNormalMode = -1;
void recordDraw(bool, uint32_t vertexCount, const zeVec3d*, int normalMode, const zeVec3d* faceNormals,
                const zeVec3d*, uint32_t triangleCount, const zeTriangle3i*) {
    ++s_drawCalls;
    s_drawnNormalMode = normalMode;
    EXPECT_EQ(3u, vertexCount);
    EXPECT_EQ(1u, triangleCount);
    EXPECT_NE(nullptr, faceNormals);
}

TEST(Mesh3D, DrawForwardsToTheInstalledFunction) {
    zecMesh3D mesh = makeOneTriangle();
    {
        // The inner scope puts the previous assertion handler back before the draws that must
        // succeed, so a report from them would not be swallowed.
        ReportRecorder reports;
        mesh.draw(false, 1);
        EXPECT_TRUE(reports.has("ASS_MESHUNDEFINEDDRAWINFCT"));
    }
    mesh.setDrawFunction(&recordDraw);
    mesh.draw(false, 1);
    EXPECT_EQ(1, s_drawnNormalMode);
    // Mode 2 goes in and 0 arrives, yet the face normal array is still passed, as recordDraw
    // checks.
    mesh.draw(true, 2);  // wireframe: no normals
    EXPECT_EQ(0, s_drawnNormalMode);
    EXPECT_EQ(2, s_drawCalls);
    zecMesh3D copy(mesh);
    // The third call shows that a copy takes the draw function along. The textured mesh below,
    // built from the same mesh, still lacks a textured one of its own.
    copy.draw(false, 2);
    EXPECT_EQ(3, s_drawCalls);

    zecMesh3DTextured textured(mesh);
    textured.setTextureCoordinate(2, 0.25f, 0.75f);
    EXPECT_EQ(0.75f, textured.getTextureCoordinates()[2][1]);
    ReportRecorder reports;
    textured.draw(false, 1);  // no textured draw function installed
    EXPECT_TRUE(reports.has("ASS_MESHUNDEFINEDDRAWINFCT"));
}

TEST(Mesh3DFile, EmptyMeshIsSixteenBytes) {
    test::ScopedTempDir dir;
    saveTo(zecMesh3D(), dir.file("empty.mesh"));
    // 12 bytes of counts and normal flags and four state bytes. An undefined box adds no corners
    // to the file.
    EXPECT_EQ(std::string(16, '\0'), test::readWholeFile(dir.file("empty.mesh")));
}

TEST(Mesh3DFile, KnownMeshMatchesTheIndependentReader) {
    test::ScopedTempDir dir;
    zecMesh3D mesh = makeOneTriangle();
    const std::string path = dir.file("one.mesh");
    saveTo(mesh, path);
    // 152 = 12 for the header + 3·24 for the vertices + 12 for the triangle + 24 for the normal +
    // 4 for the dominant axis + 4 state bytes + 2·12 for the box corners, which are floats.
    EXPECT_EQ(152u, test::readWholeFile(path).size());
    const test::CommandResult parsed = test::readWithTool("mesh", path);
    ASSERT_EQ(0, parsed.exitCode) << parsed.output;
    double n[3];
    mesh.getFaceNormal(n, 0);
    std::string expected;
    // 17 significant digits identify a double exactly, so comparing the text also compares the
    // normals bit for bit, apart from NaNs.
    formatString(expected,
                 "mesh.counts 3 1 1\n"
                 "mesh.vertex 0 0 0\nmesh.vertex 4 0 0\nmesh.vertex 0 3 0.5\n"
                 "mesh.triangle 0 1 2\n"
                 "mesh.facenormal %.17g %.17g %.17g\n"
                 "mesh.dominant 2\n"
                 "mesh.states 0 1 1 1\n"
                 "mesh.min 0 0 0\nmesh.max 4 3 0.5\n"
                 "size 152\n",
                 n[0], n[1], n[2]);
    EXPECT_EQ(expected, parsed.output);
}

TEST(Mesh3DFile, RoundTripKeepsNormalsStatesAndBox) {
    test::ScopedTempDir dir;
    zecMesh3D mesh(4, 2, zecMesh3D::FACE_NORMALS | zecMesh3D::VERTEX_NORMALS | 0x40);
    for (uint32_t i = 0; i < 4; ++i) mesh.setVertex(i, i, i * i, -double(i));
    mesh.setTriangle(0, 0, 1, 2);
    mesh.setTriangle(1, 1, 2, 3);
    mesh.computeFaceNormals();
    // Written straight into the array, without a computation, so the vertex normals stay out of
    // date. The file has to carry both the value and that state.
    mesh.getVertexNormals()[3][1] = 0.5;
    mesh.computeBoundingBox();
    const std::string path = dir.file("full.mesh");
    saveTo(mesh, path);
    EXPECT_EQ(0, test::readWithTool("mesh", path).exitCode);

    FILE* file = test::openFile(path, "rb");
    ASSERT_NE(nullptr, file);
    zecMesh3D loaded(file);
    std::fclose(file);
    EXPECT_TRUE(loaded == mesh);
    EXPECT_EQ(0x43u, loaded.getNormalFlags());  // unknown bits are kept
    EXPECT_FALSE(loaded.faceNormalsOutOfDate());
    EXPECT_TRUE(loaded.vertexNormalsOutOfDate());
    EXPECT_TRUE(loaded.boundingBoxValid());
    EXPECT_EQ(0.5, loaded.getVertexNormals()[3][1]);
    zesBoundingBox a, b;
    mesh.getBoundingBox(&a);
    loaded.getBoundingBox(&b);
    EXPECT_EQ(a.defined, b.defined);
    EXPECT_EQ(0, std::memcmp(a.minimum, b.minimum, sizeof a.minimum));
    EXPECT_EQ(0, std::memcmp(a.maximum, b.maximum, sizeof a.maximum));
    // A mesh read from a file starts without a draw function, so one has to be installed before it
    // can be drawn.
    EXPECT_EQ(nullptr, loaded.getDrawFunction());
}

// A file cut anywhere, or with counts far beyond its length, is reported and
// leaves an empty mesh; nothing is read past the file.
TEST(Mesh3DFile, ShortOrLyingFilesLeaveAnEmptyMesh) {
    test::ScopedTempDir dir;
    const std::string path = dir.file("one.mesh");
    saveTo(makeOneTriangle(), path);
    const std::string whole = test::readWholeFile(path);
    // Byte ranges of the file: header 0 to 11, vertices 12 to 83, triangle 84 to 95, normal 96 to
    // 119, dominant axis 120 to 123, states 124 to 127, box corners 128 to 151. Each cut falls
    // inside the named field or just before it; 12 + 71, for example, is one byte short of the
    // last vertex. A change of layout moves these numbers.
    const struct {
        size_t length;
        const char* identifier;
    } cuts[] = {{2, "ASS_MESHUNABLETOLOADNBVERT"},
                {6, "ASS_MESHUNABLETOLOADNBTGL"},
                {10, "ASS_MESHUNABLETOLOADNORMALMODE"},
                {12 + 71, "ASS_MESHUNABLETOLOADVERT"},
                {12 + 72 + 11, "ASS_MESHUNABLETOLOADTGL"},
                {12 + 72 + 12 + 20, "ASS_MESHUNABLETOLOADFACENORMAL"},
                {12 + 72 + 12 + 24 + 3, "ASS_MESHUNABLETOLOADFACENORMALDOMINANT"},
                {124, "ASS_MESHUNABLETOLOADFACENORMALSTATE"},
                {126, "ASS_MESHUNABLETOLOADBOUNDINGBOXSTATE"},
                {127, "ASS_MESHUNABLETOLOADBOUNDINGBOXSTATEDEFINED"},
                {130, "ASS_MESHUNABLETOLOADMINPOINT"},
                {150, "ASS_MESHUNABLETOLOADMAXPOINT"}};
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.length);
        test::writeWholeFile(path, whole.substr(0, cut.length));
        ReportRecorder reports;
        FILE* file = test::openFile(path, "rb");
        zecMesh3D mesh(file);
        std::fclose(file);
        EXPECT_TRUE(reports.has(cut.identifier)) << reports.all();
        // Nothing read before the cut may survive: at length 150 the vertices and triangles are
        // complete, and the mesh must be empty all the same.
        EXPECT_EQ(0u, mesh.getVertexCount());
        EXPECT_EQ(0u, mesh.getTriangleCount());
        EXPECT_EQ(nullptr, mesh.getVertices());
    }
    // Two billion vertices claimed by a file of 40 bytes: refused before allocating.
    std::string lying = whole.substr(0, 40);
    const int32_t huge = 0x7fffffff;
    // The vertex count is the first field. At 24 bytes a vertex, this one would ask for about 51
    // GB.
    std::memcpy(&lying[0], &huge, 4);
    test::writeWholeFile(path, lying);
    ReportRecorder reports;
    FILE* file = test::openFile(path, "rb");
    zecMesh3D mesh(file);
    std::fclose(file);
    EXPECT_TRUE(reports.has("ASS_MESHUNABLETOLOADVERT"));
    EXPECT_EQ(0u, mesh.getVertexCount());

    // Triangles naming vertices the file does not hold (the fuzzed mesh whose
    // face normals read before the vertex array): refused like a damaged array.
    for (const int32_t index : {3, -1, 0x7fffffff}) {
        // 3 is the first index past the three vertices, -1 is what a new mesh holds in unset
        // triangles, and the last is the largest int32_t.
        SCOPED_TRACE(index);
        std::string bad = whole;
        // Offset 88 is the second corner of the triangle. The length of the file stays right, so
        // only a check of the index itself can refuse it.
        std::memcpy(&bad[12 + 72 + 4], &index, 4);
        test::writeWholeFile(path, bad);
        ReportRecorder badReports;
        FILE* badFile = test::openFile(path, "rb");
        zecMesh3D badMesh(badFile);
        std::fclose(badFile);
        EXPECT_TRUE(badReports.has("ASS_MESHUNABLETOLOADTGL")) << badReports.all();
        EXPECT_EQ(0u, badMesh.getTriangleCount());
        EXPECT_EQ(nullptr, badMesh.getVertices());
        badMesh.computeFaceNormals();
    }

    // All recorders share one message list, and creating one clears it. The count of 2 therefore
    // covers just the load and the save below, and the outer recorder must not be read after this
    // point.
    ReportRecorder nullReports;
    zecMesh3D fromNull(static_cast<FILE*>(nullptr));
    zecMesh3D().save(nullptr);
    EXPECT_EQ(2u, nullReports.messages().size());
    EXPECT_TRUE(nullReports.has("ASS_FILEPOINTERNULL"));
}

}  // namespace
}  // namespace ZE
