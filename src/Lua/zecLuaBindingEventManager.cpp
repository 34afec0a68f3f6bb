#include "src/Lua/zecLuaBindingEventManager.h"

#include <string>

#include "src/Lua/zecLuaBindingObject.h"
#include "src/Managers/moxEventManager.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxScript.h"

namespace MOX {

namespace {
const char kClass[] = "EventManager";
}  // namespace

const ZE::zecLuaClass zecLuaBindingEventManager::luaClass = {kClass, &ZE::zecLuaBindingNull::luaClass};

const ZE::zecLuaMethod<zecLuaBindingEventManager> zecLuaBindingEventManager::luaMethods[] = {
    {"registerEvent", &zecLuaBindingEventManager::registerEvent},
    {"isRegisteredEvent", &zecLuaBindingEventManager::isRegisteredEvent},
    {"getEventID", &zecLuaBindingEventManager::getEventID},
    {"getEvent", &zecLuaBindingEventManager::getEvent},
    {"fireEvent", &zecLuaBindingEventManager::fireEvent},
    {"listenEvent", &zecLuaBindingEventManager::listenEvent},
    {"monitorEvent", &zecLuaBindingEventManager::monitorEvent},
    {"stopMonitoringEvent", &zecLuaBindingEventManager::stopMonitoringEvent},
    {nullptr, nullptr},
};

const ZE::zecLuaMethod<zecLuaBindingEventManager> zecLuaBindingEventManager::luaMetamethods[] = {{nullptr, nullptr}};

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
    if (m_manager == nullptr) return -1;
    properties.emplace_back("[EventManager]");
    return 0;
}

void zecLuaBindingEventManager::checkCall(lua_State* L, const char* method, int count) const {
    if (m_manager == nullptr) ZE::raiseLuaError(L, ZE::kLuaNullCaller, kClass, method);
    if (lua_gettop(L) != count) ZE::raiseLuaError(L, ZE::kLuaInvalidNumber, kClass, method);
}

const char* zecLuaBindingEventManager::nameArgument(lua_State* L, const char* method) const {
    if (!lua_isstring(L, 1)) ZE::raiseLuaError(L, ZE::kLuaInvalidType, kClass, method);
    return lua_tostring(L, 1);
}

moxcScript* zecLuaBindingEventManager::scriptArgument(lua_State* L, const char* method) const {
    if (!lua_isuserdata(L, 2)) ZE::raiseLuaError(L, ZE::kLuaInvalidType, kClass, method);
    if (ZE::getArgumentBinding(L, 2) == nullptr) ZE::raiseLuaError(L, ZE::kLuaInvalidBinder, kClass, method);
    // The manager runs what it is given as a script: any other object, or none, is refused.
    zecLuaBindingObject* binding = ZE::getArgumentBinding<zecLuaBindingObject>(L, 2);
    moxcScript* script = binding != nullptr ? dynamic_cast<moxcScript*>(binding->object()) : nullptr;
    if (script == nullptr) ZE::raiseLuaError(L, ZE::kLuaInvalidBinder, kClass, method);
    return script;
}

bool zecLuaBindingEventManager::eventArgument(lua_State* L, const char* method, int& id, const char*& name) const {
    if (lua_isnumber(L, 1)) {
        id = static_cast<int>(lua_tointeger(L, 1));
        return true;
    }
    if (lua_type(L, 1) != LUA_TSTRING) ZE::raiseLuaError(L, ZE::kLuaInvalidType, kClass, method);
    name = lua_tostring(L, 1);
    return false;
}

int zecLuaBindingEventManager::registerEvent(lua_State* L) {
    checkCall(L, "registerEvent", 1);
    const char* name = nameArgument(L, "registerEvent");
    lua_pushnumber(L, m_manager->registerEvent(name));
    return 1;
}

int zecLuaBindingEventManager::isRegisteredEvent(lua_State* L) {
    checkCall(L, "isRegisteredEvent", 1);
    const char* name = nameArgument(L, "isRegisteredEvent");
    lua_pushboolean(L, m_manager->hasEvent(name));
    return 1;
}

int zecLuaBindingEventManager::getEventID(lua_State* L) {
    checkCall(L, "getEventID", 1);
    const char* name = nameArgument(L, "getEventID");
    lua_pushnumber(L, m_manager->getEventId(name));
    return 1;
}

int zecLuaBindingEventManager::getEvent(lua_State* L) {
    checkCall(L, "getEvent", 1);
    if (!lua_isnumber(L, 1)) ZE::raiseLuaError(L, ZE::kLuaInvalidType, kClass, "getEvent");
    const int id = static_cast<int>(lua_tointeger(L, 1));
    {
        const std::string name = m_manager->getEventName(id);
        lua_pushstring(L, name.c_str());
    }
    return 1;
}

int zecLuaBindingEventManager::fireEvent(lua_State* L) {
    checkCall(L, "fireEvent", 1);
    int id = 0;
    const char* name = nullptr;
    const bool byId = eventArgument(L, "fireEvent", id, name);
    lua_pushnumber(L, byId ? m_manager->postEventById(id) : m_manager->postEvent(name));
    return 1;
}

int zecLuaBindingEventManager::listenEvent(lua_State* L) {
    checkCall(L, "listenEvent", 2);
    moxcScript* script = scriptArgument(L, "listenEvent");
    int id = 0;
    const char* name = nullptr;
    const bool byId = eventArgument(L, "listenEvent", id, name);
    lua_pushnumber(L, byId ? m_manager->listenEvent(id, script) : m_manager->listenEventByName(name, script));
    return 1;
}

int zecLuaBindingEventManager::monitorEvent(lua_State* L) {
    checkCall(L, "monitorEvent", 2);
    moxcScript* script = scriptArgument(L, "monitorEvent");
    int id = 0;
    const char* name = nullptr;
    const bool byId = eventArgument(L, "monitorEvent", id, name);
    lua_pushnumber(L, byId ? m_manager->monitorEvent(id, script) : m_manager->monitorEventByName(name, script));
    return 1;
}

int zecLuaBindingEventManager::stopMonitoringEvent(lua_State* L) {
    checkCall(L, "stopMonitoringEvent", 2);
    moxcScript* script = scriptArgument(L, "stopMonitoringEvent");
    int id = 0;
    const char* name = nullptr;
    const bool byId = eventArgument(L, "stopMonitoringEvent", id, name);
    lua_pushnumber(L, byId ? m_manager->stopMonitoringEvent(id, script)
                           : m_manager->stopMonitoringEventByName(name, script));
    return 1;
}

}  // namespace MOX
