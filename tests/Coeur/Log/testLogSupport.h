#pragma once
// Log helpers for the tests: a listener that records what it receives, and a
// process-wide log manager started for one test and stopped with it. Their own
// namespace keeps them apart from the other test folders' helpers of the same
// names when they are linked into one program.

#include <string>
#include <vector>

#include "Coeur/Base/zeString.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/System/zeMainModule.h"

namespace ZE {
namespace logtest {

struct SeenCall {
    enum Kind { RECORD, RECORD_WIDE, TEXT, TEXT_WIDE, MODULE_TEXT, MODULE_TEXT_WIDE } kind;
    int module;
    int level;
    int line;
    std::string message;  // wide ones as UTF-8
    std::string sourceFile;
};

class RecordingListener : public zecLogListener {
public:
    void onRemoved() override { ++removedCount; }
    void logModuleTextWide(int module, const std::wstring& text) override {
        calls.push_back({SeenCall::MODULE_TEXT_WIDE, module, 0, 0, wideToUtf8(text), ""});
    }
    void logRecordWide(const zesLogRecordWide& r) override {
        calls.push_back({SeenCall::RECORD_WIDE, r.module, r.level, r.line, wideToUtf8(r.message),
                         wideToUtf8(r.sourceFile)});
    }
    void logTextWide(const std::wstring& text) override {
        calls.push_back({SeenCall::TEXT_WIDE, 0, 0, 0, wideToUtf8(text), ""});
    }
    void logModuleText(int module, const std::string& text) override {
        calls.push_back({SeenCall::MODULE_TEXT, module, 0, 0, text, ""});
    }
    void logRecord(const zesLogRecord& r) override {
        calls.push_back({SeenCall::RECORD, r.module, r.level, r.line, r.message, r.sourceFile});
    }
    void logText(const std::string& text) override { calls.push_back({SeenCall::TEXT, 0, 0, 0, text, ""}); }

    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const SeenCall& call : calls) out.push_back(call.message);
        return out;
    }

    std::vector<SeenCall> calls;
    int removedCount = 0;
};

// Starts the process-wide manager with the given listener mask and program
// arguments, and puts back the masks, the arguments and the log-file path after.
class ScopedLogManager {
public:
    explicit ScopedLogManager(uint32_t listenerMask, std::vector<std::string> arguments = {"program"})
        : m_levelMask(g_logLevelMask), m_listenerMask(g_logListenerMask),
          m_arguments(programArguments()), m_logFilePath(logFilePath()) {
        g_logListenerMask = listenerMask;
        mutableProgramArguments() = std::move(arguments);
        result = startLogManager();
    }
    ~ScopedLogManager() {
        if (result == 0) stopLogManager();
        g_logLevelMask = m_levelMask;
        g_logListenerMask = m_listenerMask;
        mutableProgramArguments() = m_arguments;
        logFilePath() = m_logFilePath;
    }
    ScopedLogManager(const ScopedLogManager&) = delete;
    ScopedLogManager& operator=(const ScopedLogManager&) = delete;

    int result;

private:
    uint32_t m_levelMask;
    uint32_t m_listenerMask;
    std::vector<std::string> m_arguments;
    std::wstring m_logFilePath;
};

// Registers a listener with the process-wide manager for the scope.
class ScopedListener {
public:
    explicit ScopedListener(zecLogListener& listener, int module = 0) : m_listener(listener) {
        g_logManager->addListener(&m_listener, module);
    }
    ~ScopedListener() {
        if (g_logManager) g_logManager->removeListener(&m_listener);
    }
    ScopedListener(const ScopedListener&) = delete;
    ScopedListener& operator=(const ScopedListener&) = delete;

private:
    zecLogListener& m_listener;
};

}  // namespace logtest
}  // namespace ZE
