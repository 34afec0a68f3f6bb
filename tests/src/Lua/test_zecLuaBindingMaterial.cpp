// The class Material seen in the window: techniques, passes and texture units
// read back as the .material script defines them, textures put into units from
// Lua, a fragment program's constant set from Lua (and one that follows an
// object) reaching the pass and the picture, the viewport's background and
// compositor materials, and the listing of a pass.

#include <gtest/gtest.h>

#include <OgreHighLevelGpuProgram.h>
#include <OgreHighLevelGpuProgramManager.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <cstdint>
#include <string>
#include <vector>

#include "moxLuaLitSquare.h"
#include "moxLuaTestWorld.h"
#include "src/Lua/zecLuaBindingMaterial.h"
#include "src/Lua/zecLuaBindingObject.h"
#include "src/Objects/moxMaterial.h"
#include "support/zeTestPaths.h"

namespace MOX {
namespace {

using MaterialOnSquare = test::LuaLitSquare;
using test::runCases;

// Technique and pass are zero-based indices. The result of getByName is used without a check, so
// the material must already be known to Ogre under exactly this name, or the call dereferences a
// null pointer.
Ogre::Pass* ogrePass(const std::string& material, unsigned short technique, unsigned short pass) {
    return Ogre::MaterialManager::getSingleton().getByName(material)->getTechnique(technique)->getPass(pass);
}

// The position in the result is the unit's index in the pass, so the tests can see a unit being
// replaced, appended or taken away.
std::vector<std::string> unitTextures(const Ogre::Pass* pass) {
    std::vector<std::string> names;
    for (unsigned short i = 0; i < pass->getNumTextureUnitStates(); ++i)
        names.push_back(pass->getTextureUnitState(i)->getTextureName());
    return names;
}

TEST_F(MaterialOnSquare, TheScriptsTechniquesPassesAndUnitsReadBack) {
    // Technique 0, pass 1 is the pass that the calls below address with their last argument, 1.
    // Reading it through Ogre first fixes the starting state of two units.
    EXPECT_EQ((std::vector<std::string>{"first.png", "second.png"}), unitTextures(ogrePass("KelvraLuaTest/Units", 0, 1)));
    // The cases run in order on one Lua state, so the globals units and tex set by one case serve
    // the later ones. Pass 1 has only units 0 and 1, hence a scale of 0 for unit 2. Writing to
    // unit 2, the index just past the last, appends a unit. Unit 4 would then leave a gap at 3 and
    // is refused with -7.
    runCases(L, {
        {"units = getMaterial('KelvraLuaTest/Units') return units:getName()", "KelvraLuaTest/Units"},
        {"return fmt(units:getTechniqueCount(), units:getPassCount(), units:getPassCount(1), units:getPassCount(2))",
         "3 2 1 0"},
        {"return fmt(units:getTextureUScale(0, 1), units:getTextureVScale(0, 1), units:getTextureCoordSet(0, 1), "
         "units:getTextureCoordSet(1, 1), units:getTextureUScale(2, 1))",
         "2 3 0 1 0"},
        {"tex = Texture(vp:getScene():createObject(CID_TEXTURE)) tex:setWidth(4) tex:setHeight(4) "
         "tex:setFormat(PF_A8R8G8B8) return fmt(tex:load())",
         "0"},
        {"return fmt(units:setTexture(tex, 1, 1), units:setTexture(tex, 2, 1), units:setTexture(tex, 4, 1))",
         "0 0 -7"},
    });
    const std::string shown = ZE::test::runChunk(L, "return tex:getName()");
    const moxcMaterial* material = moxcMaterial::fromName("KelvraLuaTest/Units");
    ASSERT_NE(nullptr, material);
    std::vector<std::string> textures = unitTextures(ogrePass("KelvraLuaTest/Units", 0, 1));
    ASSERT_EQ(3u, textures.size());
    EXPECT_EQ("first.png", textures[0]);
    // Unit 1 was replaced and unit 2 appended with the same texture, so both names must agree,
    // while unit 0 keeps the one from the script.
    EXPECT_EQ(textures[1], textures[2]);
    EXPECT_NE("second.png", textures[1]);
    // Nil takes a unit away, and names none beyond the last one.
    runCases(L, {
        {"return fmt(units:setTexture(nil, 0, 1), units:setTexture(nil, 2, 1))", "0 -7"},
    });
    // Taking unit 0 away moves the others down: three units become two, and the former unit 1 is
    // now at index 0. That is also why the second call above, for unit 2, already finds nothing
    // there and returns -7.
    textures = unitTextures(ogrePass("KelvraLuaTest/Units", 0, 1));
    EXPECT_EQ(2u, textures.size());
    EXPECT_NE("first.png", textures.at(0));
}

// "KelvraLuaTest/TintFP": the colour of the uniform tint.
void makeTintProgram() {
    Ogre::HighLevelGpuProgramManager& programs = Ogre::HighLevelGpuProgramManager::getSingleton();
    // The program manager is a singleton that outlives a single call, and Ogre refuses a second
    // resource of the same name, so an existing program is kept.
    if (programs.resourceExists("KelvraLuaTest/TintFP")) return;
    Ogre::HighLevelGpuProgramPtr program =
        programs.createProgram("KelvraLuaTest/TintFP", Ogre::RGN_DEFAULT, "glsl", Ogre::GPT_FRAGMENT_PROGRAM);
    // The source has to be set before load, which compiles it. The uniform feeds gl_FragColor
    // directly, so it stays active in the compiled program and the pixel shows its value
    // unchanged.
    program->setSource("uniform vec4 tint;\nvoid main() { gl_FragColor = tint; }\n");
    program->load();
}

// Reads the constant from the pass's own parameters instead of asking Lua. The definition gives
// the place of tint in the float buffer, and a vec4 takes four floats from there.
std::vector<float> storedTint() {
    const Ogre::GpuProgramParametersSharedPtr parameters =
        ogrePass("KelvraLuaTest/Tinted", 0, 0)->getFragmentProgramParameters();
    const float* first = parameters->getFloatPointer(parameters->getConstantDefinition("tint").physicalIndex);
    return std::vector<float>(first, first + 4);
}

TEST_F(MaterialOnSquare, AProgramConstantSetFromLuaReachesThePassAndThePicture) {
    // The program must exist before the script below names it in setFragmentProgram.
    makeTintProgram();
    // The table has a fifth entry that is not a number. The constant takes four values, so 'rest'
    // is left unused and raises no error.
    runCases(L, {
        {"tinted = getMaterial('KelvraLuaTest/Tinted') tinted:setFragmentProgram('KelvraLuaTest/TintFP') "
         "tinted:setFragmentProgramFloatParameter('tint', {0.25, 0.5, 0.75, 1, 'rest'}, 0, 0) "
         "square:setMaterial(tinted) return fmt(tinted:getFragmentProgramFloatParameter('tint'))",
         "0.25 0.5 0.75 1"},
    });
    // An exact comparison works because 0.25, 0.5, 0.75 and 1 have exact binary forms.
    EXPECT_EQ((std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}), storedTint());
    world->renderOneFrame();
    const std::uint32_t tinted = world->readPixel(400, 300);
    // A channel is the constant times 255: 0.25 gives 63.75, 0.5 gives 127.5 and 0.75 gives
    // 191.25. The tolerance of 2 absorbs the rounding.
    EXPECT_NEAR(64, int(tinted >> 16), 2);
    EXPECT_NEAR(128, int((tinted >> 8) & 0xFF), 2);
    EXPECT_NEAR(191, int(tinted & 0xFF), 2);

    // Bound to the square's world position (x, y, z, 1), written again before each frame.
    std::uint32_t followed = middleAfter("square:setPosition(Vector3(0.25, 0.5, -5)) "
                                         "tinted:setObjectWorldPositionFProgramParameter(square, 'tint')");
    // The x of 0.25 becomes red 64 and the y of 0.5 becomes green 128. The z of -5 is below the
    // range of a colour and is clamped to blue 0. The offsets must stay small enough for the
    // square to cover the middle pixel.
    EXPECT_NEAR(64, int(followed >> 16), 2);
    EXPECT_NEAR(128, int((followed >> 8) & 0xFF), 2);
    EXPECT_EQ(0, int(followed & 0xFF));
    // Only the square moves here, with no new call on the material, so a changed colour proves
    // that the constant is refreshed from the object.
    followed = middleAfter("square:setPosition(Vector3(0.5, 0.25, -5))");
    EXPECT_NEAR(128, int(followed >> 16), 2);
    EXPECT_NEAR(64, int((followed >> 8) & 0xFF), 2);
    // The stored constant still holds the unclamped z of -5, which the picture cannot show, and
    // the w of 1.
    EXPECT_EQ((std::vector<float>{0.5f, 0.25f, -5.0f, 1.0f}), storedTint());
}

TEST_F(MaterialOnSquare, TheViewportsBackgroundAndCompositorMaterials) {
    // The script has to be registered before the cases below can name its compositor.
    ASSERT_EQ(0, moxcResourceManager::addScenarioLocation(
                     ZE::utf8ToWide(ZE::test::fixturesDir() + "/compositor/grey.compositor")));
    // Before a background texture is set or the compositor is added, the getters return a null
    // material, not an error. The second argument of getMaterialCompositor counts from 1: 1 and 2
    // find materials, while 0 and 3 are out of range. The two optional arguments after it count
    // from 0, and 1 is already too far for either. A name ending in * finds the compositor by its
    // beginning.
    runCases(L, {
        {"return tostring(vp:getBackgroundMaterial():isNull())", "true"},
        {"tex = Texture(vp:getScene():createObject(CID_TEXTURE)) tex:setWidth(4) tex:setHeight(4) "
         "tex:setFormat(PF_A8R8G8B8) tex:load() return fmt(vp:setBackgroundTexture(tex))",
         "0"},
        {"local m = vp:getBackgroundMaterial() return tostring(m:isNull()) .. ' ' .. fmt(m:getTechniqueCount())",
         "false 1"},
        {"return tostring(vp:getMaterialCompositor('Test/BlackAndWhite', 1):isNull())", "true"},
        {"vp:addCompositor('Test/BlackAndWhite') "
         "return vp:getMaterialCompositor('Test/BlackAndWhite', 1):getName() .. ' ' .. "
         "vp:getMaterialCompositor('Test/*', 2, 0, 0):getName()",
         "Test/Grey Test/Copy"},
        {"return tostring(vp:getMaterialCompositor('Test/BlackAndWhite', 0):isNull()) .. ' ' .. "
         "tostring(vp:getMaterialCompositor('Test/BlackAndWhite', 3):isNull()) .. ' ' .. "
         "tostring(vp:getMaterialCompositor('Test/BlackAndWhite', 1, 1):isNull()) .. ' ' .. "
         "tostring(vp:getMaterialCompositor('Test/BlackAndWhite', 1, 0, 1):isNull())",
         "true true true true"},
    });
}

TEST_F(MaterialOnSquare, ListingOfAPassThenTheObject) {
    std::vector<std::string> dump;
    // A binding without a material reports -1 and must leave the vector untouched.
    EXPECT_EQ(-1, zecLuaBindingMaterial().dumpProperties(dump));
    EXPECT_TRUE(dump.empty());

    // The fourth value of setDiffuse, 0.5, comes back below as the separate entry "alpha", not as
    // part of "diffuse".
    ASSERT_EQ("nil", ZE::test::runChunk(
                         L, "made = Material(vp:getScene():createObject(CID_MATERIAL)) "
                            "made:setDiffuse(1, 0.5, 0.25, 0.5) made:setSpecular(0, 0, 1) made:setShininess(8) "
                            "made:setAmbient(0.5, 0.5, 0.5) made:setEmissive(0, 0.25, 0) "
                            "made:setDepthWriteEnabled(false) made:setDepthFunction(ZE_CF_GREATE) "
                            "made:setColourWriteEnabled(false) made:setHardwareCullingMode(ZE_HW_CULL_NONE) "
                            "made:setSoftwareCullingMode(ZE_SW_CULL_BACK) made:setLightingEnabled(false) "
                            "made:setDepthBias(1, 2) made:setShadowCasterMaterial('KelvraLuaTest/Lit') "
                            "made:setReceiveShadows(false)"));
    // The comma expression pushes the global made and then yields -1, the index of the stack top,
    // as a single argument. The binding is fetched through its base class, so the cast is needed
    // to reach material().
    const moxcMaterial* made = dynamic_cast<zecLuaBindingMaterial*>(
        ZE::getArgumentBinding<zecLuaBindingObject>(L, (lua_getglobal(L, "made"), -1)))->material();
    // Balances the push hidden in the expression above. The global still refers to the binding
    // afterwards.
    lua_pop(L, 1);
    ASSERT_NE(nullptr, made);
    const int count = zecLuaBindingMaterial(const_cast<moxcMaterial*>(made)).dumpProperties(dump);
    // Nodes are flattened into the list: a begin marker, the node's name, its content and an end
    // marker. The last begin marker here opens the node that holds the Object part.
    const std::vector<std::string> own = {
        "[Material]",
        "KELVRA_BEGIN_NODE", "techniques",
        "KELVRA_BEGIN_NODE", "[0]",
        "KELVRA_BEGIN_NODE", "passes",
        "KELVRA_BEGIN_NODE", "[0]",
        "diffuse", "1.000000, 0.500000, 0.250000",
        "specular", "0.000000, 0.000000, 1.000000",
        "shininess", "8.000000",
        "ambient", "0.500000, 0.500000, 0.500000",
        "emissive", "0.000000, 0.250000, 0.000000",
        "alpha", "0.500000",
        "transparency", "false",
        "depth check", "true",
        "depth write", "false",
        "depth function", "ZE_CF_GREATER",
        "color write enabled", "false",
        "hardware culling", "ZE_HW_CULL_NONE",
        "manual culling", "ZE_SW_CULL_BACK",
        "lighting enabled", "false",
        "constant depth bias", "1.000000",
        "slope scale depth bias", "2.000000",
        "KELVRA_END_NODE",
        "KELVRA_END_NODE",
        "shadow caster material", "KelvraLuaTest/Lit",
        "shadow receiver material", "",
        "KELVRA_END_NODE",
        "KELVRA_END_NODE",
        "receive shadows", "false",
        "transparency cast shadows", "false",
        "KELVRA_BEGIN_NODE",
    };
    // Has to stop the test on failure, since the ranges below would otherwise run past the end of
    // dump.
    ASSERT_GT(dump.size(), own.size());
    EXPECT_EQ(own, std::vector<std::string>(dump.begin(), dump.begin() + own.size()));
    std::vector<std::string> base;
    const int baseCount = zecLuaBindingObject(const_cast<moxcMaterial*>(made)).dumpProperties(base);
    // What lies between the own part and the closing marker must equal the listing of the same
    // object through the plain Object binding.
    EXPECT_EQ(base, std::vector<std::string>(dump.begin() + own.size(), dump.end() - 1));
    EXPECT_EQ("KELVRA_END_NODE", dump.back());
    // Only name and value pairs count, not headings, node names or markers: 2 shadow materials, 2
    // shadow flags and 16 entries of the pass, plus the Object part.
    EXPECT_EQ(2 + 2 + 16 + baseCount, count);
}

}  // namespace
}  // namespace MOX
