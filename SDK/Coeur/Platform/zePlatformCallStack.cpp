/*
 * Records the calling thread's return addresses and has a separate process turn them into text.
 * findSymbolHelper stores the helper's path in static memory and raises a flag; nameFrames checks
 * that flag, builds the arguments on its own stack, starts the helper and passes on what arrives
 * through a pipe. prepareStackWalk and findSymbolHelper belong before the crash, since the first
 * may load a library and the second builds strings; walkStack and nameFrames then work with
 * fixed-size buffers.
 */
#include "Coeur/Platform/zePlatformCallStack.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Platform/zePlatformFolders.h"

extern char** environ;

namespace ZE {
namespace zePlatform {

namespace {

const char kHelperName[] = "kelvra_crash_symbols";

// Written by findSymbolHelper and read by startHelper's child. Static storage spares the crash
// path building a string.
char s_helperPath[PATH_MAX];
std::atomic<bool> s_hasHelper{false};

// "0x" and sixteen hexadecimal digits, terminated.
void formatAddress(uint64_t value, char (&text)[19]) {
    static const char kDigits[] = "0123456789abcdef";
    text[0] = '0';
    text[1] = 'x';
    // Fills from the right, one hexadecimal digit per four bits, so leading zeros stay: 0x1f puts
    // 'f' at 17, '1' at 16 and '0' in the rest.
    for (int i = 17; i >= 2; --i, value >>= 4) text[i] = kDigits[value & 0xF];
    text[18] = '\0';
}

void formatDecimal(long value, char (&text)[24]) {
    char digits[24];
    size_t count = 0;
    // Negates as unsigned because the smallest long has no positive counterpart.
    unsigned long rest = value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    // Digits come out lowest first and are copied back reversed: -120 gives "021", then "-120".
    // The do loop runs once for zero, which yields "0".
    do digits[count++] = static_cast<char>('0' + rest % 10);
    while ((rest /= 10) != 0);
    size_t used = 0;
    if (value < 0) text[used++] = '-';
    while (count > 0) text[used++] = digits[--count];
    text[used] = '\0';
}

long long monotonicMilliseconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A bare fork system call: unlike fork() it runs no fork handlers and takes no
// lock of the C library (a crash inside malloc holds its lock), and unlike
// vfork() it survives the sanitizers' interception inside a signal handler. The
// child only redirects its output, lets through the signals the crash handler
// blocks, and replaces itself with the helper.
pid_t startHelper(char* const* argv, int output) {
    // With SIGCHLD as its only flag the child gets a copy of the memory, so argv on the caller's
    // stack stays readable until execve.
    pid_t child = static_cast<pid_t>(syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, 0));
    if (child == 0) {
        sigset_t none;
        sigemptyset(&none);
        // The signal mask survives execve, so it has to be cleared here.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // dup2 leaves the new descriptor without close-on-exec, so standard output stays open in
        // the helper while the pipe's own descriptors close.
        if (dup2(output, STDOUT_FILENO) >= 0) execve(s_helperPath, argv, environ);
        // Reached when the redirection or execve fails. _exit skips the exit handlers copied from
        // the crashing process, and the nonzero code makes nameFrames return false.
        _exit(127);
    }
    return child;
}

}  // namespace

void prepareStackWalk() {
    void* frame[1];
    backtrace(frame, 1);
}

size_t walkStack(uint64_t start, uint64_t* frames, size_t capacity) {
    // The 16 extra entries leave room for the frames dropped ahead of start.
    void* walked[kMaxStackFrames + 16];
    int count = backtrace(walked, static_cast<int>(sizeof walked / sizeof walked[0]));
    // Stays 0 when start is not among the frames, so the whole walk is returned. With A, B, S, C
    // walked and start equal to S, the result is S, C.
    int first = 0;
    for (int i = 0; i < count; ++i) {
        if (reinterpret_cast<uint64_t>(walked[i]) == start) {
            first = i;
            break;
        }
    }
    size_t used = 0;
    for (int i = first; i < count && used < capacity; ++i) frames[used++] = reinterpret_cast<uint64_t>(walked[i]);
    return used;
}

int findSymbolHelper() {
    std::string path;
    if (programPath(path) != 0) return ZE_SYSCALL_FAILED;
    // Keeps the slash: "/opt/app/tool" becomes "/opt/app/" plus the helper's name.
    path = path.substr(0, path.rfind('/') + 1) + kHelperName;
    if (path.size() >= sizeof s_helperPath || access(path.c_str(), X_OK) != 0) return ZE_FAILED;
    std::memcpy(s_helperPath, path.c_str(), path.size() + 1);
    // Set after the copy, so a thread that sees true also sees the complete path.
    s_hasHelper.store(true);
    return 0;
}

void forgetSymbolHelper() { s_hasHelper.store(false); }

bool nameFrames(const uint64_t* frames, size_t count, bool firstIsExact, int timeoutMs, zeTextOutput output,
                void* user) {
    // Text may already have gone to output when the result is false, as after a timeout halfway.
    if (!s_hasHelper.load() || count == 0) return false;
    if (count > kMaxStackFrames) count = kMaxStackFrames;
    // The arguments: the helper's path, our process id, --exact, the addresses.
    char pid[24];
    formatDecimal(static_cast<long>(getpid()), pid);
    char exact[] = "--exact";
    char addresses[kMaxStackFrames][19];
    // The four extra slots hold the path, the process id, --exact and the closing null.
    char* argv[kMaxStackFrames + 4];
    size_t argc = 0;
    argv[argc++] = s_helperPath;
    argv[argc++] = pid;
    if (firstIsExact) argv[argc++] = exact;
    for (size_t i = 0; i < count; ++i) {
        formatAddress(frames[i], addresses[i]);
        argv[argc++] = addresses[i];
    }
    argv[argc] = nullptr;

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    pid_t child = startHelper(argv, pipeFds[1]);
    // While the parent holds this write end, read would not report end of file after the helper
    // exits.
    close(pipeFds[1]);
    if (child < 0) {
        close(pipeFds[0]);
        return false;
    }
    // One deadline covers the whole conversation, so a helper that prints slowly cannot extend it
    // with each chunk.
    long long deadline = monotonicMilliseconds() + timeoutMs;
    bool finished = false;
    for (;;) {
        long long left = deadline - monotonicMilliseconds();
        if (left <= 0) break;
        struct pollfd ready = {pipeFds[0], POLLIN, 0};
        int polled = poll(&ready, 1, static_cast<int>(left));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) break;
        char buffer[4096];
        ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            finished = got == 0;
            break;
        }
        // Chunks end wherever read stops, possibly in the middle of a line.
        output(buffer, static_cast<size_t>(got), user);
    }
    close(pipeFds[0]);
    // Comes before waitpid, which could otherwise block on a helper that is still running.
    if (!finished) kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return finished && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace zePlatform
}  // namespace ZE
