/*
 * Both accessors share one function-local static list, built on first use.
 */
#include "Coeur/System/zeMainModule.h"

namespace ZE {

std::vector<std::string>& mutableProgramArguments() {
    static std::vector<std::string> arguments;
    return arguments;
}

const std::vector<std::string>& programArguments() { return mutableProgramArguments(); }

}  // namespace ZE
