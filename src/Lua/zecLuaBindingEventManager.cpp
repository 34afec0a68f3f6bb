#include "src/Lua/zecLuaBindingEventManager.h"

#include <string>

#include "Coeur/Base/zeResult.h"
#include "src/Lua/zecLuaBindingObject.h"
#include "src/Managers/moxEventManager.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxScript.h"

namespace MOX {

namespace {
const char kClass[] = "EventManager";
}  // namespace

const ZE::zecLuaMethod kMethods[] = {
    {"registerEvent", ZE::luaMethod<&zecLuaBindingEventManager::registerEvent>},
    {"isRegisteredEvent", ZE::luaMethod<&zecLuaBindingEventManager::isRegisteredEvent>},
    {"getEventID", ZE::luaMethod<&zecLuaBindingEventManager::getEventID>},
    {"getEvent", ZE::luaMethod<&zecLuaBindingEventManager::getEvent>},
    {"fireEvent", ZE::luaMethod<&zecLuaBindingEventManager::fireEvent>},
    {"listenEvent", ZE::luaMethod<&zecLuaBindingEventManager::listenEvent>},
    {"monitorEvent", ZE::luaMethod<&zecLuaBindingEventManager::monitorEvent>},
    {"stopMonitoringEvent", ZE::luaMethod<&zecLuaBindingEventManager::stopMonitoringEvent>},
    {nullptr, nullptr},
};

const ZE::zecLuaClass zecLuaBindingEventManager::luaClass = {kClass, &ZE::zecLuaBindingNull::luaClass, kMethods};

zecLuaBindingEventManager::zecLuaBindingEventManager(moxcEventManager* manager) : m_manager(manager) {
    zecLuaSceneWatch<moxcEventManager>::start(m_manager != nullptr ? m_manager->getScene() : nullptr, &m_manager,
                                              &m_watch);
}

zecLuaBindingEventManager::~zecLuaBindingEventManager() { zecLuaSceneWatch<moxcEventManager>::stop(m_watch); }

zecLuaBindingEventManager* zecLuaBindingEventManager::luaConstruct(lua_State* L) {
    luaL_error(L, "Call to EventManager:EventManager (constructor), use getEventManager instead");
    return nullptr;
}

int zecLuaBindingEventManager::dumpProperties(std::vector<std::string>& properties) {
    if (m_manager == nullptr) return ZE::ZE_FAILED;
    properties.emplace_back("[EventManager]");
    return 0;
}

moxcScript* zecLuaBindingEventManager::scriptArgument(const ZE::zecLuaArguments& args) {
    lua_State* L = args.state();
    if (!lua_isuserdata(L, 2)) args.raiseType();
    if (ZE::getArgumentBinding(L, 2) == nullptr) args.raiseBinder();
    // The manager runs what it is given as a script: any other object, or none, is refused.
    zecLuaBindingObject* binding = ZE::getArgumentBinding<zecLuaBindingObject>(L, 2);
    moxcScript* script = binding != nullptr ? dynamic_cast<moxcScript*>(binding->object()) : nullptr;
    if (script == nullptr) args.raiseBinder();
    return script;
}

bool zecLuaBindingEventManager::eventArgument(const ZE::zecLuaArguments& args, int& id, const char*& name) {
    lua_State* L = args.state();
    if (lua_isnumber(L, 1)) {
        id = static_cast<int>(lua_tointeger(L, 1));
        return true;
    }
    if (lua_type(L, 1) != LUA_TSTRING) args.raiseType();
    name = lua_tostring(L, 1);
    return false;
}

int zecLuaBindingEventManager::registerEvent(lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(m_manager, 1);
    const char* name = args.string(1);
    lua_pushnumber(L, m_manager->registerEvent(name));
    return 1;
}

int zecLuaBindingEventManager::isRegisteredEvent(lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(m_manager, 1);
    const char* name = args.string(1);
    lua_pushboolean(L, m_manager->hasEvent(name));
    return 1;
}

int zecLuaBindingEventManager::getEventID(lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(m_manager, 1);
    const char* name = args.string(1);
    lua_pushnumber(L, m_manager->getEventId(name));
    return 1;
}

int zecLuaBindingEventManager::getEvent(lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(m_manager, 1);
    const int id = static_cast<int>(args.truncatedInteger(1));
    {
        const std::string name = m_manager->getEventName(id);
        lua_pushstring(L, name.c_str());
    }
    return 1;
}

int zecLuaBindingEventManager::fireEvent(lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(m_manager, 1);
    int id = 0;
    const char* name = nullptr;
    const bool byId = eventArgument(args, id, name);
    lua_pushnumber(L, byId ? m_manager->postEventById(id) : m_manager->postEvent(name));
    return 1;
}

int zecLuaBindingEventManager::listenEvent(lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(m_manager, 2);
    moxcScript* script = scriptArgument(args);
    int id = 0;
    const char* name = nullptr;
    const bool byId = eventArgument(args, id, name);
    lua_pushnumber(L, byId ? m_manager->listenEvent(id, script) : m_manager->listenEventByName(name, script));
    return 1;
}

int zecLuaBindingEventManager::monitorEvent(lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(m_manager, 2);
    moxcScript* script = scriptArgument(args);
    int id = 0;
    const char* name = nullptr;
    const bool byId = eventArgument(args, id, name);
    lua_pushnumber(L, byId ? m_manager->monitorEvent(id, script) : m_manager->monitorEventByName(name, script));
    return 1;
}

int zecLuaBindingEventManager::stopMonitoringEvent(lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(m_manager, 2);
    moxcScript* script = scriptArgument(args);
    int id = 0;
    const char* name = nullptr;
    const bool byId = eventArgument(args, id, name);
    lua_pushnumber(L, byId ? m_manager->stopMonitoringEvent(id, script)
                           : m_manager->stopMonitoringEventByName(name, script));
    return 1;
}

}  // namespace MOX
