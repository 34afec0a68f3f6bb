// Command-line splitting and the counted core start-up.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Coeur/Config/zeCameraBaseConfig.h"
#include "Coeur/Config/zeConfigManager.h"
#include "Coeur/Config/zeCoreStartup.h"
#include "Coeur/Config/zePathManager.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/Log/zeStringPool.h"
#include "Coeur/System/zeMainModule.h"

namespace {

using Words = std::vector<std::string>;

struct SplitCase {
    const char* line;
    Words words;
};

TEST(CommandLine, SplitsLikeTheProgramEntry) {
    const SplitCase cases[] = {
        {"", {}},
        {"a \"b c\" d", {"a", "b c", "d"}},
        {"\"x y\"z", {"x y\"z"}},
        {"a ", {"a", ""}},
        {"a \"", {"a", ""}},
        {"a \"b c", {"a", "b c"}},
        {"  lead  gap", {"lead", "gap"}},
        {"in\"side\"word", {"in\"side\"word"}},
        {"\"\"", {""}},
    };
    for (const SplitCase& c : cases) {
        Words words;
        ZE::splitCommandLine(c.line, words);
        EXPECT_EQ(words, c.words) << "command line [" << c.line << "]";
    }
    Words none;
    ZE::splitCommandLine(nullptr, none);
    EXPECT_TRUE(none.empty());
}

TEST(CoreStartUp, IsCountedByItsUsers) {
    ZE::g_logListenerMask = 0;  // no built-in listener: nothing is written anywhere
    ASSERT_EQ(ZE::initMainModule(), 0);
    ASSERT_EQ(ZE::initMainModule(), 0);
    EXPECT_NE(ZE::g_logManager, nullptr);
    EXPECT_NE(ZE::g_corePool, nullptr);
    EXPECT_NE(ZE::configManager(), nullptr);
    EXPECT_NE(ZE::pathManager(), nullptr) << "the PATH section is in the configuration manager";
    EXPECT_NE(ZE::xmlParser(), nullptr);
    EXPECT_NE(ZE::cameraBaseBinder(), nullptr);

    EXPECT_EQ(ZE::shutdownMainModule(), 0);
    EXPECT_NE(ZE::g_logManager, nullptr) << "one user is left";

    EXPECT_EQ(ZE::shutdownMainModule(), 0);
    EXPECT_EQ(ZE::g_logManager, nullptr);
    EXPECT_EQ(ZE::g_corePool, nullptr);
    EXPECT_EQ(ZE::configManager(), nullptr);
    EXPECT_EQ(ZE::xmlParser(), nullptr);
    EXPECT_EQ(ZE::cameraBaseBinder(), nullptr);

    EXPECT_EQ(ZE::shutdownMainModule(), 0) << "a shut-down too many does nothing";
    EXPECT_EQ(ZE::g_logManager, nullptr);
}

}  // namespace
