#pragma once
// A voxel grid over a mesh with one OBB tree per voxel, for segment picking, and
// its cache file (little-endian, no header). Failures are reported through the
// assertion report and the grid goes on.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "Coeur/Geometry/zeMesh3D.h"
#include "Coeur/Geometry/zeOBBTree.h"

namespace ZE {

class zecVoxelBoundingTreeMesh {
public:
    virtual ~zecVoxelBoundingTreeMesh();
    zecVoxelBoundingTreeMesh(const zecVoxelBoundingTreeMesh&) = delete;
    zecVoxelBoundingTreeMesh& operator=(const zecVoxelBoundingTreeMesh&) = delete;

    void save(FILE* file) const;

    // Files a triangle in voxel (x, y, z), counted from 0; the voxel's list keeps
    // the latest triangle first.
    void AddMeshTriangleToVoxelElement(uint32_t x, uint32_t y, uint32_t z, int32_t triangle);

    const zesBoundingBox& getBox() const { return m_box; }
    zecMesh3D* getMesh() const { return m_mesh; }
    // 0: x, 1: y, any other: z.
    uint32_t GetNbSubdivisions(int axis) const;
    // Each index below its count (as unsigned values).
    bool IsVoxelInGrid(int64_t x, int64_t y, int64_t z) const;
    zecBoundingTree* GetVoxelBoundingTree(uint32_t x, uint32_t y, uint32_t z) const;
    uint32_t getVoxelTriangleCount(uint32_t x, uint32_t y, uint32_t z) const;
    const int32_t* getVoxelTriangles(uint32_t x, uint32_t y, uint32_t z) const;

    // (p - min) * (Nb / (max - min)) per axis, the factor in single precision.
    void WorldToVoxelSpace(const double* p, double* out) const;
    // Separating-axis test of the segment P-Q against voxel (x, y, z).
    bool SegmentOverlapsVoxel(const double* p, const double* q, int64_t x, int64_t y, int64_t z) const;

    // False when the grid came from a damaged or short cache file.
    bool isComplete() const { return m_complete; }

protected:
    zecVoxelBoundingTreeMesh() = default;

    struct Voxel {
        uint32_t count = 0;
        std::unique_ptr<int32_t[]> triangles;
        std::vector<int32_t> filed;  // while building: in filing order
        std::unique_ptr<zecBoundingTree> tree;
    };

    bool Allocate_3D_Array();
    Voxel& voxel(uint32_t x, uint32_t y, uint32_t z) { return m_voxels[(size_t(x) * m_nb[1] + y) * m_nb[2] + z]; }
    const Voxel& voxel(uint32_t x, uint32_t y, uint32_t z) const {
        return m_voxels[(size_t(x) * m_nb[1] + y) * m_nb[2] + z];
    }
    void clear();

    zesBoundingBox m_box;
    uint32_t m_nb[3] = {1, 1, 1};
    zecMesh3D* m_mesh = nullptr;
    std::unique_ptr<zecMesh3D> m_loadedMesh;  // the mesh of a cache file
    std::vector<Voxel> m_voxels;              // x outermost, z innermost
    bool m_complete = true;
};

class zecVoxelOBBTreeMesh : public zecVoxelBoundingTreeMesh {
public:
    // The box after the thin-axis rule, the counts (each at least 1), no mesh.
    zecVoxelOBBTreeMesh(const zesBoundingBox& box, uint32_t nbX, uint32_t nbY, uint32_t nbZ);
    // Reads a cache file; see isComplete.
    explicit zecVoxelOBBTreeMesh(FILE* file);
    ~zecVoxelOBBTreeMesh() override;

    zecOBBTree* GetVoxelOBBTree(uint32_t x, uint32_t y, uint32_t z) const {
        return static_cast<zecOBBTree*>(GetVoxelBoundingTree(x, y, z));
    }
    // Fills the voxel lists from the mesh's triangles and builds the trees.
    void build(zecMesh3D* mesh);
    // True when the grid indexes exactly this mesh: read completely, its mesh
    // equal to the given one, and every stored triangle index inside it.
    bool matchesMesh(const zecMesh3D& mesh) const;

private:
    void read(FILE* file);
};

// A grid for the mesh, from the cache file when it holds a grid of this very
// mesh (without a mesh: a complete, self-consistent cache), otherwise built and,
// when a name is given, written to the file. The caller owns the result; a grid
// loaded from the file owns the mesh read with it.
zecVoxelOBBTreeMesh* LoadOrCreateVoxelOBBTreeMesh(const wchar_t* cacheFileName, zecMesh3D* mesh,
                                                  uint32_t subdivisions);

void BuildVoxelOBBTreeMesh(zecVoxelOBBTreeMesh* grid, zecMesh3D* mesh);

// The mesh index of the first triangle hit along the segment P-Q, voxels visited
// in segment order, or ZE_NO_TRIANGLE_HIT. On a hit the hit point and the ray distance are written.
int32_t IntersectSegmentWithVoxelOBBTreeMesh(double* hitPoint, double* rayDistance, zecVoxelOBBTreeMesh* grid,
                                             const double* p, const double* q, bool nearestFirst);

}  // namespace ZE
