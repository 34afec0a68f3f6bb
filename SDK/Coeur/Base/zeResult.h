#pragma once

// Result codes shared by the whole system: 0 is success, negative is failure,
// positive is success not yet complete.
namespace ZE {

enum zeResult : int {
    ZE_OK = 0,
    ZE_DEFERRED = 1,  // a scenario element waits for an object and loads once it exists
    ZE_FAILED = -1,  // failure or not found
    ZE_SYSCALL_FAILED = -2,  // a system call failed
    ZE_UNAVAILABLE = -3,  // cannot be had here: no splash window; a registry value too long to read
    ZE_BAD_ARGUMENT = -4,
    ZE_ALREADY_EXISTS = -5,
    ZE_ALLOC_FAILED = -6,
    ZE_NOT_INITIALIZED = -7,  // no engine object or not initialised
    ZE_BAD_INDEX = -8,  // bad argument, index or identifier; a file that cannot be opened
    ZE_INVALID_STATE = -9,  // also: a thread whose previous run has not finished
    ZE_CRASHED = -10,  // exit code after a crash
    ZE_NOT_FOUND = -11,  // a command-line option that is missing or has no value
    ZE_ABORTED = -12,
    ZE_IO_ERROR = -13,  // read or write error
    ZE_TIMEOUT = -14,
};

}  // namespace ZE
