// fuzz/make_seeds.py reads its one argument as the output folder: options are
// answered (help) or refused, never taken for a folder to write into.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/zeTestPaths.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

namespace fs = std::filesystem;

// The arguments go to the shell unquoted on purpose: "seeds other" arrives as two arguments and ""
// as none. The cd makes a relative output folder land inside the temporary one.
test::CommandResult runSeeds(const test::ScopedTempDir& dir, const std::string& arguments) {
    return test::runCommand("cd " + test::shellQuote(dir.path()) + " && /usr/bin/python3 " +
                            test::shellQuote(test::sourceDir() + "/fuzz/make_seeds.py") + " " + arguments);
}

bool isEmptyFolder(const std::string& path) { return fs::is_empty(fs::path(path)); }

TEST(MakeSeedsTest, OptionsArePrintedUsageOrRefusedAndWriteNothing) {
    const struct {
        const char* arguments;
        int exitCode;
        const char* printed;
    } cases[] = {
        {"--help", 0, "usage: fuzz/make_seeds.py [-h] FOLDER"},
        {"-h", 0, "usage: fuzz/make_seeds.py [-h] FOLDER"},
        {"--bogus", 2, "usage: fuzz/make_seeds.py"},
        {"--bogus seeds", 2, "unrecognized arguments: --bogus"},
        {"seeds other", 2, "unrecognized arguments: other"},
        {"", 2, "the following arguments are required: FOLDER"},
    };
    // Each case gets its own temporary folder, so the emptiness check sees only what that one run
    // wrote.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        test::ScopedTempDir dir;
        const test::CommandResult run = runSeeds(dir, c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        // The expected text may stand anywhere in the output, so the usage line and an error
        // message can appear together.
        EXPECT_NE(run.output.find(c.printed), std::string::npos) << run.output;
        EXPECT_TRUE(isEmptyFolder(dir.path())) << "nothing is written";
    }
}

TEST(MakeSeedsTest, AFolderGetsTheSeedsOfEveryHarness) {
    test::ScopedTempDir dir;
    const test::CommandResult run = runSeeds(dir, "seeds");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const char* harness : {"lzma_string", "packaged_file", "tracker_config"}) {
        // The script gets the relative name "seeds", which the cd in runSeeds places under this
        // temporary folder.
        const std::string folder = dir.file("seeds/") + harness;
        // This must stop the test on failure, because is_empty throws for a path that doesn't
        // exist.
        ASSERT_TRUE(fs::is_directory(folder)) << harness;
        EXPECT_FALSE(isEmptyFolder(folder)) << harness;
    }
}

}  // namespace
}  // namespace ZE
