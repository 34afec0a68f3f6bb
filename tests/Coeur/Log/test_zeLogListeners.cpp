/*
 * Checks how the log listeners turn records and texts into debugger lines, console output, log
 * file lines and calls into the error-watcher library, and how the log file's path is chosen. Some
 * tests hand records straight to a listener. Others start the process-wide manager through
 * LogCapture, log through the macros and look at its slots or at the file afterwards. Both kinds
 * lean on process-wide state: g_logManager supplies the module names and logFilePath() the target
 * file. Tests that set the path do so before the manager starts and clear it once the manager's
 * scope has ended.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "Coeur/Log/zeLogListeners.h"
#include "Coeur/System/zeFolders.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

namespace fs = std::filesystem;
using test::LogCapture;
using test::LoggedCall;
using test::RecordingListener;
using test::ScopedEnv;
using test::ScopedTempDir;

// Splits at '\n' and drops it. A final newline adds no empty element, so "a\nb\n" gives two lines
// and an empty text gives none; the size checks below rely on this.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Overrides output(), the last step of the debugger listener, so the tests see each finished line
// with its trailing newline.
class CapturingDebugListener : public zecOutputDebugLogListener {
public:
    std::vector<std::string> lines;

protected:
    void output(const std::string& line) override { lines.push_back(line); }
};

// The record holds the message before the source file, while the parameters take the source first,
// so the last two are swapped here. Both are strings, and a mix-up would still compile.
zesLogRecord record(int module, int level, int line, const std::string& source, const std::string& message) {
    return {module, level, line, message, source};
}

// Swaps source and message in the same way as record().
zesLogRecordWide recordWide(int module, int level, int line, const std::wstring& source,
                            const std::wstring& message) {
    return {module, level, line, message, source};
}

TEST(DebuggerListener, LineFormats) {
    // The listener is made without a manager argument and looks up module names in g_logManager,
    // so a manager must be running before a name is added or printed.
    LogCapture scoped;
    const int kelvra = g_logManager->addModuleName("KELVRA2");
    // Each row isolates one rule. The source path is cut after its last slash or backslash, module
    // 0 prints no module bracket, and ZE_LOG_NONE drops the module bracket too, even though that
    // row has a module. Level 3 has no name and prints empty brackets, and line -1 is printed as
    // it stands.
    struct Case {
        int module, level, line;
        const char* source;
        const char* expected;
    } cases[] = {
        {kelvra, ZE_LOG_ERROR, 42, "C:\\src\\player.cpp", "player.cpp(42) : [error] [kelvra2] hello\n"},
        {0, ZE_LOG_WARNING, 7, "main.cpp", "main.cpp(7) : [warning] hello\n"},
        {kelvra, ZE_LOG_NONE, 7, "main.cpp", "main.cpp(7) : hello\n"},
        {0, ZE_LOG_INFO, -1, "/work/SDK/Coeur/x.cpp", "x.cpp(-1) : [info] hello\n"},
        {0, 3, 1, "f", "f(1) : [] hello\n"},
    };
    // A fresh listener for each row keeps its lines at exactly two, the narrow one and the wide
    // one, which must be the same bytes.
    for (const Case& c : cases) {
        CapturingDebugListener listener;
        listener.logRecord(record(c.module, c.level, c.line, c.source, "hello"));
        listener.logRecordWide(recordWide(c.module, c.level, c.line, utf8ToWide(c.source), L"hello"));
        ASSERT_EQ(listener.lines.size(), 2u);
        EXPECT_EQ(listener.lines[0], c.expected);
        EXPECT_EQ(listener.lines[1], c.expected) << "wide";
    }
    // Texts have no level, source or module, so a newline is all that is added. The wide text
    // comes out as UTF-8, with U+00E9 as the bytes c3 a9.
    CapturingDebugListener listener;
    listener.logText("narrow text");
    listener.logTextWide(L"wide \u00e9");
    EXPECT_EQ(listener.lines, (std::vector<std::string>{"narrow text\n", "wide \xc3\xa9\n"}));
}

TEST(DebuggerListener, StartUpRegistersItAsBuiltin) {
    LogCapture scoped(ZE_LISTENER_DEBUGGER, {"program"}, LogCapture::BUILTIN_ONLY);
    ASSERT_EQ(scoped.result, 0);
    // A built-in listener sits in its own slot and also takes one entry of the general list, hence
    // the count of 1 for a single listener.
    EXPECT_NE(g_logManager->builtinListener(zecLogManager::SLOT_DEBUGGER), nullptr);
    EXPECT_EQ(g_logManager->generalEntryCount(), 1u);
}

TEST(ConsoleListener, WritesMessagesAndTextsToStandardOutput) {
    zecConsoleLogListener listener;
    ::testing::internal::CaptureStdout();
    // Only the message and a newline reach the console; the level, line and source given here must
    // not show in the captured output.
    listener.logRecord(record(0, ZE_LOG_ERROR, 3, "f.cpp", "narrow"));
    listener.logRecordWide(recordWide(0, ZE_LOG_INFO, 3, L"f.cpp", L"wide \u00e9"));
    listener.logText("text");
    listener.logTextWide(L"wide text");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "narrow\nwide \xc3\xa9\ntext\nwide text\n");
}

TEST(FileListener, LineFormatsAndFlags) {
    ScopedTempDir dir;
    LogCapture scoped;
    const int lua = g_logManager->addModuleName("Lua");
    // This listener is not registered with the manager, so the file holds just the records passed
    // to it directly. The manager is there for the name behind the id in `lua`.
    zecFileListener listener(dir.wfile("run.log"));
    ASSERT_TRUE(listener.isOpen());
    listener.logRecord(record(lua, ZE_LOG_ERROR, 12, "C:\\src\\a.cpp", "first"));
    listener.logRecord(record(0, ZE_LOG_NONE, 3, "b.cpp", "no level"));
    listener.logRecordWide(recordWide(0, ZE_LOG_WARNING, 5, L"dir/w\u00e9.cpp", L"wide \u00e9"));
    listener.logText("bare text");
    listener.logTextWide(L"bare wide");
    // The first record also had a module but printed none, because the module bracket appears only
    // with this flag.
    listener.setFlags(ZE_FILE_LISTENER_MODULE);
    listener.logRecord(record(lua, ZE_LOG_INFO, 1, "c.cpp", "with module"));
    listener.logRecord(record(0, ZE_LOG_INFO, 1, "c.cpp", "no module"));
    // setFlags replaces the flags instead of adding to them: after this call sets both, the next
    // one with the date alone prints no time.
    listener.setFlags(ZE_FILE_LISTENER_DATE | ZE_FILE_LISTENER_TIME);
    listener.logRecord(record(0, ZE_LOG_INFO, 2, "d.cpp", "stamped"));
    listener.setFlags(ZE_FILE_LISTENER_DATE);
    listener.logRecord(record(0, ZE_LOG_INFO, 2, "d.cpp", "dated"));
    listener.setFlags(ZE_FILE_LISTENER_TIME);
    listener.logRecord(record(0, ZE_LOG_INFO, 2, "d.cpp", "timed"));

    // Every line is flushed: the file is complete while the listener lives.
    std::vector<std::string> lines = linesOf(test::readWholeFile(dir.file("run.log")));
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "[error] first [a.cpp:12]");
    EXPECT_EQ(lines[1], "no level [b.cpp:3]");
    EXPECT_EQ(lines[2], "[warning] wide \xc3\xa9 [w\xc3\xa9.cpp:5]");
    EXPECT_EQ(lines[3], "bare text");
    EXPECT_EQ(lines[4], "bare wide");
    EXPECT_EQ(lines[5], "[info] [lua] with module [c.cpp:1]");
    EXPECT_EQ(lines[6], "[info] no module [c.cpp:1]");
    // The stamps come from the clock, so only their shape is compared. Date and time share one
    // bracket joined by a dash, as in [2024/01/31-09:05:07], while the time alone has hours and
    // minutes without seconds.
    EXPECT_TRUE(std::regex_match(lines[7], std::regex(R"(\[\d{4}/\d\d/\d\d-\d\d:\d\d:\d\d\] \[info\] stamped \[d\.cpp:2\])")))
        << lines[7];
    EXPECT_TRUE(std::regex_match(lines[8], std::regex(R"(\[\d{4}/\d\d/\d\d\] \[info\] dated \[d\.cpp:2\])")))
        << lines[8];
    EXPECT_TRUE(std::regex_match(lines[9], std::regex(R"(\[\d\d:\d\d\] \[info\] timed \[d\.cpp:2\])")))
        << lines[9];
}

TEST(FileListener, EachRunStartsANewFile) {
    ScopedTempDir dir;
    for (const char* run : {"first", "second"}) {
        // The path has to be set before the manager starts, since start-up opens the file listener
        // on it. Both rounds use the same name, so the second must empty what the first wrote.
        logFilePath() = dir.wfile("player.log");
        LogCapture scoped(ZE_LISTENER_FILE);
        ASSERT_NE(g_logManager->builtinListener(zecLogManager::SLOT_FILE), nullptr);
        ZE_LOG_ERROR("%s run", run);
        logText(g_logManager, 0, "%s text", run);
    }
    logFilePath().clear();
    const std::vector<std::string> lines = linesOf(test::readWholeFile(dir.file("player.log")));
    // Two lines, not four: the first run's record and text are gone.
    ASSERT_EQ(lines.size(), 2u);
    // Just the start is compared, because the rest holds the line number of the log call, which
    // moves whenever this file is edited.
    EXPECT_EQ(lines[0].rfind("[error] second run [test_zeLogListeners.cpp:", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "second text");
}

TEST(FileListener, NarrowAndWideLinesFromTwoThreadsStayWhole) {
    ScopedTempDir dir;
    logFilePath() = dir.wfile("race.log");
    constexpr int count = 2000;
    {
        LogCapture scoped(ZE_LISTENER_FILE);
        std::thread wide([] {
            for (int i = 0; i < count; ++i) ZE_LOG_WIDE(ZE_LOG_INFO, L"wide line %d with some more text", i);
        });
        for (int i = 0; i < count; ++i) ZE_LOG_INFO("narrow line %d with some more text", i);
        // The thread logs through the process-wide manager, so it must be joined before the scope
        // ends and the manager stops.
        wide.join();
    }
    logFilePath().clear();
    const std::vector<std::string> lines = linesOf(test::readWholeFile(dir.file("race.log")));
    // 2000 lines from each thread make 4000; a lost line or an extra break would change the count.
    // The pattern below then catches lines mixed within themselves. The order between the threads
    // is left open.
    ASSERT_EQ(lines.size(), 2u * count);
    const std::regex whole(R"(\[info\] (narrow|wide) line \d+ with some more text \[test_zeLogListeners\.cpp:\d+\])");
    for (const std::string& line : lines) ASSERT_TRUE(std::regex_match(line, whole)) << line;
}

TEST(FileListener, RefusesALinkAtTheFilePath) {
    ScopedTempDir dir;
    test::writeWholeFile(dir.file("victim"), "keep");
    // Opening through the link would truncate or extend the victim file, so its unchanged content
    // at the end shows that the listener never wrote through it.
    fs::create_symlink(dir.file("victim"), dir.file("player.log"));
    zecFileListener listener(dir.wfile("player.log"));
    EXPECT_FALSE(listener.isOpen());
    listener.logText("lost");  // nothing is written while the file is not open
    EXPECT_EQ(test::readWholeFile(dir.file("victim")), "keep");
}

TEST(LogFilePath, FolderRuleMakesPrivateFolders) {
    ScopedTempDir dir;
    const std::wstring base = utf8ToWide(dir.path() + "/");
    struct Case {
        const wchar_t* program;
        const char* expected;
    } cases[] = {
        {L"KelvraPlayerAR", "Quarvel/log/KelvraPlayerAR.log"},
        {L"player.exe", "Quarvel/log/player.exe.log"},
        {L"player.dll.exe", "Quarvel/WebLog/player.dll.exe.log"},
        {L"host.DLL", "Quarvel/log/host.DLL.log"},
    };
    // The program name keeps its extension and gets ".log" after it. Of these names only
    // "player.dll.exe" goes to WebLog; "host.DLL", in upper case and at the end, stays in log.
    for (const Case& c : cases) {
        EXPECT_EQ(wideToUtf8(logFilePathInFolder(base, c.program)), dir.path() + "/" + c.expected);
    }
    // The folders did not exist before, so the calls above made them. Masking with perms::all
    // leaves just the nine access bits, which must be read, write and search for the owner and
    // nothing for others.
    for (const char* folder : {"Quarvel", "Quarvel/log", "Quarvel/WebLog"}) {
        fs::perms perms = fs::status(dir.file(folder)).permissions() & fs::perms::all;
        EXPECT_EQ(perms, fs::perms::owner_all) << folder;
    }
}

TEST(LogFilePath, FolderRuleRefusesLinkedFolders) {
    for (const char* linked : {"Quarvel", "Quarvel/log"}) {
        ScopedTempDir dir, elsewhere;
        // Makes the folders above the link real ones. For "Quarvel/log" this creates Quarvel, so
        // that only the last step is a link; for "Quarvel" the parent is the temporary folder,
        // which exists already.
        fs::create_directories(fs::path(dir.file(linked)).parent_path());
        fs::create_directory_symlink(elsewhere.path(), dir.file(linked));
        EXPECT_TRUE(logFilePathInFolder(utf8ToWide(dir.path() + "/"), L"KelvraPlayerAR").empty()) << linked;
        // The refusal must come before anything is created through the link, so the link's target
        // stays empty.
        EXPECT_TRUE(fs::is_empty(elsewhere.path())) << linked;
    }
}

TEST(LogFilePath, StartUpUsesTheTemporaryFolder) {
    ScopedTempDir dir;
    ScopedEnv tmpdir("TMPDIR", dir.path().c_str());
    std::wstring programFileName;
    ASSERT_EQ(getProgramFileName(programFileName), 0);
    const std::string expected = dir.path() + "/Quarvel/log/" + wideToUtf8(programFileName) + ".log";
    // An empty path makes start-up work one out from TMPDIR and the program's file name, and store
    // it in logFilePath(), where the check below finds it.
    logFilePath().clear();
    {
        LogCapture scoped(ZE_LISTENER_FILE);
        EXPECT_EQ(wideToUtf8(logFilePath()), expected);
        ZE_LOG_WARNING("in the temporary folder");
    }
    logFilePath().clear();
    EXPECT_NE(test::readWholeFile(expected).find("[warning] in the temporary folder"), std::string::npos);
}

TEST(LogFilePath, NoFileListenerWhenTheFolderIsRefused) {
    ScopedTempDir dir, elsewhere;
    fs::create_directory_symlink(elsewhere.path(), dir.file("Quarvel"));
    ScopedEnv tmpdir("TMPDIR", dir.path().c_str());
    logFilePath().clear();
    {
        LogCapture scoped(ZE_LISTENER_FILE, {"program"}, LogCapture::BUILTIN_ONLY);
        // A refused folder gives an empty path, and with an empty path no file listener is made:
        // the slot stays null and the general list has no entry.
        EXPECT_TRUE(logFilePath().empty());
        EXPECT_EQ(g_logManager->builtinListener(zecLogManager::SLOT_FILE), nullptr);
        EXPECT_EQ(g_logManager->generalEntryCount(), 0u);
    }
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST(ErrorWatcher, ReceivesOnlyErrorAndCriticalRecords) {
    ScopedTempDir dir;
    // The watcher library appends one line per call to the file this variable names, so the
    // variable must be set before the first record.
    ScopedEnv calls("KELVRA_TEST_WATCHER_LOG", dir.file("calls.txt").c_str());
    zecSharedMemoryLogListener watcher(L"kelvraTestWatcher.dll");
    ASSERT_TRUE(watcher.hasEntryPoint());
    watcher.logRecord(record(0, ZE_LOG_WARNING, 1, "w.cpp", "warning"));
    watcher.logRecord(record(0, ZE_LOG_INFO, 1, "i.cpp", "info"));
    watcher.logRecord(record(2, ZE_LOG_ERROR, 10, "C:\\src\\e.cpp", "error"));
    watcher.logRecord(record(0, ZE_LOG_CRITICAL, 11, "c.cpp", "critical"));
    watcher.logRecordWide(recordWide(0, ZE_LOG_ERROR, 12, L"w.cpp", L"wide \u00e9 \u4e2d"));
    watcher.logRecordWide(recordWide(0, ZE_LOG_DEBUG, 13, L"w.cpp", L"debug"));
    watcher.logText("text");
    watcher.logTextWide(L"text");
    // Just the error and critical records arrive, as level, message, line, source and four zeros.
    // The source keeps its full path here, unlike in the other listeners' lines. The wide message
    // is narrowed to one byte per character: U+00E9 becomes e9, and U+4E2D, which does not fit,
    // becomes '?'.
    EXPECT_EQ(linesOf(test::readWholeFile(dir.file("calls.txt"))),
              (std::vector<std::string>{"8|error|10|C:\\src\\e.cpp|0000", "16|critical|11|c.cpp|0000",
                                        "8|wide \xe9 ?|12|w.cpp|0000"}));
}

TEST(ErrorWatcher, MissingLibraryLogsTheLoadFailureThenTheWarning) {
    LogCapture scoped;
    const RecordingListener& listener = scoped.listener;
    zecSharedMemoryLogListener watcher;
    EXPECT_FALSE(watcher.hasEntryPoint());
    // The failed system call is logged first, as an error with the name tried on this platform,
    // "lib" plus ".so". The warning follows with the name as it was given, ending in ".dll".
    ASSERT_EQ(listener.calls().size(), 2u);
    EXPECT_EQ(listener.calls()[0].level, ZE_LOG_ERROR);
    EXPECT_EQ(listener.calls()[0].message.rfind("system call failed: dlopen [2:", 0), 0u)
        << listener.calls()[0].message;
    EXPECT_NE(listener.calls()[0].message.find("libduRorazUziviru.so"), std::string::npos);
    EXPECT_EQ(listener.calls()[1].kind, LoggedCall::RECORD_WIDE);
    EXPECT_EQ(listener.calls()[1].level, ZE_LOG_WARNING);
    EXPECT_EQ(listener.calls()[1].message, "WARN_SHAREDMEMINITFAILED : duRorazUziviru.dll");
}

TEST(ErrorWatcher, MissingEntryPointLogsBothWarnings) {
    LogCapture scoped;
    const RecordingListener& listener = scoped.listener;
    zecSharedMemoryLogListener watcher(L"kelvraTestNoEntry.dll");
    EXPECT_FALSE(watcher.hasEntryPoint());
    // The library itself loads here, so no dlopen failure is logged. The failed symbol lookup
    // gives a warning, the system error and then the listener's own warning, in that order.
    ASSERT_EQ(listener.calls().size(), 3u);
    EXPECT_EQ(listener.calls()[0].message, "WARN_SHAREDLIBRARYFCTNOTFOUND : zeSetError");
    EXPECT_EQ(listener.calls()[1].message.rfind("system call failed: dlsym [", 0), 0u);
    EXPECT_EQ(listener.calls()[2].message, "WARN_SHAREDMEMFCTNOTFOUND : zeSetError");
}

TEST(ErrorWatcher, StartUpDropsItWithoutTheLibrary) {
    LogCapture scoped(ZE_LISTENER_ERROR_WATCHER, {"program"}, LogCapture::BUILTIN_ONLY);
    // A missing watcher library does not make start-up fail; the listener is just left out, with a
    // null slot and no entry in the general list.
    ASSERT_EQ(scoped.result, 0);
    EXPECT_EQ(g_logManager->builtinListener(zecLogManager::SLOT_ERROR_WATCHER), nullptr);
    EXPECT_EQ(g_logManager->generalEntryCount(), 0u);
}

}  // namespace
}  // namespace ZE
