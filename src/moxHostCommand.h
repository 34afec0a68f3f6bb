#pragma once

// A command exchanged between the scripts and the application that hosts the
// player (its name and its parameters in order), and the queue in which such
// commands wait for the scripts.

#include <list>
#include <string>
#include <vector>

#include "Coeur/System/zeMutex.h"

namespace MOX {

struct HostCommand {
    std::string name;
    std::vector<std::string> parameters;
};

// Commands in arrival order: the host appends from any thread, the scripts
// take the oldest on the main thread.
class moxcHostCommandQueue {
public:
    void push(HostCommand command);
    // Moves the oldest command into out and answers true; false, out left as
    // it was, when the queue is empty.
    bool take(HostCommand& out);
    void clear();

private:
    std::list<HostCommand> m_commands;
    ZE::zecMutex m_lock;
};

}  // namespace MOX
