/*
 * Turns script calls about events into calls on the bound moxcEventManager. An event argument is
 * either a number, used as an id, or a name, and eventArgument decides which, both for posting and
 * for the calls that take a script. Listening, monitoring and the end of monitoring share one
 * template body, scriptEvent, which gets its script through scriptArgument. Simpler calls go
 * straight from the method table to the manager.
 */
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

// The script of the second argument: a bound Object wrapping a script, or raises.
moxcScript* scriptArgument(const ZE::zecLuaArguments& args) {
    lua_State* L = args.state();
    if (!lua_isuserdata(L, 2)) args.raiseType();
    if (ZE::getArgumentBinding(L, 2) == nullptr) args.raiseBinder();
    // The manager runs what it is given as a script: any other object, or none, is refused.
    zecLuaBindingObject* binding = ZE::getArgumentBinding<zecLuaBindingObject>(L, 2);
    // A null binding, an Object that holds nothing and an Object that holds something other than a
    // script all give a null script here, so the one test below refuses all three.
    moxcScript* script = binding != nullptr ? dynamic_cast<moxcScript*>(binding->object()) : nullptr;
    if (script == nullptr) args.raiseBinder();
    return script;
}

// The event at index 1 as an id (numbers first) or a name, or raises.
bool eventArgument(const ZE::zecLuaArguments& args, int& id, const char*& name) {
    lua_State* L = args.state();
    // lua_isnumber also accepts a string that reads as a number, so the string 12 means the event
    // with id 12, not an event named 12.
    if (lua_isnumber(L, 1)) {
        id = static_cast<int>(lua_tointeger(L, 1));
        return true;
    }
    if (lua_type(L, 1) != LUA_TSTRING) args.raiseType();
    // The pointer belongs to Lua and stays valid while the string is on the stack at index 1, so a
    // caller must use it before dropping that argument.
    name = lua_tostring(L, 1);
    return false;
}

int getEvent(zecLuaBindingEventManager& binding, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcEventManager* const manager = args.caller(binding.manager(), 1);
    const int id = static_cast<int>(args.truncatedInteger(1));
    {
        const std::string name = manager->getEventName(id);
        // Lua copies the text, so the local string may end with this block.
        lua_pushstring(L, name.c_str());
    }
    return 1;
}

int fireEvent(zecLuaBindingEventManager& binding, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcEventManager* const manager = args.caller(binding.manager(), 1);
    int id = 0;
    const char* name = nullptr;
    const bool byId = eventArgument(args, id, name);
    // name is still null when the event came as an id, so the call by name must run only when byId
    // is false.
    lua_pushnumber(L, byId ? manager->postEventById(id) : manager->postEvent(name));
    return 1;
}

// event (id or name), script: the code of ById or ByName; the script is checked first.
template <int (moxcEventManager::*ById)(int, moxcScript*),
          int (moxcEventManager::*ByName)(const std::string&, moxcScript*)>
int scriptEvent(zecLuaBindingEventManager& binding, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcEventManager* const manager = args.caller(binding.manager(), 2);
    moxcScript* script = scriptArgument(args);
    int id = 0;
    const char* name = nullptr;
    const bool byId = eventArgument(args, id, name);
    lua_pushnumber(L, byId ? (manager->*ById)(id, script) : (manager->*ByName)(name, script));
    return 1;
}

constexpr auto kHeld = &zecLuaBindingEventManager::manager;

// Some script names differ from the manager's: isRegisteredEvent runs hasEvent. The null pair ends
// the table.
const ZE::zecLuaMethod kMethods[] = {
    ZE_LUA_CALLS(kHeld, moxcEventManager, registerEvent),
    {"isRegisteredEvent", ZE::luaCall<kHeld, &moxcEventManager::hasEvent>},
    {"getEventID", ZE::luaCall<kHeld, &moxcEventManager::getEventId>},
    ZE_LUA_METHODS(getEvent, fireEvent),
    {"listenEvent", ZE::luaMethod<scriptEvent<&moxcEventManager::listenEvent, &moxcEventManager::listenEventByName>>},
    {"monitorEvent",
     ZE::luaMethod<scriptEvent<&moxcEventManager::monitorEvent, &moxcEventManager::monitorEventByName>>},
    {"stopMonitoringEvent",
     ZE::luaMethod<scriptEvent<&moxcEventManager::stopMonitoringEvent, &moxcEventManager::stopMonitoringEventByName>>},
    {nullptr, nullptr},
};

}  // namespace

const ZE::zecLuaClass zecLuaBindingEventManager::luaClass = {kClass, &ZE::zecLuaBindingNull::luaClass, kMethods};

zecLuaBindingEventManager::zecLuaBindingEventManager(moxcEventManager* manager) : zecLuaBindingSceneManager(manager) {}

zecLuaBindingEventManager* zecLuaBindingEventManager::luaConstruct(lua_State* L) {
    // luaL_error does not return; the null below only satisfies the return type.
    luaL_error(L, "Call to EventManager:EventManager (constructor), use getEventManager instead");
    return nullptr;
}

int zecLuaBindingEventManager::dumpProperties(std::vector<std::string>& properties) {
    // A null manager adds no line and fails, while a live one answers 0, since its class line is
    // not a pair.
    if (manager() == nullptr) return ZE::ZE_FAILED;
    properties.emplace_back("[EventManager]");
    return 0;
}

}  // namespace MOX
