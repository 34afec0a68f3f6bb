/*
 * Implements the physics module's host interface over plain in-memory structs, so tests can drive
 * the module from Lua and inspect the outcome in C++. The fixture builds the Lua state and its
 * metatables first, then registers the host, opens the module and publishes the scene; teardown
 * destroys the module before closing the state. Scripts reach the fakes through userdata that hold
 * a pointer and are recognised by metatable. Poses go back the other way, when the module writes
 * them to a fake during a frame. Tests run chunks, advance time one frame at a time and read
 * results as text or straight from the fakes.
 */
#pragma once

// A host for the physics tests: plain objects with a pose and a scene, script
// values of them as userdata of two test classes, and a Lua state with the
// module "Physics" open on it.

#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstring>
#include <list>
#include <map>
#include <string>

#include "src/Physics/moxPhysics.h"
#include "src/Physics/moxPhysicsHost.h"

namespace moxcPhysicsTest {

using moxcPhysics::Quaternion;
using moxcPhysics::Vector3;

struct FakeScene;

// An aggregate that is filled by position, so the order of the fields must match the braces in
// addObject and in the tests.
struct FakeObject {
    std::string name;
    Vector3 position;
    Quaternion orientation;
    // Null means the object belongs to no scene; sceneOf then returns null to the module.
    FakeScene* scene = nullptr;
    // Counts the calls of setWorldPose, which lets a test tell a written pose from one that merely
    // kept its initial value.
    int poseWrites = 0;
};

struct FakeScene {
    // A scene is an object too: classify hands out this member as the object of a scene value.
    FakeObject self;
    double delta = 0.0;
    bool hooked = false;
};

// The module's type serves only as an opaque pointer here. It must be cast back with fromObject
// before its fields are read, since what lies behind it is a FakeObject.
inline moxcPhysics::moxcObject3D* asObject(FakeObject* object) {
    return reinterpret_cast<moxcPhysics::moxcObject3D*>(object);
}
inline FakeObject* fromObject(moxcPhysics::moxcObject3D* object) { return reinterpret_cast<FakeObject*>(object); }
inline moxcPhysics::moxcScene* asScene(FakeScene* scene) { return reinterpret_cast<moxcPhysics::moxcScene*>(scene); }
inline FakeScene* fromScene(moxcPhysics::moxcScene* scene) { return reinterpret_cast<FakeScene*>(scene); }

class TestHost : public moxcPhysics::Host {
public:
    // These names are registry keys. SetUp must create their metatables before a value is pushed,
    // or luaL_getmetatable yields nil and the userdata stays unrecognised.
    static constexpr const char* kObjectClass = "Test.Object3D";
    static constexpr const char* kSceneClass = "Test.Scene";
    static constexpr const char* kVectorClass = "Test.Vector3";
    static constexpr const char* kOtherClass = "Test.Other";

    // Tests repoint this to make the manager act on another scene's world.
    FakeScene* current = nullptr;
    // Watch counts per object. An entry goes away when its count reaches zero, so an empty map
    // means that watches and unwatches were balanced.
    std::map<FakeObject*, int> watched;
    lua_State* state = nullptr;

    moxcPhysics::moxcScene* currentScene() override { return asScene(current); }
    moxcPhysics::moxcScene* sceneOf(moxcPhysics::moxcObject3D* object) override {
        return asScene(fromObject(object)->scene);
    }
    std::string nameOf(moxcPhysics::moxcObject3D* object) override { return fromObject(object)->name; }
    void getWorldPose(moxcPhysics::moxcObject3D* object, Vector3& position, Quaternion& orientation) override {
        position = fromObject(object)->position;
        orientation = fromObject(object)->orientation;
    }
    void setWorldPose(moxcPhysics::moxcObject3D* object, const Vector3& position,
                      const Quaternion& orientation) override {
        FakeObject* fake = fromObject(object);
        fake->position = position;
        fake->orientation = orientation;
        ++fake->poseWrites;
    }
    double deltaTime(moxcPhysics::moxcScene* scene) override { return fromScene(scene)->delta; }
    void hookScene(moxcPhysics::moxcScene* scene) override { fromScene(scene)->hooked = true; }
    void unhookScene(moxcPhysics::moxcScene* scene) override { fromScene(scene)->hooked = false; }
    void watchObject(moxcPhysics::moxcObject3D* object) override { ++watched[fromObject(object)]; }
    void unwatchObject(moxcPhysics::moxcObject3D* object) override {
        // An unwatch without a watch creates an entry at 0 and drops it to -1, so it stays in the
        // map and the check in TearDown reports it.
        if (--watched[fromObject(object)] == 0) watched.erase(fromObject(object));
    }
    lua_State* mainState() override { return state; }
    ValueKind classify(lua_State* L, int index, moxcPhysics::moxcObject3D** object,
                       moxcPhysics::moxcScene** scene) override {
        // A scene fills both outputs, the scene itself and its own object; a plain object fills
        // only the object, and the other kinds fill neither.
        if (void* held = testUserdata(L, index, kSceneClass)) {
            *scene = asScene(*static_cast<FakeScene**>(held));
            *object = asObject(&(*static_cast<FakeScene**>(held))->self);
            return ValueKind::Scene;
        }
        if (void* held = testUserdata(L, index, kObjectClass)) {
            *object = asObject(*static_cast<FakeObject**>(held));
            return ValueKind::Object3D;
        }
        if (testUserdata(L, index, kOtherClass)) return ValueKind::OtherObject;
        return ValueKind::NotObject;
    }
    bool readVector3(lua_State* L, int index, Vector3& out) override {
        void* held = testUserdata(L, index, kVectorClass);
        if (!held) return false;
        out = *static_cast<Vector3*>(held);
        return true;
    }
    // No userdata stands for a quaternion here, so scripts give orientations as tables.
    bool readQuaternion(lua_State*, int, Quaternion&) override { return false; }
    void pushVector3(lua_State* L, const Vector3& value) override {
        // The vector is constructed inside the block that Lua owns, so the script's copy is
        // independent of the caller's value.
        new (lua_newuserdata(L, sizeof(Vector3))) Vector3(value);
        luaL_getmetatable(L, kVectorClass);
        lua_setmetatable(L, -2);
    }
    void pushObject3D(lua_State* L, moxcPhysics::moxcObject3D* object) override {
        pushObject(L, fromObject(object));
    }

    static void pushObject(lua_State* L, FakeObject* object) {
        *static_cast<FakeObject**>(lua_newuserdata(L, sizeof(FakeObject*))) = object;
        luaL_getmetatable(L, kObjectClass);
        lua_setmetatable(L, -2);
    }
    static void pushScene(lua_State* L, FakeScene* scene) {
        *static_cast<FakeScene**>(lua_newuserdata(L, sizeof(FakeScene*))) = scene;
        luaL_getmetatable(L, kSceneClass);
        lua_setmetatable(L, -2);
    }

private:
    static void* testUserdata(lua_State* L, int index, const char* name) {
        void* block = lua_touserdata(L, index);
        // lua_touserdata also accepts light userdata, hence the type check. lua_getmetatable
        // pushes nothing when it fails, so this early return leaves the stack balanced.
        if (!block || lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return nullptr;
        luaL_getmetatable(L, name);
        const bool same = lua_rawequal(L, -1, -2) != 0;
        lua_pop(L, 2);
        return same ? block : nullptr;
    }
};

// The module running on a fresh state with one scene (current) holding objects.
class PhysicsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        host.state = luaL_newstate();
        luaL_openlibs(host.state);
        for (const char* name : {TestHost::kObjectClass, TestHost::kSceneClass, TestHost::kVectorClass,
                                 TestHost::kOtherClass}) {
            luaL_newmetatable(host.state, name);
            lua_pop(host.state, 1);
        }
        // Vector values read back by scripts: v.x, v.y, v.z.
        luaL_getmetatable(host.state, TestHost::kVectorClass);
        lua_pushcfunction(host.state, [](lua_State* L) {
            const auto* v = static_cast<Vector3*>(lua_touserdata(L, 1));
            const char* key = lua_tostring(L, 2);
            // Accepts just the one-letter keys x, y and z: 'y' - 'x' gives index 1. Other keys
            // return no value, which a script sees as nil.
            if (!key || key[0] < 'x' || key[0] > 'z' || key[1]) return 0;
            lua_pushnumber(L, (*v)[size_t(key[0] - 'x')]);
            return 1;
        });
        lua_setfield(host.state, -2, "__index");
        lua_pop(host.state, 1);
        luaL_getmetatable(host.state, TestHost::kObjectClass);
        lua_pushcfunction(host.state, [](lua_State* L) {
            lua_pushstring(L, (*static_cast<FakeObject**>(lua_touserdata(L, 1)))->name.c_str());
            return 1;
        });
        lua_setfield(host.state, -2, "__tostring");
        lua_pop(host.state, 1);
        // create() receives no Lua state, so the host that can supply one through mainState has to
        // be registered first.
        moxcPhysics::setHost(&host);
        ASSERT_EQ(0, moxcPhysics::Physics::create());
        scene.self.name = "scene";
        scene.self.scene = &scene;
        host.current = &scene;
        TestHost::pushScene(host.state, &scene);
        lua_setglobal(host.state, "scene");
    }
    void TearDown() override {
        // The module closes while its state and host still exist. The watch check comes last
        // because both steps before it may still release objects.
        moxcPhysics::Physics::destroy();
        lua_close(host.state);
        EXPECT_TRUE(host.watched.empty());
        moxcPhysics::setHost(nullptr);
    }

    // A new object of the scene, as the script global `name`.
    FakeObject* addObject(const std::string& name, const Vector3& position = Vector3()) {
        // The list keeps its elements in place as it grows, so the pointers held by userdata and
        // by tests stay valid.
        objects.push_back(FakeObject{name, position, Quaternion(), &scene, 0});
        TestHost::pushObject(host.state, &objects.back());
        lua_setglobal(host.state, name.c_str());
        return &objects.back();
    }
    // Runs a chunk; its error text ("" when it ran).
    std::string run(const std::string& chunk) {
        // A failed load and a failed call both leave one message on the stack. The chunk name
        // "=test" is what makes messages start with "test:1:".
        if (luaL_loadbuffer(host.state, chunk.data(), chunk.size(), "=test") != 0 ||
            lua_pcall(host.state, 0, 0, 0) != 0) {
            std::string error = lua_tostring(host.state, -1);
            lua_pop(host.state, 1);
            return error;
        }
        return "";
    }
    // The value of an expression, as text.
    std::string eval(const std::string& expression) {
        // run drops the chunk's results, so the text travels through a global. tostring uses its
        // first argument alone, so an expression with several results needs table.concat or
        // select.
        const std::string error = run("__result = tostring(" + expression + ")");
        if (!error.empty()) return "error: " + error;
        lua_getglobal(host.state, "__result");
        std::string value = lua_tostring(host.state, -1);
        lua_pop(host.state, 1);
        return value;
    }
    // Steps the fixture's own scene, whatever host.current points to.
    void frame(double delta) {
        scene.delta = delta;
        moxcPhysics::Physics::onScenePreprocess(asScene(&scene));
    }

    TestHost host;
    FakeScene scene;
    std::list<FakeObject> objects;
};

}  // namespace moxcPhysicsTest
