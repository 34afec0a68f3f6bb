// Callback order, one-shot and persistent lists, lists changed while they are
// walked, the posting queue across frames, and the callbacks of deleted objects.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "src/Managers/moxEventManager.h"
#include "src/Objects/moxObject.h"

namespace {

using MOX::moxcCallback;
using MOX::moxcEventManager;
using MOX::moxcSequenceur;

// A callback receiver that records its name when called and may run an action.
struct Probe {
    std::string name;
    std::vector<std::string>* calls;
    std::function<void()> action;

    static int call(void* target) {
        Probe* probe = static_cast<Probe*>(target);
        probe->calls->push_back(probe->name);
        if (probe->action) probe->action();
        return 0;
    }
    moxcCallback callback(int priority) {
        moxcCallback made = moxcCallback::forObjectFunction(this, &Probe::call);
        made.priority = priority;
        return made;
    }
};

std::vector<std::string> g_plainCalls;
template <int N>
int plain() {
    g_plainCalls.push_back("f" + std::to_string(N));
    return N;
}

struct OrderCase {
    const char* label;
    std::vector<std::pair<std::string, int>> added;  // name, priority, in the order added
    std::vector<std::string> expected;
};

void PrintTo(const OrderCase& c, std::ostream* out) { *out << c.label; }

class SequenceurOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(SequenceurOrder, LargerPriorityFirstThenOrderAdded) {
    const OrderCase& c = GetParam();
    std::vector<std::string> calls;
    std::vector<Probe> probes;
    probes.reserve(c.added.size());
    moxcSequenceur list;
    for (const auto& entry : c.added) {
        probes.push_back(Probe{entry.first, &calls, nullptr});
        list.add(probes.back().callback(entry.second));
    }
    list.fireAll();
    EXPECT_EQ(c.expected, calls);
    EXPECT_EQ(c.added.size(), list.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SequenceurOrder,
    ::testing::Values(
        OrderCase{"EqualKeepOrderHighFirstLowLast",
                  {{"a5", 5}, {"b5", 5}, {"top", 65000}, {"low", -1}},
                  {"top", "a5", "b5", "low"}},
        OrderCase{"AllEqual", {{"a", 0}, {"b", 0}, {"c", 0}}, {"a", "b", "c"}},
        OrderCase{"Ascending", {{"a", 1}, {"b", 2}, {"c", 3}}, {"c", "b", "a"}},
        OrderCase{"Interleaved", {{"a", 1}, {"b", 0}, {"c", 1}, {"d", 0}, {"e", 2}}, {"e", "a", "c", "b", "d"}},
        OrderCase{"NewPrioritiesBetweenAndAroundOthers",
                  {{"a", 5}, {"b", 1}, {"c", 3}, {"d", 5}, {"e", 3}, {"f", -2}, {"g", 9}, {"h", 1}, {"i", 4}},
                  {"g", "a", "d", "i", "c", "e", "b", "h", "f"}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.label); });

TEST(Sequenceur, MergeKeepsOwnEntriesAheadOfMovedOnesAmongEqualPriorities) {
    std::vector<std::string> calls;
    Probe a{"a", &calls, nullptr}, b{"b", &calls, nullptr}, c{"c", &calls, nullptr}, d{"d", &calls, nullptr},
        e{"e", &calls, nullptr};
    moxcSequenceur mine, other;
    mine.add(a.callback(1));
    mine.add(b.callback(0));
    other.add(c.callback(1));
    other.add(d.callback(0));
    other.add(e.callback(1));
    mine.mergeFrom(other);
    EXPECT_TRUE(other.empty());
    mine.fireAll();
    EXPECT_EQ((std::vector<std::string>{"a", "c", "e", "b", "d"}), calls);
}

// Merged groups land where adding each entry would put it, and both lists
// keep their order rules for what comes after: an entry added to the merged
// list, and a second merge of the refilled other list.
struct MergeCase {
    const char* label;
    std::vector<std::pair<std::string, int>> mine;
    std::vector<std::pair<std::string, int>> other;
    std::vector<std::string> merged;
    std::pair<std::string, int> addedAfter;  // to mine, after the merge
    std::pair<std::string, int> refill;      // to other, merged again
    std::vector<std::string> final;
};

void PrintTo(const MergeCase& c, std::ostream* out) { *out << c.label; }

class SequenceurMerge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(SequenceurMerge, MovedGroupsKeepThePriorityOrder) {
    const MergeCase& c = GetParam();
    std::vector<std::string> calls;
    std::vector<Probe> probes;
    probes.reserve(c.mine.size() + c.other.size() + 2);
    auto probe = [&](const std::pair<std::string, int>& entry) {
        probes.push_back(Probe{entry.first, &calls, nullptr});
        return probes.back().callback(entry.second);
    };
    moxcSequenceur mine, other;
    for (const auto& entry : c.mine) mine.add(probe(entry));
    for (const auto& entry : c.other) other.add(probe(entry));
    mine.mergeFrom(other);
    EXPECT_TRUE(other.empty());
    mine.fireAll();
    EXPECT_EQ(c.merged, calls);

    calls.clear();
    mine.add(probe(c.addedAfter));
    other.add(probe(c.refill));
    mine.mergeFrom(other);
    mine.fireAll();
    EXPECT_EQ(c.final, calls);
    EXPECT_EQ(c.final.size(), mine.size());
    EXPECT_EQ(0u, other.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SequenceurMerge,
    ::testing::Values(
        MergeCase{"IntoEmpty", {}, {{"a", 0}, {"b", 0}}, {"a", "b"}, {"c", 0}, {"d", 0}, {"a", "b", "c", "d"}},
        MergeCase{"FromEmpty", {{"a", 2}}, {}, {"a"}, {"b", 3}, {"c", 2}, {"b", "a", "c"}},
        MergeCase{"NewPrioritiesAroundAndBetween",
                  {{"a", 5}, {"b", 1}},
                  {{"c", 9}, {"d", 3}, {"e", 1}, {"f", -4}, {"g", 3}},
                  {"c", "a", "d", "g", "b", "e", "f"},
                  {"h", 3},
                  {"i", -4},
                  {"c", "a", "d", "g", "h", "b", "e", "f", "i"}},
        MergeCase{"OneSharedPriority",
                  {{"a", 0}, {"b", 0}},
                  {{"c", 0}, {"d", 0}},
                  {"a", "b", "c", "d"},
                  {"e", 0},
                  {"f", 1},
                  {"f", "a", "b", "c", "d", "e"}}),
    [](const ::testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.label); });

TEST(Sequenceur, PopFrontAndRemoveForms) {
    g_plainCalls.clear();
    moxcSequenceur list;
    list.addFunction(&plain<1>, 0);
    list.addFunction(&plain<2>, 3);
    list.addFunction(&plain<3>, 0);
    list.removeFunction(&plain<3>);
    list.removeFunction(&plain<4>);  // not there: nothing changes
    ASSERT_EQ(2u, list.size());
    moxcCallback first = list.popFront();
    EXPECT_EQ(2, first.invoke());
    EXPECT_EQ(3, first.priority);
    EXPECT_EQ(1u, list.size());
    list.popFront();
    EXPECT_TRUE(list.empty());
    // Equality ignores the priority.
    EXPECT_TRUE(moxcCallback::forFunction(&plain<1>, 7).equals(moxcCallback::forFunction(&plain<1>, -7)));
    EXPECT_FALSE(moxcCallback::forFunction(&plain<1>, 0).equals(moxcCallback::forFunction(&plain<2>, 0)));
}

// A priority's place follows its entries as they go: the last one of a group
// removed, a group emptied, the list emptied by popFront or clear, an entry
// taken out and put back.
TEST(Sequenceur, EntriesAddedAfterRemovalsKeepThePriorityOrder) {
    struct Step {
        char action;  // 'a' add, 'r' remove, 'p' pop the front, 't' take the front, 'b' put it back, 'c' clear
        const char* name;
        int priority;
    };
    struct Case {
        const char* label;
        std::vector<Step> steps;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"LastOfAGroupRemoved",
         {{'a', "a", 1}, {'a', "b", 1}, {'a', "c", 0}, {'r', "b", 0}, {'a', "d", 1}},
         {"a", "d", "c"}},
        {"GroupEmptiedThenAddedAgain",
         {{'a', "a", 2}, {'a', "b", 1}, {'a', "c", 0}, {'r', "b", 0}, {'a', "d", 0}, {'a', "e", 1}},
         {"a", "e", "c", "d"}},
        {"FrontPoppedThenItsPriorityAddedAgain",
         {{'a', "a", 3}, {'a', "b", 0}, {'p', "", 0}, {'a', "c", 0}, {'a', "d", 3}, {'a', "e", 3}},
         {"d", "e", "b", "c"}},
        {"ClearedThenFilledAgain",
         {{'a', "a", 1}, {'a', "b", 0}, {'c', "", 0}, {'a', "c", 0}, {'a', "d", 1}, {'a', "e", 0}},
         {"d", "c", "e"}},
        {"TakenFrontPutBackBehindItsGroup",
         {{'a', "a", 3}, {'a', "b", 3}, {'a', "c", 0}, {'t', "", 0}, {'a', "d", 3}, {'b', "", 0}},
         {"b", "d", "a", "c"}},
        {"TakenLastOfItsPriorityPutBackInItsPlace",
         {{'a', "a", 3}, {'a', "b", 0}, {'t', "", 0}, {'a', "c", 1}, {'a', "d", 5}, {'b', "", 0}, {'b', "", 0}},
         {"d", "a", "c", "b"}},
        {"TakingAgainDropsTheEntryHeld",
         {{'a', "a", 3}, {'a', "b", 1}, {'a', "c", 0}, {'t', "", 0}, {'t', "", 0}, {'a', "d", 1}, {'b', "", 0}},
         {"d", "b", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> calls;
        std::vector<Probe> probes;
        probes.reserve(c.steps.size());
        moxcSequenceur list;
        moxcSequenceur::Taken taken;
        for (const Step& step : c.steps) {
            switch (step.action) {
                case 'a':
                    probes.push_back(Probe{step.name, &calls, nullptr});
                    list.add(probes.back().callback(step.priority));
                    break;
                case 'r':
                    for (Probe& probe : probes)
                        if (probe.name == step.name) list.remove(probe.callback(0));
                    break;
                case 'p': list.popFront(); break;
                case 't': list.takeFront(taken); break;
                case 'b': list.putBack(taken); break;
                default: list.clear(); break;
            }
        }
        list.fireAll();
        EXPECT_EQ(c.expected, calls);
        EXPECT_EQ(c.expected.size(), list.size());
    }
}

// An entry taken out by a callback of a walk, even the running one, leaves
// the walk going and moves to the other list; the walk does not meet it again.
TEST(Sequenceur, EntryTakenDuringAWalkMovesToAnotherList) {
    std::vector<std::string> calls;
    moxcSequenceur list, other;
    moxcSequenceur::Taken taken;
    Probe mover{"mover", &calls, nullptr}, next{"next", &calls, nullptr};
    mover.action = [&] {
        ASSERT_TRUE(list.takeFront(taken));
        other.putBack(taken);
    };
    list.add(mover.callback(1));
    list.add(next.callback(0));
    list.fireAll();
    EXPECT_EQ((std::vector<std::string>{"mover", "next"}), calls);
    EXPECT_EQ(1u, list.size());
    calls.clear();
    mover.action = nullptr;
    other.fireAll();
    EXPECT_EQ((std::vector<std::string>{"mover"}), calls);
    EXPECT_EQ(1u, other.size());
}

// The same callback added twice runs once a walk, in its first place, and
// once in each walk; removing it takes the first entry and leaves the other.
TEST(Sequenceur, CallbackListedTwiceRunsOnceAWalk) {
    std::vector<std::string> calls;
    moxcSequenceur list;
    Probe twice{"twice", &calls, nullptr}, other{"other", &calls, nullptr};
    list.add(twice.callback(0));
    list.add(other.callback(3));
    list.add(twice.callback(5));
    list.fireAll();
    list.fireAll();
    EXPECT_EQ((std::vector<std::string>{"twice", "other", "twice", "other"}), calls);
    EXPECT_EQ(3u, list.size());
    list.remove(twice.callback(0));
    calls.clear();
    list.fireAll();
    EXPECT_EQ((std::vector<std::string>{"other", "twice"}), calls);
}

// Many distinct callbacks in one walk each run once, in order.
TEST(Sequenceur, LongWalkRunsEveryDistinctCallbackOnce) {
    std::vector<std::string> calls;
    std::vector<Probe> probes;
    const int count = 1000;
    probes.reserve(count);
    std::vector<std::string> expected;
    moxcSequenceur list;
    for (int i = 0; i < count; ++i) {
        probes.push_back(Probe{std::to_string(i), &calls, nullptr});
        list.add(probes.back().callback(i % 3 == 0 ? 1 : 0));
    }
    for (int i = 0; i < count; i += 3) expected.push_back(std::to_string(i));
    for (int i = 0; i < count; ++i)
        if (i % 3 != 0) expected.push_back(std::to_string(i));
    list.fireAll();
    EXPECT_EQ(expected, calls);
}

// Entries removed or added by the callbacks of the walk itself.
TEST(Sequenceur, WalkSurvivesRemovalsAndSeesOnlyEntriesAddedBehind) {
    std::vector<std::string> calls;
    moxcSequenceur list;
    Probe self{"self", &calls, nullptr}, victim{"victim", &calls, nullptr}, keeper{"keeper", &calls, nullptr};
    Probe behind{"behind", &calls, nullptr}, ahead{"ahead", &calls, nullptr};
    Probe adder{"adder", &calls, nullptr};
    self.action = [&] {
        list.remove(self.callback(0));
        list.remove(victim.callback(0));
    };
    adder.action = [&] {
        list.add(behind.callback(-5));
        list.add(ahead.callback(100));
    };
    list.add(self.callback(10));
    list.add(adder.callback(5));
    list.add(victim.callback(0));
    list.add(keeper.callback(0));

    list.fireAll();
    EXPECT_EQ((std::vector<std::string>{"self", "adder", "keeper", "behind"}), calls);
    EXPECT_EQ(4u, list.size());  // ahead, adder, keeper, behind

    calls.clear();
    adder.action = nullptr;
    list.fireAll();
    EXPECT_EQ((std::vector<std::string>{"ahead", "adder", "keeper", "behind"}), calls);
}

TEST(Sequenceur, CallbackAddingItselfBehindItselfRunsOnceAWalk) {
    std::vector<std::string> calls;
    moxcSequenceur list;
    Probe again{"again", &calls, nullptr}, other{"other", &calls, nullptr};
    again.action = [&] { list.add(again.callback(-1)); };
    list.add(again.callback(0));
    list.add(other.callback(-2));
    list.fireAll();
    EXPECT_EQ((std::vector<std::string>{"again", "other"}), calls);
    EXPECT_EQ(3u, list.size());  // the copy it added stays for the next walk
}

// A manager set up the way its owners do it: the scene table, then the posting
// queue on PREPROCESS and PROCESS.
class SceneEvents : public ::testing::Test {
protected:
    SceneEvents() : events(nullptr, nullptr) {
        events.registerEvents(MOX::kSceneEventNames, MOX::MOX_SCENE_EVENT_COUNT);
        events.addObjectFunction(MOX::MOX_SCENE_PREPROCESS, &events, &moxcEventManager::collectPostedEventsOf);
        events.addObjectFunction(MOX::MOX_SCENE_PROCESS, &events, &moxcEventManager::deliverPostedEventsOf);
    }
    void frame() {
        events.fireEvent(MOX::MOX_SCENE_PREPROCESS);
        events.fireEvent(MOX::MOX_SCENE_PROCESS);
    }
    int count(const std::string& name) const {
        int n = 0;
        for (const std::string& call : calls) n += call == name;
        return n;
    }

    moxcEventManager events;
    std::vector<std::string> calls;
};

TEST_F(SceneEvents, FixedIdsAndRegistrationByName) {
    EXPECT_EQ(MOX::MOX_SCENE_EVENT_COUNT, events.getEventCount());
    EXPECT_EQ(11, events.getEventId("PLAY"));
    EXPECT_EQ(-1, events.getEventId("play"));
    EXPECT_EQ("BREAKRESUME", events.getEventName(17));
    EXPECT_EQ("UNKNOWN EVENT", events.getEventName(18));
    EXPECT_EQ("UNKNOWN EVENT", events.getEventName(-1));

    EXPECT_EQ(5, events.registerEvent("PREPROCESS"));
    EXPECT_EQ(MOX::MOX_SCENE_EVENT_COUNT, events.getEventCount());
    EXPECT_EQ(18, events.registerEvent("MY EVENT"));
    EXPECT_EQ(18, events.registerEvent("MY EVENT"));
    EXPECT_TRUE(events.hasEvent("MY EVENT"));
    EXPECT_EQ(19, events.getEventCount());

    moxcEventManager context(nullptr, nullptr);
    context.registerEvents(MOX::kContextEventNames, MOX::MOX_CONTEXT_EVENT_COUNT);
    EXPECT_EQ(12, context.getEventId("PLAY"));
    EXPECT_EQ(5, context.getEventId("PROCESS"));
}

TEST_F(SceneEvents, OneShotListRunsOnceAndBeforeThePersistentList) {
    Probe once{"once", &calls, nullptr}, always{"always", &calls, nullptr};
    ASSERT_EQ(0, events.addObjectFunction(MOX::MOX_SCENE_PLAY, &always, &Probe::call));
    ASSERT_EQ(0, events.addOnceFunction(MOX::MOX_SCENE_PLAY, &plain<1>));
    g_plainCalls.clear();
    events.fireEvent(MOX::MOX_SCENE_PLAY);
    events.fireEvent(MOX::MOX_SCENE_PLAY);
    EXPECT_EQ((std::vector<std::string>{"f1"}), g_plainCalls);
    EXPECT_EQ(2, count("always"));
}

std::vector<std::string> g_readded;
moxcEventManager* g_readdTo = nullptr;
int readdsItself() {
    g_readded.push_back("again");
    return g_readdTo->addOnceFunction(MOX::MOX_SCENE_STOP, &readdsItself);
}

TEST_F(SceneEvents, OneShotCallbackAddingItselfAgainIsDroppedByTheClearing) {
    g_readded.clear();
    g_readdTo = &events;
    events.addOnceFunction(MOX::MOX_SCENE_STOP, &readdsItself);
    events.fireEvent(MOX::MOX_SCENE_STOP);
    events.fireEvent(MOX::MOX_SCENE_STOP);
    EXPECT_EQ(1u, g_readded.size());
}

TEST_F(SceneEvents, InvalidIdsAndNamesChangeNothing) {
    const int past = events.getEventCount();
    Probe p{"p", &calls, nullptr};
    for (int id : {past, -1, 1000}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(-8, events.monitorEvent(id, nullptr));
        EXPECT_EQ(-8, events.addFunction(id, &plain<1>, 0));
        EXPECT_EQ(-8, events.addObjectFunction(id, &p, &Probe::call));
        EXPECT_EQ(-8, events.addOnceFunction(id, &plain<1>));
        EXPECT_EQ(-8, events.removeFunction(id, &plain<1>));
        EXPECT_EQ(-8, events.postEventById(id));
        events.fireEvent(id);
    }
    EXPECT_EQ(-8, events.postEvent("NOT AN EVENT"));
    EXPECT_EQ(-8, events.monitorEventByName("NOT AN EVENT", nullptr));
    EXPECT_EQ(-8, events.stopMonitoringEventByName("NOT AN EVENT", nullptr));
    EXPECT_EQ(past, events.getEventCount());
    EXPECT_TRUE(calls.empty());
    // Removing what is not there is fine.
    EXPECT_EQ(0, events.removeFunction(MOX::MOX_SCENE_PLAY, &plain<3>));
}

TEST_F(SceneEvents, PostedEventsArriveInTheNextProcessAsOftenAsPosted) {
    const int id = events.registerEvent("HIT");
    Probe hit{"HIT", &calls, nullptr};
    Probe process{"PROCESS", &calls, nullptr};
    events.addObjectFunction(id, &hit, &Probe::call);
    events.addObjectFunction(MOX::MOX_SCENE_PROCESS, &process, &Probe::call);

    ASSERT_EQ(0, events.postEvent("HIT"));
    ASSERT_EQ(0, events.postEventById(id));
    events.fireEvent(MOX::MOX_SCENE_PREPROCESS);
    EXPECT_EQ(0, count("HIT"));  // collected, not yet delivered
    events.fireEvent(MOX::MOX_SCENE_PROCESS);
    EXPECT_EQ((std::vector<std::string>{"HIT", "HIT", "PROCESS"}), calls);

    // Posted during a PROCESS (here by the delivered event itself): the next frame's PROCESS.
    calls.clear();
    hit.action = [&] { events.postEvent("HIT"); };
    events.postEvent("HIT");
    frame();
    EXPECT_EQ(1, count("HIT"));
    hit.action = nullptr;
    frame();
    EXPECT_EQ(2, count("HIT"));
    frame();
    EXPECT_EQ(2, count("HIT"));
}

}  // namespace

namespace {

// A posted PROCESS is delivered by the PROCESS walk, whose delivery handler it
// runs again: the nested delivery finds nothing left to deliver.
TEST_F(SceneEvents, APostedProcessEventIsDeliveredOnce) {
    Probe process{"PROCESS", &calls, nullptr};
    events.addObjectFunction(MOX::MOX_SCENE_PROCESS, &process, &Probe::call);
    ASSERT_EQ(0, events.postEvent("PROCESS"));
    frame();
    EXPECT_EQ(2, count("PROCESS")) << "the frame's and the posted one";
    frame();
    EXPECT_EQ(3, count("PROCESS"));
}

// An object whose member an event calls: counts its calls.
class Receiver : public MOX::moxcObject {
public:
    explicit Receiver(int* calls) : moxcObject(nullptr), m_calls(calls) {}
    int onEvent() {
        ++*m_calls;
        return 0;
    }
    static MOX::moxObjectMethod method() { return static_cast<MOX::moxObjectMethod>(&Receiver::onEvent); }

private:
    int* m_calls;
};

// Whichever list and whoever added them, a deleted object's callbacks are gone
// (the address sanitizer sees any call of the freed object), and the manager
// may go before or after its receivers.
TEST_F(SceneEvents, ADeletedObjectLeavesEveryListItWasIn) {
    int calls = 0;
    auto* deleted = new Receiver(&calls);
    Receiver kept(&calls);
    for (Receiver* receiver : {deleted, &kept}) {
        events.addMethod(MOX::MOX_SCENE_PLAY, receiver, Receiver::method(), 0);
        events.addOnceMethod(MOX::MOX_SCENE_RESET, receiver, Receiver::method());
    }
    delete deleted;
    events.fireEvent(MOX::MOX_SCENE_PLAY);
    events.fireEvent(MOX::MOX_SCENE_RESET);
    EXPECT_EQ(2, calls) << "the kept receiver's two";

    // A receiver deleted by a callback of the list being walked.
    auto* doomed = new Receiver(&calls);
    Probe killer{"killer", &this->calls, [&] { delete doomed; }};
    events.addObjectFunction(MOX::MOX_SCENE_STOP, &killer, &Probe::call);
    events.addMethod(MOX::MOX_SCENE_STOP, doomed, Receiver::method(), 0);
    calls = 0;
    events.fireEvent(MOX::MOX_SCENE_STOP);
    EXPECT_EQ(0, calls);

    // The manager goes first: the receiver outlives it.
    auto* early = new moxcEventManager(nullptr, nullptr);
    early->registerEvents(MOX::kSceneEventNames, MOX::MOX_SCENE_EVENT_COUNT);
    {
        Receiver late(&calls);
        early->addMethod(MOX::MOX_SCENE_PLAY, &late, Receiver::method(), 0);
        delete early;
    }
}

}  // namespace
