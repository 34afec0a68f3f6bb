#pragma once
// The player's context on a window of 320 x 240, for the harnesses that run the
// player's loaders. The log manager runs without listeners, so that every
// message is still formatted. Needs an X display (run under xvfb-run -a).

#include "Coeur/Platform/zePlatformWindow.h"

namespace MOX {
class moxcContext;
}

namespace ZE {
namespace fuzz {

class zecPlayerWorld {
public:
    // The harness's name prefixes the reason when the world cannot start.
    zecPlayerWorld(const char* harness, const char* caption);
    ~zecPlayerWorld();
    zecPlayerWorld(const zecPlayerWorld&) = delete;
    zecPlayerWorld& operator=(const zecPlayerWorld&) = delete;

    MOX::moxcContext* context() const { return m_context; }
    // Writes "harness: why" to stderr and ends the process with 2.
    [[noreturn]] void fail(const char* why) const;

private:
    const char* m_harness;
    bool m_logStarted = false;
    zePlatform::zeWindowHandle m_window = 0;
    MOX::moxcContext* m_context = nullptr;
};

}  // namespace fuzz
}  // namespace ZE
