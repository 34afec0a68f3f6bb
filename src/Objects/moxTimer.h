#pragma once

// A stopwatch with pause for scripts, on the performance counter (it keeps
// running while the scene is paused). A new timer runs from 0.

#include <cstdint>
#include <string>

#include "src/Objects/moxObject.h"

namespace MOX {

class moxcTimer : public moxcObject {
public:
    explicit moxcTimer(moxcContext* context);

    const std::string& getClassName() const override;  // "timer"
    int getClassID() const override;                   // 1024
    void create() override;

    // Restarts a stopped timer from 0; a paused one continues where it paused.
    void start();
    // Freezes the current value.
    void stop();
    // Runs from 0 again, whatever the state.
    void restart();
    // Freezes the value until start (a stopped timer stays stopped).
    void pause();
    double getTimeMs();
    double getTime();  // seconds
    bool isPaused() const { return m_paused; }
    bool isStopped() const { return m_stopped; }

private:
    double elapsed() const;

    int64_t m_stopwatch = 0;
    double m_frozen = 0.0;
    double m_offset = 0.0;
    bool m_paused = false;
    bool m_stopped = false;
};

}  // namespace MOX
