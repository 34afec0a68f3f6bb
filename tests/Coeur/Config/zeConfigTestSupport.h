#pragma once
// What the configuration tests share: the process-wide configuration objects of the core start-up, and a section
// with one key of every kind.

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "Coeur/Config/zeCameraBaseConfig.h"
#include "Coeur/Config/zeConfigManager.h"
#include "Coeur/Config/zeConfigSection.h"
#include "Coeur/Config/zePathManager.h"
#include "Coeur/Config/zeXMLParser.h"
#include "Coeur/Log/zeLogManager.h"
#include "zeAllKindsSection.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace test {

// The configuration objects as the core start-up makes them, with the log
// records kept, and a temporary folder.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(capture.result, 0);
        ASSERT_EQ(startCameraBaseBinder(), 0);
        createConfigManager();
        ASSERT_TRUE(createPathManager());
        ASSERT_TRUE(createCameraBaseConfig());
        createXMLParser();
    }
    void TearDown() override {
        destroyXMLParser();
        destroyPathRegistry();
        destroyConfigManager();
        stopCameraBaseBinder();
    }

    std::wstring wfile(const std::string& name) const { return dir.wfile(name); }
    // The file's XML checked by python's xml.etree: prints what the script writes.
    std::string python(const std::string& path, const std::string& script) const {
        const CommandResult result = runCommand("/usr/bin/python3 -c " + shellQuote(
            "import sys, xml.etree.ElementTree as E\nroot = E.parse(sys.argv[1]).getroot()\n" + script) +
            " " + shellQuote(path));
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return result.output;
    }

    LogCapture capture;
    RecordingListener& log = capture.listener;
    ScopedTempDir dir;
};

// A print callback that appends the formatted text to the std::string at `user`.
inline void collect(void* user, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string piece;
    formatStringV(piece, format, args);
    va_end(args);
    *static_cast<std::string*>(user) += piece;
}

}  // namespace test
}  // namespace ZE
