/*
 * Records log calls for tests and runs the process-wide log manager for a scope. Each listener
 * override turns its arguments into one LoggedCall and hands it to add(), which appends it under
 * the mutex; the queries filter a copy of that list. LogCapture saves the global masks, arguments
 * and log path, sets its own, starts the manager and attaches the listener, and its destructor
 * undoes this.
 */
#include "support/zeLogCapture.h"

#include <utility>

#include "Coeur/Base/zeString.h"
#include "Coeur/System/zeMainModule.h"

namespace ZE {
namespace test {

void RecordingListener::onRemoved() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_removedCount;
}

void RecordingListener::logModuleTextWide(int module, const std::wstring& text) {
    add({LoggedCall::MODULE_TEXT_WIDE, module, 0, 0, wideToUtf8(text), ""});
}

void RecordingListener::logRecordWide(const zesLogRecordWide& record) {
    add({LoggedCall::RECORD_WIDE, record.module, record.level, record.line, wideToUtf8(record.message),
         wideToUtf8(record.sourceFile)});
}

void RecordingListener::logTextWide(const std::wstring& text) {
    add({LoggedCall::TEXT_WIDE, 0, 0, 0, wideToUtf8(text), ""});
}

void RecordingListener::logModuleText(int module, const std::string& text) {
    add({LoggedCall::MODULE_TEXT, module, 0, 0, text, ""});
}

void RecordingListener::logRecord(const zesLogRecord& record) {
    add({LoggedCall::RECORD, record.module, record.level, record.line, record.message, record.sourceFile});
}

void RecordingListener::logText(const std::string& text) { add({LoggedCall::TEXT, 0, 0, 0, text, ""}); }

void RecordingListener::add(LoggedCall call) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(std::move(call));
}

std::vector<LoggedCall> RecordingListener::calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

std::vector<std::string> RecordingListener::messages() const {
    return messagesWhere([](const LoggedCall&) { return true; });
}

std::vector<std::string> RecordingListener::containing(const std::string& part) const {
    return messagesWhere([&part](const LoggedCall& call) { return call.message.find(part) != std::string::npos; });
}

// Plain texts are stored with level 0, so asking for level 0 finds them along with any records of
// that level.
std::vector<std::string> RecordingListener::containing(int level, const std::string& part) const {
    return messagesWhere([level, &part](const LoggedCall& call) {
        return call.level == level && call.message.find(part) != std::string::npos;
    });
}

std::vector<std::string> RecordingListener::messagesWhere(const std::function<bool(const LoggedCall&)>& wanted) const {
    std::vector<std::string> found;
    // calls() takes the lock itself and returns a copy. The mutex is not recursive, so this method
    // must not hold it here; the predicate then runs without blocking threads that log.
    for (const LoggedCall& call : calls()) {
        if (wanted(call)) found.push_back(call.message);
    }
    return found;
}

void RecordingListener::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
}

int RecordingListener::removedCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_removedCount;
}

// The initialisers copy the global state before the body changes any of it; the destructor relies
// on these copies.
LogCapture::LogCapture(uint32_t listenerMask, std::vector<std::string> arguments, Listening listening)
    : m_levelMask(g_logLevelMask),
      m_listenerMask(g_logListenerMask),
      m_arguments(programArguments()),
      m_logFilePath(logFilePath()) {
    // The mask and the arguments are in place before the manager starts, so the start already
    // happens under the scope's settings.
    g_logListenerMask = listenerMask;
    mutableProgramArguments() = std::move(arguments);
    result = startLogManager();
    m_registered = result == 0 && listening == WITH_LISTENER;
    if (m_registered) g_logManager->addListener(&listener, 0);
}

LogCapture::~LogCapture() {
    // The listener is a member of this object, so it is detached while the manager still runs and
    // before the member is destroyed.
    if (m_registered) g_logManager->removeListener(&listener);
    // A start that failed is not stopped, but the globals below are put back in either case.
    if (result == 0) stopLogManager();
    g_logLevelMask = m_levelMask;
    g_logListenerMask = m_listenerMask;
    mutableProgramArguments() = m_arguments;
    logFilePath() = m_logFilePath;
}

}  // namespace test
}  // namespace ZE
