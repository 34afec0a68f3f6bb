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

    zecLuaBindingObject3D() = default;
    explicit zecLuaBindingObject3D(moxcObject3D* object);

    // No argument: a null Object3D; one bound object: the same engine object,
    // which must be a 3D object (or none).
    static zecLuaBindingObject3D* luaConstruct(lua_State* L);

    moxcObject3D* object3D() const;
    int dumpProperties(std::vector<std::string>& properties) override;

    int setRenderGroup(lua_State* L, const ZE::zecLuaArguments& args);
    int setVisible(lua_State* L, const ZE::zecLuaArguments& args);
    int getInheritedVisible(lua_State* L, const ZE::zecLuaArguments& args);
    int getVisibilityMask(lua_State* L, const ZE::zecLuaArguments& args);
    int setVisibilityMask(lua_State* L, const ZE::zecLuaArguments& args);
    int isInViewFrustum(lua_State* L, const ZE::zecLuaArguments& args);
    int getChild(lua_State* L, const ZE::zecLuaArguments& args);
    int getParent(lua_State* L, const ZE::zecLuaArguments& args);
    int addChild(lua_State* L, const ZE::zecLuaArguments& args);
    int attachTo(lua_State* L, const ZE::zecLuaArguments& args);
    int forceUpdate(lua_State* L, const ZE::zecLuaArguments& args);
    int getPositionXYZ(lua_State* L, const ZE::zecLuaArguments& args);
    int getPosition(lua_State* L, const ZE::zecLuaArguments& args);
    int setPosition(lua_State* L, const ZE::zecLuaArguments& args);
    int translate(lua_State* L, const ZE::zecLuaArguments& args);
    int setOrientationEuler(lua_State* L, const ZE::zecLuaArguments& args);
    int setOrientation(lua_State* L, const ZE::zecLuaArguments& args);
    int getOrientationEuler(lua_State* L, const ZE::zecLuaArguments& args);
    int getOrientation(lua_State* L, const ZE::zecLuaArguments& args);
    int getPose(lua_State* L, const ZE::zecLuaArguments& args);
    int setPose(lua_State* L, const ZE::zecLuaArguments& args);
    int rotate(lua_State* L, const ZE::zecLuaArguments& args);
    int roll(lua_State* L, const ZE::zecLuaArguments& args);
    int pitch(lua_State* L, const ZE::zecLuaArguments& args);
    int yaw(lua_State* L, const ZE::zecLuaArguments& args);
    int rotateAround(lua_State* L, const ZE::zecLuaArguments& args);
    int getScale(lua_State* L, const ZE::zecLuaArguments& args);
    int setScale(lua_State* L, const ZE::zecLuaArguments& args);
    int lookAt(lua_State* L, const ZE::zecLuaArguments& args);
    int setDirection(lua_State* L, const ZE::zecLuaArguments& args);
    int transform(lua_State* L, const ZE::zecLuaArguments& args);
    int inverseTransform(lua_State* L, const ZE::zecLuaArguments& args);
    int transformVector(lua_State* L, const ZE::zecLuaArguments& args);
    int inverseTransformVector(lua_State* L, const ZE::zecLuaArguments& args);
    int getCenter(lua_State* L, const ZE::zecLuaArguments& args);
    int getXAxis(lua_State* L, const ZE::zecLuaArguments& args);
    int getYAxis(lua_State* L, const ZE::zecLuaArguments& args);
    int getZAxis(lua_State* L, const ZE::zecLuaArguments& args);
    int startAutoTracking(lua_State* L, const ZE::zecLuaArguments& args);
    // Makes the Object or Object3D argument wrap the tracked object.
    int getAutoTrackObject(lua_State* L, const ZE::zecLuaArguments& args);
    int getAutoTrackDirection(lua_State* L, const ZE::zecLuaArguments& args);
    int getAutoTrackOffset(lua_State* L, const ZE::zecLuaArguments& args);
};

}  // namespace MOX
