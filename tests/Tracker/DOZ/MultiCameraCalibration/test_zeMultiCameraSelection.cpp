// Choosing the homographies: greedy order, quotas with shared views and camera
// pairs, the random search and its rating.

#include <set>

#include <gtest/gtest.h>

#include "Tracker/DOZ/MultiCameraCalibration/zeMultiCameraCalibration.h"

namespace ZE {
namespace {

using Kept = std::set<std::pair<int, int>>;  // (camera, view)

// A view of n points (pattern positions only matter for their count) whose
// homography moves the pattern origin to (ox, oy).
void addView(multi_camera_calibration& calibration, int camera, int n, double ox = 0, double oy = 0) {
    std::vector<point_match> points;
    // The points lie on one line, which does not determine a homography. That is why the matrix is
    // passed in below rather than estimated.
    for (int i = 0; i < n; ++i) points.push_back({ox + i, oy, static_cast<double>(i), 0.0});
    // A pure translation: the pattern origin (0, 0) lands on (ox, oy), which is the position the
    // spread rating works with.
    const cv::Matx33f shift(1, 0, static_cast<float>(ox), 0, 1, static_cast<float>(oy), 0, 0, 1);
    calibration.add_view(camera, points, &shift);
}

// Selection shows only in the homography pointers: a dropped view keeps its slot but loses its
// matrix, so the indices here stay those of the original views.
Kept kept(const multi_camera_calibration& calibration) {
    Kept result;
    for (int c = 0; c < calibration.camera_count(); ++c)
        for (size_t v = 0; v < calibration.camera(c).views.size(); ++v)
            if (calibration.camera(c).views[v].homography) result.insert({c, static_cast<int>(v)});
    return result;
}

// Camera 0 sees views 0, 1, 2; camera 1 sees views 0 and 2.
void gappedRig(multi_camera_calibration& calibration) {
    calibration.add_camera(640, 480);
    calibration.add_camera(640, 480);
    for (int v = 0; v < 3; ++v) {
        addView(calibration, 0, 4);
        if (v == 1) {
            // The placeholder keeps view numbers aligned between the cameras; without it, camera
            // 1's next view would get index 1 instead of 2. Five homographies exist in total.
            calibration.add_empty_view(1);
        } else {
            addView(calibration, 1, 4);
        }
    }
}

struct GreedyCase {
    int requested;
    Kept expected;
    bool warns;
};

class MultiCameraGreedySelection : public testing::TestWithParam<GreedyCase> {};

TEST_P(MultiCameraGreedySelection, KeepsTheFirstHomographiesInViewOrder) {
    multi_camera_calibration calibration;
    gappedRig(calibration);
    testing::internal::CaptureStdout();
    // Succeeds even when 9 are requested and only 5 exist; a shortage gives a warning and keeps
    // them all.
    EXPECT_TRUE(calibration.select_greedy(GetParam().requested));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(kept(calibration), GetParam().expected);
    EXPECT_EQ(printed.find("WARNING: Only 5 homographies available instead of the requested") != std::string::npos,
              GetParam().warns)
        << printed;
}

// The order is view by view, and by camera within a view. View 1 exists only in camera 0, so the
// third pick is (0, 1) and the fourth already (0, 2). Requesting exactly 5 must not warn.
INSTANTIATE_TEST_SUITE_P(Cases, MultiCameraGreedySelection,
                         testing::Values(GreedyCase{3, {{0, 0}, {1, 0}, {0, 1}}, false},
                                         GreedyCase{4, {{0, 0}, {1, 0}, {0, 1}, {0, 2}}, false},
                                         GreedyCase{5, {{0, 0}, {1, 0}, {0, 1}, {0, 2}, {1, 2}}, false},
                                         GreedyCase{9, {{0, 0}, {1, 0}, {0, 1}, {0, 2}, {1, 2}}, true}));

TEST(MultiCameraQuotaSelection, TakesTheRichestViewsThenSharesViewsBetweenCameraPairs) {
    // Camera 0's richest views are 10..14, camera 1's are 15..19.
    multi_camera_calibration calibration;
    calibration.add_camera(640, 480);
    calibration.add_camera(640, 480);
    for (int v = 0; v < 20; ++v) {
        addView(calibration, 0, v >= 10 && v < 15 ? 12 : 6);
        addView(calibration, 1, v >= 15 ? 12 : 6);
    }
    testing::internal::CaptureStdout();
    // Ten homographies over two cameras make a quota of five each, which the five views with 12
    // points fill exactly.
    ASSERT_TRUE(calibration.select_by_quota(10, 1.0));
    const std::string printed = testing::internal::GetCapturedStdout();
    // The message reports the 10 picks of the quotas; the sharing step raises the number kept to
    // 30.
    EXPECT_NE(printed.find("Selected 10 homographies out of 40. Minimum was: 10\n"), std::string::npos) << printed;
    // The quotas fill the request; each camera with itself then adds its first five
    // others, and the pairs (0, 1) and (1, 0) share views 0..4 and 5..9.
    Kept expected;
    // Camera 0 gets 10..14 from its quota, 0..4 from the pairing with itself and 5..9 from sharing
    // with camera 1. Camera 1 gets 15..19, 0..4 and 5..9 in the same way.
    for (int v = 0; v < 15; ++v) expected.insert({0, v});
    for (int v = 0; v < 10; ++v) expected.insert({1, v});
    for (int v = 15; v < 20; ++v) expected.insert({1, v});
    EXPECT_EQ(kept(calibration), expected);
}

TEST(MultiCameraQuotaSelection, FailsForACameraWhoseQuotaIsZero) {
    multi_camera_calibration calibration;
    for (int c = 0; c < 3; ++c) {
        calibration.add_camera(640, 480);
        for (int v = 0; v < 4; ++v) addView(calibration, c, 6);
    }
    testing::internal::CaptureStdout();
    // Two homographies spread over three cameras give a whole-number quota of 0, although each
    // camera has four views. The first camera already fails.
    EXPECT_FALSE(calibration.select_by_quota(2, 1.0));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR: Could not detect >= 2 homographies for camera 0\n"),
              std::string::npos);
}

TEST(MultiCameraRandomSelection, KeepsTheRequestedNumberOfExistingHomographies) {
    multi_camera_calibration calibration;
    gappedRig(calibration);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(calibration.select_by_random_search(3, 8, 1.0, 1.0, 1.0));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Filtering 3 homographies out of 5 ones ...\n"), std::string::npos);
    // Trials are numbered from 0, so the eighth and last one is solution 7.
    EXPECT_NE(printed.find("Solution 7, quality: "), std::string::npos);
    const Kept result = kept(calibration);
    // The draw is random, so only facts true of any draw are checked: the size, and that the empty
    // view (1, 1) is never picked.
    EXPECT_EQ(result.size(), 3u);
    EXPECT_EQ(result.count({1, 1}), 0u);
}

TEST(MultiCameraRandomSelection, DrawsNoMorePairsThanThereAreHomographies) {
    multi_camera_calibration calibration;
    gappedRig(calibration);
    const std::vector<std::pair<int, int>> pairs = calibration.random_selection(10);
    EXPECT_EQ(Kept(pairs.begin(), pairs.end()), kept(calibration));
    // The set comparison above hides duplicates; the size of the list shows that no pair was drawn
    // twice.
    EXPECT_EQ(pairs.size(), 5u);
}

TEST(MultiCameraRandomSelection, RefusesWithoutTrialsOrEnoughHomographies) {
    multi_camera_calibration calibration;
    gappedRig(calibration);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(calibration.select_by_random_search(3, 0, 1.0, 1.0, 1.0));
    // Unlike the greedy choice, which warns and goes on, the random search treats a request for 6
    // out of 5 as an error.
    EXPECT_FALSE(calibration.select_by_random_search(6, 5, 1.0, 1.0, 1.0));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("ERROR: Only 5 homographies available instead of the requested 6 ones!\n"),
              std::string::npos);
    EXPECT_EQ(kept(calibration).size(), 5u) << "a refused search removes nothing";
}

TEST(MultiCameraRandomSelection, RatesPointsReuseAndSpread) {
    multi_camera_calibration calibration;
    calibration.add_camera(640, 480);  // diagonal 800
    addView(calibration, 0, 4, 100, 100);
    addView(calibration, 0, 4, 130, 140);
    addView(calibration, 0, 8, 300, 300);
    // The origins lie at (100, 100) and (130, 140), so the distance is sqrt(30² + 40²) = 50. The
    // third view is not selected below but still counts in the totals, 16 points and 3
    // homographies. With weights 1, 2 and 4 the rating is 0.5 + 1.333 + 0.125, about 1.958.
    EXPECT_DOUBLE_EQ(calibration.homography_origin_distance(0, 0, 1), 50.0);
    // Points 8 / 16, reuse (1 + 1) / (1 · 3), spread (50 + 50) / (800 · 2²).
    EXPECT_NEAR(calibration.selection_quality({{0, 0}, {0, 1}}, 1.0, 2.0, 4.0), 0.5 + 2.0 * 2.0 / 3.0 + 4.0 / 32.0,
                1e-9);
}

}  // namespace
}  // namespace ZE
