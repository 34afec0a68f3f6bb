// The bytes as a zip archive, its entry "entry" read through the file layer.
#include <string>

#include "Coeur/System/zeFile.h"
#include "zeFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring archive = ZE::fuzz::writeInput("f.zip", data, size);
    std::string out;
    ZE::readFileToString(archive + L"/entry", out);
    ZE::readFileToString(archive + L"\\sub/entry", out);
    return 0;
}
