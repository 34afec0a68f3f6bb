// The bytes as a JPEG file, decoded from memory.
#include "Coeur/Image/zeJpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZE::zesBitmap* bitmap = ZE::decodeJpeg(data, size);
    ZE::releaseBitmap(&bitmap);
    return 0;
}
