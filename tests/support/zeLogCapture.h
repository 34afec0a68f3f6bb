#pragma once
// Log helpers shared by the tests: a listener that records every call it
// receives (from any thread), and a scope that runs the process-wide log
// manager with it.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Coeur/Log/zeLogManager.h"

namespace ZE {
namespace test {

// One call a listener received; wide texts as UTF-8.
struct LoggedCall {
    enum Kind { RECORD, RECORD_WIDE, TEXT, TEXT_WIDE, MODULE_TEXT, MODULE_TEXT_WIDE };
    Kind kind;
    int module;
    int level;  // 0 for texts
    int line;   // 0 for texts
    std::string message;
    std::string sourceFile;
};

class RecordingListener : public zecLogListener {
public:
    void onRemoved() override;
    void logModuleTextWide(int module, const std::wstring& text) override;
    void logRecordWide(const zesLogRecordWide& record) override;
    void logTextWide(const std::wstring& text) override;
    void logModuleText(int module, const std::string& text) override;
    void logRecord(const zesLogRecord& record) override;
    void logText(const std::string& text) override;

    std::vector<LoggedCall> calls() const;
    std::vector<std::string> messages() const;
    // The messages that contain a text, of any level or of one level.
    std::vector<std::string> containing(const std::string& part) const;
    std::vector<std::string> containing(int level, const std::string& part) const;
    void clear();
    // How often a manager told it that it was removed.
    int removedCount() const;

private:
    void add(LoggedCall call);
    std::vector<std::string> messagesWhere(const std::function<bool(const LoggedCall&)>& wanted) const;

    mutable std::mutex m_mutex;
    std::vector<LoggedCall> m_calls;
    int m_removedCount = 0;
};

// Starts the process-wide log manager for a scope with the built-in listeners of
// a mask and the program arguments given, registers `listener` for records
// without a module (unless BUILTIN_ONLY), and puts back the level and listener
// masks, the program arguments and the log-file path at the end.
class LogCapture {
public:
    enum Listening { WITH_LISTENER, BUILTIN_ONLY };

    explicit LogCapture(uint32_t listenerMask = 0, std::vector<std::string> arguments = {"program"},
                        Listening listening = WITH_LISTENER);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    int result;  // what startLogManager returned
    RecordingListener listener;

private:
    bool m_registered;
    uint32_t m_levelMask;
    uint32_t m_listenerMask;
    std::vector<std::string> m_arguments;
    std::wstring m_logFilePath;
};

// A test run with the log manager and no built-in listener, recording into log.listener.
class LoggedTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(0, log.result); }

    LogCapture log;
};

}  // namespace test
}  // namespace ZE
