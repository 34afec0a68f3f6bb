#include "Coeur/Image/zeImageCodecs.h"

#include <memory>
#include <mutex>
#include <optional>

#include "Coeur/Base/zeString.h"
#include "Coeur/Image/codecs/zeImageCodecsModule.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/Platform/zePlatformLibrary.h"
#include "Coeur/System/zeFolders.h"

namespace ZE {

namespace {

struct CodecsEntryPoints {
    decltype(&kelvraEncodeImage) encode;
    decltype(&kelvraFreeEncodedImage) release;
};

// The module, loaded on first use and kept until the process ends.
class CodecsModule {
public:
    static CodecsModule& get() {
        static CodecsModule module;
        return module;
    }

    void setFolder(const std::wstring& folder) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_folder = folder;
        m_entryPoints.reset();
    }

    std::optional<CodecsEntryPoints> entryPoints() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_entryPoints) m_entryPoints = load();
        return m_entryPoints;
    }

private:
    std::optional<CodecsEntryPoints> load() const {
        std::wstring folder = m_folder;
        if (folder.empty() && getProgramFolder(folder) != 0) {
            ZE_LOG_ERROR("image codecs not loaded: the program's folder is unknown");
            return std::nullopt;
        }
        ensureTrailingSeparator(folder);
        const std::string path = wideToUtf8(folder) + kImageCodecsModuleFile;
        zePlatform::zesLibraryError error;
        void* library = zePlatform::openLibraryFile(path, error);
        if (!library) {
            ZE_LOG_ERROR("image codecs not loaded from %s: %s", path.c_str(), error.text.c_str());
            return std::nullopt;
        }
        CodecsEntryPoints entryPoints{reinterpret_cast<decltype(&kelvraEncodeImage)>(
                                          zePlatform::findLibrarySymbol(library, kEncodeImageSymbol, error)),
                                      reinterpret_cast<decltype(&kelvraFreeEncodedImage)>(
                                          zePlatform::findLibrarySymbol(library, kFreeEncodedImageSymbol, error))};
        if (!entryPoints.encode || !entryPoints.release) {
            ZE_LOG_ERROR("image codecs not loaded from %s: %s", path.c_str(), error.text.c_str());
            zePlatform::closeLibrary(library, error);
            return std::nullopt;
        }
        return entryPoints;
    }

    std::mutex m_mutex;
    std::wstring m_folder;
    std::optional<CodecsEntryPoints> m_entryPoints;
};

}  // namespace

bool encodeWithImageCodecs(const cv::Mat& image, const std::string& extension, std::string& bytes) {
    if (image.empty() || image.depth() != CV_8U) return false;
    const std::optional<CodecsEntryPoints> codecs = CodecsModule::get().entryPoints();
    if (!codecs) return false;
    unsigned char* encoded = nullptr;
    size_t size = 0;
    char error[512];
    if (!codecs->encode(image.cols, image.rows, image.channels(), image.step, image.data, extension.c_str(), &encoded,
                        &size, error, sizeof error)) {
        if (error[0] != '\0') ZE_LOG_ERROR("image conversion failed: %s", error);
        return false;
    }
    const std::unique_ptr<unsigned char, decltype(codecs->release)> owned(encoded, codecs->release);
    bytes.assign(reinterpret_cast<const char*>(owned.get()), size);
    return true;
}

void setImageCodecsFolder(const std::wstring& folder) { CodecsModule::get().setFolder(folder); }

}  // namespace ZE
