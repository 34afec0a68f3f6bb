// The scenette: a scene file shown under the object's node, its node queries
// and their defaults, its animations played by name and advanced by the
// scene's animation manager (range and loop rules), hiding, the scene's RESET,
// a failed load, and deletion while its animations run.

#include <gtest/gtest.h>

#include <OgreEntity.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <memory>
#include <string>

#include "Coeur/Base/zeString.h"
#include "Scenette/Ogre/zeOgreScenette.h"
#include "src/Managers/moxAnimationManager.h"
#include "src/Managers/moxEventManager.h"
#include "src/Objects/moxAnimation.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxScenette.h"
#include "src/Objects/moxTestObjects.h"
#include "src/Objects/moxTestSlider.h"
#include "src/moxContext.h"
#include "support/moxTestWorld.h"
#include "support/zeLogCapture.h"

namespace MOX {
namespace test {
namespace {

// A node "holder" at (0, 0, -5) with the slider entity and a child node "tip"
// at (1, 0, 0) scaled by 2; "walk" moves the holder along x over 4 seconds.
const char kScene[] = R"(<scene version="0.2"><nodes>
    <node name="holder" position="0 0 -5"><objects><entity name="square" mesh="slider.mesh"/></objects>
      <nodes><node name="tip" position="1 0 0" scale="2 2 2"/></nodes></node></nodes>
    <tracks><track name="x"><key time="0" value="0 0 -5"/><key time="4" value="4 0 -5"/></track></tracks>
    <animations><animation name="walk"><bind target="holder" attribute="position" track="x"/></animation>
      <animation name="idle"/></animations></scene>)";

class ScenetteTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, capture.result);
        ASSERT_TRUE(mesh.ok());
        ASSERT_NE(nullptr, scenette);
        ZE::test::writeWholeFile(ZE::wideToUtf8(mesh.pathOf("square.scene")), kScene);
    }
    int load() { return scenette->setResource(mesh.pathOf("square.scene")); }
    // One frame of the scene's animations, then the instance's update as Ogre's controller runs it.
    void advance(double seconds) {
        world.scene()->getAnimationManager()->advanceAnimationsBy(seconds);
        scenette->getInstance()->update();
    }
    Ogre::Vector3 holder() const { return scenette->getNodePosition("holder"); }

    ZE::test::LogCapture capture;
    SliderMesh mesh;
    SceneWorld world;
    moxcScenette* scenette = createIn<moxcScenette>(world.scene(), MOX_CLASS_SCENETTE);
};

TEST_F(ScenetteTest, ShowsTheFileUnderItsNodeAndAnswersNodeQueries) {
    EXPECT_EQ("scenette", scenette->getClassName());
    EXPECT_EQ(21, scenette->getClassID());
    EXPECT_TRUE(scenette->isPickable());
    EXPECT_TRUE(scenette->getInstance()->getAutoUpdate());
    ASSERT_EQ(0, load());
    EXPECT_EQ(scenette->getNode(), scenette->getInstance()->getRoot()->object->getParentSceneNode());
    scenette->setPosition(nullptr, 10, 0, 0);
    EXPECT_TRUE(scenette->hasNode("tip"));
    EXPECT_FALSE(scenette->hasNode("nowhere"));
    EXPECT_EQ(Ogre::Vector3(1, 0, 0), scenette->getNodePosition("tip"));
    EXPECT_EQ(Ogre::Vector3(2, 2, 2), scenette->getNodeScale("tip"));
    EXPECT_EQ(Ogre::Vector3(11, 0, -5), scenette->getNodeDerivedPosition("tip"));
    EXPECT_EQ(Ogre::Vector3(2, 2, 2), scenette->getNodeDerivedScale("tip"));
    EXPECT_EQ(Ogre::Quaternion::IDENTITY, scenette->getNodeDerivedOrientation("tip"));
    // A node the file does not have: zero vectors, the scale too, and the identity.
    EXPECT_EQ(Ogre::Vector3::ZERO, scenette->getNodePosition("nowhere"));
    EXPECT_EQ(Ogre::Vector3::ZERO, scenette->getNodeScale("nowhere"));
    EXPECT_EQ(Ogre::Vector3::ZERO, scenette->getNodeDerivedScale("nowhere"));
    EXPECT_EQ(Ogre::Quaternion::IDENTITY, scenette->getNodeOrientation("nowhere"));

    // Hidden, the instance is out of the scene graph; shown, back under the node.
    scenette->setVisible(false);
    EXPECT_EQ(nullptr, scenette->getInstance()->getRoot()->object->getParentSceneNode());
    scenette->setVisible(true);
    EXPECT_EQ(scenette->getNode(), scenette->getInstance()->getRoot()->object->getParentSceneNode());

    scenette->setVisibilityMask(0x4u);
    EXPECT_EQ(0x4u, scenette->getVisibilityMask());
}

TEST_F(ScenetteTest, AnimationsPlayByNameThroughTheSceneAnimationManager) {
    ASSERT_EQ(0, load());
    ASSERT_EQ(2, scenette->getAnimationCount());
    EXPECT_EQ("idle", scenette->getAnimation(0)->getName());
    EXPECT_EQ("walk", scenette->getAnimation(1)->getName());
    EXPECT_EQ(nullptr, scenette->getAnimation(2));
    EXPECT_EQ("ANIMATION_SCENETTE", scenette->getAnimation(1)->getClassName());
    EXPECT_EQ(258, scenette->getAnimation(1)->getClassID());
    EXPECT_TRUE(scenette->hasAnimation("walk"));
    EXPECT_EQ(-8, scenette->playAnimation("run"));
    EXPECT_EQ(-8, scenette->stopAnimation("run"));

    moxcAnimation* walk = scenette->getAnimationByName("walk");
    EXPECT_DOUBLE_EQ(4.0, walk->getLength());
    ASSERT_EQ(0, scenette->playAnimation("walk"));
    advance(1.5);
    EXPECT_EQ(Ogre::Vector3(1.5f, 0, -5), holder());
    advance(3.0);
    EXPECT_TRUE(walk->hasEnded());
    ASSERT_EQ(0, scenette->stopAnimation("walk"));
    EXPECT_EQ(Ogre::Vector3(0, 0, -5), holder()) << "stopped: back to its place";

    // A looping range from 1 to 3 that reaches 3.2 goes on at 1.2 (1 + fmod(3.2 - 1, 2)).
    walk->setLoop(true);
    ASSERT_EQ(0, walk->playRange(1, 3));
    advance(2.2);
    EXPECT_NEAR(1.2, walk->getTimePosition(), 1e-5);
    EXPECT_FALSE(walk->hasEnded());
    walk->setTimePosition(0.5);
    EXPECT_NEAR(0.5, walk->getTimePosition(), 1e-6) << "below the end: unchanged";
    walk->stop();
    // Without loop the position stops at the end; an equal start and end hold the start.
    walk->setLoop(false);
    walk->playRange(1, 3);
    walk->setTimePosition(3.5);
    EXPECT_NEAR(3.0, walk->getTimePosition(), 1e-6);
    walk->playRange(2, 2);
    walk->setTimePosition(3.5);
    EXPECT_NEAR(2.0, walk->getTimePosition(), 1e-6);
    walk->setSpeed(2);
    walk->setWeight(0.5);
    EXPECT_DOUBLE_EQ(0.5, walk->getWeight());
    walk->stop();
}

TEST_F(ScenetteTest, ASceneResetStopsTheAutomaticUpdateUntilTheNextLoad) {
    ASSERT_EQ(0, load());
    world.scene()->getEventManager()->fireEvent(MOX_SCENE_RESET);
    EXPECT_FALSE(scenette->getInstance()->getAutoUpdate());
    ASSERT_EQ(0, load());
    EXPECT_TRUE(scenette->getInstance()->getAutoUpdate());
}

TEST_F(ScenetteTest, AFailedLoadIsLoggedAndLeavesNoAnimation) {
    ASSERT_EQ(0, load());
    ASSERT_EQ(2, scenette->getAnimationCount());
    ZE::test::writeWholeFile(ZE::wideToUtf8(mesh.pathOf("bad.scene")), "<scene version=\"9\"/>");
    EXPECT_EQ(-1, scenette->setResource(mesh.pathOf("bad.scene")));
    EXPECT_EQ(0, scenette->getAnimationCount());
    EXPECT_EQ(1u, capture.listener.containing(ZE::ZE_LOG_ERROR, "[scenette] [file:bad] (Scene bad version)").size());
    EXPECT_EQ(-1, scenette->setResource(mesh.pathOf("missing.scene")));
    // Off any scene there is no Ogre scene to show it in.
    std::unique_ptr<moxcObject> alone(world.context()->createObject(MOX_CLASS_SCENETTE));
    ASSERT_NE(nullptr, alone);
    EXPECT_EQ(-1, alone->setResource(mesh.pathOf("square.scene")));
    EXPECT_EQ(1u, capture.listener.containing(ZE::ZE_LOG_ERROR, "(No scene manager)").size());
}

TEST_F(ScenetteTest, DeletedWhilePlayingLeavesNothingBehind) {
    ASSERT_EQ(0, load());
    ASSERT_EQ(0, scenette->playAnimation("walk"));
    Ogre::SceneNode* holderNode = scenette->getInstance()->getSceneNode("holder", true);
    const std::string ogreName = holderNode->getName();
    Ogre::SceneManager* manager = world.scene()->getSceneManager();
    ASSERT_EQ(0, world.scene()->deleteObject(scenette, true));
    scenette = nullptr;
    // The manager no longer holds the animation (the sanitizer build watches the advance).
    EXPECT_EQ(0, world.scene()->getAnimationManager()->advanceAnimationsBy(1.0));
    EXPECT_FALSE(manager->hasSceneNode(ogreName));
}

}  // namespace
}  // namespace test
}  // namespace MOX
