#pragma once
// The process-wide argument list (the core start-up is in Config/zeCoreStartup.h).

#include <string>
#include <vector>

namespace ZE {

// Program path first, then the program's arguments as it got them. Filled once by the program entry.
const std::vector<std::string>& programArguments();
std::vector<std::string>& mutableProgramArguments();

}  // namespace ZE
