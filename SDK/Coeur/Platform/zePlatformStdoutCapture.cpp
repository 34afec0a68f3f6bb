#include "Coeur/Platform/zePlatformStdoutCapture.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace ZE {
namespace zePlatform {

namespace {

constexpr size_t kChunkSize = 64 * 1024;
// Pipe sizes tried in turn (an unprivileged process may ask up to
// /proc/sys/fs/pipe-max-size, 1 MiB by default); the default one stays otherwise.
constexpr int kPipeSizes[] = {1 << 20, 1 << 19, 1 << 18, 1 << 17};

// The standard output found by the running capture (-1 when none runs), and the
// lock that makes starting, stopping and writing to it exclusive.
std::mutex g_stdoutMutex;
int g_savedStdout = -1;

// stdout's buffer once a capture gave it back.
char g_stdoutBuffer[BUFSIZ];

void closeIfOpen(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

void writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
}

void enlargePipe(int fd) {
    for (int size : kPipeSizes)
        if (::fcntl(fd, F_SETPIPE_SZ, size) >= 0) return;
}

// Puts the saved descriptor back on descriptor 1 and closes it; the caller holds
// g_stdoutMutex.
void restoreStdout(int saved) {
    std::cout.flush();
    std::fflush(stdout);
    while (::dup2(saved, STDOUT_FILENO) < 0 && errno == EINTR) {
    }
    ::close(saved);
    std::setvbuf(stdout, g_stdoutBuffer, ::isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, sizeof g_stdoutBuffer);
}

}  // namespace

void writeToOriginalStdout(const std::string& text) {
    std::lock_guard<std::mutex> lock(g_stdoutMutex);
    if (g_savedStdout >= 0) {
        writeAll(g_savedStdout, text.data(), text.size());
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

bool zecStdoutCapture::start() {
    if (isCapturing()) return true;
    std::lock_guard<std::mutex> lock(g_stdoutMutex);
    if (g_savedStdout >= 0) return false;

    // Above the standard descriptors, so that none of them is taken when one is closed.
    int saved = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved < 0) return false;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        ::close(saved);
        return false;
    }
    enlargePipe(ends[1]);
    int wake = ::eventfd(0, EFD_CLOEXEC);
    int flags = ::fcntl(ends[0], F_GETFL);
    if (wake < 0 || flags < 0 || ::fcntl(ends[0], F_SETFL, flags | O_NONBLOCK) != 0) {
        closeIfOpen(wake);
        ::close(ends[0]);
        ::close(ends[1]);
        ::close(saved);
        return false;
    }

    // What was written before belongs to the standard output found.
    std::cout.flush();
    std::fflush(stdout);
    if (::dup2(ends[1], STDOUT_FILENO) < 0) {
        ::close(wake);
        ::close(ends[0]);
        ::close(ends[1]);
        ::close(saved);
        return false;
    }
    ::close(ends[1]);
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    m_reader = ends[0];
    m_wake = wake;
    m_chunk.reset(new char[kChunkSize]);
    try {
        m_thread = std::thread(&zecStdoutCapture::readLoop, this);
    } catch (const std::system_error&) {
        restoreStdout(saved);
        closeDescriptors();
        return false;
    }
    g_savedStdout = saved;
    return true;
}

void zecStdoutCapture::stop() {
    if (!isCapturing()) return;
    {
        std::lock_guard<std::mutex> lock(g_stdoutMutex);
        restoreStdout(g_savedStdout);
        g_savedStdout = -1;
    }
    const uint64_t one = 1;
    writeAll(m_wake, reinterpret_cast<const char*>(&one), sizeof one);
    m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    while (readChunk() == READ_SOME) {
    }
    closeDescriptors();
}

void zecStdoutCapture::closeDescriptors() {
    closeIfOpen(m_reader);
    closeIfOpen(m_wake);
}

size_t zecStdoutCapture::take(char* buffer, size_t maxBytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // What the pipe holds now was written before this call: fetch it first.
    while (m_pending.size() - m_pendingStart < maxBytes && readChunk() == READ_SOME) {
    }
    size_t count = std::min(maxBytes, m_pending.size() - m_pendingStart);
    std::memcpy(buffer, m_pending.data() + m_pendingStart, count);
    m_pendingStart += count;
    if (m_pendingStart == m_pending.size()) {
        m_pending.clear();
        m_pendingStart = 0;
        m_holding.store(false, std::memory_order_release);
    }
    return count;
}

zecStdoutCapture::ReadResult zecStdoutCapture::readChunk() {
    if (m_reader < 0) return READ_END;
    ssize_t count;
    do {
        count = ::read(m_reader, m_chunk.get(), kChunkSize);
    } while (count < 0 && errno == EINTR);
    if (count == 0) return READ_END;
    if (count < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? READ_NONE : READ_END;

    // Taken bytes are let go once they are half of the string.
    if (m_pendingStart > 0 && m_pendingStart >= m_pending.size() / 2) {
        m_pending.erase(0, m_pendingStart);
        m_pendingStart = 0;
    }
    size_t room = kMaxPendingBytes - (m_pending.size() - m_pendingStart);
    m_pending.append(m_chunk.get(), std::min(room, static_cast<size_t>(count)));
    m_holding.store(m_pending.size() > m_pendingStart, std::memory_order_release);
    return READ_SOME;
}

void zecStdoutCapture::readLoop() {
    for (;;) {
        pollfd watched[2] = {{m_reader, POLLIN, 0}, {m_wake, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (watched[1].revents != 0) return;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (readChunk() == READ_END) return;
    }
}

}  // namespace zePlatform
}  // namespace ZE
