/*
 * Gives failed system calls one log format and one return code, so callers can log and return in a
 * single expression.
 */
#include "Coeur/System/zeSystemCallFailure.h"

#include <cstring>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeResult.h"

namespace ZE {

// Trailing line breaks are stripped to keep the text inside one log line.
std::string getSystemErrorText(int error) {
    const char* text = std::strerror(error);
    std::string result = text ? text : "";
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r')) result.pop_back();
    return result;
}

int logSystemCallFailure(const char* call, int error, int line, const char* sourceFile) {
    if (isLogEnabled(ZE_LOG_ERROR))
        logRecord(g_logSink, 0, ZE_LOG_ERROR, line, sourceFile, "system call failed: %s [%d:%s]", call, error,
                  getSystemErrorText(error).c_str());
    // Returned even when logging is off.
    return ZE_SYSCALL_FAILED;
}

}  // namespace ZE
