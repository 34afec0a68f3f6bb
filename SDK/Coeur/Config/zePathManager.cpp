/*
 * Keeps named folders in two maps, one shared by the process and one per section, and turns their
 * values into absolute folders. Values come from defaults or from the configuration, where
 * environment references are expanded on the way in. resolvePaths then walks each variable up its
 * chain of parents and caches the outcome, which getPath, makeAbsolute and makeRelative read. A
 * relative value that changes therefore takes effect only after the next resolvePaths.
 */
#include "Coeur/Config/zePathManager.h"

#include <algorithm>
#include <cstdlib>

#include "Coeur/Base/zeString.h"
#include "Coeur/Config/zeConfigManager.h"
#include "Coeur/Config/zeXMLParser.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/Log/zeStringPool.h"
#include "Coeur/System/zeFile.h"
#include "Coeur/System/zeFolders.h"

namespace ZE {

namespace {

typedef std::map<std::string, std::unique_ptr<zesPathEntry>> PathMap;

// Shared by every path section of the process.
PathMap g_pathRegistry;

// Replacements one expansion may make before it counts as endless.
constexpr int kMaxReplacements = 64;
// Depth of parent variables one resolution may follow.
constexpr int kMaxParentDepth = 32;

bool endsWithSeparator(const std::wstring& path) {
    return !path.empty() && (path.back() == L'/' || path.back() == L'\\');
}

// The environment's value of name with its quotes removed; false when undefined.
bool environmentValue(const std::wstring& name, std::wstring& value) {
    const char* found = std::getenv(wideToUtf8(name).c_str());
    if (found == nullptr) {
        ZE_LOG_WARNING("%s : %s", poolText("WARN_ENVARUNDEFINED"), wideToUtf8(name).c_str());
        return false;
    }
    value = utf8ToWide(found);
    zecPathManager::removeDoubleQuotes(value);
    return true;
}

// One call of the expansion; false once the budget of replacements is spent.
bool expandStep(std::wstring& path, int& budget) {
    // The "$(" form is replaced first and the path scanned again from its start, so references
    // inside a value are expanded too. With A set to "%B%" and B to "C:", "$(A)/x" becomes "%B%/x"
    // and then "C:/x".
    const size_t open = path.find(L"$(");
    if (open != std::wstring::npos) {
        const size_t close = path.find(L')', open + 2);
        if (close == std::wstring::npos) return true;
        std::wstring value;
        if (!environmentValue(path.substr(open + 2, close - open - 2), value)) return true;
        // The budget is passed by reference, so the whole recursion shares it. With 64 to spend,
        // the 65th replacement takes it to -1 and fails, which is what stops a variable that names
        // itself.
        if (--budget < 0) return false;
        path.replace(open, close - open + 1, value);
        if (!expandStep(path, budget)) return false;
    }
    const size_t first = path.find(L'%');
    const size_t second = first == std::wstring::npos ? first : path.find(L'%', first + 1);
    if (second == std::wstring::npos) return true;
    std::wstring value;
    if (!environmentValue(path.substr(first + 1, second - first - 1), value)) return true;
    if (--budget < 0) return false;
    path.replace(first, second - first + 1, value);
    return expandStep(path, budget);
}

}  // namespace

zecPathManager::zecPathManager() : zecConfigSection("PATH", nullptr) {
    addPath("ZEPATH_BASEPATH", "BASE_PATH", L"./", "", false);
}

zecPathManager::~zecPathManager() = default;

bool zecPathManager::addPath(const std::string& name, const std::string& configKey, const std::wstring& defaultPath,
                             const std::string& parent, bool processWide) {
    PathMap& map = processWide ? g_pathRegistry : m_entries;
    // Only the chosen map is checked, and a name already there still counts as success. A name
    // held by both maps is found in the shared one by findEntry.
    if (map.count(name) != 0) return true;
    auto entry = std::make_unique<zesPathEntry>();
    entry->configKey = configKey;
    entry->value = defaultPath;
    entry->defaultValue = defaultPath;
    // A relative default leaves the resolved folder empty until resolvePaths runs, because its
    // parent may not be registered yet.
    if (isAbsolutePath(defaultPath)) entry->resolved = defaultPath;
    entry->parent = parent;
    map[name] = std::move(entry);
    return true;
}

zesPathEntry* zecPathManager::findEntry(const std::string& name) const {
    auto shared = g_pathRegistry.find(name);
    if (shared != g_pathRegistry.end()) return shared->second.get();
    auto own = m_entries.find(name);
    return own == m_entries.end() ? nullptr : own->second.get();
}

bool zecPathManager::setPath(const std::string& name, const std::wstring& value) {
    zesPathEntry* entry = findEntry(name);
    if (entry == nullptr) return false;
    std::wstring expanded = value;
    // The result is not checked because a failed expansion leaves the text untouched; the value is
    // then stored with its references in it.
    expandEnvironmentVariables(expanded);
    entry->value = expanded;
    // A relative value keeps the former resolved folder until the next resolvePaths.
    if (isAbsolutePath(expanded)) entry->resolved = expanded;
    return true;
}

bool zecPathManager::setBasePath(const std::wstring& path) {
    std::wstring folder = path;
    // The work is done on a copy, so a folder that cannot be made absolute leaves the old base
    // path in place.
    if (!getFullFolderPath(folder)) return false;
    m_basePath = folder;
    return true;
}

bool zecPathManager::resolvePath(const std::string& name, std::wstring& out) const {
    return resolveEntry(name, out, 0);
}

bool zecPathManager::resolveEntry(const std::string& name, std::wstring& out, int depth) const {
    // Builds the folder from the outermost parent inwards. "ZEPATH_VIDEO_DLL" with value "Video/"
    // first resolves "ZEPATH_EXEC", say to "C:/App/", and then appends to give "C:/App/Video/".
    out.clear();
    const zesPathEntry* entry = findEntry(name);
    // The depth limit ends a chain of parents that leads back to itself. An unregistered parent,
    // such as an empty name, also fails here.
    if (entry == nullptr || depth > kMaxParentDepth) return false;
    // These take the cached folder, not the value. For "ZEPATH_EXEC" that is the one initExecPath
    // stored, so it must have run before anything below it is resolved.
    if (isAbsolutePath(entry->value) || name == "ZEPATH_EXEC") {
        out = entry->resolved;
    } else if (name == "ZEPATH_BASEPATH") {
        out = m_basePath + entry->value;
    } else {
        if (!resolveEntry(entry->parent, out, depth + 1)) return false;
        out += entry->value;
    }
    // The separator is needed because a child appends its value directly to this text.
    if (!out.empty() && !endsWithSeparator(out)) out += L'/';
    return getFullFolderPath(out);
}

void zecPathManager::resolvePaths() {
    for (PathMap* map : {&g_pathRegistry, &m_entries}) {
        for (auto& [name, entry] : *map) {
            std::wstring resolved;
            // Each name follows its parents afresh, so a child that sorts before its parent still
            // resolves. A failure empties the cached folder so that no stale one stays in use.
            entry->resolved = resolvePath(name, resolved) ? resolved : std::wstring();
        }
    }
}

std::wstring zecPathManager::getPath(const std::string& name) const {
    const zesPathEntry* entry = findEntry(name);
    // An empty result can also mean that the variable is registered but could not be resolved.
    return entry ? entry->resolved : std::wstring();
}

bool zecPathManager::makeAbsolute(std::wstring& path, const std::string& name) const {
    if (path.empty()) return false;
    if (!isAbsolutePath(path)) {
        const zesPathEntry* entry = findEntry(name);
        if (entry == nullptr) return false;
        path = entry->resolved + path;
        // With a prefix that is not absolute, for instance an empty one, the joined path is handed
        // back as it is, without getFullPath.
        if (!isAbsolutePath(entry->resolved)) return true;
    }
    return getFullPath(path);
}

bool zecPathManager::makeRelative(std::wstring& path, const std::string& name) const {
    if (path.empty() || !isAbsolutePath(path)) return false;
    const zesPathEntry* entry = findEntry(name);
    if (entry == nullptr) return false;
    // The result goes to a separate string, so the caller's path changes only on success.
    std::wstring relative;
    if (!makeRelativePath(relative, path, entry->resolved)) return false;
    path = relative;
    return true;
}

bool zecPathManager::isEqual(const zecPathManager& other) const {
    if (m_entries.size() != other.m_entries.size()) return false;
    auto mine = m_entries.begin();
    for (auto theirs = other.m_entries.begin(); theirs != other.m_entries.end(); ++theirs, ++mine)
        if (mine->second->value != theirs->second->value) return false;
    return true;
}

void zecPathManager::assign(const zecPathManager& other) {
    m_loaded = other.m_loaded;
    m_binder = other.m_binder;
    m_basePath = other.m_basePath;
    // Entries are held by unique_ptr and must be copied one by one. Pointers that findEntry gave
    // out into the old map end here.
    m_entries.clear();
    for (const auto& [name, entry] : other.m_entries) m_entries[name] = std::make_unique<zesPathEntry>(*entry);
}

bool zecPathManager::read(zecXMLParser& parser) {
    m_loaded = true;
    // The file is searched by configuration key, not by variable name: the text of "BASE_PATH"
    // goes to "ZEPATH_BASEPATH". A key that is absent leaves the current value alone.
    for (auto& [name, entry] : m_entries)
        if (const char* text = parser.getValue(entry->configKey, -1)) setPath(name, configTextToWide(text));
    return true;
}

bool zecPathManager::write(zecXMLParser& parser) {
    // The unresolved value is written, so a folder relative to its parent stays relative in the
    // file.
    for (const auto& [name, entry] : m_entries) parser.addValue(entry->configKey, -1, wideToConfigText(entry->value));
    return true;
}

void zecPathManager::reset() {
    for (auto& [name, entry] : m_entries) {
        entry->value = entry->defaultValue;
        // As in setPath, a relative default needs a later resolvePaths before its resolved folder
        // follows.
        if (isAbsolutePath(entry->defaultValue)) entry->resolved = entry->defaultValue;
    }
}

void zecPathManager::onLoaded() { resolvePaths(); }

bool zecPathManager::expandEnvironmentVariables(std::wstring& path) {
    // Expanding a copy means that a half-expanded path never reaches the caller.
    std::wstring expanded = path;
    int budget = kMaxReplacements;
    if (!expandStep(expanded, budget)) {
        ZE_LOG_ERROR("Environment variables in a path do not stop expanding [path:%s]", wideToUtf8(path).c_str());
        return false;
    }
    path = expanded;
    return true;
}

void zecPathManager::removeDoubleQuotes(std::wstring& text) {
    text.erase(std::remove(text.begin(), text.end(), L'"'), text.end());
}

bool zecPathManager::initExecPath() {
    auto found = g_pathRegistry.find("ZEPATH_EXEC");
    std::wstring folder;
    // The entry must be registered beforehand, as this only fills it in and does not create it.
    if (found == g_pathRegistry.end() || getProgramFolder(folder) != 0) return false;
    if (!endsWithSeparator(folder)) folder += L'/';
    found->second->value = folder;
    found->second->resolved = folder;
    return true;
}

bool createPathManager() {
    zecConfigManager* manager = configManager();
    if (manager == nullptr) return false;
    zecPathManager* paths = new zecPathManager();
    if (!manager->addSection(paths)) {
        // A section the manager refuses is still owned here and must be freed.
        delete paths;
        return false;
    }
    paths->addPath("ZEPATH_EXEC", "EXEC_PATH", L"./", "", true);
    paths->addPath("ZEPATH_VIDEO_DLL", "VIDEO_DLL_PATH", L"Video/", "ZEPATH_EXEC", true);
    // This has to come between addPath and resolvePaths: it needs the entry to exist, and
    // resolving "Video/" reads the folder it stores.
    zecPathManager::initExecPath();
    paths->resolvePaths();
    return true;
}

// Shared entries outlive any one section, so they need their own clearing. Pointers obtained from
// findEntry for them are invalid afterwards.
void destroyPathRegistry() { g_pathRegistry.clear(); }

zecPathManager* pathManager() {
    zecConfigManager* manager = configManager();
    // The cast gives null both when there is no such section and when the section is of another
    // type.
    return manager ? dynamic_cast<zecPathManager*>(manager->findSection("PATH")) : nullptr;
}

}  // namespace ZE
