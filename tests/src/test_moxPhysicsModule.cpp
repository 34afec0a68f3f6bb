// Physics in the player: the module started on the Lua manager's state, a
// scene and its 3D objects physicalized from a script, stepped on the scene's
// PREPROCESS, bodies leaving with destroyed objects, the world with the
// scene's end.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "src/Lua/moxLuaTestWorld.h"
#include "src/Lua/zecLuaBindingObject3D.h"
#include "src/Managers/moxEventManager.h"
#include "src/Managers/moxTimeManager.h"
#include "src/Objects/moxObject3D.h"
#include "src/Objects/moxScene.h"
#include "src/Physics/moxPhysics.h"
#include "src/moxPhysicsModule.h"

namespace MOX {
namespace {

// Each test gets a started physics module and the scene as the Lua global "scene". TearDown
// expects the user count back at 0, so a test that stops the module itself must start it again.
class PhysicsModuleTest : public test::LuaStateTest {
protected:
    void SetUp() override {
        // The base goes first, because it sets up the world and the Lua state that the lines below
        // use.
        test::LuaStateTest::SetUp();
        scene = m_world.scene();
        ASSERT_NE(nullptr, scene);
        ASSERT_EQ(0, startPhysicsModule());
        ZE::zecLuaBinder<zecLuaBindingObject3D>::push(L, new zecLuaBindingObject3D(scene), true);
        // Takes the pushed value off the stack again, leaving the stack as it was.
        lua_setglobal(L, "scene");
    }
    void TearDown() override {
        // Comes before the base's TearDown, while the Lua state and the scene that the module
        // works on still exist.
        stopPhysicsModule();
        EXPECT_EQ(0, physicsModuleUsers());
        EXPECT_EQ(nullptr, moxcPhysics::Physics::instance());
        test::LuaStateTest::TearDown();
    }
    // The name serves twice, as the object's own name and as the Lua global through which scripts
    // reach it.
    moxcObject3D* make(const char* name, double y) {
        auto* object = dynamic_cast<moxcObject3D*>(scene->createObject(MOX_CLASS_OBJECT3D));
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot
        // be used in a function that returns a pointer.
        EXPECT_NE(nullptr, object);
        object->setName(name);
        object->setPosition(nullptr, 0, y, 0);
        ZE::zecLuaBinder<zecLuaBindingObject3D>::push(L, new zecLuaBindingObject3D(object), true);
        lua_setglobal(L, name);
        return object;
    }
    // One frame of the scene: its clock, then its PREPROCESS.
    void frame() {
        // Lets real time pass, so that the update that follows gives the physics step a time span
        // above zero.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        scene->getTimeManager()->update();
        scene->getEventManager()->fireEvent(MOX_SCENE_PREPROCESS);
    }

    moxcScene* scene = nullptr;
};

TEST_F(PhysicsModuleTest, AScriptPhysicalizesTheSceneAndItsObjectsFallOnItsFrames) {
    moxcObject3D* box = make("box", 10);
    make("ground", 0);
    // The cases share one Lua state and depend on their order: the first sets the global m and the
    // second sets actor, which is read again after the box is gone. The last one physicalizes the
    // box anew, and the frames below run on that.
    test::runCases(L, {
        {"m = Physics.manager m:physicalize(scene) "
         "m:physicalize(box, {body = {mass = 1}, shape = {type = 'box'}}) "
         "m:physicalize(ground, {body = {mass = 0}, shape = {type = 'plane'}}) "
         "return m:isPhysicalized(scene) and m:isPhysicalized(box)",
         "true"},
        {"actor = Physics.Actor(box) return tostring(actor)", "Physics.Actor(box)"},
        {"return m:isPhysicalized(Vector3())", "false"},
        {"m:physicalize(Vector3())", "error: [string \"case\"]:1: Invalid target"},
        {"Physics.Actor(Vector3())", "error: [string \"case\"]:1: Invalid Object3D"},
        {"m:physicalize(box, {body = {}, shape = {type = 'box', size = Vector3(1, 2, 3)}})", "nil"},
    });
    for (int n = 0; n < 5; ++n) frame();
    // Asks only for some drop, since how far the box falls in five frames depends on how long the
    // sleeps really took.
    EXPECT_LT(box->getPosition(nullptr).y, 10.0f);
    EXPECT_EQ("true", ZE::test::runChunk(L, "local x, y, z = m:getActorLinearVelocity(box):get() return y < 0"));
    moxcPhysics::World* world = moxcPhysics::Physics::instance()->findWorld(scene);
    ASSERT_NE(nullptr, world);
    ASSERT_TRUE(world->hasBody(box));
    ASSERT_EQ(0, scene->deleteObject(box, false));
    // box now serves only as an address to look up; the test no longer reads through it.
    EXPECT_FALSE(world->hasBody(box));
    // The actor outlives its object without reading it.
    EXPECT_EQ("Physics.Actor(box)", ZE::test::runChunk(L, "return tostring(actor)"));
    // The name still works, but reading a property or calling a method needs the body and raises
    // an error that names the actor.
    EXPECT_EQ("error: [string \"case\"]:1: Invalid Actor 'box'", ZE::test::runChunk(L, "return actor.friction"));
    for (const char* method : {"applyLinearImpulse", "applyAngularImpulse", "applyLinearForce", "applyAngularForce"}) {
        EXPECT_EQ("error: [string \"case\"]:1: Invalid Actor 'box'",
                  ZE::test::runChunk(L, std::string("actor:") + method + "({0, 1, 0})"))
            << method;
    }
    // Steps the world once more with the box gone; the ground must still be in it.
    frame();
    EXPECT_EQ("true", ZE::test::runChunk(L, "return m:isPhysicalized(ground)"));
    scene->getEventManager()->fireEvent(MOX_SCENE_CLOSING);
    // Closing the scene removes its world only. The Physics instance stays until the module is
    // stopped.
    EXPECT_EQ(nullptr, moxcPhysics::Physics::instance()->findWorld(scene));
    EXPECT_EQ("false", ZE::test::runChunk(L, "return m:isPhysicalized(scene)"));
    // Nothing is checked afterwards: the point is that PREPROCESS can still fire when the scene
    // has no world.
    frame();
}

// A script over several frames: bodies of made objects, a compound, a terrain,
// a mesh, a hinge and a vehicle whose wheel object, also a body of the hinge,
// is deleted while the world runs.
TEST_F(PhysicsModuleTest, DeletingAnObjectThatAJointAndAVehicleUseLeavesAWorkingWorld) {
    // The new thread stays on L's stack until the lua_pop at the end, which keeps the garbage
    // collector from taking it while it runs.
    lua_State* co = lua_newthread(L);
    // Each yield lets the host run one frame. The first steps the joint, the second the joint and
    // the vehicle, the third both of them after b was deleted. Then reading the hinge's angle must
    // raise an error, while the vehicle still counts one wheel.
    const char* chunk =
        "local m, scene = Physics.manager, getCurrentScene()\n"
        "m:physicalize(scene)\n"
        "local a, b = scene:createObject(16), scene:createObject(16)\n"
        "m:physicalize(a, {body = {mass = 1}, shape = {type = 'compound', items = {"
        "{type = 'box', position = {0, 1, 0}}, {type = 'terrain', data = {{0, 1}, {1, 0}}}}}})\n"
        "m:physicalize(b, {body = {}, shape = {type = 'mesh', vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},"
        " indices = {{0, 1, 2}}}})\n"
        "local id = m:createJoint('hinge', {body = a}, {body = b}, {limit = {-1, 1}})\n"
        "local h = Physics.Joint.Hinge(id)\n"
        "h.motor.enabled = true\n"
        "coroutine.yield()\n"
        "local v = Physics.Vehicle(m:createVehicle(a, {{axle = {1, 0, 0}, direction = {0, -1, 0}, front = true,"
        " point = {0, 0, 0}, radius = 0.4, length = 0.5, object = b}}))\n"
        "v:setMotor(10)\n"
        "coroutine.yield()\n"
        "scene:deleteObject(b)\n"
        "coroutine.yield()\n"
        "assert(not pcall(function() return h.angle end))\n"
        "assert(#v.wheels == 1 and #m.collisions >= 0)\n"
        "return 'done'\n";
    ASSERT_EQ(0, luaL_loadstring(co, chunk));
    int status = LUA_YIELD;
    // Three yields take four resumes, the fourth returning 0. Ten turns are just an upper bound,
    // so that a script that keeps yielding fails the test instead of hanging it.
    for (int turn = 0; turn < 10 && status == LUA_YIELD; ++turn) {
        status = lua_resume(co, 0);
        frame();
    }
    // After an error the top of co's stack is the message; after a normal end it is the returned
    // "done".
    ASSERT_EQ(0, status) << lua_tostring(co, -1);
    EXPECT_STREQ("done", lua_tostring(co, -1));
    lua_pop(L, 1);
}

TEST_F(PhysicsModuleTest, AScriptRuntimeMadeAgainFindsTheModule) {
    EXPECT_EQ("userdata", ZE::test::runChunk(L, "return type(Physics)"));
    while (moxcLuaManager::instance() != nullptr) moxcLuaManager::release();
    ASSERT_EQ(0, moxcLuaManager::create());
    // The old state went with the released manager, so L has to be fetched again. The globals that
    // SetUp set, such as scene, are gone too.
    L = moxcLuaManager::instance()->state();
    // The module was not started again here, so a module in use puts Physics into a new state by
    // itself.
    EXPECT_EQ("hinge", ZE::test::runChunk(L, "return Physics.Joint.JT_HINGE"));
    stopPhysicsModule();
    while (moxcLuaManager::instance() != nullptr) moxcLuaManager::release();
    ASSERT_EQ(0, moxcLuaManager::create());
    L = moxcLuaManager::instance()->state();
    // Once the module is stopped, a new state gets no Physics.
    EXPECT_EQ("nil", ZE::test::runChunk(L, "return Physics"));
    // Gives TearDown a user to stop: the count goes 1, 0, 1 and ends at 0.
    ASSERT_EQ(0, startPhysicsModule());
}

}  // namespace
}  // namespace MOX
