// The entity: a mesh made by OgreXMLConverter loaded through the scenario's
// resource locations, its animations, materials and flags, a failed load, and
// the mesh drawn in a real window.
#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <gtest/gtest.h>

#include <memory>

#include "moxTestObjects.h"
#include "moxTestSlider.h"
#include "src/Managers/moxAnimationManager.h"
#include "src/Objects/moxAnimation.h"
#include "src/Objects/moxCamera.h"
#include "src/Objects/moxEntity.h"
#include "src/Objects/moxMaterial.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxRenderWindow.h"
#include "src/Objects/moxViewport.h"
#include "src/moxContext.h"
#include "support/moxTestWorld.h"
#include "support/zeLogCapture.h"

namespace MOX {
namespace test {
namespace {

// Checks an entity twice over: as data in a scene world, and as pixels in a real window. For the
// data tests each run builds its own log capture, slider mesh, world and entity, in that order,
// and SetUp ends the test if one of them is not usable. The tests then load the mesh through the
// entity and compare what the entity reports with the Ogre entity, sub-entity, material and scene
// node behind it. Animations move when a test advances the scene's animation manager by a chosen
// number of seconds, so expected positions are exact sums.
class EntityTest : public ::testing::Test {
protected:
    // A fatal assertion here makes gtest skip the test body, so the tests can use the mesh and the
    // entity pointer without checking them again.
    void SetUp() override {
        ASSERT_EQ(0, capture.result);
        ASSERT_TRUE(mesh.ok());
        ASSERT_NE(nullptr, entity);
    }

    // Declared first, so it is built before the mesh and the world and destroyed after them.
    ZE::test::LogCapture capture;
    SliderMesh mesh;
    SceneWorld world;
    // This initializer calls world.scene(), so the member has to stay below world: members are
    // initialized in the order of their declaration.
    moxcEntity* entity = createIn<moxcEntity>(world.scene(), MOX_CLASS_ENTITY);
};

TEST_F(EntityTest, RegistryMakesAnEmptyPickableEntity) {
    EXPECT_EQ("entity", entity->getClassName());
    EXPECT_EQ(17, entity->getClassID());
    EXPECT_EQ("entity", entity->getName());
    EXPECT_TRUE(entity->isPickable());
    EXPECT_TRUE(world.context()->inheritsFrom(MOX_CLASS_ENTITY, MOX_CLASS_OBJECT3D));
    ASSERT_NE(nullptr, entity->getNode());
    // Without a mesh.
    EXPECT_EQ(nullptr, entity->getOgreEntity());
    EXPECT_EQ(0u, entity->getNumSubEntities());
    EXPECT_EQ(0, entity->getAnimationCount());
    EXPECT_EQ(nullptr, entity->getAnimation(0));
    // With no mesh there is no animation of that name, and both calls give the same -8 that a
    // loaded entity gives for an unknown name.
    EXPECT_EQ(-8, entity->playAnimation("Slide"));
    EXPECT_EQ(-8, entity->stopAnimation("Slide"));
    // Flags set before a mesh leave no trace: a mesh starts with Ogre's defaults.
    entity->setVisibilityMask(0x5u);
    // Reading false two lines down does not show that this value was stored: false is also what an
    // entity without a mesh reports, and after the load the flag reads true.
    entity->setCastShadows(false);
    // The mask 0x5 set above is not kept; without an Ogre entity the getter gives all 32 bits.
    EXPECT_EQ(0xFFFFFFFFu, entity->getVisibilityMask());
    EXPECT_FALSE(entity->getCastShadows());
    ASSERT_EQ(0, entity->setMesh(mesh.meshPath()));
    // Compared with Ogre's current static default instead of a fixed number, so the check holds if
    // that default is changed elsewhere in the process.
    EXPECT_EQ(Ogre::MovableObject::getDefaultVisibilityFlags(), entity->getVisibilityMask());
    EXPECT_TRUE(entity->getCastShadows());
}

TEST_F(EntityTest, MeshLoadsByItsFileNameWithItsMaterialAndAnimation) {
    ASSERT_EQ(0, entity->setResource(mesh.meshPath()));
    EXPECT_EQ(mesh.meshPath(), entity->getResource());
    EXPECT_FALSE(entity->hasFlags(MOX_OBJECT_RESOURCE_REFUSED));
    Ogre::Entity* ogre = entity->getOgreEntity();
    ASSERT_NE(nullptr, ogre);
    EXPECT_EQ(entity->getNode(), ogre->getParentSceneNode());
    // The entity is given a full path, but the mesh is known to Ogre by its file name alone.
    EXPECT_EQ("slider.mesh", ogre->getMesh()->getName());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the rest of the name is left open.
    EXPECT_EQ(0u, ogre->getName().rfind("Kelvra/Core/Entity/", 0));
    EXPECT_EQ(1u, entity->getNumSubEntities());
    EXPECT_EQ(1u, entity->getMaterialCount());
    // The material script beside the mesh was found through the scenario group.
    EXPECT_EQ("KelvraTest/Red", ogre->getSubEntity(0)->getMaterialName());

    ASSERT_EQ(1, entity->getAnimationCount());
    moxcAnimation* slide = entity->getAnimation(0);
    ASSERT_NE(nullptr, slide);
    EXPECT_EQ("Slide", slide->getName());
    // The animation points back to the entity that owns the mesh, not to the Ogre entity.
    EXPECT_EQ(entity, slide->getAnimatedObject());
    // With one animation, index 1 is the first one past the end and gives null, not an error code.
    EXPECT_EQ(nullptr, entity->getAnimation(1));
    EXPECT_EQ(slide, entity->getAnimationByName("Slide"));
    // Names are compared with their case: "slide" does not find "Slide".
    EXPECT_EQ(nullptr, entity->getAnimationByName("slide"));
    EXPECT_TRUE(entity->hasAnimation("Slide"));
    EXPECT_FALSE(entity->hasAnimation("Other"));
    EXPECT_EQ(-8, entity->playAnimation("Other"));
}

TEST_F(EntityTest, PlayedByNameTheAnimationFollowsTheSceneClock) {
    ASSERT_EQ(0, entity->setMesh(mesh.meshPath()));
    moxcAnimation* slide = entity->getAnimationByName("Slide");
    ASSERT_NE(nullptr, slide);
    // Looping has to be off, or the clip would not come to rest at its end and the last step below
    // could not expect 4.0.
    slide->setLoop(false);
    ASSERT_EQ(0, entity->playAnimation("Slide"));
    moxcAnimationManager* manager = world.scene()->getAnimationManager();
    // (delta, position) in order: runs, then stops at the length.
    const struct {
        // Each position is the sum of the deltas so far: 0.5, then 1.5, then 3.5. The last step
        // would give 4.5, but the clip is 4 seconds long, so the position is held at 4.0.
        double delta;
        double position;
    } steps[] = {{0.5, 0.5}, {1.0, 1.5}, {2.0, 3.5}, {1.0, 4.0}};
    for (const auto& step : steps) {
        manager->advanceAnimationsBy(step.delta);
        EXPECT_NEAR(step.position, slide->getTimePosition(), 1e-5) << "after " << step.delta;
    }
    EXPECT_TRUE(slide->hasEnded());
    // Stopping an animation that has already run to its end still succeeds, and afterwards the
    // manager's list is empty.
    EXPECT_EQ(0, entity->stopAnimation("Slide"));
    EXPECT_FALSE(slide->isPlaying());
    EXPECT_TRUE(manager->getAnimations().empty());
}

TEST_F(EntityTest, SecondMeshDropsTheAnimationsOfTheFirst) {
    ASSERT_EQ(0, entity->setMesh(mesh.meshPath()));
    ASSERT_EQ(0, entity->playAnimation("Slide"));
    moxcAnimationManager* manager = world.scene()->getAnimationManager();
    // Makes sure the first animation really is registered; otherwise the empty list after the
    // second load would prove nothing.
    ASSERT_EQ(1u, manager->getAnimations().size());
    // Loading the same file again counts as a full replacement: the playing animation leaves the
    // manager, and the entity gets an animation that is not playing.
    ASSERT_EQ(0, entity->setMesh(mesh.meshPath()));
    EXPECT_TRUE(manager->getAnimations().empty());
    ASSERT_EQ(1, entity->getAnimationCount());
    EXPECT_FALSE(entity->getAnimation(0)->isPlaying());
    // No expectation follows, since the call only has to return. It would walk into the dropped
    // animation if the manager still held it.
    manager->advanceAnimationsBy(1.0);
}

TEST_F(EntityTest, MissingMeshIsLoggedAndLeavesTheEntityEmpty) {
    // The test starts from a loaded entity with a playing animation, so the failed load has old
    // state to clear and the zeros below are not just those of a new entity.
    ASSERT_EQ(0, entity->setMesh(mesh.meshPath()));
    ASSERT_EQ(0, entity->playAnimation("Slide"));
    const std::wstring missing = mesh.pathOf("missing.mesh");
    EXPECT_EQ(-8, entity->setResource(missing));
    // The refused path is still reported as the resource; the flag checked next is what tells a
    // failed load from a good one.
    EXPECT_EQ(missing, entity->getResource());
    EXPECT_TRUE(entity->hasFlags(MOX_OBJECT_RESOURCE_REFUSED));
    EXPECT_EQ(nullptr, entity->getOgreEntity());
    EXPECT_EQ(0u, entity->getNumSubEntities());
    EXPECT_EQ(0, entity->getAnimationCount());
    EXPECT_TRUE(world.scene()->getAnimationManager()->getAnimations().empty());
    // The old Ogre entity is also off the node, so nothing of the first mesh stays in the scene.
    EXPECT_EQ(0u, entity->getNode()->numAttachedObjects());
    // The message text, the path and Ogre's reason, from the record without a module.
    const std::string head = std::string(moxPoolText("ERR_MESHSETRESOURCEFAILED")) + " : " + ZE::wideToUtf8(missing) + " (";
    // The search finds the head anywhere in a record; the check for position 0 below then makes
    // sure that the message begins with it.
    const auto logged = capture.listener.containing(ZE::ZE_LOG_ERROR, head);
    ASSERT_EQ(1u, logged.size());
    EXPECT_EQ(0u, logged[0].find(head));
    EXPECT_NE(std::string::npos, logged[0].find("Cannot locate resource missing.mesh"));
}

TEST_F(EntityTest, MaterialsChangeByNameAndPattern) {
    ASSERT_EQ(0, entity->setMesh(mesh.meshPath()));
    // This raw pointer belongs to the Ogre entity and stays usable only because the test does not
    // load another mesh.
    Ogre::SubEntity* sub = entity->getOgreEntity()->getSubEntity(0);
    const auto& group = Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME;
    // These two materials have no settings of their own: the test looks at names, so it is enough
    // that Ogre can find them.
    Ogre::MaterialManager::getSingleton().create("KelvraTest/Blue", group);
    Ogre::MaterialManager::getSingleton().create("OtherKelvraTest/Green", group);

    // Unknown names change nothing.
    entity->setMaterialByName("NoSuchMaterial");
    entity->setSubMaterialByName(0, "NoSuchMaterial");
    // The pattern "*" matches the sub-entity's material, so only the unknown replacement name can
    // be the reason that nothing changes.
    entity->replaceMaterialByName("*", "NoSuchMaterial");
    EXPECT_EQ("KelvraTest/Red", sub->getMaterialName());

    // A pattern matches the whole name, with its case.
    entity->replaceMaterialByName("kelvratest/*", "KelvraTest/Blue");
    entity->replaceMaterialByName("Test/*", "KelvraTest/Blue");
    EXPECT_EQ("KelvraTest/Red", sub->getMaterialName());
    entity->replaceMaterialByName("KelvraTest/*", "KelvraTest/Blue");
    EXPECT_EQ("KelvraTest/Blue", sub->getMaterialName());

    // The mesh has one sub-entity, so index 1 is out of range and the call is ignored.
    entity->setSubMaterialByName(1, "OtherKelvraTest/Green");
    EXPECT_EQ("KelvraTest/Blue", sub->getMaterialName());
    entity->setSubMaterialByName(0, "OtherKelvraTest/Green");
    EXPECT_EQ("OtherKelvraTest/Green", sub->getMaterialName());
    entity->setMaterialByName("KelvraTest/Red");
    EXPECT_EQ("KelvraTest/Red", sub->getMaterialName());
}

TEST_F(EntityTest, MaterialObjectsOfTheSubEntities) {
    EXPECT_EQ(nullptr, entity->getMaterial(0));
    ASSERT_EQ(0, entity->setMesh(mesh.meshPath()));
    Ogre::SubEntity* sub = entity->getOgreEntity()->getSubEntity(0);
    moxcMaterial* red = entity->getMaterial(0);
    ASSERT_NE(nullptr, red);
    EXPECT_EQ("KelvraTest/Red", red->getOgreMaterial()->getName());
    EXPECT_EQ(world.scene(), red->getOwner());
    // A second request returns the same object, so callers may compare material pointers.
    EXPECT_EQ(red, entity->getMaterial(0));
    EXPECT_EQ(nullptr, entity->getMaterial(1));

    moxcMaterial* blue = moxcMaterial::wrapOgreMaterial(
        Ogre::MaterialManager::getSingleton().create("KelvraTest/Blue", Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME),
        world.scene());
    // A null material is ignored and does not clear the one in use; index 1 in the next call is
    // ignored too, so red stays.
    entity->setMaterial(nullptr);
    entity->setSubMaterial(blue, 1);
    EXPECT_EQ("KelvraTest/Red", sub->getMaterialName());
    entity->setSubMaterial(blue, 0);
    EXPECT_EQ("KelvraTest/Blue", sub->getMaterialName());
    entity->setMaterial(red);
    EXPECT_EQ("KelvraTest/Red", sub->getMaterialName());
    // The first argument is the material to look for. Blue is not in use at this point, so nothing
    // is replaced; the call with red first does take effect.
    entity->replaceMaterial(blue, red);
    EXPECT_EQ("KelvraTest/Red", sub->getMaterialName());
    entity->replaceMaterial(red, blue);
    EXPECT_EQ("KelvraTest/Blue", sub->getMaterialName());
}

TEST_F(EntityTest, CustomShaderParametersOfMatchingSubEntities) {
    ASSERT_EQ(0, entity->setMesh(mesh.meshPath()));
    const float set[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    // Filled with -1, which is not among the values set, so an output that was not written can be
    // told from one that was.
    float read[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    // Nothing matches: the values stay.
    entity->setCustomShaderParameter("Other*", 2, set);
    entity->getCustomShaderParameter("Other*", 2, read);
    EXPECT_FLOAT_EQ(-1.0f, read[0]);
    // A matching sub-entity without the parameter is an error.
    entity->getCustomShaderParameter("KelvraTest/*", 2, read);
    EXPECT_FLOAT_EQ(-1.0f, read[0]);
    // The count covers the whole test so far: the two calls with "Other*" logged no such error,
    // and the one from the matching sub-entity is the only one.
    EXPECT_EQ(1u, capture.listener.containing(ZE::ZE_LOG_ERROR, "entity: ").size());

    entity->setCustomShaderParameter("KelvraTest/Red", 2, set);
    // "?" stands for one character, so "KelvraTest/?ed" finds the value stored under
    // "KelvraTest/Red".
    entity->getCustomShaderParameter("KelvraTest/?ed", 2, read);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(set[i], read[i]);
}

TEST_F(EntityTest, FlagsReachTheOgreEntityAndTheNode) {
    ASSERT_EQ(0, entity->setMesh(mesh.meshPath()));
    entity->setVisibilityMask(0x10u);
    EXPECT_EQ(0x10u, entity->getVisibilityMask());
    entity->setCastShadows(false);
    EXPECT_FALSE(entity->getCastShadows());
    EXPECT_FALSE(entity->getShowBoundingBox());
    entity->showBoundingBox(true);
    EXPECT_TRUE(entity->getShowBoundingBox());
    // The box is a setting of the scene node in Ogre, so it is checked there as well as through
    // the entity.
    EXPECT_TRUE(entity->getNode()->getShowBoundingBox());
}

// A camera at the origin looking along -Z into a blue viewport; the slider mesh 5 units ahead.
class EntityInWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before the window world is made: without a display SetUp returns here and
        // world stays null, which is why it is a pointer and not a plain member.
        KELVRA_SKIP_WITHOUT_DISPLAY();
        ASSERT_TRUE(mesh.ok());
        world = std::make_unique<WindowWorld>();
        ASSERT_TRUE(world->ok());
        auto* camera = createIn<moxcCamera>(world->scene(), MOX_CLASS_CAMERA);
        ASSERT_NE(nullptr, camera);
        moxcViewport* viewport = camera->createViewport(world->context()->getRenderWindow(0), true);
        ASSERT_NE(nullptr, viewport);
        viewport->setBackgroundColour(0.0f, 0.0f, 1.0f, 1.0f);
    }

    SliderMesh mesh;
    std::unique_ptr<WindowWorld> world;
};

TEST_F(EntityInWindow, MeshIsDrawnWhereItsAnimationPutsIt) {
    auto* entity = createIn<moxcEntity>(world->scene(), MOX_CLASS_ENTITY);
    ASSERT_NE(nullptr, entity);
    ASSERT_EQ(0, entity->setMesh(mesh.meshPath()));
    // The camera looks along -Z, so -5 puts the mesh in front of it.
    entity->setPosition(nullptr, 0, 0, -5);
    ASSERT_EQ(0, entity->playAnimation("Slide"));
    const int centreX = WindowWorld::kWidth / 2;
    const int centreY = WindowWorld::kHeight / 2;
    world->renderOneFrame();
    EXPECT_EQ(0xFF0000u, world->readPixel(centreX, centreY));
    // The corner shows the background, so the red at the centre comes from a mesh of limited size
    // and not from a filled screen.
    EXPECT_EQ(0x0000FFu, world->readPixel(0, 0));

    // Two seconds in, the square has slid 2 units to the right of the centre.
    world->scene()->getAnimationManager()->advanceAnimationsBy(2.0);
    world->renderOneFrame();
    EXPECT_EQ(0x0000FFu, world->readPixel(centreX, centreY));
}

}  // namespace
}  // namespace test
}  // namespace MOX
