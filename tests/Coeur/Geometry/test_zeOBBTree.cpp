/*
 * Checks how trees of oriented boxes over triangle meshes are built, queried and stored. Most
 * tests take the same path: a mesh is made, handed to a tree, built and made absolute, and then
 * boxes, segment hits or saved bytes are compared with hand-worked values or with a walk of the
 * tree. Two index layers run through it: a box covers a run of positions in the tree's index list,
 * and a subset tree maps further through its selected list. The record tests save a tree,
 * sometimes alter its bytes, and load it again.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>

#include "Coeur/Base/zeString.h"
#include "Coeur/Geometry/zeOBBTree.h"
#include "geometryTestSupport.h"

namespace ZE {
namespace {

using test::ReportRecorder;

// Triangles given as vertex triples (three vertices each, in order).
zecMesh3D makeMesh(const std::vector<std::array<double, 9>>& triangles) {
    // Vertices are not shared: triangle t uses vertices 3t to 3t + 2, so two triangles take 6
    // vertices even where corners coincide. Mesh triangle numbers follow the order of the input
    // list.
    zecMesh3D mesh(uint32_t(3 * triangles.size()), uint32_t(triangles.size()), 0);
    for (uint32_t t = 0; t < triangles.size(); ++t) {
        for (uint32_t k = 0; k < 3; ++k)
            mesh.setVertex(3 * t + k, triangles[t][3 * k], triangles[t][3 * k + 1], triangles[t][3 * k + 2]);
        mesh.setTriangle(t, 3 * t, 3 * t + 1, 3 * t + 2);
    }
    return mesh;
}

// The order is fixed: the build works on the mesh given to initialize, and the last step moves the
// finished boxes into model space. Nothing is checked in between, so with an empty mesh the last
// step also runs on a tree without a root; callers look at getLastError afterwards.
void buildWhole(zecOBBTree& tree, zecMesh3D& mesh) {
    tree.initialize(&mesh);
    tree.BuildOBBTree();
    tree.MakeOBBTreeBoxesAbsolute();
}

void expectVector(const double* expected, const double* actual, double tolerance = 1e-12) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(expected[i], actual[i], tolerance) << "component " << i;
}

TEST(OBBTree, SingleTriangleBox) {
    zecMesh3D mesh = makeMesh({{0, 0, 0, 4, 0, 0, 0, 3, 0}});
    zecOBBTree tree;
    buildWhole(tree, mesh);
    EXPECT_EQ(0, tree.getLastError());
    EXPECT_EQ(1, tree.getBuildState());
    const zecOBB* root = tree.getRoot();
    ASSERT_NE(nullptr, root);
    EXPECT_TRUE(root->isLeaf());
    // The first axis follows the longest edge, from (0, 3, 0) to (4, 0, 0): (4, -3, 0) / 5 = (0.8,
    // -0.6, 0). The second is at right angles to it within the triangle's plane, and the third is
    // the normal.
    const double axis0[3] = {0.8, -0.6, 0}, axis1[3] = {0.6, 0.8, 0}, axis2[3] = {0, 0, 1};
    const double* axes[3] = {axis0, axis1, axis2};
    for (int c = 0; c < 3; ++c) {
        // The axes are the columns of a row-major rotation, hence the steps of 3; comparing rows
        // would check the transpose.
        const double column[3] = {root->rotation[c], root->rotation[3 + c], root->rotation[6 + c]};
        expectVector(axes[c], column);
    }
    // Along the first axis the corners project to 0, 3.2 and -1.8, giving centre 0.7 and half
    // length 2.5; along the second to 0, 2.4 and 2.4, giving 1.2 for both. The centre is 0.7 ·
    // (0.8, -0.6) + 1.2 · (0.6, 0.8) = (1.28, 0.54). A triangle has no thickness, so the third
    // half length is 0.
    const double translation[3] = {1.28, 0.54, 0}, half[3] = {2.5, 1.2, 0};
    expectVector(translation, root->translation);
    expectVector(half, root->halfDimensions);
}

TEST(OBBTree, SplitRules) {
    {
        // Two triangles: the first goes to P, the second to N, wherever they lie.
        zecMesh3D mesh = makeMesh({{10, 0, 0, 11, 0, 0, 10, 1, 0}, {0, 0, 0, 1, 0, 0, 0, 1, 0}});
        zecOBBTree tree;
        buildWhole(tree, mesh);
        const zecOBB* root = tree.getRoot();
        ASSERT_FALSE(root->isLeaf());
        // firstTriangle is a position in the index list, not a triangle number, so it has to be
        // looked up there.
        EXPECT_EQ(0, tree.getTriangleIndexList()[root->childP->firstTriangle]);
        EXPECT_EQ(1, tree.getTriangleIndexList()[root->childN->firstTriangle]);
        // With one triangle per leaf, n triangles need n leaves and n - 1 inner boxes: 3 boxes
        // here, 7 for the four triangles below.
        EXPECT_EQ(3, tree.getBoxesUsed());
    }
    {
        // Four identical triangles project onto the split value: halved 2 and 2.
        const std::array<double, 9> t = {0, 0, 0, 2, 0, 0, 0, 1, 0};
        zecMesh3D mesh = makeMesh({t, t, t, t});
        zecOBBTree tree;
        buildWhole(tree, mesh);
        const zecOBB* root = tree.getRoot();
        ASSERT_FALSE(root->isLeaf());
        // Equal projections give a split by value nothing to separate, so the run is divided by
        // count and the tree still reaches single-triangle leaves.
        EXPECT_EQ(2u, root->childP->triangleCount);
        EXPECT_EQ(2u, root->childN->triangleCount);
        EXPECT_EQ(7, tree.getBoxesUsed());
    }
}

// Every leaf covers one triangle and a model-space box holds it: after the
// absolute step each leaf's third axis is its triangle's normal and its centre
// lies in the triangle's plane; inner boxes hold their children's triangles.
TEST(OBBTree, BuiltTreeInvariantsOnARandomMesh) {
    zecMesh3D mesh = test::makeTriangleSoup(60, 6, 3);
    zecOBBTree tree;
    buildWhole(tree, mesh);
    ASSERT_EQ(0, tree.getLastError());
    std::vector<int> seen(60, 0);
    // A std::function, because the lambda calls itself. Each box tests its whole run, so a
    // triangle is checked against its leaf and against every box above it.
    std::function<void(const zecOBB&)> walk = [&](const zecOBB& box) {
        for (uint32_t i = 0; i < box.triangleCount; ++i) {
            const zeTriangle3i& t = mesh.getTriangles()[tree.getTriangleIndexList()[box.firstTriangle + i]];
            for (int k = 0; k < 3; ++k) {
                double offset[3], local[3];
                subtractVector3d(mesh.getVertices()[t[k]], box.translation, offset);
                // The transposed rotation takes the corner into the box's own frame, where lying
                // inside means |local| ≤ half length on each axis. The 1e-9 absorbs rounding,
                // which a leaf of zero thickness could not do by itself.
                for (int c = 0; c < 3; ++c)
                    local[c] = box.rotation[c] * offset[0] + box.rotation[3 + c] * offset[1] + box.rotation[6 + c] * offset[2];
                for (int c = 0; c < 3; ++c) EXPECT_LE(std::fabs(local[c]), box.halfDimensions[c] + 1e-9);
            }
        }
        if (box.isLeaf()) {
            EXPECT_EQ(1u, box.triangleCount);
            // Counting visits lets the check after the walk catch both a triangle that no leaf
            // covers and one that two leaves cover.
            ++seen[tree.getTriangleIndexList()[box.firstTriangle]];
            return;
        }
        // The children divide the parent's run and have no lists of their own, so reordering the
        // index list after the build would change what the boxes cover.
        EXPECT_EQ(box.firstTriangle, box.childP->firstTriangle);
        EXPECT_EQ(box.triangleCount, box.childP->triangleCount + box.childN->triangleCount);
        walk(*box.childP);
        walk(*box.childN);
    };
    walk(*tree.getRoot());
    for (int count : seen) EXPECT_EQ(1, count);
    EXPECT_EQ(2 * 60 - 1, tree.getBoxesUsed());
}

TEST(OBBTree, ZeroAreaWarningAndEmptyTree) {
    // The first triangle's corners lie on one line, so its area is 0. That gives a printed warning
    // but no error code, and the capture must start before the build to catch the text.
    zecMesh3D mesh = makeMesh({{0, 0, 0, 1, 1, 1, 2, 2, 2}, {0, 0, 0, 1, 0, 0, 0, 1, 0}});
    zecOBBTree tree;
    testing::internal::CaptureStdout();
    buildWhole(tree, mesh);
    EXPECT_EQ("----\nWarning!  Some triangles have zero area!\n----\n", testing::internal::GetCapturedStdout());
    EXPECT_EQ(0, tree.getLastError());

    zecMesh3D empty;
    zecOBBTree none;
    buildWhole(none, empty);
    EXPECT_EQ(zecOBBTree::ERROR_NOTHING_TO_BUILD, none.getLastError());
    EXPECT_EQ(nullptr, none.getRoot());
    const double p[3] = {0, 0, 0}, q[3] = {1, 1, 1};
    // Starting from -1 shows that the query writes the count even when the tree has no root.
    int count = -1;
    CollectOBBTreeSegmentCandidates(q, p, &none, &count);
    EXPECT_EQ(0, count);
}

TEST(OBBTree, SegmentCandidatesAndNearestFirst) {
    // Two parallel unit triangles at z = 0 and z = 5, the far one first in the mesh.
    zecMesh3D mesh = makeMesh({{0, 0, 5, 1, 0, 5, 0, 1, 5}, {0, 0, 0, 1, 0, 0, 0, 1, 0}});
    zecOBBTree tree;
    buildWhole(tree, mesh);
    const double p[3] = {0.2, 0.2, -1}, q[3] = {0.2, 0.2, 10};
    double hit[3], distance = 0;
    int count = 0;
    // The collector takes the end q before the start p, while the candidate test takes p before q.
    // Distances are measured from p at z = -1: 6 to the plane z = 5 and 1 to the plane z = 0.
    zesOBBCandidate* candidates = CollectOBBTreeSegmentCandidates(q, p, &tree, &count);
    ASSERT_EQ(2, count);
    // With the flag false the far triangle 0 is returned although triangle 1 is nearer; with it
    // true the nearest hit wins. The distance is a length along the 11-unit segment, not a
    // fraction of it.
    EXPECT_EQ(0, TestOBBTreeCandidates(mesh.getVertices(), hit, &distance, p, q, count, candidates,
                                       mesh.getTriangles(), false, nullptr));
    EXPECT_NEAR(6.0, distance, 1e-12);
    candidates = CollectOBBTreeSegmentCandidates(q, p, &tree, &count);
    EXPECT_EQ(1, TestOBBTreeCandidates(mesh.getVertices(), hit, &distance, p, q, count, candidates,
                                       mesh.getTriangles(), true, nullptr));
    EXPECT_NEAR(1.0, distance, 1e-12);
    const double expectedHit[3] = {0.2, 0.2, 0};
    expectVector(expectedHit, hit, 1e-9);

    // A segment 1e-6 beside the flat leaf box still yields it (tolerance 2e-6).
    zecMesh3D single = makeMesh({{0, 0, 0, 1, 0, 0, 0, 1, 0}});
    zecOBBTree one;
    buildWhole(one, single);
    const double nearP[3] = {0.2, 0.2, 1e-6}, nearQ[3] = {0.6, 0.2, 1e-6};
    CollectOBBTreeSegmentCandidates(nearQ, nearP, &one, &count);
    EXPECT_EQ(1, count);
    const double farP[3] = {0.2, 0.2, 1e-5}, farQ[3] = {0.6, 0.2, 1e-5};
    CollectOBBTreeSegmentCandidates(farQ, farP, &one, &count);
    EXPECT_EQ(0, count);
}

TEST(OBBTree, SubsetTreeMapsThroughTheSelectedList) {
    zecMesh3D mesh = makeMesh({{0, 0, 5, 1, 0, 5, 0, 1, 5}, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {5, 5, 5, 6, 5, 5, 5, 6, 5}});
    // Position 0 of the list stands for mesh triangle 2 and position 1 for mesh triangle 1. Mesh
    // triangle 0 also crosses the segment, at z = 5, but is not listed and so cannot be hit.
    const int32_t list[2] = {2, 1};
    // The caller owns the returned tree, hence the unique_ptr.
    std::unique_ptr<zecOBBTree> tree(AllocateAndBuildOBBTreeElement(&mesh, 2, list));
    const double p[3] = {0.2, 0.2, -1}, q[3] = {0.2, 0.2, 10};
    double hit[3], distance;
    int count = 0;
    zesOBBCandidate* candidates = CollectOBBTreeSegmentCandidates(q, p, tree.get(), &count);
    EXPECT_EQ(1, TestOBBTreeCandidates(mesh.getVertices(), hit, &distance, p, q, count, candidates,
                                       mesh.getTriangles(), true, tree->getSelectedList()));
}

// ---- the tree record

std::string saveTree(const zecOBBTree& tree, bool storeMesh, const std::string& path) {
    FILE* file = test::openFile(path, "wb");
    tree.save(file, storeMesh);
    // Closing flushes the stream; reading the path earlier could miss buffered bytes.
    std::fclose(file);
    return test::readWholeFile(path);
}

// The box lines the independent reader prints, from the tree in memory.
void describeBox(const zecOBB& box, const int32_t* indexList, int depth, std::string& out) {
    std::string line;
    // The last number is the triangle at the start of the run, not its position. An empty run
    // prints -1 without touching the list.
    formatString(line, "box %d %u %d\nbox.rotation", depth, box.triangleCount,
                 box.triangleCount ? indexList[box.firstTriangle] : -1);
    out += line;
    auto values = [&](const double* v, int n) {
        for (int i = 0; i < n; ++i) {
            // 17 significant digits identify a double exactly, so equal text means equal values.
            formatString(line, " %.17g", v[i]);
            out += line;
        }
    };
    values(box.rotation, 9);
    out += "\nbox.translation";
    values(box.translation, 3);
    out += "\nbox.half";
    values(box.halfDimensions, 3);
    out += "\n";
    // A box comes first, then all of P's subtree, then N's; the depth in each line keeps the shape
    // of the tree readable.
    if (box.childP) describeBox(*box.childP, indexList, depth + 1, out);
    if (box.childN) describeBox(*box.childN, indexList, depth + 1, out);
}

// The tree of one triangle, built, and a file path for its record.
class OneTriangleTreeFile : public ::testing::Test {
protected:
    void SetUp() override { buildWhole(tree, mesh); }

    // The declaration order counts: path is made from dir, and the tree, which refers to the mesh,
    // is declared after it and so destroyed before it.
    test::ScopedTempDir dir;
    zecMesh3D mesh = makeMesh({{0, 0, 0, 4, 0, 0, 0, 3, 0}});
    zecOBBTree tree;
    const std::string path = dir.file("tree.bin");
};

TEST_F(OneTriangleTreeFile, OneTriangleRecordIs163Bytes) {
    EXPECT_EQ(163u, saveTree(tree, false, path).size());
    const test::CommandResult parsed = test::readWithTool("tree", path);
    ASSERT_EQ(0, parsed.exitCode) << parsed.output;
    std::string expected = "tree.mesh 1 0\ntree.fields 1 1000 1 1 1\ntree.lasterror 0\ntree.indexlist 0\n";
    // This text comes from memory, the parsed text from a separate reader of the bytes, so a
    // mistake made alike in saving and loading would still show.
    describeBox(*tree.getRoot(), tree.getTriangleIndexList(), 0, expected);
    EXPECT_EQ(expected + "size 163\n", parsed.output);
}

TEST(OBBTreeFile, SubsetTreeWithMeshRoundTrips) {
    test::ScopedTempDir dir;
    zecMesh3D mesh = test::makeTriangleSoup(20, 5, 11);
    std::vector<int32_t> list = {19, 3, 7, 12, 0, 5, 8};
    std::unique_ptr<zecOBBTree> tree(AllocateAndBuildOBBTreeElement(&mesh, uint32_t(list.size()), list.data()));
    const std::string path = dir.file("tree.bin");
    saveTree(*tree, true, path);

    const test::CommandResult parsed = test::readWithTool("tree", path);
    ASSERT_EQ(0, parsed.exitCode) << parsed.output;
    EXPECT_NE(std::string::npos, parsed.output.find("tree.mesh 1 1\nmesh.counts 60 20 0\n"));
    EXPECT_NE(std::string::npos, parsed.output.find("tree.selected 19 3 7 12 0 5 8\n"));
    std::string boxes;
    describeBox(*tree->getRoot(), tree->getTriangleIndexList(), 0, boxes);
    EXPECT_NE(std::string::npos, parsed.output.find(boxes));

    // Read back: the stored mesh comes with the tree; a second tree then reads with it.
    FILE* file = test::openFile(path, "rb");
    zecOBBTree loaded;
    // No mesh is passed because this record carries its own.
    loaded.initialize(file, nullptr);
    std::fclose(file);
    // Ownership moves to loadedMesh, which must stay alive while loaded is in use: saving it with
    // its mesh below still reads that mesh.
    std::unique_ptr<zecMesh3D> loadedMesh = loaded.takeLoadedMesh();
    ASSERT_NE(nullptr, loadedMesh);
    EXPECT_TRUE(*loadedMesh == mesh);
    ASSERT_NE(nullptr, loaded.getRoot());
    EXPECT_EQ(tree->getBoxesUsed(), loaded.getBoxesUsed());
    const std::string again = dir.file("again.bin");
    EXPECT_EQ(test::readWholeFile(path), saveTree(loaded, true, again));

    // The path is overwritten with a record that has no mesh, so the reader must be given one. The
    // second tree then refers to the caller's mesh and has none to hand over.
    saveTree(*tree, false, path);
    file = test::openFile(path, "rb");
    zecOBBTree second;
    second.initialize(file, loadedMesh.get());
    std::fclose(file);
    EXPECT_EQ(loadedMesh.get(), second.getMesh());
    EXPECT_EQ(nullptr, second.takeLoadedMesh());
    const double p[3] = {-10, -10, -10}, q[3] = {110, 110, 110};
    int a = 0, b = 0;
    CollectOBBTreeSegmentCandidates(q, p, tree.get(), &a);
    CollectOBBTreeSegmentCandidates(q, p, &second, &b);
    EXPECT_EQ(a, b);
}

// Field offsets in the 163-byte record of the one-triangle tree.
constexpr size_t kIndexListValue = 2 + 20 + 1 + 4 + 1;
// Two bytes follow this 4-byte value at the end of the record, so it starts at 163 - 6 = 157.
constexpr size_t kFirstTriangleValue = 163 - 2 - 4;

TEST_F(OneTriangleTreeFile, FirstTriangleValueIsLookedUpInTheIndexList) {
    std::string bytes = saveTree(tree, false, path);
    // Index list holding 0 and a box run starting at the value 0: found at position 0.
    FILE* file = test::openFile(path, "rb");
    zecOBBTree loaded;
    loaded.initialize(file, &mesh);
    std::fclose(file);
    ASSERT_NE(nullptr, loaded.getRoot());
    EXPECT_EQ(0u, loaded.getRoot()->firstTriangle);

    // A value the list does not hold is a damaged file.
    const int32_t five = 5;
    // memcpy is used because byte 157 is not aligned for an int32_t. The index list holds only 0,
    // so looking up 5 fails.
    std::memcpy(&bytes[kFirstTriangleValue], &five, 4);
    test::writeWholeFile(path, bytes);
    ReportRecorder reports;
    file = test::openFile(path, "rb");
    zecOBBTree damaged;
    damaged.initialize(file, &mesh);
    std::fclose(file);
    EXPECT_TRUE(reports.has("ASS_OBBUNABLETOLOADINDEXOBJS")) << reports.all();
    EXPECT_EQ(nullptr, damaged.getRoot());
    EXPECT_EQ(nullptr, damaged.getMesh());
}

TEST(OBBTreeFile, FirstTriangleValueFiveFindsItsPosition) {
    test::ScopedTempDir dir;
    zecMesh3D mesh = test::makeTriangleSoup(8, 5, 5);
    zecOBBTree tree;
    buildWhole(tree, mesh);
    const std::string path = dir.file("tree.bin");
    saveTree(tree, false, path);
    FILE* file = test::openFile(path, "rb");
    zecOBBTree loaded;
    loaded.initialize(file, &mesh);
    std::fclose(file);
    ASSERT_NE(nullptr, loaded.getRoot());
    // Every leaf read back covers the same tree triangle as before.
    std::function<void(const zecOBB&, const zecOBB&)> compare = [&](const zecOBB& a, const zecOBB& b) {
        EXPECT_EQ(tree.getTriangleIndexList()[a.firstTriangle], loaded.getTriangleIndexList()[b.firstTriangle]);
        EXPECT_EQ(a.firstTriangle, b.firstTriangle);
        // ASSERT leaves the lambda on a mismatch, before children that one side lacks are
        // dereferenced.
        ASSERT_EQ(a.isLeaf(), b.isLeaf());
        if (!a.isLeaf()) {
            compare(*a.childP, *b.childP);
            compare(*a.childN, *b.childN);
        }
    };
    compare(*tree.getRoot(), *loaded.getRoot());
    const int32_t* list = tree.getTriangleIndexList();
    // The search needs no bound: the index list holds all 8 triangle numbers, so 5 is found.
    uint32_t position = 0;
    while (list[position] != 5) ++position;
    bool found = false;
    std::function<void(const zecOBB&)> find = [&](const zecOBB& box) {
        if (box.isLeaf() && loaded.getTriangleIndexList()[box.firstTriangle] == 5) {
            EXPECT_EQ(position, box.firstTriangle);
            found = true;
        }
        if (box.childP) find(*box.childP);
        if (box.childN) find(*box.childN);
    };
    find(*loaded.getRoot());
    EXPECT_TRUE(found);
}

TEST_F(OneTriangleTreeFile, DamagedRecordsAreRejectedWithoutReadingOutside) {
    const std::string whole = saveTree(tree, false, path);
    auto load = [&](const std::string& bytes, zecMesh3D* with) {
        test::writeWholeFile(path, bytes);
        FILE* file = test::openFile(path, "rb");
        zecOBBTree loaded;
        loaded.initialize(file, with);
        std::fclose(file);
        // True means rejected: neither a root nor a mesh remains, even if the caller passed a
        // mesh.
        return loaded.getRoot() == nullptr && loaded.getMesh() == nullptr;
    };
    std::string outside = whole;
    const int32_t seven = 7;
    std::memcpy(&outside[kIndexListValue], &seven, 4);
    const int32_t huge = 0x10000000;
    std::string manyTriangles = whole;
    // Byte 18 is the last int of the 20-byte group after the first 2 bytes. It now claims
    // 268435456 triangles against a mesh of one.
    std::memcpy(&manyTriangles[2 + 16], &huge, 4);
    const struct {
        const char* name;
        std::string bytes;
        zecMesh3D* mesh;
        const char* identifier;
    } cases[] = {
        {"cut in the counts", whole.substr(0, 10), &mesh, "ASS_OBBUNABLETOLOADBUILDOPTNUMTRISPERLEAFSTATE"},
        {"cut in the root box", whole.substr(0, 100), &mesh, "ASS_OBBUNABLETOLOADBOXTOPARENT"},
        {"cut before the child bytes", whole.substr(0, 162), &mesh, "ASS_OBBUNABLETOLOADNCHILDSTATE"},
        {"index outside the list", outside, &mesh, "ASS_OBBUNABLETOLOADTRIINDEXLIST"},
        {"more triangles than the mesh", manyTriangles, &mesh, "ASS_OBBUNABLETOLOADNBTRISSTATE"},
        {"no mesh given", whole, nullptr, "ASS_OBBUNABLETOLOADMESH"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder for each case keeps a report from an earlier load from satisfying this
        // one.
        ReportRecorder reports;
        EXPECT_TRUE(load(c.bytes, c.mesh));
        EXPECT_TRUE(reports.has(c.identifier)) << reports.all();
    }
    EXPECT_FALSE(load(whole, &mesh));  // the intact record loads
}

}  // namespace
}  // namespace ZE
