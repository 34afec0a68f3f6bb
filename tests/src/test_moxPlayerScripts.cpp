// The executable running projects whose scenes play scripts: the table of
// script cases runs in the player and its tally reaches the player's log;
// damaged configuration files a script loads are refused and the player goes on;
// a script records the window into a WMV file that ffprobe and ffmpeg read.

#include <gtest/gtest.h>
#include "support/zeTestPaths.h"

#include <chrono>
#include <cmath>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "src/Objects/moxTestCameraModel.h"
#include "support/zeTestSupport.h"
#include "support/zeVideoFixtures.h"

namespace {

using namespace std::chrono_literals;
using ZE::test::readWholeFile;
using ZE::test::runCommand;
using ZE::test::ScopedTempDir;
using ZE::test::shellQuote;
using ZE::test::writeWholeFile;

const std::string kPlayer = ::ZE::test::binDir() + "/KelvraPlayerAR";
const std::string kSendDelete = ::ZE::test::binDir() + "/send_wm_delete";
const std::string kFixtures = ::ZE::test::fixturesDir();

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

struct PlayerRun {
    std::string log;
    int exitCode = -1;
};

// The player's exit status where it tells: under the leak checker a player that
// drew glyphs or rendered to textures exits reporting memory of Mesa's driver,
// which GLX unloads with the display, so that its frames cannot be named.
void expectCleanExit(int status) {
    if (!ZE::test::kSanitizerBuild) {
        EXPECT_EQ(0, status);
    }
}

// Runs the player on the project KelvraPlayerAR.ini of the folder until its log
// holds `awaited` (30 s at most), then closes the window titled `title` as a
// window manager does (or gives up on the process) and waits for the end.
PlayerRun runProjectUntil(const ScopedTempDir& folder, const std::string& title, const std::string& awaited) {
    const std::string log = folder.file("Quarvel/log/KelvraPlayerAR.log");
    ZE::test::CommandResult result;
    std::thread player([&] {
        // The shell becomes the player: its process id is the player's.
        result = runCommand("echo $$ > " + shellQuote(folder.file("player.pid")) + " && TMPDIR=" +
                            shellQuote(folder.path()) + " exec " + shellQuote(kPlayer) + " -f " +
                            shellQuote(folder.file("KelvraPlayerAR.ini")) + " >/dev/null 2>&1");
    });
    ZE::test::waitUntil([&] { return readWholeFile(log).find(awaited) != std::string::npos; }, 30s);
    long window = -1;
    ZE::test::waitUntil(
        [&] {
            std::smatch id;
            const std::string info = runCommand("xwininfo -name " + shellQuote(title) + " 2>/dev/null").output;
            if (std::regex_search(info, id, std::regex("Window id: (0x[0-9a-f]+)")))
                window = std::stol(id[1].str(), nullptr, 0);
            return window >= 0;
        },
        30s);
    if (window < 0 || runCommand(shellQuote(kSendDelete) + " " + std::to_string(window)).exitCode != 0) {
        const std::string pid = readWholeFile(folder.file("player.pid"));
        if (!pid.empty()) runCommand("kill " + pid);
    }
    player.join();
    return {readWholeFile(log), result.exitCode};
}

// Copies fixture files into the folder.
void copyInto(const ScopedTempDir& folder, const std::vector<std::string>& files) {
    std::string command = "cp";
    for (const std::string& file : files) command += " " + shellQuote(kFixtures + "/" + file);
    ASSERT_EQ(0, runCommand(command + " " + shellQuote(folder.path())).exitCode);
}

TEST(PlayerScripts, TheTableOfScriptCasesPassesInThePlayer) {
    KELVRA_SKIP_WITHOUT_DISPLAY();
    ScopedTempDir temp;
    copyInto(temp, {"scenarios/script_cases/KelvraPlayerAR.ini", "scenarios/script_cases/cases.particle",
                    "scenarios/script_cases/cases.overlay", "lua/script_cases.lua", "lua/case_table.lua"});
    const PlayerRun run = runProjectUntil(temp, "Kelvra script cases", " failed");
    std::smatch counts;
    ASSERT_TRUE(std::regex_search(run.log, counts, std::regex("(\\d+) passed, (\\d+) failed"))) << run.log;
    expectCleanExit(run.exitCode);

    // Every case of the file ran, and none failed.
    const size_t written = occurrences(readWholeFile(kFixtures + "/lua/script_cases.lua"), "\ncase(");
    ASSERT_GT(written, 40u);
    EXPECT_GE(std::stoul(counts[1].str()), written);
    EXPECT_EQ("0", counts[2].str()) << run.log;
    EXPECT_EQ(1u, occurrences(run.log, " passed, ")) << "the script ran once";
    // No error of the script itself: the Lua manager logged none.
    EXPECT_EQ(std::string::npos, run.log.find("[moxLuaManager.cpp:")) << run.log;
}

// The cases of the classes Entity, Light and Material on a box, a light and the
// materials of a scenario: every case runs (the tally is printed after the last
// one) and none fails.
TEST(PlayerScripts, TheTableOfSceneObjectCasesPassesInThePlayer) {
    KELVRA_SKIP_WITHOUT_DISPLAY();
    ScopedTempDir temp;
    copyInto(temp, {"scenarios/scene_object_cases/KelvraPlayerAR.ini",
                    "scenarios/scene_object_cases/scene_object_cases.material", "lua/scene_object_cases.lua",
                    "lua/case_table.lua"});
    const ZE::test::CommandResult mesh = runCommand(
        "mkdir " + shellQuote(temp.file("meshes")) + " && OgreXMLConverter -q -log " +
        shellQuote(temp.file("converter.log")) + " " + shellQuote(kFixtures + "/scenarios/lit/meshes/box.mesh.xml") +
        " " + shellQuote(temp.file("meshes/box.mesh")) + " 2>&1");
    ASSERT_EQ(0, mesh.exitCode) << mesh.output;
    const PlayerRun run = runProjectUntil(temp, "Kelvra scene object cases", " failed");
    std::smatch counts;
    ASSERT_TRUE(std::regex_search(run.log, counts, std::regex("(\\d+) passed, (\\d+) failed"))) << run.log;
    expectCleanExit(run.exitCode);
    EXPECT_GE(std::stoul(counts[1].str()), 130u);
    EXPECT_EQ("0", counts[2].str()) << run.log;
    EXPECT_EQ(std::string::npos, run.log.find("[moxLuaManager.cpp:")) << run.log;
}

// Camera-model configuration files damaged in the usual ways, loaded by a
// scenario script: each is refused (-1) with an error in the log, the camera
// keeps its model until the good file, and frames go on.
TEST(PlayerScripts, DamagedConfigurationFilesAreRefusedAndThePlayerGoesOn) {
    KELVRA_SKIP_WITHOUT_DISPLAY();
    ScopedTempDir temp;
    copyInto(temp, {"scenarios/damaged_config/KelvraPlayerAR.ini", "scenarios/damaged_config/load_models.lua"});
    const std::string good = MOX::test::kCameraModelFile;
    writeWholeFile(temp.file("good.xml"), good);
    writeWholeFile(temp.file("truncated.xml"), good.substr(0, good.size() / 2));
    writeWholeFile(temp.file("binary.xml"), std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    writeWholeFile(temp.file("wrong-root.xml"), "<SETTINGS><MAXX>3</MAXX></SETTINGS>");
    writeWholeFile(temp.file("huge-values.xml"),
                   "<CAMERABASE><CAMERABASE><MAXX>99999999999999999999999</MAXX><MAXY>-7</MAXY>"
                   "<FX>1e400</FX></CAMERABASE>");
    writeWholeFile(temp.file("huge-text.xml"), "<CAMERABASE><CAMERABASE><MODELE>" + std::string(8 << 20, 'A'));
    writeWholeFile(temp.file("empty.xml"), "");

    const PlayerRun run = runProjectUntil(temp, "Kelvra damaged configuration", "frames went on");
    EXPECT_EQ(0, run.exitCode);
    const std::string defaults = "8 640 480 384 288 665.10752204395 665.10752204395 0 0 0 0 false";
    struct Load {
        const char* file;
        std::string printed;  // result : model held afterwards
        const char* logged;   // what the log says of it
    };
    const std::vector<Load> loads = {
        // A truncated file is read as far as it parses (the model keeps its width).
        {"truncated.xml", "0 : " + defaults, "Configuration XML damaged, read as far as it parses: Error reading end tag"},
        {"binary.xml", "-1 : " + defaults, "Configuration XML damaged"},
        {"wrong-root.xml", "-1 : " + defaults, "Configuration XML damaged"},
        {"huge-values.xml", "-1 : " + defaults, "huge-values.xml has no usable size or focal values"},
        {"huge-text.xml", "-1 : " + defaults, "ERR_CONFIGENUMVALUENOTVALID [name:MODELE]"},
        {"empty.xml", "-1 : " + defaults, "Error document empty"},
        {"good.xml", "0 : 8 640 480 300 250 500 520 0 0 0 0 false", "model good.xml"},
    };
    for (const Load& load : loads) {
        EXPECT_NE(std::string::npos, run.log.find(std::string("model ") + load.file + " " + load.printed))
            << load.file << "\n" << run.log;
        EXPECT_NE(std::string::npos, run.log.find(load.logged)) << load.file << "\n" << run.log;
    }
    EXPECT_NE(std::string::npos, run.log.find("frames went on")) << run.log;
}

// The frames a log reports lost or dropped: the sum of the counts in its lines holding the text.
int64_t framesReported(const std::string& log, const std::string& text) {
    int64_t sum = 0;
    const std::regex line("(\\d+) " + text);
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) sum += std::stoll((*it)[1].str());
    return sum;
}

// Two seconds of a 320 x 240 window at 25 frames per second: fifty frames of
// its orange picture (0.8, 0.4, 0.1), less those the log reports lost to a
// stalled rendering or dropped by a writer that fell behind (a loaded machine).
// The script stops at the first frame after two seconds, later on a loaded
// machine: the count lies between the two seconds' and the reported time's, since
// the time between the last recorded frame and the stop holds no frame.
TEST(PlayerScripts, ScriptRecordsTheWindowIntoAWmvFile) {
    KELVRA_SKIP_WITHOUT_DISPLAY();
    ScopedTempDir temp;
    copyInto(temp, {"scenarios/recording/KelvraPlayerAR.ini", "scenarios/recording/record.lua"});
    const PlayerRun run = runProjectUntil(temp, "Kelvra recording", "recorded, status");
    expectCleanExit(run.exitCode);
    EXPECT_NE(std::string::npos, run.log.find("configured 0")) << run.log;
    EXPECT_NE(std::string::npos, run.log.find("started 0 status 0")) << run.log;
    EXPECT_NE(std::string::npos, run.log.find("recorded, status 2")) << run.log;
    const int64_t missing = framesReported(run.log, "frames lost, the picture came late") +
                            framesReported(run.log, "frames dropped, the writer fell behind");
    EXPECT_LT(missing, 25) << run.log;
    std::smatch stopped;
    ASSERT_TRUE(std::regex_search(run.log, stopped, std::regex("stopped after ([0-9.]+) s"))) << run.log;
    const double seconds = std::stod(stopped[1].str());
    EXPECT_GE(seconds, 2.0);
    const int64_t frames = ZE::test::ffprobeFrameCount(temp.file("recording.wmv"));
    EXPECT_GE(frames, 50 - missing - 1);
    EXPECT_LE(frames, std::lround(seconds * 25.0) - missing + 1);
    ZE::test::expectWmvRecording(temp.file("recording.wmv"), 320, 240, static_cast<int>(frames), 204, 102, 26);
}

}  // namespace
