#pragma once
// The process-wide record of the windowing system's state that the player and
// the scripts share: whether the application is the active one. Created on
// first use and kept until the process ends; the main window procedure keeps
// it current from its activation messages.

#include <atomic>

namespace ZE {

class zecWindowsSystemManager {
public:
    // The record, created on the first call.
    static zecWindowsSystemManager* acquire();
    // The record, or null before the first acquire.
    static zecWindowsSystemManager* instance();

    bool isApplicationActive() const { return m_applicationActive.load(); }
    void setApplicationActive(bool active) { m_applicationActive.store(active); }

private:
    zecWindowsSystemManager() = default;
    std::atomic<bool> m_applicationActive{true};
};

}  // namespace ZE
