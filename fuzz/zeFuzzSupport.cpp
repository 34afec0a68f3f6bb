/*
 * Gives a fuzz harness one private folder for its input files, a one-time set-up of the
 * configuration objects and silent assertions. writeInput gets its path from tempPath, whose first
 * call makes the folder. libFuzzer calls the initializer before the first input, so the quiet
 * handler is already in place.
 */
#include "zeFuzzSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "Coeur/Base/zeString.h"
#include "Coeur/Config/zeCameraBaseConfig.h"
#include "Coeur/Config/zeConfigManager.h"
#include "Coeur/Config/zePathManager.h"
#include "Coeur/Error/zeAssert.h"

namespace ZE {
namespace fuzz {
namespace {

class TempFolder {
public:
    TempFolder() {
        std::random_device random;
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        // create_directory returns false for a folder that already exists, so a number drawn twice
        // leads to another draw instead of a shared folder.
        do {
            m_path = base / ("kelvra-fuzz-" + std::to_string(random()));
        } while (!std::filesystem::create_directory(m_path));
    }
    ~TempFolder() {
        // With an error code remove_all reports failure without a filesystem exception, which must
        // not leave a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

bool quietHandler(const char*, const char*, int, const char*, bool*, bool* logFlag) {
    *logFlag = false;
    return false;
}

}  // namespace

std::wstring tempPath(const std::string& name) {
    static const TempFolder folder;
    return utf8ToWide((folder.path() / name).string());
}

std::wstring writeInput(const std::string& name, const uint8_t* data, size_t size) {
    const std::wstring path = tempPath(name);
    // The temporary stream closes at the end of this statement, so the bytes are flushed before
    // the path is returned.
    std::ofstream(wideToUtf8(path), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

void startCoreConfiguration() {
    static const bool started = [] {
        startCameraBaseBinder();
        createConfigManager();
        createPathManager();
        createCameraBaseConfig();
        createXMLParser();
        return true;
    }();
    (void)started;
}

}  // namespace fuzz
}  // namespace ZE

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ZE::setAssertionHandler(ZE::fuzz::quietHandler);
    return 0;
}
