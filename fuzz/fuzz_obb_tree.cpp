// The bytes as an OBB tree record, read for a small square mesh (or the mesh the
// record stores), then queried and saved.
#include <cstdio>
#include <string>

#include "Coeur/Base/zeString.h"
#include "Coeur/Geometry/zeMesh3D.h"
#include "Coeur/Geometry/zeOBBTree.h"
#include "zeFuzzSupport.h"

namespace {

ZE::zecMesh3D makeSquare() {
    ZE::zecMesh3D mesh(4, 2, 0);
    mesh.setVertex(0, 0, 0, 0);
    mesh.setVertex(1, 1, 0, 0);
    mesh.setVertex(2, 1, 1, 0);
    mesh.setVertex(3, 0, 1, 0);
    mesh.setTriangle(0, 0, 1, 2);
    mesh.setTriangle(1, 0, 2, 3);
    return mesh;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ZE::zecMesh3D square = makeSquare();
    const std::string path = ZE::wideToUtf8(ZE::fuzz::writeInput("f.obb", data, size));
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return 0;
    ZE::zecOBBTree tree;
    tree.initialize(file, &square);
    std::fclose(file);
    if (!tree.getRoot()) return 0;

    const double p[3] = {0.25, 0.5, 1}, q[3] = {0.25, 0.5, -1};
    int count = 0;
    tree.collectSegmentCandidates(q, p, &count);
    file = std::fopen(ZE::wideToUtf8(ZE::fuzz::tempPath("copy.obb")).c_str(), "wb");
    tree.save(file, true);
    std::fclose(file);
    return 0;
}
