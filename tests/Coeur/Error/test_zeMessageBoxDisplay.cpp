// Real message boxes, on a private X server of their own: the parent test runs
// this program's probe under xvfb-run while a shell loop answers each box with
// a key, pressed with the pointer over the box (there is no window manager).

#include <gtest/gtest.h>

#include <cstdlib>

#include "Coeur/Error/zeFatalError.h"
#include "support/zeTestSupport.h"
#include "support/zeTestXServer.h"

namespace ZE {
namespace {

const char* const kProbeTitle = "Kelvra Box Probe";

struct BoxCase {
    int buttons;
    const char* key;  // the key the answering loop presses
    int expected;
};

const BoxCase kBoxCases[] = {
    {7, "Return", ZE_MB_RESULT_OK},  // an unknown set is a single OK button
    {ZE_MB_OKCANCEL, "Escape", ZE_MB_RESULT_CANCEL},
    {ZE_MB_ABORTRETRYIGNORE, "Return", ZE_MB_RESULT_IGNORE},
};

TEST(MessageBoxDisplayProbe, AnswersComeBackAsResultCodes) {
    if (!std::getenv("KELVRA_BOX_PROBE")) GTEST_SKIP() << "run by MessageBoxDisplay under its own X server";
    test::ScopedEnv showBoxes("KELVRA_HEADLESS_DIALOGS", nullptr);
    for (const BoxCase& c : kBoxCases) {
        testing::internal::CaptureStderr();
        int result = showMessageBox(kProbeTitle, "Press the key.", c.buttons, ZE_MB_ICON_WARNING);
        std::string failed = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(failed.empty()) << "no box could be shown: " << failed;
        EXPECT_EQ(result, c.expected) << "button set " << c.buttons;
    }
}

TEST(MessageBoxDisplay, KeysAnswerRealBoxes) {
    if (std::getenv("KELVRA_BOX_PROBE")) GTEST_SKIP() << "inside the probe";
    if (!test::haveCommands("xvfb-run xdotool xwininfo"))
        GTEST_SKIP() << "xvfb-run, xdotool or xwininfo missing";
    // SDL draws its box with the X server's core fonts.
    if (test::runCommand("test -d /usr/share/fonts/X11/misc").exitCode != 0)
        GTEST_SKIP() << "no X core fonts (xfonts-base): SDL cannot draw a box";
    std::string keys;
    for (const BoxCase& c : kBoxCases) keys += std::string(c.key) + " ";
    std::string answer =
        "for key in " + keys + "; do "
        "  id=; for i in $(seq 200); do "
        "    id=$(xwininfo -root -tree | sed -n 's/^ *\\(0x[0-9a-f]*\\) \"" + std::string(kProbeTitle) + "\".*/\\1/p' | head -n 1); "
        "    [ -n \"$id\" ] && xwininfo -id $id | grep -q IsViewable && break; id=; sleep 0.05; done; "
        "  [ -n \"$id\" ] || exit 3; "
        "  for try in 1 2 3; do xdotool mousemove --window $id 10 10 key $key; "
        "    for i in $(seq 40); do xwininfo -id $id >/dev/null 2>&1 || continue 3; sleep 0.05; done; done; "
        "  exit 4; "
        "done";
    std::string script = "(" + answer + ") & answerer=$!; KELVRA_BOX_PROBE=1 " + test::shellQuote(test::selfPath()) +
                         " --gtest_filter=MessageBoxDisplayProbe.*; status=$?; kill $answerer 2>/dev/null; exit $status";
    test::CommandResult result = test::runOnPrivateXServer(script);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output.find("SKIPPED"), std::string::npos) << result.output;
}

}  // namespace
}  // namespace ZE
