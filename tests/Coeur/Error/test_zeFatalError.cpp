/*
 * Checks the error functions through their two outputs: the log calls that a LogCapture collects
 * and the text that a headless message box writes to stderr. fatalError formats its message, logs
 * it at critical level and shows it in a box; with the raise flag it then throws instead of
 * returning. Wherever a box is shown, the stderr capture has to start before the call and be read
 * after it. The later cases take the message box and the system error helpers on their own.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "Coeur/Error/zeFatalError.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

using test::LogCapture;

TEST(FatalError, LogsAndShowsTheMessageUnchangedAtCriticalLevel) {
    LogCapture log;
    testing::internal::CaptureStderr();
    // The last argument holds conversion marks of its own. They must come out as plain text, so
    // the finished message may not serve as a format string again on its way to the log or the
    // box.
    fatalError(42, "player.cpp", false, "CRITICAL ERROR KELVRA", "disk %d%% full: %s", 100, "50% %s %n");
    std::string shown = testing::internal::GetCapturedStderr();

    ASSERT_EQ(log.listener.calls().size(), 1u);
    const test::LoggedCall line = log.listener.calls()[0];
    EXPECT_EQ(line.level, ZE_LOG_CRITICAL);
    EXPECT_EQ(line.message, "disk 100% full: 50% %s %n");
    EXPECT_EQ(line.line, 42);
    EXPECT_EQ(line.sourceFile, "player.cpp");
    EXPECT_EQ(shown, "CRITICAL ERROR KELVRA: disk 100% full: 50% %s %n\n");
}

TEST(FatalError, RaiseFlagThrowsAfterLoggingAndWithoutLogManagerStillShowsTheBox) {
    {
        LogCapture log;
        testing::internal::CaptureStderr();
        try {
            fatalError(7, "tracker.cpp", true, "CRITICAL ERROR KELVRA", "lost %s", "camera");
            // Without this line a fatalError that returned would skip the catch block and its
            // check unnoticed.
            ADD_FAILURE() << "fatalError with the raise flag returned";
        } catch (const zesFatalErrorRaised& raised) {
            EXPECT_EQ(raised.message, "lost camera");
        }
        // Ends the capture begun before the throw; gtest allows one stderr capture at a time, and
        // another starts below.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.listener.containing("lost camera").size(), 1u);
    }
    // The LogCapture went away with the inner scope, so from here the box alone carries the
    // message.
    ASSERT_EQ(logManager(), nullptr);
    testing::internal::CaptureStderr();
    fatalError(1, "main.cpp", false, "T", "early");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "T: early\n");
}

TEST(FatalError, CriticalLevelOffLogsNothing) {
    LogCapture log;
    // Takes the critical bit out of 0x78 and leaves the others, so the empty log depends on that
    // bit alone.
    g_logLevelMask = 0x78 & ~ZE_LOG_CRITICAL;
    testing::internal::CaptureStderr();
    fatalError(1, "a.cpp", false, "T", "quiet");
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(log.listener.calls().empty());
}

TEST(MessageBox, HeadlessRunsGetTheDefaultAnswerOfEachButtonSet) {
    struct Case {
        int buttons;
        int expected;
    } cases[] = {
        {ZE_MB_OK, ZE_MB_RESULT_OK},
        {ZE_MB_OKCANCEL, ZE_MB_RESULT_OK},
        {ZE_MB_YESNO, ZE_MB_RESULT_YES},
        {ZE_MB_YESNOCANCEL, ZE_MB_RESULT_YES},
        {ZE_MB_ABORTRETRYIGNORE, ZE_MB_RESULT_IGNORE},
        {7, ZE_MB_RESULT_OK},  // unknown sets are a single OK button
        {-1, ZE_MB_RESULT_OK},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        // Nobody can answer a headless box, so the result has to come from the button set, while
        // title and text still reach stderr.
        int result = showMessageBox("Title", "Text", c.buttons, ZE_MB_ICON_WARNING);
        std::string shown = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.expected) << "button set " << c.buttons;
        EXPECT_EQ(shown, "Title: Text\n") << "button set " << c.buttons;
    }
}

TEST(MessageBox, NoDisplayIsHeadlessEvenWithoutTheEnvironmentSwitch) {
    // This test program sets the switch to 1 at start-up. It has to be lifted here so that the
    // missing display alone decides.
    test::ScopedEnv noSwitch("KELVRA_HEADLESS_DIALOGS", nullptr);
    test::ScopedEnv noDisplay("DISPLAY", nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(showMessageBox("T", "x", ZE_MB_ABORTRETRYIGNORE, ZE_MB_ICON_ERROR), ZE_MB_RESULT_IGNORE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "T: x\n");
}

TEST(SystemError, TextOfAnErrorNumberHasNoLineBreak) {
    EXPECT_EQ(getSystemErrorText(ENOENT), "No such file or directory");
    EXPECT_EQ(getSystemErrorText(EACCES), "Permission denied");
    EXPECT_EQ(getSystemErrorText(123456), "Unknown error 123456");
}

TEST(SystemError, FailureLogsNameNumberAndTextAndReturnsMinusTwo) {
    {
        LogCapture log;
        // EPERM is 1 on Linux, hence the "[1:" in the message. The -2 does not depend on logging:
        // the second half gets it with the error level masked out.
        EXPECT_EQ(ZE_LOG_SYSCALL_FAILURE("setpriority", EPERM), -2);
        ASSERT_EQ(log.listener.calls().size(), 1u);
        EXPECT_EQ(log.listener.calls()[0].level, ZE_LOG_ERROR);
        EXPECT_EQ(log.listener.calls()[0].message, "system call failed: setpriority [1:Operation not permitted]");
    }
    LogCapture quiet;
    g_logLevelMask = 0x78 & ~ZE_LOG_ERROR;
    EXPECT_EQ(ZE_LOG_SYSCALL_FAILURE("dlopen", ENOENT), -2);
    EXPECT_TRUE(quiet.listener.calls().empty());
}

}  // namespace
}  // namespace ZE
