#include "src/Lua/zecLuaBindingQuaternion.h"

#include <cmath>
#include <cstdio>

#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaBindingVector3.h"

namespace MOX {

namespace {

const char kClass[] = "Quaternion";

int pushNew(lua_State* L, zecLuaBindingQuaternion* value) {
    ZE::zecLuaBinder<zecLuaBindingQuaternion>::push(L, value, true);
    return 1;
}

double squaredNormOf(const zecLuaBindingQuaternion& q) { return q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z; }

std::string numberText(double value) {
    char text[64];
    std::snprintf(text, sizeof(text), "%f", value);
    return text;
}

}  // namespace

void addQuaternion(zecLuaBindingQuaternion& out, const zecLuaBindingQuaternion& p, const zecLuaBindingQuaternion& q) {
    out.w = p.w + q.w;
    out.x = p.x + q.x;
    out.y = p.y + q.y;
    out.z = p.z + q.z;
}

void subtractQuaternion(zecLuaBindingQuaternion& out, const zecLuaBindingQuaternion& p,
                        const zecLuaBindingQuaternion& q) {
    out.w = p.w - q.w;
    out.x = p.x - q.x;
    out.y = p.y - q.y;
    out.z = p.z - q.z;
}

void divideQuaternion(zecLuaBindingQuaternion& out, const zecLuaBindingQuaternion& q, double s) {
    out.w = q.w / s;
    out.x = q.x / s;
    out.y = q.y / s;
    out.z = q.z / s;
}

void multiplyQuaternion(zecLuaBindingQuaternion& out, const zecLuaBindingQuaternion& p,
                        const zecLuaBindingQuaternion& q) {
    out.w = p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z;
    out.x = p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y;
    out.y = p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x;
    out.z = p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w;
}

void normalizeQuaternion(zecLuaBindingQuaternion& q) { divideQuaternion(q, q, std::sqrt(squaredNormOf(q))); }

void conjugateQuaternion(zecLuaBindingQuaternion& out, const zecLuaBindingQuaternion& q) {
    out.w = q.w;
    out.x = -q.x;
    out.y = -q.y;
    out.z = -q.z;
}

void inverseQuaternion(zecLuaBindingQuaternion& out, const zecLuaBindingQuaternion& q) {
    const double squared = squaredNormOf(q);
    conjugateQuaternion(out, q);
    divideQuaternion(out, out, squared);
}

const ZE::zecLuaMethod kMethods[] = {
    {"set", ZE::luaMethod<&zecLuaBindingQuaternion::set>},
    {"get", ZE::luaMethod<&zecLuaBindingQuaternion::get>},
    {"setX", ZE::luaMethod<&zecLuaBindingQuaternion::setX>},
    {"setY", ZE::luaMethod<&zecLuaBindingQuaternion::setY>},
    {"setZ", ZE::luaMethod<&zecLuaBindingQuaternion::setZ>},
    {"setW", ZE::luaMethod<&zecLuaBindingQuaternion::setW>},
    {"getX", ZE::luaMethod<&zecLuaBindingQuaternion::getX>},
    {"getY", ZE::luaMethod<&zecLuaBindingQuaternion::getY>},
    {"getZ", ZE::luaMethod<&zecLuaBindingQuaternion::getZ>},
    {"getW", ZE::luaMethod<&zecLuaBindingQuaternion::getW>},
    {"norm", ZE::luaMethod<&zecLuaBindingQuaternion::norm>},
    {"squaredNorm", ZE::luaMethod<&zecLuaBindingQuaternion::squaredNorm>},
    {"normalize", ZE::luaMethod<&zecLuaBindingQuaternion::normalize>},
    {"getConjugate", ZE::luaMethod<&zecLuaBindingQuaternion::getConjugate>},
    {"getReciprocal", ZE::luaMethod<&zecLuaBindingQuaternion::getReciprocal>},
    {nullptr, nullptr},
};

const ZE::zecLuaMethod kMetamethods[] = {
    {"__add", ZE::luaMethod<&zecLuaBindingQuaternion::add>},
    {"__sub", ZE::luaMethod<&zecLuaBindingQuaternion::sub>},
    {"__mul", ZE::luaMethod<&zecLuaBindingQuaternion::mul>},
    {"__div", ZE::luaMethod<&zecLuaBindingQuaternion::div>},
    {"__unm", ZE::luaMethod<&zecLuaBindingQuaternion::unm>},
    {nullptr, nullptr},
};

const ZE::zecLuaClass zecLuaBindingQuaternion::luaClass = {
    kClass, &ZE::zecLuaBindingNull::luaClass, kMethods, nullptr, nullptr, kMetamethods};

zecLuaBindingQuaternion* zecLuaBindingQuaternion::luaConstruct(lua_State* L) {
    const ZE::zecLuaArguments args(L, kClass, "Quaternion (constructor)");
    switch (args.count()) {
        case 0:
            return new zecLuaBindingQuaternion;
        case 1: {
            const zecLuaBindingQuaternion* q = args.binding<zecLuaBindingQuaternion>(1);
            return new zecLuaBindingQuaternion(q->w, q->x, q->y, q->z);
        }
        case 4: {
            const double x = args.number(1);
            const double y = args.number(2);
            const double z = args.number(3);
            const double w = args.number(4);
            return new zecLuaBindingQuaternion(w, x, y, z);
        }
        default:
            args.raiseCount();
            return nullptr;
    }
}

int zecLuaBindingQuaternion::set(lua_State*, const ZE::zecLuaArguments& args) {
    if (args.count() == 1) {
        const zecLuaBindingQuaternion* q = args.binding<zecLuaBindingQuaternion>(1);
        w = q->w;
        x = q->x;
        y = q->y;
        z = q->z;
        return 0;
    }
    args.expectCount(4);
    const double nx = args.number(1);
    const double ny = args.number(2);
    const double nz = args.number(3);
    const double nw = args.number(4);
    w = nw;
    x = nx;
    y = ny;
    z = nz;
    return 0;
}

int zecLuaBindingQuaternion::get(lua_State* L, const ZE::zecLuaArguments& args) {
    args.expectCount(0);
    lua_pushnumber(L, x);
    lua_pushnumber(L, y);
    lua_pushnumber(L, z);
    lua_pushnumber(L, w);
    return 4;
}

int zecLuaBindingQuaternion::setX(lua_State*, const ZE::zecLuaArguments& args) {
    args.expectCount(1);
    x = args.number(1);
    return 0;
}

int zecLuaBindingQuaternion::setY(lua_State*, const ZE::zecLuaArguments& args) {
    args.expectCount(1);
    y = args.number(1);
    return 0;
}

int zecLuaBindingQuaternion::setZ(lua_State*, const ZE::zecLuaArguments& args) {
    args.expectCount(1);
    z = args.number(1);
    return 0;
}

int zecLuaBindingQuaternion::setW(lua_State*, const ZE::zecLuaArguments& args) {
    args.expectCount(1);
    w = args.number(1);
    return 0;
}

int zecLuaBindingQuaternion::getX(lua_State* L, const ZE::zecLuaArguments& args) {
    args.expectCount(0);
    lua_pushnumber(L, x);
    return 1;
}

int zecLuaBindingQuaternion::getY(lua_State* L, const ZE::zecLuaArguments& args) {
    args.expectCount(0);
    lua_pushnumber(L, y);
    return 1;
}

int zecLuaBindingQuaternion::getZ(lua_State* L, const ZE::zecLuaArguments& args) {
    args.expectCount(0);
    lua_pushnumber(L, z);
    return 1;
}

int zecLuaBindingQuaternion::getW(lua_State* L, const ZE::zecLuaArguments& args) {
    args.expectCount(0);
    lua_pushnumber(L, w);
    return 1;
}

int zecLuaBindingQuaternion::norm(lua_State* L, const ZE::zecLuaArguments& args) {
    args.expectCount(0);
    lua_pushnumber(L, std::sqrt(squaredNormOf(*this)));
    return 1;
}

int zecLuaBindingQuaternion::squaredNorm(lua_State* L, const ZE::zecLuaArguments& args) {
    args.expectCount(0);
    lua_pushnumber(L, squaredNormOf(*this));
    return 1;
}

int zecLuaBindingQuaternion::normalize(lua_State*, const ZE::zecLuaArguments& args) {
    args.expectCount(0);
    normalizeQuaternion(*this);
    return 0;
}

int zecLuaBindingQuaternion::getConjugate(lua_State* L, const ZE::zecLuaArguments& args) {
    args.expectCount(0);
    auto* result = new zecLuaBindingQuaternion;
    conjugateQuaternion(*result, *this);
    return pushNew(L, result);
}

int zecLuaBindingQuaternion::getReciprocal(lua_State* L, const ZE::zecLuaArguments& args) {
    args.expectCount(0);
    auto* result = new zecLuaBindingQuaternion;
    inverseQuaternion(*result, *this);
    return pushNew(L, result);
}

int zecLuaBindingQuaternion::add(lua_State* L, const ZE::zecLuaArguments& args) {
    args.expectCount(1);
    const zecLuaBindingQuaternion* q = args.binding<zecLuaBindingQuaternion>(1, kLuaInvalidBinding);
    auto* result = new zecLuaBindingQuaternion;
    addQuaternion(*result, *this, *q);
    return pushNew(L, result);
}

int zecLuaBindingQuaternion::sub(lua_State* L, const ZE::zecLuaArguments& args) {
    args.expectCount(1);
    const zecLuaBindingQuaternion* q = args.binding<zecLuaBindingQuaternion>(1, kLuaInvalidBinding);
    auto* result = new zecLuaBindingQuaternion;
    subtractQuaternion(*result, *this, *q);
    return pushNew(L, result);
}

int zecLuaBindingQuaternion::mul(lua_State* L, const ZE::zecLuaArguments& args) {
    args.expectCount(1);
    if (lua_isnumber(L, 1)) {
        const double s = lua_tonumber(L, 1);
        return pushNew(L, new zecLuaBindingQuaternion(w * s, x * s, y * s, z * s));
    }
    const zecLuaBindingQuaternion* q = args.binding<zecLuaBindingQuaternion>(1, kLuaInvalidBinding);
    auto* result = new zecLuaBindingQuaternion;
    multiplyQuaternion(*result, *this, *q);
    return pushNew(L, result);
}

int zecLuaBindingQuaternion::div(lua_State* L, const ZE::zecLuaArguments& args) {
    args.expectCount(1);
    const double s = args.number(1);
    auto* result = new zecLuaBindingQuaternion;
    divideQuaternion(*result, *this, s);
    return pushNew(L, result);
}

int zecLuaBindingQuaternion::unm(lua_State* L, const ZE::zecLuaArguments& args) {
    // Lua hands the operand twice.
    args.expectCount(1);
    return pushNew(L, new zecLuaBindingQuaternion(-w, -x, -y, -z));
}

int zecLuaBindingQuaternion::dumpProperties(std::vector<std::string>& properties) {
    properties.insert(properties.end(),
                      {"[Quaternion]", "w", numberText(w), "x", numberText(x), "y", numberText(y), "z", numberText(z)});
    return 4;
}

}  // namespace MOX
