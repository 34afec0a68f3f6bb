#pragma once
// Crash reports: what failed, where, on which machine, with the registers, the
// call stack and the loaded modules, written by the guards' filters and, for a fault, by the
// crash signal handlers that the exception manager installs. The dump beside a
// report is the report followed by the process's memory map.

#include <cstdint>
#include <string>

#include "Coeur/Platform/zePlatformCrash.h"

namespace ZE {

using zePlatform::zesExceptionInfo;

enum zeExceptionFilterResult : int { ZE_EXCEPTION_CONTINUE_SEARCH = 0, ZE_EXCEPTION_EXECUTE_HANDLER = 1 };

// "an Access Violation", ... ; "an Unknown exception type" for any other code.
const char* exceptionDescription(uint32_t code);

// The crash reporting flag, initially on; the one-shot filter turns it off.
bool isCrashReportingEnabled();
void setCrashReportingEnabled(bool enabled);

// The folder of the last report built (ends with a separator; empty before).
std::wstring crashFolder();

// The exception information of the caller's place, for a guard that caught a C++
// exception (ZE_EXCEPTION_CPP) or a raised fatal error (ZE_EXCEPTION_NONE).
zesExceptionInfo exceptionInfoHere(uint32_t code);

// The filters of the guards. A null info stands for a raised fatal error: code 0
// with the caller's registers.
int crashReportFilter(const zesExceptionInfo* info);      // always EXECUTE_HANDLER
int crashReportFilterOnce(const zesExceptionInfo* info);  // only the first report
// The report "<temp>/Quarvel/log/<program file>.error.log" (or the per-user
// fallback) and, while the exception manager runs, its dump "<report>.dmp".
void writeCrashReport(const zesExceptionInfo* info);

// The crash guard of the process: start prepares the report of a fault (paths,
// folders, machine facts) and installs the crash signal handlers, after which a
// fault writes the report and ends the process with exit code ZE_CRASHED. Start returns
// 0, or ZE_SYSCALL_FAILED when the handlers cannot be installed; stop removes them.
class zecExceptionManager {
public:
    static int start();
    static void stop();
    static bool isStarted();
};

// The symbol handler: the helper program beside the executable that names the
// frames of a report's call stack (counted by its users). Start returns 0,
// ZE_FAILED when the helper is not there (the stack then has addresses only) or
// ZE_SYSCALL_FAILED when the executable's path cannot be read.
class zecDebugHelpWin32 {
public:
    static int start();
    static void stop();
};

}  // namespace ZE
