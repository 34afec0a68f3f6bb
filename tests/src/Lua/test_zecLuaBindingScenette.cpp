// The class Scenette used from Lua chunks on a scenette of a scene: its method
// table name by name, the node queries written into Vector3 and Quaternion
// values (x, y, z, w from get; the defaults of a missing node), its animations found, played
// and stopped by name, the bounding box, materials by name, and misuse with its
// error texts.

#include <gtest/gtest.h>

#include <OgreEntity.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "Coeur/Base/zeString.h"
#include "Scenette/Ogre/zeOgreScenette.h"
#include "moxLuaTestWorld.h"
#include "src/Lua/zecLuaBindingObject3D.h"
#include "src/Lua/zecLuaBindingScenette.h"
#include "src/Managers/moxAnimationManager.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxScenette.h"
#include "src/Objects/moxTestObjects.h"
#include "src/Objects/moxTestSlider.h"
#include "zeLuaTestFormat.h"
#include "zeLuaTestRun.h"

namespace MOX {
namespace {

using ZE::test::failure;

// The numbers are chosen so that the expected texts can be worked out by hand. Node tip sits at 1
// 0 0 under holder at 0 0 -5, and track x moves from 0 to 4 over times 0 to 4, so at time 2 holder
// stands at x = 2. The animation walk is declared before idle, yet the tests expect idle at index
// 0 and walk at index 1, so do not read indexes off the order here.
const char kScene[] = R"(<scene version="0.2"><nodes>
    <node name="holder" position="0 0 -5"><objects><entity name="square" mesh="slider.mesh"/></objects>
      <nodes><node name="tip" position="1 0 0" scale="2 2 2" orientation="0 0.7071068 0 0.7071068"/></nodes></node></nodes>
    <tracks><track name="x"><key time="0" value="0 0 -5"/><key time="4" value="4 0 -5"/></track></tracks>
    <animations><animation name="walk"><bind target="holder" attribute="position" track="x"/></animation>
      <animation name="idle"/></animations></scene>)";

// obj: the scenette as an Object3D value; light: a light userdata.
class LuaScenetteTest : public test::LuaStateTest {
protected:
    // The order matters: the scene file names slider.mesh and must be on disk before setResource
    // reads it, and the global obj must exist before the last chunk builds s from it.
    void SetUp() override {
        LuaStateTest::SetUp();
        ASSERT_TRUE(mesh.ok());
        ZE::test::defineLuaFormat(L, 5, 1e-4);
        scenette = test::createIn<moxcScenette>(m_world.scene(), MOX_CLASS_SCENETTE);
        ASSERT_NE(nullptr, scenette);
        ZE::test::writeWholeFile(ZE::wideToUtf8(mesh.pathOf("square.scene")), kScene);
        ASSERT_EQ(0, scenette->setResource(mesh.pathOf("square.scene")));
        // The shift keeps derived positions apart from local ones: tip reads 1 0 0 locally but 10
        // + 1 = 11 in x when derived.
        scenette->setPosition(nullptr, 10, 0, 0);
        ZE::zecLuaBinder<zecLuaBindingObject3D>::push(L, new zecLuaBindingObject3D(scenette), true);
        lua_setglobal(L, "obj");
        // Static, so that the address outlives SetUp while chunks still hold it. The char itself
        // is not read; a light userdata carries just this pointer, which the misuse cases hand
        // over in place of a bound value.
        static char lightTarget = 0;
        lua_pushlightuserdata(L, &lightTarget);
        lua_setglobal(L, "light");
        // A chunk that returns nothing gives "nil", while one that raises gives an error text, so
        // this also proves that the constructor accepted obj.
        ASSERT_EQ("nil", ZE::test::runChunk(L, "s = Scenette(obj)"));
    }

    test::SliderMesh mesh;
    moxcScenette* scenette = nullptr;
};

// Splits at white space, sorts and joins with single spaces, so " b a  b" becomes "a b b".
// Duplicates stay, which lets a name listed twice show up as a mismatch.
std::string sortedWords(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    std::sort(words.begin(), words.end());
    std::string joined;
    for (const std::string& word : words) joined += (joined.empty() ? "" : " ") + word;
    return joined;
}

// The order of pairs is unspecified in Lua, hence the sorting on both sides. The expected set is
// the table of Object3D, read at run time, plus the names in own. Since getAnimation,
// playAnimation and stopAnimation are not in own, the test needs them to come from Object3D's
// table.
TEST_F(LuaScenetteTest, MethodTableHoldsObject3DAndTheScenetteMethods) {
    const std::string names = ZE::test::runChunk(
        L, "local names = {} for name in pairs(Scenette) do names[#names + 1] = name end return table.concat(names, ' ')");
    const std::string object3D = ZE::test::runChunk(
        L, "local names = {} for name in pairs(Object3D) do names[#names + 1] = name end return table.concat(names, ' ')");
    // The leading space keeps the first name apart from the last one of object3D when the two are
    // joined.
    const std::string own =
        " showBoundingBox hasAnimation hasNode getNodePosition getNodeOrientation getNodeDerivedPosition "
        "getNodeDerivedOrientation getNodeScale getNodeDerivedScale setMaterial";
    EXPECT_EQ(sortedWords(object3D + own), sortedWords(names));
    EXPECT_EQ("Scenette", ZE::test::runChunk(L, "return tostring(s):match('^%a+')"));
}

// The animations by index, then the Object listing (not Object3D's) as a node.
TEST_F(LuaScenetteTest, PropertyListingNestsTheObjectListing) {
    std::vector<std::string> listing;
    zecLuaBindingScenette binding(scenette);
    // Six matches the two animations plus the four name and value pairs of the Object part: name,
    // resource, module and scene.
    EXPECT_EQ(6, binding.dumpProperties(listing));
    const std::string scene = m_world.scene()->getName();
    EXPECT_EQ((std::vector<std::string>{"[Scenette]", "KELVRA_BEGIN_NODE", "animations", "[0]", "idle", "[1]", "walk",
                                        "KELVRA_END_NODE", "KELVRA_BEGIN_NODE", "[Object]", "name", scenette->getName(),
                                        "resource", ZE::wideToUtf8(scenette->getResource()), "module", scene, "scene",
                                        scene, "KELVRA_END_NODE"}),
              listing);
    std::vector<std::string> nothing;
    // A binding without a scenette answers -1 and must leave the vector untouched.
    EXPECT_EQ(-1, zecLuaBindingScenette().dumpProperties(nothing));
    EXPECT_TRUE(nothing.empty());
}

// A query fills the value passed as its second argument and returns no value at all, which
// select('#') shows as 0. The derived position 11 0 -5 is the sum of scenette 10 0 0, holder 0 0
// -5 and tip 1 0 0. An explicit nil still counts as an argument, so it meets the type check and
// not the count check. The wording of the errors differs from method to method and is compared
// literally.
TEST_F(LuaScenetteTest, NodeQueriesWriteIntoTheValuesTheyAreGiven) {
    run({
        {"local v = Vector3() s:getNodePosition('tip', v) return fmt(v:get())", "1 0 0"},
        {"local v = Vector3() s:getNodeDerivedPosition('tip', v) return fmt(v:get())", "11 0 -5"},
        {"local v = Vector3() s:getNodeScale('tip', v) s:getNodeDerivedScale('tip', v) return fmt(v:get())", "2 2 2"},
        {"local q = Quaternion() s:getNodeOrientation('tip', q) return fmt(q:get())", "0 0.70711 0 0.70711"},
        {"local q = Quaternion() s:getNodeDerivedOrientation('holder', q) return fmt(q:get())", "0 0 0 1"},
        // A missing node: zeros (the scale too) and the identity; one value serves several queries.
        {"local v = Vector3(5, 5, 5) s:getNodePosition('nowhere', v) local a = fmt(v:get()) "
         "v:set(5, 5, 5) s:getNodeScale('nowhere', v) return a .. ' / ' .. fmt(v:get())",
         "0 0 0 / 0 0 0"},
        {"local q = Quaternion(0, 1, 0, 0) s:getNodeOrientation('nowhere', q) return fmt(q:get())", "0 0 0 1"},
        {"return select('#', s:getNodePosition('tip', Vector3()))", "0"},
        {"return tostring(s:hasNode('tip')) .. ' ' .. tostring(s:hasNode('nowhere'))", "true false"},
        // The count first, then the output, then the name.
        {"s:getNodePosition('tip')", failure("Invalid parameter number in Scenette:getNodePosition")},
        {"s:getNodePosition('tip', 5)",
         failure("Parameter 2 of invalid type in Scenette:getNodePosition : it should be a Vector3")},
        {"s:getNodePosition({}, 5)",
         failure("Parameter 2 of invalid type in Scenette:getNodePosition : it should be a Vector3")},
        {"s:getNodePosition({}, Vector3())", failure("Parameter 1 of invalid type in Scenette:getNodePosition")},
        {"s:getNodeOrientation('tip', Vector3())", failure("Parameter 2 of invalid type in Scenette:getNodeOrientation")},
        {"s:getNodeDerivedOrientation('tip', light)",
         failure("Parameter 2 of invalid type in Scenette:getNodeDerivedOrientation, it should be a vector")},
        {"s:getNodeDerivedOrientation(true, Quaternion())",
         failure("Parameter 1 of invalid type in Scenette:getNodeDerivedOrientation, it must be a string")},
        {"s:getNodeScale('tip', nil)", failure("Parameter 2 invalid in Scenette:getNodeScale : it must be a Vector3")},
        {"s:getNodeScale(nil, Vector3())", failure("Parameter 1 invalid Scenette:getNodeScale : it must be a string")},
        {"s:getNodeDerivedScale(nil, Vector3())",
         failure("Parameter 1 invalid in Scenette:getNodeDerivedScale : it must be a string")},
    });
}

// A number or a numeric string selects by index, other strings by name. An unknown name or index
// gives a null animation and no error, while play and stop answer 0 on success and -8 for an
// unknown name.
TEST_F(LuaScenetteTest, AnimationsAreFoundPlayedAndStoppedByName) {
    run({
        {"return s:getAnimationCount()", "2"},
        {"return s:getAnimation(1):getName() .. ' ' .. s:getAnimation('1'):getName()", "walk walk"},
        {"return s:getAnimation('idle'):getName()", "idle"},
        {"return tostring(s:getAnimation(7):isNull()) .. ' ' .. tostring(s:getAnimation('run'):isNull())",
         "true true"},
        {"s:getAnimation(true)", failure("Invalid parameter type in Scenette:getAnimation")},
        {"return tostring(s:hasAnimation('walk')) .. ' ' .. tostring(s:hasAnimation('run'))", "true false"},
        {"s:hasAnimation(1, 2)", failure("Invalid parameter number in Scenette:hasAnimation")},
        {"return s:playAnimation('walk') .. ' ' .. s:playAnimation('run')", "0 -8"},
        {"return tostring(s:getAnimation('walk'):isPlaying())", "true"},
    });
    // The time is advanced by hand, so the result does not hang on the clock: 2 of the track's 4
    // units put holder at x = 2.
    m_world.scene()->getAnimationManager()->advanceAnimationsBy(2.0);
    scenette->getInstance()->update();
    // After the stop holder is back at 0 0 -5. That is both its place in the scene file and the
    // track's value at time 0, so the check does not tell the two apart.
    run({
        {"local v = Vector3() s:getNodePosition('holder', v) return fmt(v:get())", "2 0 -5"},
        {"return s:stopAnimation('walk') .. ' ' .. tostring(s:getAnimation('walk'):isPlaying())", "0 false"},
        {"local v = Vector3() s:getNodePosition('holder', v) return fmt(v:get())", "0 0 -5"},
        {"return s:stopAnimation('run')", "-8"},
    });
}

TEST_F(LuaScenetteTest, BoundingBoxMaterialsAndMisuse) {
    // The cast is unchecked and relies on the scene file declaring square as an entity.
    Ogre::Entity* square = static_cast<Ogre::Entity*>(scenette->getInstance()->findObject("square", true)->object);
    run({
        {"s:showBoundingBox()", "nil"},
    });
    EXPECT_TRUE(scenette->getNode()->getShowBoundingBox());
    // Without an argument the box was switched on; here false switches it off, and the two
    // rejected calls after it must not change that. The pattern 'squ*' has to reach square.
    run({
        {"s:showBoundingBox(false)", "nil"},
        {"s:showBoundingBox(1)", failure("Invalid parameter type in Scenette:showBoundingBox")},
        {"s:showBoundingBox(true, 1)", failure("Invalid parameter number in Scenette:showBoundingBox")},
        {"s:setMaterial('squ*', 'BaseWhite')", "nil"},
    });
    EXPECT_FALSE(scenette->getNode()->getShowBoundingBox());
    EXPECT_EQ("BaseWhite", square->getSubEntity(0)->getMaterialName());
    // The first chunk sets the red material through 'square:0', then passes nil and an empty
    // table, which raise nothing. An unknown material name is accepted silently too.
    run({
        {"s:setMaterial('square:0', 'KelvraTest/Red') s:setMaterial('square', nil) s:setMaterial('square', {})", "nil"},
        {"s:setMaterial('square', 'No/Such')", "nil"},
        {"s:setMaterial('square')", failure("Invalid parameter number in Scenette:setMaterial")},
        {"s:setMaterial(true, 'BaseWhite')", failure("Invalid parameter 1 in Scenette:setMaterial")},
        {"s:setMaterial('square', light)", failure("Invalid binder type in Scenette:setMaterial")},
        {"Scenette():hasNode('tip')", failure("Null caller in Scenette:hasNode")},
        {"Scenette(1, 2)", failure("Invalid parameter number in Scenette:Scenette (constructor)")},
        {"Scenette(light)", failure("Invalid binder type in Scenette:Scenette (constructor)")},
        {"return tostring(Scenette():isNull())", "true"},
    });
    // Still red, so neither nil, the table, the unknown name nor the rejected calls replaced the
    // material.
    EXPECT_EQ("KelvraTest/Red", square->getSubEntity(0)->getMaterialName());
}

}  // namespace
}  // namespace MOX
