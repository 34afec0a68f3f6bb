// Shift+Ignore, on a private X server of its own so that the held Shift key
// reaches no other test: the parent test runs this program's probe under
// xvfb-run, once without and once with Shift held down by xdotool (which holds
// the key only while it runs).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "Coeur/Error/zeAssert.h"
#include "Coeur/Platform/zePlatformKeyboard.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"
#include "support/zeTestXServer.h"

namespace ZE {
namespace {

const char* probeMode() { return std::getenv("KELVRA_SHIFT_PROBE"); }

bool shiftSite(int value) {
    ZE_ASSERT_MSG(value > 0, "shift site %d", value);
    return value > 0;
}

TEST(AssertionShiftProbe, IgnoreSilencesTheSiteOnlyWithShiftHeld) {
    if (!probeMode()) GTEST_SKIP() << "run by AssertionShift under its own X server";
    bool shift = std::strcmp(probeMode(), "1") == 0;
    // xdotool presses the key in the background: give it a moment.
    if (shift) test::waitUntil([] { return zePlatform::isShiftDown(); }, std::chrono::seconds(10));
    ASSERT_EQ(zePlatform::isShiftDown(), shift);

    test::LogCapture log;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) shiftSite(-1);
    std::string shown = testing::internal::GetCapturedStderr();
    size_t dialogs = 0;
    for (size_t at = shown.find("ASSERT FAILURE KELVRA"); at != std::string::npos;
         at = shown.find("ASSERT FAILURE KELVRA", at + 1))
        ++dialogs;
    size_t expected = shift ? 1 : 3;
    EXPECT_EQ(dialogs, expected);
    EXPECT_EQ(log.listener.containing("[ASSERT FAILURE]").size(), expected);
}

TEST(AssertionShift, ShiftIgnoreSilencesTheSiteForTheRestOfTheRun) {
    if (probeMode()) GTEST_SKIP() << "inside the probe";
    if (!test::haveCommands("xvfb-run xdotool"))
        GTEST_SKIP() << "xvfb-run or xdotool missing";
    std::string probe = test::shellQuote(test::selfPath()) + " --gtest_filter=AssertionShiftProbe.*";
    std::string script = "KELVRA_SHIFT_PROBE=0 " + probe + " || exit 1; xdotool keydown Shift_L sleep 30 & " +
                         "holder=$!; KELVRA_SHIFT_PROBE=1 " + probe + "; status=$?; kill $holder; exit $status";
    test::CommandResult result = test::runOnPrivateXServer(script);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output.find("SKIPPED"), std::string::npos) << result.output;
}

}  // namespace
}  // namespace ZE
