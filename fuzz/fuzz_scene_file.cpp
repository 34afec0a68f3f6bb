// The bytes as a scene file and the files it imports: the parts between zero
// bytes are written as main.xml, a.xml, b.xml, ... in the harness's folder, so
// that imports of those names resolve there (inputs naming a parent folder are
// skipped). The scene is read, its imports resolved, written and read again.
#include <cstring>
#include <string>

#include "Scenette/zeScenetteFile.h"
#include "zeFuzzSupport.h"

namespace {

constexpr size_t kMaxFiles = 6;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.find("..") != std::string::npos) return 0;
    std::wstring main;
    size_t start = 0;
    for (size_t file = 0; file < kMaxFiles; ++file) {
        size_t end = bytes.find('\0', start);
        if (end == std::string::npos || file + 1 == kMaxFiles) end = bytes.size();
        const std::string name = file == 0 ? "main.xml" : std::string(1, static_cast<char>('a' + file - 1)) + ".xml";
        const std::wstring path = ZE::fuzz::writeInput(name, data + start, end - start);
        if (file == 0) main = path;
        start = end < bytes.size() ? end + 1 : bytes.size();
    }
    try {
        ZE::zecScenette scene;
        ZE::readScene(main, scene, true, "", ZE::zecScenette::Pose());
        scene.resolveImports();
        const std::wstring written = ZE::fuzz::tempPath("written.xml");
        ZE::writeScene(written, scene, "0.2", static_cast<unsigned int>(size) & 15u);
        ZE::zecScenette reread;
        ZE::readScene(written, reread, true, "", ZE::zecScenette::Pose());
    } catch (const ZE::zecScenette::Exception&) {
    }
    return 0;
}
