/*
 * Tests three ways of following points from one frame to the next on a synthetic sequence whose
 * true motion is known. The fixture configures the engine, fills a previous set whose records
 * point to model points, and builds the image pyramids that the own and guided forms take; the
 * library form instead works from the image the engine holds. Each form adds the points it
 * followed to the current set and links them to their previous records. Those links persist
 * between calls, so tests that track again clear them and the current set first. The last test
 * checks the debug drawing pixel by pixel.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "../../zeFlowTestSequence.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/TrackerLite/pymKLTEngine.h"
#include "Tracker/ImageProcessing/zePyramidLevels.h"

namespace ZE {
namespace {

// Shared state for all the tests. A followed point is identified by the distance of its source
// pointer from &previous[0], so the records of previous must stay in place while current is
// examined; a capacity of 200 leaves room for the points used here.
class KLTEngine : public ::testing::Test {
protected:
    void SetUp() override { configure(); }
    // May be called again within a test: it adds another target to the same context and configures
    // the engine for the index returned, so the new threshold applies from then on.
    void configure(int errorThreshold = -1) {
        auto* target = new zecTargetConfig();
        target->GetKLTEngineConfig()->RecursiveErrorThresold = errorThreshold;
        context.GetPreProcessingConfig()->ProcessingWidth = 320;
        context.GetPreProcessingConfig()->ProcessingHeight = 240;
        engine.Configure(context, context.GetMultiTargetConfig()->AddTarget(target));
    }
    // A previous set at the given positions, each with a model point.
    void fill(const std::vector<cv::Point2f>& points) {
        // Assigning can move the vector's storage, so model pointers from an earlier fill are void
        // afterwards. The loop below sets them anew.
        models.assign(points.size(), pymMatchObservation());
        previous.Clear();
        for (size_t i = 0; i < points.size(); ++i) {
            // X carries the point's index, which lets a test recognise the record after its
            // coordinates have been copied to the current set.
            pymMatchObservation& o = previous.AddPoint3D(points[i].x, points[i].y, double(i), 2.0, 3.0);
            o.model = &models[i];
            // Cleared records are reused with their old contents, so a link from an earlier
            // tracking call would survive without this.
            o.source = nullptr;
            o.state = 1;
        }
    }
    // Rebuilds both pyramids and returns the number of points added. The levels start at half the
    // 320 x 240 frame: 160 x 120, 80 x 60, 40 x 30 and 20 x 15. It doesn't empty current; a caller
    // tracking more than once has to.
    int trackOwn(const cv::Mat& prev, const cv::Mat& cur, int border = 11) {
        prevLevels.Allocate(160, 120, 4);
        curLevels.Allocate(160, 120, 4);
        prevLevels.Build(prev);
        curLevels.Build(cur);
        return engine.TrackOwn(prev, cur, prevLevels.level.data(), curLevels.level.data(), previous, current, border);
    }
    zecTrackingContext context;
    pymKLTEngine engine{200};
    std::vector<pymMatchObservation> models;
    pymMatchObservationSet previous{200}, current{200};
    zecPyramidLevels prevLevels, curLevels;
    const test::FlowSequence sequence = test::flowSequence(100);
};

TEST_F(KLTEngine, ConfigureTakesTheKeysAndTheScalesToTheProcessingSize) {
    EXPECT_EQ(engine.GetProcessingSize(), cv::Size(160, 120));
    // The processing size is half the configured 320 x 240 in each direction, hence 160 / 320 =
    // 0.5 and 120 / 240 = 0.5.
    EXPECT_DOUBLE_EQ(engine.GetScaleX(), 0.5);
    EXPECT_DOUBLE_EQ(engine.GetScaleY(), 0.5);
    EXPECT_EQ(engine.GetWindowHalfSize(), 3);
    EXPECT_EQ(engine.GetLevelCount(), 4);
    EXPECT_EQ(engine.GetForm(), 1);
    EXPECT_EQ(engine.GetFlags(), 0);
}

TEST_F(KLTEngine, OwnFormLinksEveryFollowedPointBothWays) {
    fill(sequence.points);
    // One point starts in another state to show that the new state depends on the old one: 2
    // becomes 3, while 1 stays 1.
    previous[3].state = 2;
    const int added = trackOwn(sequence.first, sequence.frames[1].image);
    EXPECT_GE(added, 95);
    EXPECT_EQ(current.Count(), added);
    EXPECT_EQ(engine.GetCount(), added);
    EXPECT_TRUE(engine.GetFlags() & pymKLTEngine::kPreviousPyramidReady);
    for (int j = 0; j < current.Count(); ++j) {
        const pymMatchObservation& t = current[j];
        ASSERT_NE(t.source, nullptr);
        // The new record's source lies inside previous, so the pointer difference is the point's
        // index, which also selects its model and true position.
        const size_t i = size_t(t.source - &previous[0]);
        // The link must close: the previous record points to the new one, and the new one back to
        // it.
        EXPECT_EQ(t.source->source, &t);
        EXPECT_EQ(t.model, &models[i]);
        EXPECT_TRUE(models[i].used);
        EXPECT_TRUE(t.used);
        EXPECT_DOUBLE_EQ(t.X, double(i));
        EXPECT_EQ(t.state, i == 3 ? 3 : 1);
        EXPECT_LT(cv::norm(cv::Point2f(float(t.u), float(t.v)) - sequence.truth(1, sequence.points[i])), 0.5);
    }
}

TEST_F(KLTEngine, BorderAndStatusDecideWhatIsAdded) {
    // Still frames: every point stays where it was. Half the border is 5.
    fill({{5.0f, 100.0f}, {4.9f, 100.0f}, {314.9f, 100.0f}, {315.0f, 100.0f}, {100.0f, 5.0f}, {100.0f, 235.0f}});
    // The accepted range is half open: 5 <= x < 320 - 5 and 5 <= y < 240 - 5. So 5.0 and 314.9
    // pass while 4.9 and 315.0 fail, and y = 5 passes while y = 235 fails, leaving points 0, 2 and
    // 4.
    EXPECT_EQ(trackOwn(sequence.first, sequence.first), 3);
    EXPECT_EQ(current[0].source, &previous[0]);
    EXPECT_EQ(current[1].source, &previous[2]);
    EXPECT_EQ(current[2].source, &previous[4]);
    // A point above the error threshold (status 3) is dropped in the own form.
    configure(1);
    fill({{100.0f, 100.0f}});
    current.Clear();
    cv::Mat noisy;
    cv::Mat noise(sequence.first.size(), CV_8UC1);
    // The upper bound is exclusive, so each pixel gains 0 to 39 grey levels. The scene hasn't
    // moved, but the remaining difference exceeds the threshold of 1.
    cv::randu(noise, 0, 40);
    cv::add(sequence.first, noise, noisy);
    EXPECT_EQ(trackOwn(sequence.first, noisy), 0);
    // Nothing to follow: nothing added, the flag still set.
    previous.Clear();
    EXPECT_EQ(trackOwn(sequence.first, noisy), 0);
    EXPECT_TRUE(engine.GetFlags() & pymKLTEngine::kPreviousPyramidReady);
}

TEST_F(KLTEngine, LibraryFormFollowsOnTheProcessingImagesAndSkipsLinkedPoints) {
    fill(sequence.points);
    previous[0].model = nullptr;  // no model point
    pymMatchObservation became;
    // Both directions are set, since the record counts as tracked when its source points back to
    // it. The local record has to outlive the tracking call.
    became.source = &previous[1];  // already tracked into an observation that points back
    previous[1].source = &became;
    // Gives the library form the frame to track from. No pyramid exists for it yet, so the flags
    // stay 0 until the first tracking call.
    engine.SetCurrentImage(sequence.first);
    EXPECT_EQ(engine.GetFlags(), 0);
    EXPECT_EQ(engine.GetPreviousImage().size(), cv::Size(160, 120));
    const int added = engine.TrackLibrary(sequence.frames[1].image, previous, current, 11);
    EXPECT_GE(added, 90);
    EXPECT_TRUE(engine.GetFlags() & pymKLTEngine::kPreviousPyramidReady);
    for (int j = 0; j < current.Count(); ++j) {
        const pymMatchObservation& t = current[j];
        const size_t i = size_t(t.source - &previous[0]);
        // Points 0 and 1 were made ineligible above, so neither may turn up as a source.
        EXPECT_GE(i, 2u);
        EXPECT_EQ(t.state, 1);
        // The tolerance is twice that of the own form: tracking runs on half-size images, where
        // one frame pixel is half a pixel.
        EXPECT_LT(cv::norm(cv::Point2f(float(t.u), float(t.v)) - sequence.truth(1, sequence.points[i])), 1.0);
    }
    // The next call tracks from the frame just given.
    for (int j = 0; j < previous.Count(); ++j) previous[j].source = nullptr;
    current.Clear();
    EXPECT_GE(engine.TrackLibrary(sequence.frames[1].image, previous, current, 11), 0);
    pymMatchObservationSet empty;
    current.Clear();
    EXPECT_EQ(engine.TrackLibrary(sequence.frames[2].image, empty, current, 11), 0);
}

TEST_F(KLTEngine, GuidedFormFollowsTheReferencePointsThenEveryPoint) {
    fill(sequence.points);
    for (size_t i = 0; i < models.size(); ++i) {
        // Quadrants are numbered 0 and 1 along the top, 2 and 3 along the bottom. A point at (200,
        // 50) gets 1 + 0 = 1, and one at (200, 200) gets 1 + 2 = 3.
        models[i].quadrant = (sequence.points[i].x >= 160 ? 1 : 0) + (sequence.points[i].y >= 120 ? 2 : 0);
    }
    // The frame's centre comes first, then the centres of quadrants 0 to 3, so the reference for
    // quadrant q is at index q + 1.
    const cv::Point2d start[] = {{160, 120}, {80, 60}, {240, 60}, {80, 180}, {240, 180}};
    for (size_t f : {1u, 3u, 4u}) {
        SCOPED_TRACE(f);
        cv::Point2d references[5];
        std::copy(start, start + 5, references);
        references[4] = cv::Point2d(400, 180);  // outside the frame: not used, left as it is
        current.Clear();
        // Each round starts from unlinked points, as the round before left its links in previous.
        for (int j = 0; j < previous.Count(); ++j) previous[j].source = nullptr;
        prevLevels.Allocate(160, 120, 4);
        curLevels.Allocate(160, 120, 4);
        prevLevels.Build(sequence.first);
        curLevels.Build(sequence.frames[f].image);
        // The references go in as start positions and come back as the positions followed to,
        // which is why they are copied afresh each round.
        const int added = engine.TrackGuided(sequence.first, sequence.frames[f].image, prevLevels.level.data(),
                                             curLevels.level.data(), previous, current, references, 11, false);
        // Quadrant 3 has no usable reference, yet its points are still expected to be followed.
        EXPECT_GE(added, 95);
        // The references are followed at coarse levels only (a level-3 pixel is 16 frame pixels here).
        for (int k = 0; k < 4; ++k) {
            const cv::Point2f truth = sequence.truth(f, cv::Point2f(float(start[k].x), float(start[k].y)));
            EXPECT_LT(cv::norm(cv::Point2d(truth) - references[k]), k == 0 ? 16.0 : 8.0) << k;
        }
        EXPECT_EQ(references[4], cv::Point2d(400, 180));
        for (int j = 0; j < current.Count(); ++j) {
            const size_t i = size_t(current[j].source - &previous[0]);
            EXPECT_EQ(current[j].state, 1);
            EXPECT_LT(cv::norm(cv::Point2f(float(current[j].u), float(current[j].v)) -
                               sequence.truth(f, sequence.points[i])),
                      0.3);
        }
    }
    // No quadrant point to follow: the guided tracker fails and nothing is added.
    cv::Point2d none[5] = {{-5, -5}, {-5, -5}, {-5, -5}, {-5, -5}, {-5, -5}};
    // All five references lie outside the frame, so no quadrant has a start, although the points
    // themselves could be followed.
    current.Clear();
    EXPECT_EQ(engine.TrackGuided(sequence.first, sequence.frames[1].image, prevLevels.level.data(),
                                 curLevels.level.data(), previous, current, none, 11, false),
              0);
    EXPECT_EQ(current.Count(), 0);
}

// The debug view draws on the frame (its texture lies within 20 to 225): white
// circles at the references given and at the points' previous positions, black
// ones where they were followed to, and nothing else.
TEST_F(KLTEngine, GuidedFormInDebugModeDrawsTheReferencesAndThePointsFollowed) {
    fill(sequence.points);
    for (size_t i = 0; i < models.size(); ++i) {
        models[i].quadrant = (sequence.points[i].x >= 160 ? 1 : 0) + (sequence.points[i].y >= 120 ? 2 : 0);
    }
    const cv::Point2d start[] = {{160, 120}, {80, 60}, {240, 60}, {80, 180}, {400, 180}};
    cv::Point2d references[5];
    std::copy(start, start + 5, references);
    prevLevels.Allocate(160, 120, 4);
    curLevels.Allocate(160, 120, 4);
    prevLevels.Build(sequence.first);
    const cv::Mat& frame = sequence.frames[3].image;
    curLevels.Build(frame);
    EXPECT_TRUE(engine.GetDebugView().empty());
    ASSERT_GE(engine.TrackGuided(sequence.first, frame, prevLevels.level.data(), curLevels.level.data(), previous,
                                 current, references, 11, true),
              95);
    // This refers to the engine's own image, so a later drawing would show through it. The last
    // check therefore compares with a clone.
    const cv::Mat& view = engine.GetDebugView();
    ASSERT_EQ(view.size(), frame.size());
    ASSERT_EQ(view.type(), frame.type());
    // Each drawn pixel lies on a circle around one of the positions.
    std::vector<std::pair<cv::Point2d, double>> circles;
    // Index 4 is left out: it lies outside the frame and must not be drawn. References have
    // circles of radius 5, points of radius 2.
    for (int k = 0; k < 4; ++k) circles.push_back({start[k], 5.0}), circles.push_back({references[k], 5.0});
    for (int j = 0; j < current.Count(); ++j) {
        circles.push_back({cv::Point2d(current[j].source->u, current[j].source->v), 2.0});
        circles.push_back({cv::Point2d(current[j].u, current[j].v), 2.0});
    }
    // A drawn circle is made of whole pixels, so 1.5 pixels of slack are allowed: for radius 5,
    // distances between 3.5 and 6.5 pass.
    const auto onCircle = [&](cv::Point2d p) {
        for (const auto& c : circles)
            if (std::fabs(cv::norm(p - c.first) - c.second) < 1.5) return true;
        return false;
    };
    int32_t drawn = 0, elsewhere = 0;
    for (int y = 0; y < view.rows; ++y)
        for (int x = 0; x < view.cols; ++x) {
            // The texture holds neither 0 nor 255, so each drawn pixel differs from the frame and
            // none is missed.
            if (view.at<uint8_t>(y, x) == frame.at<uint8_t>(y, x)) continue;
            ++drawn;
            if (!onCircle(cv::Point2d(x, y))) ++elsewhere;
        }
    EXPECT_GT(drawn, 100);
    EXPECT_EQ(elsewhere, 0);
    // A reference's old circle is white where nothing else is drawn, its new one black.
    const auto colourAround = [&](cv::Point2d centre, uint8_t colour) {
        int32_t n = 0;
        // The box of 13 x 13 pixels holds the whole circle of radius 5. The centre must lie at
        // least 6 pixels from the frame's edge, as at() needs valid coordinates.
        for (int y = int(centre.y) - 6; y <= int(centre.y) + 6; ++y)
            for (int x = int(centre.x) - 6; x <= int(centre.x) + 6; ++x) n += view.at<uint8_t>(y, x) == colour;
        return n;
    };
    for (int k = 0; k < 4; ++k) {
        EXPECT_GT(colourAround(start[k], 255), 0) << k;
        EXPECT_GT(colourAround(references[k], 0), 0) << k;
    }
    // Without the flag the view stays as it was.
    const cv::Mat before = view.clone();
    current.Clear();
    for (int j = 0; j < previous.Count(); ++j) previous[j].source = nullptr;
    std::copy(start, start + 5, references);
    // A different frame is passed, so a redrawn view would differ from the clone. A NORM_INF of 0
    // means that not a single pixel changed.
    engine.TrackGuided(sequence.first, sequence.frames[1].image, prevLevels.level.data(), curLevels.level.data(),
                       previous, current, references, 11, false);
    EXPECT_EQ(cv::norm(before, engine.GetDebugView(), cv::NORM_INF), 0.0);
}

}  // namespace
}  // namespace ZE
