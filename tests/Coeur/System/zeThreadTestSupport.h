#pragma once
// Shared by the thread tests: a log listener that records every line, a fixture
// that runs the log manager with it, and a one-shot gate for test threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Coeur/Base/zeString.h"
#include "Coeur/Log/zeLogManager.h"

namespace ZE {
namespace test {

class RecordingListener : public zecLogListener {
public:
    struct Line {
        int level;
        std::string text;
    };

    void logRecord(const zesLogRecord& record) override { add(record.level, record.message); }
    void logText(const std::string& text) override { add(0, text); }
    void logRecordWide(const zesLogRecordWide& record) override { add(record.level, wideToUtf8(record.message)); }
    void logTextWide(const std::wstring& text) override { add(0, wideToUtf8(text)); }

    std::vector<Line> lines() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    // The lines of one level that contain a text.
    std::vector<std::string> find(int level, const std::string& part) const {
        std::vector<std::string> found;
        for (const Line& line : lines()) {
            if (line.level == level && line.text.find(part) != std::string::npos) found.push_back(line.text);
        }
        return found;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }

private:
    void add(int level, const std::string& text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back({level, text});
    }

    mutable std::mutex m_mutex;
    std::vector<Line> m_lines;
};

// Runs the log manager without built-in listeners, recording into `log`.
class LoggedTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedListenerMask = g_logListenerMask;
        g_logListenerMask = 0;
        ASSERT_EQ(0, startLogManager());
        ASSERT_NE(nullptr, logManager());
        logManager()->addListener(&log, 0);
    }
    void TearDown() override {
        logManager()->removeListener(&log);
        stopLogManager();
        g_logListenerMask = m_savedListenerMask;
    }

    RecordingListener log;

private:
    uint32_t m_savedListenerMask = 0;
};

// A gate that test threads wait at until the test opens it.
class Gate {
public:
    void open() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
    }
    bool isOpen() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_open;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// Polls a condition for up to two seconds.
template <typename Condition>
bool eventually(Condition condition) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace test
}  // namespace ZE
