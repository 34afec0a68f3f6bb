// The tracker's statistics over a tracked sequence: with the GLOBAL switches on,
// the measurement and timer files in "Statistics" hold one record per frame,
// read back here line by line and compared with what the tracker showed after
// each frame; with them off, or not allowed, no file is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <vector>

#include "Coeur/System/zePerformanceCounter.h"
#include "Tracker/App/zeTrackingAppTest.h"
#include "Tracker/DOZ/Common/zeStatistics.h"
#include "Tracker/DOZ/Tracker/ObjectTrackingManager.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/DOZ/TrackerLite/Interface/TrackerLiteManager.h"
#include "Tracker/DOZ/TrackerLite/Interface/pymObjectTrackingLite.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

using test::TrackingAppTest;

// What the tracker showed of object 0 after one frame.
struct FrameView {
    int32_t state = 0;
    bool trackedAtStart = false;
    int32_t current = 0, previous = 0, keyframePoints = -1, keyframe = -1;
    int32_t roi[4] = {0, 0, 0, 0};
    float pose[6] = {};
    // Per point: x, y, keyframe match, keyframe inlier, previous match, previous inlier.
    std::vector<std::array<int32_t, 6>> points;
};

FrameView viewOf(const zeDOZ_ObjectTracking& object, bool trackedAtStart) {
    FrameView view;
    view.state = object.GetState();
    view.trackedAtStart = trackedAtStart;
    const zecDOZ_FeaturePointList& points = object.GetCurrentPoints();
    view.current = points.Count();
    view.previous = object.GetPreviousPoints().Count();
    if (const zeDOZ_TrackingView* keyframe = object.GetKeyframesManager()->GetCurrentKeyframe()) {
        view.keyframePoints = keyframe->Points().Count();
        view.keyframe = object.GetKeyframesManager()->GetCurrentKeyframeIndex();
    }
    for (int k = 0; k < 4; ++k) view.roi[k] = object.GetRegionOfInterest()[k];
    object.GetPose().GetPoseAsAngles(view.pose);
    for (int32_t i = 0; i < points.Count(); ++i) {
        const zecDOZ_FeaturePoint& p = points[i];
        view.points.push_back({int32_t(p.x), int32_t(p.y), p.keyframeMatch != nullptr, p.keyframeInlier,
                               p.previousMatch != nullptr, p.previousInlier});
    }
    return view;
}

// The lines of a statistics file, each as its numbers.
std::vector<std::vector<double>> numberLines(const std::string& path) {
    std::vector<std::vector<double>> lines;
    std::istringstream text(test::readWholeFile(path));
    for (std::string line; std::getline(text, line);) {
        std::istringstream numbers(line);
        std::vector<double> values;
        for (double v; numbers >> v;) values.push_back(v);
        lines.push_back(values);
    }
    return lines;
}

// A value as the stream wrote it (six significant digits).
bool writtenNear(double written, double value) {
    return std::abs(written - value) <= 5e-6 * std::max(1.0, std::abs(value));
}

bool exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

class TrackingAppStatisticsTest : public TrackingAppTest {
protected:
    void SetUp() override {
        TrackingAppTest::SetUp();
        ASSERT_EQ(initPerformanceFrequency(), 0);
        zecTrackingContext::SetTrackerDataFolder(dir.wfile(""));
    }
    std::string statistics(const std::string& name) const { return dir.file("Statistics/" + name + ".stats"); }
};

// Every record of a frame's measurements against what the tracker showed after
// that frame: the files hold all frames but the last, whose records are still
// being written when the tracker goes.
TEST_F(TrackingAppStatisticsTest, TheMeasurementFilesHoldEachTrackedFramesRecords) {
    const std::wstring path = saveConfiguration("tracker.xml", 1, "statistics");
    const int32_t capture = openSequence();
    ASSERT_GE(capture, 0);
    std::vector<FrameView> frames;
    {
        auto app = std::make_unique<TrackingApp>();
        ASSERT_TRUE(app->Initialize(path, capture, true, 0, 0)) << loggedText();
        ASSERT_EQ(app->GetObjectCount(), 1);
        for (int k = 0; k < kFrames; ++k) {
            const bool trackedAtStart = app->GetObjectState(0) == zeDOZ_ObjectTracking::STATE_TRACKED;
            ASSERT_EQ(app->ProcessFrame(nullptr, nullptr), 0);
            frames.push_back(viewOf(*app->GetFullTracker()->GetObject(0), trackedAtStart));
        }
    }
    const size_t written = frames.size() - 1;
    const auto info = numberLines(statistics("S_M_TrackerInfo"));
    const auto counts = numberLines(statistics("S_M_InterestPoints"));
    const auto keyframes = numberLines(statistics("S_M_KeyFrame"));
    const auto correlations = numberLines(statistics("S_M_Correlation"));
    const auto regions = numberLines(statistics("S_M_ROI"));
    const auto poses = numberLines(statistics("S_M_Minimization"));
    for (const auto* lines : {&info, &counts, &keyframes, &correlations, &regions, &poses})
        ASSERT_EQ(lines->size(), written);

    int followed = 0;
    for (size_t k = 0; k < written; ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        const FrameView& f = frames[k];
        ASSERT_EQ(info[k], std::vector<double>{double(f.state)});
        ASSERT_EQ(counts[k].size(), 6u);
        if (f.keyframePoints >= 0) {
            EXPECT_EQ(counts[k], (std::vector<double>{double(f.current), 0, double(f.previous), 0,
                                                     double(f.keyframePoints), 0}));
        }
        ASSERT_EQ(keyframes[k].size(), 4u);
        ASSERT_EQ(correlations[k].size(), 6u);
        ASSERT_EQ(regions[k].size(), 4u);
        ASSERT_EQ(poses[k].size(), 18u);
        // The keyframe step's counts are the pose step's keyframe counts.
        EXPECT_EQ(correlations[k][2], 0);
        EXPECT_EQ(correlations[k][5], 0);
        if (keyframes[k][0] != -1) {
            EXPECT_EQ(correlations[k][0], keyframes[k][2]);
            EXPECT_EQ(correlations[k][1], keyframes[k][3]);
        }
        if (f.state == zeDOZ_ObjectTracking::STATE_TRACKED) {
            EXPECT_EQ(regions[k], (std::vector<double>{double(f.roi[0]), double(f.roi[1]), double(f.roi[2]),
                                                      double(f.roi[3])}));
        } else {
            EXPECT_EQ(regions[k], std::vector<double>(4, -1.0));
        }
        if (keyframes[k][0] == -1) {
            // No pose step ran (a detection's own step may run on a frame not tracked
            // at its start): the step's records keep their reset values.
            EXPECT_EQ(keyframes[k], std::vector<double>(4, -1.0));
            EXPECT_EQ(correlations[k], std::vector<double>(6, 0.0));
            EXPECT_EQ(poses[k], std::vector<double>(18, 0.0));
        }
        if (!f.trackedAtStart || f.state != zeDOZ_ObjectTracking::STATE_TRACKED) continue;
        ++followed;
        EXPECT_EQ(keyframes[k][0], f.keyframe);
        EXPECT_EQ(keyframes[k][1], f.keyframePoints);
        EXPECT_GT(keyframes[k][3], 0);
        EXPECT_GE(keyframes[k][2], keyframes[k][3]);
        EXPECT_GT(correlations[k][3], 0);  // previous-frame matches
        // Previous pose first, the frame's pose last.
        for (int i = 0; i < 6; ++i) {
            EXPECT_PRED2(writtenNear, poses[k][i], frames[k - 1].pose[i]) << i;
            EXPECT_PRED2(writtenNear, poses[k][12 + i], f.pose[i]) << i;
        }
    }
    EXPECT_GE(followed, kFrames / 2) << "frames followed from the last one";

    // The point list: the frames' points one after the other, one line each.
    const auto points = numberLines(statistics("M_InterestPointsList"));
    size_t line = 0;
    for (size_t k = 0; k < written; ++k) {
        for (const std::array<int32_t, 6>& p : frames[k].points) {
            ASSERT_LT(line, points.size()) << "frame " << k;
            const std::vector<double>& v = points[line++];
            ASSERT_EQ(v.size(), 16u);
            EXPECT_EQ(v[0], p[0]);
            EXPECT_EQ(v[1], p[1]);
            EXPECT_EQ(v[2], p[2]);
            EXPECT_EQ(v[8], p[2] ? p[3] : 0);
            EXPECT_EQ(v[9], p[4]);
            EXPECT_EQ(v[15], p[4] ? p[5] : 0);
            if (!p[2]) {
                EXPECT_EQ(std::vector<double>(v.begin() + 3, v.begin() + 8), std::vector<double>(5, -1.0));
            }
        }
    }
    EXPECT_EQ(line, points.size());

    // The timers of the tracking steps: one sample per frame (the last one
    // included), time where the step ran; the object is taken over from the
    // last frame only when it was tracked then.
    const char* const trackedSteps[] = {"T_KeyFrameSelection", "T_InterestPoints", "T_CorrelationsWithKF",
                                        "T_MinimizationStep1", "T_OutlierDetectionKF", "T_RecopyPreviousObject",
                                        "T_KeyFrameReprojection"};
    for (const char* step : trackedSteps) {
        const auto samples = numberLines(statistics(step));
        ASSERT_EQ(samples.size(), frames.size()) << step;
        for (size_t k = 0; k < frames.size(); ++k) {
            if (frames[k].trackedAtStart) {
                EXPECT_GT(samples[k][0], 0.0) << step << " frame " << k;
            } else if (std::string(step) == "T_RecopyPreviousObject") {
                EXPECT_EQ(samples[k][0], 0.0) << step << " frame " << k;
            }
        }
    }
    const auto swaps = numberLines(statistics("T_RecopyPreviousFrame"));
    ASSERT_EQ(swaps.size(), frames.size());
    for (size_t k = 0; k < frames.size(); ++k) EXPECT_GT(swaps[k][0], 0.0) << k;
}

// The light tracker records the poses of its frame step: the frame's pose first,
// the previous frame's second and third.
TEST_F(TrackingAppStatisticsTest, TheLightTrackerRecordsItsFramesPoses) {
    const std::wstring path = saveConfiguration("lite.xml", 1, "lite, statistics");
    const int32_t capture = openSequence();
    ASSERT_GE(capture, 0);
    struct LightFrame {
        bool followed = false;  // tracked at the start and at the end of the frame
        float pose[6] = {};
    };
    std::vector<LightFrame> frames;
    {
        auto app = std::make_unique<TrackingApp>();
        ASSERT_TRUE(app->Initialize(path, capture, true, 0, 0)) << loggedText();
        ASSERT_NE(app->GetLightTracker(), nullptr);
        for (int k = 0; k < kFrames; ++k) {
            const bool trackedAtStart = app->GetObjectState(0) == pymObjectTrackingLite::STATE_TRACKED;
            ASSERT_EQ(app->ProcessFrame(nullptr, nullptr), 0);
            LightFrame frame;
            frame.followed = trackedAtStart && app->GetObjectState(0) == pymObjectTrackingLite::STATE_TRACKED;
            app->GetLightTracker()->GetObjectPose(0)->GetPoseAsAngles(frame.pose);
            frames.push_back(frame);
        }
    }
    const auto poses = numberLines(statistics("S_M_Minimization"));
    ASSERT_EQ(poses.size(), frames.size() - 1);
    int followed = 0;
    for (size_t k = 1; k < poses.size(); ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        ASSERT_EQ(poses[k].size(), 18u);
        if (!frames[k].followed) continue;
        ++followed;
        for (int i = 0; i < 6; ++i) {
            EXPECT_PRED2(writtenNear, poses[k][i], frames[k].pose[i]) << i;
            EXPECT_PRED2(writtenNear, poses[k][6 + i], frames[k - 1].pose[i]) << i;
            EXPECT_EQ(poses[k][12 + i], poses[k][6 + i]) << i;
        }
    }
    EXPECT_GE(followed, kFrames / 2) << "frames followed from the last one";
}

struct QuietCase {
    const char* name;
    const char* change;  // of the saved configuration
    bool allowed;        // the host allows statistics
};

class QuietStatisticsTest : public TrackingAppStatisticsTest, public ::testing::WithParamInterface<QuietCase> {};

TEST_P(QuietStatisticsTest, WritesNoFile) {
    const QuietCase& c = GetParam();
    const std::wstring path = saveConfiguration("tracker.xml", 1, c.change);
    const int32_t capture = openSequence();
    ASSERT_GE(capture, 0);
    {
        TrackingApp app;
        app.SetStatisticsAllowed(c.allowed);
        ASSERT_TRUE(app.Initialize(path, capture, true, 0, 0)) << loggedText();
        for (int k = 0; k < 4; ++k) ASSERT_EQ(app.ProcessFrame(nullptr, nullptr), 0);
        EXPECT_EQ(getMeasurementStatistics(), nullptr);
        EXPECT_EQ(chronoMilliseconds(ZE_CHRONO_INTEREST_POINTS), -1.0);
    }
    EXPECT_FALSE(exists(statistics("S_M_TrackerInfo")));
    EXPECT_FALSE(exists(statistics("T_InterestPoints")));
}

INSTANTIATE_TEST_SUITE_P(Cases, QuietStatisticsTest,
                         ::testing::Values(QuietCase{"SwitchedOff", "", true},
                                           QuietCase{"NotAllowedByTheHost", "statistics", false}),
                         [](const ::testing::TestParamInfo<QuietCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ZE
