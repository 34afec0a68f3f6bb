// The executable running a project whose scene plays a script: the table of
// script cases runs in the player and its tally reaches the player's log.

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "support/zeTestSupport.h"

namespace {

using namespace std::chrono_literals;
using ZE::test::readWholeFile;
using ZE::test::runCommand;
using ZE::test::ScopedTempDir;
using ZE::test::shellQuote;

const std::string kPlayer = std::string(KELVRA_BIN_DIR) + "/KelvraPlayerAR";
const std::string kSendDelete = std::string(KELVRA_BIN_DIR) + "/send_wm_delete";
const std::string kFixtures = KELVRA_FIXTURES_DIR;

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(PlayerScripts, TheTableOfScriptCasesPassesInThePlayer) {
    KELVRA_SKIP_WITHOUT_DISPLAY();
    ScopedTempDir temp;
    const std::string cases = kFixtures + "/lua/script_cases.lua";
    ASSERT_EQ(0, runCommand("cp " + shellQuote(kFixtures + "/scenarios/script_cases/KelvraPlayerAR.ini") + " " +
                            shellQuote(cases) + " " + shellQuote(temp.path()))
                     .exitCode);
    const std::string log = temp.file("Quarvel/log/KelvraPlayerAR.log");

    ZE::test::CommandResult result;
    std::thread player([&] {
        // The shell becomes the player: its process id is the player's.
        result = runCommand("echo $$ > " + shellQuote(temp.file("player.pid")) + " && TMPDIR=" +
                            shellQuote(temp.path()) + " exec " + shellQuote(kPlayer) + " -f " +
                            shellQuote(temp.file("KelvraPlayerAR.ini")) + " >/dev/null 2>&1");
    });
    // The tally, once the scene played the script.
    const std::regex tally("(\\d+) passed, (\\d+) failed");
    std::string passed, failed;
    for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
        const std::string text = readWholeFile(log);
        std::smatch counts;
        if (std::regex_search(text, counts, tally)) {
            passed = counts[1].str();
            failed = counts[2].str();
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    // Close the window as a window manager does (or give up on the process).
    long window = -1;
    for (auto end = std::chrono::steady_clock::now() + 30s; window < 0 && std::chrono::steady_clock::now() < end;) {
        std::smatch id;
        const std::string info = runCommand("xwininfo -name 'Kelvra script cases' 2>/dev/null").output;
        if (std::regex_search(info, id, std::regex("Window id: (0x[0-9a-f]+)"))) {
            window = std::stol(id[1].str(), nullptr, 0);
        } else {
            std::this_thread::sleep_for(100ms);
        }
    }
    if (window < 0 || runCommand(shellQuote(kSendDelete) + " " + std::to_string(window)).exitCode != 0) {
        const std::string pid = readWholeFile(temp.file("player.pid"));
        if (!pid.empty()) runCommand("kill " + pid);
    }
    player.join();
    const std::string text = readWholeFile(log);
    ASSERT_FALSE(passed.empty()) << text;
    EXPECT_EQ(0, result.exitCode);

    // Every case of the file ran, and none failed.
    const size_t written = occurrences(readWholeFile(cases), "\ncase(");
    ASSERT_GT(written, 40u);
    EXPECT_GE(std::stoul(passed), written);
    EXPECT_EQ("0", failed) << text;
    EXPECT_EQ(1u, occurrences(text, " passed, ")) << "the script ran once";
    // No error of the script itself: the Lua manager logged none.
    EXPECT_EQ(std::string::npos, text.find("[moxLuaManager.cpp:")) << text;
}

}  // namespace
