// The class Object used from Lua chunks run in the manager's state: results,
// the misuse errors in their order, arguments of the wrong class or kind
// refused, and bindings that outlive their object.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "moxLuaTestWorld.h"
#include "src/Lua/zecLuaBindingObject.h"
#include "src/Objects/moxScene.h"
#include "src/Lua/zecLuaScriptPath.h"
#include "src/Objects/moxScript.h"
#include "src/moxCurrentScript.h"
#include "support/zeTestSupport.h"
#include "zeLuaTestRun.h"

namespace MOX {
namespace {

// A bound class that is not an Object.
class Probe : public ZE::zecLuaBindingNull {
public:
    static const ZE::zecLuaClass luaClass;
    static Probe* luaConstruct(lua_State*) { return new Probe; }
};
// The parent chain starts at zecLuaBindingNull and leaves out Object, which makes Probe() a
// properly bound userdata that Object's checks still have to refuse.
const ZE::zecLuaClass Probe::luaClass = {"Probe", &ZE::zecLuaBindingNull::luaClass};

class LuaObjectTest : public test::LuaStateTest {
protected:
    void SetUp() override {
        LuaStateTest::SetUp();
        // Registration has to come before the chunks run, because several cases call Probe() to
        // get a userdata of the wrong class.
        ZE::zecLuaBinder<Probe>::registerClass(L);
        moxcScene* scene = m_world.scene();
        ASSERT_NE(nullptr, scene);
        cube = make(MOX_CLASS_OBJECT3D, "cube");
        box = make(MOX_CLASS_MODULE, "box");
        turn = make(MOX_CLASS_SCRIPT, "turn");
    }
    // An object of the scene, also given to scripts as the global of its name.
    moxcObject* make(int classId, const char* name) {
        moxcObject* object = m_world.scene()->createObject(classId);
        EXPECT_NE(nullptr, object);
        // ASSERT_NE cannot be used in a function that returns a value, and EXPECT_NE carries on
        // after a failure, so this return keeps setName from being called on null.
        if (object == nullptr) return nullptr;
        object->setName(name);
        ZE::zecLuaBinder<zecLuaBindingObject>::push(L, new zecLuaBindingObject(object), true);
        // This takes the pushed binding off the stack. The global keeps this name even if the
        // object is renamed later, so turn:setName(12) leaves the script reachable as turn.
        lua_setglobal(L, name);
        return object;
    }

    // Plain pointers beside the Lua bindings. Nothing resets them when an object is deleted, so a
    // test that deletes one must null it itself.
    moxcObject* cube = nullptr;
    moxcObject* box = nullptr;
    moxcObject* turn = nullptr;
};

// "error: " and the message at the first line of a chunk.
std::string failure(const std::string& message) { return "error: [string \"case\"]:1: " + message; }

// The cases share one Lua state and the same three objects, so their order matters: getScriptCount
// gives 0 before attachScript(turn) and 1 after it, and turn is still named "12" when the loop
// ends.
TEST_F(LuaObjectTest, CallsGiveTheirResultsAndMisuseItsError) {
    struct Case {
        const char* chunk;
        std::string expected;
    };
    // A chunk that returns nothing yields "nil", as attachTo(box) shows. Object():getName(1)
    // breaks two rules at once, a null caller and a surplus argument, and so proves that the
    // caller is checked first.
    const std::vector<Case> cases = {
        {"return cube:getName()", "cube"},
        {"return cube:getClassID() .. ' ' .. box:getClassID()", "16 32"},
        {"turn:setName(12) return turn:getName()", "12"},
        {"return cube:isNull() == false and Object():isNull()", "true"},
        {"return Object(box):getClassID()", "32"},
        {"return getmetatable(Object(cube)) == Object", "true"},
        {"return cube:getScriptCount()", "0"},
        {"cube:attachScript(turn) return cube:getScriptCount()", "1"},
        {"return cube:getAnimationCount() .. ' ' .. cube:playAnimation('walk') .. ' ' .. cube:stopAnimation(3)",
         "0 0 0"},
        {"cube:attachTo(box)", "nil"},
        // Checks in order: caller, count, type, binder.
        {"return Object():getName()", failure("Null caller in Object:getName")},
        {"return Object():getName(1)", failure("Null caller in Object:getName")},
        {"return cube:getName(1)", failure("Invalid parameter number in Object:getName")},
        {"return cube:setName()", failure("Invalid parameter number in Object:setName")},
        {"return cube:setName({})", failure("Invalid parameter type in Object:setName")},
        {"return cube:playAnimation(nil)", failure("Invalid parameter type in Object:playAnimation")},
        {"return cube:attachScript(5)", failure("Invalid parameter type in Object:attachScript")},
        {"return Object(cube, box)", failure("Invalid parameter number in Object:Object (constructor)")},
        {"return Object(1)", failure("Invalid parameter type in Object:Object (constructor)")},
        {"return Object(newproxy())", failure("Invalid binder type in Object:Object (constructor)")},
        // Objects of another class, null bindings and objects of the wrong kind.
        {"return Object(Probe())", failure("Invalid binder type in Object:Object (constructor)")},
        {"return cube:attachScript(Probe())", failure("Invalid binder type in Object:attachScript")},
        {"return cube:attachScript(Object())", failure("Invalid binder type in Object:attachScript")},
        {"return cube:attachScript(box)", failure("Invalid binder type in Object:attachScript")},
        {"return cube:attachTo(turn)", failure("Invalid binder type in Object:attachTo")},
        {"return Object.getName(Probe())", failure("bad argument #1 to 'getName' (Object expected, got userdata)")},
    };
    // EXPECT_EQ lets the remaining cases run after a mismatch, and the streamed chunk tells which
    // one failed.
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, ZE::test::runChunk(L, c.chunk)) << c.chunk;
    }
    // Read on the engine side after the refused calls: the failed attachScript calls added no
    // second script, and attachTo(turn) did not replace box as the owner.
    EXPECT_EQ(1, cube->getScriptCount());
    EXPECT_EQ(turn, cube->getScript(0));
    EXPECT_EQ(box, cube->getOwner());
    EXPECT_EQ("12", turn->getName());
}

TEST_F(LuaObjectTest, BindingOfADestroyedObjectIsNull) {
    // copy is a second binding of the same engine object, so the test can show that deleting the
    // object empties every binding to it and not just the first.
    ASSERT_EQ("nil", ZE::test::runChunk(L, "copy = Object(cube)"));
    ASSERT_EQ(0, m_world.scene()->deleteObject(cube, false));
    // The object is gone, so the fixture's pointer must not be used again.
    cube = nullptr;
    EXPECT_EQ("true true", ZE::test::runChunk(L, "return tostring(cube:isNull()) .. ' ' .. tostring(copy:isNull())"));
    EXPECT_EQ(failure("Null caller in Object:getName"), ZE::test::runChunk(L, "return copy:getName()"));
    // As an argument, a binding whose object was destroyed is refused with the same error as a
    // fresh Object().
    EXPECT_EQ(failure("Invalid binder type in Object:attachTo"), ZE::test::runChunk(L, "box:attachTo(cube)"));
    // Collecting the bindings leaves the other objects where they are.
    ASSERT_EQ("nil", ZE::test::runChunk(L, "box = nil turn = nil copy = nil collectgarbage('collect')"));
    // The chunk cleared the Lua globals only. The C++ members box and turn keep their values and
    // can be compared with what the scene finds by name.
    EXPECT_EQ(box, m_world.scene()->findObject("box"));
    EXPECT_EQ(turn, m_world.scene()->findObject("turn"));
}

TEST_F(LuaObjectTest, RelativePathsAreTakenFromTheRunningScriptsFolder) {
    ZE::test::ScopedTempDir folder;
    const std::wstring root = ZE::utf8ToWide(folder.path());
    // The test writes the script field of this record directly to stand in for a script being run;
    // resolveScriptRelativePath takes the folder from there.
    moxsCurrentScript* running = getCurrentScriptRecord();
    ASSERT_NE(nullptr, running);
    struct Case {
        // An empty string is a third state: a script runs, but its resource is the bare
        // "turn.lua", which has no folder to start from.
        const wchar_t* scriptFile;  // of the running script; null: no script runs
        const wchar_t* path;
        std::wstring expected;
        int result;
    };
    // Example: "/scripts/turn.lua" gives the folder root/scripts, "../media/a.png" steps up to
    // root, and the result is root/media/a.png. An absolute path ignores the script and works with
    // none running. Backslashes come out as slashes and "/./" is dropped.
    const std::vector<Case> cases = {
        {L"/scripts/turn.lua", L"../media/a.png", root + L"/media/a.png", 0},
        {L"/scripts/turn.lua", L"..\\media\\a.png", root + L"/media/a.png", 0},
        {L"/scripts/turn.lua", L"b.png", root + L"/scripts/b.png", 0},
        {L"/scripts/turn.lua", L"/elsewhere/./c.png", L"/elsewhere/c.png", 0},
        {nullptr, L"/elsewhere/c.png", L"/elsewhere/c.png", 0},
        {nullptr, L"c.png", L"", -1},
        {L"", L"c.png", L"", -1},
    };
    for (const Case& c : cases) {
        turn->setResource(c.scriptFile != nullptr && *c.scriptFile != 0 ? root + c.scriptFile : L"turn.lua");
        running->script = c.scriptFile != nullptr ? dynamic_cast<moxcScript*>(turn) : nullptr;
        // A non-empty start value shows that a failed call clears the output: those cases expect
        // an empty string, not "old".
        std::wstring out = L"old";
        EXPECT_EQ(c.result, resolveScriptRelativePath(out, c.path)) << ZE::wideToUtf8(c.path);
        EXPECT_EQ(c.expected, out) << ZE::wideToUtf8(c.path);
    }
    // The Lua method gives the engine object the resolved path, or fails untouched.
    running->script = dynamic_cast<moxcScript*>(turn);
    // The last loop case left the resource as "turn.lua", so the full path has to be set again.
    turn->setResource(root + L"/scripts/turn.lua");
    EXPECT_EQ("0", ZE::test::runChunk(L, "return cube:setResource('../media/a.png')"));
    EXPECT_EQ(root + L"/media/a.png", cube->getResource());
    // With no running script "b.png" cannot be resolved: the method returns -1 and the resource
    // set before stays. The record also no longer points to turn when the test ends.
    running->script = nullptr;
    EXPECT_EQ("-1", ZE::test::runChunk(L, "return cube:setResource('b.png')"));
    EXPECT_EQ(root + L"/media/a.png", cube->getResource());
    // A wrong argument type raises an error even though no script runs, where an unresolved path
    // returns -1.
    EXPECT_EQ(failure("Invalid parameter type in Object:setResource"), ZE::test::runChunk(L, "cube:setResource({})"));
}

TEST_F(LuaObjectTest, PropertyListing) {
    cube->attachScript(dynamic_cast<moxcScript*>(turn));
    std::vector<std::string> listing;
    zecLuaBindingObject binding(cube);
    // The count covers name, resource, scripts, module and scene. The header, the node markers and
    // the entries inside the scripts node are not counted, so 5 goes with 14 strings.
    EXPECT_EQ(5, binding.dumpProperties(listing));
    // cube was not attached to a module, so the scene's name is expected under both "module" and
    // "scene".
    const std::string scene = m_world.scene()->getName();
    EXPECT_EQ((std::vector<std::string>{"[Object]", "name", "cube", "resource", "", "KELVRA_BEGIN_NODE", "scripts",
                                        "[0]", "turn", "KELVRA_END_NODE", "module", scene, "scene", scene}),
              listing);
    std::vector<std::string> nothing;
    // A null binding reports -1 and adds no header, which leaves the vector empty for the exact
    // comparison two checks further on.
    EXPECT_EQ(-1, zecLuaBindingObject().dumpProperties(nothing));
    EXPECT_TRUE(nothing.empty());
    EXPECT_EQ(0, ZE::zecLuaBindingNull().dumpProperties(nothing));
    EXPECT_EQ((std::vector<std::string>{"NullBind"}), nothing);
}

}  // namespace
}  // namespace MOX
