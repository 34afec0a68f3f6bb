#include "Tracker/Output/SendUDP/zeThreadMilliseconds.h"

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Platform/zePlatformClock.h"
#include "Coeur/Platform/zePlatformThread.h"
#include "Coeur/System/zeTimeBase.h"
#include "Tracker/DOZ/Common/zeModule.h"
#include "Tracker/DOZ/Config/zeTrackerMessages.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/Output/zeModGetTrackerData.h"

namespace ZE {

namespace {

// The last stretch before a tick is spun, not slept: short enough not to starve
// the tracking thread on a machine of two processors.
constexpr double kSpinSeconds = 50e-6;

// Milliseconds as whole ticks of the time base, truncated toward zero; 0 for
// what no tick count can hold.
int64_t millisecondsToTicks(double milliseconds) {
    const double period = tickPeriod();
    const double ticks = period > 0.0 ? milliseconds / 1000.0 / period : 0.0;
    return ticks > -9.2e18 && ticks < 9.2e18 ? static_cast<int64_t>(ticks) : 0;
}

// Real-time first; without the right to it, the highest nice value granted.
void raiseToTimeCritical() {
    if (zePlatform::setCurrentThreadRealTime() == 0) return;
    for (int nice = -20; nice < 0; nice += 5)
        if (zePlatform::setThreadNice(zePlatform::currentThreadId(), nice) == 0) return;
}

}  // namespace

int64_t zecOutputTickGrid::Next(int64_t stamp, int64_t phase, int64_t period, int64_t now) {
    if (period < 1) period = 1;
    // The grid runs both ways from its anchor: a phase of more than a period
    // ahead does not hold the output back.
    const int64_t offset = (stamp + phase - now) % period;
    int64_t target = now + (offset > 0 ? offset : offset + period);
    if (m_previous != 0 && m_previous + period / 2 > target) {
        target += period;
        ++m_skipped;
    }
    m_previous = target;
    return target;
}

zecThreadMilliseconds::zecThreadMilliseconds() = default;

zecThreadMilliseconds::~zecThreadMilliseconds() { Stop(); }

void zecThreadMilliseconds::Init(zecTrackingContext& context) {
    m_timeStamp.store(0);
    zecDOZ_NetworkSettings& settings = context.GetNetworkConfig()->record();
    m_periodMilliseconds.store(settings.MS);
    m_phaseMilliseconds.store(settings.PhaseMS);
    if (settings.SendUDP && settings.UseThreadMilliseconds) {
        settings.SendUDP = false;
        ZE_LOG_WARNING("%s", trackerText("ERR_UDP_CONFLICT"));
    }
}

void zecThreadMilliseconds::SetGraph(zecModuleGraph* graph, const std::vector<zecModGetTrackerData*>& modules) {
    m_graph = graph;
    m_modules = modules;
    m_ready.store(true);
}

bool zecThreadMilliseconds::Start() {
    if (m_thread) return false;
    m_thread = std::make_unique<zecThread>();
    m_state.store(RUNNING);
    if (m_thread->start(kThreadName, &zecThreadMilliseconds::Run, this) != 0) {
        m_thread.reset();
        m_state.store(STOPPED);
        return false;
    }
    return true;
}

void zecThreadMilliseconds::Stop() {
    if (!m_thread) return;
    int running = RUNNING;
    m_state.compare_exchange_strong(running, STOP_REQUESTED);
    m_thread->join();
    m_thread.reset();
    ZE_LOG_INFO("%s", trackerText("TRACE_OUTPUT_THREAD_STOP"));
}

int zecThreadMilliseconds::Run(void* self) {
    static_cast<zecThreadMilliseconds*>(self)->run();
    return 0;
}

void zecThreadMilliseconds::run() {
    raiseToTimeCritical();
    ZE_LOG_WARNING("%s", trackerText("TRACE_OUTPUT_THREAD_START"));
    while (m_state.load() != STOP_REQUESTED) {
        // Without a clock there is no grid to wait for.
        if (!m_ready.load() || !isTimeBaseInitialized()) {
            sleepMilliseconds(1);
            continue;
        }
        const int64_t period = millisecondsToTicks(m_periodMilliseconds.load());
        const int64_t phase = millisecondsToTicks(m_phaseMilliseconds.load());
        waitForTick(m_grid.Next(m_timeStamp.load(), phase, period, currentTick()));
        if (m_state.load() == STOP_REQUESTED || !isTimeBaseInitialized()) continue;
        zecMutexLock lock(m_lock);
        const int64_t stamp = m_timeStamp.load();
        for (zecModGetTrackerData* module : m_modules) {
            module->SetOutputInt64(zecModGetTrackerData::TIME_STAMP, stamp);
            m_graph->Trigger(module);
        }
        m_graph->Run();
    }
    m_state.store(STOPPED);
}

void zecThreadMilliseconds::waitForTick(int64_t tick) const {
    const double due = ticksToSeconds(tick);
    const double rest = due - secondsSinceStart() - kSpinSeconds;
    if (rest > 0.0) zePlatform::sleepUntilCounter(zePlatform::performanceCounter() + static_cast<int64_t>(rest * 1e9));
    // A stop, or a clock reset under the wait, ends it (the tick never comes).
    while (secondsSinceStart() < due && m_state.load() != STOP_REQUESTED && isTimeBaseInitialized()) yieldThread();
}

}  // namespace ZE
