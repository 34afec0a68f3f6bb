#pragma once
// The system-call failure convention: the failure is logged with the error's text
// and the caller returns ZE_SYSCALL_FAILED.

#include <string>

namespace ZE {

std::string getSystemErrorText(int error);

// Logs "system call failed: %s [%d:%s]" when errors are on; returns ZE_SYSCALL_FAILED.
int logSystemCallFailure(const char* call, int error, int line, const char* sourceFile);

}  // namespace ZE

#define ZE_LOG_SYSCALL_FAILURE(call, error) ::ZE::logSystemCallFailure((call), (error), __LINE__, __FILE__)
