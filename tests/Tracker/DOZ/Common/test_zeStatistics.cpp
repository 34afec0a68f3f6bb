// The tracker's statistics: timers that act only while enabled, measurement
// buffers cycled in blocks of 400 records, the files they write in the folder
// "Statistics" of the data folder (read back line by line), and the tracking
// rate of the capture's cycle meter.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Coeur/System/zePerformanceCounter.h"
#include "Coeur/System/zeTimeBase.h"
#include "Tracker/DOZ/Common/zeCaptureCycleMeter.h"
#include "Tracker/DOZ/Common/zeStatistics.h"
#include "Tracker/DOZ/Common/zeTrackerDataFolder.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

// Checks the timers, measurement buffers and capture cycle meter by driving them frame by frame
// and comparing the text files they leave with exact lines. The fixture gives every test a fresh
// temporary data folder and one reference to the shared timers. Timers and measurements both
// follow NextFrame: it opens a frame, calls made afterwards fill it, and finished records reach a
// file when a block is full, on an explicit flush or at destruction. Tests that read files
// therefore depend on how many frames were opened and on which were still open at the end.
std::vector<std::string> lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> result;
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// Opens for reading, so asking does not create the file. An empty file counts as existing, which
// lines() cannot tell from a missing one.
bool exists(const std::string& path) { return std::ifstream(path).good(); }

// Serves record types whose Set takes four ints, here the keyframe and region records. The type
// must be named at the call, as no argument reveals it.
template <class Measure>
Measure fourInts(int a, int b, int c, int d) {
    Measure measure;
    measure.Set(a, b, c, d);
    return measure;
}

zesTrackerInfoMeasure trackerInfo(int value) {
    zesTrackerInfoMeasure measure;
    measure.Set(value);
    return measure;
}

// Waits (busily) until the steady clock has moved on by at least that long.
void spend(std::chrono::microseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
    }
}

// The timers are process-wide, so each test takes its own reference and gives it back; settings
// and samples would otherwise leak into the next test.
class StatisticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        initTimeBase(0.001, 0.02);
        ASSERT_EQ(0, initPerformanceFrequency());
        // The data folder is set before anything that writes statistics is created.
        setTrackerDataFolder(dir.wfile(""));
        acquireChronoStatistics();
    }
    void TearDown() override {
        // Destruction and the last release both write files, so they come before the data folder
        // is cleared.
        destroyMeasurementStatistics();
        releaseChronoStatistics();
        setTrackerDataFolder(std::wstring());
        resetTimeBase();
    }
    std::string statistics(const std::string& name) const { return dir.file("Statistics/" + name); }

    test::ScopedTempDir dir;
};

TEST_F(StatisticsTest, DisabledTimersDoNothingAndAnswerMinusOne) {
    zecChronoStatistics& chronos = *getChronoStatistics();
    chronos.SetUp(false, false);
    // SetUp(false, false) leaves no timers at all, which is why adding one yields null and reading
    // one yields -1 instead of 0, the answer for an enabled timer that has not run.
    EXPECT_EQ(0, chronos.GetCount());
    EXPECT_EQ(nullptr, chronos.AddChrono(L"T_Extra", -1));
    testing::internal::CaptureStdout();
    chronos.Start(ZE_CHRONO_GLOBAL_IDLE);
    chronos.Stop(ZE_CHRONO_GLOBAL_IDLE);
    chronos.Print(ZE_CHRONO_GLOBAL_IDLE);
    std::fflush(stdout);
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    EXPECT_EQ(-1.0, chronos.GetValue(ZE_CHRONO_GLOBAL_IDLE));
    EXPECT_EQ(-1, chronos.GetFrameIndex());
    chronos.NextFrame();  // frames are counted all the same
    EXPECT_EQ(0, chronos.GetFrameIndex());
}

TEST_F(StatisticsTest, EnabledTimersAddUpEachFrameAndWriteTheirSamples) {
    {
        // The inner block ends the life of this reference, because the release further down
        // destroys the object behind it; the code after the block fetches the new one.
        zecChronoStatistics& chronos = *getChronoStatistics();
        chronos.SetUp(true, false);
        ASSERT_EQ(ZE_CHRONO_COUNT, chronos.GetCount());
        EXPECT_EQ(L"T_GlobalIdle", chronos.GetChrono(0)->GetName());
        EXPECT_EQ(L"T_CaptureFrame", chronos.GetChrono(ZE_CHRONO_CAPTURE_FRAME)->GetName());
        EXPECT_EQ(L"T_FacetAreaComputing", chronos.GetChrono(21)->GetName());
        EXPECT_EQ(nullptr, chronos.GetChrono(22));
        CChrono* extra = chronos.AddChrono(L"T_Extra", -1);
        ASSERT_NE(nullptr, extra);
        // The built-in timers hold ids 0 to 21, so the added timer, passed -1 as its id, gets 22.
        EXPECT_EQ(22, extra->GetId());

        // Opens frame 0. The index starts at -1, so a frame must be opened before its parts are
        // timed.
        chronos.NextFrame();
        // Two timed parts of one frame add up.
        for (int part = 0; part < 2; ++part) {
            chronos.Start(ZE_CHRONO_CAPTURE_FRAME);
            spend(std::chrono::milliseconds(3));
            chronos.Stop(ZE_CHRONO_CAPTURE_FRAME);
        }
        const double frame0 = chronos.GetValue(ZE_CHRONO_CAPTURE_FRAME);
        // Two parts of at least 3 ms make 6 ms; the 0.1 ms of slack allows for the timer and the
        // wait using different clocks.
        EXPECT_GE(frame0, 5.9);
        testing::internal::CaptureStdout();
        chronos.Print(ZE_CHRONO_CAPTURE_FRAME);
        std::fflush(stdout);
        char printed[64];
        std::snprintf(printed, sizeof printed, "ms : %f\n", frame0);
        EXPECT_EQ(printed, testing::internal::GetCapturedStdout());
        chronos.NextFrame();
        // A new frame starts from 0, so the sum of frame 0 is not carried over.
        EXPECT_EQ(0.0, chronos.GetValue(ZE_CHRONO_CAPTURE_FRAME));
        chronos.NextFrame();
        releaseChronoStatistics();  // the last reference: every timer writes what it holds
        // Takes a new reference at once, so that the one released in TearDown has its counterpart
        // and the rest of the test has timers again.
        acquireChronoStatistics();

        // One line per sample: its milliseconds and the average of the samples above 0.
        const std::vector<std::string> written = lines(statistics("T_CaptureFrame.stats"));
        // Three NextFrame calls give three samples. The last frame is still open at the release
        // and is written too, unlike the open frame of the measurement buffers.
        ASSERT_EQ(3u, written.size());
        double value = 0.0, average = 0.0;
        ASSERT_EQ(2, std::sscanf(written[0].c_str(), "%lf %lf", &value, &average));
        // The file holds rounded text, so the comparison allows one part in a thousand.
        EXPECT_NEAR(frame0, value, 1e-3 * frame0);
        EXPECT_NEAR(frame0, average, 1e-3 * frame0);
        // Frames 1 and 2 timed nothing. Zero samples do not enter the average, so after a first
        // line "6.1 6.1" the next two would both read "0 6.1".
        EXPECT_EQ("0 " + written[0].substr(written[0].find(' ') + 1), written[1]);
        EXPECT_EQ(written[1], written[2]);
        EXPECT_EQ(3u, lines(statistics("T_Extra.stats")).size());
    }
    // A full history goes to the file as one block, at once.
    zecChronoStatistics& chronos = *getChronoStatistics();
    chronos.SetUp(true, false);
    // The loop runs kCapacity + 1 times: the first kCapacity calls fill the history and the extra
    // one forces it out. The new sample stays in memory, so the file has exactly kCapacity lines.
    for (int frame = 0; frame <= CChrono::kCapacity; ++frame) chronos.NextFrame();
    const std::vector<std::string> block = lines(statistics("T_GlobalIdle.stats"));
    ASSERT_EQ(static_cast<size_t>(CChrono::kCapacity), block.size());
    EXPECT_EQ("0 0", block.back()) << "no sample above 0: the average is 0";
}

TEST_F(StatisticsTest, MeasurementFilesTakeBlocksOf400RecordsAndTheRestAtTheEnd) {
    struct Case {
        bool pointList;
        std::vector<std::string> files;
    } cases[] = {
        {false,
         {"S_M_TrackerInfo", "S_M_InterestPoints", "S_M_KeyFrame", "S_M_Correlation", "S_M_ROI", "S_M_Minimization"}},
        {true, {"M_InterestPointsList"}},
    };
    // The case without the point list must run first. Files stay in the folder between cases, so a
    // list file left by the other case would break the check that it is absent.
    for (const Case& c : cases) {
        bool created = false;
        setUpMeasurementStatistics(created, true, c.pointList, false, L"S");
        EXPECT_TRUE(created);
        // The files are there straight after the set-up, before any record is made.
        for (const std::string& file : c.files) EXPECT_TRUE(exists(statistics(file + ".stats"))) << file;
        EXPECT_EQ(c.pointList, exists(statistics("M_InterestPointsList.stats")));
        destroyMeasurementStatistics();
    }

    bool created = false;
    setUpMeasurementStatistics(created, true, false, false, L"S");
    zecMeasurementStatistics& measures = *getMeasurementStatistics();
    // A second set-up while the object exists keeps it and reports created as false, so the
    // reference taken above stays valid.
    setUpMeasurementStatistics(created, true, false, false, L"S");
    EXPECT_FALSE(created);
    EXPECT_EQ(-1, measures.GetFrameCount());
    const std::string keyframes = statistics("S_M_KeyFrame.stats");
    for (int frame = 0; frame < 450; ++frame) {
        measures.NextFrame();
        // Frames that record nothing keep the starting value of the record.
        if (frame % 7 == 3) continue;
        measures.Record(ZE_MEASURE_KEYFRAME, fourInts<zesKeyFrameMeasure>(frame, frame + 1, frame + 2, frame + 3));
        // Comes after the valid record on purpose: if the kind were not checked, the nines would
        // replace the frame's values and show up in the file.
        measures.Record(ZE_MEASURE_KEYFRAME, fourInts<zesROIMeasure>(9, 9, 9, 9));  // of another kind: ignored
        measures.Record(ZE_MEASURE_TRACKER_INFO, trackerInfo(frame));
        measures.Record(42, trackerInfo(-5));  // no buffer answers
        // Frame 399 is the 400th record and fills the buffer, yet nothing is written until the
        // next NextFrame. Neither 399 nor 400 is skipped by the modulo test (remainders 0 and 1),
        // so both checks are reached.
        if (frame == 399) {
            EXPECT_EQ(0u, lines(keyframes).size());
        }
        if (frame == 400) {
            EXPECT_EQ(400u, lines(keyframes).size());
        }
    }
    EXPECT_EQ(449, measures.GetFrameCount());
    // Frames 0 to 399 left with the first block, so frame 449 sits at index 449 - 400 = 49.
    EXPECT_EQ(49, measures.GetBuffer(ZE_MEASURE_KEYFRAME)->CurrentIndex());
    destroyMeasurementStatistics();
    EXPECT_EQ(nullptr, getMeasurementStatistics());

    // The record of the frame still open at the end is not written.
    const std::vector<std::string> written = lines(keyframes);
    // 450 frames were opened; 400 went out as a block and 49 at destruction, leaving out frame
    // 449.
    ASSERT_EQ(449u, written.size());
    for (int frame = 0; frame < 449; ++frame) {
        std::string expected = "-1 -1 -1 -1";
        if (frame % 7 != 3)
            expected = std::to_string(frame) + " " + std::to_string(frame + 1) + " " + std::to_string(frame + 2) + " " +
                       std::to_string(frame + 3);
        ASSERT_EQ(expected, written[frame]) << frame;
    }
    const std::vector<std::string> info = lines(statistics("S_M_TrackerInfo.stats"));
    ASSERT_EQ(449u, info.size());
    // Frame 3 was skipped (3 % 7 == 3), and the starting value of this record is 0, not the -1 of
    // the keyframe record.
    EXPECT_EQ("0", info[3]);
    EXPECT_EQ("448", info[448]);
}

TEST_F(StatisticsTest, AllMeasurementsInTheSharedFileAreFramedByTheirNames) {
    bool created = false;
    // The fourth argument sends all kinds to one file, which lies in the data folder itself and
    // not in "Statistics".
    setUpMeasurementStatistics(created, true, true, true, L"S");
    zecMeasurementStatistics& measures = *getMeasurementStatistics();
    for (int frame = 0; frame < 3; ++frame) {
        measures.NextFrame();
        measures.Record(ZE_MEASURE_ROI, fourInts<zesROIMeasure>(frame, 2, 30, 40));
        zesInterestPointsListMeasure list;
        list.points.resize(1);
        list.points[0].x = 1;
        list.points[0].y = 2;
        measures.Record(ZE_MEASURE_INTEREST_POINTS_LIST, list);
    }
    measures.FlushAll();
    destroyMeasurementStatistics();  // nothing more to write: no record twice
    EXPECT_FALSE(exists(statistics("S_M_ROI.stats")));

    const std::vector<std::string> shared = lines(dir.file("S_M_AllMeasurements.stats"));
    // Returns the index of the first matching line, or -1, so the positions below refer to the
    // first block of each name.
    const auto at = [&](const std::string& line) {
        for (size_t i = 0; i < shared.size(); ++i)
            if (shared[i] == line) return static_cast<int>(i);
        return -1;
    };
    const int begin = at("========== S_M_ROI : beg ==========");
    ASSERT_GE(begin, 0);
    ASSERT_LT(static_cast<size_t>(begin + 3), shared.size());
    EXPECT_EQ("0 2 30 40", shared[begin + 1]);
    EXPECT_EQ("1 2 30 40", shared[begin + 2]);
    // The end mark follows two records although three frames were made: frame 2 was still open
    // when FlushAll ran.
    EXPECT_EQ("========== S_M_ROI : end ==========", shared[begin + 3]);
    const int list = at("========== M_InterestPointsList : beg ==========");
    ASSERT_GE(list, 0);
    EXPECT_EQ("1 2 0 -1 -1 -1 -1 -1 0 0 -1 -1 -1 -1 -1 0", shared[list + 1]);
    // Flushed once with its records and once empty at the end.
    int roiBlocks = 0;
    for (const std::string& line : shared) roiBlocks += line == "========== S_M_ROI : beg ==========";
    EXPECT_EQ(2, roiBlocks);
    // Frames 0 and 1 together appear twice in the whole file, so the flush at destruction did not
    // repeat them.
    EXPECT_EQ(2, std::count(shared.begin(), shared.end(), std::string("0 2 30 40")) +
                     std::count(shared.begin(), shared.end(), std::string("1 2 30 40")));
}

TEST_F(StatisticsTest, DisabledMeasurementsRecordNothing) {
    bool created = false;
    setUpMeasurementStatistics(created, false, true, false, L"S");
    // The object is created even when disabled; it just has no buffers or files, and Record finds
    // nothing to fill.
    ASSERT_TRUE(created);
    EXPECT_FALSE(exists(statistics("S_M_TrackerInfo.stats")));
    getMeasurementStatistics()->NextFrame();
    getMeasurementStatistics()->Record(ZE_MEASURE_TRACKER_INFO, trackerInfo(4));
    EXPECT_EQ(nullptr, getMeasurementStatistics()->GetBuffer(ZE_MEASURE_TRACKER_INFO));
}

TEST_F(StatisticsTest, TheTrackingRateIsInfiniteUntilTheCycleHistoryIsFull) {
    AddCaptureCycleMeterReference();
    spend(std::chrono::milliseconds(2));
    MarkCapturedFrame();
    EXPECT_TRUE(std::isinf(getTrackingRate()));
    // Together with the mark above this makes 17 marks, which enclose 16 full cycles; after them
    // the rate is finite.
    for (int cycle = 0; cycle < 16; ++cycle) {
        spend(std::chrono::milliseconds(2));
        MarkCapturedFrame();
    }
    const double rate = getTrackingRate();
    EXPECT_TRUE(std::isfinite(rate));
    EXPECT_GT(rate, 0.0);
    // The rate is in frames per second: cycles of 2 ms give at most 500, and the bound of about
    // 526 leaves room for clock differences.
    EXPECT_LE(rate, 1000.0 / 1.9);  // cycles of at least 2 ms
    ReleaseCaptureCycleMeterReference();
    EXPECT_EQ(rate, GetCaptureRate());  // the last rate stays
}

// Two tracking instances run their threads at once on the process-wide timers
// and cycle meter: every frame counts (the thread sanitizer sees any unlocked access).
TEST_F(StatisticsTest, TrackingThreadsOfTwoInstancesShareTheTimersAndTheCycleMeter) {
    getChronoStatistics()->SetUp(true, false);
    constexpr int kFrames = 500;
    auto track = [] {
        AddCaptureCycleMeterReference();
        for (int frame = 0; frame < kFrames; ++frame) {
            startChrono(ZE_CHRONO_GLOBAL_IDLE);
            MarkCapturedFrame();
            stopChrono(ZE_CHRONO_GLOBAL_IDLE);
            // The results here and on the next line are dropped; the calls are made so that reads
            // run against the other thread's writes.
            GetCaptureRate();
            chronoMilliseconds(ZE_CHRONO_GLOBAL_IDLE);
            getChronoStatistics()->NextFrame();
        }
        ReleaseCaptureCycleMeterReference();
    };
    AddCaptureCycleMeterReference();  // the meter outlives both threads
    std::thread first(track), second(track);
    first.join();
    second.join();
    ReleaseCaptureCycleMeterReference();
    // Counting starts at -1, so 2 * 500 calls end at 999. A lost increment would give a smaller
    // index.
    EXPECT_EQ(getChronoStatistics()->GetFrameIndex(), 2 * kFrames - 1);
}

}  // namespace
}  // namespace ZE
