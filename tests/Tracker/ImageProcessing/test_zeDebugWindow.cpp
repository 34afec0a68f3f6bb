#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <opencv2/core.hpp>

#include "Coeur/Base/zeLogSink.h"
#include "Tracker/ImageProcessing/zeDebugWindow.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"
#include "support/zeTestXServer.h"

namespace ZE {
namespace {

constexpr const char* kProbeVariable = "KELVRA_DEBUG_WINDOW_PROBE";

// Run by the test below in a child process without DISPLAY: a window toolkit
// that tried to open a display there would end the child.
TEST(DebugWindowProbe, WithoutDisplayViewsLogOnceAndOpenNothing) {
    if (!std::getenv(kProbeVariable)) GTEST_SKIP() << "run by DebugWindow.WithoutDisplay...";
    test::LogCapture log;
    ASSERT_EQ(log.result, 0);
    const cv::Mat image(40, 60, CV_8UC1, cv::Scalar(90));
    showDebugWindow("first view", image);
    showDebugWindow("second view", image, ZE_DEBUG_WINDOW_NORMAL);
    showDebugWindow("first view", image);
    const auto messages = log.listener.messages();
    ASSERT_EQ(messages.size(), 1u) << ::testing::PrintToString(messages);
    EXPECT_EQ(log.listener.containing(ZE_LOG_WARNING, "No display: debug window \"first view\" not shown").size(), 1u);
}

TEST(DebugWindow, WithoutDisplayViewsLogOnceAndOpenNothing) {
    if (std::getenv(kProbeVariable)) GTEST_SKIP() << "inside the probe";
    const auto result = test::runCommand("env -u DISPLAY " + std::string(kProbeVariable) + "=1 " +
                                         test::shellQuote(test::selfPath()) +
                                         " --gtest_filter=DebugWindowProbe.* 2>&1");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.output;
}

// A window call that fails (an empty image) is logged and stays with the facility.
TEST(DebugWindow, FailingWindowCallIsLoggedNotThrown) {
    KELVRA_SKIP_WITHOUT_DISPLAY();
    test::LogCapture log;
    ASSERT_EQ(log.result, 0);
    EXPECT_NO_THROW(showDebugWindow("empty view", cv::Mat()));
    EXPECT_EQ(log.listener.containing(ZE_LOG_ERROR, "Debug window \"empty view\" cannot be shown: ").size(), 1u)
        << ::testing::PrintToString(log.listener.messages());
}

}  // namespace
}  // namespace ZE
