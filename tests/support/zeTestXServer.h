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

}  // namespace test
}  // namespace ZE
