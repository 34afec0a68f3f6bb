// The joint script classes: point, hinge and slider objects around a joint id,
// and the motor objects of hinges and sliders.

#include <string>

#include "src/Physics/moxPhysicsReaders.h"
#include "src/Physics/moxPhysicsScript.h"
#include "src/Physics/moxPhysicsWorld.h"

namespace moxcPhysics {

namespace {

// The cast is unchecked. It relies on each class description using the same Joint type that its
// constructor allocated.
template <class Joint>
std::uint32_t idOf(void* object) {
    return static_cast<Joint*>(object)->id;
}

template <class Joint>
int getId(void* object, lua_State* L) {
    lua_pushnumber(L, idOf<Joint>(object));
    return 1;
}

// Joint 7 of the point class reads "Physics.Joint.Point(7)". No world is consulted, so the text is
// available even when the joint no longer exists.
template <class Joint>
int jointText(const char* name, void* object, lua_State* L) {
    const std::string text = std::string(name) + "(" + std::to_string(idOf<Joint>(object)) + ")";
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

// Both slider motors share one text, so an error does not tell the linear motor from the angular
// one.
const char* errorOf(ScriptMotor::Which which) {
    return which == ScriptMotor::Hinge ? "Invalid hinge" : "Invalid slider";
}

// Every joint operation fails with the kind's text.
void check(int result, const char* error) {
    if (result != 0) throw ScriptError("%s", error);
}

// The world is looked up on each operation, because joint values hold only an id. After a scene
// change the same id is therefore looked for in the new scene's world. Having no world gives the
// same text as a failed operation.
World& worldFor(const char* error) {
    World* world = currentScriptWorld();
    if (!world) throw ScriptError("%s", error);
    return *world;
}

// Motors: the World operations of each motor record.
using GetNumber = int (World::*)(std::uint32_t, double&) const;
using SetNumber = int (World::*)(std::uint32_t, double);
// The field order matters: the rows in operationsOf are positional, and fields of the same type,
// such as getForce and getVelocity, could be swapped without a compile error.
struct MotorOperations {
    int (World::*isEnabled)(std::uint32_t, bool&) const;
    int (World::*setEnabled)(std::uint32_t, bool);
    GetNumber getForce;
    SetNumber setForce;
    GetNumber getVelocity;
    SetNumber setVelocity;
};

// Indexed by the enum value, so the rows must follow ScriptMotor::Which: 0 is SliderLinear, 1
// SliderAngular, 2 Hinge. A new motor kind needs a row at its own position.
const MotorOperations& operationsOf(ScriptMotor::Which which) {
    static const MotorOperations kOperations[] = {
        {&World::isSliderLinearMotorEnabled, &World::setSliderLinearMotorEnabled, &World::getSliderLinearMotorForce,
         &World::setSliderLinearMotorForce, &World::getSliderLinearMotorVelocity,
         &World::setSliderLinearMotorVelocity},
        {&World::isSliderAngularMotorEnabled, &World::setSliderAngularMotorEnabled,
         &World::getSliderAngularMotorForce, &World::setSliderAngularMotorForce,
         &World::getSliderAngularMotorVelocity, &World::setSliderAngularMotorVelocity},
        {&World::isHingeMotorEnabled, &World::setHingeMotorEnabled, &World::getHingeMotorForce,
         &World::setHingeMotorForce, &World::getHingeMotorVelocity, &World::setHingeMotorVelocity}};
    return kOperations[which];
}

int motorIsEnabled(void* object, lua_State* L) {
    const auto* motor = static_cast<ScriptMotor*>(object);
    const char* error = errorOf(motor->which);
    bool enabled = false;
    // check throws before the push on failure, so a script never receives the placeholder value.
    check((worldFor(error).*operationsOf(motor->which).isEnabled)(motor->id, enabled), error);
    lua_pushboolean(L, enabled);
    return 1;
}

int motorSetEnabled(void* object, lua_State* L) {
    const auto* motor = static_cast<ScriptMotor*>(object);
    bool enabled = false;
    readBoolean(L, 1, enabled, true);
    const char* error = errorOf(motor->which);
    check((worldFor(error).*operationsOf(motor->which).setEnabled)(motor->id, enabled), error);
    return 0;
}

// Get selects a field of the operations record, and that field in turn selects a World function.
// For "force" on a hinge motor, operationsOf gives row 2 and its getForce is
// World::getHingeMotorForce. One template thus covers force and velocity for all three motors.
template <GetNumber MotorOperations::*Get>
int motorGet(void* object, lua_State* L) {
    const auto* motor = static_cast<ScriptMotor*>(object);
    const char* error = errorOf(motor->which);
    double value = 0;
    check((worldFor(error).*(operationsOf(motor->which).*Get))(motor->id, value), error);
    lua_pushnumber(L, value);
    return 1;
}

template <SetNumber MotorOperations::*Set>
int motorSet(void* object, lua_State* L) {
    const auto* motor = static_cast<ScriptMotor*>(object);
    double value = 0;
    // Read before the world is looked up, so a wrong type gives its own error rather than "Invalid
    // hinge" or "Invalid slider". The number's range is not checked at this level.
    readNumber(L, 1, value, true);
    const char* error = errorOf(motor->which);
    check((worldFor(error).*(operationsOf(motor->which).*Set))(motor->id, value), error);
    return 0;
}

// Serves both motor types; nothing here depends on the joint kind, because each ScriptMotor
// carries its own which.
ScriptClass buildMotor() {
    return ScriptClassBuilder()
        .property("enabled", motorIsEnabled, motorSetEnabled)
        .property("force", motorGet<&MotorOperations::getForce>, motorSet<&MotorOperations::setForce>)
        .property("velocity", motorGet<&MotorOperations::getVelocity>, motorSet<&MotorOperations::setVelocity>)
        .finish();
}

// Every read of a motor property allocates a new record and userdata, so two reads give distinct
// Lua values that act on the same joint motor. The userdata owns the record and deletes it on
// collection.
int pushMotor(lua_State* L, const ScriptType& type, std::uint32_t id, ScriptMotor::Which which) {
    return type.push(L, new ScriptMotor{id, which}, releaseObject<ScriptMotor>);
}

// Point joints.

ScriptClass buildPoint() {
    return ScriptClassBuilder()
        .readOnly("id", getId<ScriptPointJoint>)
        .event(ScriptClass::kToString,
               [](void* object, lua_State* L) { return jointText<ScriptPointJoint>("Physics.Joint.Point", object, L); })
        .finish();
}

// Hinges.

int hingeAngle(void* object, lua_State* L) {
    double angle = 0;
    check(worldFor("Invalid hinge").getHingeAngle(idOf<ScriptHingeJoint>(object), angle), "Invalid hinge");
    lua_pushnumber(L, angle);
    return 1;
}

// The joint is not looked up here, so reading the motor of a missing hinge succeeds; the error
// comes when one of the motor's properties is used.
int hingeMotor(void* object, lua_State* L) {
    return pushMotor(L, kHingeMotorType, idOf<ScriptHingeJoint>(object), ScriptMotor::Hinge);
}

// The receiver is already removed, so the expected count is 0 for hinge:getLimit(). Success
// returns two Lua values, lower then upper, as in local lo, hi = hinge:getLimit().
template <class Joint, int (World::*Get)(std::uint32_t, double&, double&) const>
int getRange(const char* error, void* object, lua_State* L) {
    checkExactCount(L, 0);
    double lower = 0;
    double upper = 0;
    check((worldFor(error).*Get)(idOf<Joint>(object), lower, upper), error);
    lua_pushnumber(L, lower);
    lua_pushnumber(L, upper);
    return 2;
}

// Both bounds are required and go to World in the order given, without being compared here. They
// are read before the world lookup, so argument errors take precedence over an invalid joint.
template <class Joint, int (World::*Set)(std::uint32_t, double, double)>
int setRange(const char* error, void* object, lua_State* L) {
    checkExactCount(L, 2);
    double lower = 0;
    double upper = 0;
    readNumber(L, 1, lower, true);
    readNumber(L, 2, upper, true);
    check((worldFor(error).*Set)(idOf<Joint>(object), lower, upper), error);
    return 0;
}

// The lambdas supply the error text or class name that the shared templates need but the
// ScriptMember signature has no room for. They must stay free of captures to convert to function
// pointers.
ScriptClass buildHinge() {
    return ScriptClassBuilder()
        .readOnly("id", getId<ScriptHingeJoint>)
        .readOnly("motor", hingeMotor)
        .readOnly("angle", hingeAngle)
        .method("setLimit",
                [](void* object, lua_State* L) {
                    return setRange<ScriptHingeJoint, &World::setHingeLimit>("Invalid hinge", object, L);
                })
        .method("getLimit",
                [](void* object, lua_State* L) {
                    return getRange<ScriptHingeJoint, &World::getHingeLimit>("Invalid hinge", object, L);
                })
        .event(ScriptClass::kToString,
               [](void* object, lua_State* L) { return jointText<ScriptHingeJoint>("Physics.Joint.Hinge", object, L); })
        .finish();
}

// Sliders.

int sliderPosition(void* object, lua_State* L) {
    double position = 0;
    check(worldFor("Invalid slider").getSliderPosition(idOf<ScriptSliderJoint>(object), position),
          "Invalid slider");
    lua_pushnumber(L, position);
    return 1;
}

ScriptClass buildSlider() {
    // The linear and angular motors share kSliderMotorType and its metatable; only the which value
    // stored in the record tells them apart, and operationsOf uses it to pick the World functions.
    return ScriptClassBuilder()
        .readOnly("id", getId<ScriptSliderJoint>)
        .readOnly("position", sliderPosition)
        .readOnly("linearMotor",
                  [](void* object, lua_State* L) {
                      return pushMotor(L, kSliderMotorType, idOf<ScriptSliderJoint>(object),
                                       ScriptMotor::SliderLinear);
                  })
        .readOnly("angularMotor",
                  [](void* object, lua_State* L) {
                      return pushMotor(L, kSliderMotorType, idOf<ScriptSliderJoint>(object),
                                       ScriptMotor::SliderAngular);
                  })
        .method("setLinearLimit",
                [](void* object, lua_State* L) {
                    return setRange<ScriptSliderJoint, &World::setSliderLinearLimit>("Invalid slider", object, L);
                })
        .method("getLinearLimit",
                [](void* object, lua_State* L) {
                    return getRange<ScriptSliderJoint, &World::getSliderLinearLimit>("Invalid slider", object, L);
                })
        .method("setAngularLimit",
                [](void* object, lua_State* L) {
                    return setRange<ScriptSliderJoint, &World::setSliderAngularLimit>("Invalid slider", object, L);
                })
        .method("getAngularLimit",
                [](void* object, lua_State* L) {
                    return getRange<ScriptSliderJoint, &World::getSliderAngularLimit>("Invalid slider", object, L);
                })
        .event(ScriptClass::kToString,
               [](void* object, lua_State* L) { return jointText<ScriptSliderJoint>("Physics.Joint.Slider", object, L); })
        .finish();
}

// Joint must be an aggregate whose first member is the id. This template does not itself check
// that the joint exists; an operation on an unknown id fails later through check. The release
// function must name the same Joint, since the handle stores only a void pointer.
template <class Joint>
int constructJoint(lua_State* L, const ScriptType& type) {
    const std::uint32_t id = readIdArgument(L);
    return type.push(L, new Joint{id}, releaseObject<Joint>);
}

}  // namespace

// The names double as registry keys for the metatables and as the type names in Lua's argument
// errors, so each must be unique within a state. The hinge and slider motors share a builder but
// not a name, which makes fetch reject one where the other is expected.
const ScriptType kPointJointType{"Physics.Joint.Point", buildPoint};
const ScriptType kHingeJointType{"Physics.Joint.Hinge", buildHinge};
const ScriptType kSliderJointType{"Physics.Joint.Slider", buildSlider};
const ScriptType kHingeMotorType{"Physics.Joint.Hinge.Motor", buildMotor};
const ScriptType kSliderMotorType{"Physics.Joint.Slider.Motor", buildMotor};

int constructPointJoint(lua_State* L) { return constructJoint<ScriptPointJoint>(L, kPointJointType); }

int constructHingeJoint(lua_State* L) {
    // setUp leaves the stack as it found it, so the id argument is still in place for
    // constructJoint. Repeated calls return early once the metatable is registered.
    kHingeMotorType.setUp(L);
    return constructJoint<ScriptHingeJoint>(L, kHingeJointType);
}

int constructSliderJoint(lua_State* L) {
    // One registration is enough for both motors of a slider, as they are pushed with the same
    // type.
    kSliderMotorType.setUp(L);
    return constructJoint<ScriptSliderJoint>(L, kSliderJointType);
}

}  // namespace moxcPhysics
