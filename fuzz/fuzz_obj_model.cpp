// The bytes as an OBJ model and, after the first zero byte, its material
// library. A model that reads names only vertices, normals and texture
// coordinates it holds, and its groups only its triangles and materials.
#include <string>

#include "Tracker/DOZ/Common/zeObjLoader.h"
#include "zeFuzzSupport.h"

namespace {

void check(bool holds) {
    if (!holds) __builtin_trap();
}

void checkModel(const ZE::ZeObjLoader& obj) {
    for (int i = 0; i < obj.triangleCount(); ++i) {
        const ZE::ZesObjTriangle& t = obj.triangle(i);
        for (int k = 0; k < 3; ++k) {
            check(t.vindices[k] >= 1 && t.vindices[k] <= obj.vertexCount());
            check(t.nindices[k] >= 0 && t.nindices[k] <= obj.normalCount());
            check(t.tindices[k] >= 0 && t.tindices[k] <= obj.texCoordCount());
        }
    }
    int grouped = 0;
    for (const ZE::ZesObjGroup& group : obj.groups()) {
        check(group.material >= 0 && (group.material == 0 || group.material < obj.materialCount()));
        for (int triangle : group.triangles) check(triangle >= 0 && triangle < obj.triangleCount());
        grouped += static_cast<int>(group.triangles.size());
    }
    check(grouped == obj.triangleCount());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const size_t split = bytes.find('\0');
    const std::string model = bytes.substr(0, split);
    const std::string library = split == std::string::npos ? std::string() : bytes.substr(split + 1);
    ZE::fuzz::writeInput("model.mtl", reinterpret_cast<const uint8_t*>(library.data()), library.size());
    ZE::ZeObjLoader obj;
    if (!obj.objRead(ZE::fuzz::writeInput("model.obj", reinterpret_cast<const uint8_t*>(model.data()), model.size())))
        return 0;
    checkModel(obj);
    if (obj.ReadMTL(L"model.mtl")) checkModel(obj);
    return 0;
}
