/*
 * Moves captured standard output through one fixed buffer into the log, as a zero-terminated
 * string.
 */
#include "src/Lua/zecLuaLogManager.h"

#include <cstdio>

#include "Coeur/Log/zeLogManager.h"

namespace ZE {

namespace {

const char kModuleName[] = "Lua";

}  // namespace

zecLuaLogManager::zecLuaLogManager() : m_buffer(new char[kBufferSize]) {
    m_buffer[0] = 0;
    if (g_logManager) m_module = g_logManager->addModuleName(kModuleName);
    m_capture.start();
}

zecLuaLogManager::~zecLuaLogManager() = default;

void zecLuaLogManager::drain() {
    // One byte stays free for the terminator: a full take of 65535 bytes puts the zero at index
    // 65535, the last one.
    size_t count = m_capture.take(m_buffer.get(), kBufferSize - 1);
    m_buffer[count] = 0;
    zecLogManager* manager = g_logManager;
    if (count == 0 || !manager) return;
    // The log manager may have started after the capture.
    if (m_module == 0) m_module = manager->addModuleName(kModuleName);
    logText(manager, m_module, "%s", m_buffer.get());
}

void zecLuaLogManager::drainWritten() {
    if (!m_written && !m_capture.holdsOutput()) return;
    m_written = false;
    // Printed text can still sit in the C library's buffer, where the capture cannot see it, so
    // the flush must precede the drain.
    std::fflush(stdout);
    drain();
}

}  // namespace ZE
