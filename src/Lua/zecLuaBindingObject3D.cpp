#include "src/Lua/zecLuaBindingObject3D.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaBindingQuaternion.h"
#include "src/Lua/zecLuaBindingVector3.h"
#include "src/Objects/moxCamera.h"
#include "src/Objects/moxModule.h"
#include "src/Objects/moxObject3D.h"

namespace MOX {

namespace {

const char kClass[] = "Object3D";

ZE::zecLuaArguments arguments(lua_State* L, const char* method) { return ZE::zecLuaArguments(L, kClass, method); }

int countError(lua_State* L, const char* method) { return arguments(L, method).raiseCount(); }

void checkCount(lua_State* L, const char* method, int least, int most) { arguments(L, method).expectCount(least, most); }

double numberArgument(lua_State* L, int index, const char* method) { return arguments(L, method).number(index); }

bool booleanArgument(lua_State* L, int index, const char* method) { return arguments(L, method).boolean(index); }

bool optionalBoolean(lua_State* L, int index, const char* method, bool byDefault) {
    return arguments(L, method).optionalBoolean(index, byDefault);
}

zecLuaBindingVector3* vectorArgument(lua_State* L, int index, const char* method) {
    return arguments(L, method).binding<zecLuaBindingVector3>(index);
}

zecLuaBindingQuaternion* quaternionArgument(lua_State* L, int index, const char* method) {
    return arguments(L, method).binding<zecLuaBindingQuaternion>(index);
}

// The engine object (maybe none) of the bound object at index.
moxcObject* anyObjectArgument(lua_State* L, int index, const char* method) {
    return arguments(L, method).binding<zecLuaBindingObject>(index)->object();
}

// The 3D object of the bound object at index, null for a null binding; an
// object that is not 3D is refused.
moxcObject3D* object3DArgument(lua_State* L, int index, const char* method) {
    return engineObjectArgument<moxcObject3D>(arguments(L, method), index);
}

// The space of a trailing reference object: null (the world) when absent.
const moxcObject3D* referenceArgument(lua_State* L, int index, const char* method) {
    return lua_gettop(L) >= index ? object3DArgument(L, index, method) : nullptr;
}

// A position (Vector3 or x, y, z) then an optional reference object.
Ogre::Vector3 pointAndReference(lua_State* L, const char* method, const moxcObject3D** reference) {
    const int count = lua_gettop(L);
    if (count == 1 || count == 2) {
        const Ogre::Vector3 point = vectorArgument(L, 1, method)->toOgre();
        *reference = referenceArgument(L, 2, method);
        return point;
    }
    if (count != 3 && count != 4) countError(L, method);
    const double x = numberArgument(L, 1, method);
    const double y = numberArgument(L, 2, method);
    const double z = numberArgument(L, 3, method);
    *reference = referenceArgument(L, 4, method);
    return Ogre::Vector3(Ogre::Real(x), Ogre::Real(y), Ogre::Real(z));
}

// The Vector3 and Quaternion of a pose, then its optional reference; the
// reference is checked first.
void poseArguments(lua_State* L, const char* method, zecLuaBindingVector3** position,
                   zecLuaBindingQuaternion** orientation, const moxcObject3D** reference) {
    checkCount(L, method, 2, 3);
    *reference = nullptr;
    if (lua_gettop(L) == 3) {
        if (!lua_isuserdata(L, 3)) {
            luaL_error(L, "Invalid parameter type in Object3D:%s. Third Parameter : Object3D is expected", method);
        }
        const auto* binding = ZE::getArgumentBinding<zecLuaBindingObject>(L, 3);
        moxcObject* object = binding != nullptr ? binding->object() : nullptr;
        if (binding == nullptr || (object != nullptr && dynamic_cast<moxcObject3D*>(object) == nullptr)) {
            luaL_error(L, "Error in Object3D:%s. Third parameter is invalid", method);
        }
        *reference = dynamic_cast<const moxcObject3D*>(object);
    }
    if (!lua_isuserdata(L, 1)) {
        luaL_error(L, "Invalid parameter type in Object3D:%s. First parameter : Vector is expected", method);
    }
    *position = ZE::getArgumentBinding<zecLuaBindingVector3>(L, 1);
    if (*position == nullptr) luaL_error(L, "Error in Object3D:%s. First parameter is invalid", method);
    if (!lua_isuserdata(L, 2)) {
        luaL_error(L, "Invalid parameter type in Object3D:%s. Second parameter : Quaternion is expected", method);
    }
    *orientation = ZE::getArgumentBinding<zecLuaBindingQuaternion>(L, 2);
    if (*orientation == nullptr) luaL_error(L, "Error in Object3D:%s. Second parameter is invalid", method);
}

// Whether the userdata at index is of exactly that class.
bool isOfClass(lua_State* L, int index, const ZE::zecLuaClass& cls) {
    if (!lua_getmetatable(L, index)) return false;
    luaL_getmetatable(L, cls.name);
    const bool same = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return same;
}

int pushObject3D(lua_State* L, moxcObject3D* object) {
    ZE::zecLuaBinder<zecLuaBindingObject3D>::push(L, new zecLuaBindingObject3D(object), true);
    return 1;
}

std::string vectorText(const Ogre::Vector3& v) {
    char text[128];
    std::snprintf(text, sizeof(text), "%f %f %f", double(v.x), double(v.y), double(v.z));
    return text;
}

}  // namespace

const ZE::zecLuaClass zecLuaBindingObject3D::luaClass = {kClass, &zecLuaBindingObject::luaClass};

const ZE::zecLuaMethod<zecLuaBindingObject3D> zecLuaBindingObject3D::luaMethods[] = {
    {"setName", &zecLuaBindingObject3D::setName},
    {"getName", &zecLuaBindingObject3D::getName},
    {"getClassID", &zecLuaBindingObject3D::getClassID},
    {"attachScript", &zecLuaBindingObject3D::attachScript},
    {"attachLuaScriptFromFile", &zecLuaBindingObject3D::attachLuaScriptFromFile},
    {"setResource", &zecLuaBindingObject3D::setResource},
    {"getScript", &zecLuaBindingObject3D::getScript},
    {"getScriptCount", &zecLuaBindingObject3D::getScriptCount},
    {"getAnimationCount", &zecLuaBindingObject3D::getAnimationCount},
    {"getAnimation", &zecLuaBindingObject3D::getAnimation},
    {"playAnimation", &zecLuaBindingObject3D::playAnimation},
    {"stopAnimation", &zecLuaBindingObject3D::stopAnimation},
    // The Object entry and the Object3D entry reach the same function.
    {"attachTo", &zecLuaBindingObject3D::attachTo},
    {"getModule", &zecLuaBindingObject::getModule},
    {"getScene", &zecLuaBindingObject::getScene},
    {"isNull", &zecLuaBindingObject3D::isNull},
    {"setRenderGroup", &zecLuaBindingObject3D::setRenderGroup},
    {"getRenderGroup", &zecLuaBindingObject3D::getRenderGroup},
    {"getVisible", &zecLuaBindingObject3D::getVisible},
    {"setVisible", &zecLuaBindingObject3D::setVisible},
    {"getInheritedVisible", &zecLuaBindingObject3D::getInheritedVisible},
    {"getVisibilityMask", &zecLuaBindingObject3D::getVisibilityMask},
    {"setVisibilityMask", &zecLuaBindingObject3D::setVisibilityMask},
    {"isInViewFrustum", &zecLuaBindingObject3D::isInViewFrustum},
    {"isPickable", &zecLuaBindingObject3D::isPickable},
    {"getChildrenCount", &zecLuaBindingObject3D::getChildrenCount},
    {"getChild", &zecLuaBindingObject3D::getChild},
    {"getParent", &zecLuaBindingObject3D::getParent},
    {"addChild", &zecLuaBindingObject3D::addChild},
    {"forceUpdate", &zecLuaBindingObject3D::forceUpdate},
    {"getPositionXYZ", &zecLuaBindingObject3D::getPositionXYZ},
    {"getPosition", &zecLuaBindingObject3D::getPosition},
    {"setPosition", &zecLuaBindingObject3D::setPosition},
    {"translate", &zecLuaBindingObject3D::translate},
    {"setOrientationEuler", &zecLuaBindingObject3D::setOrientationEuler},
    {"setOrientation", &zecLuaBindingObject3D::setOrientation},
    {"getOrientationEuler", &zecLuaBindingObject3D::getOrientationEuler},
    {"getOrientation", &zecLuaBindingObject3D::getOrientation},
    {"getPose", &zecLuaBindingObject3D::getPose},
    {"setPose", &zecLuaBindingObject3D::setPose},
    {"rotate", &zecLuaBindingObject3D::rotate},
    {"roll", &zecLuaBindingObject3D::roll},
    {"pitch", &zecLuaBindingObject3D::pitch},
    {"yaw", &zecLuaBindingObject3D::yaw},
    {"rotateAround", &zecLuaBindingObject3D::rotateAround},
    {"getScale", &zecLuaBindingObject3D::getScale},
    {"setScale", &zecLuaBindingObject3D::setScale},
    {"lookAt", &zecLuaBindingObject3D::lookAt},
    {"setDirection", &zecLuaBindingObject3D::setDirection},
    {"transform", &zecLuaBindingObject3D::transform},
    {"inverseTransform", &zecLuaBindingObject3D::inverseTransform},
    {"transformVector", &zecLuaBindingObject3D::transformVector},
    {"inverseTransformVector", &zecLuaBindingObject3D::inverseTransformVector},
    {"getCenter", &zecLuaBindingObject3D::getCenter},
    {"getXAxis", &zecLuaBindingObject3D::getXAxis},
    {"getYAxis", &zecLuaBindingObject3D::getYAxis},
    {"getZAxis", &zecLuaBindingObject3D::getZAxis},
    {"startAutoTracking", &zecLuaBindingObject3D::startAutoTracking},
    {"stopAutoTracking", &zecLuaBindingObject3D::stopAutoTracking},
    {"getAutoTrackObject", &zecLuaBindingObject3D::getAutoTrackObject},
    {"getAutoTrackDirection", &zecLuaBindingObject3D::getAutoTrackDirection},
    {"getAutoTrackOffset", &zecLuaBindingObject3D::getAutoTrackOffset},
    {nullptr, nullptr},
};

const ZE::zecLuaMethod<zecLuaBindingObject3D> zecLuaBindingObject3D::luaMetamethods[] = {{nullptr, nullptr}};

zecLuaBindingObject3D::zecLuaBindingObject3D(moxcObject3D* object) : zecLuaBindingObject(object) {}

moxcObject3D* zecLuaBindingObject3D::object3D() const { return dynamic_cast<moxcObject3D*>(object()); }

zecLuaBindingObject3D* zecLuaBindingObject3D::luaConstruct(lua_State* L) {
    return constructObjectBinding<zecLuaBindingObject3D, moxcObject3D>(L, kClass);
}

moxcObject3D* zecLuaBindingObject3D::caller(lua_State* L, const char* method) const {
    moxcObject3D* self = object3D();
    if (self == nullptr) ZE::raiseLuaError(L, ZE::kLuaNullCaller, kClass, method);
    return self;
}

int zecLuaBindingObject3D::setRenderGroup(lua_State* L) {
    moxcObject3D* const self = caller(L, "setRenderGroup");
    checkCount(L, "setRenderGroup", 1, 1);
    const int group = ZE::nearestLuaInteger(numberArgument(L, 1, "setRenderGroup"));
    self->setRenderGroup(static_cast<unsigned char>(group & 0xFF));
    return 0;
}

int zecLuaBindingObject3D::getRenderGroup(lua_State* L) {
    moxcObject3D* const self = caller(L, "getRenderGroup");
    checkCount(L, "getRenderGroup", 0, 0);
    lua_pushnumber(L, self->getRenderGroup());
    return 1;
}

int zecLuaBindingObject3D::getVisible(lua_State* L) {
    moxcObject3D* const self = caller(L, "getVisible");
    checkCount(L, "getVisible", 0, 0);
    lua_pushboolean(L, self->isVisible());
    return 1;
}

int zecLuaBindingObject3D::setVisible(lua_State* L) {
    moxcObject3D* const self = caller(L, "setVisible");
    checkCount(L, "setVisible", 1, 1);
    self->setVisible(booleanArgument(L, 1, "setVisible"));
    return 0;
}

int zecLuaBindingObject3D::getInheritedVisible(lua_State* L) {
    moxcObject3D* const self = caller(L, "getInheritedVisible");
    if (lua_gettop(L) != 0) {
        luaL_error(L, "Invalid signature for Object3D:getInheritedVisible : there should be no parameters");
    }
    lua_pushboolean(L, self->isVisibleInherited());
    return 1;
}

int zecLuaBindingObject3D::getVisibilityMask(lua_State* L) {
    moxcObject3D* const self = caller(L, "getVisibilityMask");
    checkCount(L, "getVisibilityMask", 0, 0);
    lua_pushnumber(L, static_cast<std::int32_t>(self->getVisibilityMask()));
    return 1;
}

int zecLuaBindingObject3D::setVisibilityMask(lua_State* L) {
    moxcObject3D* const self = caller(L, "setVisibilityMask");
    checkCount(L, "setVisibilityMask", 1, 1);
    // Masks are 32 bits, written signed (-1) or unsigned (0xFFFFFFFF) alike.
    const double mask = std::nearbyint(numberArgument(L, 1, "setVisibilityMask"));
    const bool inRange = mask >= double(INT32_MIN) && mask <= double(UINT32_MAX);
    self->setVisibilityMask(inRange ? static_cast<unsigned int>(static_cast<std::int64_t>(mask)) : 0xFFFFFFFFu);
    return 0;
}

int zecLuaBindingObject3D::isInViewFrustum(lua_State* L) {
    moxcObject3D* const self = caller(L, "isInViewFrustum");
    checkCount(L, "isInViewFrustum", 1, 2);
    const auto* camera = dynamic_cast<const moxcCamera*>(anyObjectArgument(L, 1, "isInViewFrustum"));
    const bool nodeOnly = optionalBoolean(L, 2, "isInViewFrustum", true);
    lua_pushboolean(L, self->isInViewFrustum(camera, nodeOnly));
    return 1;
}

int zecLuaBindingObject3D::isPickable(lua_State* L) {
    moxcObject3D* const self = caller(L, "isPickable");
    checkCount(L, "isPickable", 0, 0);
    lua_pushboolean(L, self->isPickable());
    return 1;
}

int zecLuaBindingObject3D::getChildrenCount(lua_State* L) {
    moxcObject3D* const self = caller(L, "getChildrenCount");
    checkCount(L, "getChildrenCount", 0, 0);
    lua_pushnumber(L, self->getChildrenCount());
    return 1;
}

int zecLuaBindingObject3D::getChild(lua_State* L) {
    moxcObject3D* const self = caller(L, "getChild");
    checkCount(L, "getChild", 1, 1);
    return pushObject3D(L, self->getChild(ZE::nearestLuaInteger(numberArgument(L, 1, "getChild"))));
}

int zecLuaBindingObject3D::getParent(lua_State* L) {
    moxcObject3D* const self = caller(L, "getParent");
    checkCount(L, "getParent", 0, 0);
    return pushObject3D(L, self->getParent());
}

int zecLuaBindingObject3D::addChild(lua_State* L) {
    moxcObject3D* const self = caller(L, "addChild");
    checkCount(L, "addChild", 1, 1);
    moxcObject3D* child = object3DArgument(L, 1, "addChild");
    if (child != nullptr) self->addChild(child);
    return 0;
}

int zecLuaBindingObject3D::attachTo(lua_State* L) {
    moxcObject3D* const self = caller(L, "attachTo");
    checkCount(L, "attachTo", 1, 1);
    auto* owner = dynamic_cast<moxcModule*>(object3DArgument(L, 1, "attachTo"));
    if (owner == nullptr) ZE::raiseLuaError(L, ZE::kLuaInvalidBinder, kClass, "attachTo");
    self->setOwner(owner);
    return 0;
}

int zecLuaBindingObject3D::forceUpdate(lua_State* L) {
    moxcObject3D* const self = caller(L, "forceUpdate");
    checkCount(L, "forceUpdate", 0, 1);
    if (lua_gettop(L) == 1 && !lua_isboolean(L, 1)) {
        luaL_error(L, "Invalid parameter in Object3D:forceUpdate : first parameter can only be boolean");
    }
    self->forceUpdate(lua_toboolean(L, 1) != 0);
    return 0;
}

int zecLuaBindingObject3D::getPositionXYZ(lua_State* L) {
    moxcObject3D* const self = caller(L, "getPositionXYZ");
    checkCount(L, "getPositionXYZ", 0, 1);
    const Ogre::Vector3 position = self->getPosition(referenceArgument(L, 1, "getPositionXYZ"));
    lua_pushnumber(L, position.x);
    lua_pushnumber(L, position.y);
    lua_pushnumber(L, position.z);
    return 3;
}

int zecLuaBindingObject3D::getPosition(lua_State* L) {
    moxcObject3D* const self = caller(L, "getPosition");
    checkCount(L, "getPosition", 1, 2);
    zecLuaBindingVector3* out = vectorArgument(L, 1, "getPosition");
    out->assign(self->getPosition(referenceArgument(L, 2, "getPosition")));
    return 0;
}

int zecLuaBindingObject3D::setPosition(lua_State* L) {
    moxcObject3D* const self = caller(L, "setPosition");
    const moxcObject3D* reference = nullptr;
    const Ogre::Vector3 position = pointAndReference(L, "setPosition", &reference);
    self->setPositionRelativeTo(position, reference);
    return 0;
}

int zecLuaBindingObject3D::translate(lua_State* L) {
    moxcObject3D* const self = caller(L, "translate");
    const moxcObject3D* reference = nullptr;
    const Ogre::Vector3 offset = pointAndReference(L, "translate", &reference);
    self->translate(reference, offset);
    return 0;
}

int zecLuaBindingObject3D::setOrientationEuler(lua_State* L) {
    moxcObject3D* const self = caller(L, "setOrientationEuler");
    checkCount(L, "setOrientationEuler", 3, 4);
    const double x = numberArgument(L, 1, "setOrientationEuler");
    const double y = numberArgument(L, 2, "setOrientationEuler");
    const double z = numberArgument(L, 3, "setOrientationEuler");
    self->setOrientationEuler(x, y, z, referenceArgument(L, 4, "setOrientationEuler"));
    return 0;
}

int zecLuaBindingObject3D::setOrientation(lua_State* L) {
    moxcObject3D* const self = caller(L, "setOrientation");
    checkCount(L, "setOrientation", 1, 2);
    const Ogre::Quaternion orientation = quaternionArgument(L, 1, "setOrientation")->toOgre();
    self->setOrientation(orientation, referenceArgument(L, 2, "setOrientation"));
    return 0;
}

int zecLuaBindingObject3D::getOrientationEuler(lua_State* L) {
    moxcObject3D* const self = caller(L, "getOrientationEuler");
    checkCount(L, "getOrientationEuler", 0, 1);
    const Ogre::Vector3 angles = self->getOrientationEuler(referenceArgument(L, 1, "getOrientationEuler"));
    lua_pushnumber(L, angles.x);
    lua_pushnumber(L, angles.y);
    lua_pushnumber(L, angles.z);
    return 3;
}

int zecLuaBindingObject3D::getOrientation(lua_State* L) {
    moxcObject3D* const self = caller(L, "getOrientation");
    checkCount(L, "getOrientation", 1, 2);
    zecLuaBindingQuaternion* out = quaternionArgument(L, 1, "getOrientation");
    out->assign(self->getOrientation(referenceArgument(L, 2, "getOrientation")));
    return 0;
}

int zecLuaBindingObject3D::getPose(lua_State* L) {
    moxcObject3D* const self = caller(L, "getPose");
    zecLuaBindingVector3* position = nullptr;
    zecLuaBindingQuaternion* orientation = nullptr;
    const moxcObject3D* reference = nullptr;
    poseArguments(L, "getPose", &position, &orientation, &reference);
    position->assign(self->getPosition(reference));
    orientation->assign(self->getOrientation(reference));
    return 0;
}

int zecLuaBindingObject3D::setPose(lua_State* L) {
    moxcObject3D* const self = caller(L, "setPose");
    zecLuaBindingVector3* position = nullptr;
    zecLuaBindingQuaternion* orientation = nullptr;
    const moxcObject3D* reference = nullptr;
    poseArguments(L, "setPose", &position, &orientation, &reference);
    self->setPositionRelativeTo(position->toOgre(), reference);
    self->setOrientation(orientation->toOgre(), reference);
    return 0;
}

int zecLuaBindingObject3D::rotate(lua_State* L) {
    moxcObject3D* const self = caller(L, "rotate");
    const int count = lua_gettop(L);
    if (count == 1 || count == 2) {
        const Ogre::Quaternion rotation = quaternionArgument(L, 1, "rotate")->toOgre();
        const int space = count == 2 ? ZE::nearestLuaInteger(numberArgument(L, 2, "rotate")) : 2;
        self->rotate(rotation, space);
        return 0;
    }
    if (count != 3 && count != 4) countError(L, "rotate");
    const double x = numberArgument(L, 1, "rotate");
    const double y = numberArgument(L, 2, "rotate");
    const double z = numberArgument(L, 3, "rotate");
    const int space = count == 4 ? ZE::nearestLuaInteger(numberArgument(L, 4, "rotate")) : 2;
    self->rotateEuler(x, y, z, space);
    return 0;
}

int zecLuaBindingObject3D::roll(lua_State* L) {
    moxcObject3D* const self = caller(L, "roll");
    checkCount(L, "roll", 1, 2);
    const double degrees = numberArgument(L, 1, "roll");
    self->roll(degrees, optionalBoolean(L, 2, "roll", true));
    return 0;
}

int zecLuaBindingObject3D::pitch(lua_State* L) {
    moxcObject3D* const self = caller(L, "pitch");
    checkCount(L, "pitch", 1, 2);
    const double degrees = numberArgument(L, 1, "pitch");
    self->pitch(degrees, optionalBoolean(L, 2, "pitch", true));
    return 0;
}

int zecLuaBindingObject3D::yaw(lua_State* L) {
    moxcObject3D* const self = caller(L, "yaw");
    checkCount(L, "yaw", 1, 2);
    const double degrees = numberArgument(L, 1, "yaw");
    self->yaw(degrees, optionalBoolean(L, 2, "yaw", true));
    return 0;
}

int zecLuaBindingObject3D::rotateAround(lua_State* L) {
    moxcObject3D* const self = caller(L, "rotateAround");
    checkCount(L, "rotateAround", 1, 3);
    if (lua_gettop(L) == 1) {
        self->rotateAroundWorld(quaternionArgument(L, 1, "rotateAround")->toOgre());
        return 0;
    }
    const Ogre::Vector3 axis = vectorArgument(L, 1, "rotateAround")->toOgre();
    const double radians = numberArgument(L, 2, "rotateAround");
    self->rotateAround(axis, radians, optionalBoolean(L, 3, "rotateAround", true));
    return 0;
}

int zecLuaBindingObject3D::getScale(lua_State* L) {
    moxcObject3D* const self = caller(L, "getScale");
    checkCount(L, "getScale", 1, 1);
    vectorArgument(L, 1, "getScale")->assign(self->getScale());
    return 0;
}

int zecLuaBindingObject3D::setScale(lua_State* L) {
    moxcObject3D* const self = caller(L, "setScale");
    checkCount(L, "setScale", 1, 1);
    if (lua_isuserdata(L, 1)) {
        const zecLuaBindingVector3* scale = vectorArgument(L, 1, "setScale");
        self->setScale(scale->x, scale->y, scale->z);
    } else {
        self->setUniformScale(static_cast<float>(numberArgument(L, 1, "setScale")));
    }
    return 0;
}

int zecLuaBindingObject3D::lookAt(lua_State* L) {
    moxcObject3D* const self = caller(L, "lookAt");
    const int count = lua_gettop(L);
    // The axis is converted unchecked: a non-number is 0, the +X axis.
    if (count == 1 || count == 2) {
        const Ogre::Vector3 target = vectorArgument(L, 1, "lookAt")->toOgre();
        self->lookAt(target, count == 2 ? ZE::nearestLuaInteger(lua_tonumber(L, 2)) : 5);
        return 0;
    }
    if (count != 3 && count != 4) countError(L, "lookAt");
    const double x = numberArgument(L, 1, "lookAt");
    const double y = numberArgument(L, 2, "lookAt");
    const double z = numberArgument(L, 3, "lookAt");
    self->lookAtXYZ(x, y, z, count == 4 ? ZE::nearestLuaInteger(lua_tonumber(L, 4)) : 5);
    return 0;
}

int zecLuaBindingObject3D::setDirection(lua_State* L) {
    moxcObject3D* const self = caller(L, "setDirection");
    checkCount(L, "setDirection", 1, 2);
    const Ogre::Vector3 direction = vectorArgument(L, 1, "setDirection")->toOgre();
    self->setDirection(direction, optionalBoolean(L, 2, "setDirection", false));
    return 0;
}

int zecLuaBindingObject3D::transform(lua_State* L) {
    moxcObject3D* const self = caller(L, "transform");
    checkCount(L, "transform", 1, 1);
    zecLuaBindingVector3* point = vectorArgument(L, 1, "transform");
    point->assign(self->transform(point->toOgre()));
    return 0;
}

int zecLuaBindingObject3D::inverseTransform(lua_State* L) {
    moxcObject3D* const self = caller(L, "inverseTransform");
    checkCount(L, "inverseTransform", 1, 1);
    zecLuaBindingVector3* point = vectorArgument(L, 1, "inverseTransform");
    point->assign(self->inverseTransform(point->toOgre()));
    return 0;
}

int zecLuaBindingObject3D::transformVector(lua_State* L) {
    moxcObject3D* const self = caller(L, "transformVector");
    checkCount(L, "transformVector", 1, 1);
    zecLuaBindingVector3* vector = vectorArgument(L, 1, "transformVector");
    vector->assign(self->transformVector(vector->toOgre()));
    return 0;
}

int zecLuaBindingObject3D::inverseTransformVector(lua_State* L) {
    moxcObject3D* const self = caller(L, "inverseTransformVector");
    checkCount(L, "inverseTransformVector", 1, 1);
    zecLuaBindingVector3* vector = vectorArgument(L, 1, "inverseTransformVector");
    vector->assign(self->inverseTransformVector(vector->toOgre()));
    return 0;
}

int zecLuaBindingObject3D::getCenter(lua_State* L) {
    moxcObject3D* const self = caller(L, "getCenter");
    checkCount(L, "getCenter", 1, 1);
    vectorArgument(L, 1, "getCenter")->assign(self->getCenter());
    return 0;
}

int zecLuaBindingObject3D::getXAxis(lua_State* L) {
    moxcObject3D* const self = caller(L, "getXAxis");
    checkCount(L, "getXAxis", 1, 2);
    zecLuaBindingVector3* out = vectorArgument(L, 1, "getXAxis");
    out->assign(self->getXAxis(optionalBoolean(L, 2, "getXAxis", false)));
    return 0;
}

int zecLuaBindingObject3D::getYAxis(lua_State* L) {
    moxcObject3D* const self = caller(L, "getYAxis");
    checkCount(L, "getYAxis", 1, 2);
    zecLuaBindingVector3* out = vectorArgument(L, 1, "getYAxis");
    out->assign(self->getYAxis(optionalBoolean(L, 2, "getYAxis", false)));
    return 0;
}

int zecLuaBindingObject3D::getZAxis(lua_State* L) {
    moxcObject3D* const self = caller(L, "getZAxis");
    checkCount(L, "getZAxis", 1, 2);
    zecLuaBindingVector3* out = vectorArgument(L, 1, "getZAxis");
    out->assign(self->getZAxis(optionalBoolean(L, 2, "getZAxis", false)));
    return 0;
}

int zecLuaBindingObject3D::startAutoTracking(lua_State* L) {
    moxcObject3D* const self = caller(L, "startAutoTracking");
    checkCount(L, "startAutoTracking", 1, 3);
    moxcObject3D* target = object3DArgument(L, 1, "startAutoTracking");
    Ogre::Vector3 direction = Ogre::Vector3::NEGATIVE_UNIT_Z;
    Ogre::Vector3 offset = Ogre::Vector3::ZERO;
    if (lua_gettop(L) >= 2) direction = vectorArgument(L, 2, "startAutoTracking")->toOgre();
    if (lua_gettop(L) >= 3) offset = vectorArgument(L, 3, "startAutoTracking")->toOgre();
    self->startAutoTracking(target, direction, offset);
    return 0;
}

int zecLuaBindingObject3D::stopAutoTracking(lua_State* L) {
    moxcObject3D* const self = caller(L, "stopAutoTracking");
    checkCount(L, "stopAutoTracking", 0, 0);
    self->stopAutoTracking();
    return 0;
}

int zecLuaBindingObject3D::getAutoTrackObject(lua_State* L) {
    moxcObject3D* const self = caller(L, "getAutoTrackObject");
    checkCount(L, "getAutoTrackObject", 1, 1);
    // Only an Object or an Object3D may come to wrap any 3D object.
    if (!lua_isuserdata(L, 1)) ZE::raiseLuaError(L, ZE::kLuaInvalidType, kClass, "getAutoTrackObject");
    zecLuaBindingObject* out = ZE::getArgumentBinding<zecLuaBindingObject>(L, 1);
    if (out == nullptr || !(isOfClass(L, 1, zecLuaBindingObject::luaClass) || isOfClass(L, 1, luaClass))) {
        ZE::raiseLuaError(L, ZE::kLuaInvalidBinder, kClass, "getAutoTrackObject");
    }
    out->setObject(self->getAutoTrackObject());
    return 0;
}

int zecLuaBindingObject3D::getAutoTrackDirection(lua_State* L) {
    moxcObject3D* const self = caller(L, "getAutoTrackDirection");
    checkCount(L, "getAutoTrackDirection", 1, 1);
    vectorArgument(L, 1, "getAutoTrackDirection")->assign(self->getAutoTrackDirection());
    return 0;
}

int zecLuaBindingObject3D::getAutoTrackOffset(lua_State* L) {
    moxcObject3D* const self = caller(L, "getAutoTrackOffset");
    checkCount(L, "getAutoTrackOffset", 1, 1);
    vectorArgument(L, 1, "getAutoTrackOffset")->assign(self->getAutoTrackOffset());
    return 0;
}

int zecLuaBindingObject3D::dumpProperties(std::vector<std::string>& properties) {
    moxcObject3D* self = object3D();
    if (self == nullptr) return -1;
    properties.emplace_back("[Object3D]");
    properties.emplace_back("render group");
    properties.push_back(std::to_string(self->getRenderGroup()));
    properties.emplace_back("visible");
    properties.emplace_back(self->isVisible() ? "true" : "false");
    properties.emplace_back("inherited visibility");
    properties.emplace_back(self->isVisibleInherited() ? "true" : "false");
    char mask[16];
    std::snprintf(mask, sizeof(mask), "0x%x", self->getVisibilityMask());
    properties.emplace_back("visibility mask");
    properties.emplace_back(mask);
    properties.emplace_back("pickable");
    properties.emplace_back(self->isPickable() ? "true" : "false");
    int pairs = 5;
    if (self->getChildrenCount() > 0) {
        properties.emplace_back("KELVRA_BEGIN_NODE");
        properties.emplace_back("children");
        for (int i = 0; i < self->getChildrenCount(); ++i) {
            const moxcObject3D* child = self->getChild(i);
            if (child == nullptr) continue;
            properties.push_back("[" + std::to_string(i) + "]");
            properties.push_back(child->getName());
            ++pairs;
        }
        properties.emplace_back("KELVRA_END_NODE");
    }
    if (self->getParent() != nullptr) {
        properties.emplace_back("parent");
        properties.push_back(self->getParent()->getName());
        ++pairs;
    }
    properties.emplace_back("position");
    properties.push_back(vectorText(self->getPosition(nullptr)));
    properties.emplace_back("orientation (Euler)");
    properties.push_back(vectorText(self->getOrientationEuler(nullptr)));
    properties.emplace_back("scale");
    properties.push_back(vectorText(self->getScale()));
    pairs += 3;
    properties.emplace_back("KELVRA_BEGIN_NODE");
    return pairs + closeBaseDump(properties, zecLuaBindingObject::dumpProperties(properties));
}

}  // namespace MOX
