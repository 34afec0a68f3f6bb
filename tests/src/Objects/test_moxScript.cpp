// The script object: the protected turn, its states, parameters, clone, and
// callbacks that must not outlive a destroyed script.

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

class ScriptTest : public ::testing::Test {
protected:
    // A script attached to the scene (as an object, not owned by it).
    BodyScript* make(const std::string& name, int priority = 0) {
        scripts.push_back(std::make_unique<BodyScript>(world.context(), name, &journal));
        BodyScript* script = scripts.back().get();
        script->setPriority(priority);
        script->setOwner(static_cast<moxcObject*>(world.scene()));
        return script;
    }
    void destroy(BodyScript* script) {
        for (auto& held : scripts)
            if (held.get() == script) held.reset();
    }
    MOX::moxcEventManager* events() const { return world.scene()->getEventManager(); }

    MOX::test::SceneWorld world;
    std::vector<std::string> journal;
    std::vector<std::unique_ptr<BodyScript>> scripts;  // go before the world
};

TEST_F(ScriptTest, TurnResultsByEnabledFlagAndRunState) {
    struct Case {
        bool enabled;
        int runState;
        int expected;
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
    once->runNow();
    EXPECT_EQ(2, once->runNow());  // back to the disabled answer
    EXPECT_EQ(1, once->turns);
}

TEST_F(ScriptTest, CurrentScriptRecordHoldsTheRunningScriptAndItsObject) {
    MOX::moxsCurrentScript* record = world.context()->getCurrentScript();
    ASSERT_NE(nullptr, record);
    BodyScript* outer = make("outer");
    BodyScript* inner = make("inner");
    std::vector<std::pair<moxcScript*, moxcObject*>> seen;
    inner->body = [&] {
        seen.emplace_back(record->script, record->owner);
        return 0;
    };
    outer->body = [&] {
        seen.emplace_back(record->script, record->owner);
        inner->runNow();
        seen.emplace_back(record->script, record->owner);
        return 0;
    };
    EXPECT_EQ(0, outer->runNow());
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
    failing->body = []() -> int { throw std::runtime_error("boom"); };
    BodyScript* odd = make("odd_thrower");
    odd->body = []() -> int { throw 42; };

    for (BodyScript* script : {failing, odd}) {
        SCOPED_TRACE(script->getName());
        EXPECT_EQ(-1, script->runNow());
        EXPECT_FALSE(script->isEnabled());
        EXPECT_EQ(1u, log.listener.containing(ZE::ZE_LOG_ERROR, script->getName()).size());
        EXPECT_EQ(nullptr, world.context()->getCurrentScript()->script);
    }
    // Triggered again, the timeline does not run it while it is disabled.
    ASSERT_EQ(0, failing->trigger(false));
    MOX::test::runSceneFrame(world.scene());
    EXPECT_EQ(1, failing->turns);
}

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
    delete holder;
    EXPECT_EQ(nullptr, loose.getAttachedObject());
    EXPECT_EQ(-7, loose.trigger(false));
}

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

TEST_F(ScriptTest, ParameterSettersRefuseOtherKinds) {
    enum Setter { STRING, DOUBLE, VECTOR3, QUATERNION };
    const int kinds[] = {ScriptParameter::STRING, ScriptParameter::DOUBLE, ScriptParameter::INT,
                         ScriptParameter::OBJECT, ScriptParameter::VECTOR3, ScriptParameter::QUATERNION};
    for (int kind : kinds) {
        for (Setter setter : {STRING, DOUBLE, VECTOR3, QUATERNION}) {
            SCOPED_TRACE(::testing::Message() << "kind " << kind << " setter " << setter);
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
    EXPECT_EQ(nullptr, script->getInputParameter(2));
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
    ASSERT_EQ(0, world.context()->getEventManager()->monitorEvent(MOX::MOX_CONTEXT_PLAY, listener));
    destroy(listener);

    events()->fireEvent(hit);
    EXPECT_EQ((std::vector<std::string>{"killer", "watcher"}), journal);
    journal.clear();
    world.context()->getEventManager()->fireEvent(MOX::MOX_CONTEXT_PLAY);
    events()->fireEvent(hit);
    EXPECT_EQ((std::vector<std::string>{"killer", "watcher"}), journal);
}

}  // namespace
