#include "src/Lua/zecLuaBindingObject.h"

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "src/Lua/moxLuaScript.h"
#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaBindingAnimation.h"
#include "src/Lua/zecLuaBindingScene.h"
#include "src/Lua/zecLuaBindingScript.h"
#include "src/Lua/zecLuaScriptPath.h"
#include "src/Objects/moxModule.h"
#include "src/Objects/moxObject.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxScript.h"
#include "src/moxContext.h"

namespace MOX {

namespace {

const char kClass[] = "Object";

const ZE::zecLuaMethod kMethods[] = {
    {"setName", ZE::luaMethod<&zecLuaBindingObject::setName>},
    {"getName", ZE::luaMethod<&zecLuaBindingObject::getName>},
    {"getClassID", ZE::luaMethod<&zecLuaBindingObject::getClassID>},
    {"attachScript", ZE::luaMethod<&zecLuaBindingObject::attachScript>},
    {"attachLuaScriptFromFile", ZE::luaMethod<&zecLuaBindingObject::attachLuaScriptFromFile>},
    {"setResource", ZE::luaMethod<&zecLuaBindingObject::setResource>},
    {"getScript", ZE::luaMethod<&zecLuaBindingObject::getScript>},
    {"getScriptCount", ZE::luaMethod<&zecLuaBindingObject::getScriptCount>},
    {"getAnimationCount", ZE::luaMethod<&zecLuaBindingObject::getAnimationCount>},
    {"getAnimation", ZE::luaMethod<&zecLuaBindingObject::getAnimation>},
    {"playAnimation", ZE::luaMethod<&zecLuaBindingObject::playAnimation>},
    {"stopAnimation", ZE::luaMethod<&zecLuaBindingObject::stopAnimation>},
    {"attachTo", ZE::luaMethod<&zecLuaBindingObject::attachTo>},
    {"getModule", ZE::luaMethod<&zecLuaBindingObject::getModule>},
    {"getScene", ZE::luaMethod<&zecLuaBindingObject::getScene>},
    {"isNull", ZE::luaMethod<&zecLuaBindingObject::isNull>},
    {nullptr, nullptr},
};

}  // namespace

// Tells the binding that its object goes.
class zecLuaBindingObject::Watch : public moxcObject::DependencyListener {
public:
    Watch(moxcObject* target, zecLuaBindingObject* binding) : DependencyListener(target, nullptr), m_binding(binding) {}
    void targetDestroyed() override {
        m_binding->m_object = nullptr;
        m_binding->m_watch = nullptr;
    }

private:
    zecLuaBindingObject* m_binding;
};

const ZE::zecLuaClass zecLuaBindingObject::luaClass = {kClass, &ZE::zecLuaBindingNull::luaClass, kMethods};

zecLuaBindingObject::zecLuaBindingObject(moxcObject* object) : m_object(object) {
    if (m_object != nullptr) {
        auto watch = std::make_unique<Watch>(m_object, this);
        m_watch = watch.get();
        moxcObject::addDependencyListener(m_object, std::move(watch));
    }
}

zecLuaBindingObject::~zecLuaBindingObject() {
    if (m_object != nullptr) moxcObject::removeDependencyListener(m_object, nullptr, m_watch);
}

void zecLuaBindingObject::setObject(moxcObject* object) {
    if (m_object != nullptr) moxcObject::removeDependencyListener(m_object, nullptr, m_watch);
    m_object = object;
    m_watch = nullptr;
    if (m_object != nullptr) {
        auto watch = std::make_unique<Watch>(m_object, this);
        m_watch = watch.get();
        moxcObject::addDependencyListener(m_object, std::move(watch));
    }
}

zecLuaBindingObject* zecLuaBindingObject::luaConstruct(lua_State* L) {
    return constructObjectBinding<zecLuaBindingObject, moxcObject>(L, kClass);
}

int zecLuaBindingObject::setName(lua_State*, const ZE::zecLuaArguments& args) {
    args.caller(m_object, 1);
    m_object->setName(args.string(1));
    return 0;
}

int zecLuaBindingObject::getName(lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(m_object, 0);
    lua_pushstring(L, m_object->getName().c_str());
    return 1;
}

int zecLuaBindingObject::getClassID(lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(m_object, 0);
    lua_pushnumber(L, m_object->getClassID());
    return 1;
}

int zecLuaBindingObject::attachScript(lua_State*, const ZE::zecLuaArguments& args) {
    args.caller(m_object, 1);
    auto* script = engineObjectArgument<moxcScript>(args, 1);
    // A null binding holds no script to attach.
    if (script == nullptr) args.raiseBinder();
    m_object->attachScript(script);
    return 0;
}

int zecLuaBindingObject::attachLuaScriptFromFile(lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(m_object, 1);
    const char* path = args.string(1);
    zecLuaScript* script = nullptr;
    {
        moxcContext* context = m_object->getContext();
        moxcScene* scene = context != nullptr ? context->getCurrentScene() : nullptr;
        if (scene != nullptr) script = dynamic_cast<zecLuaScript*>(scene->createObject(zecLuaScript::classId()));
        if (script != nullptr) {
            std::wstring full;
            int result = resolveScriptRelativePath(full, ZE::utf8ToWide(path));
            if (result == 0) result = script->setResource(full);
            if (result == 0) {
                m_object->attachScript(script);
            } else {
                scene->deleteObject(script, true);
                script = nullptr;
            }
        }
    }
    ZE::zecLuaBinder<zecLuaBindingScript>::push(L, new zecLuaBindingScript(script), true);
    return 1;
}

int zecLuaBindingObject::getScript(lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(m_object, 1);
    const lua_Integer index = args.truncatedInteger(1);
    moxcScript* script = nullptr;
    if (index >= 0 && index < m_object->getScriptCount()) script = m_object->getScript(static_cast<int>(index));
    ZE::zecLuaBinder<zecLuaBindingScript>::push(L, new zecLuaBindingScript(script), true);
    return 1;
}

int zecLuaBindingObject::getScriptCount(lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(m_object, 0);
    lua_pushnumber(L, m_object->getScriptCount());
    return 1;
}

int zecLuaBindingObject::getAnimationCount(lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(m_object, 0);
    lua_pushnumber(L, m_object->getAnimationCount());
    return 1;
}

int zecLuaBindingObject::getAnimation(lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(m_object, 1);
    const int index = args.nearestInteger(1);
    moxcAnimation* animation = m_object->getAnimation(index);
    ZE::zecLuaBinder<zecLuaBindingAnimation>::push(L, new zecLuaBindingAnimation(animation), true);
    return 1;
}

int zecLuaBindingObject::playAnimation(lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(m_object, 1);
    lua_pushnumber(L, m_object->playAnimation(args.string(1)));
    return 1;
}

int zecLuaBindingObject::stopAnimation(lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(m_object, 1);
    lua_pushnumber(L, m_object->stopAnimation(args.string(1)));
    return 1;
}

int zecLuaBindingObject::attachTo(lua_State*, const ZE::zecLuaArguments& args) {
    args.caller(m_object, 1);
    auto* owner = engineObjectArgument<moxcModule>(args, 1);
    if (owner == nullptr) args.raiseBinder();
    m_object->setOwner(owner);
    return 0;
}

int zecLuaBindingObject::getModule(lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(m_object, 0);
    ZE::zecLuaBinder<zecLuaBindingModule>::push(L, new zecLuaBindingModule(m_object->getOwner()), true);
    return 1;
}

int zecLuaBindingObject::getScene(lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(m_object, 0);
    ZE::zecLuaBinder<zecLuaBindingScene>::push(L, new zecLuaBindingScene(m_object->getScene()), true);
    return 1;
}

int zecLuaBindingObject::setResource(lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(m_object, 1);
    const char* path = args.string(1);
    int result;
    {
        std::wstring full;
        result = resolveScriptRelativePath(full, ZE::utf8ToWide(path));
        // A path that cannot be resolved is a failure, not an empty resource.
        if (result == 0) result = m_object->setResource(full);
    }
    lua_pushnumber(L, result);
    return 1;
}

int zecLuaBindingObject::isNull(lua_State* L, const ZE::zecLuaArguments&) {
    lua_pushboolean(L, m_object == nullptr);
    return 1;
}

int zecLuaBindingObject::dumpProperties(std::vector<std::string>& properties) {
    if (m_object == nullptr) return ZE::ZE_FAILED;
    properties.emplace_back("[Object]");
    properties.emplace_back("name");
    properties.push_back(m_object->getName());
    properties.emplace_back("resource");
    properties.push_back(ZE::wideToUtf8(m_object->getResource()));
    int pairs = 4;
    if (m_object->getScriptCount() > 0) {
        properties.emplace_back("KELVRA_BEGIN_NODE");
        properties.emplace_back("scripts");
        for (int i = 0; i < m_object->getScriptCount(); ++i) {
            const moxcScript* script = m_object->getScript(i);
            if (script == nullptr) continue;
            properties.push_back("[" + std::to_string(i) + "]");
            properties.push_back(script->getName());
            ++pairs;
        }
        properties.emplace_back("KELVRA_END_NODE");
    }
    properties.emplace_back("module");
    properties.push_back(m_object->getOwner() != nullptr ? m_object->getOwner()->getName() : "NULL");
    properties.emplace_back("scene");
    properties.push_back(m_object->getScene() != nullptr ? m_object->getScene()->getName() : "NULL");
    return pairs;
}

}  // namespace MOX
