/*
 * Checks how the log manager routes records and texts to listeners, keeps its general list and
 * module names, and reads the level mask from the program's arguments. The routing tests use a
 * local zecLogManager, passed explicitly to the logging functions, with recording listeners that
 * keep what they receive. The tests of start, stop, arguments and macros use the process-wide
 * manager through LogCapture instead. They depend on g_logLevelMask, which is shared by the whole
 * process, so they set it to a known value before relying on it.
 */
#include <gtest/gtest.h>

#include "Coeur/Log/zeLogManager.h"
#include "support/zeLogCapture.h"

namespace ZE {
namespace {

using test::LogCapture;
using test::LoggedCall;
using test::RecordingListener;

TEST(LogManager, RoutesRecordsByModule) {
    zecLogManager manager;
    RecordingListener general, forModule3;
    auto* builtinListener = new RecordingListener();  // the manager owns its built-in listeners
    // A reference is kept because the pointer is handed to the manager below; it can be used only
    // while the manager lives.
    const RecordingListener& builtin = *builtinListener;
    manager.addListener(&general, 0);
    manager.addListener(&forModule3, 3);
    manager.setBuiltinListener(zecLogManager::SLOT_CONSOLE, builtinListener);

    // Three routes: module 0 goes to the general listener, module 3 to the one registered for it,
    // and module 5, which has no listener of its own, to neither. The built-in listener gets all
    // three. A listener added for module 0 does not receive the records of other modules.
    logRecord(&manager, 0, ZE_LOG_ERROR, 12, "dir\\file.cpp", "plain %d", 1);
    logRecord(&manager, 3, ZE_LOG_WARNING, 13, "file.cpp", "module %s", "three");
    logRecord(&manager, 5, ZE_LOG_INFO, 14, "file.cpp", "module five");

    EXPECT_EQ(general.messages(), (std::vector<std::string>{"plain 1"}));
    EXPECT_EQ(forModule3.messages(), (std::vector<std::string>{"module three"}));
    EXPECT_EQ(builtin.messages(), (std::vector<std::string>{"plain 1", "module three", "module five"}));
    const LoggedCall first = builtin.calls()[0];
    EXPECT_EQ(first.kind, LoggedCall::RECORD);
    EXPECT_EQ(first.level, ZE_LOG_ERROR);
    EXPECT_EQ(first.line, 12);
    // The manager passes the source path on uncut; shortening it is left to the listeners.
    EXPECT_EQ(first.sourceFile, "dir\\file.cpp");
    EXPECT_EQ(builtin.calls()[2].module, 5);
}

TEST(LogManager, WideRecordsAndTextsReachTheMatchingOperations) {
    zecLogManager manager;
    RecordingListener general, forModule2;
    manager.addListener(&general, 0);
    manager.addListener(&forModule2, 2);

    // The narrow source name is widened for the wide record. Which operation a listener sees
    // depends on the width, and for texts also on the module: module 0 arrives as a plain text,
    // another module as a module text with its id.
    logRecordWideFormat(&manager, 0, ZE_LOG_INFO, 7, "a/b.cpp", L"%ls=%d", L"w\u00e9", 4);
    logRecordWide(&manager, 2, ZE_LOG_ERROR, 8, L"c.cpp", L"wide module");
    logText(&manager, 0, "text %s", "zero");
    logText(&manager, 2, "text two");
    logTextWide(&manager, 2, L"wide text two");

    ASSERT_EQ(general.calls().size(), 2u);
    EXPECT_EQ(general.calls()[0].kind, LoggedCall::RECORD_WIDE);
    EXPECT_EQ(general.calls()[0].message, "w\xc3\xa9=4");
    EXPECT_EQ(general.calls()[0].sourceFile, "a/b.cpp");
    EXPECT_EQ(general.calls()[1].kind, LoggedCall::TEXT);
    EXPECT_EQ(general.calls()[1].message, "text zero");

    ASSERT_EQ(forModule2.calls().size(), 3u);
    EXPECT_EQ(forModule2.calls()[0].kind, LoggedCall::RECORD_WIDE);
    EXPECT_EQ(forModule2.calls()[1].kind, LoggedCall::MODULE_TEXT);
    EXPECT_EQ(forModule2.calls()[1].module, 2);
    EXPECT_EQ(forModule2.calls()[2].kind, LoggedCall::MODULE_TEXT_WIDE);
    EXPECT_EQ(forModule2.calls()[2].message, "wide text two");
}

TEST(LogManager, LongMessagesAreFormattedWhole) {
    zecLogManager manager;
    RecordingListener listener;
    manager.addListener(&listener, 0);
    // With its two brackets the message has 5002 characters, enough to show that formatting is not
    // cut at a small fixed buffer.
    const std::string longText(5000, 'x');
    logRecord(&manager, 0, ZE_LOG_INFO, 1, "f", "<%s>", longText.c_str());
    logRecordWide(&manager, 0, ZE_LOG_INFO, 1, L"f", L"<%ls>", std::wstring(5000, L'y').c_str());
    ASSERT_EQ(listener.calls().size(), 2u);
    EXPECT_EQ(listener.calls()[0].message, "<" + longText + ">");
    EXPECT_EQ(listener.calls()[1].message, "<" + std::string(5000, 'y') + ">");
}

TEST(LogManager, RemovedEntriesAreReusedAndOnlyRegisteredListenersAreTold) {
    zecLogManager manager;
    RecordingListener a, b, c, d, stranger;
    manager.addListener(&a, 0);
    manager.addListener(&b, 0);
    manager.addListener(&c, 0);
    manager.removeListener(&b);
    manager.removeListener(&a);
    // Removal calls onRemoved on the listener once. The stranger below was never added and must
    // not be told.
    EXPECT_EQ(a.removedCount(), 1);

    manager.removeListener(&stranger);
    EXPECT_EQ(stranger.removedCount(), 0);

    // The first free entry (a's) is taken, for module 4: module-only.
    manager.addListener(&d, 4);
    manager.addListener(&a, 0);  // b's entry
    // Both freed entries are filled again, so the list holds three entries, not five. With no free
    // entry left, adding b makes it grow to four.
    EXPECT_EQ(manager.generalEntryCount(), 3u);
    manager.addListener(&b, 0);
    EXPECT_EQ(manager.generalEntryCount(), 4u);

    logRecord(&manager, 0, ZE_LOG_INFO, 1, "f", "zero");
    logRecord(&manager, 4, ZE_LOG_INFO, 1, "f", "four");
    // Dispatch follows the general list: a took the second entry, c has the third, b the fourth.
    EXPECT_EQ(d.messages(), (std::vector<std::string>{"four"}));
    EXPECT_EQ(a.messages(), (std::vector<std::string>{"zero"}));
    EXPECT_EQ(c.messages(), (std::vector<std::string>{"zero"}));
    EXPECT_EQ(b.messages(), (std::vector<std::string>{"zero"}));

    // A removed module listener no longer receives its module's records.
    manager.removeListener(&d);
    logRecord(&manager, 4, ZE_LOG_INFO, 1, "f", "four again");
    // The count stays at the one record received before the removal.
    EXPECT_EQ(d.calls().size(), 1u);
}

TEST(LogManager, GeneralListOrderIsDispatchOrder) {
    zecLogManager manager;
    std::vector<int> order;
    // Stores its id in place of the record. The three objects share one vector, so it shows the
    // order in which the manager calls them.
    struct Ordered : RecordingListener {
        Ordered(std::vector<int>& order, int id) : order(order), id(id) {}
        void logRecord(const zesLogRecord&) override { order.push_back(id); }
        std::vector<int>& order;
        int id;
    } first(order, 1), second(order, 2), third(order, 3);
    manager.addListener(&first, 0);
    manager.addListener(&second, 0);
    manager.removeListener(&first);
    manager.addListener(&third, 0);  // takes the first entry
    logRecord(&manager, 0, ZE_LOG_INFO, 1, "f", "x");
    // The list begins as 1, 2. Removing the first frees its entry and the third takes it, which
    // gives 3, 2: dispatch goes by position in the list, not by time of registration.
    EXPECT_EQ(order, (std::vector<int>{3, 2}));
}

TEST(LogManager, ModuleNamesAreStoredLowerCaseAndFoundInAnyCase) {
    zecLogManager manager;
    // Ids count from 1, as 0 stands for no module. Adding "Kelvra2" finds the name already stored
    // in lower case and returns 1 again, so no third id exists and moduleNameOf(3) is null.
    EXPECT_EQ(manager.addModuleName("KELVRA2"), 1);
    EXPECT_EQ(manager.addModuleName("OGRE"), 2);
    EXPECT_EQ(manager.addModuleName("Kelvra2"), 1);
    EXPECT_STREQ(manager.moduleNameOf(1), "kelvra2");
    EXPECT_STREQ(manager.moduleNameOf(2), "ogre");
    EXPECT_EQ(manager.moduleNameOf(0), nullptr);
    EXPECT_EQ(manager.moduleNameOf(3), nullptr);
    EXPECT_EQ(manager.moduleIdOf("kElVrA2"), 1);
    EXPECT_EQ(manager.moduleIdOf("Lua"), 0);
    EXPECT_EQ(manager.moduleIdOf(nullptr), 0);

    RecordingListener ogre;
    manager.addListener(&ogre, 2);
    logByModuleName(&manager, "Ogre", ZE_LOG_INFO, 1, "f", "by %s", "name");
    // An unknown name has the id 0, which is not the module this listener is registered for, so
    // only the first message reaches it.
    logByModuleName(&manager, "unknown", ZE_LOG_INFO, 1, "f", "lost");
    EXPECT_EQ(ogre.messages(), (std::vector<std::string>{"by name"}));
}

TEST(LogManager, ParseLogFilter) {
    // The mask belongs to the whole process, so it is put back at the end for the tests that
    // follow.
    const uint32_t saved = g_logLevelMask;
    // "enable" and "disable" count as words only when written fully in lower or fully in upper
    // case. Other text is read letter by letter, and just the lower-case letters c, d, e, i, t and
    // w set a bit: "tw" sets two, "TW" none, and all six together give 0x7E.
    struct Case {
        const char* text;
        uint32_t mask;
    } cases[] = {
        {"disable", 0},
        {"DISABLE", 0},
        {"Disable", 0x08 | 0x40},  // letters: 'i', 'e' count, the rest is ignored
        {"enable", 0xFFFFFFFFu},
        {"ENABLE", 0xFFFFFFFFu},
        {"tw", ZE_LOG_TRACE | ZE_LOG_WARNING},
        {"TW", 0},
        {"cdeitw", 0x7E},
        {"e e,x9", ZE_LOG_ERROR},
        {"", 0},
    };
    for (const Case& c : cases) {
        // Starting from a mask that is not zero shows that the filter replaces it: rows expecting
        // 0 would fail if the letters were merely added.
        g_logLevelMask = 0x78;
        parseLogFilter(c.text);
        EXPECT_EQ(g_logLevelMask, c.mask) << "\"" << c.text << "\"";
    }
    g_logLevelMask = saved;
}

TEST(LogManager, StartReadsTheLastLogFilterOfTheArguments) {
    // Arguments are scanned from element 1, the option is matched in lower case only, and the last
    // one with a value wins. An option at the very end has no value and leaves the mask at 0x78.
    struct Case {
        std::vector<std::string> arguments;
        uint32_t mask;
    } cases[] = {
        {{"program"}, 0x78},
        {{"program", "-logfilter", "tw"}, ZE_LOG_TRACE | ZE_LOG_WARNING},
        {{"program", "-logfilter", "e", "-f", "x", "-logfilter", "enable"}, 0xFFFFFFFFu},
        {{"program", "-logfilter"}, 0x78},
        {{"program", "-LOGFILTER", "t"}, 0x78},
        {{"-logfilter", "t"}, 0x78},  // element 0 is the program path
        // The second "-logfilter" is the value: its letters i, t and e count.
        {{"program", "-logfilter", "-logfilter", "i"}, ZE_LOG_INFO | ZE_LOG_TRACE | ZE_LOG_ERROR},
    };
    for (const Case& c : cases) {
        g_logLevelMask = 0x78;
        {
            // The filter is read while the manager starts, so the mask must be reset before this
            // line and not after it.
            LogCapture scoped(0, c.arguments);
            ASSERT_EQ(scoped.result, 0);
            EXPECT_EQ(g_logLevelMask, c.mask) << ::testing::PrintToString(c.arguments);
        }
    }
}

TEST(LogManager, StartAndStopAreCounted) {
    LogCapture scoped(0, {"program"}, LogCapture::BUILTIN_ONLY);
    ASSERT_EQ(scoped.result, 0);
    zecLogManager* manager = g_logManager;
    ASSERT_NE(manager, nullptr);
    // The second start raises the count from 1 to 2 and keeps the same manager; the stop brings it
    // back to 1, so the manager must survive. The last stop is left to `scoped`.
    EXPECT_EQ(startLogManager(), 0);
    EXPECT_EQ(g_logManager, manager);
    EXPECT_EQ(stopLogManager(), 0);
    EXPECT_EQ(g_logManager, manager);
    EXPECT_TRUE(createConsoleListener());
    // A second call succeeds without adding another listener, so the general list still has one
    // entry.
    EXPECT_TRUE(createConsoleListener());
    EXPECT_NE(manager->builtinListener(zecLogManager::SLOT_CONSOLE), nullptr);
    EXPECT_EQ(manager->generalEntryCount(), 1u);
}

TEST(LogManager, ConsoleListenerNeedsAManager) {
    // Needs a process without a running manager, so a test that leaves one behind makes this fail.
    // Stopping with none is no error and returns 0.
    ASSERT_EQ(g_logManager, nullptr);
    EXPECT_FALSE(createConsoleListener());
    EXPECT_EQ(stopLogManager(), 0);
}

TEST(LogManager, CallSiteMacrosTestTheLevelMaskBeforeFormatting) {
    LogCapture scoped;
    const RecordingListener& listener = scoped.listener;
    int evaluated = 0;
    // Counts how often a macro evaluates its argument. The masked info call must not run it, so
    // three calls give a count of 2.
    auto argument = [&evaluated]() {
        ++evaluated;
        return 1;
    };
    g_logLevelMask = ZE_LOG_ERROR;
    ZE_LOG_INFO("info %d", argument());
    // The check with __LINE__ - 5 below counts back from its own line to this call. Adding or
    // removing a line between the two breaks it, unless the 5 is changed as well.
    ZE_LOG_ERROR("error %d", argument());
    ZE_LOG_WIDE(ZE_LOG_ERROR, L"wide %d", argument());
    EXPECT_EQ(evaluated, 2);
    ASSERT_EQ(listener.calls().size(), 2u);
    EXPECT_EQ(listener.calls()[0].message, "error 1");
    EXPECT_EQ(listener.calls()[0].line, __LINE__ - 5);
    EXPECT_EQ(listener.calls()[1].kind, LoggedCall::RECORD_WIDE);
    EXPECT_EQ(listener.calls()[1].sourceFile, __FILE__);
}

}  // namespace
}  // namespace ZE
