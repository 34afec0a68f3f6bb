#pragma once
// The script value class "Vector3": three doubles inside the script value
// itself, with arithmetic operators. Methods of other classes read vectors
// from Vector3 arguments and write results into them.

#include <lua.hpp>

#include <OgreVector.h>

#include <array>
#include <string>
#include <vector>

#include "src/Lua/zecLuaBinder.h"

namespace MOX {

// Beginning of the operand error of the value classes' operators.
extern const char* const kLuaInvalidBinding;  // "Invalid binding type in "

class zecLuaBindingVector3 : public ZE::zecLuaBindingNull {
public:
    static const ZE::zecLuaClass luaClass;
    // Three doubles, nothing to release: a Vector3 is freed with its userdata.
    static constexpr bool luaPlainValue = true;

    zecLuaBindingVector3() = default;
    zecLuaBindingVector3(double x, double y, double z) : x(x), y(y), z(z) {}
    explicit zecLuaBindingVector3(const std::array<double, 3>& xyz) : x(xyz[0]), y(xyz[1]), z(xyz[2]) {}
    explicit zecLuaBindingVector3(const Ogre::Vector3& v) { assign(v); }

    // x, y, z of a new value: no argument, (0, 0, 0); one Vector3, its own;
    // three numbers, themselves.
    static std::array<double, 3> luaConstruct(lua_State* L);

    void assign(const Ogre::Vector3& v) {
        x = v.x;
        y = v.y;
        z = v.z;
    }
    Ogre::Vector3 toOgre() const { return Ogre::Vector3(Ogre::Real(x), Ogre::Real(y), Ogre::Real(z)); }
    int dumpProperties(std::vector<std::string>& properties) override;

    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// Plain arithmetic on vectors; `out` may be one of the inputs.
void subtractVector3(zecLuaBindingVector3& out, const zecLuaBindingVector3& a, const zecLuaBindingVector3& b);
void divideVector3(zecLuaBindingVector3& out, const zecLuaBindingVector3& v, double s);
// Unit length; a vector of length 1e-8 or less stays as it is.
void normalizeVector3(zecLuaBindingVector3& v);
// Radians in [0, pi]; pi / 2 when either vector is zero.
double angleBetweenVector3(const zecLuaBindingVector3& a, const zecLuaBindingVector3& b);

}  // namespace MOX
