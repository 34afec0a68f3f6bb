// The bytes (UTF-8) as a path split into archive and entry; the parts must
// rebuild a part of the path.
#include <cstdlib>
#include <string>

#include "Coeur/Base/zeString.h"
#include "Coeur/System/zeFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring path = ZE::utf8ToWide(std::string(reinterpret_cast<const char*>(data), size));
    bool isApk = false;
    std::wstring archive, entry;
    if (ZE::splitArchivePath(path, &isApk, &archive, &entry)) {
        // The archive is a leading part of the path, the entry a trailing one.
        if (archive.size() + entry.size() > path.size()) std::abort();
    }
    ZE::splitArchivePath(path, nullptr, nullptr, nullptr);
    return 0;
}
