// The script classes "Physics.Vehicle" and "Physics.Wheel".

#include <string>

#include "src/Physics/moxPhysicsReaders.h"
#include "src/Physics/moxPhysicsScript.h"
#include "src/Physics/moxPhysicsWorld.h"

namespace moxcPhysics {

namespace {

// Marked noreturn so that callers may go on as if the check had passed, for example using world
// after the test in vehicleWorld.
[[noreturn]] void invalidVehicle(std::uint32_t id) { throw ScriptError("Invalid vehicle '%u'", unsigned(id)); }

// The current scene's world and the vehicle's wheel count.
World& vehicleWorld(std::uint32_t id, int& wheels) {
    // Asking for the wheel count doubles as the test that the vehicle exists. It runs on each
    // call, so a script object kept after its vehicle was destroyed raises an error.
    World* world = currentScriptWorld();
    if (!world || world->getWheelCount(id, wheels) != 0) invalidVehicle(id);
    return *world;
}

// Accepts either one number for the whole vehicle or exactly one per wheel. With 4 wheels,
// setMotor(50) sets all four to 50, setMotor(50, 50, 0, 0) sets each by position, and three
// numbers raise "Missing parameters".
template <int (World::*Set)(std::uint32_t, int, double)>
int setEveryWheel(void* object, lua_State* L) {
    const std::uint32_t id = static_cast<ScriptVehicle*>(object)->id;
    int wheels = 0;
    World& world = vehicleWorld(id, wheels);
    const int n = lua_gettop(L);
    if (n == 1 && lua_isnumber(L, 1)) {
        const double value = lua_tonumber(L, 1);
        for (int i = 0; i < wheels; ++i) (world.*Set)(id, i, value);
        return 0;
    }
    // A single argument that is no number was meant as the common value, so it gets its own
    // message instead of "Missing parameters". With one wheel it goes on to readNumber below.
    if (n == 1 && wheels != 1) throw ScriptError("Invalid number");
    if (n < wheels) throw ScriptError("Missing parameters");
    if (n > wheels) throw ScriptError("Too many parameters");
    for (int i = 0; i < wheels; ++i) {
        double value = 0;
        readNumber(L, i + 1, value, true);
        (world.*Set)(id, i, value);
    }
    return 0;
}

int getSteering(void* object, lua_State* L) {
    const std::uint32_t id = static_cast<ScriptVehicle*>(object)->id;
    int wheels = 0;
    World& world = vehicleWorld(id, wheels);
    // Checked after vehicleWorld, so an invalid vehicle is reported first.
    if (lua_gettop(L) > 0) throw ScriptError("Too many parameters");
    // Returns one result per wheel in index order, not a table; a vehicle without wheels returns
    // nothing.
    for (int i = 0; i < wheels; ++i) {
        double value = 0;
        world.getWheelSteering(id, i, value);
        lua_pushnumber(L, value);
    }
    return wheels;
}

int getWheels(void* object, lua_State* L) {
    const std::uint32_t id = static_cast<ScriptVehicle*>(object)->id;
    int wheels = 0;
    vehicleWorld(id, wheels);
    lua_createtable(L, wheels, 0);
    for (int i = 0; i < wheels; ++i) {
        // Each read of the property makes new wheel objects, which Lua owns and frees through
        // releaseObject. They store only vehicle id and index: wheel 0 is put in slot 1.
        kWheelType.push(L, new ScriptWheel{id, i}, releaseObject<ScriptWheel>);
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

int vehicleText(void* object, lua_State* L) {
    const std::string text = "Physics.Vehicle(" + std::to_string(static_cast<ScriptVehicle*>(object)->id) + ")";
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

ScriptClass buildVehicle() {
    return ScriptClassBuilder()
        .readOnly("wheels", getWheels)
        .method("setSteering", setEveryWheel<&World::setWheelSteering>)
        .method("getSteering", getSteering)
        .method("setMotor", setEveryWheel<&World::setWheelEngineForce>)
        .method("setBrake", setEveryWheel<&World::setWheelBrake>)
        .event(ScriptClass::kToString, vehicleText)
        .finish();
}

// Needs no wheel count: the World's status shows whether id and index are valid. The error names
// the vehicle even when the index is what failed.
template <int (World::*Set)(std::uint32_t, int, double)>
int setWheel(void* object, lua_State* L) {
    const auto* wheel = static_cast<ScriptWheel*>(object);
    double value = 0;
    readNumber(L, 1, value, true);
    World* world = currentScriptWorld();
    if (!world || (world->*Set)(wheel->id, wheel->index, value) != 0) invalidVehicle(wheel->id);
    return 0;
}

// Raises on failure, where the manager's getVehicleSteering answers nil.
int getWheelSteering(void* object, lua_State* L) {
    const auto* wheel = static_cast<ScriptWheel*>(object);
    World* world = currentScriptWorld();
    double value = 0;
    if (!world || world->getWheelSteering(wheel->id, wheel->index, value) != 0) invalidVehicle(wheel->id);
    lua_pushnumber(L, value);
    return 1;
}

int wheelText(void* object, lua_State* L) {
    const auto* wheel = static_cast<ScriptWheel*>(object);
    const std::string text =
        "Physics.Wheel(" + std::to_string(wheel->id) + ", " + std::to_string(wheel->index) + ")";
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

// motor and brake have no getter, so scripts can only assign them; steering can also be read.
ScriptClass buildWheel() {
    return ScriptClassBuilder()
        .property("steering", getWheelSteering, setWheel<&World::setWheelSteering>)
        .property("motor", nullptr, setWheel<&World::setWheelEngineForce>)
        .property("brake", nullptr, setWheel<&World::setWheelBrake>)
        .event(ScriptClass::kToString, wheelText)
        .finish();
}

}  // namespace

const ScriptType kVehicleType{"Physics.Vehicle", buildVehicle};
const ScriptType kWheelType{"Physics.Wheel", buildWheel};

// Only the id's form is checked here. Whether the vehicle exists shows at the first access to its
// wheels or methods.
int constructVehicle(lua_State* L) {
    const std::uint32_t id = readIdArgument(L);
    return kVehicleType.push(L, new ScriptVehicle{id}, releaseObject<ScriptVehicle>);
}

}  // namespace moxcPhysics
