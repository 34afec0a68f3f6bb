#include "src/Lua/zecLuaBindingObject3D.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "Coeur/Base/zeResult.h"
#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaBindingQuaternion.h"
#include "src/Lua/zecLuaBindingVector3.h"
#include "src/Objects/moxCamera.h"
#include "src/Objects/moxModule.h"
#include "src/Objects/moxObject3D.h"

namespace MOX {

namespace {

const char kClass[] = "Object3D";

// The space of a trailing reference object: null (the world) when absent or
// a null binding; an object that is not 3D is refused.
const moxcObject3D* referenceArgument(const ZE::zecLuaArguments& args, int index) {
    return args.has(index) ? engineObjectArgument<moxcObject3D>(args, index) : nullptr;
}

// A position (Vector3 or x, y, z) then an optional reference object.
Ogre::Vector3 pointAndReference(const ZE::zecLuaArguments& args, const moxcObject3D** reference) {
    const int count = args.count();
    if (count == 1 || count == 2) {
        const Ogre::Vector3 point = args.binding<zecLuaBindingVector3>(1)->toOgre();
        *reference = referenceArgument(args, 2);
        return point;
    }
    if (count != 3 && count != 4) args.raiseCount();
    const double x = args.number(1);
    const double y = args.number(2);
    const double z = args.number(3);
    *reference = referenceArgument(args, 4);
    return Ogre::Vector3(Ogre::Real(x), Ogre::Real(y), Ogre::Real(z));
}

// The Vector3 and Quaternion of a pose, then its optional reference; the
// reference is checked first.
void poseArguments(const ZE::zecLuaArguments& args, zecLuaBindingVector3** position,
                   zecLuaBindingQuaternion** orientation, const moxcObject3D** reference) {
    lua_State* L = args.state();
    const char* method = args.method();
    args.expectCount(2, 3);
    *reference = nullptr;
    if (args.count() == 3) {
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

const ZE::zecLuaMethod kMethods[] = {
    {"attachTo", ZE::luaMethod<&zecLuaBindingObject3D::attachTo>},
    {"setRenderGroup", ZE::luaMethod<&zecLuaBindingObject3D::setRenderGroup>},
    {"getRenderGroup", ZE::luaGetter<&zecLuaBindingObject3D::object3D, &moxcObject3D::getRenderGroup>},
    {"getVisible", ZE::luaGetter<&zecLuaBindingObject3D::object3D, &moxcObject3D::isVisible>},
    {"setVisible", ZE::luaMethod<&zecLuaBindingObject3D::setVisible>},
    {"getInheritedVisible", ZE::luaMethod<&zecLuaBindingObject3D::getInheritedVisible>},
    {"getVisibilityMask", ZE::luaMethod<&zecLuaBindingObject3D::getVisibilityMask>},
    {"setVisibilityMask", ZE::luaMethod<&zecLuaBindingObject3D::setVisibilityMask>},
    {"isInViewFrustum", ZE::luaMethod<&zecLuaBindingObject3D::isInViewFrustum>},
    {"isPickable", ZE::luaGetter<&zecLuaBindingObject3D::object3D, &moxcObject3D::isPickable>},
    {"getChildrenCount", ZE::luaGetter<&zecLuaBindingObject3D::object3D, &moxcObject3D::getChildrenCount>},
    {"getChild", ZE::luaMethod<&zecLuaBindingObject3D::getChild>},
    {"getParent", ZE::luaMethod<&zecLuaBindingObject3D::getParent>},
    {"addChild", ZE::luaMethod<&zecLuaBindingObject3D::addChild>},
    {"forceUpdate", ZE::luaMethod<&zecLuaBindingObject3D::forceUpdate>},
    {"getPositionXYZ", ZE::luaMethod<&zecLuaBindingObject3D::getPositionXYZ>},
    {"getPosition", ZE::luaMethod<&zecLuaBindingObject3D::getPosition>},
    {"setPosition", ZE::luaMethod<&zecLuaBindingObject3D::setPosition>},
    {"translate", ZE::luaMethod<&zecLuaBindingObject3D::translate>},
    {"setOrientationEuler", ZE::luaMethod<&zecLuaBindingObject3D::setOrientationEuler>},
    {"setOrientation", ZE::luaMethod<&zecLuaBindingObject3D::setOrientation>},
    {"getOrientationEuler", ZE::luaMethod<&zecLuaBindingObject3D::getOrientationEuler>},
    {"getOrientation", ZE::luaMethod<&zecLuaBindingObject3D::getOrientation>},
    {"getPose", ZE::luaMethod<&zecLuaBindingObject3D::getPose>},
    {"setPose", ZE::luaMethod<&zecLuaBindingObject3D::setPose>},
    {"rotate", ZE::luaMethod<&zecLuaBindingObject3D::rotate>},
    {"roll", ZE::luaMethod<&zecLuaBindingObject3D::roll>},
    {"pitch", ZE::luaMethod<&zecLuaBindingObject3D::pitch>},
    {"yaw", ZE::luaMethod<&zecLuaBindingObject3D::yaw>},
    {"rotateAround", ZE::luaMethod<&zecLuaBindingObject3D::rotateAround>},
    {"getScale", ZE::luaMethod<&zecLuaBindingObject3D::getScale>},
    {"setScale", ZE::luaMethod<&zecLuaBindingObject3D::setScale>},
    {"lookAt", ZE::luaMethod<&zecLuaBindingObject3D::lookAt>},
    {"setDirection", ZE::luaMethod<&zecLuaBindingObject3D::setDirection>},
    {"transform", ZE::luaMethod<&zecLuaBindingObject3D::transform>},
    {"inverseTransform", ZE::luaMethod<&zecLuaBindingObject3D::inverseTransform>},
    {"transformVector", ZE::luaMethod<&zecLuaBindingObject3D::transformVector>},
    {"inverseTransformVector", ZE::luaMethod<&zecLuaBindingObject3D::inverseTransformVector>},
    {"getCenter", ZE::luaMethod<&zecLuaBindingObject3D::getCenter>},
    {"getXAxis", ZE::luaMethod<&zecLuaBindingObject3D::getXAxis>},
    {"getYAxis", ZE::luaMethod<&zecLuaBindingObject3D::getYAxis>},
    {"getZAxis", ZE::luaMethod<&zecLuaBindingObject3D::getZAxis>},
    {"startAutoTracking", ZE::luaMethod<&zecLuaBindingObject3D::startAutoTracking>},
    {"stopAutoTracking", ZE::luaAction<&zecLuaBindingObject3D::object3D, &moxcObject3D::stopAutoTracking>},
    {"getAutoTrackObject", ZE::luaMethod<&zecLuaBindingObject3D::getAutoTrackObject>},
    {"getAutoTrackDirection", ZE::luaMethod<&zecLuaBindingObject3D::getAutoTrackDirection>},
    {"getAutoTrackOffset", ZE::luaMethod<&zecLuaBindingObject3D::getAutoTrackOffset>},
    {nullptr, nullptr},
};

const ZE::zecLuaClass zecLuaBindingObject3D::luaClass = {kClass, &zecLuaBindingObject::luaClass, kMethods};

zecLuaBindingObject3D::zecLuaBindingObject3D(moxcObject3D* object) : zecLuaBindingObject(object) {}

moxcObject3D* zecLuaBindingObject3D::object3D() const { return dynamic_cast<moxcObject3D*>(object()); }

zecLuaBindingObject3D* zecLuaBindingObject3D::luaConstruct(lua_State* L) {
    return constructObjectBinding<zecLuaBindingObject3D, moxcObject3D>(L, kClass);
}

int zecLuaBindingObject3D::setRenderGroup(lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const self = args.caller(object3D(), 1);
    const int group = ZE::nearestLuaInteger(args.number(1));
    self->setRenderGroup(static_cast<unsigned char>(group & 0xFF));
    return 0;
}

int zecLuaBindingObject3D::setVisible(lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const self = args.caller(object3D(), 1);
    self->setVisible(args.boolean(1));
    return 0;
}

int zecLuaBindingObject3D::getInheritedVisible(lua_State* L, const ZE::zecLuaArguments& args) {
    moxcObject3D* const self = args.caller(object3D());
    if (args.count() != 0) {
        luaL_error(L, "Invalid signature for Object3D:getInheritedVisible : there should be no parameters");
    }
    lua_pushboolean(L, self->isVisibleInherited());
    return 1;
}

int zecLuaBindingObject3D::getVisibilityMask(lua_State* L, const ZE::zecLuaArguments& args) {
    moxcObject3D* const self = args.caller(object3D(), 0);
    lua_pushnumber(L, static_cast<std::int32_t>(self->getVisibilityMask()));
    return 1;
}

int zecLuaBindingObject3D::setVisibilityMask(lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const self = args.caller(object3D(), 1);
    // Masks are 32 bits, written signed (-1) or unsigned (0xFFFFFFFF) alike.
    const double mask = std::nearbyint(args.number(1));
    const bool inRange = mask >= double(INT32_MIN) && mask <= double(UINT32_MAX);
    self->setVisibilityMask(inRange ? static_cast<unsigned int>(static_cast<std::int64_t>(mask)) : 0xFFFFFFFFu);
    return 0;
}

int zecLuaBindingObject3D::isInViewFrustum(lua_State* L, const ZE::zecLuaArguments& args) {
    moxcObject3D* const self = args.caller(object3D(), 1, 2);
    const auto* camera = dynamic_cast<const moxcCamera*>(args.binding<zecLuaBindingObject>(1)->object());
    const bool nodeOnly = args.optionalBoolean(2, true);
    lua_pushboolean(L, self->isInViewFrustum(camera, nodeOnly));
    return 1;
}

int zecLuaBindingObject3D::getChild(lua_State* L, const ZE::zecLuaArguments& args) {
    moxcObject3D* const self = args.caller(object3D(), 1);
    return pushObject3D(L, self->getChild(ZE::nearestLuaInteger(args.number(1))));
}

int zecLuaBindingObject3D::getParent(lua_State* L, const ZE::zecLuaArguments& args) {
    moxcObject3D* const self = args.caller(object3D(), 0);
    return pushObject3D(L, self->getParent());
}

int zecLuaBindingObject3D::addChild(lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const self = args.caller(object3D(), 1);
    moxcObject3D* child = engineObjectArgument<moxcObject3D>(args, 1);
    if (child != nullptr) self->addChild(child);
    return 0;
}

int zecLuaBindingObject3D::attachTo(lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const self = args.caller(object3D(), 1);
    auto* owner = dynamic_cast<moxcModule*>(engineObjectArgument<moxcObject3D>(args, 1));
    if (owner == nullptr) args.raiseBinder();
    self->setOwner(owner);
    return 0;
}

int zecLuaBindingObject3D::forceUpdate(lua_State* L, const ZE::zecLuaArguments& args) {
    moxcObject3D* const self = args.caller(object3D(), 0, 1);
    if (args.count() == 1 && !lua_isboolean(L, 1)) {
        luaL_error(L, "Invalid parameter in Object3D:forceUpdate : first parameter can only be boolean");
    }
    self->forceUpdate(lua_toboolean(L, 1) != 0);
    return 0;
}

int zecLuaBindingObject3D::getPositionXYZ(lua_State* L, const ZE::zecLuaArguments& args) {
    moxcObject3D* const self = args.caller(object3D(), 0, 1);
    const Ogre::Vector3 position = self->getPosition(referenceArgument(args, 1));
    lua_pushnumber(L, position.x);
    lua_pushnumber(L, position.y);
    lua_pushnumber(L, position.z);
    return 3;
}

int zecLuaBindingObject3D::getPosition(lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const self = args.caller(object3D(), 1, 2);
    zecLuaBindingVector3* out = args.binding<zecLuaBindingVector3>(1);
    out->assign(self->getPosition(referenceArgument(args, 2)));
    return 0;
}

int zecLuaBindingObject3D::setPosition(lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const self = args.caller(object3D());
    const moxcObject3D* reference = nullptr;
    const Ogre::Vector3 position = pointAndReference(args, &reference);
    self->setPositionRelativeTo(position, reference);
    return 0;
}

int zecLuaBindingObject3D::translate(lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const self = args.caller(object3D());
    const moxcObject3D* reference = nullptr;
    const Ogre::Vector3 offset = pointAndReference(args, &reference);
    self->translate(reference, offset);
    return 0;
}

int zecLuaBindingObject3D::setOrientationEuler(lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const self = args.caller(object3D(), 3, 4);
    const double x = args.number(1);
    const double y = args.number(2);
    const double z = args.number(3);
    self->setOrientationEuler(x, y, z, referenceArgument(args, 4));
    return 0;
}

int zecLuaBindingObject3D::setOrientation(lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const self = args.caller(object3D(), 1, 2);
    const Ogre::Quaternion orientation = args.binding<zecLuaBindingQuaternion>(1)->toOgre();
    self->setOrientation(orientation, referenceArgument(args, 2));
    return 0;
}

int zecLuaBindingObject3D::getOrientationEuler(lua_State* L, const ZE::zecLuaArguments& args) {
    moxcObject3D* const self = args.caller(object3D(), 0, 1);
    const Ogre::Vector3 angles = self->getOrientationEuler(referenceArgument(args, 1));
    lua_pushnumber(L, angles.x);
    lua_pushnumber(L, angles.y);
    lua_pushnumber(L, angles.z);
    return 3;
}

int zecLuaBindingObject3D::getOrientation(lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const self = args.caller(object3D(), 1, 2);
    zecLuaBindingQuaternion* out = args.binding<zecLuaBindingQuaternion>(1);
    out->assign(self->getOrientation(referenceArgument(args, 2)));
    return 0;
}

int zecLuaBindingObject3D::getPose(lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const self = args.caller(object3D());
    zecLuaBindingVector3* position = nullptr;
    zecLuaBindingQuaternion* orientation = nullptr;
    const moxcObject3D* reference = nullptr;
    poseArguments(args, &position, &orientation, &reference);
    position->assign(self->getPosition(reference));
    orientation->assign(self->getOrientation(reference));
    return 0;
}

int zecLuaBindingObject3D::setPose(lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const self = args.caller(object3D());
    zecLuaBindingVector3* position = nullptr;
    zecLuaBindingQuaternion* orientation = nullptr;
    const moxcObject3D* reference = nullptr;
    poseArguments(args, &position, &orientation, &reference);
    self->setPositionRelativeTo(position->toOgre(), reference);
    self->setOrientation(orientation->toOgre(), reference);
    return 0;
}

int zecLuaBindingObject3D::rotate(lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const self = args.caller(object3D());
    const int count = args.count();
    if (count == 1 || count == 2) {
        const Ogre::Quaternion rotation = args.binding<zecLuaBindingQuaternion>(1)->toOgre();
        const int space = count == 2 ? ZE::nearestLuaInteger(args.number(2)) : 2;
        self->rotate(rotation, space);
        return 0;
    }
    if (count != 3 && count != 4) args.raiseCount();
    const double x = args.number(1);
    const double y = args.number(2);
    const double z = args.number(3);
    const int space = count == 4 ? ZE::nearestLuaInteger(args.number(4)) : 2;
    self->rotateEuler(x, y, z, space);
    return 0;
}

int zecLuaBindingObject3D::roll(lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const self = args.caller(object3D(), 1, 2);
    const double degrees = args.number(1);
    self->roll(degrees, args.optionalBoolean(2, true));
    return 0;
}

int zecLuaBindingObject3D::pitch(lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const self = args.caller(object3D(), 1, 2);
    const double degrees = args.number(1);
    self->pitch(degrees, args.optionalBoolean(2, true));
    return 0;
}

int zecLuaBindingObject3D::yaw(lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const self = args.caller(object3D(), 1, 2);
    const double degrees = args.number(1);
    self->yaw(degrees, args.optionalBoolean(2, true));
    return 0;
}

int zecLuaBindingObject3D::rotateAround(lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const self = args.caller(object3D(), 1, 3);
    if (args.count() == 1) {
        self->rotateAroundWorld(args.binding<zecLuaBindingQuaternion>(1)->toOgre());
        return 0;
    }
    const Ogre::Vector3 axis = args.binding<zecLuaBindingVector3>(1)->toOgre();
    const double radians = args.number(2);
    self->rotateAround(axis, radians, args.optionalBoolean(3, true));
    return 0;
}

int zecLuaBindingObject3D::getScale(lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const self = args.caller(object3D(), 1);
    args.binding<zecLuaBindingVector3>(1)->assign(self->getScale());
    return 0;
}

int zecLuaBindingObject3D::setScale(lua_State* L, const ZE::zecLuaArguments& args) {
    moxcObject3D* const self = args.caller(object3D(), 1);
    if (lua_isuserdata(L, 1)) {
        const zecLuaBindingVector3* scale = args.binding<zecLuaBindingVector3>(1);
        self->setScale(scale->x, scale->y, scale->z);
    } else {
        self->setUniformScale(static_cast<float>(args.number(1)));
    }
    return 0;
}

int zecLuaBindingObject3D::lookAt(lua_State* L, const ZE::zecLuaArguments& args) {
    moxcObject3D* const self = args.caller(object3D());
    const int count = args.count();
    // The axis is converted unchecked: a non-number is 0, the +X axis.
    if (count == 1 || count == 2) {
        const Ogre::Vector3 target = args.binding<zecLuaBindingVector3>(1)->toOgre();
        self->lookAt(target, count == 2 ? ZE::nearestLuaInteger(lua_tonumber(L, 2)) : 5);
        return 0;
    }
    if (count != 3 && count != 4) args.raiseCount();
    const double x = args.number(1);
    const double y = args.number(2);
    const double z = args.number(3);
    self->lookAtXYZ(x, y, z, count == 4 ? ZE::nearestLuaInteger(lua_tonumber(L, 4)) : 5);
    return 0;
}

int zecLuaBindingObject3D::setDirection(lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const self = args.caller(object3D(), 1, 2);
    const Ogre::Vector3 direction = args.binding<zecLuaBindingVector3>(1)->toOgre();
    self->setDirection(direction, args.optionalBoolean(2, false));
    return 0;
}

int zecLuaBindingObject3D::transform(lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const self = args.caller(object3D(), 1);
    zecLuaBindingVector3* point = args.binding<zecLuaBindingVector3>(1);
    point->assign(self->transform(point->toOgre()));
    return 0;
}

int zecLuaBindingObject3D::inverseTransform(lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const self = args.caller(object3D(), 1);
    zecLuaBindingVector3* point = args.binding<zecLuaBindingVector3>(1);
    point->assign(self->inverseTransform(point->toOgre()));
    return 0;
}

int zecLuaBindingObject3D::transformVector(lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const self = args.caller(object3D(), 1);
    zecLuaBindingVector3* vector = args.binding<zecLuaBindingVector3>(1);
    vector->assign(self->transformVector(vector->toOgre()));
    return 0;
}

int zecLuaBindingObject3D::inverseTransformVector(lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const self = args.caller(object3D(), 1);
    zecLuaBindingVector3* vector = args.binding<zecLuaBindingVector3>(1);
    vector->assign(self->inverseTransformVector(vector->toOgre()));
    return 0;
}

int zecLuaBindingObject3D::getCenter(lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const self = args.caller(object3D(), 1);
    args.binding<zecLuaBindingVector3>(1)->assign(self->getCenter());
    return 0;
}

int zecLuaBindingObject3D::getXAxis(lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const self = args.caller(object3D(), 1, 2);
    zecLuaBindingVector3* out = args.binding<zecLuaBindingVector3>(1);
    out->assign(self->getXAxis(args.optionalBoolean(2, false)));
    return 0;
}

int zecLuaBindingObject3D::getYAxis(lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const self = args.caller(object3D(), 1, 2);
    zecLuaBindingVector3* out = args.binding<zecLuaBindingVector3>(1);
    out->assign(self->getYAxis(args.optionalBoolean(2, false)));
    return 0;
}

int zecLuaBindingObject3D::getZAxis(lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const self = args.caller(object3D(), 1, 2);
    zecLuaBindingVector3* out = args.binding<zecLuaBindingVector3>(1);
    out->assign(self->getZAxis(args.optionalBoolean(2, false)));
    return 0;
}

int zecLuaBindingObject3D::startAutoTracking(lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const self = args.caller(object3D(), 1, 3);
    moxcObject3D* target = engineObjectArgument<moxcObject3D>(args, 1);
    Ogre::Vector3 direction = Ogre::Vector3::NEGATIVE_UNIT_Z;
    Ogre::Vector3 offset = Ogre::Vector3::ZERO;
    if (args.count() >= 2) direction = args.binding<zecLuaBindingVector3>(2)->toOgre();
    if (args.count() >= 3) offset = args.binding<zecLuaBindingVector3>(3)->toOgre();
    self->startAutoTracking(target, direction, offset);
    return 0;
}

int zecLuaBindingObject3D::getAutoTrackObject(lua_State* L, const ZE::zecLuaArguments& args) {
    moxcObject3D* const self = args.caller(object3D(), 1);
    // Only an Object or an Object3D may come to wrap any 3D object.
    if (!lua_isuserdata(L, 1)) args.raiseType();
    zecLuaBindingObject* out = ZE::getArgumentBinding<zecLuaBindingObject>(L, 1);
    if (out == nullptr || !(isOfClass(L, 1, zecLuaBindingObject::luaClass) || isOfClass(L, 1, luaClass))) {
        args.raiseBinder();
    }
    out->setObject(self->getAutoTrackObject());
    return 0;
}

int zecLuaBindingObject3D::getAutoTrackDirection(lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const self = args.caller(object3D(), 1);
    args.binding<zecLuaBindingVector3>(1)->assign(self->getAutoTrackDirection());
    return 0;
}

int zecLuaBindingObject3D::getAutoTrackOffset(lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const self = args.caller(object3D(), 1);
    args.binding<zecLuaBindingVector3>(1)->assign(self->getAutoTrackOffset());
    return 0;
}

int zecLuaBindingObject3D::dumpProperties(std::vector<std::string>& properties) {
    moxcObject3D* self = object3D();
    if (self == nullptr) return ZE::ZE_FAILED;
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
