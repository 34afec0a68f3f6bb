/*
 * Provides quaternions to scripts as values with four doubles and no engine object behind them.
 * The free functions do the arithmetic on binding objects and write through an out argument;
 * templates then turn them into Lua methods, either returning a number, or making a new
 * Quaternion, or, for normalize, changing the caller. New values travel as plain arrays in the
 * order w, x, y, z, which construction and pushNew share. Operators are looked up in a table of
 * their own, kMetamethods.
 */
#include "src/Lua/zecLuaBindingQuaternion.h"

#include <array>
#include <cmath>
#include <functional>

#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaBindingVector3.h"
#include "src/Lua/zecLuaPropertyPairs.h"

namespace MOX {

namespace {

const char kClass[] = "Quaternion";

// The array has to be in the order w, x, y, z; the single result is the new userdata left on the
// stack.
int pushNew(lua_State* L, const std::array<double, 4>& wxyz) {
    ZE::zecLuaBinder<zecLuaBindingQuaternion>::pushValue(L, wxyz);
    return 1;
}

double squaredNormOf(const zecLuaBindingQuaternion& q) { return q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z; }

}  // namespace

// out may be q itself, since each component is read before it is overwritten and s is a copy.
// normalizeQuaternion and inverseQuaternion rely on this.
void divideQuaternion(zecLuaBindingQuaternion& out, const zecLuaBindingQuaternion& q, double s) {
    out.w = q.w / s;
    out.x = q.x / s;
    out.y = q.y / s;
    out.z = q.z / s;
}

// The Hamilton product p * q, in which order matters: x = 1 times y = 1 gives z = 1, and the other
// way round z = -1. out must be neither p nor q, because out.w is written first and the later
// lines still read the old w of both.
void multiplyQuaternion(zecLuaBindingQuaternion& out, const zecLuaBindingQuaternion& p,
                        const zecLuaBindingQuaternion& q) {
    out.w = p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z;
    out.x = p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y;
    out.y = p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x;
    out.z = p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w;
}

// The length is worked out in full before the first component changes. It must not be zero. For
// example x = 3, z = 4 has length 5 and becomes x = 0.6, z = 0.8.
void normalizeQuaternion(zecLuaBindingQuaternion& q) { divideQuaternion(q, q, std::sqrt(squaredNormOf(q))); }

void conjugateQuaternion(zecLuaBindingQuaternion& out, const zecLuaBindingQuaternion& q) {
    out.w = q.w;
    out.x = -q.x;
    out.y = -q.y;
    out.z = -q.z;
}

// The conjugate divided by the squared length, which must not be zero: (1, 1, 1, 1) has 4 and
// gives (0.25, -0.25, -0.25, -0.25). For a unit quaternion this is the conjugate itself, up to
// rounding.
void inverseQuaternion(zecLuaBindingQuaternion& out, const zecLuaBindingQuaternion& q) {
    // Taken before out is written, so out may be the same object as q.
    const double squared = squaredNormOf(q);
    conjugateQuaternion(out, q);
    divideQuaternion(out, out, squared);
}

namespace {

// Has the signature that measure expects, so the length and the squared length can share one
// method body.
double norm(const zecLuaBindingQuaternion& q) { return std::sqrt(squaredNormOf(q)); }

// The number Measure gives for the quaternion.
template <double (*Measure)(const zecLuaBindingQuaternion&)>
int measure(zecLuaBindingQuaternion& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.expectCount(0);
    lua_pushnumber(L, Measure(self));
    return 1;
}

int normalize(zecLuaBindingQuaternion& self, lua_State*, const ZE::zecLuaArguments& args) {
    args.expectCount(0);
    // Changes the script's own quaternion and returns nothing, unlike getConjugate and
    // getReciprocal, which leave it alone and return a new one.
    normalizeQuaternion(self);
    return 0;
}

// The results are worked out before their userdata is made, which may raise.

// A new Quaternion, Make of the quaternion.
template <void (*Make)(zecLuaBindingQuaternion&, const zecLuaBindingQuaternion&)>
std::array<double, 4> made(const zecLuaBindingQuaternion& q) {
    zecLuaBindingQuaternion result;
    Make(result, q);
    return numbersOf(result);
}
// The work sits in made so that its temporary quaternion is gone when pushNew starts; only a plain
// array, which needs no destructor, is alive if making the userdata raises an error.
template <void (*Make)(zecLuaBindingQuaternion&, const zecLuaBindingQuaternion&)>
int derived(zecLuaBindingQuaternion& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.expectCount(0);
    return pushNew(L, made<Make>(self));
}

// A new Quaternion, Combine of the quaternion and the Quaternion operand.
template <void (*Combine)(zecLuaBindingQuaternion&, const zecLuaBindingQuaternion&, const zecLuaBindingQuaternion&)>
std::array<double, 4> combination(const zecLuaBindingQuaternion& p, const zecLuaBindingQuaternion& q) {
    // A fresh object as the target keeps both operands unchanged and meets the demand of
    // multiplyQuaternion that out is neither of them.
    zecLuaBindingQuaternion result;
    Combine(result, p, q);
    return numbersOf(result);
}
template <void (*Combine)(zecLuaBindingQuaternion&, const zecLuaBindingQuaternion&, const zecLuaBindingQuaternion&)>
int combined(zecLuaBindingQuaternion& self, lua_State* L, const ZE::zecLuaArguments& args) {
    const zecLuaBindingQuaternion* q = args.binding<zecLuaBindingQuaternion>(1, kLuaInvalidBinding);
    // The calling quaternion is the left factor and the operand the right one; swapping them would
    // change the product.
    return pushNew(L, combination<Combine>(self, *q));
}

using Q = zecLuaBindingQuaternion;

// A number operand scales, a Quaternion one multiplies.
int mul(zecLuaBindingQuaternion& self, lua_State* L, const ZE::zecLuaArguments& args) {
    // Checked here for both branches, since combined does no count check of its own.
    args.expectCount(1);
    // Text that reads as a number counts as a number too, so multiplying by "2" scales. Testing
    // for a number first leaves everything else to combined, which asks for a Quaternion.
    if (lua_isnumber(L, 1)) return withNumber<Q, std::multiplies<>>(self, L, args);
    return combined<multiplyQuaternion>(self, L, args);
}

const ZE::zecLuaMethod kMethods[] = {
    {"set", ZE::luaMethod<setNumbers<zecLuaBindingQuaternion>>},
    {"get", ZE::luaMethod<getNumbers<zecLuaBindingQuaternion>>},
    {"setX", ZE::luaFieldSetter<&zecLuaBindingQuaternion::x>},
    {"setY", ZE::luaFieldSetter<&zecLuaBindingQuaternion::y>},
    {"setZ", ZE::luaFieldSetter<&zecLuaBindingQuaternion::z>},
    {"setW", ZE::luaFieldSetter<&zecLuaBindingQuaternion::w>},
    {"getX", ZE::luaFieldGetter<&zecLuaBindingQuaternion::x>},
    {"getY", ZE::luaFieldGetter<&zecLuaBindingQuaternion::y>},
    {"getZ", ZE::luaFieldGetter<&zecLuaBindingQuaternion::z>},
    {"getW", ZE::luaFieldGetter<&zecLuaBindingQuaternion::w>},
    {"norm", ZE::luaMethod<measure<norm>>},
    {"squaredNorm", ZE::luaMethod<measure<squaredNormOf>>},
    ZE_LUA_METHODS(normalize),
    {"getConjugate", ZE::luaMethod<derived<conjugateQuaternion>>},
    {"getReciprocal", ZE::luaMethod<derived<inverseQuaternion>>},
    {nullptr, nullptr},
};

// Division goes through withNumber alone; to divide by a quaternion, a script multiplies by its
// getReciprocal. Only __mul chooses between two kinds of operand.
const ZE::zecLuaMethod kMetamethods[] = {
    {"__add", ZE::luaMethod<withValue<Q, std::plus<>>>},
    {"__sub", ZE::luaMethod<withValue<Q, std::minus<>>>},
    {"__mul", ZE::luaMethod<mul>},
    {"__div", ZE::luaMethod<withNumber<Q, std::divides<>>>},
    {"__unm", ZE::luaMethod<negated<Q>>},
    {nullptr, nullptr},
};

}  // namespace

// Written out by hand, as there is no engine object for the object binding macro to hold. The
// initialisers go by position, so the null entries must stay for kMetamethods to land in the last
// place.
const ZE::zecLuaClass zecLuaBindingQuaternion::luaClass = {kClass,   &ZE::zecLuaBindingNull::luaClass,
                                                           kMethods, nullptr,
                                                           nullptr,  kMetamethods};

std::array<double, 4> zecLuaBindingQuaternion::luaConstruct(lua_State* L) {
    return constructedNumbers<zecLuaBindingQuaternion>(L, "Quaternion (constructor)");
}

// Appends nine strings but returns 4, because the heading is not a pair. %f prints six decimals,
// so 0.5 appears as 0.500000 and a component of 0.0000001 as 0.000000.
int zecLuaBindingQuaternion::dumpProperties(std::vector<std::string>& properties) {
    properties.insert(properties.end(), {"[Quaternion]", "w", formattedText("%f", w), "x", formattedText("%f", x), "y",
                                         formattedText("%f", y), "z", formattedText("%f", z)});
    return 4;
}

}  // namespace MOX
