#include "support/zeTestXServer.h"

#include <filesystem>
#include <sstream>

namespace ZE {
namespace test {

std::string selfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

bool haveCommands(const std::string& names) {
    std::istringstream list(names);
    std::string check;
    for (std::string name; list >> name;) check += (check.empty() ? "" : " && ") + ("command -v " + shellQuote(name));
    return runCommand(check).exitCode == 0;
}

CommandResult runOnPrivateXServer(const std::string& script, int seconds) {
    return runCommand("timeout " + std::to_string(seconds) + " xvfb-run -a -s '-screen 0 1280x1024x24 -nolisten tcp -noreset' sh -c " +
                      shellQuote(script));
}

}  // namespace test
}  // namespace ZE
