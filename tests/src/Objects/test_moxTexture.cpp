// Texture objects: the program's pixel formats and usage bits against Ogre's,
// the stored attributes, textures loaded from images made by ImageMagick, and
// empty textures created from the attributes (under a display, GL render system).
#include <gtest/gtest.h>

#include <OgreHardwarePixelBuffer.h>
#include <OgrePixelFormat.h>
#include <OgreResourceGroupManager.h>
#include <OgreTexture.h>
#include <OgreTextureManager.h>

#include <memory>
#include <string>
#include <vector>

#include "Coeur/Base/zeString.h"
#include "Coeur/Log/zeLogManager.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxTexture.h"
#include "src/moxContext.h"
#include "src/moxKeywords.h"
#include "support/moxTestWorld.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"
#include "tests/src/Objects/moxTestObjects.h"

namespace MOX {
namespace {

using test::createIn;

TEST(moxTextureFormats, NumbersNameTheSameFormatAsOgre) {
    // Ogre's names of the formats 0 to 25 (its PF_DEPTH is PF_DEPTH16).
    const char* const names[MOX_PIXEL_FORMAT_UNKNOWN] = {
        "PF_L8",           "PF_R5G6B5",      "PF_B5G6R5",       "PF_A1R5G5B5",   "PF_R8G8B8",    "PF_B8G8R8",
        "PF_X8R8G8B8",     "PF_X8B8G8R8",    "PF_A8R8G8B8",     "PF_A8B8G8R8",   "PF_R8G8B8A8",  "PF_B8G8R8A8",
        "PF_FLOAT16_R",    "PF_FLOAT16_RGB", "PF_FLOAT16_RGBA", "PF_FLOAT32_R",  "PF_FLOAT32_RGB",
        "PF_FLOAT32_RGBA", "PF_FLOAT16_GR",  "PF_FLOAT32_GR",   "PF_DEPTH16",    "PF_DXT1",      "PF_DXT2",
        "PF_DXT3",         "PF_DXT4",        "PF_DXT5",
    };
    for (int number = 0; number < MOX_PIXEL_FORMAT_UNKNOWN; ++number) {
        const Ogre::PixelFormat ogre = pixelFormatToOgre(number);
        EXPECT_EQ(Ogre::PixelUtil::getFormatName(ogre), names[number]) << number;
        EXPECT_EQ(pixelFormatFromOgre(ogre), number);
    }
    EXPECT_EQ(pixelFormatToOgre(26), Ogre::PF_UNKNOWN);
    EXPECT_EQ(pixelFormatToOgre(-1), Ogre::PF_UNKNOWN);
    EXPECT_EQ(pixelFormatFromOgre(Ogre::PF_UNKNOWN), 26);
    EXPECT_EQ(pixelFormatFromOgre(Ogre::PF_RG8), 26);
}

TEST(moxTextureFormats, ScenarioNamesAreTheKeywordTable) {
    EXPECT_EQ(8, moxcTexture::pixelFormatFromName("PF_A8R8G8B8"));
    EXPECT_EQ(26, moxcTexture::pixelFormatFromName("pf_a8r8g8b8"));
    EXPECT_EQ(0, moxcTexture::pixelFormatFromName("PF_18"));
    EXPECT_EQ(26, moxcTexture::pixelFormatFromName("PF_L8"));
    EXPECT_EQ("PF_R8G8B8", moxcTexture::pixelFormatToName(4));
    EXPECT_EQ("", moxcTexture::pixelFormatToName(26));
    EXPECT_EQ("", moxcTexture::pixelFormatToName(-1));
}

TEST(moxTextureFormats, UsageBitsAddOgreUsages) {
    const struct {
        int bits;
        int ogre;
    } cases[] = {
        {0, 0},
        {MOX_TEXTURE_USAGE_STATIC, Ogre::TU_STATIC},
        {MOX_TEXTURE_USAGE_DYNAMIC | MOX_TEXTURE_USAGE_WRITE_ONLY, Ogre::TU_DYNAMIC | Ogre::TU_WRITE_ONLY},
        {MOX_TEXTURE_USAGE_STATIC_WRITE_ONLY, Ogre::TU_STATIC_WRITE_ONLY},
        {MOX_TEXTURE_USAGE_DYNAMIC_WRITE_ONLY, Ogre::TU_DYNAMIC_WRITE_ONLY},
        {MOX_TEXTURE_USAGE_DYNAMIC_WRITE_ONLY_DISCARDABLE, Ogre::TU_DYNAMIC_WRITE_ONLY_DISCARDABLE},
        {0x48, Ogre::TU_STATIC_WRITE_ONLY | Ogre::TU_AUTOMIPMAP},
        {MOX_TEXTURE_USAGE_RENDERTARGET, Ogre::TU_RENDERTARGET},
        {0x80 | 0x40 | 0x2, Ogre::TU_RENDERTARGET | Ogre::TU_AUTOMIPMAP | Ogre::TU_DYNAMIC},
    };
    for (const auto& c : cases) EXPECT_EQ(c.ogre, usageToOgre(c.bits)) << std::hex << c.bits;
}

TEST(moxTextureObject, AttributesBeforeAnyLoad) {
    test::SceneWorld world;
    auto* texture = createIn<moxcTexture>(world.scene(), MOX_CLASS_TEXTURE);
    ASSERT_NE(nullptr, texture);
    EXPECT_EQ("texture", texture->getClassName());
    EXPECT_EQ(49, texture->getClassID());
    EXPECT_TRUE(world.context()->inheritsFrom(MOX_CLASS_TEXTURE, MOX_CLASS_OBJECT));
    EXPECT_EQ(1u, texture->getWidth());
    EXPECT_EQ(1u, texture->getHeight());
    EXPECT_EQ(1u, texture->getDepth());
    EXPECT_EQ(1.0f, texture->getGamma());
    EXPECT_EQ(0, texture->getNumMipmaps());
    EXPECT_EQ(0u, texture->getFSAA());
    EXPECT_EQ(0, texture->getUsage());
    EXPECT_EQ(26, texture->getFormat());
    EXPECT_EQ(MOX_TEXTURE_TYPE_2D, texture->getTextureType());
    EXPECT_FALSE(texture->getHardwareGamma());
    EXPECT_FALSE(texture->getIsAlpha());
    EXPECT_FALSE(texture->isCreated());
    EXPECT_FALSE(texture->getOgreTexture());

    // hasAlpha reads the stored format only.
    EXPECT_FALSE(texture->hasAlpha());
    texture->setFormat(pixelFormatFromName("PF_A8R8G8B8"));
    EXPECT_TRUE(texture->hasAlpha());
    texture->setFormat(pixelFormatFromName("PF_R8G8B8"));
    EXPECT_FALSE(texture->hasAlpha());

    // Setters only store.
    texture->setWidth(256);
    texture->setHeight(4);
    texture->setDepth(2);
    texture->setGamma(2.2f);
    texture->setNumMipmaps(3);
    texture->setFSAA(4);
    texture->setUsage(0x81);
    texture->setTextureType(MOX_TEXTURE_TYPE_CUBEMAP);
    texture->setHardwareGamma(true);
    texture->setIsAlpha(true);
    EXPECT_EQ(256u, texture->getWidth());
    EXPECT_EQ(4u, texture->getHeight());
    EXPECT_EQ(2u, texture->getDepth());
    EXPECT_EQ(2.2f, texture->getGamma());
    EXPECT_EQ(3, texture->getNumMipmaps());
    EXPECT_EQ(4u, texture->getFSAA());
    EXPECT_EQ(0x81, texture->getUsage());
    EXPECT_EQ(MOX_TEXTURE_TYPE_CUBEMAP, texture->getTextureType());
    EXPECT_TRUE(texture->getHardwareGamma());
    EXPECT_TRUE(texture->getIsAlpha());
    EXPECT_FALSE(texture->isCreated());
}

// ---------------------------------------------------------------------------
// Under a display

class TextureInWindow : public ::testing::Test {
protected:
    void SetUp() override {
        KELVRA_SKIP_WITHOUT_DISPLAY();
        world = std::make_unique<test::WindowWorld>();
        ASSERT_TRUE(world->ok());
    }
    moxcTexture* makeTexture() { return createIn<moxcTexture>(world->scene(), MOX_CLASS_TEXTURE); }
    // An image made by ImageMagick in the temporary folder ("convert arguments format:file"); its path.
    std::wstring makeImage(const std::string& arguments, const std::string& format, const std::string& name) {
        const ZE::test::CommandResult made = ZE::test::runCommand(
            "convert " + arguments + " " + format + ZE::test::shellQuote(folder.file(name)) + " 2>&1");
        EXPECT_EQ(0, made.exitCode) << made.output;
        return folder.wfile(name);
    }

    ZE::test::ScopedTempDir folder;
    std::unique_ptr<test::WindowWorld> world;
};

TEST_F(TextureInWindow, ImageFilesGiveTheirSizeAndFormat) {
    const struct {
        const char* arguments;
        const char* format;
        const char* file;
        unsigned int width, height;
        Ogre::PixelFormat sourceFormat;
    } images[] = {
        {"-size 64x32 xc:red", "PNG24:", "red.png", 64, 32, Ogre::PF_BYTE_RGB},
        {"-size 16x8 'xc:rgba(0,0,255,0.5)'", "PNG32:", "clear.png", 16, 8, Ogre::PF_BYTE_RGBA},
        {"-size 10x20 xc:gray50 -type Grayscale -depth 8", "PNG:", "grey.png", 10, 20, Ogre::PF_L8},
        {"-size 40x30 gradient:red-blue", "JPEG:", "photo.jpg", 40, 30, Ogre::PF_BYTE_RGB},
    };
    // Files are made before the first load: a folder's files are listed when it becomes a location.
    for (const auto& image : images) makeImage(image.arguments, image.format, image.file);
    for (const auto& image : images) {
        SCOPED_TRACE(image.file);
        const std::wstring path = folder.wfile(image.file);
        moxcTexture* texture = makeTexture();
        texture->setWidth(999);  // overwritten by the file's size
        ASSERT_EQ(0, texture->setResource(path));
        EXPECT_EQ(path, texture->getResource());
        EXPECT_TRUE(texture->isCreated());
        EXPECT_EQ(image.width, texture->getWidth());
        EXPECT_EQ(image.height, texture->getHeight());
        const Ogre::TexturePtr& ogre = texture->getOgreTexture();
        ASSERT_TRUE(ogre);
        EXPECT_TRUE(ogre->isLoaded());
        EXPECT_EQ(image.file, ogre->getName());  // the scenario group finds files by name
        EXPECT_EQ(image.width, ogre->getWidth());
        EXPECT_EQ(image.height, ogre->getHeight());
        EXPECT_EQ(Ogre::PixelUtil::getFormatName(image.sourceFormat), Ogre::PixelUtil::getFormatName(ogre->getSrcFormat()));
        EXPECT_EQ(Ogre::TEX_TYPE_2D, ogre->getTextureType());
        // The stored format is not the file's.
        EXPECT_FALSE(texture->hasAlpha());

        // An object holding a file texture keeps it.
        EXPECT_EQ(-5, texture->load());
        EXPECT_EQ(ogre.get(), texture->getOgreTexture().get());
        EXPECT_EQ(image.width, texture->getWidth());
    }
}

TEST_F(TextureInWindow, AnotherFileReplacesTheTexture) {
    moxcTexture* texture = makeTexture();
    const std::wstring first = makeImage("-size 8x8 xc:red", "PNG24:", "first.png");
    const std::wstring second = makeImage("-size 640x480 xc:blue", "PNG24:", "second.png");
    ASSERT_EQ(0, texture->setResource(first));
    ASSERT_EQ(0, texture->setResource(second));
    EXPECT_EQ(640u, texture->getWidth());
    EXPECT_EQ(480u, texture->getHeight());
    EXPECT_EQ("second.png", texture->getOgreTexture()->getName());
    // The first one stays registered, unloaded.
    Ogre::TexturePtr unloaded = Ogre::TextureManager::getSingleton().getByName("first.png", "ZE/EKELVRA");
    ASSERT_TRUE(unloaded);
    EXPECT_FALSE(unloaded->isLoaded());
}

TEST_F(TextureInWindow, MissingFileIsReportedAndLoadMakesAnEmptyTexture) {
    ZE::test::LogCapture log;
    ZE::test::RecordingListener loading;
    ZE::g_logManager->addListener(&loading, ZE::g_logManager->addModuleName("LOADING_INFO"));
    moxcTexture* texture = makeTexture();
    const std::wstring path = folder.wfile("missing.png");
    EXPECT_EQ(-1, texture->setResource(path));
    EXPECT_EQ(path, texture->getResource());
    EXPECT_FALSE(texture->isCreated());
    EXPECT_FALSE(texture->getOgreTexture());
    const std::string expected =
        std::string(moxPoolText("ERR_SETRESOURCEFAILED")) + " [texture] [file:" + ZE::wideToUtf8(path) + "] (";
    const std::vector<std::string> errors = loading.containing(ZE::ZE_LOG_ERROR, expected);
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ(0u, errors[0].find(expected));
    EXPECT_NE(std::string::npos, errors[0].find("missing.png", expected.size()));  // Ogre's description
    ZE::g_logManager->removeListener(&loading);

    // What the file loader does next: the empty texture of the stored attributes.
    ASSERT_EQ(0, texture->load());
    const Ogre::TexturePtr& ogre = texture->getOgreTexture();
    ASSERT_TRUE(ogre);
    EXPECT_TRUE(texture->isCreated());
    EXPECT_EQ(0u, ogre->getName().find("Kelvra/Core/Texture/"));
    EXPECT_EQ(1u, ogre->getWidth());
    EXPECT_EQ(1u, ogre->getHeight());
    EXPECT_EQ(Ogre::TEX_TYPE_1D, ogre->getTextureType());
}

TEST_F(TextureInWindow, LoadCreatesFromTheStoredAttributes) {
    const struct {
        unsigned int width, height, depth;
        Ogre::TextureType type;
    } shapes[] = {
        {256, 1, 1, Ogre::TEX_TYPE_1D},
        {16, 8, 1, Ogre::TEX_TYPE_2D},
        {8, 8, 4, Ogre::TEX_TYPE_3D},
    };
    std::string previousName;
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.type);
        moxcTexture* texture = makeTexture();
        texture->setWidth(shape.width);
        texture->setHeight(shape.height);
        texture->setDepth(shape.depth);
        texture->setTextureType(MOX_TEXTURE_TYPE_CUBEMAP);  // for files only
        texture->setFormat(pixelFormatFromName("PF_A8R8G8B8"));
        ASSERT_EQ(0, texture->load());
        const Ogre::TexturePtr& ogre = texture->getOgreTexture();
        ASSERT_TRUE(ogre);
        EXPECT_EQ(shape.type, ogre->getTextureType());
        EXPECT_EQ(shape.width, ogre->getWidth());
        EXPECT_EQ(shape.height, ogre->getHeight());
        EXPECT_EQ(shape.depth, ogre->getDepth());
        EXPECT_EQ(Ogre::PF_A8R8G8B8, ogre->getFormat());
        EXPECT_EQ(Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME, ogre->getGroup());
        EXPECT_NE(previousName, ogre->getName());
        previousName = ogre->getName();
        EXPECT_EQ(-5, texture->load());
    }

    moxcTexture* target = makeTexture();
    target->setWidth(32);
    target->setHeight(16);
    target->setUsage(MOX_TEXTURE_USAGE_RENDERTARGET);
    target->setFormat(pixelFormatFromName("PF_R8G8B8"));
    ASSERT_EQ(0, target->load());
    EXPECT_EQ(Ogre::TU_RENDERTARGET, target->getOgreTexture()->getUsage() & Ogre::TU_RENDERTARGET);
    EXPECT_NE(nullptr, target->getOgreTexture()->getBuffer()->getRenderTarget());
}

TEST_F(TextureInWindow, DestroyingTheObjectLeavesTheOgreTexture) {
    moxcTexture* texture = makeTexture();
    ASSERT_EQ(0, texture->load());
    const std::string name = texture->getOgreTexture()->getName();
    world->scene()->deleteObject(texture, true);
    EXPECT_TRUE(Ogre::TextureManager::getSingleton().resourceExists(name, Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME));
}

}  // namespace
}  // namespace MOX
