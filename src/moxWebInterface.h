#pragma once

// The channel between the scenario scripts and the page or application that
// hosts the player: commands from the host wait in a queue that the scripts
// read one at a time; commands for the page and notifications for the host go
// straight to callbacks that the host installed.

#include <atomic>
#include <string>
#include <vector>

#include "src/moxHostCommand.h"

namespace MOX {

// Host function that runs a command in the page.
using moxPageExecCallback = void (*)(const std::string& name, const std::vector<std::string>& parameters);
// Host function told of player events (the codes below).
using moxHostNotifyCallback = void (*)(int code);

// Codes passed to the host's notify callback.
enum moxeHostNotification : int {
    MOX_NOTIFY_SCENARIO_LOAD_FAILED = 9,
    MOX_NOTIFY_VIDEO_CAPTURE_FAILED = 10,
};

class moxcWebInterface {
public:
    moxcWebInterface() = default;
    moxcWebInterface(const moxcWebInterface&) = delete;
    moxcWebInterface& operator=(const moxcWebInterface&) = delete;

    // True when the page callback was there and was called.
    bool sendToPage(const std::string& name, const std::vector<std::string>& parameters);
    // True when the notify callback was there and was called.
    bool notifyHost(int code);

    // The host side (any thread): appends a copy at the end of the queue.
    void pushWebCommand(const std::string& name, const std::vector<std::string>& parameters);
    // The script side: takes the oldest command into out; leaves out as it was when
    // the queue is empty. True when a command was taken.
    bool pullWebCommand(HostCommand& out);

    void setPageExecCallback(moxPageExecCallback callback) { m_pageExec = callback; }
    void setNotifyCallback(moxHostNotifyCallback callback) { m_notify = callback; }

private:
    moxcHostCommandQueue m_commands;
    // Installed by the host's thread, called on the caller's.
    std::atomic<moxPageExecCallback> m_pageExec{nullptr};
    std::atomic<moxHostNotifyCallback> m_notify{nullptr};
};

}  // namespace MOX
