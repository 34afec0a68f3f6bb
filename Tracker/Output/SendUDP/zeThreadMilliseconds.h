#pragma once
// The timed output thread: runs the output graph once per output period, on a
// grid of ticks anchored at the latest frame's time stamp plus the phase, so that
// the output keeps a fixed rate locked to the camera frames.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "Coeur/System/zeMutex.h"
#include "Coeur/System/zeThread.h"

namespace ZE {

class zecModuleGraph;
class zecModGetTrackerData;
class zecTrackingContext;

// The output ticks (in ticks of the time base): the grid of the latest frame
// stamp plus the phase, one period apart both ways. Two consecutive ticks are
// never closer than half a period, also when a new frame stamp moves the grid.
class zecOutputTickGrid {
public:
    // The first grid tick after now; a period below one tick counts as one.
    int64_t Next(int64_t stamp, int64_t phase, int64_t period, int64_t now);
    // Grid ticks passed over to keep the half-period distance.
    int64_t Skipped() const { return m_skipped; }

private:
    int64_t m_previous = 0;
    int64_t m_skipped = 0;
};

class zecThreadMilliseconds {
public:
    enum State { RUNNING = 0, STOP_REQUESTED = 1, STOPPED = 2 };
    static constexpr const char* kThreadName = "ProcessThreadMilliseconds";

    zecThreadMilliseconds();
    // Stops the thread.
    virtual ~zecThreadMilliseconds();
    zecThreadMilliseconds(const zecThreadMilliseconds&) = delete;
    zecThreadMilliseconds& operator=(const zecThreadMilliseconds&) = delete;

    // Time stamp 0; period and phase from the context's NETWORK record. A record
    // asking for both SendUDP and the timed thread loses SendUDP (logged): the
    // timed thread sends.
    virtual void Init(zecTrackingContext& context);
    // The graph to run and the target data modules to stamp and trigger, in
    // target order (not owned).
    void SetGraph(zecModuleGraph* graph, const std::vector<zecModGetTrackerData*>& modules);
    void SetTimeStamp(int64_t ticks) { m_timeStamp.store(ticks); }
    int64_t TimeStamp() const { return m_timeStamp.load(); }
    // Taken at the next period.
    void SetPeriod(double milliseconds) { m_periodMilliseconds.store(milliseconds); }
    void SetPhase(int32_t milliseconds) { m_phaseMilliseconds.store(milliseconds); }

    // Starts the thread at time-critical priority (real-time when the system lets
    // it, else the highest it grants); false when it cannot be started.
    bool Start();
    // Asks the body to end and joins the thread; nothing without a thread.
    void Stop();
    int GetState() const { return m_state.load(); }
    // Held by whoever writes the data modules or runs the graph.
    zecMutex& Lock() { return m_lock; }

private:
    static int Run(void* self);
    void run();
    // Sleeps on the monotonic clock to shortly before the tick, then spins to it.
    static void waitForTick(int64_t tick);

    std::atomic<double> m_periodMilliseconds{16.68335002};
    std::atomic<int32_t> m_phaseMilliseconds{8};
    zecModuleGraph* m_graph = nullptr;
    std::vector<zecModGetTrackerData*> m_modules;
    std::atomic<int64_t> m_timeStamp{0};
    std::unique_ptr<zecThread> m_thread;
    std::atomic<int> m_state{STOPPED};
    zecMutex m_lock;
    std::atomic<bool> m_ready{false};
    zecOutputTickGrid m_grid;
};

}  // namespace ZE
