#include "src/Lua/zecLuaBinder.h"

#include <cstdio>
#include <cstring>

#include "src/Lua/zecLuaArguments.h"

namespace ZE {

const char* const kLuaNullCaller = "Null caller in ";
const char* const kLuaInvalidNumber = "Invalid parameter number in ";
const char* const kLuaInvalidType = "Invalid parameter type in ";
const char* const kLuaInvalidBinder = "Invalid binder type in ";

namespace {

// Key (its address, as a light userdata) under which a class metatable holds
// its zecLuaClass. Scripts cannot make light userdata, so no table of theirs
// can pass for a class metatable.
const char kClassKey = 0;

// Slots of a class record: the metatable, then its weak tables once made.
enum RecordSlot { kMetatableSlot = 1, kCacheSlot = 2, kDoNotTrashSlot = 3 };

// The second upvalue of a constructor closure.
const int kConstructorRecordUpvalue = 2;

// The upvalue of a bound closure (a full userdata): the method, the class of
// the table offering it and that class's metatable, whose address identifies
// the receivers of exactly that class.
struct BoundMethod {
    const luaBinderDetail::ListedMethod* method;
    const zecLuaClass* cls;
    const void* metatable;
};

// Field of mt holding a table that is its own metatable with the given mode;
// created when absent. Left on the stack.
void weakTable(lua_State* L, int mt, const char* field, const char* mode) {
    lua_getfield(L, mt, field);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushstring(L, mode);
    lua_setfield(L, -2, "__mode");
    lua_pushvalue(L, -1);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_setfield(L, mt, field);
}

using luaBinderDetail::ListedMethod;

std::vector<ListedMethod>::iterator findListed(std::vector<ListedMethod>& listed, const char* key) {
    for (auto it = listed.begin(); it != listed.end(); ++it) {
        if (std::strcmp(it->key, key) == 0) return it;
    }
    return listed.end();
}

// The methods of cls in the order its table sets them: the base's (less the
// hidden, with the moves), then each own entry in place of an inherited one
// of its name, or after them all.
std::vector<ListedMethod> listMethods(const zecLuaClass& cls) {
    std::vector<ListedMethod> listed;
    if (cls.base != nullptr) listed = listMethods(*cls.base);
    for (const char* const* hidden = cls.hidden; hidden != nullptr && *hidden != nullptr; ++hidden) {
        const auto it = findListed(listed, *hidden);
        if (it != listed.end()) listed.erase(it);
    }
    for (const zecLuaMove* move = cls.moves; move != nullptr && move->name != nullptr; ++move) {
        const auto it = findListed(listed, move->name);
        if (it == listed.end()) continue;
        const ListedMethod moved = *it;
        listed.erase(it);
        const auto after = findListed(listed, move->after);
        listed.insert(after == listed.end() ? after : after + 1, moved);
    }
    for (const zecLuaMethod* entry = cls.methods; entry != nullptr && entry->name != nullptr; ++entry) {
        const ListedMethod own = {entry->name, &cls, entry->name, entry->body};
        const auto it = findListed(listed, entry->name);
        if (it != listed.end()) {
            *it = own;
        } else {
            listed.push_back(own);
        }
    }
    return listed;
}

// The binding of a full userdata whose metatable is on top of the stack (popped)
// and belongs to a class that derives from (or is) the wanted class.
zecLuaBindingNull* bindingUnderMetatable(lua_State* L, int index, const zecLuaClass& wanted) {
    lua_pushlightuserdata(L, const_cast<char*>(&kClassKey));
    lua_rawget(L, -2);
    const auto* cls = static_cast<const zecLuaClass*>(lua_touserdata(L, -1));
    lua_pop(L, 2);
    for (; cls != nullptr; cls = cls->base) {
        if (cls == &wanted) return static_cast<zesLuaUserdata*>(lua_touserdata(L, index))->binding;
    }
    return nullptr;
}

// Where a value made in place sits in its block.
void* valueRoom(zesLuaUserdata* block) { return block + 1; }

// The block of a full userdata laid out as a binding's: the pointer alone, or
// the pointer to the value that follows it (light userdata have no length,
// other values no block).
zesLuaUserdata* bindingBlock(lua_State* L, int index) {
    auto* block = static_cast<zesLuaUserdata*>(lua_touserdata(L, index));
    if (block == nullptr) return nullptr;
    const std::size_t length = lua_objlen(L, index);
    if (length == sizeof(zesLuaUserdata)) return block;
    const bool value =
        length >= sizeof(zesLuaUserdata) + sizeof(zecLuaBindingNull) && block->binding == valueRoom(block);
    return value ? block : nullptr;
}

// Calls a listed method on a receiver of the class of its table or of one
// derived from it; a receiver of exactly that class is known by its metatable.
int callMethod(lua_State* L) {
    const auto* bound = static_cast<const BoundMethod*>(lua_touserdata(L, lua_upvalueindex(1)));
    zecLuaBindingNull* self = nullptr;
    if (zesLuaUserdata* block = bindingBlock(L, 1); block != nullptr && lua_getmetatable(L, 1)) {
        if (lua_topointer(L, -1) == bound->metatable) {
            lua_pop(L, 1);
            self = block->binding;
        } else {
            self = bindingUnderMetatable(L, 1, *bound->cls);
        }
    }
    if (self == nullptr) return luaL_typerror(L, 1, bound->cls->name);
    lua_remove(L, 1);
    const ListedMethod& method = *bound->method;
    return luaBinderDetail::callGuarded(L, [&] {
        return method.body(*self, L, zecLuaArguments(L, method.owner->name, method.errorName));
    });
}

void setClosures(lua_State* L, int table, int mt, const zecLuaClass& cls, const std::vector<ListedMethod>& listed) {
    for (const ListedMethod& method : listed) {
        *static_cast<BoundMethod*>(lua_newuserdata(L, sizeof(BoundMethod))) = {&method, &cls, lua_topointer(L, mt)};
        lua_pushcclosure(L, &callMethod, 1);
        lua_setfield(L, table, method.key);
    }
}

// The weak table in a record's slot, made (and set as the metatable's field)
// when absent. Left on the stack.
void recordTable(lua_State* L, int record, RecordSlot slot, int mt, const char* field, const char* mode) {
    lua_rawgeti(L, record, slot);
    if (!lua_isnil(L, -1)) return;
    lua_pop(L, 1);
    weakTable(L, mt, field, mode);
    lua_pushvalue(L, -1);
    lua_rawseti(L, record, slot);
}

// A new userdata holding the binding, of the class whose record is on top of
// the stack, entered in the class's cache; it takes the record's place.
void pushNewUserdata(lua_State* L, zecLuaBindingNull* binding, bool collectable) {
    const int record = lua_gettop(L);
    lua_rawgeti(L, record, kMetatableSlot);
    const int mt = lua_gettop(L);
    recordTable(L, record, kCacheSlot, mt, "userdata", "v");
    const int cache = mt + 1;
    auto* block = static_cast<zesLuaUserdata*>(lua_newuserdata(L, sizeof(zesLuaUserdata)));
    block->binding = binding;
    const int userdata = cache + 1;
    lua_pushlightuserdata(L, binding);
    lua_pushvalue(L, userdata);
    lua_rawset(L, cache);
    lua_pushvalue(L, mt);
    lua_setmetatable(L, userdata);
    if (!collectable) {
        recordTable(L, record, kDoNotTrashSlot, mt, "do not trash", "k");
        lua_pushvalue(L, userdata);
        lua_pushboolean(L, 1);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
    lua_replace(L, record);
    lua_settop(L, record);
}

// __gc of a class (its record is the upvalue): destroys a value in place,
// deletes a binding unless it was pushed as not collectable. A userdata laid
// out as neither (a script's own under a class metatable) is left alone.
int collect(lua_State* L) {
    zesLuaUserdata* block = bindingBlock(L, 1);
    if (block == nullptr || block->binding == nullptr) return 0;
    if (block->binding == valueRoom(block)) {
        block->binding->~zecLuaBindingNull();
        block->binding = nullptr;
        return 0;
    }
    lua_rawgeti(L, lua_upvalueindex(1), kDoNotTrashSlot);
    if (!lua_isnil(L, -1)) {
        lua_pushvalue(L, 1);
        lua_rawget(L, -2);
        if (!lua_isnil(L, -1)) return 0;
    }
    delete block->binding;
    block->binding = nullptr;
    return 0;
}

// A new userdata with room for a value of `size` bytes, of the class whose
// record is on top of the stack; it takes the record's place.
void* pushValueUserdata(lua_State* L, std::size_t size) {
    auto* block = static_cast<zesLuaUserdata*>(lua_newuserdata(L, sizeof(zesLuaUserdata) + size));
    block->binding = static_cast<zecLuaBindingNull*>(valueRoom(block));
    lua_rawgeti(L, -2, kMetatableSlot);
    lua_setmetatable(L, -2);
    lua_replace(L, -2);
    return valueRoom(block);
}

// Pushes the record of a registered class; raises for another class.
void pushRecord(lua_State* L, const zecLuaClass& cls) {
    lua_pushlightuserdata(L, const_cast<zecLuaClass*>(&cls));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_isnil(L, -1)) luaL_error(L, "%s missing metatable", cls.name);
}

}  // namespace

int raiseLuaError(lua_State* L, const char* beginning, const char* className, const char* method) {
    return luaL_error(L, "%s%s:%s", beginning, className, method);
}

zecLuaBindingNull* luaBindingOf(lua_State* L, int index, const zecLuaClass& wanted) {
    if (bindingBlock(L, index) == nullptr || !lua_getmetatable(L, index)) return nullptr;
    return bindingUnderMetatable(L, index, wanted);
}

namespace luaBinderDetail {

ClassListing::ClassListing(const zecLuaClass& cls) : methods(listMethods(cls)) {
    for (const zecLuaMethod* entry = cls.metamethods; entry != nullptr && entry->name != nullptr; ++entry) {
        // "__add" raises its errors as "Class:add".
        metamethods.push_back({entry->name, &cls, entry->name + 2, entry->body});
    }
}

void registerClass(lua_State* L, const zecLuaClass& cls, const ClassListing& listing, lua_CFunction toString,
                   lua_CFunction construct, bool finalized) {
    lua_newtable(L);
    const int methods = lua_gettop(L);
    luaL_newmetatable(L, cls.name);
    const int mt = lua_gettop(L);
    lua_pushvalue(L, methods);
    lua_setglobal(L, cls.name);
    lua_createtable(L, 3, 0);
    const int record = lua_gettop(L);
    lua_pushvalue(L, mt);
    lua_rawseti(L, record, kMetatableSlot);
    lua_pushlightuserdata(L, const_cast<zecLuaClass*>(&cls));
    lua_pushvalue(L, record);
    lua_rawset(L, LUA_REGISTRYINDEX);

    lua_pushvalue(L, methods);
    lua_setfield(L, mt, "__metatable");
    lua_pushvalue(L, methods);
    lua_setfield(L, mt, "__index");
    lua_pushcfunction(L, toString);
    lua_setfield(L, mt, "__tostring");
    if (finalized) {
        lua_pushvalue(L, record);
        lua_pushcclosure(L, &collect, 1);
        lua_setfield(L, mt, "__gc");
    }
    lua_pushnumber(L, 255);
    lua_setfield(L, mt, "Kelvra Marker");
    lua_pushlightuserdata(L, const_cast<char*>(&kClassKey));
    lua_pushlightuserdata(L, const_cast<zecLuaClass*>(&cls));
    lua_rawset(L, mt);

    // Calling the class, or its "new", constructs.
    lua_newtable(L);
    lua_pushvalue(L, methods);
    lua_pushvalue(L, record);
    lua_pushcclosure(L, construct, 2);
    lua_pushvalue(L, -1);
    lua_setfield(L, methods, "new");
    lua_setfield(L, -2, "__call");
    lua_setmetatable(L, methods);

    setClosures(L, mt, mt, cls, listing.metamethods);
    setClosures(L, methods, mt, cls, listing.methods);
    lua_pop(L, 3);
}

int pushBinding(lua_State* L, zecLuaBindingNull* binding, const zecLuaClass& cls, bool collectable) {
    if (binding == nullptr) {
        lua_pushnil(L);
        return 0;
    }
    pushRecord(L, cls);
    const int record = lua_gettop(L);
    lua_rawgeti(L, record, kCacheSlot);
    if (!lua_isnil(L, -1)) {
        lua_pushlightuserdata(L, binding);
        lua_rawget(L, -2);
        if (!lua_isnil(L, -1)) {
            lua_replace(L, record);
            lua_settop(L, record);
            return record;
        }
    }
    lua_settop(L, record);
    pushNewUserdata(L, binding, collectable);
    return record;
}

void pushConstructed(lua_State* L, zecLuaBindingNull* binding) {
    if (binding == nullptr) {
        lua_pushnil(L);
        return;
    }
    lua_pushvalue(L, lua_upvalueindex(kConstructorRecordUpvalue));
    pushNewUserdata(L, binding, true);
}

void* newValue(lua_State* L, const zecLuaClass& cls, std::size_t size) {
    pushRecord(L, cls);
    return pushValueUserdata(L, size);
}

void* newConstructedValue(lua_State* L, std::size_t size) {
    lua_pushvalue(L, lua_upvalueindex(kConstructorRecordUpvalue));
    return pushValueUserdata(L, size);
}

int toString(lua_State* L, const char* className) {
    auto* block = static_cast<zesLuaUserdata*>(luaL_checkudata(L, 1, className));
    char address[32];
    std::snprintf(address, sizeof(address), "%p", static_cast<void*>(block->binding));
    lua_pushfstring(L, "%s (%s)", className, address);
    return 1;
}

void dropMethodTable(lua_State* L) {
    if (lua_gettop(L) >= 1 && lua_rawequal(L, 1, lua_upvalueindex(1))) lua_remove(L, 1);
}

}  // namespace luaBinderDetail
}  // namespace ZE
