// The bytes as a target model: with a first byte below 128 the rest is an OBJ
// file, otherwise a text vertex file and its triangle file, split at the first
// zero byte. A model that loads has every triangle inside its vertices.
#include <cstring>
#include <string>

#include "Tracker/DOZ/Config/zeTargetModels.h"
#include "zeFuzzSupport.h"

namespace {

void checkTriangles(const ZE::zecMesh3D& mesh) {
    for (uint32_t t = 0; t < mesh.getTriangleCount(); ++t)
        for (int corner = 0; corner < 3; ++corner) {
            const int32_t index = mesh.getTriangles()[t][corner];
            if (index < 0 || static_cast<uint32_t>(index) >= mesh.getVertexCount()) __builtin_trap();
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] < 128) {
        ZE::fuzz::writeInput("model.obj", data + 1, size - 1);
        if (auto mesh = ZE::loadModelMesh(ZE::fuzz::tempPath("model.obj"))) checkTriangles(*mesh);
        return 0;
    }
    const size_t split = rest.find('\0');
    const std::string vertices = rest.substr(0, split);
    const std::string triangles = split == std::string::npos ? std::string() : rest.substr(split + 1);
    if (auto mesh = ZE::parseTextMesh(vertices, triangles)) checkTriangles(*mesh);
    return 0;
}
