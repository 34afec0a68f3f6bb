#pragma once
// The script class "Object3D" of every scenario object with a scene node:
// visibility, render group, hierarchy, transforms in the space of the world,
// of the parent or of any other object, space conversions, aiming and
// automatic tracking. Vectors and quaternions mostly come back through
// Vector3 and Quaternion arguments that the method overwrites.

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBindingObject.h"

namespace MOX {

class moxcObject3D;

class zecLuaBindingObject3D : public zecLuaBindingObject {
public:
    static const ZE::zecLuaClass luaClass;
    static const ZE::zecLuaMethod<zecLuaBindingObject3D> luaMethods[];
    static const ZE::zecLuaMethod<zecLuaBindingObject3D> luaMetamethods[];

    zecLuaBindingObject3D() = default;
    explicit zecLuaBindingObject3D(moxcObject3D* object);

    // No argument: a null Object3D; one bound object: the same engine object,
    // which must be a 3D object (or none).
    static zecLuaBindingObject3D* luaConstruct(lua_State* L);

    moxcObject3D* object3D() const;
    int dumpProperties(std::vector<std::string>& properties) override;

    int setRenderGroup(lua_State* L);
    int getRenderGroup(lua_State* L);
    int getVisible(lua_State* L);
    int setVisible(lua_State* L);
    int getInheritedVisible(lua_State* L);
    int getVisibilityMask(lua_State* L);
    int setVisibilityMask(lua_State* L);
    int isInViewFrustum(lua_State* L);
    int isPickable(lua_State* L);
    int getChildrenCount(lua_State* L);
    int getChild(lua_State* L);
    int getParent(lua_State* L);
    int addChild(lua_State* L);
    int attachTo(lua_State* L);
    int forceUpdate(lua_State* L);
    int getPositionXYZ(lua_State* L);
    int getPosition(lua_State* L);
    int setPosition(lua_State* L);
    int translate(lua_State* L);
    int setOrientationEuler(lua_State* L);
    int setOrientation(lua_State* L);
    int getOrientationEuler(lua_State* L);
    int getOrientation(lua_State* L);
    int getPose(lua_State* L);
    int setPose(lua_State* L);
    int rotate(lua_State* L);
    int roll(lua_State* L);
    int pitch(lua_State* L);
    int yaw(lua_State* L);
    int rotateAround(lua_State* L);
    int getScale(lua_State* L);
    int setScale(lua_State* L);
    int lookAt(lua_State* L);
    int setDirection(lua_State* L);
    int transform(lua_State* L);
    int inverseTransform(lua_State* L);
    int transformVector(lua_State* L);
    int inverseTransformVector(lua_State* L);
    int getCenter(lua_State* L);
    int getXAxis(lua_State* L);
    int getYAxis(lua_State* L);
    int getZAxis(lua_State* L);
    int startAutoTracking(lua_State* L);
    int stopAutoTracking(lua_State* L);
    // Makes the Object or Object3D argument wrap the tracked object.
    int getAutoTrackObject(lua_State* L);
    int getAutoTrackDirection(lua_State* L);
    int getAutoTrackOffset(lua_State* L);

private:
    // The engine object, or raises the null-caller error of the method.
    moxcObject3D* caller(lua_State* L, const char* method) const;
};

}  // namespace MOX
