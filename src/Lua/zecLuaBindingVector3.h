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
#include "src/Lua/zecLuaNumberValue.h"

namespace MOX {

class zecLuaBindingVector3 : public ZE::zecLuaBindingNull {
public:
    static const ZE::zecLuaClass luaClass;
    // Three doubles, nothing to release: a Vector3 is freed with its userdata.
    static constexpr bool luaPlainValue = true;

    zecLuaBindingVector3() = default;
    zecLuaBindingVector3(double x, double y, double z) : x(x), y(y), z(z) {}
    explicit zecLuaBindingVector3(const std::array<double, 3>& xyz) { assignNumbers(*this, xyz); }
    explicit zecLuaBindingVector3(const Ogre::Vector3& v) { assign(v); }

    // x, y, z of a new value: no argument, (0, 0, 0); one Vector3, its own;
    // three numbers, themselves.
    static std::array<double, 3> luaConstruct(lua_State* L);

    void assign(const Ogre::Vector3& v) { assignOgre(*this, v); }
    Ogre::Vector3 toOgre() const { return ogreOf<Ogre::Vector3>(*this); }
    int dumpProperties(std::vector<std::string>& properties) override;

    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    // The numbers in Ogre's order, which is the scripts' (zecLuaNumberValue.h).
    static constexpr double zecLuaBindingVector3::*kParts[] = {&zecLuaBindingVector3::x, &zecLuaBindingVector3::y,
                                                               &zecLuaBindingVector3::z};
    static constexpr auto& kScriptParts = kParts;
};

// Plain arithmetic on vectors; `out` may be one of the inputs.
void subtractVector3(zecLuaBindingVector3& out, const zecLuaBindingVector3& a, const zecLuaBindingVector3& b);
void divideVector3(zecLuaBindingVector3& out, const zecLuaBindingVector3& v, double s);
// Unit length; a vector of length 1e-8 or less stays as it is.
void normalizeVector3(zecLuaBindingVector3& v);
// Radians in [0, pi]; pi / 2 when either vector is zero.
double angleBetweenVector3(const zecLuaBindingVector3& a, const zecLuaBindingVector3& b);

}  // namespace MOX
