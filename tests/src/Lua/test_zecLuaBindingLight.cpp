// The class Light seen in the window: its colour and its kind change what the
// lit square shows, and its listing of a spot light.

#include <gtest/gtest.h>

#include <OgreLight.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "moxLuaLitSquare.h"
#include "src/Lua/zecLuaBindingObject3D.h"

namespace MOX {
namespace {

using LightOnSquare = test::LuaLitSquare;

// The engine's angle as the listing writes it (single precision: 20 comes back as 19.999998).
std::string degrees(float angle) {
    char text[32];
    std::snprintf(text, sizeof text, "%f", double(angle));
    return text;
}

int red(std::uint32_t pixel) { return int(pixel >> 16); }
int green(std::uint32_t pixel) { return int((pixel >> 8) & 0xFF); }
int blue(std::uint32_t pixel) { return int(pixel & 0xFF); }

TEST_F(LightOnSquare, ColourAndKindChangeWhatTheLitSquareShows) {
    // Behind the square: as a directional light (along -Z) it lights the
    // square's front, as a point light only its back.
    light->setPosition(nullptr, 0, 0, -10);
    EXPECT_EQ(0xFF0000u, middleAfter("sun:setType(2) sun:setDiffuse(1, 0, 0)"));
    EXPECT_EQ(Ogre::Light::LT_DIRECTIONAL, light->getOgreLight()->getType());
    const std::uint32_t dim = middleAfter("sun:setDiffuse(0, 0.5, 0)");
    EXPECT_EQ(0, red(dim));
    EXPECT_NEAR(128, green(dim), 2);
    EXPECT_EQ(0, blue(dim));
    EXPECT_EQ(0u, middleAfter("sun:setType(0)"));
    EXPECT_EQ(Ogre::Light::LT_POINT, light->getOgreLight()->getType());
    // A kind that does not exist changes nothing.
    EXPECT_EQ(0u, middleAfter("sun:setType(3)"));
    // In front of the square the point light lights it too: 3 units ahead of
    // the middle, lit per vertex (the corners at sqrt(11)), 255 * 3 / sqrt(11).
    EXPECT_EQ("nil", ZE::test::runChunk(L, "sun:setPosition(Vector3(0, 0, -2))"));
    const std::uint32_t near = middleAfter("sun:setDiffuse(0, 0, 1)");
    EXPECT_EQ(0u, near & 0xFFFF00u);
    EXPECT_NEAR(231, blue(near), 3);
    EXPECT_EQ(0u, middleAfter("sun:disable()"));
    EXPECT_EQ(near, middleAfter("sun:enable()"));
}

TEST_F(LightOnSquare, ListingOfASpotThenTheObject3D) {
    std::vector<std::string> dump;
    EXPECT_EQ(-1, zecLuaBindingLight().dumpProperties(dump));
    EXPECT_TRUE(dump.empty());

    EXPECT_EQ("0", ZE::test::runChunk(L, "sun:setType(1) sun:setDiffuse(1, 0.5, 0) sun:setSpecular(0, 0, 0.25) "
                                         "sun:setPowerScale(2) sun:setAttenuation(100, 1, 0.5, 0.25) "
                                         "sun:setCastShadows(false) return sun:setSpotRange(20, 40, 1)"));
    EXPECT_NEAR(20.0, light->getSpotInnerAngle(), 1e-4);
    EXPECT_NEAR(40.0, light->getSpotOuterAngle(), 1e-4);
    const int count = zecLuaBindingLight(light).dumpProperties(dump);
    const std::vector<std::string> own = {
        "[Light]",
        "enabled", "true",
        "type", "LT_SPOT",
        "inner range", degrees(light->getSpotInnerAngle()),
        "outer range", degrees(light->getSpotOuterAngle()),
        "falloff", "1.000000",
        "diffuse", "1.000000, 0.500000, 0.000000",
        "specular", "0.000000, 0.000000, 0.250000",
        "power scale", "2.000000",
        "attenuation range", "100.000000",
        "attenuation constant", "1.000000",
        "attenuation linear factor", "0.500000",
        "attenuation quadratic factor", "0.250000",
        "cast shadows", "false",
        "KELVRA_BEGIN_NODE",
    };
    ASSERT_GT(dump.size(), own.size());
    EXPECT_EQ(own, std::vector<std::string>(dump.begin(), dump.begin() + own.size()));
    std::vector<std::string> base;
    const int baseCount = zecLuaBindingObject3D(light).dumpProperties(base);
    EXPECT_EQ(base, std::vector<std::string>(dump.begin() + own.size(), dump.end() - 1));
    EXPECT_EQ("KELVRA_END_NODE", dump.back());
    EXPECT_EQ(13 + baseCount, count);

    // A directional light lists no spot lines.
    dump.clear();
    EXPECT_EQ("nil", ZE::test::runChunk(L, "sun:setType(2)"));
    EXPECT_EQ(10 + baseCount, zecLuaBindingLight(light).dumpProperties(dump));
    EXPECT_EQ("LT_DIRECTIONAL", dump.at(4));
    EXPECT_EQ("diffuse", dump.at(5));
}

}  // namespace
}  // namespace MOX
