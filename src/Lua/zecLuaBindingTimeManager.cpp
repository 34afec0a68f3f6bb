#include "src/Lua/zecLuaBindingTimeManager.h"

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "src/Lua/zecLuaArguments.h"
#include "src/Managers/moxTimeManager.h"
#include "src/Objects/moxScene.h"

namespace MOX {

namespace {

const char kClass[] = "TimeManager";
const char kConstructor[] = "TimeManager (constructor)";

void appendPair(std::vector<std::string>& properties, const char* name, const char* format, double value) {
    std::string text;
    ZE::formatString(text, format, value);
    properties.emplace_back(name);
    properties.push_back(text);
}

void appendPair(std::vector<std::string>& properties, const char* name, int64_t value) {
    properties.emplace_back(name);
    properties.push_back(std::to_string(value));
}

int isNull(zecLuaBindingTimeManager& binding, lua_State* L, const ZE::zecLuaArguments&) {
    lua_pushboolean(L, binding.manager() == nullptr);
    return 1;
}

int setMasterVideo(zecLuaBindingTimeManager& binding, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcTimeManager* self = args.caller(binding.manager(), 1);
    if (!lua_isnumber(L, 1)) luaL_error(L, "Invalid parameter tYpe in TimeManager:setMasterVideo");
    lua_pushnumber(L, self->setMasterVideo(static_cast<int>(lua_tointeger(L, 1))));
    return 1;
}

const ZE::zecLuaMethod kMethods[] = {
    {"isNull", ZE::luaMethod<isNull>},
    {"setMasterVideo", ZE::luaMethod<setMasterVideo>},
    {"getTimeCode", ZE::luaGetter<&zecLuaBindingTimeManager::manager, &moxcTimeManager::getTimeCode>},
    {"getRealTimeCode", ZE::luaGetter<&zecLuaBindingTimeManager::manager, &moxcTimeManager::getRealTimeCode>},
    {"getFrameNumber", ZE::luaGetter<&zecLuaBindingTimeManager::manager, &moxcTimeManager::getFrameNumber>},
    {"getDeltaTime", ZE::luaGetter<&zecLuaBindingTimeManager::manager, &moxcTimeManager::getDeltaTime>},
    {"getRealDeltaTime", ZE::luaGetter<&zecLuaBindingTimeManager::manager, &moxcTimeManager::getRealDeltaTime>},
    {"getTime", ZE::luaGetter<&zecLuaBindingTimeManager::manager, &moxcTimeManager::getTime>},
    {"getRealTime", ZE::luaGetter<&zecLuaBindingTimeManager::manager, &moxcTimeManager::getRealTime>},
    {nullptr, nullptr},
};

}  // namespace

const ZE::zecLuaClass zecLuaBindingTimeManager::luaClass = {kClass, &ZE::zecLuaBindingNull::luaClass, kMethods};

zecLuaBindingTimeManager::zecLuaBindingTimeManager(moxcTimeManager* manager) : m_manager(manager) {
    zecLuaSceneWatch<moxcTimeManager>::start(m_manager != nullptr ? m_manager->getScene() : nullptr, &m_manager,
                                             &m_watch);
}

zecLuaBindingTimeManager::~zecLuaBindingTimeManager() { zecLuaSceneWatch<moxcTimeManager>::stop(m_watch); }

zecLuaBindingTimeManager* zecLuaBindingTimeManager::luaConstruct(lua_State* L) {
    const ZE::zecLuaArguments args(L, kClass, kConstructor);
    if (args.count() == 0) return new zecLuaBindingTimeManager(nullptr);
    args.expectCount(1);
    // Only a clock is read as one: any other bound object is refused. Read
    // before the allocation: a refused argument raises past it.
    moxcTimeManager* manager = args.binding<zecLuaBindingTimeManager>(1)->m_manager;
    return new zecLuaBindingTimeManager(manager);
}

int zecLuaBindingTimeManager::dumpProperties(std::vector<std::string>& properties) {
    if (m_manager == nullptr) return ZE::ZE_FAILED;
    properties.emplace_back("[TimeManager]");
    appendPair(properties, "time code", m_manager->getTimeCode());
    appendPair(properties, "real time code", m_manager->getRealTimeCode());
    appendPair(properties, "frame number", m_manager->getFrameNumber());
    appendPair(properties, "delta time", "%f", m_manager->getDeltaTime());
    appendPair(properties, "real delta time", "%f", m_manager->getRealDeltaTime());
    appendPair(properties, "time", "%f", m_manager->getTime());
    appendPair(properties, "real time", "%f", m_manager->getRealTime());
    return 7;
}

}  // namespace MOX
