/*
 * Builds a binary tree of oriented boxes over mesh triangles, queries it with segments and saves
 * or loads it as a binary record. After initialize, BuildOBBTree splits the triangles top-down by
 * their area moments into runs of one shared index list, and leaves each box relative to its
 * parent. MakeOBBTreeBoxesAbsolute must then run once, because a query compares boxes directly in
 * mesh coordinates. The query gathers the leaves a segment touches in an array inside the tree,
 * and TestOBBTreeCandidates intersects their triangles and returns the mesh index of a hit. A mesh
 * or triangle list passed in is borrowed and must outlive its use.
 */
#include "Coeur/Geometry/zeOBBTree.h"

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "Coeur/Geometry/zeBinaryFile.h"
#include "Coeur/Geometry/zeEigen.h"
#include "Coeur/Geometry/zeGeometryReport.h"
#include "Coeur/Geometry/zeRayTriangle.h"

namespace ZE {

namespace {

const char* const kTreeSource = ".\\Geometry\\zeOBBTree";
const char* const kBoxSource = ".\\Geometry\\zeOBB";
// Widens each half dimension in visitCandidates. A box fitted to one triangle has practically no
// thickness along the normal, so without this margin rounding could reject a segment that just
// reaches the triangle.
constexpr double kCandidateTolerance = 2e-6;
// Highest result of principalAxesMatrix3d that splitBox accepts for a child; above it the child
// takes the mesh axes. The root is not held to this limit.
constexpr int kChildMaxSweeps = 30;

// 3x3 helpers on row-major matrices.
inline void multiplyMatrixVector(const double* m, const double* v, double* out) {
    // The columns of a box rotation are the box axes, so this takes box coordinates to the frame
    // the box is expressed in. out must not be v, because out[0] is written before v[0] is read
    // for out[1].
    for (int r = 0; r < 3; ++r) out[r] = m[3 * r] * v[0] + m[3 * r + 1] * v[1] + m[3 * r + 2] * v[2];
}
// Undoes multiplyMatrixVector when m is a rotation, whose transpose is its inverse. Here too, out
// must not be v.
inline void multiplyTransposedMatrixVector(const double* m, const double* v, double* out) {
    for (int c = 0; c < 3; ++c) out[c] = m[c] * v[0] + m[3 + c] * v[1] + m[6 + c] * v[2];
}
inline void multiplyMatrices(const double* a, const double* b, double* out) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[3 * r + c] = a[3 * r] * b[c] + a[3 * r + 1] * b[3 + c] + a[3 * r + 2] * b[6 + c];
}
// Computes the transpose of a times b, which for rotations is b expressed in the axes of a. out
// must be neither operand, hence the temporary in splitBox.
inline void multiplyTransposedMatrices(const double* a, const double* b, double* out) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[3 * r + c] = a[r] * b[c] + a[3 + r] * b[3 + c] + a[6 + r] * b[6 + c];
}
inline void setIdentity(double* m) {
    static const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(m, identity, sizeof identity);
}
// a x b (the vector layer's cross product takes its operands the other way round).
inline void cross(const double* a, const double* b, double* out) { crossVector3d(b, a, out); }

// Gives null instead of throwing when memory runs out, so the callers test the result. Elements of
// plain types such as int32_t start uninitialised and must be filled before they are read.
template <typename T>
std::unique_ptr<T[]> allocateArray(size_t count) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

}  // namespace

// Area-weighted first and second moments of a triangle set.
struct zecOBBTree::Moment {
    double area = 0;
    double centroid[3] = {0, 0, 0};  // per triangle; the area-weighted sum in an accumulator
    // Integral of x[a] * x[b] over the triangle, so it already carries the area. A triangle
    // without area holds the plain sum over its three corners instead.
    double second[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};

    // Weights the centroid, which is a plain point in a per-triangle moment, but not the second
    // moment, which already contains the area. m must therefore be a per-triangle moment: adding
    // an accumulator would weight its sum a second time.
    void add(const Moment& m) {
        area += m.area;
        for (int i = 0; i < 3; ++i) centroid[i] += m.area * m.centroid[i];
        for (int i = 0; i < 9; ++i) second[i] += m.second[i];
    }
    // Meant for accumulators, whose centroid is a weighted sum. The area must not be zero, which
    // BuildHierarchy ensures by replacing zero areas before anything is summed.
    void mean(double* out) const {
        for (int i = 0; i < 3; ++i) out[i] = centroid[i] / area;
    }
    // Scatter about the mean, not divided by the area. Since centroid is the sum S over area A,
    // S[i] * S[j] / A equals A * mean[i] * mean[j]: two triangles of area 1 with centroids at x =
    // 0 and x = 2 give S = 2, A = 2, and 2 is subtracted.
    void covariance(double* out) const {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) out[3 * i + j] = second[3 * i + j] - centroid[i] * centroid[j] / area;
    }
};

// ---- construction and initialisation

zecOBBTree::zecOBBTree() = default;
zecOBBTree::~zecOBBTree() = default;

// Leaves m_lastError, the two build options and m_loadedMesh as they are. The last one must be
// released separately, as the initialize that reads a file does.
void zecOBBTree::reset() {
    m_mesh = nullptr;
    m_buildState = 0;
    m_boxes.reset();
    m_boxCapacity = 0;
    m_boxesUsed = 0;
    m_triangleCount = 0;
    m_triangles = nullptr;
    m_ownTriangles.reset();
    m_vertices = nullptr;
    m_selectedList = nullptr;
    m_ownSelectedList.reset();
    m_triangleIndexList.reset();
    m_candidateCount = 0;
}

// Keeps a pointer into the mesh's own vertex array, so the mesh must not reallocate its vertices
// while the tree is in use. With a null mesh the tree stays empty.
bool zecOBBTree::adoptMesh(zecMesh3D* mesh) {
    reset();
    if (!mesh) return false;
    m_mesh = mesh;
    m_vertices = mesh->getVertices();
    return true;
}

// The triangles are the mesh's own array, so a tree triangle index is also a mesh triangle index
// and no selected list is set.
void zecOBBTree::initialize(zecMesh3D* mesh) {
    if (!adoptMesh(mesh)) return;
    m_triangleCount = mesh->getTriangleCount();
    m_triangles = mesh->getTriangles();
}

// Builds on a subset: triangleList holds triangleCount mesh triangle indices, which must be valid
// because they are not checked here. The tree numbers its triangles by position in that list, so
// with the list {7, 3} tree triangle 1 is mesh triangle 3.
void zecOBBTree::initialize(zecMesh3D* mesh, uint32_t triangleCount, const int32_t* triangleList) {
    if (!adoptMesh(mesh)) return;
    m_ownTriangles = allocateArray<zeTriangle3i>(triangleCount);
    if (!m_ownTriangles) {
        ZE_GEOMETRY_REPORT(kTreeSource, "zecOBBTree::initialize", ZE_ASSERT_ALLOCATION, "ASS_OBBTRISALLOCATEMEMORY");
        return;
    }
    const zeTriangle3i* meshTriangles = mesh->getTriangles();
    for (uint32_t i = 0; i < triangleCount; ++i)
        std::memcpy(m_ownTriangles[i], meshTriangles[triangleList[i]], sizeof(zeTriangle3i));
    // Set only after the copy exists. If the allocation failed, the count is still 0 from reset
    // and BuildOBBTree ends with ERROR_NOTHING_TO_BUILD.
    m_triangleCount = triangleCount;
    m_triangles = m_ownTriangles.get();
    // The list itself is not copied, and save writes it out, so the caller must keep it alive
    // until the last save.
    m_selectedList = triangleList;
}

// ---- build

void zecOBBTree::BuildOBBTree() {
    if (m_triangleCount == 0 || !m_triangles) {
        m_lastError = ERROR_NOTHING_TO_BUILD;
        return;
    }
    m_lastError = BuildHierarchy();
    // The state becomes 1 only after a complete build; reset puts it back to 0.
    if (m_lastError == 0) m_buildState = 1;
}

// Allocates the arrays, computes one moment per triangle, fits the root's axes and hands over to
// splitBox for the recursion. An error already held in m_lastError is returned unchanged and
// nothing is built.
int32_t zecOBBTree::BuildHierarchy() {
    if (m_lastError != 0) return m_lastError;
    const char* function = "zecOBBTree::BuildHierarchy";
    const uint32_t n = m_triangleCount;
    // A binary tree whose leaves hold at least one triangle each has at most 2n - 1 boxes: 4
    // triangles need up to 7 of the 8 allocated. The array never grows during the build, so child
    // pointers into it stay valid.
    m_boxes = allocateArray<zecOBB>(2 * static_cast<size_t>(n));
    if (!m_boxes) {
        ZE_GEOMETRY_REPORT(kTreeSource, function, ZE_ASSERT_ALLOCATION, "ASS_ORIENTEDBOUNDINGBOXESARRAYALLOCATEMEMORY");
        return ERROR_ALLOCATION;
    }
    std::unique_ptr<Moment[]> moments = allocateArray<Moment>(n);
    if (!moments) {
        ZE_GEOMETRY_REPORT(kTreeSource, function, ZE_ASSERT_ALLOCATION, "ASS_MOMENTUMARRAYALLOCATEMEMORY");
        m_boxes.reset();
        return ERROR_ALLOCATION;
    }
    m_triangleIndexList = allocateArray<int32_t>(n);
    if (!m_triangleIndexList) {
        ZE_GEOMETRY_REPORT(kTreeSource, function, ZE_ASSERT_ALLOCATION, "ASS_TGLINDEXESARRAYALLOCATEMEMORY");
        m_boxes.reset();
        return ERROR_ALLOCATION;
    }
    // Set only once all three arrays exist, because MakeOBBTreeBoxesAbsolute and
    // collectSegmentCandidates take a non-zero capacity as the sign that there are boxes to visit.
    m_boxCapacity = 2 * n;
    m_boxesUsed = 1;
    // The index list starts as the identity and is only permuted by splitBox. Each box then covers
    // one contiguous run of it, given by firstTriangle and triangleCount.
    for (uint32_t i = 0; i < n; ++i) m_triangleIndexList[i] = static_cast<int32_t>(i);

    bool zeroArea = false;
    double smallestArea = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const double* p = m_vertices[m_triangles[i][0]];
        const double* q = m_vertices[m_triangles[i][1]];
        const double* r = m_vertices[m_triangles[i][2]];
        Moment& m = moments[i];
        zeVec3d e1, e2, normal;
        subtractVector3d(q, p, e1);
        subtractVector3d(r, p, e2);
        cross(e1, e2, normal);
        // The cross product of two edges is twice the triangle's area in length, hence the half.
        m.area = 0.5 * std::sqrt(dotVector3d(normal, normal));
        for (int k = 0; k < 3; ++k) m.centroid[k] = (p[k] + q[k] + r[k]) / 3.0;
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) {
                // Exact second moment of a triangle from its corners. For (0,0,0), (1,0,0),
                // (0,1,0) the area is 0.5, the centroid's x is 1/3 and the x-x sum is 1, so the
                // result is 0.5 * (9/9 + 1) / 12 = 1/12. With no area this product would vanish,
                // so the corner sum is kept alone.
                const double sum = p[a] * p[b] + q[a] * q[b] + r[a] * r[b];
                m.second[3 * a + b] =
                    m.area != 0 ? m.area * (9 * m.centroid[a] * m.centroid[b] + sum) / 12.0 : sum;
            }
        // smallestArea starts at 0, meaning that no triangle with an area has been seen yet.
        if (m.area == 0)
            zeroArea = true;
        else if (smallestArea == 0 || m.area < smallestArea)
            smallestArea = m.area;
    }
    if (zeroArea) {
        fputs("----\nWarning!  Some triangles have zero area!\n----\n", stdout);
        // A group made only of zero-area triangles would otherwise divide by zero in mean and
        // covariance. They get the smallest real area, so they weigh no more than any other
        // triangle: areas 0, 0.5 and 2 become 0.5, 0.5 and 2. If no triangle has an area, each
        // counts as 1.
        const double replacement = smallestArea != 0 ? smallestArea : 1.0;
        for (uint32_t i = 0; i < n; ++i)
            if (moments[i].area == 0) moments[i].area = replacement;
    }

    Moment total;
    for (uint32_t i = 0; i < n; ++i) total.add(moments[i]);
    zecOBB& root = m_boxes[0];
    // For now the translation holds the mean of the triangles, which splitBox reads as the split
    // point before replacing it by the box centre.
    total.mean(root.translation);
    double covariance[9];
    total.covariance(covariance);
    setIdentity(root.rotation);
    principalAxesMatrix3d(covariance, root.rotation);
    splitBox(root, 0, n, 0, moments.get());
    return 0;
}

// Fits a box to the triangle at this position of the index list: first axis along the longest
// edge, third along the normal, second perpendicular to both. The triangle then lies in the box's
// plane z = 0, which visitCandidates relies on when it solves for the crossing point.
void zecOBBTree::fitSingleTriangle(zecOBB& box, uint32_t position) const {
    const zeTriangle3i& triangle = m_triangles[m_triangleIndexList[position]];
    const double* v[3] = {m_vertices[triangle[0]], m_vertices[triangle[1]], m_vertices[triangle[2]]};
    zeVec3d e01, e12, e20, a0, a1, a2;
    subtractVector3d(v[0], v[1], e01);
    subtractVector3d(v[1], v[2], e12);
    subtractVector3d(v[2], v[0], e20);
    const double d01 = dotVector3d(e01, e01), d12 = dotVector3d(e12, e12), d20 = dotVector3d(e20, e20);
    // Squared lengths are enough to compare. For (0,0,0), (3,0,0), (0,4,0) they are 9, 25 and 16,
    // so e12 is taken, the axis is (0.6, -0.8, 0) and the half dimensions come out as 2.5, 1.2 and
    // 0.
    const double* longest = d01 > d12 ? (d01 > d20 ? e01 : e20) : (d12 > d20 ? e12 : e20);
    std::memcpy(a0, longest, sizeof a0);
    normalizeVector3d(a0);
    cross(e01, e12, a2);
    normalizeVector3d(a2);
    cross(a2, a0, a1);
    // The axes go into the columns, so the transposed product gives a point's coordinates along
    // them.
    for (int r = 0; r < 3; ++r) {
        box.rotation[3 * r] = a0[r];
        box.rotation[3 * r + 1] = a1[r];
        box.rotation[3 * r + 2] = a2[r];
    }
    zeVec3d minimum, maximum, projected, centre;
    multiplyTransposedMatrixVector(box.rotation, v[0], minimum);
    std::memcpy(maximum, minimum, sizeof maximum);
    for (int k = 1; k < 3; ++k) {
        multiplyTransposedMatrixVector(box.rotation, v[k], projected);
        for (int a = 0; a < 3; ++a) {
            if (projected[a] < minimum[a])
                minimum[a] = projected[a];
            else if (projected[a] > maximum[a])
                maximum[a] = projected[a];
        }
    }
    for (int a = 0; a < 3; ++a) {
        centre[a] = (minimum[a] + maximum[a]) / 2;
        box.halfDimensions[a] = (maximum[a] - minimum[a]) / 2;
    }
    // The centre was found along the box axes and is turned back into mesh coordinates here.
    multiplyMatrixVector(box.rotation, centre, box.translation);
    box.firstTriangle = position;
    box.triangleCount = 1;
    box.childP = box.childN = nullptr;
}

// On entry box.rotation holds the axes and box.translation the mean of the run, both in mesh
// coordinates. The box is fitted to its n triangles, the run is partitioned in place, and the
// children are filled recursively. On return this box is still in mesh coordinates; its caller
// makes it relative to the parent.
void zecOBBTree::splitBox(zecOBB& box, uint32_t first, uint32_t n, int level, Moment* moments) {
    if (n == 1) {
        fitSingleTriangle(box, first);
        return;
    }
    box.childP = box.childN = nullptr;
    box.firstTriangle = first;
    box.triangleCount = n;
    int32_t* run = m_triangleIndexList.get() + first;
    // The first column of the rotation. Triangles are divided by the plane through the mean
    // perpendicular to this axis.
    const double axis[3] = {box.rotation[0], box.rotation[3], box.rotation[6]};
    const double splitValue = dotVector3d(axis, box.translation);

    zeVec3d minimum, maximum, projected;
    // Starts both extents at a real corner, which makes the else-if below sufficient: a value can
    // exceed only one of the two.
    multiplyTransposedMatrixVector(box.rotation, m_vertices[m_triangles[run[0]][0]], minimum);
    std::memcpy(maximum, minimum, sizeof maximum);
    for (uint32_t i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) {
            multiplyTransposedMatrixVector(box.rotation, m_vertices[m_triangles[run[i]][k]], projected);
            for (int a = 0; a < 3; ++a) {
                if (projected[a] < minimum[a])
                    minimum[a] = projected[a];
                else if (projected[a] > maximum[a])
                    maximum[a] = projected[a];
            }
        }

    Moment group1, group2;
    uint32_t k = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const Moment& m = moments[run[i]];
        // Two triangles are always separated one to each side, whatever their centroids.
        const bool inGroup1 = n != 2 ? dotVector3d(axis, m.centroid) < splitValue : i == 0;
        if (inGroup1) {
            // Moves group 1 to the front of the run, with k as its size so far. With centroids at
            // 5, 1, 7, 2 along the axis and a split at 3.75, the run ends as 1, 2, 7, 5 with k =
            // 2. m refers to the moments array, so the swap does not change it.
            std::swap(run[i], run[k]);
            ++k;
            group1.add(m);
        } else {
            group2.add(m);
        }
    }
    // All centroids fell on one side, as when they coincide, and splitting there would leave an
    // empty child. The run is cut in the middle instead, 5 triangles into 2 and 3, and both
    // moments are summed again. After this k lies between 1 and n - 1.
    if (k == 0 || k == n) {
        k = n / 2;
        group1 = Moment();
        group2 = Moment();
        for (uint32_t i = 0; i < n; ++i) (i < k ? group1 : group2).add(moments[run[i]]);
    }

    zeVec3d centre;
    for (int a = 0; a < 3; ++a) {
        centre[a] = (minimum[a] + maximum[a]) / 2;
        box.halfDimensions[a] = (maximum[a] - minimum[a]) / 2;
    }
    // Replaces the mean by the centre of the extents. This must come after splitValue was taken,
    // and before the children are made relative to this box.
    multiplyMatrixVector(box.rotation, centre, box.translation);

    // The box is already fitted, so stopping here leaves a valid box without children. Levels
    // count from 0 at the root, so a maximum depth of 1 keeps just the root.
    if (level + 1 >= m_maximumDepth || static_cast<int64_t>(n) < m_trianglesPerLeaf) return;
    zecOBB& childP = m_boxes[m_boxesUsed];
    zecOBB& childN = m_boxes[m_boxesUsed + 1];
    // Both children are reserved before the recursion, which takes its own pairs from the same
    // counter.
    m_boxesUsed += 2;
    box.childP = &childP;
    box.childN = &childN;

    const struct {
        zecOBB& child;
        uint32_t first, count;
        const Moment& moment;
    } children[2] = {{childP, first, k, group1}, {childN, first + k, n - k, group2}};
    for (const auto& c : children) {
        if (c.count < 2) {
            fitSingleTriangle(c.child, c.first);
        } else {
            c.moment.mean(c.child.translation);
            double covariance[9];
            c.moment.covariance(covariance);
            // The mesh axes still give a box that encloses the triangles, only perhaps a looser
            // one, because splitBox measures the extents along whatever axes it is given.
            if (principalAxesMatrix3d(covariance, c.child.rotation) > kChildMaxSweeps) setIdentity(c.child.rotation);
            splitBox(c.child, c.first, c.count, level + 1, moments);
        }
        double rotation[9], offset[3];
        // Rewrites the child relative to this box. It has to wait until the child's own subtree is
        // finished, because splitBox needs the child in mesh coordinates to project vertices and
        // to place the grandchildren.
        multiplyTransposedMatrices(box.rotation, c.child.rotation, rotation);
        std::memcpy(c.child.rotation, rotation, sizeof rotation);
        subtractVector3d(c.child.translation, box.translation, offset);
        multiplyTransposedMatrixVector(box.rotation, offset, c.child.translation);
    }
}

namespace {

// Undoes the relative form from the top down: the box is converted first and then serves as the
// absolute parent of its children. With a parent at (10, 0, 0) turned 90 degrees about z, a child
// offset of (1, 0, 0) becomes (10, 1, 0).
void makeAbsolute(zecOBB& box, const double* parentRotation, const double* parentTranslation) {
    double translation[3], rotation[9];
    multiplyMatrixVector(parentRotation, box.translation, translation);
    for (int a = 0; a < 3; ++a) box.translation[a] = parentTranslation[a] + translation[a];
    multiplyMatrices(parentRotation, box.rotation, rotation);
    std::memcpy(box.rotation, rotation, sizeof rotation);
    if (box.childP) makeAbsolute(*box.childP, box.rotation, box.translation);
    if (box.childN) makeAbsolute(*box.childN, box.rotation, box.translation);
}

}  // namespace

// Works in place and keeps no mark of having run, so a second call would apply the parent
// transforms again. Saved boxes keep the form they had, so a tree saved after this call is loaded
// with absolute boxes.
void zecOBBTree::MakeOBBTreeBoxesAbsolute() {
    if (!m_boxCapacity) return;
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double zero[3] = {0, 0, 0};
    makeAbsolute(m_boxes[0], identity, zero);
}

// Makes a tree that is ready for queries; the caller owns it. Null means only that the tree object
// could not be allocated. After a failed build a tree is still returned, without boxes and with
// the cause in m_lastError, and its queries give no candidates.
zecOBBTree* AllocateAndBuildOBBTreeElement(zecMesh3D* mesh, uint32_t triangleCount, const int32_t* triangleList) {
    zecOBBTree* tree = new (std::nothrow) zecOBBTree();
    if (!tree) {
        ZE_GEOMETRY_REPORT(".\\Geometry\\zeVoxelOBBTreeMesh", "AllocateAndBuildOBBTreeElement", ZE_ASSERT_ALLOCATION,
                           "ASS_OBBTREEALLOCATEMEMORY");
        return nullptr;
    }
    tree->initialize(mesh, triangleCount, triangleList);
    tree->BuildOBBTree();
    tree->MakeOBBTreeBoxesAbsolute();
    return tree;
}

// ---- segment query

zesOBBCandidate* zecOBBTree::collectSegmentCandidates(const double* q, const double* p, int* count) {
    // The result is the tree's own array, overwritten by the next query, so one tree cannot serve
    // two queries at the same time.
    m_candidateCount = 0;
    if (m_boxCapacity && m_boxesUsed > 0) {
        for (int a = 0; a < 3; ++a) {
            // Points of the segment are middle + s * half, so s = -1 is p and s = 1 is q. For p =
            // 0 and q = 10 on an axis, the middle is 5, the half is 5, and s = 0.5 is 7.5.
            m_segmentHalf[a] = (q[a] - p[a]) / 2;
            m_segmentMiddle[a] = (q[a] + p[a]) / 2;
        }
        visitCandidates(m_boxes[0]);
    }
    *count = m_candidateCount;
    return m_candidates;
}

// Separating axis test of the segment against one box, then descent into the children. a is the
// segment's middle and b its half vector, both in box axes, so the box must be in mesh
// coordinates.
void zecOBBTree::visitCandidates(const zecOBB& box) {
    zeVec3d offset, a, b, d;
    subtractVector3d(m_segmentMiddle, box.translation, offset);
    multiplyTransposedMatrixVector(box.rotation, offset, a);
    multiplyTransposedMatrixVector(box.rotation, m_segmentHalf, b);
    for (int k = 0; k < 3; ++k) {
        d[k] = box.halfDimensions[k] + kCandidateTolerance;
        // First the three box axes: the segment misses if its middle is farther out than its own
        // reach plus the box's.
        if (std::fabs(a[k]) > std::fabs(b[k]) + d[k]) return;
    }
    // Then the cross products of the segment with each box axis. The segment has no extent along
    // these, so only the box's reach stands on the right. They reject segments that pass a corner
    // diagonally although all three axis tests overlap.
    if (std::fabs(b[2] * a[1] - b[1] * a[2]) > std::fabs(b[2]) * d[1] + std::fabs(b[1]) * d[2]) return;
    if (std::fabs(a[0] * b[2] - b[0] * a[2]) > d[0] * std::fabs(b[2]) + std::fabs(b[0]) * d[2]) return;
    if (std::fabs(a[0] * b[1] - b[0] * a[1]) > d[0] * std::fabs(b[1]) + std::fabs(b[0]) * d[1]) return;
    if (box.isLeaf()) {
        // Once the array is full, further leaves are dropped in visiting order, childP before
        // childN, not by distance.
        if (m_candidateCount >= kMaxCandidates) return;
        zesOBBCandidate& c = m_candidates[m_candidateCount++];
        c.leaf = &box;
        c.treeTriangle = m_triangleIndexList[box.firstTriangle];
        // Solves a[2] + b[2] * s = 0, the crossing with the triangle's plane. With a[2] = 1 and
        // b[2] = -2, s is 0.5, halfway from the middle to q. u and v are the crossing point in the
        // leaf's axes.
        c.s = -a[2] / b[2];
        c.u = a[0] + b[0] * c.s;
        c.v = a[1] + b[1] * c.s;
        c.w = 0;
        return;
    }
    if (box.childP) visitCandidates(*box.childP);
    if (box.childN) visitCandidates(*box.childN);
}

zesOBBCandidate* CollectOBBTreeSegmentCandidates(const double* q, const double* p, zecOBBTree* tree,
                                                       int* count) {
    return tree->collectSegmentCandidates(q, p, count);
}

// Returns the mesh triangle of the first candidate that is really hit, or ZE_NO_TRIANGLE_HIT;
// hitPoint and rayDistance are written only on a hit. The segment ends come as p, q here but as q,
// p in CollectOBBTreeSegmentCandidates. Without nearestFirst the first hit in visiting order wins,
// which need not be the nearest. selectedList must be the list the tree was built on, or null for
// a whole mesh.
int32_t TestOBBTreeCandidates(const zeVec3d* vertices, double* hitPoint, double* rayDistance, const double* p,
                              const double* q, int count, zesOBBCandidate* candidates,
                              const zeTriangle3i* meshTriangles, bool nearestFirst, const int32_t* selectedList) {
    if (count <= 0) return ZE_NO_TRIANGLE_HIT;
    if (nearestFirst && count > 1) {
        // Insertion sort: stable, and no allocation in a query.
        for (int i = 1; i < count; ++i) {
            // Sorts in place by s, so the candidate closest to p comes first.
            const zesOBBCandidate c = candidates[i];
            int j = i;
            for (; j > 0 && candidates[j - 1].s > c.s; --j) candidates[j] = candidates[j - 1];
            candidates[j] = c;
        }
    }
    // Skips leading candidates that cross their plane before p. After the sort these are all the
    // ones with s below -1.
    int i = 0;
    while (i < count && candidates[i].s < -1) ++i;
    zeVec3d direction;
    subtractVector3d(q, p, direction);
    normalizeVector3d(direction);
    for (; i < count; ++i) {
        const zesOBBCandidate& c = candidates[i];
        const int32_t meshTriangle = selectedList ? selectedList[c.treeTriangle] : c.treeTriangle;
        const zeTriangle3i& t = meshTriangles[meshTriangle];
        double distance;
        if (!intersectRayTriangle(p, direction, vertices[t[0]], vertices[t[1]], vertices[t[2]], false, &distance,
                                  nullptr, nullptr) ||
            distance < 0)
            continue;
        // The point is rebuilt from the leaf's plane coordinates rather than from the ray, which
        // needs the leaf's rotation and translation to be absolute.
        const double local[3] = {c.u, c.v, 0};
        multiplyMatrixVector(c.leaf->rotation, local, hitPoint);
        for (int a = 0; a < 3; ++a) hitPoint[a] += c.leaf->translation[a];
        *rayDistance = distance;
        return meshTriangle;
    }
    return ZE_NO_TRIANGLE_HIT;
}

// ---- the tree record

void zecOBB::save(FILE* file, const int32_t* triangleIndexList) const {
    using namespace zeBinaryFile;
    const char* function = "zecOBB::save";
    const uint8_t hasP = childP ? 1 : 0, hasN = childN ? 1 : 0;
    const int32_t count = static_cast<int32_t>(triangleCount);
    // Writes the index list's value at the start of the run, not the position. The list is a
    // permutation, so the reader can find the position again: with the list 2, 0, 3, 1 and
    // firstTriangle 2, the value 3 is written and found at position 2.
    const int32_t firstValue = count && triangleIndexList ? triangleIndexList[firstTriangle] : 0;
    const struct {
        const void* data;
        size_t size;
        const char* identifier;
    } fields[] = {{rotation, sizeof rotation, "ASS_OBBUNABLETOSAVEBOXTOPARENT"},
                  {translation, sizeof translation, "ASS_OBBUNABLETOSAVEPARENTTOBOX"},
                  {halfDimensions, sizeof halfDimensions, "ASS_OBBUNABLETOSAVEBOXHALFDIM"},
                  {&count, 4, "ASS_OBBUNABLETOSAVENBOBJS"},
                  {&firstValue, count ? 4u : 0u, "ASS_OBBUNABLETOSAVEOBJSINDEX"},
                  {&hasP, 1, "ASS_OBBUNABLETOSAVEPCHILDSTATE"}};
    // Fields go out in table order, which readBox must follow. An entry of size 0 stands for a
    // value that is absent, here the first index of an empty box.
    for (const auto& field : fields) {
        if (!writeBytes(file, field.data, field.size)) {
            ZE_GEOMETRY_REPORT(kBoxSource, function, ZE_ASSERT_FILE_IO, field.identifier);
            return;
        }
    }
    if (childP) childP->save(file, triangleIndexList);
    // The childN flag comes only after the whole childP subtree, which is why it is not in the
    // table above.
    if (!writeValue(file, hasN)) {
        ZE_GEOMETRY_REPORT(kBoxSource, function, ZE_ASSERT_FILE_IO, "ASS_OBBUNABLETOSAVENCHILDSTATE");
        return;
    }
    if (childN) childN->save(file, triangleIndexList);
}

void zecOBBTree::save(FILE* file, bool storeMesh) const {
    using namespace zeBinaryFile;
    const char* function = "zecOBBTree::save";
    if (!file) {
        ZE_GEOMETRY_REPORT(kTreeSource, function, ZE_ASSERT_PARAMETER_CHECK, "ASS_FILEPOINTERNULL");
        return;
    }
    // Without storeMesh the record only notes that a mesh existed, and the same mesh must then be
    // passed to initialize when loading.
    const uint8_t hasMesh = m_mesh ? 1 : 0, meshStored = storeMesh ? 1 : 0;
    if (!writeValue(file, hasMesh)) {
        ZE_GEOMETRY_REPORT(kTreeSource, function, ZE_ASSERT_FILE_IO, "ASS_OBBUNABLETOSAVEMESHSTATE");
        return;
    }
    if (m_mesh) {
        if (!writeValue(file, meshStored)) {
            ZE_GEOMETRY_REPORT(kTreeSource, function, ZE_ASSERT_FILE_IO, "ASS_OBBUNABLETOSAVENEEDSAVEMASHSTATE");
            return;
        }
        if (storeMesh) m_mesh->save(file);
    }
    const int32_t triangleCount = static_cast<int32_t>(m_triangleCount);
    const uint8_t hasSelected = m_selectedList ? 1 : 0, hasIndexList = m_triangleIndexList ? 1 : 0;
    const zecOBB* root = getRoot();
    const uint8_t hasRoot = root && m_boxesUsed > 0 ? 1 : 0;
    const struct {
        const void* data;
        size_t size;
        const char* identifier;
    } fields[] = {
        {&m_buildState, 4, "ASS_OBBUNABLETOSAVEBUILDSTATE"},
        {&m_maximumDepth, 4, "ASS_OBBUNABLETOSAVEBUILDOPTMAXLEVELSDEEPSTATE"},
        {&m_trianglesPerLeaf, 4, "ASS_OBBUNABLETOSAVEBUILDOPTNUMTRISPERLEAFSTATE"},
        {&m_boxesUsed, 4, "ASS_OBBUNABLETOSAVERAPIDBOXESINITEDSTATE"},
        {&triangleCount, 4, "ASS_OBBUNABLETOSAVENBTRISSTATE"},
        {&hasSelected, 1, "ASS_OBBUNABLETOSAVESELECTEDTRISSTATE"},
        {m_selectedList, hasSelected ? 4 * static_cast<size_t>(m_triangleCount) : 0,
         "ASS_OBBUNABLETOSAVELISTOFSELECTEDTRIS"},
        {&m_lastError, 4, "ASS_OBBUNABLETOSAVELASTERRORSTATE"},
        {&hasIndexList, 1, "ASS_OBBUNABLETOSAVETRIINDEXSTATE"},
        {m_triangleIndexList.get(), hasIndexList ? 4 * static_cast<size_t>(m_triangleCount) : 0,
         "ASS_OBBUNABLETOSAVELISTOFTRIINDEX"},
        {&hasRoot, 1, "ASS_OBBUNABLETOSAVEROOTSTATEPOINTER"},
    };
    // The order and sizes here define the record and must change together with readRecord. The two
    // lists take 4 bytes per triangle, and their presence flags are written just before them.
    for (const auto& field : fields) {
        if (!writeBytes(file, field.data, field.size)) {
            ZE_GEOMETRY_REPORT(kTreeSource, function, ZE_ASSERT_FILE_IO, field.identifier);
            return;
        }
    }
    if (hasRoot) root->save(file, m_triangleIndexList.get());
}

// Either the whole record is accepted or the tree ends up empty. readRecord fills members as it
// goes, so a failure half way needs the second cleanup.
void zecOBBTree::initialize(FILE* file, zecMesh3D* mesh) {
    reset();
    m_loadedMesh.reset();
    if (!readRecord(file, mesh)) {
        reset();
        m_loadedMesh.reset();
    }
}

// The build and the hit test index vertices without checking, so corners from a loaded record are
// checked here once. Entries still at -1, as zecMesh3D::init leaves them, are refused.
bool zecOBBTree::trianglesInMesh() const {
    const int64_t vertexCount = m_mesh->getVertexCount();
    for (uint32_t i = 0; i < m_triangleCount; ++i)
        for (int k = 0; k < 3; ++k)
            if (m_triangles[i][k] < 0 || m_triangles[i][k] >= vertexCount) return false;
    return true;
}

// Reads the record in the order save wrote it and checks each count and index before it is used.
// On failure it returns with members partly set, which initialize(FILE*, zecMesh3D*) then clears.
bool zecOBBTree::readRecord(FILE* file, zecMesh3D* mesh) {
    using namespace zeBinaryFile;
    const char* function = "zecOBBTree::initialize";
#define ZE_TREE_FAIL(category, identifier)                                        \
    do {                                                                          \
        ZE_GEOMETRY_REPORT(kTreeSource, function, (category), (identifier));      \
        return false;                                                             \
    } while (0)

    if (!file) ZE_TREE_FAIL(ZE_ASSERT_PARAMETER_CHECK, "ASS_FILEPOINTERNULL");
    uint8_t hasMesh = 0, meshStored = 0;
    if (!readValue(file, hasMesh)) ZE_TREE_FAIL(ZE_ASSERT_FILE_IO, "ASS_OBBUNABLETOLOADMESH");
    if (hasMesh && !readValue(file, meshStored)) ZE_TREE_FAIL(ZE_ASSERT_FILE_IO, "ASS_OBBUNABLETOLOADNEEDLOADMESHSTATE");
    // A mesh stored in the record takes precedence over the one passed in, and the tree owns it
    // through m_loadedMesh.
    if (hasMesh && meshStored) {
        m_loadedMesh.reset(new (std::nothrow) zecMesh3D());
        if (!m_loadedMesh) ZE_TREE_FAIL(ZE_ASSERT_ALLOCATION, "ASS_OBBMESHALLOCATEMEMORY");
        if (!m_loadedMesh->read(file)) ZE_TREE_FAIL(ZE_ASSERT_FILE_IO, "ASS_OBBUNABLETOLOADMESH");
        mesh = m_loadedMesh.get();
    }
    // A record without a mesh, or one that needs a mesh and is given none, cannot be used.
    if (!hasMesh || !mesh) ZE_TREE_FAIL(ZE_ASSERT_FILE_IO, "ASS_OBBUNABLETOLOADMESH");
    m_mesh = mesh;
    m_vertices = mesh->getVertices();

    int32_t triangleCount = 0;
    const struct {
        int32_t* value;
        const char* identifier;
    } fields[] = {{&m_buildState, "ASS_OBBUNABLETOLOADBUILDSTATE"},
                  {&m_maximumDepth, "ASS_OBBUNABLETOLOADBUILDOPTMAXLEVELSDEEPSTATE"},
                  {&m_trianglesPerLeaf, "ASS_OBBUNABLETOLOADBUILDOPTNUMTRISPERLEAFSTATE"},
                  {&m_boxesUsed, "ASS_OBBUNABLETOLOADRAPIDBOXESINITEDSTATE"},
                  {&triangleCount, "ASS_OBBUNABLETOLOADNBTRISSTATE"}};
    for (const auto& field : fields)
        if (!readValue(file, *field.value)) ZE_TREE_FAIL(ZE_ASSERT_FILE_IO, field.identifier);
    const uint32_t meshTriangles = mesh->getTriangleCount();
    if (triangleCount < 0 || static_cast<uint32_t>(triangleCount) > meshTriangles)
        ZE_TREE_FAIL(ZE_ASSERT_FILE_IO, "ASS_OBBUNABLETOLOADNBTRISSTATE");
    const uint32_t n = static_cast<uint32_t>(triangleCount);
    m_triangleCount = n;
    const uint64_t listBytes = 4 * static_cast<uint64_t>(n);

    uint8_t hasSelected = 0;
    if (!readValue(file, hasSelected)) ZE_TREE_FAIL(ZE_ASSERT_FILE_IO, "ASS_OBBUNABLETOLOADSELECTEDTRISSTATE");
    if (hasSelected) {
        if (!fits(file, listBytes)) ZE_TREE_FAIL(ZE_ASSERT_FILE_IO, "ASS_OBBUNABLETOLOADLISTOFSELECTEDTRIS");
        m_ownSelectedList = allocateArray<int32_t>(n);
        if (!m_ownSelectedList) ZE_TREE_FAIL(ZE_ASSERT_ALLOCATION, "ASS_OBBSELECTEDTRISALLOCATEMEMORY");
        if (!readBytes(file, m_ownSelectedList.get(), listBytes))
            ZE_TREE_FAIL(ZE_ASSERT_FILE_IO, "ASS_OBBUNABLETOLOADLISTOFSELECTEDTRIS");
        // Checked before the loop below uses these values to index the mesh's triangles.
        for (uint32_t i = 0; i < n; ++i)
            if (m_ownSelectedList[i] < 0 || static_cast<uint32_t>(m_ownSelectedList[i]) >= meshTriangles)
                ZE_TREE_FAIL(ZE_ASSERT_FILE_IO, "ASS_OBBUNABLETOLOADLISTOFSELECTEDTRIS");
        m_ownTriangles = allocateArray<zeTriangle3i>(n);
        if (!m_ownTriangles) ZE_TREE_FAIL(ZE_ASSERT_ALLOCATION, "ASS_OBBTRISALLOCATEMEMORY");
        for (uint32_t i = 0; i < n; ++i)
            std::memcpy(m_ownTriangles[i], mesh->getTriangles()[m_ownSelectedList[i]], sizeof(zeTriangle3i));
        m_selectedList = m_ownSelectedList.get();
        m_triangles = m_ownTriangles.get();
    } else {
        // The tree stands on the whole mesh.
        if (n != meshTriangles) ZE_TREE_FAIL(ZE_ASSERT_FILE_IO, "ASS_OBBUNABLETOLOADNBTRISSTATE");
        // Uses the mesh's own array without a copy, which is why the counts must agree.
        m_triangles = mesh->getTriangles();
    }
    if (!trianglesInMesh()) ZE_TREE_FAIL(ZE_ASSERT_FILE_IO, "ASS_OBBUNABLETOLOADMESH");

    if (!readValue(file, m_lastError)) ZE_TREE_FAIL(ZE_ASSERT_FILE_IO, "ASS_OBBUNABLETOLOADLASTERRORSTATE");
    uint8_t hasIndexList = 0;
    if (!readValue(file, hasIndexList)) ZE_TREE_FAIL(ZE_ASSERT_FILE_IO, "ASS_OBBUNABLETOLOADTRIINDEXSTATE");
    if (hasIndexList) {
        if (!fits(file, listBytes)) ZE_TREE_FAIL(ZE_ASSERT_FILE_IO, "ASS_OBBUNABLETOLOADTRIINDEXLIST");
        m_triangleIndexList = allocateArray<int32_t>(n);
        if (!m_triangleIndexList) ZE_TREE_FAIL(ZE_ASSERT_ALLOCATION, "ASS_OBBTRIINDEXALLOCATEMEMORY");
        if (!readBytes(file, m_triangleIndexList.get(), listBytes))
            ZE_TREE_FAIL(ZE_ASSERT_FILE_IO, "ASS_OBBUNABLETOLOADTRIINDEXLIST");
        // Values are tree triangle numbers, so the limit is n, not the mesh's triangle count.
        for (uint32_t i = 0; i < n; ++i)
            if (m_triangleIndexList[i] < 0 || static_cast<uint32_t>(m_triangleIndexList[i]) >= n)
                ZE_TREE_FAIL(ZE_ASSERT_FILE_IO, "ASS_OBBUNABLETOLOADTRIINDEXLIST");
    }
    uint8_t hasRoot = 0;
    if (!readValue(file, hasRoot)) ZE_TREE_FAIL(ZE_ASSERT_FILE_IO, "ASS_OBBUNABLETOLOADROOTSTATEPOINTER");
    // A tree saved before it was built is a valid record. The box capacity stays 0, so queries on
    // it find nothing.
    if (!hasRoot) return true;
    // Boxes address the index list; a tree of n triangles has fewer than 2n boxes.
    if (!hasIndexList || n == 0) ZE_TREE_FAIL(ZE_ASSERT_FILE_IO, "ASS_OBBUNABLETOLOADROOTSTATEPOINTER");
    m_boxes = allocateArray<zecOBB>(2 * static_cast<size_t>(n));
    if (!m_boxes) ZE_TREE_FAIL(ZE_ASSERT_ALLOCATION, "ASS_OBBHEADALLOCATEMEMORY");
    m_boxCapacity = 2 * n;
    // readBox uses m_boxesUsed as its counter for handing out boxes, so the value from the file is
    // set aside and put back after the last box.
    const int32_t boxesUsed = m_boxesUsed;
    m_boxesUsed = 1;
    // Bounds the recursion of readBox whatever depth the record states: 0 becomes 1, which admits
    // the root alone, and 50000 becomes 10000.
    const int maximumDepth = m_maximumDepth < 1 ? 1 : (m_maximumDepth > 10000 ? 10000 : m_maximumDepth);
    if (!readBox(file, m_boxes[0], 0, maximumDepth)) return false;
    m_boxesUsed = boxesUsed;
    return true;
#undef ZE_TREE_FAIL
}

// Reads one box and, depth first, its children. Boxes are taken in reading order, so siblings need
// not lie side by side as they do after a build; only the child pointers link them.
bool zecOBBTree::readBox(FILE* file, zecOBB& box, int depth, int maximumDepth) {
    using namespace zeBinaryFile;
    const char* function = "zecOBB::zecOBB";
#define ZE_BOX_FAIL(category, identifier)                                        \
    do {                                                                         \
        ZE_GEOMETRY_REPORT(kBoxSource, function, (category), (identifier));      \
        return false;                                                            \
    } while (0)

    if (!readBytes(file, box.rotation, sizeof box.rotation)) ZE_BOX_FAIL(ZE_ASSERT_FILE_IO, "ASS_OBBUNABLETOLOADBOXTOPARENT");
    if (!readBytes(file, box.translation, sizeof box.translation))
        ZE_BOX_FAIL(ZE_ASSERT_FILE_IO, "ASS_OBBUNABLETOLOADPARENTTOBOX");
    if (!readBytes(file, box.halfDimensions, sizeof box.halfDimensions))
        ZE_BOX_FAIL(ZE_ASSERT_FILE_IO, "ASS_OBBUNABLETOLOADBOXHALFDIM");
    int32_t count = 0;
    if (!readValue(file, count) || count < 0 || static_cast<uint32_t>(count) > m_triangleCount)
        ZE_BOX_FAIL(ZE_ASSERT_FILE_IO, "ASS_OBBUNABLETOLOADNBOBJS");
    box.triangleCount = static_cast<uint32_t>(count);
    box.firstTriangle = 0;
    if (count) {
        int32_t firstValue = 0;
        if (!readValue(file, firstValue)) ZE_BOX_FAIL(ZE_ASSERT_FILE_IO, "ASS_OBBUNABLETOLOADINDEXOBJS");
        // The run begins where the index list holds that value; it must lie within the list.
        uint32_t position = 0;
        while (position < m_triangleCount && m_triangleIndexList[position] != firstValue) ++position;
        // Compares with the remaining length instead of adding position and count, which could
        // overflow. In a list of 4, a run of 2 starting at position 3 is refused because 2 is more
        // than the 1 entry left.
        if (position == m_triangleCount || box.triangleCount > m_triangleCount - position)
            ZE_BOX_FAIL(ZE_ASSERT_FILE_IO, "ASS_OBBUNABLETOLOADINDEXOBJS");
        box.firstTriangle = position;
    }
    box.childP = box.childN = nullptr;
    // child is a reference to the pointer, so assigning it links the new box into its parent.
    const struct {
        zecOBB*& child;
        const char* identifier;
    } children[2] = {{box.childP, "ASS_OBBUNABLETOLOADPCHILDSTATE"}, {box.childN, "ASS_OBBUNABLETOLOADNCHILDSTATE"}};
    for (const auto& c : children) {
        uint8_t hasChild = 0;
        if (!readValue(file, hasChild)) ZE_BOX_FAIL(ZE_ASSERT_FILE_IO, c.identifier);
        if (!hasChild) continue;
        // The same depth rule as in splitBox, where a box at the last level gets no children. The
        // capacity test keeps a damaged record from running past the end of m_boxes.
        if (depth + 1 >= maximumDepth || static_cast<uint32_t>(m_boxesUsed) >= m_boxCapacity)
            ZE_BOX_FAIL(ZE_ASSERT_FILE_IO, c.identifier);
        c.child = &m_boxes[m_boxesUsed++];
        // The nested call has already reported its failure, so it is passed up without a second
        // report.
        if (!readBox(file, *c.child, depth + 1, maximumDepth)) return false;
    }
    return true;
#undef ZE_BOX_FAIL
}

}  // namespace ZE
