// The class Animation used from Lua chunks on the "Slide" animation of an
// entity of the slider mesh (4 seconds): playing, pausing, ranges, loops,
// speed, duration, step and weight read back from the Ogre animation state,
// the scene's animation manager advancing it, misuse with its exact texts,
// the property dump, and values that outlive their animation.

#include <gtest/gtest.h>

#include <OgreAnimationState.h>

#include <string>
#include <vector>

#include "moxLuaTestWorld.h"
#include "src/Lua/zecLuaBindingAnimation.h"
#include "src/Lua/zecLuaBindingObject3D.h"
#include "src/Managers/moxAnimationManager.h"
#include "src/Objects/moxAnimation.h"
#include "src/Objects/moxEntity.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxTestObjects.h"
#include "src/Objects/moxTestSlider.h"
#include "zeLuaTestFormat.h"
#include "zeLuaTestRun.h"

namespace MOX {
namespace {

using ZE::test::failure;

using Case = test::LuaCase;

// Drives the Lua values through short chunks and compares the text each chunk returns with a
// literal. The fixture puts an entity and its animation into Lua globals, and the chunks share one
// Lua state, so what a chunk leaves behind is visible to the next; reset() brings the shared
// animation back to a known start. Time moves only when a chunk calls advance, which reaches the
// manager through this file-level pointer because a plain Lua C function has no access to the
// fixture. SetUp must therefore fill the pointer before a chunk runs, and TearDown clears it.
moxcAnimationManager* g_manager = nullptr;

// advance(seconds): one step of the scene's animation manager.
int advance(lua_State* L) {
    // A missing or non-numeric argument raises a Lua error here, before the manager is stepped.
    g_manager->advanceAnimationsBy(luaL_checknumber(L, 1));
    return 0;
}

// Globals: entity (an Object3D on the slider entity), script (an Object on a
// script object, which has no animation), a (its animation), reset().
class LuaAnimationTest : public test::LuaStateTest {
protected:
    // The base set-up comes first because L and m_world are used straight after it. A fatal
    // assertion here makes the test framework skip the test body, so the tests use scene, entity
    // and g_manager without checking them again.
    void SetUp() override {
        LuaStateTest::SetUp();
        ASSERT_TRUE(mesh.ok());
        ZE::test::defineLuaFormat(L, 5, 1e-5);
        scene = m_world.scene();
        g_manager = scene->getAnimationManager();
        ASSERT_NE(nullptr, g_manager);
        entity = test::createIn<moxcEntity>(scene, MOX_CLASS_ENTITY);
        ASSERT_NE(nullptr, entity);
        ASSERT_EQ(0, entity->setMesh(mesh.meshPath()));
        ZE::zecLuaBinder<zecLuaBindingObject3D>::push(L, new zecLuaBindingObject3D(entity), true);
        lua_setglobal(L, "entity");
        moxcObject* script = scene->createObject(MOX_CLASS_SCRIPT);
        ASSERT_NE(nullptr, script);
        ZE::zecLuaBinder<zecLuaBindingObject>::push(L, new zecLuaBindingObject(script), true);
        lua_setglobal(L, "script");
        lua_register(L, "advance", &advance);
        // A chunk that returns nothing yields "nil", so this comparison also proves that it raised
        // no error. The variable a stays one value for the whole test. reset() restores the length
        // of 4 as well, since some cases change it and the durations and steps expected elsewhere
        // are worked out from 4.
        ASSERT_EQ("nil", ZE::test::runChunk(L,
                                            "a = entity:getAnimation(0) "
                                            "function reset() a:stop() a:setLoop(true) a:setSpeed(1) "
                                            "a:setWeight(1) a:setLength(4) end"));
    }
    // The pointer is dropped before the base tears down, so it cannot carry over into the next
    // test.
    void TearDown() override {
        g_manager = nullptr;
        LuaStateTest::TearDown();
    }
    // The cast is unchecked: it relies on the animations of an entity being moxcAnimationEntity
    // objects. The entity must be alive and have its mesh set, otherwise there is no "Slide" to
    // look up.
    Ogre::AnimationState* state() const {
        return static_cast<moxcAnimationEntity*>(entity->getAnimationByName("Slide"))->getState();
    }
    // The binding held by a Lua global.
    zecLuaBindingAnimation* global(const char* name) {
        // Popping the stack does not free the value, because the global still refers to it. The
        // returned pointer is good only as long as that global keeps its value.
        lua_getglobal(L, name);
        auto* binding = ZE::getArgumentBinding<zecLuaBindingAnimation>(L, -1);
        lua_pop(L, 1);
        return binding;
    }

    // Lives as long as the fixture, so the same mesh path can be set a second time in the middle
    // of a test.
    test::SliderMesh mesh;
    moxcScene* scene = nullptr;
    // Set to null by the test that deletes the entity, so no stale pointer is left in the fixture.
    moxcEntity* entity = nullptr;
};

// The return codes separate a request that holds from one with nothing to act on. Pausing twice
// gives 0 both times, while pausing or resuming a stopped animation gives -1, and so does a second
// resume.
TEST_F(LuaAnimationTest, PlayPauseResumeAndStop) {
    // In the third case the advance of 1 falls in the pause and is lost, so only the later 0.5
    // counts. Stopping returns the position to 0, and a later advance no longer moves it.
    run({
        {"reset() return fmt(a:play(), a:isPlaying(), a:isPaused(), a:getTimePosition())", "0 true false 0"},
        // A second play changes nothing; play on a paused animation resumes it.
        {"reset() a:play() advance(1) return fmt(a:play(), a:getTimePosition())", "0 1"},
        {"reset() a:play() a:pause() advance(1) local r = a:play() advance(0.5) "
         "return fmt(r, a:isPaused(), a:getTimePosition())",
         "0 false 0.5"},
        {"reset() return fmt(a:pause(), a:resume())", "-1 -1"},
        {"reset() a:play() return fmt(a:pause(), a:pause(), a:isPaused(), a:resume(), a:resume())",
         "0 0 true 0 -1"},
        {"reset() a:play(1, 3) advance(0.5) return fmt(a:stop(), a:isPlaying(), a:isPaused(), a:getTimePosition())",
         "0 false false 0"},
        {"reset() a:play() advance(1) a:stop() advance(1) return fmt(a:getTimePosition())", "0"},
    });
}

// A range given to play bounds both looping and clamping. Looping over 1 to 3 has a period of 2,
// so advancing 2.2 from 1 reaches 3.2 and wraps to 1.2. Without looping, 1 + 1.5 + 1.5 = 4 is held
// at 3 and the animation counts as ended.
TEST_F(LuaAnimationTest, RangesLoopsAndEnds) {
    // Setting the position by hand obeys the same range: 3.5 wraps to 3.5 - 2 = 1.5 when looping
    // and is held at 3 otherwise. Numeric strings such as '2' are accepted as numbers.
    run({
        // A start past the length starts at the end (which a looping state reads as 0).
        {"reset() a:setLoop(false) return fmt(a:play(10), a:getTimePosition())", "0 4"},
        {"reset() return fmt(a:play(10), a:getTimePosition())", "0 0"},
        {"reset() return fmt(a:play('2'), a:getTimePosition())", "0 2"},
        // With a start only the animation runs on to its end.
        {"reset() a:setLoop(false) a:play(1) advance(1.5) return fmt(a:getTimePosition(), a:hasEnded())",
         "2.5 false"},
        {"reset() a:setLoop(false) a:play(1) advance(1.5) advance(2) return fmt(a:getTimePosition(), a:hasEnded())",
         "4 true"},
        {"reset() a:setLoop(false) a:play(1, 3) advance(1.5) advance(1.5) "
         "return fmt(a:getTimePosition(), a:hasEnded())",
         "3 true"},
        {"reset() a:play(1, 3) advance(2.2) return fmt(a:getTimePosition(), a:hasEnded(), a:getLoop())",
         "1.2 false true"},
        {"reset() a:play(1, 3) a:setTimePosition(3.5) return fmt(a:getTimePosition())", "1.5"},
        {"reset() a:setLoop(false) a:play(1, 3) a:setTimePosition(3.5) return fmt(a:getTimePosition())", "3"},
    });
}

// Speed, duration and step are views of the same few values. Duration is length divided by speed,
// so speed 2 gives 4 / 2 = 2, and setting a duration of 8 sets the speed to 4 / 8 = 0.5. Step is
// position divided by length: 0.5 means position 2, and position 1.25 reads as 0.3125.
TEST_F(LuaAnimationTest, SpeedDurationStepWeightAndLength) {
    run({
        {"reset() a:setSpeed(2) return fmt(a:getSpeed(), a:getDuration())", "2 2"},
        {"reset() a:setDuration(8) return fmt(a:getSpeed(), a:getDuration())", "0.5 8"},
        {"reset() a:setSpeed(2) a:play() advance(0.5) return fmt(a:getTimePosition())", "1"},
        {"reset() a:setStep(0.5) return fmt(a:getTimePosition(), a:getStep())", "2 0.5"},
        {"reset() a:setWeight('0.5') return fmt(a:getWeight())", "0.5"},
        {"reset() a:setLength(8) return fmt(a:getLength(), a:getDuration())", "8 8"},
        {"reset() a:setTimePosition(1.25) return fmt(a:getTimePosition(), a:getStep())", "1.25 0.3125"},
        {"return a:getName()", "Slide"},
    });
    // The Ogre state behind it.
    ASSERT_EQ("nil", ZE::test::runChunk(L, "reset() a:play(1, 3) a:setWeight(0.25) a:setLoop(false) a:setLength(6)"));
    // The chunk before this leaves the animation playing on purpose, so that the state can be read
    // while enabled. The same pointer is read again after the stop.
    Ogre::AnimationState* slide = state();
    EXPECT_TRUE(slide->getEnabled());
    // The start of the range, still in place after the later changes of weight, loop and length.
    EXPECT_FLOAT_EQ(1.0f, slide->getTimePosition());
    EXPECT_FLOAT_EQ(0.25f, slide->getWeight());
    EXPECT_FALSE(slide->getLoop());
    EXPECT_FLOAT_EQ(6.0f, slide->getLength());
    ASSERT_EQ("nil", ZE::test::runChunk(L, "a:stop()"));
    EXPECT_FALSE(slide->getEnabled());
    // Stopping also takes the animation off the manager's list, besides disabling its state.
    EXPECT_TRUE(g_manager->getAnimations().empty());
}

// An index outside the list gives a null Animation instead of an error, and a fractional index
// such as 0.4 selects entry 0. The script object has no animations, so index 0 is already outside
// its list.
TEST_F(LuaAnimationTest, ValuesFromObjectsAndTheConstructor) {
    // Speed set through b is read back through a although the two values are not the same Lua
    // object. For tostring only the first 11 characters, "Animation (", are compared.
    run({
        {"return entity:getAnimationCount()", "1"},
        {"return entity:getAnimation(0.4):getName()", "Slide"},
        {"return fmt(entity:getAnimation(1):isNull(), entity:getAnimation(-1):isNull(), a:isNull())",
         "true true false"},
        {"return Object(entity):getAnimation(0):getName()", "Slide"},
        {"return script:getAnimation(0):isNull()", "true"},
        {"return Animation():isNull()", "true"},
        {"return Animation(a):getName()", "Slide"},
        // Each value is a binding of its own on the same animation.
        {"reset() local b = entity:getAnimation(0) b:setSpeed(3) return fmt(rawequal(a, b), a:getSpeed())",
         "false 3"},
        {"return tostring(Animation()):sub(1, 11)", "Animation ("},
    });
}

// isNull is left out of the list because it answers on a null value instead of raising an error.
TEST_F(LuaAnimationTest, NullCallerComesFirst) {
    const char* methods[] = {"play",        "pause",           "stop",     "resume",  "setLoop",    "getLoop",
                             "setWeight",   "getWeight",       "setSpeed", "getSpeed", "setDuration", "getDuration",
                             "setStep",     "getStep",         "setTimePosition",     "getTimePosition",
                             "setLength",   "getLength",       "getName",  "isPaused", "isPlaying",  "hasEnded"};
    // Setters called without arguments also have a wrong argument count, yet the null caller text
    // must win. A new method that checks its arguments first would fail here.
    for (const char* method : methods) {
        const std::string expected = failure(std::string("Null caller in Animation:") + method);
        EXPECT_EQ(expected, ZE::test::runChunk(L, std::string("return Animation():") + method + "()"));
        // Before the arguments are looked at.
        EXPECT_EQ(expected, ZE::test::runChunk(L, std::string("return Animation():") + method + "({}, {}, {})"));
    }
}

// The argument count is judged before the types, and an explicit nil counts as an argument, which
// is why isNull(nil) is refused for its number. setLoop takes a real boolean only, while the
// numeric setters refuse text that is no number.
TEST_F(LuaAnimationTest, MisuseIsRefusedWithItsTextAndChangesNothing) {
    // The method name is appended to these prefixes. play does not use the type prefix: its text
    // names the position of the bad argument. Calls to getAnimation report Object, even through an
    // entity or Object3D value.
    const std::string count = "Invalid parameter number in Animation:";
    const std::string type = "Invalid parameter type in Animation:";
    run({
        {"return a:getSpeed(1)", failure(count + "getSpeed")},
        {"return a:isNull(1)", failure(count + "isNull")},
        {"return Animation():isNull(nil)", failure(count + "isNull")},
        {"return a:stop(0)", failure(count + "stop")},
        {"return a:setSpeed()", failure(count + "setSpeed")},
        {"return a:setStep(1, 2)", failure(count + "setStep")},
        {"return a:play(1, 2, 3)", failure(count + "play")},
        {"return a:setLoop(1)", failure(type + "setLoop")},
        {"return a:setLoop('true')", failure(type + "setLoop")},
        {"return a:setWeight('heavy')", failure(type + "setWeight")},
        {"return a:setDuration(nil)", failure(type + "setDuration")},
        {"return a:setTimePosition({})", failure(type + "setTimePosition")},
        {"return a:setLength(true)", failure(type + "setLength")},
        {"return a:play('x')", failure("parameter 1 invalid in Animation:play. Must be a number")},
        {"return a:play(1, false)", failure("parameter 2 invalid in Animation:play. Must be a number")},
        {"return Animation(a, a)", failure(count + "Animation (constructor)")},
        {"return Animation('a')", failure(type + "Animation (constructor)")},
        {"return Animation.new(nil)", failure(type + "Animation (constructor)")},
        // An Object3D value is not an Animation.
        {"return Animation(entity)", failure("Invalid binder type in Animation:Animation (constructor)")},
        {"return entity:getAnimation()", failure("Invalid parameter number in Object:getAnimation")},
        {"return entity:getAnimation('first')", failure("Invalid parameter type in Object:getAnimation")},
        {"return Object3D():getAnimation(0)", failure("Null caller in Object:getAnimation")},
        {"reset() a:setSpeed(1.5) pcall(a.setSpeed, a, 'x') pcall(a.play, a, 1, 'y') "
         "return fmt(a:getSpeed(), a:isPlaying())",
         "1.5 false"},
    });
}

// n holds a null Animation, used at the end for the listing that must fail.
TEST_F(LuaAnimationTest, DumpListsElevenPairs) {
    ASSERT_EQ("nil", ZE::test::runChunk(L, "reset() a:setLoop(false) a:setWeight(0.5) a:setSpeed(2) "
                                           "a:setTimePosition(1) n = Animation()"));
    std::vector<std::string> dump;
    // Stops the test before the pointer is followed if the global holds no Animation binding.
    ASSERT_NE(nullptr, global("a"));
    EXPECT_EQ(11, global("a")->dumpProperties(dump));
    // One heading and 11 name and value pairs make 23 strings. Numbers are written with six
    // decimals; the duration is 4 / 2 and the step 1 / 4.
    const std::vector<std::string> expected = {
        "[Animation]", "name",     "Slide",    "isPaused", "false",    "isPlaying", "false",    "hasEnded",
        "false",       "loop",     "false",    "weight",   "0.500000", "speed",     "2.000000", "duration",
        "2.000000",    "step",     "0.250000", "time position",        "1.000000",  "length",   "4.000000"};
    EXPECT_EQ(expected, dump);
    // A null value reports -1 and appends nothing, so the vector filled by the first call keeps
    // its 23 strings.
    EXPECT_EQ(-1, global("n")->dumpProperties(dump));
    EXPECT_EQ(expected.size(), dump.size());
}

// Animation values do not keep their animation alive. They turn null when the animation goes,
// whether a mesh reload or the deletion of the entity ends it, and using them then raises the null
// caller error.
TEST_F(LuaAnimationTest, ValuesOutlivingTheirAnimationAreNull) {
    // A collected value leaves the animation; a reloaded mesh makes new animations.
    ASSERT_EQ("nil", ZE::test::runChunk(L, "gone = entity:getAnimation(0) gone = nil collectgarbage() "
                                           "b = Animation(a)"));
    // Setting the same path again is enough to replace the animations: a and its copy b both
    // become null, while a fresh lookup succeeds.
    ASSERT_EQ(0, entity->setMesh(mesh.meshPath()));
    run({
        {"return fmt(a:isNull(), b:isNull(), entity:getAnimation(0):isNull())", "true true false"},
        {"return a:getName()", failure("Null caller in Animation:getName")},
        {"c = entity:getAnimation(0) return c:play()", "0"},
    });
    std::vector<std::string> dump;
    EXPECT_EQ(-1, global("a")->dumpProperties(dump));
    // c is still playing at this point, so the deletion also has to take a running animation off
    // the manager's list, as the empty list below confirms.
    ASSERT_EQ(0, scene->deleteObject(entity, true));
    entity = nullptr;
    run({
        {"return c:isNull()", "true"},
        {"return c:stop()", failure("Null caller in Animation:stop")},
    });
    EXPECT_TRUE(g_manager->getAnimations().empty());
    // Collecting values of animations that are gone touches nothing.
    EXPECT_EQ("nil", ZE::test::runChunk(L, "a, b, c = nil, nil, nil collectgarbage()"));
}

}  // namespace
}  // namespace MOX
