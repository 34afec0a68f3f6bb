// Files that scenario scripts write: a scenario script dumps a render texture
// to a table of names, through the real loader and Lua runtime. Writes inside
// the scenario's folder on disk, the temporary folder and the user's folders
// happen; any other place (by "..", an absolute path, a symbolic link or a
// scenario inside a zip archive or packed) is refused with an error, and
// nothing is written there.

#include <gtest/gtest.h>
#include "support/zeTestPaths.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "src/Lua/moxLuaManager.h"
#include "src/Managers/moxLoaderManager.h"
#include "src/Objects/moxScene.h"
#include "src/moxContext.h"
#include "support/moxTestWorld.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"
#include "zeLuaTestRun.h"

namespace MOX {
namespace {

namespace fs = std::filesystem;
using ZE::test::runCommand;
using ZE::test::shellQuote;

const char kRefusal[] = "lies outside the folders a scenario may write";
const std::string kGripTool = ::ZE::test::toolsDir() + "/lzma_grip.py";
const std::uintmax_t kDumpSize = 8 * 8 * 3;  // the raw dump of the scenario's 8 x 8 texture

// A render texture with its viewport, and a script that dumps it to each name
// of the global `names` once the texture was drawn, keeping the results in `dumped`.
const char kScenario[] =
    "<kelvra version=\"1\"><scene name=\"writing\">"
    "<camera name=\"cam\"/>"
    "<rendertexture name=\"rt\" width=\"8\" height=\"8\">"
    "<viewport name=\"view\" camera=\"cam\" backgroundcolor=\"0,1,0,1\"/></rendertexture>"
    "<luascript name=\"writer\" file=\"scripts/write.lua\" trigger=\"true\"/>"
    "</scene></kelvra>";
const char kScript[] =
    "local texture = RenderTexture(getCurrentScene():getObjectByName('rt'))\n"
    "coroutine.yield()\n"
    "local results = {}\n"
    "for i, name in ipairs(names) do results[i] = texture:dump(name) end\n"
    "dumped = table.concat(results, ' ')\n";

// One name a script dumps to: the file the dump lands in when written (for a
// link, its target), and whether it is written.
struct Write {
    std::string name;
    std::string lands;
    bool written;
};

// Under a display: the temporary folder, the home folder and the user's
// folders moved into a test folder, which also holds the scenarios.
class ScriptWrites : public ::testing::Test {
protected:
    void SetUp() override {
        KELVRA_SKIP_WITHOUT_DISPLAY();
        ASSERT_EQ(0, log.result);
        for (const char* folder : {"tmp", "home/.config/Kelvra", "home/.config/autostart", "home/Documents",
                                   "home/Videos", "home/Music", "elsewhere"}) {
            fs::create_directories(file(folder));
        }
        environment.set("TMPDIR", file("tmp").c_str());
        environment.set("HOME", file("home").c_str());
        environment.set("XDG_CONFIG_HOME", nullptr);
        world = std::make_unique<test::WindowWorld>();
        ASSERT_TRUE(world->ok());
        ASSERT_EQ(0, moxcLuaManager::create());
    }
    void TearDown() override {
        while (moxcLuaManager::instance() != nullptr) moxcLuaManager::release();
        world.reset();
    }

    std::string file(const std::string& name) const { return folder.file(name); }

    // The scenario's files in a folder.
    void writeScenario(const std::string& at) const {
        fs::create_directories(at + "/scripts");
        ZE::test::writeWholeFile(at + "/scenario.dpd", kScenario);
        ZE::test::writeWholeFile(at + "/scripts/write.lua", kScript);
    }

    // Loads the scenario as the player does, plays it until its script dumped
    // to every name, and checks each result, file and logged refusal.
    void expectWrites(const std::string& scenario, const std::vector<Write>& writes) {
        std::string names = "names = {";
        std::string expected;
        for (const Write& write : writes) {
            names += "[[" + write.name + "]], ";
            expected += (expected.empty() ? "" : " ") + std::to_string(write.written ? 0 : ZE::ZE_IO_ERROR);
        }
        lua_State* L = moxcLuaManager::instance()->state();
        ASSERT_EQ("nil", ZE::test::runChunk(L, names + "}"));
        moxcContext* context = world->context();
        ASSERT_EQ(0, context->getLoaderManager()->loadFile(ZE::utf8ToWide(scenario), nullptr, nullptr));
        ASSERT_NE(nullptr, context->getCurrentScene());
        context->getCurrentScene()->play();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (ZE::test::runChunk(L, "return dumped") == "nil" && std::chrono::steady_clock::now() < deadline) {
            world->renderOneFrame();
        }
        EXPECT_EQ(expected, ZE::test::runChunk(L, "return dumped"));

        size_t refused = 0;
        for (const Write& write : writes) {
            if (write.written) {
                EXPECT_TRUE(fs::is_regular_file(write.lands)) << write.name;
                EXPECT_EQ(kDumpSize, fs::is_regular_file(write.lands) ? fs::file_size(write.lands) : 0) << write.name;
            } else {
                ++refused;
                std::error_code missing;
                EXPECT_NE(kDumpSize, fs::file_size(write.lands, missing)) << write.name << " was written";
                const std::string base = fs::path(write.name).filename().string();
                EXPECT_EQ(1u, log.listener.containing(ZE::ZE_LOG_ERROR, base + ": the path " + kRefusal).size())
                    << write.name;
            }
        }
        EXPECT_EQ(refused, log.listener.containing(ZE::ZE_LOG_ERROR, kRefusal).size());
    }

    ZE::test::ScopedTempDir folder;
    ZE::test::ScopedEnv environment;
    ZE::test::LogCapture log;
    std::unique_ptr<test::WindowWorld> world;
};

TEST_F(ScriptWrites, AScenarioFolderOnDiskTheTemporaryAndTheUserFolders) {
    const std::string scenario = file("scenario");
    writeScenario(scenario);
    fs::create_directories(scenario + "/shots");
    ZE::test::writeWholeFile(file("elsewhere/victim.raw"), "kept");
    fs::create_directory_symlink(file("elsewhere"), scenario + "/escape");
    fs::create_symlink(file("elsewhere/victim.raw"), scenario + "/planted.raw");
    fs::create_symlink(file("elsewhere/new.raw"), scenario + "/dangling.raw");

    // Relative names are taken from the script's folder, scenario/scripts.
    expectWrites(scenario + "/scenario.dpd",
                 {
                     {"inside.raw", scenario + "/scripts/inside.raw", true},
                     {"../shots/deeper.raw", scenario + "/shots/deeper.raw", true},
                     {"..\\back.raw", scenario + "/back.raw", true},
                     {"../../x.raw", file("x.raw"), false},
                     {file("elsewhere/absolute.raw"), file("elsewhere/absolute.raw"), false},
                     {"../escape/through.raw", file("elsewhere/through.raw"), false},
                     {"../ESCAPE/cased.raw", file("elsewhere/cased.raw"), false},
                     {"../planted.raw", file("elsewhere/victim.raw"), false},
                     {"../dangling.raw", file("elsewhere/new.raw"), false},
                     {file("tmp/temporary.raw"), file("tmp/temporary.raw"), true},
                     {file("home/.config/Kelvra/settings.raw"), file("home/.config/Kelvra/settings.raw"), true},
                     {file("home/.config/settings.raw"), file("home/.config/settings.raw"), false},
                     {file("home/.config/autostart/run.desktop"), file("home/.config/autostart/run.desktop"), false},
                     {file("home/Documents/document.raw"), file("home/Documents/document.raw"), true},
                     {file("home/Videos/video.raw"), file("home/Videos/video.raw"), true},
                     {file("home/Music/music.raw"), file("home/Music/music.raw"), true},
                     {file("home/Pictures/picture.raw"), file("home/Pictures/picture.raw"), true},
                     {file("home/home.raw"), file("home/home.raw"), false},
                 });
    EXPECT_EQ("kept", ZE::test::readWholeFile(file("elsewhere/victim.raw")));
}

TEST_F(ScriptWrites, AZippedScenarioWritesOnlyToTheTemporaryAndTheUserFolders) {
    writeScenario(file("source"));
    fs::create_directories(file("downloads"));
    const ZE::test::CommandResult zipped = runCommand("cd " + shellQuote(file("source")) + " && zip -q -r " +
                                                      shellQuote(file("downloads/scenario.zip")) + " .");
    ASSERT_EQ(0, zipped.exitCode) << zipped.output;
    expectWrites(file("downloads/scenario.zip/scenario.dpd"),
                 {
                     {"inside.raw", file("downloads/scenario.zip/scripts/inside.raw"), false},
                     {"../../beside.raw", file("downloads/beside.raw"), false},
                     {file("downloads/absolute.raw"), file("downloads/absolute.raw"), false},
                     {file("tmp/temporary.raw"), file("tmp/temporary.raw"), true},
                     {file("home/Documents/document.raw"), file("home/Documents/document.raw"), true},
                 });
}

TEST_F(ScriptWrites, APackedScenarioWritesOnlyToTheTemporaryAndTheUserFolders) {
    const std::string scenario = file("packed");
    writeScenario(scenario);
    const std::string dpd = scenario + "/scenario.dpd";
    const ZE::test::CommandResult packed = runCommand(
        "python3 " + shellQuote(kGripTool) + " pack --filter 0 --marker 894b7647720d0a1a " + shellQuote(dpd) + " " +
        shellQuote(dpd + ".grip") + " && mv " + shellQuote(dpd + ".grip") + " " + shellQuote(dpd));
    ASSERT_EQ(0, packed.exitCode) << packed.output;
    expectWrites(dpd, {
                          {"inside.raw", scenario + "/scripts/inside.raw", false},
                          {"../beside.raw", scenario + "/beside.raw", false},
                          {file("tmp/temporary.raw"), file("tmp/temporary.raw"), true},
                          {file("home/Music/music.raw"), file("home/Music/music.raw"), true},
                      });
}

}  // namespace
}  // namespace MOX
