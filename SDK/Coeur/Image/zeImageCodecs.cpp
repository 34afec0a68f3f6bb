/*
 * Encodes images through a module loaded at run time. encodeWithImageCodecs gets two function
 * pointers from the single CodecsModule, calls the encoder, and copies the result into the
 * caller's string. A mutex guards the folder and the stored pointers, but encoding itself runs
 * outside it, on a copy of the pointers.
 */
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

// The two belong together: a buffer made by encode has to go back to release of the same module.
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
        // Forces a new load on the next request. An encode already under way holds its own copy of
        // the pointers and is not disturbed.
        m_entryPoints.reset();
    }

    std::optional<CodecsEntryPoints> entryPoints() {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A failed load stores nothing, so the next request tries again and logs again.
        if (!m_entryPoints) m_entryPoints = load();
        return m_entryPoints;
    }

private:
    std::optional<CodecsEntryPoints> load() const {
        std::wstring folder = m_folder;
        ensureTrailingSeparator(folder);
        zePlatform::zesProgramModule module;
        if (!zePlatform::openProgramModule(wideToUtf8(folder), kImageCodecsModuleFile,
                                           {kEncodeImageSymbol, kFreeEncodedImageSymbol}, module)) {
            if (module.path.empty()) {
                ZE_LOG_ERROR("image codecs not loaded: the program's folder is unknown");
            } else {
                ZE_LOG_ERROR("image codecs not loaded from %s: %s", module.path.c_str(), module.error.text.c_str());
            }
            return std::nullopt;
        }
        // The symbols are taken in the order of the name list passed above: encode first, then
        // release.
        return CodecsEntryPoints{reinterpret_cast<decltype(&kelvraEncodeImage)>(module.symbols[0]),
                                 reinterpret_cast<decltype(&kelvraFreeEncodedImage)>(module.symbols[1])};
    }

    std::mutex m_mutex;
    std::wstring m_folder;
    std::optional<CodecsEntryPoints> m_entryPoints;
};

}  // namespace

bool encodeWithImageCodecs(const cv::Mat& image, const std::string& extension, std::string& bytes) {
    // Checked before the module is asked for, so a refused image does not cause a load.
    if (image.empty() || image.depth() != CV_8U) return false;
    const std::optional<CodecsEntryPoints> codecs = CodecsModule::get().entryPoints();
    if (!codecs) return false;
    unsigned char* encoded = nullptr;
    size_t size = 0;
    char error[512];
    // The step is passed along because rows may be padded or belong to a region of a wider image.
    if (!codecs->encode(image.cols, image.rows, image.channels(), image.step, image.data, extension.c_str(), &encoded,
                        &size, error, sizeof error)) {
        if (error[0] != '\0') ZE_LOG_ERROR("image conversion failed: %s", error);
        return false;
    }
    // Hands the buffer back to the module even if the assignment below throws.
    const std::unique_ptr<unsigned char, decltype(codecs->release)> owned(encoded, codecs->release);
    bytes.assign(reinterpret_cast<const char*>(owned.get()), size);
    return true;
}

void setImageCodecsFolder(const std::wstring& folder) { CodecsModule::get().setFolder(folder); }

}  // namespace ZE
