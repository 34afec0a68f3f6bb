#pragma once

// Readers of script values into physics values, and the argument checkers of
// the physics script functions. A bad value throws ScriptError, which the
// script entry turns into a Lua error (with the script position) once every
// C++ object of the call is gone.

#include <lua.hpp>

#include <exception>
#include <string>
#include <vector>

#include "src/Physics/moxPhysicsValues.h"

namespace moxcPhysics {

class ScriptError : public std::exception {
public:
    explicit ScriptError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const char* what() const noexcept override { return m_text; }

private:
    char m_text[256];
};

// An error that a Lua call inside a reader raised (a table's metamethod), raised
// again as it was.
class LuaCallError : public ScriptError {
public:
    explicit LuaCallError(const char* text) : ScriptError("%s", text) {}
};

// Runs call(context, L), raising what it throws as the script's error once its
// C++ objects are gone: a ScriptError's text at the script's position, a
// LuaCallError as it was.
int runRaisingErrors(lua_State* L, int (*call)(void*, lua_State*), void* context);
// Runs F(L) so.
int runGuarded(lua_State* L, int (*body)(lua_State*));
template <int (*F)(lua_State*)>
int guarded(lua_State* L) {
    return runGuarded(L, F);
}

// A stack position that stays valid while values are pushed.
int absoluteIndex(lua_State* L, int index);
// Pushes field `name` of the value at `table`, metamethods included; an error
// they raise is thrown as a LuaCallError, so that nothing of the caller's is
// skipped by Lua's jump.
void pushField(lua_State* L, int table, const char* name);
bool isAbsent(lua_State* L, int index);

// Scalars at any position; the optional forms leave `out` unchanged when absent or nil.
void readNumber(lua_State* L, int index, double& out, bool required);
void readUnsigned(lua_State* L, int index, unsigned long& out, bool required);
void readBoolean(lua_State* L, int index, bool& out, bool required);
void readString(lua_State* L, int index, std::string& out);

// Vectors: a table of exactly N numbers; a 3-vector of doubles also from a Vector3 script value.
void readVector(lua_State* L, int index, Vector2& out, bool required);
void readVector(lua_State* L, int index, Vector3& out, bool required);
void readVector(lua_State* L, int index, Vector<unsigned long, 2>& out, bool required);
void readVector(lua_State* L, int index, Vector<unsigned long, 3>& out, bool required);
// A table of four numbers w, x, y, z; absent or nil leaves `out` unchanged.
void readQuaternionTable(lua_State* L, int index, Quaternion& out);
// A table of two 2-vectors; absent or nil leaves `out` unchanged.
void readVectorPair(lua_State* L, int index, Vector<Vector2, 2>& out);
void readVectorList(lua_State* L, int index, std::vector<Vector3>& out);
void readVectorList(lua_State* L, int index, std::vector<Vector<unsigned long, 3>>& out);

// Argument checkers of the script functions.
int checkCount(lua_State* L, int minimum, int maximum);
inline int checkExactCount(lua_State* L, int count) { return checkCount(L, count, count); }
void readObject3D(lua_State* L, int index, moxcObject3D*& out, bool required);
// "x", "y", "z"; absent or nil leaves `out` unchanged.
void readAxis(lua_State* L, int index, Shape::Axis& out);
// A table (w, x, y, z) or a Quaternion script value; other values leave `out` unchanged.
void readQuaternion(lua_State* L, int index, Quaternion& out);
// The body settings of a table into a body map (defaults for absent fields).
void readBodyConfiguration(lua_State* L, int index, PropertyMap& body);

// Field copiers: the key's entry takes its default, then the table's field of
// the key's name is read into it (the optional forms keep the default).
void copyNumberField(lua_State* L, int table, PropertyMap& map, const Key<double>& key);
void copyVectorField(lua_State* L, int table, PropertyMap& map, const Key<Vector2>& key);
void copyVectorField(lua_State* L, int table, PropertyMap& map, const Key<Vector3>& key);
void copyAxisField(lua_State* L, int table, PropertyMap& map, const Key<Shape::Axis>& key);
void copyRequiredNumberField(lua_State* L, int table, PropertyMap& map, const Key<double>& key);
void copyRequiredBooleanField(lua_State* L, int table, PropertyMap& map, const Key<bool>& key);

}  // namespace moxcPhysics
