// The executable's entry: arguments reach the log file as one line each, and
// every run starts a new log file.

#include <gtest/gtest.h>

#include <string>

#include "support/zeTestSupport.h"

namespace {

using ZE::test::readWholeFile;
using ZE::test::runCommand;
using ZE::test::ScopedTempDir;
using ZE::test::shellQuote;

const std::string kPlayer = std::string(KELVRA_BIN_DIR) + "/KelvraPlayerAR";
// Without a display the main window cannot be created: the body returns -7.
const int kNoWindowExit = 256 - 7;

struct PlayerRun {
    int exitCode;
    std::string log;
};

PlayerRun runPlayer(const ScopedTempDir& temp, const std::string& arguments) {
    ZE::test::CommandResult result =
        runCommand("env -u DISPLAY TMPDIR=" + shellQuote(temp.path()) + " " + shellQuote(kPlayer) + " " + arguments);
    return {result.exitCode, readWholeFile(temp.path() + "/Quarvel/log/KelvraPlayerAR.log")};
}

TEST(ProgramEntry, LogsEachArgumentWithQuotedWordsKept) {
    ScopedTempDir temp;
    PlayerRun run = runPlayer(temp, "-logfilter tw a \"b c\" d");
    ASSERT_EQ(run.exitCode, kNoWindowExit);
    const char* expected[] = {"param[1]: -logfilter", "param[2]: tw", "param[3]: a", "param[4]: b c",
                              "param[5]: d"};
    for (const char* line : expected) EXPECT_NE(run.log.find(std::string("[trace] ") + line + " ["), std::string::npos) << line;
    EXPECT_NE(run.log.find("param[0]: " + kPlayer), std::string::npos);
    EXPECT_EQ(run.log.find("param[6]"), std::string::npos);
}

TEST(ProgramEntry, EachRunStartsANewLogFile) {
    ScopedTempDir temp;
    ASSERT_EQ(runPlayer(temp, "-logfilter t first").exitCode, kNoWindowExit);
    PlayerRun second = runPlayer(temp, "-logfilter t second");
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
