// Texture objects: the program's pixel formats and usage bits against Ogre's,
// the stored attributes, textures loaded from images made by ImageMagick, and
// empty textures created from the attributes (under a display, GL render system),
// and the copies of whole textures and of blended rectangles between textures.
#include <gtest/gtest.h>

#include <OgreHardwarePixelBuffer.h>
#include <OgrePixelFormat.h>
#include <OgreResourceGroupManager.h>
#include <OgreTexture.h>
#include <OgreTextureManager.h>

#include <algorithm>
#include <cstdint>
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
#include "tests/src/Objects/moxTestTexturePixels.h"

namespace MOX {
namespace {

using test::createIn;
using test::makeFilledTexture;
using test::readTexture;
using test::TextureBytes;

// The index in the name table is the program's number, so the order of the names is what is
// tested. Each number goes to Ogre's format and back. A new format needs its name at its own
// index, because entries missing from the initialiser would be null pointers.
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
    // Number 26 is the first past the table and -1 lies before it; both give PF_UNKNOWN instead of
    // reading outside the range.
    EXPECT_EQ(pixelFormatToOgre(26), Ogre::PF_UNKNOWN);
    EXPECT_EQ(pixelFormatToOgre(-1), Ogre::PF_UNKNOWN);
    EXPECT_EQ(pixelFormatFromOgre(Ogre::PF_UNKNOWN), 26);
    // PF_RG8 is a real Ogre format without a number here, so the way back gives 26 and not a
    // similar format.
    EXPECT_EQ(pixelFormatFromOgre(Ogre::PF_RG8), 26);
}

// Names are matched with their exact case against a table that is not Ogre's list: number 0 goes
// by "PF_18", so "PF_L8" is as unknown as a lower-case name and gives 26.
TEST(moxTextureFormats, ScenarioNamesAreTheKeywordTable) {
    EXPECT_EQ(8, moxcTexture::pixelFormatFromName("PF_A8R8G8B8"));
    EXPECT_EQ(26, moxcTexture::pixelFormatFromName("pf_a8r8g8b8"));
    EXPECT_EQ(0, moxcTexture::pixelFormatFromName("PF_18"));
    EXPECT_EQ(26, moxcTexture::pixelFormatFromName("PF_L8"));
    EXPECT_EQ("PF_R8G8B8", moxcTexture::pixelFormatToName(4));
    EXPECT_EQ("", moxcTexture::pixelFormatToName(26));
    EXPECT_EQ("", moxcTexture::pixelFormatToName(-1));
}

// The usage is built up bit by bit, not picked from a list of known values: 0x48 must give both
// the static write-only usage and the automipmap one, and no bits at all give 0.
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
    // The failing bits are printed in hexadecimal, the form in which the combined cases are
    // written.
    for (const auto& c : cases) EXPECT_EQ(c.ogre, usageToOgre(c.bits)) << std::hex << c.bits;
}

// A scene without a window is enough here, because the object keeps its attributes itself and
// needs no engine texture to answer for them.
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
    // 26 is the number for an unknown format, so a fresh object names no pixel format until one is
    // stored or asked for.
    EXPECT_EQ(26, texture->getFormat());
    EXPECT_EQ(MOX_TEXTURE_TYPE_2D, texture->getTextureType());
    EXPECT_FALSE(texture->getHardwareGamma());
    EXPECT_FALSE(texture->getIsAlpha());
    EXPECT_FALSE(texture->isCreated());
    EXPECT_FALSE(texture->getOgreTexture());

    // hasAlpha reads the stored format only.
    EXPECT_FALSE(texture->hasAlpha());
    // No engine texture exists at this point, so the answer can change only through the stored
    // number: PF_A8R8G8B8 has an alpha channel and PF_R8G8B8 has none.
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
    // Each value set above differs from the one a fresh object gave, so a setter that did nothing
    // would fail here.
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
    // Storing a size, a usage or a type creates nothing; an engine texture comes from load() or
    // setResource().
    EXPECT_FALSE(texture->isCreated());
}

// ---------------------------------------------------------------------------
// Under a display

class TextureInWindow : public ::testing::Test {
protected:
    // The display is checked before the window world is built, since that world needs one.
    // GoogleTest does not run a test's body after a skip or a fatal failure in SetUp, so the tests
    // use world without checking it.
    void SetUp() override {
        KELVRA_SKIP_WITHOUT_DISPLAY();
        world = std::make_unique<test::WindowWorld>();
        ASSERT_TRUE(world->ok());
    }
    moxcTexture* makeTexture() { return createIn<moxcTexture>(world->scene(), MOX_CLASS_TEXTURE); }
    // An image made by ImageMagick in the temporary folder ("convert arguments format:file"); its path.
    std::wstring makeImage(const std::string& arguments, const std::string& format, const std::string& name) {
        // The format prefix stands directly before the path, so ImageMagick writes that format
        // whatever the file's extension. The arguments reach the shell as they are: a color with
        // parentheses brings its own quotes, as 'xc:rgba(0,0,255,0.5)' does. Error output is
        // merged in for the failure message.
        const ZE::test::CommandResult made = ZE::test::runCommand(
            "convert " + arguments + " " + format + ZE::test::shellQuote(folder.file(name)) + " 2>&1");
        // An ASSERT cannot stand here, because it returns without a value and this method returns
        // a path. After a failed command the test goes on and fails at the load.
        EXPECT_EQ(0, made.exitCode) << made.output;
        return folder.wfile(name);
    }

    // Declared before world and therefore destroyed after it, so the image files are still there
    // while the engine shuts down.
    ZE::test::ScopedTempDir folder;
    std::unique_ptr<test::WindowWorld> world;
};

// Each image is loaded into an object of its own, then the size is compared three ways: the one
// asked of ImageMagick, the object's stored one and the engine texture's.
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
        // setResource() loads at once: 0 means that the engine texture exists and that the stored
        // width and height have been replaced, here 999 by the image's own.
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
        // The source format is what the file held; the render system may keep the texture in
        // another one. Names are compared so that a failure can be read.
        EXPECT_EQ(Ogre::PixelUtil::getFormatName(image.sourceFormat), Ogre::PixelUtil::getFormatName(ogre->getSrcFormat()));
        EXPECT_EQ(Ogre::TEX_TYPE_2D, ogre->getTextureType());
        // The stored format is not the file's.
        EXPECT_FALSE(texture->hasAlpha());

        // An object holding a file texture keeps it.
        EXPECT_EQ(-5, texture->load());
        // The same pointer shows that the refused load(), which returns -5, did not swap in a new
        // texture of equal size.
        EXPECT_EQ(ogre.get(), texture->getOgreTexture().get());
        EXPECT_EQ(image.width, texture->getWidth());
    }
}

TEST_F(TextureInWindow, AnotherFileReplacesTheTexture) {
    moxcTexture* texture = makeTexture();
    // Both images are written before the first load, because the folder's files are listed only
    // once, when it becomes a location. A second.png made after that load would not be found.
    const std::wstring first = makeImage("-size 8x8 xc:red", "PNG24:", "first.png");
    const std::wstring second = makeImage("-size 640x480 xc:blue", "PNG24:", "second.png");
    ASSERT_EQ(0, texture->setResource(first));
    ASSERT_EQ(0, texture->setResource(second));
    EXPECT_EQ(640u, texture->getWidth());
    EXPECT_EQ(480u, texture->getHeight());
    EXPECT_EQ("second.png", texture->getOgreTexture()->getName());
    // The first one stays registered, unloaded.
    Ogre::TexturePtr unloaded = Ogre::TextureManager::getSingleton().getByName("first.png", "ZE/EKELVRA");
    // Replacing the file releases the first texture's contents but not its entry: the name is
    // still taken in the group "ZE/EKELVRA", where file textures live.
    ASSERT_TRUE(unloaded);
    EXPECT_FALSE(unloaded->isLoaded());
}

TEST_F(TextureInWindow, MissingFileIsReportedAndLoadMakesAnEmptyTexture) {
    ZE::test::LogCapture log;
    ZE::test::RecordingListener loading;
    // The manager is given the address of a local listener, under the number that addModuleName
    // returns for LOADING_INFO. The matching removal follows once the errors have been read.
    ZE::g_logManager->addListener(&loading, ZE::g_logManager->addModuleName("LOADING_INFO"));
    moxcTexture* texture = makeTexture();
    const std::wstring path = folder.wfile("missing.png");
    // A failed load returns -1 and creates no texture, yet the path is stored, so getResource()
    // still tells which file was wanted.
    EXPECT_EQ(-1, texture->setResource(path));
    EXPECT_EQ(path, texture->getResource());
    EXPECT_FALSE(texture->isCreated());
    EXPECT_FALSE(texture->getOgreTexture());
    // The message is built from the pool text, the class name, the path in UTF-8 and an opening
    // parenthesis, after which Ogre's own description follows.
    const std::string expected =
        std::string(moxPoolText("ERR_SETRESOURCEFAILED")) + " [texture] [file:" + ZE::wideToUtf8(path) + "] (";
    const std::vector<std::string> errors = loading.containing(ZE::ZE_LOG_ERROR, expected);
    ASSERT_EQ(1u, errors.size());
    // containing() accepts the text anywhere in a message; position 0 shows that the message
    // begins with it.
    EXPECT_EQ(0u, errors[0].find(expected));
    // The search starts behind the expected part, because the path in that part ends in
    // missing.png as well and would satisfy the check by itself.
    EXPECT_NE(std::string::npos, errors[0].find("missing.png", expected.size()));  // Ogre's description
    ZE::g_logManager->removeListener(&loading);

    // What the file loader does next: the empty texture of the stored attributes.
    ASSERT_EQ(0, texture->load());
    const Ogre::TexturePtr& ogre = texture->getOgreTexture();
    ASSERT_TRUE(ogre);
    EXPECT_TRUE(texture->isCreated());
    // The name is a generated one and not the missing file's, so load() did not try the stored
    // path again but created a texture.
    EXPECT_EQ(0u, ogre->getName().find("Kelvra/Core/Texture/"));
    EXPECT_EQ(1u, ogre->getWidth());
    EXPECT_EQ(1u, ogre->getHeight());
    // The type follows from the sizes and not from the stored type, which is still 2D on this
    // object: a texture of 1 x 1 x 1 becomes one-dimensional.
    EXPECT_EQ(Ogre::TEX_TYPE_1D, ogre->getTextureType());
}

// load() picks the engine's type from the sizes, as the rows show: 256 x 1 x 1 gives 1D, 16 x 8 x
// 1 gives 2D and 8 x 8 x 4 gives 3D. The cube map type stored on each object must not influence
// it.
TEST_F(TextureInWindow, LoadCreatesFromTheStoredAttributes) {
    const struct {
        unsigned int width, height, depth;
        Ogre::TextureType type;
    } shapes[] = {
        {256, 1, 1, Ogre::TEX_TYPE_1D},
        {16, 8, 1, Ogre::TEX_TYPE_2D},
        {8, 8, 4, Ogre::TEX_TYPE_3D},
    };
    // Each texture's name is compared with that of the texture before it: two loads in a row must
    // not produce the same name.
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
        // Created textures go to Ogre's default group, unlike those from files, so a lookup by
        // name has to use the right group.
        EXPECT_EQ(Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME, ogre->getGroup());
        EXPECT_NE(previousName, ogre->getName());
        previousName = ogre->getName();
        // A texture created from attributes blocks a second load() with -5, just as one from a
        // file does.
        EXPECT_EQ(-5, texture->load());
    }

    moxcTexture* target = makeTexture();
    target->setWidth(32);
    target->setHeight(16);
    target->setUsage(MOX_TEXTURE_USAGE_RENDERTARGET);
    target->setFormat(pixelFormatFromName("PF_R8G8B8"));
    ASSERT_EQ(0, target->load());
    // The usage is masked because the engine's value may carry further bits besides the one asked
    // for.
    EXPECT_EQ(Ogre::TU_RENDERTARGET, target->getOgreTexture()->getUsage() & Ogre::TU_RENDERTARGET);
    // The usage bit could be a mere echo of the request; a render target on the pixel buffer shows
    // that the texture can be drawn into.
    EXPECT_NE(nullptr, target->getOgreTexture()->getBuffer()->getRenderTarget());
}

TEST_F(TextureInWindow, DestroyingTheObjectLeavesTheOgreTexture) {
    moxcTexture* texture = makeTexture();
    ASSERT_EQ(0, texture->load());
    // The name is copied before the object is deleted, since neither the object nor its reference
    // to the texture may be used afterwards.
    const std::string name = texture->getOgreTexture()->getName();
    world->scene()->deleteObject(texture, true);
    // Ogre's manager still holds the texture, so deleting the object does not free it. Code that
    // wants it gone has to remove it from the manager.
    EXPECT_TRUE(Ogre::TextureManager::getSingleton().resourceExists(name, Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME));
}

// ---------------------------------------------------------------------------
// Copies between textures

TEST_F(TextureInWindow, CopyBufferCopiesEveryPixelOfATextureOfTheSameShape) {
    // The shapes vary the pixel size and the row length. Five three-byte pixels make a row of 15
    // bytes, no multiple of four, so a copy that confuses padded and packed rows fails. The volume
    // fails if only its first slice is copied.
    const struct {
        const char* name;
        unsigned int width, height, depth;
        Ogre::PixelFormat format;
        size_t pixelBytes;  // as the engine made it
    } shapes[] = {
        {"four-byte pixels", 8, 4, 1, Ogre::PF_A8R8G8B8, 4},
        {"three-byte pixels, odd width", 5, 3, 1, Ogre::PF_R8G8B8, 3},
        {"two-byte pixels", 6, 2, 1, Ogre::PF_R5G6B5, 2},
        {"one-byte pixels", 7, 3, 1, Ogre::PF_L8, 1},
        {"every slice of a volume", 4, 4, 3, Ogre::PF_A8R8G8B8, 4},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        moxcTexture* source = makeTexture();
        moxcTexture* target = makeTexture();
        // Source and target are filled from different numbers, 1 and 7 against 200 and 3, so that
        // their bytes differ before the copy.
        const TextureBytes pixels =
            makeFilledTexture(*source, shape.width, shape.height, shape.depth, shape.format, 1, 7);
        const TextureBytes before =
            makeFilledTexture(*target, shape.width, shape.height, shape.depth, shape.format, 200, 3);
        // The engine may choose another format than the one requested, so the pixel size is read
        // from the texture it made. The byte count below depends on it: the volume has 4 x 4 x 3 x
        // 4 = 192 bytes.
        ASSERT_EQ(shape.pixelBytes, Ogre::PixelUtil::getNumElemBytes(target->getOgreTexture()->getFormat()));
        ASSERT_EQ(size_t(shape.width) * shape.height * shape.depth * shape.pixelBytes, pixels.size());
        // With equal contents a copy that did nothing would pass.
        ASSERT_NE(pixels, before);
        target->copyBuffer(source);
        EXPECT_EQ(pixels, readTexture(*target));
        EXPECT_EQ(pixels, readTexture(*source));
    }
}

TEST_F(TextureInWindow, CopyBufferLeavesTheTextureAloneUnlessBothMatch) {
    struct Shape {
        unsigned int width, height, depth;
        Ogre::PixelFormat format;
    };
    // The target's shape. The first four cases change one property of it in the engine texture;
    // the others work on the attributes stored after loading.
    const Shape same{8, 4, 1, Ogre::PF_A8R8G8B8};
    const struct {
        const char* name;
        Shape source;
        // Changes only the stored attributes, so that they no longer agree with the engine
        // texture. Both have to match the target's: in the last case the stored sizes are 8 x 4 on
        // either side, while the source's engine texture is 16 x 8.
        void (*afterLoad)(moxcTexture& source);  // null: nothing
    } cases[] = {
        {"wider", {16, 4, 1, Ogre::PF_A8R8G8B8}, nullptr},
        {"higher", {8, 8, 1, Ogre::PF_A8R8G8B8}, nullptr},
        {"another format", {8, 4, 1, Ogre::PF_R8G8B8}, nullptr},
        {"deeper", {8, 4, 2, Ogre::PF_A8R8G8B8}, nullptr},
        {"another stored width", same, [](moxcTexture& s) { s.setWidth(4); }},
        {"another stored depth", same, [](moxcTexture& s) { s.setDepth(2); }},
        {"the same stored size over a larger engine texture",
         {16, 8, 1, Ogre::PF_A8R8G8B8},
         [](moxcTexture& s) {
             s.setWidth(8);
             s.setHeight(4);
         }},
    };
    // One target serves all cases, since none may change it. After a copy that goes through by
    // mistake, the later cases fail too.
    moxcTexture* target = makeTexture();
    const TextureBytes before = makeFilledTexture(*target, same.width, same.height, same.depth, same.format, 9, 5);
    ASSERT_FALSE(before.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        moxcTexture* source = makeTexture();
        // The source must really hold pixels, otherwise the refusal could come from a missing
        // texture and not from the mismatch under test.
        ASSERT_FALSE(
            makeFilledTexture(*source, c.source.width, c.source.height, c.source.depth, c.source.format, 77).empty());
        if (c.afterLoad != nullptr) c.afterLoad(*source);
        target->copyBuffer(source);
        EXPECT_EQ(before, readTexture(*target));
    }

    // Without an engine texture on either side, or without source.
    moxcTexture* unloaded = makeTexture();
    // Width and height are set to the target's, so a difference in them cannot be the reason for
    // the refusal.
    unloaded->setWidth(same.width);
    unloaded->setHeight(same.height);
    target->copyBuffer(unloaded);
    target->copyBuffer(nullptr);
    EXPECT_EQ(before, readTexture(*target));
    unloaded->copyBuffer(target);
    // A copy into an object without an engine texture does not create one.
    EXPECT_FALSE(unloaded->getOgreTexture());
}

// What a destination byte becomes when the source byte is blended into it
// (byte 3 is alpha).
int blendedByte(int mode, int byte, const uint8_t* sourcePixel, const uint8_t* targetPixel) {
    const bool alpha = byte == 3;
    const int s = sourcePixel[byte];
    const int d = targetPixel[byte];
    // The product is divided as a double and truncated: 80 x 50 / 255 is 15.7 and gives 15.
    const int modulate = std::min(255, static_cast<int>(s * d / 255.0));
    // The sum is made in int, so 200 + 200 reaches 400 and is held at 255; in a byte it would wrap
    // around to 144.
    const int add = std::min(255, s + d);
    // The source is taken from the destination and not the other way round: a source of 80 and a
    // destination of 50 give 0, not 30.
    const int subtract = std::max(0, d - s);
    switch (mode) {
        case MOX_TEXTURE_BLEND_ALPHABLEND: {
            // The source's alpha is only the weight for the colors; the destination keeps its own.
            if (alpha) return d;
            const float a = std::min(sourcePixel[3] / 255.0f, 1.0f);
            // The result is truncated, not rounded: the 10 over 250 at alpha 128 worked out below
            // comes to about 129.5 and gives 129.
            return static_cast<int>(s * a + d * (1.0f - a));
        }
        case MOX_TEXTURE_BLEND_MODULATE: return alpha ? d : modulate;
        case MOX_TEXTURE_BLEND_MODULATE_WITH_ALPHA: return modulate;
        case MOX_TEXTURE_BLEND_MODULATE_ONLY_ALPHA: return alpha ? modulate : d;
        case MOX_TEXTURE_BLEND_ADD: return alpha ? d : add;
        case MOX_TEXTURE_BLEND_ADD_WITH_ALPHA: return add;
        case MOX_TEXTURE_BLEND_ADD_ONLY_ALPHA: return alpha ? add : d;
        case MOX_TEXTURE_BLEND_SUBTRACT: return alpha ? d : subtract;
        case MOX_TEXTURE_BLEND_SUBTRACT_WITH_ALPHA: return subtract;
        case MOX_TEXTURE_BLEND_SUBTRACT_ONLY_ALPHA: return alpha ? subtract : d;
        // This covers the replacing mode and the numbers that name no mode, such as -1 and 11.
        // Alpha is replaced along with the colors.
        default: return s;  // replaced
    }
}

// A source of 4 x 2 and a destination of 6 x 4 four-byte pixels of varied bytes.
class TextureCopyInWindow : public TextureInWindow {
protected:
    // The two widths differ, so code that used one texture's row length for the other would
    // misplace the second row.
    static constexpr unsigned int kSourceWidth = 4;
    static constexpr unsigned int kTargetWidth = 6;

    void SetUp() override {
        TextureInWindow::SetUp();
        // A skip or a fatal failure in the base SetUp only leaves that function. Without this
        // check the lines below would go on to use a world that is null or not ready.
        if (IsSkipped() || HasFatalFailure()) return;
        source = makeTexture();
        target = makeTexture();
        sourceBytes = makeFilledTexture(*source, kSourceWidth, 2, 1, Ogre::PF_A8R8G8B8, 17, 53);
        targetBytes = makeFilledTexture(*target, kTargetWidth, 4, 1, Ogre::PF_A8R8G8B8, 90, 29);
        // The pixel helpers below count four bytes per pixel without row padding, so the sizes
        // must be exactly 32 and 96 bytes.
        ASSERT_EQ(size_t(kSourceWidth * 2 * 4), sourceBytes.size());
        ASSERT_EQ(size_t(kTargetWidth * 4 * 4), targetBytes.size());
    }
    // Points into the expected bytes, not into the engine's texture: pixel (1, 0) starts at byte
    // 4. After a change here writeTexture() has to bring the texture in line.
    uint8_t* sourcePixel(unsigned int x, unsigned int y) { return &sourceBytes[(y * kSourceWidth + x) * 4]; }
    // Takes the array as an argument so that it serves both targetBytes and a test's expected
    // copy. Pixel (3, 1) starts at byte (1 x 6 + 3) x 4 = 36.
    uint8_t* targetPixel(TextureBytes& bytes, unsigned int x, unsigned int y) {
        return &bytes[(y * kTargetWidth + x) * 4];
    }

    moxcTexture* source = nullptr;
    moxcTexture* target = nullptr;
    TextureBytes sourceBytes;
    TextureBytes targetBytes;
};

// The test has two stages: blendedByte() is first checked against values worked out by hand, then
// it supplies the expected bytes for the engine's copy in each mode.
TEST_F(TextureCopyInWindow, EachModeBlendsTheRectangleIntoTheDestination) {
    // The first pixels of the rectangle and of where it goes hold the values checked by hand.
    const uint8_t knownSource[4] = {200, 80, 10, 128};
    const uint8_t knownTarget[4] = {200, 50, 250, 100};
    std::copy(knownSource, knownSource + 4, sourcePixel(1, 0));
    test::writeTexture(*source, sourceBytes);
    // Only the array changes here; the loop over the modes writes it into the texture before each
    // copy.
    std::copy(knownTarget, knownTarget + 4, targetPixel(targetBytes, 3, 1));

    // The 2 x 2 rectangle covers x 1 to 2, y 0 to 1 in the source and x 3 to 4, y 1 to 2 in the
    // destination, so it lies within both. The offsets differ, so swapping source and destination
    // coordinates shows.
    const unsigned int sx = 1, sy = 0, dx = 3, dy = 1, w = 2, h = 2;
    const struct {
        int mode;
        int byte;
        int expected;
    } byHand[] = {
        {MOX_TEXTURE_BLEND_ALPHABLEND, 2, 129},  // 10 x 128/255 + 250 x 127/255
        {MOX_TEXTURE_BLEND_ALPHABLEND, 3, 100},  // alpha kept
        {MOX_TEXTURE_BLEND_MODULATE, 0, 156},  // 200 x 200 / 255
        {MOX_TEXTURE_BLEND_MODULATE, 3, 100},
        {MOX_TEXTURE_BLEND_MODULATE_ONLY_ALPHA, 3, 50},  // 128 x 100 / 255
        {MOX_TEXTURE_BLEND_MODULATE_ONLY_ALPHA, 0, 200},
        {MOX_TEXTURE_BLEND_ADD, 0, 255},  // 200 + 200
        {MOX_TEXTURE_BLEND_ADD_WITH_ALPHA, 3, 228},
        {MOX_TEXTURE_BLEND_SUBTRACT, 1, 0},  // 50 - 80
        {MOX_TEXTURE_BLEND_SUBTRACT, 2, 240},  // 250 - 10
        {MOX_TEXTURE_BLEND_SUBTRACT_ONLY_ALPHA, 3, 0},  // 100 - 128
        {MOX_TEXTURE_BLEND_SUBTRACT_WITH_ALPHA, 0, 0},
        {MOX_TEXTURE_BLEND_REPLACE, 1, 80},
        {-1, 3, 128},
        {11, 2, 10},
    };
    for (const auto& c : byHand) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " byte " << c.byte);
        EXPECT_EQ(c.expected, blendedByte(c.mode, c.byte, sourcePixel(sx, sy), targetPixel(targetBytes, dx, dy)));
    }

    for (int mode = -1; mode <= 11; ++mode) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        // The previous mode has changed the target, so each one starts again from the same bytes.
        test::writeTexture(*target, targetBytes);
        TextureBytes expected = targetBytes;
        for (unsigned int r = 0; r < h; ++r)
            for (unsigned int c = 0; c < w; ++c) {
                const uint8_t* from = sourcePixel(sx + c, sy + r);
                uint8_t* to = targetPixel(expected, dx + c, dy + r);
                // Keeps the destination pixel as it was, since its bytes are overwritten one after
                // the other while the blend still reads the old ones.
                const TextureBytes was(to, to + 4);
                for (int b = 0; b < 4; ++b) to[b] = static_cast<uint8_t>(blendedByte(mode, b, from, was.data()));
            }
        target->copy(source, sx, sy, dx, dy, w, h, mode);
        // The whole texture is compared, so a byte changed outside the rectangle fails as well.
        EXPECT_EQ(expected, readTexture(*target));
        EXPECT_EQ(sourceBytes, readTexture(*source));
    }
}

TEST_F(TextureCopyInWindow, RowsBelowTheDestinationAreLeftOut) {
    // Both source rows to y 3 of the destination's four: the first one fits.
    target->copy(source, 0, 0, 2, 3, 4, 2, MOX_TEXTURE_BLEND_REPLACE);
    // Of rows 3 and 4 only row 3 exists, so one row of four pixels, 16 bytes, arrives at x 2 to 5.
    // Only the bottom edge cuts a copy; a rectangle past the right edge is refused.
    TextureBytes expected = targetBytes;
    std::copy(sourcePixel(0, 0), sourcePixel(0, 0) + 16, targetPixel(expected, 2, 3));
    EXPECT_EQ(expected, readTexture(*target));

    // The rows are cut after the source's are checked: a source stored higher
    // than its engine texture still gives no row past the engine's.
    test::writeTexture(*target, targetBytes);
    source->setHeight(4);
    // Cut to the destination's two remaining rows, this copy would fit the source's two engine
    // rows. It is refused because the three rows asked for are compared with the source first.
    target->copy(source, 0, 0, 2, 2, 4, 3, MOX_TEXTURE_BLEND_REPLACE);
    EXPECT_EQ(targetBytes, readTexture(*target));
}

TEST_F(TextureCopyInWindow, RefusedCopiesLeaveTheDestinationUnchanged) {
    // Each rectangle breaks one rule and must be refused as a whole. Starting at y 4 leaves no row
    // to keep, whereas a start at y 3 still copies one.
    const struct {
        const char* name;
        // The coordinates are unsigned, so a check that simply added them could be fooled: in 32
        // bits 0xFFFFFFFF + 2 is 1, 0xFFFFFFFE + 3 is 1 and 1 + 0xFFFFFFFF is 0, each of which
        // seems to lie inside.
        unsigned int sx, sy, dx, dy, w, h;
    } rectangles[] = {
        {"past the destination's right edge", 0, 0, 5, 0, 2, 1},
        {"starting below the destination", 0, 0, 0, 5, 1, 1},
        {"starting at the destination's height", 0, 0, 0, 4, 1, 1},
        {"past the source's right edge", 3, 0, 0, 0, 2, 1},
        {"past the source's bottom", 0, 1, 0, 0, 1, 2},
        {"no width", 0, 0, 0, 0, 0, 2},
        {"no height", 0, 0, 0, 0, 2, 0},
        {"destination x wrapping around", 0, 0, 0xFFFFFFFFu, 0, 2, 1},
        {"source x wrapping around", 0xFFFFFFFEu, 0, 0, 0, 3, 1},
        {"source height wrapping around", 0, 1, 0, 0, 1, 0xFFFFFFFFu},
    };
    for (const auto& r : rectangles) {
        SCOPED_TRACE(r.name);
        // The bounds have to hold for plain replacement as well as for blending.
        for (int mode : {MOX_TEXTURE_BLEND_REPLACE, MOX_TEXTURE_BLEND_ADD}) {
            target->copy(source, r.sx, r.sy, r.dx, r.dy, r.w, r.h, mode);
            EXPECT_EQ(targetBytes, readTexture(*target)) << "mode " << mode;
        }
    }

    // Sizes stored beyond the engine's: the engine textures bound the rectangle.
    target->setWidth(100);
    source->setWidth(100);
    // 5 + 4 = 9 is within the stored width of 100 but past the engine's 6.
    target->copy(source, 0, 0, 5, 0, 4, 1, MOX_TEXTURE_BLEND_REPLACE);
    // 2 + 4 = 6 is within the stored width of 100 but past the source's engine width of 4, though
    // the destination would have room.
    target->copy(source, 2, 0, 0, 0, 4, 1, MOX_TEXTURE_BLEND_REPLACE);
    EXPECT_EQ(targetBytes, readTexture(*target));
    // The true widths are put back, so that the refusals below cannot be due to them.
    target->setWidth(kTargetWidth);
    source->setWidth(kSourceWidth);

    // Another stored depth, another format, a source without engine texture or none.
    source->setDepth(2);
    // One pixel at the origin would fit, so only the stored depth, 2 against 1, can stop it.
    target->copy(source, 0, 0, 0, 0, 1, 1, MOX_TEXTURE_BLEND_REPLACE);
    source->setDepth(1);
    moxcTexture* other = makeTexture();
    // The size equals the source's, which leaves the format as the only difference. This texture
    // also serves as the source of the three-byte copies below.
    ASSERT_FALSE(makeFilledTexture(*other, kSourceWidth, 2, 1, Ogre::PF_R8G8B8, 3).empty());
    target->copy(other, 0, 0, 0, 0, 1, 1, MOX_TEXTURE_BLEND_REPLACE);
    moxcTexture* unloaded = makeTexture();
    target->copy(unloaded, 0, 0, 0, 0, 1, 1, MOX_TEXTURE_BLEND_REPLACE);
    target->copy(nullptr, 0, 0, 0, 0, 1, 1, MOX_TEXTURE_BLEND_REPLACE);
    EXPECT_EQ(targetBytes, readTexture(*target));
    unloaded->copy(source, 0, 0, 0, 0, 1, 1, MOX_TEXTURE_BLEND_REPLACE);
    EXPECT_FALSE(unloaded->getOgreTexture());

    // Three-byte pixels are copied, never blended.
    moxcTexture* rgb = makeTexture();
    const TextureBytes rgbBefore = makeFilledTexture(*rgb, 3, 2, 1, Ogre::PF_R8G8B8, 40, 11);
    ASSERT_EQ(size_t(3 * 2 * 3), rgbBefore.size());
    // The rectangle fits and the formats agree, so it is the mode that is refused; the copy does
    // not fall back to replacing.
    rgb->copy(other, 0, 0, 1, 1, 2, 1, MOX_TEXTURE_BLEND_ADD);
    EXPECT_EQ(rgbBefore, readTexture(*rgb));
    rgb->copy(other, 0, 0, 1, 1, 2, 1, MOX_TEXTURE_BLEND_REPLACE);
    TextureBytes replaced = rgbBefore;
    const TextureBytes otherBytes = readTexture(*other);
    // Two three-byte pixels make 6 bytes. Pixel (1, 1) of the 3 x 2 texture starts at byte (1 x 3
    // + 1) x 3 = 12, so they fill its last 6 of 18 bytes.
    std::copy(otherBytes.begin(), otherBytes.begin() + 6, replaced.begin() + (1 * 3 + 1) * 3);
    EXPECT_EQ(replaced, readTexture(*rgb));
}
}  // namespace
}  // namespace MOX
