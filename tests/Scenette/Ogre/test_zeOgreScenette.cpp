// Scene files instanced in a real Ogre scene: the nodes, objects and materials
// they make and their Ogre names, the clear that leaves nothing behind, the
// look-ups and record operations, render-queue groups, and the animations that
// Ogre's frames drive (tracks, mesh animations, particle commands, scenario).

#include <gtest/gtest.h>

#include <OgreAnimationState.h>
#include <OgreControllerManager.h>
#include <OgreEntity.h>
#include <OgreLight.h>
#include <OgreParticleEmitter.h>
#include <OgreSubEntity.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <memory_resource>
#include <set>
#include <vector>

#include "Scenette/Ogre/zeOgreScenette.h"
#include "Scenette/Ogre/zeParticleController.h"
#include "support/zeLogCapture.h"
#include "tests/Scenette/Ogre/zeOgreScenetteTestWorld.h"

namespace ZE {
namespace test {
namespace {

using OS = zecOgreScenette;
using S = zecScenette;

// The nodes element is closed, so a test can append materials or animations to this text and still
// have a well-formed body.
const char kSquareNode[] = R"(<nodes><node name="holder" position="0 0 -5">
        <objects><entity name="square" mesh="slider.mesh"/></objects></node></nodes>)";

// Builds on the shared Ogre world of ScenetteWorld and adds a short form of load and control over
// the length of a frame. Tests that fix the frame time need not restore it themselves.
class OgreScenette : public ScenetteWorld {
protected:
    void load(OS& instance, const std::wstring& path) { instance.load(path, sceneManager, nullptr, ~0u, 0, nullptr); }

    // Every frame of Ogre's controllers lasts this long until the test ends.
    void fixFrameTime(float seconds) { Ogre::ControllerManager::getSingleton().setFrameDelay(seconds); }
    void TearDown() override {
        // The frame delay belongs to Ogre's controller manager and would leak into later tests; 0
        // returns it to real time. It is reset before the base class tears down, and skipped when
        // the world was not set up.
        if (world) fixFrameTime(0);
        ScenetteWorld::TearDown();
    }
};

// The name index against a map of the same names (no Ogre needed): names that
// share their first eight bytes, that are prefixes of others, hold a zero byte
// or repeat (the last one added stays).
TEST(ScenetteNameIndex, OrdersAndFindsAsAMapWouldKeepingTheLastOfEqualNames) {
    // The list has 16 names, of which "a" and "abcdefgh" occur twice, so 14 entries have to
    // remain.
    const std::string names[] = {"abcdefghj", "a",  "abcdefgh", "B",         "abcdefghi", "ab",
                                 "abcdefgh",  "n10", "n9",      "n1",        "\xc3\xa9t\xc3\xa9", "abcdefg",
                                 "a",         std::string("ab\0", 3),        "abcdefgh\x01", "zzzzzzzzzzzz"};
    // The index stores bare pointers, so the records are kept alive here for as long as it is
    // used.
    std::vector<std::unique_ptr<OS::Node3D>> records;
    OS::NodeIndex index;
    std::map<std::string, OS::Node3D*> expected;
    for (const std::string& name : names) {
        records.push_back(std::make_unique<OS::Node3D>(nullptr, name, std::pmr::get_default_resource()));
        index.add(records.back().get());
        // Assigning through the map overwrites an earlier record of the same name, which is the
        // very rule the index has to follow.
        expected[name] = records.back().get();
    }
    // Names are added in any order, so the sort has to come before the size, the walk and the
    // look-ups below.
    index.sort();
    ASSERT_EQ(expected.size(), index.size());
    // Both are walked in step. std::string compares bytes as unsigned, so "B" comes before "a",
    // "n10" before "n9", and the name that starts with byte C3 after "zzzzzzzzzzzz".
    auto entry = index.begin();
    for (const auto& wanted : expected) {
        EXPECT_EQ(wanted.first, entry->name);
        EXPECT_EQ(wanted.second, entry->record) << wanted.first;
        EXPECT_EQ(wanted.second, index.find(wanted.first)) << wanted.first;
        ++entry;
    }
    // These are near misses: "abcdefghk" shares its first eight bytes with stored names,
    // "abcdefghij" is longer than one of them, and "a" followed by a zero byte differs from "a" in
    // length alone.
    const std::string absent[] = {"", "A", "abc", "abcdefghk", "abcdefghij", std::string("a\0", 2), "n", "n100"};
    for (const std::string& name : absent) EXPECT_EQ(nullptr, index.find(name)) << name;
}

TEST_F(OgreScenette, FixtureMakesOneNamedNodePerDescriptionNodeAndClearLeavesNothing) {
    // The description is copied beside two small files written here, so that its imports resolve
    // inside the temporary folder. The node "leaf" of part.xml turns up below as "p_leaf".
    writeWholeFile(dir.file("full.xml"), readWholeFile(fixturesDir() + "/scenette/full.xml"));
    writeScene("part.xml", R"(<nodes><node name="leaf"/></nodes>)");
    writeScene("other.xml", "");
    // The counter is read before the load, so that the node counts below cover what is made from
    // here on and not what other tests left.
    const unsigned long first = nameCounter();
    const int movablesBefore = scenetteMovableCount();
    const int materialsBefore = scenetteMaterialCount();

    OS instance;
    load(instance, wfileOf("full.xml"));
    ASSERT_NE(nullptr, instance.getRoot());
    // The import's placing node too (a name of the description, not public).
    ASSERT_EQ(5u, instance.nodes().size());
    std::set<std::string> ogreNames;
    for (const char* name : {"holder", "child", "direct", "p_leaf"}) {
        SCOPED_TRACE(name);
        Ogre::SceneNode* node = instance.getSceneNode(name, true);
        EXPECT_EQ(0u, node->getName().rfind("ZE/Scenette/Node/", 0));
        // Behind the prefix stand exactly eight characters, whatever the description calls the
        // node.
        EXPECT_EQ(std::string("ZE/Scenette/Node/").size() + 8, node->getName().size());
        ogreNames.insert(node->getName());
        // The way back also has to work: from the generated Ogre name to the name in the
        // description.
        EXPECT_EQ(name, instance.findNameOfOgreObject(node->getName()));
    }
    EXPECT_EQ(6, scenetteNodeCount(first)) << "five nodes and the root";
    // Two steps lead up from "p_leaf" to "holder", because the import's placing node lies between
    // them.
    EXPECT_EQ(instance.getSceneNode("holder", true),
              instance.getSceneNode("p_leaf", true)->getParentSceneNode()->getParentSceneNode());
    EXPECT_FALSE(instance.findNode("holder", true)->isVisible()) << "visible=\"false\": not under the root";
    EXPECT_EQ(instance.getSceneNode("holder", true), instance.getSceneNode("child", true)->getParentSceneNode());

    Ogre::Light* lamp = static_cast<Ogre::Light*>(instance.findObject("lamp", true)->object);
    EXPECT_EQ(Ogre::Light::LT_SPOTLIGHT, lamp->getType());
    // Angles are compared in radians with a small tolerance, as the conversion from degrees is not
    // exact in float.
    EXPECT_NEAR(Ogre::Degree(20).valueRadians(), lamp->getSpotlightInnerAngle().valueRadians(), 1e-6);
    EXPECT_NEAR(Ogre::Degree(35).valueRadians(), lamp->getSpotlightOuterAngle().valueRadians(), 1e-6);
    EXPECT_FLOAT_EQ(2.0f, lamp->getSpotlightFalloff());
    const OS::Object* eye = instance.findObject("eye", true);
    EXPECT_EQ(OS::kCamera, eye->kind);
    EXPECT_NEAR(Ogre::Degree(60).valueRadians(), static_cast<Ogre::Camera*>(eye->object)->getFOVy().valueRadians(),
                1e-6);
    EXPECT_FALSE(eye->isVisible());
    EXPECT_EQ(4, scenetteMovableCount() - movablesBefore) << "crate, lamp, smoke, eye";
    EXPECT_EQ(1, scenetteMaterialCount() - materialsBefore) << "the clone of Crate/Base";
    EXPECT_EQ(3, instance.getAnimationCount());

    // A second load: the same description names, new Ogre names.
    load(instance, wfileOf("full.xml"));
    // The names of the first load were collected above; none of them may be used again, although
    // the description is the same.
    for (const char* name : {"holder", "child", "direct", "p_leaf"})
        EXPECT_EQ(0u, ogreNames.count(instance.getSceneNode(name, true)->getName())) << name;
    // Without the clear inside load the count would be 12, two loads of six nodes.
    EXPECT_EQ(6, scenetteNodeCount(first)) << "the first load's nodes are gone";

    instance.clear();
    EXPECT_EQ(0, scenetteNodeCount(first));
    EXPECT_EQ(movablesBefore, scenetteMovableCount());
    EXPECT_EQ(materialsBefore, scenetteMaterialCount());
    EXPECT_EQ(nullptr, instance.getRoot());
    EXPECT_EQ(0, instance.getAnimationCount());
    EXPECT_FALSE(instance.hasNode("holder"));
}

TEST_F(OgreScenette, EntitiesTakeTheInstanceCloneOfTheirTemplate) {
    // The entity does not mention "red". Its mesh comes with the material KelvraTest/Red, and the
    // instance puts in the clone that has this material as its template.
    const std::wstring path =
        writeScene("clone.xml", std::string(kSquareNode) +
                                    R"(<materials><material name="red" template="KelvraTest/Red"/></materials>)");
    OS first, second;
    load(first, path);
    load(second, path);
    const auto materialOf = [](const OS& instance) {
        return static_cast<Ogre::Entity*>(instance.findObject("square", true)->object)->getSubEntity(0)->getMaterialName();
    };
    // The second half of a getMaterials entry is the generated Ogre name, which is what the
    // sub-entity reports.
    EXPECT_EQ(first.getMaterials().at("red").second, materialOf(first));
    EXPECT_EQ(0u, materialOf(first).rfind("ZE/Scenette/Material/", 0));
    EXPECT_NE(materialOf(first), materialOf(second)) << "two instances, two clones";
    EXPECT_EQ(materialOf(first), first.findMaterial("red", true, true)->getName());
    // With false as second argument the look-up also accepts the name of a material outside the
    // instance; with true only the names of the description count.
    EXPECT_TRUE(first.hasMaterial("KelvraTest/Red", false));
    EXPECT_FALSE(first.hasMaterial("KelvraTest/Red", true));
}

TEST_F(OgreScenette, UnknownMaterialTemplateIsLoggedAndLeftOut) {
    LogCapture log;
    OS instance;
    load(instance, writeScene("missing.xml", std::string(kSquareNode) +
                                                 R"(<materials><material name="gone" template="No/Such"/></materials>)"));
    EXPECT_EQ(1u, log.listener.containing(ZE_LOG_ERROR, "No/Such").size());
    EXPECT_FALSE(instance.hasMaterial("gone", false));
    // With no clone made, the entity keeps the material its mesh came with, and the load still
    // succeeds.
    EXPECT_EQ("KelvraTest/Red",
              static_cast<Ogre::Entity*>(instance.findObject("square", true)->object)->getSubEntity(0)->getMaterialName());
}

TEST_F(OgreScenette, LookUpsSelectionsAndNodeRecords) {
    OS instance;
    // The names are chosen for the patterns below: "lamp" and "Lamp" differ in case, while "ax",
    // "x" and "abx" differ in the number of characters before the x. The animations stand in
    // reverse order of their names.
    load(instance, writeScene("look.xml", R"(<nodes>
        <node name="lamp"><objects><light name="lamp1"/><light name="lamp_2"/><entity name="door" mesh="slider.mesh"/></objects></node>
        <node name="Lamp"/><node name="ax"/><node name="x"/><node name="abx"/></nodes>
        <animations><animation name="b"/><animation name="a"/></animations>)"));
    EXPECT_FALSE(instance.hasNode("nothing"));
    EXPECT_FALSE(instance.hasNode(""));
    // The text is part of what callers see, so it is compared in full and not just the exception
    // type.
    try {
        instance.findNode("nothing", true);
        FAIL();
    } catch (const S::Exception& failure) {
        EXPECT_STREQ("Invalid node 'nothing'", failure.what());
    }
    EXPECT_THROW(instance.findObject("x", true), S::Exception) << "a node is no object";
    EXPECT_THROW(instance.isVisible("nowhere"), S::Exception);
    EXPECT_THROW(instance.getNodePosition("nowhere"), S::Exception);

    const auto names = [](const auto& selection) {
        std::string joined;
        for (const auto& entry : selection) joined += entry.first + " ";
        return joined;
    };
    EXPECT_EQ("lamp1 lamp_2 ", names(instance.selectObjects("lamp*", OS::kLight)));
    // The name matches but the door is an entity, so the kind filter leaves nothing.
    EXPECT_EQ("", names(instance.selectObjects("door", OS::kLight)));
    EXPECT_EQ("door ", names(instance.selectObjects("door", OS::kAnyKind)));
    // "Lamp" is missing from the result, so patterns respect case.
    EXPECT_EQ("lamp ", names(instance.selectNodes("lamp*")));
    // The question mark stands for exactly one character: "x" has none in front and "abx" has two.
    EXPECT_EQ("ax ", names(instance.selectNodes("?x")));
    EXPECT_EQ("", names(instance.selectNodes("")));

    EXPECT_EQ(2, instance.getAnimationCount());
    // Indices follow the order of the names, not the order in the file, where "b" comes first.
    EXPECT_EQ("a", instance.getAnimationName(0));
    EXPECT_EQ("b", instance.getAnimationName(1));
    EXPECT_EQ("", instance.getAnimationName(2)) << "no name past the end";
    EXPECT_EQ(nullptr, instance.findAnimation("c", false));
    try {
        instance.findAnimation("c", true);
        FAIL();
    } catch (const S::Exception& failure) {
        EXPECT_STREQ("Invalid animation 'c'", failure.what());
    }

    // Hiding a node takes its scene node out of the graph; showing puts it back.
    Ogre::SceneNode* lamp = instance.getSceneNode("lamp", true);
    // A top-level node hangs under the instance's own root, so that is the parent to expect after
    // showing it again.
    Ogre::SceneNode* top = instance.getRoot()->object;
    instance.setVisible("lamp", false);
    EXPECT_EQ(nullptr, lamp->getParentSceneNode());
    EXPECT_FALSE(instance.isVisible("lamp"));
    instance.setVisible("lamp", true);
    EXPECT_EQ(top, lamp->getParentSceneNode());
    // An object is hidden by the visible flag of its Ogre object, unlike a node, which is taken
    // out of the graph.
    instance.setVisible("door", false);
    EXPECT_FALSE(instance.findObject("door", true)->object->getVisible());

    // The root hangs under an outside node, once.
    Ogre::SceneNode* outside = sceneManager->getRootSceneNode()->createChildSceneNode();
    instance.attachRootNode(outside);
    instance.attachRootNode(outside);
    EXPECT_EQ(1u, outside->numChildren());
    instance.detachRootNode();
    EXPECT_EQ(0u, outside->numChildren());
    // The outside node is the test's own. The instance's root was detached before, so destroying
    // the node does not touch the instance.
    sceneManager->destroySceneNode(outside);
}

TEST_F(OgreScenette, RenderQueueGroupsAddPrioritiesAndClampWithAWarning) {
    LogCapture log;
    OS instance;
    load(instance, writeScene("queue.xml", R"(<nodes><node name="n" priority="5">
        <objects><light name="plain" priority="2"/><light name="high" priority="60"/><light name="low" priority="-60"/></objects>
        <node name="inner" priority="3"><objects><light name="deep" priority="1"/></objects></node>
        </node></nodes>)"));
    const auto groupOf = [&](const char* name) { return instance.findObject(name, true)->object->getRenderQueueGroup(); };
    // The group is a base of 50 plus the node's 5 plus the object's 2.
    EXPECT_EQ(57, groupOf("plain"));
    // Here it is 50 + 5 + 3 + 1, since "inner" lies below "n".
    EXPECT_EQ(59, groupOf("deep")) << "the priorities of every node on the path";
    // The sum would be 50 + 5 + 60 = 115, above Ogre's highest group.
    EXPECT_EQ(105, groupOf("high"));
    // The sum would be 50 + 5 - 60 = -5, and a group cannot be negative.
    EXPECT_EQ(0, groupOf("low"));
    EXPECT_EQ(1u, log.listener.containing(ZE_LOG_WARNING, "high : Priority/renderqueuegroup clamped to Ogre::RENDER_QUEUE_MAX (= 105) !").size());
    EXPECT_EQ(1u, log.listener.containing(ZE_LOG_WARNING, "low : Negative priority/renderqueuegroup clamped to 0 !").size());
    // A new base regroups the objects that already exist: 10 + 5 + 2 = 17 and 10 + 5 + 3 + 1 = 19.
    instance.setRenderQueueBase(10, false);
    EXPECT_EQ(17, groupOf("plain"));
    EXPECT_EQ(19, groupOf("deep"));
}

TEST_F(OgreScenette, PositionTrackOverRealFrames) {
    OS instance;
    // The node is built at 9 9 9, away from the track's path, so a value from the track and a
    // reset cannot be mistaken for each other.
    load(instance, writeScene("move.xml", R"(<nodes><node name="n" position="9 9 9"/></nodes>
        <tracks><track name="go"><key time="0" value="0 0 0"/><key time="2" value="2 0 0"/></track></tracks>
        <animations><animation name="walk"><bind target="n" attribute="position" track="go"/></animation></animations>)"));
    // From here on Ogre's frames run the update; the test does not call it itself.
    instance.setAutoUpdate(true);
    OS::AnimationState* walk = instance.findAnimation("walk", true);
    EXPECT_FLOAT_EQ(2.0f, walk->getLength()) << "the track's length";
    walk->setEnabled(true);
    walk->setTime(1.5f);
    world->renderOneFrame();
    // The track goes from 0 to 2 in two seconds, so 1.5 s gives x = 1.5. The frame applies the
    // time that was set and adds nothing to it.
    EXPECT_EQ(Ogre::Vector3(1.5f, 0, 0), instance.getNodePosition("n"));
    // Disabling resets the node to its place at build.
    walk->setEnabled(false);
    EXPECT_EQ(Ogre::Vector3(9, 9, 9), instance.getNodePosition("n"));
    // The reset covers the animation's own time too, so enabling it again starts from the
    // beginning.
    EXPECT_FLOAT_EQ(0.0f, walk->getTime());
}

TEST_F(OgreScenette, BindingRulesOfTheNodeTracks) {
    OS instance;
    // Five animations on five nodes keep the rules apart: a first key after time 0, relative mode,
    // a weight, a visibility track and an orientation.
    load(instance, writeScene("rules.xml", R"(<nodes><node name="late" position="4 0 0"/><node name="rel"/>
        <node name="half"/><node name="seen"/><node name="turn"/></nodes>
        <tracks><track name="at2"><key time="2" value="8 0 0"/></track>
          <track name="one"><key time="0" value="1 0 0"/></track>
          <track name="show"><key time="1" value="false"/></track>
          <track name="quarter"><key time="0" value="0 0 0 1"/><key time="1" value="0 0.7071068 0 0.7071068"/></track></tracks>
        <animations>
          <animation name="a"><bind target="late" attribute="position" track="at2"/></animation>
          <animation name="b"><bind target="rel" attribute="position" track="one" mode="relative"/></animation>
          <animation name="c"><bind target="half" attribute="position" track="one" weight="0.5"/></animation>
          <animation name="d"><bind target="seen" attribute="visible" track="show"/></animation>
          <animation name="e"><bind target="turn" attribute="orientation" track="quarter" interpolation="linear"/></animation>
        </animations>)"));
    for (const char* name : {"a", "b", "c", "d", "e"}) instance.findAnimation(name, true)->setEnabled(true);
    const auto at = [&](float time) {
        for (const char* name : {"a", "b", "c", "d", "e"}) instance.findAnimation(name, true)->setTime(time);
    };
    at(1.0f);
    // Updating a record directly leaves out the reset that instance.update performs first, so the
    // effect of two updates in a row can be seen.
    instance.findAnimationRecord("b", true)->update();
    instance.findAnimationRecord("b", true)->update();
    EXPECT_EQ(Ogre::Vector3(2, 0, 0), instance.getNodePosition("rel")) << "relative adds at every update";
    instance.findAnimationRecord("c", true)->update();
    instance.findAnimationRecord("c", true)->update();
    // A weight of 0.5 goes half of the remaining way to 1 at each update: from 0 to 0.5, then to
    // 0.75.
    EXPECT_EQ(Ogre::Vector3(0.75f, 0, 0), instance.getNodePosition("half")) << "half-way, twice";
    at(0.5f);
    instance.update();
    // The only key is 8 at time 2, so the built position 4 serves as the value at time 0. At 0.5 s
    // this gives 4 + (8 - 4) * 0.5 / 2 = 5.
    EXPECT_EQ(Ogre::Vector3(5, 0, 0), instance.getNodePosition("late")) << "from the initial place at time 0";
    EXPECT_EQ(Ogre::Vector3(0.5f, 0, 0), instance.getNodePosition("half")) << "reset first, then half-way";
    EXPECT_TRUE(instance.isVisible("seen")) << "nothing before the first key";
    // The second key is a quarter turn about y, so half of the time gives 45 degrees. The angle of
    // a unit quaternion is twice the arc cosine of its w.
    const Ogre::Quaternion halfTurn = instance.getNodeOrientation("turn");
    EXPECT_NEAR(Ogre::Degree(45).valueRadians(), 2 * std::acos(halfTurn.w), 1e-4);
    // The visibility key lies at exactly 1, so a key takes effect when its time is reached and not
    // just after it.
    at(1.0f);
    instance.update();
    EXPECT_FALSE(instance.isVisible("seen"));
    instance.findAnimation("d", true)->setEnabled(false);
    EXPECT_TRUE(instance.isVisible("seen")) << "reset on disable";
}

TEST_F(OgreScenette, BuildFailuresNameWhatIsWrong) {
    // Each body holds a single mistake: a missing track, an interpolation mode that is not known
    // for an orientation, the same for a mesh animation, and a target name shared by a particle
    // system and a material.
    struct Case {
        const char* body;
        const char* message;
    } cases[] = {
        {R"(<animations><animation name="a"><bind target="x" attribute="position" track="none"/></animation></animations>)",
         "Invalid track"},
        {R"(<nodes><node name="n"/></nodes><tracks><track name="t"><key time="0" value="0 0 0 1"/></track></tracks>
            <animations><animation name="a"><bind target="n" attribute="orientation" track="t" interpolation="spline"/></animation></animations>)",
         "Invalid interpolation mode 'spline'"},
        {R"(<nodes><node name="n"><objects><entity name="e" mesh="slider.mesh"/></objects></node></nodes>
            <animations><animation name="a"><bind target="e" attribute="mesh" track="Slide" interpolation="spline"/></animation></animations>)",
         "Invalid rotation interpolation mode 'spline'"},
        {R"(<nodes><node name="n"><particle name="hum" template="Smoke/Grey"/></node></nodes>
            <materials><material name="hum" template="KelvraTest/Red"/></materials>
            <tracks><track name="t"><key time="0" value="start"/></track></tracks>
            <animations><animation name="a"><bind target="hum" attribute="status" track="t"/></animation></animations>)",
         "Target 'hum' is not unique"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Each case gets its own instance, so nothing left from a load that threw can affect the
        // next one.
        OS instance;
        try {
            load(instance, writeScene("bad.xml", c.body));
            ADD_FAILURE() << "no failure";
        } catch (const S::Exception& failure) {
            EXPECT_STREQ(c.message, failure.what());
        }
    }
    // An orientation target that matches nothing reads no interpolation.
    OS instance;
    EXPECT_NO_THROW(load(instance, writeScene("fine.xml", R"(<tracks><track name="t"><key time="0" value="0 0 0 1"/></track></tracks>
            <animations><animation name="a"><bind target="none" attribute="orientation" track="t" interpolation="spline"/></animation></animations>)")));
}

TEST_F(OgreScenette, MeshAnimationPlaysTheEntityState) {
    OS instance;
    load(instance, writeScene("slide.xml", std::string(kSquareNode) +
                                               R"(<animations><animation name="go"><bind target="square" attribute="mesh" track="Slide"/></animation></animations>)"));
    OS::AnimationState* go = instance.findAnimation("go", true);
    EXPECT_FLOAT_EQ(4.0f, go->getLength()) << "the mesh animation's length";
    // This is the entity's own Ogre state, fetched once; the animation is expected to drive this
    // same object.
    Ogre::AnimationState* slide =
        static_cast<Ogre::Entity*>(instance.findObject("square", true)->object)->getAnimationState("Slide");
    go->setEnabled(true);
    // Enabling reaches the mesh state at once, without an update in between.
    EXPECT_TRUE(slide->getEnabled());
    go->setTime(1.5f);
    instance.update();
    // The time, in contrast, is handed on by the update.
    EXPECT_FLOAT_EQ(1.5f, slide->getTimePosition());
    go->setEnabled(false);
    EXPECT_FALSE(slide->getEnabled());
}

TEST_F(OgreScenette, ParticleStatusKeysCommandTheSystem) {
    OS instance;
    load(instance, writeScene("smoke.xml", R"(<nodes><node name="n"><particle name="smoke" template="Smoke/Grey" rate="0.25"/></node></nodes>
        <tracks><track name="puff"><key time="1" value="start"/><key time="2" value="pause"/><key time="3" value="Start"/></track></tracks>
        <animations><animation name="a"><bind target="smoke" attribute="status" track="puff"/></animation></animations>)"));
    Ogre::ParticleSystem* smoke = static_cast<Ogre::ParticleSystem*>(instance.findObject("smoke", true)->object);
    // This is a second controller on the same system, beside the one the animation uses. It sees
    // the changes made by the animation, so the status is kept with the particle system and not in
    // the controller.
    ZEOS::ParticleController controller(smoke);
    EXPECT_EQ(ZEOS::ParticleController::kInitial, controller.status());
    EXPECT_FALSE(smoke->getEmitter(0)->getEnabled()) << "built with its emitters off";
    EXPECT_FLOAT_EQ(0.25f, smoke->getSpeedFactor());
    OS::AnimationState* a = instance.findAnimation("a", true);
    a->setEnabled(true);
    // The keys lie at 1, 2 and 3 s, so at 0.5 s no command is due.
    a->setTime(0.5f);
    instance.update();
    EXPECT_FALSE(smoke->getEmitter(0)->getEnabled()) << "nothing before the first key";
    a->setTime(1.0f);
    instance.update();
    EXPECT_TRUE(smoke->getEmitter(0)->getEnabled());
    EXPECT_EQ(ZEOS::ParticleController::kStart, controller.status());
    // Between two keys the earlier one holds, so 2.5 s means the "pause" of 2 s.
    a->setTime(2.5f);
    instance.update();
    EXPECT_FLOAT_EQ(0.0f, smoke->getSpeedFactor());
    EXPECT_TRUE(smoke->getEmitter(0)->getEnabled()) << "a pause keeps the emitters";
    a->setTime(3.5f);
    instance.update();
    // The key at 3 s says "Start" with a capital, which does not match "start". The status becomes
    // unknown and the speed stays at the 0 of the pause.
    EXPECT_EQ(ZEOS::ParticleController::kUnknown, controller.status());
    EXPECT_FLOAT_EQ(0.0f, smoke->getSpeedFactor()) << "an unknown word changes nothing";
    // Disabling with reset stops it: emitters off, speed 0.
    a->setEnabled(false);
    EXPECT_FALSE(smoke->getEmitter(0)->getEnabled());
    // The pause and the stop have both set the speed to 0, so the built rate must have been
    // remembered elsewhere for a start to bring back 0.25.
    controller.setStatus(ZEOS::ParticleController::kStart);
    EXPECT_FLOAT_EQ(0.25f, smoke->getSpeedFactor()) << "a start restores the built rate";
}

TEST_F(OgreScenette, ScenarioStartsAnimationsWhenTheElapsedTimeReachesThem) {
    OS instance;
    // In the file the start at 1 stands before the stop at 1, so an enabled animation afterwards
    // shows that the two do not run in file order. The action at 3 is not reached, as the test
    // ends at 2 s.
    load(instance, writeScene("scenario.xml", R"(<nodes><node name="n"/></nodes>
        <tracks><track name="go"><key time="0" value="0 0 0"/><key time="10" value="10 0 0"/></track></tracks>
        <animations><animation name="walk"><bind target="n" attribute="position" track="go"/></animation></animations>
        <scenario><action time="1" op="start" target="walk"/><action time="1" op="stop" target="walk"/>
          <action time="0" op="show" target="walk"/><action time="3" op="start" target="ghost"/></scenario>)"));
    EXPECT_TRUE(instance.hasScenario());
    EXPECT_EQ(2, instance.getAnimationCount()) << "the scenario's unknown target got an empty record";
    OS::AnimationState* walk = instance.findAnimation("walk", true);
    // With a fixed frame of 0.5 s the elapsed time does not depend on the speed of the machine:
    // four frames make exactly 2 s.
    fixFrameTime(0.5f);
    instance.setAutoUpdate(true);
    world->renderOneFrame();
    EXPECT_FALSE(walk->isEnabled()) << "elapsed 0.5";
    world->renderOneFrame();
    EXPECT_TRUE(walk->isEnabled()) << "elapsed 1: the stop at 1 runs first, then the start";
    world->renderOneFrame();
    world->renderOneFrame();
    EXPECT_FLOAT_EQ(2.0f, instance.getElapsedTime());
    // The animation was started at 1 s and the clock stands at 2 s, so its own time is 1 and the
    // track, which moves one unit per second, gives x = 1.
    EXPECT_FLOAT_EQ(1.0f, walk->getTime()) << "its own time counts from its start";
    EXPECT_EQ(Ogre::Vector3(1, 0, 0), instance.getNodePosition("n"));
    instance.setAutoUpdate(false);
    world->renderOneFrame();
    EXPECT_FLOAT_EQ(2.0f, instance.getElapsedTime()) << "no update without the controller";
}

TEST_F(OgreScenette, AutomaticUpdateOrderAndLoopingLength) {
    OS instance;
    // Both animations write the position of the same node, so the final value tells which one was
    // applied last.
    load(instance, writeScene("order.xml", R"(<nodes><node name="n"/></nodes>
        <tracks><track name="x"><key time="0" value="0 0 0"/><key time="4" value="4 0 0"/></track>
          <track name="y"><key time="0" value="0 5 0"/></track></tracks>
        <animations><animation name="c" priority="2"><bind target="n" attribute="position" track="y"/></animation>
          <animation name="a"><bind target="n" attribute="position" track="x"/></animation></animations>)"));
    OS::AnimationState* a = instance.findAnimation("a", true);
    OS::AnimationState* c = instance.findAnimation("c", true);
    a->setEnabled(true);
    c->setEnabled(true);
    a->setTime(1.0f);
    instance.update();
    EXPECT_EQ(Ogre::Vector3(0, 5, 0), instance.getNodePosition("n")) << "the higher priority is applied last";
    // Below the priority of "a" the order turns round, and the value of "a" at 1 s, x = 1, is the
    // one that stays.
    c->setPriority(-1);
    instance.update();
    EXPECT_EQ(Ogre::Vector3(1, 0, 0), instance.getNodePosition("n"));
    a->setLoop(true);
    // The length is 4, so 10 s wraps to 10 - 2 * 4 = 2 and the track gives x = 2.
    a->setTime(10.0f);
    instance.update();
    EXPECT_EQ(Ogre::Vector3(2, 0, 0), instance.getNodePosition("n")) << "looped over the bound length 4";
    // A length of 0 cannot be wrapped over by division, so this case needs its own rule: the time
    // stays at 0.
    a->setLength(0.0f);
    instance.update();
    EXPECT_EQ(Ogre::Vector3(0, 0, 0), instance.getNodePosition("n")) << "length 0 loops at 0";
    a->setLength(3.0f);
    EXPECT_FLOAT_EQ(3.0f, a->getLength());
    // A negative length withdraws the one set by hand, and the length of the bound track, 4,
    // counts again.
    a->setLength(-1.0f);
    EXPECT_FLOAT_EQ(4.0f, a->getLength());
}

// Logs each call with what the instance shows then: the animation's state and the node's x.
class LoggingListener : public OS::AnimationListener {
public:
    // The log is held by reference and shared by several listeners, so a single string records the
    // order of their calls. It has to outlive them.
    LoggingListener(const std::string& name, std::string& log) : m_name(name), m_log(log) {}
    void animationsUpdating(OS& instance) override {
        // The line is written before act runs, so it shows the instance as the listener found it,
        // without the changes that act makes.
        m_log += m_name + " before " + shown(instance) + "; ";
        // An empty std::function would throw when called, and most listeners here have no action.
        if (act) act(instance);
    }
    void animationsUpdated(OS& instance) override { m_log += m_name + " after " + shown(instance) + "; "; }

    std::function<void(OS&)> act;  // run inside the call before the update

private:
    static std::string shown(OS& instance) {
        // After a clear neither the node nor the animation exists, and the look-ups below would
        // throw on them.
        if (!instance.hasNode("n")) return "empty";
        // The position is cut to a whole number, so x = 0.5 is logged as 0.
        return std::string(instance.findAnimation("walk", true)->isEnabled() ? "on" : "off") + " x=" +
               std::to_string(static_cast<int>(instance.getNodePosition("n").x));
    }

    std::string m_name;
    std::string& m_log;
};

// Gives every test a loaded instance with one animation that the scenario starts at 1 s, and the
// string the listeners write to. Time is moved by calling advance, not by Ogre's frames.
class ScenetteListeners : public OgreScenette {
protected:
    void SetUp() override {
        OgreScenette::SetUp();
        // A fatal failure in the base SetUp returns from that function only, so the missing world
        // has to be checked here before anything is loaded.
        if (!world) return;
        path = writeScene("listened.xml", R"(<nodes><node name="n"/></nodes>
            <tracks><track name="go"><key time="0" value="0 0 0"/><key time="10" value="10 0 0"/></track></tracks>
            <animations><animation name="walk"><bind target="n" attribute="position" track="go"/></animation></animations>
            <scenario><action time="1" op="start" target="walk"/></scenario>)");
        load(instance, path);
    }
    void TearDown() override {
        // The instance is a member and would outlive the world that the base class takes down, so
        // it gives back its nodes while the scene manager still exists.
        instance.clear();
        OgreScenette::TearDown();
    }

    std::wstring path;
    OS instance;
    std::string log;
};

TEST_F(ScenetteListeners, AreToldBeforeTheScenarioStepAndAfterTheAnimationsInTheirOrder) {
    LoggingListener first("A", log), second("B", log);
    instance.addAnimationListener(&first);
    instance.addAnimationListener(&second);
    // Adding the same listener again neither doubles its calls nor moves it behind "B".
    instance.addAnimationListener(&first);
    // One step reaches the scenario's start at 1 s. The animation is on in the second round of
    // calls, but its own time is still 0, so x stays 0.
    instance.advance(1.0f);
    EXPECT_EQ("A before off x=0; B before off x=0; A after on x=0; B after on x=0; ", log)
        << "the scenario's start at 1 falls between the two calls; a listener is listed once";
    log.clear();
    // Now its time goes from 0 to 1, and the node moves between the two rounds of calls.
    instance.advance(1.0f);
    EXPECT_EQ("A before on x=0; B before on x=0; A after on x=1; B after on x=1; ", log);

    log.clear();
    instance.clear();
    instance.update();
    EXPECT_EQ("", log) << "the clear empties the list";
    load(instance, path);
    // The listener is added again so that the load below has something to remove.
    instance.addAnimationListener(&first);
    load(instance, path);
    instance.update();
    EXPECT_EQ("", log) << "so does the clear of a load";
}

TEST_F(ScenetteListeners, ChangesOfTheListDuringACall) {
    LoggingListener leaving("A", log), removed("B", log), late("C", log), kept("D", log);
    // The action runs in the middle of the round of calls. It removes the listener being called
    // and one whose turn is still to come, and adds another, so the instance has to cope with its
    // list changing while it goes through it.
    leaving.act = [&](OS& self) {
        self.removeAnimationListener(&leaving);
        self.removeAnimationListener(&removed);
        self.addAnimationListener(&late);
    };
    // The order is A, B, D. "C" joins during the first round and therefore comes after "D" in the
    // second.
    for (LoggingListener* listener : {&leaving, &removed, &kept}) instance.addAnimationListener(listener);
    instance.advance(0.5f);
    EXPECT_EQ("A before off x=0; D before off x=0; D after off x=0; ", log)
        << "the removed are told nothing more; the one added waits for the next update";
    log.clear();
    // The elapsed time reaches 1, so the scenario's start falls between the calls, as in the test
    // before.
    instance.advance(0.5f);
    EXPECT_EQ("D before off x=0; C before off x=0; D after on x=0; C after on x=0; ", log);

    // A listener that clears the instance: the others are told nothing, the update runs on the empty instance.
    log.clear();
    // "D" is first in the list by now, so its clear happens before "C" has had its turn.
    kept.act = [](OS& self) { self.clear(); };
    instance.advance(0.5f);
    EXPECT_EQ("D before on x=0; ", log);
    EXPECT_EQ(nullptr, instance.getRoot());
    log.clear();
    // The clear has also emptied the list, so a further step on the empty instance logs nothing.
    instance.advance(0.5f);
    EXPECT_EQ("", log);
}

TEST_F(OgreScenette, DestroyedWhileAnimatingLeavesOgreNothingToCall) {
    // The action at time 0 is due in the very first frame, so the animation is running when the
    // instance is destroyed.
    const std::wstring path = writeScene("gone.xml", R"(<nodes><node name="n"/></nodes>
        <tracks><track name="go"><key time="0" value="0 0 0"/><key time="2" value="2 0 0"/></track></tracks>
        <animations><animation name="walk"><bind target="n" attribute="position" track="go"/></animation></animations>
        <scenario><action time="0" op="start" target="walk"/></scenario>)");
    const unsigned long first = nameCounter();
    {
        // The instance is destroyed at the end of this block without a clear or
        // setAutoUpdate(false), so its destructor alone has to detach it from Ogre.
        auto instance = std::make_unique<OS>();
        load(*instance, path);
        instance->setAutoUpdate(true);
        world->renderOneFrame();
        EXPECT_TRUE(instance->findAnimation("walk", true)->isEnabled());
    }
    // The controller went with the instance: a frame calls nothing freed (the sanitizer build watches).
    world->renderOneFrame();
    world->renderOneFrame();
    // The destructor must remove the nodes as well, not just the controller.
    EXPECT_EQ(0, scenetteNodeCount(first));
}

}  // namespace
}  // namespace test
}  // namespace ZE
