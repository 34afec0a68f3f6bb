// A whole scenario through the loader manager into a real window: a lit,
// textured box made by OgreXMLConverter, its material script and an image made
// by ImageMagick, a viewport defined before its camera, nested objects and
// platform blocks. The same files zipped with zip and packed one by one into the
// grip envelope load to the same object tree and the same picture; damaged
// scenarios log their errors and the context renders on.

#include <gtest/gtest.h>
#include "support/zeTestPaths.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Coeur/Base/zeString.h"
#include "Coeur/Log/zeLogManager.h"
#include "src/Managers/moxLoaderManager.h"
#include "src/Objects/moxModule.h"
#include "src/Objects/moxObject3D.h"
#include "src/Objects/moxScene.h"
#include "src/moxContext.h"
#include "support/moxTestWorld.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"

namespace MOX {
namespace test {
namespace {

using ZE::test::CommandResult;
using ZE::test::readWholeFile;
using ZE::test::runCommand;
using ZE::test::shellQuote;
using ZE::test::writeWholeFile;

const std::string kFixture = ::ZE::test::fixturesDir() + "/scenarios/lit";
const std::string kGripTool = ::ZE::test::toolsDir() + "/lzma_grip.py";
const std::string kGripMarker = "894b7647720d0a1a";

// The two halves of the box's texture, and what the scenario's light makes of
// them on the face that looks at the camera: ambient 0.2 plus the directional
// light's diffuse 0.6 at normal incidence.
const std::uint32_t kLeftTexel = 0xFA6432;   // (250, 100, 50)
const std::uint32_t kRightTexel = 0x3296FA;  // (50, 150, 250)
const double kLighting = 0.2 + 0.6;
const std::uint32_t kBackground = 0x336699;  // (0.2, 0.4, 0.6)

std::uint32_t scaled(std::uint32_t rgb, double factor) {
    std::uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        const double channel = static_cast<double>((rgb >> shift) & 0xFFu) * factor;
        out |= static_cast<std::uint32_t>(channel + 0.5) << shift;
    }
    return out;
}

::testing::AssertionResult closeColour(std::uint32_t expected, std::uint32_t actual, int tolerance = 3) {
    for (int shift : {16, 8, 0}) {
        const int difference =
            static_cast<int>((expected >> shift) & 0xFFu) - static_cast<int>((actual >> shift) & 0xFFu);
        if (difference > tolerance || difference < -tolerance) {
            char text[64];
            std::snprintf(text, sizeof text, "expected %06X but got %06X", expected, actual);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

// What a loaded scenario shows: its object tree as text and six pixels.
struct Look {
    int result = -1;
    std::string tree;
    std::uint32_t left = 0, right = 0;  // on the box, each side of the centre
    std::vector<std::uint32_t> corners;
};

// One line per object of the scene, in the scene's order: class, path name and,
// for 3D objects, the world position.
std::string dumpTree(const moxcScene* scene) {
    if (scene == nullptr) return "no scene\n";
    std::string out;
    for (const moxcObject* object : scene->getObjects()) {
        std::string path;
        if (object->getPathName(path, scene) != 0) path = "?" + object->getName();
        out += object->getClassName() + " " + path;
        if (const auto* node = dynamic_cast<const moxcObject3D*>(object)) {
            const Ogre::Vector3 at = node->getPosition(nullptr);
            char text[96];
            std::snprintf(text, sizeof text, " {%.3f, %.3f, %.3f}", at.x, at.y, at.z);
            out += text;
        }
        out += "\n";
    }
    return out;
}

std::string unknownElement(const char* tag) {
    std::string text;
    ZE::formatString(text, moxPoolFormat("ERR_LOADUNKNOWNODE", "Unknown element: %s"), tag);
    return text;
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

void renderFrames(WindowWorld& world) {
    for (int frame = 0; frame < 2; ++frame) world.renderOneFrame();
}

Look lookAt(WindowWorld& world) {
    Look look;
    renderFrames(world);
    const int x = WindowWorld::kWidth / 2, y = WindowWorld::kHeight / 2;
    look.left = world.readPixel(x - 60, y);
    look.right = world.readPixel(x + 60, y);
    for (const auto& corner : {std::make_pair(0, 0), std::make_pair(WindowWorld::kWidth - 1, 0),
                               std::make_pair(0, WindowWorld::kHeight - 1),
                               std::make_pair(WindowWorld::kWidth - 1, WindowWorld::kHeight - 1)}) {
        look.corners.push_back(world.readPixel(corner.first, corner.second));
    }
    return look;
}

// The scenario's folder made once: the fixture's files, the mesh converted, the
// texture drawn; then a zip archive of it and a copy whose files are all packed.
class LitScenario : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new ZE::test::ScopedTempDir;
        const std::string plain = s_dir->file("plain");
        s_ready = prepare(plain);
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }

    static bool run(const std::string& command) {
        const CommandResult result = runCommand(command);
        if (result.exitCode != 0) ADD_FAILURE() << command << "\n" << result.output;
        return result.exitCode == 0;
    }

    static bool prepare(const std::string& plain) {
        const std::string packed = s_dir->file("packed");
        return run("mkdir -p " + shellQuote(plain + "/meshes") + " && cp " + shellQuote(kFixture + "/scenario.dpd") +
                   " " + shellQuote(kFixture + "/lit.material") + " " + shellQuote(plain)) &&
               run("OgreXMLConverter -q -log " + shellQuote(s_dir->file("converter.log")) + " " +
                   shellQuote(kFixture + "/meshes/box.mesh.xml") + " " + shellQuote(plain + "/meshes/box.mesh")) &&
               run("/usr/bin/convert -size 32x32 'xc:rgb(250,100,50)' 'xc:rgb(50,150,250)' +append " +
                   shellQuote("PNG24:" + plain + "/halves.png")) &&
               run("cd " + shellQuote(plain) + " && zip -q -r " + shellQuote(s_dir->file("lit.zip")) + " .") &&
               run("cp -r " + shellQuote(plain) + " " + shellQuote(packed)) &&
               packEach(packed, {"scenario.dpd", "lit.material", "halves.png", "meshes/box.mesh"});
    }

    static bool packEach(const std::string& folder, const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            const std::string file = folder + "/" + name;
            if (!run("python3 " + shellQuote(kGripTool) + " pack --filter 0 --marker " + kGripMarker + " " +
                     shellQuote(file) + " " + shellQuote(file + ".grip") + " && mv " + shellQuote(file + ".grip") +
                     " " + shellQuote(file)))
                return false;
        }
        // Packed files start with the envelope's marker.
        return readWholeFile(folder + "/scenario.dpd").compare(0, 8, "\x89KvGr\r\n\x1a") == 0;
    }

    void SetUp() override {
        KELVRA_SKIP_WITHOUT_DISPLAY();
        ASSERT_EQ(0, log.result);
        ASSERT_TRUE(s_ready);
        ZE::g_logManager->addListener(&loading, ZE::g_logManager->addModuleName("LOADING_INFO"));
    }
    void TearDown() override {
        if (ZE::g_logManager != nullptr) ZE::g_logManager->removeListener(&loading);
    }

    // A fresh window and context, the scenario loaded as the player loads it.
    Look load(const std::string& path, std::unique_ptr<WindowWorld>& world) {
        world = std::make_unique<WindowWorld>();
        EXPECT_TRUE(world->ok());
        if (!world->ok()) return Look();
        const int result = world->context()->getLoaderManager()->loadFile(ZE::utf8ToWide(path), nullptr, nullptr);
        Look look = lookAt(*world);
        look.result = result;
        look.tree = dumpTree(world->context()->getCurrentScene());
        return look;
    }

    static std::string plainPath(const std::string& name) { return s_dir->file("plain/" + name); }

    static ZE::test::ScopedTempDir* s_dir;
    static bool s_ready;
    ZE::test::LogCapture log;
    ZE::test::RecordingListener loading;
};

ZE::test::ScopedTempDir* LitScenario::s_dir = nullptr;
bool LitScenario::s_ready = false;

void expectTheLitBox(const Look& look) {
    EXPECT_EQ(0, look.result);
    EXPECT_TRUE(closeColour(scaled(kLeftTexel, kLighting), look.left)) << "left half of the box";
    EXPECT_TRUE(closeColour(scaled(kRightTexel, kLighting), look.right)) << "right half of the box";
    ASSERT_EQ(4u, look.corners.size());
    for (std::uint32_t corner : look.corners) EXPECT_TRUE(closeColour(kBackground, corner, 2)) << "corner";
}

TEST_F(LitScenario, LoadsIntoATreeAndShowsTheLitTexturedBox) {
    std::unique_ptr<WindowWorld> world;
    const Look look = load(plainPath("scenario.dpd"), world);
    ASSERT_TRUE(world->ok());
    expectTheLitBox(look);

    moxcScene* scene = world->context()->getCurrentScene();
    ASSERT_NE(nullptr, scene);
    EXPECT_EQ("lit", scene->getName());
    // The viewport waited for its camera and was made as soon as the camera was
    // there, before the elements that follow the camera.
    EXPECT_NE(std::string::npos, look.tree.find("camera eye {0.000, 0.000, 0.000}\nviewport view\nlight sun"))
        << look.tree;
    EXPECT_TRUE(world->context()->getLoaderManager()->getLoadingContext() == nullptr);
    // The mesh path written the Windows way ("MESHES\\BOX.MESH") found meshes/box.mesh.
    auto* box = dynamic_cast<moxcObject3D*>(scene->findObject("box"));
    ASSERT_NE(nullptr, box);
    EXPECT_EQ("entity", box->getClassName());
    // A child is placed in its parent's space.
    auto* child = dynamic_cast<moxcObject3D*>(scene->findObject("child"));
    ASSERT_NE(nullptr, child);
    ASSERT_NE(nullptr, child->getParent());
    EXPECT_EQ("parent", child->getParent()->getName());
    const Ogre::Vector3 world11 = child->getPosition(nullptr);
    EXPECT_NEAR(11.0, world11.x, 1e-5);
    EXPECT_NEAR(0.0, world11.y, 1e-5);
    EXPECT_NEAR(0.0, world11.z, 1e-5);
    // Only the "windows" block is read.
    EXPECT_NE(nullptr, scene->findObject("onwindows"));
    EXPECT_EQ(nullptr, scene->findObject("onandroid"));
    EXPECT_EQ(std::string::npos, look.tree.find("onandroid"));
    EXPECT_NE(std::string::npos, look.tree.find("object3d child {11.000, 0.000, 0.000}")) << look.tree;
    EXPECT_TRUE(loading.containing(ZE::ZE_LOG_ERROR, "").empty()) << joinLines(loading.messages());
}

TEST_F(LitScenario, ZippedAndPackedCopiesLoadToTheSameTreeAndPicture) {
    std::unique_ptr<WindowWorld> world;
    const Look plain = load(plainPath("scenario.dpd"), world);
    ASSERT_TRUE(world->ok());
    writeWholeFile(s_dir->file("plain.tree"), plain.tree);
    world.reset();

    for (const std::string& path : {s_dir->file("lit.zip/scenario.dpd"), s_dir->file("packed/scenario.dpd")}) {
        SCOPED_TRACE(path);
        loading.clear();
        const Look other = load(path, world);
        ASSERT_TRUE(world->ok());
        expectTheLitBox(other);
        writeWholeFile(s_dir->file("other.tree"), other.tree);
        const CommandResult diff =
            runCommand("diff " + shellQuote(s_dir->file("plain.tree")) + " " + shellQuote(s_dir->file("other.tree")));
        EXPECT_EQ(0, diff.exitCode) << diff.output << "logged:\n" << joinLines(loading.messages());
        EXPECT_EQ("", diff.output);
        EXPECT_EQ(plain.left, other.left);
        EXPECT_EQ(plain.right, other.right);
        world.reset();
    }
}

// Damaged scenarios beside the good files: each logs its message at its level,
// and the context goes on rendering. A file that cannot be parsed leaves the
// scene on screen as it was; a broken element leaves the rest of its scenario.
TEST_F(LitScenario, DamagedScenariosLogTheirErrorsAndTheContextRendersOn) {
    ZE::g_logLevelMask |= ZE::ZE_LOG_TRACE;
    const std::string good = readWholeFile(plainPath("scenario.dpd"));
    const std::string view =
        "<viewport camera=\"eye\" backgroundcolor=\"{0.2, 0.4, 0.6, 1}\"/><camera name=\"eye\"/>";
    enum Shown { THE_BOX_STAYS, ITS_OWN_BACKGROUND };
    struct DamagedCase {
        const char* name;
        std::string text;
        int result;
        int level;
        std::vector<std::string> logged;  // each part of one line of the level
        Shown shown;
        const char* absent;  // an object the load must not leave
    };
    const DamagedCase cases[] = {
        {"truncated.dpd", good.substr(0, good.size() / 2), -1, ZE::ZE_LOG_ERROR,
         {std::string(moxPoolText("ERR_LOADINVALIDXML")) + " : " + plainPath("truncated.dpd") + " ("},
         THE_BOX_STAYS, nullptr},
        {"unknown.dpd", "<kelvra><scene>" + view + "<gadget name=\"g\"/></scene></kelvra>", 0, ZE::ZE_LOG_TRACE,
         {unknownElement("gadget")}, ITS_OWN_BACKGROUND, nullptr},
        {"nomesh.dpd",
         "<kelvra><scene>" + view + "<entity name=\"ghost\" file=\"meshes/missing.mesh\"/></scene></kelvra>", 0,
         ZE::ZE_LOG_ERROR,
         {std::string(moxPoolText("ERR_LOADOBJECTSETRESOURCEFAILED")) + " [rsc:" + plainPath("meshes/missing.mesh") +
              "] [obj:ghost]",
          std::string(moxPoolText("ERR_LOADOBJECTFAILED")) + " . Object ghost"},
         ITS_OWN_BACKGROUND, "ghost"},
    };
    WindowWorld world;
    ASSERT_TRUE(world.ok());
    moxcLoaderManager* loader = world.context()->getLoaderManager();
    ASSERT_EQ(0, loader->loadFile(ZE::utf8ToWide(plainPath("scenario.dpd")), nullptr, nullptr));
    for (const DamagedCase& damaged : cases) {
        SCOPED_TRACE(damaged.name);
        loading.clear();
        if (damaged.shown == ITS_OWN_BACKGROUND) world.context()->destroyScenes();
        writeWholeFile(plainPath(damaged.name), damaged.text);
        EXPECT_EQ(damaged.result, loader->loadFile(ZE::utf8ToWide(plainPath(damaged.name)), nullptr, nullptr));
        for (const std::string& part : damaged.logged) {
            EXPECT_EQ(1u, loading.containing(damaged.level, part).size())
                << part << "\nlogged:\n" << joinLines(loading.messages());
        }
        Look look = lookAt(world);
        if (damaged.shown == THE_BOX_STAYS) {
            look.result = 0;
            expectTheLitBox(look);
        } else {
            for (std::uint32_t corner : look.corners) EXPECT_TRUE(closeColour(kBackground, corner, 2));
        }
        if (damaged.absent != nullptr) {
            EXPECT_EQ(nullptr, world.context()->getCurrentScene()->findObject(damaged.absent));
        }
    }
    // After all of them the good scenario still loads and shows.
    world.context()->destroyScenes();
    const int result = loader->loadFile(ZE::utf8ToWide(plainPath("scenario.dpd")), nullptr, nullptr);
    Look look = lookAt(world);
    look.result = result;
    expectTheLitBox(look);
}

}  // namespace
}  // namespace test
}  // namespace MOX
