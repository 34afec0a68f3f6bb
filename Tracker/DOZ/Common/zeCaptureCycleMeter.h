#pragma once
// The process-wide cycle meter of the capture: one cycle per frame that the video
// input delivers, over a history of 16 cycles, which gives the tracker's rate.
// Every tracking instance's thread marks and reads it, under one lock.

namespace ZE {

// The first reference creates the meter, the last one deletes it.
void AddCaptureCycleMeterReference();
void ReleaseCaptureCycleMeterReference();
// One cycle: the end of the last execution, the start of the next cycle.
void MarkCapturedFrame();
// Frames per second: 1 / the mean cycle time, which is 0 (giving infinity) until
// the history is full; also kept as the last rate, which is what a call
// without a meter answers (0 before any).
double GetCaptureRate();

}  // namespace ZE
