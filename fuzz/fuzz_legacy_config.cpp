// The bytes as a legacy key file: read by the animation loaders (defines,
// position, orientation, filters, parameters, render states), and by the
// legacy sections (FONT, SYSTEM, DEBUG, PROCESS, NETWORK, RENDERING) through
// the line reader.
#include <string>

#include "Coeur/Config/zeConfigManager.h"
#include "Coeur/Config/zeXMLParser.h"
#include "Coeur/Configuration/zeDefines.h"
#include "Coeur/Configuration/zeFileParser.h"
#include "Coeur/Configuration/zeGenericAnimLoader.h"
#include "Coeur/Configuration/zeLegacyBinders.h"
#include "Coeur/Configuration/zeLegacySections.h"
#include "Coeur/Error/zeErrorReporter.h"
#include "zeFuzzSupport.h"

namespace {

void quiet(const char*) {}

// The process-wide objects the legacy readers use, made once.
struct Configuration {
    Configuration() {
        ZE::setErrorTextHook(&quiet);
        ZE::createConfigManager();
        ZE::createXMLParser();
        ZE::createLegacyBinders();
        ZE::createLoaderManager();
        ZE::createFontConfig();
        ZE::createSystemConfig();
        ZE::createDebugConfig();
        ZE::createProcessConfig();
        ZE::createNetworkConfig();
        ZE::createRenderConfig();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Configuration configuration;
    ZE::freeDefines();
    const std::wstring path = ZE::fuzz::writeInput("keys.txt", data, size);
    ZE::zesAnimKeys keys;
    ZE::loaderManager()->loadFileCounting(path, &keys);

    ZE::zecFileParser reader(path);
    if (!reader.open(L"rt")) return 0;
    if (reader.seekSection("FONT")) ZE::fontConfig()->readEntries(reader);
    for (ZE::zecConfigSection* section : {static_cast<ZE::zecConfigSection*>(ZE::systemConfig()),
                                          static_cast<ZE::zecConfigSection*>(ZE::debugConfig()),
                                          static_cast<ZE::zecConfigSection*>(ZE::processConfig()),
                                          static_cast<ZE::zecConfigSection*>(ZE::networkConfig()),
                                          static_cast<ZE::zecConfigSection*>(ZE::renderConfig())}) {
        if (reader.seekSection(section->name())) ZE::readLegacyEntries(*section, reader, "fuzz", true);
    }
    return 0;
}
