/*
 * Creates the process-wide configuration sections, registers them with the configuration manager
 * and fills them from text entries. Each constructor takes its binder from the shared legacy
 * table, so createLegacyBinders must run before a section is made. A binder serves the section it
 * was last bound to, so reading and printing bind it again first. Destructors clear the matching
 * global, after which its accessor gives null. DEBUG also lends its settings to the error
 * reporter.
 */
#include "Coeur/Configuration/zeLegacySections.h"

#include <memory>

#include "Coeur/Base/zeString.h"
#include "Coeur/Config/zeConfigManager.h"
#include "Coeur/Configuration/zeFileParser.h"
#include "Coeur/Configuration/zeLegacyStringTools.h"
#include "Coeur/Error/zeErrorReporter.h"

namespace ZE {

namespace {

zecFontConfig* g_font = nullptr;
zecSystemConfig* g_system = nullptr;
zecDebugConfig* g_debug = nullptr;
zecProcessConfig* g_process = nullptr;
zecNetworkConfig* g_network = nullptr;
zecRenderConfig* g_render = nullptr;

// Clears the global only when it names this very section, so destroying a refused or replaced
// section leaves the current one in place.
template <class Section>
void forget(Section*& global, Section* section) {
    if (global == section) global = nullptr;
}

template <class Section>
bool createSection(Section*& global) {
    zecConfigManager* manager = configManager();
    if (manager == nullptr) return false;
    auto section = std::make_unique<Section>();
    // On refusal the unique_ptr deletes the section while the global keeps its earlier value; the
    // global is set only after acceptance.
    if (!manager->addSection(section.get())) return false;
    global = section.release();
    return true;
}

}  // namespace

void readLegacyEntries(zecConfigSection& section, zecFileParser& reader, const char* source, bool withDefaultIndex) {
    zecConfigBinder* binder = section.binder();
    if (binder == nullptr) return;
    // The binder may still point at another section's fields, so it is bound here before any value
    // is set.
    binder->bind(section);
    const std::string path = wideToUtf8(reader.path());
    std::string name, value, error;
    int32_t index = 0;
    for (;;) {
        const int result = reader.nextEntry(name, value, index, error);
        if (result == ZE_PARSER_ENTRY) {
            // With withDefaultIndex, an entry without '(' gets -1 and one with (2) gets 2; without
            // the flag the reader's index is passed as it is.
            const int32_t used = withDefaultIndex && !reader.hasIndex() ? -1 : index;
            if (!binder->setValueFromText(name, value, used))
                reportError(ZE_LEGACY_WARNING_3, reader.lineNumber(), source, "unknown value %s:%s (line %d)",
                            name.c_str(), value.c_str(), reader.lineNumber());
        } else if (result == ZE_PARSER_ERROR) {
            // A malformed line is only reported; the loop goes on, so valid entries after it still
            // take effect.
            reportError(ZE_LEGACY_WARNING_3, reader.lineNumber(), source, "** Error while parsing file %s; line %d : %s",
                        path.c_str(), reader.lineNumber(), error.c_str());
        } else {
            return;
        }
    }
}

zecFontConfig::zecFontConfig() : zecConfigSection("FONT", nullptr) {
    // Null while the binder table does not exist; readLegacyEntries then returns without reading
    // anything.
    m_binder = getLegacyBinder(ZE_LB_FONT);
    applyDefaults();
}

zecFontConfig::~zecFontConfig() { forget(g_font, this); }

bool zecFontConfig::readEntries(zecFileParser& reader) {
    m_loaded = true;
    readLegacyEntries(*this, reader, ".\\Config\\zeConfigSystem", true);
    return true;
}

zecSystemConfig::zecSystemConfig() : zecConfigSection("SYSTEM", nullptr) {
    m_binder = getLegacyBinder(ZE_LB_SYSTEM);
    applyDefaults();
}

zecSystemConfig::~zecSystemConfig() { forget(g_system, this); }

zecDebugConfig::zecDebugConfig() : zecConfigSection("DEBUG", nullptr) {
    m_binder = getLegacyBinder(ZE_LB_DEBUG);
    applyDefaults();
}

zecDebugConfig::~zecDebugConfig() {
    if (g_debug == this) {
        // The reporter's settings live inside this object, so they are withdrawn before its memory
        // goes.
        setErrorReporterSettings(nullptr);
        g_debug = nullptr;
    }
}

void zecDebugConfig::onLoaded() {
    zecConfigSection::onLoaded();
    zecConfigManager* manager = configManager();
    auto* rendering = manager ? dynamic_cast<zecRenderConfig*>(manager->findSection("RENDERING")) : nullptr;
    // Either section can switch the log window on: false here and true in RENDERING gives true.
    // Without a RENDERING section the value stays as loaded.
    if (rendering) m_values.reporter.logWindow = m_values.reporter.logWindow || rendering->values().logWindow;
}

zecProcessConfig::zecProcessConfig() : zecConfigSection("PROCESS", nullptr) {
    m_binder = getLegacyBinder(ZE_LB_PROCESS);
    applyDefaults();
}

zecProcessConfig::~zecProcessConfig() { forget(g_process, this); }

zecNetworkConfig::zecNetworkConfig() : zecConfigSection("NETWORK", nullptr) {
    m_binder = getLegacyBinder(ZE_LB_NETWORK);
    applyDefaults();
}

zecNetworkConfig::~zecNetworkConfig() { forget(g_network, this); }

zecRenderConfig::zecRenderConfig() : zecConfigSection("RENDERING", nullptr) {
    m_binder = getLegacyBinder(ZE_LB_RENDER);
    applyDefaults();
}

zecRenderConfig::~zecRenderConfig() { forget(g_render, this); }

bool zecRenderConfig::print(zeConfigPrintCallback callback, void* user) {
    if (!zecConfigSection::print(callback, user)) return false;
    if (m_binder == nullptr) return true;
    m_binder->bind(*this);
    return m_binder->printValues(callback, user);
}

bool createFontConfig() { return createSection(g_font); }
bool createSystemConfig() { return createSection(g_system); }

bool createDebugConfig() {
    // createSection would return false here too; the separate test exists to raise the fatal
    // report.
    if (configManager() == nullptr) {
        reportError(ZE_LEGACY_FATAL, __LINE__, __FILE__, "Assertion Failed line %d in file %s - Application must Exit",
                    __LINE__, __FILE__);
        return false;
    }
    if (!createSection(g_debug)) return false;
    setErrorReporterSettings(&g_debug->values().reporter);
    return true;
}

bool createProcessConfig() { return createSection(g_process); }
bool createNetworkConfig() { return createSection(g_network); }
bool createRenderConfig() { return createSection(g_render); }

zecFontConfig* fontConfig() { return g_font; }
zecSystemConfig* systemConfig() { return g_system; }
zecDebugConfig* debugConfig() { return g_debug; }
zecProcessConfig* processConfig() { return g_process; }
zecNetworkConfig* networkConfig() { return g_network; }
zecRenderConfig* renderConfig() { return g_render; }

}  // namespace ZE
