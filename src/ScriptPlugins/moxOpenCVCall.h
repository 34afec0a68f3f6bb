#pragma once
// The one guard around the OpenCV calls of the script plug-ins. A failing
// OpenCV call reports to the process's error callback and throws; the guard
// takes the throw and answers whether the call succeeded, so each call has its
// own outcome (no status outlives it) and the caller, not OpenCV, decides
// what a failure means. Lua raises errors with longjmp: raise only after the
// guarded call has returned, with no OpenCV object alive.

#include <new>

#include <opencv2/core.hpp>

namespace MOX {

// Sends every OpenCV failure of the process, on any thread, to the log at
// error level as "OpenCV Error in Function %s, Message: %s, Status %d (File
// %s, line %d)". Installing it again changes nothing.
void routeOpenCVErrorsToLog();

// The callback routeOpenCVErrorsToLog installs; 0.
int onOpenCVError(int status, const char* function, const char* message, const char* file, int line, void* userData);

// Runs the call; false when OpenCV refused it (or could not allocate).
template <class Call>
bool callOpenCV(Call&& call) {
    try {
        call();
        return true;
    } catch (const cv::Exception&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace MOX
