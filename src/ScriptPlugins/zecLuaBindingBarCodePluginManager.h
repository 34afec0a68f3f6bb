#pragma once
// The script class "BarCodePluginManager" of the barcode plug-in. A binding
// keeps a link to the plug-in object of the barcode module, never the object
// itself: once the plug-in stops, its methods answer -1.

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBinder.h"
#include "src/ScriptPlugins/moxBarCodePlugin.h"

namespace MOX {

class zecLuaBindingBarCodePluginManager : public ZE::zecLuaBindingNull {
public:
    static const ZE::zecLuaClass luaClass;

    explicit zecLuaBindingBarCodePluginManager(const moxcBarCodeModule& module) : m_link(module) {}

    // Scripts get the class from getBarCodePluginManager only: always raises.
    static zecLuaBindingBarCodePluginManager* luaConstruct(lua_State* L);

    // The plug-in object the binding was made for; null once it is gone.
    zecBarCodePlugin* plugin() const { return m_link.get(); }
    int dumpProperties(std::vector<std::string>& properties) override;

private:
    moxcScriptPluginLink<zecBarCodePlugin> m_link;
};

// The global function getBarCodePluginManager() and the class, in the state.
void registerBarCodeScripting(lua_State* L);

}  // namespace MOX
