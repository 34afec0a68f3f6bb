/*
 * Maps plug-in names to GUIDs, where the first registration of a name wins, and separately owns
 * the loaded libraries until unloadAll.
 */
#include "src/Plugins/moxPluginManager.h"

#include "Coeur/Base/zeResult.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/System/zeSharedLibrary.h"
#include "src/moxContext.h"
#include "src/moxKeywords.h"

namespace MOX {

// The extern declarations in the header give these constants external linkage; a const at
// namespace scope would otherwise be private to its source file.
const char* const kScriptPluginName = "Lua Plugin";
const ZE::zesGuid kScriptPluginGuid = {0x778A926B, 0x1B88, 0x4FE8, {0x99, 0x56, 0xA7, 0x15, 0xC0, 0x94, 0xCE, 0xB6}};

moxcPluginManager::~moxcPluginManager() {
    // The context unloads the libraries first; whatever is left still goes.
    unloadAll();
}

const std::string& moxcPluginManager::getClassName() const { return KW_PLUGIN_MANAGER; }

int moxcPluginManager::registerPlugin(const std::string& name, const ZE::zesGuid& guid) {
    auto it = m_plugins.find(name);
    if (it == m_plugins.end()) {
        m_plugins.emplace(name, guid);
        return 0;
    }
    // Repeating a registration is harmless, so a plug-in may register at each start.
    if (it->second == guid) return 0;
    ZE_LOG_ERROR(moxPoolFormat("ERR_PLUGINGUIDALREADYEXISTS", "The plug-in %s is already registered with another GUID"),
                 name.c_str());
    return ZE::ZE_BAD_INDEX;
}

int moxcPluginManager::registerScriptPlugin() { return registerPlugin(kScriptPluginName, kScriptPluginGuid); }

bool moxcPluginManager::isPluginRegistered(const std::string& name) const { return m_plugins.count(name) != 0; }

bool moxcPluginManager::getPluginGuid(const std::string& name, ZE::zesGuid& out) const {
    auto it = m_plugins.find(name);
    // On failure out keeps the caller's value.
    if (it == m_plugins.end()) return false;
    out = it->second;
    return true;
}

// Null is ignored, so unloadAll can use its pointers unchecked.
void moxcPluginManager::addLibrary(ZE::zecSharedLibrary* library) {
    if (library) m_libraries.push_back(library);
}

void moxcPluginManager::unloadAll() {
    for (ZE::zecSharedLibrary* library : m_libraries) {
        library->unload();
        delete library;
    }
    // Clearing drops the deleted pointers, which makes a second call, such as the destructor's, do
    // nothing.
    m_libraries.clear();
}

}  // namespace MOX
