// The bytes as a message pool file, loaded and looked up.
#include <string>

#include "Coeur/Log/zeStringPool.h"
#include "zeFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring path = ZE::fuzz::writeInput("pool.xml", data, size);
    ZE::zecStringPool pool;
    if (pool.load(path, false) != 0) return 0;
    pool.load(path, true);
    pool.getText("ERR_X");
    pool.getTextWide("ERR_X");
    return 0;
}
