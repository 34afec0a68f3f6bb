/*
 * Measures time in three ways that share the performance counter or the time base. The stopwatch
 * functions scale counter differences to milliseconds, so the performance frequency must be
 * initialized first. The profiler keeps a current node in a tree: entering moves down or deepens
 * the same node, and leaving adds the elapsed time and moves back up. The timing statistics store
 * cycle and execution times in two rings that share one sample index, and format them as text.
 */
#include "Coeur/System/zeProfiler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <numeric>

#include "Coeur/Base/zeResult.h"
#include "Coeur/System/zePerformanceCounter.h"
#include "Coeur/System/zeTimeBase.h"

namespace ZE {

namespace {

std::unique_ptr<zecProfiler> g_profiler;
// Starts not yet matched by a stop; the profiler is destroyed when this returns to zero.
unsigned g_profilerUsers = 0;

// Puts one time into the ring at the sample's slot and, once the ring has been
// filled, updates the maximum and the average.
void recordTime(std::vector<float>& history, int sampleCount, float time, float& last, float& maximum,
                float& average) {
    // Callers make sure that the ring is not empty, since n is a divisor below.
    const int n = static_cast<int>(history.size());
    history[sampleCount % n] = time;
    last = time;
    // With n = 4, sampleCount 5 goes to slot 1 and is the first to update these values. By then
    // slot 0, whose first cycle time was measured from zero, has been overwritten. The average
    // covers the ring, while the maximum keeps growing until the next init.
    if (sampleCount > n) {
        maximum = std::max(maximum, time);
        average = std::accumulate(history.begin(), history.end(), 0.0f) / static_cast<float>(n);
    }
}

}  // namespace

void startStopwatch(int64_t& stopwatch) { stopwatch = readPerformanceCounter(); }

double elapsedMilliseconds(const int64_t& stopwatch) {
    return static_cast<double>(readPerformanceCounter() - stopwatch) * g_millisecondsPerCount;
}

double lapMilliseconds(int64_t& stopwatch) {
    double elapsed = elapsedMilliseconds(stopwatch);
    startStopwatch(stopwatch);
    return elapsed;
}

zesProfilerNode* zesProfilerNode::child(std::string_view childName) const {
    for (const auto& node : children)
        if (node->name == childName) return node.get();
    return nullptr;
}

// The current pointer refers to a member of the same object, so the profiler must stay at one
// address.
zecProfiler::zecProfiler() : m_current(&m_root) { m_root.name = "root"; }

int zecProfiler::start() {
    if (!g_profiler) {
        g_profiler.reset(new (std::nothrow) zecProfiler());
        if (!g_profiler) return ZE_ALLOC_FAILED;
    }
    ++g_profilerUsers;
    return 0;
}

int zecProfiler::stop() {
    // A stop without a running profiler is accepted and changes nothing.
    if (!g_profiler) return 0;
    if (g_profilerUsers > 0) --g_profilerUsers;
    if (g_profilerUsers > 0) return 0;
    g_profiler.reset();
    return 0;
}

zecProfiler* zecProfiler::instance() { return g_profiler.get(); }

void zecProfiler::enter(const char* name) {
    // Compares the text, not the pointer. Direct recursion stays on one node, but A entered from B
    // inside A gets a new node below B.
    if (m_current->name != name) {
        zesProfilerNode* node = m_current->child(name);
        if (!node) {
            auto created = std::make_unique<zesProfilerNode>();
            created->name = name;
            created->parent = m_current;
            created->startCounter = readPerformanceCounter();
            node = created.get();
            // Children are held by pointer, so growing the vector does not move nodes that
            // m_current or a parent link refers to.
            m_current->children.push_back(std::move(created));
        }
        m_current = node;
    }
    ++m_current->visits;
    // Only the outermost entry starts the clock. Entering A twice and leaving twice gives two
    // visits, depths 1, 2, 1, 0, and one time added, with nested sections included.
    if (m_current->depth++ == 0) m_current->startCounter = readPerformanceCounter();
}

void zecProfiler::leave() {
    if (--m_current->depth > 0) return;
    m_current->totalMilliseconds +=
        static_cast<double>(readPerformanceCounter() - m_current->startCounter) * g_millisecondsPerCount;
    // The root has no parent and stays current.
    if (m_current->parent) m_current = m_current->parent;
}

void zesTimingStatistics::init(int n, int textSize) {
    release();
    // A length of zero leaves the histories empty, which turns both mark calls into no-ops.
    historyLength = std::max(n, 0);
    cycleHistory.assign(historyLength, 0.0f);
    executionHistory.assign(historyLength, 0.0f);
    // At least one byte, so that format has room for the terminator.
    text.assign(std::max(textSize, 1), '\0');
    cycleAverage = cycleMaximum = lastCycleTime = 0.0f;
    executionAverage = executionMaximum = lastExecutionTime = 0.0f;
    lastCycleStart = 0.0;
    sampleCount = 0;
}

void zesTimingStatistics::release() {
    // Assigning a new vector gives the memory back, which clear would not do.
    cycleHistory = std::vector<float>();
    executionHistory = std::vector<float>();
    text = std::vector<char>();
}

void zesTimingStatistics::markCycleStart() {
    if (cycleHistory.empty()) return;
    const double now = secondsSinceStart();
    recordTime(cycleHistory, sampleCount, static_cast<float>(now - lastCycleStart), lastCycleTime,
               cycleMaximum, cycleAverage);
    lastCycleStart = now;
}

void zesTimingStatistics::markExecutionEnd() {
    if (executionHistory.empty()) return;
    const double now = secondsSinceStart();
    // Measured from the cycle start, so markCycleStart must come first in each cycle.
    recordTime(executionHistory, sampleCount, static_cast<float>(now - lastCycleStart), lastExecutionTime,
               executionMaximum, executionAverage);
    // Advanced only here, so the two times of one cycle land in the same slot of their rings.
    ++sampleCount;
}

const char* zesTimingStatistics::format(const char* extra, const char* prefix) {
    if (text.empty()) return "";
    if (!prefix) prefix = "";
    const double period = framePeriod();
    // Without a frame period there is no phase to speak of.
    const double phase = period > 0.0 ? std::fmod(lastCycleStart, period) : 0.0;
    if (extra)
        std::snprintf(text.data(), text.size(), "%s m_cycle : %.5f %.5f %.5f\n%s m_exec : %.5f %.5f\n%s %s",
                      prefix, cycleAverage, cycleMaximum, phase, prefix, executionAverage, executionMaximum,
                      prefix, extra);
    else
        std::snprintf(text.data(), text.size(), "%s m_cycle : %.5f %.5f %.5f\n%s m_exec : %.5f %.5f", prefix,
                      cycleAverage, cycleMaximum, phase, prefix, executionAverage, executionMaximum);
    // Points into the member buffer: the next format overwrites it, and init or release ends its
    // life.
    return text.data();
}

}  // namespace ZE
