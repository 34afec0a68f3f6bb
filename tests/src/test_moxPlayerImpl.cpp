// The player without a window: project files, the refusals of scenario loading,
// the log-line queue for the host, the splash and about texts, closing without
// context, and the window procedure's routing of messages and mouse buttons.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Coeur/Log/zeLogManager.h"
#include "Coeur/Platform/zePlatformWindow.h"
#include "Coeur/SplashScreen/zeSplashScreen.h"
#include "Coeur/System/zeFolders.h"
#include "src/moxAbout.h"
#include "src/moxPlayerImpl.h"
#include "src/moxPlayerWindow.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"

namespace {

using namespace ZE::zePlatform;
using MOX::moxcPlayerImpl;
using ZE::test::ScopedTempDir;
using ZE::test::writeWholeFile;

// The process-wide player for one test, with the log recorded.
class PlayerTest : public ZE::test::LoggedTest {
protected:
    // The base class goes first so that the log is recorded while the player is being acquired. A
    // failed ASSERT here makes gtest skip the test body, so no test runs with a null player.
    void SetUp() override {
        ZE::test::LoggedTest::SetUp();
        ASSERT_EQ(MOX::acquirePlayer(), 0);
        player = MOX::getPlayerImpl();
        ASSERT_NE(player, nullptr);
    }
    // Pairs with acquirePlayer in SetUp. The test at the end of the file expects getPlayerImpl to
    // give null, so no fixture test may leave the player acquired.
    void TearDown() override { MOX::releasePlayer(); }

    // Counts the recorded lines that hold the text, whatever their level, since the last clear of
    // the listener. Tests that check several steps clear in between, so that each count belongs to
    // one step.
    size_t logged(const std::string& part) const { return log.listener.containing(part).size(); }

    // Borrowed from the process-wide player: valid from SetUp to TearDown and not deleted here.
    moxcPlayerImpl* player = nullptr;
};

// Wraps the given element in the root and settings tags that the loader looks for. The failure
// cases below write their files without it, because their outer tags are what is wrong.
std::string project(const std::string& application) {
    return "<?xml version=\"1.0\"?>\n<kelvra><settings>" + application + "</settings></kelvra>\n";
}

TEST_F(PlayerTest, ProjectFileGivesTitleAndIconBesideIt) {
    ScopedTempDir temp;
    writeWholeFile(temp.file("proj.ini"), project("<application title=\"My App\" icon=\"icons\\app.ico\"/>"));
    EXPECT_TRUE(player->openProjectFile(temp.wfile("proj.ini")));
    EXPECT_EQ(player->getTitle(), "My App");
    // The file holds a single backslash, icons\app.ico, and the expected path has a forward slash:
    // the loader turns the separator and puts the folder of the project file in front.
    EXPECT_EQ(player->getIconPath(), temp.wfile("icons/app.ico"));

    // An absolute icon path stays as it is.
    writeWholeFile(temp.file("abs.ini"), project("<application icon=\"/opt/k/a.ico\"/>"));
    EXPECT_TRUE(player->openProjectFile(temp.wfile("abs.ini")));
    EXPECT_EQ(player->getIconPath(), L"/opt/k/a.ico");
    // The second file names no title, so the one from the first file stays: an attribute that is
    // absent does not reset its value.
    EXPECT_EQ(player->getTitle(), "My App");
}

TEST_F(PlayerTest, ProjectFileFailuresKeepTitleAndIcon) {
    ScopedTempDir temp;
    writeWholeFile(temp.file("good.ini"), project("<application title=\"Kept\" icon=\"k.ico\"/>"));
    // Gives title and icon known values first, so that the loop can tell a kept value from one
    // that was never set.
    ASSERT_TRUE(player->openProjectFile(temp.wfile("good.ini")));

    // Each content fails differently: a well-formed file with another root, a settings tag that is
    // never closed, and no content at all. The first two carry the title X, which must not replace
    // Kept.
    struct Case {
        const char* name;
        const char* content;
        const char* message;
    } cases[] = {
        {"noroot.ini", "<?xml version=\"1.0\"?><other><settings><application title=\"X\"/></settings></other>",
         "ERR_LOADINGNOSCENETAG"},
        {"bad.ini", "<kelvra><settings><application title=\"X\"></kelvra>", "ERR_LOADINVALIDXML"},
        {"empty.ini", "", "ERR_LOADINGNOSCENETAG"},
    };
    for (const Case& c : cases) {
        // Needed for the count of 1: noroot.ini and empty.ini log the same message, so without the
        // clear the last case would count 2.
        log.listener.clear();
        writeWholeFile(temp.file(c.name), c.content);
        EXPECT_FALSE(player->openProjectFile(temp.wfile(c.name))) << c.name;
        EXPECT_EQ(logged(c.message), 1u) << c.name;
        EXPECT_EQ(player->getTitle(), "Kept") << c.name;
        EXPECT_EQ(player->getIconPath(), temp.wfile("k.ico")) << c.name;
    }
}

TEST_F(PlayerTest, MissingProjectFileIsAccepted) {
    ScopedTempDir temp;
    // A file that does not exist gives true and a warning, unlike a file that exists but cannot be
    // used, which gives false.
    EXPECT_TRUE(player->openProjectFile(temp.wfile("missing.ini")));
    EXPECT_EQ(log.listener.containing(ZE::ZE_LOG_WARNING, "Cannot retrieve file given in argument: " +
                                                             temp.file("missing.ini")).size(), 1u);
    // Nothing named: the default file of the program folder, which the test folder does not hold.
    std::wstring programFolder;
    ASSERT_EQ(ZE::getProgramFolder(programFolder), 0);
    // Checks the precondition of the next step: with a filled default file in the program folder
    // the warning would not be expected.
    ASSERT_FALSE(ZE::test::readWholeFile(ZE::wideToUtf8(programFolder) + "KelvraPlayerAR.ini").size());
    log.listener.clear();
    EXPECT_TRUE(player->openProjectFile(L""));
    EXPECT_EQ(log.listener.containing(ZE::ZE_LOG_WARNING, "Cannot open any ini file.").size(), 1u);
}

TEST_F(PlayerTest, LoadScenarioWithoutContextIsRefusedAndTellsTheHostOnce) {
    // The callback is a lambda without captures, so what it fills needs static storage. It is
    // cleared because a static keeps its content if the test is repeated in one process.
    static std::vector<int> notified;
    notified.clear();
    player->setHostNotifyCallback([](int code) { notified.push_back(code); });
    EXPECT_FALSE(player->loadScenario(L"/nowhere/s.dpd"));
    EXPECT_EQ(logged("Cannot load /nowhere/s.dpd, The core engine have not been properly initialized."), 1u);
    EXPECT_EQ(notified, std::vector<int>{MOX::MOX_NOTIFY_SCENARIO_LOAD_FAILED});

    // While closing the load is refused without a message.
    log.listener.clear();
    player->requestQuit();
    EXPECT_FALSE(player->loadScenario(L"/nowhere/s.dpd"));
    EXPECT_EQ(logged("Cannot load"), 0u);
    // The second refusal leaves no line in the log, yet the host still gets a code for it: one
    // after the first load, two now.
    EXPECT_EQ(notified.size(), 2u);
    player->setHostNotifyCallback(nullptr);
}

TEST_F(PlayerTest, SceneOperationsWithoutScenarioReportFalse) {
    EXPECT_FALSE(player->pause());
    EXPECT_FALSE(player->play());
    EXPECT_FALSE(player->stop());
    EXPECT_FALSE(player->isPaused());
    // Unlike the scene operations above, both full screen calls report true although there is no
    // window or scenario.
    EXPECT_TRUE(player->enterFullScreen());
    EXPECT_TRUE(player->leaveFullScreen());
    EXPECT_FALSE(player->isInitialized());
    // Without a context the string is dropped, and reading it back gives an empty string instead
    // of an error.
    player->setHostString("kept nowhere");
    EXPECT_EQ(player->getHostString(), "");
}

TEST_F(PlayerTest, CloseWithoutContextSaysSoAndReturns) {
    player->close();
    EXPECT_EQ(logged("Entering to player closing function."), 1u);
    EXPECT_EQ(logged("[CLOSING] Context already cleared."), 1u);
    EXPECT_EQ(logged("[CLOSING] Enter normal closing steps."), 0u);
    // The closing state outlasts close() itself; it is not reset when the function returns.
    EXPECT_TRUE(player->isClosing());
    // A project file opened afterwards clears closing again.
    player->openProjectFile(L"");
    EXPECT_FALSE(player->isClosing());
}

TEST_F(PlayerTest, LogLinesReachTheHostExceptTraceAndDebug) {
    static std::vector<std::string> told;
    told.clear();
    player->setLogLineCallback([](const std::string& line) { told.push_back(line); });
    ZE::g_logLevelMask = 0x7E;
    ZE_LOG_TRACE("%s", "trace line");
    ZE_LOG_DEBUG("%s", "debug line");
    ZE_LOG_ERROR("%s", "error line");
    ZE_LOG_WIDE(ZE::ZE_LOG_WARNING, L"wide %ls", L"warning");
    // The callback hears of the lines as they are logged, in order and without a pull. The wide
    // line arrives converted to a narrow string.
    EXPECT_EQ(told, (std::vector<std::string>{"error line", "wide warning"}));

    std::string line;
    // A pull removes the oldest line. Narrow and wide pulls share one queue, so the wide pull
    // below gets the second line, not the first again.
    ASSERT_TRUE(player->pullLogLine(line));
    EXPECT_EQ(line, "error line");
    std::wstring wide;
    ASSERT_TRUE(player->pullLogLineWide(wide));
    EXPECT_EQ(wide, L"wide warning");

    // An empty queue leaves the out string as it was.
    line = "unchanged";
    EXPECT_FALSE(player->pullLogLine(line));
    EXPECT_EQ(line, "unchanged");

    // Forwarding off: nothing is queued or told.
    player->setLogForwarding(false);
    // The callback is still set here, so the unchanged count of 2 shows that the switch silences
    // it as well as the queue.
    ZE_LOG_ERROR("%s", "not forwarded");
    EXPECT_FALSE(player->pullLogLine(line));
    EXPECT_EQ(told.size(), 2u);
    player->setLogForwarding(true);
    player->setLogLineCallback(nullptr);
}

// Narrow lines are UTF-8 both ways; a narrow line that is no UTF-8 comes out wide byte by byte.
TEST_F(PlayerTest, LogLinesKeepTheirCharactersNarrowAndWide) {
    static std::vector<std::string> told;
    told.clear();
    player->setLogLineCallback([](const std::string& line) { told.push_back(line); });
    // The column narrow or wide is the input, depending on loggedWide; wide is also what a wide
    // pull must give. The literals are split before the letter d because a hex escape would
    // otherwise take it as another digit.
    const struct {
        const char* narrow;
        const wchar_t* wide;
        bool loggedWide;
        const char* pulled;  // the narrow form pulled and told
    } cases[] = {
        {"caf\xc3\xa9 5 \xe2\x82\xac", L"caf\u00e9 5 \u20ac", false, "caf\xc3\xa9 5 \xe2\x82\xac"},
        {"caf\xc3\xa9 5 \xe2\x82\xac", L"caf\u00e9 5 \u20ac", true, "caf\xc3\xa9 5 \xe2\x82\xac"},
        {"\xf0\x9f\x98\x80 \xc5\x81\xc3\xb3"
         "d\xc5\xba",
         L"\U0001F600 \u0141\u00f3d\u017a", true,
         "\xf0\x9f\x98\x80 \xc5\x81\xc3\xb3"
         "d\xc5\xba"},
        {"caf\xe9", L"caf\u00e9", false, "caf\xc3\xa9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pulled);
        // Pulling consumes the line, so each row is logged anew for the narrow and for the wide
        // pull.
        for (bool pullWide : {false, true}) {
            told.clear();
            if (c.loggedWide) {
                ZE_LOG_WIDE(ZE::ZE_LOG_WARNING, L"%ls", c.wide);
            } else {
                ZE_LOG_ERROR("%s", c.narrow);
            }
            if (pullWide) {
                std::wstring wide;
                ASSERT_TRUE(player->pullLogLineWide(wide));
                EXPECT_EQ(wide, c.wide);
            } else {
                std::string line;
                ASSERT_TRUE(player->pullLogLine(line));
                EXPECT_EQ(line, c.pulled);
            }
            // A line logged narrow is told with its bytes as they were. In the last row the
            // callback gets the single byte E9, while the narrow pull gives the two bytes C3 A9.
            EXPECT_EQ(told, (std::vector<std::string>{c.loggedWide ? c.pulled : c.narrow}));
        }
    }
    player->setLogLineCallback(nullptr);
}

TEST_F(PlayerTest, LogLineQueueKeepsOnlyTheNewestLines) {
    const size_t kMax = moxcPlayerImpl::kMaxQueuedLogLines;
    for (size_t i = 0; i < kMax + 5; ++i) ZE_LOG_ERROR("line %zu", i);
    std::string line;
    size_t pulled = 0;
    std::string first;
    // The last, failing pull leaves the string alone, so after the loop it still holds the newest
    // line, which is checked below.
    while (player->pullLogLine(line)) {
        if (pulled++ == 0) first = line;
    }
    EXPECT_EQ(pulled, kMax);
    EXPECT_EQ(first, "line 5");
    EXPECT_EQ(line, "line " + std::to_string(kMax + 4));
}

TEST_F(PlayerTest, HostCommandsGoToTheWebInterface) {
    // The command is read back from the web interface and not from the player, which shows that
    // the player hands it on with its name and the order of its parameters intact.
    EXPECT_TRUE(player->pushHostCommand({"go", {"1", "2"}}));
    MOX::HostCommand command;
    ASSERT_TRUE(MOX::getWebInterface()->pullWebCommand(command));
    EXPECT_EQ(command.name, "go");
    EXPECT_EQ(command.parameters, (std::vector<std::string>{"1", "2"}));
}

TEST_F(PlayerTest, SplashNeedsAConfigurationFile) {
    EXPECT_FALSE(player->showSplash(0, L""));
    // The text must match the logged wording letter for letter. Otherwise the later check for zero
    // lines would pass without testing anything.
    EXPECT_EQ(logged("has not been founed."), 1u);

    ScopedTempDir temp;
    writeWholeFile(temp.file("my.ssc"), "<splash/>");
    log.listener.clear();
    EXPECT_TRUE(player->showSplash(0, temp.wfile("my.ssc")));
    EXPECT_EQ(logged("has not been founed."), 0u);
    EXPECT_EQ(ZE::getSplashScreenConfig(), temp.wfile("my.ssc"));
    // The path stays for the next show without one.
    ZE::setSplashScreenConfig(L"", nullptr);
    // The global configuration was emptied just before, so the path found afterwards can only come
    // from what the player remembered.
    EXPECT_TRUE(player->showSplash(0));
    EXPECT_EQ(ZE::getSplashScreenConfig(), temp.wfile("my.ssc"));
    player->hideSplash();
    EXPECT_EQ(logged("[splash]"), 0u);
}

TEST_F(PlayerTest, AboutTexts) {
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the text.
    EXPECT_EQ(player->getAboutText().rfind("Kelvra ORV V3.10\r\n", 0), 0u);
    const std::string text = player->getAboutText();
    // The expected ending has 31 characters: 27 of text and a line break of two on either side.
    EXPECT_EQ(text.substr(text.size() - 31), "\r\nBuild 17107 Release Regular\r\n");

    MOX::moxsAboutBox first, second;
    MOX::prepareAbout(first);
    const std::string* built = &MOX::getAboutBoxText();
    MOX::prepareAbout(second);
    // Compares addresses, not contents: preparing a second box must leave the text in the same
    // string object.
    EXPECT_EQ(&MOX::getAboutBoxText(), built);
    EXPECT_EQ(MOX::getAboutBoxText(), "Kelvra ORV V3.10\r\nBuild 17107 Release Regular\r\n\r\n");
    // A box is a window of its own; without a display it cannot be made, which is logged.
    MOX::showAbout(0, first);
    // Holds with and without a display: either a window exists and no error is logged, or the
    // handle is 0 and there is exactly one error.
    const size_t failures = log.listener.containing(ZE::ZE_LOG_ERROR, "The about box cannot be created").size();
    EXPECT_EQ(failures, first.dialog == 0 ? 1u : 0u);
    if (first.dialog != 0) ZE::zePlatform::destroyWindow(first.dialog);
}

// The procedure that the window had before the player's: counts what reaches it.
std::vector<std::uintptr_t> g_previousCalls;
// Answers 7, which differs from the 0 and 1 expected elsewhere, so a test can tell that the answer
// came from here. A message other than ZE_WM_USER + 1 is recorded as 0xDEAD and spoils the
// comparison.
std::intptr_t previousProcedure(zeWindowHandle, unsigned int message, std::uintptr_t wParam, std::intptr_t) {
    g_previousCalls.push_back(message == ZE_WM_USER + 1 ? wParam : 0xDEAD);
    return 7;
}

TEST_F(PlayerTest, RepeatedHostMessagesAreAllPassedOn) {
    g_previousCalls.clear();
    player->setPreviousWindowProc(previousProcedure);
    // The same message 102 times over: none may be merged or swallowed as a repeat, and each call
    // returns the answer of the previous procedure.
    for (int i = 0; i < 102; ++i) EXPECT_EQ(MOX::windowProc(0, ZE_WM_USER + 1, 5, 6), 7);
    EXPECT_EQ(g_previousCalls, std::vector<std::uintptr_t>(102, 5));
    player->setPreviousWindowProc(nullptr);
}

std::vector<std::string> g_clicks;
// What the right button callback returns. The test switches it between two clicks to take the
// click or leave it to the player.
bool g_rightHandled = false;

TEST_F(PlayerTest, MouseButtonsReachTheHostCallbacks) {
    g_clicks.clear();
    player->setLeftButtonDownCallback([](int x, int y) { g_clicks.push_back("L" + std::to_string(x) + "," + std::to_string(y)); });
    player->setMiddleButtonUpCallback([](int x, int y) { g_clicks.push_back("M" + std::to_string(x) + "," + std::to_string(y)); });
    player->setRightButtonDownCallback([](int x, int y) {
        g_clicks.push_back("R" + std::to_string(x) + "," + std::to_string(y));
        return g_rightHandled;
    });
    // The position is packed as y in the upper and x in the lower 16 bits: 600 and 799 here, which
    // the callbacks must report as 799,600.
    const std::intptr_t at = (600 << 16) | 799;
    MOX::windowProc(0, ZE_WM_LBUTTONDOWN, 0, at);
    MOX::windowProc(0, ZE_WM_MBUTTONUP, 0, at);
    MOX::windowProc(0, ZE_WM_LBUTTONUP, 0, at);  // no callback: nothing
    g_rightHandled = true;
    MOX::windowProc(0, ZE_WM_RBUTTONDOWN, 0, (3 << 16) | 4);
    EXPECT_EQ(logged("popup menu"), 0u);
    g_rightHandled = false;
    MOX::windowProc(0, ZE_WM_RBUTTONDOWN, 0, (3 << 16) | 4);
    // The right click appears twice because the callback is asked in both cases; only its return
    // value decides whether the menu follows.
    EXPECT_EQ(g_clicks, (std::vector<std::string>{"L799,600", "M799,600", "R4,3", "R4,3"}));
    // Nobody took the click: the menu that cannot be shown is reported.
    EXPECT_EQ(log.listener.containing(ZE::ZE_LOG_ERROR, "The popup menu cannot be shown [error 95]").size(), 1u);
    player->setLeftButtonDownCallback(nullptr);
    player->setMiddleButtonUpCallback(nullptr);
    player->setRightButtonDownCallback(nullptr);
}

// What the windows of the plug-in test received.
std::vector<std::pair<zeWindowHandle, std::uintptr_t>> g_childMessages;
// Records only messages from ZE_WM_USER upwards, so those the window system sends on creation or
// destruction do not disturb the expected list.
std::intptr_t childProcedure(zeWindowHandle window, unsigned int message, std::uintptr_t wParam, std::intptr_t) {
    if (message >= ZE_WM_USER) g_childMessages.emplace_back(window, wParam);
    return 0;
}

// A parent of 0 makes a top-level window. The children that should be taken for plug-ins differ
// from OtherChild by their class name; all captions contain the word plug-in.
zeWindowHandle makeWindow(const char* className, zeWindowHandle parent) {
    zesWindowDescription description;
    description.className = className;
    description.caption = std::string("Kelvra plug-in test ") + className;
    description.width = 64;
    description.height = 64;
    description.parent = parent;
    description.procedure = childProcedure;
    return createWindow(description);
}

TEST_F(PlayerTest, HostMessagesGoToPluginChildWindowsOnceOneWasFound) {
    KELVRA_SKIP_WITHOUT_DISPLAY();
    g_childMessages.clear();
    g_previousCalls.clear();
    player->setPreviousWindowProc(previousProcedure);
    // The order of creation and of the calls below matters. The parent named mixed has an ordinary
    // child before its plug-in, so its plug-in is reached only after the one in single has been
    // found.
    const zeWindowHandle mixed = makeWindow("KelvraHost", 0);
    const zeWindowHandle other = makeWindow("OtherChild", mixed);
    const zeWindowHandle latePlugin = makeWindow("Late plugin window", mixed);
    const zeWindowHandle single = makeWindow("KelvraHost", 0);
    const zeWindowHandle plugin = makeWindow("Some plugin", single);
    ASSERT_TRUE(mixed && other && latePlugin && single && plugin);

    // No plug-in window found yet: the walk stops at the first child, which is none.
    EXPECT_EQ(MOX::windowProc(mixed, ZE_WM_USER + 1, 1, 0), 7);
    // A plug-in window: it gets the message (posted) and the answer is 1.
    EXPECT_EQ(MOX::windowProc(single, ZE_WM_USER + 2, 2, 0), 1);
    // From now on every child is looked at.
    EXPECT_EQ(MOX::windowProc(mixed, ZE_WM_USER + 200, 3, 0), 1);
    // Delivers the two posted messages now. Without it the one sent directly below would arrive
    // before them and the expected order would not hold.
    pumpMessages();
    // WM_USER with 50 is sent at once.
    EXPECT_EQ(MOX::windowProc(single, ZE_WM_USER, 50, 0), 1);
    const std::vector<std::pair<zeWindowHandle, std::uintptr_t>> expected = {
        {plugin, 2}, {latePlugin, 3}, {plugin, 50}};
    EXPECT_EQ(g_childMessages, expected);
    // Only the first message fell through to the previous procedure; those that a plug-in window
    // took did not reach it as well.
    EXPECT_EQ(g_previousCalls, std::vector<std::uintptr_t>{1});
    for (zeWindowHandle window : {mixed, single}) destroyWindow(window);
    player->setPreviousWindowProc(nullptr);
}

// Uses no fixture, since the fixture would acquire a player; the log is therefore captured by a
// local object.
TEST(PlayerWindowProc, WithoutPlayerTheDefaultProcedureAnswers) {
    ZE::test::LogCapture log;
    // The precondition of the test: a player still held by an earlier test would answer in place
    // of the default procedure.
    ASSERT_EQ(MOX::getPlayerImpl(), nullptr);
    EXPECT_EQ(MOX::windowProc(0, ZE_WM_USER, 0, 0), 0);
    EXPECT_EQ(log.listener.containing("no player is instancied").size(), 1u);
}

}  // namespace
