/*
 * Gives scripts the placement, hierarchy, visibility and tracking of 3D objects. Calls come in
 * through the method table, take the engine object from the binding, read their arguments with the
 * shared helpers and forward to moxcObject3D. Results leave in two ways: as plain Lua return
 * values, or written into a Vector3 or Quaternion that the script passed in. A trailing reference
 * object chooses the space of many positions and orientations, with null meaning the world.
 * Derived bindings such as Module build on this table and hide or move rows by name.
 */
#include "src/Lua/zecLuaBindingObject3D.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "Coeur/Base/zeResult.h"
#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaPropertyPairs.h"
#include "src/Lua/zecLuaBindingQuaternion.h"
#include "src/Lua/zecLuaBindingVector3.h"
#include "src/Objects/moxCamera.h"
#include "src/Objects/moxModule.h"
#include "src/Objects/moxObject3D.h"

namespace MOX {

namespace {

// Read by the definition macro for the class record, the constructor's errors and the listing's
// head line.
const char kClass[] = "Object3D";

// The space of a trailing reference object: null (the world) when absent or
// a null binding; an object that is not 3D is refused.
const moxcObject3D* referenceArgument(const ZE::zecLuaArguments& args, int index) {
    return args.has(index) ? engineObjectArgument<moxcObject3D>(args, index) : nullptr;
}

// A point (Vector3 or x, y, z) then an optional reference object.
struct PlacedPoint {
    Ogre::Vector3 point;
    const moxcObject3D* reference;
};

// The argument count alone selects the form, so callers leave the count check to this function.
// Two arguments are a Vector3 and a reference, four are x, y, z and a reference: `setPosition(1,
// 2, 3, ref)` has count 4 and takes its reference from index 4. Zero arguments, or more than four,
// raise the count error.
PlacedPoint pointAndReference(const ZE::zecLuaArguments& args) {
    const int count = args.count();
    if (count == 1 || count == 2) {
        const Ogre::Vector3 point = args.binding<zecLuaBindingVector3>(1)->toOgre();
        return {point, referenceArgument(args, 2)};
    }
    if (count != 3 && count != 4) args.raiseCount();
    // The coordinates are read as doubles and narrowed to Ogre's Real when the vector is built.
    const double x = args.number(1);
    const double y = args.number(2);
    const double z = args.number(3);
    return {Ogre::Vector3(Ogre::Real(x), Ogre::Real(y), Ogre::Real(z)), referenceArgument(args, 4)};
}

// The Vector3 and Quaternion of a pose, then its optional reference.
struct PoseArguments {
    // Pointers rather than copies, since getPose writes its results through them. They belong to
    // the script's userdata and are not to be deleted or kept after the call.
    zecLuaBindingVector3* position;
    zecLuaBindingQuaternion* orientation;
    const moxcObject3D* reference;
};

// The pose arguments; the reference is checked first.
PoseArguments poseArguments(const ZE::zecLuaArguments& args) {
    // The errors are raised here by hand so that they name the offending parameter. Everything is
    // checked before the function returns, so getPose does not fill one output and then fail on
    // the other.
    lua_State* L = args.state();
    const char* method = args.method();
    args.expectCount(2, 3);
    PoseArguments pose = {nullptr, nullptr, nullptr};
    if (args.count() == 3) {
        if (!lua_isuserdata(L, 3)) {
            luaL_error(L, "Invalid parameter type in Object3D:%s. Third Parameter : Object3D is expected", method);
        }
        const auto* binding = ZE::getArgumentBinding<zecLuaBindingObject>(L, 3);
        moxcObject* object = binding != nullptr ? binding->object() : nullptr;
        // A null binding is accepted and means the world, as if the argument were left out; an
        // existing object that is not 3D is refused.
        if (binding == nullptr || (object != nullptr && dynamic_cast<moxcObject3D*>(object) == nullptr)) {
            luaL_error(L, "Error in Object3D:%s. Third parameter is invalid", method);
        }
        // The null case passes through this cast unchanged.
        pose.reference = dynamic_cast<const moxcObject3D*>(object);
    }
    if (!lua_isuserdata(L, 1)) {
        luaL_error(L, "Invalid parameter type in Object3D:%s. First parameter : Vector is expected", method);
    }
    pose.position = ZE::getArgumentBinding<zecLuaBindingVector3>(L, 1);
    if (pose.position == nullptr) luaL_error(L, "Error in Object3D:%s. First parameter is invalid", method);
    if (!lua_isuserdata(L, 2)) {
        luaL_error(L, "Invalid parameter type in Object3D:%s. Second parameter : Quaternion is expected", method);
    }
    pose.orientation = ZE::getArgumentBinding<zecLuaBindingQuaternion>(L, 2);
    if (pose.orientation == nullptr) luaL_error(L, "Error in Object3D:%s. Second parameter is invalid", method);
    return pose;
}

// Whether the userdata at index is of exactly that class.
bool isOfClass(lua_State* L, int index, const ZE::zecLuaClass& cls) {
    // When there is no metatable, Lua pushes nothing, so returning at once leaves the stack
    // balanced.
    if (!lua_getmetatable(L, index)) return false;
    luaL_getmetatable(L, cls.name);
    // Compares the value's metatable with the one registered under the class name. A derived class
    // has a name of its own, so a Module tested against Object3D gives false.
    const bool same = lua_rawequal(L, -1, -2) != 0;
    // Removes both metatables, which restores the stack for the caller.
    lua_pop(L, 2);
    return same;
}

std::string vectorText(const Ogre::Vector3& v) {
    // The vector (1, 0.5, -2) becomes "1.000000 0.500000 -2.000000". Very large components are cut
    // at the buffer's end by snprintf instead of running past it.
    char text[128];
    std::snprintf(text, sizeof(text), "%f %f %f", double(v.x), double(v.y), double(v.z));
    return text;
}

int getInheritedVisible(zecLuaBindingObject3D& self, lua_State* L, const ZE::zecLuaArguments& args) {
    // No count range is given here because the check below raises a message of its own.
    moxcObject3D* const object = args.caller(self.object3D());
    if (args.count() != 0) {
        luaL_error(L, "Invalid signature for Object3D:getInheritedVisible : there should be no parameters");
    }
    lua_pushboolean(L, object->isVisibleInherited());
    return 1;
}

int isInViewFrustum(zecLuaBindingObject3D& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcObject3D* const object = args.caller(self.object3D(), 1, 2);
    // An object that is not a camera, like a null binding, becomes a null camera and is passed on
    // instead of being refused.
    const auto* camera = dynamic_cast<const moxcCamera*>(args.binding<zecLuaBindingObject>(1)->object());
    // Left out, the flag is true.
    const bool nodeOnly = args.optionalBoolean(2, true);
    lua_pushboolean(L, object->isInViewFrustum(camera, nodeOnly));
    return 1;
}

int addChild(zecLuaBindingObject3D& self, lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const object = args.caller(self.object3D(), 1);
    // A null Object makes the call do nothing, while an object that is not 3D raises the binder
    // error.
    moxcObject3D* child = engineObjectArgument<moxcObject3D>(args, 1);
    if (child != nullptr) object->addChild(child);
    return 0;
}

int attachTo(zecLuaBindingObject3D& self, lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const object = args.caller(self.object3D(), 1);
    // Two steps narrow the argument: the helper refuses objects that are not 3D, and the cast
    // turns those that are not modules into null. A null binding ends up null as well, so one test
    // refuses both.
    auto* owner = dynamic_cast<moxcModule*>(engineObjectArgument<moxcObject3D>(args, 1));
    if (owner == nullptr) args.raiseBinder();
    object->setOwner(owner);
    return 0;
}

int forceUpdate(zecLuaBindingObject3D& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcObject3D* const object = args.caller(self.object3D(), 0, 1);
    if (args.count() == 1 && !lua_isboolean(L, 1)) {
        luaL_error(L, "Invalid parameter in Object3D:forceUpdate : first parameter can only be boolean");
    }
    // lua_toboolean answers false for a missing argument, so calling without one is the same as
    // passing false.
    object->forceUpdate(lua_toboolean(L, 1) != 0);
    return 0;
}

using Relative = const moxcObject3D*;

// [reference] -> x, y, z of Get in the reference's space.
template <Ogre::Vector3 (moxcObject3D::*Get)(Relative) const>
int answerXYZ(zecLuaBindingObject3D& self, lua_State* L, const ZE::zecLuaArguments& args) {
    // Serves getPositionXYZ and getOrientationEuler. Returning three numbers spares the script a
    // Vector3 to write into; without a reference the values are in world space.
    moxcObject3D* const object = args.caller(self.object3D(), 0, 1);
    const Ogre::Vector3 value = (object->*Get)(referenceArgument(args, 1));
    lua_pushnumber(L, value.x);
    lua_pushnumber(L, value.y);
    lua_pushnumber(L, value.z);
    return 3;
}

// out [, reference]: the Vector3 or Quaternion out gets Get in the reference's space.
template <class Out, auto Get>
int writeRelative(zecLuaBindingObject3D& self, lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const object = args.caller(self.object3D(), 1, 2);
    // The output is looked up first, so an argument of the wrong class is refused before the
    // object is asked for its value. Out and Get must fit together: a Vector3 for positions, a
    // Quaternion for orientations.
    Out* out = args.binding<Out>(1);
    out->assign((object->*Get)(referenceArgument(args, 2)));
    return 0;
}

// A Vector3 argument gets Get.
template <Ogre::Vector3 (moxcObject3D::*Get)() const>
int writeVector(zecLuaBindingObject3D& self, lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const object = args.caller(self.object3D(), 1);
    // Used for values that have no reference space here: scale, centre, and the direction and
    // offset of auto tracking.
    args.binding<zecLuaBindingVector3>(1)->assign((object->*Get)());
    return 0;
}

// out [, world = false]: the Vector3 out gets the axis.
template <Ogre::Vector3 (moxcObject3D::*Axis)(bool) const>
int writeAxis(zecLuaBindingObject3D& self, lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const object = args.caller(self.object3D(), 1, 2);
    zecLuaBindingVector3* out = args.binding<zecLuaBindingVector3>(1);
    // The flag defaults to false, so `getXAxis(v)` asks for the axis without the world option.
    out->assign((object->*Axis)(args.optionalBoolean(2, false)));
    return 0;
}

// The Vector3 argument becomes its image by Map.
template <Ogre::Vector3 (moxcObject3D::*Map)(const Ogre::Vector3&) const>
int mapVector(zecLuaBindingObject3D& self, lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const object = args.caller(self.object3D(), 1);
    zecLuaBindingVector3* vector = args.binding<zecLuaBindingVector3>(1);
    // The argument is both input and output. toOgre reads the old value before assign replaces it,
    // so a script that still needs the original has to copy it first.
    vector->assign((object->*Map)(vector->toOgre()));
    return 0;
}

// degrees [, local = true]
template <void (moxcObject3D::*Turn)(double, bool)>
int turn(zecLuaBindingObject3D& self, lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const object = args.caller(self.object3D(), 1, 2);
    // The angle is in degrees here, while rotateAround takes radians. The same body serves roll,
    // pitch and yaw, each turning locally unless the second argument is false.
    const double degrees = args.number(1);
    (object->*Turn)(degrees, args.optionalBoolean(2, true));
    return 0;
}

int setPosition(zecLuaBindingObject3D& self, lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const object = args.caller(self.object3D());
    // Both forms of argument end up in one engine call; a null reference places the object in
    // world space.
    const PlacedPoint position = pointAndReference(args);
    object->setPositionRelativeTo(position.point, position.reference);
    return 0;
}

int translate(zecLuaBindingObject3D& self, lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const object = args.caller(self.object3D());
    const PlacedPoint offset = pointAndReference(args);
    // The engine call takes the reference first and the offset second, the reverse of the script's
    // order.
    object->translate(offset.reference, offset.point);
    return 0;
}

int setOrientationEuler(zecLuaBindingObject3D& self, lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const object = args.caller(self.object3D(), 3, 4);
    // The three angles are required, which is why the optional reference sits at index 4.
    const double x = args.number(1);
    const double y = args.number(2);
    const double z = args.number(3);
    object->setOrientationEuler(x, y, z, referenceArgument(args, 4));
    return 0;
}

int setOrientation(zecLuaBindingObject3D& self, lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const object = args.caller(self.object3D(), 1, 2);
    // Copied out of the binding before the reference is examined, so the engine call works on a
    // value and not on the script's object.
    const Ogre::Quaternion orientation = args.binding<zecLuaBindingQuaternion>(1)->toOgre();
    object->setOrientation(orientation, referenceArgument(args, 2));
    return 0;
}

int getPose(zecLuaBindingObject3D& self, lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const object = args.caller(self.object3D());
    const PoseArguments pose = poseArguments(args);
    // Both parts are read against the same reference, so the pair can be handed back to setPose
    // with that reference.
    pose.position->assign(object->getPosition(pose.reference));
    pose.orientation->assign(object->getOrientation(pose.reference));
    return 0;
}

int setPose(zecLuaBindingObject3D& self, lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const object = args.caller(self.object3D());
    const PoseArguments pose = poseArguments(args);
    // Position goes first and orientation second, in the space of the one reference. poseArguments
    // has already checked both, so a bad orientation does not leave the object moved but not
    // turned.
    object->setPositionRelativeTo(pose.position->toOgre(), pose.reference);
    object->setOrientation(pose.orientation->toOgre(), pose.reference);
    return 0;
}

int rotate(zecLuaBindingObject3D& self, lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const object = args.caller(self.object3D());
    const int count = args.count();
    // The count tells the forms apart: one or two arguments are a Quaternion and an optional
    // space, three or four are x, y, z and an optional space. `rotate(q, 1)` has count 2 and uses
    // space 1, while `rotate(10, 0, 0)` has count 3 and uses the default 2.
    if (count == 1 || count == 2) {
        const Ogre::Quaternion rotation = args.binding<zecLuaBindingQuaternion>(1)->toOgre();
        const int space = count == 2 ? ZE::nearestLuaInteger(args.number(2)) : 2;
        object->rotate(rotation, space);
        return 0;
    }
    // Reached with no argument or with three or more; of these, just 3 and 4 are valid.
    if (count != 3 && count != 4) args.raiseCount();
    const double x = args.number(1);
    const double y = args.number(2);
    const double z = args.number(3);
    // The default must stay equal to that of the Quaternion form above, so that both forms turn in
    // the same space when it is left out.
    const int space = count == 4 ? ZE::nearestLuaInteger(args.number(4)) : 2;
    object->rotateEuler(x, y, z, space);
    return 0;
}

int rotateAround(zecLuaBindingObject3D& self, lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const object = args.caller(self.object3D(), 1, 3);
    // A single argument is a Quaternion for a rotation around the world. From two arguments on,
    // the first is an axis instead, so the same position holds a different class depending on the
    // count.
    if (args.count() == 1) {
        object->rotateAroundWorld(args.binding<zecLuaBindingQuaternion>(1)->toOgre());
        return 0;
    }
    const Ogre::Vector3 axis = args.binding<zecLuaBindingVector3>(1)->toOgre();
    // Radians, passed on unconverted; the optional flag after it is true when left out.
    const double radians = args.number(2);
    object->rotateAround(axis, radians, args.optionalBoolean(3, true));
    return 0;
}

int setScale(zecLuaBindingObject3D& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcObject3D* const object = args.caller(self.object3D(), 1);
    // The type of the argument decides, not the count: a userdata must be a Vector3 with one
    // factor per axis, and anything else is read as a number that scales the three axes alike.
    // `setScale(2)` thus takes the uniform path.
    if (lua_isuserdata(L, 1)) {
        const zecLuaBindingVector3* scale = args.binding<zecLuaBindingVector3>(1);
        object->setScale(scale->x, scale->y, scale->z);
    } else {
        object->setUniformScale(static_cast<float>(args.number(1)));
    }
    return 0;
}

int lookAt(zecLuaBindingObject3D& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcObject3D* const object = args.caller(self.object3D());
    const int count = args.count();
    // The axis is converted unchecked: a non-number is 0, the +X axis.
    if (count == 1 || count == 2) {
        const Ogre::Vector3 target = args.binding<zecLuaBindingVector3>(1)->toOgre();
        // Both forms fall back to the same axis number, 5, when it is left out. In the Vector3
        // form the axis is the second argument, in the x, y, z form the fourth.
        object->lookAt(target, count == 2 ? ZE::nearestLuaInteger(lua_tonumber(L, 2)) : 5);
        return 0;
    }
    if (count != 3 && count != 4) args.raiseCount();
    const double x = args.number(1);
    const double y = args.number(2);
    const double z = args.number(3);
    object->lookAtXYZ(x, y, z, count == 4 ? ZE::nearestLuaInteger(lua_tonumber(L, 4)) : 5);
    return 0;
}

int setDirection(zecLuaBindingObject3D& self, lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const object = args.caller(self.object3D(), 1, 2);
    const Ogre::Vector3 direction = args.binding<zecLuaBindingVector3>(1)->toOgre();
    // The flag is false when left out.
    object->setDirection(direction, args.optionalBoolean(2, false));
    return 0;
}

int startAutoTracking(zecLuaBindingObject3D& self, lua_State*, const ZE::zecLuaArguments& args) {
    moxcObject3D* const object = args.caller(self.object3D(), 1, 3);
    // A null Object gives a null target, which is passed on to the engine call as it is.
    moxcObject3D* target = engineObjectArgument<moxcObject3D>(args, 1);
    // Defaults for the arguments left out: the object's direction is negative Z, and there is no
    // offset from the target. `startAutoTracking(t, d)` replaces the direction and keeps the zero
    // offset.
    Ogre::Vector3 direction = Ogre::Vector3::NEGATIVE_UNIT_Z;
    Ogre::Vector3 offset = Ogre::Vector3::ZERO;
    if (args.count() >= 2) direction = args.binding<zecLuaBindingVector3>(2)->toOgre();
    if (args.count() >= 3) offset = args.binding<zecLuaBindingVector3>(3)->toOgre();
    object->startAutoTracking(target, direction, offset);
    return 0;
}

// Makes the Object or Object3D argument wrap the tracked object.
int getAutoTrackObject(zecLuaBindingObject3D& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcObject3D* const object = args.caller(self.object3D(), 1);
    // Only an Object or an Object3D may come to wrap any 3D object.
    if (!lua_isuserdata(L, 1)) args.raiseType();
    // Fetched as the base binding, since both accepted classes derive from it.
    zecLuaBindingObject* out = ZE::getArgumentBinding<zecLuaBindingObject>(L, 1);
    // The exact class matters because the other bindings cast their stored pointer statically to
    // their own kind. A Camera binding made to wrap some other object would then read it as a
    // camera.
    if (out == nullptr ||
        !(isOfClass(L, 1, zecLuaBindingObject::luaClass) || isOfClass(L, 1, zecLuaBindingObject3D::luaClass))) {
        args.raiseBinder();
    }
    // With nothing tracked, the argument becomes a null binding. Its earlier object is no longer
    // watched, but is otherwise left alone.
    out->setObject(object->getAutoTrackObject());
    return 0;
}

// The own part of the property listing; its count of pairs.
int dumpOwnProperties(moxcObject3D* self, std::vector<std::string>& properties) {
    // Each name is followed by its value as a separate entry, and the returned count is of pairs,
    // not entries. A row added here must raise the count as well, since closeBaseDump decides from
    // it whether a nested part is kept.
    properties.emplace_back("render group");
    properties.push_back(std::to_string(self->getRenderGroup()));
    properties.emplace_back("visible");
    properties.emplace_back(self->isVisible() ? "true" : "false");
    properties.emplace_back("inherited visibility");
    properties.emplace_back(self->isVisibleInherited() ? "true" : "false");
    char mask[16];
    // A 32-bit mask takes at most 10 characters, as in 0xffffffff, and one more for the
    // terminator, so the 16 bytes suffice.
    std::snprintf(mask, sizeof(mask), "0x%x", self->getVisibilityMask());
    properties.emplace_back("visibility mask");
    properties.emplace_back(mask);
    properties.emplace_back("pickable");
    properties.emplace_back(self->isPickable() ? "true" : "false");
    // The 5 covers render group, visible, inherited visibility, visibility mask and pickable; the
    // children node adds its own count.
    int pairs = 5 + appendIndexedNode(properties, "children", self->getChildrenCount(),
                                      [self](int i) { return self->getChild(i); });
    // The parent appears only when there is one, so it is counted separately. Without a parent the
    // total is 5, plus the children node, plus 3.
    if (self->getParent() != nullptr) {
        properties.emplace_back("parent");
        properties.push_back(self->getParent()->getName());
        ++pairs;
    }
    properties.emplace_back("position");
    // A null reference asks for world space, for the position as well as for the orientation
    // below.
    properties.push_back(vectorText(self->getPosition(nullptr)));
    properties.emplace_back("orientation (Euler)");
    properties.push_back(vectorText(self->getOrientationEuler(nullptr)));
    properties.emplace_back("scale");
    properties.push_back(vectorText(self->getScale()));
    pairs += 3;
    return pairs;
}

// Table rows that forward directly to the engine object fetch it through this accessor.
constexpr auto kHeld = &zecLuaBindingObject3D::object3D;

// getPositionXYZ returns three numbers, while getPosition fills a Vector3 argument, so the two
// names are not interchangeable. Module's tables of hidden and moved methods refer to some of
// these rows by their text, so a rename has to be made there too. The row of nulls marks the end
// and must stay last.
const ZE::zecLuaMethod kMethods[] = {
    ZE_LUA_METHODS(attachTo),
    ZE_LUA_SET_GET(kHeld, moxcObject3D, RenderGroup),
    {"getVisible", ZE::luaGetter<kHeld, &moxcObject3D::isVisible>},
    ZE_LUA_SETTERS(kHeld, moxcObject3D, setVisible),
    ZE_LUA_METHODS(getInheritedVisible),
    ZE_LUA_ROWS(luaMaskGetter, kHeld, moxcObject3D, getVisibilityMask),
    ZE_LUA_ROWS(luaMaskSetter, kHeld, moxcObject3D, setVisibilityMask),
    ZE_LUA_METHODS(isInViewFrustum),
    ZE_LUA_GETTERS(kHeld, moxcObject3D, isPickable, getChildrenCount),
    {"getChild", ZE::luaCall<kHeld, &moxcObject3D::getChild, zecLuaBindingObject3D>},
    {"getParent", ZE::luaCall<kHeld, &moxcObject3D::getParent, zecLuaBindingObject3D>},
    ZE_LUA_METHODS(addChild, forceUpdate),
    {"getPositionXYZ", ZE::luaMethod<answerXYZ<&moxcObject3D::getPosition>>},
    {"getPosition", ZE::luaMethod<writeRelative<zecLuaBindingVector3, &moxcObject3D::getPosition>>},
    ZE_LUA_METHODS(setPosition, translate, setOrientationEuler, setOrientation),
    ZE_LUA_METHODS_OF(answerXYZ, moxcObject3D, getOrientationEuler),
    {"getOrientation", ZE::luaMethod<writeRelative<zecLuaBindingQuaternion, &moxcObject3D::getOrientation>>},
    ZE_LUA_METHODS(getPose, setPose, rotate),
    ZE_LUA_METHODS_OF(turn, moxcObject3D, roll, pitch, yaw),
    ZE_LUA_METHODS(rotateAround),
    ZE_LUA_METHODS_OF(writeVector, moxcObject3D, getScale),
    ZE_LUA_METHODS(setScale, lookAt, setDirection),
    ZE_LUA_METHODS_OF(mapVector, moxcObject3D, transform, inverseTransform, transformVector, inverseTransformVector),
    ZE_LUA_METHODS_OF(writeVector, moxcObject3D, getCenter),
    ZE_LUA_METHODS_OF(writeAxis, moxcObject3D, getXAxis, getYAxis, getZAxis),
    ZE_LUA_METHODS(startAutoTracking),
    ZE_LUA_ACTIONS(kHeld, moxcObject3D, stopAutoTracking),
    ZE_LUA_METHODS(getAutoTrackObject),
    ZE_LUA_METHODS_OF(writeVector, moxcObject3D, getAutoTrackDirection, getAutoTrackOffset),
    {nullptr, nullptr},
};

}  // namespace

// No tables of hidden or moved methods follow kMethods, so the inherited Object methods are left
// as they are. The constructor made here turns an object that is not 3D into a null binding, which
// is what makes the static cast in object3D() valid.
MOX_LUA_OBJECT_BINDING_DEFINITION(zecLuaBindingObject3D, moxcObject3D, object3D, zecLuaBindingObject, kMethods);

}  // namespace MOX
