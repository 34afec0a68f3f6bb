#pragma once
// Loaders of animation keys (positions, orientations, filters, parameters,
// file lists, render states) from files in the line-oriented configuration
// format, and the manager that dispatches a file's sections to them.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Coeur/Config/zeConfigManager.h"
#include "Coeur/Config/zeConfigSection.h"
#include "Coeur/Configuration/zeLegacyBinders.h"

namespace ZE {

class zecFileParser;

// What the loaders export.
struct zesAnimKeys {
    bool hasPosition = false;
    double position[3] = {};
    bool hasOrientation = false;
    float pitch = 0, yaw = 0, roll = 0;  // radians
    bool hasPostOrientation = false;
    float zAxis[3] = {}, yAxis[3] = {};
    std::vector<std::pair<int32_t, float>> parameters;  // (index, value) of each parameter read
    zesLegacyFilter positionFilter, orientationFilter;
    zesLegacyFilter filters[ZE_LEGACY_FILTER_COUNT];
    bool hasRenderStates = false;
    zesRenderStates renderStates;
};

class zecGenericAnimLoader : public zecConfigSection {
public:
    zecGenericAnimLoader(const char* name, int32_t binderIndex);
    ~zecGenericAnimLoader() override;

    virtual bool readEntries(zecFileParser& reader);
    // Reset, read, onLoaded, then exportTo a target when given.
    virtual bool loadFromReader(zecFileParser& reader, zesAnimKeys* target);
    virtual void exportTo(zesAnimKeys& target);
    // The base loader prints nothing.
    bool print(zeConfigPrintCallback callback, void* user) override;

protected:
    // The header, then the values that differ from their defaults.
    bool printListing(zeConfigPrintCallback callback, void* user);
};

#define ZE_LISTING_LOADER(Name, Values)                                                   \
    class Name : public zecGenericAnimLoader, public zecLegacyValues<Values> {            \
    public:                                                                               \
        Name();                                                                           \
        void exportTo(zesAnimKeys& target) override;                                      \
        bool print(zeConfigPrintCallback callback, void* user) override {                 \
            return printListing(callback, user);                                          \
        }                                                                                 \
    }

ZE_LISTING_LOADER(zecPositionLoader, zesLegacyPosition);
ZE_LISTING_LOADER(zecPostOrientationLoader, zesLegacyPostOrientation);
ZE_LISTING_LOADER(zecFilterPosLoader, zesLegacyFilter);
ZE_LISTING_LOADER(zecFilterOrientLoader, zesLegacyFilter);
ZE_LISTING_LOADER(zecFilterParamLoader, zesLegacyFilterParams);
ZE_LISTING_LOADER(zecRenderStateLoader, zesRenderStates);

#undef ZE_LISTING_LOADER

// Pitch, yaw and roll: degrees in files, radians in memory once loaded.
class zecOrientationLoader : public zecGenericAnimLoader, public zecLegacyValues<zesLegacyOrientation> {
public:
    zecOrientationLoader();
    void exportTo(zesAnimKeys& target) override;
    bool print(zeConfigPrintCallback callback, void* user) override { return printListing(callback, user); }
    void reset() override;
    void onLoaded() override;
    void onBeforeSave() override;
    void onAfterSave() override;

private:
    void scale(float factor);
    bool m_inRadians = false;
};

class zecMParamLoader : public zecGenericAnimLoader, public zecLegacyValues<zesLegacyParams> {
public:
    zecMParamLoader();
    void exportTo(zesAnimKeys& target) override;
};

class zecFilesLoader : public zecGenericAnimLoader, public zecLegacyValues<zesLegacyFiles> {
public:
    zecFilesLoader();
};

class zecGenericLoaderManager : public zecConfigManager {
public:
    // Registers the nine loaders.
    zecGenericLoaderManager();
    ~zecGenericLoaderManager() override;

    bool loadFile(const std::wstring& path, zesAnimKeys* target);
    // 0 on failure, 1 when no section had a loader, else one more than the sections read.
    int32_t loadFileCounting(const std::wstring& path, zesAnimKeys* target);
    bool loadSection(zecFileParser& reader, const std::string& sectionName, zesAnimKeys* target);
    // By name, then alias; null when none.
    zecGenericAnimLoader* findLoader(const std::string& name) const;

private:
    void notifyLoaded();
    std::vector<zecGenericAnimLoader*> m_loaders;  // owned as the manager's sections
};

void createLoaderManager();
void destroyLoaderManager();
zecGenericLoaderManager* loaderManager();

}  // namespace ZE
