#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "Coeur/Base/zeRandom15.h"
#include "Coeur/Geometry/zeMesh3D.h"
#include "Tracker/DOZ/Config/zeTargetModels.h"
#include "Tracker/DOZ/TrackerLite/Recognition/pymGroupRecognizer.h"
#include "Tracker/DOZ/TrackerLite/Recognition/pymStablePoints.h"
#include "Tracker/zePlaneViewCameras.h"
#include "Tracker/zeVisionTestImages.h"

namespace ZE {
namespace {

constexpr double kPlaneWidth = 0.64, kPlaneHeight = 0.48;
constexpr int kViews = 12;
constexpr int kMaxPoints = 90;

double levelScale(double level) { return std::ldexp(1.0, int(level) - 1); }

TEST(pymStablePointSet, MergesOnlyStrictlyInsideTheRadiusOnTheSameLevel) {
    struct Case {
        const char* name;
        float dx, level2;
        size_t points;
    };
    const Case cases[] = {
        {"1.4 apart merge", 1.4f, 1.0f, 1},
        {"1.5 apart stay apart", 1.5f, 1.0f, 2},
        {"another level never merges", 0.0f, 2.0f, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pymStablePointSet set;
        set.Add(10.0f, 20.0f, 1.0f, 7.0f, 1.5);
        set.Add(10.0f + c.dx, 20.0f, c.level2, 9.0f, 1.5);
        EXPECT_EQ(set.Points().size(), c.points);
        EXPECT_EQ(set.Points().front().score, 7.0f);  // the first detection's score stays
    }
}

TEST(pymStablePointSet, APointFoundInEveryViewCountsThemAllAtTheMeanOfItsDetections) {
    pymStablePointSet set;
    double sumX = 0.0, sumY = 0.0;
    for (int v = 0; v < 100; ++v) {
        const float x = 50.0f + 0.01f * float(v % 7), y = 60.0f - 0.01f * float(v % 5);
        sumX += x;
        sumY += y;
        set.Add(x, y, 2.0f, 1.0f, 1.5);
    }
    ASSERT_EQ(set.Points().size(), 1u);
    EXPECT_EQ(set.Points()[0].count, 100);
    EXPECT_NEAR(set.Points()[0].x, sumX / 100, 1e-3);
    EXPECT_NEAR(set.Points()[0].y, sumY / 100, 1e-3);
}

zecPlanarDetectorParams fastParams(bool bins) {
    zecPlanarDetectorParams params;
    params.Features = zecPlanarDetectorParams::USE_FAST_FEATURES;
    params.use_bins_when_creating_model = bins;
    params.max_keypoint_number = kMaxPoints;
    params.views_number = kViews;
    params.min_support_affine = 10;
    return params;
}

// The generator as the training sets it up: the whole model, mild random views.
void prepareGenerator(pymAffineImageGenerator& generator, const cv::Mat& model) {
    generator.SetModel(model, -1, 0, 0, 0, 0, 0, 0, 0, -1, 0);
    generator.SetThetaRange(-0.4f, 0.4f);
    generator.SetPhiRange(-0.4f, 0.4f);
    generator.SetLambdaRanges(0.85f, 1.15f, 0.85f, 1.15f);
    generator.SetLevels(3);
}

void addPlanarModel(pymGroupRecognizer& recognizer, const cv::Mat& model, const zecPlanarDetectorParams& params) {
    recognizer.AddModel(model, params,
                        std::make_unique<zeDOZ_Keyframe>(model, kPlaneWidth, kPlaneHeight, params.max_keypoint_number));
}

struct Detection {
    float x, y, level;
};

// The views of one stable-point search replayed from the same seed: every
// detection mapped back into the model at its level.
std::vector<std::vector<Detection>> replayViews(const cv::Mat& model, uint32_t seed) {
    pymAffineImageGenerator generator;
    prepareGenerator(generator, model);
    pymPyrPointsDetector detector(model.cols, model.rows, generator.GetLevels());
    std::vector<keypoint> buffer(size_t(2 * generator.GetLevels() * kMaxPoints));
    std::vector<std::vector<Detection>> views;
    zeSeedRand15(seed);
    for (int v = 0; v < kViews; ++v) {
        if (v == 0)
            generator.SetIdentity();
        else
            generator.DrawRandomAffine();
        generator.GenerateView();
        const int n = detector.detect_fast(*generator.GetViewPyramid(), buffer.data(), int(buffer.size()));
        std::vector<Detection> found;
        for (int i = 0; i < n; ++i) {
            const float s = float(levelScale(buffer[size_t(i)].scale));
            const cv::Point2f at = generator.ViewToModel(buffer[size_t(i)].u * s, buffer[size_t(i)].v * s);
            found.push_back({at.x / s, at.y / s, buffer[size_t(i)].scale});
        }
        views.push_back(found);
    }
    return views;
}

// How many detections of that level, over all views, lie within the radius.
int detectionsNear(const std::vector<std::vector<Detection>>& views, double x, double y, double level,
                   double radius) {
    int count = 0;
    for (const auto& view : views) {
        count += int(std::count_if(view.begin(), view.end(), [&](const Detection& d) {
            return d.level == level && (d.x - x) * (d.x - x) + (d.y - y) * (d.y - y) < radius * radius;
        }));
    }
    return count;
}

TEST(pymGroupRecognizer, StablePointsAreThoseFoundInMostViewsSpreadOverTheLevels) {
    const cv::Mat model = test::blocksImage(cv::Size(640, 480), 11);
    pymGroupRecognizer recognizer;
    addPlanarModel(recognizer, model, fastParams(false));
    prepareGenerator(recognizer.GetViewGenerator(), model);
    zeSeedRand15(77);
    recognizer.DetermineMostStablePoints(0, kMaxPoints, kViews);

    const pymMatchObservationSet& points = recognizer.GetModelKeyframe(0)->GetPoints();
    ASSERT_GT(points.Count(), kMaxPoints / 2);
    ASSERT_LE(points.Count(), kMaxPoints);
    // Budget per level: two thirds of what is left, the last level the rest.
    int perLevel[4] = {0, 0, 0, 0};
    for (int i = 0; i < points.Count(); ++i) {
        ++perLevel[int(points[i].level)];
        EXPECT_EQ(points[i].classIndex, i);
    }
    EXPECT_LE(perLevel[1], 2 * kMaxPoints / 3);
    EXPECT_LE(perLevel[2], 2 * (kMaxPoints - perLevel[1]) / 3);
    EXPECT_EQ(recognizer.GetPointOffset(), points.Count());
    EXPECT_EQ(recognizer.GetModelPointEnd(0), points.Count());

    // Brute force: count the detections that fall on each chosen point again.
    const auto views = replayViews(model, 77);
    int weakestChosen = 1 << 30;
    int agreeing = 0;
    double previous = 1e9;
    for (int i = 0; i < points.Count(); ++i) {
        const pymMatchObservation& p = points[i];
        const int seen = detectionsNear(views, p.u, p.v, p.level, 1.5 + 0.5);
        EXPECT_GE(seen + 1, int(p.score)) << "point " << i;
        agreeing += std::abs(seen - int(p.score)) <= 1;
        if (p.level == 1.0) {
            EXPECT_LE(p.score, previous) << "level-1 points come by count, highest first";
            previous = p.score;
            weakestChosen = std::min(weakestChosen, int(p.score));
        }
    }
    EXPECT_GE(agreeing, points.Count() * 9 / 10);
    EXPECT_GE(weakestChosen, kViews / 2) << "the chosen points come back in most views";
    // No level-1 point of the model left out reappears in more views than the weakest chosen one.
    for (const Detection& d : views[0]) {
        if (d.level != 1.0f) continue;
        bool chosen = false;
        for (int i = 0; i < points.Count() && !chosen; ++i)
            chosen = points[i].level == 1.0 && std::hypot(points[i].u - d.x, points[i].v - d.y) < 2.0;
        if (!chosen) {
            EXPECT_LE(detectionsNear(views, d.x, d.y, 1.0, 1.5), weakestChosen + 1) << d.x << "," << d.y;
        }
    }
}

TEST(pymGroupRecognizer, ClassIndicesContinueOverTheModelsOfAGroup) {
    pymGroupRecognizer recognizer;
    const cv::Mat first = test::blocksImage(cv::Size(640, 480), 3), second = test::discsImage(cv::Size(640, 480), 4);
    addPlanarModel(recognizer, first, fastParams(true));
    addPlanarModel(recognizer, second, fastParams(true));
    zeSeedRand15(5);
    prepareGenerator(recognizer.GetViewGenerator(), first);
    recognizer.DetermineMostStablePoints(0, 40, 4);
    prepareGenerator(recognizer.GetViewGenerator(), second);
    recognizer.DetermineMostStablePoints(1, 40, 4);
    const pymMatchObservationSet& a = recognizer.GetModelKeyframe(0)->GetPoints();
    const pymMatchObservationSet& b = recognizer.GetModelKeyframe(1)->GetPoints();
    ASSERT_GT(a.Count(), 0);
    ASSERT_GT(b.Count(), 0);
    EXPECT_LE(a.Count(), 40);
    for (int i = 0; i < b.Count(); ++i) EXPECT_EQ(b[i].classIndex, a.Count() + i);
    EXPECT_EQ(recognizer.GetModelPointEnd(0), a.Count());
    EXPECT_EQ(recognizer.GetModelPointEnd(1), a.Count() + b.Count());
}

TEST(pymGroupRecognizer, FinishingWithoutAnyMeshKeepsThePoints) {
    // The picture has the plane's aspect, so the keyframe has no plane of its own.
    const cv::Mat model = test::blocksImage(cv::Size(640, 480), 8);
    pymGroupRecognizer recognizer;
    addPlanarModel(recognizer, model, fastParams(true));
    ASSERT_EQ(recognizer.GetModelKeyframe(0)->GetPlaneMesh(), nullptr);
    prepareGenerator(recognizer.GetViewGenerator(), model);
    recognizer.DetermineMostStablePoints(0, 30, 2);
    const int count = recognizer.GetModelKeyframe(0)->GetPoints().Count();
    ASSERT_GT(count, 0);
    recognizer.FinishModelKeyframes(nullptr, nullptr);
    EXPECT_EQ(recognizer.GetModelKeyframe(0)->GetPoints().Count(), count);
}

// The classification step seen from outside: each frame point is matched to
// the model point under it in the shown model (the truth the ferns try to
// learn), and a share of the points to random classes of any model. A frame
// point made from a model point (its source) is matched to it.
class TruthMatchingRecognizer : public pymGroupRecognizer {
public:
    cv::Matx33d modelToFrame = cv::Matx33d::eye();
    int shownModel = 0;
    int outlierEvery = 4;  // every n-th frame point goes to a random class

    void MatchPoints() override {
        std::fill(m_voteCounts.begin(), m_voteCounts.end(), 0u);
        m_selectedMatchCount = 0;
        std::fill(m_allMatches.begin(), m_allMatches.begin() + m_pointOffset, pymGroupMatch());
        cv::RNG rng(9);
        for (int i = 0; i < m_frameObservationCount; ++i) {
            pymMatchObservation& frame = (*m_frameObservations)[i];
            const double s = levelScale(frame.level);
            int cls = -1;
            float score = 0.0f;
            pymMatchObservation* point = nullptr;
            if (frame.source) {
                point = frame.source;  // made from that model point
            } else if (i % outlierEvery == 0) {
                point = randomModelPoint(rng);
                score = float(rng.uniform(-3.0, 0.0));
            } else {
                double best = 1.5 * 1.5;
                pymMatchObservationSet& points = GetModelKeyframe(shownModel)->GetPoints();
                for (int k = 0; k < points.Count(); ++k) {
                    const pymMatchObservation& m = points[k];
                    const double ms = levelScale(m.level);
                    const cv::Vec3d p = modelToFrame * cv::Vec3d(m.u * ms, m.v * ms, 1.0);
                    const double du = p[0] / p[2] - frame.u * s, dv = p[1] / p[2] - frame.v * s;
                    if (du * du + dv * dv < best) {
                        best = du * du + dv * dv;
                        point = &points[k];
                        score = float(-best);
                    }
                }
            }
            if (point) cls = point->classIndex;
            if (cls < 0) continue;
            pymGroupMatch& record = m_allMatches[size_t(cls)];
            if (record.model && record.score >= score) continue;
            if (record.model) --m_voteCounts[size_t(record.model->modelIndex)];
            int model = 0;
            while (cls >= m_modelPointEnds[size_t(model)]) ++model;
            record = {&frame, point, score, 0};
            record.model->modelIndex = model;
            ++m_voteCounts[size_t(model)];
        }
    }

private:
    pymMatchObservation* randomModelPoint(cv::RNG& rng) {
        pymMatchObservationSet& points = GetModelKeyframe(rng.uniform(0, m_modelCount))->GetPoints();
        return points.Count() ? &points[rng.uniform(0, points.Count())] : nullptr;
    }
};

// Image positions of the plane's corners under a pose.
std::vector<cv::Point2f> planeCorners(const pymProjectivePose& pose) {
    std::vector<cv::Point2f> corners;
    for (const auto& c : {cv::Point2d(-1, -1), cv::Point2d(1, -1), cv::Point2d(1, 1), cv::Point2d(-1, 1)}) {
        double u = 0.0, v = 0.0;
        pose.Project(u, v, c.x * kPlaneWidth / 2, c.y * kPlaneHeight / 2, 0.0);
        corners.emplace_back(float(u), float(v));
    }
    return corners;
}

struct Scene {
    std::unique_ptr<TruthMatchingRecognizer> recognizer = std::make_unique<TruthMatchingRecognizer>();
    std::unique_ptr<zecMesh3D> plane = createPlaneMesh(kPlaneWidth, kPlaneHeight, 1, 1);
    std::vector<cv::Mat> models;
};

// Two textured models with their stable points on the plane.
Scene trainedScene(bool rectifyObjectNormal = false) {
    Scene scene;
    scene.models = {test::blocksImage(cv::Size(640, 480), 21), test::discsImage(cv::Size(640, 480), 22)};
    zeSeedRand15(3);
    // A tight inlier distance and no early stop, so that the pose comes from
    // the whole search.
    zecPlanarDetectorParams params = fastParams(true);
    params.ransac_dist_threshold = 2.0f;
    params.ransac_stop_support = 100000;
    params.RectifyObjectNormal = rectifyObjectNormal;
    for (size_t m = 0; m < scene.models.size(); ++m) {
        addPlanarModel(*scene.recognizer, scene.models[m], params);
        prepareGenerator(scene.recognizer->GetViewGenerator(), scene.models[m]);
        scene.recognizer->DetermineMostStablePoints(int(m), 150, 4);
    }
    scene.recognizer->FinishModelKeyframes(scene.plane.get(), nullptr);
    scene.recognizer->SetCameraParameters(zesScaledCameraParameters(test::camera640()));
    return scene;
}

struct Frame {
    cv::Mat image;
    std::unique_ptr<zecImagePyramid> pyramid;
    pymMatchObservationSet points{2000};
};

// The model seen under the pose, with its FAST corners on three levels.
void renderFrame(Scene& scene, int model, const double R[9], const double t[3], Frame& frame) {
    pymProjectivePose truth;
    truth.SetCameraParameters(test::camera640());
    truth.SetRotationTranslation(R, t);
    const auto inModel = planeCorners(scene.recognizer->GetModelKeyframe(model)->GetPose());
    const auto inFrame = planeCorners(truth);
    scene.recognizer->modelToFrame = cv::Matx33d(cv::getPerspectiveTransform(inModel, inFrame));
    scene.recognizer->shownModel = model;
    cv::warpPerspective(scene.models[size_t(model)], frame.image, cv::Mat(scene.recognizer->modelToFrame),
                        cv::Size(640, 480), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(90));
    frame.pyramid = std::make_unique<zecImagePyramid>(frame.image, 3);
    pymPyrPointsDetector detector(640, 480, 3);
    std::vector<keypoint> corners(3000);
    const int n = detector.detect_fast(*frame.pyramid, corners.data(), int(corners.size()));
    frame.points.Clear();
    for (int i = 0; i < n; ++i) {
        pymMatchObservation& p = frame.points.AddPoint(corners[size_t(i)].u, corners[size_t(i)].v);
        p.level = corners[size_t(i)].scale;
    }
}

// The camera looking straight at the plane, its y axis down.
const cv::Matx33d kFront(1, 0, 0, 0, -1, 0, 0, 0, -1);
const double kFrontDistance[3] = {0.0, 0.0, 1.1};

cv::Matx33d rotationOf(double ax, double ay, double az) {
    cv::Matx33d Rx, Ry, Rz;
    cv::Rodrigues(cv::Vec3d(ax, 0, 0), Rx);
    cv::Rodrigues(cv::Vec3d(0, ay, 0), Ry);
    cv::Rodrigues(cv::Vec3d(0, 0, az), Rz);
    return Rz * Ry * Rx;
}

double angleBetween(const double A[9], const cv::Matx33d& B) {
    const cv::Matx33d a(A);
    const double c = (cv::trace(a.t() * B) - 1.0) / 2.0;
    return std::acos(std::max(-1.0, std::min(1.0, c))) * 180.0 / CV_PI;
}

TEST(pymGroupRecognizer, RecognisesTheShownModelAndItsPoseInWarpedFrames) {
    Scene scene = trainedScene();
    struct Case {
        int model;
        double ax, ay, az;  // degrees
        double tx, ty, tz;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0.0, 0.0, 1.1},     {0, 20, -10, 15, 0.03, -0.02, 1.2},
        {1, -15, 25, -30, -0.02, 0.04, 1.0}, {1, 10, 0, 90, 0.0, 0.0, 1.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.model << " angles " << c.ax << "," << c.ay << "," << c.az);
        const double d = CV_PI / 180.0;
        const cv::Matx33d Rtrue = rotationOf(c.ax * d, c.ay * d, c.az * d) * kFront;
        const double ttrue[3] = {c.tx, c.ty, c.tz};
        Frame frame;
        renderFrame(scene, c.model, Rtrue.val, ttrue, frame);
        ASSERT_TRUE(scene.recognizer->Detect(frame.image, nullptr, &frame.points, false, 0));
        EXPECT_EQ(scene.recognizer->GetRecognizedModel(), c.model);
        double R[9], t[3];
        ASSERT_TRUE(scene.recognizer->GetPose(R, t));
        EXPECT_LT(angleBetween(R, Rtrue), 3.0);
        const double error = std::sqrt((t[0] - c.tx) * (t[0] - c.tx) + (t[1] - c.ty) * (t[1] - c.ty) +
                                       (t[2] - c.tz) * (t[2] - c.tz));
        EXPECT_LT(error / std::sqrt(c.tx * c.tx + c.ty * c.ty + c.tz * c.tz), 0.03);
        EXPECT_GT(scene.recognizer->GetBestInlierCount(), 10);
        // Inliers are written into the frame points, with their model points.
        int marked = 0;
        for (int i = 0; i < frame.points.Count(); ++i) {
            const pymMatchObservation& p = frame.points[i];
            if (!p.inlier) continue;
            ++marked;
            ASSERT_NE(p.model, nullptr);
            EXPECT_EQ(p.state, 2);
            EXPECT_EQ(p.X, p.model->X);
        }
        EXPECT_EQ(marked, scene.recognizer->GetBestInlierCount());
    }
}

TEST(pymGroupRecognizer, RectifiedPosesTurnHalfAboutTheCameraAxisWhenTheirNormalLeansDown) {
    Scene scene = trainedScene(true);
    const cv::Matx33d halfTurn(-1, 0, 0, 0, -1, 0, 0, 0, 1);
    struct Case {
        double ax;  // degrees
        bool turned;
    };
    // Row 1, column 2 of the rotation: positive leaning one way, 0 facing the camera.
    const Case cases[] = {{20.0, true}, {-20.0, false}, {0.0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ax);
        const cv::Matx33d Rtrue = rotationOf(c.ax * CV_PI / 180.0, 0, 0) * kFront;
        Frame frame;
        renderFrame(scene, 0, Rtrue.val, kFrontDistance, frame);
        ASSERT_TRUE(scene.recognizer->Detect(frame.image, nullptr, &frame.points, false, 0));
        double R[9], T[3];
        ASSERT_TRUE(scene.recognizer->GetPose(R, T));
        EXPECT_EQ(Rtrue(1, 2) > 1e-9, c.turned);
        EXPECT_LT(angleBetween(R, c.turned ? halfTurn * Rtrue * halfTurn : Rtrue), 3.0);
        if (c.ax == 0.0) {
            EXPECT_LT(angleBetween(R, Rtrue), 3.0);
        }
    }
}

TEST(pymGroupRecognizer, AFailedDetectionHandsOutNoPose) {
    Scene scene = trainedScene();
    Frame frame;
    renderFrame(scene, 0, kFront.val, kFrontDistance, frame);
    double R[9], T[3];
    EXPECT_FALSE(scene.recognizer->GetPose(R, T)) << "no detection yet";
    ASSERT_TRUE(scene.recognizer->Detect(frame.image, nullptr, &frame.points, false, 0));
    EXPECT_TRUE(scene.recognizer->GetPose(R, T));

    struct Case {
        const char* name;
        int outlierEvery;
        bool emptyFrame;
    };
    const Case cases[] = {{"only random matches", 1, false}, {"no frame points", 4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene.recognizer->outlierEvery = c.outlierEvery;
        pymMatchObservationSet none(4);
        EXPECT_FALSE(scene.recognizer->Detect(frame.image, nullptr, c.emptyFrame ? &none : &frame.points, false, 0));
        EXPECT_FALSE(scene.recognizer->GetPose(R, T));
    }
}

// Frame points exactly where the frontal pose shows the first n model points of a model.
void addExactPoints(Scene& scene, int model, int n, pymMatchObservationSet& out) {
    pymProjectivePose truth;
    truth.SetCameraParameters(test::camera640());
    truth.SetRotationTranslation(kFront.val, kFrontDistance);
    pymMatchObservationSet& points = scene.recognizer->GetModelKeyframe(model)->GetPoints();
    ASSERT_GE(points.Count(), n);
    for (int i = 0; i < n; ++i) {
        pymMatchObservation p;
        truth.Project(p.u, p.v, points[i].X, points[i].Y, points[i].Z);
        p.source = &points[i];
        out.Add(p);
    }
}

TEST(pymGroupRecognizer, TheModelWithMostVotesWinsAndTheEarlierOnATie) {
    Scene scene = trainedScene();
    struct Case {
        int first, second;  // votes
        int winner;
    };
    const Case cases[] = {{20, 20, 0}, {20, 21, 1}, {25, 15, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " : " << c.second);
        pymMatchObservationSet frame(64);
        addExactPoints(scene, 0, c.first, frame);
        addExactPoints(scene, 1, c.second, frame);
        ASSERT_TRUE(scene.recognizer->Detect(cv::Mat(), nullptr, &frame, false, 0));
        EXPECT_EQ(scene.recognizer->GetRecognizedModel(), c.winner);
        EXPECT_EQ(scene.recognizer->GetBestVoteCount(), std::max(c.first, c.second));
    }
}

TEST(pymGroupRecognizer, AcceptsOnlyMoreInliersThanTheMinimumSupport) {
    Scene scene = trainedScene();
    const int minimum = int(scene.recognizer->GetModelParams(0).min_support_affine);

    struct Case {
        int points;
        bool found;
        int inliers;
    };
    const Case cases[] = {
        {minimum - 1, false, 0},        // too few to search
        {minimum, false, minimum},      // all inliers, but not more than the minimum
        {minimum + 1, true, minimum + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points);
        pymMatchObservationSet few(64);
        addExactPoints(scene, 0, c.points, few);
        EXPECT_EQ(scene.recognizer->Detect(cv::Mat(), nullptr, &few, false, 0), c.found);
        EXPECT_EQ(scene.recognizer->GetSelectedMatchCount(), c.points);
        EXPECT_EQ(scene.recognizer->GetBestInlierCount(), c.inliers);
    }
}

}  // namespace
}  // namespace ZE
