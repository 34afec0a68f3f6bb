/*
 * Loads the video codecs module on first demand and hands out its interface from one process-wide
 * holder. The pointer is cached under a mutex, so callers on several threads share one load. The
 * module gets a small host table through which it reports errors to the program's log.
 */
#include "Coeur/Platform/zePlatformVideoCodecs.h"

#include <mutex>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Platform/zePlatformLibrary.h"

namespace ZE {
namespace zePlatform {

namespace {

void logModuleError(const char* text) { ZE_LOG_ERROR("%s", text); }

const zesVideoCodecsHost kHost = {logModuleError};

class zecVideoCodecsModule {
public:
    static zecVideoCodecsModule& get() {
        static zecVideoCodecsModule module;
        return module;
    }

    void setFolder(const std::string& folder) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_folder = folder;
        // Only the cached pointer is dropped, so the next codecs() call loads from the new folder.
        m_codecs = nullptr;
    }

    const zeiVideoCodecs* codecs() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_codecs == nullptr) m_codecs = load();
        return m_codecs;
    }

private:
    // Runs with m_mutex held by codecs(). A null result is not remembered as a failure.
    const zeiVideoCodecs* load() const {
        zesProgramModule module;
        if (!openProgramModule(m_folder, kVideoCodecsModuleFile, {kVideoCodecsSymbol}, module)) {
            if (module.path.empty()) {
                ZE_LOG_ERROR("video codecs not loaded: the program's folder is unknown");
            } else {
                ZE_LOG_ERROR("video codecs not loaded from %s: %s", module.path.c_str(), module.error.text.c_str());
            }
            return nullptr;
        }
        // kHost has static storage, so its address stays valid however long the module keeps it.
        return reinterpret_cast<decltype(&kelvraVideoCodecs)>(module.symbols[0])(&kHost);
    }

    std::mutex m_mutex;
    std::string m_folder;
    const zeiVideoCodecs* m_codecs = nullptr;
};

}  // namespace

const zeiVideoCodecs* videoCodecs() { return zecVideoCodecsModule::get().codecs(); }

void setVideoCodecsFolder(const std::string& folder) { zecVideoCodecsModule::get().setFolder(folder); }

}  // namespace zePlatform
}  // namespace ZE
