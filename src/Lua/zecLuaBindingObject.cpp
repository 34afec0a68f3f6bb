/*
 * Implements the script view of a scenario object and the lifetime link beneath it. The binding
 * keeps a raw pointer and registers a Watch with the object; when the object is destroyed, the
 * Watch clears the pointer and the binding turns into a null one. Constructor, destructor and
 * setObject keep the pointer and the Watch in step. The method table forwards to the engine
 * object, and objects that come back are wrapped in new bindings with a Watch of their own.
 */
#include "src/Lua/zecLuaBindingObject.h"

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "src/Lua/moxLuaScript.h"
#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaPropertyPairs.h"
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

// The object of kind E the bound argument wraps, handed to Attach; a null
// binding holds nothing to attach.
template <class E, auto Attach>
int attachArgument(zecLuaBindingObject& self, lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject* const object = args.caller(self.object(), 1);
    // An object of the wrong kind is refused inside this call; the null test below handles a null
    // binding. The table uses this body twice, for scripts with attachScript and for modules with
    // setOwner.
    E* attached = engineObjectArgument<E>(args, 1);
    if (attached == nullptr) args.raiseBinder();
    (object->*Attach)(attached);
    return 0;
}

// A new Lua script of the current scene loading the file (relative to the
// running script's folder), attached here; a null Script when it cannot be loaded.
int attachLuaScriptFromFile(zecLuaBindingObject& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcObject* const object = args.caller(self.object(), 1);
    const char* path = args.string(1);
    zecLuaScript* script = nullptr;
    {
        moxcContext* context = object->getContext();
        moxcScene* scene = context != nullptr ? context->getCurrentScene() : nullptr;
        // The script is created in the context's current scene, which need not be the scene of
        // this object. With no context, no scene or no created script, the function falls through
        // to a null Script instead of raising.
        if (scene != nullptr) script = dynamic_cast<zecLuaScript*>(scene->createObject(zecLuaScript::classId()));
        if (script != nullptr) {
            const int result = useScriptPath(path, [&](const std::wstring& full) { return script->setResource(full); });
            if (result == 0) {
                // Attached only once the file has loaded, so a failed load leaves the object as it
                // was.
                object->attachScript(script);
            } else {
                // The script already belongs to the scene, so it is deleted there, and the pointer
                // is cleared so that the binding below does not wrap a deleted object.
                scene->deleteObject(script, true);
                script = nullptr;
            }
        }
    }
    ZE::zecLuaBinder<zecLuaBindingScript>::push(L, new zecLuaBindingScript(script), true);
    return 1;
}

// The Script at the index; a null Script outside the list.
int getScript(zecLuaBindingObject& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcObject* const object = args.caller(self.object(), 1);
    const lua_Integer index = args.truncatedInteger(1);
    moxcScript* script = nullptr;
    // The range is tested on the lua_Integer before the cast, so an index too large for an int is
    // not narrowed into a valid one. With two scripts, 0 and 1 are accepted and 2 gives a null
    // Script.
    if (index >= 0 && index < object->getScriptCount()) script = object->getScript(static_cast<int>(index));
    ZE::zecLuaBinder<zecLuaBindingScript>::push(L, new zecLuaBindingScript(script), true);
    return 1;
}

// The table rows use this accessor to get from the binding to the engine object.
constexpr auto kHeld = &zecLuaBindingObject::object;

// getModule and getScene answer null ones when there are none.
const ZE::zecLuaMethod kMethods[] = {
    ZE_LUA_SET_GET(kHeld, moxcObject, Name),
    ZE_LUA_GETTERS(kHeld, moxcObject, getClassID),
    {"attachScript", ZE::luaMethod<attachArgument<moxcScript, &moxcObject::attachScript>>},
    ZE_LUA_METHODS(attachLuaScriptFromFile),
    // The path given relative to the running script's file; one that cannot be
    // resolved is a failure, not an empty resource.
    {"setResource", luaPathCall<kHeld, &moxcObject::setResource>},
    ZE_LUA_METHODS(getScript),
    ZE_LUA_GETTERS(kHeld, moxcObject, getScriptCount, getAnimationCount),
    {"getAnimation", ZE::luaCall<kHeld, &moxcObject::getAnimation, zecLuaBindingAnimation>},
    ZE_LUA_CALLS(kHeld, moxcObject, playAnimation, stopAnimation),
    {"attachTo", ZE::luaMethod<attachArgument<moxcModule, &moxcObject::setOwner>>},
    {"getModule", ZE::luaCall<kHeld, &moxcObject::getOwner, zecLuaBindingModule>},
    {"getScene", ZE::luaCall<kHeld, &moxcObject::getScene, zecLuaBindingScene>},
    {"isNull", ZE::luaIsNull<kHeld, false>},
    {nullptr, nullptr},
};

}  // namespace

// Tells the binding that its object goes.
class zecLuaBindingObject::Watch : public moxcObject::DependencyListener {
public:
    // The dependant is null because a binding is not a scenario object. Several bindings can watch
    // one object, so removal also names the exact Watch.
    Watch(moxcObject* target, zecLuaBindingObject* binding) : DependencyListener(target, nullptr), m_binding(binding) {}
    void targetDestroyed() override {
        // Clearing the pointer keeps the binding's destructor from calling into the destroyed
        // object later.
        m_binding->m_object = nullptr;
        m_binding->m_watch = nullptr;
    }

private:
    zecLuaBindingObject* m_binding;
};

const ZE::zecLuaClass zecLuaBindingObject::luaClass = {kClass, &ZE::zecLuaBindingNull::luaClass, kMethods};

zecLuaBindingObject::zecLuaBindingObject(moxcObject* object) : m_object(object) {
    if (m_object != nullptr) {
        // The raw pointer is kept before ownership moves to the object's listeners; it is needed
        // to remove this very Watch.
        auto watch = std::make_unique<Watch>(m_object, this);
        m_watch = watch.get();
        moxcObject::addDependencyListener(m_object, std::move(watch));
    }
}

zecLuaBindingObject::~zecLuaBindingObject() {
    // A null pointer means that there was no object or that it has gone, and then no Watch is left
    // to remove.
    if (m_object != nullptr) moxcObject::removeDependencyListener(m_object, nullptr, m_watch);
}

void zecLuaBindingObject::setObject(moxcObject* object) {
    // The old Watch goes before the pointer is overwritten; left in place, it would clear the new
    // object when the old one is destroyed. Passing the object already held just renews its Watch.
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

int zecLuaBindingObject::dumpProperties(std::vector<std::string>& properties) {
    // Returns before anything is appended, which closeBaseDump relies on when it takes back a
    // single marker.
    if (m_object == nullptr) return ZE::ZE_FAILED;
    properties.emplace_back("[Object]");
    appendPropertyPair(properties, "name", m_object->getName());
    appendPropertyPair(properties, "resource", ZE::wideToUtf8(m_object->getResource()));
    // The 4 stands for name, resource, module and scene; the scripts node adds its own count.
    // Module and scene are listed as "NULL" when absent, so the 4 holds either way.
    int pairs = 4 + appendIndexedNode(properties, "scripts", m_object->getScriptCount(),
                                      [this](int i) { return m_object->getScript(i); });
    properties.emplace_back("module");
    properties.push_back(m_object->getOwner() != nullptr ? m_object->getOwner()->getName() : "NULL");
    properties.emplace_back("scene");
    properties.push_back(m_object->getScene() != nullptr ? m_object->getScene()->getName() : "NULL");
    return pairs;
}

}  // namespace MOX
