#pragma once
// Helpers of the error tests. This program's message boxes are headless unless
// a test turns them back on (see the source file).

#include <string>

#include "support/zeTestSupport.h"

namespace ZE {
namespace test {

// The path of the running test program.
std::string selfPath();

// Runs a shell script on a private X server of its own, for a minute at most.
CommandResult runOnPrivateXServer(const std::string& script);

}  // namespace test
}  // namespace ZE
