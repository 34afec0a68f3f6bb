// The class Entity seen in the window: a material swapped in from Lua changes
// the square's colour, and back; the animation of its mesh reached by index
// and by name; its listing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "moxLuaLitSquare.h"
#include "moxLuaTestWorld.h"
#include "src/Lua/zecLuaBindingObject3D.h"

namespace MOX {
namespace {

using EntityOnSquare = test::LuaLitSquare;
using test::runCases;

// The steps share one square and each starts from the colour the step before it left. White and
// green alternate so that a swap that did nothing would show; reordering the lines would lose
// that.
TEST_F(EntityOnSquare, MaterialSwapsChangeTheSquaresColour) {
    const char* lit = "local m = square:getMaterial(0) return m:getName()";
    EXPECT_EQ("KelvraLuaTest/Lit", ZE::test::runChunk(L, lit));
    // With the Lit material the colour comes from the light, so the sun is given type 2 and a full
    // white diffuse colour before the first reading.
    EXPECT_EQ(0xFFFFFFu, middleAfter("sun:setType(2) sun:setDiffuse(1, 1, 1)"));
    EXPECT_EQ(0x00FF00u, middleAfter("square:setMaterial(getMaterial('KelvraLuaTest/Green'))"));
    EXPECT_EQ(0xFFFFFFu, middleAfter("square:setSubMaterial(0, 'KelvraLuaTest/Lit')"));
    EXPECT_EQ(0x00FF00u, middleAfter("square:replaceMaterialByName('KelvraLuaTest/Lit', 'KelvraLuaTest/Green')"));
    EXPECT_EQ(0xFFFFFFu, middleAfter("square:replaceMaterial(getMaterial('KelvraLuaTest/Green'), "
                                     "getMaterial('KelvraLuaTest/Lit'))"));
    EXPECT_EQ(0x00FF00u, middleAfter("square:setSubMaterial(0, getMaterial('KelvraLuaTest/Green'))"));
    // Out of range, unknown and null materials change nothing.
    EXPECT_EQ(0x00FF00u, middleAfter("square:setSubMaterial(1, 'KelvraLuaTest/Lit') "
                                     "square:setSubMaterial(-1, 'KelvraLuaTest/Lit') "
                                     "square:setMaterialByName('KelvraLuaTest/None') square:setMaterial(Material()) "
                                     "square:replaceMaterial(Material(), getMaterial('KelvraLuaTest/Lit'))"));
}

TEST_F(EntityOnSquare, AnimationsByIndexAndByName) {
    // The animation is kept in a global so that later chunks can ask the same object whether it is
    // playing.
    ZE::test::runChunk(L, "slide = square:getAnimation('Slide')");
    // The string '0' is taken as an index and finds Slide, while names are case-sensitive, so
    // 'slide' is not found. An index past the end gives a null animation, and playing or stopping
    // an unknown name gives -8. The isPlaying cases depend on the playAnimation call before them.
    runCases(L, {
        {"return fmt(square:getAnimationCount(), square:getAnimation(0):getLength())", "1 4"},
        {"return square:getAnimation('0'):getName() .. ' ' .. tostring(square:getAnimation(1):isNull())",
         "Slide true"},
        {"return tostring(square:hasAnimation('Slide')) .. ' ' .. tostring(square:hasAnimation('slide'))",
         "true false"},
        {"return fmt(square:playAnimation('Slide'), square:playAnimation('None'), square:stopAnimation('None'))",
         "0 -8 -8"},
        {"return tostring(slide:isPlaying())", "true"},
        {"square:stopAnimation('Slide') return tostring(slide:isPlaying())", "false"},
        // Without a running script a mesh file names nothing.
        {"return fmt(square:setMesh('slider.mesh'))", "-1"},
    });
}

TEST_F(EntityOnSquare, ListingOfAnimationsAndMaterialsThenTheObject3D) {
    std::vector<std::string> dump;
    // A binding without an entity answers -1 and leaves the vector untouched, which lets the same
    // vector be used below.
    EXPECT_EQ(-1, zecLuaBindingEntity().dumpProperties(dump));
    EXPECT_TRUE(dump.empty());

    // Set explicitly so that the castShadows entry has a known value instead of resting on a
    // default.
    square->setCastShadows(false);
    const int count = zecLuaBindingEntity(square).dumpProperties(dump);
    // The last entry opens the node that wraps the Object3D listing; its closing marker is checked
    // separately at the end of the dump.
    const std::vector<std::string> own = {
        "[Entity]",
        "animationCount", "1",
        "KELVRA_BEGIN_NODE", "animations", "[0]", "Slide", "KELVRA_END_NODE",
        "materialCount", "1",
        "KELVRA_BEGIN_NODE", "materials", "[0]", "KelvraLuaTest/Lit", "KELVRA_END_NODE",
        "castShadows", "false",
        "KELVRA_BEGIN_NODE",
    };
    // This must hold before the ranges below are formed, since they step own.size() entries
    // forward and one entry back from the end.
    ASSERT_GT(dump.size(), own.size());
    EXPECT_EQ(own, std::vector<std::string>(dump.begin(), dump.begin() + own.size()));
    std::vector<std::string> base;
    const int baseCount = zecLuaBindingObject3D(square).dumpProperties(base);
    // What lies between the entity's own entries and the closing marker has to equal the listing
    // of the same object made through the Object3D binding.
    EXPECT_EQ(base, std::vector<std::string>(dump.begin() + own.size(), dump.end() - 1));
    EXPECT_EQ("KELVRA_END_NODE", dump.back());
    // The returned count is not the number of strings. The entity adds three to the base count,
    // matching its three plain values: animationCount, materialCount and castShadows.
    EXPECT_EQ(3 + baseCount, count);
}

}  // namespace
}  // namespace MOX
