// A scenario's "scenette" element in a real window: the scene file it names
// (from a folder and from inside a zip archive) shows its red square where the
// camera projects it, in a screenshot of the window that python reads; the
// element's script reads and plays the file through the class Scenette; the
// serializer writes the element back; picking its entity gives the scenette;
// "scene" files load as scenettes.

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <OgreCamera.h>
#include <OgreRenderWindow.h>

#include <cstdio>
#include <memory>
#include <string>

#include "Coeur/Base/zeString.h"
#include "Scenette/Ogre/zeOgreScenette.h"
#include "src/Loader/moxLoadingContext.h"
#include "src/Loader/moxTestScenarioFiles.h"
#include "src/Lua/moxLuaManager.h"
#include "src/Managers/moxLoaderManager.h"
#include "src/Objects/moxCamera.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxScenette.h"
#include "src/Objects/moxTestSlider.h"
#include "src/Objects/moxViewport.h"
#include "src/Lua/zeLuaTestRun.h"
#include "src/moxContext.h"
#include "support/moxTestWorld.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"

namespace MOX {
namespace test {
namespace {

// The slider's red square (side 2) 5 units ahead of the holder node.
const char kScene[] = R"(<scene version="0.2"><nodes>
    <node name="holder" position="0 0 -5"><objects><entity name="square" mesh="slider.mesh"/></objects></node></nodes>
    <tracks><track name="x"><key time="0" value="0 0 -5"/><key time="4" value="4 0 -5"/></track></tracks>
    <animations><animation name="walk"><bind target="holder" attribute="position" track="x"/></animation></animations>
    </scene>)";

// The element's script: what it reads and does through the class Scenette.
const char kScript[] = R"(local s = Scenette(getCurrentScriptOwner())
local v = Vector3()
s:getNodeDerivedPosition('holder', v)
derived = string.format('%g %g %g', v:get())
animations = s:getAnimationCount()
played = s:playAnimation('walk')
playing = tostring(s:getAnimation('walk'):isPlaying())
coroutine.yield()
stopped = s:stopAnimation('walk')
stillPlaying = tostring(s:getAnimation('walk'):isPlaying())
local ok, message = pcall(function() s:hasNode() end)
misuse = message
)";

const char kScenario[] = R"(<kelvra version="1"><scene name="s">
    <camera name="cam" position="{0, 0, 0}" fovy="0.785398" nearclip="0.1" farclip="100"/>
    <viewport name="view" camera="cam" backgroundcolor="{0, 0, 1, 1}"/>
    <scenette name="sq" file="square.scene" position="{1.5, 0.5, 0}">
        <luascript name="reader" file="reader.lua" trigger="true"/>
    </scenette></scene></kelvra>)";

class ScenetteScenario : public ::testing::Test {
protected:
    void SetUp() override {
        KELVRA_SKIP_WITHOUT_DISPLAY();
        ASSERT_EQ(0, log.result);
        ASSERT_TRUE(mesh.ok());
        world = std::make_unique<WindowWorld>();
        ASSERT_TRUE(world->ok());
        ASSERT_EQ(0, moxcLuaManager::create());
        for (const auto& file : {std::make_pair("square.scene", kScene), std::make_pair("reader.lua", kScript),
                                 std::make_pair("scenario.dpd", kScenario)})
            ZE::test::writeWholeFile(ZE::wideToUtf8(mesh.pathOf(file.first)), file.second);
    }
    void TearDown() override {
        world.reset();
        while (moxcLuaManager::instance() != nullptr) moxcLuaManager::release();
    }

    std::string folder() const { return ZE::wideToUtf8(mesh.pathOf("")); }
    moxcScene* loadAndPlay(const std::string& path) {
        moxcObject* created = nullptr;
        EXPECT_EQ(0, world->context()->getLoaderManager()->loadFile(ZE::utf8ToWide(path), &created, nullptr));
        moxcScene* scene = world->context()->getCurrentScene();
        scene->play();
        return scene;
    }
    std::string global(const char* chunk) { return ZE::test::runChunk(moxcLuaManager::instance()->state(), chunk); }

    // The window's pixel where the camera projects a world point, read by
    // python from a screenshot, and the top-left corner's: "B G R B G R".
    std::string projectedPixels(moxcScene* scene, const Ogre::Vector3& point) {
        auto* camera = dynamic_cast<moxcCamera*>(scene->findObject("cam"));
        EXPECT_NE(nullptr, camera);
        if (camera == nullptr) return std::string();
        Ogre::Camera* ogre = camera->getOgreCamera();
        const Ogre::Vector3 ndc = ogre->getProjectionMatrix() * (ogre->getViewMatrix() * point);
        const int x = static_cast<int>((ndc.x + 1) / 2 * WindowWorld::kWidth);
        const int y = static_cast<int>((1 - ndc.y) / 2 * WindowWorld::kHeight);
        const std::string png = screenshots.file("window.png");
        world->context()->getMainOgreWindow()->writeContentsToFile(png);
        const ZE::test::CommandResult read = ZE::test::runCommand(
            "/usr/bin/python3 -c \"import cv2,sys; i=cv2.imread(sys.argv[1]); x,y=int(sys.argv[2]),int(sys.argv[3]); "
            "print(*i[y,x], *i[5,5])\" " +
            ZE::test::shellQuote(png) + " " + std::to_string(x) + " " + std::to_string(y) + " 2>&1");
        EXPECT_EQ(0, read.exitCode) << read.output;
        return read.output.substr(0, read.output.find('\n'));
    }

    ZE::test::LogCapture log;
    SliderMesh mesh;
    ZE::test::ScopedTempDir screenshots;
    std::unique_ptr<WindowWorld> world;
};

TEST_F(ScenetteScenario, ElementShowsItsFileWhereTheCameraSeesItAndItsScriptDrivesIt) {
    moxcScene* scene = loadAndPlay(folder() + "scenario.dpd");
    auto* scenette = dynamic_cast<moxcScenette*>(scene->findObject("sq"));
    ASSERT_NE(nullptr, scenette);
    EXPECT_EQ(1, scenette->getAnimationCount());
    world->renderOneFrame();
    EXPECT_EQ("1.5 0.5 -5", global("return derived"));
    EXPECT_EQ("1", global("return animations"));
    EXPECT_EQ("0 true", global("return played .. ' ' .. playing"));
    world->renderOneFrame();
    EXPECT_EQ("0 false", global("return stopped .. ' ' .. stillPlaying"));
    EXPECT_EQ("true", global("return tostring(misuse:find('Invalid parameter number in Scenette:hasNode') ~= nil)"));
    world->renderOneFrame();
    // Red square on the blue background, at the projection of its centre.
    EXPECT_EQ("0 0 255 255 0 0", projectedPixels(scene, Ogre::Vector3(1.5f, 0.5f, -5)));
    // Moved with its object, it shows at the new place.
    scenette->setPosition(nullptr, -1.5, -0.5, 0);
    world->renderOneFrame();
    EXPECT_EQ("0 0 255 255 0 0", projectedPixels(scene, Ogre::Vector3(-1.5f, -0.5f, -5)));
    EXPECT_EQ("255 0 0 255 0 0", projectedPixels(scene, Ogre::Vector3(1.5f, 0.5f, -5))) << "gone from the old place";

    // Picking the square gives the scenette, by box and by triangle; beside it, nothing.
    auto* view = dynamic_cast<moxcViewport*>(scene->findObject("view"));
    ASSERT_NE(nullptr, view);
    float x = 0, y = 0;
    view->getScreenPosition(Ogre::Vector3(-1.5f, -0.5f, -5), x, y);
    const int px = static_cast<int>((x + 1) / 2 * WindowWorld::kWidth), py = static_cast<int>((1 - y) / 2 * WindowWorld::kHeight);
    EXPECT_EQ(scenette, view->pick(px, py, true));
    EXPECT_EQ(scenette, view->pick(px, py, false));
    EXPECT_EQ(nullptr, view->pick(790, 10, true));
    scenette->setVisible(false);
    EXPECT_EQ(nullptr, view->pick(px, py, true)) << "hidden";
    scenette->setVisible(true);

    // The element written back: the 3D attributes and its file.
    moxcLoadingContext context(world->context()->getLoaderManager());
    TiXmlDocument document;
    context.saveObject(&document, scenette);
    ASSERT_NE(nullptr, document.RootElement());
    EXPECT_STREQ("scenette", document.RootElement()->Value());
    EXPECT_NE(nullptr, document.RootElement()->Attribute("file"));
}

TEST_F(ScenetteScenario, ScenarioInsideAZipShowsItsScenette) {
    const std::string zip = screenshots.file("pack.zip");
    const ZE::test::CommandResult zipped =
        ZE::test::runCommand("cd " + ZE::test::shellQuote(folder()) + " && zip -q " + ZE::test::shellQuote(zip) +
                             " scenario.dpd square.scene reader.lua slider.mesh slider.skeleton slider.material 2>&1");
    ASSERT_EQ(0, zipped.exitCode) << zipped.output;
    moxcScene* scene = loadAndPlay(zip + "/scenario.dpd");
    ASSERT_NE(nullptr, dynamic_cast<moxcScenette*>(scene->findObject("sq")));
    world->renderOneFrame();
    world->renderOneFrame();
    EXPECT_EQ("0 0 255 255 0 0", projectedPixels(scene, Ogre::Vector3(1.5f, 0.5f, -5)));
}

TEST_F(ScenetteScenario, SceneFilesLoadAsScenettesNamedAfterTheFile) {
    moxcObject* created = nullptr;
    ASSERT_EQ(0, world->context()->getLoaderManager()->loadFile(mesh.pathOf("square.scene"), &created, nullptr));
    ASSERT_NE(nullptr, created);
    EXPECT_EQ("scenette", created->getClassName());
    EXPECT_EQ("square", created->getName());
    // A file that cannot be instanced leaves nothing.
    ZE::test::writeWholeFile(ZE::wideToUtf8(mesh.pathOf("broken.scene")), "<scene version=\"7\"/>");
    EXPECT_EQ(-1, world->context()->getLoaderManager()->loadFile(mesh.pathOf("broken.scene"), &created, nullptr));
    EXPECT_EQ(nullptr, created);
    EXPECT_EQ(nullptr, world->context()->getCurrentScene()->findObject("broken"));
}

}  // namespace
}  // namespace test
}  // namespace MOX
