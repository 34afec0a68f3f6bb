// The script class "Physics.Manager": every world operation by scene object,
// joint id or vehicle id, the contact report and the paused flag.

#include "src/Physics/moxPhysics.h"
#include "src/Physics/moxPhysicsHost.h"
#include "src/Physics/moxPhysicsReaders.h"
#include "src/Physics/moxPhysicsScript.h"
#include "src/Physics/moxPhysicsShapeReader.h"

namespace moxcPhysics {

namespace {

// A target argument: its kind, its 3D object and, for a scene, the scene.
struct Target {
    // Stays NotObject with both pointers null when the argument is no userdata, so callers can
    // branch on kind alone before they touch a pointer.
    Host::ValueKind kind = Host::ValueKind::NotObject;
    moxcObject3D* object = nullptr;
    moxcScene* scene = nullptr;
};

// Only full and light userdata reach the host's classify; a number, a table, nil or a missing
// argument comes back as NotObject without a call to the host.
Target targetAt(lua_State* L, int index) {
    Target target;
    const int type = lua_type(L, index);
    if (type == LUA_TUSERDATA || type == LUA_TLIGHTUSERDATA) {
        target.kind = host()->classify(L, index, &target.object, &target.scene);
    }
    return target;
}

// A missing argument has type LUA_TNONE and so answers false. physicalize and isPhysicalized use
// this to report "Invalid parameters" for a plain value before they classify it.
bool isUserdata(lua_State* L, int index) {
    return lua_type(L, index) == LUA_TUSERDATA || lua_type(L, index) == LUA_TLIGHTUSERDATA;
}

// Properties.

int getPaused(void*, lua_State* L) {
    // The flag belongs to the current scene's world, so without such a world there is nothing to
    // answer and the read raises an error instead of giving false.
    World* world = currentScriptWorld();
    if (!world) throw ScriptError("Current scene is not physicalized");
    lua_pushboolean(L, world->isPaused());
    return 1;
}

int setPaused(void*, lua_State* L) {
    // The value is read before the world is looked up, so a bad value is reported as such even
    // when the current scene has no world.
    bool paused = false;
    readBoolean(L, 1, paused, true);
    World* world = currentScriptWorld();
    if (!world) throw ScriptError("Current scene is not physicalized");
    world->setPaused(paused);
    return 0;
}

// Builds a fresh array on each read: one entry per contact pair with object1, object2 and
// contacts, where contacts is an array of position, normal and distance. Scripts get a copy of the
// report, so changing the table does not touch the world.
int getCollisions(void*, lua_State* L) {
    World* world = currentScriptWorld();
    if (!world) throw ScriptError("Invalid scene");
    std::vector<Contact> contacts;
    world->getContacts(contacts);
    // Sized from the contact count to spare regrowth. With no contacts the script still gets an
    // empty table, never nil, and can loop over it without a test.
    lua_createtable(L, int(contacts.size()), 0);
    int n = 0;
    for (const Contact& contact : contacts) {
        // From here the new table sits just below each pushed value, which is why the setfield
        // calls use -2; each of them pops its value and leaves the table on top again.
        lua_createtable(L, 0, 3);
        host()->pushObject3D(L, contact.a);
        lua_setfield(L, -2, "object1");
        host()->pushObject3D(L, contact.b);
        lua_setfield(L, -2, "object2");
        lua_createtable(L, int(contact.points.size()), 0);
        int p = 0;
        for (const ContactPoint& point : contact.points) {
            lua_createtable(L, 0, 3);
            pushVector(L, point.position);
            lua_setfield(L, -2, "position");
            pushVector(L, point.normal);
            lua_setfield(L, -2, "normal");
            lua_pushnumber(L, point.distance);
            lua_setfield(L, -2, "distance");
            // The counter is raised before use because Lua arrays start at 1: the first point goes
            // to slot 1. The call also pops the point's table, which brings the contacts array
            // back to the top for the next round.
            lua_rawseti(L, -2, ++p);
        }
        lua_setfield(L, -2, "contacts");
        lua_rawseti(L, -2, ++n);
    }
    return 1;
}

// Scenes and objects.

int physicalize(void*, lua_State* L) {
    // The first argument picks the form: a scene takes an optional description, an object needs a
    // configuration table. All arguments are read before Physics is called, so an argument error
    // leaves the simulation unchanged.
    const int n = checkCount(L, 1, 2);
    if (!isUserdata(L, 1)) throw ScriptError("Invalid parameters");
    const Target target = targetAt(L, 1);
    const Host::ValueKind kind = target.kind;
    Physics* physics = Physics::instance();
    if (kind == Host::ValueKind::Scene) {
        PropertyMap description;
        // The test goes by argument count, so an explicit nil as second argument is refused, while
        // leaving it out is accepted.
        if (n == 2 && !lua_istable(L, 2)) throw ScriptError("Invalid scene description");
        if (n == 2) copyVectorField(L, 2, description, Keys::kGravity);
        // Called for its effect alone: it makes sure the gravity key is in the map when the script
        // gave no description, so physicalizeScene receives the same key in both cases.
        entry(description, Keys::kGravity);
        if (physics) physics->physicalizeScene(target.scene, description);
        return 0;
    }
    if (kind == Host::ValueKind::Object3D) {
        // Unlike a scene, an object has no usable default, so the table is required here.
        if (n < 2 || !lua_istable(L, 2)) throw ScriptError("Invalid actor configuration");
        PropertyMap body;
        PropertyMap shape;
        // pushField leaves one value on the stack, which is read at -1 and then popped. The pop
        // must come before the next field is pushed, to keep the stack level.
        pushField(L, 2, "body");
        readBodyConfiguration(L, -1, body);
        lua_pop(L, 1);
        pushField(L, 2, "shape");
        // The shape is required: without a "shape" table readShape throws "Invalid shape
        // configuration", and the object is not physicalized.
        readShape(L, shape, -1, true);
        lua_pop(L, 1);
        // Without a Physics instance the call ends quietly, but only after the arguments have been
        // checked in full.
        if (physics) physics->physicalize(target.object, body, shape);
        return 0;
    }
    throw ScriptError("Invalid target");
}

int unphysicalize(void*, lua_State* L) {
    // There is no separate userdata test as in physicalize: a plain value is classified as
    // NotObject and falls through to "Invalid target parameter".
    checkExactCount(L, 1);
    const Target target = targetAt(L, 1);
    const Host::ValueKind kind = target.kind;
    Physics* physics = Physics::instance();
    if (kind == Host::ValueKind::Scene) {
        if (physics) physics->unphysicalizeScene(target.scene);
    } else if (kind == Host::ValueKind::Object3D) {
        if (physics) physics->unphysicalize(target.object);
    } else {
        throw ScriptError("Invalid target parameter");
    }
    return 0;
}

// Answers false, not an error, for userdata that is neither a scene nor a 3D object, and also when
// there is no Physics instance. Only a non-userdata argument raises.
int isPhysicalized(void*, lua_State* L) {
    checkExactCount(L, 1);
    if (!isUserdata(L, 1)) throw ScriptError("Invalid parameters");
    const Target target = targetAt(L, 1);
    const Host::ValueKind kind = target.kind;
    Physics* physics = Physics::instance();
    bool physicalized = false;
    if (physics && kind == Host::ValueKind::Scene) {
        physics->isScenePhysicalized(target.scene, physicalized);
    } else if (physics && kind == Host::ValueKind::Object3D) {
        physics->isPhysicalized(target.object, physicalized);
    }
    lua_pushboolean(L, physicalized);
    return 1;
}

// Actor getters and setters: "Object is not physicalized" when the body is missing.

moxcObject3D* objectArgument(lua_State* L) {
    // The actor functions take their object as argument 1. It is required, so the callers go on
    // without a null test of their own.
    moxcObject3D* object = nullptr;
    readObject3D(L, 1, object, true);
    return object;
}

// Turns a missing world and a missing body into the same script error. Callers evaluate it as the
// target of the member call, so the World method runs only for an object that has a body, and its
// status result can be ignored.
World& bodyWorld(moxcObject3D* object) {
    World* world = objectScriptWorld(object);
    if (!world || !world->hasBody(object)) throw ScriptError("Object is not physicalized");
    return *world;
}

// The World method is a template argument, so each use in buildManager yields its own plain
// function with the signature the builder takes. The actor, joint and vehicle templates below work
// the same way.
template <int (World::*Get)(moxcObject3D*, bool&) const>
int actorGetFlag(void*, lua_State* L) {
    checkExactCount(L, 1);
    moxcObject3D* object = objectArgument(L);
    bool value = false;
    (bodyWorld(object).*Get)(object, value);
    lua_pushboolean(L, value);
    return 1;
}

// The new value is read before bodyWorld runs, so a wrong value is reported ahead of "Object is
// not physicalized".
template <int (World::*Set)(moxcObject3D*, bool)>
int actorSetFlag(void*, lua_State* L) {
    checkExactCount(L, 2);
    moxcObject3D* object = objectArgument(L);
    bool value = false;
    readBoolean(L, 2, value, true);
    (bodyWorld(object).*Set)(object, value);
    return 0;
}

// The number form of actorGetFlag: the argument count is checked first, then the object, then the
// body.
template <int (World::*Get)(moxcObject3D*, double&) const>
int actorGetNumber(void*, lua_State* L) {
    checkExactCount(L, 1);
    moxcObject3D* object = objectArgument(L);
    double value = 0;
    (bodyWorld(object).*Get)(object, value);
    lua_pushnumber(L, value);
    return 1;
}

// The number is passed on as given; no range is checked here, for friction and restitution alike.
template <int (World::*Set)(moxcObject3D*, double)>
int actorSetNumber(void*, lua_State* L) {
    checkExactCount(L, 2);
    moxcObject3D* object = objectArgument(L);
    double value = 0;
    readNumber(L, 2, value, true);
    (bodyWorld(object).*Set)(object, value);
    return 0;
}

// Returns one vector value made by pushVector, not three separate numbers.
template <int (World::*Get)(moxcObject3D*, Vector3&) const>
int actorGetVector(void*, lua_State* L) {
    checkExactCount(L, 1);
    moxcObject3D* object = objectArgument(L);
    Vector3 value;
    (bodyWorld(object).*Get)(object, value);
    pushVector(L, value);
    return 1;
}

// The apply functions do nothing for an object without a body.
template <int (World::*Apply)(moxcObject3D*, const Vector3&, const Vector3&)>
int actorApplyAtPoint(void*, lua_State* L) {
    // The third argument is the point relative to the object and may be left out, in which case
    // the World method gets a default Vector3 for it. The world is looked up last, so wrong
    // arguments raise even for an object that has no world.
    checkCount(L, 2, 3);
    moxcObject3D* object = objectArgument(L);
    Vector3 value;
    Vector3 relative;
    readVector(L, 2, value, true);
    readVector(L, 3, relative, false);
    if (World* world = objectScriptWorld(object)) (world->*Apply)(object, value, relative);
    return 0;
}

// The angular counterpart of actorApplyAtPoint. A turn has no point of application, so exactly two
// arguments are taken.
template <int (World::*Apply)(moxcObject3D*, const Vector3&)>
int actorApplyTurn(void*, lua_State* L) {
    checkExactCount(L, 2);
    moxcObject3D* object = objectArgument(L);
    Vector3 value;
    readVector(L, 2, value, true);
    if (World* world = objectScriptWorld(object)) (world->*Apply)(object, value);
    return 0;
}

// Joints by id in the current scene's world; failures raise nothing, and a
// failed getter answers nil.

std::uint32_t idArgument(lua_State* L, int index) {
    // Where unsigned long has 64 bits a script can pass more than an id holds. Such a value
    // becomes 0 and is not cut down: 4294967297 would otherwise turn into 1 and reach joint 1.
    unsigned long id = 0;
    readUnsigned(L, index, id, true);
    return id > 0xFFFFFFFFul ? 0 : static_cast<std::uint32_t>(id);
}

// The World getters answer 0 for success. A missing world and a non-zero status both give nil, so
// a script can tell a failed read from a real value of 0.
template <int (World::*Get)(std::uint32_t, double&) const>
int jointGetNumber(void*, lua_State* L) {
    checkExactCount(L, 1);
    const std::uint32_t id = idArgument(L, 1);
    World* world = currentScriptWorld();
    double value = 0;
    if (world && (world->*Get)(id, value) == 0) {
        lua_pushnumber(L, value);
    } else {
        lua_pushnil(L);
    }
    return 1;
}

// Arguments are still checked strictly and raise; only the outcome of the World call is dropped,
// so setting a value on an unknown id passes unnoticed by the script.
template <int (World::*Set)(std::uint32_t, double)>
int jointSetNumber(void*, lua_State* L) {
    checkExactCount(L, 2);
    const std::uint32_t id = idArgument(L, 1);
    double value = 0;
    readNumber(L, 2, value, true);
    if (World* world = currentScriptWorld()) (world->*Set)(id, value);
    return 0;
}

// Here nil and false differ: false is the flag's value, nil means it could not be read. Scripts
// that only test for truth see both as false.
template <int (World::*Get)(std::uint32_t, bool&) const>
int jointGetFlag(void*, lua_State* L) {
    checkExactCount(L, 1);
    const std::uint32_t id = idArgument(L, 1);
    World* world = currentScriptWorld();
    bool value = false;
    if (world && (world->*Get)(id, value) == 0) {
        lua_pushboolean(L, value);
    } else {
        lua_pushnil(L);
    }
    return 1;
}

template <int (World::*Set)(std::uint32_t, bool)>
int jointSetFlag(void*, lua_State* L) {
    checkExactCount(L, 2);
    const std::uint32_t id = idArgument(L, 1);
    bool value = false;
    readBoolean(L, 2, value, true);
    if (World* world = currentScriptWorld()) (world->*Set)(id, value);
    return 0;
}

// A failure pushes two nils, so the number of results matches the return value of 2 and both
// variables of "lower, upper = ..." become nil.
template <int (World::*Get)(std::uint32_t, double&, double&) const>
int jointGetRange(void*, lua_State* L) {
    checkExactCount(L, 1);
    const std::uint32_t id = idArgument(L, 1);
    World* world = currentScriptWorld();
    double lower = 0;
    double upper = 0;
    if (world && (world->*Get)(id, lower, upper) == 0) {
        lua_pushnumber(L, lower);
        lua_pushnumber(L, upper);
    } else {
        lua_pushnil(L);
        lua_pushnil(L);
    }
    return 2;
}

// The two limits go to the World in argument order and are not compared here, so a lower limit
// above the upper one is passed on unchanged.
template <int (World::*Set)(std::uint32_t, double, double)>
int jointSetRange(void*, lua_State* L) {
    checkExactCount(L, 3);
    const std::uint32_t id = idArgument(L, 1);
    double lower = 0;
    double upper = 0;
    readNumber(L, 2, lower, true);
    readNumber(L, 3, upper, true);
    if (World* world = currentScriptWorld()) (world->*Set)(id, lower, upper);
    return 0;
}

// One body table of createJoint: "body" and the kind's fields.
void readJointBody(lua_State* L, int index, Joint::Type type, PropertyMap& joint, int element) {
    // Only a table is indexed: any other value has no "body".
    if (!lua_istable(L, index)) throw ScriptError("Invalid Object3D");
    // index must be a positive stack position, since the fields pushed below would shift a
    // relative one. element is 0 or 1 and picks this body's half in each two-element entry of the
    // joint map.
    pushField(L, index, "body");
    readObject3D(L, -1, entry(joint, Keys::kJointBodies)[size_t(element)], true);
    lua_pop(L, 1);
    // Reads one optional vector into this body's half of the pair; an absent field leaves the
    // default there. With element 1, "pivot" of the second table lands in pair[1].
    auto readPair = [&](const char* name, Vector<Vector3, 2>& pair) {
        pushField(L, index, name);
        readVector(L, -1, pair[size_t(element)], false);
        lua_pop(L, 1);
    };
    // Only the fields of the given type are looked at, so an "axis" in a point joint's table has
    // no effect. A slider names its anchor "position" and adds an orientation instead of an axis.
    if (type == Joint::Point) {
        readPair("pivot", entry(joint, Keys::kPointPivot));
    } else if (type == Joint::Hinge) {
        readPair("pivot", entry(joint, Keys::kHingePivot));
        readPair("axis", entry(joint, Keys::kHingeAxis));
    } else {
        readPair("position", entry(joint, Keys::kSliderPosition));
        pushField(L, index, "orientation");
        readQuaternion(L, -1, entry(joint, Keys::kSliderOrientation)[size_t(element)]);
        lua_pop(L, 1);
    }
}

int createJoint(void*, lua_State* L) {
    // Checked apart from the count below so that a call without arguments names what is missing.
    // The full count check has to wait, because the allowed number depends on the type.
    if (lua_gettop(L) == 0) throw ScriptError("Missing type parameter");
    PropertyMap joint;
    std::string word;
    readString(L, 1, word);
    Joint::Type type;
    // The words match the JT_POINT, JT_HINGE and JT_SLIDER values of the Joint namespace, so both
    // a constant and the bare word work. Change them together.
    if (word == "point") {
        type = Joint::Point;
    } else if (word == "hinge") {
        type = Joint::Hinge;
    } else if (word == "slider") {
        type = Joint::Slider;
    } else {
        throw ScriptError("Invalid type: '%s'", word.c_str());
    }
    entry(joint, Keys::kJointType) = type;
    // A point joint has no limits and takes exactly the type and two body tables. Hinge and slider
    // may add a fourth argument with a "limit" field.
    const int n = type == Joint::Point ? checkExactCount(L, 3) : checkCount(L, 3, 4);
    // These calls create the type's entries up front with default values, so the map handed to the
    // World has the same keys whether or not the script gave each optional field.
    entry(joint, Keys::kJointBodies);
    if (type == Joint::Point) {
        entry(joint, Keys::kPointPivot);
    } else if (type == Joint::Hinge) {
        entry(joint, Keys::kHingePivot);
        entry(joint, Keys::kHingeAxis);
        entry(joint, Keys::kHingeLimit);
    } else {
        entry(joint, Keys::kSliderPosition);
        entry(joint, Keys::kSliderOrientation);
        entry(joint, Keys::kSliderLimit);
    }
    // Argument 2 fills element 0 and argument 3 element 1. Swapping the two tables in a script
    // swaps the bodies along with their own pivots and axes.
    readJointBody(L, 2, type, joint, 0);
    readJointBody(L, 3, type, joint, 1);
    // An explicit nil counts as left out, so a script can pass an optional variable straight
    // through.
    if (n == 4 && !lua_isnil(L, 4)) {
        if (!lua_istable(L, 4)) throw ScriptError("Invalid vector");
        pushField(L, 4, "limit");
        // A hinge limit is a single vector, while a slider limit is a pair of vectors and needs
        // the other reader.
        if (type == Joint::Hinge) {
            readVector(L, -1, entry(joint, Keys::kHingeLimit), false);
        } else {
            readVectorPair(L, -1, entry(joint, Keys::kSliderLimit));
        }
        lua_pop(L, 1);
    }
    // Stays 0 when there is no current world, and the script receives that 0 instead of an error.
    std::uint32_t id = 0;
    if (World* world = currentScriptWorld()) world->createJoint(joint, id);
    lua_pushnumber(L, id);
    return 1;
}

int destroyJoint(void*, lua_State* L) {
    checkExactCount(L, 1);
    // Taken loosely, without raising: a value that is no number reads as 0, and 3.7 ends up as 3.
    const lua_Number id = lua_tonumber(L, 1);
    if (World* world = currentScriptWorld()) {
        // The range test comes before the cast because converting a double outside the target
        // range is undefined in C++. -1, 4294967296 and NaN all fail it and are ignored.
        if (id >= 0 && id <= 4294967295.0) world->destroyJoint(static_cast<std::uint32_t>(id));
    }
    return 0;
}

// Vehicles by id in the current scene's world.

int createVehicle(void*, lua_State* L) {
    // The arguments are a chassis object and an optional list of wheel tables. The whole
    // description is read before the World is asked, so an error in a later wheel means that no
    // vehicle is created.
    PropertyMap vehicle;
    readObject3D(L, 1, entry(vehicle, Keys::kChassis), true);
    size_t n = 0;
    // A missing or nil list gives a vehicle description without wheels; anything else that is no
    // table is an error.
    if (lua_istable(L, 2)) {
        n = lua_objlen(L, 2);
    } else if (!isAbsent(L, 2)) {
        throw ScriptError("Invalid parameters");
    }
    // The list gets its full size before the loop, so the wheel reference taken in each round is
    // not moved by later growth.
    if (n >= 1) entry(vehicle, Keys::kWheels).resize(n);
    for (size_t i = 0; i < n; ++i) {
        PropertyMap& wheel = entry(vehicle, Keys::kWheels)[i].map;
        // C++ counts wheels from 0 and Lua from 1: wheel 0 comes from slot 1. The other vehicle
        // calls pass the wheel index on without this shift, so scripts address that wheel as 0.
        lua_rawgeti(L, 2, int(i + 1));
        // Kept as an absolute position because each field read pushes a value on top of the wheel
        // table.
        const int table = lua_gettop(L);
        if (!lua_istable(L, table)) throw ScriptError("Invalid vector");
        pushField(L, table, "object");
        // The wheel's object is the one optional field; axle, direction, front, point, radius and
        // length are read as required.
        readObject3D(L, -1, entry(wheel, Keys::kWheelObject), false);
        lua_pop(L, 1);
        // Both keys have the same type, so one loop reads them. The key's own text is the field
        // name, which keeps script name and map key in step.
        for (const Key<Vector3>* key : {&Keys::kWheelAxle, &Keys::kWheelDirection}) {
            pushField(L, table, key->text);
            readVector(L, -1, entry(wheel, *key), true);
            lua_pop(L, 1);
        }
        copyRequiredBooleanField(L, table, wheel, Keys::kWheelFront);
        pushField(L, table, Keys::kWheelPoint.text);
        readVector(L, -1, entry(wheel, Keys::kWheelPoint), true);
        lua_pop(L, 1);
        copyRequiredNumberField(L, table, wheel, Keys::kWheelRadius);
        copyRequiredNumberField(L, table, wheel, Keys::kWheelLength);
        // Drops the wheel table itself, so the stack does not grow with the number of wheels.
        lua_pop(L, 1);
    }
    // As in createJoint, a script gets 0 when there is no current world.
    std::uint32_t id = 0;
    if (World* world = currentScriptWorld()) world->createVehicle(vehicle, id);
    lua_pushnumber(L, id);
    return 1;
}

// An id or wheel index taken without a check: a non-number is 0.
long looseInteger(lua_State* L, int index) {
    const lua_Number value = lua_tonumber(L, index);
    // The bounds span negative int values up to the largest 32-bit id. 2.9 becomes 2, while
    // 5000000000 and NaN fail the test and give 0.
    return value >= -2147483648.0 && value <= 4294967295.0 ? static_cast<long>(value) : 0;
}

// An unknown id raises nothing, since the World's answer is dropped.
int destroyVehicle(void*, lua_State* L) {
    checkExactCount(L, 1);
    const long id = looseInteger(L, 1);
    if (World* world = currentScriptWorld()) world->destroyVehicle(static_cast<std::uint32_t>(id));
    return 0;
}

// Takes vehicle id, wheel index and value. Only the count is checked: a value that is no number is
// read as 0, so setVehicleMotor with a stray table sets the force to 0.
template <int (World::*Set)(std::uint32_t, int, double)>
int vehicleSet(void*, lua_State* L) {
    checkExactCount(L, 3);
    const long id = looseInteger(L, 1);
    const long wheel = looseInteger(L, 2);
    const double value = lua_tonumber(L, 3);
    if (World* world = currentScriptWorld()) (world->*Set)(static_cast<std::uint32_t>(id), int(wheel), value);
    return 0;
}

int getVehicleSteering(void*, lua_State* L) {
    checkExactCount(L, 2);
    const long id = looseInteger(L, 1);
    const long wheel = looseInteger(L, 2);
    World* world = currentScriptWorld();
    double value = 0;
    // Both a missing world and a non-zero status give nil, as in the joint getters.
    if (world && world->getWheelSteering(static_cast<std::uint32_t>(id), int(wheel), value) == 0) {
        lua_pushnumber(L, value);
    } else {
        lua_pushnil(L);
    }
    return 1;
}

// Ties the script names to the functions above. The "Linear" apply methods go through
// actorApplyAtPoint and accept a point, the "Angular" ones through actorApplyTurn. A getter and
// its setter must name matching World methods, since the compiler checks only the signature.
ScriptClass buildManager() {
    return ScriptClassBuilder()
        .readOnly("collisions", getCollisions)
        .property("paused", getPaused, setPaused)
        .method("physicalize", physicalize)
        .method("unphysicalize", unphysicalize)
        .method("isPhysicalized", isPhysicalized)
        .method("isActorActive", actorGetFlag<&World::isActive>)
        .method("setActorActive", actorSetFlag<&World::setActive>)
        .method("isActorKinematic", actorGetFlag<&World::isKinematic>)
        .method("setActorKinematic", actorSetFlag<&World::setKinematic>)
        .method("getActorAngularVelocity", actorGetVector<&World::getAngularVelocity>)
        .method("getActorLinearVelocity", actorGetVector<&World::getLinearVelocity>)
        .method("getActorFriction", actorGetNumber<&World::getFriction>)
        .method("setActorFriction", actorSetNumber<&World::setFriction>)
        .method("getActorRestitution", actorGetNumber<&World::getRestitution>)
        .method("setActorRestitution", actorSetNumber<&World::setRestitution>)
        .method("applyActorLinearImpulse", actorApplyAtPoint<&World::applyImpulse>)
        .method("applyActorAngularImpulse", actorApplyTurn<&World::applyTorqueImpulse>)
        .method("applyActorLinearForce", actorApplyAtPoint<&World::applyForce>)
        .method("applyActorAngularForce", actorApplyTurn<&World::applyTorque>)
        .method("createJoint", createJoint)
        .method("destroyJoint", destroyJoint)
        .method("getSliderLinearLimit", jointGetRange<&World::getSliderLinearLimit>)
        .method("setSliderLinearLimit", jointSetRange<&World::setSliderLinearLimit>)
        .method("getSliderAngularLimit", jointGetRange<&World::getSliderAngularLimit>)
        .method("setSliderAngularLimit", jointSetRange<&World::setSliderAngularLimit>)
        .method("getSliderPosition", jointGetNumber<&World::getSliderPosition>)
        .method("isSliderLinearMotorEnabled", jointGetFlag<&World::isSliderLinearMotorEnabled>)
        .method("setSliderLinearMotorEnabled", jointSetFlag<&World::setSliderLinearMotorEnabled>)
        .method("getSliderLinearMotorForce", jointGetNumber<&World::getSliderLinearMotorForce>)
        .method("setSliderLinearMotorForce", jointSetNumber<&World::setSliderLinearMotorForce>)
        .method("getSliderLinearMotorVelocity", jointGetNumber<&World::getSliderLinearMotorVelocity>)
        .method("setSliderLinearMotorVelocity", jointSetNumber<&World::setSliderLinearMotorVelocity>)
        .method("isSliderAngularMotorEnabled", jointGetFlag<&World::isSliderAngularMotorEnabled>)
        .method("setSliderAngularMotorEnabled", jointSetFlag<&World::setSliderAngularMotorEnabled>)
        .method("getSliderAngularMotorForce", jointGetNumber<&World::getSliderAngularMotorForce>)
        .method("setSliderAngularMotorForce", jointSetNumber<&World::setSliderAngularMotorForce>)
        .method("getSliderAngularMotorVelocity", jointGetNumber<&World::getSliderAngularMotorVelocity>)
        .method("setSliderAngularMotorVelocity", jointSetNumber<&World::setSliderAngularMotorVelocity>)
        .method("getHingeLimit", jointGetRange<&World::getHingeLimit>)
        .method("setHingeLimit", jointSetRange<&World::setHingeLimit>)
        .method("getHingeAngle", jointGetNumber<&World::getHingeAngle>)
        .method("isHingeMotorEnabled", jointGetFlag<&World::isHingeMotorEnabled>)
        .method("setHingeMotorEnabled", jointSetFlag<&World::setHingeMotorEnabled>)
        .method("getHingeMotorForce", jointGetNumber<&World::getHingeMotorForce>)
        .method("setHingeMotorForce", jointSetNumber<&World::setHingeMotorForce>)
        .method("getHingeMotorVelocity", jointGetNumber<&World::getHingeMotorVelocity>)
        .method("setHingeMotorVelocity", jointSetNumber<&World::setHingeMotorVelocity>)
        .method("createVehicle", createVehicle)
        .method("destroyVehicle", destroyVehicle)
        .method("setVehicleMotor", vehicleSet<&World::setWheelEngineForce>)
        .method("getVehicleSteering", getVehicleSteering)
        .method("setVehicleSteering", vehicleSet<&World::setWheelSteering>)
        .method("setVehicleBrake", vehicleSet<&World::setWheelBrake>)
        .finish();
}

}  // namespace

// The root object's "manager" property pushes its value through this type.
const ScriptType kManagerType{"Physics.Manager", buildManager};

}  // namespace moxcPhysics
