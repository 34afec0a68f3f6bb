// The world's simulation driven from scripts, checked against closed forms
// and against what Bullet's constraints must keep.

#include <cmath>

#include "tests/src/Physics/moxPhysicsTestHost.h"

namespace moxcPhysicsTest {
namespace {

using Simulation = PhysicsFixture;

// The size is left out, so the default applies; the settling test relies on its half height being
// 0.5.
const char* const kBox = "{body = {mass = 1}, shape = {type = 'box'}}";

// Compares each frame with the discrete solution, then checks that neither a paused world nor a
// zero frame time moves the body.
TEST_F(Simulation, FreeFallFollowsTheSemiImplicitEulerStepAndStopsWhilePausedOrWithoutTime) {
    FakeObject* box = addObject("box", Vector3{0, 10, 0});
    ASSERT_EQ("", run(std::string("m = Physics.manager; m:physicalize(scene); m:physicalize(box, ") + kBox + ")"));
    const double h = 1.0 / 60.0;
    for (int n = 1; n <= 120; ++n) {
        frame(h);
        // The velocity is updated before the position, so step k moves the box by 9.81 * h * h *
        // k, and the sum over n steps has the factor n * (n + 1) / 2. Frame 1 gives about 9.9973
        // and frame 120 about -9.78. The continuous formula would give -9.62 there, far outside
        // the tolerance.
        const double expected = 10.0 - 9.81 * h * h * n * (n + 1) / 2.0;
        ASSERT_NEAR(expected, box->position[1], 1e-3) << "frame " << n;
    }
    const double y = box->position[1];
    ASSERT_EQ("", run("m.paused = true"));
    for (int n = 0; n < 10; ++n) frame(h);
    // Exact equality is intended: a paused world must not change the pose at all, even by
    // rounding.
    EXPECT_EQ(y, box->position[1]);
    ASSERT_EQ("", run("m.paused = false"));
    for (int n = 0; n < 10; ++n) frame(0.0);
    EXPECT_EQ(y, box->position[1]);
    // Shows that the body was only held and falls again once time passes.
    frame(h);
    EXPECT_LT(box->position[1], y);
}

TEST_F(Simulation, ABoxSettlesOnAPlaneAndTheContactIsReported) {
    FakeObject* box = addObject("box", Vector3{0, 2, 0});
    addObject("ground");
    ASSERT_EQ("", run(std::string("m = Physics.manager; m:physicalize(scene); m:physicalize(box, ") + kBox +
                      "); m:physicalize(ground, {body = {mass = 0}, shape = {type = 'plane'}})"));
    // Four seconds. Falling the 1.5 units to rest takes about 0.55 s, which leaves the remainder
    // for the contact to calm down.
    for (int n = 0; n < 240; ++n) frame(1.0 / 60.0);
    EXPECT_NEAR(0.5, box->position[1], 0.05);
    ASSERT_EQ("", run("v = m:getActorLinearVelocity(box)"));
    EXPECT_NEAR(0.0, std::stod(eval("math.abs(v.x) + math.abs(v.y) + math.abs(v.z)")), 0.05);
    ASSERT_EQ("", run("c = m.collisions"));
    EXPECT_EQ("1", eval("#c"));
    // Which of the two objects comes first in a collision is not fixed, so both orders are
    // accepted.
    EXPECT_EQ("true", eval("(tostring(c[1].object1) == 'box' and tostring(c[1].object2) == 'ground') or "
                           "(tostring(c[1].object1) == 'ground' and tostring(c[1].object2) == 'box')"));
    // Checked with an assertion that stops the test, as the next lines index the first contact.
    ASSERT_NE("0", eval("#c[1].contacts"));
    // The normal's sign depends on the order of the pair, so only its size along y is checked.
    EXPECT_NEAR(1.0, std::fabs(std::stod(eval("c[1].contacts[1].normal.y"))), 1e-3);
    EXPECT_NEAR(0.0, std::stod(eval("c[1].contacts[1].position.y")), 0.05);
}

TEST_F(Simulation, AMotorDrivenHingeTurnsAtItsVelocityAboutItsAxis) {
    addObject("base");
    FakeObject* door = addObject("door", Vector3{1, 0, 0});
    // Both pivots meet at x = 0.5: the base at 0 plus 0.5, the door at 1 minus 0.5. The joint
    // therefore starts without an error to correct, and with no gravity only the motor moves the
    // door.
    ASSERT_EQ("", run("m = Physics.manager; m:physicalize(scene, {gravity = {0, 0, 0}})\n"
                      "m:physicalize(base, {body = {mass = 0}, shape = {type = 'none'}})\n"
                      "m:physicalize(door, {body = {mass = 1}, shape = {type = 'box', size = {1, 1, 0.1}}})\n"
                      "id = m:createJoint('hinge', {body = base, pivot = {0.5, 0, 0}},"
                      " {body = door, pivot = {-0.5, 0, 0}})\n"
                      "h = Physics.Joint.Hinge(id)\n"
                      "h.motor.velocity = 1; h.motor.force = 100; h.motor.enabled = true"));
    // Sixty steps of 1/60 s at velocity 1 should turn the door by about 1 radian. The sign is left
    // open below.
    for (int n = 0; n < 60; ++n) frame(1.0 / 60.0);
    EXPECT_NEAR(1.0, std::fabs(std::stod(eval("h.angle"))), 0.1);
    // The door turned about the vertical axis: it stays in the plane y = 0, at
    // its distance from the pivot.
    EXPECT_NEAR(0.0, door->position[1], 1e-3);
    EXPECT_NEAR(0.5, std::hypot(door->position[0] - 0.5, door->position[2]), 1e-2);
}

TEST_F(Simulation, ALimitedSliderStaysWithinItsLimitsUnderItsMotor) {
    addObject("rail");
    FakeObject* carriage = addObject("carriage");
    // The first limit pair keeps the travel between 0 and 1. At velocity 5 the motor would cover
    // 10 units in the two seconds simulated, so the limit has to hold against it.
    ASSERT_EQ("", run("m = Physics.manager; m:physicalize(scene, {gravity = {0, 0, 0}})\n"
                      "m:physicalize(rail, {body = {mass = 0}, shape = {type = 'none'}})\n"
                      "m:physicalize(carriage, {body = {mass = 1}, shape = {type = 'sphere', radius = 0.1}})\n"
                      "id = m:createJoint('slider', {body = rail}, {body = carriage}, {limit = {{0, 1}, {0, 0}}})\n"
                      "s = Physics.Joint.Slider(id)\n"
                      "s.linearMotor.velocity = 5; s.linearMotor.force = 1000; s.linearMotor.enabled = true"));
    double furthest = 0;
    // The bounds are checked after every frame, so a brief overshoot is caught too and not just a
    // wrong resting place.
    for (int n = 0; n < 120; ++n) {
        frame(1.0 / 60.0);
        const double position = std::stod(eval("s.position"));
        EXPECT_GE(position, -0.05);
        EXPECT_LE(position, 1.05);
        furthest = std::max(furthest, position);
    }
    // A carriage that never moved would also stay within the limits; this shows that the motor did
    // drive it.
    EXPECT_GT(furthest, 0.9);
    EXPECT_NEAR(furthest, std::fabs(carriage->position[0]), 0.06);
}

TEST_F(Simulation, JointIdsRunAcrossWorldsAndRemovingABodyTakesItsJointsAlong) {
    addObject("a");
    addObject("b");
    // Lives on the test's stack and so ends before TearDown runs; its world must be released by
    // the end of the test.
    FakeScene second;
    second.self.name = "second";
    second.self.scene = &second;
    // addObject would place the object in the fixture's scene, so c and d are built by hand.
    objects.push_back(FakeObject{"c", Vector3(), Quaternion(), &second, 0});
    TestHost::pushObject(host.state, &objects.back());
    lua_setglobal(host.state, "c");
    objects.push_back(FakeObject{"d", Vector3(), Quaternion(), &second, 0});
    TestHost::pushObject(host.state, &objects.back());
    lua_setglobal(host.state, "d");
    TestHost::pushScene(host.state, &second);
    lua_setglobal(host.state, "second");
    ASSERT_EQ("", run(std::string("m = Physics.manager; m:physicalize(scene); m:physicalize(second)\n"
                                  "m:physicalize(a, ") + kBox + "); m:physicalize(b, " + kBox +
                      "); m:physicalize(c, " + kBox + "); m:physicalize(d, " + kBox + ")\n" +
                      "first = m:createJoint('point', {body = a}, {body = b})"));
    // The starting id is not assumed; the later ones are compared relative to it.
    const double first = std::stod(eval("first"));
    // From here on the manager creates its joints in the second scene's world.
    host.current = &second;
    ASSERT_EQ("", run("two = m:createJoint('point', {body = c}, {body = d})\n"
                      "three = m:createJoint('hinge', {body = c}, {body = d})\n"
                      "m:destroyJoint(two)\n"
                      "four = m:createJoint('slider', {body = c}, {body = d})"));
    EXPECT_EQ(first + 1, std::stod(eval("two")));
    EXPECT_EQ(first + 2, std::stod(eval("three")));
    // The id of the destroyed joint is not handed out again: the count goes on to first + 3.
    EXPECT_EQ(first + 3, std::stod(eval("four")));
    // Not in this world: no joint.
    EXPECT_EQ("0", eval("m:createJoint('point', {body = a}, {body = c})"));
    ASSERT_EQ("", run("m:unphysicalize(d)"));
    frame(1.0 / 60.0);
    // Both remaining joints were attached to d and went with it. The joint object raises, while
    // the manager function answers nil.
    EXPECT_EQ("error: test:1: Invalid hinge", eval("Physics.Joint.Hinge(three).angle"));
    EXPECT_EQ("nil", eval("m:getSliderPosition(four)"));
    host.current = &scene;
    ASSERT_EQ("", run("m:unphysicalize(second)"));
}

TEST_F(Simulation, AVehicleDrivesAlongItsForwardAxisAndSteers) {
    FakeObject* car = addObject("car", Vector3{0, 1, 0});
    addObject("ground");
    std::string wheels;
    const char* names[] = {"fl", "fr", "rl", "rr"};
    // Offsets along x and z from the car's centre, in the order of the names: front wheels at z =
    // 1.5, rear ones at -1.5.
    const double corners[][2] = {{1, 1.5}, {-1, 1.5}, {1, -1.5}, {-1, -1.5}};
    for (int i = 0; i < 4; ++i) {
        addObject(names[i]);
        wheels += std::string("{object = ") + names[i] + ", point = {" + std::to_string(corners[i][0]) +
                  ", 0, " + std::to_string(corners[i][1]) + "}, direction = {0, -1, 0}, axle = {-1, 0, 0}, " +
                  "length = 0.6, radius = 0.4, front = " + (i < 2 ? "true" : "false") + "},";
    }
    ASSERT_EQ("", run("m = Physics.manager; m:physicalize(scene)\n"
                      "m:physicalize(ground, {body = {mass = 0}, shape = {type = 'plane'}})\n"
                      "m:physicalize(car, {body = {mass = 800}, shape = {type = 'box', size = {2, 0.5, 4}}})\n"
                      "id = m:createVehicle(car, {" + wheels + "})\n"
                      "v = Physics.Vehicle(id)"));
    EXPECT_EQ("4", eval("#v.wheels"));
    // The text shows the index counted from 0, so wheels[4] is wheel 3.
    EXPECT_EQ("Physics.Wheel(" + eval("id") + ", 3)", eval("v.wheels[4]"));
    // One second for the car to come to rest on its wheels before the motor starts.
    for (int n = 0; n < 60; ++n) frame(1.0 / 60.0);
    // One value per wheel in the order of creation, so only the two rear wheels drive.
    ASSERT_EQ("", run("v:setMotor(0, 0, 1500, 1500)"));
    for (int n = 0; n < 120; ++n) frame(1.0 / 60.0);
    EXPECT_GT(car->position[2], 1.0);
    EXPECT_NEAR(0.0, car->position[0], 0.1);
    // Wheel objects sit at the wheels.
    FakeObject* frontLeft = &*std::next(objects.begin(), 2);
    // The third entry of the list is fl, after car and ground. Its mount lies 1.5 ahead of the
    // car's centre.
    EXPECT_NEAR(car->position[2] + 1.5, frontLeft->position[2], 0.2);
    EXPECT_GT(frontLeft->poseWrites, 0);
    const double x = car->position[0];
    ASSERT_EQ("", run("v:setSteering(0.4, 0.4, 0, 0)"));
    // 0.4 has no exact binary form, so it is rounded before the texts are compared.
    EXPECT_EQ("0.4", eval("string.format('%.1f', v.wheels[1].steering)"));
    for (int n = 0; n < 120; ++n) frame(1.0 / 60.0);
    // Only the size of the sideways movement counts; the turning direction is left open.
    EXPECT_GT(std::fabs(car->position[0] - x), 0.5);
    ASSERT_EQ("", run("m:destroyVehicle(id)"));
    EXPECT_EQ("error: test:1: Invalid vehicle '" + eval("id") + "'", eval("v:getSteering()"));
}

TEST_F(Simulation, AKinematicBodyFollowsItsObjectAndUnphysicalizingTheSceneFreesEverything) {
    FakeObject* pusher = addObject("pusher", Vector3{0, 0, 0});
    ASSERT_EQ("", run("m = Physics.manager; m:physicalize(scene)\n"
                      "m:physicalize(pusher, {body = {kinematic = true}, shape = {type = 'box'}})"));
    EXPECT_EQ("true", eval("Physics.Actor(pusher).kinematic"));
    // Moves the object from outside, as a game would. The frame must carry the body along and
    // neither put the object back nor let gravity pull it down.
    pusher->position = Vector3{3, 0, 0};
    frame(1.0 / 60.0);
    EXPECT_NEAR(3.0, pusher->position[0], 1e-6);
    EXPECT_NEAR(0.0, pusher->position[1], 1e-6);
    EXPECT_TRUE(scene.hooked);
    // The scene's end acts on the scene that fired it.
    moxcPhysics::Physics::onSceneEnd(asScene(&scene));
    EXPECT_FALSE(scene.hooked);
    EXPECT_EQ("false", eval("m:isPhysicalized(scene)"));
    // Checked before TearDown, which shows that the end of the scene released the watches and not
    // the closing of the module.
    EXPECT_TRUE(host.watched.empty());
}

TEST_F(Simulation, AnObjectDestroyedWithABodyLeavesTheWorld) {
    FakeObject* a = addObject("a");
    addObject("b");
    ASSERT_EQ("", run(std::string("m = Physics.manager; m:physicalize(scene); m:physicalize(a, ") + kBox +
                      "); m:physicalize(b, " + kBox + "); id = m:createJoint('point', {body = a}, {body = b})"));
    // Only the notification is sent. The fake itself stays in the list, so the pointer remains
    // valid for the checks below.
    moxcPhysics::Physics::onObjectDestroyed(asObject(a));
    // count does not insert a missing key, so the lookup leaves the map as it was.
    EXPECT_EQ(0u, host.watched.count(a));
    // Steps the world after the removal, with b still in it and a joint that had been made to a.
    frame(1.0 / 60.0);
    EXPECT_EQ("false", eval("m:isPhysicalized(b) and m:isPhysicalized(a)"));
}

}  // namespace
}  // namespace moxcPhysicsTest
