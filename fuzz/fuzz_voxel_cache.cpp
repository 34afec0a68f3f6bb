// The bytes as a voxel cache file loaded without a mesh (a complete,
// self-consistent cache is used); a loaded grid is then queried.
#include <memory>
#include <string>

#include "Coeur/Geometry/zeVoxelOBBTree.h"
#include "zeFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring path = ZE::fuzz::writeInput("f.cache", data, size);
    std::unique_ptr<ZE::zecVoxelOBBTreeMesh> grid(ZE::LoadOrCreateVoxelOBBTreeMesh(path.c_str(), nullptr, 1));
    if (!grid) return 0;

    const ZE::zesBoundingBox& box = grid->getBox();
    double p[3], q[3];
    for (int a = 0; a < 3; ++a) p[a] = q[a] = 0.5 * (double(box.minimum[a]) + double(box.maximum[a]));
    p[2] = double(box.maximum[2]) + 1;
    q[2] = double(box.minimum[2]) - 1;
    double hit[3], distance = 0;
    ZE::IntersectSegmentWithVoxelOBBTreeMesh(hit, &distance, grid.get(), p, q, true);
    ZE::IntersectSegmentWithVoxelOBBTreeMesh(hit, &distance, grid.get(), q, p, false);
    return 0;
}
