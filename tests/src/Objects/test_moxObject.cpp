/*
 * Checks what objects share whatever their class: names, serial numbers, the owner chain, path
 * names, attached scripts and the listeners that tell one object when another is destroyed. Names
 * and paths depend on the owner, so most tests build modules within a scene, while objects without
 * an owner show the limits of the calls. Scripts and listeners are tested by counting: a test
 * notes how many listeners a target has, attaches or removes something, and expects the count to
 * move by exactly that. Deletion is tried from both ends of a link, since either side may go
 * first.
 */
#include "src/Objects/moxObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/src/Objects/moxTestObjects.h"
#include "src/Objects/moxModule.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxScript.h"
#include "src/moxContext.h"
#include "support/moxTestWorld.h"

namespace MOX {
namespace {

using test::createIn;
using test::ListenerProbe;

class ObjectTest : public ::testing::Test {
protected:
    moxcContext* context() const { return m_world.context(); }
    moxcScene* scene() const { return m_world.scene(); }
    // The script is owned by the scene but attached to nothing, which gives the listener counts
    // below a known starting point.
    moxcScript* newScript() { return createIn<moxcScript>(scene(), MOX_CLASS_SCRIPT); }

private:
    test::SceneWorld m_world;
};

// Records the owner hooks with the owner's name at the time of the call.
class HookRecorder : public moxcObject {
public:
    explicit HookRecorder(moxcContext* context) : moxcObject(context) {}
    // Both hooks follow getOwner() without a null check, so the detach hook has to run while the
    // old owner is still set and the attach hook after the new one is in place.
    void onDetach() override { events.push_back("detach " + getOwner()->getName()); }
    void onAttach() override { events.push_back("attach " + getOwner()->getName()); }
    std::vector<std::string> events;
};

TEST_F(ObjectTest, NewObjectsTakeTheFirstFreeNumberedClassName) {
    moxcObject* first = scene()->createObject(MOX_CLASS_OBJECT3D);
    moxcObject* second = scene()->createObject(MOX_CLASS_OBJECT3D);
    moxcObject* third = scene()->createObject(MOX_CLASS_OBJECT3D);
    moxcObject* module = scene()->createObject(MOX_CLASS_MODULE);
    EXPECT_EQ("object3d", first->getName());
    EXPECT_EQ("object3d0", second->getName());
    EXPECT_EQ("object3d1", third->getName());
    EXPECT_EQ("module", module->getName());
    // The numbers are consecutive because no other object is created between these two.
    EXPECT_EQ(first->getSerialNumber() + 1, second->getSerialNumber());

    module->setName("object3d");
    // "object3d", "object3d0" and "object3d1" are taken by the three objects above, which leaves 2
    // as the first free number.
    EXPECT_EQ("object3d2", module->getName());
    // Its own current name counts as taken.
    third->setName("object3d");
    EXPECT_EQ("object3d3", third->getName());
}

TEST_F(ObjectTest, PlainNamesAreUniqueAmongTheSceneOwnObjectsOnly) {
    auto* module = createIn<moxcModule>(scene(), MOX_CLASS_MODULE);
    moxcObject* inner = module->createObject(MOX_CLASS_OBJECT3D);
    inner->setName("box");
    moxcObject* outer = scene()->createObject(MOX_CLASS_OBJECT3D);
    // The scene's own list holds no "box"; the one inside the module is reachable from here as a
    // path, not as a plain name.
    outer->setName("box");
    EXPECT_EQ("box", outer->getName());

    // Renaming to its own name changes nothing, although the scene holds a "box".
    inner->setName("box");
    EXPECT_EQ("box", inner->getName());
    moxcObject* another = module->createObject(MOX_CLASS_OBJECT3D);
    another->setName("box");
    EXPECT_EQ("box0", another->getName());
}

TEST_F(ObjectTest, ScenesTakeAnyName) {
    moxcObject* object = scene()->createObject(MOX_CLASS_OBJECT3D);
    // A scene is not tested against the names of the objects it owns, so here it ends up sharing
    // one with its own object and gets no number.
    scene()->setName(object->getName());
    EXPECT_EQ(object->getName(), scene()->getName());
}

TEST_F(ObjectTest, OwnerChangeRunsTheHooksAndMovesTheObjectBetweenLists) {
    auto* first = createIn<moxcModule>(scene(), MOX_CLASS_MODULE);
    auto* second = createIn<moxcModule>(scene(), MOX_CLASS_MODULE);
    first->setName("first");
    second->setName("second");
    // Created outside any module, so at first it has no owner. The first setOwner puts it into a
    // module's list and runs just the attach hook, as there is nothing to detach from.
    auto* object = new HookRecorder(context());
    ASSERT_EQ(0, object->setOwner(first));
    // Made after the recorder, so first's list is recorder, sibling until the move; afterwards
    // sibling must be left alone there, and the recorder must stand at the end of second's list.
    moxcObject* sibling = first->createObject(MOX_CLASS_OBJECT3D);
    ASSERT_EQ(0, object->setOwner(second));

    EXPECT_EQ((std::vector<std::string>{"attach first", "detach first", "attach second"}), object->events);
    EXPECT_EQ(std::vector<moxcObject*>{sibling}, first->getObjects());
    EXPECT_EQ(object, second->getObjects().back());
    EXPECT_EQ(second, object->getOwner());
}

TEST_F(ObjectTest, OwnerChangeRefusesNoOwnerAndOwnerLoops) {
    auto* outer = createIn<moxcModule>(scene(), MOX_CLASS_MODULE);
    auto* inner = createIn<moxcModule>(outer, MOX_CLASS_MODULE);
    EXPECT_EQ(-8, outer->setOwner(nullptr));
    // inner is already owned by outer, so this would close a ring in which walking up the owners
    // never reaches a scene.
    EXPECT_EQ(-8, outer->setOwner(inner));
    EXPECT_EQ(-8, outer->setOwner(outer));
    EXPECT_EQ(scene(), outer->getOwner());
    EXPECT_EQ(outer, inner->getOwner());
    EXPECT_EQ(1u, outer->getObjects().size());
}

TEST_F(ObjectTest, SceneIsTheTopOfTheOwnerChain) {
    auto* module = createIn<moxcModule>(scene(), MOX_CLASS_MODULE);
    moxcObject* nested = module->createObject(MOX_CLASS_OBJECT3D);
    // No module owns this object, so the unique_ptr has to delete it, and with no owner to climb
    // to there is no scene to report.
    std::unique_ptr<moxcObject> loose(context()->createObject(MOX_CLASS_OBJECT3D));
    EXPECT_EQ(scene(), nested->getScene());
    EXPECT_EQ(scene(), module->getScene());
    EXPECT_EQ(scene(), scene()->getScene());
    EXPECT_EQ(nullptr, loose->getScene());
}

TEST_F(ObjectTest, PathNamesFromEachAncestorFindTheObjectAgain) {
    auto* m1 = createIn<moxcModule>(scene(), MOX_CLASS_MODULE);
    m1->setName("m1");
    auto* m2 = createIn<moxcModule>(m1, MOX_CLASS_MODULE);
    m2->setName("m2");
    moxcObject* box = m2->createObject(MOX_CLASS_OBJECT3D);
    box->setName("box");
    auto* elsewhere = createIn<moxcModule>(scene(), MOX_CLASS_MODULE);

    // The path starts below the ancestor, whose own name is left out: from m1 it is "m2:box". A
    // module that is not on the owner chain gives -1 and an empty path, so the "stale" text set
    // before each call must be gone even on failure.
    const struct {
        const moxcModule* ancestor;
        int result;
        const char* path;
    } cases[] = {
        {scene(), 0, "m1:m2:box"},
        {m1, 0, "m2:box"},
        {m2, 0, "box"},
        {elsewhere, -1, ""},
        {nullptr, -1, ""},
    };
    for (const auto& c : cases) {
        std::string path = "stale";
        EXPECT_EQ(c.result, box->getPathName(path, c.ancestor)) << c.path;
        EXPECT_EQ(c.path, path);
        if (c.result == 0) {
            // The path must be readable by findObject on the same ancestor and lead back to the
            // same object, not merely look right.
            EXPECT_EQ(box, c.ancestor->findObject(path)) << path;
        }
    }
    moxcObject loose(context());
    std::string path;
    // Null is accepted here because this object has no owner; for the owned box above, the same
    // argument fails with -1.
    EXPECT_EQ(0, loose.getPathName(path, nullptr));
    EXPECT_EQ(loose.getName(), path);
}

TEST_F(ObjectTest, CollectingPutsWhatAnObjectCarriesBeforeIt) {
    moxcObject* object = scene()->createObject(MOX_CLASS_OBJECT3D);
    moxcScript* script = newScript();
    object->attachScript(script);

    std::list<moxcObject*> fresh;
    object->collectObjects(fresh);
    // The script stands before the object that carries it, so whoever walks the list meets it
    // first.
    EXPECT_EQ((std::list<moxcObject*>{script, object}), fresh);

    // Already listed: not twice, but its scripts still collect themselves.
    std::list<moxcObject*> listed{object};
    object->collectObjects(listed);
    EXPECT_EQ((std::list<moxcObject*>{script, object}), listed);
}

TEST_F(ObjectTest, AttachedScriptsAreListedInOrderAndMoveBetweenObjects) {
    moxcObject* first = scene()->createObject(MOX_CLASS_OBJECT3D);
    moxcObject* second = scene()->createObject(MOX_CLASS_OBJECT3D);
    moxcScript* a = newScript();
    moxcScript* b = newScript();
    // The scene's event manager watches the script already (its PLAY entry).
    const size_t watched = ListenerProbe::count(*a);
    first->attachScript(a);
    first->attachScript(b);
    ASSERT_EQ(2, first->getScriptCount());
    EXPECT_EQ(a, first->getScript(0));
    EXPECT_EQ(b, first->getScript(1));
    // An index equal to the count and a negative one both give null, so a caller may probe past
    // the end.
    EXPECT_EQ(nullptr, first->getScript(2));
    EXPECT_EQ(nullptr, first->getScript(-1));

    // Attaching to second takes the script off first without a separate detach, and b moves from
    // index 1 to 0.
    second->attachScript(a);
    EXPECT_EQ(1, first->getScriptCount());
    EXPECT_EQ(b, first->getScript(0));
    EXPECT_EQ(a, second->getScript(0));
    // One above the starting count, not two: the listener of the first attachment went when the
    // script moved.
    EXPECT_EQ(watched + 1, ListenerProbe::count(*a));

    // Since a now belongs to second, first refuses with -8 and the attachment stays for the next
    // line to undo.
    EXPECT_EQ(-8, first->detachScript(a));
    EXPECT_EQ(0, second->detachScript(a));
    EXPECT_EQ(0, second->getScriptCount());
    EXPECT_EQ(watched, ListenerProbe::count(*a));
}

TEST_F(ObjectTest, DestroyingAScriptRemovesItFromItsObject) {
    moxcObject* object = scene()->createObject(MOX_CLASS_OBJECT3D);
    moxcScript* kept = newScript();
    moxcScript* doomed = newScript();
    // Attached ahead of kept so that its removal must close a gap: kept starts at index 1 and has
    // to be found at 0.
    object->attachScript(doomed);
    object->attachScript(kept);
    ASSERT_EQ(0, scene()->deleteObject(doomed, false));
    ASSERT_EQ(1, object->getScriptCount());
    EXPECT_EQ(kept, object->getScript(0));
}

TEST_F(ObjectTest, DestroyingTheObjectFirstLeavesNothingOnItsScripts) {
    moxcScript* script = newScript();
    const size_t watched = ListenerProbe::count(*script);
    // Made with plain new and given no owner, so the test may delete it directly without leaving a
    // dangling entry in a module's list.
    auto* object = new moxcObject(context());
    object->attachScript(script);
    ASSERT_EQ(watched + 1, ListenerProbe::count(*script));
    delete object;
    EXPECT_EQ(watched, ListenerProbe::count(*script));
    EXPECT_EQ(nullptr, script->getAttachedObject());
    // Losing its carrier does not end the script; the scene still owns it and can delete it
    // normally.
    EXPECT_EQ(0, scene()->deleteObject(script, false));
}

// A counter at file level, because a plain function pointer cannot carry a variable of the test.
// The test sets it to zero right before the run.
int s_nativeRuns = 0;
int nativeStep(moxsCurrentScript*) {
    ++s_nativeRuns;
    return MOX_SCRIPT_YIELD_FRAME;
}

TEST_F(ObjectTest, AttachedNativeScriptLivesInTheOwnerAndRunsTheFunction) {
    auto* module = createIn<moxcModule>(scene(), MOX_CLASS_MODULE);
    moxcObject* object = module->createObject(MOX_CLASS_OBJECT3D);
    moxcScript* script = object->createAttachedScript(&nativeStep);
    ASSERT_NE(nullptr, script);
    EXPECT_EQ(MOX_CLASS_SCRIPT, script->getClassID());
    EXPECT_EQ(module, script->getOwner());
    EXPECT_EQ(script, object->getScript(0));
    s_nativeRuns = 0;
    EXPECT_EQ(MOX_SCRIPT_YIELD_FRAME, script->run());
    EXPECT_EQ(1, s_nativeRuns);

    moxcObject loose(context());
    // The script is placed in the module that owns the object, so an object without an owner has
    // nowhere to put one and gets null.
    EXPECT_EQ(nullptr, loose.createAttachedScript(&nativeStep));
}

TEST_F(ObjectTest, ListenersAreRemovedByDependantOrOneByOne) {
    moxcObject* target = scene()->createObject(MOX_CLASS_OBJECT3D);
    moxcObject* first = scene()->createObject(MOX_CLASS_OBJECT3D);
    moxcObject* second = scene()->createObject(MOX_CLASS_OBJECT3D);
    // Shared with the listeners, so the count can still be read after the target and its listeners
    // are gone.
    auto calls = std::make_shared<int>(0);
    auto flag = [&](moxcObject* dependant) { return std::make_unique<test::DestroyedFlag>(target, dependant, calls); };
    auto made = flag(first);
    // The raw pointer is noted before the unique_ptr is moved into the target, as it is needed
    // later to name this one listener out of the two for first.
    test::DestroyedFlag* b = made.get();
    EXPECT_EQ(0, moxcObject::addDependencyListener(target, flag(first)));
    EXPECT_EQ(0, moxcObject::addDependencyListener(target, std::move(made)));
    EXPECT_EQ(0, moxcObject::addDependencyListener(target, flag(second)));
    const std::size_t base = ListenerProbe::count(*target) - 3;  // the owner's own listeners

    moxcObject::removeDependencyListener(target, first, b);
    EXPECT_EQ(base + 2, ListenerProbe::count(*target));
    moxcObject::removeDependencyListener(target, first, b);  // gone already: nothing
    EXPECT_EQ(base + 2, ListenerProbe::count(*target));
    // Null in place of a listener removes those remaining for this dependant. The steps are 3 to 2
    // by pointer, then 2 to 1 here, which leaves the one for second.
    moxcObject::removeDependencyListener(target, first, nullptr);
    EXPECT_EQ(base + 1, ListenerProbe::count(*target));

    // Destruction tells the listeners left.
    ASSERT_EQ(0, scene()->deleteObject(target, false));
    // Two of the three were removed earlier and were not told at that time either, so the count is
    // 1.
    EXPECT_EQ(1, *calls);
}

// Objects made on several threads at once still get one serial number each, in one run.
TEST(ObjectSerialNumber, UniqueWhenObjectsAreMadeOnSeveralThreads) {
    const int kThreads = 4;
    const int kEach = 5000;
    // Sized before the threads start, and each thread writes to its own element, so the results
    // need no lock.
    std::vector<std::vector<int>> serials(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&serials, t] {
            for (int i = 0; i < kEach; ++i) {
                moxcObject object(nullptr);
                object.assignSerialNumber();
                serials[t].push_back(object.getSerialNumber());
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::vector<int> all;
    for (const std::vector<int>& some : serials) all.insert(all.end(), some.begin(), some.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all.end(), std::adjacent_find(all.begin(), all.end()));
    // 4 threads with 5000 objects each give 20000 numbers. As no two are equal, a distance of
    // 19999 between smallest and largest means there is no gap.
    EXPECT_EQ(kThreads * kEach - 1, all.back() - all.front());
}

// A refused listener goes with the call (no leak for the leak checker) and hears nothing.
TEST_F(ObjectTest, RefusedListenerIsDeletedAndNeverTold) {
    moxcObject* target = scene()->createObject(MOX_CLASS_OBJECT3D);
    auto calls = std::make_shared<int>(0);
    auto flag = [&](moxcObject* dependant) { return std::make_unique<test::DestroyedFlag>(target, dependant, calls); };
    EXPECT_EQ(-8, moxcObject::addDependencyListener(nullptr, flag(target)));
    // Each living listener holds a share of the counter and the lambda captures it by reference,
    // so a count of 1 shows that the refused listener is destroyed. The accepted one below raises
    // it to 2, and a null dependant does not prevent acceptance.
    EXPECT_EQ(1, calls.use_count());
    EXPECT_EQ(-8, moxcObject::addDependencyListener(target, nullptr));
    EXPECT_EQ(0, moxcObject::addDependencyListener(target, flag(nullptr)));
    EXPECT_EQ(2, calls.use_count());
    ASSERT_EQ(0, scene()->deleteObject(target, false));
    EXPECT_EQ(1, *calls);  // only the one taken
    EXPECT_EQ(1, calls.use_count());
}

// Takes the other listener off the same target while it is being told.
class RemovesOther : public moxcObject::DependencyListener {
public:
    // The other listener is borrowed, not owned, and it is followed when the target goes, so it
    // must still exist when this one is told.
    RemovesOther(moxcObject* target, moxcObject* dependant, moxcObject::DependencyListener* other)
        : DependencyListener(target, dependant), m_other(other) {}
    void targetDestroyed() override {
        moxcObject::removeDependencyListener(m_target, m_other->getDependant(), m_other);
    }

private:
    moxcObject::DependencyListener* m_other;
};

TEST_F(ObjectTest, ListenerMayRemoveAnotherWhileTheTargetGoes) {
    auto* target = new moxcObject(context());
    moxcObject low(context());
    moxcObject high(context());
    // The outcome rests on listeners being told in the address order of their dependants. The
    // remover gets the lower address so that its turn comes first, although it is added second.
    moxcObject* first = &low < &high ? &low : &high;
    moxcObject* last = &low < &high ? &high : &low;
    auto calls = std::make_shared<int>(0);
    auto listener = std::make_unique<test::DestroyedFlag>(target, last, calls);
    test::DestroyedFlag* told = listener.get();
    moxcObject::addDependencyListener(target, std::move(listener));
    moxcObject::addDependencyListener(target, std::make_unique<RemovesOther>(target, first, told));
    delete target;
    // Zero shows that a listener removed during the round is skipped, so the walk over the
    // listeners must cope with entries vanishing ahead of it.
    EXPECT_EQ(0, *calls);
}

}  // namespace
}  // namespace MOX
