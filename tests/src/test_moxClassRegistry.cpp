// The class registry of the context: the built-in table, kind-of answers,
// creation through the creators, hooks and unregistration.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "src/Objects/moxScene.h"
#include "src/moxContext.h"
#include "support/moxTestWorld.h"

namespace {

using MOX::moxcContext;
using MOX::moxcObject;

// A context with the registry filled and nothing else (no Ogre, no managers).
class BareRegistry : public ::testing::Test {
protected:
    // The types are registered without initialising the context, so these tests see the registry
    // alone. The one user counted here is given back in TearDown.
    void SetUp() override {
        context = MOX::createContext();
        ASSERT_NE(nullptr, context);
        context->registerObjectTypes();
    }
    // The shut-down needs the context alive, so it comes before the release that may delete it.
    void TearDown() override {
        context->shutdown();
        MOX::destroyContext();
    }

    moxcContext* context = nullptr;
};

// One expected row of the registry. A parent of 0 ends the chain: no row in the table has the id
// 0.
struct Registration {
    const char* tag;
    int classId;
    int parentClassId;
};

TEST_F(BareRegistry, HoldsTheTwentyTwoClassesInRegistrationOrder) {
    const std::vector<Registration> expected = {
        {"object3d", 16, 0},     {"entity", 17, 16},        {"scenette", 21, 16},      {"camera", 18, 16},
        {"light", 19, 16},       {"module", 32, 16},        {"scene", 33, 32},         {"sound", 20, 16},
        {"script", 512, 0},      {"timeline", 768, 0},      {"material", 48, 0},       {"texture", 49, 0},
        {"viewport", 2, 0},      {"videotexture", 50, 49},  {"videocapture", 51, 0},   {"rendertarget", 64, 0},
        {"rendertexture", 65, 64}, {"overlay", 3, 0},       {"particles", 22, 16},     {"particlesfx", 23, 22},
        {"text2d", 4, 0},        {"timer", 1024, 0},
    };
    const auto& entries = context->getRegistryEntries();
    // Fatal on purpose of the loop below, which indexes both lists by the same i and would run
    // past the shorter one.
    ASSERT_EQ(expected.size(), entries.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].tag);
        EXPECT_EQ(expected[i].tag, entries[i].tag);
        EXPECT_EQ(expected[i].classId, entries[i].classId);
        EXPECT_EQ(expected[i].parentClassId, entries[i].parentClassId);
    }
}

TEST_F(BareRegistry, InheritsFromWalksTheParentIds) {
    struct Case {
        int classId;
        int baseClassId;
        bool expected;
    };
    // Each answer comes from following parent ids upwards until the base is met or the chain ends.
    // For 33 and 16 the steps are 33, 32, 16, so true; for 49 and 50 they are 49, 0, so false,
    // since a parent is not a kind of its child.
    const Case cases[] = {
        {33, 16, true},  // scene, module, 3D object
        {33, 32, true},     {33, 0, true},   {50, 49, true},   {49, 50, false}, {16, 0, true},  {2, 16, false},
        {23, 16, true},     {23, 22, true},  {65, 64, true},   {65, 49, false}, {33, 33, true}, {0, 0, true},
        {512, 16, false},   {1024, 0, true}, {9999, 0, false},  // never registered: no parent to follow
        {9999, 9999, true},  // but a class is a kind of itself
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, context->inheritsFrom(c.classId, c.baseClassId))
            << c.classId << " kind of " << c.baseClassId;
    }
}

// The hooks are plain functions without any state of their own, so they report through these
// globals. A test that reads a counter sets it to 0 first, because values stay from one test to
// the next.
int g_registered = 0;
int g_unregistered = 0;
moxcContext* g_hookContext = nullptr;
void registrationHook(moxcContext* context) {
    ++g_registered;
    g_hookContext = context;
}
void unregistrationHook(moxcContext*) { ++g_unregistered; }

// Looks through the ordered entry list, while createObject and inheritsFrom are asked by id. Using
// both shows that the two views of the registry agree.
bool listed(const moxcContext* context, int classId) {
    for (const MOX::moxsRegistryEntry& entry : context->getRegistryEntries()) {
        if (entry.classId == classId) {
            return true;
        }
    }
    return false;
}

TEST_F(BareRegistry, UnknownClassesCreateNothing) { EXPECT_EQ(nullptr, context->createObject(9999)); }

TEST_F(BareRegistry, KindOfLookupsRegisterNothing) {
    const size_t entries = context->getRegistryEntries().size();
    EXPECT_FALSE(context->inheritsFrom(9999, 16));
    // Here the base is unknown as well, so neither side of the question may leave an entry behind.
    EXPECT_FALSE(context->inheritsFrom(9998, 9999));
    EXPECT_EQ(entries, context->getRegistryEntries().size());
    EXPECT_FALSE(listed(context, 9999));
    // Had the lookup left an entry under the id, unregistering it would run the hook.
    g_unregistered = 0;
    context->unregisterObjectType(9999, &unregistrationHook);
    context->unregisterObjectType(9998, &unregistrationHook);
    EXPECT_EQ(0, g_unregistered);
}

TEST_F(BareRegistry, UnregisteringRemovesTheClassFromIdsAndOrderList) {
    // A null hook is accepted. Scene is nobody's parent in the table, so its removal breaks no
    // other chain and leaves 22 - 1 = 21 entries.
    context->unregisterObjectType(33, nullptr);
    EXPECT_EQ(nullptr, context->createObject(33));
    // With its entry gone, 33 has no parent to follow and is answered like an id that was not
    // registered.
    EXPECT_FALSE(context->inheritsFrom(33, 16));
    EXPECT_FALSE(listed(context, 33));
    EXPECT_EQ(21u, context->getRegistryEntries().size());
    EXPECT_TRUE(context->inheritsFrom(32, 16)) << "the other classes stay";

    context->unregisterObjectTypes();
    EXPECT_EQ(nullptr, context->createObject(16));
    // Even base 0, which every registered class reaches, is refused once the entry of 17 is gone.
    EXPECT_FALSE(context->inheritsFrom(17, 0));
    EXPECT_TRUE(context->getRegistryEntries().empty());
}

// What makeMarker hands out. The creator is a plain function, so the test passes its object
// through this global and keeps the ownership.
moxcObject* g_made = nullptr;
moxcObject* makeMarker(moxcContext*) { return g_made; }

TEST_F(BareRegistry, HooksRunOnceAndOnlyForRegisteredIds) {
    g_registered = g_unregistered = 0;
    // A null creator is enough here, as the test makes no object of class 7000. The hook runs
    // during the registration and gets the registering context.
    context->registerObjectType(nullptr, 7000, 0, "probe", &registrationHook);
    EXPECT_EQ(1, g_registered);
    EXPECT_EQ(context, g_hookContext);

    context->unregisterObjectType(7001, &unregistrationHook);  // never registered
    EXPECT_EQ(0, g_unregistered);
    context->unregisterObjectType(7000, &unregistrationHook);
    EXPECT_EQ(1, g_unregistered);
    context->unregisterObjectType(7000, &unregistrationHook);  // gone already
    EXPECT_EQ(1, g_unregistered);
}

TEST_F(BareRegistry, ARegistrationReplacesTheEntryOfItsId) {
    // A local object: createObject must return this very address, and nothing may delete it. It
    // goes at the end of the test body, before TearDown releases its context.
    moxcObject marker(context);
    g_made = &marker;
    context->registerObjectType(&makeMarker, 33, 0, "other", nullptr);
    EXPECT_EQ(&marker, context->createObject(33));
    EXPECT_FALSE(context->inheritsFrom(33, 16));  // the new parent is 0
    // The lookup by id holds the new entry, but the order list gains one more: 22 + 1 = 23.
    // Unregistering then takes two away, which gives 21.
    EXPECT_EQ(23u, context->getRegistryEntries().size());
    // Unregistering the id takes both of its entries out of the order list.
    context->unregisterObjectType(33, nullptr);
    EXPECT_FALSE(listed(context, 33));
    EXPECT_EQ(21u, context->getRegistryEntries().size());
    // The marker dies with this scope, so the global must not keep its address.
    g_made = nullptr;
}

// Uses a full world instead of the bare registry, because default names are made unique in the
// current scene and so need one.
TEST(ClassRegistry, CreatorsFollowTheCreationSequence) {
    MOX::test::SceneWorld world;
    moxcContext* context = world.context();
    struct Built {
        int classId;
        const char* tag;
    };
    const Built built[] = {{16, "object3d"}, {18, "camera"},   {19, "light"},       {32, "module"}, {512, "script"},
                           {768, "timeline"}, {2, "viewport"}, {64, "rendertarget"}, {1024, "timer"},
                           {21, "scenette"}};
    // Below the first possible serial number if numbering starts at 0. The numbers must rise
    // strictly, though gaps between them are allowed.
    int previousSerial = -1;
    for (const Built& b : built) {
        SCOPED_TRACE(b.tag);
        // The caller owns the new object, which is deleted at the end of each round. Serial
        // numbers still have to rise, so a deleted object's number is not given out again.
        std::unique_ptr<moxcObject> object(context->createObject(b.classId));
        ASSERT_NE(nullptr, object);
        EXPECT_EQ(b.classId, object->getClassID());
        EXPECT_EQ(b.tag, object->getClassName());
        // The default name is the tag, made unique in the current scene.
        EXPECT_EQ(0u, object->getName().rfind(b.tag, 0)) << object->getName();
        EXPECT_GT(object->getSerialNumber(), previousSerial);
        previousSerial = object->getSerialNumber();
        EXPECT_EQ(nullptr, object->getOwner());  // owners are the caller's business
    }
}

TEST(ClassRegistry, IsObjectOfTypeAsksTheRegistry) {
    MOX::test::SceneWorld world;
    moxcContext* context = world.context();
    moxcObject* scene = world.scene();
    ASSERT_NE(nullptr, scene);
    // The scene's own class is 33 and its chain is 33, 32, 16, 0, so the first four questions are
    // true; viewport, 2, is not on it.
    EXPECT_TRUE(MOX::isObjectOfType(scene, context, 33));
    EXPECT_TRUE(MOX::isObjectOfType(scene, context, 32));
    EXPECT_TRUE(MOX::isObjectOfType(scene, context, 16));
    EXPECT_TRUE(MOX::isObjectOfType(scene, context, 0));
    EXPECT_FALSE(MOX::isObjectOfType(scene, context, 2));
    // A null object is not even of type 0, the base that every registered class reaches. A null
    // context also gives false, as there is no registry to ask.
    EXPECT_FALSE(MOX::isObjectOfType(nullptr, context, 0));
    EXPECT_FALSE(MOX::isObjectOfType(scene, nullptr, 33));
}

}  // namespace
