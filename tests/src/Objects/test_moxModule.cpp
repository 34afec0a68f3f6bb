/*
 * Exercises a module as the owner of objects: picking free names, resolving plain names and colon
 * paths, listing by class, deleting, purging system objects and gathering what is to be saved.
 * Each test starts from a new scene and fills it with a small tree before making the call under
 * test. Two relations meet in these trees, the owner whose list holds an object and the parent or
 * script link that carries it, and the deletion tests check that both are followed. Objects due to
 * go are wrapped in watches beforehand, because their pointers cannot be followed afterwards.
 */
#include "src/Objects/moxModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/src/Objects/moxTestObjects.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxScript.h"
#include "src/moxContext.h"
#include "support/moxTestWorld.h"
#include "support/zeTestSupport.h"

namespace MOX {
namespace {

using test::createIn;
using test::Watched;

// GoogleTest builds a new fixture for each test, so names and objects left in one scene cannot
// influence the free names or list orders expected by the next.
class ModuleTest : public ::testing::Test {
protected:
    moxcContext* context() const { return m_world.context(); }
    moxcScene* scene() const { return m_world.scene(); }
    // The class id decides what is created, while T is just the type of the returned pointer; that
    // is how a script can be handled as a plain moxcObject. Naming goes through setName, which
    // numbers a name already taken in the module, so tests that look objects up later give them
    // distinct names.
    template <class T = moxcObject3D>
    T* make(moxcModule* module, int classId, const std::string& name) {
        T* object = createIn<T>(module, classId);
        object->setName(name);
        return object;
    }
    moxcModule* makeModule(moxcModule* owner, const std::string& name) {
        return make<moxcModule>(owner, MOX_CLASS_MODULE, name);
    }
    // Compares addresses without following them, so it can also be asked about an object that has
    // just been deleted, as the test for carried objects does with foreignChild.
    bool owns(const moxcModule* module, const moxcObject* object) const {
        const std::vector<moxcObject*>& objects = module->getObjects();
        return std::find(objects.begin(), objects.end(), object) != objects.end();
    }

private:
    test::SceneWorld m_world;
};

// A free name skips only the numbers it would write itself: other suffixes
// ("00", "-1", "x") and names of sub-modules' objects leave them free.
TEST_F(ModuleTest, FreeNameTakesTheSmallestNumberNoOwnObjectHas) {
    moxcModule* inner = makeModule(scene(), "inner");
    make(inner, MOX_CLASS_OBJECT3D, "deep");
    // With no "box" in the scene yet, the requested name comes back as it was given.
    EXPECT_EQ("box", scene()->freeName("box"));
    for (const char* name : {"box", "box00", "box-1", "boxx", "box1", "box3"}) make(scene(), MOX_CLASS_OBJECT3D, name);
    // The number is appended to the whole requested name and not counted up within it: "box1" is
    // taken, so the first try is "box10". "box0" is still free here and returns unchanged. "deep"
    // belongs to inner and does not block the scene, but the path "inner:deep" reaches that object
    // and therefore counts as taken. An empty request stays empty.
    const struct {
        const char* requested;
        const char* expected;
    } cases[] = {
        {"box", "box0"}, {"box0", "box0"}, {"box1", "box10"}, {"deep", "deep"},
        {"inner", "inner0"}, {"inner:deep", "inner:deep0"}, {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, scene()->freeName(c.requested)) << c.requested;
    // Now "box", "box0" and "box1" are all taken, so the count stops at the gap before "box3".
    make(scene(), MOX_CLASS_OBJECT3D, "box0");
    EXPECT_EQ("box2", scene()->freeName("box"));
}

TEST_F(ModuleTest, FindsPlainNamesAmongItsOwnObjectsAndPathsThroughModules) {
    moxcObject* a = make(scene(), MOX_CLASS_OBJECT3D, "a");
    moxcModule* m = makeModule(scene(), "m");
    moxcObject* innerA = make(m, MOX_CLASS_OBJECT3D, "innerA");
    moxcModule* n = makeModule(m, "n");
    moxcObject* deep = make(n, MOX_CLASS_OBJECT3D, "deep");

    // Each part before a colon must name a module of the level reached so far, and the last part
    // is looked up in that module alone. A path may end at a module, as "m:n" does, but an empty
    // last part finds nothing, and upper and lower case differ.
    const struct {
        const char* text;
        moxcObject* expected;
    } cases[] = {
        {"a", a},
        {"m:innerA", innerA},
        {"m:n:deep", deep},
        {"m:n", n},
        {"innerA", nullptr},  // sub-modules are not searched for plain names
        {"x:a", nullptr},
        {"a:innerA", nullptr},  // a is no module
        {"m:", nullptr},
        {"A", nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, scene()->findObject(c.text)) << c.text;
    }
}

TEST_F(ModuleTest, CreatingAnUnknownClassGivesNothing) {
    // The size is compared as well as the result, since a failed creation must not leave an entry
    // behind in the owner's list.
    const std::size_t before = scene()->getObjects().size();
    EXPECT_EQ(nullptr, scene()->createObject(12345));
    EXPECT_EQ(before, scene()->getObjects().size());
}

TEST_F(ModuleTest, ListsByClassWithKindTransientAndRecursionFlags) {
    moxcObject* top = make(scene(), MOX_CLASS_OBJECT3D, "top");
    moxcModule* m = makeModule(scene(), "m");
    moxcObject* inner = make(m, MOX_CLASS_OBJECT3D, "inner");
    moxcObject* transient = make(m, MOX_CLASS_OBJECT3D, "transient");
    transient->setFlags(MOX_OBJECT_TRANSIENT);
    moxcObject* script = make<moxcObject>(m, MOX_CLASS_SCRIPT, "script");
    moxcObject* last = make(scene(), MOX_CLASS_OBJECT3D, "last");

    using List = std::vector<moxcObject*>;
    // With kindOf set, derived classes match too, which is why module m appears among the 3D
    // objects; without it the class must be exactly the one asked for. The recursive order is
    // depth first in creation order: m comes directly before its contents, and "last", made after
    // them in the scene, closes the list.
    const struct {
        int classId;
        bool kindOf, transient, recursive;
        List expected;
    } cases[] = {
        {MOX_CLASS_OBJECT3D, true, false, true, List{top, m, inner, last}},
        {MOX_CLASS_OBJECT3D, true, true, true, List{top, m, inner, transient, last}},
        {MOX_CLASS_OBJECT3D, false, false, true, List{top, inner, last}},
        {MOX_CLASS_OBJECT3D, true, false, false, List{top, m, last}},
        {MOX_CLASS_MODULE, false, false, true, List{m}},
        {MOX_CLASS_SCRIPT, false, false, true, List{script}},
        {MOX_CLASS_SCRIPT, false, false, false, List{}},
    };
    for (const auto& c : cases) {
        List out{scene()};  // emptied first
        const int count = scene()->getObjectListByType(out, c.classId, c.kindOf, c.transient, c.recursive);
        EXPECT_EQ(c.expected, out) << c.classId << c.kindOf << c.transient << c.recursive;
        EXPECT_EQ(static_cast<int>(out.size()), count);
    }
}

TEST_F(ModuleTest, DeletingAnObjectDeletesWhatItCarries) {
    // The tree crosses an ownership border on purpose: foreignChild hangs under holder but is
    // owned by another module, so deleting holder has to take it out of that other module's list
    // as well.
    moxcModule* other = makeModule(scene(), "other");
    auto* holder = make(scene(), MOX_CLASS_OBJECT3D, "holder");
    auto* child = make(scene(), MOX_CLASS_OBJECT3D, "child");
    auto* foreignChild = make(other, MOX_CLASS_OBJECT3D, "foreignChild");
    auto* grandChild = make(scene(), MOX_CLASS_OBJECT3D, "grandChild");
    moxcScript* script = createIn<moxcScript>(scene(), MOX_CLASS_SCRIPT);
    holder->addChild(child);
    holder->addChild(foreignChild);
    child->addChild(grandChild);
    holder->attachScript(script);
    moxcObject* bystander = make(scene(), MOX_CLASS_OBJECT3D, "bystander");
    Watched watches[] = {Watched(holder), Watched(child), Watched(foreignChild), Watched(grandChild),
                         Watched(script)};

    ASSERT_EQ(0, scene()->deleteObject(holder, true));
    for (const Watched& watch : watches) {
        EXPECT_TRUE(watch.gone());
    }
    EXPECT_FALSE(owns(other, foreignChild));
    EXPECT_TRUE(owns(scene(), bystander));
    EXPECT_EQ(nullptr, scene()->findObject("child"));
    // Deleting null counts as success, so callers need no check of their own.
    EXPECT_EQ(0, scene()->deleteObject(nullptr, false));
}

TEST_F(ModuleTest, DeletingAModuleDeletesItsObjects) {
    moxcModule* m = makeModule(scene(), "m");
    moxcModule* nested = makeModule(m, "nested");
    // The three contents are created inside the initializer and are known just by their watches.
    // They cover an object directly in m, one in a module nested in it, and a script.
    Watched watches[] = {Watched(m), Watched(nested), Watched(make(m, MOX_CLASS_OBJECT3D, "a")),
                         Watched(make(nested, MOX_CLASS_OBJECT3D, "b")),
                         Watched(make<moxcObject>(m, MOX_CLASS_SCRIPT, "s"))};
    ASSERT_EQ(0, scene()->deleteObject(m, false));
    for (const Watched& watch : watches) {
        EXPECT_TRUE(watch.gone());
    }
}

TEST_F(ModuleTest, DeletingSurvivesObjectsThatGoWithAnEarlierOne) {
    // The holder's children: an object of module m first, then m itself, so m
    // (deleting its object) goes before that object's turn comes.
    moxcModule* m = makeModule(scene(), "m");
    auto* holder = make(scene(), MOX_CLASS_OBJECT3D, "holder");
    auto* ofModule = make(m, MOX_CLASS_OBJECT3D, "ofModule");
    holder->addChild(ofModule);
    holder->addChild(m);
    Watched gone[] = {Watched(holder), Watched(m), Watched(ofModule)};
    EXPECT_EQ(0, scene()->deleteObject(holder, false));
    for (const Watched& watch : gone) {
        EXPECT_TRUE(watch.gone());
    }

    // A list holding a parent and its child.
    auto* parent = make(scene(), MOX_CLASS_OBJECT3D, "parent");
    auto* child = make(scene(), MOX_CLASS_OBJECT3D, "child");
    parent->addChild(child);
    Watched parentWatch(parent), childWatch(child);
    // Deleting parent takes child along, so the second entry of the list is already destroyed when
    // its turn comes and must not be touched.
    EXPECT_EQ(0, scene()->deleteObjectList({parent, child}));
    EXPECT_TRUE(parentWatch.gone());
    EXPECT_TRUE(childWatch.gone());

    // A module's list holding the module itself, before an object it holds and
    // one of another module: the module goes early, the rest still go (the
    // address sanitizer sees any use of the module afterwards).
    moxcModule* self = makeModule(scene(), "self");
    moxcObject* inner = make(self, MOX_CLASS_OBJECT3D, "inner");
    moxcObject* outer = make(scene(), MOX_CLASS_OBJECT3D, "outer");
    Watched selfWatch(self), innerWatch(inner), outerWatch(outer);
    // The call runs on the very module that its first list entry destroys, so after that step the
    // loop may not read any member of self.
    EXPECT_EQ(0, self->deleteObjectList({self, inner, outer}));
    EXPECT_TRUE(selfWatch.gone());
    EXPECT_TRUE(innerWatch.gone());
    EXPECT_TRUE(outerWatch.gone());
}

TEST_F(ModuleTest, RemovingAnObjectThatIsNotThereFails) {
    moxcModule* m = makeModule(scene(), "m");
    moxcObject* object = make(scene(), MOX_CLASS_OBJECT3D, "object");
    // The refusal must leave the real owner's list alone: the object stays with the scene although
    // m was asked to drop it.
    EXPECT_EQ(-8, m->removeObject(object));
    EXPECT_TRUE(owns(scene(), object));
}

TEST_F(ModuleTest, PurgeRemovesSystemObjectsDownNestedModules) {
    moxcModule* m = makeModule(scene(), "m");
    moxcModule* nested = makeModule(m, "nested");
    moxcObject* keptTop = make(scene(), MOX_CLASS_OBJECT3D, "keptTop");
    moxcObject* keptDeep = make(nested, MOX_CLASS_OBJECT3D, "keptDeep");
    // s3 and s4 are neighbours in nested's list, behind keptDeep. A loop that erased s3 and then
    // stepped on would miss s4.
    moxcObject* systemObjects[] = {make(scene(), MOX_CLASS_OBJECT3D, "s1"), make(m, MOX_CLASS_OBJECT3D, "s2"),
                                   make(nested, MOX_CLASS_OBJECT3D, "s3"), make(nested, MOX_CLASS_OBJECT3D, "s4")};
    std::vector<Watched> watches;
    for (moxcObject* object : systemObjects) {
        object->setFlags(MOX_OBJECT_SYSTEM | MOX_OBJECT_TRANSIENT);
        watches.emplace_back(object);
    }

    scene()->purgeSystemObjects();
    for (const Watched& watch : watches) {
        EXPECT_TRUE(watch.gone());
    }
    EXPECT_TRUE(owns(scene(), keptTop));
    EXPECT_TRUE(owns(nested, keptDeep));
    EXPECT_EQ(1u, nested->getObjects().size());
    // m loses s2 but keeps nested, which carries no system flag itself even though objects inside
    // it were purged.
    EXPECT_EQ(std::vector<moxcObject*>{nested}, m->getObjects());
}

TEST_F(ModuleTest, SceneStopPurgesSystemObjects) {
    moxcModule* m = makeModule(scene(), "m");
    moxcObject* made = make(m, MOX_CLASS_OBJECT3D, "made");
    // The system flag alone is enough to be purged; the transient flag set in the purge test is
    // not required.
    made->setFlags(MOX_OBJECT_SYSTEM);
    Watched watch(made);
    scene()->play();
    scene()->stop();
    EXPECT_TRUE(watch.gone());
    EXPECT_TRUE(m->getObjects().empty());
}

TEST_F(ModuleTest, SaveableObjectsLeaveOutScriptsOfOthersAndNestedObjects) {
    moxcModule* m = makeModule(scene(), "m");
    auto* direct = make(m, MOX_CLASS_OBJECT3D, "direct");
    auto* nested = make(m, MOX_CLASS_OBJECT3D, "nested");
    direct->addChild(nested);
    auto* moduleScript = make<moxcScript>(m, MOX_CLASS_SCRIPT, "moduleScript");
    auto* objectScript = make<moxcScript>(m, MOX_CLASS_SCRIPT, "objectScript");
    make<moxcScript>(m, MOX_CLASS_SCRIPT, "looseScript");
    m->attachScript(moduleScript);
    direct->attachScript(objectScript);
    // The timeline is attached to nothing and is still collected, unlike looseScript. So being
    // attached to the module is a condition for scripts, not for other classes.
    moxcObject* timeline = m->createObject(MOX_CLASS_TIMELINE);

    // Starting with the scene in the list shows that earlier contents are dropped. What remains
    // keeps creation order: direct, moduleScript, timeline.
    std::vector<moxcObject*> out{scene()};
    m->collectSaveableObjects(out);
    EXPECT_EQ((std::vector<moxcObject*>{direct, moduleScript, timeline}), out);
}

TEST_F(ModuleTest, ModuleFileThatCannotBeReadFails) {
    ZE::test::ScopedTempDir folder;
    moxcModule* m = makeModule(scene(), "m");
    const std::wstring missing = folder.wfile("missing.dpd");
    EXPECT_NE(0, m->setResource(missing));
    // The path is kept even though loading failed, so getResource tells what was asked for and not
    // that it was loaded.
    EXPECT_EQ(missing, m->getResource());
    EXPECT_TRUE(m->getObjects().empty());
}

}  // namespace
}  // namespace MOX
