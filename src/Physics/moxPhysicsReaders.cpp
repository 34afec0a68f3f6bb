/*
 * Turns Lua arguments and configuration tables into C++ values and property map entries. The
 * readers report bad input by throwing, and runRaisingErrors, at the border to Lua, turns the
 * exception into a Lua error once the C++ frames are unwound. Named fields are fetched by
 * pushField in a protected call, so an error in a metamethod arrives as an exception too. An
 * optional value that is absent leaves its output alone, which lets defaults set beforehand stand.
 */
#include "src/Physics/moxPhysicsReaders.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "src/Physics/moxPhysicsHost.h"

namespace moxcPhysics {

// The message is formatted at once into the fixed buffer, so pointer arguments need to live only
// until the constructor returns; longer text is cut to fit.
ScriptError::ScriptError(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(m_text, sizeof m_text, format, arguments);
    va_end(arguments);
}

// A Lua error may leave by longjmp, which runs no destructors. The message is therefore copied
// into a plain array, cut to 255 characters, and the error is raised only after the handler has
// ended and the exception object is gone.
int runRaisingErrors(lua_State* L, int (*call)(void*, lua_State*), void* context) {
    char text[256];
    bool positioned = true;
    try {
        return call(context, L);
    } catch (const LuaCallError& e) {
        std::snprintf(text, sizeof text, "%s", e.what());
        positioned = false;
    } catch (const std::exception& e) {
        std::snprintf(text, sizeof text, "%s", e.what());
    }
    // luaL_error puts the script position in front of the text. The text of a LuaCallError comes
    // from an error Lua has already raised, so it is passed on without a second position.
    if (positioned) return luaL_error(L, "%s", text);
    lua_pushstring(L, text);
    return lua_error(L);
}

// The context is the address of the body parameter, since a function pointer does not portably fit
// in a void*. It stays valid because the call finishes before this function returns.
int runGuarded(lua_State* L, int (*body)(lua_State*)) {
    return runRaisingErrors(
        L, [](void* function, lua_State* state) { return (*static_cast<int (**)(lua_State*)>(function))(state); },
        &body);
}

// Makes a relative index survive later pushes: with five values on the stack, -1 becomes 5 and -2
// becomes 4. Pseudo-indices, at or below LUA_REGISTRYINDEX, do not depend on the top and pass
// through.
int absoluteIndex(lua_State* L, int index) {
    return (index > 0 || index <= LUA_REGISTRYINDEX) ? index : lua_gettop(L) + index + 1;
}

// Covers both an argument that was not passed and an explicit nil; false counts as present.
bool isAbsent(lua_State* L, int index) { return lua_type(L, index) == LUA_TNONE || lua_isnil(L, index); }

namespace {

// table[key] of the two arguments, in a protected call.
int indexValue(lua_State* L) {
    // The key at the top is replaced by the value, and metamethods may run.
    lua_gettable(L, 1);
    return 1;
}

}  // namespace

// Leaves exactly one value on the stack on success and none when it throws. The index is fixed
// first because the pushes below would shift a relative one.
void pushField(lua_State* L, int table, const char* name) {
    table = absoluteIndex(L, table);
    lua_pushcfunction(L, indexValue);
    lua_pushvalue(L, table);
    lua_pushstring(L, name);
    if (lua_pcall(L, 2, 1, 0) == 0) return;
    // Copied into a string before the pop, after which Lua may collect the original.
    const std::string text = lua_isstring(L, -1) ? lua_tostring(L, -1) : "error in a metamethod";
    lua_pop(L, 1);
    throw LuaCallError(text.c_str());
}

namespace {

// Pushes field `name` of the table at `table`, runs the read on the top value, pops it.
template <class Read>
void withField(lua_State* L, int table, const char* name, Read read) {
    // When the read throws, the pop is skipped; the value goes when the Lua error raised at the
    // border discards the function's stack.
    pushField(L, table, name);
    read(-1);
    lua_pop(L, 1);
}

// Lua's own conversion applies, so the string "12" is accepted as 12.
double numberAt(lua_State* L, int index) {
    if (!lua_isnumber(L, index)) throw ScriptError("Invalid number");
    return lua_tonumber(L, index);
}

unsigned long unsignedAt(lua_State* L, int index) {
    if (!lua_isnumber(L, index)) throw ScriptError("Invalid unsigned integer");
    const double nearest = std::round(lua_tonumber(L, index));
    // Also refuses what is not a number at all (a string such as "nan").
    if (!(nearest >= 0.0 && nearest < 18446744073709551616.0)) throw ScriptError("Invalid unsigned integer");
    return static_cast<unsigned long>(nearest);
}

// The unnamed pointer is never read; its type alone picks the overload for the element type.
double elementAt(lua_State* L, int index, double*) { return numberAt(L, index); }
unsigned long elementAt(lua_State* L, int index, unsigned long*) { return unsignedAt(L, index); }

// A table of exactly N elements; false when the value is not a table.
template <class T, std::size_t N>
bool readTable(lua_State* L, int index, Vector<T, N>& out) {
    index = absoluteIndex(L, index);
    if (!lua_istable(L, index)) return false;
    if (lua_objlen(L, index) != N) throw ScriptError("Invalid vector");
    // Elements are gathered in a local, so an error at the third one leaves out untouched. The raw
    // reads bypass metamethods.
    Vector<T, N> read;
    for (std::size_t i = 0; i < N; ++i) {
        lua_rawgeti(L, index, static_cast<int>(i + 1));
        read[i] = elementAt(L, -1, static_cast<T*>(nullptr));
        lua_pop(L, 1);
    }
    out = read;
    return true;
}

template <class T, std::size_t N>
void readPlain(lua_State* L, int index, Vector<T, N>& out, bool required) {
    if (readTable(L, index, out)) return;
    if (!required && isAbsent(L, index)) return;
    throw ScriptError("Invalid vector");
}

template <class T>
void readList(lua_State* L, int index, std::vector<T>& out) {
    index = absoluteIndex(L, index);
    if (!lua_istable(L, index)) throw ScriptError("Invalid vector");
    const std::size_t n = lua_objlen(L, index);
    // Filled in place, unlike readTable: an error in a later element leaves the list partly read.
    // An empty table gives an empty list.
    out.assign(n, T());
    for (std::size_t i = 0; i < n; ++i) {
        lua_rawgeti(L, index, static_cast<int>(i + 1));
        readVector(L, -1, out[i], true);
        lua_pop(L, 1);
    }
}

}  // namespace

void readNumber(lua_State* L, int index, double& out, bool required) {
    if (!required && isAbsent(L, index)) return;
    out = numberAt(L, index);
}

void readUnsigned(lua_State* L, int index, unsigned long& out, bool required) {
    if (!required && isAbsent(L, index)) return;
    out = unsignedAt(L, index);
}

void readBoolean(lua_State* L, int index, bool& out, bool required) {
    if (!required && isAbsent(L, index)) return;
    if (!lua_isboolean(L, index)) throw ScriptError("Invalid boolean");
    out = lua_toboolean(L, index) != 0;
}

void readString(lua_State* L, int index, std::string& out) {
    if (!lua_isstring(L, index)) throw ScriptError("Invalid string");
    size_t length = 0;
    // For a number, lua_tolstring also changes the stack slot itself to a string. The explicit
    // length keeps embedded zero bytes.
    const char* text = lua_tolstring(L, index, &length);
    out.assign(text, length);
}

void readVector(lua_State* L, int index, Vector2& out, bool required) { readPlain(L, index, out, required); }

void readVector(lua_State* L, int index, Vector3& out, bool required) {
    if (readTable(L, index, out)) return;
    // A userdata the host does not recognize is an error even for an optional value.
    if (lua_type(L, index) == LUA_TUSERDATA) {
        Host* h = host();
        if (h && h->readVector3(L, index, out)) return;
        throw ScriptError("Invalid vector");
    }
    if (!required && isAbsent(L, index)) return;
    throw ScriptError("Invalid vector");
}

void readVector(lua_State* L, int index, Vector<unsigned long, 2>& out, bool required) {
    readPlain(L, index, out, required);
}

void readVector(lua_State* L, int index, Vector<unsigned long, 3>& out, bool required) {
    readPlain(L, index, out, required);
}

void readQuaternionTable(lua_State* L, int index, Quaternion& out) {
    Vector<double, 4> wxyz;
    if (readTable(L, index, wxyz)) {
        // The table lists w first, then x, y and z.
        out = Quaternion{wxyz[0], wxyz[1], wxyz[2], wxyz[3]};
        return;
    }
    if (isAbsent(L, index)) return;
    throw ScriptError("Invalid vector");
}

void readVectorPair(lua_State* L, int index, Vector<Vector2, 2>& out) {
    index = absoluteIndex(L, index);
    if (isAbsent(L, index)) return;
    if (!lua_istable(L, index) || lua_objlen(L, index) != 2) throw ScriptError("Invalid vector");
    Vector<Vector2, 2> read;
    for (int i = 0; i < 2; ++i) {
        lua_rawgeti(L, index, i + 1);
        readVector(L, -1, read[i], true);
        lua_pop(L, 1);
    }
    out = read;
}

void readVectorList(lua_State* L, int index, std::vector<Vector3>& out) { readList(L, index, out); }

void readVectorList(lua_State* L, int index, std::vector<Vector<unsigned long, 3>>& out) {
    readList(L, index, out);
}

// Counts the whole stack, so call it before pushing anything; an explicit nil argument counts as
// passed.
int checkCount(lua_State* L, int minimum, int maximum) {
    const int n = lua_gettop(L);
    if (n < minimum) throw ScriptError("Missing parameters");
    if (n > maximum) throw ScriptError("Too many parameters");
    return n;
}

void readObject3D(lua_State* L, int index, moxcObject3D*& out, bool required) {
    if (!required && isAbsent(L, index)) return;
    Host* h = host();
    moxcObject3D* object = nullptr;
    moxcScene* scene = nullptr;
    const Host::ValueKind kind = h ? h->classify(L, index, &object, &scene) : Host::ValueKind::NotObject;
    // A scene is accepted as a 3D object too. With no host installed, a value that is present is
    // refused.
    if (kind != Host::ValueKind::Object3D && kind != Host::ValueKind::Scene) throw ScriptError("Invalid Object3D");
    out = object;
}

void readAxis(lua_State* L, int index, Shape::Axis& out) {
    if (isAbsent(L, index)) return;
    const char* text = lua_isstring(L, index) ? lua_tostring(L, index) : nullptr;
    if (text && std::strcmp(text, "x") == 0) {
        out = Shape::X;
    } else if (text && std::strcmp(text, "y") == 0) {
        out = Shape::Y;
    } else if (text && std::strcmp(text, "z") == 0) {
        out = Shape::Z;
    } else {
        throw ScriptError("Invalid axis");
    }
}

// Values other than tables and userdata leave out as it was.
void readQuaternion(lua_State* L, int index, Quaternion& out) {
    if (lua_istable(L, index)) {
        readQuaternionTable(L, index, out);
    } else if (lua_type(L, index) == LUA_TUSERDATA || lua_type(L, index) == LUA_TLIGHTUSERDATA) {
        Host* h = host();
        if (!h || !h->readQuaternion(L, index, out)) throw ScriptError("Invalid quaternion");
    }
}

// Values go straight into the map field by field, so an error part way keeps the fields already
// read.
void readBodyConfiguration(lua_State* L, int index, PropertyMap& body) {
    index = absoluteIndex(L, index);
    if (!lua_istable(L, index)) throw ScriptError("Invalid body configuration");
    copyNumberField(L, index, body, Keys::kMass);
    copyNumberField(L, index, body, Keys::kFriction);
    copyNumberField(L, index, body, Keys::kRestitution);
    copyVectorField(L, index, body, Keys::kDamping);
    bool& kinematic = entry(body, Keys::kKinematic);
    withField(L, index, Keys::kKinematic.text, [&](int top) { readBoolean(L, top, kinematic, false); });
}

void copyNumberField(lua_State* L, int table, PropertyMap& map, const Key<double>& key) {
    double& value = entry(map, key);
    withField(L, absoluteIndex(L, table), key.text, [&](int top) { readNumber(L, top, value, false); });
}

void copyVectorField(lua_State* L, int table, PropertyMap& map, const Key<Vector2>& key) {
    Vector2& value = entry(map, key);
    withField(L, absoluteIndex(L, table), key.text, [&](int top) { readVector(L, top, value, false); });
}

void copyVectorField(lua_State* L, int table, PropertyMap& map, const Key<Vector3>& key) {
    Vector3& value = entry(map, key);
    withField(L, absoluteIndex(L, table), key.text, [&](int top) { readVector(L, top, value, false); });
}

void copyAxisField(lua_State* L, int table, PropertyMap& map, const Key<Shape::Axis>& key) {
    Shape::Axis& value = entry(map, key);
    withField(L, absoluteIndex(L, table), key.text, [&](int top) { readAxis(L, top, value); });
}

// Unlike copyNumberField, a missing or nil field is an error here.
void copyRequiredNumberField(lua_State* L, int table, PropertyMap& map, const Key<double>& key) {
    double& value = entry(map, key);
    withField(L, absoluteIndex(L, table), key.text, [&](int top) { readNumber(L, top, value, true); });
}

void copyRequiredBooleanField(lua_State* L, int table, PropertyMap& map, const Key<bool>& key) {
    bool& value = entry(map, key);
    withField(L, absoluteIndex(L, table), key.text, [&](int top) { readBoolean(L, top, value, true); });
}

}  // namespace moxcPhysics
