// The bytes as a BMP file, decoded from memory and as a file.
#include <string>
#include <string_view>

#include "Coeur/Image/zeBitmap.h"
#include "zeFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZE::zesBitmap* bitmap = ZE::decodeBmp(std::string_view(reinterpret_cast<const char*>(data), size));
    ZE::releaseBitmap(&bitmap);
    bitmap = ZE::readBmpFile(ZE::fuzz::writeInput("f.bmp", data, size));
    ZE::releaseBitmap(&bitmap);
    return 0;
}
