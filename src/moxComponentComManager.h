#pragma once

// The channel between the scripts and a host application that embeds the
// player as a component: commands the host queued for the scripts, and calls
// from the scripts to named functions of the host. It exists only outside
// player mode, so in the player the process-wide holder is there (counted by
// its users) but holds no manager, and every operation answers false.

#include <memory>
#include <string>
#include <vector>

#include "src/moxHostCommand.h"

namespace MOX {

// The message channel itself; never made in player mode.
class moxcComponentComManager {
public:
    moxcComponentComManager() = default;
    moxcComponentComManager(const moxcComponentComManager&) = delete;
    moxcComponentComManager& operator=(const moxcComponentComManager&) = delete;
    virtual ~moxcComponentComManager();

    // A call of the host function `name`: logged (info level, module
    // "communication_out") while a context exists outside player mode; true.
    virtual bool executeAppFunc(const std::string& name, const std::vector<std::string>& arguments);
    // Drops every queued command.
    virtual void clearCommands();

    // The host side (any thread): appends a command at the end of the queue.
    void pushCommand(const HostCommand& command) { m_commands.push(command); }
    // Moves the oldest command into out; out stays as it was when the queue is empty.
    void takeCommand(HostCommand& out) { m_commands.take(out); }

private:
    moxcHostCommandQueue m_commands;
};

// The process-wide holder.
struct moxsComponentChannel {
    std::unique_ptr<moxcComponentComManager> manager;  // null: the channel is absent
};

// One user more; the first creates the holder, with a manager when a context
// exists outside player mode. 0, or ZE_ALLOC_FAILED when it cannot be allocated.
int acquireComponentChannel();
// One user less; the last deletes the manager and the holder.
void releaseComponentChannel();
// The holder, null while nobody holds it.
moxsComponentChannel* getComponentChannel();

// False without a holder or manager; otherwise true, with the oldest queued
// command moved into command (left as it was when none is queued).
bool pullCommand(moxsComponentChannel* holder, HostCommand& command);
// False without a holder or manager; otherwise the manager's executeAppFunc.
bool executeAppFunc(moxsComponentChannel* holder, const std::string& name, const std::vector<std::string>& arguments);

// The arguments as the log shows them: each in double quotes, one blank between.
std::string quoteArguments(const std::vector<std::string>& arguments);

}  // namespace MOX
