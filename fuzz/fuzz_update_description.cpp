// The bytes as an update description (".update.xml"); every key it yields must stay below its folder.
#include <cstdlib>
#include <string>
#include <vector>

#include "Coeur/Update/zeUpdateManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<ZE::zesUpdateLink> links;
    ZE::zeUpdateDescription description;
    int type = 0;
    ZE::zesPackageVersion version;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (ZE::readUpdateXMLString(links, text, description, type, version) == 0) {
        for (const auto& entry : description) {
            if (!ZE::isSafeUpdateKey(entry.first)) std::abort();
        }
    }
    return 0;
}
