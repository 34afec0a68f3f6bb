// The executable's entry: arguments reach the log file as one line each, and
// every run starts a new log file.

#include <gtest/gtest.h>
#include "support/zeTestPaths.h"

#include <string>
#include <vector>

#include "support/zeTestSupport.h"

namespace {

using ZE::test::readWholeFile;
using ZE::test::runCommand;
using ZE::test::ScopedTempDir;
using ZE::test::shellQuote;

// Runs the built player through a shell with no display and checks its exit code and the log file
// it leaves. Each test makes a temporary folder and hands it to runPlayer, which passes it on as
// TMPDIR and returns the log text found under it. The tests then search that text for param lines.
// Runs in one folder share a log path, which the test of the new log file relies on.
const std::string kPlayer = ::ZE::test::binDir() + "/KelvraPlayerAR";
// Without a display the main window cannot be created: the body returns -7.
const int kNoWindowExit = 256 - 7;

struct PlayerRun {
    int exitCode;
    std::string log;
};

// The arguments go into the shell command as they are, so the caller does the quoting. The log is
// read once the command has ended.
PlayerRun runPlayer(const ScopedTempDir& temp, const std::string& arguments) {
    ZE::test::CommandResult result =
        runCommand("env -u DISPLAY TMPDIR=" + shellQuote(temp.path()) + " " + shellQuote(kPlayer) + " " + arguments);
    return {result.exitCode, readWholeFile(temp.path() + "/Quarvel/log/KelvraPlayerAR.log")};
}

TEST(ProgramEntry, LogsEachArgumentAsTheProgramGotIt) {
    struct Case {
        std::string commandLine;  // as the shell reads it
        std::vector<std::string> arguments;
    } cases[] = {
        {"-logfilter tw a \"b c\" d", {"-logfilter", "tw", "a", "b c", "d"}},
        {"-logfilter t " + shellQuote("a\"b c") + " " + shellQuote("x\ty"), {"-logfilter", "t", "a\"b c", "x\ty"}},
        {"-logfilter t '' " + shellQuote("\\\"") + " ' lead'", {"-logfilter", "t", "", "\\\"", " lead"}},
    };
    for (const Case& c : cases) {
        ScopedTempDir temp;
        PlayerRun run = runPlayer(temp, c.commandLine);
        ASSERT_EQ(run.exitCode, kNoWindowExit) << c.commandLine;
        EXPECT_NE(run.log.find("param[0]: " + kPlayer), std::string::npos) << c.commandLine;
        for (size_t i = 0; i < c.arguments.size(); ++i) {
            // Index 0 is the program's path, so argument i stands at i + 1. The closing " [" marks
            // where the value ends: an empty third argument must read "param[3]:", two spaces and
            // "[".
            const std::string line = "[trace] param[" + std::to_string(i + 1) + "]: " + c.arguments[i] + " [";
            EXPECT_NE(run.log.find(line), std::string::npos) << line << "\n" << run.log;
        }
        // With five arguments, param[6] must be absent; it would appear if "b c" had been split in
        // two.
        EXPECT_EQ(run.log.find("param[" + std::to_string(c.arguments.size() + 1) + "]"), std::string::npos)
            << c.commandLine;
    }
}

TEST(ProgramEntry, EachRunStartsANewLogFile) {
    ScopedTempDir temp;
    ASSERT_EQ(runPlayer(temp, "-logfilter t first").exitCode, kNoWindowExit);
    PlayerRun second = runPlayer(temp, "-logfilter t second");
    // The option is param[1], its value param[2], so the word is param[3].
    EXPECT_NE(second.log.find("param[3]: second"), std::string::npos);
    EXPECT_EQ(second.log.find("first"), std::string::npos);
}

TEST(ProgramEntry, DefaultLevelsLogNoArguments) {
    ScopedTempDir temp;
    PlayerRun run = runPlayer(temp, "x y");
    ASSERT_EQ(run.exitCode, kNoWindowExit);
    EXPECT_EQ(run.log.find("param["), std::string::npos);
}

}  // namespace
