#pragma once
// Measuring tools: a millisecond stopwatch over the performance counter, the
// process-wide profiler (a tree of named sections with visit counts and total
// times) and the timing statistics of a periodic task.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ZE {

// The stopwatch is a counter value kept by the caller.
void startStopwatch(int64_t& stopwatch);
double elapsedMilliseconds(const int64_t& stopwatch);
// elapsedMilliseconds, then a restart.
double lapMilliseconds(int64_t& stopwatch);

struct zesProfilerNode {
    std::string name;
    zesProfilerNode* parent = nullptr;
    int visits = 0;
    int depth = 0;  // entries not yet left
    double totalMilliseconds = 0.0;
    int64_t startCounter = 0;
    std::vector<std::unique_ptr<zesProfilerNode>> children;  // in creation order

    // The first child of this name, or null.
    zesProfilerNode* child(std::string_view childName) const;
};

class zecProfiler {
public:
    zecProfiler();

    // Counted start and stop of the process-wide profiler; start returns 0 or ZE_ALLOC_FAILED.
    static int start();
    static int stop();
    static zecProfiler* instance();

    // Always in pairs. Entering the current section again only counts a visit.
    void enter(const char* name);
    void leave();

    const zesProfilerNode& root() const { return m_root; }
    const zesProfilerNode* current() const { return m_current; }

private:
    zesProfilerNode m_root;
    zesProfilerNode* m_current;
};

// Recent cycle and execution times of a periodic task (seconds of the clock of the
// time base), owned by the task's thread.
struct zesTimingStatistics {
    int historyLength = 0;
    std::vector<float> cycleHistory;
    std::vector<float> executionHistory;
    std::vector<char> text;
    float cycleAverage = 0.0f;
    float cycleMaximum = 0.0f;
    float lastCycleTime = 0.0f;
    float executionAverage = 0.0f;
    float executionMaximum = 0.0f;
    float lastExecutionTime = 0.0f;
    double lastCycleStart = 0.0;
    int sampleCount = 0;

    // Allocates histories of n values and a text of textSize bytes; zeroes the rest.
    void init(int n, int textSize);
    void release();
    void markCycleStart();
    void markExecutionEnd();
    // Averages, maxima and the phase of the last cycle start within the frame
    // period; the text is cut to its size.
    const char* format(const char* extra, const char* prefix);
};

}  // namespace ZE
