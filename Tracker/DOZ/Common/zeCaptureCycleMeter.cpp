/*
 * Times the gaps between MarkCapturedFrame calls with one shared profiler object that lives from
 * the first added reference to the last release; g_lock guards the count, the meter and the last
 * rate together.
 */
#include "Tracker/DOZ/Common/zeCaptureCycleMeter.h"

#include <memory>
#include <mutex>

#include "Coeur/System/zeProfiler.h"

namespace ZE {

namespace {

constexpr int kHistoryLength = 16;
constexpr int kTextSize = 256;

std::mutex g_lock;  // the tracking threads of several instances share the meter
int g_references = 0;
std::unique_ptr<zesTimingStatistics> g_meter;
double g_lastRate = 0.0;

}  // namespace

void AddCaptureCycleMeterReference() {
    std::lock_guard<std::mutex> lock(g_lock);
    // The test sees the count before this call, so only the step from 0 to 1 builds a meter.
    if (g_references++ > 0) return;
    g_meter = std::make_unique<zesTimingStatistics>();
    g_meter->init(kHistoryLength, kTextSize);
}

void ReleaseCaptureCycleMeterReference() {
    std::lock_guard<std::mutex> lock(g_lock);
    // The zero test comes first so that a surplus release cannot take the count below 0.
    if (g_references == 0 || --g_references > 0) return;
    g_meter->release();
    g_meter.reset();
}

void MarkCapturedFrame() {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_meter) return;
    g_meter->markExecutionEnd();
    g_meter->markCycleStart();
}

double GetCaptureRate() {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_meter) return g_lastRate;
    g_lastRate = 1.0 / static_cast<double>(g_meter->cycleAverage);
    return g_lastRate;
}

}  // namespace ZE
