#pragma once
// Running this test program (or any script) again on a private X server, for
// tests whose probes need a display of their own (keys held down, focus, boxes).

#include <string>

#include "support/zeTestSupport.h"

namespace ZE {
namespace test {

// The path of the running test program.
std::string selfPath();

// Whether every command of the space-separated list is on PATH.
bool haveCommands(const std::string& names);

// Runs a shell script on a private Xvfb (one 1280x1024 screen of 24 bits), for
// `seconds` at most.
CommandResult runOnPrivateXServer(const std::string& script, int seconds = 60);

// An Xvfb of the test's own (one 1280x1024 screen of 24 bits) that DISPLAY names
// for the test and every process it starts, while the object lives: for a test
// that looks for a window by a name that windows of tests running beside it may
// have too. `ok()` is false when no server could start.
class PrivateXServer {
public:
    PrivateXServer();
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    bool ok() const { return m_process > 0 && !m_display.empty(); }

private:
    int m_process = -1;
    std::string m_display;
    ScopedEnv m_environment;
};

}  // namespace test
}  // namespace ZE
