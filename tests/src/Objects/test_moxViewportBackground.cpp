// A viewport's background picture: a texture shown behind the scene in the
// background rectangle, read back from the window; its life with the texture
// and material objects; the refusal of a texture that was never loaded; and
// the dedistortion grid of a camera model, against cv2.undistort
// (tests/tools/background_undistortion.py).

#include <gtest/gtest.h>
#include "support/zeTestPaths.h"

#include <OgreManualObject.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Coeur/Base/zeString.h"
#include "Coeur/Config/zeCameraBaseConfig.h"
#include "Coeur/Log/zeStringPool.h"
#include "src/Objects/moxMaterial.h"
#include "src/Objects/moxObject3D.h"
#include "src/Objects/moxTexture.h"
#include "src/moxContext.h"
#include "support/zeLogCapture.h"
#include "tests/src/Objects/moxTestCameraInWindow.h"

namespace MOX {
namespace {

using test::createIn;

const std::uint32_t kRed = 0xFF0000u;
const std::uint32_t kBlue = 0x0000FFu;
const std::uint32_t kGreen = 0x00FF00u;  // the viewport's colour
const std::uint32_t kWhite = 0xFFFFFFu;  // the scene object

struct Sample {
    int x, y;
    std::uint32_t colour;
};

class ViewportBackground : public test::CameraInWindowTest {
protected:
    void SetUp() override {
        test::CameraInWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The listener that runs the viewports' work around their updates.
        if (!window->hasListener()) window->installListener();
        // Top-left quadrant red, the rest blue.
        const std::string file = folder.file("quadrant.png");
        const ZE::test::CommandResult made = ZE::test::runCommand(
            "convert -size 64x64 xc:blue -fill red -draw 'rectangle 0,0 31,31' PNG24:" +
            ZE::test::shellQuote(file) + " 2>&1");
        ASSERT_EQ(0, made.exitCode) << made.output;
        texture = createIn<moxcTexture>(scene, MOX_CLASS_TEXTURE);
        ASSERT_EQ(0, texture->setResource(folder.wfile("quadrant.png")));
    }
    moxcViewport* greenViewport(double left, double top, double width, double height, int zOrder) {
        moxcViewport* viewport = makeViewport(left, top, width, height, zOrder);
        viewport->setBackgroundColour(0.0f, 1.0f, 0.0f, 1.0f);
        return viewport;
    }
    // A white square of side 2 x half facing the camera, its centre at (x, y, z).
    moxcObject3D* addWhiteSquare(double x, double y, double z, float half) {
        auto* holder = createIn<moxcObject3D>(scene, MOX_CLASS_OBJECT3D);
        holder->setPosition(nullptr, x, y, z);
        Ogre::ManualObject* square = scene->getSceneManager()->createManualObject();
        square->begin("BaseWhiteNoLighting", Ogre::RenderOperation::OT_TRIANGLE_LIST);
        square->position(-half, -half, 0);
        square->position(half, -half, 0);
        square->position(half, half, 0);
        square->position(-half, half, 0);
        square->quad(0, 1, 2, 3);
        square->end();
        holder->getNode()->attachObject(square);
        return holder;
    }
    void expectSamples(const std::vector<Sample>& samples) {
        world->renderOneFrame();
        for (const Sample& s : samples) {
            EXPECT_EQ(s.colour, world->readPixel(s.x, s.y)) << "at " << s.x << ", " << s.y;
        }
    }

    ZE::test::ScopedTempDir folder;
    moxcTexture* texture = nullptr;
};

const int W = test::WindowWorld::kWidth;   // 800
const int H = test::WindowWorld::kHeight;  // 600

TEST_F(ViewportBackground, TextureFillsTheBackgroundRectangleOfTheViewport) {
    const struct Case {
        const char* name;
        double dimensions[4];  // of the viewport, fractions of the window
        float rect[4];         // the background rectangle, fractions of the viewport
        std::vector<Sample> samples;
    } cases[] = {
        {"whole viewport",
         {0, 0, 1, 1},
         {0, 0, 1, 1},
         {{10, 10, kRed}, {390, 290, kRed}, {410, 10, kBlue}, {10, 310, kBlue}, {W - 10, H - 10, kBlue}}},
        {"right half",
         {0, 0, 1, 1},
         {0.5f, 0, 0.5f, 1},
         {{10, 10, kGreen}, {390, 590, kGreen}, {410, 10, kRed}, {590, 290, kRed}, {610, 10, kBlue},
          {410, 310, kBlue}}},
        {"middle quarter",
         {0, 0, 1, 1},
         {0.25f, 0.25f, 0.5f, 0.5f},
         {{190, 140, kGreen}, {210, 160, kRed}, {390, 290, kRed}, {410, 160, kBlue}, {210, 310, kBlue},
          {610, 460, kGreen}}},
        {"viewport on the right half of the window",
         {0.5, 0, 0.5, 1},
         {0, 0, 1, 1},
         {{410, 10, kRed}, {590, 290, kRed}, {610, 10, kBlue}, {410, 310, kBlue}}},
    };
    moxcViewport* viewport = greenViewport(0, 0, 1, 1, 0);
    ASSERT_EQ(0, viewport->setBackgroundTexture(texture));
    EXPECT_EQ(texture, viewport->getBackgroundTexture());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        viewport->setDimensions(c.dimensions[0], c.dimensions[1], c.dimensions[2], c.dimensions[3]);
        viewport->setBackgroundVideoRect(c.rect[0], c.rect[1], c.rect[2], c.rect[3]);
        expectSamples(c.samples);
    }
}

TEST_F(ViewportBackground, SceneObjectIsDrawnInFrontOfTheBackground) {
    moxcViewport* viewport = greenViewport(0, 0, 1, 1, 0);
    ASSERT_EQ(0, viewport->setBackgroundTexture(texture));
    addWhiteSquare(0, 0, -5, 1);  // 5 units in front of the camera
    expectSamples({{W / 2, H / 2, kWhite}, {W / 2 - 20, H / 2 - 20, kWhite}, {10, 10, kRed}, {W - 10, H - 10, kBlue}});

    // Hidden: the viewport's colour is back, the object stays.
    ASSERT_EQ(0, viewport->setBackgroundTexture(nullptr));
    expectSamples({{W / 2, H / 2, kWhite}, {10, 10, kGreen}, {W - 10, H - 10, kGreen}});
    ASSERT_EQ(0, viewport->setBackgroundTexture(texture));
    expectSamples({{10, 10, kRed}});
}

TEST_F(ViewportBackground, OtherViewportsOfTheSameSceneDoNotShowIt) {
    moxcViewport* withBackground = greenViewport(0, 0, 1, 1, 0);
    ASSERT_EQ(0, withBackground->setBackgroundTexture(texture));
    moxcViewport* corner = makeViewport(0.5, 0.5, 0.5, 0.5, 5);
    corner->setBackgroundColour(1.0f, 1.0f, 0.0f, 1.0f);
    expectSamples({{10, 10, kRed}, {W / 2 - 10, H - 10, kBlue}, {W / 2 + 10, H / 2 + 10, 0xFFFF00u},
                   {W - 10, H - 10, 0xFFFF00u}});
}

TEST_F(ViewportBackground, DeletedTextureTakesTheBackgroundAlong) {
    moxcViewport* viewport = greenViewport(0, 0, 1, 1, 0);
    ASSERT_EQ(0, viewport->setBackgroundTexture(texture));
    moxcMaterial* material = viewport->getBackgroundMaterial();
    ASSERT_NE(nullptr, material);
    EXPECT_TRUE(material->hasFlags(MOX_OBJECT_SYSTEM));
    EXPECT_TRUE(material->hasFlags(MOX_OBJECT_TRANSIENT));
    EXPECT_EQ(scene, material->getOwner());
    const std::size_t nodes = scene->getSceneManager()->getRootSceneNode()->numChildren();
    expectSamples({{10, 10, kRed}});

    scene->deleteObject(texture, true);
    EXPECT_EQ(nullptr, viewport->getBackgroundTexture());
    EXPECT_EQ(nullptr, viewport->getBackgroundMaterial());
    EXPECT_EQ(nodes - 1, scene->getSceneManager()->getRootSceneNode()->numChildren());
    expectSamples({{10, 10, kGreen}, {W - 10, H - 10, kGreen}});
    // The material object stays in the scene, without anyone watching it.
    EXPECT_EQ(0u, test::ListenerProbe::count(*material));
    scene->deleteObject(material, true);
}

TEST_F(ViewportBackground, DeletedMaterialObjectLeavesTheBackgroundDrawing) {
    moxcViewport* viewport = greenViewport(0, 0, 1, 1, 0);
    ASSERT_EQ(0, viewport->setBackgroundTexture(texture));
    scene->deleteObject(viewport->getBackgroundMaterial(), true);
    EXPECT_EQ(nullptr, viewport->getBackgroundMaterial());
    EXPECT_EQ(texture, viewport->getBackgroundTexture());
    expectSamples({{10, 10, kRed}});
    viewport->setBackgroundVideoRect(0.5f, 0.0f, 0.5f, 1.0f);
    expectSamples({{10, 10, kGreen}, {410, 10, kRed}});

    scene->deleteObject(texture, true);
    expectSamples({{410, 10, kGreen}});
}

TEST_F(ViewportBackground, ClearedBackgroundIsMadeAgainByTheNextTexture) {
    moxcViewport* viewport = greenViewport(0, 0, 1, 1, 0);
    ASSERT_EQ(0, viewport->setBackgroundTexture(texture));
    moxcMaterial* first = viewport->getBackgroundMaterial();
    viewport->clearBackground();
    EXPECT_EQ(nullptr, viewport->getBackgroundMaterial());
    EXPECT_EQ(nullptr, viewport->getBackgroundTexture());
    // The material left in the scene holds the texture no more.
    EXPECT_EQ(0u, first->getOgreMaterial()->getTechnique(0)->getPass(0)->getTextureUnitState(0)->getNumFrames());
    expectSamples({{10, 10, kGreen}});

    ASSERT_EQ(0, viewport->setBackgroundTexture(texture));
    ASSERT_NE(nullptr, viewport->getBackgroundMaterial());
    EXPECT_NE(first, viewport->getBackgroundMaterial());
    expectSamples({{10, 10, kRed}});
    // The viewport goes before the texture and the material.
    scene->deleteObject(viewport, true);
    scene->deleteObject(texture, true);
    world->renderOneFrame();
}

TEST_F(ViewportBackground, TextureNeverLoadedIsRefused) {
    moxcViewport* viewport = greenViewport(0, 0, 1, 1, 0);
    ASSERT_EQ(0, viewport->setBackgroundTexture(texture));
    auto* empty = createIn<moxcTexture>(scene, MOX_CLASS_TEXTURE);
    empty->setName("never_loaded");

    // The player's message texts as they ship.
    const std::filesystem::path messages = std::filesystem::path(::ZE::test::sourceDir()) / "resources" / "msgPoolORV.xml";
    ASSERT_EQ(0, world->context()->getMessagePool()->load(messages.wstring(), true));
    std::string expected;
    ZE::formatString(expected, moxPoolText("ERR_VIEWPORTSETBGTEXTINVALID"), "never_loaded");
    ASSERT_NE(std::string::npos, expected.find("engine texture"));

    ZE::test::LogCapture log;
    EXPECT_EQ(-8, viewport->setBackgroundTexture(empty));
    EXPECT_EQ(1u, log.listener.containing(ZE::ZE_LOG_ERROR, expected).size());
    // The background is what it was.
    EXPECT_EQ(texture, viewport->getBackgroundTexture());
    expectSamples({{10, 10, kRed}});
    scene->deleteObject(empty, true);
    expectSamples({{10, 10, kRed}});
}

TEST_F(ViewportBackground, PlainTextureRunsNoProgram) {
    moxcViewport* viewport = greenViewport(0, 0, 1, 1, 0);
    ASSERT_EQ(0, viewport->setBackgroundTexture(texture));
    Ogre::Pass* pass = viewport->getBackgroundMaterial()->getOgreMaterial()->getTechnique(0)->getPass(0);
    EXPECT_FALSE(pass->hasFragmentProgram());
    EXPECT_FALSE(pass->hasVertexProgram());
    EXPECT_FALSE(pass->getDepthCheckEnabled());
    EXPECT_FALSE(pass->getDepthWriteEnabled());
    ASSERT_EQ(1u, pass->getNumTextureUnitStates());
    EXPECT_EQ(texture->getOgreTexture(), pass->getTextureUnitState(0)->_getTexturePtr());
}

// A 640 x 480 picture of fine colour waves behind a 640 x 480 viewport whose
// camera has an OpenCV camera model of that size with barrel distortion.
class BackgroundDedistortion : public ViewportBackground {
protected:
    void SetUp() override {
        // Made before the folder's first texture: Ogre lists a folder's files when it first reads it.
        const ZE::test::CommandResult made = ZE::test::runCommand(tool + " make " + picture + " 2>&1");
        ASSERT_EQ(0, made.exitCode) << made.output;
        std::ostringstream marker;
        marker << tool << " marker " << ZE::test::shellQuote(folder.file("marker.png")) << " " << kFocal << " "
               << kFocal << " " << kPx << " " << kPy << " " << kA1 << " " << kPointX << " " << kPointY << " 2>&1";
        const ZE::test::CommandResult marked = ZE::test::runCommand(marker.str());
        ASSERT_EQ(0, marked.exitCode) << marked.output;
        ViewportBackground::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        waves = createIn<moxcTexture>(scene, MOX_CLASS_TEXTURE);
        ASSERT_EQ(0, waves->setResource(folder.wfile("waves.png")));
        ZE::zesCameraBaseParameters& model = camera->getCameraModel()->parameters();
        model.model = 8;  // OPENCV_0
        model.width = 640;
        model.height = 480;
        model.px = kPx;
        model.py = kPy;
        model.fx = model.fy = kFocal;
        model.a1 = kA1;
        model.a2 = model.p1 = model.p2 = 0.0;
        model.dedistortion = true;
        viewport = makeViewport(0, 0, 0.8, 0.8, 0);
        ASSERT_EQ(0, viewport->setBackgroundTexture(waves));
    }
    struct Differences {
        double undistortedMean, undistortedP99, plainMean, plainP99;
    };
    // Renders and dumps the window into a new raw file of the folder; its name.
    std::string dumpWindow() {
        world->renderOneFrame();
        const std::string raw = folder.file("window" + std::to_string(dumps++) + ".raw");
        EXPECT_EQ(0, window->dump(ZE::utf8ToWide(raw), false));
        return raw;
    }
    // Each dump against cv2.undistort of the picture and against the picture itself.
    std::vector<Differences> compare(const std::vector<std::string>& raws) {
        std::ostringstream command;
        command << tool << " compare " << picture << " " << kFocal << " " << kFocal << " " << kPx << " " << kPy
                << " " << kA1 << " 24";
        for (const std::string& raw : raws) command << " " << ZE::test::shellQuote(raw);
        const ZE::test::CommandResult compared = ZE::test::runCommand(command.str() + " 2>&1");
        EXPECT_EQ(0, compared.exitCode) << compared.output;
        std::vector<Differences> result(raws.size());
        std::istringstream lines(compared.output);
        for (Differences& d : result) lines >> d.undistortedMean >> d.undistortedP99 >> d.plainMean >> d.plainP99;
        EXPECT_FALSE(lines.fail()) << compared.output;
        return result;
    }
    int dumps = 0;
    static constexpr double kPx = 310.0;
    static constexpr double kPy = 250.0;
    static constexpr double kFocal = 500.0;
    static constexpr double kA1 = -0.2;
    // The point the marker picture shows, in normalised coordinates of the undistorted picture.
    static constexpr double kPointX = 0.4;
    static constexpr double kPointY = -0.3;
    const std::string tool = "/usr/bin/python3 " + ::ZE::test::toolsDir() + "/background_undistortion.py";
    const std::string picture = ZE::test::shellQuote(folder.file("waves.png"));
    moxcTexture* waves = nullptr;
    moxcViewport* viewport = nullptr;
};

TEST_F(BackgroundDedistortion, PictureIsUndistortedOnlyWhenTheModelAsksForIt) {
    const struct Case {
        const char* name;
        bool useModel;
        bool dedistortion;
        bool undistorted;  // the expected picture: cv2.undistort's, else the texture itself
    } cases[] = {
        {"model with dedistortion", true, true, true},
        {"model without dedistortion", true, false, false},
        {"model not in use", false, true, false},
        {"model in use again", true, true, true},
    };
    std::vector<std::string> raws;
    for (const Case& c : cases) {
        camera->getCameraModel()->parameters().dedistortion = c.dedistortion;
        camera->setModelProjection(c.useModel);
        viewport->setCamera(camera);  // the model's flag is read when the viewport binds its camera
        raws.push_back(dumpWindow());
    }
    const std::vector<Differences> differences = compare(raws);
    for (size_t i = 0; i < raws.size(); ++i) {
        const Case& c = cases[i];
        const Differences& d = differences[i];
        SCOPED_TRACE(c.name);
        const double matchMean = c.undistorted ? d.undistortedMean : d.plainMean;
        const double matchP99 = c.undistorted ? d.undistortedP99 : d.plainP99;
        const double otherMean = c.undistorted ? d.plainMean : d.undistortedMean;
        // Half a pixel off (OpenCV's principal point taken as the model's) gives 1.5 and 7.
        EXPECT_LT(matchMean, 1.0);
        EXPECT_LT(matchP99, 4.0);
        EXPECT_GT(otherMean, 40.0) << "the two pictures must be told apart";
    }
}

// The centre of the pixels of the window's 800 x 600 raw dump that match, in
// pixel coordinates (the first pixel's centre at 0); false when none matches.
template <class Match>
bool centreOf(const std::string& raw, Match match, double& x, double& y) {
    double sumX = 0.0, sumY = 0.0, count = 0.0;
    for (int row = 0; row < H; ++row) {
        for (int column = 0; column < W; ++column) {
            const auto* p = reinterpret_cast<const unsigned char*>(&raw[(size_t(row) * W + column) * 3]);
            if (!match(p[0], p[1], p[2])) continue;
            sumX += column;
            sumY += row;
            count += 1.0;
        }
    }
    if (count == 0.0) return false;
    x = sumX / count;
    y = sumY / count;
    return true;
}

// The lens shows a point where its distortion puts it; the undistorted
// background shows it where the model projection draws the same point in 3D.
TEST_F(BackgroundDedistortion, PictureOfAPointLinesUpWithThatPointInTheScene) {
    auto* marker = createIn<moxcTexture>(scene, MOX_CLASS_TEXTURE);
    ASSERT_EQ(0, marker->setResource(folder.wfile("marker.png")));
    ASSERT_EQ(0, viewport->setBackgroundTexture(marker));
    camera->setModelProjection(true);
    // A white square facing the camera, 5 units away on the point's ray (y up in the scene, down in the picture).
    const double depth = 5.0;
    moxcObject3D* holder = addWhiteSquare(kPointX * depth, -kPointY * depth, -depth, 0.05f);

    const auto read = [&] { return ZE::test::readWholeFile(dumpWindow()); };
    const auto red = [](int r, int g, int b) { return r > 128 && g < 128 && b < 128; };
    const auto white = [](int r, int g, int b) { return r > 128 && g > 128 && b > 128; };
    holder->getNode()->setVisible(false);
    double redX = 0, redY = 0, whiteX = 0, whiteY = 0;
    ASSERT_TRUE(centreOf(read(), red, redX, redY));
    holder->getNode()->setVisible(true);
    ASSERT_TRUE(centreOf(read(), white, whiteX, whiteY));

    // The model projection: the picture's edge at 0, so pixel centres lie half a pixel in.
    EXPECT_NEAR(kPx + kFocal * kPointX - 0.5, whiteX, 0.5);
    EXPECT_NEAR(kPy + kFocal * kPointY - 0.5, whiteY, 0.5);
    EXPECT_NEAR(whiteX, redX, 0.5);
    EXPECT_NEAR(whiteY, redY, 0.5);

    // Without dedistortion the marker stays where the lens put it, 10 and 7.5 pixels nearer the centre.
    camera->getCameraModel()->parameters().dedistortion = false;
    viewport->setCamera(camera);
    holder->getNode()->setVisible(false);
    ASSERT_TRUE(centreOf(read(), red, redX, redY));
    EXPECT_NEAR(whiteX - 10.0, redX, 0.5);
    EXPECT_NEAR(whiteY + 7.5, redY, 0.5);
}

}  // namespace
}  // namespace MOX
