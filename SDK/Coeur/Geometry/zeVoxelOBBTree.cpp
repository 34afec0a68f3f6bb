/*
 * Divides the space around a mesh into a grid of voxels, each with a list of the triangles near it
 * and an oriented-box tree over that list, and uses the grid to find where a segment hits the
 * mesh. A grid is either built from a mesh or read from a cache file, which is accepted only when
 * it matches the mesh. A query walks the voxels from P to Q and asks each tree on the way, ending
 * at the first hit. The trees point to the mesh and to the voxel's list, so both must outlive
 * them.
 */
#include "Coeur/Geometry/zeVoxelOBBTree.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "Coeur/Geometry/zeBinaryFile.h"
#include "Coeur/Geometry/zeGeometryReport.h"
#include "Coeur/System/zeFile.h"

namespace ZE {

namespace {

const char* const kBaseSource = ".\\Geometry\\zeVoxelBoundingTreeMesh";
const char* const kSource = ".\\Geometry\\zeVoxelOBBTreeMesh";
// Stands for an axis on which the walk crosses no voxel border, so that the other axes are chosen
// before it.
constexpr double kNoCrossing = 1e30;

// Overloads that let the thin-axis template sort either element type.
void sortDescending(const float* v, uint32_t* out) { sortComponentsDescending3f(v, out); }
void sortDescending(const double* v, uint32_t* out) { sortComponentsDescending3d(v, out); }

// A box whose extent on an axis is below 1/1000 of the next larger one gets, on
// that axis and every smaller one, the extent of the last significant axis / 1000
// around its old midpoint.
template <typename T>
void applyThinAxisRule(T* minimum, T* maximum) {
    T extent[3];
    for (int a = 0; a < 3; ++a) extent[a] = maximum[a] - minimum[a];
    uint32_t order[3];
    sortDescending(extent, order);
    int significant = 3;
    // Extents (10, 4, 0.001): 4000 is not below 10, but 1 is below 4, so two axes are significant
    // and z gets the extent 4/1000 = 0.004 around its middle. This keeps a flat mesh from giving a
    // zero divisor in the voxel scale. A box with no extent at all stays unchanged, since 0 < 0 is
    // false.
    if (T(1000) * extent[order[1]] < extent[order[0]])
        significant = 1;
    else if (T(1000) * extent[order[2]] < extent[order[1]])
        significant = 2;
    const T thin = extent[order[significant - 1]] / T(1000);
    for (int i = significant; i < 3; ++i) {
        const uint32_t a = order[i];
        const T middle = (minimum[a] + maximum[a]) / T(2);
        minimum[a] = middle - thin / T(2);
        maximum[a] = middle + thin / T(2);
    }
}

// Voxel coordinate counted from 1: 0 below the box, nb + 1 above it.
int64_t fileCoordinate(double v, float minimum, float maximum, float scale, uint32_t nb) {
    // With a box from 0 to 10, five voxels and a scale of 0.5, v = 4 gives 3. v = 10 would give 6
    // and is held at 5, so the upper face belongs to the last voxel.
    if (v < minimum) return 0;
    if (v > maximum) return int64_t(nb) + 1;
    const double position = std::floor((v - minimum) * scale);
    if (!std::isfinite(position)) return 1;  // an axis of no extent
    return std::min<int64_t>(int64_t(position) + 1, nb);
}

int outcode(const int64_t* c, const uint32_t* nb) {
    // Two bits per axis, the lower for below the grid and the upper for above it. Coordinates (0,
    // 3, 6) in a grid of five per axis give 1 + 32 = 33; zero means inside.
    int code = 0;
    for (int a = 0; a < 3; ++a) {
        if (c[a] < 1) code |= 1 << (2 * a);
        if (c[a] > int64_t(nb[a])) code |= 2 << (2 * a);
    }
    return code;
}

}  // namespace

// ---- zecVoxelBoundingTreeMesh

zecVoxelBoundingTreeMesh::~zecVoxelBoundingTreeMesh() = default;

bool zecVoxelBoundingTreeMesh::Allocate_3D_Array() {
    m_voxels.clear();
    try {
        // The cast comes first so that the product is formed in size_t and not in 32 bits. On
        // failure the array stays empty and the callers set the counts to zero, which makes
        // IsVoxelInGrid refuse all indices.
        m_voxels.resize(size_t(m_nb[0]) * m_nb[1] * m_nb[2]);
    } catch (const std::bad_alloc&) {
        ZE_GEOMETRY_REPORT(kBaseSource, "zecVoxelBoundingTreeMesh::Allocate_3D_Array", ZE_ASSERT_ALLOCATION,
                           "ASS_VOXELXCOORDALLOCATEMEMORY");
        return false;
    }
    return true;
}

void zecVoxelBoundingTreeMesh::clear() {
    // The voxels go first because their trees refer to the mesh released at the end. The box is
    // left as it is.
    m_voxels.clear();
    m_nb[0] = m_nb[1] = m_nb[2] = 0;
    m_mesh = nullptr;
    m_loadedMesh.reset();
}

void zecVoxelBoundingTreeMesh::AddMeshTriangleToVoxelElement(uint32_t x, uint32_t y, uint32_t z, int32_t triangle) {
    Voxel& v = voxel(x, y, z);
    try {
        v.filed.push_back(triangle);
    } catch (const std::bad_alloc&) {
        ZE_GEOMETRY_REPORT(kBaseSource, "zecVoxelBoundingTreeMesh::AddMeshTriangleToVoxelElement",
                           ZE_ASSERT_ALLOCATION, "ASS_VOXELMESHTGLALLOCATEMEMORY");
        return;
    }
    // Counted only after the push has succeeded, so count always agrees with the filed list.
    ++v.count;
}

uint32_t zecVoxelBoundingTreeMesh::GetNbSubdivisions(int axis) const { return m_nb[axis == 0 ? 0 : axis == 1 ? 1 : 2]; }

bool zecVoxelBoundingTreeMesh::IsVoxelInGrid(int64_t x, int64_t y, int64_t z) const {
    // A negative index becomes a huge unsigned number, so one comparison per axis covers both
    // ends.
    return uint64_t(x) < m_nb[0] && uint64_t(y) < m_nb[1] && uint64_t(z) < m_nb[2];
}

zecBoundingTree* zecVoxelBoundingTreeMesh::GetVoxelBoundingTree(uint32_t x, uint32_t y, uint32_t z) const {
    return voxel(x, y, z).tree.get();
}

uint32_t zecVoxelBoundingTreeMesh::getVoxelTriangleCount(uint32_t x, uint32_t y, uint32_t z) const {
    return voxel(x, y, z).count;
}

const int32_t* zecVoxelBoundingTreeMesh::getVoxelTriangles(uint32_t x, uint32_t y, uint32_t z) const {
    return voxel(x, y, z).triangles.get();
}

void zecVoxelBoundingTreeMesh::WorldToVoxelSpace(const double* p, double* out) const {
    // Result in units of voxels: in a box from 0 to 10 with five voxels, 4 becomes 2.0. Nothing is
    // clamped, so points outside come out below 0 or above the count, and an axis of no extent
    // gives a non-finite value that the query has to catch.
    for (int a = 0; a < 3; ++a) {
        const float factor = float(m_nb[a]) / (m_box.maximum[a] - m_box.minimum[a]);
        out[a] = (p[a] - m_box.minimum[a]) * factor;
    }
}

bool zecVoxelBoundingTreeMesh::SegmentOverlapsVoxel(const double* p, const double* q, int64_t x, int64_t y,
                                                    int64_t z) const {
    // A separating-axis test in model space: h is half the segment, d the offset of its middle
    // from the voxel's centre, w the voxel's size. The loop tries the three box axes, the lines
    // after it the cross products of the segment with them. The comparisons are strict, so a
    // segment that merely touches the voxel counts as overlapping.
    const int64_t index[3] = {x, y, z};
    double h[3], d[3], w[3];
    for (int a = 0; a < 3; ++a) {
        const float size = (m_box.maximum[a] - m_box.minimum[a]) / float(m_nb[a]);
        w[a] = size;
        h[a] = (q[a] - p[a]) / 2;
        const double centre = m_box.minimum[a] + (double(index[a]) + 0.5) * w[a];
        d[a] = (q[a] + p[a]) / 2 - centre;
        if (std::fabs(d[a]) > std::fabs(h[a]) + w[a] / 2) return false;
    }
    if (std::fabs(h[2] * d[1] - h[1] * d[2]) > std::fabs(h[2]) * w[1] / 2 + std::fabs(h[1]) * w[2] / 2) return false;
    if (std::fabs(h[2] * d[0] - h[0] * d[2]) > std::fabs(h[2]) * w[0] / 2 + std::fabs(h[0]) * w[2] / 2) return false;
    if (std::fabs(h[1] * d[0] - h[0] * d[1]) > std::fabs(h[1]) * w[0] / 2 + std::fabs(h[0]) * w[1] / 2) return false;
    return true;
}

void zecVoxelBoundingTreeMesh::save(FILE* file) const {
    using namespace zeBinaryFile;
    const char* function = "zecVoxelBoundingTreeMesh::save";
    if (!file) {
        ZE_GEOMETRY_REPORT(kBaseSource, function, ZE_ASSERT_PARAMETER_CHECK, "ASS_FILEPOINTERNULL");
        return;
    }
// The first failed write is reported and ends the save, which leaves an incomplete record behind.
#define ZE_SAVE_FIELD(data, size, identifier)                                                 \
    do {                                                                                      \
        if (!writeBytes(file, (data), (size))) {                                              \
            ZE_GEOMETRY_REPORT(kBaseSource, function, ZE_ASSERT_FILE_IO, (identifier));       \
            return;                                                                           \
        }                                                                                     \
    } while (0)
    // The order of the fields is the file format, and read() must follow it step for step: box,
    // counts, all triangle lists, then all trees.
    ZE_SAVE_FIELD(&m_box.defined, 1, "ASS_VOXELUNABLETOSAVEWORKSPACESTATE");
    if (m_box.defined) {
        ZE_SAVE_FIELD(m_box.minimum, sizeof(zeVec3f), "ASS_VOXELUNABLETOSAVEMINPOINT");
        ZE_SAVE_FIELD(m_box.maximum, sizeof(zeVec3f), "ASS_VOXELUNABLETOSAVEMAXPOINT");
    }
    ZE_SAVE_FIELD(&m_nb[0], 4, "ASS_VOXELUNABLETOSAVENBSUBDX");
    ZE_SAVE_FIELD(&m_nb[1], 4, "ASS_VOXELUNABLETOSAVENBSUBDY");
    ZE_SAVE_FIELD(&m_nb[2], 4, "ASS_VOXELUNABLETOSAVENBSUBDZ");
    for (const Voxel& v : m_voxels) {
        ZE_SAVE_FIELD(&v.count, 4, "ASS_VOXELUNABLETOSAVENBTGL");
        ZE_SAVE_FIELD(v.triangles.get(), 4 * size_t(v.count), "ASS_VOXELUNABLETOSAVEARRAYTGL");
    }
    bool meshStored = false;
    for (const Voxel& v : m_voxels) {
        const uint8_t hasTree = v.tree ? 1 : 0;
        ZE_SAVE_FIELD(&hasTree, 1, "ASS_VOXELUNABLETOSAVEVOXELSBOUNDINGTREE");
        if (!v.tree) continue;
        // Only the first tree stores the mesh; on reading, the later ones are given the mesh that
        // came with it.
        v.tree->save(file, !meshStored);
        meshStored = true;
    }
#undef ZE_SAVE_FIELD
}

// ---- zecVoxelOBBTreeMesh

zecVoxelOBBTreeMesh::zecVoxelOBBTreeMesh(const zesBoundingBox& box, uint32_t nbX, uint32_t nbY, uint32_t nbZ) {
    m_box = box;
    // Widened before any scale is computed from the box, so that a flat box does not lead to a
    // division by zero.
    applyThinAxisRule(m_box.minimum, m_box.maximum);
    m_nb[0] = std::max(nbX, 1u);
    m_nb[1] = std::max(nbY, 1u);
    m_nb[2] = std::max(nbZ, 1u);
    // Zero counts mark a grid without voxels; build() then files nothing and a query finds no
    // voxel.
    if (!Allocate_3D_Array()) m_nb[0] = m_nb[1] = m_nb[2] = 0;
}

zecVoxelOBBTreeMesh::zecVoxelOBBTreeMesh(FILE* file) { read(file); }

zecVoxelOBBTreeMesh::~zecVoxelOBBTreeMesh() {
    // The trees refer to the loaded mesh: they go first.
    m_voxels.clear();
}

void zecVoxelOBBTreeMesh::read(FILE* file) {
    using namespace zeBinaryFile;
    const char* function = "zecVoxelBoundingTreeMesh::zecVoxelBoundingTreeMesh";
    // Set again only after the last voxel has been read, so a read that stopped early can never
    // pass matchesMesh. Each failure also empties the grid.
    m_complete = false;
    clear();
#define ZE_READ_FAIL(category, identifier)                                            \
    do {                                                                              \
        ZE_GEOMETRY_REPORT(kBaseSource, function, (category), (identifier));          \
        clear();                                                                      \
        return;                                                                       \
    } while (0)
    if (!file || !readValue(file, m_box.defined)) ZE_READ_FAIL(ZE_ASSERT_FILE_IO, "ASS_VOXELUNABLETOLOADWORKSPACESTATE");
    if (m_box.defined) {
        if (!readBytes(file, m_box.minimum, sizeof(zeVec3f))) ZE_READ_FAIL(ZE_ASSERT_FILE_IO, "ASS_MESHUNABLETOLOADMINPOINT");
        if (!readBytes(file, m_box.maximum, sizeof(zeVec3f))) ZE_READ_FAIL(ZE_ASSERT_FILE_IO, "ASS_MESHUNABLETOLOADMAXPOINT");
    }
    const char* const countIds[3] = {"ASS_VOXELUNABLETOLOADNBSUBDX", "ASS_VOXELUNABLETOLOADNBSUBDY",
                                     "ASS_VOXELUNABLETOLOADNBSUBDZ"};
    // Each voxel takes at least five bytes (its count and its has-tree byte).
    uint64_t voxels = 1;
    for (int a = 0; a < 3; ++a) {
        uint32_t nb = 0;
        if (!readValue(file, nb) || nb == 0) ZE_READ_FAIL(ZE_ASSERT_FILE_IO, countIds[a]);
        // Checked after every factor, so an oversized product is caught before the next
        // multiplication and before memory is requested. A grid of 4 × 4 × 4 needs at least 5 · 64
        // = 320 bytes.
        voxels *= nb;
        if (!fits(file, 5 * voxels)) ZE_READ_FAIL(ZE_ASSERT_FILE_IO, countIds[a]);
        m_nb[a] = nb;
    }
    if (!Allocate_3D_Array()) {
        clear();
        return;
    }
    for (Voxel& v : m_voxels) {
        if (!readValue(file, v.count)) ZE_READ_FAIL(ZE_ASSERT_FILE_IO, "ASS_VOXELUNABLETOLOADNBTGL");
        if (v.count == 0) continue;
        // The size is held against the file before allocating, so a damaged count cannot cause a
        // huge request.
        if (!fits(file, 4 * uint64_t(v.count))) ZE_READ_FAIL(ZE_ASSERT_FILE_IO, "ASS_VOXELUNABLETOLOADARRAYTGL");
        v.triangles.reset(new (std::nothrow) int32_t[v.count]);
        if (!v.triangles) ZE_READ_FAIL(ZE_ASSERT_ALLOCATION, "ASS_VOXELTGLARRAYALLOCATEMEMORY");
        if (!readBytes(file, v.triangles.get(), 4 * size_t(v.count)))
            ZE_READ_FAIL(ZE_ASSERT_FILE_IO, "ASS_VOXELUNABLETOLOADARRAYTGL");
    }
    for (Voxel& v : m_voxels) {
        uint8_t hasTree = 0;
        if (!readValue(file, hasTree)) ZE_READ_FAIL(ZE_ASSERT_FILE_IO, "ASS_VOXELUNABLETOLOADVOXELSBOUNDINGTREE");
        if (!hasTree) continue;
        std::unique_ptr<zecOBBTree> tree(new (std::nothrow) zecOBBTree());
        if (!tree) ZE_READ_FAIL(ZE_ASSERT_ALLOCATION, "ASS_VOXELSBOUNDINGTREEALLOCATEMEMORY");
        // m_mesh is still null for the first tree, which therefore has to bring the mesh from its
        // own record; later trees share it.
        tree->initialize(file, m_mesh);
        if (!tree->getMesh()) ZE_READ_FAIL(ZE_ASSERT_FILE_IO, "ASS_VOXELUNABLETOLOADVOXELSBOUNDINGTREE");
        if (!m_mesh) {
            // The grid takes over ownership, because the mesh must serve all its trees and not
            // just the one that read it.
            m_loadedMesh = tree->takeLoadedMesh();
            m_mesh = m_loadedMesh.get();
            if (!m_mesh) ZE_READ_FAIL(ZE_ASSERT_FILE_IO, "ASS_VOXELUNABLETOLOADVOXELSBOUNDINGTREE");
        }
        v.tree = std::move(tree);
    }
    m_complete = true;
#undef ZE_READ_FAIL
}

bool zecVoxelOBBTreeMesh::matchesMesh(const zecMesh3D& mesh) const {
    // A grid in which no voxel has a tree has no mesh after reading and is refused here as well.
    if (!m_complete || !m_mesh || !(*m_mesh == mesh) || !m_box.defined) return false;
    const int64_t triangles = mesh.getTriangleCount();
    for (const Voxel& v : m_voxels)
        for (uint32_t i = 0; i < v.count; ++i)
            if (v.triangles[i] < 0 || v.triangles[i] >= triangles) return false;
    return true;
}

void zecVoxelOBBTreeMesh::build(zecMesh3D* mesh) {
    // The mesh stays the caller's and must live as long as the grid, since queries read its
    // vertices and triangles.
    m_mesh = mesh;
    if (!mesh || m_voxels.empty()) return;
    float scale[3];
    // The same float scale as in WorldToVoxelSpace, so that filing and querying divide the space
    // alike.
    for (int a = 0; a < 3; ++a) scale[a] = float(m_nb[a]) / (m_box.maximum[a] - m_box.minimum[a]);
    const zeVec3d* vertices = mesh->getVertices();
    const zeTriangle3i* triangles = mesh->getTriangles();
    const uint32_t triangleCount = mesh->getTriangleCount();
    for (uint32_t t = 0; t < triangleCount; ++t) {
        int64_t c[3][3];  // vertex, axis; counted from 1
        int codes = 0;
        for (int k = 0; k < 3; ++k) {
            const double* v = vertices[triangles[t][k]];
            for (int a = 0; a < 3; ++a)
                c[k][a] = fileCoordinate(v[a], m_box.minimum[a], m_box.maximum[a], scale[a], m_nb[a]);
            codes |= outcode(c[k], m_nb);
        }
        if (codes) continue;  // only triangles wholly inside the grid are filed
        int64_t low[3], high[3];
        for (int a = 0; a < 3; ++a) {
            low[a] = std::max<int64_t>(1, std::min({c[0][a], c[1][a], c[2][a]}));
            high[a] = std::min<int64_t>(m_nb[a], std::max({c[0][a], c[1][a], c[2][a]}));
        }
        // The triangle goes into every voxel of its bounding range, including ones it does not
        // cross; the trees sort that out later. A range of 2 to 3 in x, 1 in y and 4 to 5 in z
        // makes four entries. The -1 turns the coordinates into indices from 0.
        for (int64_t z = low[2]; z <= high[2]; ++z)
            for (int64_t y = low[1]; y <= high[1]; ++y)
                for (int64_t x = low[0]; x <= high[0]; ++x)
                    AddMeshTriangleToVoxelElement(uint32_t(x - 1), uint32_t(y - 1), uint32_t(z - 1), int32_t(t));
    }
    for (Voxel& v : m_voxels) {
        if (v.filed.empty()) continue;
        // The tree keeps a pointer to this array, so it gets its final size here, before the tree
        // is built, and must not be replaced while the tree lives.
        v.triangles.reset(new (std::nothrow) int32_t[v.filed.size()]);
        if (!v.triangles) {
            ZE_GEOMETRY_REPORT(kBaseSource, "zecVoxelBoundingTreeMesh::AddMeshTriangleToVoxelElement",
                               ZE_ASSERT_ALLOCATION, "ASS_VOXELMESHTGLALLOCATEMEMORY");
            v.count = 0;
            v.filed = std::vector<int32_t>();
            continue;
        }
        // The list order: the latest filed first.
        std::reverse_copy(v.filed.begin(), v.filed.end(), v.triangles.get());
        v.count = uint32_t(v.filed.size());
        // Assigning a new vector gives the memory back, which clear() would not do.
        v.filed = std::vector<int32_t>();
        v.tree.reset(AllocateAndBuildOBBTreeElement(mesh, v.count, v.triangles.get()));
    }
}

void BuildVoxelOBBTreeMesh(zecVoxelOBBTreeMesh* grid, zecMesh3D* mesh) { grid->build(mesh); }

zecVoxelOBBTreeMesh* LoadOrCreateVoxelOBBTreeMesh(const wchar_t* cacheFileName, zecMesh3D* mesh,
                                                  uint32_t subdivisions) {
    // Tries the cache first and otherwise builds a grid and writes the cache anew. The caller owns
    // the result; null comes back when there is neither a usable cache nor a mesh, or when the
    // grid object cannot be allocated.
    const std::string path = cacheFileName ? resolvePath(cacheFileName) : std::string();
    if (cacheFileName) {
        if (FILE* file = fopen(path.c_str(), "rb")) {
            zecVoxelOBBTreeMesh* grid = new (std::nothrow) zecVoxelOBBTreeMesh(file);
            fclose(file);
            // A cache of another mesh (or a damaged one) is rebuilt, never used.
            const zecMesh3D* reference = mesh ? mesh : (grid ? grid->getMesh() : nullptr);
            if (grid && reference && grid->matchesMesh(*reference)) return grid;
            delete grid;
        }
    }
    if (!mesh) return nullptr;

    zesBoundingBox box;
    mesh->getBoundingBox(&box);
    for (int a = 0; a < 3; ++a) {
        // Only triangles wholly inside the grid are filed, so the box is grown by a fifth of its
        // extent on each side; an extent of 10 becomes 14.
        const float grow = 0.2f * (box.maximum[a] - box.minimum[a]);
        box.minimum[a] -= grow;
        box.maximum[a] += grow;
    }
    double minimum[3], maximum[3], extent[3];
    for (int a = 0; a < 3; ++a) {
        minimum[a] = box.minimum[a];
        maximum[a] = box.maximum[a];
    }
    // Applied here as well as in the constructor, because the voxel counts below depend on the
    // widened extents.
    applyThinAxisRule(minimum, maximum);
    for (int a = 0; a < 3; ++a) {
        box.minimum[a] = float(minimum[a]);
        box.maximum[a] = float(maximum[a]);
        extent[a] = double(box.maximum[a]) - double(box.minimum[a]);
    }
    uint32_t order[3];
    sortComponentsDescending3d(extent, order);
    uint32_t nb[3];
    // The longest axis gets the requested number and the others a share by length, which keeps the
    // voxels roughly cubic. Extents 14, 7 and 3 with 10 subdivisions give 10, 5 and 2.
    nb[order[0]] = std::max(subdivisions, 1u);
    for (int i = 1; i < 3; ++i) {
        const double count = std::trunc(double(subdivisions) * extent[order[i]] / extent[order[0]]);
        // Written so that the quotient 0/0 of a box without extent also ends up at one voxel.
        nb[order[i]] = count >= 1 ? uint32_t(count) : 1u;
    }
    zecVoxelOBBTreeMesh* grid = new (std::nothrow) zecVoxelOBBTreeMesh(box, nb[0], nb[1], nb[2]);
    if (!grid) {
        ZE_GEOMETRY_REPORT(kSource, "LoadOrCreateVoxelOBBTreeMesh", ZE_ASSERT_ALLOCATION,
                           "ASS_VOXELOBBTREEALLOCATEMEMORY");
        return nullptr;
    }
    BuildVoxelOBBTreeMesh(grid, mesh);
    if (cacheFileName) {
        // A cache that cannot be opened for writing is passed over; the grid is returned all the
        // same.
        if (FILE* file = fopen(path.c_str(), "wb")) {
            grid->save(file);
            fclose(file);
        }
    }
    return grid;
}

// ---- segment query

int32_t IntersectSegmentWithVoxelOBBTreeMesh(double* hitPoint, double* rayDistance, zecVoxelOBBTreeMesh* grid,
                                             const double* p, const double* q, bool nearestFirst) {
    if (!grid || !grid->getMesh()) return ZE_NO_TRIANGLE_HIT;
    double ps[3], qs[3], u[3];
    // The walk runs in voxel space, where each voxel is a unit cube and floor() gives its index.
    // The overlap test and the trees get the model-space points p and q.
    grid->WorldToVoxelSpace(p, ps);
    grid->WorldToVoxelSpace(q, qs);
    subtractVector3d(qs, ps, u);
    const double length = std::sqrt(dotVector3d(u, u));
    if (!(length > 0) || !std::isfinite(length)) return ZE_NO_TRIANGLE_HIT;  // no segment, or a grid of no extent
    // With u of unit length, every parameter below is a distance from ps in voxel units.
    for (double& c : u) c /= length;

    double tMin = 0, tMax = length;
    bool clipped = false;
    double nb[3];
    // Cuts the segment to the grid, axis by axis. Along x with five voxels, from -2 to 8, tMin
    // becomes 2 and tMax 7, so the walk runs from 0 to 5. Where u is zero the axis either rejects
    // the segment or leaves the range alone, so no division by zero is reached.
    for (int a = 0; a < 3; ++a) {
        nb[a] = grid->GetNbSubdivisions(a);
        if (u[a] >= 0) {
            if (nb[a] <= ps[a] || qs[a] <= 0) return ZE_NO_TRIANGLE_HIT;
            if (nb[a] < qs[a]) tMax = std::min(tMax, (nb[a] - ps[a]) / u[a]), clipped = true;
            if (ps[a] < 0) tMin = std::max(tMin, -ps[a] / u[a]), clipped = true;
        } else {
            if (nb[a] <= qs[a] || ps[a] <= 0) return ZE_NO_TRIANGLE_HIT;
            if (nb[a] < ps[a]) tMin = std::max(tMin, (nb[a] - ps[a]) / u[a]), clipped = true;
            if (qs[a] < 0) tMax = std::min(tMax, -ps[a] / u[a]), clipped = true;
        }
    }
    double start[3] = {ps[0], ps[1], ps[2]}, end[3] = {qs[0], qs[1], qs[2]};
    if (clipped) {
        // An empty range means that the segment passes the grid by, although it reaches into each
        // axis range.
        if (tMax < tMin) return ZE_NO_TRIANGLE_HIT;
        for (int a = 0; a < 3; ++a) {
            // The clamp removes rounding that would put a cut point slightly outside the grid.
            start[a] = std::clamp(ps[a] + u[a] * tMin, 0.0, nb[a]);
            end[a] = std::clamp(ps[a] + u[a] * tMax, 0.0, nb[a]);
        }
    }

    int64_t index[3], step[3], stop[3];
    double next[3], spacing[3];
    for (int a = 0; a < 3; ++a) {
        int64_t s = int64_t(std::floor(start[a])), e = int64_t(std::floor(end[a]));
        step[a] = 0;
        if (u[a] < 0) {
            // A start exactly on a border belongs to the lower voxel when moving down; likewise,
            // an end on a border belongs to the lower voxel when moving up. From 0 to 5 the end
            // voxel is therefore 4 and not 5, which would lie outside the grid.
            if (start[a] == double(s)) --s;
            if (s != e) step[a] = -1;
        } else if (u[a] > 0) {
            if (end[a] == double(e)) --e;
            if (s != e) step[a] = 1;
        }
        index[a] = s;
        // next is the distance at which the axis crosses its next border and spacing the distance
        // between two crossings. From 0 with u = 1 they are both 1, and the next crossing comes at
        // 2.
        next[a] = step[a] == 0 ? kNoCrossing : step[a] > 0 ? (double(s) + 1 - start[a]) / u[a] : (double(s) - start[a]) / u[a];
        spacing[a] = std::fabs(1 / u[a]);
        // One step past the end voxel, so reaching it means that this axis is finished.
        stop[a] = e + step[a];
    }

    const zeVec3d* vertices = grid->getMesh()->getVertices();
    const zeTriangle3i* triangles = grid->getMesh()->getTriangles();
    for (;;) {
        // The axis whose border comes nearest is stepped, one axis at a time even when two borders
        // are met together. If the segment stays in one voxel, all three values are kNoCrossing, z
        // is chosen, and with step 0 its index already equals stop.
        int axis;
        if (next[1] <= next[0])
            axis = next[1] < next[2] ? 1 : 2;
        else
            axis = next[2] < next[0] ? 2 : 0;
        // Determined before the voxel is tested but acted on only afterwards, so the end voxel is
        // still examined.
        const bool last = index[axis] + step[axis] == stop[axis];
        if (!last) next[axis] += spacing[axis];

        // The overlap test spares a tree query for voxels that the walk visits but the segment
        // does not touch.
        if (grid->IsVoxelInGrid(index[0], index[1], index[2]) &&
            grid->SegmentOverlapsVoxel(p, q, index[0], index[1], index[2])) {
            if (zecOBBTree* tree = grid->GetVoxelOBBTree(uint32_t(index[0]), uint32_t(index[1]), uint32_t(index[2]))) {
                int count = 0;
                // Note the order of the end points: q before p here, p before q in the call that
                // tests the candidates.
                zesOBBCandidate* candidates = CollectOBBTreeSegmentCandidates(q, p, tree, &count);
                const int32_t hit = TestOBBTreeCandidates(vertices, hitPoint, rayDistance, p, q, count, candidates,
                                                          triangles, nearestFirst, tree->getSelectedList());
                // Zero is a valid triangle index. The voxels are visited from P towards Q, and the
                // first one with a hit ends the query.
                if (hit >= 0) return hit;
            }
        }
        if (last) return ZE_NO_TRIANGLE_HIT;
        index[axis] += step[axis];
    }
}

}  // namespace ZE
