/*
 * Checks what a failed assertion shows, what it logs, and how a handler steers both. The small
 * check functions hold the assertion sites, each with its own silencing flag. Some tests use the
 * default dialog, which in a headless run writes its text to stderr and lets the program go on;
 * others install recordingHandler, which answers as g_recorded tells it. Handler and record are
 * global, so TearDown puts both back after each test.
 */
#include <gtest/gtest.h>

#include "Coeur/Error/zeAssert.h"
#include "support/zeLogCapture.h"

namespace ZE {
namespace {

using test::LogCapture;

// Assertion sites; each returns whether its condition held.
const int kPositiveLine = __LINE__ + 2;
bool checkPositive(int value) {
    ZE_ASSERT_MSG(value > 0, "%s Failed -> %s", ZE_ASSERT_PARAMETER_CHECK, "value must be positive");
    return value > 0;
}

// The assertion must stay two lines below this constant. A line added between them would make the
// expected dialog text name the wrong place.
const int kWithoutMessageLine = __LINE__ + 2;
bool checkWithoutMessage(int value) {
    ZE_ASSERT(value != 0);
    return value != 0;
}

// A handler that records its calls and answers as told.
struct Recorded {
    int calls = 0;
    std::string message;
    bool setSiteFlag = false;
    bool keepLog = true;
    bool breakHere = false;
};
Recorded g_recorded;

// The log flag is written on every call, but the site flag is only ever set to true, so a site is
// left alone unless the test asks for silence. A null message is stored as "(null)" to tell it
// from an empty one.
bool recordingHandler(const char* message, const char*, int, const char*, bool* siteFlag, bool* logFlag) {
    ++g_recorded.calls;
    g_recorded.message = message ? message : "(null)";
    if (g_recorded.setSiteFlag) *siteFlag = true;
    *logFlag = g_recorded.keepLog;
    return g_recorded.breakHere;
}

class AssertionTest : public testing::Test {
protected:
    void TearDown() override {
        setAssertionHandler(showAssertionDialog);
        g_recorded = Recorded();
    }
};

TEST_F(AssertionTest, HeadlessDialogAnswersIgnoreComesBackAndLogsEachTime) {
    LogCapture log;
    testing::internal::CaptureStderr();
    // Two failures at one site must give two dialogs and two log lines, because the headless
    // answer does not silence the site. The value 3 passes and adds nothing.
    EXPECT_FALSE(checkPositive(-1));
    EXPECT_FALSE(checkPositive(-2));
    EXPECT_TRUE(checkPositive(3));
    std::string shown = testing::internal::GetCapturedStderr();

    std::string first = "ASSERT FAILURE KELVRA: ASSERT FAILURE: Parameter Check Failed -> value must be positive\nFile: ";
    EXPECT_EQ(shown.find(first), 0u) << shown;
    std::string site = "test_zeAssert.cpp(" + std::to_string(kPositiveLine) + ")\nFunction: checkPositive\n\n";
    EXPECT_NE(shown.find(site + "(Use Shift+Ignore to ignore always)\n"), std::string::npos) << shown;
    // Searching from position 1 skips the match at the very start, so a hit can only be the second
    // dialog.
    EXPECT_NE(shown.find(first, 1), std::string::npos) << "the second failure shows the dialog again";

    auto lines = log.listener.containing("[ASSERT FAILURE]");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[ASSERT FAILURE] Problem: \"Parameter Check Failed -> value must be positive\" in function "
                        "\"checkPositive\"");
    EXPECT_EQ(log.listener.calls()[0].level, ZE_LOG_WARNING);
    EXPECT_EQ(log.listener.calls()[0].line, kPositiveLine);
}

TEST_F(AssertionTest, WithoutMessageTheShorterTextsAreUsed) {
    LogCapture log;
    testing::internal::CaptureStderr();
    checkWithoutMessage(0);
    std::string shown = testing::internal::GetCapturedStderr();
    // Without a message the text goes straight on with "in", where the other form has a colon and
    // the message.
    EXPECT_EQ(shown.find("ASSERT FAILURE KELVRA: ASSERT FAILURE in "), 0u) << shown;
    std::string site = "test_zeAssert.cpp(" + std::to_string(kWithoutMessageLine) + ")\nFunction: checkWithoutMessage\n";
    EXPECT_NE(shown.find(site + "\n(Use Shift+Ignore"), std::string::npos) << shown;
    ASSERT_EQ(log.listener.calls().size(), 1u);
    EXPECT_EQ(log.listener.calls()[0].message, "[ASSERT FAILURE] in function \"checkWithoutMessage\"");
}

TEST_F(AssertionTest, WarningsOffStillShowTheDialogButLogNothing) {
    LogCapture log;
    // Takes the warning level, at which assertions are logged, out of the mask. The dialog does
    // not depend on the mask.
    g_logLevelMask = 0x78 & ~ZE_LOG_WARNING;
    testing::internal::CaptureStderr();
    checkPositive(0);
    std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find("ASSERT FAILURE: Parameter Check"), std::string::npos);
    EXPECT_TRUE(log.listener.containing("[ASSERT FAILURE]").empty());
}

// Used by one test only: its site stays silenced afterwards, which would hide failures from
// another test.
bool silencedSite(int value) {
    ZE_ASSERT_MSG(value > 0, "silenced %d", value);
    return value > 0;
}

TEST_F(AssertionTest, SiteFlagSetByTheHandlerSilencesThatSiteOnly) {
    LogCapture log;
    setAssertionHandler(recordingHandler);
    g_recorded.setSiteFlag = true;
    silencedSite(-5);
    // The request is withdrawn, so the silence of the next two calls can come only from the flag
    // kept by the site.
    g_recorded.setSiteFlag = false;
    silencedSite(-6);
    silencedSite(-7);
    EXPECT_EQ(g_recorded.calls, 1);
    EXPECT_EQ(g_recorded.message, "silenced -5");
    EXPECT_EQ(log.listener.containing("silenced").size(), 1u) << "nothing more is logged from the silenced site";

    checkWithoutMessage(0);  // another site still reports
    EXPECT_EQ(g_recorded.calls, 2);
    EXPECT_EQ(g_recorded.message, "(null)");
}

TEST_F(AssertionTest, HandlerDecidesOnLoggingAndBreaking) {
    LogCapture log;
    setAssertionHandler(recordingHandler);
    // A local flag takes the place of the one a site would keep, so reportAssertion can be called
    // directly.
    bool flag = false;
    g_recorded.keepLog = false;
    EXPECT_FALSE(reportAssertion(&flag, "f.cpp", 3, "fn", "%d%%", 50));
    EXPECT_TRUE(log.listener.calls().empty());
    EXPECT_EQ(g_recorded.message, "50%");

    g_recorded.keepLog = true;
    g_recorded.breakHere = true;
    // The result is the handler's wish to break, passed on to the caller. With a null format the
    // log line has no message part.
    EXPECT_TRUE(reportAssertion(&flag, "f.cpp", 3, "fn", nullptr));
    ASSERT_EQ(log.listener.calls().size(), 1u);
    EXPECT_EQ(log.listener.calls()[0].message, "[ASSERT FAILURE] in function \"fn\"");
    EXPECT_EQ(log.listener.calls()[0].sourceFile, "f.cpp");
    EXPECT_FALSE(flag);
}

TEST_F(AssertionTest, DefaultDialogSetsTheLogFlagAndNeverEndsAHeadlessRun) {
    bool siteFlag = false;
    // Starts as false, so the check below shows that the dialog itself turns logging on.
    bool logFlag = false;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(showAssertionDialog("m", "f.cpp", 1, "fn", &siteFlag, &logFlag));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(logFlag);
    EXPECT_FALSE(siteFlag);
}

}  // namespace
}  // namespace ZE
