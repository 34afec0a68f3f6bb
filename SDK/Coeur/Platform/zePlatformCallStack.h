#pragma once
// The call stack of a crash report: the return addresses walked on the crashing
// thread, and the helper program beside the executable (kelvra_crash_symbols)
// that names their functions, files and lines from the debug information. The
// helper runs in a process of its own, so that the handler of a fault neither
// allocates nor locks while the frames are named.

#include <cstddef>
#include <cstdint>

namespace ZE {
namespace zePlatform {

constexpr size_t kMaxStackFrames = 64;

// Loads the unwinder, after which walkStack allocates nothing (the crash
// handlers' installation calls it).
void prepareStackWalk();
// Signal-safe once prepared: the calling thread's frames, innermost first. When
// one of them is `start` (the faulting instruction of a signal's context) the
// list begins there, leaving out the frames of the report and the handler.
size_t walkStack(uint64_t start, uint64_t* frames, size_t capacity);

// Looks for the helper in the executable's folder: 0, ZE_SYSCALL_FAILED when the
// executable's path cannot be read, ZE_FAILED when the helper is not there.
int findSymbolHelper();
void forgetSymbolHelper();

// Signal-safe: runs the helper on the frames (return addresses, but for the first
// one when firstIsExact) and hands what it prints to output, for at most
// timeoutMs; false when no helper was run or it failed.
using zeTextOutput = void (*)(const char* data, size_t size, void* user);
bool nameFrames(const uint64_t* frames, size_t count, bool firstIsExact, int timeoutMs, zeTextOutput output,
                void* user);

}  // namespace zePlatform
}  // namespace ZE
