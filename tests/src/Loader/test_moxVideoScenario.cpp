// Video in a whole scenario, loaded through the loader manager into a real
// window: a video capture on a file made by ffmpeg, a video texture bound to it
// and a viewport whose background is that texture, behind a box. The window
// shows the decoded frame as ffmpeg itself decodes it; a file that cannot be
// opened, or that breaks while it plays, is logged, the frames go on and the
// background shows the built-in picture.

#include <gtest/gtest.h>
#include "support/zeTestPaths.h"

#include <OgreRenderWindow.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Coeur/Base/zeString.h"
#include "Coeur/Image/zeImage.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/System/zeFile.h"
#include "Coeur/Video/zeDefaultVideoPicture.h"
#include "src/Managers/moxLoaderManager.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxVideoCapture.h"
#include "src/Objects/moxVideoTexture.h"
#include "src/moxContext.h"
#include "support/moxTestWorld.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"
#include "support/zeVideoFixtures.h"
#include "tests/src/Objects/moxTestVideo.h"

namespace MOX {
namespace test {
namespace {

using ZE::test::runCommand;
using ZE::test::shellQuote;

const std::string kFixture = ::ZE::test::fixturesDir() + "/scenarios/lit";
constexpr int kVideoWidth = 320;
constexpr int kVideoHeight = 240;
constexpr int kWidth = WindowWorld::kWidth;
constexpr int kHeight = WindowWorld::kHeight;
// The box covers the middle of the window; the background is compared around it.
constexpr int kBoxHalfSize = 200;

bool outsideTheBox(int x, int y) {
    return std::abs(x - kWidth / 2) > kBoxHalfSize || std::abs(y - kHeight / 2) > kBoxHalfSize;
}

// The window's pixels, rows top first, bytes blue, green, red.
std::vector<uint8_t> windowPixels(WindowWorld& world) {
    std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
    Ogre::RenderWindow* window = world.context()->getMainOgreWindow();
    const Ogre::PixelBox box(kWidth, kHeight, 1, Ogre::PF_A8R8G8B8, pixels.data());
    window->copyContentsToMemory(Ogre::Box(0, 0, kWidth, kHeight), box);
    std::vector<uint8_t> bgr;
    bgr.reserve(pixels.size() * 3);
    for (uint32_t pixel : pixels)
        for (int shift : {0, 8, 16}) bgr.push_back(static_cast<uint8_t>(pixel >> shift));
    return bgr;
}

// A picture (rows top first, `channels` bytes per pixel, blue first) stretched
// over the window by bilinear filtering, as the background's sampler does.
std::vector<uint8_t> stretched(const uint8_t* picture, int width, int height, int channels) {
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(kWidth) * kHeight * 3);
    auto at = [&](int x, int y, int c) {
        x = std::min(std::max(x, 0), width - 1);
        y = std::min(std::max(y, 0), height - 1);
        return static_cast<double>(picture[(static_cast<size_t>(y) * width + x) * channels + c]);
    };
    for (int y = 0; y < kHeight; ++y) {
        const double v = (y + 0.5) * height / kHeight - 0.5;
        const int y0 = static_cast<int>(std::floor(v));
        const double fy = v - y0;
        for (int x = 0; x < kWidth; ++x) {
            const double u = (x + 0.5) * width / kWidth - 0.5;
            const int x0 = static_cast<int>(std::floor(u));
            const double fx = u - x0;
            for (int c = 0; c < 3; ++c) {
                const double top = at(x0, y0, c) * (1 - fx) + at(x0 + 1, y0, c) * fx;
                const double bottom = at(x0, y0 + 1, c) * (1 - fx) + at(x0 + 1, y0 + 1, c) * fx;
                out.push_back(static_cast<uint8_t>(std::lround(top * (1 - fy) + bottom * fy)));
            }
        }
    }
    return out;
}

// The pixels of the window around the box, from both pictures.
double backgroundPsnr(const std::vector<uint8_t>& shown, const std::vector<uint8_t>& expected) {
    std::vector<uint8_t> a, b;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (!outsideTheBox(x, y)) continue;
            const size_t at = (static_cast<size_t>(y) * kWidth + x) * 3;
            a.insert(a.end(), shown.begin() + at, shown.begin() + at + 3);
            b.insert(b.end(), expected.begin() + at, expected.begin() + at + 3);
        }
    }
    return ZE::test::psnr(a, b);
}

class VideoScenario : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new ZE::test::ScopedTempDir;
        s_ready = prepare();
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    static bool run(const std::string& command) {
        const ZE::test::CommandResult result = runCommand(command + " 2>&1");
        if (result.exitCode != 0) ADD_FAILURE() << command << "\n" << result.output;
        return result.exitCode == 0;
    }
    static std::string file(const std::string& name) { return s_dir->file(name); }

    // The clip, a copy that breaks a third of the way in (its index first, so
    // that it opens), the start of the clip alone (no index: it cannot be
    // opened), the box and its material.
    static bool prepare() {
        const std::string clip = file("clip.mp4");
        if (!ZE::test::makeTestVideo(clip, 60)) return false;
        const std::string indexedFirst = file("indexed.mp4");
        uint64_t size = 0;
        return run("ffmpeg -nostdin -v error -y -i " + shellQuote(clip) + " -c copy -movflags +faststart " +
                   shellQuote(indexedFirst)) &&
               ZE::getFileSize(ZE::utf8ToWide(indexedFirst), &size) == 0 &&
               run("head -c " + std::to_string(size / 3) + " " + shellQuote(indexedFirst) + " > " +
                   shellQuote(file("broken.mp4"))) &&
               run("head -c 4000 " + shellQuote(clip) + " > " + shellQuote(file("cut.mp4"))) &&
               run("mkdir -p " + shellQuote(file("meshes")) + " && cp " + shellQuote(kFixture + "/lit.material") + " " +
                   shellQuote(s_dir->path())) &&
               run("OgreXMLConverter -q -log " + shellQuote(file("converter.log")) + " " +
                   shellQuote(kFixture + "/meshes/box.mesh.xml") + " " + shellQuote(file("meshes/box.mesh"))) &&
               run("/usr/bin/convert -size 32x32 'xc:rgb(250,100,50)' 'xc:rgb(50,150,250)' +append " +
                   shellQuote("PNG24:" + file("halves.png")));
    }

    void SetUp() override {
        KELVRA_SKIP_WITHOUT_DISPLAY();
        ASSERT_EQ(0, log.result);
        ASSERT_TRUE(s_ready);
        ZE::g_logManager->addListener(&loading, ZE::g_logManager->addModuleName("LOADING_INFO"));
        world = std::make_unique<WindowWorld>();
        ASSERT_TRUE(world->ok());
    }
    void TearDown() override {
        world.reset();
        if (ZE::g_logManager != nullptr) ZE::g_logManager->removeListener(&loading);
    }

    // A scenario of the clip (through its configuration) behind the box, loaded and playing.
    moxcScene* loadVideoScenario(const std::string& clipName, bool loop = false) {
        writeCaptureConfig(file(clipName + ".xml"), {{"FILE", clipName}, {"PIXEL_FORMAT", "RGB24"}, {"DELAY", "0"}});
        const std::string scenario = file(clipName + ".dpd");
        ZE::test::writeWholeFile(
            scenario,
            "<kelvra version=\"1\"><scene name=\"video\" ambient=\"{0.2, 0.2, 0.2}\">"
            "<videocapture name=\"camera\" file=\"" +
                clipName + ".xml\" loop=\"" + (loop ? "true" : "false") +
                "\"/>"
                "<videotexture name=\"picture\" videocapture=\"camera\"/>"
                "<viewport name=\"view\" camera=\"eye\" background=\"picture\"/>"
                "<camera name=\"eye\" position=\"{0, 0, 0}\" fovy=\"0.785398\" nearclip=\"0.1\" farclip=\"100\"/>"
                "<light name=\"sun\" type=\"directional\" diffuse=\"{0.6, 0.6, 0.6}\" specular=\"{0, 0, 0}\"/>"
                "<entity name=\"box\" file=\"meshes/box.mesh\" position=\"{0, 0, -5}\"/>"
                "</scene></kelvra>");
        EXPECT_EQ(0, world->context()->getLoaderManager()->loadFile(ZE::utf8ToWide(scenario), nullptr, nullptr));
        moxcScene* scene = world->context()->getCurrentScene();
        if (scene != nullptr) scene->play();
        return scene;
    }
    moxcVideoCapture* capture(moxcScene* scene) const {
        return scene != nullptr ? dynamic_cast<moxcVideoCapture*>(scene->findObject("camera")) : nullptr;
    }
    // The built-in picture stretched over the window.
    static std::vector<uint8_t> builtInPicture() {
        const ZE::zesImage* picture = ZE::defaultVideoFrame();
        return stretched(picture->pixels(), picture->width(), picture->height(),
                         static_cast<int>(picture->image.elemSize()));
    }
    void expectTheBoxInFront() {
        // The box's lit left half (see lit.material): never the video.
        const std::vector<uint8_t> shown = windowPixels(*world);
        const size_t centre = (static_cast<size_t>(kHeight / 2) * kWidth + kWidth / 2 - 60) * 3;
        const int lit[3] = {40, 80, 200};  // blue, green, red of (250, 100, 50) x 0.8
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(lit[c], shown[centre + c], 3) << "channel " << c;
    }

    static ZE::test::ScopedTempDir* s_dir;
    static bool s_ready;
    ZE::test::LogCapture log;
    ZE::test::RecordingListener loading;
    std::unique_ptr<WindowWorld> world;
};

ZE::test::ScopedTempDir* VideoScenario::s_dir = nullptr;
bool VideoScenario::s_ready = false;

TEST_F(VideoScenario, TheBackgroundShowsTheDecodedFrameBehindTheBox) {
    moxcScene* scene = loadVideoScenario("clip.mp4", true);
    moxcVideoCapture* camera = capture(scene);
    ASSERT_NE(nullptr, camera);
    ASSERT_NE(-1, camera->getCaptureId());
    auto* picture = dynamic_cast<moxcVideoTexture*>(scene->findObject("picture"));
    ASSERT_NE(nullptr, picture);
    EXPECT_EQ(static_cast<unsigned>(kVideoWidth), picture->getWidth());
    EXPECT_EQ(static_cast<unsigned>(kVideoHeight), picture->getHeight());
    // The first capture of the scene is its clock.
    EXPECT_TRUE(camera->isMaster());

    // Two frames apart in time (the clip loops), each compared with ffmpeg's own decode of the
    // frame the capture took for it (upright: the clip's top row at the top).
    std::vector<int64_t> compared;
    // (Each round decodes two frames with ffmpeg: a loaded machine needs the time.)
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (compared.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        world->renderOneFrame();
        const int64_t index = camera->getFrameIndex();
        if (index < 0 || (!compared.empty() && std::abs(index - compared.back()) < 5)) continue;
        const std::vector<uint8_t> shown = windowPixels(*world);
        const std::vector<uint8_t> decoded = ZE::test::ffmpegFrame(file("clip.mp4"), static_cast<int>(index), "bgr24");
        ASSERT_EQ(static_cast<size_t>(kVideoWidth) * kVideoHeight * 3, decoded.size());
        const double psnr = backgroundPsnr(shown, stretched(decoded.data(), kVideoWidth, kVideoHeight, 3));
        EXPECT_GT(psnr, 30.0) << "frame " << index;
        // Not just any picture of the clip: another frame compares worse.
        const std::vector<uint8_t> other =
            ZE::test::ffmpegFrame(file("clip.mp4"), static_cast<int>((index + 30) % 60), "bgr24");
        EXPECT_LT(backgroundPsnr(shown, stretched(other.data(), kVideoWidth, kVideoHeight, 3)), psnr - 3.0);
        compared.push_back(index);
    }
    EXPECT_EQ(2u, compared.size()) << "the clip did not move on";
    expectTheBoxInFront();
}

TEST_F(VideoScenario, AFileThatCannotBeOpenedIsLoggedAndShowsTheBuiltInPicture) {
    moxcScene* scene = loadVideoScenario("cut.mp4");
    moxcVideoCapture* camera = capture(scene);
    ASSERT_NE(nullptr, camera);
    EXPECT_EQ(-1, camera->getCaptureId());
    EXPECT_EQ(1u, loading
                      .containing(ZE::ZE_LOG_ERROR,
                                  std::string(moxPoolText("ERR_VIDCAPLOADFAILED")) + " " + file("cut.mp4.xml"))
                      .size());
    EXPECT_EQ(1u,
              loading.containing(ZE::ZE_LOG_WARNING, "unable to open  Video capture from VideoCapture  camera").size());
    // The frames go on, with the scene's own clock.
    const double start = scene->getTime();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (scene->getTime() <= start + 0.1 && std::chrono::steady_clock::now() < deadline) world->renderOneFrame();
    EXPECT_GT(scene->getTime(), start + 0.1);
    EXPECT_GT(backgroundPsnr(windowPixels(*world), builtInPicture()), 30.0);
    expectTheBoxInFront();
}

TEST_F(VideoScenario, AFileThatBreaksWhilePlayingIsLoggedAndShowsTheBuiltInPicture) {
    moxcScene* scene = loadVideoScenario("broken.mp4");
    moxcVideoCapture* camera = capture(scene);
    ASSERT_NE(nullptr, camera);
    ASSERT_NE(-1, camera->getCaptureId()) << "the index comes first: the file opens";
    // Frames of the clip first (a frame that cannot be decoded shows the
    // built-in picture in its place), then only the built-in picture once the
    // rest of the file cannot be read.
    int64_t lastFrame = -1;
    int builtInInARow = 0;
    // (Each round decodes two frames with ffmpeg: a loaded machine needs the time.)
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (builtInInARow < 10 && std::chrono::steady_clock::now() < deadline) {
        world->renderOneFrame();
        if (camera->getCurrentFrame() == ZE::defaultVideoFrame()) {
            ++builtInInARow;
        } else {
            builtInInARow = 0;
            lastFrame = std::max(lastFrame, camera->getFrameIndex());
        }
    }
    ASSERT_EQ(10, builtInInARow);
    EXPECT_GE(lastFrame, 0);
    EXPECT_LT(lastFrame, 59);
    EXPECT_FALSE(camera->hasEnded());
    // Logged once, not at every frame.
    EXPECT_EQ(1u, log.listener
                      .containing(ZE::ZE_LOG_ERROR,
                                  std::string(moxPoolText("ERR_VIDCAPNOFRAME")) + " " + file("broken.mp4.xml"))
                      .size());
    EXPECT_GT(backgroundPsnr(windowPixels(*world), builtInPicture()), 30.0);
    expectTheBoxInFront();
}

}  // namespace
}  // namespace test
}  // namespace MOX
