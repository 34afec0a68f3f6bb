// The light: its Ogre light, the kinds in the system's numbering, the spot
// operations that only a spot light takes, and the shadow-camera set-ups.
#include <OgreLight.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreShadowCameraSetupFocused.h>
#include <OgreShadowCameraSetupLiSPSM.h>
#include <gtest/gtest.h>

#include <memory>
#include <regex>

#include "moxTestObjects.h"
#include "src/Objects/moxLight.h"
#include "src/Objects/moxScene.h"
#include "support/moxTestWorld.h"

namespace MOX {
namespace test {
namespace {

// Checks that the light object and the Ogre light behind it agree, by setting a value through one
// and reading it from both. Each test gets a new scene world with one light in it, and SetUp ends
// the test if the light or its Ogre light was not made. Spot settings depend on the kind of the
// light, so the kind has to be set to spot before they take effect. The last test deletes the
// light through its scene and looks for it in Ogre's scene manager.
class LightTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(light, nullptr);
        ASSERT_NE(light->getOgreLight(), nullptr);
    }

    SceneWorld world;
    // Needs world to be built already, so it has to stay declared after it.
    moxcLight* light = createIn<moxcLight>(world.scene(), MOX_CLASS_LIGHT);
};

TEST_F(LightTest, NewLightIsAnOgrePointLightOnItsNode) {
    EXPECT_EQ(light->getClassName(), "light");
    EXPECT_EQ(light->getClassID(), 19);
    EXPECT_FALSE(light->isPickable());
    Ogre::Light* ogre = light->getOgreLight();
    EXPECT_EQ(ogre->getParentSceneNode(), light->getNode());
    // The name is a fixed prefix followed by exactly eight lowercase hexadecimal digits.
    EXPECT_TRUE(std::regex_match(ogre->getName(), std::regex("Kelvra/Core/Light/[0-9a-f]{8}")));
    EXPECT_EQ(light->getType(), MOX_LIGHT_POINT);
    EXPECT_TRUE(light->isEnabled());
    EXPECT_EQ(light->getShadowCameraSetup(), 0);
    // A new light reports set-up 0 but has none installed; setting 0 explicitly, as a later test
    // does, installs one.
    EXPECT_EQ(ogre->getCustomShadowCameraSetup(), nullptr);
}

TEST_F(LightTest, KindsConvertBothWays) {
    const struct {
        int set;
        Ogre::Light::LightTypes ogre;
        int read;
    } cases[] = {
        {MOX_LIGHT_SPOT, Ogre::Light::LT_SPOTLIGHT, 1},
        {3, Ogre::Light::LT_SPOTLIGHT, 1},  // an unknown number keeps the kind
        {MOX_LIGHT_DIRECTIONAL, Ogre::Light::LT_DIRECTIONAL, 2},
        {-1, Ogre::Light::LT_DIRECTIONAL, 2},
        {MOX_LIGHT_POINT, Ogre::Light::LT_POINT, 0},
    };
    // The order of the rows matters, since each starts from the kind the row before left: 3
    // arrives at a spot light and reads back 1, -1 arrives at a directional light and reads back
    // 2.
    for (const auto& c : cases) {
        light->setType(c.set);
        EXPECT_EQ(light->getOgreLight()->getType(), c.ogre) << c.set;
        EXPECT_EQ(light->getType(), c.read) << c.set;
    }
}

TEST_F(LightTest, SpotOperationsNeedASpotLight) {
    // The light is still a point light: the setters refuse with -1 and the getters give 0 instead
    // of Ogre's stored angle.
    EXPECT_EQ(light->setSpotInnerAngle(30.0f), -1);
    EXPECT_EQ(light->setSpotOuterAngle(60.0f), -1);
    EXPECT_EQ(light->setSpotFalloff(2.0f), -1);
    EXPECT_EQ(light->setSpotRange(10.0f, 20.0f, 0.5f), -1);
    EXPECT_EQ(light->getSpotInnerAngle(), 0.0f);
    EXPECT_EQ(light->getSpotFalloff(), 0.0f);
    // Read from Ogre directly while the light is a point light, because the light's own getter
    // gives 0 then. It is compared after the switch to spot.
    const Ogre::Radian defaultInner = light->getOgreLight()->getSpotlightInnerAngle();
    light->setType(MOX_LIGHT_SPOT);
    EXPECT_EQ(light->getOgreLight()->getSpotlightInnerAngle(), defaultInner);  // nothing was changed before
    EXPECT_EQ(light->setSpotInnerAngle(30.0f), 0);
    EXPECT_NEAR(light->getSpotInnerAngle(), 30.0f, 1e-4);
    // The light works in degrees and Ogre in radians: 30 degrees is pi / 6.
    EXPECT_NEAR(light->getOgreLight()->getSpotlightInnerAngle().valueRadians(), Ogre::Math::PI / 6, 1e-6);
    // One call sets the inner angle, the outer angle and the falloff, replacing the 30 degrees set
    // before.
    EXPECT_EQ(light->setSpotRange(10.0f, 50.0f, 0.5f), 0);
    EXPECT_NEAR(light->getSpotInnerAngle(), 10.0f, 1e-4);
    EXPECT_NEAR(light->getSpotOuterAngle(), 50.0f, 1e-4);
    EXPECT_FLOAT_EQ(light->getSpotFalloff(), 0.5f);
    EXPECT_EQ(light->setSpotOuterAngle(70.0f), 0);
    EXPECT_EQ(light->setSpotFalloff(2.0f), 0);
    EXPECT_NEAR(light->getSpotOuterAngle(), 70.0f, 1e-4);
    EXPECT_FLOAT_EQ(light->getSpotFalloff(), 2.0f);
}

TEST_F(LightTest, ColoursPowerAttenuationShadowsAndMask) {
    light->setDiffuseColour(0.1f, 0.2f, 0.3f);
    light->setSpecularColour(0.4f, 0.5f, 0.6f);
    EXPECT_EQ(light->setPowerScale(2.5f), 0);
    EXPECT_EQ(light->setAttenuation(100.0f, 1.0f, 0.05f, 0.002f), 0);
    light->setCastShadows(false);
    light->setVisibilityMask(0x30);
    Ogre::Light* ogre = light->getOgreLight();
    EXPECT_EQ(ogre->getDiffuseColour(), Ogre::ColourValue(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(ogre->getSpecularColour(), Ogre::ColourValue(0.4f, 0.5f, 0.6f));
    float r = 0, g = 0, b = 0;
    light->getSpecularColour(r, g, b);
    // One sum checks the three outputs together: 0.4 + 0.5 + 0.6 = 1.5.
    EXPECT_FLOAT_EQ(r + g + b, 1.5f);
    light->getDiffuseColour(r, g, b);
    EXPECT_FLOAT_EQ(b, 0.3f);
    EXPECT_FLOAT_EQ(light->getPowerScale(), 2.5f);
    float range = 0, constant = 0, linear = 0, quadratic = 0;
    EXPECT_EQ(light->getAttenuation(range, constant, linear, quadratic), 0);
    EXPECT_FLOAT_EQ(range, 100.0f);
    EXPECT_FLOAT_EQ(constant, 1.0f);
    EXPECT_FLOAT_EQ(linear, 0.05f);
    EXPECT_FLOAT_EQ(quadratic, 0.002f);
    EXPECT_FALSE(light->getCastShadows());
    EXPECT_FALSE(ogre->getCastShadows());
    EXPECT_EQ(light->getVisibilityMask(), 0x30u);
    EXPECT_EQ(ogre->getVisibilityFlags(), 0x30u);
    light->disable();
    EXPECT_FALSE(light->isEnabled());
    // Disabling works through the visibility of the Ogre light.
    EXPECT_FALSE(ogre->getVisible());
    light->enable();
    EXPECT_TRUE(light->isEnabled());
}

TEST_F(LightTest, ShadowCameraSetupsFollowTheTable) {
    // Set-up 0 is neither focused nor LiSPSM, 1 and 2 are focused, 3 and 4 are LiSPSM, and the
    // even ones 2 and 4 use the aggressive focus region.
    for (int setup = 0; setup <= 4; ++setup) {
        light->setShadowCameraSetup(setup);
        EXPECT_EQ(light->getShadowCameraSetup(), setup);
        const Ogre::ShadowCameraSetupPtr& installed = light->getOgreLight()->getCustomShadowCameraSetup();
        ASSERT_NE(installed, nullptr) << setup;
        auto* lispsm = dynamic_cast<Ogre::LiSPSMShadowCameraSetup*>(installed.get());
        auto* focused = dynamic_cast<Ogre::FocusedShadowCameraSetup*>(installed.get());
        EXPECT_EQ(lispsm != nullptr, setup >= 3) << setup;
        // Ogre's LiSPSM class derives from the focused one, so this cast also succeeds for 3 and
        // 4.
        EXPECT_EQ(focused != nullptr, setup >= 1) << setup;
        if (focused != nullptr) {
            EXPECT_EQ(focused->getUseAggressiveFocusRegion(), setup == 2 || setup == 4) << setup;
        }
    }
    // A number outside the table is still stored and read back, but the set-up installed by the
    // loop is taken off the Ogre light.
    light->setShadowCameraSetup(7);
    EXPECT_EQ(light->getShadowCameraSetup(), 7);
    EXPECT_EQ(light->getOgreLight()->getCustomShadowCameraSetup(), nullptr);
}

TEST_F(LightTest, GoingLightTakesItsOgreLight) {
    Ogre::SceneManager* manager = world.scene()->getSceneManager();
    // Copied before the deletion, because neither the light nor its Ogre light may be touched
    // afterwards.
    const std::string name = light->getOgreLight()->getName();
    EXPECT_TRUE(manager->hasLight(name));
    EXPECT_EQ(world.scene()->deleteObject(light, false), 0);
    EXPECT_FALSE(manager->hasLight(name));
}

}  // namespace
}  // namespace test
}  // namespace MOX
