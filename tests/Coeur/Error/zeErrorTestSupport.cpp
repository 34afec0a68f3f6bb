#include "zeErrorTestSupport.h"

#include <cstdlib>
#include <filesystem>

#include "Coeur/Base/zeString.h"

namespace ZE {
namespace test {

namespace {

// No box of this program reaches a display: the tests run under Xvfb.
const bool kHeadlessDialogs = setenv("KELVRA_HEADLESS_DIALOGS", "1", 1) == 0;

}  // namespace

void RecordingListener::logRecordWide(const zesLogRecordWide& record) {
    lines.push_back({record.level, record.line, wideToUtf8(record.message), wideToUtf8(record.sourceFile)});
}

void RecordingListener::logRecord(const zesLogRecord& record) {
    lines.push_back({record.level, record.line, record.message, record.sourceFile});
}

std::vector<std::string> RecordingListener::containing(const std::string& text) const {
    std::vector<std::string> found;
    for (const LoggedLine& line : lines) {
        if (line.message.find(text) != std::string::npos) found.push_back(line.message);
    }
    return found;
}

LogCapture::LogCapture(uint32_t levelMask) : m_levelMask(g_logLevelMask), m_listenerMask(g_logListenerMask) {
    g_logListenerMask = 0;
    startLogManager();
    g_logLevelMask = levelMask;
    g_logManager->addListener(&listener, 0);
}

LogCapture::~LogCapture() {
    g_logManager->removeListener(&listener);
    stopLogManager();
    g_logLevelMask = m_levelMask;
    g_logListenerMask = m_listenerMask;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : m_name(name) {
    const char* old = std::getenv(name);
    m_had = old != nullptr;
    if (old) m_old = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (m_had) setenv(m_name.c_str(), m_old.c_str(), 1);
    else unsetenv(m_name.c_str());
}

std::string selfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

}  // namespace test
}  // namespace ZE
