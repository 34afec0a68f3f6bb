#pragma once
// What scripts print goes to the log: while this object lives the process's
// standard output is captured, and each drain() logs what was written since the
// previous one as one text of the log module "Lua".

#include <cstddef>
#include <memory>

#include "Coeur/Platform/zePlatformStdoutCapture.h"

namespace ZE {

class zecLuaLogManager {
public:
    // Room of one drain's text, the terminating zero included.
    static constexpr size_t kBufferSize = 65536;

    // Starts the capture; when it cannot start the object does nothing.
    zecLuaLogManager();
    // Gives the standard output back; what no drain took is lost.
    virtual ~zecLuaLogManager();
    zecLuaLogManager(const zecLuaLogManager&) = delete;
    zecLuaLogManager& operator=(const zecLuaLogManager&) = delete;

    bool isCapturing() const { return m_capture.isCapturing(); }

    // Logs at most kBufferSize - 1 of the captured bytes as one text (never as a
    // format); the rest waits for the next drain. Nothing is logged when nothing
    // was written. Never waits for output.
    void drain();
    // A writer says it wrote to the standard output.
    void noteWritten() { m_written = true; }
    // Flushes stdout and drains when a writer said it wrote or the capture
    // already holds bytes; otherwise does nothing, without a system call.
    void drainWritten();

private:
    int m_module = 0;
    zePlatform::zecStdoutCapture m_capture;
    std::unique_ptr<char[]> m_buffer;
    bool m_written = false;
};

}  // namespace ZE
