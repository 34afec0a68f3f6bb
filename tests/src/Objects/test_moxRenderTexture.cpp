// Render textures: the stored attributes, the texture object they own, and,
// under a display (GL render system), a texture of the stored size and format
// that a viewport renders into, checked through a raw dump of it.
#include <gtest/gtest.h>

#include <OgreHardwarePixelBuffer.h>
#include <OgreRenderTarget.h>
#include <OgreRenderTexture.h>
#include <OgreResourceGroupManager.h>
#include <OgreTexture.h>
#include <OgreTextureManager.h>

#include <memory>
#include <string>

#include "Coeur/Base/zeString.h"
#include "src/Objects/moxCamera.h"
#include "src/Objects/moxRenderTexture.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxTexture.h"
#include "src/Objects/moxViewport.h"
#include "src/moxContext.h"
#include "src/moxKeywords.h"
#include "support/moxTestWorld.h"
#include "support/zeTestSupport.h"
#include "tests/src/Objects/moxTestObjects.h"

namespace MOX {
namespace {

using test::createIn;

TEST(moxRenderTextureObject, DefaultsAndTheOwnedTexture) {
    test::SceneWorld world;
    auto* target = createIn<moxcRenderTexture>(world.scene(), MOX_CLASS_RENDERTEXTURE);
    ASSERT_NE(nullptr, target);
    EXPECT_EQ("rendertexture", target->getClassName());
    EXPECT_EQ(65, target->getClassID());
    EXPECT_TRUE(world.context()->inheritsFrom(MOX_CLASS_RENDERTEXTURE, MOX_CLASS_RENDERTARGET));
    // A new target describes the smallest texture, one pixel without antialiasing, so it can be
    // created before any attribute is set.
    EXPECT_EQ(1, target->getWidth());
    EXPECT_EQ(1, target->getHeight());
    EXPECT_EQ(0, target->getFsaa());
    EXPECT_EQ("PF_R8G8B8", pixelFormatToName(target->getPixelFormat()));
    EXPECT_EQ(nullptr, target->getOgreTarget());

    // The texture object is made with the target, without an owner, and has no Ogre side yet.
    moxcTexture* texture = target->getTexture();
    ASSERT_NE(nullptr, texture);
    EXPECT_EQ(nullptr, texture->getOwner());
    EXPECT_FALSE(texture->getOgreTexture());

    target->setWidth(640);
    target->setHeight(480);
    target->setFsaa(2);
    // 8 is the number of PF_A8R8G8B8. The setters only store their values: the texture object
    // below still has its width of 1.
    target->setPixelFormat(8);
    EXPECT_EQ(640, target->getWidth());
    EXPECT_EQ(480, target->getHeight());
    EXPECT_EQ(2, target->getFsaa());
    EXPECT_EQ(8, target->getPixelFormat());
    EXPECT_EQ(1u, texture->getWidth());  // stored only, until createTexture

    // The watch has to be set before the release. The texture has no owner that would delete it,
    // so the target must do so, and afterwards the pointer can no longer be followed.
    const test::Watched watch(texture);
    target->releaseTexture();
    EXPECT_EQ(nullptr, target->getTexture());
    EXPECT_TRUE(watch.gone());
}

// ---------------------------------------------------------------------------
// Under a display

class RenderTextureInWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a display the test ends here as skipped, and the pointers below stay null.
        KELVRA_SKIP_WITHOUT_DISPLAY();
        world = std::make_unique<test::WindowWorld>();
        ASSERT_TRUE(world->ok());
        scene = world->scene();
        camera = createIn<moxcCamera>(scene, MOX_CLASS_CAMERA);
        ASSERT_NE(nullptr, camera);
        target = createIn<moxcRenderTexture>(scene, MOX_CLASS_RENDERTEXTURE);
        ASSERT_NE(nullptr, target);
    }
    // A viewport of the camera over the whole target, cleared to the colour.
    moxcViewport* makeViewport(float red, float green, float blue) {
        auto* viewport = createIn<moxcViewport>(scene, MOX_CLASS_VIEWPORT);
        viewport->setCamera(camera);
        // EXPECT and not ASSERT, because an ASSERT returns without a value and this method has to
        // return the viewport.
        EXPECT_EQ(0, viewport->setRenderTarget(target));
        // Set after the render target: the colour is kept in the Ogre viewport, which the viewport
        // gets from its target.
        viewport->setBackgroundColour(red, green, blue, 1.0f);
        return viewport;
    }
    // Checks with python that the raw dump is width x height RGB pixels of one colour.
    void expectRawDumpOf(int width, int height, int red, int green, int blue) {
        const std::string raw = folder.file("texture.raw");
        ASSERT_EQ(0, target->dump(ZE::utf8ToWide(raw), false));
        // Size and colour come in as arguments, so one script serves all the tests. The length is
        // checked first, then every pixel, with a difference of 1 allowed for the rounding of the
        // colours.
        const std::string check =
            "import sys\n"
            "w, h, colour = int(sys.argv[2]), int(sys.argv[3]), tuple(int(v) for v in sys.argv[4:7])\n"
            "data = open(sys.argv[1], 'rb').read()\n"
            "assert len(data) == w * h * 3, len(data)\n"
            "for i in range(0, len(data), 3):\n"
            "    px = tuple(data[i:i + 3])\n"
            "    assert all(abs(a - b) <= 1 for a, b in zip(px, colour)), (i // 3, px, colour)\n";
        ZE::test::writeWholeFile(folder.file("check.py"), check);
        const ZE::test::CommandResult result = ZE::test::runCommand(
            "python3 " + ZE::test::shellQuote(folder.file("check.py")) + " " + ZE::test::shellQuote(raw) + " " +
            std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(red) + " " +
            std::to_string(green) + " " + std::to_string(blue) + " 2>&1");
        EXPECT_EQ(0, result.exitCode) << result.output;
    }

    ZE::test::ScopedTempDir folder;
    std::unique_ptr<test::WindowWorld> world;
    moxcScene* scene = nullptr;
    moxcCamera* camera = nullptr;
    moxcRenderTexture* target = nullptr;
};

TEST_F(RenderTextureInWindow, TextureOfTheStoredSizeAndFormatTakesAViewport) {
    target->setWidth(64);
    target->setHeight(32);
    target->setPixelFormat(pixelFormatFromName("PF_A8R8G8B8"));
    ASSERT_EQ(0, target->createTexture());
    EXPECT_TRUE(target->hasListener());

    const Ogre::TexturePtr& texture = target->getTexture()->getOgreTexture();
    ASSERT_TRUE(texture);
    EXPECT_EQ(64u, texture->getWidth());
    EXPECT_EQ(32u, texture->getHeight());
    EXPECT_EQ(Ogre::PF_A8R8G8B8, texture->getFormat());
    // The usage is a set of bits, so the render target bit is tested alone and others may be set
    // beside it.
    EXPECT_NE(0, texture->getUsage() & Ogre::TU_RENDERTARGET);
    EXPECT_EQ(MOX_TEXTURE_USAGE_RENDERTARGET, target->getTexture()->getUsage());
    ASSERT_NE(nullptr, target->getOgreTarget());
    // The target draws into the texture's own buffer and not into a separate surface, so what a
    // viewport renders is the content of the texture.
    EXPECT_EQ(static_cast<Ogre::RenderTarget*>(texture->getBuffer()->getRenderTarget()), target->getOgreTarget());
    unsigned int width = 0, height = 0, depth = 0;
    target->getMetrics(width, height, depth);
    EXPECT_EQ(64u, width);
    EXPECT_EQ(32u, height);

    // A second creation keeps what exists, attributes included.
    target->setWidth(128);
    EXPECT_EQ(-5, target->createTexture());
    EXPECT_EQ(texture.get(), target->getTexture()->getOgreTexture().get());
    EXPECT_EQ(64u, target->getTexture()->getWidth());

    moxcViewport* viewport = makeViewport(0.2f, 0.4f, 0.6f);
    EXPECT_TRUE(viewport->getEnabled());
    EXPECT_EQ(1, target->getViewportCount());
    world->renderOneFrame();
    // The colour parts times 255 give the bytes: 0.2 is 51, 0.4 is 102 and 0.6 is 153. The texture
    // has an alpha channel, but the dump leaves it out, so 64 x 32 pixels make 6144 bytes.
    expectRawDumpOf(64, 32, 51, 102, 153);
}

TEST_F(RenderTextureInWindow, DefaultTextureIsOnePixelOfRgb) {
    ASSERT_EQ(0, target->createTexture());
    const Ogre::TexturePtr& texture = target->getTexture()->getOgreTexture();
    EXPECT_EQ(1u, texture->getWidth());
    EXPECT_EQ(1u, texture->getHeight());
    EXPECT_EQ(pixelFormatToOgre(pixelFormatFromName("PF_R8G8B8")), texture->getFormat());
    makeViewport(1.0f, 0.0f, 1.0f);
    world->renderOneFrame();
    // A single pixel makes a file of 3 bytes, the case where padding to whole words would show at
    // once.
    expectRawDumpOf(1, 1, 255, 0, 255);
}

TEST_F(RenderTextureInWindow, ReleaseTakesTheOgreSideAwayAndCreationComesBack) {
    target->setWidth(16);
    target->setHeight(16);
    ASSERT_EQ(0, target->createTexture());
    moxcViewport* viewport = makeViewport(0.0f, 1.0f, 0.0f);
    // A copy and not a reference, since the Ogre texture that holds the name goes away with the
    // release.
    const std::string name = target->getTexture()->getOgreTexture()->getName();
    const std::string& group = Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME;
    EXPECT_TRUE(Ogre::TextureManager::getSingleton().resourceExists(name, group));

    // The release undoes all that hangs on the texture: the listener, the Ogre target and the list
    // of viewports. The viewport object survives, disabled and without its Ogre part.
    target->releaseTexture();
    EXPECT_EQ(nullptr, target->getTexture());
    EXPECT_EQ(nullptr, target->getOgreTarget());
    EXPECT_FALSE(target->hasListener());
    EXPECT_EQ(0, target->getViewportCount());
    EXPECT_FALSE(viewport->getEnabled());
    EXPECT_EQ(nullptr, viewport->getOgreViewport());
    // The texture was made for this target only: it leaves Ogre's manager.
    EXPECT_FALSE(Ogre::TextureManager::getSingleton().resourceExists(name, group));
    world->renderOneFrame();  // nothing left that renders into it

    target->setWidth(24);
    target->setHeight(8);
    ASSERT_EQ(0, target->createTexture());
    ASSERT_NE(nullptr, target->getTexture());
    // Each creation uses a new name, so the second texture cannot collide with the first in Ogre's
    // manager.
    EXPECT_NE(name, target->getTexture()->getOgreTexture()->getName());
    // Creating the texture does not bring the viewport back by itself. It still knows its target,
    // so enabling it is enough to get a new Ogre viewport.
    ASSERT_EQ(0, viewport->setEnabled(true));
    viewport->setBackgroundColour(0.0f, 1.0f, 0.0f, 1.0f);  // the colour lives in the Ogre viewport
    world->renderOneFrame();
    // The new size is in force after the release: 24 x 8 pixels, 576 bytes.
    expectRawDumpOf(24, 8, 0, 255, 0);
}

TEST_F(RenderTextureInWindow, DestroyedTargetLeavesItsViewportsWithoutOgreSide) {
    target->setWidth(8);
    target->setHeight(8);
    ASSERT_EQ(0, target->createTexture());
    moxcViewport* viewport = makeViewport(1.0f, 1.0f, 1.0f);
    const std::string name = target->getTexture()->getOgreTexture()->getName();
    // Deleted on its own: through its module it would take its viewports with it.
    ASSERT_EQ(0, scene->removeObject(target));
    delete target;
    // The fixture's pointer would otherwise refer to the deleted target.
    target = nullptr;
    EXPECT_FALSE(viewport->getEnabled());
    // The destroyed target has to clear the pointer its viewports hold. After a mere release they
    // keep it, because the target is still there.
    EXPECT_EQ(nullptr, viewport->getRenderTarget());
    EXPECT_FALSE(Ogre::TextureManager::getSingleton().resourceExists(
        name, Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME));
    // A frame after the deletion shows that neither Ogre nor the scene still reaches for the
    // destroyed target.
    world->renderOneFrame();
}

}  // namespace
}  // namespace MOX
