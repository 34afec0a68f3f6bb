// The program body's options and the main window's place.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Coeur/System/zeMainModule.h"
#include "src/moxProgramBody.h"

namespace {

// Puts the program arguments back at the end of a test.
class ArgumentsTest : public ::testing::Test {
protected:
    void TearDown() override { ZE::mutableProgramArguments() = m_saved; }
    void setArguments(std::vector<std::string> arguments) { ZE::mutableProgramArguments() = std::move(arguments); }

private:
    // Initialised as the fixture is built, before a test body can call setArguments, so it holds
    // the list the test program started with. GoogleTest builds a new fixture for each test.
    std::vector<std::string> m_saved = ZE::programArguments();
};

// The first matching name wins, so the later "-f second" is ignored. A name that comes last has no
// value and gives -11, as does "-ff", since a longer name is no match.
TEST_F(ArgumentsTest, ProjectFileOption) {
    struct Case {
        std::vector<std::string> arguments;
        int result;
        const char* value;  // the value after the call, which starts as "unchanged"
    } cases[] = {
        {{"prog", "-F", "Scene.DPD"}, 0, "Scene.DPD"},
        {{"prog", "-filename", "C:\\s.dpd"}, 0, "C:\\s.dpd"},
        {{"prog", "-FileName", "a b.ini", "-f", "second"}, 0, "a b.ini"},
        {{"prog", "x", "-f"}, -11, "unchanged"},
        {{"prog", "x"}, -11, "unchanged"},
        {{"prog", "-ff", "x"}, -11, "unchanged"},
    };
    for (const Case& c : cases) {
        setArguments(c.arguments);
        std::string value = "unchanged";
        // The label needs a second argument in each case: at(1) throws without one.
        EXPECT_EQ(MOX::getProjectFileOption(value), c.result) << c.arguments.at(1);
        EXPECT_EQ(value, c.value) << c.arguments.at(1);
    }
}

TEST_F(ArgumentsTest, OptionNamesIgnoreCase) {
    setArguments({"prog", "-LogFilter", "e"});
    EXPECT_TRUE(MOX::hasOption("-logfilter"));
    EXPECT_TRUE(MOX::hasOption("-LOGFILTER"));
    // The start of a given name is not enough: "-log" must not match "-LogFilter".
    EXPECT_FALSE(MOX::hasOption("-log"));
}

// Each axis gets half of what exceeds 800 x 600, and never less than 0: 1280 gives (1280 - 800) /
// 2 = 240, 801 gives 1 / 2 = 0, and 640 x 1024 gives 0 and 212.
TEST(MainWindow, IsCentredOnScreensLargerThanIt) {
    struct Case {
        int screenWidth, screenHeight, x, y;
    } cases[] = {
        {1280, 1024, 240, 212}, {1920, 1080, 560, 240}, {801, 601, 0, 0},
        {800, 600, 0, 0},       {640, 480, 0, 0},       {640, 1024, 0, 212},
    };
    for (const Case& c : cases) {
        // No case expects -1, so a coordinate left unset fails.
        int x = -1, y = -1;
        MOX::mainWindowPosition(c.screenWidth, c.screenHeight, x, y);
        EXPECT_EQ(x, c.x) << c.screenWidth << "x" << c.screenHeight;
        EXPECT_EQ(y, c.y) << c.screenWidth << "x" << c.screenHeight;
    }
}

}  // namespace
