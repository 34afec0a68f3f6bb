#pragma once

// The context's registry of plug-ins (name -> GUID) and the plug-in libraries
// it loaded.

#include <map>
#include <string>
#include <vector>

#include "Coeur/Base/zeClassId.h"
#include "src/Managers/moxBaseManager.h"

namespace ZE {
class zecSharedLibrary;
}

namespace MOX {

// The script runtime's plug-in name and GUID.
extern const char* const kScriptPluginName;  // "Lua Plugin"
extern const ZE::zesGuid kScriptPluginGuid;  // {778A926B-1B88-4FE8-9956-A715C094CEB6}

class moxcPluginManager : public moxcBaseManager {
public:
    explicit moxcPluginManager(moxcContext* context) : moxcBaseManager(context) {}
    ~moxcPluginManager() override;
    const std::string& getClassName() const override;  // "PLUGIN_MANAGER"

    // 0 when registered now or already with the same GUID; ZE_BAD_INDEX (logged) when the
    // name is registered with another GUID, which stays.
    int registerPlugin(const std::string& name, const ZE::zesGuid& guid);
    // The script runtime under kScriptPluginName.
    int registerScriptPlugin();
    bool isPluginRegistered(const std::string& name) const;
    // False when the name is not registered.
    bool getPluginGuid(const std::string& name, ZE::zesGuid& out) const;
    int getPluginCount() const { return static_cast<int>(m_plugins.size()); }

    // Takes ownership of a loaded plug-in library.
    void addLibrary(ZE::zecSharedLibrary* library);
    int getLibraryCount() const { return static_cast<int>(m_libraries.size()); }
    // Unloads and deletes every library, in order.
    void unloadAll();

private:
    std::map<std::string, ZE::zesGuid> m_plugins;
    std::vector<ZE::zecSharedLibrary*> m_libraries;
};

}  // namespace MOX
