// The older error-reporting path: presentation, routing by flags, the last error
// and the raise.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Coeur/Error/zeErrorReporter.h"
#include "Coeur/Error/zeFatalError.h"
#include "support/zeTestSupport.h"

namespace {

// The hook is a plain function pointer and cannot carry state, so the texts it receives are
// gathered in this global.
std::vector<std::string> g_hooked;
void recordText(const char* text) { g_hooked.push_back(text); }

class ErrorReporterTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_hooked.clear();
        ZE::setErrorTextHook(recordText);
    }
    void TearDown() override {
        ZE::setErrorTextHook(nullptr);
        // Drops the settings a test may have left, so that the next one starts from the default
        // output rules.
        ZE::setErrorReporterSettings(nullptr);
        ZE::shutdownErrorReporter();
    }
};

TEST_F(ErrorReporterTest, PresentsTheTextAsTheFlagsSay) {
    // All four cases share 0x02. Adding 0x20 puts a "Warning in" line above the text, adding 0x40
    // a "file(line) : " prefix before it; 0x62 has both bits.
    struct Case {
        unsigned flags;
        const char* expected;
    } cases[] = {
        {0x02, "text 7"},
        {0x22, "Warning in source.cpp line 12\ntext 7"},
        {0x42, "source.cpp(12) : text 7"},
        {0x62, "Warning in source.cpp line 12\ntext 7"},  // the warning form wins
    };
    for (const Case& c : cases) {
        // Emptied for each case, so that the size check proves one hook call per report.
        g_hooked.clear();
        ZE::reportError(c.flags, 12, "source.cpp", "text %d", 7);
        ASSERT_EQ(g_hooked.size(), 1u);
        EXPECT_EQ(g_hooked[0], c.expected) << std::hex << c.flags;
        EXPECT_EQ(ZE::lastErrorText(), "text 7") << "the last error is the message itself";
    }
    EXPECT_TRUE(ZE::errorReported());
}

TEST_F(ErrorReporterTest, CutsLongTextsTo511Characters) {
    const std::string longText(700, 'x');
    ZE::reportError(2, 1, "f", "%s", longText.c_str());
    EXPECT_EQ(ZE::lastErrorText(), std::string(511, 'x'));
    // Here the limit covers the prefix too: "f(1) : " takes 7 characters, which leaves room for
    // 504 of the 700.
    ZE::reportErrorText(0x42, 1, "f", longText.c_str());
    EXPECT_EQ(g_hooked.back().size(), 511u);
}

TEST_F(ErrorReporterTest, WritesToTheWarningsFileWhatTheSettingsAllow) {
    ZE::test::ScopedTempDir dir;
    ZE::initErrorReporter(dir.wfile("warnings.txt"));

    // Without settings only warnings are output.
    ZE::reportError(1, 1, "f", "an error");
    ZE::reportError(2, 1, "f", "a warning");
    ZE::reportError(0, 1, "f", "an info");
    // This text must not appear in the file.
    ZE::reportError(0xF, 1, "f", "silent");

    ZE::zesErrorReporterSettings settings;
    settings.logError = true;
    settings.logInfo = true;
    // With a limit of 2, the report flagged 4 gets through and the one flagged 6 is dropped.
    settings.warningLevel = 2;
    ZE::setErrorReporterSettings(&settings);
    ZE::reportError(1, 1, "f", "a logged error");
    ZE::reportError(0, 1, "f", "a logged info");
    ZE::reportError(4, 1, "f", "a level-2 warning");
    ZE::reportError(6, 1, "f", "a level-3 warning");
    // The file is read only after the shutdown, when the reporter has finished with it.
    ZE::shutdownErrorReporter();

    EXPECT_EQ(ZE::test::readWholeFile(dir.file("warnings.txt")),
              "a warning\na logged error\na logged info\na level-2 warning\n");
}

TEST_F(ErrorReporterTest, RaisesAndThenStaysQuietUnlessAsked) {
    // The latch is process-wide: look at it in a child.
    EXPECT_EXIT(
        {
            bool thrown = false;
            try {
                // The top bit asks for the raise, on top of the warning flag 0x02. Once it has
                // happened, a plain report is ignored, and only one carrying 0x40000000 still
                // reaches the hook. The child gathers these findings in one bool and passes them
                // on as its exit code, because failed expectations in a child would not count in
                // the parent.
                ZE::reportError(0x80000002u, 3, "f", "fatal");
            } catch (const ZE::zesFatalErrorRaised& raised) {
                thrown = raised.message == "fatal";
            }
            const size_t afterRaise = g_hooked.size();  // "fatal" and "   Raising exception"
            ZE::reportError(2, 3, "f", "ignored");
            const size_t afterIgnored = g_hooked.size();
            ZE::reportError(0x40000002u, 3, "f", "reported");
            const bool ok = thrown && afterRaise == 2 && g_hooked[1] == "   Raising exception" &&
                            afterIgnored == 2 && g_hooked.size() == 3 && ZE::lastErrorText() == "reported";
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
