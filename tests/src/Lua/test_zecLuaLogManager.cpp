// The script output capture: what is written to the standard output while it
// lives reaches the log module "lua" at each drain, whole and in order.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "Coeur/Log/zeLogManager.h"
#include "src/Lua/zecLuaLogManager.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

constexpr size_t kMaxText = zecLuaLogManager::kBufferSize - 1;

// Bytes that differ from one position to the next, so that a lost or moved
// piece shows.
std::string patternBytes(size_t size) {
    std::string bytes(size, ' ');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return bytes;
}

// The log manager with a listener on the module "lua" (and, with a listener
// mask, the built-in listeners of that mask).
class LuaOutputTest : public ::testing::Test {
protected:
    explicit LuaOutputTest(uint32_t listenerMask = 0) : m_log(listenerMask) {}

    void SetUp() override {
        ASSERT_EQ(0, m_log.result);
        m_module = g_logManager->addModuleName("lua");
        g_logManager->addListener(&m_lua, m_module);
    }
    void TearDown() override {
        if (g_logManager) g_logManager->removeListener(&m_lua);
    }

    // The texts logged under "lua" so far.
    std::vector<std::string> luaTexts() const {
        std::vector<std::string> texts;
        for (const test::LoggedCall& call : m_lua.calls()) {
            EXPECT_EQ(call.kind, test::LoggedCall::MODULE_TEXT);
            EXPECT_EQ(call.module, m_module);
            texts.push_back(call.message);
        }
        return texts;
    }

    // Drains until a drain logs nothing (at most 1000 times: output that feeds
    // itself back would never end); the texts logged under "lua".
    std::vector<std::string> drainAll(zecLuaLogManager& capture) {
        size_t before = m_lua.calls().size();
        for (int drains = 0; drains < 1000; ++drains) {
            capture.drain();
            if (m_lua.calls().size() == before) break;
            before = m_lua.calls().size();
        }
        return luaTexts();
    }

    test::LogCapture m_log;
    test::RecordingListener m_lua;
    int m_module = 0;
};

TEST_F(LuaOutputTest, EveryWayOfWritingArrivesInOneTextInOrder) {
    std::vector<std::string> afterFirst;
    {
        zecLuaLogManager capture;
        ASSERT_TRUE(capture.isCapturing());
        std::printf("printf %d\n", 1);
        std::puts("puts");
        std::fputs("fputs\n", stdout);
        std::cout << "cout " << 2 << std::endl;
        // A child process writes to descriptor 1 itself.
        ASSERT_EQ(0, std::system("echo child"));
        capture.drain();
        afterFirst = luaTexts();
        capture.drain();
    }
    EXPECT_EQ(afterFirst, (std::vector<std::string>{"printf 1\nputs\nfputs\ncout 2\nchild\n"}));
    EXPECT_EQ(luaTexts().size(), 1u) << "a second drain logged the same bytes again";
}

TEST_F(LuaOutputTest, NothingWrittenLogsNothing) {
    {
        zecLuaLogManager capture;
        capture.drain();
        capture.drain();
    }
    EXPECT_TRUE(luaTexts().empty());
}

// The drain after a script turn: a writer that said so, or bytes the reader
// thread already holds, are drained; otherwise nothing happens, and what no
// one announced waits in the pipe for a later drain, in order.
TEST_F(LuaOutputTest, DrainWrittenTakesAnnouncedOrHeldOutputOnly) {
    std::vector<std::string> afterQuiet, afterAnnounced, afterHeld, afterLate;
    bool held = false;
    {
        zecLuaLogManager capture;
        ASSERT_TRUE(capture.isCapturing());
        capture.drainWritten();
        afterQuiet = luaTexts();

        capture.noteWritten();
        std::fputs("announced\n", stdout);
        capture.drainWritten();
        afterAnnounced = luaTexts();
        capture.drainWritten();  // the note is used up: nothing more

        std::fputs("unannounced\n", stdout);
        held = ZE::test::waitUntil(
            [&] {
                capture.drainWritten();
                return luaTexts().size() == 2;
            },
            std::chrono::seconds(10));
        afterHeld = luaTexts();
        capture.drainWritten();
        afterLate = luaTexts();
    }
    EXPECT_TRUE(afterQuiet.empty());
    EXPECT_EQ(afterAnnounced, std::vector<std::string>{"announced\n"});
    ASSERT_TRUE(held) << "the reader thread never took the bytes";
    EXPECT_EQ(afterHeld, (std::vector<std::string>{"announced\n", "unannounced\n"}));
    EXPECT_EQ(afterLate, afterHeld);
}

TEST_F(LuaOutputTest, TextIsNeverUsedAsFormat) {
    const std::string text = "100%d %s %n %ls\n";
    {
        zecLuaLogManager capture;
        std::fputs(text.c_str(), stdout);
        capture.drain();
    }
    EXPECT_EQ(luaTexts(), std::vector<std::string>{text});
}

TEST_F(LuaOutputTest, LongOutputIsCutIntoDrainsOfTheBufferSize) {
    struct Case {
        size_t size;
        std::vector<size_t> textSizes;
    };
    const Case cases[] = {
        {kMaxText, {kMaxText}},
        {kMaxText + 10, {kMaxText, 10}},
        {2 * kMaxText + 1, {kMaxText, kMaxText, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        m_lua.clear();
        const std::string bytes = patternBytes(c.size);
        std::vector<std::string> texts;
        {
            zecLuaLogManager capture;
            std::fwrite(bytes.data(), 1, bytes.size(), stdout);
            texts = drainAll(capture);
        }
        ASSERT_EQ(texts.size(), c.textSizes.size());
        size_t offset = 0;
        for (size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(texts[i], bytes.substr(offset, c.textSizes[i])) << "text " << i;
            offset += c.textSizes[i];
        }
    }
}

// More than a pipe holds, written by the main thread before any drain: the
// writer must not wait for the drain.
TEST_F(LuaOutputTest, LargeWritesBeforeTheDrainReturnPromptlyAndArriveWhole) {
    const size_t sizes[] = {200000, 4u << 20};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        m_lua.clear();
        const std::string bytes = patternBytes(size);
        std::chrono::steady_clock::duration writing{};
        std::string logged;
        {
            zecLuaLogManager capture;
            auto started = std::chrono::steady_clock::now();
            std::fwrite(bytes.data(), 1, bytes.size(), stdout);
            writing = std::chrono::steady_clock::now() - started;
            for (const std::string& text : drainAll(capture)) {
                EXPECT_LE(text.size(), kMaxText);
                logged += text;
            }
        }
        EXPECT_LT(writing, std::chrono::seconds(2));
        EXPECT_EQ(logged.size(), bytes.size());
        EXPECT_TRUE(logged == bytes) << "bytes lost or out of order";
    }
}

TEST_F(LuaOutputTest, AnotherThreadsOutputKeepsItsOrderAcrossDrains) {
    std::string expected;
    for (int i = 0; i < 5000; ++i) expected += "line " + std::to_string(i) + "\n";
    std::string logged;
    {
        zecLuaLogManager capture;
        std::thread writer([] {
            for (int i = 0; i < 5000; ++i) std::printf("line %d\n", i);
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (logged.size() < expected.size() / 2 && std::chrono::steady_clock::now() < deadline) {
            capture.drain();
            std::vector<std::string> texts = luaTexts();
            logged.clear();
            for (const std::string& text : texts) logged += text;
        }
        writer.join();
        logged.clear();
        for (const std::string& text : drainAll(capture)) logged += text;
    }
    EXPECT_TRUE(logged == expected) << logged.size() << " of " << expected.size() << " bytes";
}

// The console listener writes to the standard output: while the output is
// captured its lines must reach the standard output found, not the capture.
class LuaOutputWithConsoleTest : public LuaOutputTest {
protected:
    LuaOutputWithConsoleTest() : LuaOutputTest(ZE_LISTENER_CONSOLE) {}
};

TEST_F(LuaOutputWithConsoleTest, ConsoleLinesGoToTheOriginalOutputOnce) {
    testing::internal::CaptureStdout();
    std::vector<std::string> texts;
    std::vector<std::string> general;
    {
        zecLuaLogManager capture;
        ZE_LOG_INFO("console marker");
        std::printf("script line\n");
        texts = drainAll(capture);
        general = m_log.listener.messages();
    }
    std::printf("printf after\n");
    std::cout << "cout after" << std::endl;
    const std::string original = testing::internal::GetCapturedStdout();

    EXPECT_EQ(texts, std::vector<std::string>{"script line\n"});
    EXPECT_EQ(general, std::vector<std::string>{"console marker"});
    // The console's copy of the script text ends with its own line break.
    EXPECT_EQ(original, "console marker\nscript line\n\nprintf after\ncout after\n");
}

TEST(LuaOutputWithoutLogManager, DrainLogsOnlyOnceALogManagerRuns) {
    ASSERT_EQ(g_logManager, nullptr);
    zecLuaLogManager capture;
    std::printf("nobody listens\n");
    capture.drain();

    test::LogCapture log;
    ASSERT_EQ(0, log.result);
    test::RecordingListener lua;
    g_logManager->addListener(&lua, g_logManager->addModuleName("lua"));
    std::printf("logged\n");
    capture.drain();
    g_logManager->removeListener(&lua);
    EXPECT_EQ(lua.messages(), std::vector<std::string>{"logged\n"});
}

}  // namespace
}  // namespace ZE
