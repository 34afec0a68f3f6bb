#include "src/Lua/zecLuaBindingVector3.h"

#include <cmath>
#include <cstdio>

#include "src/Lua/zecLuaArguments.h"

namespace MOX {

const char* const kLuaInvalidBinding = "Invalid binding type in ";

namespace {

const char kClass[] = "Vector3";

void checkCount(lua_State* L, const char* method, int count) { ZE::zecLuaArguments(L, kClass, method).expectCount(count); }

double numberArgument(lua_State* L, int index, const char* method) {
    return ZE::zecLuaArguments(L, kClass, method).number(index);
}

// The Vector3 at index; anything else raises the type text (not a userdata)
// or `binderText` (a userdata that is no Vector3).
const zecLuaBindingVector3* vectorArgument(lua_State* L, int index, const char* method, const char* binderText) {
    if (!lua_isuserdata(L, index)) ZE::raiseLuaError(L, ZE::kLuaInvalidType, kClass, method);
    const auto* v = ZE::getArgumentBinding<zecLuaBindingVector3>(L, index);
    if (v == nullptr) ZE::raiseLuaError(L, binderText, kClass, method);
    return v;
}

int pushNew(lua_State* L, zecLuaBindingVector3* value) {
    ZE::zecLuaBinder<zecLuaBindingVector3>::push(L, value, true);
    return 1;
}

double dot(const zecLuaBindingVector3& a, const zecLuaBindingVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

std::string numberText(double value) {
    char text[64];
    std::snprintf(text, sizeof(text), "%f", value);
    return text;
}

}  // namespace

void subtractVector3(zecLuaBindingVector3& out, const zecLuaBindingVector3& a, const zecLuaBindingVector3& b) {
    out.x = a.x - b.x;
    out.y = a.y - b.y;
    out.z = a.z - b.z;
}

void divideVector3(zecLuaBindingVector3& out, const zecLuaBindingVector3& v, double s) {
    out.x = v.x / s;
    out.y = v.y / s;
    out.z = v.z / s;
}

void normalizeVector3(zecLuaBindingVector3& v) {
    const double length = std::sqrt(dot(v, v));
    if (length > 1e-8) divideVector3(v, v, length);
}

double angleBetweenVector3(const zecLuaBindingVector3& a, const zecLuaBindingVector3& b) {
    const double floor = static_cast<double>(1e-6f);
    double lengths = std::sqrt(dot(a, a)) * std::sqrt(dot(b, b));
    if (lengths < floor) lengths = floor;
    const double cosine = dot(a, b) / lengths;
    if (cosine > 1.0) return 0.0;
    if (cosine < -1.0) return M_PI;
    return std::acos(cosine);
}

const ZE::zecLuaClass zecLuaBindingVector3::luaClass = {kClass, &ZE::zecLuaBindingNull::luaClass};

const ZE::zecLuaMethod<zecLuaBindingVector3> zecLuaBindingVector3::luaMethods[] = {
    {"set", &zecLuaBindingVector3::set},
    {"get", &zecLuaBindingVector3::get},
    {"setX", &zecLuaBindingVector3::setX},
    {"setY", &zecLuaBindingVector3::setY},
    {"setZ", &zecLuaBindingVector3::setZ},
    {"getX", &zecLuaBindingVector3::getX},
    {"getY", &zecLuaBindingVector3::getY},
    {"getZ", &zecLuaBindingVector3::getZ},
    {"dotProduct", &zecLuaBindingVector3::dotProduct},
    {"magnitude", &zecLuaBindingVector3::magnitude},
    {"squaredMagnitude", &zecLuaBindingVector3::squaredMagnitude},
    {"distance", &zecLuaBindingVector3::distance},
    {"squaredDistance", &zecLuaBindingVector3::squaredDistance},
    {"normalize", &zecLuaBindingVector3::normalize},
    {"getRadianAngle", &zecLuaBindingVector3::getRadianAngle},
    {nullptr, nullptr},
};

const ZE::zecLuaMethod<zecLuaBindingVector3> zecLuaBindingVector3::luaMetamethods[] = {
    {"__add", &zecLuaBindingVector3::add}, {"__sub", &zecLuaBindingVector3::sub}, {"__mul", &zecLuaBindingVector3::mul},
    {"__div", &zecLuaBindingVector3::div}, {"__unm", &zecLuaBindingVector3::unm}, {nullptr, nullptr},
};

zecLuaBindingVector3* zecLuaBindingVector3::luaConstruct(lua_State* L) {
    const char* method = "Vector3 (constructor)";
    switch (lua_gettop(L)) {
        case 0:
            return new zecLuaBindingVector3;
        case 1: {
            const zecLuaBindingVector3* v = vectorArgument(L, 1, method, ZE::kLuaInvalidBinder);
            return new zecLuaBindingVector3(v->x, v->y, v->z);
        }
        case 3: {
            const double x = numberArgument(L, 1, method);
            const double y = numberArgument(L, 2, method);
            const double z = numberArgument(L, 3, method);
            return new zecLuaBindingVector3(x, y, z);
        }
        default:
            ZE::raiseLuaError(L, ZE::kLuaInvalidNumber, kClass, method);
            return nullptr;
    }
}

int zecLuaBindingVector3::set(lua_State* L) {
    const int count = lua_gettop(L);
    if (count == 1) {
        const zecLuaBindingVector3* v = vectorArgument(L, 1, "set", ZE::kLuaInvalidBinder);
        x = v->x;
        y = v->y;
        z = v->z;
        return 0;
    }
    checkCount(L, "set", 3);
    const double nx = numberArgument(L, 1, "set");
    const double ny = numberArgument(L, 2, "set");
    const double nz = numberArgument(L, 3, "set");
    x = nx;
    y = ny;
    z = nz;
    return 0;
}

int zecLuaBindingVector3::get(lua_State* L) {
    checkCount(L, "get", 0);
    lua_pushnumber(L, x);
    lua_pushnumber(L, y);
    lua_pushnumber(L, z);
    return 3;
}

int zecLuaBindingVector3::setX(lua_State* L) {
    checkCount(L, "setX", 1);
    x = numberArgument(L, 1, "setX");
    return 0;
}

int zecLuaBindingVector3::setY(lua_State* L) {
    checkCount(L, "setY", 1);
    y = numberArgument(L, 1, "setY");
    return 0;
}

int zecLuaBindingVector3::setZ(lua_State* L) {
    checkCount(L, "setZ", 1);
    z = numberArgument(L, 1, "setZ");
    return 0;
}

int zecLuaBindingVector3::getX(lua_State* L) {
    checkCount(L, "getX", 0);
    lua_pushnumber(L, x);
    return 1;
}

int zecLuaBindingVector3::getY(lua_State* L) {
    checkCount(L, "getY", 0);
    lua_pushnumber(L, y);
    return 1;
}

int zecLuaBindingVector3::getZ(lua_State* L) {
    checkCount(L, "getZ", 0);
    lua_pushnumber(L, z);
    return 1;
}

int zecLuaBindingVector3::dotProduct(lua_State* L) {
    checkCount(L, "dotProduct", 1);
    lua_pushnumber(L, dot(*this, *vectorArgument(L, 1, "dotProduct", ZE::kLuaInvalidBinder)));
    return 1;
}

int zecLuaBindingVector3::magnitude(lua_State* L) {
    checkCount(L, "magnitude", 0);
    lua_pushnumber(L, std::sqrt(dot(*this, *this)));
    return 1;
}

int zecLuaBindingVector3::squaredMagnitude(lua_State* L) {
    checkCount(L, "squaredMagnitude", 0);
    lua_pushnumber(L, dot(*this, *this));
    return 1;
}

int zecLuaBindingVector3::distance(lua_State* L) {
    checkCount(L, "distance", 1);
    zecLuaBindingVector3 d;
    subtractVector3(d, *this, *vectorArgument(L, 1, "distance", ZE::kLuaInvalidBinder));
    lua_pushnumber(L, std::sqrt(dot(d, d)));
    return 1;
}

int zecLuaBindingVector3::squaredDistance(lua_State* L) {
    checkCount(L, "squaredDistance", 1);
    zecLuaBindingVector3 d;
    subtractVector3(d, *this, *vectorArgument(L, 1, "squaredDistance", ZE::kLuaInvalidBinder));
    lua_pushnumber(L, dot(d, d));
    return 1;
}

int zecLuaBindingVector3::normalize(lua_State* L) {
    checkCount(L, "normalize", 0);
    normalizeVector3(*this);
    return 0;
}

int zecLuaBindingVector3::getRadianAngle(lua_State* L) {
    checkCount(L, "getRadianAngle", 1);
    lua_pushnumber(L, angleBetweenVector3(*this, *vectorArgument(L, 1, "getRadianAngle", ZE::kLuaInvalidBinder)));
    return 1;
}

int zecLuaBindingVector3::add(lua_State* L) {
    checkCount(L, "add", 1);
    const zecLuaBindingVector3* b = vectorArgument(L, 1, "add", kLuaInvalidBinding);
    return pushNew(L, new zecLuaBindingVector3(x + b->x, y + b->y, z + b->z));
}

int zecLuaBindingVector3::sub(lua_State* L) {
    checkCount(L, "sub", 1);
    const zecLuaBindingVector3* b = vectorArgument(L, 1, "sub", kLuaInvalidBinding);
    auto* result = new zecLuaBindingVector3;
    subtractVector3(*result, *this, *b);
    return pushNew(L, result);
}

int zecLuaBindingVector3::mul(lua_State* L) {
    checkCount(L, "mul", 1);
    const double s = numberArgument(L, 1, "mul");
    return pushNew(L, new zecLuaBindingVector3(x * s, y * s, z * s));
}

int zecLuaBindingVector3::div(lua_State* L) {
    checkCount(L, "div", 1);
    const double s = numberArgument(L, 1, "div");
    auto* result = new zecLuaBindingVector3;
    divideVector3(*result, *this, s);
    return pushNew(L, result);
}

int zecLuaBindingVector3::unm(lua_State* L) {
    // Lua hands the operand twice.
    checkCount(L, "unm", 1);
    return pushNew(L, new zecLuaBindingVector3(-x, -y, -z));
}

int zecLuaBindingVector3::dumpProperties(std::vector<std::string>& properties) {
    properties.insert(properties.end(), {"[Vector3]", "x", numberText(x), "y", numberText(y), "z", numberText(z)});
    return 3;
}

}  // namespace MOX
