// Materials: creation and wrapping, the addressing rule, techniques and passes,
// shadow settings, pass state and texture units over engine materials made
// here, and, under a display, the colour a pass gives on screen.

#include <gtest/gtest.h>
#include "support/zeTestPaths.h"

#include <OgreGpuProgramParams.h>
#include <OgreHighLevelGpuProgram.h>
#include <OgreHighLevelGpuProgramManager.h>
#include <OgreManualObject.h>
#include <OgreMaterialManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgrePass.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "Coeur/Base/zeString.h"
#include "Coeur/Log/zeStringPool.h"
#include "src/Objects/moxCamera.h"
#include "src/Objects/moxMaterial.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxTexture.h"
#include "src/moxContext.h"
#include "support/moxTestWorld.h"
#include "support/zeLogCapture.h"
#include "tests/src/Objects/moxTestCameraInWindow.h"
#include "tests/src/Objects/moxTestObjects.h"

namespace MOX {
namespace {

using test::createIn;

// The player's message texts as they ship, so that logged failures read as in use.
void loadPlayerMessages(moxcContext* context) {
    const std::filesystem::path file = std::filesystem::path(::ZE::test::sourceDir()) / "resources" / "msgPoolORV.xml";
    // A fatal assertion in a helper returns only from the helper. The caller runs on, but when
    // that is a SetUp, gtest still does not start the test body.
    ASSERT_EQ(0, context->getMessagePool()->load(file.wstring(), true));
}

// How many error records carry the text of the identifier with that log name.
std::size_t errorCount(const ZE::test::RecordingListener& listener, const char* identifier,
                       const std::string& logName) {
    // The expected text is made from the same message pool the code under test uses, with the
    // method's log name filled in. The name has to match to the last character: some methods log
    // theirs with a trailing space, others without.
    std::string text;
    ZE::formatString(text, moxPoolText(identifier), logName.c_str());
    return listener.containing(ZE::ZE_LOG_ERROR, text).size();
}

// A material object made through the registry in the world's scene, with log capture.
class MaterialTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The capture is checked first, since every later count of records depends on it.
        ASSERT_EQ(0, log.result);
        loadPlayerMessages(world.context());
        material = createIn<moxcMaterial>(world.scene(), MOX_CLASS_MATERIAL);
        ASSERT_NE(nullptr, material);
        // The registry gives back the material object; this makes sure that an Ogre material
        // stands behind it before pass0() reaches through it.
        ASSERT_TRUE(material->getOgreMaterial());
        // Drops whatever the set-up logged, so a test may demand an empty list or an exact count.
        log.listener.clear();
    }
    // Looks the pass up on each call instead of keeping a pointer, so it follows when passes or
    // techniques are added or removed.
    Ogre::Pass* pass0() const { return material->getOgreMaterial()->getTechnique(0)->getPass(0); }
    // How many error records carry the text of the identifier with that log name.
    std::size_t errors(const char* identifier, const std::string& logName) const {
        return errorCount(log.listener, identifier, logName);
    }
    // Takes the literal text, unlike errors(), because the warnings are compared as plain strings
    // and not through a pool identifier.
    std::size_t warnings(const std::string& text) const {
        return log.listener.containing(ZE::ZE_LOG_WARNING, text).size();
    }

    // The material is made in this world's scene, so the world has to outlive the use of the
    // pointer below.
    test::SceneWorld world;
    ZE::test::LogCapture log;
    moxcMaterial* material = nullptr;
};

TEST_F(MaterialTest, CreatedMaterialIsNamedFromThePrefixAndRegistered) {
    const std::string name = material->getOgreMaterial()->getName();
    // A fixed prefix and eight lowercase hexadecimal digits; the object and the Ogre material
    // carry the same name.
    EXPECT_TRUE(std::regex_match(name, std::regex("ZE/EKELVRA[0-9a-f]{8}"))) << name;
    EXPECT_EQ(name, material->getName());
    EXPECT_EQ(48, material->getClassID());
    EXPECT_EQ("material", material->getClassName());
    EXPECT_TRUE(Ogre::MaterialManager::getSingleton().resourceExists(name));
    // A new material already has one technique with one pass, which is why the other tests can use
    // index 0, 0 at once.
    EXPECT_EQ(1, material->getTechniquesCount());
    EXPECT_EQ(1, material->getPassesCount(0));
}

TEST_F(MaterialTest, TechniquesAndPassesAreAddedAndRemovedByIndex) {
    // The return value is the index of the new technique, not the count: one existed, so the new
    // one is 1.
    EXPECT_EQ(1, material->addTechnique());
    EXPECT_EQ(2, material->getTechniquesCount());
    // An added technique starts without passes, so its first pass gets index 0 and the second
    // index 1.
    EXPECT_EQ(0, material->addPass(1));
    EXPECT_EQ(1, material->addPass(1));
    EXPECT_EQ(2, material->getPassesCount(1));
    // The pass comes first and the technique second: this removes pass 0 of technique 1, and the
    // other pass stays.
    material->removePass(0, 1);
    EXPECT_EQ(1, material->getPassesCount(1));
    material->removeTechnique(1);
    EXPECT_EQ(1, material->getTechniquesCount());
    EXPECT_TRUE(log.listener.messages().empty());

    // The same call as above now fails, because technique 1 is gone. The count stays 1 and an
    // error is logged.
    material->removeTechnique(1);
    EXPECT_EQ(1, material->getTechniquesCount());
    EXPECT_EQ(1u, errors("ERR_MATERIALINVALIDTECHNIQUEINDEX", "removeTechnique"));
    EXPECT_EQ(-1, material->getPassesCount(1));
    EXPECT_EQ(1u, errors("ERR_MATERIALINVALIDTECHNIQUEINDEX", "getPassesCount"));
    // Pass 1 of technique 0 does not exist. The technique is valid, so the error names the pass
    // index.
    material->removePass(1, 0);
    EXPECT_EQ(1, material->getPassesCount(0));
    EXPECT_EQ(1u, errors("ERR_MATERIALINVALIDPASSINDEX", "removePass"));
    EXPECT_EQ(-1, material->addPass(4));
}

// Each setter's value comes back through its getter and reaches the engine pass.
TEST_F(MaterialTest, PassStateRoundTrips) {
    // One row of the table: set writes through the material object, check reads through its getter
    // and from the Ogre pass, and what names the row in a failure.
    struct Case {
        const char* what;
        std::function<void(moxcMaterial&)> set;
        std::function<bool(moxcMaterial&, const Ogre::Pass&)> check;
    };
    // The rows run one after another on the same material without a reset, so a check may look
    // only at what its own setter wrote.
    const std::vector<Case> cases = {
        {"diffuse", [](moxcMaterial& m) { m.setDiffuse(0.25f, 0.5f, 0.75f, 0.5f, 0, 0); },
         [](moxcMaterial& m, const Ogre::Pass& p) {
             // Exact comparison of floats is right here, because the values are stored and
             // returned without arithmetic.
             float r = 0, g = 0, b = 0, a = 0;
             m.getDiffuse(r, g, b, a, 0, 0);
             return r == 0.25f && g == 0.5f && b == 0.75f && a == 0.5f &&
                    p.getDiffuse() == Ogre::ColourValue(0.25f, 0.5f, 0.75f, 0.5f);
         }},
        {"ambient", [](moxcMaterial& m) { m.setAmbient(0.1f, 0.2f, 0.3f, 0, 0); },
         [](moxcMaterial& m, const Ogre::Pass& p) {
             float r = 0, g = 0, b = 0;
             m.getAmbient(r, g, b, 0, 0);
             return r == 0.1f && g == 0.2f && b == 0.3f && p.getAmbient().b == 0.3f;
         }},
        {"specular", [](moxcMaterial& m) { m.setSpecular(0.4f, 0.3f, 0.2f, 0.1f, 0, 0); },
         [](moxcMaterial& m, const Ogre::Pass& p) {
             float r = 0, g = 0, b = 0, a = 0;
             m.getSpecular(r, g, b, a, 0, 0);
             return r == 0.4f && g == 0.3f && b == 0.2f && a == 0.1f && p.getSpecular().a == 0.1f;
         }},
        {"shininess", [](moxcMaterial& m) { m.setShininess(12.5f, 0, 0); },
         [](moxcMaterial& m, const Ogre::Pass& p) { return m.getShininess(0, 0) == 12.5f && p.getShininess() == 12.5f; }},
        {"emissive", [](moxcMaterial& m) { m.setEmissive(0.6f, 0.7f, 0.8f, 0, 0); },
         [](moxcMaterial& m, const Ogre::Pass& p) {
             float r = 0, g = 0, b = 0;
             m.getEmissive(r, g, b, 0, 0);
             return r == 0.6f && g == 0.7f && b == 0.8f && p.getSelfIllumination().g == 0.7f;
         }},
        {"scene blending", [](moxcMaterial& m) { EXPECT_EQ(0, m.setSceneBlending(7, 9, 0, 0)); },
         [](moxcMaterial& m, const Ogre::Pass& p) {
             // The factor numbers 7 and 9 become source alpha and one minus source alpha, and with
             // that blend the pass also counts as transparent.
             return m.isTransparent(0, 0) && p.getSourceBlendFactor() == Ogre::SBF_SOURCE_ALPHA &&
                    p.getDestBlendFactor() == Ogre::SBF_ONE_MINUS_SOURCE_ALPHA;
         }},
        {"separate blending", [](moxcMaterial& m) { m.setSeparateSceneBlending(2, 4, 0, 0); },
         [](moxcMaterial&, const Ogre::Pass& p) {
             // Here the numbers are blend types, not factors: 2 gives one and one for the colour,
             // 4 gives one and zero for the alpha.
             return p.getSourceBlendFactor() == Ogre::SBF_ONE && p.getDestBlendFactor() == Ogre::SBF_ONE &&
                    p.getSourceBlendFactorAlpha() == Ogre::SBF_ONE && p.getDestBlendFactorAlpha() == Ogre::SBF_ZERO;
         }},
        {"depth check", [](moxcMaterial& m) { m.setDepthCheckEnabled(false, 0, 0); },
         [](moxcMaterial& m, const Ogre::Pass& p) { return !m.getDepthCheckEnabled(0, 0) && !p.getDepthCheckEnabled(); }},
        {"depth write", [](moxcMaterial& m) { m.setDepthWriteEnabled(false, 0, 0); },
         [](moxcMaterial& m, const Ogre::Pass& p) { return !m.getDepthWriteEnabled(0, 0) && !p.getDepthWriteEnabled(); }},
        {"depth function", [](moxcMaterial& m) { m.setDepthFunction(6, 0, 0); },
         [](moxcMaterial& m, const Ogre::Pass& p) {
             // For the depth function the setter and the getter use the same number, unlike the
             // culling modes further down.
             return m.getDepthFunction(0, 0) == 6 && p.getDepthFunction() == Ogre::CMPF_GREATER_EQUAL;
         }},
        {"colour write", [](moxcMaterial& m) { m.setColourWriteEnabled(false, 0, 0); },
         [](moxcMaterial& m, const Ogre::Pass& p) { return !m.getColourWriteEnabled(0, 0) && !p.getColourWriteEnabled(); }},
        {"lighting", [](moxcMaterial& m) { m.setLightingEnabled(false, 0, 0); },
         [](moxcMaterial& m, const Ogre::Pass& p) { return !m.getLightingEnabled(0, 0) && !p.getLightingEnabled(); }},
        {"depth bias", [](moxcMaterial& m) { m.setDepthBias(2.0f, 3.0f, 0, 0); },
         [](moxcMaterial& m, const Ogre::Pass& p) {
             // Both outputs come back through references; the slope is also compared with the Ogre
             // pass.
             float constant = 0, slope = 0;
             m.getDepthBias(constant, slope, 0, 0);
             return constant == 2.0f && slope == 3.0f && p.getDepthBiasSlopeScale() == 3.0f;
         }},
        {"hardware culling none", [](moxcMaterial& m) { m.setHardwareCullingMode(1, 0, 0); },
         [](moxcMaterial& m, const Ogre::Pass& p) {
             // The culling setters count from 1 and the getters from 0: setting 1 reads back 0, 2
             // reads back 1 and 3 reads back 2.
             return m.getHardwareCullingMode(0, 0) == 0 && p.getCullingMode() == Ogre::CULL_NONE;
         }},
        {"hardware culling anticlockwise", [](moxcMaterial& m) { m.setHardwareCullingMode(3, 0, 0); },
         [](moxcMaterial& m, const Ogre::Pass&) { return m.getHardwareCullingMode(0, 0) == 2; }},
        {"hardware culling clockwise", [](moxcMaterial& m) { m.setHardwareCullingMode(2, 0, 0); },
         [](moxcMaterial& m, const Ogre::Pass&) { return m.getHardwareCullingMode(0, 0) == 1; }},
        {"software culling front", [](moxcMaterial& m) { m.setSoftwareCullingMode(3, 0, 0); },
         [](moxcMaterial& m, const Ogre::Pass& p) {
             // Software culling has the same shift: 3 is set, 2 is read, and Ogre holds front
             // culling.
             return m.getSoftwareCullingMode(0, 0) == 2 && p.getManualCullingMode() == Ogre::MANUAL_CULL_FRONT;
         }},
        {"software culling none", [](moxcMaterial& m) { m.setSoftwareCullingMode(1, 0, 0); },
         [](moxcMaterial& m, const Ogre::Pass&) { return m.getSoftwareCullingMode(0, 0) == 0; }},
    };
    for (const Case& c : cases) {
        c.set(*material);
        // The name of the row is printed on failure, since the line number is the same for all
        // rows.
        EXPECT_TRUE(c.check(*material, *pass0())) << c.what;
    }
    // Valid indices must not log anything, so one empty list covers the whole table.
    EXPECT_TRUE(log.listener.messages().empty());
}

TEST_F(MaterialTest, SetAlphaKeepsTheDiffuseColour) {
    // Red and opaque, so a change to the colour as well as to the alpha would show in the
    // comparison below.
    material->setDiffuse(1.0f, 0.0f, 0.0f, 1.0f, 0, 0);
    EXPECT_EQ(0, material->setAlpha(0.5, 0, 0));
    EXPECT_EQ(Ogre::ColourValue(1.0f, 0.0f, 0.0f, 0.5f), pass0()->getDiffuse());
    EXPECT_EQ(0.5f, material->getAlpha(0, 0));

    // The last two arguments are the pass and then the technique, so this asks for technique 1,
    // which does not exist. The result is -8 and the alpha stays 0.5.
    EXPECT_EQ(-8, material->setAlpha(0.25, 0, 1));
    EXPECT_EQ(1u, errors("ERR_MATERIALINVALIDTECHNIQUEINDEX", "setAlpha "));
    // Here the pass is 1 and the technique 0, so the same -8 comes with the error for the pass
    // index.
    EXPECT_EQ(-8, material->setSceneBlending(0, 1, 1, 0));
    EXPECT_EQ(1u, errors("ERR_MATERIALINVALIDPASSINDEX", "setSceneBlending "));

    // Constructed directly, not through the registry, so it has no Ogre material. Its setter
    // returns -7, a different code from the -8 for bad indices.
    moxcMaterial bare(world.context());
    EXPECT_EQ(-7, bare.setAlpha(0.25, 0, 0));
    EXPECT_EQ(1u, errors("ERR_MATERIALNOTINITIALIZED", "setAlpha "));
    EXPECT_EQ(-1, bare.getTechniquesCount());
    // The calls with 0.25 above were all refused, so the first value is still there.
    EXPECT_EQ(0.5f, material->getAlpha(0, 0));
}

// Out-of-range indices: logged with the log name, the pass unchanged, the failure value returned.
TEST_F(MaterialTest, BadIndicesLogAndChangeNothing) {
    // Both colours are copied, not referenced, so they can be compared with the pass after the
    // refused calls.
    const Ogre::ColourValue diffuse = pass0()->getDiffuse();
    const Ogre::ColourValue ambient = pass0()->getAmbient();
    material->setDiffuse(0.0f, 1.0f, 0.0f, 1.0f, 1, 0);
    // This log name starts with a capital letter and has no trailing space, unlike the ones below;
    // the text must be matched as it is logged.
    EXPECT_EQ(1u, errors("ERR_MATERIALINVALIDPASSINDEX", "SetDiffuse"));
    material->setAmbient(0.0f, 1.0f, 0.0f, 0, 3);
    EXPECT_EQ(1u, errors("ERR_MATERIALINVALIDTECHNIQUEINDEX", "setAmbient "));
    // The getters have to return something for a bad index: 0 for the shininess, false for the
    // depth write.
    EXPECT_EQ(0.0f, material->getShininess(1, 0));
    EXPECT_EQ(1u, errors("ERR_MATERIALINVALIDPASSINDEX", "getShininess "));
    EXPECT_FALSE(material->getDepthWriteEnabled(0, 1));
    EXPECT_EQ(1u, errors("ERR_MATERIALINVALIDTECHNIQUEINDEX", "getDepthWriteEnabled "));
    // The failure value here is 1, which is also a valid culling mode, so a caller cannot tell the
    // failure from the result alone.
    EXPECT_EQ(1, material->getHardwareCullingMode(2, 0));
    EXPECT_EQ(1u, errors("ERR_MATERIALINVALIDPASSINDEX", "getHardwareCullingMode "));
    // Start values that no colour has, to show that a failed getter leaves its output arguments
    // alone.
    float r = -1.0f, g = -1.0f, b = -1.0f;
    material->getEmissive(r, g, b, 0, 1);
    EXPECT_EQ(-1.0f, r);
    EXPECT_EQ(-1.0f, b);
    // A 16-bit index keeps only its low bits: 65536 is technique 0.
    material->setShininess(7.0f, 0, static_cast<std::uint16_t>(65536));
    // The index 65536 is 0x10000; its low 16 bits are 0, so the shininess arrives at technique 0
    // and no error is logged.
    EXPECT_EQ(7.0f, pass0()->getShininess());
    EXPECT_EQ(diffuse, pass0()->getDiffuse());
    EXPECT_EQ(ambient, pass0()->getAmbient());
}

// Each getter of pass state logs a bad index under its own name, never under its setter's.
TEST_F(MaterialTest, GettersLogBadIndicesUnderTheirOwnNames) {
    // Shared output variables for the lambdas below, which capture them by reference; their values
    // are not looked at.
    float x = 0, y = 0, z = 0, w = 0;
    const struct {
        const char* name;
        std::function<void(moxcMaterial&)> get;
    } cases[] = {
        {"Diffuse", [&](moxcMaterial& m) { m.getDiffuse(x, y, z, w, 0, 1); }},
        {"Ambient", [&](moxcMaterial& m) { m.getAmbient(x, y, z, 0, 1); }},
        {"Emissive", [&](moxcMaterial& m) { m.getEmissive(x, y, z, 0, 1); }},
        {"Shininess", [](moxcMaterial& m) { m.getShininess(0, 1); }},
        {"Alpha", [](moxcMaterial& m) { m.getAlpha(0, 1); }},
        {"DepthCheckEnabled", [](moxcMaterial& m) { m.getDepthCheckEnabled(0, 1); }},
        {"DepthWriteEnabled", [](moxcMaterial& m) { m.getDepthWriteEnabled(0, 1); }},
        {"DepthFunction", [](moxcMaterial& m) { m.getDepthFunction(0, 1); }},
        {"ColourWriteEnabled", [](moxcMaterial& m) { m.getColourWriteEnabled(0, 1); }},
        {"HardwareCullingMode", [](moxcMaterial& m) { m.getHardwareCullingMode(0, 1); }},
        {"SoftwareCullingMode", [](moxcMaterial& m) { m.getSoftwareCullingMode(0, 1); }},
        {"LightingEnabled", [](moxcMaterial& m) { m.getLightingEnabled(0, 1); }},
        {"DepthBias", [&](moxcMaterial& m) { m.getDepthBias(x, y, 0, 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each row, so the counts belong to this getter alone.
        log.listener.clear();
        c.get(*material);
        // The log name is put together from the row: "Diffuse" becomes "getDiffuse " with the
        // trailing space. The second count repeats this with "set" and must be 0.
        EXPECT_EQ(1u, errors("ERR_MATERIALINVALIDTECHNIQUEINDEX", std::string("get") + c.name + " "));
        EXPECT_EQ(0u, errors("ERR_MATERIALINVALIDTECHNIQUEINDEX", std::string("set") + c.name + " "));
    }
}

TEST_F(MaterialTest, ShadowMaterialsAreSetByName) {
    // A second material object serves only as a valid name to point at.
    moxcMaterial* receiver = createIn<moxcMaterial>(world.scene(), MOX_CLASS_MATERIAL);
    material->setShadowReceiverMaterial(receiver->getName(), 0);
    EXPECT_EQ(receiver->getName(), material->getShadowReceiverMaterial(0));
    // Setting the receiver leaves the caster alone; with no material set its name is empty.
    EXPECT_EQ("", material->getShadowCasterMaterial(0));

    material->setShadowReceiverMaterial("no such material", 0);
    std::string text;
    // This message takes two values, the method and the name that was not found, so the errors()
    // helper with its single value does not fit.
    ZE::formatString(text, moxPoolText("ERR_MATERIALNOTFOUND"), "setShadowReceiverMaterial", "no such material");
    EXPECT_EQ(1u, log.listener.containing(ZE::ZE_LOG_ERROR, text).size());
    // The failed call keeps the receiver set before; it does not clear it.
    EXPECT_EQ(receiver->getName(), material->getShadowReceiverMaterial(0));
    // The index is that of the technique, and only technique 0 exists.
    material->setShadowCasterMaterial(receiver->getName(), 1);
    EXPECT_EQ(1u, errors("ERR_MATERIALINVALIDTECHNIQUEINDEX", "setShadowCasterMaterial "));

    material->setReceiveShadows(false);
    EXPECT_FALSE(material->getReceiveShadows());
    material->setTransparencyCastsShadows(true);
    EXPECT_TRUE(material->getTransparencyCastsShadows());
}

TEST_F(MaterialTest, WrappersAreOnePerSceneAndGoWithTheirObject) {
    const std::string name = material->getName();
    moxcMaterial* wrapper = moxcMaterial::fromName(name);
    ASSERT_NE(nullptr, wrapper);
    // Looking a material up by name does not return its creator but a separate wrapper object;
    // both share one Ogre material.
    EXPECT_NE(material, wrapper);
    EXPECT_EQ(material->getOgreMaterial().get(), wrapper->getOgreMaterial().get());
    EXPECT_TRUE(wrapper->hasFlags(MOX_OBJECT_SYSTEM));
    EXPECT_EQ(world.scene(), wrapper->getOwner());
    // The wrapper cannot carry the creator's own name, so it has the material's name with "0"
    // appended: a material "abc" gets the wrapper "abc0".
    EXPECT_EQ(name + "0", wrapper->getName());
    // Asking again returns the same wrapper instead of making a second one for the scene.
    EXPECT_EQ(wrapper, moxcMaterial::fromName(name));
    EXPECT_EQ(nullptr, moxcMaterial::fromName("no such material"));

    // Shared: a change through the wrapper is seen through the creator.
    wrapper->setShininess(3.0f, 0, 0);
    EXPECT_EQ(3.0f, material->getShininess(0, 0));

    world.context()->createScene();
    // Scenes are indexed from 0 in the context, so the one just created is number 1.
    moxcScene* other = world.context()->getScene(1);
    ASSERT_NE(nullptr, other);
    // The same Ogre material in another scene gets a wrapper of its own, owned by that scene.
    moxcMaterial* otherWrapper = moxcMaterial::fromOgreMaterial(other, material->getOgreMaterial());
    EXPECT_NE(wrapper, otherWrapper);
    EXPECT_EQ(other, otherWrapper->getOwner());

    world.scene()->deleteObject(wrapper, true);
    // After its wrapper is deleted the scene hands out a usable one again. It is not compared with
    // the old pointer, because a new object may get the same address.
    moxcMaterial* again = moxcMaterial::fromName(name);
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(world.scene(), again->getOwner());
    // Deleting the first scene's wrapper has not disturbed the one kept for the second scene.
    EXPECT_EQ(otherWrapper, moxcMaterial::fromOgreMaterial(other, material->getOgreMaterial()));
}

// ---------------------------------------------------------------------------
// Texture units

TEST_F(MaterialTest, SetTextureCreatesAndRemovesUnits) {
    const std::string name = material->getName();
    moxcTexture* texture = createIn<moxcTexture>(world.scene(), MOX_CLASS_TEXTURE);
    ASSERT_NE(nullptr, texture);
    // The case needs a texture object without an engine texture behind it, which is how it comes
    // from the registry.
    ASSERT_FALSE(texture->isCreated());

    // A texture without engine texture still gets its new unit.
    EXPECT_EQ(-7, material->setTexture(texture, 0, 0, 0));
    // The wording differs between a new and an existing unit: this text leaves out the texture's
    // name, the one from the second call includes it.
    EXPECT_EQ(1u, warnings("texture is not initialized, cannot be applied to material " + name));
    EXPECT_EQ(1, pass0()->getNumTextureUnitStates());
    // The unit exists from the first attempt, so this call meets an existing unit and no further
    // one is added.
    EXPECT_EQ(-7, material->setTexture(texture, 0, 0, 0));
    EXPECT_EQ(1u, warnings("texture " + texture->getName() + " is not initialized, cannot be applied to material "));
    // A new unit can only be appended at the index equal to the current count. There is one unit,
    // so 1 would be accepted, while 2 would leave a gap and is refused.
    EXPECT_EQ(-7, material->setTexture(texture, 2, 0, 0));
    EXPECT_EQ(1u, warnings("cannot add a texture unit for " + name + " material"));
    // Null means removal, so for a unit that does not exist it creates nothing and only warns.
    EXPECT_EQ(-7, material->setTexture(nullptr, 5, 0, 0));
    EXPECT_EQ(1u, warnings(name + " will not create new texture unit for NULL texture"));
    EXPECT_EQ(1, pass0()->getNumTextureUnitStates());

    // A bad pass or technique gives -1, while a texture or unit that cannot be used gives -7.
    EXPECT_EQ(-1, material->setTexture(texture, 0, 1, 0));
    EXPECT_EQ(1u, errors("ERR_MATERIALINVALIDPASSINDEX", "setTexture "));
    EXPECT_EQ(-1, material->setTexture(texture, 0, 0, 1));
    EXPECT_EQ(1u, errors("ERR_MATERIALINVALIDTECHNIQUEINDEX", "setTexture "));

    // Null for an existing unit removes the unit itself, not just its texture: the count goes from
    // 1 to 0.
    EXPECT_EQ(0, material->setTexture(nullptr, 0, 0, 0));
    EXPECT_EQ(0, pass0()->getNumTextureUnitStates());
}

// ---------------------------------------------------------------------------
// In a window: a quad in front of the camera shows the colour its pass gives.

using MaterialInWindow = test::CameraInWindowTest;

TEST_F(MaterialInWindow, PassStateDecidesTheRenderedColour) {
    moxcViewport* viewport = camera->createViewport(window, true);
    ASSERT_NE(nullptr, viewport);
    // Blue background, a colour the quad is never given, so the pixel shows whether the quad was
    // drawn.
    viewport->setBackgroundColour(0.0f, 0.0f, 1.0f, 1.0f);
    moxcMaterial* material = createIn<moxcMaterial>(scene, MOX_CLASS_MATERIAL);
    ASSERT_NE(nullptr, material);
    // With lighting on and black ambient and diffuse colours, only the emissive colour is left to
    // decide the pixel.
    material->setLightingEnabled(true, 0, 0);
    material->setAmbient(0.0f, 0.0f, 0.0f, 0, 0);
    material->setDiffuse(0.0f, 0.0f, 0.0f, 1.0f, 0, 0);
    material->setEmissive(1.0f, 0.0f, 0.0f, 0, 0);
    // Switches culling off, so the quad shows whichever way its corners wind.
    material->setHardwareCullingMode(1, 0, 0);

    Ogre::SceneManager* manager = scene->getSceneManager();
    Ogre::ManualObject* quad = manager->createManualObject("material test quad");
    // The manual object finds the material by name, which works because the object and its Ogre
    // material share it.
    quad->begin(material->getName());
    // The corners span 40 by 40 units at a distance of 5, centred on the view axis, so the middle
    // of the window is well inside the quad.
    quad->position(-20.0f, -20.0f, -5.0f);
    quad->position(20.0f, -20.0f, -5.0f);
    quad->position(20.0f, 20.0f, -5.0f);
    quad->position(-20.0f, 20.0f, -5.0f);
    // The four corners have to be declared before they are used by index; the call makes two
    // triangles from them.
    quad->quad(0, 1, 2, 3);
    quad->end();
    manager->getRootSceneNode()->attachObject(quad);

    const int x = test::WindowWorld::kWidth / 2, y = test::WindowWorld::kHeight / 2;
    world->renderOneFrame();
    // Pixels are read as 0xRRGGBB, so this is pure red.
    EXPECT_EQ(0xFF0000u, world->readPixel(x, y));

    // The quad is not rebuilt: the change reaches the shared Ogre material and shows in the next
    // frame.
    material->setEmissive(0.0f, 1.0f, 0.0f, 0, 0);
    world->renderOneFrame();
    EXPECT_EQ(0x00FF00u, world->readPixel(x, y));

    // Nothing written: the background stays.
    material->setColourWriteEnabled(false, 0, 0);
    world->renderOneFrame();
    EXPECT_EQ(0x0000FFu, world->readPixel(x, y));
}

TEST_F(MaterialInWindow, SetTextureShowsTheEngineTexture) {
    moxcMaterial* material = createIn<moxcMaterial>(scene, MOX_CLASS_MATERIAL);
    auto* texture = createIn<moxcTexture>(scene, MOX_CLASS_TEXTURE);
    auto* other = createIn<moxcTexture>(scene, MOX_CLASS_TEXTURE);
    ASSERT_TRUE(material != nullptr && texture != nullptr && other != nullptr);
    // Both textures need an engine texture, otherwise setTexture would refuse them with -7. Size
    // and format have to be set before load().
    for (moxcTexture* t : {texture, other}) {
        t->setWidth(4);
        t->setHeight(4);
        // The texture object uses its own format numbers, so Ogre's constant is converted first.
        t->setFormat(pixelFormatFromOgre(Ogre::PF_X8R8G8B8));
        ASSERT_EQ(0, t->load());
    }
    Ogre::Pass* pass = material->getOgreMaterial()->getTechnique(0)->getPass(0);
    // The pass has no units yet, so index 0 equals the count and a unit is appended.
    EXPECT_EQ(0, material->setTexture(texture, 0, 0, 0));
    ASSERT_EQ(1, pass->getNumTextureUnitStates());
    EXPECT_EQ(texture->getOgreTexture()->getName(), pass->getTextureUnitState(0)->getTextureName());
    // Unit 0 exists now, so its texture is replaced and the count stays 1; the next call with
    // index 1 appends again.
    EXPECT_EQ(0, material->setTexture(other, 0, 0, 0));
    EXPECT_EQ(0, material->setTexture(texture, 1, 0, 0));
    ASSERT_EQ(2, pass->getNumTextureUnitStates());
    EXPECT_EQ(other->getOgreTexture()->getName(), pass->getTextureUnitState(0)->getTextureName());
    EXPECT_EQ(texture->getOgreTexture()->getName(), pass->getTextureUnitState(1)->getTextureName());
    EXPECT_EQ(Ogre::TEX_TYPE_2D, pass->getTextureUnitState(1)->getTextureType());
}

// Texture units need the render system's texture manager.
TEST_F(MaterialInWindow, TextureUnitTransformsRoundTrip) {
    // A local capture, because this fixture comes with a window world and no log capture of its
    // own.
    ZE::test::LogCapture log;
    ASSERT_EQ(0, log.result);
    loadPlayerMessages(world->context());
    moxcMaterial* material = createIn<moxcMaterial>(scene, MOX_CLASS_MATERIAL);
    ASSERT_NE(nullptr, material);
    Ogre::Pass* pass = material->getOgreMaterial()->getTechnique(0)->getPass(0);
    // The unit is made on the Ogre pass directly, so the test needs no texture; all calls below
    // address it as unit 0 of pass 0 of technique 0.
    pass->createTextureUnitState();
    material->setTextureRotate(3.14159265f, 0, 0, 0);
    // The setter takes radians and the getter gives degrees: pi goes in and 180 comes out, with a
    // tolerance for the rounding of the conversion.
    EXPECT_NEAR(180.0f, material->getTextureRotate(0, 0, 0), 1e-3f);
    material->setTextureScroll(0.25f, 0.5f, 0, 0, 0);
    EXPECT_EQ(0.25f, material->getTextureUScroll(0, 0, 0));
    EXPECT_EQ(0.5f, material->getTextureVScroll(0, 0, 0));
    // Only the vertical scroll is set here; the horizontal 0.25 is still expected near the end of
    // the test.
    material->setTextureVScroll(0.75f, 0, 0, 0);
    EXPECT_EQ(0.75f, material->getTextureVScroll(0, 0, 0));
    material->setTextureScale(2.0f, 4.0f, 0, 0, 0);
    EXPECT_EQ(2.0f, material->getTextureUScale(0, 0, 0));
    // Changing one axis must keep the other: the scale goes from 2 by 4 to 3 by 4.
    material->setTextureUScale(3.0f, 0, 0, 0);
    EXPECT_EQ(3.0f, material->getTextureUScale(0, 0, 0));
    EXPECT_EQ(4.0f, material->getTextureVScale(0, 0, 0));
    material->setTextureCoordSet(2, 0, 0, 0);
    EXPECT_EQ(2u, material->getTextureCoordSet(0, 0, 0));
    // The numbers are mapped to Ogre's names: 12 is the manual blend, 4 the manual source and 1
    // the texture source. Of the three floats the last, 0.25, is the blend factor.
    material->setTextureAlphaOperation(12, 4, 1, 0.5f, 1.0f, 0.25f, 0, 0, 0);
    const Ogre::LayerBlendModeEx& alpha = pass->getTextureUnitState(0)->getAlphaBlendMode();
    EXPECT_EQ(Ogre::LBX_BLEND_MANUAL, alpha.operation);
    EXPECT_EQ(Ogre::LBS_MANUAL, alpha.source1);
    EXPECT_EQ(Ogre::LBS_TEXTURE, alpha.source2);
    EXPECT_EQ(0.25f, alpha.factor);
    EXPECT_TRUE(log.listener.messages().empty());

    // With a second unit the test can show that a filter call for unit -1 reaches both and not
    // just the first.
    pass->createTextureUnitState();
    material->setTextureFiltering(2, -1, 0, 0);
    for (unsigned short unit = 0; unit < 2; ++unit) {
        EXPECT_EQ(Ogre::FO_LINEAR, pass->getTextureUnitState(unit)->getTextureFiltering(Ogre::FT_MIP));
    }
    // Only units 0 and 1 exist. This method logs its name without a trailing space, the scroll
    // setter below with one.
    material->setTextureFiltering(0, 3, 0, 0);
    EXPECT_EQ(1u, errorCount(log.listener, "ERR_MATERIALNOTUS", "setTextureFiltering"));
    material->setTextureScroll(0.9f, 0.9f, 2, 0, 0);
    EXPECT_EQ(1u, errorCount(log.listener, "ERR_MATERIALNOTUS", "setTextureScroll "));
    // The refused scroll of 0.9 was meant for unit 2 and must not end up in unit 0.
    EXPECT_EQ(0.25f, material->getTextureUScroll(0, 0, 0));
    // The indices are unit, pass and technique, so it is pass 1 that does not exist; the getter
    // then gives 0.
    EXPECT_EQ(0.0f, material->getTextureUScale(0, 1, 0));
    EXPECT_EQ(1u, errorCount(log.listener, "ERR_MATERIALINVALIDPASSINDEX", "getTextureUScale "));
    // 32-bit indices are not cut: 65536 is out of range.
    EXPECT_EQ(0u, material->getTextureCoordSet(0, 0, 65536u));
    EXPECT_EQ(1u, errorCount(log.listener, "ERR_MATERIALINVALIDTECHNIQUEINDEX", "getTextureCoordSet "));
}


// A GLSL program of the GL render system, made from its source.
void makeProgram(const std::string& name, Ogre::GpuProgramType type, const std::string& source) {
    // The program is registered in Ogre's global manager under its name, so it outlives the test
    // that made it.
    Ogre::HighLevelGpuProgramPtr program = Ogre::HighLevelGpuProgramManager::getSingleton().createProgram(
        name, Ogre::RGN_DEFAULT, "glsl", type);
    program->setSource(source);
    // The source has to be set before this call, since loading compiles it.
    program->load();
}

// A material whose pass 0 runs a vertex program with float, matrix and int constants.
class MaterialProgramInWindow : public test::CameraInWindowTest {
protected:
    void SetUp() override {
        test::CameraInWindowTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function. Without this
        // check the lines below would go on with a world that may not exist.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(0, log.result);
        loadPlayerMessages(world->context());
        // The programs stay in Ogre's manager under global names, so they are made only when
        // missing; creating a name a second time would fail. Both are made together, so the vertex
        // program's presence stands for the fragment program's too.
        if (!Ogre::HighLevelGpuProgramManager::getSingleton().resourceExists("material test vp")) {
            makeProgram("material test vp", Ogre::GPT_VERTEX_PROGRAM,
                        "uniform vec4 scale[2];\n"
                        "uniform mat4 viewMatrix;\n"
                        "uniform int mode;\n"
                        "void main() {\n"
                        "    gl_Position = ftransform();\n"
                        "    gl_FrontColor = scale[0] + scale[1] + viewMatrix[0] + vec4(float(mode));\n"
                        "}\n");
            makeProgram("material test fp", Ogre::GPT_FRAGMENT_PROGRAM,
                        "uniform vec4 position;\n"
                        "uniform sampler2D picture;\n"
                        "void main() {\n"
                        "    gl_FragColor = gl_Color + position + texture2D(picture, vec2(0.5));\n"
                        "}\n");
        }
        material = createIn<moxcMaterial>(scene, MOX_CLASS_MATERIAL);
        ASSERT_NE(nullptr, material);
        // Only the vertex program is set here. Tests that need the fragment program set it
        // themselves, and others rely on its absence.
        material->setVertexProgram("material test vp", true, 0, 0);
        // Kept as a raw pointer, so it goes stale if a test removes pass 0; stored() must not be
        // called after that.
        pass = material->getOgreMaterial()->getTechnique(0)->getPass(0);
        ASSERT_TRUE(pass->hasVertexProgram());
        log.listener.clear();
    }
    // The constant's values in the pass's vertex or fragment parameters.
    std::vector<float> stored(bool vertex, const std::string& name, std::size_t count) const {
        const Ogre::GpuProgramParametersSharedPtr parameters =
            vertex ? pass->getVertexProgramParameters() : pass->getFragmentProgramParameters();
        // The physical index is the constant's place in the buffer that holds all float constants.
        // The caller has to pass a count no larger than the constant, or the copy runs into its
        // neighbours.
        const float* first = parameters->getFloatPointer(parameters->getConstantDefinition(name).physicalIndex);
        return std::vector<float>(first, first + count);
    }
    // Ogre keeps the sixteen numbers of a matrix together row by row, so a pointer to the first
    // row covers all of them.
    static std::vector<float> values(const Ogre::Matrix4& m) { return std::vector<float>(m[0], m[0] + 16); }

    ZE::test::LogCapture log;
    moxcMaterial* material = nullptr;
    Ogre::Pass* pass = nullptr;
};

TEST_F(MaterialProgramInWindow, ConstantsAreWrittenInGroupsOfFour) {
    // The constant is an array of two vec4, eight floats. The two values are filled up with zeros
    // to a group of four, and the second vec4 still reads as zeros.
    material->setVertexProgramFloatParameter("scale", {1.0f, 2.0f}, 0, 0);
    std::vector<float> read;
    material->getVertexProgramFloatParameter("scale", read, 0, 0);
    EXPECT_EQ((std::vector<float>{1, 2, 0, 0, 0, 0, 0, 0}), read);

    // More values than the constant holds: only what fits is written.
    material->setVertexProgramFloatParameter("scale", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 0, 0);
    // The getters append to the vector instead of replacing its contents, so it has to be emptied
    // before it is used again.
    read.clear();
    material->getVertexProgramFloatParameter("scale", read, 0, 0);
    // Twelve values were given for eight places: the first eight are written and the last four
    // dropped, without an error.
    EXPECT_EQ((std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}), read);

    material->setVertexProgramIntParameter("mode", {3}, 0, 0);
    // The -1 put in beforehand shows that the getter appends: the result is {-1, 3}.
    std::vector<int> mode{-1};
    material->getVertexProgramIntParameter("mode", mode, 0, 0);
    EXPECT_EQ((std::vector<int>{-1, 3}), mode);
    // The float getter gives nothing for an int constant, the int getter nothing for floats.
    read.clear();
    material->getVertexProgramFloatParameter("mode", read, 0, 0);
    mode.clear();
    material->getVertexProgramIntParameter("scale", mode, 0, 0);
    EXPECT_TRUE(read.empty());
    EXPECT_TRUE(mode.empty());
    // A getter of the wrong type returns nothing but does not log either; the refused write below
    // does log.
    EXPECT_TRUE(log.listener.messages().empty());

    // Floats into an int constant are refused, the constant keeps its value.
    material->setVertexProgramFloatParameter("mode", {5.0f}, 0, 0);
    EXPECT_EQ(1u, log.listener.containing(ZE::ZE_LOG_ERROR, "setVertexProgramFloatParameter").size());
    // The vector was cleared above and the int getter added nothing for "scale", so the result
    // holds just the old value 3, not the refused 5.
    material->getVertexProgramIntParameter("mode", mode, 0, 0);
    EXPECT_EQ((std::vector<int>{3}), mode);

    material->getVertexProgramFloatParameter("nothing", read, 0, 0);
    std::string text;
    // The text names both the method and the constant, so it is formatted here instead of through
    // errorCount.
    ZE::formatString(text, moxPoolText("ERR_MATERIALGETPARAM"), "getVertexProgramFloatParameter", "nothing");
    EXPECT_EQ(1u, log.listener.containing(ZE::ZE_LOG_ERROR, text).size());
    // The pass has no fragment program yet, so there are no parameters to read; this is a
    // different error from the unknown constant above.
    material->getFragmentProgramFloatParameter("position", read, 0, 0);
    EXPECT_EQ(1u, errorCount(log.listener, "ERR_MATERIALPROGNOVALIDPARAM", "getFragmentProgramFloatParameter "));

    material->setFragmentProgram("material test fp", true, 0, 0);
    material->setFragmentProgramFloatParameter("position", {0.5f, 0.25f, 0.125f, 1.0f}, 0, 0);
    material->getFragmentProgramFloatParameter("position", read, 0, 0);
    // The vector holds only these four values, so the two failed reads before added nothing to it.
    EXPECT_EQ((std::vector<float>{0.5f, 0.25f, 0.125f, 1.0f}), read);
    read.clear();
    // "picture" is a sampler, not a float constant, so the float getter gives nothing for it.
    material->getFragmentProgramFloatParameter("picture", read, 0, 0);
    EXPECT_TRUE(read.empty());
    material->setFragmentProgram("", true, 0, 0);
    EXPECT_FALSE(pass->hasFragmentProgram());
}

TEST_F(MaterialProgramInWindow, BindingsFollowTheirSourceAndGoWithIt) {
    moxcViewport* viewport = camera->createViewport(window, true);
    ASSERT_NE(nullptr, viewport);
    auto* watched = createIn<moxcCamera>(scene, MOX_CLASS_CAMERA);
    ASSERT_NE(nullptr, watched);
    // The camera may already have listeners, so later counts are compared with this number and not
    // with 0.
    const std::size_t listenersBefore = test::ListenerProbe::count(*watched);

    // The pass has a vertex program only, so there is nowhere to put a fragment constant. This and
    // the three calls after it are refused, each for another reason: no camera, no such technique,
    // no such constant.
    material->setCameraViewMatrixFProgramParameter("position", watched, 0, 0);
    EXPECT_EQ(1u, errorCount(log.listener, "ERR_MATERIALPROGNOVALIDPARAM", "setCameraViewMatrixFProgramParameter"));
    material->setCameraViewMatrixVProgramParameter("viewMatrix", nullptr, 0, 0);
    EXPECT_EQ(1u, errorCount(log.listener, "ERR_MATERIALPROGNOVALIDCAMERA", "setCameraViewMatrixVProgramParameter"));
    material->setCameraViewMatrixVProgramParameter("viewMatrix", watched, 0, 1);
    EXPECT_EQ(1u,
              errorCount(log.listener, "ERR_MATERIALINVALIDTECHNIQUEINDEX", "setCameraViewMatrixVProgramParameter "));
    material->setCameraViewMatrixVProgramParameter("no such constant", watched, 0, 0);
    // The list of bindings is shared by all materials, and being empty shows that none of the
    // refused calls left an entry behind.
    EXPECT_TRUE(moxcMaterial::getProgramParameterBindings().empty());

    material->setCameraViewMatrixVProgramParameter("viewMatrix", watched, 0, 0);
    ASSERT_EQ(1u, moxcMaterial::getProgramParameterBindings().size());
    // A binding listens to its source exactly once, which is how it can learn that the camera is
    // going.
    EXPECT_EQ(listenersBefore + 1, test::ListenerProbe::count(*watched));
    // The matrix is written when the binding is made, before any frame is drawn.
    EXPECT_EQ(values(watched->getViewMatrix()), stored(true, "viewMatrix", 16));

    // Every frame writes the camera's new view.
    watched->setPosition(nullptr, 1.0, 2.0, 3.0);
    world->renderOneFrame();
    EXPECT_EQ(values(watched->getViewMatrix()), stored(true, "viewMatrix", 16));
    // Index 11 is row 2, column 3 of the matrix, the depth part of the translation. An unturned
    // camera at z = 3 moves the world by -3.
    EXPECT_EQ(-3.0f, stored(true, "viewMatrix", 16)[11]);

    // The destroyed camera's binding is dropped, not used.
    scene->deleteObject(watched, true);
    // Rendering after the deletion is the point of the test: the frame must not read the matrix of
    // the deleted camera.
    world->renderOneFrame();
    EXPECT_TRUE(moxcMaterial::getProgramParameterBindings().empty());
}

TEST_F(MaterialProgramInWindow, DestroyingTheMaterialRemovesItsBindings) {
    auto* object = createIn<moxcObject3D>(scene, MOX_CLASS_OBJECT3D);
    ASSERT_NE(nullptr, object);
    object->setPosition(nullptr, 4.0, 5.0, 6.0);
    material->setFragmentProgram("material test fp", true, 0, 0);
    // Taken before the bindings are made; the object must return to this number whenever its
    // bindings are gone.
    const std::size_t listenersBefore = test::ListenerProbe::count(*object);
    material->setObjectWorldPositionFProgramParameter("position", object, 0, 0);
    // The same call twice makes two bindings: duplicates are not merged, and the clean-up has to
    // remove both.
    material->setObjectWorldPositionFProgramParameter("position", object, 0, 0);
    EXPECT_EQ(2u, moxcMaterial::getProgramParameterBindings().size());
    // A position is written as four floats with 1 as the last, so (4, 5, 6) arrives as {4, 5, 6,
    // 1}.
    EXPECT_EQ((std::vector<float>{4, 5, 6, 1}), stored(false, "position", 4));

    // The bound pass replaced by one without fragment program: both bindings go at the next frame.
    material->addPass(0);
    // Adding first and removing second keeps the technique from being empty in between. The new
    // pass moves from index 1 to 0 and has no fragment program; the fixture's pass pointer must
    // not be used from here on.
    material->removePass(0, 0);
    // Removing the pass does not clear the list by itself in this test; the check comes after a
    // frame, where dead bindings are dropped.
    world->renderOneFrame();
    EXPECT_TRUE(moxcMaterial::getProgramParameterBindings().empty());
    EXPECT_EQ(listenersBefore, test::ListenerProbe::count(*object));

    // The pass now at index 0 is new, so it needs the program before a constant can be bound
    // again.
    material->setFragmentProgram("material test fp", true, 0, 0);
    material->setObjectWorldPositionFProgramParameter("position", object, 0, 0);
    EXPECT_EQ(1u, moxcMaterial::getProgramParameterBindings().size());
    scene->deleteObject(material, true);
    // Unlike the removed pass, a deleted material takes its binding along at once: the list is
    // checked before any frame is drawn, and the object has lost the listener too.
    EXPECT_TRUE(moxcMaterial::getProgramParameterBindings().empty());
    EXPECT_EQ(listenersBefore, test::ListenerProbe::count(*object));
    // No expectation follows; the frame only has to finish without touching the deleted material.
    world->renderOneFrame();
}

}  // namespace
}  // namespace MOX
