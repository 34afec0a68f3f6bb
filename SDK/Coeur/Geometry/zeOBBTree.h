#pragma once
// Oriented-bounding-box trees over the triangles of a mesh (or a subset), their
// segment query, and the tree record they are saved in. Failures are reported
// through the assertion report and the tree goes on.

#include <cstdint>
#include <cstdio>
#include <memory>

#include "Coeur/Geometry/zeMesh3D.h"

namespace ZE {

struct zecOBB {
    double rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // row-major, columns are the box axes
    double translation[3] = {0, 0, 0};                 // box centre
    double halfDimensions[3] = {0, 0, 0};              // along the box axes
    zecOBB* childP = nullptr;
    zecOBB* childN = nullptr;
    uint32_t firstTriangle = 0;  // position in the tree's triangle index list
    uint32_t triangleCount = 0;

    bool isLeaf() const { return !childP && !childN; }
    // Writes the box record and its subtree; the first triangle is written as
    // the index-list value at that position.
    void save(FILE* file, const int32_t* triangleIndexList) const;
};

// A leaf crossed by a segment query.
struct zesOBBCandidate {
    double s = 0;  // segment parameter where the leaf's plane is crossed: -1 at P, +1 at Q
    const zecOBB* leaf = nullptr;
    int32_t treeTriangle = 0;  // the leaf's first tree triangle
    double u = 0, v = 0, w = 0;
};

class zecBoundingTree {
public:
    virtual ~zecBoundingTree() = default;
    virtual void initialize(FILE* file, zecMesh3D* mesh) = 0;
    virtual void initialize(zecMesh3D* mesh, uint32_t triangleCount, const int32_t* triangleList) = 0;
    virtual void initialize(zecMesh3D* mesh) = 0;
    virtual void save(FILE* file, bool storeMesh) const = 0;
};

class zecOBBTree : public zecBoundingTree {
public:
    static constexpr int kMaxCandidates = 75;
    static constexpr int32_t ERROR_ALLOCATION = 1;        // an array of the build could not be allocated
    static constexpr int32_t ERROR_NOTHING_TO_BUILD = 2;

    zecOBBTree();
    ~zecOBBTree() override;
    zecOBBTree(const zecOBBTree&) = delete;
    zecOBBTree& operator=(const zecOBBTree&) = delete;

    // Reads a tree record. With the mesh stored in the record a new mesh is read
    // and owned by the tree (see takeLoadedMesh); otherwise the given mesh is used.
    // A damaged record (sizes beyond the file, indices outside the mesh or the
    // lists) is reported and leaves the tree empty, without a mesh.
    void initialize(FILE* file, zecMesh3D* mesh) override;
    // The listed mesh triangles; the list stays the caller's and must outlive the tree.
    void initialize(zecMesh3D* mesh, uint32_t triangleCount, const int32_t* triangleList) override;
    void initialize(zecMesh3D* mesh) override;
    void save(FILE* file, bool storeMesh) const override;

    void BuildOBBTree();
    int32_t BuildHierarchy();
    void MakeOBBTreeBoxesAbsolute();

    zecMesh3D* getMesh() const { return m_mesh; }
    // The mesh read from a record, handed to the caller (null when none was read).
    std::unique_ptr<zecMesh3D> takeLoadedMesh() { return std::move(m_loadedMesh); }

    int32_t getBuildState() const { return m_buildState; }
    int32_t getLastError() const { return m_lastError; }
    int32_t getMaximumDepth() const { return m_maximumDepth; }
    void setMaximumDepth(int32_t depth) { m_maximumDepth = depth; }
    int32_t getTrianglesPerLeaf() const { return m_trianglesPerLeaf; }
    void setTrianglesPerLeaf(int32_t count) { m_trianglesPerLeaf = count; }
    int32_t getBoxesUsed() const { return m_boxesUsed; }
    uint32_t getTriangleCount() const { return m_triangleCount; }
    const zecOBB* getRoot() const { return m_boxCapacity ? &m_boxes[0] : nullptr; }
    const int32_t* getTriangleIndexList() const { return m_triangleIndexList.get(); }
    const int32_t* getSelectedList() const { return m_selectedList; }
    const zeTriangle3i* getTreeTriangles() const { return m_triangles; }

    // Segment query: the leaves the segment P-Q crosses (at most kMaxCandidates, the first found).
    zesOBBCandidate* collectSegmentCandidates(const double* q, const double* p, int* count);

private:
    struct Moment;
    void reset();
    bool adoptMesh(zecMesh3D* mesh);
    void fitSingleTriangle(zecOBB& box, uint32_t position) const;
    void splitBox(zecOBB& box, uint32_t first, uint32_t n, int level, Moment* moments);
    void visitCandidates(const zecOBB& box);
    bool readRecord(FILE* file, zecMesh3D* mesh);
    bool readBox(FILE* file, zecOBB& box, int depth, int maximumDepth);
    bool trianglesInMesh() const;

    zecMesh3D* m_mesh = nullptr;
    std::unique_ptr<zecMesh3D> m_loadedMesh;
    int32_t m_buildState = 0;
    int32_t m_maximumDepth = 1000;
    int32_t m_trianglesPerLeaf = 1;
    std::unique_ptr<zecOBB[]> m_boxes;
    uint32_t m_boxCapacity = 0;
    int32_t m_boxesUsed = 0;
    uint32_t m_triangleCount = 0;
    const zeTriangle3i* m_triangles = nullptr;
    std::unique_ptr<zeTriangle3i[]> m_ownTriangles;
    const zeVec3d* m_vertices = nullptr;
    const int32_t* m_selectedList = nullptr;
    std::unique_ptr<int32_t[]> m_ownSelectedList;
    int32_t m_lastError = 0;
    std::unique_ptr<int32_t[]> m_triangleIndexList;

    zesOBBCandidate m_candidates[kMaxCandidates];
    int m_candidateCount = 0;
    zeVec3d m_segmentMiddle = {0, 0, 0};
    zeVec3d m_segmentHalf = {0, 0, 0};
};

// A new tree over the listed mesh triangles, built and with model-space boxes.
zecOBBTree* AllocateAndBuildOBBTreeElement(zecMesh3D* mesh, uint32_t triangleCount, const int32_t* triangleList);

// The tree's candidate leaves for the segment from P to Q (none without a root).
zesOBBCandidate* CollectOBBTreeSegmentCandidates(const double* q, const double* p, zecOBBTree* tree,
                                                       int* count);

// What the triangle queries answer when no triangle is hit.
const int32_t ZE_NO_TRIANGLE_HIT = -1;

// The mesh index of the first candidate triangle the ray from P towards Q hits
// (both faces), or ZE_NO_TRIANGLE_HIT. The candidates are sorted by s first when nearestFirst is
// set. On a hit the hit point (in the leaf's plane) and the ray distance are written.
int32_t TestOBBTreeCandidates(const zeVec3d* vertices, double* hitPoint, double* rayDistance, const double* p,
                              const double* q, int count, zesOBBCandidate* candidates,
                              const zeTriangle3i* meshTriangles, bool nearestFirst, const int32_t* selectedList);

}  // namespace ZE
