// The bytes after the first as the file of a VIDEOCAP, VIDEOSEND or VIDEOMODE
// section (the first byte chooses), loaded through the section's own reader;
// what loads is normalised, copied, compared, printed and saved in both forms.
#include <string>

#include "Coeur/Config/zeConfigManager.h"
#include "Coeur/Config/zeXMLParser.h"
#include "Coeur/Video/zeVideoCaptureConfig.h"
#include "Coeur/Video/zeVideoManager.h"
#include "Coeur/Video/zeVideoSenderConfig.h"
#include "zeFuzzSupport.h"

namespace {

void ignore(void*, const char*, ...) {}

struct Binders {
    Binders() {
        ZE::createConfigManager();
        ZE::createXMLParser();
        ZE::startVideoConfigBinders();
    }
};

void capture(const std::wstring& path) {
    ZE::zecVideoCaptureConfig config;
    if (!config.loadFromFile(path)) return;
    config.print(ignore, nullptr);
    config.saveToFile(ZE::fuzz::tempPath("capture.txt"));
    config.zecConfigSection::saveToFile(ZE::fuzz::tempPath("capture.xml"));
    ZE::zecVideoCaptureConfig copy(config);
    ZE::normalizeVideoCaptureConfig(copy);
    copy.equals(config);
}

void sender(const std::wstring& path) {
    ZE::zecVideoSenderConfig config;
    if (!config.loadFromFile(path)) return;
    config.saveToFile(ZE::fuzz::tempPath("sender.txt"));
    config.zecConfigSection::saveToFile(ZE::fuzz::tempPath("sender.xml"));
    ZE::zecVideoSenderConfig copy;
    copy.copyFrom(config);
    copy.equals(config);
}

void mode(const std::wstring& path) {
    ZE::zecVideoModeConfig config;
    if (config.loadFromFile(path)) config.zecConfigSection::saveToFile(ZE::fuzz::tempPath("mode.xml"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Binders binders;
    if (size == 0) return 0;
    const std::wstring path = ZE::fuzz::writeInput("section.xml", data + 1, size - 1);
    switch (data[0] % 3) {
        case 0: capture(path); break;
        case 1: sender(path); break;
        default: mode(path); break;
    }
    return 0;
}
