// The bytes as a mesh file; a mesh read must survive its own save and read.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Coeur/Base/zeString.h"
#include "Coeur/Geometry/zeMesh3D.h"
#include "zeFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = ZE::wideToUtf8(ZE::fuzz::writeInput("f.mesh", data, size));
    ZE::zecMesh3D mesh;
    FILE* file = std::fopen(path.c_str(), "rb");
    // A file that did not open counts as a refused mesh, and the handle is closed before either
    // outcome is acted on.
    const bool read = file && mesh.read(file);
    if (file) std::fclose(file);
    if (!read) return 0;

    const std::string copyPath = ZE::wideToUtf8(ZE::fuzz::tempPath("copy.mesh"));
    file = std::fopen(copyPath.c_str(), "wb");
    mesh.save(file);
    std::fclose(file);
    // A fresh object, so the comparison sees only what came back from the saved copy.
    ZE::zecMesh3D again;
    file = std::fopen(copyPath.c_str(), "rb");
    const bool readAgain = again.read(file);
    std::fclose(file);
    // Aborting makes the fuzzer record the input as a crash; refused input returned normally
    // earlier.
    if (!readAgain || !(again == mesh)) std::abort();

    ZE::zesBoundingBox box;
    // These follow the comparison, so nothing they change in the mesh can affect it.
    mesh.getBoundingBox(&box);
    mesh.computeFaceNormals();
    return 0;
}
