// The detection statistics: counters read from their file, counted, and
// written back one per line; files that hold anything else are refused.
#include "Tracker/DOZ/Tracker/ObjectDetection/zeDetectionStatistics.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "Coeur/Base/zeLogSink.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace test {
namespace {

// GoogleTest builds a fresh fixture for each test, so every test starts with an empty folder and
// its own log capture; tests that loop over cases share one of each.
class DetectionStatisticsTest : public ::testing::Test {
protected:
    // Returns the path it has just written, so a call can stand directly as a constructor
    // argument. The name is the same each time, so a later call puts its text in place of the
    // earlier one.
    std::wstring write(const std::string& text) {
        writeWholeFile(dir.file("stats"), text);
        return dir.wfile("stats");
    }
    // Counts only error messages that contain this text; rewording the logged message would make
    // the expected counts of 1 fail.
    size_t errors() const { return log.containing(ZE_LOG_ERROR, "Detection statistics").size(); }
    // The text python writes for the counters in the format "%d\n" each.
    std::string pythonText(const std::vector<int32_t>& counters) const {
        std::string list;
        // Python accepts the trailing comma, so {3, 1, 7} can go in as [3,1,7,].
        for (int32_t c : counters) list += std::to_string(c) + ",";
        const CommandResult result =
            runCommand("/usr/bin/python3 -c " +
                       shellQuote("import sys; sys.stdout.write(''.join('%d\\n' % c for c in [" + list + "]))"));
        // An ASSERT would not compile here, since it returns without a value from a function that
        // yields a string.
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return result.output;
    }

    // Must stay declared before log, which binds to a member of it; members are initialised in
    // declaration order.
    LogCapture capture;
    RecordingListener& log = capture.listener;
    ScopedTempDir dir;
};

struct FileCase {
    const char* what;
    std::string text;
    int32_t objects;
    std::vector<int32_t> counters;
    bool refused;  // logged as no statistics file
};

TEST_F(DetectionStatisticsTest, CountersComeFromTheFileWhenItHoldsOnlyCounters) {
    // Short files are padded with zeros and long ones cut to the object count. One bad token
    // discards everything: "3\nabc\n" gives {0, 0}, not {3, 0}. The picture's length of 16 is
    // passed explicitly because its zero bytes would otherwise end the string. The oversized file
    // holds only white space and a valid 1, so its size alone causes the refusal.
    const std::vector<FileCase> cases = {
        {"one per line", "3\n0\n7\n", 3, {3, 0, 7}, false},
        {"fewer than objects", "5\n2\n", 5, {5, 2, 0, 0, 0}, false},
        {"more than objects", "1 2 3 4\n", 2, {1, 2}, false},
        {"empty", "", 2, {0, 0}, false},
        {"other white space", "  12\t\r\n 4 ", 3, {12, 4, 0}, false},
        {"largest counter", "2147483647\n", 1, {2147483647}, false},
        {"a word", "3\nabc\n", 2, {0, 0}, true},
        {"a negative number", "-4\n1\n", 2, {0, 0}, true},
        {"a fraction", "3.5\n", 1, {0}, true},
        {"too large a number", "2147483648\n", 1, {0}, true},
        {"a picture", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), 2, {0, 0}, true},
        {"too large a file", std::string(zecDetectionStatistics::kMaxFileSize, '\n') + "1\n", 1, {0}, true},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The capture outlives the iteration; without this an earlier refusal would be counted
        // again.
        log.clear();
        const zecDetectionStatistics statistics(c.objects, write(c.text));
        EXPECT_EQ(statistics.GetCounters(), c.counters);
        // Summed in 64 bits, because counters reaching 2147483647 can overflow a 32-bit total.
        int64_t total = 0;
        for (int32_t counter : c.counters) total += counter;
        EXPECT_EQ(statistics.GetTotal(), total);
        EXPECT_EQ(errors(), c.refused ? 1u : 0u);
    }
}

TEST_F(DetectionStatisticsTest, AMissingFileStartsAtZeroWithoutAnError) {
    const zecDetectionStatistics statistics(3, dir.wfile("none"));
    EXPECT_EQ(statistics.GetCounters(), (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(statistics.GetTotal(), 0);
    EXPECT_EQ(errors(), 0u);
}

TEST_F(DetectionStatisticsTest, CountedPassesAreSavedOnePerLine) {
    zecDetectionStatistics statistics(3, write("3\n0\n7\n"));
    EXPECT_EQ(statistics.GetTotal(), 10);
    statistics.Count(1);
    // Indices outside the objects change nothing.
    statistics.Count(3);
    // With three objects the valid indices are 0 to 2, so 3 and -1 test both edges, and the total
    // rises only from 10 to 11.
    statistics.Count(-1);
    EXPECT_EQ(statistics.GetCounters(), (std::vector<int32_t>{3, 1, 7}));
    EXPECT_EQ(statistics.GetTotal(), 11);
    ASSERT_TRUE(statistics.Save());
    EXPECT_EQ(readWholeFile(dir.file("stats")), pythonText({3, 1, 7}));
    EXPECT_EQ(readWholeFile(dir.file("stats")), "3\n1\n7\n");

    // The next run goes on from there.
    zecDetectionStatistics next(3, dir.wfile("stats"));
    next.Count(2);
    EXPECT_EQ(next.GetCounters(), (std::vector<int32_t>{3, 1, 8}));
    EXPECT_EQ(next.GetTotal(), 12);
}

TEST_F(DetectionStatisticsTest, EveryObjectGetsALineWhateverTheFileHeld) {
    struct Case {
        const char* text;
        int32_t objects;
        std::vector<int32_t> saved;
    };
    // The last case shows that a refused file is still overwritten on saving: "4\nnine\n" becomes
    // three lines of zero.
    for (const Case& c :
         {Case{"4\n9\n", 5, {4, 9, 0, 0, 0}}, Case{"4\n9\n6\n", 2, {4, 9}}, Case{"4\nnine\n", 3, {0, 0, 0}}}) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(zecDetectionStatistics(c.objects, write(c.text)).Save());
        EXPECT_EQ(readWholeFile(dir.file("stats")), pythonText(c.saved));
    }
}

TEST_F(DetectionStatisticsTest, ACounterAtTheLargestValueStaysThere) {
    zecDetectionStatistics statistics(2, write("2147483647\n5\n"));
    statistics.Count(0);
    // Only this call raises the total: the full counter ignores its own, so the sum goes from
    // 2147483652 to 2147483653.
    statistics.Count(1);
    EXPECT_EQ(statistics.GetCounters(), (std::vector<int32_t>{2147483647, 6}));
    EXPECT_EQ(statistics.GetTotal(), 2147483647LL + 6);
}

TEST_F(DetectionStatisticsTest, AFileThatCannotBeWrittenIsLoggedAndLeftAlone) {
    // The parent folder does not exist. Loading treats that as a missing file and logs nothing, so
    // the single error comes from Save.
    const zecDetectionStatistics statistics(2, dir.wfile("missing/stats"));
    EXPECT_FALSE(statistics.Save());
    EXPECT_EQ(errors(), 1u);
    EXPECT_EQ(access(dir.file("missing/stats").c_str(), F_OK), -1);
}

TEST_F(DetectionStatisticsTest, ARecordWithoutAFileWritesNothing) {
    zecDetectionStatistics statistics(2);
    statistics.Count(0);
    EXPECT_EQ(statistics.GetCounters(), (std::vector<int32_t>{1, 0}));
    // With no file name there is nothing to write, and that counts as success.
    EXPECT_TRUE(statistics.Save());
    EXPECT_EQ(errors(), 0u);
}

TEST_F(DetectionStatisticsTest, AManagersFileLiesInTheCurrentFolderUnderItsInstanceId) {
    EXPECT_EQ(zecDetectionStatistics::FileNameFor(0), L"DetectionStatisitcs0");
    EXPECT_EQ(zecDetectionStatistics::FileNameFor(12), L"DetectionStatisitcs12");
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // FileNameFor gives a relative name, so the working folder of the whole process is moved into
    // the temporary one. The checks before it is restored are EXPECTs, which do not leave the test
    // early.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    {
        zecDetectionStatistics first(2, zecDetectionStatistics::FileNameFor(0));
        first.Count(1);
        EXPECT_TRUE(first.Save());
        zecDetectionStatistics second(1, zecDetectionStatistics::FileNameFor(1));
        EXPECT_TRUE(second.Save());
    }
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(readWholeFile(dir.file("DetectionStatisitcs0")), "0\n1\n");
    EXPECT_EQ(readWholeFile(dir.file("DetectionStatisitcs1")), "0\n");
}

}  // namespace
}  // namespace test
}  // namespace ZE
