// The classes Texture and VideoTexture: their property listings, and under a
// display a texture made by hand from the attributes a script set, one read
// again from its changed file, and the copies between textures that scripts ask for.

#include <gtest/gtest.h>

#include <OgreTexture.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "moxLuaTestWorld.h"
#include "moxLuaWindowTest.h"
#include "src/Lua/zecLuaBindingObject.h"
#include "src/Lua/zecLuaBindingTexture.h"
#include "src/Lua/zecLuaBindingVideoTexture.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxTestObjects.h"
#include "src/Objects/moxTestTexturePixels.h"
#include "src/Objects/moxTexture.h"
#include "src/Objects/moxVideoTexture.h"
#include "support/zeTestSupport.h"
#include "zeLuaTestFormat.h"
#include "zeLuaTestRun.h"

namespace MOX {
namespace {

using test::createIn;

// The Object part's listing of the object; its count of pairs in pairs.
std::vector<std::string> objectListing(moxcObject* object, int& pairs) {
    std::vector<std::string> listing;
    pairs = zecLuaBindingObject(object).dumpProperties(listing);
    EXPECT_GT(pairs, 0);
    return listing;
}

class TextureListingTest : public test::LuaStateTest {};

TEST_F(TextureListingTest, TheTextureListingNamesItsFormatWhenTheFormatHasAName) {
    auto* texture = createIn<moxcTexture>(m_world.scene(), MOX_CLASS_TEXTURE);
    ASSERT_NE(nullptr, texture);
    texture->setName("wall");
    texture->setWidth(64);
    texture->setHeight(32);
    texture->setNumMipmaps(3);
    texture->setGamma(2.2f);
    texture->setFSAA(4);
    texture->setUsage(MOX_TEXTURE_USAGE_DYNAMIC | MOX_TEXTURE_USAGE_WRITE_ONLY);
    int objectPairs = 0;
    const std::vector<std::string> object = objectListing(texture, objectPairs);

    struct Case {
        int format;
        const char* name;  // null: no "format" pair
        const char* alpha;
    };
    const Case cases[] = {
        {8, "moxcTexture::PF_A8R8G8B8", "true"}, {0, "moxcTexture::PF_L8", "false"},
        {25, "moxcTexture::PF_DXT5", "true"},    {26, "moxcTexture::PF_UNKNOWN", "false"},
        {10, nullptr, "true"},                   {11, nullptr, "true"},
        {27, nullptr, "false"},                  {-1, nullptr, "false"},
    };
    for (const Case& c : cases) {
        texture->setFormat(c.format);
        std::vector<std::string> expected = {"[Texture]", "width", "64",  "height", "32",     "depth",
                                             "1",         "mipmap levels",  "3",    "gamma",  "2.200000",
                                             "FSAA",      "4",     "alpha", c.alpha, "usage", "6"};
        if (c.name != nullptr) {
            expected.emplace_back("format");
            expected.emplace_back(c.name);
        }
        expected.emplace_back("KELVRA_BEGIN_NODE");
        expected.insert(expected.end(), object.begin(), object.end());
        expected.emplace_back("KELVRA_END_NODE");
        std::vector<std::string> listing;
        EXPECT_EQ(objectPairs + (c.name != nullptr ? 9 : 8), zecLuaBindingTexture(texture).dumpProperties(listing))
            << c.format;
        EXPECT_EQ(expected, listing) << c.format;
    }
}

TEST_F(TextureListingTest, TheVideoTextureListingNestsTheTextureListing) {
    auto* texture = createIn<moxcVideoTexture>(m_world.scene(), MOX_CLASS_VIDEOTEXTURE);
    ASSERT_NE(nullptr, texture);
    texture->setFormat(4);
    std::vector<std::string> base;
    const int basePairs = zecLuaBindingTexture(texture).dumpProperties(base);
    ASSERT_GT(basePairs, 9);
    std::vector<std::string> expected = {"[VideoTexture]", "KELVRA_BEGIN_NODE"};
    expected.insert(expected.end(), base.begin(), base.end());
    expected.emplace_back("KELVRA_END_NODE");
    std::vector<std::string> listing;
    EXPECT_EQ(basePairs, zecLuaBindingVideoTexture(texture).dumpProperties(listing));
    EXPECT_EQ(expected, listing);

    std::vector<std::string> nothing;
    EXPECT_EQ(-1, zecLuaBindingTexture().dumpProperties(nothing));
    EXPECT_EQ(-1, zecLuaBindingVideoTexture().dumpProperties(nothing));
    EXPECT_TRUE(nothing.empty());
}

class TextureInWindowTest : public test::LuaWindowTest {};

TEST_F(TextureInWindowTest, LoadMakesTheTextureOfTheScriptAttributesOnce) {
    auto* texture = createIn<moxcTexture>(world->scene(), MOX_CLASS_TEXTURE);
    ASSERT_NE(nullptr, texture);
    ZE::zecLuaBinder<zecLuaBindingTexture>::push(L, new zecLuaBindingTexture(texture), true);
    lua_setglobal(L, "tex");
    EXPECT_EQ("0 -5", ZE::test::runChunk(L,
                                         "tex:setWidth(8) tex:setHeight(4) tex:setFormat(PF_A8R8G8B8) "
                                         "tex:setUsage(TU_DYNAMIC) return tex:load() .. ' ' .. tex:load()"));
    const Ogre::TexturePtr& made = texture->getOgreTexture();
    ASSERT_TRUE(made);
    EXPECT_EQ(8u, made->getWidth());
    EXPECT_EQ(4u, made->getHeight());
    EXPECT_EQ(Ogre::TEX_TYPE_2D, made->getTextureType());
    EXPECT_EQ(Ogre::PF_A8R8G8B8, made->getFormat());
    EXPECT_TRUE(made->getUsage() & Ogre::TU_DYNAMIC);
}

TEST_F(TextureInWindowTest, ReloadReadsTheChangedFileAgain) {
    ZE::test::ScopedTempDir temp;
    const std::string picture = temp.file("changing.png");
    const auto paint = [&](const char* size) {
        return ZE::test::runCommand(std::string("/usr/bin/convert -size ") + size + " xc:red " +
                                    ZE::test::shellQuote("PNG24:" + picture) + " 2>&1");
    };
    ASSERT_EQ(0, paint("16x8").exitCode);
    auto* texture = createIn<moxcTexture>(world->scene(), MOX_CLASS_TEXTURE);
    ASSERT_NE(nullptr, texture);
    ZE::zecLuaBinder<zecLuaBindingTexture>::push(L, new zecLuaBindingTexture(texture), true);
    lua_setglobal(L, "tex");
    EXPECT_EQ("0 16 8", ZE::test::runChunk(L, "return tex:setResource('" + picture +
                                                  "') .. ' ' .. tex:getWidth() .. ' ' .. tex:getHeight()"));
    ASSERT_EQ(0, paint("32x4").exitCode);
    EXPECT_EQ("32 4", ZE::test::runChunk(L, "tex:reload() return tex:getWidth() .. ' ' .. tex:getHeight()"));
    EXPECT_EQ(32u, texture->getOgreTexture()->getWidth());
    EXPECT_EQ(ZE::test::failure("Invalid parameter number in Texture:reload"),
              ZE::test::runChunk(L, "tex:reload(1)"));
}

TEST_F(TextureInWindowTest, ScriptsCopyIntoTexturesWithTheirArgumentsInOrder) {
    auto* source = createIn<moxcTexture>(world->scene(), MOX_CLASS_TEXTURE);
    auto* target = createIn<moxcTexture>(world->scene(), MOX_CLASS_TEXTURE);
    auto* twin = createIn<moxcTexture>(world->scene(), MOX_CLASS_TEXTURE);
    ASSERT_TRUE(source != nullptr && target != nullptr && twin != nullptr);
    const test::TextureBytes sourceBytes = test::makeFilledTexture(*source, 4, 4, 1, Ogre::PF_A8R8G8B8, 100, 1);
    const test::TextureBytes targetBytes = test::makeFilledTexture(*target, 4, 4, 1, Ogre::PF_A8R8G8B8, 10, 3);
    ASSERT_EQ(64u, sourceBytes.size());
    ASSERT_FALSE(test::makeFilledTexture(*twin, 4, 4, 1, Ogre::PF_A8R8G8B8, 0, 0).empty());
    const std::pair<const char*, moxcTexture*> globals[] = {{"src", source}, {"dst", target}, {"twin", twin}};
    for (const auto& [name, texture] : globals) {
        ZE::zecLuaBinder<zecLuaBindingTexture>::push(L, new zecLuaBindingTexture(texture), true);
        lua_setglobal(L, name);
    }

    // Two pixels of source row 3 from x 1, added to destination row 2 from x 0.
    EXPECT_EQ("0", ZE::test::runChunk(L, "return select('#', dst:copy(src, 1, 3, 0, 2, 2, 1, TB_ADD))"));
    test::TextureBytes expected = targetBytes;
    for (size_t b = 0; b < 8; ++b) {
        const size_t to = (2 * 4 + 0) * 4 + b;
        if (b % 4 != 3)
            expected[to] = static_cast<uint8_t>(std::min(255, expected[to] + sourceBytes[(3 * 4 + 1) * 4 + b]));
    }
    EXPECT_EQ(expected, test::readTexture(*target));
    // Without a mode the rectangle replaces; numeric strings count as numbers.
    EXPECT_EQ("0", ZE::test::runChunk(L, "return select('#', dst:copy(src, '0', 0, 3, 0, 1, 1))"));
    std::copy(sourceBytes.begin(), sourceBytes.begin() + 4, expected.begin() + 3 * 4);
    EXPECT_EQ(expected, test::readTexture(*target));

    EXPECT_EQ("0", ZE::test::runChunk(L, "return select('#', twin:copyBuffer(src))"));
    EXPECT_EQ(sourceBytes, test::readTexture(*twin));
}

}  // namespace
}  // namespace MOX
