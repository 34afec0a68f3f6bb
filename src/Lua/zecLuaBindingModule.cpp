/*
 * Lets scripts create, find, list and delete the objects of a module. The functions here take the
 * engine module out of the script binding, check their arguments, call the module and wrap objects
 * that come back in new Object bindings. attachObject leaves lasting state behind: after reaches
 * has ruled out a cycle, it adds the object and installs two linked listeners, one on the object
 * and one on the module, so that whichever is destroyed first unhooks the other side. The tables
 * and the macro at the end turn these functions into the script class.
 */
#include "src/Lua/zecLuaBindingModule.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Log/zeLogManager.h"
#include "src/Lua/zecLuaArguments.h"
#include "src/Objects/moxModule.h"

namespace MOX {

namespace {

// The definition macro at the end reads this identifier for the class record, the constructor's
// errors and the "[Module]" line of the listing.
const char kClass[] = "Module";

// Whether `target` is `from` or is listed, at any depth, in the lists of the
// modules reachable from `from`.
bool reaches(const moxcObject* from, const moxcObject* target) {
    // An explicit stack replaces recursion. With A listing B and B listing C, reaches(A, C) pops
    // A, then B, then C and answers true. Because `from` itself is popped first, reaches(A, A) is
    // true as well.
    std::vector<const moxcObject*> pending{from};
    std::vector<const moxcObject*> seen;
    while (!pending.empty()) {
        const moxcObject* each = pending.back();
        pending.pop_back();
        if (each == target) return true;
        // A module listed in two places, or one that is part of a loop, is expanded once; without
        // this test a loop would keep the stack from running empty.
        if (std::find(seen.begin(), seen.end(), each) != seen.end()) continue;
        seen.push_back(each);
        // Objects of other kinds have no list and end their branch here.
        if (const auto* module = dynamic_cast<const moxcModule*>(each)) {
            pending.insert(pending.end(), module->getObjects().begin(), module->getObjects().end());
        }
    }
    return false;
}

// An object listed in a module it does not belong to: when it goes, every
// entry of it leaves the list; when the module goes first, the watch goes too.
class ListingWatch : public moxcObject::DependencyListener {
public:
    // The two listeners hold raw pointers to each other, and these are set before ownership moves
    // into the listener maps. The constructor of ListingWatch is private, so make_unique cannot
    // build it and a plain new is used.
    static void install(moxcObject* listed, moxcModule* module) {
        std::unique_ptr<ListingWatch> listing(new ListingWatch(listed, module));
        auto partner = std::make_unique<ModuleWatch>(module, listed, listing.get());
        listing->m_partner = partner.get();
        moxcObject::addDependencyListener(listed, std::move(listing));
        moxcObject::addDependencyListener(module, std::move(partner));
    }

    void targetDestroyed() override {
        // The cast holds because install takes the dependant as a moxcModule.
        auto* module = static_cast<moxcModule*>(m_dependant);
        // attachObject does not test whether the object is already listed, so removal repeats for
        // as long as the module answers 0.
        while (module->removeObject(m_target) == 0) {
        }
        // The partner on the module still points at this listener, so it has to go too; otherwise
        // the module's own destruction would follow a stale pointer.
        moxcObject::removeDependencyListener(module, m_target, m_partner);
    }

private:
    class ModuleWatch : public moxcObject::DependencyListener {
    public:
        ModuleWatch(moxcModule* module, moxcObject* listed, ListingWatch* listing)
            : DependencyListener(module, listed), m_listing(listing) {}
        // Here the roles are swapped: the target is the module and the dependant is the listed
        // object, whose listener is dropped so that it cannot reach a destroyed module.
        void targetDestroyed() override { moxcObject::removeDependencyListener(m_dependant, m_target, m_listing); }

    private:
        ListingWatch* m_listing;
    };

    ListingWatch(moxcObject* listed, moxcModule* module) : DependencyListener(listed, module) {}

    ModuleWatch* m_partner = nullptr;
};

int createObject(zecLuaBindingModule& binding, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcModule* const self = args.caller(binding.module(), 1);
    // A null result is not an error: the script gets a null Object, which it can test with isNull.
    moxcObject* created = self->createObject(args.nearestInteger(1));
    // Made at run time: the scene deletes it when it stops.
    if (created != nullptr) created->setFlags(created->getFlags() | MOX_OBJECT_SYSTEM);
    ZE::zecLuaBinder<zecLuaBindingObject>::push(L, new zecLuaBindingObject(created), true);
    return 1;
}

int getObjectListByType(zecLuaBindingModule& binding, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcModule* const self = args.caller(binding.module(), 1, 2);
    // The type checks come before the vector is built, because a Lua error can leave the function
    // without running destructors.
    if (!lua_isnumber(L, 1)) {
        luaL_error(L, "Invalid parameter type in Module:getObjectListByType. First parameter must be a CLASSID");
    }
    if (args.has(2) && !lua_isboolean(L, 2)) {
        luaL_error(L, "Invalid parameter type in Module:getObjectListByType. Second parameter must be a boolean");
    }
    const int classId = args.nearestInteger(1);
    const bool derived = args.optionalBoolean(2, false);
    std::vector<moxcObject*> objects;
    self->getObjectListByType(objects, classId, derived, false, false);
    // The count is pushed first and the table second, so a script reads them as `count, list`.
    lua_pushnumber(L, static_cast<lua_Number>(objects.size()));
    lua_createtable(L, static_cast<int>(objects.size()), 0);
    for (size_t i = 0; i < objects.size(); ++i) {
        ZE::zecLuaBinder<zecLuaBindingObject>::push(L, new zecLuaBindingObject(objects[i]), true);
        // Lua arrays start at 1, so objects[0] goes to key 1. The call pops the new binding and
        // leaves the table on top for the next round.
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 2;
}

int deleteObject(zecLuaBindingModule& binding, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcModule* const self = args.caller(binding.module(), 1, 2);
    if (!lua_isuserdata(L, 1))
        luaL_error(L, "Invalid parameter type in Module:deleteObject. First parameter must be an Object");
    // A null Object passes its null pointer on to the module, whose result code goes back to the
    // script.
    moxcObject* target = args.binding<zecLuaBindingObject>(1)->object();
    if (args.has(2) && !lua_isboolean(L, 2)) {
        luaL_error(L, "Invalid parameter type in Module:deleteObject. Second parameter must be a boolean");
    }
    const bool unload = args.optionalBoolean(2, true);
    // The module may go with the object: nothing of it is used afterwards.
    lua_pushnumber(L, self->deleteObject(target, unload));
    return 1;
}

int deleteObjectList(zecLuaBindingModule& binding, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcModule* const self = args.caller(binding.module());
    if (!lua_istable(L, 1)) luaL_error(L, "Invalid parameter type in Module::deleteObjectList");
    const int length = static_cast<int>(lua_objlen(L, 1));
    // Every entry is checked before anything is deleted.
    for (int i = 1; i <= length; ++i) {
        // This pass only validates, and no C++ container exists yet that a raised error could skip
        // over.
        lua_rawgeti(L, 1, i);
        if (!lua_isuserdata(L, -1)) luaL_error(L, "Error while retrieving Module::deleteObjectList table");
        if (ZE::getArgumentBinding<zecLuaBindingObject>(L, -1) == nullptr) args.raiseBinder();
        lua_pop(L, 1);
    }
    int result;
    {
        // The inner block frees the vector before the result is pushed. Null Objects are left out:
        // a table of a, a null Object and b hands over a and b.
        std::vector<moxcObject*> objects;
        for (int i = 1; i <= length; ++i) {
            lua_rawgeti(L, 1, i);
            // The binding is used without a test because the first pass has already refused
            // entries that hold none.
            moxcObject* each = ZE::getArgumentBinding<zecLuaBindingObject>(L, -1)->object();
            if (each != nullptr) objects.push_back(each);
            lua_pop(L, 1);
        }
        result = self->deleteObjectList(objects);
    }
    lua_pushnumber(L, result);
    return 1;
}

int attachObject(zecLuaBindingModule& binding, lua_State*, const ZE::zecLuaArguments& args) {
    // The test asks whether the newcomer leads back to this module. If M1 already lists M2, then
    // M2:attachObject(M1) finds M2 below M1 and is turned down with a log line, while the script
    // carries on.
    moxcModule* const self = args.caller(binding.module(), 1);
    moxcObject* listed = args.binding<zecLuaBindingObject>(1)->object();
    if (listed == nullptr) args.raiseBinder();
    // Listing the module inside itself, directly or through the lists of
    // other modules, would make every walk of the lists endless.
    if (reaches(listed, self)) {
        ZE_LOG_WARNING("Module:attachObject: %s holds the module %s, it is not listed there",
                       listed->getName().c_str(), self->getName().c_str());
        return 0;
    }
    self->addObject(listed);
    // Installed after the object is in the list. From here on the module's list follows the
    // object's lifetime without the script having to detach it.
    ListingWatch::install(listed, self);
    return 0;
}

// The own part of the property listing; its count of pairs.
int dumpOwnProperties(moxcModule*, std::vector<std::string>&) { return 0; }

const ZE::zecLuaMethod kMethods[] = {
    ZE_LUA_METHODS(createObject),
    {"getObjectByName", ZE::luaCall<&zecLuaBindingModule::module, &moxcModule::findObject, zecLuaBindingObject>},
    ZE_LUA_METHODS(getObjectListByType, deleteObject, deleteObjectList, attachObject),
    {nullptr, nullptr},
};

}  // namespace

// The Object and Object3D methods a module does not offer, and those it lists in its own order.
const char* const kHidden[] = {MOX_LUA_OBJECT_ANIMATION_METHODS, "getVisibilityMask", "setVisibilityMask", nullptr};

// The entries are method names matched as text, so renaming a row in the Object3D table means
// changing it here too. A pair of nulls ends the table.
const ZE::zecLuaMove kMoves[] = {{"setVisible", "getInheritedVisible"},
                                 {"isInViewFrustum", "isPickable"},
                                 {"forceUpdate", "getPositionXYZ"},
                                 {nullptr, nullptr}};

// The constructor made here casts dynamically, so an object that is not a module gives a null
// binding; the accessor's static cast relies on that.
MOX_LUA_OBJECT_BINDING_DEFINITION(zecLuaBindingModule, moxcModule, module, zecLuaBindingObject3D, kMethods, kHidden,
                                  kMoves);

}  // namespace MOX
