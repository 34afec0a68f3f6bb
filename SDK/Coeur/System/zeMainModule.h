#pragma once
// The process-wide argument list (the core start-up is in Config/zeCoreStartup.h).

#include <string>
#include <vector>

namespace ZE {

// Program path first, then the command-line words. Filled once by the program entry.
const std::vector<std::string>& programArguments();
std::vector<std::string>& mutableProgramArguments();

// Splits a command line as the program entry does: words end at blanks outside
// double-quoted runs; one leading and one trailing double quote of a word are dropped.
void splitCommandLine(const char* commandLine, std::vector<std::string>& out);

}  // namespace ZE
