#pragma once

// Script objects of the physics classes: every value is a full userdata
// holding a handle, with a per-class metatable registered under the class's
// name whose __index and __newindex dispatch to the properties, methods and
// functions of a static class description.

#include <lua.hpp>

#include <map>
#include <string>

namespace moxcPhysics {

// The block of every physics userdata.
struct ScriptHandle {
    void* object;
    // Called by __gc with the object when set.
    int (*release)(void* object);
};

// A method, getter or setter: the native object and the state (the receiver
// removed, the first argument at 1); answers the number of values it pushed.
// It may throw ScriptError.
using ScriptMember = int (*)(void* object, lua_State* L);

class ScriptClass {
public:
    enum Kind { Function = 0, Method = 1, Property = 2, None = 3 };
    static constexpr int kEventCount = 15;
    static constexpr int kToString = 0;

    struct Entry {
        lua_CFunction function = nullptr;  // kind Function
        ScriptMember first = nullptr;      // method, or getter
        ScriptMember second = nullptr;     // setter
        Kind kind = None;
    };

    // The entry of a name; a shared entry of kind None when absent.
    const Entry& lookup(const std::string& name) const;
    const Entry& event(int number) const { return m_events[number]; }
    // Every named entry, in name order.
    const std::map<std::string, Entry>& entries() const { return m_entries; }

private:
    friend class ScriptClassBuilder;
    std::map<std::string, Entry> m_entries;
    Entry m_events[kEventCount];
};

class ScriptClassBuilder {
public:
    ScriptClassBuilder& property(const char* name, ScriptMember getter, ScriptMember setter);
    ScriptClassBuilder& readOnly(const char* name, ScriptMember getter) { return property(name, getter, nullptr); }
    ScriptClassBuilder& method(const char* name, ScriptMember body);
    ScriptClassBuilder& function(const char* name, lua_CFunction body);
    ScriptClassBuilder& event(int number, ScriptMember body);
    ScriptClass finish() const { return m_class; }

private:
    ScriptClass m_class;
};

// One script class: its registry name and the builder of its description,
// run on first use.
struct ScriptType {
    const char* name;
    ScriptClass (*build)();

    const ScriptClass& description() const;
    // Registers the metatable in L's registry unless there is one; whether it did.
    bool setUp(lua_State* L) const;
    // A new userdata with the class's metatable (set up when needed); 1.
    int push(lua_State* L, void* object, int (*release)(void*)) const;
    // The object of the receiver at 1, which is removed (the standard argument
    // error when it is not an object of the class).
    void* fetch(lua_State* L) const;
};

// The release function of handles that own a T made with new.
template <class T>
int releaseObject(void* object) {
    delete static_cast<T*>(object);
    return 0;
}

}  // namespace moxcPhysics
