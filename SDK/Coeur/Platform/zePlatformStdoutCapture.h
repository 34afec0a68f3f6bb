#pragma once
// Capture of the process's standard output: descriptor 1 goes into a pipe that a
// reader thread empties into memory, so that writers never wait on a full pipe.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace ZE {
namespace zePlatform {

// Writes text to the standard output as it was before any capture: the saved
// descriptor while a capture runs, the C stream stdout (flushed) otherwise.
void writeToOriginalStdout(const std::string& text);

// One capture runs at a time in the process. While it runs, descriptor 1 is the
// pipe's write end, the C stream stdout is unbuffered and std::cout (synced with
// stdio) reaches the pipe at once; child processes inherit the pipe. When it
// ends, stdout is buffered again (by lines on a terminal, fully otherwise).
class zecStdoutCapture {
public:
    // What the reader thread keeps for take(); bytes beyond it are dropped.
    static constexpr size_t kMaxPendingBytes = 16u << 20;

    zecStdoutCapture() = default;
    ~zecStdoutCapture() { stop(); }
    zecStdoutCapture(const zecStdoutCapture&) = delete;
    zecStdoutCapture& operator=(const zecStdoutCapture&) = delete;

    // Redirects the standard output. False, with the standard output as found,
    // when a system call fails or another capture runs.
    bool start();
    // Puts the standard output back and keeps what was written before for take().
    void stop();
    bool isCapturing() const { return m_reader >= 0; }

    // Moves at most maxBytes of the captured bytes, oldest first, into buffer
    // and returns their count. Never waits for output.
    size_t take(char* buffer, size_t maxBytes);
    // Whether the reader thread holds bytes for take(), without a system call;
    // bytes still in the pipe are not seen.
    bool holdsOutput() const { return m_holding.load(std::memory_order_acquire); }

private:
    enum ReadResult { READ_SOME, READ_NONE, READ_END };

    void readLoop();
    // One read of the pipe into the pending bytes; the caller holds m_mutex.
    ReadResult readChunk();
    void closeDescriptors();

    int m_reader = -1;  // the pipe's read end (non-blocking)
    int m_wake = -1;    // eventfd that ends the reader thread
    std::thread m_thread;

    // Guards the reads of the pipe and the pending bytes, so that bytes keep
    // their order whichever thread reads them.
    std::mutex m_mutex;
    std::string m_pending;
    size_t m_pendingStart = 0;  // bytes of m_pending already taken
    std::atomic<bool> m_holding{false};  // m_pending holds bytes not taken
    std::unique_ptr<char[]> m_chunk;
};

}  // namespace zePlatform
}  // namespace ZE
