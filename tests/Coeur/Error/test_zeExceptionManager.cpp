/*
 * Crashes child processes on purpose and checks the reports they leave behind. The child starts
 * the exception manager and faults; the parent then reads the report from a temporary folder,
 * named in the environment by the fixture, and mostly hands it to a Python checker. Other tests
 * call the report writer or the filters directly in the test process, without a signal. The
 * manager and the reporting switch are process-wide, so the fixture's destructor resets both.
 */
#include <gtest/gtest.h>
#include "support/zeTestPaths.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <thread>

#include "Coeur/Base/zeString.h"
#include "Coeur/Error/zeExceptionManager.h"
#include "Coeur/Error/zeFatalError.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"
#include "support/zeTestXServer.h"

namespace ZE {
namespace {

namespace fs = std::filesystem;
using test::shellQuote;

// Crashes the compiler cannot see through. The undefined-behaviour sanitizer
// must not catch them first: the hardware fault is what the handler is for.
volatile uintptr_t g_zero = 0;
// Depth counts up from 0 and does not meet -1 before the stack runs out. Being volatile, the value
// keeps the compiler from proving the recursion endless.
volatile int g_never = -1;
// A volatile target, so that the faulting reads and divisions whose results go here cannot be
// optimised away.
volatile int g_sink = 0;

__attribute__((noinline, no_sanitize("null"))) void readNull() {
    g_sink = *reinterpret_cast<volatile int*>(g_zero);
}
// The offset gives the write an address other than zero; the report must show it as 00000010.
void writeLowAddress() { *reinterpret_cast<volatile int*>(g_zero + 0x10) = 1; }
__attribute__((noinline, no_sanitize("integer-divide-by-zero"))) void divideByZero() {
    volatile int divisor = static_cast<int>(g_zero);
    g_sink = 7 / divisor;
}
void abortNow() { std::abort(); }
void breakpoint() { zePlatform::debugBreak(); }
void illegalInstruction() { __builtin_trap(); }
// Each level takes at least 512 bytes of stack. Adding frame[0] after the call keeps it from being
// a tail call, which could be turned into a loop that never overflows.
__attribute__((noinline)) int recurse(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (depth == g_never) return 0;
    return recurse(depth + 1) + frame[0];
}
void overflowStack() { g_sink = recurse(0); }
// The fault strikes outside the main thread. The join does not return, since the handler ends the
// whole process.
void readNullOnAnotherThread() {
    std::thread thread(readNull);
    thread.join();
}

// The fault a report's call stack must name: the inlined read, and the function
// it was inlined in with the file and line of that call.
__attribute__((always_inline, no_sanitize("null"))) inline void readInlined(uintptr_t address) {
    g_sink = *reinterpret_cast<volatile int*>(address);
}
// The call of readInlined must stay two lines below this constant, because the report has to name
// exactly that line.
const int kNamedFaultLine = __LINE__ + 2;
__attribute__((noinline, no_sanitize("null"))) void faultInNamedFunction() {
    readInlined(g_zero + 0x20);
}
__attribute__((noinline)) void callNamedFault() {
    faultInNamedFunction();
    g_sink = 0;  // keeps the call from being a tail call
}

// An exit status keeps only the low 8 bits, so the parent sees -10 as 256 - 10 = 246.
const int kCrashExit = static_cast<unsigned char>(-10);

class CrashReportTest : public testing::Test {
protected:
    CrashReportTest() {
        fs::create_directory(m_runtime);
        // Replaces whatever mode the umask left with owner-only access, as is required of an XDG
        // runtime folder.
        fs::permissions(m_runtime, fs::perms::owner_all, fs::perm_options::replace);
    }
    ~CrashReportTest() override {
        zecExceptionManager::stop();
        // The one-shot filter switches reporting off for the whole process; without this the tests
        // after it would get no reports.
        setCrashReportingEnabled(true);
    }

    std::string programName() const { return fs::path(test::selfPath()).filename().string(); }
    // The report is named after the running test program, so the path follows if the binary is
    // renamed.
    std::string reportPath() const { return m_temp.path() + "/Quarvel/log/" + programName() + ".error.log"; }

    // The independent check of a report (and of its dump when there is one);
    // options: "--fault" for a signal's report, "--symbols" for named frames.
    void expectValidReport(const std::string& report, const std::string& description, const std::string& access,
                           bool withDump, const std::string& options = "") {
        // Paths and texts are quoted because the command goes through a shell and the descriptions
        // contain spaces. An empty access text leaves out that check, while a missing dump is
        // stated with --no-dump, so the checker is told in either case.
        std::string command = "python3 " + shellQuote(::ZE::test::toolsDir() + "/check_crash_report.py") + " --report " +
                              shellQuote(report) + " --program " + shellQuote(test::selfPath()) +
                              " --description " + shellQuote(description);
        if (!access.empty()) command += " --access " + shellQuote(access);
        command += withDump ? " --dump " + shellQuote(report + ".dmp") : std::string(" --no-dump");
        if (!options.empty()) command += " " + options;
        test::CommandResult result = test::runCommand(command);
        EXPECT_EQ(result.exitCode, 0) << result.output << "\n--- report:\n" << test::readWholeFile(report);
    }

    // The order of these members matters: the folder must exist before the paths and variables
    // built from it. Destruction runs backwards, so the environment is restored before the folder
    // goes.
    test::ScopedTempDir m_temp;
    std::string m_runtime = m_temp.file("runtime");
    test::ScopedEnv m_tmpdir{"TMPDIR", m_temp.path().c_str()};
    test::ScopedEnv m_xdgRuntime{"XDG_RUNTIME_DIR", m_runtime.c_str()};
    test::ScopedEnv m_home{"HOME", m_temp.file("home").c_str()};
};

struct CrashCase {
    const char* name;
    void (*crash)();
    const char* description;
    const char* access;  // the access-violation line, or "" for none / not checked
};

// GoogleTest finds this by overload and prints the case's name; otherwise it would print the raw
// bytes of the pointers.
void PrintTo(const CrashCase& c, std::ostream* out) { *out << c.name; }

class CrashSignalTest : public CrashReportTest, public testing::WithParamInterface<CrashCase> {};

TEST_P(CrashSignalTest, FaultWritesReportAndDumpAndExitsWithMinusTen) {
    const CrashCase& c = GetParam();
    // ExitedWithCode demands a normal exit, so a child killed by its signal fails here. The
    // manager is started inside the child, which leaves the test process without its handlers.
    EXPECT_EXIT(
        {
            zecExceptionManager::start();
            c.crash();
        },
        testing::ExitedWithCode(kCrashExit), "");
    ASSERT_TRUE(fs::exists(reportPath())) << c.name;
    expectValidReport(reportPath(), c.description, c.access, true, "--fault");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CrashSignalTest,
    testing::Values(CrashCase{"readNull", readNull, "an Access Violation", "Read from location 00000000"},
                    CrashCase{"writeLow", writeLowAddress, "an Access Violation", "Write to location 00000010"},
                    CrashCase{"divide", divideByZero, "an Integer Divide by Zero", ""},
                    CrashCase{"abort", abortNow, "an Unknown exception type", ""},
                    CrashCase{"breakpoint", breakpoint, "a Breakpoint", ""},
                    CrashCase{"illegal", illegalInstruction, "an Illegal Instruction", ""},
                    CrashCase{"thread", readNullOnAnotherThread, "an Access Violation",
                              "Read from location 00000000"}),
    [](const testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.name); });

// The handler runs on its own stack, so even a stack overflow is reported.
TEST_F(CrashReportTest, StackOverflowIsReported) {
    EXPECT_EXIT(
        {
            zecExceptionManager::start();
            overflowStack();
        },
        testing::ExitedWithCode(kCrashExit), "");
    // The text is checked directly here. The closing line, with the report's path in it, shows
    // that the handler got to the end of its report on the stack it had.
    std::string report = test::readWholeFile(reportPath());
    EXPECT_NE(report.find(" caused an Access Violation (0xc0000005) \n"), std::string::npos) << report;
    EXPECT_NE(report.find("===== [end of " + reportPath() + "] ====="), std::string::npos) << report;
}

// With the symbol helper beside the program, each frame is named from the debug
// information; the checker compares the names with llvm-symbolizer.
TEST_F(CrashReportTest, CallStackNamesTheFunctionFileAndLineOfEachFrame) {
    // If the symbol helper does not start, the child leaves with 1, which is not the expected 246,
    // so the test fails at this point and not on missing names.
    EXPECT_EXIT(
        {
            zecExceptionManager::start();
            if (zecDebugHelpWin32::start() != 0) std::_Exit(1);
            callNamedFault();
        },
        testing::ExitedWithCode(kCrashExit), "");
    expectValidReport(reportPath(), "an Access Violation", "Read from location 00000020", true, "--fault --symbols");
    std::string report = test::readWholeFile(reportPath());
    const std::string heading = "\n** Call Stack Symbols **\n";
    size_t symbols = report.find(heading);
    ASSERT_NE(symbols, std::string::npos) << report;
    // Moves past the heading, so that the first line read is that of the innermost frame.
    symbols += heading.size();
    std::istringstream text(report.substr(symbols));
    std::string lines[2];
    ASSERT_TRUE(std::getline(text, lines[0]) && std::getline(text, lines[1])) << report;
    // rfind with position 0 tests for a prefix. The inlined function comes first, and the next
    // line names the function that contains it.
    EXPECT_EQ(lines[0].rfind("#0  readInlined at /", 0), 0u) << report;
    EXPECT_EQ(lines[1].rfind("    inlined in ZE::(anonymous namespace)::faultInNamedFunction() at /", 0), 0u)
        << report;
    std::string place = "/tests/Coeur/Error/test_zeExceptionManager.cpp:" + std::to_string(kNamedFaultLine);
    // The min guards against a line shorter than the expected ending: the unsigned subtraction
    // would wrap round and substr would throw.
    EXPECT_EQ(lines[1].substr(lines[1].size() - std::min(lines[1].size(), place.size())), place) << report;
    // This caller has a frame to name only because its call is kept from being a tail call.
    EXPECT_NE(report.find("  ZE::(anonymous namespace)::callNamedFault() at /", symbols), std::string::npos)
        << report;
}

TEST_F(CrashReportTest, AfterTheOneShotReportACrashWritesNoSecondReport) {
    std::string first = m_temp.file("first.log");
    // The one-shot filter writes the first report, which is moved away so that a second one would
    // show at the original path. The later fault must still end the child with the usual code.
    EXPECT_EXIT(
        {
            zecExceptionManager::start();
            crashReportFilterOnce(nullptr);
            fs::rename(reportPath(), first);
            readNull();
        },
        testing::ExitedWithCode(kCrashExit), "");
    EXPECT_TRUE(fs::exists(first));
    EXPECT_FALSE(fs::exists(reportPath()));
}

TEST_F(CrashReportTest, RaisedFatalErrorIsAnUnknownExceptionWithCodeZero) {
    testing::internal::CaptureStderr();
    try {
        fatalError(__LINE__, __FILE__, true, "CRITICAL ERROR KELVRA", "boom");
    } catch (const zesFatalErrorRaised&) {
        // The filter runs inside the catch block with no exception record, which is why the report
        // gives code 0. The manager was not started, so no dump is expected.
        EXPECT_EQ(crashReportFilter(nullptr), ZE_EXCEPTION_EXECUTE_HANDLER);
    }
    testing::internal::GetCapturedStderr();

    std::string report = test::readWholeFile(reportPath());
    EXPECT_EQ(report.find(programName() + " caused an Unknown exception type (0x00000000) \nin module "), 0u)
        << report;
    expectValidReport(reportPath(), "an Unknown exception type", "", false);
    EXPECT_FALSE(fs::exists(reportPath() + ".dmp"));
    EXPECT_EQ(crashFolder(), utf8ToWide(m_temp.path() + "/Quarvel/log/"));
    for (const std::string& folder : {m_temp.file("Quarvel"), m_temp.file("Quarvel/log")})
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << folder;
    // The file is readable and writable by its owner only, and the two folders above it are closed
    // to everyone else.
    EXPECT_EQ(fs::status(reportPath()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(CrashReportTest, WhileTheManagerRunsTheDumpIsTheReportFollowedByTheMemoryMap) {
    ASSERT_EQ(zecExceptionManager::start(), 0);
    ASSERT_TRUE(zecExceptionManager::isStarted());
    // Describes the current place in the code as if an exception had been raised there. No signal
    // is involved, so the checker is not given --fault.
    zesExceptionInfo info = exceptionInfoHere(zePlatform::ZE_EXCEPTION_CPP);
    writeCrashReport(&info);
    expectValidReport(reportPath(), "a Microsoft C++ Exception", "", true);

    zecExceptionManager::stop();
    EXPECT_FALSE(zecExceptionManager::isStarted());
    // The same record now yields a report without a dump: that part depends on the running manager
    // and not on the exception.
    writeCrashReport(&info);
    EXPECT_NE(test::readWholeFile(reportPath()).find("\nMiniDump: not available\n"), std::string::npos);
}

TEST_F(CrashReportTest, SharedFolderTakenByALinkSendsTheReportToAPrivateFallback) {
    fs::create_directory(m_temp.file("elsewhere"));
    // A link stands where the shared folder belongs. Following it would put the report into
    // "elsewhere", which must still be empty at the end.
    fs::create_directory_symlink(m_temp.file("elsewhere"), m_temp.file("Quarvel"));
    struct Case {
        bool withRuntimeFolder;
        std::string folder;
    } cases[] = {{true, m_runtime + "/Kelvra/"}, {false, m_temp.file("home") + "/.cache/Kelvra/"}};
    fs::create_directory(m_temp.file("home"));
    for (const Case& c : cases) {
        // Overrides the fixture's variable for one round. With the runtime folder set the report
        // goes there; without it, to .cache under HOME.
        test::ScopedEnv runtime("XDG_RUNTIME_DIR", c.withRuntimeFolder ? m_runtime.c_str() : nullptr);
        writeCrashReport(nullptr);
        // In the fallback folder the report has a fixed name, not one taken from the program.
        std::string report = c.folder + "zeerror.log";
        ASSERT_TRUE(fs::exists(report)) << report;
        expectValidReport(report, "an Unknown exception type", "", false);
        EXPECT_EQ(crashFolder(), utf8ToWide(c.folder));
        EXPECT_EQ(fs::status(c.folder).permissions(), fs::perms::owner_all);
    }
    EXPECT_TRUE(fs::is_empty(m_temp.file("elsewhere")));
}

TEST_F(CrashReportTest, ReportPathThatIsALinkIsRefusedAndLogged) {
    fs::create_directories(m_temp.file("Quarvel/log"));
    // The folders get owner-only access first, so that the refusal can be due only to the link at
    // the report's own path.
    fs::permissions(m_temp.file("Quarvel"), fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(m_temp.file("Quarvel/log"), fs::perms::owner_all, fs::perm_options::replace);
    std::string victim = m_temp.file("victim");
    test::writeWholeFile(victim, "keep");
    fs::create_symlink(victim, reportPath());

    test::LogCapture log;
    writeCrashReport(nullptr);
    // If the link were followed, the report would overwrite this text.
    EXPECT_EQ(test::readWholeFile(victim), "keep");
    auto lines = log.listener.containing("Error while building crash report. Cannot create file ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Error while building crash report. Cannot create file " + reportPath());
    EXPECT_EQ(log.listener.calls()[0].level, ZE_LOG_CRITICAL);
}

TEST_F(CrashReportTest, OneShotFilterReportsOnlyTheFirstCrashOfAnyGuard) {
    EXPECT_EQ(crashReportFilterOnce(nullptr), ZE_EXCEPTION_EXECUTE_HANDLER);
    // remove returns true only if the file was there, so this proves the first report and also
    // clears the path for the check below.
    EXPECT_TRUE(fs::remove(reportPath()));
    EXPECT_EQ(crashReportFilterOnce(nullptr), ZE_EXCEPTION_CONTINUE_SEARCH);
    // With reporting now off, the ordinary filter still claims the exception but writes nothing;
    // the one-shot filter passes it on instead.
    EXPECT_EQ(crashReportFilter(nullptr), ZE_EXCEPTION_EXECUTE_HANDLER);
    EXPECT_FALSE(fs::exists(reportPath()));
    EXPECT_FALSE(isCrashReportingEnabled());
}

TEST(ExceptionDescription, KnownCodesAndEverythingElse) {
    EXPECT_STREQ(exceptionDescription(0xC0000005), "an Access Violation");
    EXPECT_STREQ(exceptionDescription(0xC000008C), "a Array Bounds Exceeded");
    EXPECT_STREQ(exceptionDescription(0xE06D7363), "a Microsoft C++ Exception");
    EXPECT_STREQ(exceptionDescription(0), "an Unknown exception type");
    // This code has a constant of its own but no text, so it gets the same description as an
    // unknown one.
    EXPECT_STREQ(exceptionDescription(zePlatform::ZE_EXCEPTION_FATAL_APP_EXIT), "an Unknown exception type");
}

}  // namespace
}  // namespace ZE
