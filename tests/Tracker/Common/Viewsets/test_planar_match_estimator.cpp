// The affine and homography stages on matches whose truth is known: the
// inlier counts that decide each stage, implausible maps, and too few matches.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "Tracker/Common/Viewsets/planar_match_estimator.h"
#include "Tracker/Common/Viewsets/planar_model_recognizer.h"

namespace ZE {
namespace {

// Model points, the camera points they are matched to and the matches, `count` of each.
class match_storage {
public:
    point_match* data() { return m_matches.data(); }
    int size() const { return int(m_matches.size()); }
    int flagged() const {
        int n = 0;
        for (const point_match& m : m_matches) n += m.inlier ? 1 : 0;
        return n;
    }

protected:
    explicit match_storage(int count) : m_model(size_t(count)), m_image(size_t(count)), m_matches(size_t(count)) {}

    std::vector<model_point> m_model;
    std::vector<keypoint> m_image;
    std::vector<point_match> m_matches;
};

// Matches of model points seen through an affine map (a b c / d e f), then
// outliers far from where the map puts their model points.
class match_set : public match_storage {
public:
    match_set(int inliers, int outliers, const cv::Matx23f& map) : match_storage(inliers + outliers) {
        const int count = inliers + outliers;
        cv::RNG rng(uint64_t(count) * 31 + uint64_t(inliers));
        for (int i = 0; i < count; ++i) {
            model_point& model = m_model[size_t(i)];
            model.u = rng.uniform(20.0, 600.0);
            model.v = rng.uniform(20.0, 460.0);
            model.class_index = i;
            const cv::Vec3f p(float(model.u), float(model.v), 1.0f);
            const cv::Vec2f seen = map * p;
            keypoint& image = m_image[size_t(i)];
            image.u = seen[0];
            image.v = seen[1];
            if (i >= inliers) {
                image.u += rng.uniform(0, 2) ? 200.0f + float(i) * 7.0f : -300.0f - float(i) * 5.0f;
                image.v += 150.0f + float(i) * 3.0f;
            }
            m_matches[size_t(i)] = {&image, &model, 0.5f, false};
        }
    }
};

const cv::Matx23f kTurned(0.9f, -0.3f, 40.0f, 0.3f, 0.9f, 10.0f);

TEST(planar_match_estimator, AffineStageNeedsMoreThanMinInliers) {
    struct Case {
        const char* what;
        int inliers, outliers;
        cv::Matx23f map;
        bool found;
        int bestCount;
    };
    const Case cases[] = {
        {"exactly 10 inliers", 10, 20, kTurned, false, 10},
        {"11 inliers", 11, 20, kTurned, true, 11},
        {"mirrored plane", 40, 0, cv::Matx23f(-1, 0, 640, 0, 1, 0), false, 0},
        {"four times larger each way", 40, 0, cv::Matx23f(4, 0, 0, 0, 4, 0), true, 40},
        {"more than four times larger", 40, 0, cv::Matx23f(4.1f, 0, 0, 0, 4.1f, 0), false, 0},
        {"a little under six times smaller each way", 40, 0, cv::Matx23f(0.18f, 0, 0, 0, 0.18f, 0), true, 40},
        {"six times smaller each way", 40, 0, cv::Matx23f(1 / 6.0f, 0, 0, 0, 1 / 6.0f, 0), false, 0},
        {"four times narrower one way", 40, 0, cv::Matx23f(1, 0, 0, 0, 0.26f, 0), true, 40},
        {"more than four times narrower one way", 40, 0, cv::Matx23f(0.24f, 0, 0, 0, 1, 0), false, 0},
        {"the origin on itself, not a whole block of four", 41, 0, cv::Matx23f(1, 0, 0, 0, 1, 0), true, 41},
        {"beyond the early stop", 61, 7, kTurned, true, 61},
        {"two matches", 2, 0, kTurned, false, 0},
        {"no match", 0, 0, kTurned, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::srand(1);
        match_set matches(c.inliers, c.outliers, c.map);
        planar_match_estimator estimator;
        EXPECT_EQ(estimator.estimate_affine(matches.data(), matches.size()), c.found);
        EXPECT_EQ(estimator.best_inlier_count(), c.bestCount);
        EXPECT_EQ(matches.flagged(), c.bestCount);
    }
}

TEST(planar_match_estimator, UnconfidentMatchesAreNeverSampled) {
    std::srand(2);
    match_set matches(30, 0, kTurned);
    for (int i = 0; i < matches.size(); ++i) matches.data()[i].score = 0.0001f;
    planar_match_estimator estimator;
    EXPECT_FALSE(estimator.estimate_affine(matches.data(), matches.size()));
    EXPECT_EQ(matches.flagged(), 0);
}

TEST(planar_match_estimator, AFewConfidentInliersAmongManyWeakOutliersAreFound) {
    // 12 inliers among 400 outliers: uniform draws of three would hit them
    // together about once in 40000; the confident ones are drawn first.
    std::srand(7);
    match_set matches(12, 400, kTurned);
    point_match* m = matches.data();
    for (int i = 0; i < matches.size(); ++i) m[i].score = i < 12 ? 0.04f : 0.01f + 0.02f * float(i % 7) / 7.0f;
    planar_match_estimator estimator;
    ASSERT_TRUE(estimator.estimate_affine(m, matches.size()));
    EXPECT_EQ(estimator.best_inlier_count(), 12);
    // The matches come back ordered by score: the flagged ones are the inliers.
    for (int i = 0; i < matches.size(); ++i) EXPECT_EQ(m[i].inlier, i < 12) << i;
}

// Matches of a picture seen through a homography, ordered by falling score:
// those at the given ranks are right, off by up to the noise; the others join
// random model points to random camera points.
class ranked_match_set : public match_storage {
public:
    ranked_match_set(int count, const std::vector<int>& rightRanks, const cv::Matx33f& truth, float noise,
                     uint64_t seed)
        : match_storage(count) {
        m_right.assign(size_t(count), false);
        for (int rank : rightRanks) m_right[size_t(rank)] = true;
        cv::RNG rng(seed);
        for (int i = 0; i < count; ++i) {
            model_point& model = m_model[size_t(i)];
            model.u = rng.uniform(0.0, 512.0);
            model.v = rng.uniform(0.0, 384.0);
            keypoint& image = m_image[size_t(i)];
            if (m_right[size_t(i)]) {
                const cv::Vec3f p = truth * cv::Vec3f(float(model.u), float(model.v), 1.0f);
                image.u = p[0] / p[2] + rng.uniform(-noise, noise);
                image.v = p[1] / p[2] + rng.uniform(-noise, noise);
            } else {
                image.u = rng.uniform(0.0f, 640.0f);
                image.v = rng.uniform(0.0f, 480.0f);
            }
            m_matches[size_t(i)] = {&image, &model, 0.002f + 0.1f * float(count - i) / float(count), false};
        }
    }
    // The flagged matches that are right.
    int flagged_right() const {
        int n = 0;
        for (size_t i = 0; i < m_matches.size(); ++i) n += m_matches[i].inlier && m_right[i] ? 1 : 0;
        return n;
    }

private:
    std::vector<bool> m_right;
};

// A picture seen steeply, through a homography.
const cv::Matx33f kTilted(0.55f, -0.05f, 180.0f, 0.08f, 0.45f, 120.0f, 2.5e-4f, 6e-4f, 1.0f);

TEST(planar_match_estimator, AFewNoisyMatchesOfATiltedPictureAreFoundForNearlyEverySeed) {
    // 24 right matches among 600 (4 %), ranked among the first 222 and off by up
    // to 1.5 pixels: three right ones are seldom drawn together, and the map
    // through them reaches few of the others until it is fitted over its inliers.
    std::vector<int> ranks;
    for (int j = 0; j < 24; ++j) ranks.push_back(j * j / 3 + 2 * j);
    ranked_match_set matches(600, ranks, kTilted, 1.5f, 11);
    int found = 0;
    for (int seed = 1; seed <= 50; ++seed) {
        SCOPED_TRACE(seed);
        std::srand(unsigned(seed));
        planar_match_estimator estimator;
        if (!estimator.estimate_affine(matches.data(), matches.size())) continue;
        ++found;
        EXPECT_GT(matches.flagged_right(), estimator.min_inliers);
        EXPECT_LE(matches.flagged() - matches.flagged_right(), 1);
    }
    EXPECT_GE(found, 45);
}

TEST(planar_match_estimator, MatchesWithoutAConsensusAreRefusedForEverySeed) {
    // As many random matches as a recogniser keeps: the maps fitted again over
    // their inliers must not grow a chance consensus past min_inliers.
    ranked_match_set matches(planar_model_recognizer::kMaxDetectedPoints, {}, kTilted, 0.0f, 12);
    for (int seed = 1; seed <= 50; ++seed) {
        SCOPED_TRACE(seed);
        std::srand(unsigned(seed));
        planar_match_estimator estimator;
        EXPECT_FALSE(estimator.estimate_affine(matches.data(), matches.size()));
        EXPECT_LE(estimator.best_inlier_count(), estimator.min_inliers);
    }
}

TEST(planar_match_estimator, EarlierBestMapDoesNotCountForARunThatFoundNone) {
    std::srand(3);
    match_set good(30, 0, kTurned);
    planar_match_estimator estimator;
    ASSERT_TRUE(estimator.estimate_affine(good.data(), good.size()));
    for (int i = 0; i < good.size(); ++i) good.data()[i].score = 0.0f;
    EXPECT_FALSE(estimator.estimate_affine(good.data(), good.size()));
    EXPECT_EQ(good.flagged(), 0);
}

TEST(planar_match_estimator, HomographyStageAcceptsExactlyMinRefinedInliers) {
    for (int inliers : {9, 10, 30}) {
        SCOPED_TRACE(inliers);
        std::srand(4);
        match_set matches(inliers, 0, kTurned);
        planar_match_estimator estimator;
        estimator.estimate_affine(matches.data(), matches.size());
        ASSERT_EQ(matches.flagged(), inliers);
        EXPECT_EQ(estimator.refine_homography(matches.data(), matches.size()), inliers >= 10);
        if (inliers < 10) continue;
        const homography& h = estimator.plane_homography();
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(h.val[k], kTurned.val[k], 1e-3f * (k % 3 == 2 ? 100 : 1));
        EXPECT_NEAR(h.val[6], 0.0f, 1e-6f);
        EXPECT_NEAR(h.val[7], 0.0f, 1e-6f);
        EXPECT_EQ(h.val[8], 1.0f);
    }
}

TEST(planar_match_estimator, HomographyStageFindsATiltedPlaneFromTheAffineStart) {
    // A homography no affine map reaches, and outliers the affine stage left out.
    const cv::Matx33f truth(0.8f, -0.2f, 120.0f, 0.25f, 0.9f, 60.0f, 2e-4f, -1e-4f, 1.0f);
    std::vector<model_point> model(60);
    std::vector<keypoint> image(60);
    std::vector<point_match> matches(60);
    cv::RNG rng(9);
    for (size_t i = 0; i < model.size(); ++i) {
        model[i].u = rng.uniform(0.0, 640.0);
        model[i].v = rng.uniform(0.0, 480.0);
        const cv::Vec3f p = truth * cv::Vec3f(float(model[i].u), float(model[i].v), 1.0f);
        image[i].u = p[0] / p[2] + (i >= 50 ? 40.0f : 0.0f);
        image[i].v = p[1] / p[2];
        matches[i] = {&image[i], &model[i], 0.5f, false};
    }
    std::srand(6);
    planar_match_estimator estimator;
    estimator.ransac_threshold = 12.0f;
    ASSERT_TRUE(estimator.estimate_affine(matches.data(), int(matches.size())));
    ASSERT_TRUE(estimator.refine_homography(matches.data(), int(matches.size())));
    int flagged = 0;
    for (size_t i = 0; i < matches.size(); ++i) {
        EXPECT_EQ(matches[i].inlier, i < 50) << i;
        flagged += matches[i].inlier ? 1 : 0;
    }
    EXPECT_EQ(flagged, 50);
    float x, y;
    ASSERT_TRUE(estimator.plane_homography().transform_point(639.0f, 479.0f, x, y));
    const cv::Vec3f corner = truth * cv::Vec3f(639.0f, 479.0f, 1.0f);
    EXPECT_NEAR(x, corner[0] / corner[2], 0.05f);
    EXPECT_NEAR(y, corner[1] / corner[2], 0.05f);
}

}  // namespace
}  // namespace ZE
