#pragma once

// A command exchanged between the scripts and the application that hosts the
// player: its name and its parameters in order.

#include <string>
#include <vector>

namespace MOX {

struct HostCommand {
    std::string name;
    std::vector<std::string> parameters;
};

}  // namespace MOX
