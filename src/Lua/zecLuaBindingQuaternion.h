#pragma once
// The script value class "Quaternion": four doubles (w, x, y, z, the real part
// first) inside the script value itself, with arithmetic operators. Scripts
// build and read it as x, y, z, w.

#include <lua.hpp>

#include <OgreQuaternion.h>

#include <array>
#include <string>
#include <vector>

#include "src/Lua/zecLuaBinder.h"
#include "src/Lua/zecLuaNumberValue.h"

namespace MOX {

class zecLuaBindingQuaternion : public ZE::zecLuaBindingNull {
public:
    static const ZE::zecLuaClass luaClass;
    // Four doubles, nothing to release: a Quaternion is freed with its userdata.
    static constexpr bool luaPlainValue = true;

    // The identity.
    zecLuaBindingQuaternion() = default;
    zecLuaBindingQuaternion(double w, double x, double y, double z) : w(w), x(x), y(y), z(z) {}
    explicit zecLuaBindingQuaternion(const std::array<double, 4>& wxyz) { assignNumbers(*this, wxyz); }
    explicit zecLuaBindingQuaternion(const Ogre::Quaternion& q) { assign(q); }

    // w, x, y, z of a new value: no argument, the identity; one Quaternion,
    // its own; four numbers, x, y, z, w.
    static std::array<double, 4> luaConstruct(lua_State* L);

    void assign(const Ogre::Quaternion& q) { assignOgre(*this, q); }
    Ogre::Quaternion toOgre() const { return ogreOf<Ogre::Quaternion>(*this); }
    int dumpProperties(std::vector<std::string>& properties) override;

    double w = 1.0;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    // The numbers as Ogre orders them, and as scripts do (zecLuaNumberValue.h).
    static constexpr double zecLuaBindingQuaternion::*kParts[] = {
        &zecLuaBindingQuaternion::w, &zecLuaBindingQuaternion::x, &zecLuaBindingQuaternion::y,
        &zecLuaBindingQuaternion::z};
    static constexpr double zecLuaBindingQuaternion::*kScriptParts[] = {
        &zecLuaBindingQuaternion::x, &zecLuaBindingQuaternion::y, &zecLuaBindingQuaternion::z,
        &zecLuaBindingQuaternion::w};
};

// Plain arithmetic on quaternions. `out` may be an input of every function but
// multiplyQuaternion, whose output must be a separate value.
void divideQuaternion(zecLuaBindingQuaternion& out, const zecLuaBindingQuaternion& q, double s);
// The Hamilton product p * q.
void multiplyQuaternion(zecLuaBindingQuaternion& out, const zecLuaBindingQuaternion& p,
                        const zecLuaBindingQuaternion& q);
// Unguarded: a zero quaternion gives components that are not numbers.
void normalizeQuaternion(zecLuaBindingQuaternion& q);
void conjugateQuaternion(zecLuaBindingQuaternion& out, const zecLuaBindingQuaternion& q);
void inverseQuaternion(zecLuaBindingQuaternion& out, const zecLuaBindingQuaternion& q);

}  // namespace MOX
