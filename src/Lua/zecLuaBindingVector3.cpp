#include "src/Lua/zecLuaBindingVector3.h"

#include <cmath>
#include <cstdio>

#include "src/Lua/zecLuaArguments.h"

namespace MOX {

const char* const kLuaInvalidBinding = "Invalid binding type in ";

namespace {

const char kClass[] = "Vector3";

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

const ZE::zecLuaMethod kMethods[] = {
    {"set", ZE::luaMethod<&zecLuaBindingVector3::set>},
    {"get", ZE::luaMethod<&zecLuaBindingVector3::get>},
    {"setX", ZE::luaMethod<&zecLuaBindingVector3::setX>},
    {"setY", ZE::luaMethod<&zecLuaBindingVector3::setY>},
    {"setZ", ZE::luaMethod<&zecLuaBindingVector3::setZ>},
    {"getX", ZE::luaMethod<&zecLuaBindingVector3::getX>},
    {"getY", ZE::luaMethod<&zecLuaBindingVector3::getY>},
    {"getZ", ZE::luaMethod<&zecLuaBindingVector3::getZ>},
    {"dotProduct", ZE::luaMethod<&zecLuaBindingVector3::dotProduct>},
    {"magnitude", ZE::luaMethod<&zecLuaBindingVector3::magnitude>},
    {"squaredMagnitude", ZE::luaMethod<&zecLuaBindingVector3::squaredMagnitude>},
    {"distance", ZE::luaMethod<&zecLuaBindingVector3::distance>},
    {"squaredDistance", ZE::luaMethod<&zecLuaBindingVector3::squaredDistance>},
    {"normalize", ZE::luaMethod<&zecLuaBindingVector3::normalize>},
    {"getRadianAngle", ZE::luaMethod<&zecLuaBindingVector3::getRadianAngle>},
    {nullptr, nullptr},
};

const ZE::zecLuaMethod kMetamethods[] = {
    {"__add", ZE::luaMethod<&zecLuaBindingVector3::add>},
    {"__sub", ZE::luaMethod<&zecLuaBindingVector3::sub>},
    {"__mul", ZE::luaMethod<&zecLuaBindingVector3::mul>},
    {"__div", ZE::luaMethod<&zecLuaBindingVector3::div>},
    {"__unm", ZE::luaMethod<&zecLuaBindingVector3::unm>},
    {nullptr, nullptr},
};

const ZE::zecLuaClass zecLuaBindingVector3::luaClass = {
    kClass, &ZE::zecLuaBindingNull::luaClass, kMethods, nullptr, nullptr, kMetamethods};

zecLuaBindingVector3* zecLuaBindingVector3::luaConstruct(lua_State* L) {
    const ZE::zecLuaArguments args(L, kClass, "Vector3 (constructor)");
    switch (args.count()) {
        case 0:
            return new zecLuaBindingVector3;
        case 1: {
            const zecLuaBindingVector3* v = args.binding<zecLuaBindingVector3>(1);
            return new zecLuaBindingVector3(v->x, v->y, v->z);
        }
        case 3: {
            const double x = args.number(1);
            const double y = args.number(2);
            const double z = args.number(3);
            return new zecLuaBindingVector3(x, y, z);
        }
        default:
            args.raiseCount();
            return nullptr;
    }
}

int zecLuaBindingVector3::set(lua_State*, const ZE::zecLuaArguments& args) {
    const int count = args.count();
    if (count == 1) {
        const zecLuaBindingVector3* v = args.binding<zecLuaBindingVector3>(1);
        x = v->x;
        y = v->y;
        z = v->z;
        return 0;
    }
    args.expectCount(3);
    const double nx = args.number(1);
    const double ny = args.number(2);
    const double nz = args.number(3);
    x = nx;
    y = ny;
    z = nz;
    return 0;
}

int zecLuaBindingVector3::get(lua_State* L, const ZE::zecLuaArguments& args) {
    args.expectCount(0);
    lua_pushnumber(L, x);
    lua_pushnumber(L, y);
    lua_pushnumber(L, z);
    return 3;
}

int zecLuaBindingVector3::setX(lua_State*, const ZE::zecLuaArguments& args) {
    args.expectCount(1);
    x = args.number(1);
    return 0;
}

int zecLuaBindingVector3::setY(lua_State*, const ZE::zecLuaArguments& args) {
    args.expectCount(1);
    y = args.number(1);
    return 0;
}

int zecLuaBindingVector3::setZ(lua_State*, const ZE::zecLuaArguments& args) {
    args.expectCount(1);
    z = args.number(1);
    return 0;
}

int zecLuaBindingVector3::getX(lua_State* L, const ZE::zecLuaArguments& args) {
    args.expectCount(0);
    lua_pushnumber(L, x);
    return 1;
}

int zecLuaBindingVector3::getY(lua_State* L, const ZE::zecLuaArguments& args) {
    args.expectCount(0);
    lua_pushnumber(L, y);
    return 1;
}

int zecLuaBindingVector3::getZ(lua_State* L, const ZE::zecLuaArguments& args) {
    args.expectCount(0);
    lua_pushnumber(L, z);
    return 1;
}

int zecLuaBindingVector3::dotProduct(lua_State* L, const ZE::zecLuaArguments& args) {
    args.expectCount(1);
    lua_pushnumber(L, dot(*this, *args.binding<zecLuaBindingVector3>(1)));
    return 1;
}

int zecLuaBindingVector3::magnitude(lua_State* L, const ZE::zecLuaArguments& args) {
    args.expectCount(0);
    lua_pushnumber(L, std::sqrt(dot(*this, *this)));
    return 1;
}

int zecLuaBindingVector3::squaredMagnitude(lua_State* L, const ZE::zecLuaArguments& args) {
    args.expectCount(0);
    lua_pushnumber(L, dot(*this, *this));
    return 1;
}

int zecLuaBindingVector3::distance(lua_State* L, const ZE::zecLuaArguments& args) {
    args.expectCount(1);
    zecLuaBindingVector3 d;
    subtractVector3(d, *this, *args.binding<zecLuaBindingVector3>(1));
    lua_pushnumber(L, std::sqrt(dot(d, d)));
    return 1;
}

int zecLuaBindingVector3::squaredDistance(lua_State* L, const ZE::zecLuaArguments& args) {
    args.expectCount(1);
    zecLuaBindingVector3 d;
    subtractVector3(d, *this, *args.binding<zecLuaBindingVector3>(1));
    lua_pushnumber(L, dot(d, d));
    return 1;
}

int zecLuaBindingVector3::normalize(lua_State*, const ZE::zecLuaArguments& args) {
    args.expectCount(0);
    normalizeVector3(*this);
    return 0;
}

int zecLuaBindingVector3::getRadianAngle(lua_State* L, const ZE::zecLuaArguments& args) {
    args.expectCount(1);
    lua_pushnumber(L, angleBetweenVector3(*this, *args.binding<zecLuaBindingVector3>(1)));
    return 1;
}

int zecLuaBindingVector3::add(lua_State* L, const ZE::zecLuaArguments& args) {
    args.expectCount(1);
    const zecLuaBindingVector3* b = args.binding<zecLuaBindingVector3>(1, kLuaInvalidBinding);
    return pushNew(L, new zecLuaBindingVector3(x + b->x, y + b->y, z + b->z));
}

int zecLuaBindingVector3::sub(lua_State* L, const ZE::zecLuaArguments& args) {
    args.expectCount(1);
    const zecLuaBindingVector3* b = args.binding<zecLuaBindingVector3>(1, kLuaInvalidBinding);
    auto* result = new zecLuaBindingVector3;
    subtractVector3(*result, *this, *b);
    return pushNew(L, result);
}

int zecLuaBindingVector3::mul(lua_State* L, const ZE::zecLuaArguments& args) {
    args.expectCount(1);
    const double s = args.number(1);
    return pushNew(L, new zecLuaBindingVector3(x * s, y * s, z * s));
}

int zecLuaBindingVector3::div(lua_State* L, const ZE::zecLuaArguments& args) {
    args.expectCount(1);
    const double s = args.number(1);
    auto* result = new zecLuaBindingVector3;
    divideVector3(*result, *this, s);
    return pushNew(L, result);
}

int zecLuaBindingVector3::unm(lua_State* L, const ZE::zecLuaArguments& args) {
    // Lua hands the operand twice.
    args.expectCount(1);
    return pushNew(L, new zecLuaBindingVector3(-x, -y, -z));
}

int zecLuaBindingVector3::dumpProperties(std::vector<std::string>& properties) {
    properties.insert(properties.end(), {"[Vector3]", "x", numberText(x), "y", numberText(y), "z", numberText(z)});
    return 3;
}

}  // namespace MOX
