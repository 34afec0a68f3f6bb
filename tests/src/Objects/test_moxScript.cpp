// The script object: the protected turn, its states, parameters (object
// values that never outlive their object), clone, and callbacks that must not
// outlive a destroyed script in any scene.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/Managers/moxEventManager.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxScript.h"
#include "src/moxContext.h"
#include "support/moxTestWorld.h"
#include "support/zeLogCapture.h"
#include "tests/src/Objects/moxTestScript.h"

namespace {

using MOX::moxcObject;
using MOX::moxcScript;
using MOX::ScriptParameter;
using MOX::test::BodyScript;

// Fixture for the script tests. It pairs a test world with scripts whose turns can be recorded in
// a shared journal; make() and destroy() handle the scripts' lifetimes so that a test can end a
// script at a chosen moment, even from inside another script's body.
class ScriptTest : public ::testing::Test {
protected:
    // A script attached to the scene (as an object, not owned by it).
    BodyScript* make(const std::string& name, int priority = 0) {
        // The vector owns the script and the caller gets a plain pointer. That pointer stays good
        // when the vector grows, because only the unique_ptrs move, not the scripts they hold.
        scripts.push_back(std::make_unique<BodyScript>(world.context(), name, &journal));
        BodyScript* script = scripts.back().get();
        script->setPriority(priority);
        // Attaching puts the script in the scene's script list, while the unique_ptr above remains
        // the owner. A test can therefore delete the script without going through the scene.
        script->setOwner(static_cast<moxcObject*>(world.scene()));
        return script;
    }
    // Empties the slot instead of erasing it, so the vector keeps its size and the other slots
    // stay put. A pointer whose script is already gone matches no slot and the call does nothing,
    // which the event test relies on when its killer script runs twice.
    void destroy(BodyScript* script) {
        for (auto& held : scripts)
            if (held.get() == script) held.reset();
    }
    MOX::moxcEventManager* events() const { return world.scene()->getEventManager(); }

    MOX::test::SceneWorld world;
    // Scripts are given the address of this journal. Members are destroyed in reverse order, so
    // declaring it before the scripts keeps it alive until they are gone.
    std::vector<std::string> journal;
    std::vector<std::unique_ptr<BodyScript>> scripts;  // go before the world
};

// Walks a table of enabled flag against run state. Run state 1 takes precedence over an enabled
// script and gives 4 without a turn; run state 2 takes precedence over a disabled one, gives it a
// single turn and falls back to 0.
TEST_F(ScriptTest, TurnResultsByEnabledFlagAndRunState) {
    struct Case {
        bool enabled;
        int runState;
        int expected;
        // Whether the body is expected to run, compared with the turn counter as 1 or 0. The
        // result alone would not tell a skipped turn from a body that happened to return the same
        // number.
        bool runs;
        int runStateAfter;
    } cases[] = {
        {true, 0, 3, true, 0},   // the body's own result
        {false, 0, 2, false, 0}, // disabled
        {false, 2, 3, true, 0},  // run once even when disabled
        {true, 1, 4, false, 1},  // waiting: break requested without running
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "enabled " << c.enabled << " runState " << c.runState);
        // A new script for each case starts with a turn count of zero, so the count checked below
        // belongs to this case alone.
        BodyScript* script = make("s");
        script->body = [] { return 3; };
        script->setEnabled(c.enabled);
        script->setRunState(c.runState);
        EXPECT_EQ(c.expected, script->runNow());
        EXPECT_EQ(c.runs ? 1 : 0, script->turns);
        EXPECT_EQ(c.runStateAfter, script->getRunState());
        destroy(script);
    }
    BodyScript* once = make("once");
    once->setEnabled(false);
    once->setRunState(2);
    // This call uses up run state 2. The next one finds state 0 on a disabled script and answers 2
    // without a turn, which leaves the count at 1.
    once->runNow();
    EXPECT_EQ(2, once->runNow());  // back to the disabled answer
    EXPECT_EQ(1, once->turns);
}

// Runs one script from inside another to show that the record behaves like a stack: a nested turn
// puts its own script in and restores the outer one when it ends, and after the outermost turn
// both fields are null.
TEST_F(ScriptTest, CurrentScriptRecordHoldsTheRunningScriptAndItsObject) {
    MOX::moxsCurrentScript* record = world.context()->getCurrentScript();
    ASSERT_NE(nullptr, record);
    BodyScript* outer = make("outer");
    BodyScript* inner = make("inner");
    std::vector<std::pair<moxcScript*, moxcObject*>> seen;
    // The bodies capture locals of this test by reference, so they may run only while the test
    // function is active.
    inner->body = [&] {
        seen.emplace_back(record->script, record->owner);
        return 0;
    };
    outer->body = [&] {
        seen.emplace_back(record->script, record->owner);
        inner->runNow();
        // The entry that matters most: if the inner turn cleared the record instead of restoring
        // it, the outer script would read null for the rest of its own turn.
        seen.emplace_back(record->script, record->owner);
        return 0;
    };
    EXPECT_EQ(0, outer->runNow());
    // Held as a moxcObject pointer so that the pairs built below have the same type as those
    // stored in seen.
    moxcObject* scene = world.scene();
    ASSERT_EQ(3u, seen.size());
    EXPECT_EQ(std::make_pair(static_cast<moxcScript*>(outer), scene), seen[0]);
    EXPECT_EQ(std::make_pair(static_cast<moxcScript*>(inner), scene), seen[1]);
    EXPECT_EQ(std::make_pair(static_cast<moxcScript*>(outer), scene), seen[2]);
    EXPECT_EQ(nullptr, record->script);
    EXPECT_EQ(nullptr, record->owner);
}

TEST_F(ScriptTest, ScriptThatThrowsIsDisabledLoggedAndNotRunAgain) {
    ZE::test::LogCapture log;
    ASSERT_EQ(0, log.result);
    BodyScript* failing = make("failing_script");
    // The body has no return statement, so without the explicit return type the lambda would be
    // deduced as returning void.
    failing->body = []() -> int { throw std::runtime_error("boom"); };
    BodyScript* odd = make("odd_thrower");
    // Throws a plain int, which a handler for std::exception does not catch. The turn has to stop
    // this kind of exception as well.
    odd->body = []() -> int { throw 42; };

    for (BodyScript* script : {failing, odd}) {
        SCOPED_TRACE(script->getName());
        EXPECT_EQ(-1, script->runNow());
        EXPECT_FALSE(script->isEnabled());
        // The script's name must appear in exactly one error entry. The two names share no text,
        // so neither script's entry can be counted for the other.
        EXPECT_EQ(1u, log.listener.containing(ZE::ZE_LOG_ERROR, script->getName()).size());
        // The record must be cleared on the way out of an exception too, or later code would take
        // the failed script for the running one.
        EXPECT_EQ(nullptr, world.context()->getCurrentScript()->script);
    }
    // Triggered again, the timeline does not run it while it is disabled.
    ASSERT_EQ(0, failing->trigger(false));
    MOX::test::runSceneFrame(world.scene());
    // The single turn is the one that threw under runNow(); the frame added none, although
    // trigger() itself had returned 0.
    EXPECT_EQ(1, failing->turns);
}

// Steps through the states in order: pause and stop need a triggered script, resume needs a paused
// one. Each successful change is followed by a call that its new state allows or refuses, so
// reordering the lines changes the expected results.
TEST_F(ScriptTest, StateChangesInTheWrongStateFail) {
    BodyScript* script = make("s");
    EXPECT_EQ(-1, script->pause());   // not triggered
    EXPECT_EQ(-1, script->resume());  // not paused
    EXPECT_EQ(-1, script->stop());
    EXPECT_EQ(0, script->trigger(false));
    EXPECT_TRUE(script->isTriggered());
    EXPECT_EQ(0, script->pause());
    EXPECT_TRUE(script->isPaused());
    EXPECT_EQ(0, script->resume());
    EXPECT_EQ(-1, script->resume());
    EXPECT_EQ(0, script->stop());
    EXPECT_FALSE(script->isTriggered());
    EXPECT_EQ(-1, script->stop());
}

// Follows the same script through three situations without a scene: no object, an object outside
// every scene, and an object that has been deleted. Each gives -7 from trigger().
TEST_F(ScriptTest, TriggerNeedsAnObjectInAScene) {
    BodyScript loose(world.context(), "loose", &journal);
    EXPECT_EQ(-7, loose.trigger(true));
    EXPECT_FALSE(loose.isTriggered());

    // Attached to an object outside every scene, then that object goes.
    auto* holder = new moxcObject(world.context());
    loose.setOwner(holder);
    EXPECT_EQ(holder, loose.getAttachedObject());
    EXPECT_EQ(1, holder->getScriptCount());
    EXPECT_EQ(-7, loose.trigger(false));
    // Deleting the object must clear the script's pointer to it, otherwise the trigger() call
    // below would look for a scene through freed memory.
    delete holder;
    EXPECT_EQ(nullptr, loose.getAttachedObject());
    EXPECT_EQ(-7, loose.trigger(false));
}

// A script is in the list of one object at a time: attaching it to another takes it out of the
// first list, and destroying it takes it out of the second.
TEST_F(ScriptTest, AttachingElsewhereMovesTheScript) {
    BodyScript* script = make("s");
    moxcObject* scene = world.scene();
    EXPECT_EQ(1, scene->getScriptCount());
    moxcObject other(world.context());
    script->setOwner(&other);
    EXPECT_EQ(0, scene->getScriptCount());
    EXPECT_EQ(1, other.getScriptCount());
    destroy(script);  // leaves the object's list
    EXPECT_EQ(0, other.getScriptCount());
}

// Tries 6 kinds against 4 setters, 24 pairs in all. Four of them match and return 0; the other 20
// must return -8 and leave the parameter at its defaults. INT and OBJECT match none of these
// setters.
TEST_F(ScriptTest, ParameterSettersRefuseOtherKinds) {
    enum Setter { STRING, DOUBLE, VECTOR3, QUATERNION };
    const int kinds[] = {ScriptParameter::STRING, ScriptParameter::DOUBLE, ScriptParameter::INT,
                         ScriptParameter::OBJECT, ScriptParameter::VECTOR3, ScriptParameter::QUATERNION};
    for (int kind : kinds) {
        for (Setter setter : {STRING, DOUBLE, VECTOR3, QUATERNION}) {
            SCOPED_TRACE(::testing::Message() << "kind " << kind << " setter " << setter);
            // Built anew for each pair, so the default values checked below cannot be left over
            // from an earlier setter.
            ScriptParameter parameter(kind);
            int result = 0;
            switch (setter) {
                case STRING: result = parameter.setString("text"); break;
                case DOUBLE: result = parameter.setDouble(2.5); break;
                case VECTOR3: result = parameter.setVector3(1, 2, 3); break;
                case QUATERNION: result = parameter.setQuaternion(0, 0, 1, 0); break;
            }
            const bool matches = (setter == STRING && kind == ScriptParameter::STRING) ||
                                 (setter == DOUBLE && kind == ScriptParameter::DOUBLE) ||
                                 (setter == VECTOR3 && kind == ScriptParameter::VECTOR3) ||
                                 (setter == QUATERNION && kind == ScriptParameter::QUATERNION);
            EXPECT_EQ(matches ? 0 : -8, result);
            if (!matches) {  // nothing changed
                EXPECT_EQ("", parameter.getString());
                EXPECT_EQ(0.0, parameter.getDouble());
                EXPECT_EQ(0.0, parameter.getVector3()[2]);
                // The fourth component is 1 by default, not 0 as in the other values, so an
                // untouched quaternion parameter reads as the identity rotation.
                EXPECT_EQ(1.0, parameter.getQuaternion()[3]);
            }
        }
    }
}

TEST_F(ScriptTest, ParameterListsAndIndexes) {
    BodyScript* script = make("s");
    script->addInputParameter(ScriptParameter::DOUBLE);
    script->addInputParameter(ScriptParameter::STRING);
    script->addOutputParameter(ScriptParameter::INT);
    EXPECT_EQ(2, script->getInputParameterCount());
    EXPECT_EQ(1, script->getOutputParameterCount());
    EXPECT_EQ(0, script->getLocalParameterCount());
    EXPECT_EQ(ScriptParameter::STRING, script->getInputParameter(1)->getKind());
    // Two parameters have indexes 0 and 1, so 2 is the first index past the end.
    EXPECT_EQ(nullptr, script->getInputParameter(2));
    // Converts to the largest unsigned value. A bounds check that added one to the index would
    // wrap to 0 and let it through.
    EXPECT_EQ(nullptr, script->getInputParameter(static_cast<unsigned int>(-1)));
    EXPECT_EQ(nullptr, script->getLocalParameter(0));
    script->clearInputParameters();
    EXPECT_EQ(0, script->getInputParameterCount());
    EXPECT_EQ(nullptr, script->getInputParameter(0));
}

TEST_F(ScriptTest, CloneCopiesInputAndLocalParametersButNotOutputOnes) {
    BodyScript* script = make("s");
    script->addInputParameter(ScriptParameter::STRING)->setString("hello");
    script->addInputParameter(ScriptParameter::VECTOR3)->setVector3(1, 2, 3);
    script->addInputParameter(ScriptParameter::INT)->setInt(7);
    script->addLocalParameter(ScriptParameter::QUATERNION)->setQuaternion(0.5, 0.5, 0.5, 0.5);
    // Given a value on purpose: the clone must leave out even an output parameter that has been
    // set, which the count of 0 below confirms.
    script->addOutputParameter(ScriptParameter::DOUBLE)->setDouble(9);

    moxcObject* made = script->clone();
    auto* copy = dynamic_cast<moxcScript*>(made);
    ASSERT_NE(nullptr, copy);
    EXPECT_NE(static_cast<moxcObject*>(script), made);
    EXPECT_EQ(MOX::MOX_CLASS_SCRIPT, copy->getClassID());
    ASSERT_EQ(3, copy->getInputParameterCount());
    EXPECT_EQ("hello", copy->getInputParameter(0)->getString());
    EXPECT_EQ(3.0, copy->getInputParameter(1)->getVector3()[2]);
    EXPECT_EQ(7, copy->getInputParameter(2)->getInt());
    ASSERT_EQ(1, copy->getLocalParameterCount());
    EXPECT_EQ(0.5, copy->getLocalParameter(0)->getQuaternion()[0]);
    EXPECT_EQ(0, copy->getOutputParameterCount());
    // The copy lives in the script's scene, or nowhere when the script has none.
    if (copy->getOwner())
        world.scene()->deleteObject(copy, true);
    else
        delete copy;
}

// One play event must both trigger and pause the script. Pausing fails on a script that is not
// triggered, so the trigger has to come first, and a paused script still counts as triggered.
TEST_F(ScriptTest, PlayTriggersAndPausesScriptsOfTheSceneThatAskForIt) {
    moxcObject* made = world.scene()->createObject(MOX::MOX_CLASS_SCRIPT);
    auto* script = dynamic_cast<moxcScript*>(made);
    ASSERT_NE(nullptr, script);
    script->setOwner(static_cast<moxcObject*>(world.scene()));
    script->setTriggerOnPlay(true);
    script->setPauseOnPlay(true);
    events()->fireEvent(MOX::MOX_SCENE_PLAY);
    EXPECT_TRUE(script->isTriggered());
    EXPECT_TRUE(script->isPaused());
    world.scene()->deleteObject(script, true);
    events()->fireEvent(MOX::MOX_SCENE_PLAY);  // nothing left to call
}

// Event lists hold copies of callbacks, never the scripts: a destroyed script
// must leave them, also while the list is being walked.
TEST_F(ScriptTest, DestroyedScriptsAreNeverCalledByEvents) {
    const int hit = events()->registerEvent("HIT");
    // The higher priority puts the killer ahead of the scripts with priority 0, so the victim is
    // still waiting for its turn when the killer destroys it.
    BodyScript* killer = make("killer", 10);
    BodyScript* victim = make("victim", 0);
    BodyScript* watcher = make("watcher", 0);
    BodyScript* listener = make("listener", 0);
    killer->body = [&] {
        destroy(victim);
        return 0;
    };
    ASSERT_EQ(0, events()->monitorEvent(hit, killer));
    ASSERT_EQ(0, events()->monitorEvent(hit, victim));
    ASSERT_EQ(0, events()->monitorEvent(hit, watcher));
    ASSERT_EQ(0, events()->listenEvent(hit, listener));
    // The listener is now in a listen list of the scene and a monitor list of the context. Its
    // destruction has to clear both before either event fires.
    ASSERT_EQ(0, world.context()->getEventManager()->monitorEvent(MOX::MOX_CONTEXT_PLAY, listener));
    destroy(listener);

    events()->fireEvent(hit);
    // The victim was in the list when the walk began yet leaves no entry, and the watcher behind
    // it is still reached. Removal during the walk must neither call the dead script nor skip the
    // next one.
    EXPECT_EQ((std::vector<std::string>{"killer", "watcher"}), journal);
    journal.clear();
    world.context()->getEventManager()->fireEvent(MOX::MOX_CONTEXT_PLAY);
    events()->fireEvent(hit);
    EXPECT_EQ((std::vector<std::string>{"killer", "watcher"}), journal);
}

// An object whose listener map can be counted: a parameter's watch must go
// when no parameter holds the object any more.
class WatchedObject : public moxcObject {
public:
    using moxcObject::moxcObject;
    // Makes the size of the inherited listener map readable, which lets a test see a watch that
    // was left behind or dropped too early.
    std::size_t listenerCount() const { return m_listeners.size(); }
};

TEST_F(ScriptTest, ObjectParametersHoldObjectsAndForgetDestroyedOnes) {
    BodyScript* script = make("holder");
    BodyScript* other = make("other");
    auto target = std::make_unique<WatchedObject>(world.context());
    ScriptParameter* input = script->addInputParameter(ScriptParameter::OBJECT);
    ScriptParameter* local = script->addLocalParameter(ScriptParameter::OBJECT);
    ScriptParameter* elsewhere = other->addOutputParameter(ScriptParameter::OBJECT);
    // Refused with -8 because of its kind. It also adds to the list that input came from, and
    // input is used again below, so growing the list must not move existing parameters.
    EXPECT_EQ(-8, script->addInputParameter(ScriptParameter::INT)->setObject(target.get()));
    EXPECT_EQ(nullptr, input->getObject());

    ASSERT_EQ(0, input->setObject(target.get()));
    ASSERT_EQ(0, local->setObject(target.get()));
    ASSERT_EQ(0, elsewhere->setObject(target.get()));
    EXPECT_EQ(target.get(), local->getObject());
    // Three parameters hold the target, but two of them belong to the same script, so the map has
    // 2 entries and not 3.
    EXPECT_EQ(2u, target->listenerCount()) << "one watch per script, however many parameters hold the object";

    target.reset();
    EXPECT_EQ(nullptr, input->getObject());
    EXPECT_EQ(nullptr, local->getObject());
    EXPECT_EQ(nullptr, elsewhere->getObject());
}

// Counts the watches while parameters let go one after another: with two holders, clearing the
// first leaves 1 and clearing the second leaves 0.
TEST_F(ScriptTest, ObjectWatchGoesWithTheLastParameterOrTheScript) {
    BodyScript* script = make("holder");
    WatchedObject target(world.context());
    ScriptParameter* first = script->addInputParameter(ScriptParameter::OBJECT);
    ScriptParameter* second = script->addOutputParameter(ScriptParameter::OBJECT);
    first->setObject(&target);
    second->setObject(&target);
    first->setObject(nullptr);
    EXPECT_EQ(1u, target.listenerCount()) << "still held by the output parameter";
    script->clearOutputParameters();
    EXPECT_EQ(0u, target.listenerCount());

    // Moving the script to another owner keeps the watch of a parameter on the old owner.
    auto owner = std::make_unique<WatchedObject>(world.context());
    script->setOwner(owner.get());
    script->addLocalParameter(ScriptParameter::OBJECT)->setObject(owner.get());
    script->setOwner(&target);
    // The script has moved away, but its local parameter still refers to the old owner. Without
    // this remaining watch, destroying the owner would leave a dangling pointer in that parameter.
    EXPECT_EQ(1u, owner->listenerCount());
    owner.reset();
    EXPECT_EQ(nullptr, script->getLocalParameter(0)->getObject());

    // A deleted script leaves no watch behind.
    script->addInputParameter(ScriptParameter::OBJECT)->setObject(&target);
    // The target is at this moment both the script's attached object and the value of its input
    // parameter. Destroying the script has to undo both ties.
    destroy(script);
    EXPECT_EQ(0u, target.listenerCount());

    // Outside every script a parameter cannot be watched: it holds no object.
    ScriptParameter loose(ScriptParameter::OBJECT);
    // The kind is right here, so the result is -1 and not the -8 of a wrong kind: what is lacking
    // is a script to be told when the object goes.
    EXPECT_EQ(-1, loose.setObject(&target));
    EXPECT_EQ(nullptr, loose.getObject());
}

// The clone needs a watch of its own. If only the pointer were copied, destroying the target would
// clear the original's parameter and leave the clone's dangling.
TEST_F(ScriptTest, CloneCopiesObjectParametersWithTheirWatch) {
    moxcObject* made = world.scene()->createObject(MOX::MOX_CLASS_SCRIPT);
    auto* script = dynamic_cast<moxcScript*>(made);
    ASSERT_NE(nullptr, script);
    auto target = std::make_unique<WatchedObject>(world.context());
    script->addInputParameter(ScriptParameter::OBJECT)->setObject(target.get());
    auto* copy = dynamic_cast<moxcScript*>(script->clone());
    ASSERT_NE(nullptr, copy);
    ASSERT_EQ(1, copy->getInputParameterCount());
    EXPECT_EQ(target.get(), copy->getInputParameter(0)->getObject());
    target.reset();
    EXPECT_EQ(nullptr, copy->getInputParameter(0)->getObject());
    EXPECT_EQ(nullptr, script->getInputParameter(0)->getObject());
    world.scene()->deleteObject(copy, true);
    world.scene()->deleteObject(script, true);
}

// A script may listen to the events of a scene that is neither its own nor
// its object's; deleting it must take it out of that scene's lists too.
TEST_F(ScriptTest, DestroyedScriptLeavesTheEventsOfEveryScene) {
    MOX::moxcScene* first = world.scene();
    world.context()->createScene();
    MOX::moxcScene* second = world.context()->getScene(1);
    ASSERT_NE(nullptr, second);
    ASSERT_NE(first, second);
    MOX::moxcEventManager* secondEvents = second->getEventManager();
    const int hit = secondEvents->registerEvent("HIT");

    scripts.push_back(std::make_unique<BodyScript>(world.context(), "far", &journal));
    BodyScript* far = scripts.back().get();
    // Attached to the first scene while it monitors an event of the second, so following the
    // script's own object would not lead to the list it must leave.
    far->setOwner(static_cast<moxcObject*>(first));
    ASSERT_EQ(0, secondEvents->monitorEvent(hit, far));
    secondEvents->fireEvent(hit);
    EXPECT_EQ((std::vector<std::string>{"far"}), journal);

    journal.clear();
    destroy(far);
    secondEvents->fireEvent(hit);
    // An entry here would mean that the second scene still held a callback to the destroyed
    // script.
    EXPECT_TRUE(journal.empty());

    // A script of the second scene listening to the first is destroyed after
    // the first scene at shut-down: it walks the scene list then.
    auto* late = dynamic_cast<moxcScript*>(second->createObject(MOX::MOX_CLASS_SCRIPT));
    ASSERT_NE(nullptr, late);
    late->setOwner(static_cast<moxcObject*>(second));
    // The script is left alive on purpose. No check follows, as what is exercised is the shut-down
    // itself, when the script leaves the event lists after the first scene has gone.
    ASSERT_EQ(0, first->getEventManager()->monitorEvent(first->getEventManager()->registerEvent("NEAR"), late));
    world.context()->makeCurrentScene(first);
}

}  // namespace
