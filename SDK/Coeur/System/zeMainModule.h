#pragma once
// The process-wide argument list and the counted core start-up and shut-down.

#include <string>
#include <vector>

namespace ZE {

// Program path first, then the program's arguments as it got them. Filled once by the program entry.
const std::vector<std::string>& programArguments();
std::vector<std::string>& mutableProgramArguments();

// Counted: only the first start and the last shut-down do the work.
int initMainModule();
int shutdownMainModule();

}  // namespace ZE
