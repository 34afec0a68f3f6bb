#pragma once

// What physics needs of the player, which implements it and installs it
// before the module starts: the scenes and their objects' poses, the scene
// hooks, the script runtime's main state and its script values.

#include <lua.hpp>

#include <string>

#include "src/Physics/moxPhysicsValues.h"

namespace moxcPhysics {

class Host {
public:
    // What a script value at a stack position leads to.
    enum class ValueKind { NotObject, Scene, Object3D, OtherObject };

    virtual ~Host() = default;

    virtual moxcScene* currentScene() = 0;
    // The top-most scene that holds the object (null when none).
    virtual moxcScene* sceneOf(moxcObject3D* object) = 0;
    virtual std::string nameOf(moxcObject3D* object) = 0;
    virtual void getWorldPose(moxcObject3D* object, Vector3& position, Quaternion& orientation) = 0;
    virtual void setWorldPose(moxcObject3D* object, const Vector3& position, const Quaternion& orientation) = 0;
    // Seconds since the scene's previous frame.
    virtual double deltaTime(moxcScene* scene) = 0;

    // From hookScene to unhookScene the scene's "CLOSING" and "RESET" call
    // Physics::onSceneEnd and its "PREPROCESS" Physics::onScenePreprocess,
    // each with the scene that fired the event.
    virtual void hookScene(moxcScene* scene) = 0;
    virtual void unhookScene(moxcScene* scene) = 0;
    // While an object is watched (each watchObject counts, each
    // unwatchObject takes one back) its destruction calls
    // Physics::onObjectDestroyed first.
    virtual void watchObject(moxcObject3D* object) = 0;
    virtual void unwatchObject(moxcObject3D* object) = 0;

    virtual lua_State* mainState() = 0;
    // A userdata of the script runtime's object classes: its kind, its 3D
    // object (Scene and Object3D) and its scene (Scene); NotObject for any
    // other value, which is never read.
    virtual ValueKind classify(lua_State* L, int index, moxcObject3D** object, moxcScene** scene) = 0;
    // True when the value is a Vector3 (Quaternion) script value, then copied.
    virtual bool readVector3(lua_State* L, int index, Vector3& out) = 0;
    virtual bool readQuaternion(lua_State* L, int index, Quaternion& out) = 0;
    virtual void pushVector3(lua_State* L, const Vector3& value) = 0;
    virtual void pushObject3D(lua_State* L, moxcObject3D* object) = 0;
};

// The installed host (null until one is installed).
Host* host();
void setHost(Host* host);

}  // namespace moxcPhysics
