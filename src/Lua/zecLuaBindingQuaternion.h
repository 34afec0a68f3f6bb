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

namespace MOX {

class zecLuaBindingQuaternion : public ZE::zecLuaBindingNull {
public:
    static const ZE::zecLuaClass luaClass;
    // Four doubles, nothing to release: a Quaternion is freed with its userdata.
    static constexpr bool luaPlainValue = true;

    // The identity.
    zecLuaBindingQuaternion() = default;
    zecLuaBindingQuaternion(double w, double x, double y, double z) : w(w), x(x), y(y), z(z) {}
    explicit zecLuaBindingQuaternion(const std::array<double, 4>& wxyz)
        : w(wxyz[0]), x(wxyz[1]), y(wxyz[2]), z(wxyz[3]) {}
    explicit zecLuaBindingQuaternion(const Ogre::Quaternion& q) { assign(q); }

    // w, x, y, z of a new value: no argument, the identity; one Quaternion,
    // its own; four numbers, x, y, z, w.
    static std::array<double, 4> luaConstruct(lua_State* L);

    void assign(const Ogre::Quaternion& q) {
        w = q.w;
        x = q.x;
        y = q.y;
        z = q.z;
    }
    Ogre::Quaternion toOgre() const {
        return Ogre::Quaternion(Ogre::Real(w), Ogre::Real(x), Ogre::Real(y), Ogre::Real(z));
    }
    int dumpProperties(std::vector<std::string>& properties) override;

    double w = 1.0;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// Plain arithmetic on quaternions. `out` may be an input of every function but
// multiplyQuaternion, whose output must be a separate value.
void addQuaternion(zecLuaBindingQuaternion& out, const zecLuaBindingQuaternion& p, const zecLuaBindingQuaternion& q);
void subtractQuaternion(zecLuaBindingQuaternion& out, const zecLuaBindingQuaternion& p,
                        const zecLuaBindingQuaternion& q);
void divideQuaternion(zecLuaBindingQuaternion& out, const zecLuaBindingQuaternion& q, double s);
// The Hamilton product p * q.
void multiplyQuaternion(zecLuaBindingQuaternion& out, const zecLuaBindingQuaternion& p,
                        const zecLuaBindingQuaternion& q);
// Unguarded: a zero quaternion gives components that are not numbers.
void normalizeQuaternion(zecLuaBindingQuaternion& q);
void conjugateQuaternion(zecLuaBindingQuaternion& out, const zecLuaBindingQuaternion& q);
void inverseQuaternion(zecLuaBindingQuaternion& out, const zecLuaBindingQuaternion& q);

}  // namespace MOX
