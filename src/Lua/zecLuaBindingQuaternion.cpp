#include "src/Lua/zecLuaBindingQuaternion.h"

#include <cmath>
#include <cstdio>

#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaBindingVector3.h"

namespace MOX {

namespace {

const char kClass[] = "Quaternion";

void checkCount(lua_State* L, const char* method, int count) { ZE::zecLuaArguments(L, kClass, method).expectCount(count); }

double numberArgument(lua_State* L, int index, const char* method) {
    return ZE::zecLuaArguments(L, kClass, method).number(index);
}

// The Quaternion at index; anything else raises the type text (not a
// userdata) or `binderText` (a userdata that is no Quaternion).
const zecLuaBindingQuaternion* quaternionArgument(lua_State* L, int index, const char* method, const char* binderText) {
    if (!lua_isuserdata(L, index)) ZE::raiseLuaError(L, ZE::kLuaInvalidType, kClass, method);
    const auto* q = ZE::getArgumentBinding<zecLuaBindingQuaternion>(L, index);
    if (q == nullptr) ZE::raiseLuaError(L, binderText, kClass, method);
    return q;
}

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

const ZE::zecLuaClass zecLuaBindingQuaternion::luaClass = {kClass, &ZE::zecLuaBindingNull::luaClass};

const ZE::zecLuaMethod<zecLuaBindingQuaternion> zecLuaBindingQuaternion::luaMethods[] = {
    {"set", &zecLuaBindingQuaternion::set},
    {"get", &zecLuaBindingQuaternion::get},
    {"setX", &zecLuaBindingQuaternion::setX},
    {"setY", &zecLuaBindingQuaternion::setY},
    {"setZ", &zecLuaBindingQuaternion::setZ},
    {"setW", &zecLuaBindingQuaternion::setW},
    {"getX", &zecLuaBindingQuaternion::getX},
    {"getY", &zecLuaBindingQuaternion::getY},
    {"getZ", &zecLuaBindingQuaternion::getZ},
    {"getW", &zecLuaBindingQuaternion::getW},
    {"norm", &zecLuaBindingQuaternion::norm},
    {"squaredNorm", &zecLuaBindingQuaternion::squaredNorm},
    {"normalize", &zecLuaBindingQuaternion::normalize},
    {"getConjugate", &zecLuaBindingQuaternion::getConjugate},
    {"getReciprocal", &zecLuaBindingQuaternion::getReciprocal},
    {nullptr, nullptr},
};

const ZE::zecLuaMethod<zecLuaBindingQuaternion> zecLuaBindingQuaternion::luaMetamethods[] = {
    {"__add", &zecLuaBindingQuaternion::add}, {"__sub", &zecLuaBindingQuaternion::sub},
    {"__mul", &zecLuaBindingQuaternion::mul}, {"__div", &zecLuaBindingQuaternion::div},
    {"__unm", &zecLuaBindingQuaternion::unm}, {nullptr, nullptr},
};

zecLuaBindingQuaternion* zecLuaBindingQuaternion::luaConstruct(lua_State* L) {
    const char* method = "Quaternion (constructor)";
    switch (lua_gettop(L)) {
        case 0:
            return new zecLuaBindingQuaternion;
        case 1: {
            const zecLuaBindingQuaternion* q = quaternionArgument(L, 1, method, ZE::kLuaInvalidBinder);
            return new zecLuaBindingQuaternion(q->w, q->x, q->y, q->z);
        }
        case 4: {
            const double x = numberArgument(L, 1, method);
            const double y = numberArgument(L, 2, method);
            const double z = numberArgument(L, 3, method);
            const double w = numberArgument(L, 4, method);
            return new zecLuaBindingQuaternion(w, x, y, z);
        }
        default:
            ZE::raiseLuaError(L, ZE::kLuaInvalidNumber, kClass, method);
            return nullptr;
    }
}

int zecLuaBindingQuaternion::set(lua_State* L) {
    if (lua_gettop(L) == 1) {
        const zecLuaBindingQuaternion* q = quaternionArgument(L, 1, "set", ZE::kLuaInvalidBinder);
        w = q->w;
        x = q->x;
        y = q->y;
        z = q->z;
        return 0;
    }
    checkCount(L, "set", 4);
    const double nx = numberArgument(L, 1, "set");
    const double ny = numberArgument(L, 2, "set");
    const double nz = numberArgument(L, 3, "set");
    const double nw = numberArgument(L, 4, "set");
    w = nw;
    x = nx;
    y = ny;
    z = nz;
    return 0;
}

int zecLuaBindingQuaternion::get(lua_State* L) {
    checkCount(L, "get", 0);
    lua_pushnumber(L, x);
    lua_pushnumber(L, y);
    lua_pushnumber(L, z);
    lua_pushnumber(L, w);
    return 4;
}

int zecLuaBindingQuaternion::setX(lua_State* L) {
    checkCount(L, "setX", 1);
    x = numberArgument(L, 1, "setX");
    return 0;
}

int zecLuaBindingQuaternion::setY(lua_State* L) {
    checkCount(L, "setY", 1);
    y = numberArgument(L, 1, "setY");
    return 0;
}

int zecLuaBindingQuaternion::setZ(lua_State* L) {
    checkCount(L, "setZ", 1);
    z = numberArgument(L, 1, "setZ");
    return 0;
}

int zecLuaBindingQuaternion::setW(lua_State* L) {
    checkCount(L, "setW", 1);
    w = numberArgument(L, 1, "setW");
    return 0;
}

int zecLuaBindingQuaternion::getX(lua_State* L) {
    checkCount(L, "getX", 0);
    lua_pushnumber(L, x);
    return 1;
}

int zecLuaBindingQuaternion::getY(lua_State* L) {
    checkCount(L, "getY", 0);
    lua_pushnumber(L, y);
    return 1;
}

int zecLuaBindingQuaternion::getZ(lua_State* L) {
    checkCount(L, "getZ", 0);
    lua_pushnumber(L, z);
    return 1;
}

int zecLuaBindingQuaternion::getW(lua_State* L) {
    checkCount(L, "getW", 0);
    lua_pushnumber(L, w);
    return 1;
}

int zecLuaBindingQuaternion::norm(lua_State* L) {
    checkCount(L, "norm", 0);
    lua_pushnumber(L, std::sqrt(squaredNormOf(*this)));
    return 1;
}

int zecLuaBindingQuaternion::squaredNorm(lua_State* L) {
    checkCount(L, "squaredNorm", 0);
    lua_pushnumber(L, squaredNormOf(*this));
    return 1;
}

int zecLuaBindingQuaternion::normalize(lua_State* L) {
    checkCount(L, "normalize", 0);
    normalizeQuaternion(*this);
    return 0;
}

int zecLuaBindingQuaternion::getConjugate(lua_State* L) {
    checkCount(L, "getConjugate", 0);
    auto* result = new zecLuaBindingQuaternion;
    conjugateQuaternion(*result, *this);
    return pushNew(L, result);
}

int zecLuaBindingQuaternion::getReciprocal(lua_State* L) {
    checkCount(L, "getReciprocal", 0);
    auto* result = new zecLuaBindingQuaternion;
    inverseQuaternion(*result, *this);
    return pushNew(L, result);
}

int zecLuaBindingQuaternion::add(lua_State* L) {
    checkCount(L, "add", 1);
    const zecLuaBindingQuaternion* q = quaternionArgument(L, 1, "add", kLuaInvalidBinding);
    auto* result = new zecLuaBindingQuaternion;
    addQuaternion(*result, *this, *q);
    return pushNew(L, result);
}

int zecLuaBindingQuaternion::sub(lua_State* L) {
    checkCount(L, "sub", 1);
    const zecLuaBindingQuaternion* q = quaternionArgument(L, 1, "sub", kLuaInvalidBinding);
    auto* result = new zecLuaBindingQuaternion;
    subtractQuaternion(*result, *this, *q);
    return pushNew(L, result);
}

int zecLuaBindingQuaternion::mul(lua_State* L) {
    checkCount(L, "mul", 1);
    if (lua_isnumber(L, 1)) {
        const double s = lua_tonumber(L, 1);
        return pushNew(L, new zecLuaBindingQuaternion(w * s, x * s, y * s, z * s));
    }
    const zecLuaBindingQuaternion* q = quaternionArgument(L, 1, "mul", kLuaInvalidBinding);
    auto* result = new zecLuaBindingQuaternion;
    multiplyQuaternion(*result, *this, *q);
    return pushNew(L, result);
}

int zecLuaBindingQuaternion::div(lua_State* L) {
    checkCount(L, "div", 1);
    const double s = numberArgument(L, 1, "div");
    auto* result = new zecLuaBindingQuaternion;
    divideQuaternion(*result, *this, s);
    return pushNew(L, result);
}

int zecLuaBindingQuaternion::unm(lua_State* L) {
    // Lua hands the operand twice.
    checkCount(L, "unm", 1);
    return pushNew(L, new zecLuaBindingQuaternion(-w, -x, -y, -z));
}

int zecLuaBindingQuaternion::dumpProperties(std::vector<std::string>& properties) {
    properties.insert(properties.end(),
                      {"[Quaternion]", "w", numberText(w), "x", numberText(x), "y", numberText(y), "z", numberText(z)});
    return 4;
}

}  // namespace MOX
