#include "Tracker/DOZ/Common/zeCaptureCycleMeter.h"

#include <memory>

#include "Coeur/System/zeProfiler.h"

namespace ZE {

namespace {

constexpr int kHistoryLength = 16;
constexpr int kTextSize = 256;

int g_references = 0;
std::unique_ptr<zesTimingStatistics> g_meter;
double g_lastRate = 0.0;

}  // namespace

void AddCaptureCycleMeterReference() {
    if (g_references++ > 0) return;
    g_meter = std::make_unique<zesTimingStatistics>();
    g_meter->init(kHistoryLength, kTextSize);
}

void ReleaseCaptureCycleMeterReference() {
    if (g_references == 0 || --g_references > 0) return;
    g_meter->release();
    g_meter.reset();
}

void MarkCapturedFrame() {
    if (!g_meter) return;
    g_meter->markExecutionEnd();
    g_meter->markCycleStart();
}

double GetCaptureRate() {
    if (!g_meter) return g_lastRate;
    g_lastRate = 1.0 / static_cast<double>(g_meter->cycleAverage);
    return g_lastRate;
}

}  // namespace ZE
