#pragma once
// The crash guard: handlers for the fault signals, run on an alternate stack,
// that describe the fault the way the crash report expects it (an exception code,
// its parameters and the registers); and the facts the report is made of. The
// functions marked "signal-safe" neither allocate nor lock, so that the report
// can be written from inside the handler.

#include <cstddef>
#include <cstdint>
#include <string>

namespace ZE {
namespace zePlatform {

// Exception codes the signals are translated to.
enum zeExceptionCode : uint32_t {
    ZE_EXCEPTION_NONE = 0,                       // a raised fatal error
    ZE_EXCEPTION_FATAL_APP_EXIT = 0x40000015,    // abort()
    ZE_EXCEPTION_DATATYPE_MISALIGNMENT = 0x80000002,
    ZE_EXCEPTION_BREAKPOINT = 0x80000003,
    ZE_EXCEPTION_ACCESS_VIOLATION = 0xC0000005,
    ZE_EXCEPTION_IN_PAGE_ERROR = 0xC0000006,
    ZE_EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001D,
    ZE_EXCEPTION_ARRAY_BOUNDS_EXCEEDED = 0xC000008C,
    ZE_EXCEPTION_FLOAT_DENORMAL_OPERAND = 0xC000008D,
    ZE_EXCEPTION_FLOAT_DIVIDE_BY_ZERO = 0xC000008E,
    ZE_EXCEPTION_FLOAT_INEXACT_RESULT = 0xC000008F,
    ZE_EXCEPTION_FLOAT_INVALID_OPERATION = 0xC0000090,
    ZE_EXCEPTION_FLOAT_OVERFLOW = 0xC0000091,
    ZE_EXCEPTION_FLOAT_UNDERFLOW = 0xC0000093,
    ZE_EXCEPTION_INTEGER_DIVIDE_BY_ZERO = 0xC0000094,
    ZE_EXCEPTION_INTEGER_OVERFLOW = 0xC0000095,
    ZE_EXCEPTION_PRIVILEGED_INSTRUCTION = 0xC0000096,
    ZE_EXCEPTION_CPP = 0xE06D7363,               // a C++ exception reached a guard
};

// Access-violation parameter 0: what the faulting instruction tried.
enum zeAccessKind : uint64_t { ZE_ACCESS_READ = 0, ZE_ACCESS_WRITE = 1, ZE_ACCESS_EXECUTE = 8 };

// The x86-64 registers the report shows.
struct zesCpuContext {
    uint64_t rdi, rsi, rax, rbx, rcx, rdx, rip, rbp, segCs, eflags, rsp, segSs;
};

struct zesExceptionInfo {
    uint32_t code = ZE_EXCEPTION_NONE;
    uint32_t parameterCount = 0;
    uint64_t parameters[2] = {0, 0};  // access violation: access kind, address
    zesCpuContext context{};
};

// Called inside the signal handler: must be signal-safe.
using zeCrashCallback = void (*)(const zesExceptionInfo& info);

// Installs the handlers of SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP and SIGABRT.
// The first fault runs the callback and then ends the process with _exit(exitCode);
// a fault on another thread meanwhile waits for that end, and a fault inside the
// callback gets the signal's default action. Also gives the calling thread its
// alternate stack. Returns 0 or the errno of the failed call.
int installCrashHandlers(zeCrashCallback callback, int exitCode);
// Puts back the handlers found at installation.
void removeCrashHandlers();
// An alternate stack for the calling thread (released when the thread ends), so
// that a stack overflow there still reaches the handler. Returns 0 or an errno.
int prepareCurrentThreadForCrashes();

// The registers of the caller, for a report written outside a signal handler.
void captureContext(zesCpuContext& context);
// A breakpoint: the debugger stops here; without one the crash guard reports it.
void debugBreak();

// Facts that are read before a crash (they allocate).
std::string currentUserName();  // empty when unknown
int processorCount();
std::string processorType();    // the machine name, for instance "x86_64"
long localTimeOffset();         // seconds east of UTC at this moment

// Signal-safe.
int64_t currentTime();  // seconds since 1970 (UTC)

struct zesMemoryStatus {
    uint32_t load;  // percent of physical memory in use
    uint64_t totalPhysical, availablePhysical;
    uint64_t totalPageFile, availablePageFile;  // the swap space
    uint64_t totalVirtual, availableVirtual;    // the user address space
};
bool readMemoryStatus(zesMemoryStatus& status);

struct zesLoadedModule {
    const char* path;
    uint64_t base;      // the lowest address of its first run of mappings
    uint64_t size;      // the length of that run
    bool fileKnown;
    int64_t fileSize;
    int64_t fileTime;   // last change, seconds since 1970 (UTC)
};
// Calls visit once for every mapped ELF file, in address order.
void forEachLoadedModule(void (*visit)(const zesLoadedModule& module, void* user), void* user);

enum zeMappingKind : int { ZE_MAPPING_NONE = -1, ZE_MAPPING_ANONYMOUS = 0, ZE_MAPPING_NAMED = 1 };
// The mapping that holds an address; its name (a path or "[vdso]"...) is copied
// into name for ZE_MAPPING_NAMED.
int findMapping(uint64_t address, char* name, size_t size);

// The mapped ELF file that holds an address: its path copied into name, and the
// base of its first run of mappings (the image base of the module list). False
// when no file holds the address.
bool findModule(uint64_t address, char* name, size_t size, uint64_t& base);

// Descriptor output: files are opened with openPrivateFileForWriting
// (zePlatformSecureFile.h) and closed with closeDescriptor (zePlatformFile.h).
bool writeAll(int fd, const char* data, size_t size);
bool copyProcessMaps(int fd);
constexpr int kStandardError = 2;

}  // namespace zePlatform
}  // namespace ZE
