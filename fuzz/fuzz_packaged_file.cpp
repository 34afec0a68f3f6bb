// The bytes as a file read through the packed-file envelope.
#include <string>

#include "Coeur/Package/zePackage.h"
#include "zeFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring path = ZE::fuzz::writeInput("f.dat", data, size);
    std::string out;
    ZE::readPackagedFile(path, out, ZE::ZE_PKG_FILE_DAT);
    ZE::isPackedFile(path);
    return 0;
}
