// The timing chrono: the sum, extremes and average of known samples (several
// pieces of work in one sample count once), the files it writes in the folder
// it is given and into a shared stream, read back, and the 4000-sample block.
#include "Tracker/DOZ/Common/zeChrono.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Coeur/System/zePerformanceCounter.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace test {
namespace {

// These tests drive a CChrono through the order it needs: Setup names it and gives it a folder or
// a stream, NextSample opens a sample, and Add or a Start/Stop pair puts milliseconds into that
// sample. A sample counts as closed once the next one is opened, so what Write puts out lags one
// sample behind until the chrono is destroyed. The helper here turns a written text back into
// pairs of sample and average, which the tests compare with sums worked out by hand. The fixture
// prepares the performance counter first and owns the temporary folder.
std::vector<std::pair<double, double>> parsedLines(const std::string& text) {
    std::vector<std::pair<double, double>> values;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        double sample = 0.0, average = 0.0;
        char rest = 0;
        // The trailing %c makes the check strict: a line with anything after its second number
        // converts three items and fails, and a line with one number converts fewer than two.
        EXPECT_EQ(2, std::sscanf(line.c_str(), "%lf %lf%c", &sample, &average, &rest)) << line;
        values.push_back({sample, average});
    }
    return values;
}

// Samples of milliseconds, each made of pieces.
const std::vector<std::vector<float>> kSamples = {{1.5f, 0.5f}, {}, {5.0f}, {1.0f, 1.0f, 1.0f}};

// NextSample comes before the pieces, so the last sample is left open on return. With kSamples the
// sums are 2, 0, 5 and 3, and the 3 is still open.
void record(CChrono& chrono, const std::vector<std::vector<float>>& samples) {
    for (const std::vector<float>& pieces : samples) {
        chrono.NextSample();
        for (float piece : pieces) chrono.Add(piece);
    }
}

class ChronoTest : public LoggedTest {
protected:
    void SetUp() override {
        LoggedTest::SetUp();
        ASSERT_EQ(0, initPerformanceFrequency());
    }
    ScopedTempDir dir;
};

TEST_F(ChronoTest, KnownSamplesGiveTheirSumExtremesAndAverage) {
    CChrono chrono;
    // The test never makes the Statistics folder itself; the file read back further down shows
    // that the chrono creates it.
    chrono.Setup(3, L"T_Known", nullptr, dir.wfile("Statistics/"));
    record(chrono, kSamples);
    EXPECT_FLOAT_EQ(chrono.GetSample(), 3.0f) << "the sample of the current frame";
    chrono.NextSample();  // closes the fourth
    EXPECT_EQ(chrono.GetPositiveCount(), 3) << "pieces of one sample count once";
    EXPECT_DOUBLE_EQ(chrono.GetSum(), 10.0);
    // The empty sample is left out of the divisor: 10 over the 3 positive samples, not 10 over 4,
    // which would give 2.5.
    EXPECT_DOUBLE_EQ(chrono.GetAverage(), 10.0 / 3.0);
    EXPECT_FLOAT_EQ(chrono.GetMaximum(), 5.0f);
    // Unlike the average, the minimum does take the empty sample into account.
    EXPECT_FLOAT_EQ(chrono.GetMinimum(), 0.0f);
    EXPECT_EQ(chrono.GetCurrentIndex(), 4);

    chrono.Write();  // the closed samples, not the open one
    const std::vector<std::pair<double, double>> written =
        parsedLines(readWholeFile(dir.file("Statistics/T_Known.stats")));
    ASSERT_EQ(written.size(), 4u);
    const double expected[] = {2.0, 0.0, 5.0, 3.0};
    for (size_t i = 0; i < written.size(); ++i) {
        EXPECT_NEAR(written[i].first, expected[i], 1e-9) << i;
        // Each line carries the same overall average as it stood at the time of writing, not a
        // running one.
        EXPECT_NEAR(written[i].second, 10.0 / 3.0, 1e-5) << i;
    }
}

TEST_F(ChronoTest, StopWithoutStartChangesNothingAndTwoTimedPiecesAddUp) {
    CChrono chrono;
    chrono.Setup(0, L"T_Timed", nullptr, dir.wfile(""));
    chrono.NextSample();
    chrono.Stop();
    EXPECT_EQ(chrono.GetSample(), 0.0f);
    EXPECT_FALSE(chrono.IsRunning());
    float pieces = 0.0f;
    for (int piece = 0; piece < 2; ++piece) {
        chrono.Start();
        EXPECT_TRUE(chrono.IsRunning());
        // On the second pass the sample already holds the first piece, so the difference isolates
        // the piece being timed.
        const float before = chrono.GetSample();
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
        while (std::chrono::steady_clock::now() < until) {
        }
        chrono.Stop();
        pieces += chrono.GetSample() - before;
        // There is a lower bound alone, because a busy machine may stretch the wait. It sits just
        // under 2 ms since the wait and the chrono may read different clocks.
        EXPECT_GE(chrono.GetSample() - before, 1.9f);
    }
    EXPECT_FLOAT_EQ(chrono.GetSample(), pieces);
    chrono.Stop();
    EXPECT_FLOAT_EQ(chrono.GetSample(), pieces) << "a second stop adds nothing";
    testing::internal::CaptureStdout();
    chrono.Print();
    std::fflush(stdout);
    char printed[64];
    std::snprintf(printed, sizeof printed, "ms : %f\n", static_cast<double>(pieces));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), printed);
}

TEST_F(ChronoTest, ASharedStreamGetsBracketedBlocksAndTheEndWritesTheOpenSample) {
    std::ostringstream shared;
    {
        CChrono chrono;
        // The stream is declared outside the inner block because the chrono still writes to it
        // while being destroyed at the block's end.
        chrono.Setup(1, L"T_Shared", &shared, dir.wfile(""));
        record(chrono, kSamples);
        chrono.Write();
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("T_Shared.stats")));
    std::istringstream in(shared.str());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Two blocks: three closed samples plus two brackets, then all four samples plus two brackets.
    // The second block repeats the first three, so Write does not discard what it wrote.
    ASSERT_EQ(lines.size(), 3u + 2u + 4u + 2u);
    EXPECT_EQ(lines[0], "========== T_Shared : beg ==========");
    // Samples 2, 0 and 5 are closed here, and 7 over the two positive ones is 3.5.
    EXPECT_EQ(lines[1], "2 3.5") << "the average of 2 and 5, in the stream's number format";
    EXPECT_EQ(lines[4], "========== T_Shared : end ==========") << "three closed samples";
    EXPECT_EQ(lines[5], "========== T_Shared : beg ==========");
    EXPECT_EQ(lines[9], "3 3.33333") << "at the end the open sample is written too";
    EXPECT_EQ(lines[10], "========== T_Shared : end ==========");
}

TEST_F(ChronoTest, TheFourThousandAndFirstSampleWritesTheBlockAndStartsAgain) {
    CChrono chrono;
    chrono.Setup(2, L"T_Block", nullptr, dir.wfile("deeper/Statistics/"));
    for (int i = 0; i < CChrono::kCapacity; ++i) {
        chrono.NextSample();
        chrono.Add(static_cast<float>(i % 4));
    }
    // Filling the last slot writes nothing yet; the block goes out when the next NextSample finds
    // no room.
    EXPECT_EQ(readWholeFile(dir.file("deeper/Statistics/T_Block.stats")), "");
    chrono.NextSample();
    EXPECT_EQ(chrono.GetCurrentIndex(), 0);
    EXPECT_EQ(chrono.GetSample(), 0.0f);
    const std::vector<std::pair<double, double>> written =
        parsedLines(readWholeFile(dir.file("deeper/Statistics/T_Block.stats")));
    ASSERT_EQ(written.size(), size_t(CChrono::kCapacity));
    EXPECT_EQ(written[3999].first, 3.0);
    // The zeros do not count: 6000 ms over 3000 positive samples is 2, where dividing by all 4000
    // would give 1.5.
    EXPECT_NEAR(written[0].second, 2.0, 1e-5) << "1, 2 and 3 in turn";
}

TEST_F(ChronoTest, WithoutANameNothingIsOpenedAndAnUnopenableFileIsLogged) {
    {
        CChrono chrono;
        chrono.Setup(0, L"", nullptr, dir.wfile(""));
        record(chrono, kSamples);
        std::ostringstream shared;
        CChrono unnamed;
        unnamed.Setup(1, L"", &shared, dir.wfile(""));
        record(unnamed, kSamples);
        unnamed.Write();
        // A stream does not replace the name: without one, even an explicit Write puts out
        // nothing, brackets included.
        EXPECT_EQ(shared.str(), "");
    }
    // Checked after the inner block so that the writing done at destruction is covered as well.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_TRUE(log.listener.messages().empty());

    // A plain file standing where the folder should be makes the open fail whatever the user's
    // rights are.
    writeWholeFile(dir.file("plain"), "a file, not a folder");
    CChrono blocked;
    blocked.Setup(0, L"T_Blocked", nullptr, dir.wfile("plain/"));
    record(blocked, kSamples);
    EXPECT_EQ(log.listener.containing(ZE_LOG_ERROR, "Cannot open the statistics file " + dir.file("plain/T_Blocked.stats"))
                  .size(),
              1u);
}

}  // namespace
}  // namespace test
}  // namespace ZE
