#pragma once
// Helpers of the error tests: a listener that records what is logged, a log
// manager for one test, and environment variables set for one test.

#include <cstdint>
#include <string>
#include <vector>

#include "Coeur/Log/zeLogManager.h"

namespace ZE {
namespace test {

struct LoggedLine {
    int level;
    int line;
    std::string message;
    std::string sourceFile;
};

class RecordingListener : public zecLogListener {
public:
    void logRecordWide(const zesLogRecordWide& record) override;
    void logTextWide(const std::wstring&) override {}
    void logRecord(const zesLogRecord& record) override;
    void logText(const std::string&) override {}

    std::vector<LoggedLine> lines;
    // Messages that contain the text.
    std::vector<std::string> containing(const std::string& text) const;
};

// A log manager without built-in listeners, recording into listener, with the
// level mask given; everything is put back at the end.
class LogCapture {
public:
    explicit LogCapture(uint32_t levelMask = 0x78);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    RecordingListener listener;

private:
    uint32_t m_levelMask;
    uint32_t m_listenerMask;
};

// Sets (or with a null value removes) an environment variable until the end of the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    bool m_had;
    std::string m_old;
};

// The path of the running test program.
std::string selfPath();

}  // namespace test
}  // namespace ZE
