// The script class "Physics.Actor": one scene object's body.

#include <string>

#include "src/Physics/moxPhysics.h"
#include "src/Physics/moxPhysicsHost.h"
#include "src/Physics/moxPhysicsReaders.h"
#include "src/Physics/moxPhysicsScript.h"
#include "src/Physics/moxPhysicsWorld.h"

namespace moxcPhysics {

namespace {

moxcObject3D* actorObject(void* object) { return static_cast<ScriptActor*>(object)->object; }

// An empty result stands for no physics instance or no body in any world. The body test has to
// come first, because the host's name lookup reads an object that may already be destroyed.
std::string nameOf(moxcObject3D* object) {
    Physics* physics = Physics::instance();
    if (physics && physics->hasBodyAnywhere(object)) return host()->nameOf(object);
    return std::string();
}

// Falls back to the stored name whenever the live one is empty, so an actor made for "crate" still
// reports "crate" in errors and text after its body is gone.
std::string actorName(void* actor) {
    const auto* held = static_cast<ScriptActor*>(actor);
    const std::string live = nameOf(held->object);
    return live.empty() ? held->name : live;
}

[[noreturn]] void invalidActor(void* actor) { throw ScriptError("Invalid Actor '%s'", actorName(actor).c_str()); }

// The body operations of properties work in the current scene's world.
World& propertyWorld(void* actor) {
    // A body in some other scene's world does not count here: the same actor can fail on a
    // property and still accept a method call, since methodWorld looks in the object's own scene.
    World* world = currentScriptWorld();
    if (!world || !world->hasBody(actorObject(actor))) invalidActor(actor);
    return *world;
}

// The World getter is a template argument, so each instance is a plain function that fits
// ScriptMember. Its int result is not examined; propertyWorld has already thrown if the body is
// missing.
template <int (World::*Get)(moxcObject3D*, bool&) const>
int getFlag(void* actor, lua_State* L) {
    moxcObject3D* object = actorObject(actor);
    bool value = false;
    (propertyWorld(actor).*Get)(object, value);
    lua_pushboolean(L, value);
    return 1;
}

template <int (World::*Set)(moxcObject3D*, bool)>
int setFlag(void* actor, lua_State* L) {
    bool value = false;
    // The receiver and the key are gone from the stack by now, so the assigned value is at 1. It
    // is read before the world is looked up, so a value of the wrong type is reported even for an
    // actor without a body.
    readBoolean(L, 1, value, true);
    moxcObject3D* object = actorObject(actor);
    (propertyWorld(actor).*Set)(object, value);
    return 0;
}

template <int (World::*Get)(moxcObject3D*, double&) const>
int getNumber(void* actor, lua_State* L) {
    moxcObject3D* object = actorObject(actor);
    double value = 0;
    (propertyWorld(actor).*Get)(object, value);
    lua_pushnumber(L, value);
    return 1;
}

template <int (World::*Set)(moxcObject3D*, double)>
int setNumber(void* actor, lua_State* L) {
    double value = 0;
    readNumber(L, 1, value, true);
    moxcObject3D* object = actorObject(actor);
    (propertyWorld(actor).*Set)(object, value);
    return 0;
}

template <int (World::*Get)(moxcObject3D*, Vector3&) const>
int getVelocity(void* actor, lua_State* L) {
    moxcObject3D* object = actorObject(actor);
    Vector3 value;
    (propertyWorld(actor).*Get)(object, value);
    pushVector(L, value);
    return 1;
}

// The methods work in the world of the object's own scene, read only while the object has a body
// (a deleted object has none).
World* methodWorld(void* actor) {
    moxcObject3D* object = actorObject(actor);
    Physics* physics = Physics::instance();
    World* world = physics && physics->hasBodyAnywhere(object) ? objectScriptWorld(object) : nullptr;
    if (!world) invalidActor(actor);
    return world;
}

// Counts exclude the receiver: actor:applyLinearImpulse(v) has one argument. When the second is
// absent or nil, relative keeps its initial value. A nonzero result from World is reported as an
// invalid actor, like a missing body.
template <int (World::*Apply)(moxcObject3D*, const Vector3&, const Vector3&)>
int applyAtPoint(void* actor, lua_State* L) {
    checkCount(L, 1, 2);
    Vector3 value;
    Vector3 relative;
    readVector(L, 1, value, true);
    readVector(L, 2, relative, false);
    World* world = methodWorld(actor);
    if ((world->*Apply)(actorObject(actor), value, relative) != 0) invalidActor(actor);
    return 0;
}

template <int (World::*Apply)(moxcObject3D*, const Vector3&)>
int applyTurn(void* actor, lua_State* L) {
    checkExactCount(L, 1);
    Vector3 value;
    readVector(L, 1, value, true);
    World* world = methodWorld(actor);
    if ((world->*Apply)(actorObject(actor), value) != 0) invalidActor(actor);
    return 0;
}

int actorText(void* actor, lua_State* L) {
    const std::string text = "Physics.Actor(" + actorName(actor) + ")";
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

// The velocities have no setter, so assigning one raises the "not writable" error; scripts change
// motion through the impulse and force methods instead.
ScriptClass buildActor() {
    return ScriptClassBuilder()
        .property("active", getFlag<&World::isActive>, setFlag<&World::setActive>)
        .property("kinematic", getFlag<&World::isKinematic>, setFlag<&World::setKinematic>)
        .property("friction", getNumber<&World::getFriction>, setNumber<&World::setFriction>)
        .property("restitution", getNumber<&World::getRestitution>, setNumber<&World::setRestitution>)
        .readOnly("linearVelocity", getVelocity<&World::getLinearVelocity>)
        .readOnly("angularVelocity", getVelocity<&World::getAngularVelocity>)
        .method("applyLinearImpulse", applyAtPoint<&World::applyImpulse>)
        .method("applyAngularImpulse", applyTurn<&World::applyTorqueImpulse>)
        .method("applyLinearForce", applyAtPoint<&World::applyForce>)
        .method("applyAngularForce", applyTurn<&World::applyTorque>)
        .event(ScriptClass::kToString, actorText)
        .finish();
}

}  // namespace

const ScriptType kActorType{"Physics.Actor", buildActor};

int constructActor(lua_State* L) {
    checkExactCount(L, 1);
    moxcObject3D* object = nullptr;
    readObject3D(L, 1, object, true);
    // The userdata owns the ScriptActor but not the scene object: collection deletes only the
    // record. The name is taken now, while the object is known to exist, for actorName to use
    // later.
    return kActorType.push(L, new ScriptActor{object, host()->nameOf(object)}, releaseObject<ScriptActor>);
}

}  // namespace moxcPhysics
