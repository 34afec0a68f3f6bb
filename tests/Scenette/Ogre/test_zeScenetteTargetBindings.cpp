// Bindings of targets other than node transforms in a real Ogre scene: light
// colours through channel masks, spotlight ranges, particle rates, pass colours
// and shininess, texture names, scrolls and blend factors of a material clone
// (also after passes and units of the clone were removed),
// entity materials by pattern and their reset, custom parameters, mesh bounds,
// and the camera the outside camera follows.

#include <gtest/gtest.h>

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreLight.h>
#include <OgreMesh.h>
#include <OgreParticleSystem.h>
#include <OgrePass.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include "Coeur/Sound/zeALSound.h"
#include "Coeur/Sound/zeALSoundRenderer.h"
#include "Scenette/Ogre/zeOgreScenette.h"
#include "support/zeSoundTestSupport.h"
#include "tests/Scenette/Ogre/zeOgreScenetteTestWorld.h"

namespace ZE {
namespace test {
namespace {

using OS = zecOgreScenette;

// Each test loads a small scene into its own instance, applies its animations once through loadAt,
// and then reads the Ogre objects directly. Disabling an animation afterwards must bring back the
// values from before it.
class TargetBindings : public ScenetteWorld {
protected:
    void SetUp() override {
        ScenetteWorld::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before anything is created in Ogre.
        if (IsSkipped() || HasFatalFailure()) return;
        // A template with one pass and one texture unit.
        Ogre::MaterialPtr textured = Ogre::MaterialManager::getSingleton().create("Test/Textured", kGroup);
        // A newly created material already has one technique with one pass. The values set here
        // are the ones the tests expect to find again, so each differs from what the tracks write:
        // shininess 10 against 20 to 40, first.png against second.png.
        Ogre::Pass* pass = textured->getTechnique(0)->getPass(0);
        pass->setDiffuse(Ogre::ColourValue(0.5f, 0.5f, 0.5f, 1));
        pass->setShininess(10);
        pass->createTextureUnitState("first.png");
    }

    // Loads the body, enables every animation and applies it at the time.
    void loadAt(OS& instance, const std::string& body, float time) {
        // State and time are set on all animations before the single update, so on return each
        // binding has been applied together with the others at the same time. The relative gain
        // test counts on exactly one application having happened.
        instance.load(writeScene("targets.xml", body), sceneManager, camera, ~0u, 0, nullptr);
        for (auto& animation : instance.animations()) {
            animation.second.getAnimationState()->setEnabled(true);
            animation.second.getAnimationState()->setTime(time);
        }
        instance.update();
    }
    // The cast is unchecked: T must be the class of the named object, and the name must exist in
    // the scene, since the result of the lookup is dereferenced at once.
    template <typename T>
    T* object(const OS& instance, const char* name) {
        return static_cast<T*>(instance.findObject(name, true)->object);
    }
    // Takes the name the scene gives the material and goes through the instance's entry to the
    // clone, not to the template. An unknown name makes at() throw.
    static Ogre::Pass* passOf(const OS& instance, const char* material) {
        return OS::getEntryMaterial(instance.getMaterials().at(material))->getTechnique(0)->getPass(0);
    }
};

TEST_F(TargetBindings, LightsAndParticles) {
    OS instance;
    // The cone track is bound to both lights on purpose: lamp has no type and is a point light,
    // spot is a spotlight, and only the second may take the range. The red track would set green
    // and blue to 0 if its channel mask were ignored.
    loadAt(instance, R"(<nodes><node name="n"><objects>
          <light name="lamp" diffuse="0.2 0.4 0.6"/><light name="spot" type="spot" range="20 40 1"/>
          <particle name="smoke" template="Smoke/Grey" rate="2"/></objects></node></nodes>
        <tracks><track name="red"><key time="0" value="1 0 0"/></track>
          <track name="cone"><key time="0" value="10 30 2"/></track>
          <track name="half"><key time="0" value="0.5"/></track></tracks>
        <animations>
          <animation name="a"><bind target="lamp" attribute="diffuse" track="red" channels="1 0 0"/></animation>
          <animation name="b"><bind target="lamp" attribute="range" track="cone"/><bind target="spot" attribute="range" track="cone"/></animation>
          <animation name="c"><bind target="smoke" attribute="rate" track="half" mode="relative"/></animation>
        </animations>)",
           1.0f);
    EXPECT_EQ(Ogre::ColourValue(1, 0.4f, 0.6f, 1), object<Ogre::Light>(instance, "lamp")->getDiffuseColour())
        << "the red channel alone";
    EXPECT_NEAR(Ogre::Degree(10).valueRadians(), object<Ogre::Light>(instance, "spot")->getSpotlightInnerAngle().valueRadians(), 1e-5);
    EXPECT_NEAR(Ogre::Degree(30).valueRadians(), object<Ogre::Light>(instance, "spot")->getSpotlightOuterAngle().valueRadians(), 1e-5);
    EXPECT_NEAR(Ogre::Degree(40).valueRadians(), object<Ogre::Light>(instance, "lamp")->getSpotlightOuterAngle().valueRadians(), 1e-5)
        << "a point light keeps Ogre's default range";
    // A second update tells the two readings of relative apart: the rate is the scene's 2 plus
    // 0.5, so 2.5 again, where adding to the current value would give 3.
    instance.update();
    EXPECT_FLOAT_EQ(2.5f, object<Ogre::ParticleSystem>(instance, "smoke")->getSpeedFactor()) << "relative, not accumulated";
    // Disabling writes the earlier values back at once, with no update in between: the inner angle
    // of 20 from the scene's range, and below it the rate of 2.
    instance.findAnimation("b", true)->setEnabled(false);
    EXPECT_NEAR(Ogre::Degree(20).valueRadians(), object<Ogre::Light>(instance, "spot")->getSpotlightInnerAngle().valueRadians(), 1e-5);
    instance.findAnimation("c", true)->setEnabled(false);
    EXPECT_FLOAT_EQ(2.0f, object<Ogre::ParticleSystem>(instance, "smoke")->getSpeedFactor());
}

TEST_F(TargetBindings, PassesAndTextureUnitsOfTheInstanceClone) {
    OS instance;
    // All animations run at time 1. Shininess lies halfway between its keys, 20 + 0.5 * (40 - 20)
    // = 30, the texture and blend keys sit exactly at 1, and the other tracks hold their only key.
    // The last binding names a technique the material does not have, which must not make the load
    // fail.
    loadAt(instance, R"(<materials><material name="skin" template="Test/Textured"/></materials>
        <tracks><track name="glow"><key time="0" value="1 1 0 1"/></track>
          <track name="shine"><key time="0" value="20"/><key time="2" value="40"/></track>
          <track name="tex"><key time="1" value="second.png"/></track>
          <track name="scroll"><key time="0" value="0.25 0.5"/></track>
          <track name="turn"><key time="0" value="90"/></track>
          <track name="mix"><key time="1" value="0.5"/></track></tracks>
        <animations><animation name="a">
          <bind target="skin" attribute="emissive" track="glow"/>
          <bind target="skin" attribute="shininess" track="shine"/>
          <bind target="skin" attribute="texture" track="tex"/>
          <bind target="skin" attribute="position" track="scroll"/>
          <bind target="skin" attribute="orientation" track="turn"/>
          <bind target="skin" attribute="blend" track="mix"/>
          <bind target="skin" attribute="diffuse" track="glow" technique="7"/></animation></animations>)",
           1.0f);
    Ogre::Pass* pass = passOf(instance, "skin");
    // Nothing is removed from the clone in this test, so pass and unit stay valid and serve again
    // for the checks after the reset.
    Ogre::TextureUnitState* unit = pass->getTextureUnitState(0);
    EXPECT_EQ(Ogre::ColourValue(1, 1, 0, 1), pass->getSelfIllumination());
    EXPECT_FLOAT_EQ(30.0f, pass->getShininess());
    EXPECT_EQ("second.png", unit->getTextureName());
    EXPECT_FLOAT_EQ(0.25f, unit->getTextureUScroll());
    EXPECT_FLOAT_EQ(0.5f, unit->getTextureVScroll());
    // The track gives the turn in degrees and Ogre returns radians, so 90 becomes half of pi.
    EXPECT_NEAR(Ogre::Math::HALF_PI, unit->getTextureRotate().valueRadians(), 1e-5);
    EXPECT_FLOAT_EQ(0.5f, unit->getColourBlendMode().factor);
    EXPECT_EQ(Ogre::ColourValue(0.5f, 0.5f, 0.5f, 1), pass->getDiffuse()) << "no technique 7: nothing bound";
    // The template is left alone.
    EXPECT_EQ("first.png",
              Ogre::MaterialManager::getSingleton().getByName("Test/Textured")->getTechnique(0)->getPass(0)->getTextureUnitState(0)->getTextureName());
    // The reset goes back to the template's first.png and shininess 10, and to a scroll of 0,
    // which the template never set.
    instance.findAnimation("a", true)->setEnabled(false);
    EXPECT_EQ("first.png", unit->getTextureName());
    EXPECT_FLOAT_EQ(0.0f, unit->getTextureUScroll());
    EXPECT_FLOAT_EQ(10.0f, pass->getShininess());
}

// A script may take passes, techniques and units out of the clone (it finds it
// by name): the bindings write to what sits at their indexes at each update,
// never through what was removed (the address sanitizer sees that).
TEST_F(TargetBindings, BindingsFollowPassesAndUnitsRemovedFromTheClone) {
    OS instance;
    loadAt(instance, R"(<materials><material name="skin" template="Test/Textured"/></materials>
        <tracks><track name="glow"><key time="0" value="1 1 0 1"/></track>
          <track name="shine"><key time="0" value="20"/><key time="2" value="40"/></track>
          <track name="scroll"><key time="0" value="0.25 0.5"/></track></tracks>
        <animations><animation name="a">
          <bind target="skin" attribute="emissive" track="glow"/>
          <bind target="skin" attribute="shininess" track="shine"/>
          <bind target="skin" attribute="position" track="scroll"/></animation></animations>)",
           1.0f);
    // The technique is kept instead of the pass because pass 0 is removed further down; the
    // pointer is good until all techniques are removed.
    Ogre::Technique* technique = passOf(instance, "skin")->getParent();

    // With no unit at index 0 this update has nowhere to write the scroll and must simply pass
    // over it, while the pass bindings still have their target.
    technique->getPass(0)->removeTextureUnitState(0);
    instance.update();
    // The new unit takes index 0 again, and the next update has to reach it without the animation
    // being rebuilt or enabled anew.
    Ogre::TextureUnitState* unit = technique->getPass(0)->createTextureUnitState("first.png");
    instance.update();
    EXPECT_FLOAT_EQ(0.25f, unit->getTextureUScroll()) << "the unit now at the index";

    // The pass takes its texture unit with it, so unit must not be used from here on. All three
    // bindings are without a target during the next update.
    technique->removePass(0);
    instance.update();
    Ogre::Pass* pass = technique->createPass();
    // A new pass has no texture units; one has to be added before the scroll has a place to go.
    pass->createTextureUnitState("first.png");
    instance.update();
    EXPECT_EQ(Ogre::ColourValue(1, 1, 0, 1), pass->getSelfIllumination()) << "the pass now at the index";
    EXPECT_FLOAT_EQ(30.0f, pass->getShininess());
    EXPECT_FLOAT_EQ(0.25f, pass->getTextureUnitState(0)->getTextureUScroll());

    // Now even technique 0 is gone, and technique itself is no longer valid. There is no value
    // left to compare: the test passes if both the update and the reset on disabling get through
    // without a target.
    technique->getParent()->removeAllTechniques();
    instance.update();
    instance.findAnimation("a", true)->setEnabled(false);
}

TEST_F(TargetBindings, EntityMaterialsCustomParametersBoundsAndCamera) {
    OS instance;
    // Each binding has its own animation so that it can be switched off by name. The material text
    // is a pattern followed by the material to set, and the camera binding has no target because
    // it acts on the instance as a whole.
    loadAt(instance, R"(<materials><material name="skin" template="Test/Textured"/></materials>
        <nodes><node name="n"><objects><entity name="square" mesh="slider.mesh">
            <custom sub="0" id="3" value="0 0 0 0"/></entity>
          <camera name="near" fovy="30"/><camera name="far" fovy="70"/></objects></node></nodes>
        <tracks><track name="all"><key time="0" value="* skin"/></track>
          <track name="param"><key time="0" value="1 2 3 4"/></track>
          <track name="box"><key time="0" value="-3 -3 -3 3 3 3"/></track>
          <track name="cams"><key time="0" value="near"/></track></tracks>
        <animations>
          <animation name="a"><bind target="square" attribute="material" track="all"/></animation>
          <animation name="b"><bind target="square" attribute="custom" track="param" id="3"/></animation>
          <animation name="c"><bind target="square" attribute="aab" track="box"/></animation>
          <animation name="d"><bind attribute="camera" track="cams"/></animation></animations>)",
           0.5f);
    Ogre::Entity* square = object<Ogre::Entity>(instance, "square");
    // The track says skin, but the sub-entity must carry the name of the instance's clone, which
    // is the second member of the material's entry.
    EXPECT_EQ(instance.getMaterials().at("skin").second, square->getSubEntity(0)->getMaterialName())
        << "the instance's clone of the material it names";
    EXPECT_EQ(Ogre::Vector4(1, 2, 3, 4), square->getSubEntity(0)->getCustomParameter(3));
    // The box is read from the mesh, not from the entity, as that is where the binding writes it.
    EXPECT_EQ(Ogre::Vector3(3, 3, 3), square->getMesh()->getBounds().getMaximum());
    EXPECT_EQ("near", instance.getCameraName()) << "the load took the first camera in name order, far";
    // The outside camera must have taken the field of view of near, 30 degrees, and not the 70 of
    // far.
    EXPECT_NEAR(Ogre::Degree(30).valueRadians(), camera->getFOVy().valueRadians(), 1e-5);

    // After this every value must be the one from before the animations: the mesh's own material,
    // the zeros of the custom element, the original bounds and the camera chosen at load.
    for (const char* name : {"a", "b", "c", "d"}) instance.findAnimation(name, true)->setEnabled(false);
    EXPECT_EQ("KelvraTest/Red", square->getSubEntity(0)->getMaterialName()) << "the changed sub-entity restored";
    EXPECT_EQ(Ogre::Vector4(0, 0, 0, 0), square->getSubEntity(0)->getCustomParameter(3));
    EXPECT_EQ(Ogre::Vector3(1, 1, 0), square->getMesh()->getBounds().getMaximum());
    EXPECT_EQ("far", instance.getCameraName()) << "the camera of before is back";
}

TEST_F(TargetBindings, ReplaceChangesOnlyTheMaterialsMatchingItsPattern) {
    OS instance;
    // Both animations bind the same entity and differ in their pattern: Other* fits nothing,
    // KelvraTest* fits the square's KelvraTest/Red.
    loadAt(instance, R"(<nodes><node name="n"><objects><entity name="square" mesh="slider.mesh"/></objects></node></nodes>
        <tracks><track name="miss"><key time="0" value="Other* BaseWhite"/></track>
          <track name="hit"><key time="1" value="KelvraTest* BaseWhite"/></track></tracks>
        <animations><animation name="a"><bind target="square" attribute="material" track="miss" op="replace"/></animation>
          <animation name="b"><bind target="square" attribute="material" track="hit" op="replace"/></animation></animations>)",
           0.5f);
    Ogre::Entity* square = object<Ogre::Entity>(instance, "square");
    // loadAt has already applied both, so b is switched off first; what is left after the next
    // update is the work of a alone.
    instance.findAnimation("b", true)->setEnabled(false);
    EXPECT_EQ("KelvraTest/Red", square->getSubEntity(0)->getMaterialName()) << "reset: back to its own";
    instance.update();
    EXPECT_EQ("KelvraTest/Red", square->getSubEntity(0)->getMaterialName()) << "no material matches Other*";
    // Before its first key a material binding takes that key's text.
    instance.findAnimation("b", true)->setEnabled(true);
    // The time is still 0.5 and the only key of b is at 1, yet the replacement takes place.
    instance.update();
    EXPECT_EQ("BaseWhite", square->getSubEntity(0)->getMaterialName());
}

// Sounds through the process-wide renderer (OpenAL Soft's wave back-end here).
TEST_F(TargetBindings, SoundStatusAndGainDriveTheRenderersSound) {
    // A renderer is made only if the process has none yet. The global is a plain pointer, so own
    // keeps the object alive, and it is assigned only after the check that the renderer was
    // initialized.
    std::unique_ptr<zecALSoundRenderer> own;
    if (!g_soundRenderer) {
        own = std::make_unique<zecALSoundRenderer>();
        ASSERT_TRUE(own->isInitialized());
        g_soundRenderer = own.get();
    }
    const std::string tone = soxFixture("scenette_tone.wav", "-r 44100 -c 1 -b 16", "synth 10 sine 440");
    {
        // The inner block destroys the instance, and with it its use of the sound, while the
        // renderer still exists.
        OS instance;
        // The scene names only the file, so the base folder has to be the fixture's folder, cut
        // just behind the last slash so that the slash is kept.
        instance.setBaseFolder(utf8ToWide(tone.substr(0, tone.rfind('/') + 1)));
        loadAt(instance, R"(<sounds><sound name="hum" file="scenette_tone.wav"/></sounds>
            <tracks><track name="st"><key time="0" value="play"/><key time="2" value="pause"/><key time="5" value="stop"/></track>
              <track name="up"><key time="0" value="0.25"/></track></tracks>
            <animations><animation name="a"><bind target="hum" attribute="status" track="st"/></animation>
              <animation name="b"><bind target="hum" attribute="gain" track="up" mode="relative"/></animation></animations>)",
               0.0f);
        zecALSound* hum = instance.findSound("hum", true);
        ASSERT_NE(nullptr, hum);
        EXPECT_TRUE(hum->isPlaying());
        // The word play starts the sound once; looping has a status word of its own, loop.
        EXPECT_FALSE(hum->getLoop());
        // The update in loadAt has already added 0.25, so this is the gain at build plus 0.25. The
        // last check of the test subtracts it again for that reason.
        const float gain = hum->getGain();
        instance.update();
        EXPECT_FLOAT_EQ(gain + 0.25f, hum->getGain()) << "a relative gain adds at every update";
        // Time 3 lies between the pause key at 2 and the stop key at 5. A status is not blended,
        // so pause still holds; the update is what passes it on to the sound.
        instance.findAnimation("a", true)->setTime(3.0f);
        instance.update();
        EXPECT_TRUE(hum->isPaused());
        // Exactly on the key the new status counts, so 5 already means stop. A stopped sound is
        // neither playing nor paused, which tells it from the state before.
        instance.findAnimation("a", true)->setTime(5.0f);
        instance.update();
        EXPECT_FALSE(hum->isPlaying());
        EXPECT_FALSE(hum->isPaused());
        // More updates have added to the gain since it was read, so the reset has to restore the
        // stored value; taking back one step of 0.25 would not be enough.
        instance.findAnimation("b", true)->setEnabled(false);
        EXPECT_FLOAT_EQ(gain - 0.25f, hum->getGain()) << "disabled with reset: the gain at build";
    }
    // The global is cleared only if this test set it, and before own destroys the renderer at the
    // end of the function.
    if (own) g_soundRenderer = nullptr;
}

}  // namespace
}  // namespace test
}  // namespace ZE
