/*
 * Turns fatal signals into a zesExceptionInfo, passes it to one callback and ends the process.
 * installCrashHandlers sets up the alternate stack of the calling thread and then the handlers;
 * onCrashSignal lets the first fault through to translate and the callback. The rest answers
 * questions about the process and system: modules and mappings come from /proc/self/maps through
 * MapsReader, which works in fixed buffers without the heap. The handler state is global to the
 * process, while the alternate stack belongs to a thread.
 */
#include "Coeur/Platform/zePlatformCrash.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>
#include <vector>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Platform/zePlatformCallStack.h"

#if !defined(__x86_64__)
#error "the crash context is written for x86-64"
#endif

namespace ZE {
namespace zePlatform {

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};
constexpr int kSignalCount = sizeof kCrashSignals / sizeof kCrashSignals[0];

// The earlier actions, index for index with kCrashSignals, for rollback and removal.
struct sigaction s_previous[kSignalCount];
bool s_installed = false;
zeCrashCallback s_callback = nullptr;
int s_exitCode = 0;
// Set by the first fault and not cleared again, as the process ends in the handler.
std::atomic<bool> s_handling{false};

// Page-fault error code bits (x86-64).
constexpr greg_t kFaultWrite = 0x2;
constexpr greg_t kFaultInstructionFetch = 0x10;
// uc_flags: the kernel stored SS in the last 16 bits of REG_CSGSFS.
constexpr unsigned long kContextHasSs = 0x2;
// The user half of the x86-64 address space (47 bits, less the last page).
constexpr uint64_t kUserAddressSpace = 0x7FFFFFFFF000ull;

constexpr size_t kAltStackSize = 128 * 1024;

// Owns the alternate signal stack that prepareCurrentThreadForCrashes allocated for this thread.
// memory stays null when the thread already had a stack from elsewhere, which is then left alone.
struct AltStack {
    void* memory = nullptr;
    ~AltStack() {
        if (!memory) return;
        stack_t disable{};
        // The kernel must let go of the stack before it is freed, or a late signal would run on
        // released memory.
        disable.ss_flags = SS_DISABLE;
        sigaltstack(&disable, nullptr);
        std::free(memory);
    }
};
thread_local AltStack t_altStack;

// Leaves segSs to the callers, because the saved registers do not always contain it.
void fillContext(const greg_t* regs, zesCpuContext& context) {
    context.rdi = regs[REG_RDI];
    context.rsi = regs[REG_RSI];
    context.rax = regs[REG_RAX];
    context.rbx = regs[REG_RBX];
    context.rcx = regs[REG_RCX];
    context.rdx = regs[REG_RDX];
    context.rip = regs[REG_RIP];
    context.rbp = regs[REG_RBP];
    context.eflags = regs[REG_EFL];
    context.rsp = regs[REG_RSP];
    // REG_CSGSFS packs four 16-bit selectors, CS lowest and SS highest: 0x002B000000000033 holds
    // CS 0x33 and SS 0x2B.
    context.segCs = regs[REG_CSGSFS] & 0xFFFF;
}

uint32_t floatCode(int siCode) {
    switch (siCode) {
        case FPE_INTDIV: return ZE_EXCEPTION_INTEGER_DIVIDE_BY_ZERO;
        case FPE_INTOVF: return ZE_EXCEPTION_INTEGER_OVERFLOW;
        case FPE_FLTDIV: return ZE_EXCEPTION_FLOAT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF: return ZE_EXCEPTION_FLOAT_OVERFLOW;
        case FPE_FLTUND: return ZE_EXCEPTION_FLOAT_UNDERFLOW;
        case FPE_FLTRES: return ZE_EXCEPTION_FLOAT_INEXACT_RESULT;
        case FPE_FLTSUB: return ZE_EXCEPTION_ARRAY_BOUNDS_EXCEEDED;
        // Covers FPE_FLTINV and any other code without an entry of its own.
        default: return ZE_EXCEPTION_FLOAT_INVALID_OPERATION;
    }
}

void translate(int signal, const siginfo_t* si, const ucontext_t* uc, zesExceptionInfo& info) {
    const greg_t* regs = uc->uc_mcontext.gregs;
    fillContext(regs, info.context);
    if (uc->uc_flags & kContextHasSs) info.context.segSs = (static_cast<uint64_t>(regs[REG_CSGSFS]) >> 48) & 0xFFFF;
    // Positive codes come from the kernel; signals sent with kill or raise have zero or negative
    // ones, and their fault address and error code mean nothing.
    bool fromKernel = si->si_code > 0;
    switch (signal) {
        case SIGSEGV:
            info.code = ZE_EXCEPTION_ACCESS_VIOLATION;
            if (fromKernel) {
                greg_t error = regs[REG_ERR];
                info.parameterCount = 2;
                // The fetch bit is tested first. Error code 0x14 gives execute, 0x6 gives write,
                // and 0x4, with neither bit, gives read.
                info.parameters[0] = (error & kFaultInstructionFetch) ? ZE_ACCESS_EXECUTE
                                     : (error & kFaultWrite)          ? ZE_ACCESS_WRITE
                                                                      : ZE_ACCESS_READ;
                // A general protection fault (a non-canonical address) carries no address.
                info.parameters[1] = si->si_code == SI_KERNEL ? UINT64_MAX
                                                              : reinterpret_cast<uint64_t>(si->si_addr);
            }
            break;
        case SIGBUS:
            info.code = si->si_code == BUS_ADRALN ? ZE_EXCEPTION_DATATYPE_MISALIGNMENT : ZE_EXCEPTION_IN_PAGE_ERROR;
            break;
        case SIGFPE:
            info.code = fromKernel ? floatCode(si->si_code) : ZE_EXCEPTION_FLOAT_INVALID_OPERATION;
            break;
        case SIGILL:
            info.code = (si->si_code == ILL_PRVOPC || si->si_code == ILL_PRVREG) ? ZE_EXCEPTION_PRIVILEGED_INSTRUCTION
                                                                                 : ZE_EXCEPTION_ILLEGAL_INSTRUCTION;
            break;
        case SIGTRAP: info.code = ZE_EXCEPTION_BREAKPOINT; break;
        // Of the signals in kCrashSignals, SIGABRT is the one that arrives here.
        default: info.code = ZE_EXCEPTION_FATAL_APP_EXIT; break;
    }
}

void onCrashSignal(int signal, siginfo_t* si, void* context) {
    // The first fault is reported; a fault on another thread waits for the end.
    if (s_handling.exchange(true)) {
        for (;;) pause();
    }
    zesExceptionInfo info;
    translate(signal, si, static_cast<const ucontext_t*>(context), info);
    if (s_callback) s_callback(info);
    // Leaves without running exit handlers, static destructors or stdio flushing, which could hang
    // or fault again in a damaged process. A null callback leads straight here.
    _exit(s_exitCode);
}

// Reads a whole small file into buffer (zero-terminated); its length or ZE_FAILED.
ssize_t readSmallFile(const char* path, char* buffer, size_t size) {
    // size must be at least 1 for the terminator. A longer file is cut at size - 1 bytes, and a
    // read error part way returns what was read so far.
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ZE_FAILED;
    size_t used = 0;
    // Loops because /proc files may arrive in several pieces; one byte is kept for the final zero.
    while (used + 1 < size) {
        ssize_t count = read(fd, buffer + used, size - 1 - used);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        used += static_cast<size_t>(count);
    }
    close(fd);
    buffer[used] = '\0';
    return static_cast<ssize_t>(used);
}

// "Key:   1234 kB" in a /proc status text, in bytes.
bool kilobyteField(const char* text, const char* key, uint64_t& bytes) {
    size_t keyLength = std::strlen(key);
    for (const char* line = text; *line;) {
        // The colon right after the key makes the match exact, so a key that is just the beginning
        // of a longer name does not match.
        if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ':') {
            const char* p = line + keyLength + 1;
            while (*p == ' ' || *p == '\t') ++p;
            uint64_t value = 0;
            while (*p >= '0' && *p <= '9') value = value * 10 + static_cast<uint64_t>(*p++ - '0');
            // The unit is taken to be kB without a check: 1234 becomes 1263616. When the key is
            // missing, bytes keeps its value.
            bytes = value * 1024;
            return true;
        }
        const char* end = std::strchr(line, '\n');
        if (!end) break;
        line = end + 1;
    }
    return false;
}

// Moves p past the digits and leaves it on the first other character, which the caller checks.
// Only lower-case digits count, as /proc/self/maps prints them; no digits at all give 0.
uint64_t parseHex(const char*& p) {
    uint64_t value = 0;
    for (;; ++p) {
        char c = *p;
        if (c >= '0' && c <= '9') value = value * 16 + static_cast<uint64_t>(c - '0');
        else if (c >= 'a' && c <= 'f') value = value * 16 + static_cast<uint64_t>(c - 'a' + 10);
        else return value;
    }
}

// name points into the line buffer of the MapsReader, so it holds only until the next call of next
// and must be copied to be kept.
struct Mapping {
    uint64_t start, end, offset, inode;
    bool readable;
    const char* name;  // "" for an anonymous mapping
};

// /proc/self/maps line by line, in fixed buffers.
class MapsReader {
public:
    // A failed open is not reported here; next then returns false at once, as for an empty list.
    MapsReader() : m_fd(open("/proc/self/maps", O_RDONLY | O_CLOEXEC)) {}
    ~MapsReader() {
        if (m_fd >= 0) close(m_fd);
    }
    // A copy would close the same descriptor twice.
    MapsReader(const MapsReader&) = delete;
    MapsReader& operator=(const MapsReader&) = delete;

    // Lines that do not parse are skipped rather than ending the walk.
    bool next(Mapping& mapping) {
        while (readLine()) {
            if (parse(mapping)) return true;
        }
        return false;
    }

private:
    bool readLine() {
        size_t length = 0;
        bool any = false;
        for (;;) {
            // At the end of the input a last line without a newline still counts, provided it had
            // at least one character.
            if (m_position == m_filled && !fill()) return any;
            any = true;
            char c = m_buffer[m_position++];
            if (c == '\n') break;
            // The excess of a long line is still consumed, so the next call starts at a real line
            // start.
            if (length + 1 < sizeof m_line) m_line[length++] = c;  // longer lines are cut
        }
        m_line[length] = '\0';
        return true;
    }

    bool fill() {
        if (m_fd < 0) return false;
        ssize_t count;
        do count = read(m_fd, m_buffer, sizeof m_buffer);
        while (count < 0 && errno == EINTR);
        if (count <= 0) return false;
        // Overwrites the buffer, which is why readLine calls this only after using up every byte.
        m_position = 0;
        m_filled = static_cast<size_t>(count);
        return true;
    }

    // "start-end perms offset major:minor inode   name"
    bool parse(Mapping& mapping) {
        const char* p = m_line;
        mapping.start = parseHex(p);
        // Each separator is checked before p moves on, so a line that ends early returns here and
        // is not read past its terminator.
        if (*p++ != '-') return false;
        mapping.end = parseHex(p);
        if (*p++ != ' ') return false;
        mapping.readable = *p == 'r';
        while (*p && *p != ' ') ++p;  // permissions
        if (*p++ != ' ') return false;
        mapping.offset = parseHex(p);
        if (*p++ != ' ') return false;
        while (*p && *p != ' ') ++p;  // device
        if (*p++ != ' ') return false;
        // The inode is decimal, unlike the hexadecimal addresses and offset.
        mapping.inode = 0;
        while (*p >= '0' && *p <= '9') mapping.inode = mapping.inode * 10 + static_cast<uint64_t>(*p++ - '0');
        while (*p == ' ') ++p;
        // For an anonymous mapping p is at the terminator here, which makes the name empty instead
        // of null.
        mapping.name = p;
        return true;
    }

    int m_fd;
    char m_buffer[4096];
    size_t m_position = 0;
    size_t m_filled = 0;
    // Room for a path of PATH_MAX and the fields in front of it.
    char m_line[PATH_MAX + 128];
};

uint64_t hashName(const char* name) {
    uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (; *name; ++name) hash = (hash ^ static_cast<unsigned char>(*name)) * 1099511628211ull;
    return hash;
}

// Paths already visited, so that each file is listed once.
class VisitedSet {
public:
    bool insert(uint64_t hash) {
        for (size_t i = 0; i < m_count; ++i) {
            if (m_hashes[i] == hash) return false;
        }
        // Once 1024 hashes are stored, new ones are no longer remembered but still reported as
        // new, so a later file may be listed twice but is not lost.
        if (m_count < kCapacity) m_hashes[m_count++] = hash;
        return true;
    }

private:
    static constexpr size_t kCapacity = 1024;
    uint64_t m_hashes[kCapacity];
    size_t m_count = 0;
};

// The file facts of a module: size and time, when the file can be read.
void readFileFacts(const char* path, zesLoadedModule& module) {
    struct stat info;
    // On failure the module keeps fileKnown false, for example when the file was deleted after
    // loading and its path no longer exists.
    if (stat(path, &info) != 0) return;
    module.fileKnown = true;
    module.fileSize = info.st_size;
    module.fileTime = info.st_mtime;
}

}  // namespace

int installCrashHandlers(zeCrashCallback callback, int exitCode) {
    s_callback = callback;
    s_exitCode = exitCode;
    // A second call only replaces the callback and the exit code. Registering again would store
    // our own handler in s_previous and lose the original actions.
    if (s_installed) return 0;
    // Covers the calling thread alone; other threads have to call prepareCurrentThreadForCrashes
    // themselves.
    if (int error = prepareCurrentThreadForCrashes()) return error;
    prepareStackWalk();
    struct sigaction action {};
    action.sa_sigaction = onCrashSignal;
    // SA_ONSTACK moves the handler to the alternate stack, without which a stack overflow would
    // leave it no room to run.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // With every crash signal blocked during the handler, a fault inside the callback makes the
    // kernel end the process instead of re-entering the handler and pausing for ever.
    for (int signal : kCrashSignals) sigaddset(&action.sa_mask, signal);
    for (int i = 0; i < kSignalCount; ++i) {
        if (sigaction(kCrashSignals[i], &action, &s_previous[i]) != 0) {
            // Saved first, as the rollback calls may change errno. If index 3 fails, the actions
            // of 2, 1 and 0 are restored.
            int error = errno;
            while (i-- > 0) sigaction(kCrashSignals[i], &s_previous[i], nullptr);
            return error;
        }
    }
    s_installed = true;
    return 0;
}

void removeCrashHandlers() {
    if (!s_installed) return;
    // The old actions come back before the callback is cleared, so a crash in between still finds
    // it. The alternate stack stays until the thread ends.
    for (int i = 0; i < kSignalCount; ++i) sigaction(kCrashSignals[i], &s_previous[i], nullptr);
    s_installed = false;
    s_callback = nullptr;
}

// Returns 0 or an errno value. Calling it again on the same thread changes nothing, because the
// stack set the first time is found below.
int prepareCurrentThreadForCrashes() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0) return errno;
    if (!(current.ss_flags & SS_DISABLE)) return 0;  // the thread has one already
    // With glibc SIGSTKSZ may be a run-time value, so the larger size is picked here and not in a
    // constant.
    size_t size = kAltStackSize > static_cast<size_t>(SIGSTKSZ) ? kAltStackSize : static_cast<size_t>(SIGSTKSZ);
    void* memory = std::malloc(size);
    if (!memory) return ENOMEM;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = size;
    if (sigaltstack(&stack, nullptr) != 0) {
        int error = errno;
        std::free(memory);
        return error;
    }
    // Recorded only once the kernel has accepted the stack; from here on the destructor of
    // t_altStack frees it at thread exit.
    t_altStack.memory = memory;
    return 0;
}

// Describes the point of the getcontext call inside this function, so a stack walk from it starts
// with this frame.
void captureContext(zesCpuContext& context) {
    ucontext_t uc{};
    getcontext(&uc);  // leaves the scratch registers and the flags alone
    fillContext(uc.uc_mcontext.gregs, context);
    uint64_t cs = 0, ss = 0, flags = 0;
    __asm__ volatile("mov %%cs, %0" : "=r"(cs));
    __asm__ volatile("mov %%ss, %0" : "=r"(ss));
    __asm__ volatile("pushfq\n\tpopq %0" : "=r"(flags));
    // These replace what fillContext copied from uc, where getcontext does not store the segments
    // and flags.
    context.segCs = cs;
    context.segSs = ss;
    context.eflags = flags;
}

// With the handlers installed this is reported as a breakpoint and ends the process; otherwise the
// default action of SIGTRAP applies unless a debugger steps in.
void debugBreak() { raise(SIGTRAP); }

std::string currentUserName() {
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no suggestion, hence the fallback size.
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::string();
    // pw_name points into buffer, so the string is copied out before the buffer goes. The name is
    // that of the effective user; a failed lookup gives an empty string.
    return found->pw_name;
}

int processorCount() {
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<int>(count) : 1;
}

std::string processorType() {
    struct utsname names;
    if (uname(&names) != 0) return std::string();
    return names.machine;
}

// Seconds to add to UTC for local time, daylight saving included: 3600 for one hour east. A failed
// conversion also gives 0.
long localTimeOffset() {
    time_t now = time(nullptr);
    struct tm local;
    if (!localtime_r(&now, &local)) return 0;
    return local.tm_gmtoff;
}

int64_t currentTime() {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

bool readMemoryStatus(zesMemoryStatus& status) {
    char text[8192];
    if (readSmallFile("/proc/meminfo", text, sizeof text) <= 0) return false;
    // Cleared first, so on a false return after this point status no longer holds its earlier
    // contents.
    status = zesMemoryStatus{};
    if (!kilobyteField(text, "MemTotal", status.totalPhysical) ||
        !kilobyteField(text, "MemAvailable", status.availablePhysical))
        return false;
    // The swap fields are optional, unlike the two above: their results are ignored and a missing
    // one keeps its default.
    kilobyteField(text, "SwapTotal", status.totalPageFile);
    kilobyteField(text, "SwapFree", status.availablePageFile);
    if (status.totalPhysical > 0)
        status.load = static_cast<uint32_t>((status.totalPhysical - status.availablePhysical) * 100 / status.totalPhysical);
    status.totalVirtual = kUserAddressSpace;
    uint64_t used = 0;
    // Reuses the text buffer, as the meminfo values have been taken out by now. Without VmSize
    // availableVirtual keeps its default and the call still succeeds.
    if (readSmallFile("/proc/self/status", text, sizeof text) > 0 && kilobyteField(text, "VmSize", used) &&
        used < kUserAddressSpace)
        status.availableVirtual = kUserAddressSpace - used;
    return true;
}

// Calls visit from within the walk, in address order. The module's path lives in a local buffer
// that the next file overwrites, so a visitor must copy what it keeps.
void forEachLoadedModule(void (*visit)(const zesLoadedModule& module, void* user), void* user) {
    MapsReader maps;
    VisitedSet visited;
    // The current run of mappings of one file; it is an image when its first
    // mapping holds the start of the file, readable, with the ELF signature.
    char path[PATH_MAX];
    path[0] = '\0';
    uint64_t inode = 0, base = 0, end = 0;
    bool image = false;
    auto flush = [&]() {
        if (!path[0]) return;
        // insert comes first so that a file which is no image is remembered too; a later run of
        // the same path is then not listed either.
        if (visited.insert(hashName(path)) && image) {
            // Mappings at 0x1000-0x2000 and 0x2000-0x5000 of one file give base 0x1000 and size
            // 0x4000.
            zesLoadedModule module{path, base, end - base, false, 0, 0};
            readFileFacts(path, module);
            visit(module, user);
        }
        path[0] = '\0';
    };
    Mapping mapping;
    while (maps.next(mapping)) {
        if (path[0] && mapping.inode == inode && std::strcmp(mapping.name, path) == 0) {
            end = mapping.end;
            continue;
        }
        flush();
        // Anonymous mappings and names such as [heap] end the current run without starting one;
        // flush has already emptied path.
        if (mapping.name[0] != '/' || std::strlen(mapping.name) >= sizeof path) continue;
        std::strcpy(path, mapping.name);
        inode = mapping.inode;
        base = mapping.start;
        end = mapping.end;
        // The readable and length tests must precede memcmp, which reads the mapping directly in
        // this process and would fault on an unreadable one.
        image = mapping.offset == 0 && mapping.readable && mapping.end - mapping.start >= 4 &&
                std::memcmp(reinterpret_cast<const void*>(mapping.start), "\177ELF", 4) == 0;
    }
    // The last run has no following mapping to trigger its flush.
    flush();
}

// Copies the name of the mapping around address, cut to size - 1 characters. Name is written only
// for ZE_MAPPING_NAMED, and a size of 0 yields ZE_MAPPING_ANONYMOUS.
int findMapping(uint64_t address, char* name, size_t size) {
    MapsReader maps;
    Mapping mapping;
    while (maps.next(mapping)) {
        if (address < mapping.start || address >= mapping.end) continue;
        if (!mapping.name[0] || size == 0) return ZE_MAPPING_ANONYMOUS;
        size_t length = std::strlen(mapping.name);
        if (length >= size) length = size - 1;
        std::memcpy(name, mapping.name, length);
        name[length] = '\0';
        return ZE_MAPPING_NAMED;
    }
    return ZE_MAPPING_NONE;
}

// Unlike forEachLoadedModule this does not look for the ELF signature, so an address in any mapped
// file with a path counts.
bool findModule(uint64_t address, char* name, size_t size, uint64_t& base) {
    MapsReader maps;
    Mapping mapping;
    // The run of mappings of one file so far, as forEachLoadedModule forms it.
    char path[PATH_MAX];
    path[0] = '\0';
    uint64_t inode = 0, runBase = 0;
    while (maps.next(mapping)) {
        bool sameRun = path[0] && mapping.inode == inode && std::strcmp(mapping.name, path) == 0;
        if (!sameRun) {
            // Without this reset an address in an anonymous mapping would be credited to the file
            // listed before it.
            path[0] = '\0';
            if (mapping.name[0] == '/' && std::strlen(mapping.name) < sizeof path) {
                std::strcpy(path, mapping.name);
                inode = mapping.inode;
                runBase = mapping.start;
            }
        }
        if (address < mapping.start || address >= mapping.end) continue;
        if (!path[0] || size == 0) return false;
        size_t length = std::strlen(path);
        if (length >= size) length = size - 1;
        std::memcpy(name, path, length);
        name[length] = '\0';
        // The start of the whole run, not of the mapping that was hit: for a file at 0x1000-0x2000
        // and 0x2000-0x5000, address 0x2500 gives 0x1000.
        base = runBase;
        return true;
    }
    return false;
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        // Treating 0 as a failure keeps the loop from spinning when no progress is made.
        if (written <= 0) return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Copies the raw text to fd, which stays open for the caller. On failure part of it may already
// have been written.
bool copyProcessMaps(int fd) {
    int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0) return false;
    char buffer[4096];
    bool ok = true;
    for (;;) {
        ssize_t count = read(maps, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            // A count of 0 is the normal end; a negative one is a read error and makes the copy
            // incomplete.
            ok = count == 0;
            break;
        }
        if (!writeAll(fd, buffer, static_cast<size_t>(count))) {
            ok = false;
            break;
        }
    }
    close(maps);
    return ok;
}

}  // namespace zePlatform
}  // namespace ZE
