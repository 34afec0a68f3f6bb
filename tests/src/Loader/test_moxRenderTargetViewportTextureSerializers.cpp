// Render textures, viewports and textures read from scenario files through the
// loader manager: the render texture's defaults and its viewport from "camera",
// the background colour of every viewport of a target, viewports that wait for
// their camera and draw into the main window or a render texture (checked on
// the window's pixels and on a dump of the texture read by ImageMagick), the
// background-video rectangle and dimension rules, the texture's attributes set
// before its image loads, the image file loader, refused parents, and the
// written elements read back.

#include <OgreRenderTarget.h>
#include <OgreTexture.h>
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Coeur/Base/zeString.h"
#include "Coeur/Log/zeLogManager.h"
#include "src/Loader/moxLoadingContext.h"
#include "src/Loader/moxTextureSerializer.h"
#include "src/Managers/moxLoaderManager.h"
#include "src/Objects/moxCamera.h"
#include "src/Objects/moxRenderTexture.h"
#include "src/Objects/moxRenderWindow.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxScript.h"
#include "src/Objects/moxTexture.h"
#include "src/Objects/moxViewport.h"
#include "src/moxContext.h"
#include "src/moxKeywords.h"
#include "support/moxTestWorld.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"
#include "tests/src/Loader/moxTestScenarioFiles.h"

namespace MOX {
namespace test {
namespace {

// Loads scene text through the loader manager and checks the textures, render textures and
// viewports it makes, the messages it logs and the elements written back. One fixture has just a
// scene and serves for refusals and plain attributes; the other has a window, so frames can be
// drawn and pixels read. Table tests put their cases into one scene, name each object by its index
// and find it again by that name, so both loops must number alike. Direct calls of a serializer
// push the object onto the loading context first and pop it afterwards.
std::vector<moxcObject*> objectsOf(const moxcModule* module, int classId) {
    std::vector<moxcObject*> found;
    module->getObjectListByType(found, classId, true, true, true);
    return found;
}

::testing::AssertionResult sameRect(const float expected[4], const float actual[4]) {
    // Compares part by part and reports the first that is off by more than 0.0001. The tolerance
    // lets fractions derived from pixels, such as 1/640, match. Colours are compared with it as
    // well, as they too have four parts.
    for (int i = 0; i < 4; ++i) {
        if (std::fabs(expected[i] - actual[i]) > 1e-4f) {
            return ::testing::AssertionFailure()
                   << "part " << i << ": expected " << expected[i] << " but got " << actual[i];
        }
    }
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// Without render system: elements refused by their parent, texture attributes.

using SerializersInScene = ScenarioTest<SceneWorld>;

TEST_F(SerializersInScene, TexturesAndTargetsStandOnlyInModules) {
    // The names also serve as search text in the log below, so they have to be distinctive: a
    // short name could turn up in an unrelated message and spoil the count of one.
    const char* const refused[] = {"picture_in_holder", "target_in_holder", "canvas_in_holder"};
    moxcScene* scene =
        files->loadScene(std::string("<object3d name=\"holder\"><texture name=\"") + refused[0] +
                         "\"/><rendertarget name=\"" + refused[1] + "\"/><rendertexture name=\"" + refused[2] +
                         "\"/></object3d>"
                         "<module name=\"m\"><texture name=\"inner\"/></module>");
    ASSERT_NE(nullptr, scene);
    EXPECT_TRUE(objectsOf(scene, MOX_CLASS_RENDERTARGET).empty());
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        EXPECT_EQ(nullptr, scene->findObject(name));
        // Refused as standing in the wrong parent, before anything was made.
        const std::vector<std::string> errors = files->loading.containing(ZE::ZE_LOG_ERROR, name);
        // Must be fatal, because errors[0] is read next. Exactly one message also shows that a
        // refused element is not reported a second time.
        ASSERT_EQ(1u, errors.size());
        EXPECT_EQ(std::string::npos, errors[0].find(moxPoolText("ERR_LOADOBJECTFAILED")));
    }
    // A module holds them.
    auto* inner = find<moxcTexture>(scene, "m:inner");
    ASSERT_NE(nullptr, inner);
    EXPECT_EQ("m", inner->getOwner()->getName());
}

TEST_F(SerializersInScene, TextureAttributesTakeOnlyTheirExactForms) {
    // Each row holds attributes and the complete state expected from them, so a value that is not
    // accepted shows up as the default. "2D" and "CubeMap" differ from the known words in case and
    // give a 2D texture. For the flags, " true " with blanks counts as true, while "True" and "1"
    // do not.
    const struct {
        const char* attributes;
        int type;
        int mipmaps;
        float gamma;
        bool isAlpha;
        // PF_A8R8G8B8 is expected as the plain number 8, which pins the stored value, while PF_L8
        // is compared with what pixelFormatFromName returns. The same name in lower case leaves
        // the format unknown.
        int format;
        bool hardwareGamma;
    } cases[] = {
        {"", MOX_TEXTURE_TYPE_2D, 0, 1.0f, false, MOX_PIXEL_FORMAT_UNKNOWN, false},
        {"texturetype=\"1d\"", MOX_TEXTURE_TYPE_1D, 0, 1.0f, false, MOX_PIXEL_FORMAT_UNKNOWN, false},
        {"texturetype=\"3d\"", MOX_TEXTURE_TYPE_3D, 0, 1.0f, false, MOX_PIXEL_FORMAT_UNKNOWN, false},
        {"texturetype=\"cubemap\"", MOX_TEXTURE_TYPE_CUBEMAP, 0, 1.0f, false, MOX_PIXEL_FORMAT_UNKNOWN, false},
        {"texturetype=\"2D\"", MOX_TEXTURE_TYPE_2D, 0, 1.0f, false, MOX_PIXEL_FORMAT_UNKNOWN, false},
        {"texturetype=\"CubeMap\"", MOX_TEXTURE_TYPE_2D, 0, 1.0f, false, MOX_PIXEL_FORMAT_UNKNOWN, false},
        {"nummipmap=\"3\" gamma=\"2.2\"", MOX_TEXTURE_TYPE_2D, 3, 2.2f, false, MOX_PIXEL_FORMAT_UNKNOWN, false},
        {"isalpha=\"true\" hwgamma=\" true \"", MOX_TEXTURE_TYPE_2D, 0, 1.0f, true, MOX_PIXEL_FORMAT_UNKNOWN, true},
        {"isalpha=\"True\" hwgamma=\"1\"", MOX_TEXTURE_TYPE_2D, 0, 1.0f, false, MOX_PIXEL_FORMAT_UNKNOWN, false},
        {"pixelformat=\"PF_A8R8G8B8\"", MOX_TEXTURE_TYPE_2D, 0, 1.0f, false, 8, false},
        {"pixelformat=\"PF_L8\"", MOX_TEXTURE_TYPE_2D, 0, 1.0f, false, pixelFormatFromName("PF_L8"), false},
        {"pixelformat=\"pf_a8r8g8b8\"", MOX_TEXTURE_TYPE_2D, 0, 1.0f, false, MOX_PIXEL_FORMAT_UNKNOWN, false},
    };
    std::string body;
    // The twelve rows become textures t0 to t11 of one scene, so a single load covers the table.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        body += "<texture name=\"t" + std::to_string(i) + "\" " + cases[i].attributes + "/>";
    moxcScene* scene = files->loadScene(body);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].attributes);
        auto* texture = find<moxcTexture>(scene, "t" + std::to_string(i));
        ASSERT_NE(nullptr, texture);
        EXPECT_EQ(cases[i].type, texture->getTextureType());
        EXPECT_EQ(cases[i].mipmaps, texture->getNumMipmaps());
        EXPECT_FLOAT_EQ(cases[i].gamma, texture->getGamma());
        EXPECT_EQ(cases[i].isAlpha, texture->getIsAlpha());
        EXPECT_EQ(cases[i].format, texture->getFormat());
        EXPECT_EQ(cases[i].hardwareGamma, texture->getHardwareGamma());
        EXPECT_FALSE(texture->isCreated());  // no file: nothing is made
    }
}

TEST_F(SerializersInScene, ViewportWithoutCameraMakesNothing) {
    // Here the camera attribute is missing altogether. That is an error at once, unlike a named
    // camera that does not exist yet, for which a viewport can wait.
    moxcScene* scene = files->loadScene("<viewport name=\"lonely\" backgroundcolor=\"1,0,0,1\"/>");
    EXPECT_TRUE(objectsOf(scene, MOX_CLASS_VIEWPORT).empty());
    EXPECT_EQ(1u, files->count(ZE::ZE_LOG_ERROR, moxPoolText("ERR_LOADVIEWPORTNOCAMERA")));
}

// ---------------------------------------------------------------------------
// Under a display (GL render system, 800 x 600 main window)

class SerializersInWindow : public ScenarioTest<WindowWorld> {
protected:
    moxcRenderWindow* window() const { return world->context()->getRenderWindow(0); }
    // The colour of a pixel of a render target's dump, as ImageMagick reads it ("RRGGBB").
    std::string dumpedPixel(moxcRenderTarget* target, int x, int y) {
        // The file is named after the target, so targets dumped in one test need different names,
        // and a second dump of the same target replaces the first.
        const std::string file = files->folder.file(target->getName() + ".png");
        // Google Test's fatal assertions need a function returning void; this one returns a
        // string, so a failed dump is recorded and the call goes on to the conversion.
        EXPECT_EQ(0, target->dump(ZE::utf8ToWide(file), false));
        // The format prints the pixel's channels as hexadecimal digits without a leading sign. The
        // redirection puts error messages into the output, so that a failed command shows its
        // reason in the test report.
        const ZE::test::CommandResult read =
            ZE::test::runCommand("convert " + ZE::test::shellQuote(file) + " -format '%[hex:p{" + std::to_string(x) +
                                 "," + std::to_string(y) + "}]' info: 2>&1");
        EXPECT_EQ(0, read.exitCode) << read.output;
        // Keeps red, green and blue; digits of an alpha channel, if the dump has one, are cut off.
        return read.output.substr(0, 6);
    }
};

TEST_F(SerializersInWindow, BareRenderTextureHasTheDefaultTextureAndNoViewport) {
    moxcScene* scene = files->loadScene("<rendertexture name=\"rt\"/>");
    auto* target = find<moxcRenderTexture>(scene, "rt");
    ASSERT_NE(nullptr, target);
    EXPECT_EQ(640, target->getWidth());
    EXPECT_EQ(480, target->getHeight());
    EXPECT_EQ("PF_R8G8B8", pixelFormatToName(target->getPixelFormat()));
    EXPECT_EQ(0, target->getFsaa());
    ASSERT_NE(nullptr, target->getTexture());
    // The size is checked again on Ogre's texture, because the target's own width and height would
    // not show that a texture of that size was really made.
    const Ogre::TexturePtr& texture = target->getTexture()->getOgreTexture();
    ASSERT_TRUE(texture);
    EXPECT_EQ(640u, texture->getWidth());
    EXPECT_EQ(480u, texture->getHeight());
    ASSERT_NE(nullptr, target->getOgreTarget());
    EXPECT_EQ(0, target->getViewportCount());
    EXPECT_FALSE(target->isCustom());
    EXPECT_EQ(1u, files->count(ZE::ZE_LOG_WARNING,
                               messageOf("WARN_LOADRTNOVIEWPORT", "%s: the render target has no viewport", "rt")));
}

TEST_F(SerializersInWindow, RenderTextureSizeFormatAndAntiAliasing) {
    // The second row names no pixelformat and expects 4, the default format that a bare render
    // texture reports as PF_R8G8B8. A name that is not known gives the unknown format, but the
    // target still exists with the size and anti-aliasing asked for.
    const struct {
        const char* attributes;
        int width, height;
        int format;
        int fsaa;
    } cases[] = {
        {"width=\"64\" height=\"32\" pixelformat=\"PF_A8R8G8B8\"", 64, 32, 8, 0},
        {"width=\"16\" height=\"16\" fsaa=\"2\"", 16, 16, 4, 2},
        {"width=\"8\" height=\"4\" pixelformat=\"PF_NONSENSE\"", 8, 4, MOX_PIXEL_FORMAT_UNKNOWN, 0},
    };
    std::string body;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        body += "<rendertexture name=\"rt" + std::to_string(i) + "\" " + cases[i].attributes + "/>";
    moxcScene* scene = files->loadScene(body);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].attributes);
        auto* target = find<moxcRenderTexture>(scene, "rt" + std::to_string(i));
        ASSERT_NE(nullptr, target);
        EXPECT_EQ(cases[i].width, target->getWidth());
        EXPECT_EQ(cases[i].height, target->getHeight());
        EXPECT_EQ(cases[i].format, target->getPixelFormat());
        EXPECT_EQ(cases[i].fsaa, target->getFsaa());
    }
    // A known format makes a texture of that size and format.
    const Ogre::TexturePtr& texture = find<moxcRenderTexture>(scene, "rt0")->getTexture()->getOgreTexture();
    ASSERT_TRUE(texture);
    EXPECT_EQ(64u, texture->getWidth());
    EXPECT_EQ(32u, texture->getHeight());
    EXPECT_EQ(Ogre::PF_A8R8G8B8, texture->getFormat());
}

TEST_F(SerializersInWindow, ViewportBeforeItsCameraWaitsAndDrawsIntoTheWindow) {
    // The viewport is read before the camera it names, so it cannot be made at its place in the
    // text and has to be tried again once "cam" exists.
    moxcScene* scene = files->loadScene(
        "<viewport name=\"view\" camera=\"cam\" backgroundcolor=\"0, 0, 1, 1\"/><camera name=\"cam\"/>");
    auto* camera = find<moxcCamera>(scene, "cam");
    ASSERT_NE(nullptr, camera);
    // Searched by class rather than by name, so that a second viewport left behind by the retry
    // would be noticed.
    const std::vector<moxcObject*> viewports = objectsOf(scene, MOX_CLASS_VIEWPORT);
    ASSERT_EQ(1u, viewports.size());
    auto* viewport = dynamic_cast<moxcViewport*>(viewports[0]);
    ASSERT_NE(nullptr, viewport);
    EXPECT_EQ("view", viewport->getName());
    EXPECT_EQ(camera, viewport->getCamera());
    EXPECT_EQ(scene, viewport->getOwner());
    EXPECT_EQ(window(), viewport->getRenderTarget());
    EXPECT_TRUE(viewport->getEnabled());
    EXPECT_TRUE(window()->hasListener());

    world->renderOneFrame();
    // Without dimensions the viewport covers the whole window and the scene has nothing to draw,
    // so the middle pixel shows the blue background.
    EXPECT_EQ(0x0000FFu, world->readPixel(WindowWorld::kWidth / 2, WindowWorld::kHeight / 2));
}

TEST_F(SerializersInWindow, ViewportInARenderTextureDrawsIntoIt) {
    // Both viewports use the same camera and differ in where they stand: the nested one belongs to
    // the render texture, the other to the main window. Green and magenta backgrounds tell in the
    // pixels which target each of them drew into.
    moxcScene* scene = files->loadScene(
        "<camera name=\"cam\"/>"
        "<rendertexture name=\"rt\" width=\"32\" height=\"16\">"
        "<viewport name=\"inside\" camera=\"cam\" backgroundcolor=\"0,1,0,1\"/></rendertexture>"
        "<viewport name=\"outside\" camera=\"cam\" backgroundcolor=\"1,0,1,1\"/>");
    auto* target = find<moxcRenderTexture>(scene, "rt");
    auto* inside = find<moxcViewport>(scene, "inside");
    auto* outside = find<moxcViewport>(scene, "outside");
    ASSERT_NE(nullptr, target);
    ASSERT_NE(nullptr, inside);
    ASSERT_NE(nullptr, outside);
    EXPECT_EQ(target, inside->getRenderTarget());
    EXPECT_EQ(scene, inside->getOwner());  // the viewport belongs to the target's module
    ASSERT_EQ(1, target->getViewportCount());
    EXPECT_EQ(inside, target->getViewport(0));
    EXPECT_EQ(window(), outside->getRenderTarget());
    EXPECT_EQ(0u, files->count(ZE::ZE_LOG_WARNING,
                               messageOf("WARN_LOADRTNOVIEWPORT", "%s: the render target has no viewport", "rt")));

    world->renderOneFrame();
    // The middle of the 32 x 16 texture.
    EXPECT_EQ("00FF00", dumpedPixel(target, 16, 8));
    EXPECT_EQ(0xFF00FFu, world->readPixel(WindowWorld::kWidth / 2, WindowWorld::kHeight / 2));
}

TEST_F(SerializersInWindow, TargetBackgroundColourReachesEveryViewport) {
    // Four targets, one rule each: a viewport made from "camera", viewport children that go before
    // "camera", a camera that does not exist, and a colour with two parts where four are needed.
    moxcScene* scene = files->loadScene(
        "<camera name=\"cam\"/><camera name=\"other\"/>"
        "<rendertexture name=\"fromcamera\" width=\"8\" height=\"8\" camera=\"cam\" backgroundcolor=\"1, 0, 0, 1\"/>"
        "<rendertexture name=\"children\" width=\"8\" height=\"8\" camera=\"other\" backgroundcolor=\"1,0,0,1\">"
        "<viewport name=\"left\" camera=\"cam\" dimensions=\"0, 0, 0.5, 1\" backgroundcolor=\"0,0,1,1\"/>"
        "<viewport name=\"right\" camera=\"cam\" dimensions=\"0.5, 0, 0.5, 1\"/></rendertexture>"
        "<rendertexture name=\"ghostly\" width=\"8\" height=\"8\" camera=\"ghost\"/>"
        "<rendertexture name=\"unparsed\" width=\"8\" height=\"8\" camera=\"cam\" backgroundcolor=\"1,1\"/>");
    auto* fromCamera = find<moxcRenderTexture>(scene, "fromcamera");
    auto* children = find<moxcRenderTexture>(scene, "children");
    auto* ghostly = find<moxcRenderTexture>(scene, "ghostly");
    auto* unparsed = find<moxcRenderTexture>(scene, "unparsed");
    // Fatal for the four together, since each pointer is used below.
    ASSERT_TRUE(fromCamera && children && ghostly && unparsed);

    // Without viewport child the camera gives one, and the warning still comes.
    ASSERT_EQ(1, fromCamera->getViewportCount());
    EXPECT_EQ(find<moxcCamera>(scene, "cam"), fromCamera->getViewport(0)->getCamera());
    const char* noViewport = "%s: the render target has no viewport";
    EXPECT_EQ(1u, files->count(ZE::ZE_LOG_WARNING, messageOf("WARN_LOADRTNOVIEWPORT", noViewport, "fromcamera")));
    // With viewport children "camera" is ignored.
    ASSERT_EQ(2, children->getViewportCount());
    EXPECT_EQ(0u, files->count(ZE::ZE_LOG_WARNING, messageOf("WARN_LOADRTNOVIEWPORT", noViewport, "children")));
    // A missing camera is an error, and no viewport is made.
    EXPECT_EQ(0, ghostly->getViewportCount());
    EXPECT_EQ(1u, files->count(ZE::ZE_LOG_ERROR,
                               messageOf("ERR_LOADRTINVALIDCAMERA",
                                         "%s: the camera of the render target does not exist", "ghostly")));

    // The left child asks for blue, so its row shows that the target's colour is set after the
    // child has read its own. The right child names no colour and gets red in the same way.
    const struct {
        moxcRenderTarget* target;
        int index;
        float colour[4];
    } expected[] = {
        {fromCamera, 0, {1, 0, 0, 1}},
        {children, 0, {1, 0, 0, 1}},  // the target's colour wins
        {children, 1, {1, 0, 0, 1}},
        {unparsed, 0, {0, 0, 0, 1}},  // a colour that does not parse: black
    };
    for (const auto& entry : expected) {
        SCOPED_TRACE(entry.target->getName() + " " + std::to_string(entry.index));
        // The start values lie outside the colours expected, so a getter that left a part
        // unwritten would fail the comparison.
        float colour[4] = {-1, -1, -1, -1};
        entry.target->getViewport(entry.index)->getBackgroundColour(colour[0], colour[1], colour[2], colour[3]);
        EXPECT_TRUE(sameRect(entry.colour, colour));
    }
    world->renderOneFrame();
    EXPECT_EQ("FF0000", dumpedPixel(fromCamera, 4, 4));
    // The texture is 8 pixels wide and split in the middle: column 1 lies in the left viewport,
    // column 6 in the right one.
    EXPECT_EQ("FF0000", dumpedPixel(children, 1, 4));
    EXPECT_EQ("FF0000", dumpedPixel(children, 6, 4));
}

TEST_F(SerializersInWindow, CustomTargetTakesItsParametersAndStaysOffOgresUpdates) {
    // A script of the module the scenario is loaded into.
    moxcScene* scene = world->scene();
    // Made before the load and in the same scene, so that the name in prerenderscript can be
    // resolved at once.
    moxcObject* script = scene->createObject(MOX_CLASS_SCRIPT);
    ASSERT_NE(nullptr, script);
    script->setName("before");
    const std::string path = files->folder.file("custom.dpd");
    ZE::test::writeWholeFile(
        path,
        "<kelvra><scene><camera name=\"cam\"/>"
        "<rendertexture name=\"custom\" width=\"8\" height=\"8\" custom=\"true\" priority=\"5\" swapbuffers=\"true\" "
        "prerenderscript=\"before\"><viewport camera=\"cam\"/></rendertexture>"
        "<rendertexture name=\"plain\" width=\"8\" height=\"8\" custom=\"yes\" priority=\"5\">"
        "<viewport camera=\"cam\"/></rendertexture></scene></kelvra>");
    // Passing the scene loads the elements into it instead of making a new one. In a new scene the
    // name "before" would not lead to this script.
    ASSERT_EQ(0, files->loader()->loadScenario(ZE::utf8ToWide(path), scene));

    auto* custom = find<moxcRenderTexture>(scene, "custom");
    ASSERT_NE(nullptr, custom);
    EXPECT_TRUE(custom->isCustom());
    EXPECT_EQ(5, custom->getPriority());
    EXPECT_TRUE(custom->getSwapBuffers());
    EXPECT_EQ(script, custom->getPreRenderScript());
    EXPECT_EQ(nullptr, custom->getPostRenderScript());
    ASSERT_EQ(1, custom->getViewportCount());
    // A custom target is taken out of Ogre's automatic updates, whereas the plain one below stays
    // in them.
    EXPECT_FALSE(custom->getOgreTarget()->isAutoUpdated());

    auto* plain = find<moxcRenderTexture>(scene, "plain");
    ASSERT_NE(nullptr, plain);
    // "yes" does not count as true. The target is then not custom, and its priority of 5 is left
    // unread: it stays 0.
    EXPECT_FALSE(plain->isCustom());
    EXPECT_EQ(0, plain->getPriority());
    EXPECT_TRUE(plain->getOgreTarget()->isAutoUpdated());
}

TEST_F(SerializersInWindow, CustomTargetWaitsForItsScriptsUntilTheSceneEnds) {
    // Two things are missing when the target is read: the script, which never comes, and the
    // camera of its viewport, which follows. The wait for the script must end with the scene
    // instead of losing the target.
    moxcScene* scene = files->loadScene(
        "<rendertexture name=\"late\" width=\"8\" height=\"8\" custom=\"true\" postrenderscript=\"never\">"
        "<viewport name=\"view\" camera=\"cam\"/></rendertexture><camera name=\"cam\"/>");
    // Retried when nothing waits any more: made without the missing script.
    auto* late = find<moxcRenderTexture>(scene, "late");
    ASSERT_NE(nullptr, late);
    EXPECT_TRUE(late->isCustom());
    EXPECT_EQ(nullptr, late->getPostRenderScript());
    // One viewport and no more: the retry must not add the child a second time.
    ASSERT_EQ(1, late->getViewportCount());
    EXPECT_EQ(find<moxcCamera>(scene, "cam"), late->getViewport(0)->getCamera());
    EXPECT_FALSE(late->getOgreTarget()->isAutoUpdated());
}

TEST_F(SerializersInWindow, BackgroundVideoRectangleIsFractionsOrPixels) {
    // Four values within [-1, 2] are taken as fractions; one value outside turns them all into
    // pixels, which are cut to whole numbers and divided by the viewport's size. With dimensions
    // of 0.8 that size is 640 x 480, so 64, 48, 320, 240 gives 0.1, 0.1, 0.5, 0.5. In the row with
    // 1.9 and 2.7 the cut leaves 1/640 and 2/480. The dimensions have to be applied first: against
    // the full 800 pixels, 320 would give 0.4.
    const struct {
        const char* attributes;
        float rect[4];
    } cases[] = {
        {"bgvideorect=\"0, 0, 1, 1\"", {0, 0, 1, 1}},
        {"bgvideorect=\"0.1, 0.2, 0.5, 0.25\"", {0.1f, 0.2f, 0.5f, 0.25f}},
        {"bgvideorect=\"-1, 0, 2, 1\"", {-1, 0, 2, 1}},  // the bounds are fractions too
        // Pixels of the viewport: 640 x 480 here.
        {"dimensions=\"0,0,0.8,0.8\" bgvideorect=\"0, 0, 640, 480\"", {0, 0, 1, 1}},
        {"dimensions=\"0,0,0.8,0.8\" bgvideorect=\"64, 48, 320, 240\"", {0.1f, 0.1f, 0.5f, 0.5f}},
        {"bgvideorect=\"0, 0, 0, 0\"", {0, 0, 0, 0}},  // fractions: the empty picture stands for the whole viewport
        // One value out of [-1, 2]: all are pixels, truncated toward zero.
        {"dimensions=\"0,0,0.8,0.8\" bgvideorect=\"1.9, 2.7, 320, 2.5\"", {1 / 640.0f, 2 / 480.0f, 0.5f, 2 / 480.0f}},
        {"bgvideorect=\"0.1, 0.2, 0.5\"", {0, 0, 1, 1}},  // three parts: not applied
    };
    std::string body = "<camera name=\"cam\"/>";
    for (std::size_t i = 0; i < std::size(cases); ++i)
        body += "<viewport name=\"v" + std::to_string(i) + "\" camera=\"cam\" " + cases[i].attributes + "/>";
    moxcScene* scene = files->loadScene(body);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].attributes);
        auto* viewport = find<moxcViewport>(scene, "v" + std::to_string(i));
        ASSERT_NE(nullptr, viewport);
        float rect[4];
        viewport->getBackgroundVideoRect(rect[0], rect[1], rect[2], rect[3]);
        EXPECT_TRUE(sameRect(cases[i].rect, rect));
    }
}

TEST_F(SerializersInWindow, DimensionsTakeExactlyFourParts) {
    // Braces around the four parts are accepted, and {0, 0, 0.25, 1} gives 200 x 600. Three parts,
    // five parts or blanks instead of commas leave the viewport at its full 800 x 600, so an
    // ignored value is seen by its size.
    const struct {
        const char* value;
        int width, height;  // in pixels of the 800 x 600 window
    } cases[] = {
        {"0.25, 0.25, 0.5, 0.5", 400, 300}, {"{0, 0, 0.25, 1}", 200, 600},
        {"0.1, 0.2, 0.3", 800, 600},  // three values: ignored
        {"0, 0, 0.5, 0.5, 0.5", 800, 600},  {"0 0 0.5 0.5", 800, 600},
    };
    std::string body = "<camera name=\"cam\"/>";
    for (std::size_t i = 0; i < std::size(cases); ++i)
        body += "<viewport name=\"v" + std::to_string(i) + "\" camera=\"cam\" dimensions=\"" + cases[i].value + "\"/>";
    moxcScene* scene = files->loadScene(body);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].value);
        auto* viewport = find<moxcViewport>(scene, "v" + std::to_string(i));
        ASSERT_NE(nullptr, viewport);
        EXPECT_EQ(cases[i].width, viewport->getActualWidth());
        EXPECT_EQ(cases[i].height, viewport->getActualHeight());
    }
}

TEST_F(SerializersInWindow, AfterTheFirstSceneAViewportWithoutItsCameraIsRefusedAloud) {
    // Two scenes in one file, because a viewport can wait for its camera during the first scene
    // but not in the second. There "early" comes before its camera and is lost, while "fine" comes
    // after it and is made.
    files->loadScenario(
        "<scene><camera name=\"first\"/></scene>"
        "<scene><viewport name=\"early\" camera=\"late\"/><camera name=\"late\"/>"
        "<viewport name=\"fine\" camera=\"late\" background=\"nothing\" visibilitymask=\"6\" scheme=\"night\"/>"
        "</scene>");
    // After the load the last scene of the file is the current one.
    moxcScene* second = world->context()->getCurrentScene();
    ASSERT_NE(nullptr, find<moxcCamera>(second, "late"));
    // Nothing waits any more: the early viewport is refused with its camera's name.
    EXPECT_EQ(nullptr, second->findObject("early"));
    EXPECT_EQ(1u, files->count(ZE::ZE_LOG_ERROR, messageOf("ERR_LOADVIEWPORTCAMERANOTFOUND",
                                                           "The camera %s of the viewport does not exist", "late")));
    // The later one loads at once; its missing background only warns.
    auto* fine = find<moxcViewport>(second, "fine");
    ASSERT_NE(nullptr, fine);
    // The attributes written beside the missing background are still applied: its warning does not
    // end the reading of the element.
    EXPECT_EQ(6u, fine->getVisibilityMask());
    EXPECT_EQ("night", fine->getMaterialScheme());
    EXPECT_EQ(1u, files->count(ZE::ZE_LOG_WARNING,
                               messageOf("WARN_LOADVIEWPORTINVALIDBG",
                                         "%s is neither a texture nor a render texture with a texture", "nothing")));
}

TEST_F(SerializersInWindow, ViewportWaitsForItsBackgroundTexture) {
    // The image has to lie in the folder before the scene is loaded, since the texture element
    // reads it during the load.
    files->makeImage("-size 8x8 xc:red", "PNG24:", "back.png");
    moxcScene* scene = files->loadScene(
        "<camera name=\"cam\"/><viewport name=\"view\" camera=\"cam\" background=\"back\"/>"
        "<object3d name=\"between\"/><texture name=\"back\" file=\"back.png\"/>");
    auto* view = find<moxcViewport>(scene, "view");
    ASSERT_NE(nullptr, view);
    // Made once the texture stood, so no warning was given.
    const std::vector<moxcObject*> objects = scene->getObjects();
    // Positions in the scene's object list stand for the order of creation. In the text the
    // viewport comes before the texture, so finding it later in the list shows that it was put off
    // and made on a retry.
    std::size_t textureAt = 0, viewAt = 0;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (objects[i]->getName() == "back") textureAt = i;
        if (objects[i] == view) viewAt = i;
    }
    EXPECT_LT(textureAt, viewAt);
    // Any warning that contains the texture's name counts here, so the first, unsuccessful try
    // must stay silent too.
    EXPECT_EQ(0u, files->count(ZE::ZE_LOG_WARNING, "back"));
}

// A texture, or the texture of a render texture, is drawn behind the scene; it
// is written back under the name it was read from, and an update without
// "background" hides it.
TEST_F(SerializersInWindow, BackgroundIsATextureOrTheTextureOfARenderTexture) {
    // Rows 0 to 3 of the image are red and rows 4 to 7 blue. The two colours show that the
    // background is drawn the right way up, which an image of one colour could not.
    files->makeImage("-size 8x8 xc:red -fill blue -draw 'rectangle 0,4 7,7'", "PNG24:", "halves.png");
    moxcScene* scene = files->loadScene(
        "<camera name=\"cam\"/><camera name=\"far\"/><texture name=\"halves\" file=\"halves.png\"/>"
        "<rendertexture name=\"rt\" width=\"8\" height=\"8\" camera=\"far\" backgroundcolor=\"0, 1, 0, 1\"/>"
        "<viewport name=\"picture\" camera=\"cam\" dimensions=\"0, 0, 0.5, 1\" background=\"halves\"/>"
        "<viewport name=\"drawn\" camera=\"cam\" dimensions=\"0.5, 0, 0.5, 1\" background=\"rt\"/>");
    auto* picture = find<moxcViewport>(scene, "picture");
    auto* drawn = find<moxcViewport>(scene, "drawn");
    auto* target = find<moxcRenderTexture>(scene, "rt");
    ASSERT_TRUE(picture && drawn && target);
    EXPECT_EQ(find<moxcTexture>(scene, "halves"), picture->getBackgroundTexture());
    // The element names the render texture, but the viewport keeps the texture inside it.
    EXPECT_EQ(target->getTexture(), drawn->getBackgroundTexture());
    EXPECT_EQ(0u, files->count(ZE::ZE_LOG_WARNING, moxPoolText("WARN_LOADVIEWPORTINVALIDBG")));

    // The render texture is drawn before the window: its picture is ready at the second frame.
    world->renderOneFrame();
    world->renderOneFrame();
    const int w = WindowWorld::kWidth, h = WindowWorld::kHeight;
    const struct {
        int x, y;
        // The first two points lie in the left viewport, at a quarter and three quarters of the
        // height, and expect the red upper and blue lower half of the image. The third is the
        // middle of the right viewport, which shows the green render texture.
        std::uint32_t colour;
    } samples[] = {{w / 4, h / 4, 0xFF0000u}, {w / 4, 3 * h / 4, 0x0000FFu}, {3 * w / 4, h / 2, 0x00FF00u}};
    for (const auto& s : samples) EXPECT_EQ(s.colour, world->readPixel(s.x, s.y)) << s.x << ", " << s.y;

    moxcLoadingContext context(files->loader());
    moxcObjectSerializer* serializer = files->loader()->getObjectSerializer("viewport");
    const struct {
        moxcViewport* viewport;
        const char* background;
    } written[] = {{picture, "halves"}, {drawn, "rt"}};
    for (const auto& c : written) {
        TiXmlElement element("viewport");
        // The serializer takes the object it works on from the context, so the push must come
        // before the call and the pop after it, or the next call would meet the wrong object.
        context.pushObject(c.viewport);
        EXPECT_EQ(0, serializer->saveAttributes(&element, &context));
        context.popObject();
        // For the second viewport the name of the render texture is written, not that of the
        // texture inside it, so that the element can be read again.
        EXPECT_STREQ(c.background, element.Attribute("background"));
    }

    TiXmlElement update("viewport");
    update.SetAttribute("camera", "cam");
    context.pushObject(picture);
    // The element gives just the camera. For the background a missing attribute means none: the
    // update clears it instead of keeping the old one.
    EXPECT_EQ(0, serializer->updateAttributes(&update, &context));
    context.popObject();
    EXPECT_EQ(nullptr, picture->getBackgroundTexture());
    world->renderOneFrame();
    // With the picture gone, the viewport shows its background colour, which the scene did not
    // set: black.
    EXPECT_EQ(0x000000u, world->readPixel(w / 4, h / 4));
    TiXmlElement hidden("viewport");
    context.pushObject(picture);
    EXPECT_EQ(0, serializer->saveAttributes(&hidden, &context));
    context.popObject();
    EXPECT_EQ(nullptr, hidden.Attribute("background"));
}

TEST_F(SerializersInWindow, TextureGetsItsAttributesBeforeTheFileLoads) {
    // One image in plain colour and one in grey levels, because the first tests a requested pixel
    // format and the second the use of grey as alpha.
    files->makeImage("-size 16x8 xc:red", "PNG24:", "red.png");
    files->makeImage("-size 4x4 xc:gray50 -type Grayscale -depth 8", "PNG:", "grey.png");
    moxcScene* scene = files->loadScene(
        "<texture name=\"wide\" file=\"red.png\" pixelformat=\"PF_A8R8G8B8\"/>"
        "<texture name=\"mask\" file=\"grey.png\" isalpha=\"true\"/>"
        "<texture name=\"lost\" file=\"missing.png\" nummipmap=\"2\"/>");
    auto* wide = find<moxcTexture>(scene, "wide");
    ASSERT_NE(nullptr, wide);
    ASSERT_TRUE(wide->getOgreTexture());
    EXPECT_EQ(16u, wide->getOgreTexture()->getWidth());
    // The PNG24 file has no alpha channel. The texture's own format on the next line has one, so
    // it can come from the pixelformat attribute but not from the file.
    EXPECT_EQ(Ogre::PF_BYTE_RGB, wide->getOgreTexture()->getSrcFormat());
    EXPECT_EQ(Ogre::PF_A8R8G8B8, wide->getOgreTexture()->getFormat());  // asked for before loading
    // The element gives a relative name; the texture keeps the full path in the folder of the
    // scenario.
    EXPECT_EQ(files->folder.wfile("red.png"), wide->getResource());

    auto* mask = find<moxcTexture>(scene, "mask");
    ASSERT_NE(nullptr, mask);
    ASSERT_TRUE(mask->getOgreTexture());
    EXPECT_EQ(Ogre::PF_A8, mask->getOgreTexture()->getFormat());  // the grey levels became alpha

    // A file that does not load leaves the texture, flagged and reported.
    auto* lost = find<moxcTexture>(scene, "lost");
    ASSERT_NE(nullptr, lost);
    EXPECT_TRUE(lost->hasFlags(MOX_OBJECT_RESOURCE_REFUSED));
    // The attributes are set before the file is tried, so the mipmap count is there although the
    // image is missing.
    EXPECT_EQ(2, lost->getNumMipmaps());
    EXPECT_EQ(1u, files->count(ZE::ZE_LOG_ERROR, moxPoolText("ERR_LOADOBJECTSETRESOURCEFAILED")));
}

TEST_F(SerializersInWindow, ImageFilesLoadAsTexturesByTheirExtension) {
    const std::wstring png = files->makeImage("-size 24x12 xc:blue", "PNG24:", "blue.png");
    // A second file with its own content, so that the load with capitals further down fails
    // because of the extension and not because the file is absent.
    const std::wstring capitals = files->makeImage("-size 2x2 xc:blue", "PNG24:", "BLUE.PNG");
    moxcLoaderManager* loader = files->loader();
    // Both extensions must lead to the very same function.
    for (const wchar_t* extension : {L"png", L"jpg"}) EXPECT_EQ(&loadTextureFile, loader->getFileLoader(extension));

    moxcScene* scene = world->scene();
    // The scene may already hold textures, so the check at the end compares with this count plus
    // one instead of a fixed number.
    const std::size_t before = objectsOf(scene, MOX_CLASS_TEXTURE).size();
    moxcObject* created = nullptr;
    // No module is given, and the texture ends up in the current scene, as its owner shows.
    ASSERT_EQ(0, loader->loadFile(png, &created, nullptr));
    auto* texture = dynamic_cast<moxcTexture*>(created);
    ASSERT_NE(nullptr, texture);
    EXPECT_EQ(scene, texture->getOwner());
    ASSERT_TRUE(texture->getOgreTexture());
    EXPECT_EQ(24u, texture->getOgreTexture()->getWidth());
    EXPECT_EQ(12u, texture->getOgreTexture()->getHeight());

    // Into a module given; a file that fails leaves nothing and hands out null.
    auto* module = dynamic_cast<moxcModule*>(scene->createObject(MOX_CLASS_MODULE));
    ASSERT_NE(nullptr, module);
    // The variable still points to the first texture; cleared, it shows whether the failed load
    // hands out an object.
    created = nullptr;
    EXPECT_NE(0, loader->loadFile(files->folder.wfile("absent.png"), &created, module));
    EXPECT_EQ(nullptr, created);
    EXPECT_TRUE(objectsOf(module, MOX_CLASS_TEXTURE).empty());
    EXPECT_EQ(-8, loader->loadFile(capitals, &created, module));  // extensions match exactly
    // Across the three loads the scene gained one texture: neither of the two failed loads, which
    // named the module, left one here.
    EXPECT_EQ(before + 1, objectsOf(scene, MOX_CLASS_TEXTURE).size());
}

TEST_F(SerializersInWindow, UpdatesApplyToExistingObjects) {
    // The render texture has neither camera nor viewport at this point, which is the state in
    // which an update may give it one.
    moxcScene* scene = files->loadScene(
        "<camera name=\"cam\"/><camera name=\"other\"/><rendertexture name=\"rt\" width=\"8\" height=\"8\"/>"
        "<viewport name=\"view\" camera=\"cam\"/>");
    auto* target = find<moxcRenderTexture>(scene, "rt");
    auto* view = find<moxcViewport>(scene, "view");
    ASSERT_TRUE(target && view);
    moxcLoadingContext context(files->loader());

    // The texture is made again; a target left without viewport takes one from "camera".
    TiXmlElement rt("rendertexture");
    rt.SetAttribute("width", "16");
    rt.SetAttribute("height", "4");
    rt.SetAttribute("camera", "other");
    rt.SetAttribute("backgroundcolor", "0, 1, 0, 1");
    context.pushObject(target);
    EXPECT_EQ(0, files->loader()->getObjectSerializer("rendertexture")->updateAttributes(&rt, &context));
    context.popObject();
    // The pointers are asked for again after the update, since the change from 8 x 8 to 16 x 4
    // replaces the texture.
    ASSERT_TRUE(target->getTexture() && target->getTexture()->getOgreTexture());
    EXPECT_EQ(16u, target->getTexture()->getOgreTexture()->getWidth());
    EXPECT_EQ(4u, target->getTexture()->getOgreTexture()->getHeight());
    ASSERT_EQ(1, target->getViewportCount());
    EXPECT_EQ(find<moxcCamera>(scene, "other"), target->getViewport(0)->getCamera());

    // The viewport takes the named camera and its attributes.
    TiXmlElement vp("viewport");
    vp.SetAttribute("camera", "other");
    vp.SetAttribute("scheme", "evening");
    vp.SetAttribute("dimensions", "0, 0, 0.5, 0.5");
    context.pushObject(view);
    EXPECT_EQ(0, files->loader()->getObjectSerializer("viewport")->updateAttributes(&vp, &context));
    context.popObject();
    EXPECT_EQ(find<moxcCamera>(scene, "other"), view->getCamera());
    EXPECT_EQ("evening", view->getMaterialScheme());
    // Half of the window's 800 pixels.
    EXPECT_EQ(400, view->getActualWidth());

    world->renderOneFrame();
    // The middle of the new 16 x 4 texture. Green shows that the viewport made by the update draws
    // into the new texture and carries the target's colour.
    EXPECT_EQ("00FF00", dumpedPixel(target, 8, 2));
}

TEST_F(SerializersInWindow, WrittenElementsReadBack) {
    files->makeImage("-size 4x4 xc:white", "PNG24:", "white.png");
    // The values differ from the defaults where that is possible, so that an attribute lost in
    // writing or reading shows up at the end. Anti-aliasing stays at 0.
    moxcScene* scene = files->loadScene(
        "<camera name=\"cam\"/>"
        "<texture name=\"tex\" file=\"white.png\" nummipmap=\"1\" gamma=\"1.5\" hwgamma=\"true\" "
        "pixelformat=\"PF_B8G8R8\"/><texture name=\"cube\" texturetype=\"cubemap\" isalpha=\"true\"/>"
        "<rendertexture name=\"rt\" width=\"32\" height=\"24\" fsaa=\"0\" pixelformat=\"PF_A8R8G8B8\" custom=\"true\" "
        "priority=\"3\"><viewport name=\"vp\" camera=\"cam\" dimensions=\"0, 0, 0.5, 0.5\" visibilitymask=\"12\" "
        "backgroundcolor=\"0, 0.5, 1, 1\" bgvideorect=\"0.25, 0, 0.5, 1\" scheme=\"day\"/></rendertexture>");
    ASSERT_NE(nullptr, find<moxcRenderTexture>(scene, "rt"));

    TiXmlElement saved("scene");
    moxcLoadingContext writer(files->loader());
    // The camera is written first, so that the viewport inside the render texture finds it when
    // the text is read back.
    for (const char* name : {"cam", "tex", "cube", "rt"}) writer.saveObject(&saved, scene->findObject(name));
    const TiXmlElement* rt = saved.FirstChildElement("rendertexture");
    ASSERT_NE(nullptr, rt);
    // A custom target without render scripts is written as not custom.
    EXPECT_STREQ("false", rt->Attribute("custom"));
    // These two attributes belong to custom targets. With custom written as false they are left
    // out, although the priority was 3 when the scene was read.
    EXPECT_EQ(nullptr, rt->Attribute("priority"));
    EXPECT_EQ(nullptr, rt->Attribute("swapbuffers"));
    EXPECT_STREQ("32", rt->Attribute("width"));
    EXPECT_STREQ("PF_A8R8G8B8", rt->Attribute("pixelformat"));
    const TiXmlElement* vp = rt->FirstChildElement("viewport");
    ASSERT_NE(nullptr, vp);
    EXPECT_STREQ("cam", vp->Attribute("camera"));
    const TiXmlElement* tex = saved.FirstChildElement("texture");
    ASSERT_NE(nullptr, tex);
    // The type is written even though the scene did not name it and the texture has the default.
    EXPECT_STREQ("2d", tex->Attribute("texturetype"));
    EXPECT_STREQ("white.png", tex->Attribute("file"));
    EXPECT_STREQ("PF_B8G8R8", tex->Attribute("pixelformat"));

    TiXmlPrinter printer;
    saved.Accept(&printer);
    const std::string written = printer.CStr();
    moxcScene* again = files->loadScenario(written);
    // The text must give a scene of its own; if it were the old one, the lookups below would find
    // the original objects and prove nothing about the written text.
    ASSERT_NE(scene, again);
    auto* texture = find<moxcTexture>(again, "tex");
    ASSERT_NE(nullptr, texture) << written;
    ASSERT_TRUE(texture->getOgreTexture());
    EXPECT_EQ(1, texture->getNumMipmaps());
    EXPECT_FLOAT_EQ(1.5f, texture->getGamma());
    EXPECT_TRUE(texture->getHardwareGamma());
    EXPECT_EQ(pixelFormatFromName("PF_B8G8R8"), texture->getFormat());
    auto* cube = find<moxcTexture>(again, "cube");
    ASSERT_NE(nullptr, cube);
    EXPECT_EQ(MOX_TEXTURE_TYPE_CUBEMAP, cube->getTextureType());
    EXPECT_TRUE(cube->getIsAlpha());
    auto* target = find<moxcRenderTexture>(again, "rt");
    ASSERT_NE(nullptr, target) << written;
    EXPECT_EQ(32, target->getWidth());
    EXPECT_EQ(24, target->getHeight());
    EXPECT_EQ(8, target->getPixelFormat());
    // The target was custom before it was saved. It comes back as a plain one, in line with the
    // attribute written above.
    EXPECT_FALSE(target->isCustom());
    ASSERT_EQ(1, target->getViewportCount());
    moxcViewport* viewport = target->getViewport(0);
    EXPECT_EQ("vp", viewport->getName());
    EXPECT_EQ(find<moxcCamera>(again, "cam"), viewport->getCamera());
    EXPECT_EQ(12u, viewport->getVisibilityMask());
    EXPECT_EQ("day", viewport->getMaterialScheme());
    // Half of the target's 32 pixels: the dimensions are fractions of the render texture here, not
    // of the window.
    EXPECT_EQ(16, viewport->getActualWidth());
    const float colour[4] = {0, 0.5f, 1, 1};
    // Used twice, first for the colour and then for the video rectangle; each getter fills the
    // four parts before they are compared.
    float read[4];
    viewport->getBackgroundColour(read[0], read[1], read[2], read[3]);
    EXPECT_TRUE(sameRect(colour, read));
    const float rect[4] = {0.25f, 0, 0.5f, 1};
    viewport->getBackgroundVideoRect(read[0], read[1], read[2], read[3]);
    EXPECT_TRUE(sameRect(rect, read));
}

}  // namespace
}  // namespace test
}  // namespace MOX
