// The bytes as an LZMA string form, decoded.
#include <string>
#include <string_view>

#include "Coeur/Package/zeLzmaString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string plain;
    ZE::decompressStringLZMA(std::string_view(reinterpret_cast<const char*>(data), size), plain);
    return 0;
}
