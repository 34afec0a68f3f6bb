// The bytes as an image or a mesh file, checked before Ogre would decode them.
// The first byte picks the kind. A file the check lets through must at least
// hold what it declares, so the check itself must never read past the bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "src/moxResourceCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const MOX::moxeResourceKind kind = (data[0] & 1) != 0 ? MOX::MOX_RESOURCE_MESH : MOX::MOX_RESOURCE_IMAGE;
    // A copy of exactly the file's size, so that a read past its end is seen.
    std::vector<unsigned char> bytes(data + 1, data + size);
    MOX::resourceFault(kind, bytes.data(), bytes.size());
    return 0;
}
