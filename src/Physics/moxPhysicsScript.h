#pragma once

// The script module "Physics": the global root object and the script classes
// reached from it (manager, actors, vehicles and wheels, joints and motors).

#include <lua.hpp>

#include <cstdint>
#include <string>

#include "src/Physics/moxPhysicsScriptClass.h"
#include "src/Physics/moxPhysicsValues.h"

namespace moxcPhysics {

class World;

// Opens the module on the host's main state (the global "Physics"); a second
// open changes nothing. Closing forgets the root object.
int openScriptModule();
void closeScriptModule();
// The global "Physics" on a state the script runtime makes while the module is open.
void registerScriptModule(lua_State* L);

// The objects behind the script values.
struct ScriptRoot {
    char manager = 0;
    char joint = 0;
};
// The object may be destroyed while the actor lives: its name is read from it
// only while it has a body, else the name it had when the actor was made.
struct ScriptActor {
    moxcObject3D* object;
    std::string name;
};
struct ScriptVehicle {
    std::uint32_t id;
};
struct ScriptWheel {
    std::uint32_t id;
    int index;
};
struct ScriptPointJoint {
    std::uint32_t id;
};
struct ScriptHingeJoint {
    std::uint32_t id;
};
struct ScriptSliderJoint {
    std::uint32_t id;
};
// One motor of a joint; the motor's script value owns its own copy, so that
// it outlives the joint's value harmlessly.
struct ScriptMotor {
    enum Which { SliderLinear, SliderAngular, Hinge };
    std::uint32_t id;
    Which which;
};

extern const ScriptType kRootType;
extern const ScriptType kManagerType;
extern const ScriptType kJointNamespaceType;
extern const ScriptType kActorType;
extern const ScriptType kVehicleType;
extern const ScriptType kWheelType;
extern const ScriptType kPointJointType;
extern const ScriptType kHingeJointType;
extern const ScriptType kSliderJointType;
extern const ScriptType kHingeMotorType;
extern const ScriptType kSliderMotorType;

// Constructors (plain script functions).
int constructActor(lua_State* L);
int constructVehicle(lua_State* L);
int constructPointJoint(lua_State* L);
int constructHingeJoint(lua_State* L);
int constructSliderJoint(lua_State* L);

// The exactly one argument of an id constructor.
std::uint32_t readIdArgument(lua_State* L);
// The world of the current scene (null when it has none, or no module runs).
World* currentScriptWorld();
// The world of the object's own scene (null likewise).
World* objectScriptWorld(moxcObject3D* object);
void pushVector(lua_State* L, const Vector3& value);

}  // namespace moxcPhysics
