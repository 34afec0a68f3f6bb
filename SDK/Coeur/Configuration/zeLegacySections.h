#pragma once
// The legacy configuration sections FONT, SYSTEM, DEBUG, PROCESS, NETWORK and
// RENDERING, each with its binder from the legacy binder table, and the entry
// loop that reads a section's keys from a file of the line-oriented format.

#include "Coeur/Config/zeConfigSection.h"
#include "Coeur/Configuration/zeLegacyBinders.h"

namespace ZE {

class zecFileParser;

// Sets every entry up to the next section header through the section's bound
// binder; refusals and malformed lines are reported as warnings from source.
// withDefaultIndex: an entry whose line holds no '(' is set with the index -1.
void readLegacyEntries(zecConfigSection& section, zecFileParser& reader, const char* source, bool withDefaultIndex);

class zecFontConfig : public zecConfigSection, public zecLegacyValues<zesFontValues> {
public:
    zecFontConfig();
    ~zecFontConfig() override;
    bool readEntries(zecFileParser& reader);
};

class zecSystemConfig : public zecConfigSection, public zecLegacyValues<zesSystemValues> {
public:
    zecSystemConfig();
    ~zecSystemConfig() override;
};

// Its reporter settings are the error reporter's while it is the process-wide DEBUG section.
class zecDebugConfig : public zecConfigSection, public zecLegacyValues<zesDebugValues> {
public:
    zecDebugConfig();
    ~zecDebugConfig() override;
    // Or-s RENDERING's LOG_WINDOW into its own.
    void onLoaded() override;
};

class zecProcessConfig : public zecConfigSection, public zecLegacyValues<zesProcessValues> {
public:
    zecProcessConfig();
    ~zecProcessConfig() override;
};

class zecNetworkConfig : public zecConfigSection, public zecLegacyValues<zesNetworkValues> {
public:
    zecNetworkConfig();
    ~zecNetworkConfig() override;
};

class zecRenderConfig : public zecConfigSection, public zecLegacyValues<zesRenderValues> {
public:
    zecRenderConfig();
    ~zecRenderConfig() override;
    // The header, then the values that differ from their defaults.
    bool print(zeConfigPrintCallback callback, void* user) override;
};

// Each creates its section, keeps it as the process-wide one and registers it in
// the configuration manager; false (nothing kept) without a manager or when refused.
bool createFontConfig();
bool createSystemConfig();
// Without a configuration manager it raises the fatal "Assertion Failed" report.
bool createDebugConfig();
bool createProcessConfig();
bool createNetworkConfig();
bool createRenderConfig();

// The process-wide sections, null when not created or destroyed.
zecFontConfig* fontConfig();
zecSystemConfig* systemConfig();
zecDebugConfig* debugConfig();
zecProcessConfig* processConfig();
zecNetworkConfig* networkConfig();
zecRenderConfig* renderConfig();

}  // namespace ZE
