// The tracker application on a made sequence of a textured box: its mesh target
// is found again from its keyframes, followed as the camera turns around it,
// given no pose while it is out of view and found again when it comes back, in
// each way of matching its keyframes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Coeur/Base/zeRandom15.h"
#include "Tracker/App/zeTrackingAppTest.h"
#include "Tracker/DOZ/Tracker/ObjectTrackingManager.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/zeObjectSequence.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

constexpr int kObjectFrames = 48;

struct MatchingCase {
    const char* name;
    const char* reprojection;  // IntegralPlanarReprojection
    const char* method;        // TrackingMethod
};

class TrackingAppObject : public test::TrackingAppTest, public ::testing::WithParamInterface<MatchingCase> {
protected:
    static void SetUpTestSuite() {
        s_folder = std::make_unique<test::ScopedTempDir>();
        const test::CommandResult made =
            test::makeObjectSequence(s_folder->file("seq"), "--frames " + std::to_string(kObjectFrames) +
                                                                " --seed 3 --keyframes 6 --leave-view 20:31");
        ASSERT_EQ(made.exitCode, 0) << made.output;
    }
    static void TearDownTestSuite() { s_folder.reset(); }

    void SetUp() override {
        TrackingAppTest::SetUp();
        static_cast<zecCameraBaseConfig*>(configManager()->findSection("CAMERABASE"))->parameters() =
            test::objectSequenceCamera();
    }

    // The sequence's configuration with the case's keys, beside its model and keyframes.
    std::wstring configuration(const MatchingCase& c) {
        std::string text = test::readWholeFile(s_folder->file("seq/tracker.xml"));
        const auto set = [&](const std::string& key, const std::string& value) {
            const std::string open = "<" + key + ">";
            const size_t start = text.find(open);
            ASSERT_NE(start, std::string::npos) << key;
            const size_t end = text.find("</" + key + ">", start);
            text.replace(start + open.size(), end - start - open.size(), value);
        };
        set("INTEGRALPLANARREPROJECTION", c.reprojection);
        set("TRACKINGMETHOD", c.method);
        test::writeWholeFile(s_folder->file("seq/case.xml"), text);
        return utf8ToWide(s_folder->file("seq/case.xml"));
    }

    int32_t openFrames() { return test::openFrameCapture(utf8ToWide(s_folder->file("seq/frame_%04d.png"))); }

    static std::unique_ptr<test::ScopedTempDir> s_folder;
};

std::unique_ptr<test::ScopedTempDir> TrackingAppObject::s_folder;

// Frames of the sequence: in-view frames, those within 2 % and 2 degrees, the
// first such frame after the box came back, and the frames given a pose out of
// view or a pose beyond 10 % or 10 degrees with half of the box in view.
struct ObjectRun {
    int inView = 0, close = 0, outOfView = 0, afterReturn = -1;
    std::string wrong, shown;
};

ObjectRun runObject(TrackingApp& app, const std::vector<test::ObjectTruth>& truth) {
    ObjectRun run;
    for (size_t k = 0; k < truth.size(); ++k) {
        EXPECT_EQ(app.ProcessFrame(nullptr, nullptr), 0);
        EXPECT_FALSE(app.IsFailed()) << "frame " << k;
        const test::ObjectTruth& expected = truth[k];
        const bool tracked = app.GetObjectState(0) == zeDOZ_ObjectTracking::STATE_TRACKED;
        if (expected.inside == 0.0) {
            ++run.outOfView;
            if (tracked) run.shown += " " + std::to_string(k);
            continue;
        }
        if (expected.state == 1) ++run.inView;
        if (!tracked) continue;
        double R[9], t[3];
        app.GetFullTracker()->GetObjectPose(0)->GetRotationTranslation(R, t);
        const double degrees = test::angleBetweenDegrees(cv::Matx33d(R), expected.R);
        const double percent = test::translationPercent(cv::Vec3d(t), expected.t);
        if (expected.inside >= 0.5 && (degrees > 10.0 || percent > 10.0)) run.wrong += " " + std::to_string(k);
        if (expected.state != 1 || degrees > 2.0 || percent > 2.0) continue;
        ++run.close;
        if (k > 31 && run.afterReturn < 0) run.afterReturn = int(k);
    }
    return run;
}

TEST_P(TrackingAppObject, FollowsTheBoxFromItsKeyframesAndFindsItAgainAfterItLeaves) {
    const std::wstring path = configuration(GetParam());
    const std::vector<test::ObjectTruth> truth = test::readObjectTruth(s_folder->file("seq/truth.csv"));
    ASSERT_EQ(truth.size(), size_t(kObjectFrames));
    // Whatever the pose solvers' random draws start from.
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("draws from " + std::to_string(seed));
        zeSeedRand15(seed);
        const int32_t capture = openFrames();
        ASSERT_GE(capture, 0);
        ObjectRun run;
        {
            TrackingApp app;
            ASSERT_TRUE(app.Initialize(path, capture, true, 0, 0)) << loggedText();
            ASSERT_NE(app.GetFullTracker(), nullptr);
            ASSERT_EQ(app.GetObjectCount(), 1);
            run = runObject(app, truth);
        }
        releaseVideoCapture(capture);
        std::printf("%s, draws from %u: %d of %d in-view frames within 2 %% and 2 degrees, found again on frame %d\n",
                    GetParam().name, seed, run.close, run.inView, run.afterReturn);
        EXPECT_GT(run.outOfView, 0);
        EXPECT_EQ(run.shown, "") << "poses out of view";
        EXPECT_EQ(run.wrong, "") << "poses beyond 10 % or 10 degrees";
        EXPECT_GE(run.close, run.inView * 85 / 100);
        EXPECT_GE(run.afterReturn, 32);
        EXPECT_LE(run.afterReturn, 36);
    }
}

INSTANTIATE_TEST_SUITE_P(Matching, TrackingAppObject,
                         ::testing::Values(MatchingCase{"KeyframePatches", "0", "0"},
                                           MatchingCase{"WholeKeyframeModeOnAMesh", "1", "0"},
                                           MatchingCase{"KeyframesThenPreviousFrame", "0", "2"}),
                         [](const ::testing::TestParamInfo<MatchingCase>& info) { return info.param.name; });

}  // namespace
}  // namespace ZE
