/*
 * Turns an exception record into a text report, optionally doubled into a dump that ends with the
 * process's memory map. Two paths meet in writeReport: the guards' filters prepare fresh targets
 * at the moment of the report, while a fault uses s_signalTargets, which start filled in
 * beforehand because a signal handler must not allocate. One atomic flag switches both paths off,
 * and the one-shot filter clears it. The same s_signalTargets pointer tells whether the manager
 * runs, so it has to be set before the handlers are installed and released only after they are
 * removed. The symbol helper's user count is separate and has its own lock.
 */
#include "Coeur/Error/zeExceptionManager.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Error/zeCrashReportWriter.h"
#include "Coeur/Error/zeFatalError.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/Platform/zePlatformCallStack.h"
#include "Coeur/Platform/zePlatformFile.h"
#include "Coeur/Platform/zePlatformSecureFile.h"
#include "Coeur/System/zeFolders.h"

namespace ZE {

namespace {

// Everything a report needs that cannot be fetched inside a signal handler.
struct CrashTargets {
    // Kept when the program's file name cannot be read; prepareTargets then skips the temp folder
    // as well, since the report there is named after the program.
    std::string programFileName = "xxxxxxxx.xxx";
    std::string programPath = "Unknown";
    std::string userName = "Unknown";
    int processorCount = 0;
    std::string processorType;
    long utcOffset = 0;
    // Empty when no folder could be found; writeReport treats that like a file that cannot be
    // created.
    std::string reportPath;
    std::string dumpPath;  // empty: no dump
};

// Atomic because the signal handler reads it and crashReportFilterOnce tests and clears it in one
// step.
std::atomic<bool> s_crashReporting{true};

// Guards s_crashFolder, which prepareTargets replaces on any thread that builds a report.
std::mutex s_crashFolderMutex;
std::wstring s_crashFolder;

// Guards the count below, so that the first start and the last stop cannot interleave.
std::mutex s_debugHelpMutex;
int s_debugHelpUsers = 0;

// The targets of a fault, prepared by the exception manager's start.
std::unique_ptr<CrashTargets> s_signalTargets;

// Size of the module path buffers on the stack. writeReportText still holds its own while
// writeCallStack uses another, so a report needs over 8192 bytes of stack for them.
constexpr size_t kMaxPath = 4096;

// How long a report waits for the names of its frames.
constexpr int kSymbolHelperTimeoutMs = 10000;

// These stand in the report where the module path would be, when the faulting address has no named
// mapping.
const char* const kNoModuleQuery = "**Failed to get Module name via VirtualQuery**";
const char* const kNoModuleName = "**Failed to get Module name via GetModuleFileName**";

// Adds the missing separators: "/tmp" and "Quarvel/log" give "/tmp/Quarvel/log/". An empty base
// would yield a path from the root, so callers pass only non-empty ones.
std::string joinFolder(const std::string& base, const char* relative) {
    std::string folder = base;
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder + relative + '/';
}

// "$XDG_RUNTIME_DIR/Kelvra/", else "$HOME/.cache/Kelvra/": folders of this user only.
std::string fallbackFolder() {
    // Only an absolute path is accepted, as a relative one would depend on the current directory.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && zePlatform::ensurePrivateFolder(runtime, "Kelvra") == 0)
        return joinFolder(runtime, "Kelvra");
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') {
        zePlatform::ensurePrivateFolder(home, ".cache/Kelvra");  // a refusal shows when the report is opened
        return joinFolder(home, ".cache/Kelvra");
    }
    return std::string();
}

// Collects all that a report needs and creates its folder. It allocates and takes a lock, so it
// must not run in the signal handler; start calls it ahead of any fault, and writeCrashReport
// calls it for each report.
CrashTargets prepareTargets(bool withDump) {
    CrashTargets targets;
    std::wstring text;
    // Each getter has to return 0 and give a non-empty text; otherwise the default in CrashTargets
    // stays.
    bool knownName = getProgramFileName(text) == 0 && !text.empty();
    if (knownName) targets.programFileName = wideToUtf8(text);
    if (getProgramPath(text) == 0 && !text.empty()) targets.programPath = wideToUtf8(text);
    std::string user = zePlatform::currentUserName();
    if (!user.empty()) targets.userName = user;
    targets.processorCount = zePlatform::processorCount();
    targets.processorType = zePlatform::processorType();
    targets.utcOffset = zePlatform::localTimeOffset();

    std::string folder;
    // The buffer text is reused here, so the program's name has to be in targets already.
    if (knownName && getTempFolder(text) == 0 && !text.empty()) {
        std::string temp = wideToUtf8(text);
        if (zePlatform::ensurePrivateFolder(temp, "Quarvel/log") == 0) folder = joinFolder(temp, "Quarvel/log");
    }
    // With the program "game" and the temp folder "/tmp" the report is
    // "/tmp/Quarvel/log/game.error.log" and its dump the same path with ".dmp" added. The fallback
    // folder uses a fixed file name instead.
    if (!folder.empty()) {
        targets.reportPath = folder + targets.programFileName + ".error.log";
    } else {
        folder = fallbackFolder();
        if (!folder.empty()) targets.reportPath = folder + "zeerror.log";
    }
    if (withDump && !targets.reportPath.empty()) targets.dumpPath = targets.reportPath + ".dmp";
    // Stored even when empty, so a preparation that finds no folder also clears the one of an
    // earlier report.
    std::lock_guard<std::mutex> lock(s_crashFolderMutex);
    s_crashFolder = utf8ToWide(folder);
    return targets;
}

// Rounds up to whole units of 1048576 bytes: 0 stays 0, 1 byte gives 1, 1048576 gives 1 and
// 1048577 gives 2.
unsigned long long megabytes(uint64_t bytes) { return (bytes + 0xFFFFF) >> 20; }

// Carried through the void pointer of forEachLoadedModule; writeModule advances number from one
// call to the next.
struct ModuleListState {
    zecCrashReportWriter* out;
    long utcOffset;
    int number;
};

// Callback for one module; user must point to a ModuleListState. If the module's file is not
// known, the size is printed as 0 and the time stays an empty text.
void writeModule(const zePlatform::zesLoadedModule& module, void* user) {
    ModuleListState& state = *static_cast<ModuleListState*>(user);
    zecCrashReportWriter& out = *state.out;
    char fileTime[48] = "";
    if (module.fileKnown) formatReportTime(fileTime, sizeof fileTime, module.fileTime, state.utcOffset);
    out.print("Module %d\n%s\n", state.number++, module.path);
    out.print("Image Base: 0x%08lx  Image Size: 0x%08lx\n", module.base, module.size);
    out.print("Checksum:   0x%08x  Time Stamp: 0x%08x\n", 0u, 0u);  // ELF images carry neither
    out.print("File Size:  %-10lld  File Time:  %s\n", static_cast<long long>(module.fileKnown ? module.fileSize : 0),
              fileTime);
    // ELF files have no version resource: empty texts and zero versions.
    out.print("Version Information:\n   Company:    \n   Product:    \n   FileDesc:   \n");
    out.print("   FileVer:    %d.%d.%d.%d\n   ProdVer:    %d.%d.%d.%d\n\n", 0, 0, 0, 0, 0, 0, 0, 0);
}

// Lets nameFrames send the helper's output straight into the report; user must be the writer.
void writeToReport(const char* data, size_t size, void* user) {
    static_cast<zecCrashReportWriter*>(user)->write(data, size);
}

// The frames from the faulting instruction on: their addresses first, then the
// names the symbol helper gives them.
void writeCallStack(zecCrashReportWriter& out, uint64_t faultAddress) {
    // A fixed array, because this also runs in the signal handler; a deeper stack is cut at
    // kMaxStackFrames.
    uint64_t frames[zePlatform::kMaxStackFrames];
    size_t count = zePlatform::walkStack(faultAddress, frames, zePlatform::kMaxStackFrames);
    out.print("** Call Stack **\n");
    for (size_t i = 0; i < count; ++i) {
        char module[kMaxPath];
        uint64_t base = 0;
        if (zePlatform::findModule(frames[i], module, sizeof module, base)) {
            // Prints only the file name and the offset from the image base: address 0x7f0000001234
            // in an image at 0x7f0000000000 ends in "+0x1234". A path without a slash is printed
            // whole.
            const char* slash = std::strrchr(module, '/');
            out.print("#%-2zu 0x%016lx  %s+0x%lx\n", i, frames[i], slash ? slash + 1 : module, frames[i] - base);
        } else {
            out.print("#%-2zu 0x%016lx  ??\n", i, frames[i]);
        }
    }
    out.print("\n** Call Stack Symbols **\n");
    // Tells nameFrames whether the first frame is the faulting instruction itself. The count is
    // tested first, since frames[0] is unset after an empty walk.
    bool exact = count > 0 && frames[0] == faultAddress;
    // The addresses are already printed, so a helper that fails or takes too long costs the report
    // only the names.
    if (!zePlatform::nameFrames(frames, count, exact, kSymbolHelperTimeoutMs, writeToReport, &out))
        out.print("Symbols not available\n");
    out.print("\n");
}

// Writes the sections in their fixed order, from the headline to the end mark. Here withDump means
// that the dump was really opened, which targets.dumpPath alone does not tell. The signal path
// comes through here too, so new lines must use only the prepared targets, stack buffers and
// signal-safe calls.
void writeReportText(zecCrashReportWriter& out, const CrashTargets& targets, const zesExceptionInfo& info,
                     bool withDump) {
    const zePlatform::zesCpuContext& context = info.context;
    char module[kMaxPath];
    // The buffer is used only for ZE_MAPPING_NAMED; the other two results select a fixed text.
    int mapping = zePlatform::findMapping(context.rip, module, sizeof module);
    const char* moduleName = mapping == zePlatform::ZE_MAPPING_NAMED ? module
                             : mapping == zePlatform::ZE_MAPPING_ANONYMOUS ? kNoModuleName
                                                                           : kNoModuleQuery;
    out.print("%s caused %s (0x%08x) \nin module %s at %04x:%08lx.\n\n", targets.programFileName.c_str(),
              exceptionDescription(info.code), info.code, moduleName, static_cast<unsigned>(context.segCs),
              context.rip);

    char now[48];
    // The offset from UTC was taken when the targets were prepared, because looking up the time
    // zone is not signal-safe. A fault report therefore shows the offset that held at start.
    formatReportTime(now, sizeof now, zePlatform::currentTime(), targets.utcOffset);
    out.print("Error occurred at %s\n", now);
    out.print("%s, run by %s.\n", targets.programPath.c_str(), targets.userName.c_str());
    out.print("%d processor(s), type %s.\n", targets.processorCount, targets.processorType.c_str());
    zePlatform::zesMemoryStatus memory;
    // If the figures cannot be read, the whole block is left out rather than printed with unset
    // values.
    if (zePlatform::readMemoryStatus(memory)) {
        out.print("%u%% memory in use.\n", memory.load);
        out.print("%llu MBytes physical memory.\n", megabytes(memory.totalPhysical));
        out.print("%llu MBytes physical memory free.\n", megabytes(memory.availablePhysical));
        out.print("%llu MBytes paging file.\n", megabytes(memory.totalPageFile));
        out.print("%llu MBytes paging file free.\n", megabytes(memory.availablePageFile));
        out.print("%llu MBytes user address space.\n", megabytes(memory.totalVirtual));
        out.print("%llu MBytes user address space free.\n", megabytes(memory.availableVirtual));
    }

    // The first parameter is the kind of access and the second the address, hence the check for
    // two. Every kind other than ZE_ACCESS_READ is worded as a write.
    if (info.code == zePlatform::ZE_EXCEPTION_ACCESS_VIOLATION && info.parameterCount >= 2) {
        out.print("\n%s location %08lx caused an access violation.\n",
                  info.parameters[0] != zePlatform::ZE_ACCESS_READ ? "Write to" : "Read from", info.parameters[1]);
    }

    out.print("\nContext:\n");
    out.print("RDI:    0x%016lx  RSI: 0x%016lx  RAX:   0x%016lx\n", context.rdi, context.rsi, context.rax);
    out.print("RBX:    0x%016lx  RCX: 0x%016lx  RDX:   0x%016lx\n", context.rbx, context.rcx, context.rdx);
    out.print("RIP:    0x%016lx  RBP: 0x%016lx  SegCs: 0x%016lx\n", context.rip, context.rbp, context.segCs);
    out.print("EFlags: 0x%016lx  RSP: 0x%016lx  SegSs: 0x%016lx\n", context.eflags, context.rsp, context.segSs);
    out.print("\n");
    writeCallStack(out, context.rip);

    out.print("** Module List **\n");
    ModuleListState modules{&out, targets.utcOffset, 1};
    zePlatform::forEachLoadedModule(writeModule, &modules);

    if (withDump) out.print("MiniDump: %s\n", targets.dumpPath.c_str());
    else out.print("MiniDump: not available\n");
    // There is no newline at the end; writeReport adds one to the dump before the memory map
    // follows.
    out.print("===== [end of %s] =====", targets.reportPath.c_str());
}

// Signal-safe when inSignal is set: nothing is allocated and nothing is logged.
void writeReport(const CrashTargets& targets, const zesExceptionInfo& info, bool inSignal) {
    // An empty path becomes -1, so it takes the same branch as a failed open.
    int report = targets.reportPath.empty() ? -1 : zePlatform::openPrivateFileForWriting(targets.reportPath);
    if (report < 0) {
        static const char kCannotCreate[] = "Error while building crash report. Cannot create file ";
        // In a signal handler the logger and the conversion to wide text are out of reach, so the
        // message goes to standard error in raw pieces.
        if (inSignal) {
            zePlatform::writeAll(zePlatform::kStandardError, kCannotCreate, sizeof kCannotCreate - 1);
            zePlatform::writeAll(zePlatform::kStandardError, targets.reportPath.c_str(), targets.reportPath.size());
            zePlatform::writeAll(zePlatform::kStandardError, "\n", 1);
        } else {
            ZE_LOG_WIDE(ZE_LOG_CRITICAL, L"Error while building crash report. Cannot create file %ls",
                        utf8ToWide(targets.reportPath).c_str());
        }
        return;
    }
    // A dump that cannot be opened does not stop the report: the writer gets -1 and the text says
    // that no dump is available.
    int dump = targets.dumpPath.empty() ? -1 : zePlatform::openPrivateFileForWriting(targets.dumpPath);
    {
        // The inner block ends the writer before the map is appended and the descriptors are
        // closed, so whatever its destructor does still finds both open and the text complete in
        // front of the map.
        zecCrashReportWriter out(report, dump);
        writeReportText(out, targets, info, dump >= 0);
    }
    if (dump >= 0) {
        zePlatform::writeAll(dump, "\n", 1);
        zePlatform::copyProcessMaps(dump);
        zePlatform::closeDescriptor(dump);
    }
    zePlatform::closeDescriptor(report);
}

// The crash signal handler's report: crashReportFilter's rule on prepared targets.
void onCrashSignal(const zesExceptionInfo& info) {
    // Runs without a lock. It relies on start setting the targets before the handlers exist and on
    // stop removing the handlers first.
    if (s_crashReporting.load() && s_signalTargets) writeReport(*s_signalTargets, info, true);
}

}  // namespace

// The texts carry their article because the report puts them after "caused". They are literals, so
// the signal path can use them without allocating.
const char* exceptionDescription(uint32_t code) {
    switch (code) {
        case 0x40010005: return "a Control-C";
        case 0x40010008: return "a Control-Break";
        case 0x80000002: return "a Datatype Misalignment";
        case 0x80000003: return "a Breakpoint";
        case 0xC0000005: return "an Access Violation";
        case 0xC0000006: return "an In Page Error";
        case 0xC0000017: return "a No Memory";
        case 0xC000001D: return "an Illegal Instruction";
        case 0xC0000025: return "a Noncontinuable Exception";
        case 0xC0000026: return "an Invalid Disposition";
        case 0xC000008C: return "a Array Bounds Exceeded";
        case 0xC000008D: return "a Float Denormal Operand";
        case 0xC000008E: return "a Float Divide by Zero";
        case 0xC000008F: return "a Float Inexact Result";
        case 0xC0000090: return "a Float Invalid Operation";
        case 0xC0000091: return "a Float Overflow";
        case 0xC0000092: return "a Float Stack Check";
        case 0xC0000093: return "a Float Underflow";
        case 0xC0000094: return "an Integer Divide by Zero";
        case 0xC0000095: return "an Integer Overflow";
        case 0xC0000096: return "a Privileged Instruction";
        case 0xC00000FD: return "a Stack Overflow";
        case 0xC0000142: return "a DLL Initialization Failed";
        case 0xE06D7363: return "a Microsoft C++ Exception";
        // A raised fatal error, reported with code 0, ends up here as well.
        default: return "an Unknown exception type";
    }
}

bool isCrashReportingEnabled() { return s_crashReporting.load(); }

void setCrashReportingEnabled(bool enabled) { s_crashReporting.store(enabled); }

// Returns a copy made under the lock, so a later report cannot change it in the caller's hands.
std::wstring crashFolder() {
    std::lock_guard<std::mutex> lock(s_crashFolderMutex);
    return s_crashFolder;
}

// For a guard inside a catch block the registers are those of the guard, not of the throw, since
// the stack is already unwound by then.
zesExceptionInfo exceptionInfoHere(uint32_t code) {
    zesExceptionInfo info;
    info.code = code;
    zePlatform::captureContext(info.context);
    return info;
}

// The result does not depend on the flag: with reporting off the guard still handles the exception
// and only the report is dropped.
int crashReportFilter(const zesExceptionInfo* info) {
    if (s_crashReporting.load()) writeCrashReport(info);
    return ZE_EXCEPTION_EXECUTE_HANDLER;
}

// The exchange lets just one of several threads see true; the others get CONTINUE_SEARCH. As the
// flag is shared, this also silences crashReportFilter and the signal handler until it is set
// again.
int crashReportFilterOnce(const zesExceptionInfo* info) {
    if (!s_crashReporting.exchange(false)) return ZE_EXCEPTION_CONTINUE_SEARCH;
    writeCrashReport(info);
    return ZE_EXCEPTION_EXECUTE_HANDLER;
}

// Does not look at the flag; that is left to the filters. The local record is declared outside the
// if because info may point to it until writeReport is done.
void writeCrashReport(const zesExceptionInfo* info) {
    zesExceptionInfo here;
    if (!info) {
        here = exceptionInfoHere(zePlatform::ZE_EXCEPTION_NONE);
        info = &here;
    }
    writeReport(prepareTargets(zecExceptionManager::isStarted()), *info, false);
}

// A second start changes nothing. The targets come first, as a fault may arrive as soon as the
// handlers are in place; if installing fails they are released, so isStarted stays false and start
// can be tried again.
int zecExceptionManager::start() {
    if (isStarted()) return 0;
    s_signalTargets = std::make_unique<CrashTargets>(prepareTargets(true));
    if (int error = zePlatform::installCrashHandlers(onCrashSignal, ZE_CRASHED)) {
        s_signalTargets.reset();
        return ZE_LOG_SYSCALL_FAILURE("sigaction", error);
    }
    return 0;
}

// The handlers go first, because onCrashSignal reads the targets that reset frees.
void zecExceptionManager::stop() {
    zePlatform::removeCrashHandlers();
    s_signalTargets.reset();
}

// Start and stop change this pointer without a lock, so callers must not let them overlap.
bool zecExceptionManager::isStarted() { return s_signalTargets != nullptr; }

// Only the first user looks for the helper. A failure leaves the count at 0, so that caller owes
// no stop and the next start searches again.
int zecDebugHelpWin32::start() {
    std::lock_guard<std::mutex> lock(s_debugHelpMutex);
    if (s_debugHelpUsers > 0) {
        ++s_debugHelpUsers;
        return 0;
    }
    int result = zePlatform::findSymbolHelper();
    if (result == 0) s_debugHelpUsers = 1;
    return result;
}

// After two starts the first stop lowers the count to 1 and the second forgets the helper. A stop
// without a start is ignored.
void zecDebugHelpWin32::stop() {
    std::lock_guard<std::mutex> lock(s_debugHelpMutex);
    if (s_debugHelpUsers > 0 && --s_debugHelpUsers == 0) zePlatform::forgetSymbolHelper();
}

}  // namespace ZE
