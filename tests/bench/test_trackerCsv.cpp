/*
 * Round-trips tracker lines through a CSV file and checks the parser's refusals, its optional
 * covered fraction and the frame time statistics. A line holds frame, state and time, then 12 pose
 * numbers and 8 corner numbers, 23 fields in all, or 25 with the inside and covered fractions
 * appended. The first test writes header, lines and a summary line into one file in that order, so
 * reading it back also shows that the summary is skipped.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench/trackerCsv.h"
#include "support/zeTestSupport.h"

namespace {

using ZE::bench::FrameTimeSummary;
using ZE::bench::TargetPose;
using ZE::bench::TrackerCsvLine;

TargetPose samplePose() {
    TargetPose pose;
    pose.rotation = cv::Matx33d(0.36, 0.48, -0.8, -0.8, 0.6, 0.0, 0.48, 0.64, 0.6);
    // The first component needs ten decimals, so a writer that rounds too coarsely fails the 1e-9
    // comparison after reading.
    pose.translation = cv::Vec3d(-0.0123456789, 0.25, 2.75);
    // These coordinates are multiples of 1/8, exact in binary and in three decimals, which lets
    // the corners be compared with EXPECT_EQ.
    pose.corners = {cv::Point2d(10.25, 20.5), cv::Point2d(300.125, 18), cv::Point2d(310, 200.75),
                    cv::Point2d(-4.5, 210)};
    return pose;
}

TEST(TrackerCsv, WrittenLinesReadBackWithTheirEmptyFields) {
    ZE::test::ScopedTempDir folder;
    const std::string path = folder.file("run.csv");
    std::vector<TrackerCsvLine> written(3);
    written[0].frame = 0;
    written[0].state = 2;
    written[0].milliseconds = 4.125;
    written[0].pose = samplePose();
    written[1].frame = 1;
    written[1].state = 0;
    // This line has a time but no pose and the last one a pose but no time, so both kinds of empty
    // field are written.
    written[1].milliseconds = 12.5;
    written[2].frame = 7;
    written[2].state = 1;
    written[2].pose = samplePose();

    FrameTimeSummary summary;
    std::FILE* out = std::fopen(path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fprintf(out, "%s\n", ZE::bench::kTrackerCsvHeader);
    for (const TrackerCsvLine& line : written) {
        ZE::bench::writeTrackerCsvLine(out, line);
        summary.add(line.milliseconds.value_or(0.0), line.pose.has_value());
    }
    std::fprintf(out, "%s\n", summary.line("tracker").c_str());
    // Closing flushes the buffered lines; the file is read through its path right after.
    std::fclose(out);

    const std::string text = ZE::test::readWholeFile(path);
    // Without a pose the line keeps its 23 fields: 20 commas follow the time, one before each of
    // the 12 pose and 8 corner fields.
    EXPECT_NE(text.find("\n1,0,12.500,,,,,,,,,,,,,,,,,,,,\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n7,1,,0.36,0.48,-0.8,"), std::string::npos) << text;

    std::vector<TrackerCsvLine> read;
    std::string error;
    ASSERT_TRUE(ZE::bench::readTrackerCsv(path, read, error)) << error;
    ASSERT_EQ(read.size(), written.size());
    for (size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read[i].frame, written[i].frame);
        EXPECT_EQ(read[i].state, written[i].state);
        EXPECT_EQ(read[i].milliseconds, written[i].milliseconds);
        // A mismatch must stop the test here, since the lines below dereference both poses.
        ASSERT_EQ(read[i].pose.has_value(), written[i].pose.has_value());
        if (!read[i].pose) continue;
        EXPECT_LT(cv::norm(read[i].pose->rotation - written[i].pose->rotation), 1e-9);
        EXPECT_LT(cv::norm(read[i].pose->translation - written[i].pose->translation), 1e-9);
        for (size_t c = 0; c < 4; ++c) EXPECT_EQ(read[i].pose->corners[c], written[i].pose->corners[c]);
    }
}

TEST(TrackerCsv, RefusesMalformedLines) {
    // With three leading fields, these 12 numbers make 15 fields and the 8 corners make 23, which
    // gives the counts and field numbers expected below. The fourth corner number, for example, is
    // field 3 + 12 + 4 = 19.
    const std::string pose = "1,0,0,0,1,0,0,0,1,0.1,0.2,2";
    const std::string corners = "1,2,3,4,5,6,7,8";
    struct Bad {
        std::string text;
        const char* reason;
    };
    const Bad cases[] = {
        {"", "1 fields where 23 or 25 were expected"},
        {"3,1,2.5," + pose, "15 fields where 23 or 25 were expected"},
        {"3,1,2.5," + pose + "," + corners + ",9", "24 fields where 23 or 25 were expected"},
        {"3,1,2.5," + pose + "," + corners + ",1,0,0", "26 fields where 23 or 25 were expected"},
        {"3,1,2.5," + pose + "," + corners + ",1.5,0", "the inside and covered fractions"},
        {"3,1,2.5," + pose + "," + corners + ",1,-0.1", "the inside and covered fractions"},
        {"3,1,2.5," + pose + "," + corners + ",1,", "the inside and covered fractions"},
        {"x,1,2.5," + pose + "," + corners, "the frame and the state must be integers"},
        {"3,1.5,2.5," + pose + "," + corners, "the frame and the state must be integers"},
        {"3,1,fast," + pose + "," + corners, "the time is not a number"},
        {"3,1,2.5," + pose + ",1,2,3,4,5,6,7,", "field 23 is \"\""},
        {"3,1,2.5,,0,0,0,1,0,0,0,1,0.1,0.2,2," + corners, "field 4 is \"\""},
        {"3,1,2.5," + pose + ",1,2,3,nan,5,6,7,8", "field 19 is \"nan\""},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.text);
        TrackerCsvLine line;
        std::string error;
        EXPECT_FALSE(ZE::bench::parseTrackerCsvLine(c.text, line, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }

    ZE::test::ScopedTempDir folder;
    ZE::test::writeWholeFile(folder.file("bad.csv"), std::string(ZE::bench::kTrackerCsvHeader) + "\n# note\n" +
                                                         "0,1," + std::string(20, ',') + "\n0,1\n");
    std::vector<TrackerCsvLine> lines;
    std::string error;
    EXPECT_FALSE(ZE::bench::readTrackerCsv(folder.file("bad.csv"), lines, error));
    EXPECT_EQ(error, folder.file("bad.csv") + ":4: 2 fields where 23 or 25 were expected");
    EXPECT_FALSE(ZE::bench::readTrackerCsv(folder.file("none.csv"), lines, error));
    EXPECT_EQ(error, "cannot read " + folder.file("none.csv"));
}

TEST(TrackerCsv, ReadsTheCoveredFractionOfATruthLine) {
    const std::string pose = "1,0,0,0,1,0,0,0,1,0.1,0.2,2,1,2,3,4,5,6,7,8";
    struct Case {
        std::string text;
        bool withPose;
        std::optional<double> covered;
    };
    // The last of 25 fields is the covered fraction: 0.4250 gives 0.425, while a 23-field line
    // leaves it unset, which differs from 0.0. It is also read when the pose fields are empty.
    const Case cases[] = {
        {"4,1,," + pose, true, std::nullopt},
        {"4,1,," + pose + ",1.0000,0.4250", true, 0.425},
        {"4,0,," + pose + ",0.3000,0.0000", true, 0.0},
        {"4,0," + std::string(20, ',') + ",0,0", false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TrackerCsvLine line;
        std::string error;
        ASSERT_TRUE(ZE::bench::parseTrackerCsvLine(c.text, line, error)) << error;
        EXPECT_EQ(line.frame, 4);
        EXPECT_EQ(line.pose.has_value(), c.withPose);
        EXPECT_EQ(line.covered, c.covered);
        if (line.pose) {
            EXPECT_EQ(line.pose->corners[3], cv::Point2d(7, 8));
        }
    }
}

TEST(FrameTimeSummary, MedianAndNinetiethPercentileBetweenRanks) {
    struct Case {
        std::vector<double> times;
        double median, p90;
    };
    // The percentile p lies at position p * (n - 1) of the sorted times. For 1, 2, 3, 4 the 0.9
    // position is 2.7, giving 3 + 0.7 * (4 - 3) = 3.7; no times give 0.
    const Case cases[] = {
        {{}, 0.0, 0.0},
        {{7.0}, 7.0, 7.0},
        {{4.0, 1.0, 3.0, 2.0}, 2.5, 3.7},
        {{10, 1, 9, 2, 8, 3, 7, 4, 6, 5, 100}, 6.0, 10.0},
    };
    for (const Case& c : cases) {
        FrameTimeSummary summary(c.times.size());
        // Even indices carry a pose, which makes (n + 1) / 2 of them, and 0 for an empty run.
        for (size_t i = 0; i < c.times.size(); ++i) summary.add(c.times[i], i % 2 == 0);
        EXPECT_DOUBLE_EQ(summary.percentile(0.5), c.median);
        EXPECT_DOUBLE_EQ(summary.percentile(0.9), c.p90);
        EXPECT_EQ(summary.framesWithPose(), (c.times.size() + 1) / 2);
    }
    FrameTimeSummary summary;
    for (double ms : {4.0, 1.0, 3.0, 2.0}) summary.add(ms, ms > 1.5);
    EXPECT_EQ(summary.line("baseline"), "# baseline: 4 frames, 3 with a pose, median 2.500 ms, p90 3.700 ms per frame");
}

}  // namespace
