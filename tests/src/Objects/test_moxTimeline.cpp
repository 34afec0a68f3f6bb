// The scene's timeline on the real clock: priority order, what each turn
// result does, scheduled times, frame periods, break mode, paused and stopped
// scripts, and scripts destroyed while the timeline holds them.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "src/Managers/moxEventManager.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxTimeline.h"
#include "support/moxTestWorld.h"
#include "tests/src/Objects/moxTestScript.h"

namespace {

using MOX::moxcTimeline;
using MOX::test::BodyScript;

// Drives the scene's main timeline by hand: a test makes scripts, triggers or schedules them, runs
// frames and compares the journal, which lists the scripts' names in the order of their turns.
// Nothing runs between two calls of frame().
class TimelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(nullptr, world.scene());
        timeline = world.scene()->getMainTimeline();
        ASSERT_NE(nullptr, timeline);
        world.scene()->getTimeManager()->reset();
    }
    // The fixture owns the script and the caller gets a plain pointer, valid until destroy() or
    // the end of the test.
    BodyScript* make(const std::string& name, int priority = 0) {
        scripts.push_back(std::make_unique<BodyScript>(world.context(), name, &journal));
        BodyScript* script = scripts.back().get();
        script->setPriority(priority);
        script->setOwner(static_cast<MOX::moxcObject*>(world.scene()));
        return script;
    }
    // Empties the script's slot but keeps it in the vector, so this can also be called from
    // another script's body. The pointer passed in is dangling afterwards.
    void destroy(BodyScript* script) {
        for (auto& held : scripts)
            if (held.get() == script) held.reset();
    }
    void frame() { MOX::test::runSceneFrame(world.scene()); }
    // Frames every few milliseconds until the timeline's time passed t.
    void framesUntil(double t) {
        // Stops only once the time is strictly past t, the rule by which scheduled scripts become
        // due. The limit of 1000 rounds ends the loop if the timeline's clock stands still.
        for (int i = 0; i < 1000 && timeline->getTime() <= t; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            frame();
        }
    }
    int count(const std::string& name) const {
        int n = 0;
        for (const std::string& entry : journal) n += entry == name;
        return n;
    }

    MOX::test::SceneWorld world;
    moxcTimeline* timeline = nullptr;
    // Declared before scripts, which hold its address and are therefore destroyed first.
    std::vector<std::string> journal;
    std::vector<std::unique_ptr<BodyScript>> scripts;  // go before the world
};

TEST_F(TimelineTest, IdentityAndSceneClock) {
    EXPECT_EQ("timeline", timeline->getClassName());
    EXPECT_EQ(768, timeline->getClassID());
    EXPECT_EQ(world.scene(), timeline->getAttachedScene());
    frame();
    const double first = timeline->getTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    frame();
    EXPECT_EQ(world.scene()->getTimeManager()->getRealTime(), timeline->getTime());
    // The pause is 10 ms; the bound of 9 ms leaves a little room for differences between clocks.
    EXPECT_GE(timeline->getDeltaTime(), 0.009);
    // The delta is the distance between the times of two successive frames, up to floating-point
    // rounding.
    EXPECT_NEAR(timeline->getTime() - first, timeline->getDeltaTime(), 1e-12);
}

// The trigger order low, a5, top, b5 becomes top, a5, b5, low: the higher priority goes first, and
// a5 precedes b5 at equal priority because it was triggered earlier.
TEST_F(TimelineTest, DueScriptsRunByPriorityThenTriggerOrder) {
    make("low", -1)->trigger(false);
    make("a5", 5)->trigger(false);
    make("top", 65000)->trigger(false);
    make("b5", 5)->trigger(false);
    EXPECT_TRUE(journal.empty());  // triggered for the next frame
    frame();
    EXPECT_EQ((std::vector<std::string>{"top", "a5", "b5", "low"}), journal);
    frame();
    EXPECT_EQ(4u, journal.size());  // all ended
}

// Three frames tell the results apart: a script that ended or was disabled for the timeline has
// one turn, one that goes on has three. Only -1 clears the script's own enabled flag.
TEST_F(TimelineTest, TurnResultDecidesTheNextTurn) {
    struct Case {
        int result;
        int turnsInThreeFrames;
        bool enabledAfter;
    } cases[] = {
        {0, 1, true},   // ended
        {2, 1, true},   // disabled
        {3, 3, true},   // next frame
        {1, 3, true},   // frame period, with no frame rate: next frame
        {-1, 1, false}, // failed: disabled
        {7, 1, true},   // any other code ends it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        BodyScript* script = make("s");
        script->body = [&c] { return c.result; };
        ASSERT_EQ(0, script->trigger(false));
        for (int i = 0; i < 3; ++i) frame();
        EXPECT_EQ(c.turnsInThreeFrames, script->turns);
        EXPECT_EQ(c.enabledAfter, script->isEnabled());
        EXPECT_TRUE(script->isTriggered());  // ending a turn does not stop the script
        // A script that returned 3 or 1 is still waiting for its next turn and would run on in the
        // following case.
        destroy(script);
    }
}

// The late script has the higher priority but was not due when the frame began, so it follows its
// starter. It still gets its turn in this frame because trigger(true) asks for it now, not for the
// next one.
TEST_F(TimelineTest, TriggeredNowDuringProcessRunsInTheSameFrame) {
    BodyScript* late = make("late", 100);
    BodyScript* starter = make("starter", 0);
    starter->body = [&] {
        late->trigger(true);
        return 0;
    };
    starter->trigger(false);
    frame();
    EXPECT_EQ((std::vector<std::string>{"starter", "late"}), journal);
}

TEST_F(TimelineTest, ScheduledScriptRunsInTheFirstFramePastItsTime) {
    BodyScript* a = make("a", 1);
    BodyScript* b = make("b", 2);
    a->trigger(false);
    b->trigger(false);
    frame();  // their trigger turns: both end and stay triggered
    journal.clear();
    const double at = timeline->getTime() + 0.03;
    std::vector<double> seenAt;
    // Set only after the trigger turn, so seenAt records nothing but scheduled turns.
    a->body = [&] {
        seenAt.push_back(timeline->getTime());
        return 0;
    };
    timeline->scheduleScript(a, at);
    timeline->scheduleScript(a, at);  // once per exact time
    timeline->scheduleScript(b, at);
    // The check runs before each further frame, so an early turn is caught with its time. The loop
    // ends after the first frame past the scheduled time, in which both scripts must have run.
    while (timeline->getTime() <= at) {
        EXPECT_TRUE(journal.empty()) << "ran at " << timeline->getTime() << " before " << at;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        frame();
    }
    // b comes first although it was scheduled last: among scripts due in the same frame, priority
    // 2 goes before 1.
    EXPECT_EQ((std::vector<std::string>{"b", "a"}), journal);
    ASSERT_EQ(1u, seenAt.size());
    EXPECT_GT(seenAt[0], at);
    framesUntil(at + 0.01);
    // Another 10 ms bring no further turn, so the entry was used up and the second scheduling of a
    // did not add one.
    EXPECT_EQ(2u, journal.size());
    EXPECT_FALSE(timeline->hasScript(a));
}

// A scheduled time does not trigger a script. One that was never triggered and one stopped since
// get no turn, and their entries are dropped when the time has passed instead of waiting for a
// later trigger.
TEST_F(TimelineTest, ScheduledTimeRunsOnlyTriggeredScripts) {
    BodyScript* never = make("never");
    BodyScript* stopped = make("stopped");
    stopped->trigger(false);
    frame();
    journal.clear();
    stopped->stop();
    frame();
    const double at = timeline->getTime() + 0.005;
    timeline->scheduleScript(never, at);
    timeline->scheduleScript(stopped, at);
    framesUntil(at + 0.01);
    EXPECT_TRUE(journal.empty());
    EXPECT_FALSE(timeline->hasScript(never));
    EXPECT_FALSE(timeline->hasScript(stopped));
}

TEST_F(TimelineTest, YieldForTheFramePeriodWaitsOneOverTheFrameRate) {
    BodyScript* script = make("s");
    script->setFrameRate(20.0);  // 50 ms
    std::vector<double> seenAt;
    script->body = [&] {
        seenAt.push_back(timeline->getTime());
        // The size is read after the push, so turns one and two ask for another period and the
        // third ends the script.
        return seenAt.size() < 3 ? 1 : 0;
    };
    script->trigger(false);
    frame();
    ASSERT_EQ(1u, seenAt.size());
    // Two periods of 50 ms need at least 0.1 s; the remaining 0.1 s allow for frames that come
    // late.
    framesUntil(seenAt[0] + 0.2);
    ASSERT_EQ(3u, seenAt.size());
    // The turn falls in the first frame after the period, so the gap is always somewhat more than
    // 1 / 20 s. The upper bound is wide because the frames depend on the real clock.
    EXPECT_GT(seenAt[1] - seenAt[0], 0.05);
    EXPECT_LT(seenAt[1] - seenAt[0], 0.15);
    EXPECT_GT(seenAt[2] - seenAt[1], 0.05);
}

TEST_F(TimelineTest, BreakModeLetsOnlyItsHolderRunUntilItReturnsSomethingElse) {
    std::vector<std::string> sceneEvents;
    // The event manager takes a plain function and an untyped pointer, so mark() is static and
    // casts that pointer back to its marker.
    struct Marker {
        std::vector<std::string>* out;
        const char* name;
        static int mark(void* self) {
            auto* marker = static_cast<Marker*>(self);
            marker->out->push_back(marker->name);
            return 0;
        }
    } onBreak{&sceneEvents, "BREAK"}, onResume{&sceneEvents, "BREAKRESUME"};
    MOX::moxcEventManager* events = world.scene()->getEventManager();
    events->addObjectFunction(MOX::MOX_SCENE_BREAK, &onBreak, &Marker::mark);
    events->addObjectFunction(MOX::MOX_SCENE_BREAKRESUME, &onResume, &Marker::mark);

    BodyScript* other = make("other", 5);
    BodyScript* holder = make("holder", 0);
    other->body = [] { return 3; };
    int holds = 3;
    // Gives 4 on three turns and 0 on the fourth: the first starts the break, the next two keep it
    // and the last one ends it.
    holder->body = [&] { return holds-- > 0 ? 4 : 0; };
    other->trigger(false);
    holder->trigger(false);

    frame();  // other runs first, then holder starts the break
    EXPECT_EQ((std::vector<std::string>{"other", "holder"}), journal);
    EXPECT_TRUE(world.scene()->isBroken());
    EXPECT_EQ(holder, timeline->getBreakScript());
    journal.clear();
    frame();
    frame();
    EXPECT_EQ((std::vector<std::string>{"holder", "holder"}), journal);
    journal.clear();
    frame();  // holder returns 0: break over, the others wait for the next frame
    EXPECT_EQ((std::vector<std::string>{"holder"}), journal);
    EXPECT_FALSE(world.scene()->isBroken());
    EXPECT_EQ(nullptr, timeline->getBreakScript());
    journal.clear();
    frame();
    EXPECT_EQ((std::vector<std::string>{"other"}), journal);
    // Each event comes once: returning 4 again during the break does not report a new one.
    EXPECT_EQ((std::vector<std::string>{"BREAK", "BREAKRESUME"}), sceneEvents);
}

// Pausing keeps the script's entry and withholds its turns, so after resume() it goes on without a
// new trigger. Stopping removes the entry.
TEST_F(TimelineTest, PausedScriptWaitsAndStoppedScriptIsDropped) {
    BodyScript* paused = make("paused");
    BodyScript* stopped = make("stopped");
    paused->body = stopped->body = [] { return 3; };
    paused->trigger(false);
    stopped->trigger(false);
    frame();
    journal.clear();
    paused->pause();
    stopped->stop();
    frame();
    frame();
    EXPECT_TRUE(journal.empty());
    EXPECT_TRUE(timeline->hasScript(paused));
    EXPECT_FALSE(timeline->hasScript(stopped));
    paused->resume();
    frame();
    EXPECT_EQ((std::vector<std::string>{"paused"}), journal);
}

// The timeline never owns scripts: one that is destroyed leaves all its lists,
// also in the middle of a PROCESS, and a destroyed break holder ends the break.
TEST_F(TimelineTest, DestroyedScriptsLeaveTheTimeline) {
    // The higher priority makes the killer run before the victim in the same frame, when the
    // victim is already due.
    BodyScript* killer = make("killer", 10);
    BodyScript* victim = make("victim", 0);
    BodyScript* waiting = make("waiting", 0);
    BodyScript* scheduled = make("scheduled", 0);
    victim->body = waiting->body = [] { return 3; };
    killer->body = [&] {
        destroy(victim);
        return 0;
    };
    killer->trigger(false);
    victim->trigger(false);
    waiting->trigger(false);
    scheduled->trigger(false);
    frame();
    EXPECT_EQ((std::vector<std::string>{"killer", "waiting", "scheduled"}), journal);
    // One script now waits for a time and the other for the next frame, so destroying both checks
    // two kinds of entry. The frames below go past the scheduled time.
    timeline->scheduleScript(scheduled, timeline->getTime() + 0.001);
    destroy(waiting);
    destroy(scheduled);
    journal.clear();
    framesUntil(timeline->getTime() + 0.01);
    EXPECT_TRUE(journal.empty());

    BodyScript* holder = make("holder");
    holder->body = [] { return 4; };
    holder->trigger(false);
    frame();
    ASSERT_TRUE(world.scene()->isBroken());
    // The holder can no longer return anything that ends the break, so its destruction has to do
    // it. Otherwise the script made next would never get its turn.
    destroy(holder);
    BodyScript* after = make("after");
    after->trigger(false);
    frame();
    EXPECT_FALSE(world.scene()->isBroken());
    EXPECT_EQ(1, after->turns);
}

// A second timeline attached to the same scene gets its frames through the scene's events. Its
// script asks for a turn in each frame, so a count that stays at 1 after the deletion shows that
// nothing of the timeline runs any more.
TEST_F(TimelineTest, DeletedTimelineLeavesTheSceneEventsAndItsScripts) {
    auto* second = dynamic_cast<moxcTimeline*>(world.scene()->createObject(MOX::MOX_CLASS_TIMELINE));
    ASSERT_NE(nullptr, second);
    second->attachToScene(world.scene());
    BodyScript* script = make("s");
    script->body = [] { return 3; };
    second->triggerScript(script, false);
    frame();
    EXPECT_EQ(1, script->turns);
    world.scene()->deleteObject(second, true);
    frame();  // nothing of the deleted timeline is called any more
    EXPECT_EQ(1, script->turns);
    destroy(script);  // and the script has no listener of it left
}

}  // namespace
