/*
 * Reads animation keys from configuration files and gathers them in a zesAnimKeys. The manager
 * takes each section header from the parser, finds the loader by name or alias and lets it reset,
 * read its entries, finish its values and export them. Each loader takes its binder from the
 * shared legacy table when it is constructed, so createLegacyBinders has to run before
 * createLoaderManager, and the binders must stay alive as long as the loaders use them. Loaders
 * keep their values after an export, which is what the listing prints.
 */
#include "Coeur/Configuration/zeGenericAnimLoader.h"

#include <algorithm>
#include <memory>

#include "Coeur/Configuration/zeFileParser.h"
#include "Coeur/Configuration/zeLegacySections.h"

namespace ZE {

namespace {

// Pi divided by 180: 90 degrees become about 1.5708.
constexpr float kDegreesToRadians = 0.017453292f;

std::unique_ptr<zecGenericLoaderManager>& managerSlot() {
    static std::unique_ptr<zecGenericLoaderManager> manager;
    return manager;
}

}  // namespace

// Defaults are not applied here, because the values are a second base of the derived loaders,
// constructed after this one. Each derived constructor calls applyDefaults itself.
zecGenericAnimLoader::zecGenericAnimLoader(const char* name, int32_t binderIndex) : zecConfigSection(name, nullptr) {
    m_binder = getLegacyBinder(binderIndex);
}

zecGenericAnimLoader::~zecGenericAnimLoader() = default;

// Returns true in every case, so loadFromReader can fail only through an override.
bool zecGenericAnimLoader::readEntries(zecFileParser& reader) {
    m_loaded = true;
    readLegacyEntries(*this, reader, ".\\Config\\zeGenericAnimLoader", false);
    return true;
}

bool zecGenericAnimLoader::loadFromReader(zecFileParser& reader, zesAnimKeys* target) {
    // The order matters: the reset keeps values of an earlier section from surviving where this
    // one has no entry, and onLoaded runs before the export so that angles leave in radians.
    reset();
    if (!readEntries(reader)) return false;
    onLoaded();
    if (target) exportTo(*target);
    return true;
}

// Does nothing for a loader without exportable keys; zecFilesLoader keeps this version, so its
// list stays in the loader.
void zecGenericAnimLoader::exportTo(zesAnimKeys&) {}

bool zecGenericAnimLoader::print(zeConfigPrintCallback, void*) { return true; }

bool zecGenericAnimLoader::printListing(zeConfigPrintCallback callback, void* user) {
    if (!zecConfigSection::print(callback, user)) return false;
    if (m_binder == nullptr) return true;
    // The binder is shared through the table and may point at another section, so it is bound to
    // this one again before its values are printed.
    m_binder->bind(*this);
    return m_binder->printValues(callback, user);
}

zecPositionLoader::zecPositionLoader() : zecGenericAnimLoader("POSITION", ZE_LB_POSITION) { applyDefaults(); }

void zecPositionLoader::exportTo(zesAnimKeys& target) {
    std::copy(m_values.position, m_values.position + 3, target.position);
    // Set even when the section held no entry, in which case the defaults are exported.
    target.hasPosition = true;
}

zecOrientationLoader::zecOrientationLoader() : zecGenericAnimLoader("ORIENTATION", ZE_LB_ORIENTATION) {
    applyDefaults();
}

void zecOrientationLoader::exportTo(zesAnimKeys& target) {
    target.pitch = m_values.pitch;
    target.yaw = m_values.yaw;
    target.roll = m_values.roll;
    target.hasOrientation = true;
}

void zecOrientationLoader::scale(float factor) {
    m_values.pitch *= factor;
    m_values.yaw *= factor;
    m_values.roll *= factor;
}

void zecOrientationLoader::reset() {
    zecGenericAnimLoader::reset();
    // Values read after a reset are degrees again; with the flag still set, onLoaded would leave
    // them unconverted.
    m_inRadians = false;
}

// The manager calls onLoaded of every loader after each load: the angles are converted once.
void zecOrientationLoader::onLoaded() {
    zecGenericAnimLoader::onLoaded();
    // One load gets here twice, from loadFromReader and then from notifyLoaded. Without the flag
    // 90 degrees would become 1.5708 and then 0.0274.
    if (m_inRadians) return;
    scale(kDegreesToRadians);
    m_inRadians = true;
}

// Files hold degrees, so the values are turned back for the time of the save. The flag stays set,
// which tells onAfterSave to restore radians; the two calls must come as a pair.
void zecOrientationLoader::onBeforeSave() {
    zecGenericAnimLoader::onBeforeSave();
    if (m_inRadians) scale(1.0f / kDegreesToRadians);
}

void zecOrientationLoader::onAfterSave() {
    zecGenericAnimLoader::onAfterSave();
    if (m_inRadians) scale(kDegreesToRadians);
}

zecPostOrientationLoader::zecPostOrientationLoader()
    : zecGenericAnimLoader("POST_ORIENTATION", ZE_LB_POST_ORIENTATION) {
    applyDefaults();
}

void zecPostOrientationLoader::exportTo(zesAnimKeys& target) {
    std::copy(m_values.zAxis, m_values.zAxis + 3, target.zAxis);
    std::copy(m_values.yAxis, m_values.yAxis + 3, target.yAxis);
    target.hasPostOrientation = true;
}

zecMParamLoader::zecMParamLoader() : zecGenericAnimLoader("MPARAM", ZE_LB_MPARAM) { applyDefaults(); }

// Only parameters that were read are exported, as pairs of index and value. They are appended, so
// a target used for several loads keeps the earlier pairs.
void zecMParamLoader::exportTo(zesAnimKeys& target) {
    for (int32_t i = 0; i < ZE_LEGACY_PARAM_COUNT; ++i)
        if (m_values.read[i]) target.parameters.emplace_back(i, m_values.values[i]);
}

zecFilesLoader::zecFilesLoader() : zecGenericAnimLoader("FILES", ZE_LB_FILES) { applyDefaults(); }

zecFilterPosLoader::zecFilterPosLoader() : zecGenericAnimLoader("FILTER_POS", ZE_LB_FILTER_POS) { applyDefaults(); }

// The whole filter is copied with its read flag, so the receiver can tell given values from
// defaults.
void zecFilterPosLoader::exportTo(zesAnimKeys& target) { target.positionFilter = m_values; }

zecFilterOrientLoader::zecFilterOrientLoader() : zecGenericAnimLoader("FILTER_ORIENT", ZE_LB_FILTER_ORIENT) {
    applyDefaults();
}

void zecFilterOrientLoader::exportTo(zesAnimKeys& target) { target.orientationFilter = m_values; }

zecFilterParamLoader::zecFilterParamLoader() : zecGenericAnimLoader("FILTER_PARAM", ZE_LB_FILTER_PARAM) {
    applyDefaults();
}

void zecFilterParamLoader::exportTo(zesAnimKeys& target) {
    // Every filter is exported, whether or not the section named it.
    for (int32_t i = 0; i < ZE_LEGACY_FILTER_COUNT; ++i) target.filters[i] = m_values.filter(i);
}

zecRenderStateLoader::zecRenderStateLoader() : zecGenericAnimLoader("RENDERING", ZE_LB_RENDER_STATES) {
    applyDefaults();
}

void zecRenderStateLoader::exportTo(zesAnimKeys& target) {
    target.renderStates = m_values;
    target.hasRenderStates = true;
}

zecGenericLoaderManager::zecGenericLoaderManager() {
    std::unique_ptr<zecGenericAnimLoader> loaders[] = {
        std::make_unique<zecPositionLoader>(),      std::make_unique<zecOrientationLoader>(),
        std::make_unique<zecPostOrientationLoader>(), std::make_unique<zecMParamLoader>(),
        std::make_unique<zecFilesLoader>(),         std::make_unique<zecFilterPosLoader>(),
        std::make_unique<zecFilterOrientLoader>(),  std::make_unique<zecFilterParamLoader>(),
        std::make_unique<zecRenderStateLoader>(),
    };
    // A loader is released only after addSection has accepted it, since the manager then owns it
    // as a section. A refused one is destroyed with the array.
    for (auto& loader : loaders) {
        if (!addSection(loader.get())) continue;
        m_loaders.push_back(loader.release());
    }
}

zecGenericLoaderManager::~zecGenericLoaderManager() = default;

// Two passes, so that an exact name wins over an alias of a loader registered earlier. The
// comparison of names depends on case.
zecGenericAnimLoader* zecGenericLoaderManager::findLoader(const std::string& name) const {
    for (zecGenericAnimLoader* loader : m_loaders)
        if (loader->name() == name) return loader;
    for (zecGenericAnimLoader* loader : m_loaders)
        if (loader->hasAlias(name)) return loader;
    return nullptr;
}

// Reaches loaders that had no section in the file too, so onLoaded must bear being called again or
// without new values.
void zecGenericLoaderManager::notifyLoaded() {
    for (zecGenericAnimLoader* loader : m_loaders) loader->onLoaded();
}

// With three sections read the result is 4. A section that appears twice counts twice and is
// loaded anew each time.
int32_t zecGenericLoaderManager::loadFileCounting(const std::wstring& path, zesAnimKeys* target) {
    zecFileParser reader(path);
    if (!reader.open(L"rt")) return 0;
    int32_t read = 0;
    std::string name;
    while (reader.nextSectionHeader(name)) {
        zecGenericAnimLoader* loader = findLoader(name);
        // The entries of an unknown section need no skipping here, as the search for the next
        // header passes over them.
        if (loader == nullptr) continue;
        // Stops without notifyLoaded; what earlier sections exported stays in the target.
        if (!loader->loadFromReader(reader, target)) return 0;
        ++read;
    }
    notifyLoaded();
    return read == 0 ? 1 : read + 1;
}

// A readable file in which no section had a loader counts as loaded.
bool zecGenericLoaderManager::loadFile(const std::wstring& path, zesAnimKeys* target) {
    return loadFileCounting(path, target) != 0;
}

// The reader must stand just after the header, which the caller has already consumed.
bool zecGenericLoaderManager::loadSection(zecFileParser& reader, const std::string& sectionName,
                                          zesAnimKeys* target) {
    zecGenericAnimLoader* loader = findLoader(sectionName);
    if (loader == nullptr || !loader->loadFromReader(reader, target)) return false;
    notifyLoaded();
    return true;
}

// A second call keeps the existing manager and its loaders.
void createLoaderManager() {
    if (!managerSlot()) managerSlot() = std::make_unique<zecGenericLoaderManager>();
}

void destroyLoaderManager() { managerSlot().reset(); }

// Null before createLoaderManager and after destroyLoaderManager.
zecGenericLoaderManager* loaderManager() { return managerSlot().get(); }

}  // namespace ZE
