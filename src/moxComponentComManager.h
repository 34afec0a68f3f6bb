#pragma once

// The channel between the scripts and a host application that embeds the
// player as a component. It exists only outside player mode, so in the player
// the process-wide holder is there (counted by its users) but holds no manager.

namespace MOX {

// The message channel itself; never made in player mode.
class moxcComponentComManager {
public:
    moxcComponentComManager() = default;
    moxcComponentComManager(const moxcComponentComManager&) = delete;
    moxcComponentComManager& operator=(const moxcComponentComManager&) = delete;
    virtual ~moxcComponentComManager() = default;
};

// The process-wide holder.
struct moxsComponentChannel {
    moxcComponentComManager* manager = nullptr;  // null: the channel is absent
};

// One user more; the first creates the holder. 0, or -6 when it cannot be allocated.
int acquireComponentChannel();
// One user less; the last deletes the holder and the manager it holds.
void releaseComponentChannel();
// The holder, null while nobody holds it.
moxsComponentChannel* getComponentChannel();

}  // namespace MOX
