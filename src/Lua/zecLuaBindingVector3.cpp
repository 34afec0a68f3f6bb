/*
 * Implements the script vector: arithmetic helpers on three doubles and the tables that offer them
 * to Lua. measure and measureWith wrap a helper of one or two vectors as a Lua method, so a table
 * entry only names the helper it wants. Lengths, distances and angles come down to dot, and
 * normalize changes the vector it is called on.
 */
#include "src/Lua/zecLuaBindingVector3.h"

#include <array>
#include <cmath>
#include <functional>

#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaPropertyPairs.h"

namespace MOX {

const char* const kLuaInvalidBinding = "Invalid binding type in ";

namespace {

const char kClass[] = "Vector3";

double dot(const zecLuaBindingVector3& a, const zecLuaBindingVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

// Each component depends only on the same component of the inputs, which is why out may be a or b.
// For example (4, 6, 3) minus (1, 2, 3) is (3, 4, 0).
void subtractVector3(zecLuaBindingVector3& out, const zecLuaBindingVector3& a, const zecLuaBindingVector3& b) {
    out.x = a.x - b.x;
    out.y = a.y - b.y;
    out.z = a.z - b.z;
}

// The divisor is not checked: with zero, a nonzero component becomes infinite and a zero one NaN.
// Callers guard it, as normalizeVector3 does.
void divideVector3(zecLuaBindingVector3& out, const zecLuaBindingVector3& v, double s) {
    out.x = v.x / s;
    out.y = v.y / s;
    out.z = v.z / s;
}

void normalizeVector3(zecLuaBindingVector3& v) {
    const double length = std::sqrt(dot(v, v));
    // (3, 4, 0) has length 5 and becomes (0.6, 0.8, 0). Without the threshold a zero vector would
    // turn into NaN.
    if (length > 1e-8) divideVector3(v, v, length);
}

double angleBetweenVector3(const zecLuaBindingVector3& a, const zecLuaBindingVector3& b) {
    // The float literal is widened to double, which gives a value slightly below the double 1e-6.
    const double floor = static_cast<double>(1e-6f);
    double lengths = std::sqrt(dot(a, a)) * std::sqrt(dot(b, b));
    // Keeps the division defined: a zero vector gives 0 / floor = 0, whose arc cosine is pi / 2.
    // The floor is on the product of the lengths, so two very short vectors also read close to pi
    // / 2, whatever their directions.
    if (lengths < floor) lengths = floor;
    const double cosine = dot(a, b) / lengths;
    // Rounding can carry the quotient of parallel vectors just past 1 or -1, where acos would
    // return NaN; the end of the range is returned instead.
    if (cosine > 1.0) return 0.0;
    if (cosine < -1.0) return M_PI;
    return std::acos(cosine);
}

namespace {

double length(const zecLuaBindingVector3& v) { return std::sqrt(dot(v, v)); }
double squaredLength(const zecLuaBindingVector3& v) { return dot(v, v); }

double distanceBetween(const zecLuaBindingVector3& a, const zecLuaBindingVector3& b) {
    zecLuaBindingVector3 d;
    subtractVector3(d, a, b);
    return length(d);
}

// Saves the square root, which is enough for comparing distances: (1, 2, 3) and (4, 6, 3) give 25
// here and 5 from distanceBetween.
double squaredDistanceBetween(const zecLuaBindingVector3& a, const zecLuaBindingVector3& b) {
    zecLuaBindingVector3 d;
    subtractVector3(d, a, b);
    return dot(d, d);
}

// The number Measure gives for the vector alone.
template <double (*Measure)(const zecLuaBindingVector3&)>
int measure(zecLuaBindingVector3& self, lua_State* L, const ZE::zecLuaArguments& args) {
    // The vector itself is not counted as an argument: a:magnitude() has none, a:dotProduct(b) has
    // one.
    args.expectCount(0);
    lua_pushnumber(L, Measure(self));
    return 1;
}

// The number Measure gives for the vector and the Vector3 argument.
template <double (*Measure)(const zecLuaBindingVector3&, const zecLuaBindingVector3&)>
int measureWith(zecLuaBindingVector3& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.expectCount(1);
    lua_pushnumber(L, Measure(self, *args.binding<zecLuaBindingVector3>(1)));
    return 1;
}

int normalize(zecLuaBindingVector3& self, lua_State*, const ZE::zecLuaArguments& args) {
    args.expectCount(0);
    normalizeVector3(self);
    return 0;
}

using V = zecLuaBindingVector3;

const ZE::zecLuaMethod kMethods[] = {
    {"set", ZE::luaMethod<setNumbers<zecLuaBindingVector3>>},
    {"get", ZE::luaMethod<getNumbers<zecLuaBindingVector3>>},
    {"setX", ZE::luaFieldSetter<&zecLuaBindingVector3::x>},
    {"setY", ZE::luaFieldSetter<&zecLuaBindingVector3::y>},
    {"setZ", ZE::luaFieldSetter<&zecLuaBindingVector3::z>},
    {"getX", ZE::luaFieldGetter<&zecLuaBindingVector3::x>},
    {"getY", ZE::luaFieldGetter<&zecLuaBindingVector3::y>},
    {"getZ", ZE::luaFieldGetter<&zecLuaBindingVector3::z>},
    {"dotProduct", ZE::luaMethod<measureWith<dot>>},
    {"magnitude", ZE::luaMethod<measure<length>>},
    {"squaredMagnitude", ZE::luaMethod<measure<squaredLength>>},
    {"distance", ZE::luaMethod<measureWith<distanceBetween>>},
    {"squaredDistance", ZE::luaMethod<measureWith<squaredDistanceBetween>>},
    ZE_LUA_METHODS(normalize),
    {"getRadianAngle", ZE::luaMethod<measureWith<angleBetweenVector3>>},
    {nullptr, nullptr},
};

// Lua looks operators up in the metatable under these fixed names, so they stay apart from the
// methods a script calls by name.
const ZE::zecLuaMethod kMetamethods[] = {
    {"__add", ZE::luaMethod<withValue<V, std::plus<>>>},
    {"__sub", ZE::luaMethod<withValue<V, std::minus<>>>},
    {"__mul", ZE::luaMethod<withNumber<V, std::multiplies<>>>},
    {"__div", ZE::luaMethod<withNumber<V, std::divides<>>>},
    {"__unm", ZE::luaMethod<negated<V>>},
    {nullptr, nullptr},
};

}  // namespace

const ZE::zecLuaClass zecLuaBindingVector3::luaClass = {kClass,   &ZE::zecLuaBindingNull::luaClass,
                                                        kMethods, nullptr,
                                                        nullptr,  kMetamethods};

// Returns the numbers instead of a new object, since a Vector3 lives inside its userdata.
std::array<double, 3> zecLuaBindingVector3::luaConstruct(lua_State* L) {
    return constructedNumbers<zecLuaBindingVector3>(L, "Vector3 (constructor)");
}

int zecLuaBindingVector3::dumpProperties(std::vector<std::string>& properties) {
    properties.insert(properties.end(), {"[Vector3]", "x", formattedText("%f", x), "y", formattedText("%f", y), "z",
                                         formattedText("%f", z)});
    // Counts pairs, not strings: seven strings go in, the title and three names with their values.
    return 3;
}

}  // namespace MOX
