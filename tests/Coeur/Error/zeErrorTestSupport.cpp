#include "zeErrorTestSupport.h"

#include <cstdlib>
#include <filesystem>

namespace ZE {
namespace test {

namespace {

// No box of this program reaches a display: the tests run under Xvfb.
const bool kHeadlessDialogs = setenv("KELVRA_HEADLESS_DIALOGS", "1", 1) == 0;

}  // namespace

std::string selfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

CommandResult runOnPrivateXServer(const std::string& script) {
    return runCommand("timeout 60 xvfb-run -a -s '-nolisten tcp -noreset' sh -c " + shellQuote(script));
}

}  // namespace test
}  // namespace ZE
