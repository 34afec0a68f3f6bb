// The class Script used from Lua chunks: owner, flags and scheduling, typed
// parameters read and written by type, trigger, stop, pause and resume, the
// misuse errors, and the property listing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "moxLuaTestWorld.h"
#include "src/Lua/zecLuaBindingScript.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxScript.h"
#include "zeLuaTestRun.h"

namespace MOX {
namespace {

// A bound class that is not an Object.
class Stranger : public ZE::zecLuaBindingNull {
public:
    // Its parent is the null binding's class and not Object's, which is what makes the binder
    // checks refuse a Stranger.
    static const ZE::zecLuaClass luaClass;
    // Lets a chunk write Stranger() to get a full userdata: it passes as userdata but fails where
    // an Object or a Script is wanted, so "Invalid binder type" can be told from "Invalid
    // parameter type".
    static Stranger* luaConstruct(lua_State*) { return new Stranger; }
};
const ZE::zecLuaClass Stranger::luaClass = {"Stranger", &ZE::zecLuaBindingNull::luaClass};

// The fixture offers three globals. The script turn belongs to cube and has parameters of several
// types, bare has neither owner nor parameters, and cube is the object that owns. Each test starts
// from a fresh set, but the chunks within one test share it, so what one chunk changes the next
// one sees.
class LuaScriptBindingTest : public test::LuaStateTest {
protected:
    void SetUp() override {
        LuaStateTest::SetUp();
        // Must come before the first chunk that calls Stranger().
        ZE::zecLuaBinder<Stranger>::registerClass(L);
        moxcScene* scene = m_world.scene();
        cube = scene->createObject(MOX_CLASS_OBJECT3D);
        cube->setName("cube");
        // Bound as a plain Object although it is created as an OBJECT3D, so that a chunk finds the
        // metatable Object on it.
        ZE::zecLuaBinder<zecLuaBindingObject>::push(L, new zecLuaBindingObject(cube), true);
        lua_setglobal(L, "cube");
        turn = script("turn");
        bare = script("bare");
        // Done from C++, so cube:getScript(0) already gives turn before a chunk has set an owner.
        turn->setOwner(cube);
        // The order of these calls fixes the indexes that the chunks use: inputs 0 double, 1
        // string, 2 int, 3 vector, 4 object; output 0 quaternion; locals 0 int, 1 string. Adding
        // one in between shifts the later ones and also the positions read from the property
        // listing.
        turn->addInputParameter(ScriptParameter::DOUBLE)->setDouble(1.5);
        turn->addInputParameter(ScriptParameter::STRING)->setString("hi");
        turn->addInputParameter(ScriptParameter::INT)->setInt(4);
        turn->addInputParameter(ScriptParameter::VECTOR3)->setVector3(1, 2, 3);
        // Left without a value on purpose: it has to read back as a null Object and to be listed
        // as NULL.
        turn->addInputParameter(ScriptParameter::OBJECT);
        turn->addOutputParameter(ScriptParameter::QUATERNION);
        // The locals get no value either; the listing expects 0 for the int and an empty text for
        // the string.
        turn->addLocalParameter(ScriptParameter::INT);
        turn->addLocalParameter(ScriptParameter::STRING);
    }
    // A script of the scene, also given to scripts as the global of its name.
    moxcScript* script(const char* name) {
        // The cast gives null if the scene made something other than a script. EXPECT is used
        // because the ASSERT macros of GoogleTest work only in functions returning void.
        auto* made = dynamic_cast<moxcScript*>(m_world.scene()->createObject(MOX_CLASS_SCRIPT));
        EXPECT_NE(nullptr, made);
        made->setName(name);
        ZE::zecLuaBinder<zecLuaBindingScript>::push(L, new zecLuaBindingScript(made), true);
        lua_setglobal(L, name);
        return made;
    }

    moxcObject* cube = nullptr;
    moxcScript* turn = nullptr;
    moxcScript* bare = nullptr;
};

std::string failure(const std::string& message) { return "error: [string \"case\"]:1: " + message; }

// The cases run in order on the same turn, and some rely on earlier ones or leave values that are
// checked after the loop. Take care when moving or inserting a case that sets something.
TEST_F(LuaScriptBindingTest, CallsGiveTheirResultsAndMisuseItsError) {
    struct Case {
        const char* chunk;
        // A std::string, since failure() returns a temporary whose characters a plain pointer
        // would outlive.
        std::string expected;
    };
    // Some results are packed into one text. "512" from the three counts is 5 inputs, 1 output and
    // 2 locals joined, with the surplus argument 99 ignored. 5.5 is 1.5 + 4, the index '2' being
    // taken as a number, and 321 is 1 + 2 * 10 + 3 * 100. Values are converted to the parameter's
    // type: '3' is stored as a double, 5 as the string "5", and 2.9 in an int becomes 2.
    const std::vector<Case> cases = {
        {"return turn:getOwner():getName()", "cube"},
        {"return bare:getOwner():isNull()", "true"},
        {"return turn:getName() .. ' ' .. turn:getClassID()", "turn 512"},
        {"return Script(turn):getName() .. tostring(Script():isNull())", "turntrue"},
        {"return getmetatable(Script(turn)) == Script", "true"},
        {"return turn:getInputParameterCount(99) .. turn:getOutputParameterCount() .. turn:getLocalParameterCount()",
         "512"},
        {"return turn:getInputParameter(0) + turn:getInputParameter('2')", "5.5"},
        {"return turn:getInputParameter(1)", "hi"},
        {"local v = turn:getInputParameter(3) return v:getX() + v:getY() * 10 + v:getZ() * 100", "321"},
        {"turn:setInputParameter(0, 2.25) return turn:getInputParameter(0)", "2.25"},
        {"turn:setInputParameter(0, '3') return turn:getInputParameter(0)", "3"},
        {"turn:setInputParameter(1, 5) return type(turn:getInputParameter(1)) .. turn:getInputParameter(1)",
         "string5"},
        {"turn:setLocalParameter(0, '7') return turn:getLocalParameter(0)", "7"},
        {"turn:setLocalParameter(0, 2.9) return turn:getLocalParameter(0)", "2"},
        {"turn:setInputParameter(3, Vector3(4, 5, 6)) return turn:getInputParameter(3):getZ()", "6"},
        {"return turn:enable(false)", "0"},
        {"return turn:enable()", "0"},
        {"turn:setFrameRate(12.5) return turn:getFrameRate()", "12.5"},
        {"turn:setPriority(7.8) return turn:getPriority()", "7"},
        {"bare:trigger() bare:trigger(true) bare:pause() bare:resume() bare:stop()", "nil"},
        // The Object methods that hand out Scripts.
        {"return cube:getScript(0):getName() .. ' ' .. tostring(getmetatable(cube:getScript(0)) == Script)",
         "turn true"},
        {"return cube:getScript(1):isNull() and cube:getScript(-1):isNull() and turn:getScript(0):isNull()", "true"},
        {"return cube:getScript('first')", failure("Invalid parameter type in Object:getScript")},
        {"return cube:getScript()", failure("Invalid parameter number in Object:getScript")},
        {"return Script():getScript(0)", failure("Null caller in Object:getScript")},
        // Checks in order: caller, count, type, binder, value.
        {"return Script():getOwner()", failure("Null caller in Script:getOwner")},
        {"return Script():getInputParameterCount()", failure("Null caller in Script:getInputParameterCount")},
        {"return Script():getInputParameter()", failure("Null caller in Script:getInputParameter")},
        {"return Script():stop()", failure("Null caller in Script:stop")},
        {"return turn:getOwner(1)", failure("Invalid parameter number in Script:getOwner")},
        {"return turn:getFrameRate(1)", failure("Invalid parameter number in Script:getFrameRate")},
        {"return turn:setPriority()", failure("Invalid parameter number in Script:setPriority")},
        {"return turn:setFrameRate('fast')", failure("Invalid parameter type in Script:setFrameRate")},
        {"return turn:enable(true, 1)", failure("Invalid parameter number in Script:enable")},
        {"return turn:enable(0)", failure("Invalid parameter type in Script:enable")},
        {"return turn:trigger(1)", failure("Invalid parameter type in Script:trigger")},
        {"return turn:trigger(true, true)", failure("Invalid parameter number in Script:trigger")},
        {"return turn:setOwner()", failure("Invalid parameter number in Script:setOwner")},
        {"return turn:setOwner('cube')", failure("Invalid parameter type in Script:setOwner")},
        {"return turn:setOwner(Stranger())", failure("Invalid binder type in Script:setOwner")},
        {"return turn:setOwner(Object())", failure("Invalid binder type in Script:setOwner")},
        {"return turn:setOwner(turn)", failure("Invalid binder type in Script:setOwner")},
        {"return turn:getInputParameter()", failure("Invalid parameter number in Script::getParameter")},
        {"return turn:getInputParameter({})", failure("Invalid parameter type in ScriptParameter::getParameter")},
        {"return bare:getInputParameter(0)", failure("Invalid parameter value in Script:getParameter")},
        {"return turn:getInputParameter(-1)", failure("Invalid parameter value in Script:getParameter")},
        {"return turn:getInputParameter(5)", failure("Invalid parameter value in Script:getParameter")},
        {"return turn:getOutputParameter(0)", failure("Not implemented (Script::getParameter / quaternion)")},
        {"return turn:setInputParameter(0)", failure("Invalid parameter number in Script::setParameter")},
        {"return turn:setLocalParameter(2, 1)", failure("Invalid parameter value in Script:setParameter")},
        {"return turn:setInputParameter(0, 'x')", failure("Invalid parameter type in Script:setParameter")},
        {"return turn:setLocalParameter(1, {})", failure("Invalid parameter type in Script:setParameter")},
        {"return turn:setInputParameter(3, {1, 2, 3})", failure("Invalid parameter type in Script:setParameter")},
        {"return turn:setInputParameter(3, cube)", failure("Invalid binder type in Script:setParameter")},
        {"return turn:setOutputParameter(0, 1)", failure("Not implemented (Script::setParameter / quaternion)")},
        {"return Script(cube)", failure("Invalid binder type in Script:Script (constructor)")},
        {"return Script(Stranger())", failure("Invalid binder type in Script:Script (constructor)")},
        {"return Script(1)", failure("Invalid parameter type in Script:Script (constructor)")},
        {"return Script(turn, bare)", failure("Invalid parameter number in Script:Script (constructor)")},
        {"return Script.getOwner(cube)", failure("bad argument #1 to 'getOwner' (Script expected, got userdata)")},
    };
    // A mismatch does not end the loop; the chunk is printed to tell which case failed.
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, ZE::test::runChunk(L, c.chunk)) << c.chunk;
    }
    // From here the C++ side confirms what the chunks stored, and that the rejected calls changed
    // nothing: 'x' was refused for this parameter after '3' had been set.
    EXPECT_EQ(3, turn->getInputParameter(0)->getDouble());
    EXPECT_EQ("5", turn->getInputParameter(1)->getString());
    EXPECT_EQ(2, turn->getLocalParameter(0)->getInt());
    // The x of Vector3(4, 5, 6); the plain table and the cube offered later were refused.
    EXPECT_EQ(4.0, turn->getInputParameter(3)->getVector3()[0]);
    EXPECT_EQ(12.5, turn->getFrameRate());
    // 7.8 lost its fraction on the way to the integer priority.
    EXPECT_EQ(7, turn->getPriority());
    // enable(false) was followed by enable() without argument, which means true.
    EXPECT_TRUE(turn->isEnabled());
    // The refused owners, among them a null Object and turn itself, left cube in place.
    EXPECT_EQ(cube, turn->getAttachedObject());
    // Triggering, pausing and stopping a script without an owner changed nothing.
    EXPECT_FALSE(bare->isTriggered());
    EXPECT_FALSE(bare->isPaused());
}

// Each case is checked twice, through the chunk's result and through the pointer kept in the C++
// parameter. The pointer shows that a refused value leaves the former object there. The cases
// build on one another: the last three expect the cube stored by the case before them.
TEST_F(LuaScriptBindingTest, ObjectParametersTakeAnyScenarioObject) {
    const struct {
        const char* chunk;
        std::string expected;
        moxcObject* stored;
    } cases[] = {
        {"return turn:getInputParameter(4):isNull()", "true", nullptr},
        {"turn:setInputParameter(4, cube) return turn:getInputParameter(4):getName()", "cube", cube},
        {"return getmetatable(turn:getInputParameter(4)) == Object", "true", cube},
        // A Script is an Object too; a null Object empties the parameter.
        {"turn:setInputParameter(4, bare) return turn:getInputParameter(4):getName()", "bare", bare},
        {"turn:setInputParameter(4, Object()) return turn:getInputParameter(4):isNull()", "true", nullptr},
        {"turn:setInputParameter(4, cube) return turn:setInputParameter(4, 'cube')",
         failure("Invalid parameter type in Script:setParameter"), cube},
        {"return turn:setInputParameter(4, Vector3(1, 2, 3))", failure("Invalid binder type in Script:setParameter"),
         cube},
        {"return turn:setInputParameter(4, Stranger())", failure("Invalid binder type in Script:setParameter"), cube},
        {"return turn:setInputParameter(0, cube)", failure("Invalid parameter type in Script:setParameter"), cube},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, ZE::test::runChunk(L, c.chunk)) << c.chunk;
        EXPECT_EQ(c.stored, turn->getInputParameter(4)->getObject()) << c.chunk;
    }
    // The positions follow from the listing's layout: the title is 0, the owner, frame rate and
    // priority pairs fill 1 to 6, the node start and its title 7 and 8, and then come type and
    // value for each input. Input 4 thus has its type at 9 + 2 * 4 = 17 and its value at 18.
    std::vector<std::string> listing;
    zecLuaBindingScript(turn).dumpProperties(listing);
    EXPECT_EQ("cube", listing.at(18));
    EXPECT_EQ("object", listing.at(17));

    // The object goes: the parameter reads back as a null Object.
    moxcObject* ball = m_world.scene()->createObject(MOX_CLASS_OBJECT3D);
    ASSERT_NE(nullptr, ball);
    // Set from C++; after the deletion below no call touches turn, and still the parameter has to
    // answer null.
    turn->getInputParameter(4)->setObject(ball);
    m_world.scene()->deleteObject(ball, true);
    EXPECT_EQ(nullptr, turn->getInputParameter(4)->getObject());
    EXPECT_EQ("true", ZE::test::runChunk(L, "return turn:getInputParameter(4):isNull()"));
    // Emptied so that position 18 counts from the start of the new listing.
    listing.clear();
    zecLuaBindingScript(turn).dumpProperties(listing);
    EXPECT_EQ("NULL", listing.at(18));
}

TEST_F(LuaScriptBindingTest, OwnerFlagsAndTriggeringReachTheScript) {
    // The state expected after the chunk, not a change: a step that does nothing repeats the row
    // before it.
    struct Step {
        const char* chunk;
        bool enabled, triggered, paused;
        moxcObject* owner;
    };
    // The rows show how the flags depend on one another. A disabled script can still be triggered,
    // pause needs a triggered script, resume needs a paused one, and stop clears the trigger
    // without touching the owner.
    const std::vector<Step> steps = {
        {"bare:setOwner(cube)", true, false, false, cube},
        {"bare:enable(false)", false, false, false, cube},
        {"bare:resume()", false, false, false, cube},  // not paused: nothing
        {"bare:pause()", false, false, false, cube},   // not triggered: nothing
        {"bare:trigger()", false, true, false, cube},
        {"bare:pause()", false, true, true, cube},
        {"bare:resume()", false, true, false, cube},
        {"bare:enable(true) bare:stop()", true, false, false, cube},
        {"bare:setOwner(turn:getOwner()) bare:trigger(true)", true, true, false, cube},
    };
    // An error in a chunk ends the test, as the later steps start from the state it should have
    // left. The four flag checks go on after a mismatch, so one run reports them together.
    for (const Step& s : steps) {
        ASSERT_EQ("nil", ZE::test::runChunk(L, s.chunk)) << s.chunk;
        EXPECT_EQ(s.enabled, bare->isEnabled()) << s.chunk;
        EXPECT_EQ(s.triggered, bare->isTriggered()) << s.chunk;
        EXPECT_EQ(s.paused, bare->isPaused()) << s.chunk;
        EXPECT_EQ(s.owner, bare->getAttachedObject()) << s.chunk;
    }
    // bare was given to cube in the first and again in the last step, and it counts once.
    EXPECT_EQ(2, cube->getScriptCount());  // turn and bare
}

TEST_F(LuaScriptBindingTest, PropertyListing) {
    turn->setFrameRate(2.5);
    turn->setPriority(3);
    zecLuaBindingScript listed(turn);
    std::vector<std::string> listing;
    const int count = listed.dumpProperties(listing);
    std::vector<std::string> object;
    // The same script listed as a plain Object supplies the tail and its count, so this test does
    // not have to fix the contents of the Object part.
    const int objectCount = zecLuaBindingObject(turn).dumpProperties(object);
    // Numbers with a fraction carry six decimals. The quaternion, which chunks can neither read
    // nor write, is listed all the same, with the identity as its unset value.
    std::vector<std::string> expected = {"[Script]", "owner", "cube", "framerate", "2.500000", "priority", "3",
                                         "KELVRA_BEGIN_NODE", "input parameters", "double", "1.500000", "string",
                                         "hi", "int", "4", "vector", "1.000000 2.000000 3.000000", "object", "NULL",
                                         "KELVRA_END_NODE", "KELVRA_BEGIN_NODE", "output parameters", "quaternion",
                                         "0.000000 0.000000 0.000000 1.000000", "KELVRA_END_NODE",
                                         "KELVRA_BEGIN_NODE", "local parameters", "int", "0", "string", "",
                                         "KELVRA_END_NODE", "KELVRA_BEGIN_NODE"};
    expected.insert(expected.end(), object.begin(), object.end());
    expected.emplace_back("KELVRA_END_NODE");
    EXPECT_EQ(expected, listing);
    // 3 stands for owner, frame rate and priority, 8 for the 5 + 1 + 2 parameters; node marks and
    // titles are not counted.
    EXPECT_EQ(3 + 8 + objectCount, count);

    std::vector<std::string> plain;
    // Without an owner the count starts from 2. The vector object is passed again merely to obtain
    // the number; its contents no longer matter here.
    EXPECT_EQ(2 + zecLuaBindingObject(bare).dumpProperties(object), zecLuaBindingScript(bare).dumpProperties(plain));
    // The owner pair and the three parameter nodes are left out when there is nothing to list, so
    // the sixth entry already opens the Object part.
    EXPECT_EQ((std::vector<std::string>{"[Script]", "framerate", "0.000000", "priority", "0", "KELVRA_BEGIN_NODE"}),
              std::vector<std::string>(plain.begin(), plain.begin() + 6));
    std::vector<std::string> nothing;
    // A null binding reports -1, which differs from an empty listing, and adds no entry.
    EXPECT_EQ(-1, zecLuaBindingScript().dumpProperties(nothing));
    EXPECT_TRUE(nothing.empty());
}

}  // namespace
}  // namespace MOX
