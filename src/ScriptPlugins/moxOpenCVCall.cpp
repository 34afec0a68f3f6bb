/*
 * Installs a process-wide OpenCV error callback that writes each reported failure to the log as an
 * error and returns 0.
 */
#include "src/ScriptPlugins/moxOpenCVCall.h"

#include "Coeur/Base/zeLogSink.h"

namespace MOX {

void routeOpenCVErrorsToLog() { cv::redirectError(&onOpenCVError); }

int onOpenCVError(int status, const char* function, const char* message, const char* file, int line, void*) {
    ZE_LOG_ERROR("OpenCV Error in Function %s, Message: %s, Status %d (File %s, line %d)", function, message, status,
                 file, line);
    return 0;
}

}  // namespace MOX
