// The system-information record, its dumps and the operating-system services.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Coeur/Config/zeCoreStartup.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/Platform/zePlatformSystem.h"
#include "Coeur/System/zeFolders.h"
#include "Coeur/System/zeProfiler.h"
#include "Coeur/System/zeSystemInfo.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"

namespace {

// Lets the shell read the file, so quotes and escapes are resolved independently of the parser
// under test. Without the file the output is empty.
std::string prettyNameOfThisMachine() {
    ZE::test::CommandResult result =
        ZE::test::runCommand(". /etc/os-release 2>/dev/null && printf %s \"$PRETTY_NAME\"");
    return result.output;
}

// The nice value of this process, from /proc (field 19 of its stat line).
int currentNiceValue() {
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    // The second field is the program name in parentheses and may itself hold spaces or
    // parentheses, so counting starts after the last ')'. Adding 2 skips the parenthesis and the
    // blank and lands on field 3.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    // Each turn overwrites the field, so after index 19 the nice value is the one left.
    for (int index = 3; index <= 19; ++index) fields >> field;
    return std::stoi(field);
}

using SystemInfoTest = ZE::test::LoggedTest;

TEST_F(SystemInfoTest, StartIdentifiesTheMachineAndDumpsIt) {
    ASSERT_EQ(ZE::zecSystemInfo::start(), 0);
    // The second start adds a user without collecting or dumping the information again, hence the
    // single heading counted below and the two stops at the end.
    ASSERT_EQ(ZE::zecSystemInfo::start(), 0);
    const int processors = static_cast<int>(std::thread::hardware_concurrency());
    EXPECT_EQ(ZE::getProcessorCount(), processors);
    EXPECT_EQ(ZE::getOperatingSystemId(), 0);
    const std::string name = ZE::getOperatingSystemName();
    // Only the start is compared, because what follows "(Linux " differs between machines.
    EXPECT_EQ(name.rfind(prettyNameOfThisMachine() + " (Linux ", 0), 0u) << name;

    // A copy of all messages up to here, so the checks below are not affected by later logging.
    const std::vector<std::string> texts = log.listener.messages();
    auto has = [&](const std::string& text) { return std::find(texts.begin(), texts.end(), text) != texts.end(); };
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "---------- CURRENT CONFIGURATION ----------"), 1)
        << "the second start only counts";
    EXPECT_TRUE(has("Core Version       : 3.10.17107"));
    // The two literals are joined by the compiler, so this holds only when the test and the
    // library are built with the same compiler.
    EXPECT_TRUE(has("Compiler           : " __VERSION__));
    EXPECT_TRUE(has("Target             : \"ZE_TARGET_LINUX\" Linux"));
    EXPECT_TRUE(has("Number of Bits     : 64"));
    EXPECT_TRUE(has("---------- CURRENT SYSTEM -----------------"));
    EXPECT_TRUE(has("Processor(s)       : " + std::to_string(processors)));
    EXPECT_TRUE(has("Operating System   : " + name));
    EXPECT_TRUE(has("Operating Type     : 0"));
    // The counter ticks in nanoseconds. The inverse is in milliseconds per tick: 1000 / 1e9 =
    // 1e-6.
    EXPECT_TRUE(has("Frequency          : 1.000000e+09 Hz"));
    EXPECT_TRUE(has("Inverse frequency  : 1.000000e-06"));
    std::wstring program;
    ASSERT_EQ(ZE::getProgramPath(program), 0);
    EXPECT_TRUE(has("EXE full filename  : " + ZE::wideToUtf8(program)));
    EXPECT_EQ(texts.back(), "-------------------------------------------");

    ZE::zecSystemInfo::stop();
    EXPECT_NE(ZE::zecSystemInfo::instance(), nullptr) << "one user is left";
    ZE::zecSystemInfo::stop();
    EXPECT_EQ(ZE::zecSystemInfo::instance(), nullptr);
    // Without a record the count reads 0 instead of failing.
    EXPECT_EQ(ZE::getProcessorCount(), 0);
}

TEST_F(SystemInfoTest, CoreStartUpLogsTheSystemDump) {
    // This switches off the built-in listeners only; the test's own listener still receives the
    // lines counted below.
    ZE::g_logListenerMask = 0;
    ASSERT_EQ(ZE::initMainModule(), 0);
    EXPECT_NE(ZE::zecSystemInfo::instance(), nullptr);
    EXPECT_NE(ZE::zecProfiler::instance(), nullptr);
    // Exactly one line, so the core start-up dumps the system once.
    EXPECT_EQ(log.listener.containing("Processor(s)       : ").size(), 1u);
    EXPECT_EQ(log.listener.containing("Operating System   : " + prettyNameOfThisMachine()).size(), 1u);
    ZE::shutdownMainModule();
    EXPECT_EQ(ZE::zecSystemInfo::instance(), nullptr);
    EXPECT_EQ(ZE::zecProfiler::instance(), nullptr);
}

TEST(OsRelease, PrettyNameIsUnquoted) {
    // Lines before the wanted key are passed over, and only the value between the quotes is
    // returned.
    EXPECT_EQ(ZE::zePlatform::prettyNameOfOsRelease("NAME=x\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
              "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(ZE::zePlatform::prettyNameOfOsRelease("PRETTY_NAME='Plain'"), "Plain");
    // Escaped quotes inside a quoted value lose their backslash, while the outer pair is removed.
    EXPECT_EQ(ZE::zePlatform::prettyNameOfOsRelease("PRETTY_NAME=\"say \\\"hi\\\"\""), "say \"hi\"");
    EXPECT_EQ(ZE::zePlatform::prettyNameOfOsRelease("PRETTY_NAME=Bare"), "Bare");
    // A missing key gives an empty name and no error.
    EXPECT_EQ(ZE::zePlatform::prettyNameOfOsRelease("NAME=x"), "");
}

TEST(MacAddress, IsTheFirstNonZeroAddressOfTheInterfaces) {
    // The interfaces in index order with their 6-byte addresses.
    ZE::test::CommandResult list = ZE::test::runCommand(
        "for d in /sys/class/net/*; do a=$(cat $d/address 2>/dev/null); "
        "[ ${#a} -eq 17 ] && echo \"$(cat $d/ifindex) $a\"; done | sort -n | awk '{print $2}'");
    // The shell keeps only addresses of 17 characters, that is six pairs of digits and five
    // colons, and sorts them by interface index so that "first" has a fixed meaning.
    std::istringstream lines(list.output);
    // The all-zero text remains the expectation when no interface has a usable address.
    std::string expected = "00-00-00-00-00-00", line;
    while (std::getline(lines, line)) {
        // The loopback interface reports zeros and must not hide a real address behind it.
        if (line == "00:00:00:00:00:00") continue;
        // The system writes lower-case digits with colons, the function upper-case digits with
        // hyphens.
        std::replace(line.begin(), line.end(), ':', '-');
        std::transform(line.begin(), line.end(), line.begin(), ::toupper);
        expected = line;
        break;
    }
    std::string text;
    EXPECT_EQ(ZE::getMacAddressText(text), 0);
    EXPECT_EQ(text, expected);
}

TEST(ProcessPriority, KindsBecomeNiceValues) {
    // A raised priority cannot be lowered again without privileges: each case runs in a child.
    struct Case {
        int kind;
        // The value expected after a successful change; a lower value means a higher priority. The
        // unknown kinds -1 and 9 get the same values as 0 and 5.
        int nice;
    } cases[] = {{0, 0}, {-1, 0}, {4, 10}, {1, 19}, {5, -5}, {9, -5}, {2, -10}, {3, -20}};
    // Read in the parent; every child starts from this value because it is inherited. With a start
    // of 0 and no privilege, kind 2 asks for -10, is refused with -2, and passes because -10 is
    // below 0.
    const int startNice = currentNiceValue();
    for (const Case& c : cases) {
        // The statement runs in a child process, whose exit code carries the verdict back. The
        // changed priority ends with that child.
        EXPECT_EXIT(
            {
                const int result = ZE::setProcessPriority(c.kind);
                // Without the privilege a raise is refused with -2 and the value stays.
                const bool ok = result == 0 ? currentNiceValue() == c.nice : (result == -2 && c.nice < startNice);
                std::exit(ok ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << "kind " << c.kind;
    }
}

// The mode test and the closest-mode search on given mode lists: the result of
// the test, then the search's result and the values it leaves.
TEST(DisplayModes, TestAndClosestModeByRateThenWidthThenHeight) {
    using Mode = ZE::zesDisplayMode;
    // Rates and sizes are mixed so that the nearest rate and the nearest size often belong to
    // different modes. For 1280x1024 at 72 Hz the distances in rate are 12, 12, 3, 22 and 16, so
    // the 75 Hz mode wins.
    const std::vector<Mode> offered = {
        {1024, 768, 60}, {1280, 1024, 60}, {1280, 1024, 75}, {1920, 1080, 50}, {800, 600, 56},
    };
    // The last entry has no rate. It is accepted for any wanted rate at its own size, but in the
    // search its rate counts as 0, so it is 60 away from a wanted 60 Hz.
    const std::vector<Mode> withRateless = {{1024, 768, 75}, {800, 600, 60}, {800, 600, 75},
                                            {640, 480, 60},  {1024, 768, 60}, {320, 240, 0}};
    const Mode current = {1024, 768, 60};
    // What Xvfb reports: sizes without refresh rates.
    const std::vector<Mode> rateless = {{1280, 1024, 0}, {800, 600, 0}};
    // With all rates at 0, every mode is equally far from a wanted 60 Hz and the width decides:
    // for 1024 the distances are 256 to 1280 and 224 to 800, so 800x600 is taken.
    const Mode ratelessCurrent = {1280, 1024, 0};
    const std::vector<Mode> none;
    struct Case {
        const std::vector<Mode>* modes;
        // Null stands for an unknown current mode. A wanted rate of 0 is then searched as 0, which
        // picks the lowest rate; with a current mode its rate is used instead.
        const Mode* current;
        int width, height, rate;
        bool accepted;
        // The search result and the three values it leaves. It returns -1 only when there is
        // neither a list nor a current mode, and then the wanted values stay as they were.
        int result, outWidth, outHeight, outRate;
        const char* what;
    } cases[] = {
        {&offered, nullptr, 1280, 1024, 75, true, 0, 1280, 1024, 75, "offered: unchanged"},
        {&offered, nullptr, 1280, 1024, 0, true, 0, 1280, 1024, 0, "rate 0 takes any rate"},
        {&offered, nullptr, 1280, 1024, 85, false, 0, 1280, 1024, 75, "the nearest rate"},
        {&offered, nullptr, 1280, 1024, 72, false, 0, 1280, 1024, 75, "the nearest rate wins"},
        {&offered, nullptr, 800, 600, 60, false, 0, 1024, 768, 60, "offered at another rate only"},
        {&offered, nullptr, 640, 480, 0, false, 0, 1920, 1080, 50, "rate 0 without current mode: the lowest"},
        {&offered, nullptr, 1920, 1080, 50, true, 0, 1920, 1080, 50, "offered: unchanged"},
        {&offered, nullptr, 1024, 768, 59, false, 0, 1024, 768, 60, "equal rate distance: the nearest width"},
        {&offered, nullptr, 1200, 1000, 60, false, 0, 1280, 1024, 60, "among the 60 Hz modes, the nearest width"},
        {&offered, nullptr, 800, 600, 50, false, 0, 1920, 1080, 50, "the rate comes before the size"},
        {&withRateless, &current, 800, 600, 0, true, 0, 800, 600, 60, "rate 0 takes the current rate"},
        {&withRateless, &current, 800, 600, 75, true, 0, 800, 600, 75, "an accepted mode stays"},
        {&withRateless, &current, 810, 600, 72, false, 0, 800, 600, 75, "the rate first"},
        {&withRateless, &current, 700, 500, 60, false, 0, 640, 480, 60, "then the width (640 is 60 away, 800 100)"},
        {&withRateless, &current, 320, 240, 0, true, 0, 320, 240, 60, "a mode without a rate serves the current one"},
        {&withRateless, &current, 320, 240, 85, true, 0, 320, 240, 85, "a mode without a rate serves any rate"},
        {&withRateless, &current, 330, 240, 60, false, 0, 640, 480, 60, "a mode without a rate is far from 60 Hz"},
        {&withRateless, &current, 1000, 700, 100, false, 0, 1024, 768, 75, "the nearest rate, then the width"},
        {&rateless, &ratelessCurrent, 800, 600, 60, true, 0, 800, 600, 60, "Xvfb: the size decides"},
        {&rateless, &ratelessCurrent, 1024, 768, 60, false, 0, 800, 600, 0, "Xvfb: the nearest size"},
        {&none, &current, 800, 600, 0, false, 0, 1024, 768, 60, "no mode listed: the current one"},
        {&none, nullptr, 800, 600, 60, false, -1, 800, 600, 60, "no mode known"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZE::testDisplayModeAmong(*c.modes, c.width, c.height, c.rate), c.accepted) << c.what;
        // The search overwrites its arguments, so it works on copies and the case keeps the wanted
        // values.
        int width = c.width, height = c.height, rate = c.rate;
        EXPECT_EQ(ZE::findClosestDisplayModeAmong(*c.modes, c.current, width, height, rate), c.result) << c.what;
        EXPECT_EQ(width, c.outWidth) << c.what;
        EXPECT_EQ(height, c.outHeight) << c.what;
        EXPECT_EQ(rate, c.outRate) << c.what;
    }
}

// Run in a child without DISPLAY.
bool nothingWithoutDisplay() {
    // The environment belongs to the whole process, so this function may run only in a child;
    // otherwise the later display tests would lose their display.
    unsetenv("DISPLAY");
    // The starting values are the opposite of the expected ones, so a function that leaves them
    // untouched is noticed.
    int width = 1, height = 1, rate = 60;
    bool accepted = true;
    ZE::getScreenSize(width, height);
    // The comparisons run from left to right, so the mode search at the end gets the size 0x0 set
    // by getScreenSize. A missing display is no error for the mode test, which returns 0 with
    // accepted false, but the search reports -1.
    return width == 0 && height == 0 && ZE::testDisplayMode(800, 600, 60, accepted) == 0 && !accepted &&
           ZE::findClosestDisplayMode(width, height, rate) == -1;
}

TEST(DisplayModes, NoDisplayGivesNoModesWithoutFailing) {
    EXPECT_EXIT(std::exit(nothingWithoutDisplay() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(DisplayModes, TheDisplayShowsItsScreen) {
    KELVRA_SKIP_WITHOUT_DISPLAY();
    int width = 0, height = 0;
    ZE::getScreenSize(width, height);
    // The size depends on the machine, so only its being positive can be checked.
    EXPECT_GT(width, 0);
    EXPECT_GT(height, 0);
    std::vector<ZE::zesDisplayMode> modes;
    ZE::zesDisplayMode current;
    ASSERT_TRUE(ZE::zePlatform::displayModes(modes, current));
    ASSERT_FALSE(modes.empty());
    bool accepted = false;
    // A mode taken from the list has to pass the test, also when the display reports it with rate
    // 0, since that takes any rate.
    EXPECT_EQ(ZE::testDisplayMode(modes[0].width, modes[0].height, modes[0].refreshRate, accepted), 0);
    EXPECT_TRUE(accepted);
}

TEST(FileVersion, OwnExecutableHasTheBuildsVersion) {
    std::wstring program;
    ASSERT_EQ(ZE::getProgramPath(program), 0);
    ZE::zesFileVersion version;
    ASSERT_EQ(ZE::readFileVersion(version, program), 0);
    EXPECT_TRUE(version.valid);
    // Four file numbers and then four product numbers, in the order of the array below. The first
    // three are also the core version of the system dump, so a new version has to be entered in
    // both tests.
    const int expected[8] = {3, 10, 17107, 0, 3, 10, 17107, 0};
    const int actual[8] = {version.fileMajor,    version.fileMinor,    version.fileBuild,    version.fileRevision,
                           version.productMajor, version.productMinor, version.productBuild, version.productRevision};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(actual[i], expected[i]) << i;
    EXPECT_EQ(version.companyName, "Kelvra");
    EXPECT_EQ(version.productName, "Kelvra Player AR");
    EXPECT_FALSE(version.fileDescription.empty());
}

TEST_F(SystemInfoTest, OtherFilesHaveNoVersion) {
    ZE::test::ScopedTempDir dir;
    ZE::test::writeWholeFile(dir.file("plain.txt"), "text");
    ZE::zesFileVersion version;
    // A file that exists without version data gives -4 silently; a file that cannot be examined
    // gives -2 with a logged system error. Callers can tell the two apart.
    EXPECT_EQ(ZE::readFileVersion(version, dir.wfile("plain.txt")), -4);
    EXPECT_FALSE(version.valid);
    EXPECT_TRUE(log.listener.messages().empty()) << "no version resource is not logged";
    EXPECT_EQ(ZE::readFileVersion(version, dir.wfile("missing.txt")), -2);
    EXPECT_EQ(log.listener.containing(ZE::ZE_LOG_ERROR, "system call failed: stat").size(), 1u);
}

TEST_F(SystemInfoTest, ProcessWideValuesAreKept) {
    ZE::setArchivePath("/data/app.apk");
    ZE::setIsArchivePath(true);
    ZE::setCurrentScenarioPath("scenario.dpd");
    EXPECT_EQ(ZE::archivePath(), "/data/app.apk");
    EXPECT_TRUE(ZE::isArchivePath());
    EXPECT_EQ(ZE::currentScenarioPath(), "scenario.dpd");
    EXPECT_EQ(log.listener.containing(ZE::ZE_LOG_INFO, "zecSystem: setting APK or ZIP path: /data/app.apk").size(), 1u);
    EXPECT_EQ(log.listener.containing(ZE::ZE_LOG_INFO, "zecSystem: setting IsApkPath: 1").size(), 1u);
    // The values outlive the test, so they are put back for the tests that follow in the same
    // process.
    ZE::setIsArchivePath(false);
    ZE::setArchivePath("");
    ZE::setCurrentScenarioPath("");
}

}  // namespace
