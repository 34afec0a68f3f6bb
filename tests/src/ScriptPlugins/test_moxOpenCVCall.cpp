// The guard of OpenCV calls: a refused call answers false and logs the one
// error line of the callback, and the next call is not affected by it.

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <string>
#include <vector>

#include "src/ScriptPlugins/moxOpenCVCall.h"
#include "support/zeLogCapture.h"

namespace MOX {
namespace {

class OpenCVCall : public ZE::test::LoggedTest {
protected:
    void SetUp() override {
        ZE::test::LoggedTest::SetUp();
        routeOpenCVErrorsToLog();
        routeOpenCVErrorsToLog();  // a second installation changes nothing
    }
    void TearDown() override { cv::redirectError(nullptr); }
};

TEST_F(OpenCVCall, ARefusedCallLogsOneLineAndTheNextCallSucceeds) {
    const cv::Mat small(2, 2, CV_8UC1, cv::Scalar(1));
    const cv::Mat large(3, 3, CV_8UC1, cv::Scalar(2));
    cv::Mat sum;
    EXPECT_FALSE(callOpenCV([&] { cv::add(small, large, sum); }));
    const std::vector<std::string> lines = log.listener.containing(ZE::ZE_LOG_ERROR, "OpenCV Error in Function ");
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find(", Message: ")) << lines[0];
    EXPECT_NE(std::string::npos, lines[0].find(", Status -209 (File ")) << lines[0];  // sizes of input arguments do not match
    EXPECT_NE(std::string::npos, lines[0].find(", line ")) << lines[0];

    EXPECT_TRUE(callOpenCV([&] { cv::add(small, small, sum); }));
    EXPECT_EQ(2, sum.at<unsigned char>(1, 1));
    EXPECT_EQ(1u, log.listener.containing(ZE::ZE_LOG_ERROR, "OpenCV Error").size());
}

}  // namespace
}  // namespace MOX
