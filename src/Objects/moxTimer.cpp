/*
 * Derives a pausable time from a raw stopwatch: the value is elapsed() - m_offset while running
 * and the stored m_frozen while paused or stopped.
 */
#include "src/Objects/moxTimer.h"

#include "Coeur/System/zeProfiler.h"
#include "src/moxKeywords.h"

namespace MOX {

moxcTimer::moxcTimer(moxcContext* context) : moxcObject(context) { ZE::startStopwatch(m_stopwatch); }

const std::string& moxcTimer::getClassName() const { return KW_TIMER; }

int moxcTimer::getClassID() const { return MOX_CLASS_TIMER; }

void moxcTimer::create() { m_frozen = 0.0; }

double moxcTimer::elapsed() const { return ZE::elapsedMilliseconds(m_stopwatch); }

void moxcTimer::start() {
    if (m_stopped) {
        ZE::startStopwatch(m_stopwatch);
        m_frozen = 0.0;
        m_offset = 0.0;
    } else if (m_paused) {
        // The offset absorbs the pause: frozen at 500 and resumed when the stopwatch reads 800, it
        // becomes 300, and the value goes on from 500.
        m_offset = elapsed() - m_frozen;
    }
    m_paused = false;
    m_stopped = false;
}

void moxcTimer::stop() {
    // A paused timer already holds its value in m_frozen; computing it again would add the paused
    // time.
    if (!m_paused && !m_stopped) m_frozen = elapsed() - m_offset;
    m_paused = false;
    m_stopped = true;
}

void moxcTimer::restart() {
    m_offset = 0.0;
    m_frozen = 0.0;
    m_paused = false;
    m_stopped = false;
    ZE::startStopwatch(m_stopwatch);
}

void moxcTimer::pause() {
    if (m_stopped || m_paused) return;
    m_frozen = elapsed() - m_offset;
    m_paused = true;
}

double moxcTimer::getTimeMs() {
    if (m_paused || m_stopped) {
        m_offset = elapsed() - m_frozen;
        return m_frozen;
    }
    return elapsed() - m_offset;
}

double moxcTimer::getTime() { return getTimeMs() / 1000.0; }

}  // namespace MOX
