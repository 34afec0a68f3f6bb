// The classes Texture and VideoTexture: their property listings, and under a
// display a texture made by hand from the attributes a script set, one read
// again from its changed file, the copies between textures that scripts ask for,
// and a texture downloaded from a loopback server shown on an entity.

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
#include "src/Objects/moxCamera.h"
#include "src/Objects/moxEntity.h"
#include "src/Objects/moxMaterial.h"
#include "src/Objects/moxRenderWindow.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxTestObjects.h"
#include "src/Objects/moxTestSlider.h"
#include "src/Objects/moxTestTexturePixels.h"
#include "src/Objects/moxTexture.h"
#include "src/Objects/moxVideoTexture.h"
#include "src/Objects/moxViewport.h"
#include "src/moxContext.h"
#include "support/zeHttpTestServer.h"
#include "support/zeTestPaths.h"
#include "support/zeTestSupport.h"
#include "zeLuaTestFormat.h"
#include "zeLuaTestRun.h"

namespace MOX {
namespace {

using test::createIn;

// The Object part's listing of the object; its count of pairs in pairs.
std::vector<std::string> objectListing(moxcObject* object, int& pairs) {
    // The check is EXPECT and not ASSERT because the function returns a value, which a fatal
    // assertion does not allow. It keeps a null or empty Object part from passing unnoticed into
    // the expected listings.
    std::vector<std::string> listing;
    pairs = zecLuaBindingObject(object).dumpProperties(listing);
    EXPECT_GT(pairs, 0);
    return listing;
}

// Adds nothing to the base; listings need the scene and the Lua state but no window.
class TextureListingTest : public test::LuaStateTest {};

TEST_F(TextureListingTest, TheTextureListingNamesItsFormatWhenTheFormatHasAName) {
    auto* texture = createIn<moxcTexture>(m_world.scene(), MOX_CLASS_TEXTURE);
    ASSERT_NE(nullptr, texture);
    texture->setName("wall");
    // The sizes, levels, gamma and FSAA all differ from one another, so two values swapped in the
    // listing would show. Depth is not set and is expected to be 1.
    texture->setWidth(64);
    texture->setHeight(32);
    texture->setNumMipmaps(3);
    texture->setGamma(2.2f);
    texture->setFSAA(4);
    texture->setUsage(MOX_TEXTURE_USAGE_DYNAMIC | MOX_TEXTURE_USAGE_WRITE_ONLY);
    int objectPairs = 0;
    // Taken once, before the loop changes the format, so the Object part must not depend on the
    // format.
    const std::vector<std::string> object = objectListing(texture, objectPairs);

    struct Case {
        int format;
        const char* name;  // null: no "format" pair
        const char* alpha;
    };
    // The alpha flag does not follow from the name: 10 and 11 have no name but do have alpha,
    // while 26 has a name and no alpha. The values 27 and -1 have neither, and they must still
    // give a complete listing.
    const Case cases[] = {
        {8, "moxcTexture::PF_A8R8G8B8", "true"}, {0, "moxcTexture::PF_L8", "false"},
        {25, "moxcTexture::PF_DXT5", "true"},    {26, "moxcTexture::PF_UNKNOWN", "false"},
        {10, nullptr, "true"},                   {11, nullptr, "true"},
        {27, nullptr, "false"},                  {-1, nullptr, "false"},
    };
    for (const Case& c : cases) {
        // The same texture is used for all cases; its other attributes have to survive the change
        // of format.
        texture->setFormat(c.format);
        // Usage is listed as the number of the combined flags, here 6, and gamma with six
        // decimals.
        std::vector<std::string> expected = {"[Texture]", "width", "64",  "height", "32",     "depth",
                                             "1",         "mipmap levels",  "3",    "gamma",  "2.200000",
                                             "FSAA",      "4",     "alpha", c.alpha, "usage", "6"};
        // A format without a name drops the whole pair instead of listing an empty value. When
        // present, it is the last of the texture's own pairs, right before the nested part.
        if (c.name != nullptr) {
            expected.emplace_back("format");
            expected.emplace_back(c.name);
        }
        expected.emplace_back("KELVRA_BEGIN_NODE");
        expected.insert(expected.end(), object.begin(), object.end());
        expected.emplace_back("KELVRA_END_NODE");
        std::vector<std::string> listing;
        // Width, height, depth, mipmap levels, gamma, FSAA, alpha and usage make 8 pairs, and a
        // named format makes 9. The header and the node markers are not counted.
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
    // The texture's own part has at most 9 pairs, so more than 9 proves that the Object pairs are
    // nested in this listing too.
    ASSERT_GT(basePairs, 9);
    // The video texture has a header but no pairs of its own, which is why its count below equals
    // that of the texture listing it wraps.
    std::vector<std::string> expected = {"[VideoTexture]", "KELVRA_BEGIN_NODE"};
    expected.insert(expected.end(), base.begin(), base.end());
    expected.emplace_back("KELVRA_END_NODE");
    std::vector<std::string> listing;
    EXPECT_EQ(basePairs, zecLuaBindingVideoTexture(texture).dumpProperties(listing));
    EXPECT_EQ(expected, listing);

    // Both binders give -1 for a null object and add nothing, not even their header.
    std::vector<std::string> nothing;
    EXPECT_EQ(-1, zecLuaBindingTexture().dumpProperties(nothing));
    EXPECT_EQ(-1, zecLuaBindingVideoTexture().dumpProperties(nothing));
    EXPECT_TRUE(nothing.empty());
}

// Adds nothing to the base, which supplies the Lua state and a world with a real window, needed
// here because the tests look at the Ogre textures behind the objects.
class TextureInWindowTest : public test::LuaWindowTest {};

TEST_F(TextureInWindowTest, LoadMakesTheTextureOfTheScriptAttributesOnce) {
    auto* texture = createIn<moxcTexture>(world->scene(), MOX_CLASS_TEXTURE);
    ASSERT_NE(nullptr, texture);
    ZE::zecLuaBinder<zecLuaBindingTexture>::push(L, new zecLuaBindingTexture(texture), true);
    lua_setglobal(L, "tex");
    // Lua evaluates the two calls from left to right, so the first load makes the texture and
    // returns 0, and the second finds it made and returns -5. The attributes have to be set before
    // the first call, since that is when they are used.
    EXPECT_EQ("0 -5", ZE::test::runChunk(L,
                                         "tex:setWidth(8) tex:setHeight(4) tex:setFormat(PF_A8R8G8B8) "
                                         "tex:setUsage(TU_DYNAMIC) return tex:load() .. ' ' .. tex:load()"));
    const Ogre::TexturePtr& made = texture->getOgreTexture();
    ASSERT_TRUE(made);
    EXPECT_EQ(8u, made->getWidth());
    EXPECT_EQ(4u, made->getHeight());
    EXPECT_EQ(Ogre::TEX_TYPE_2D, made->getTextureType());
    EXPECT_EQ(Ogre::PF_A8R8G8B8, made->getFormat());
    // Tests the one bit, because the usage may hold other flags beside it.
    EXPECT_TRUE(made->getUsage() & Ogre::TU_DYNAMIC);
}

TEST_F(TextureInWindowTest, ReloadReadsTheChangedFileAgain) {
    ZE::test::ScopedTempDir temp;
    const std::string picture = temp.file("changing.png");
    // Needs ImageMagick's convert at this path. The PNG24 prefix fixes the file's pixel layout to
    // RGB whatever the picture holds, and the redirection puts error messages into the captured
    // output.
    const auto paint = [&](const char* size) {
        return ZE::test::runCommand(std::string("/usr/bin/convert -size ") + size + " xc:red " +
                                    ZE::test::shellQuote("PNG24:" + picture) + " 2>&1");
    };
    ASSERT_EQ(0, paint("16x8").exitCode);
    auto* texture = createIn<moxcTexture>(world->scene(), MOX_CLASS_TEXTURE);
    ASSERT_NE(nullptr, texture);
    ZE::zecLuaBinder<zecLuaBindingTexture>::push(L, new zecLuaBindingTexture(texture), true);
    lua_setglobal(L, "tex");
    // The 0 in front is the result of setResource; the size that follows comes from the file, as
    // the script set none.
    EXPECT_EQ("0 16 8", ZE::test::runChunk(L, "return tex:setResource('" + picture +
                                                  "') .. ' ' .. tex:getWidth() .. ' ' .. tex:getHeight()"));
    // The new picture has another width and another height but the same number of pixels, 128, so
    // a check of the total alone would miss the change. It overwrites the same path, and the
    // script does not name the file again.
    ASSERT_EQ(0, paint("32x4").exitCode);
    EXPECT_EQ("32 4", ZE::test::runChunk(L, "tex:reload() return tex:getWidth() .. ' ' .. tex:getHeight()"));
    EXPECT_EQ(32u, texture->getOgreTexture()->getWidth());
    EXPECT_EQ(ZE::test::failure("Invalid parameter number in Texture:reload"), ZE::test::runChunk(L, "tex:reload(1)"));
}

TEST_F(TextureInWindowTest, ScriptsCopyIntoTexturesWithTheirArgumentsInOrder) {
    auto* source = createIn<moxcTexture>(world->scene(), MOX_CLASS_TEXTURE);
    auto* target = createIn<moxcTexture>(world->scene(), MOX_CLASS_TEXTURE);
    auto* twin = createIn<moxcTexture>(world->scene(), MOX_CLASS_TEXTURE);
    ASSERT_TRUE(source != nullptr && target != nullptr && twin != nullptr);
    const test::TextureBytes sourceBytes = test::makeFilledTexture(*source, 4, 4, 1, Ogre::PF_A8R8G8B8, 100, 1);
    const test::TextureBytes targetBytes = test::makeFilledTexture(*target, 4, 4, 1, Ogre::PF_A8R8G8B8, 10, 3);
    // 4 x 4 pixels of 4 bytes make 64, so the rows are packed without padding. The offsets
    // computed below rely on this.
    ASSERT_EQ(64u, sourceBytes.size());
    // The twin needs a texture of the same size and format before a whole buffer can be compared
    // with the source.
    ASSERT_FALSE(test::makeFilledTexture(*twin, 4, 4, 1, Ogre::PF_A8R8G8B8, 0, 0).empty());
    const std::pair<const char*, moxcTexture*> globals[] = {{"src", source}, {"dst", target}, {"twin", twin}};
    for (const auto& [name, texture] : globals) {
        ZE::zecLuaBinder<zecLuaBindingTexture>::push(L, new zecLuaBindingTexture(texture), true);
        lua_setglobal(L, name);
    }

    // Two pixels of source row 3 from x 1, added to destination row 2 from x 0.
    EXPECT_EQ("0", ZE::test::runChunk(L, "return select('#', dst:copy(src, 1, 3, 0, 2, 2, 1, TB_ADD))"));
    // Starting from the target's own bytes makes the comparison cover the pixels outside the
    // rectangle as well, which must not change.
    test::TextureBytes expected = targetBytes;
    // Two pixels are 8 bytes. They go to (2 * 4 + 0) * 4 = 32 and come from (3 * 4 + 1) * 4 = 52,
    // so swapped rows or columns in the arguments would show. Sums stop at 255, and each fourth
    // byte, the alpha, keeps the target's value.
    for (size_t b = 0; b < 8; ++b) {
        const size_t to = (2 * 4 + 0) * 4 + b;
        if (b % 4 != 3)
            expected[to] = static_cast<uint8_t>(std::min(255, expected[to] + sourceBytes[(3 * 4 + 1) * 4 + b]));
    }
    EXPECT_EQ(expected, test::readTexture(*target));
    // Without a mode the rectangle replaces; numeric strings count as numbers.
    EXPECT_EQ("0", ZE::test::runChunk(L, "return select('#', dst:copy(src, '0', 0, 3, 0, 1, 1))"));
    // The arguments name source pixel 0, 0 and destination x 3 in row 0, so bytes 0 to 3 land at
    // 12 to 15. Here alpha is copied too. The expected bytes carry on from the addition above, so
    // the two copies must stay in this order.
    std::copy(sourceBytes.begin(), sourceBytes.begin() + 4, expected.begin() + 3 * 4);
    EXPECT_EQ(expected, test::readTexture(*target));

    // The object before the colon receives and the argument gives. The 0 from select says that the
    // call returns no values at all, not even nil.
    EXPECT_EQ("0", ZE::test::runChunk(L, "return select('#', twin:copyBuffer(src))"));
    EXPECT_EQ(sourceBytes, test::readTexture(*twin));
}

// A red picture on the slider mesh 5 units ahead of the camera, a server with a
// green one: the script downloads the green picture into the texture's file
// and reloads it, as the class's users do.
class TextureDownloadInWindowTest : public test::LuaWindowTest {
protected:
    // The pictures are painted before the server starts and before the texture reads its file. The
    // colour is named lime because green is only half bright in the common colour names, and the
    // tests expect 0x00FF00.
    void SetUp() override {
        test::LuaWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(slider.ok());
        ASSERT_EQ(0, paint("red", target.file("shown.png")).exitCode);
        ASSERT_EQ(0, paint("lime", site.file("green.png")).exitCode);
        server = std::make_unique<ZE::test::HttpTestServer>(site.path());
        ASSERT_TRUE(server->started());

        moxcScene* scene = world->scene();
        texture = createIn<moxcTexture>(scene, MOX_CLASS_TEXTURE);
        auto* material = createIn<moxcMaterial>(scene, MOX_CLASS_MATERIAL);
        auto* camera = createIn<moxcCamera>(scene, MOX_CLASS_CAMERA);
        entity = createIn<moxcEntity>(scene, MOX_CLASS_ENTITY);
        ASSERT_TRUE(texture != nullptr && material != nullptr && camera != nullptr && entity != nullptr);
        ASSERT_EQ(0, texture->setResource(ZE::utf8ToWide(target.file("shown.png"))));
        // Without lighting the pixel shows the picture's own colour, so the tests can compare it
        // exactly.
        material->setLightingEnabled(false, 0, 0);
        ASSERT_EQ(0, material->setTexture(texture, 0, 0, 0));
        ASSERT_NE(nullptr, camera->createViewport(world->context()->getRenderWindow(0), true));
        ASSERT_EQ(0, entity->setMesh(slider.meshPath()));
        // The camera stays at the origin and looks along negative z, so the mesh covers the middle
        // of the window.
        entity->setPosition(nullptr, 0, 0, -5);
        entity->setMaterial(material);

        ZE::zecLuaBinder<zecLuaBindingTexture>::push(L, new zecLuaBindingTexture(texture), true);
        lua_setglobal(L, "tex");
        // A chunk that returns nothing reads as nil, so this also shows that the assignment ran
        // without an error.
        ASSERT_EQ("nil", ZE::test::runChunk(L, "base = '" + server->url("") + "'"));
    }
    static ZE::test::CommandResult paint(const char* colour, const std::string& file) {
        return ZE::test::runCommand(std::string("/usr/bin/convert -size 8x8 xc:") + colour + " " +
                                    ZE::test::shellQuote("PNG24:" + file) + " 2>&1");
    }
    // Renders first, so that the pixel shows the changes made since the last frame.
    std::uint32_t centre() {
        world->renderOneFrame();
        return world->readPixel(test::WindowWorld::kWidth / 2, test::WindowWorld::kHeight / 2);
    }
    // The download's state once it is no longer started or receiving (20 s at most).
    std::string awaitEnd() {
        // The state must be kept from the poll that ends the wait: reading a finished state
        // releases the download, and another read gives -1. After a timeout the last state, 0 or
        // 1, is returned and the caller's comparison fails.
        std::string state;
        ZE::test::waitUntil(
            [&] { return (state = ZE::test::runChunk(L, "return tex:getDownloadStatus()")) != "0" && state != "1"; },
            std::chrono::seconds(20));
        return state;
    }

    // The served picture and the texture's file lie in separate folders, so the green picture can
    // reach the texture's file through the download alone.
    ZE::test::ScopedTempDir site;
    ZE::test::ScopedTempDir target;  // below the temporary folder, which scenarios may write
    test::SliderMesh slider;
    // Declared after the folders, so it is destroyed before the folder it serves. It is a pointer
    // because it is made in SetUp, once the picture is there.
    std::unique_ptr<ZE::test::HttpTestServer> server;
    moxcTexture* texture = nullptr;
    moxcEntity* entity = nullptr;
};

TEST_F(TextureDownloadInWindowTest, ADownloadedPictureShowsOnTheEntityAfterReload) {
    // The starting colour is checked first, or the unchanged red further down would prove nothing.
    EXPECT_EQ(0xFF0000u, centre());
    // A second download cannot start while the first is listed.
    EXPECT_EQ("true false", ZE::test::runChunk(L,
                                               "return tostring(tex:startDownload(base .. '/green.png')) .. "
                                               "' ' .. tostring(tex:startDownload(base .. '/green.png'))"));
    // State 2 stands for a finished download, as against the 3 of a failed one in the next test.
    EXPECT_EQ("2", awaitEnd());
    // Finished, the download was released: nothing is listed, a new one may start.
    EXPECT_EQ("-1", ZE::test::runChunk(L, "return tex:getDownloadStatus()"));
    EXPECT_EQ(0xFF0000u, centre()) << "the download alone does not reload the texture";
    // The mesh's folder was added to the scenario's locations since the texture
    // was first read: the reload still reads the file into the texture shown.
    ASSERT_EQ("nil", ZE::test::runChunk(L, "tex:reload()"));
    // The script reloads the texture alone; the material and the entity are not touched and still
    // show the new picture.
    EXPECT_EQ(0x00FF00u, centre());
    // The files are equal byte for byte, so the picture is stored as it was received and not
    // encoded again.
    EXPECT_EQ(ZE::test::readWholeFile(site.file("green.png")), ZE::test::readWholeFile(target.file("shown.png")));
}

TEST_F(TextureDownloadInWindowTest, AFailedDownloadLeavesTheFileAndIsReleasedOnce) {
    // Kept to show that a failed download neither empties nor replaces the existing file.
    const std::string before = ZE::test::readWholeFile(target.file("shown.png"));
    // Starting succeeds even though the server has no such file; the failure is seen later,
    // through the status.
    EXPECT_EQ("true", ZE::test::runChunk(L, "return tex:startDownload(base .. '/missing.png')"));
    EXPECT_EQ("3", awaitEnd());
    EXPECT_EQ("-1", ZE::test::runChunk(L, "return tex:getDownloadStatus()"));
    EXPECT_EQ(before, ZE::test::readWholeFile(target.file("shown.png")));
    // A texture whose file lies where scenarios may not write downloads nothing: a picture
    // of an installed package (a checkout may lie in the temporary folder, which they may write).
    ASSERT_EQ(0, texture->setResource(L"/usr/lib/python3/dist-packages/skimage/data/astronaut.png"));
    // Here the refusal comes at once, as false from startDownload and not as a Lua error, although
    // the address is one that could be downloaded.
    EXPECT_EQ("false", ZE::test::runChunk(L, "return tex:startDownload(base .. '/green.png')"));
}

// A null texture is reported even when the argument is correct. The last case reads the field
// without calling it: the method belongs to Texture and is not found on a VideoTexture, so the
// result is nil and not an error.
TEST_F(TextureDownloadInWindowTest, MisuseRaisesItsText) {
    test::runCases(
        L, {
               {"return tex:startDownload()", ZE::test::failure("Invalid parameter number in Texture:startDownload")},
               {"return tex:startDownload({})",
                ZE::test::failure("Invalid parameter type in Texture:startDownload. First parameter must be a string")},
               {"return tex:getDownloadStatus(1)",
                ZE::test::failure("Invalid parameter number in Texture:getDownloadStatus")},
               {"return Texture():startDownload('x')", ZE::test::failure("Null caller in Texture:startDownload")},
               {"return Texture():getDownloadStatus()", ZE::test::failure("Null caller in Texture:getDownloadStatus")},
               {"return VideoTexture().startDownload", "nil"},
           });
}

}  // namespace
}  // namespace MOX
