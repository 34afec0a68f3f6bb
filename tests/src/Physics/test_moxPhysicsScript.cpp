// The script vocabulary of "Physics": dispatch, texts of every misuse, the
// readers of script values and the properties' round trips.

#include "tests/src/Physics/moxPhysicsTestHost.h"

namespace moxcPhysicsTest {
namespace {

using ScriptModule = PhysicsFixture;

// One script and the text it must raise. Neighbouring entries mark where a rule turns:
// Physics.Vehicle(-1) is refused while -0.4 passes, and a numeric string such as '2' is a number
// while 'x' is not. A terrain grid of {3, 2} needs 3 * 2 = 6 heights, so five are refused, while
// {1, 4} with four heights runs. Mesh indices count from 0, so with three vertices the index 3 is
// refused and 2 is the last valid one.
struct Case {
    const char* chunk;
    const char* error;  // "" when the chunk runs
};

// Each chunk runs after `m = Physics.manager` in a physicalized scene with the
// objects a (a body), b (a body) and loose (no body).
const Case kCases[] = {
    {"local x = Physics.Foo", "test:1: Invalid key 'Foo'"},
    {"Physics.manager = 1", "test:1: Property 'manager' is not writable"},
    {"Physics.Joint.JT_SLIDER = 'x'", "test:1: Property 'JT_SLIDER' is not writable"},
    {"m.physicalize = 1", "test:1: Invalid key 'physicalize'"},
    {"m.collisions = {}", "test:1: Property 'collisions' is not writable"},
    {"Physics.Vehicle()", "test:1: Missing parameters"},
    {"Physics.Vehicle(1, 2)", "test:1: Too many parameters"},
    {"Physics.Vehicle(-1)", "test:1: Invalid unsigned integer"},
    {"Physics.Vehicle('x')", "test:1: Invalid unsigned integer"},
    {"Physics.Vehicle(-0.4)", ""},
    {"local w = Physics.Vehicle(7).wheels", "test:1: Invalid vehicle '7'"},
    {"Physics.Joint.Slider()", "test:1: Missing parameters"},
    {"local p = Physics.Joint.Slider(99999).position", "test:1: Invalid slider"},
    {"Physics.Joint.Slider(1):getLinearLimit(1)", "test:1: Too many parameters"},
    {"Physics.Actor(1)", "test:1: Invalid Object3D"},
    {"Physics.Actor(other)", "test:1: Invalid Object3D"},
    {"Physics.Actor(io.stdout)", "test:1: Invalid Object3D"},
    {"Physics.Actor(loose):applyLinearImpulse({0, 1, 0})", "test:1: Invalid Actor 'loose'"},
    {"Physics.Actor(a):applyLinearImpulse({0, 1, 0}, {0, 0, 0}, 1)", "test:1: Too many parameters"},
    {"Physics.Actor(a):applyLinearImpulse()", "test:1: Missing parameters"},
    {"Physics.Actor(a).applyLinearImpulse({0, 1, 0})", "test:1: bad argument #1 to 'applyLinearImpulse' (Physics.Actor expected, got table)"},
    {"local v = Physics.Actor(loose).linearVelocity", "test:1: Invalid Actor 'loose'"},
    {"Physics.Actor(a).active = 1", "test:1: Invalid boolean"},
    {"Physics.Actor(a).friction = 'x'", "test:1: Invalid number"},
    {"m:physicalize(a)", "test:1: Invalid actor configuration"},
    {"m:physicalize(a, {shape = {type = 'box'}})", "test:1: Invalid body configuration"},
    {"m:physicalize(a, {body = {}})", "test:1: Invalid shape configuration"},
    {"m:physicalize(a, {body = {}, shape = {type = 'Box'}})", "test:1: Invalid shape.type: 'Box'"},
    // A metamethod's error comes back as it was, through the reader (the leak checker sees what a jump
    // past the reader's maps would leave).
    {"m:physicalize(a, setmetatable({}, {__index = function() error('no body') end}))", "test:1: no body"},
    {"m:physicalize(a, {body = setmetatable({}, {__index = function(t, k) error('no ' .. k) end}), shape = {}})",
     "test:1: no mass"},
    {"m:physicalize(a, {body = {}, shape = {}})", "test:1: Invalid string"},
    {"m:physicalize(a, {body = {}, shape = {type = 'cone', axis = 'X'}})", "test:1: Invalid axis"},
    {"m:physicalize(a, {body = {}, shape = {type = 'box', size = {1, 2}}})", "test:1: Invalid vector"},
    {"m:physicalize(a, {body = {}, shape = {type = 'box', size = {1, 2, 3, 4}}})", "test:1: Invalid vector"},
    {"m:physicalize(a, {body = {}, shape = {type = 'box', size = {1, 'x', 3}}})", "test:1: Invalid number"},
    {"m:physicalize(a, {body = {}, shape = {type = 'box', size = {1, '2', 3}}})", ""},
    {"m:physicalize(a, {body = {mass = 'x'}, shape = {type = 'box'}})", "test:1: Invalid number"},
    {"m:physicalize(a, {body = {damping = {1}}, shape = {type = 'box'}})", "test:1: Invalid vector"},
    {"m:physicalize(a, {body = {kinematic = 1}, shape = {type = 'box'}})", "test:1: Invalid boolean"},
    {"m:physicalize(a, {body = {}, shape = {type = 'box', size = vec}})", ""},
    {"m:physicalize(a, {body = {}, shape = {type = 'terrain', data = {{0, 1}, {2}}}})",
     "test:1: Invalid shape.terrain.height parameter"},
    {"m:physicalize(a, {body = {}, shape = {type = 'terrain', data = {{0, 1}}}})",
     "test:1: Invalid shape.terrain.height parameter"},
    {"m:physicalize(a, {body = {}, shape = {type = 'terrain', data = {{0, 1}, {2, 3}, {4, 5}}}})", ""},
    {"m:physicalize(a, {body = {}, shape = {type = 'terrain', grid = {1, 1}, data = {1}}})",
     "test:1: Invalid shape.terrain.height parameter"},
    {"m:physicalize(a, {body = {}, shape = {type = 'terrain', grid = {3, 2}, data = {1, 2, 3, 4, 5}}})",
     "test:1: Invalid shape.terrain.height parameter"},
    {"m:physicalize(a, {body = {}, shape = {type = 'terrain', grid = {1, 4}, data = {1, 2, 3, 4}}})", ""},
    {"m:physicalize(a, {body = {}, shape = {type = 'compound', items = 1}})",
     "test:1: Invalid shape.compound.shapes parameter"},
    {"local s = {type = 'compound'}; s.items = {s}; m:physicalize(a, {body = {}, shape = s})",
     "test:1: Invalid shape.compound.shapes parameter"},
    {"m:physicalize(a, {body = {}, shape = {type = 'compound', items = {{type = 'compound', items = "
     "{{type = 'sphere', position = {0, 1, 0}}}}, {type = 'box', orientation = {1, 0, 0, 0}}}}})",
     ""},
    {"m:physicalize(a, {body = {}, shape = {type = 'mesh', vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, "
     "indices = {{0, 1, 3}}}})",
     "test:1: Invalid shape.mesh.indices parameter"},
    {"m:physicalize(a, {body = {}, shape = {type = 'mesh', vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, "
     "indices = {{0, 1, -2}}}})",
     "test:1: Invalid unsigned integer"},
    {"m:physicalize(a, {body = {}, shape = {type = 'mesh', vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, "
     "indices = {{0, 1, 2}}}})",
     ""},
    {"m:physicalize(a, {body = {}, shape = {type = 'mesh', vertices = {}, indices = {}}})", ""},
    {"m:physicalize(1)", "test:1: Invalid parameters"},
    {"m:physicalize(other)", "test:1: Invalid target"},
    {"m:physicalize(scene, 1)", "test:1: Invalid scene description"},
    {"m:physicalize(scene, nil)", "test:1: Invalid scene description"},
    {"m:unphysicalize(1)", "test:1: Invalid target parameter"},
    {"m:isPhysicalized(1)", "test:1: Invalid parameters"},
    {"assert(m:isPhysicalized(other) == false)", ""},
    {"m:isActorActive(loose)", "test:1: Object is not physicalized"},
    {"m:setActorFriction(a, 'x')", "test:1: Invalid number"},
    {"m:setActorActive(a, 1)", "test:1: Invalid boolean"},
    {"m:applyActorLinearImpulse(loose, {1, 0, 0})", ""},
    {"m:createJoint()", "test:1: Missing type parameter"},
    {"m:createJoint('Hinge', {body = a}, {body = b})", "test:1: Invalid type: 'Hinge'"},
    {"m:createJoint('point', {body = a}, {body = b}, {})", "test:1: Too many parameters"},
    {"m:createJoint('point', {body = a}, {})", "test:1: Invalid Object3D"},
    {"m:createJoint('point', {body = a}, 5)", "test:1: Invalid Object3D"},
    {"m:getSliderPosition(nil)", "test:1: Invalid unsigned integer"},
    {"m:setHingeMotorEnabled(1, 'yes')", "test:1: Invalid boolean"},
    {"m:createVehicle(a, {{axle = {1, 0, 0}, direction = {0, -1, 0}, point = {0, 0, 0}, radius = 1, length = 1}})",
     "test:1: Invalid boolean"},
    {"m:createVehicle(a, {{axle = {1, 0, 0}, direction = {0, -1, 0}, front = 1}})", "test:1: Invalid boolean"},
    {"m:createVehicle(a, {{object = 3}})", "test:1: Invalid Object3D"},
    {"m:createVehicle(a, 'wheels')", "test:1: Invalid parameters"},
    {"m:setVehicleMotor(1, 2)", "test:1: Missing parameters"},
    {"m:setVehicleMotor(9999, 50, 1)", ""},
};

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface instead of TestWithParam. Each case gets its own Lua state, and a chunk that
// changes globals or bodies cannot affect the next one.
class ScriptCases : public PhysicsFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(ScriptCases, RaiseTheirTextsWithTheScriptPosition) {
    addObject("a");
    addObject("b");
    // Without a scene and never physicalized, this object is still a valid Object3D. It therefore
    // gets past the argument check and fails later, at the lookup of its body.
    addObject("loose")->scene = nullptr;
    // The one byte is never read: classify compares only the metatable. This value separates "an
    // object, but not an Object3D" from values such as 1 or io.stdout, which are no objects at
    // all.
    lua_newuserdata(host.state, 1);
    luaL_getmetatable(host.state, TestHost::kOtherClass);
    lua_setmetatable(host.state, -2);
    lua_setglobal(host.state, "other");
    // Lets a case pass a vector as userdata, which goes through readVector3, where the other cases
    // spell vectors as tables.
    host.pushVector3(host.state, Vector3{1, 2, 3});
    lua_setglobal(host.state, "vec");
    // The setup must succeed before the chunk runs, otherwise a case could match its error for the
    // wrong reason. m stays a global because the chunk is compiled separately and would not see a
    // local.
    ASSERT_EQ("", run("m = Physics.manager; m:physicalize(scene)\n"
                      "m:physicalize(a, {body = {}, shape = {type = 'box'}})\n"
                      "m:physicalize(b, {body = {}, shape = {type = 'box'}})"));
    // Taken after the setup, so the comparison at the end covers the chunk alone. run pops its own
    // error message, and the height must therefore match for failing chunks as well.
    const int top = lua_gettop(host.state);
    // One side is a std::string, so the texts are compared by content and not by pointer. The
    // chunk is printed on failure because the name of a generated test shows just an index.
    EXPECT_EQ(GetParam().error, run(GetParam().chunk)) << GetParam().chunk;
    EXPECT_EQ(top, lua_gettop(host.state));
}

// The cases are numbered by their place in the array, so inserting one in the middle renumbers
// those after it.
INSTANTIATE_TEST_SUITE_P(Physics, ScriptCases, ::testing::ValuesIn(kCases));

// Nothing is physicalized in this test, so it shows what the module offers without a world:
// constants, constructors and text forms work, while the manager's paused and collisions raise.
TEST_F(ScriptModule, OffersItsConstantsAndObjectsAndTheirTextForms) {
    addObject("crate");
    EXPECT_EQ("hinge", eval("Physics.Joint.JT_HINGE"));
    EXPECT_EQ("function", eval("type(Physics.Joint.Hinge)"));
    EXPECT_EQ("function", eval("type(Physics.Actor)"));
    // Reading the property twice gives two distinct values, so scripts cannot use equality to
    // recognise the manager. The same holds below for two actors of one object.
    EXPECT_EQ("false", eval("Physics.manager == Physics.manager"));
    EXPECT_EQ("Physics.Actor(crate)", eval("Physics.Actor(crate)"));
    EXPECT_EQ("false", eval("Physics.Actor(crate) == Physics.Actor(crate)"));
    // No joint or vehicle exists here. Constructing a wrapper does not look its id up; the error
    // comes when a property is used, as the cases for Slider(99999) and Vehicle(7) show.
    EXPECT_EQ("Physics.Joint.Point(7)", eval("Physics.Joint.Point(7)"));
    EXPECT_EQ("Physics.Joint.Slider(3)", eval("Physics.Joint.Slider(3)"));
    EXPECT_EQ("Physics.Vehicle(7)", eval("Physics.Vehicle(7)"));
    EXPECT_EQ("7", eval("Physics.Joint.Hinge(7).id"));
    // The manager has no text form of its own, so Lua's default with an address appears and only
    // its beginning can be compared.
    EXPECT_EQ("true", eval("tostring(Physics.manager):find('^userdata: ') ~= nil"));
    EXPECT_EQ("error: test:1: Current scene is not physicalized", eval("Physics.manager.paused"));
    EXPECT_EQ("error: test:1: Invalid scene", eval("Physics.manager.collisions"));
    // Opening again keeps the global.
    ASSERT_EQ("", run("keep = Physics"));
    // The module counts its users. SetUp made the first, this call makes the second, and the
    // destroy below goes back to 1, so the module stays open until TearDown gives up the last one.
    moxcPhysics::Physics::create();
    EXPECT_EQ("true", eval("keep == Physics"));
    moxcPhysics::Physics::destroy();
    EXPECT_EQ(1, moxcPhysics::Physics::users());
}

// Writes each value through one route and reads it through the other, object property or manager
// function, which proves that both reach the same body or joint. Results are compared as text, so
// the expected strings depend on Lua printing whole numbers without a fraction.
TEST_F(ScriptModule, PropertiesAndManagerFunctionsRoundTrip) {
    addObject("a");
    addObject("b");
    ASSERT_EQ("", run("m = Physics.manager; m:physicalize(scene)\n"
                      "m:physicalize(a, {body = {}, shape = {type = 'box'}})\n"
                      "m:physicalize(b, {body = {mass = 2}, shape = {type = 'sphere'}})\n"
                      "actor = Physics.Actor(a)"));
    // The body table for a was empty, so these are the defaults for friction and restitution.
    EXPECT_EQ("0.5", eval("actor.friction"));
    EXPECT_EQ("0.5", eval("m:getActorRestitution(a)"));
    // The string '0.75' is converted like a number. Both 0.25 and 0.75 are exact in binary, so
    // their text survives storage in single or double precision.
    ASSERT_EQ("", run("actor.friction = 0.25; actor.restitution = '0.75'; actor.kinematic = true"));
    EXPECT_EQ("0.25", eval("m:getActorFriction(a)"));
    EXPECT_EQ("0.75", eval("actor.restitution"));
    EXPECT_EQ("true", eval("m:isActorKinematic(a)"));
    ASSERT_EQ("", run("m:setActorKinematic(a, false)"));
    EXPECT_EQ("false", eval("actor.kinematic"));
    EXPECT_EQ("true", eval("actor.active"));
    // Each read builds a new vector userdata, and the class has no __eq, so two reads of the same
    // velocity compare unequal.
    ASSERT_EQ("", run("v1 = actor.linearVelocity; v2 = actor.linearVelocity"));
    EXPECT_EQ("false", eval("v1 == v2"));
    EXPECT_EQ("true", eval("m:isPhysicalized(a) and m:isPhysicalized(scene)"));

    ASSERT_EQ("", run("id = m:createJoint('hinge', {body = a}, {body = b})\n"
                      "m:setHingeLimit(id, -1, 1)\n"
                      "h = Physics.Joint.Hinge(id)\n"
                      "h.motor.velocity = 2; h.motor.force = 3"));
    // The braces collect both results of the call; tostring alone would show just the lower limit.
    EXPECT_EQ("-1 1", eval("table.concat({m:getHingeLimit(id)}, ' ')"));
    EXPECT_EQ("-1 1", eval("table.concat({h:getLimit()}, ' ')"));
    EXPECT_EQ("2 3", eval("m:getHingeMotorVelocity(id) .. ' ' .. h.motor.force"));
    EXPECT_EQ("false", eval("h.motor.enabled"));
    // Both 4 and 5 lie beyond pi, about 3.14. The test fixes only the range in which the lower
    // limit comes back, not its value. select(1, ...) returns both limits, but the comparison
    // keeps the first.
    ASSERT_EQ("", run("h:setLimit(4, 5)"));
    EXPECT_EQ("true", eval("select(1, h:getLimit()) <= math.pi and select(1, h:getLimit()) >= -math.pi"));
    // Another kind's id: nothing changes, nothing is raised by the manager.
    EXPECT_EQ("nil", eval("m:getSliderLinearMotorVelocity(id)"));
    EXPECT_EQ("error: test:1: Invalid slider", eval("Physics.Joint.Slider(id).linearMotor.velocity"));

    ASSERT_EQ("", run("sid = m:createJoint('slider', {body = a}, {body = b})\n"
                      "s = Physics.Joint.Slider(sid)\n"
                      "s.linearMotor.velocity = 2\n"
                      "s:setLinearLimit(-2, 3); s:setAngularLimit(4, 5)"));
    EXPECT_EQ("2", eval("s.linearMotor.velocity"));
    // Only the velocity was set, so the force still has its default of 0.
    EXPECT_EQ("0", eval("m:getSliderLinearMotorForce(sid)"));
    EXPECT_EQ("true", eval("s.linearMotor.enabled == false"));
    ASSERT_EQ("", run("s.linearMotor.enabled = true"));
    EXPECT_EQ("true", eval("m:isSliderLinearMotorEnabled(sid)"));
    // eval takes an expression and an assignment is none, so it is wrapped in a function that is
    // called on the spot.
    EXPECT_EQ("error: test:1: Invalid boolean", eval("(function() s.linearMotor.enabled = 1 end)()"));
    // Linear limits come back as given, while the angular upper limit of 5 must be reported as at
    // most pi.
    EXPECT_EQ("-2 3", eval("table.concat({s:getLinearLimit()}, ' ')"));
    EXPECT_EQ("true", eval("select(2, s:getAngularLimit()) <= math.pi"));
    // A motor kept after its joint's object is gone still works on the joint.
    ASSERT_EQ("", run("motor = Physics.Joint.Slider(sid).angularMotor; collectgarbage(); collectgarbage()\n"
                      "motor.force = 4"));
    EXPECT_EQ("4", eval("m:getSliderAngularMotorForce(sid)"));
    ASSERT_EQ("", run("m:destroyJoint(sid)"));
    // The motor looks at its joint on each access, so once the joint is destroyed a read raises
    // instead of returning the last force of 4.
    EXPECT_EQ("error: test:1: Invalid slider", eval("motor.force"));

    ASSERT_EQ("", run("m.paused = true"));
    EXPECT_EQ("true", eval("m.paused"));
    EXPECT_EQ("error: test:1: Invalid boolean", eval("(function() m.paused = 1 end)()"));
}

// Covers how many values the vehicle's setters accept, the shift between script and manager
// indices, and what a wheel object does once its vehicle is gone.
TEST_F(ScriptModule, VehicleAndWheelObjectsCheckTheirArguments) {
    addObject("car");
    // Wheels 1 and 2 are the front ones, by i < 3. w is local to this chunk; id and v are globals
    // since later chunks use them.
    ASSERT_EQ("", run("m = Physics.manager; m:physicalize(scene)\n"
                      "m:physicalize(car, {body = {}, shape = {type = 'box'}})\n"
                      "local w = {}\n"
                      "for i = 1, 4 do w[i] = {axle = {-1, 0, 0}, direction = {0, -1, 0}, front = i < 3,"
                      " point = {i, 0, 0}, radius = 0.3, length = 0.5} end\n"
                      "id = m:createVehicle(car, w); v = Physics.Vehicle(id)"));
    // A single value applies to all four wheels. Otherwise there must be one value per wheel: two
    // are too few and five too many.
    ASSERT_EQ("", run("v:setSteering(0.25)"));
    EXPECT_EQ("0.25 0.25 0.25 0.25", eval("table.concat({v:getSteering()}, ' ')"));
    EXPECT_EQ("error: test:1: Missing parameters", eval("v:setSteering(0.3, 0.3)"));
    EXPECT_EQ("error: test:1: Too many parameters", eval("v:setSteering(1, 2, 3, 4, 5)"));
    EXPECT_EQ("error: test:1: Invalid number", eval("v:setMotor('x')"));
    EXPECT_EQ("error: test:1: Too many parameters", eval("v:getSteering(1)"));
    // The wheels table counts from 1 and the manager from 0, so wheels[2] is read back below as
    // wheel 1.
    ASSERT_EQ("", run("wheel = v.wheels[2]; wheel.motor = 10; wheel.steering = 0.5"));
    EXPECT_EQ("0.5", eval("m:getVehicleSteering(id, 1)"));
    // The motor can be assigned on a wheel but not read, unlike the steering.
    EXPECT_EQ("error: test:1: Property 'motor' is not readable", eval("wheel.motor"));
    // A wheel index outside the vehicle is refused without a read.
    EXPECT_EQ("nil", eval("m:getVehicleSteering(id, 4)"));
    // A negative wheel index gives nil as well, in contrast to a negative vehicle id, which
    // raises.
    EXPECT_EQ("nil", eval("m:getVehicleSteering(id, -1)"));
    // Removing the chassis body takes the vehicle with it. The wheel object survives in the
    // script, and using it raises an error with the vehicle's id.
    ASSERT_EQ("", run("m:unphysicalize(car)"));
    EXPECT_EQ("error: test:1: Invalid vehicle '" + eval("id") + "'", eval("wheel.steering"));
}

}  // namespace
}  // namespace moxcPhysicsTest
