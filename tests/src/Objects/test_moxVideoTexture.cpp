// The video texture on captures whose frames the test pushes, with the GL
// render system: the engine texture a binding makes, what an upload writes
// (row order, the field of an interlaced picture, a frame that does not fit,
// rows with padding, a frame emptied by a pause),
// the transforms of the units that show it, rebinding, the capture's end, and
// the units and the YUV program of the materials and viewport backgrounds that
// show it.

#include <gtest/gtest.h>
#include "support/zeTestPaths.h"

#include <OgreHardwarePixelBuffer.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Coeur/Base/zeString.h"
#include "Coeur/Image/zeImage.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/System/zeTimeBase.h"
#include "Coeur/Video/zeDefaultVideoPicture.h"
#include "src/Managers/moxResourceManager.h"
#include "src/Objects/moxMaterial.h"
#include "src/Objects/moxVideoCapture.h"
#include "src/Objects/moxVideoFrameUpload.h"
#include "src/Objects/moxVideoTexture.h"
#include "src/moxBackgroundVideoSupport.h"
#include "support/zeLogCapture.h"
#include "tests/src/Objects/moxTestCameraInWindow.h"
#include "tests/src/Objects/moxTestVideo.h"

namespace MOX {
namespace {

using test::createIn;
using Keys = std::vector<std::pair<std::string, std::string>>;
const char* const kYuvProgram = "ZE/Kelvra/YUV2RGB";

Keys pushed(int width, int height, const Keys& more = {}) {
    Keys keys = {{"TYPE", std::to_string(test::kPushedCaptureType)},
                 {"WIDTH", std::to_string(width)},
                 {"HEIGHT", std::to_string(height)},
                 {"DELAY", "0"}};
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
}

// The first byte of each row of the texture's pixels.
std::vector<int> firstBytesOfRows(const moxcTexture* texture) {
    const Ogre::TexturePtr& engine = texture->getOgreTexture();
    std::vector<uint8_t> memory(
        Ogre::PixelUtil::getMemorySize(engine->getWidth(), engine->getHeight(), 1, engine->getFormat()));
    engine->getBuffer()->blitToMemory(
        Ogre::PixelBox(engine->getWidth(), engine->getHeight(), 1, engine->getFormat(), memory.data()));
    std::vector<int> rows;
    const size_t rowBytes = memory.size() / engine->getHeight();
    for (size_t row = 0; row < engine->getHeight(); ++row) rows.push_back(memory[row * rowBytes]);
    return rows;
}

// A frame the test makes: its lines of the given byte values, top line first.
ZE::zesImage frameOfLines(int width, const std::vector<uint8_t>& lines, int fieldKind, int64_t time) {
    ZE::zesImage frame;
    frame.create(width, static_cast<int>(lines.size()), 3);
    frame.format = ZE::pixelFormatFromName("RGB24");
    for (size_t line = 0; line < lines.size(); ++line)
        std::fill_n(frame.pixels() + line * frame.image.step, width * 3, lines[line]);
    frame.fieldKind = fieldKind;
    frame.time = time;
    return frame;
}

class VideoTextureTest : public test::CameraInWindowTest {
protected:
    void SetUp() override {
        ASSERT_EQ(0, log.result);
        test::CameraInWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        service = std::make_unique<test::PushedCaptureService>();
        ZE::g_logManager->addListener(&loading, ZE::g_logManager->addModuleName("LOADING_INFO"));
    }
    void TearDown() override {
        if (ZE::g_logManager != nullptr) ZE::g_logManager->removeListener(&loading);
        world.reset();
        service.reset();
    }

    moxcVideoCapture* openCapture(const std::string& name, const Keys& keys) {
        test::writeCaptureConfig(folder.file(name + ".xml"), keys);
        auto* capture = createIn<moxcVideoCapture>(scene, MOX_CLASS_VIDEOCAPTURE);
        capture->setName(name);
        capture->setResource(folder.wfile(name + ".xml"));
        EXPECT_EQ(0, capture->open());
        return capture;
    }
    moxcVideoTexture* textureOf(moxcVideoCapture* capture, int expectedResult = 0) {
        auto* texture = createIn<moxcVideoTexture>(scene, MOX_CLASS_VIDEOTEXTURE);
        EXPECT_EQ(expectedResult, texture->setVideoCapture(capture));
        return texture;
    }
    // The first unit of a new material's first pass, showing the texture.
    Ogre::TextureUnitState* showOnMaterial(moxcTexture* texture, moxcMaterial** made = nullptr) {
        auto* material = createIn<moxcMaterial>(scene, MOX_CLASS_MATERIAL);
        EXPECT_EQ(0, material->setTexture(texture, 0, 0, 0));
        if (made != nullptr) *made = material;
        return material->getOgreMaterial()->getTechnique(0)->getPass(0)->getTextureUnitState(0);
    }
    static bool holds(const moxcVideoTexture* texture, const Ogre::TextureUnitState* unit) {
        const auto& units = texture->getTextureUnits();
        return std::find(units.begin(), units.end(), unit) != units.end();
    }

    ZE::test::LogCapture log;
    ZE::test::RecordingListener loading;
    ZE::test::ScopedTempDir folder;
    std::unique_ptr<test::PushedCaptureService> service;
};

TEST_F(VideoTextureTest, ABindingMakesATextureOfTheCapturesRegionAndFormat) {
    struct Case {
        const char* name;
        Keys keys;
        unsigned width, height;
        Ogre::PixelFormat format;
        bool gpuYuv;
    };
    const Case cases[] = {
        {"plain", pushed(320, 240), 320, 240, Ogre::PF_R8G8B8, false},
        {"interlaced, one field at a time", pushed(720, 576, {{"INTERLACED", "1"}, {"DEINTERLACE", "1"}}), 720, 288,
         Ogre::PF_R8G8B8, false},
        {"interlaced, whole pictures", pushed(720, 576, {{"INTERLACED", "1"}, {"DEINTERLACE", "0"}}), 720, 576,
         Ogre::PF_R8G8B8, false},
        {"a region", pushed(640, 480, {{"LEFT", "80"}, {"RIGHT", "559"}, {"TOP", "100"}, {"BOTTOM", "379"}}), 480, 280,
         Ogre::PF_R8G8B8, false},
        {"a reversed region is no region", pushed(640, 480, {{"LEFT", "10"}, {"RIGHT", "9"}}), 640, 480,
         Ogre::PF_R8G8B8, false},
        {"YUY2 for the conversion program", pushed(320, 240, {{"PIXEL_FORMAT", "YUY2"}, {"SHADER", "1"}}), 320, 480,
         Ogre::PF_L8, true},
        {"YUY2 converted here", pushed(320, 240, {{"PIXEL_FORMAT", "YUY2"}}), 320, 240, Ogre::PF_X8R8G8B8, false},
        {"BGR32 in the bytes of RGB32", pushed(64, 32, {{"PIXEL_FORMAT", "BGR32"}}), 64, 32, Ogre::PF_X8R8G8B8, false},
        {"a source that did not open: the built-in picture's size",
         {{"FILE", "missing.avi"}},
         640,
         480,
         Ogre::PF_X8R8G8B8,
         false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        moxcVideoCapture* capture = openCapture("capture" + std::to_string(index++), c.keys);
        moxcVideoTexture* texture = textureOf(capture);
        ASSERT_TRUE(texture->getOgreTexture());
        EXPECT_TRUE(texture->isCreated());
        EXPECT_EQ(c.width, texture->getWidth());
        EXPECT_EQ(c.height, texture->getHeight());
        EXPECT_EQ(c.width, texture->getOgreTexture()->getWidth());
        EXPECT_EQ(c.height, texture->getOgreTexture()->getHeight());
        EXPECT_EQ(c.format, texture->getOgreTexture()->getFormat());
        EXPECT_EQ(c.gpuYuv, texture->usesGpuYuv());
        EXPECT_EQ(0.0f, texture->getGamma());
        EXPECT_EQ(MOX_TEXTURE_USAGE_DYNAMIC_WRITE_ONLY_DISCARDABLE, texture->getUsage());
        EXPECT_EQ(Ogre::TU_DYNAMIC_WRITE_ONLY_DISCARDABLE, texture->getOgreTexture()->getUsage());
        // Each frame is uploaded once: the first one of each time.
        capture->onScenePreRender();
        EXPECT_EQ(0, texture->uploadFrame(capture->getCurrentFrame()));
        scene->deleteObject(texture, true);
        scene->deleteObject(capture, true);
    }
    EXPECT_EQ(1u, loading
                      .containing(ZE::ZE_LOG_WARNING,
                                  "Loading warning : unable to open  Video capture from VideoCapture  capture8")
                      .size());
    // A format without texture format: refused, the capture stays bound without texture.
    moxcVideoCapture* nv12 = openCapture("nv12", pushed(16, 16, {{"PIXEL_FORMAT", "NV12"}}));
    ASSERT_NE(-1, nv12->getCaptureId());
    moxcVideoTexture* refused = textureOf(nv12, -1);
    EXPECT_FALSE(refused->getOgreTexture());
    EXPECT_EQ(nv12, refused->getVideoCapture());
    EXPECT_EQ(1u, log.listener.containing(ZE::ZE_LOG_ERROR, moxPoolText("ERR_VIDEOTEXTUREUNKWNOWPF")).size());
    EXPECT_EQ(-1, refused->setVideoCapture(nullptr));
}

TEST_F(VideoTextureTest, UploadsKeepTheRowOrderAndSetTheUnitsTransforms) {
    moxcVideoCapture* capture = openCapture("camera", pushed(8, 4));
    moxcVideoTexture* texture = textureOf(capture);
    Ogre::TextureUnitState* unit = showOnMaterial(texture);
    ASSERT_TRUE(holds(texture, unit));
    test::PushedCapture* source = test::pushedCapture(capture->getCaptureId());
    ASSERT_NE(nullptr, source);
    capture->setUpdateMode(1);
    struct Case {
        const char* name;
        int inverted;
        std::vector<int> rows;
        float m00, m03;
    };
    // Frames of an upper half 40 and a lower half 200.
    const Case cases[] = {
        {"by default upright", 1, {40, 40, 200, 200}, 1.0f, 0.0f},
        {"bit 0 clear: upside down", 0, {200, 200, 40, 40}, 1.0f, 0.0f},
        {"bit 1: mirrored, upright", 3, {40, 40, 200, 200}, -1.0f, 1.0f},
    };
    int64_t tick = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        capture->getConfig()->inverted = c.inverted;
        unit->setTextureTransform(Ogre::Matrix4::IDENTITY);
        source->pushAt(tick += 40, 40, -1, -1, 200);
        capture->onScenePreRender();
        EXPECT_EQ(c.rows, firstBytesOfRows(texture));
        EXPECT_FLOAT_EQ(c.m00, unit->getTextureTransform()[0][0]);
        EXPECT_FLOAT_EQ(c.m03, unit->getTextureTransform()[0][3]);
    }
    // A frame of the same time is not uploaded again; a null frame is refused.
    capture->getConfig()->inverted = 1;
    ZE::zesImage same = frameOfLines(8, {1, 2, 3, 4}, 3, 500);
    EXPECT_EQ(0, texture->uploadFrame(&same));
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), firstBytesOfRows(texture));
    ZE::zesImage changed = frameOfLines(8, {9, 9, 9, 9}, 3, 500);
    EXPECT_EQ(0, texture->uploadFrame(&changed));
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), firstBytesOfRows(texture));
    EXPECT_EQ(-8, texture->uploadFrame(nullptr));
    // A capture that is not interlaced has whole pictures, whatever a frame says.
    ZE::zesImage field = frameOfLines(8, {5, 6, 7, 8}, 2, 700);
    EXPECT_EQ(0, texture->uploadFrame(&field));
    EXPECT_EQ(3, texture->getFieldKind());
    EXPECT_EQ((std::vector<int>{5, 6, 7, 8}), firstBytesOfRows(texture));

    // A frame that is not of the negotiated size: the built-in picture, logged once.
    for (int64_t time : {600, 640}) {
        source->pushAt(time, 7, 4, 2);
        capture->onScenePreRender();
        ASSERT_EQ(4, capture->getCurrentFrame()->width());
    }
    std::vector<uint8_t> expected(8 * 4 * 3);
    writeScaledPicture(*ZE::defaultVideoFrame(), Ogre::PixelBox(8, 4, 1, Ogre::PF_R8G8B8, expected.data()), false);
    EXPECT_EQ((std::vector<int>{expected[0], expected[24], expected[48], expected[72]}), firstBytesOfRows(texture));
    EXPECT_EQ(1u, log.listener.containing(ZE::ZE_LOG_ERROR, "the built-in picture is shown").size());
}

TEST_F(VideoTextureTest, UploadsReadTheHoldersRowsAtTheirStep) {
    // Rows of five 24-bit pixels are stored four-byte aligned: 16 bytes apart.
    moxcVideoCapture* capture = openCapture("camera", pushed(5, 4));
    moxcVideoTexture* texture = textureOf(capture);
    test::PushedCapture* source = test::pushedCapture(capture->getCaptureId());
    ASSERT_NE(nullptr, source);
    capture->setUpdateMode(1);
    const ZE::zesImage* frame = source->pushAt(40, 40, -1, -1, 200);
    ASSERT_NE(nullptr, frame);
    ASSERT_EQ(16u, frame->image.step);
    capture->onScenePreRender();
    EXPECT_EQ((std::vector<int>{40, 40, 200, 200}), firstBytesOfRows(texture));
}

TEST_F(VideoTextureTest, AFrameEmptiedByAPauseUploadsNothing) {
    // A capture of a group with a delay: its pause empties the frame it shows.
    moxcVideoCapture* capture = openCapture("camera", {{"TYPE", std::to_string(test::kPushedCaptureType)},
                                                       {"WIDTH", "8"},
                                                       {"HEIGHT", "4"},
                                                       {"RATE", "25"},
                                                       {"DELAY", "1"},
                                                       {"SYNCALL", "1"}});
    moxcVideoTexture* texture = textureOf(capture);
    test::PushedCapture* source = test::pushedCapture(capture->getCaptureId());
    ASSERT_NE(nullptr, source);
    ASSERT_EQ(0, capture->play(-1));
    const int64_t delay = ZE::secondsToTicks(0.06);  // the delay of one frame, and half a frame
    const ZE::zesImage* shown = source->pushAt(1000, 40, -1, -1, 200);
    ZE::updateVideoCaptures(1000 + delay);
    capture->onScenePreRender();
    ASSERT_EQ(shown, capture->getCurrentFrame());
    const std::vector<int> picture = {40, 40, 200, 200};
    EXPECT_EQ(picture, firstBytesOfRows(texture));

    EXPECT_EQ(0, capture->pause());
    capture->onScenePreRender();
    ASSERT_EQ(shown, capture->getCurrentFrame());
    EXPECT_EQ(nullptr, shown->pixels());
    EXPECT_EQ(picture, firstBytesOfRows(texture));
    // Frames without pixels, of the capture's size or of none, upload nothing either.
    for (int size : {0, 8}) {
        ZE::zesImage empty;
        empty.format = ZE::pixelFormatFromName("RGB24");
        empty.resetHeader(size, size / 2);
        empty.time = 3000 + size;
        EXPECT_EQ(0, texture->uploadFrame(&empty)) << size;
        EXPECT_EQ(picture, firstBytesOfRows(texture)) << size;
    }
    EXPECT_TRUE(log.listener.containing(ZE::ZE_LOG_ERROR, "the built-in picture is shown").empty());

    // Played again, the next frame is shown.
    ASSERT_EQ(0, capture->play(-1));
    source->pushAt(2000, 90);
    ZE::updateVideoCaptures(2000 + delay);
    capture->onScenePreRender();
    EXPECT_EQ((std::vector<int>{90, 90, 90, 90}), firstBytesOfRows(texture));
}

TEST_F(VideoTextureTest, AnInterlacedPictureIsUploadedOneFieldAtATime) {
    moxcVideoCapture* capture = openCapture("camera", pushed(8, 4, {{"INTERLACED", "1"}, {"DEINTERLACE", "1"}}));
    moxcVideoTexture* texture = textureOf(capture);
    ASSERT_EQ(2u, texture->getHeight());
    Ogre::TextureUnitState* unit = showOnMaterial(texture);
    struct Case {
        int fieldKind;
        int inverted;
        std::vector<int> rows;  // lines 10, 20, 30, 40 from the top
        float offset;
    };
    const Case cases[] = {
        {1, 1, {10, 30}, 0.25f},  // the upper field, half a line down
        {2, 1, {20, 40}, 0.0f},  // the lower field
        {1, 0, {30, 10}, -0.25f},  // upside down
    };
    int64_t time = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fieldKind * 10 + c.inverted);
        capture->getConfig()->inverted = c.inverted;
        ZE::zesImage frame = frameOfLines(8, {10, 20, 30, 40}, c.fieldKind, time += 20);
        EXPECT_EQ(0, texture->uploadFrame(&frame));
        EXPECT_EQ(c.fieldKind, texture->getFieldKind());
        EXPECT_EQ(c.rows, firstBytesOfRows(texture));
        EXPECT_FLOAT_EQ(c.offset, unit->getTextureTransform()[1][3]);
    }
}

TEST_F(VideoTextureTest, ARebindingNeedsTheSameSizeAndFormatAndTheCapturesEndUnbinds) {
    moxcVideoCapture* first = openCapture("first", pushed(8, 4));
    moxcVideoTexture* texture = textureOf(first);
    const Ogre::TexturePtr engine = texture->getOgreTexture();
    moxcVideoCapture* larger = openCapture("larger", pushed(16, 8));
    EXPECT_EQ(-5, texture->setVideoCapture(larger));
    EXPECT_EQ(first, texture->getVideoCapture());
    moxcVideoCapture* second = openCapture("second", pushed(8, 4, {{"NUM_DRIVER", "1"}}));
    ASSERT_NE(-1, second->getCaptureId());
    EXPECT_EQ(0, texture->setVideoCapture(second));
    EXPECT_EQ(second, texture->getVideoCapture());
    EXPECT_EQ(engine, texture->getOgreTexture()) << "the engine texture stays";

    // The frames now come from the second capture only.
    test::pushedCapture(first->getCaptureId())->pushAt(40, 11);
    test::pushedCapture(second->getCaptureId())->pushAt(40, 22);
    for (moxcVideoCapture* capture : {first, second}) capture->setUpdateMode(1);
    first->onScenePreRender();
    EXPECT_NE(11, firstBytesOfRows(texture)[0]);
    second->onScenePreRender();
    EXPECT_EQ(22, firstBytesOfRows(texture)[0]);

    // The capture goes: the texture is unbound, without engine texture.
    Ogre::TextureUnitState* unit = showOnMaterial(texture);
    EXPECT_TRUE(holds(texture, unit));
    scene->deleteObject(second, true);
    EXPECT_EQ(nullptr, texture->getVideoCapture());
    EXPECT_FALSE(texture->getOgreTexture());
    EXPECT_EQ(1u, texture->getWidth());
    EXPECT_EQ(1u, texture->getHeight());
    EXPECT_EQ(MOX_PIXEL_FORMAT_UNKNOWN, texture->getFormat());
    EXPECT_TRUE(texture->getTextureUnits().empty());
    EXPECT_EQ(-7, texture->updateFromCapture());
    // Releasing a capture by hand leaves nothing on it: deleting it later is safe.
    EXPECT_EQ(0, texture->setVideoCapture(first));
    EXPECT_EQ(0, texture->releaseCapture());
    EXPECT_EQ(-7, texture->releaseCapture());
    scene->deleteObject(texture, true);
    scene->deleteObject(first, true);
}

TEST_F(VideoTextureTest, MaterialsAndBackgroundsKeepTheirUnitsAndTheYuvProgramWithTheVideo) {
    moxcVideoCapture* yuv = openCapture("yuv", pushed(16, 8, {{"PIXEL_FORMAT", "YUY2"}, {"SHADER", "1"}}));
    moxcVideoTexture* planes = textureOf(yuv);
    ASSERT_TRUE(planes->usesGpuYuv());
    moxcVideoCapture* rgb = openCapture("rgb", pushed(16, 8));
    moxcVideoTexture* colours = textureOf(rgb);
    auto* plain = createIn<moxcTexture>(scene, MOX_CLASS_TEXTURE);
    plain->setWidth(4);
    plain->setHeight(4);
    plain->setFormat(6);
    ASSERT_EQ(0, plain->load());

    // The test programs have no resources folder beside them: the program is
    // missing, which is logged, and the pass runs no program.
    moxcMaterial* material = nullptr;
    showOnMaterial(planes, &material);
    EXPECT_FALSE(material->getOgreMaterial()->getTechnique(0)->getPass(0)->hasFragmentProgram());
    EXPECT_EQ(1u, log.listener.containing(ZE::ZE_LOG_ERROR, moxPoolText("ERR_VIDCAPYUVSHADERMISSING")).size());
    // With the repository's resources the program is there.
    Ogre::ResourceGroupManager::getSingleton().clearResourceGroup(moxcResourceManager::SYSTEM_GROUP);
    moxcResourceManager::initialize(ZE::utf8ToWide(::ZE::test::sourceDir()));
    Ogre::TextureUnitState* unit = showOnMaterial(planes, &material);
    Ogre::Pass* pass = material->getOgreMaterial()->getTechnique(0)->getPass(0);
    EXPECT_EQ(kYuvProgram, pass->getFragmentProgramName());
    EXPECT_FALSE(pass->hasVertexProgram());
    EXPECT_TRUE(holds(planes, unit));
    // A video texture of colours takes the program off; a plain texture forgets the unit.
    EXPECT_EQ(0, material->setTexture(colours, 0, 0, 0));
    EXPECT_FALSE(pass->hasFragmentProgram());
    EXPECT_TRUE(holds(colours, unit));
    EXPECT_EQ(0, material->setTexture(plain, 0, 0, 0));
    EXPECT_FALSE(holds(colours, unit));
    EXPECT_FALSE(holds(planes, unit));
    // A removed unit is forgotten before it goes.
    EXPECT_EQ(0, material->setTexture(planes, 0, 0, 0));
    EXPECT_EQ(0, material->setTexture(nullptr, 0, 0, 0));
    EXPECT_FALSE(holds(planes, unit));
    // So is a unit whose pass or technique goes.
    for (bool wholeTechnique : {false, true}) {
        moxcMaterial* shown = nullptr;
        Ogre::TextureUnitState* going = showOnMaterial(colours, &shown);
        ASSERT_TRUE(holds(colours, going));
        if (wholeTechnique)
            shown->removeTechnique(0);
        else
            shown->removePass(0, 0);
        EXPECT_FALSE(holds(colours, going)) << (wholeTechnique ? "technique" : "pass");
    }

    // The viewport background: the same rules on its own material.
    moxcViewport* viewport = makeViewport(0, 0, 1, 1, 0);
    ASSERT_EQ(0, viewport->setBackgroundTexture(planes));
    moxcMaterial* background = viewport->getBackgroundMaterial();
    ASSERT_NE(nullptr, background);
    Ogre::Pass* backgroundPass = background->getOgreMaterial()->getTechnique(0)->getPass(0);
    Ogre::TextureUnitState* backgroundUnit = backgroundPass->getTextureUnitState(0);
    EXPECT_TRUE(holds(planes, backgroundUnit));
    EXPECT_EQ(kYuvProgram, backgroundPass->getFragmentProgramName());
    EXPECT_EQ(0, viewport->setBackgroundTexture(colours));
    EXPECT_FALSE(holds(planes, backgroundUnit));
    EXPECT_TRUE(holds(colours, backgroundUnit));
    EXPECT_FALSE(backgroundPass->hasFragmentProgram());
    EXPECT_EQ(0, viewport->setBackgroundTexture(plain));
    EXPECT_FALSE(holds(colours, backgroundUnit));
    // A video texture that goes while it is the background leaves nothing behind.
    EXPECT_EQ(0, viewport->setBackgroundTexture(planes));
    scene->deleteObject(planes, true);
    EXPECT_EQ(nullptr, viewport->getBackgroundTexture());
    world->renderOneFrame();
}

}  // namespace
}  // namespace MOX
