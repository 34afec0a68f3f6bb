/*
 * The helpers build on each other: trainFernsGroup turns pictures and settings into a recogniser,
 * and its keyframe poses then tell makeFernsFrames and OrbBaseline where the plane's corners lie
 * in each model picture. Poses refer to one plane, centred on the origin at z = 0, and to the
 * camera that camera640 gives, so an estimate can be compared directly with the pose a frame was
 * drawn with. A model is known everywhere by its position in the list of pictures. Frames and
 * baseline take a trained group, because both ask its recogniser for the model keyframes.
 */
#pragma once
// A group of two textured planar models for the ferns recogniser, the frames
// that show one of them under a random pose, and an ORB baseline that
// recognises the same frames by descriptor matching and PnP-RANSAC.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "Coeur/Base/zeRandom15.h"
#include "Coeur/Geometry/zeMesh3D.h"
#include "Tracker/DOZ/Config/zeTargetModels.h"
#include "Tracker/DOZ/TrackerLite/Recognition/pymGroupFernsRecognizer.h"
#include "Tracker/DOZ/TrackerLite/pymFastDetector.h"
#include "Tracker/zePlaneViewCameras.h"
#include "Tracker/zeVisionTestImages.h"

namespace ZE {
namespace test {

constexpr double kFernsPlaneWidth = 0.64, kFernsPlaneHeight = 0.48;
const cv::Size kFernsModelSize(320, 240);

struct FernsGroupSettings {
    int32_t trainingViews = 1000;
    int32_t ferns = 16;
    int32_t testsPerFern = 10;
    int32_t keypoints = 200;
    int32_t testViews = 100;
    float keepShare = 0.85f;
};

inline zecPlanarDetectorParams fernsModelParams(const FernsGroupSettings& settings) {
    zecPlanarDetectorParams params;
    params.Features = zecPlanarDetectorParams::USE_FAST_FEATURES;
    params.use_bins_when_creating_model = true;
    params.max_keypoint_number = settings.keypoints;
    // The two view counts change names here: testViews becomes views_number, while trainingViews
    // becomes sample_number_for_refining.
    params.views_number = settings.testViews;
    params.sample_number_for_refining = settings.trainingViews;
    params.tree_number = settings.ferns;
    params.test_per_tree = settings.testsPerFern;
    params.use_orientation_correction = true;
    // Views as the frames may show them: any rotation, tilts up to about 45
    // degrees (one axis scaled by their cosine), scales 0.6 to 1.5.
    params.min_theta = 0.0f;
    params.max_theta = float(2.0 * CV_PI);
    // A scaling axis has no sign, so directions over half a turn already cover all axes.
    params.min_phi = 0.0f;
    params.max_phi = float(CV_PI);
    params.min_scale1 = 0.6f;
    params.max_scale1 = 1.5f;
    params.min_scale2 = 0.6f;
    params.max_scale2 = 1.5f;
    params.level_number_gausspyr = 3;
    params.noise_level = 10;
    params.PercentToKeepGoodModelPoint = settings.keepShare;
    return params;
}

inline std::vector<cv::Mat> fernsModelPictures() {
    return {blocksImage(kFernsModelSize, 41), discsImage(kFernsModelSize, 42)};
}

// The models added (pictures, settings, frontal keyframes), not yet trained.
inline void addFernsModels(pymGroupRecognizer& recognizer, const std::vector<cv::Mat>& pictures,
                           const FernsGroupSettings& settings) {
    // Each model gets its own keyframe, whose ownership passes to the recogniser. The order of the
    // calls sets the model numbers, so it must stay that of the pictures.
    for (const cv::Mat& picture : pictures)
        recognizer.AddModel(picture, fernsModelParams(settings),
                            std::make_unique<zeDOZ_Keyframe>(picture, kFernsPlaneWidth, kFernsPlaneHeight, 30));
}

// Members are destroyed in reverse order: the recogniser goes before the plane mesh, which Finish
// lends to it as a raw pointer.
struct FernsGroup {
    std::vector<cv::Mat> pictures = fernsModelPictures();
    std::unique_ptr<zecMesh3D> plane = createPlaneMesh(kFernsPlaneWidth, kFernsPlaneHeight, 1, 1);
    std::unique_ptr<pymGroupFernsRecognizer> recognizer = std::make_unique<pymGroupFernsRecognizer>();

    // Model points on the plane and the camera set: ready to recognise.
    void Finish() {
        recognizer->FinishModelKeyframes(plane.get(), nullptr);
        recognizer->SetCameraParameters(zesScaledCameraParameters(camera640()));
    }
};

// Gives null when training fails, so callers must check before use. The seed is set right before
// training, so that equal seeds start its random draws from the same state.
inline std::unique_ptr<FernsGroup> trainFernsGroup(const FernsGroupSettings& settings, uint32_t seed = 7) {
    auto group = std::make_unique<FernsGroup>();
    addFernsModels(*group->recognizer, group->pictures, settings);
    zeSeedRand15(seed);
    if (!group->recognizer->TrainAndTest(false, nullptr)) return nullptr;
    group->Finish();
    return group;
}

// Image positions of the plane's corners under a pose.
inline std::vector<cv::Point2f> fernsPlaneCorners(const pymProjectivePose& pose) {
    std::vector<cv::Point2f> corners;
    for (const auto& c : {cv::Point2d(-1, -1), cv::Point2d(1, -1), cv::Point2d(1, 1), cv::Point2d(-1, 1)}) {
        double u = 0.0, v = 0.0;
        pose.Project(u, v, c.x * kFernsPlaneWidth / 2, c.y * kFernsPlaneHeight / 2, 0.0);
        corners.emplace_back(float(u), float(v));
    }
    return corners;
}

struct FernsFrame {
    int model = 0;
    cv::Matx33d R;
    cv::Vec3d t;
    cv::Mat image;
    std::unique_ptr<zecImagePyramid> pyramid;
    pymMatchObservationSet points{4000};
};

// FAST corners of the frame on three levels with their orientations.
inline void detectFramePoints(FernsFrame& frame) {
    frame.pyramid = std::make_unique<zecImagePyramid>(frame.image, 3);
    pymPyrPointsDetector detector(frame.image.cols, frame.image.rows, 3);
    std::vector<keypoint> corners(4000);
    const int n = detector.detect_fast(*frame.pyramid, corners.data(), int(corners.size()));
    frame.points.Clear();
    for (int i = 0; i < n; ++i) {
        const keypoint& k = corners[size_t(i)];
        // k.scale counts levels from 1, so scale 1 reads level 0. Position and orientation are
        // taken in that level's own pixels, not in those of the full image.
        const cv::Mat& level = frame.pyramid->GetLevel(int(k.scale) - 1);
        FastCorner corner{int32_t(k.u + 0.5f), int32_t(k.v + 0.5f), 0, 0.0};
        // Keeps the three pixels that the radius of the FAST circle needs: in a level w wide, x
        // may run from 3 to w - 4. The skip comes before AddPoint, so no point enters the set
        // without an orientation.
        if (corner.x < 3 || corner.y < 3 || corner.x >= level.cols - 3 || corner.y >= level.rows - 3) continue;
        pymFastDetectorITF::ComputeCornerOrientations(level.data, int32_t(level.step[0]), 0, &corner, 1);
        pymMatchObservation& p = frame.points.AddPoint(k.u, k.v);
        p.level = k.scale;
        p.orientation = corner.orientation;
        p.response = k.score;
    }
}

// Frames of each model: a turn of 0 to 360 degrees in the image, a tilt of at
// most 40 degrees, a scale of 0.7 to 1.4 against the model picture, grey noise.
inline std::vector<std::unique_ptr<FernsFrame>> makeFernsFrames(FernsGroup& group, int perModel, uint64_t seed) {
    // One generator serves all frames, so an added or reordered draw changes every frame after it,
    // and the second model's frames also depend on perModel.
    cv::RNG rng(seed);
    const zesCameraBaseParameters camera = camera640();
    std::vector<std::unique_ptr<FernsFrame>> frames;
    for (int model = 0; model < int(group.pictures.size()); ++model) {
        const auto inModel = fernsPlaneCorners(group.recognizer->GetModelKeyframe(model)->GetPose());
        for (int i = 0; i < perModel; ++i) {
            auto frame = std::make_unique<FernsFrame>();
            frame->model = model;
            const double turn = rng.uniform(0.0, 2.0 * CV_PI);
            const double tilt = rng.uniform(0.0, 40.0) * CV_PI / 180.0;
            const double tiltAxis = rng.uniform(0.0, 2.0 * CV_PI);
            const double scale = rng.uniform(0.7, 1.4);
            cv::Matx33d Rz, Rt;
            cv::Rodrigues(cv::Vec3d(0, 0, turn), Rz);
            cv::Rodrigues(cv::Vec3d(std::cos(tiltAxis) * tilt, std::sin(tiltAxis) * tilt, 0), Rt);
            // Read from the right: a half turn about x flips the plane's y and z to face the
            // camera, then comes the turn in the image, then the tilt about an axis lying in the
            // image plane.
            frame->R = Rt * Rz * cv::Matx33d(1, 0, 0, 0, -1, 0, 0, 0, -1);
            // The plane appears fx * width / depth pixels wide; setting that to 320 * scale gives
            // the depth. Were fx 500, scale 1 would give 500 * 0.64 / 320 = 1.
            const double depth = camera.fx * kFernsPlaneWidth / (kFernsModelSize.width * scale);
            // The shift grows with the depth, so in pixels it stays within 4 % of the focal length
            // at any scale.
            frame->t = cv::Vec3d(rng.uniform(-0.04, 0.04) * depth, rng.uniform(-0.04, 0.04) * depth, depth);
            pymProjectivePose truth;
            truth.SetCameraParameters(camera);
            truth.SetRotationTranslation(frame->R.val, frame->t.val);
            // Both corner lists show the same four plane points, one in the model picture and one
            // in the frame, so this homography draws the picture just as the true pose would show
            // it.
            const cv::Mat H = cv::getPerspectiveTransform(inModel, fernsPlaneCorners(truth));
            cv::Mat background(camera.height, camera.width, CV_8UC1);
            rng.fill(background, cv::RNG::UNIFORM, 60, 200);
            cv::GaussianBlur(background, background, cv::Size(0, 0), 6.0);
            // The image shares the background's pixels. The transparent border writes only where
            // the picture lands, and needs a destination that already has the right size and type.
            frame->image = background;
            cv::warpPerspective(group.pictures[size_t(model)], frame->image, H, background.size(), cv::INTER_LINEAR,
                                cv::BORDER_TRANSPARENT);
            // Signed 16-bit values hold negative noise, and the conversion back to 8 bits clamps:
            // 254 + 5 becomes 255 instead of wrapping round.
            cv::Mat noise(frame->image.size(), CV_16SC1);
            rng.fill(noise, cv::RNG::NORMAL, 0, 4);
            cv::Mat noisy;
            frame->image.convertTo(noisy, CV_16SC1);
            noisy += noise;
            noisy.convertTo(frame->image, CV_8UC1);
            detectFramePoints(*frame);
            frames.push_back(std::move(frame));
        }
    }
    return frames;
}

inline double rotationErrorDegrees(const double R[9], const cv::Matx33d& truth) {
    // The trace of a rotation is 1 + 2 cos(angle), taken here for the rotation between the two
    // poses. Rounding can push the cosine just past 1, where acos would give NaN, hence the clamp.
    const double c = (cv::trace(cv::Matx33d(R).t() * truth) - 1.0) / 2.0;
    return std::acos(std::max(-1.0, std::min(1.0, c))) * 180.0 / CV_PI;
}

inline double relativeTranslationError(const double t[3], const cv::Vec3d& truth) {
    return cv::norm(cv::Vec3d(t[0], t[1], t[2]) - truth) / cv::norm(truth);
}

// Whether the pose is the frame's within 3 degrees and 3 % of the distance.
inline bool poseIsRight(const double R[9], const double t[3], const FernsFrame& frame) {
    return rotationErrorDegrees(R, frame.R) < 3.0 && relativeTranslationError(t, frame.t) < 0.03;
}

// ORB on each model picture, matched to a frame with a brute-force Hamming
// matcher and a ratio test; the model with most PnP-RANSAC inliers wins.
class OrbBaseline {
public:
    // With WTA_K = 2 each descriptor bit is one comparison, which is what the plain Hamming norm
    // counts.
    explicit OrbBaseline(FernsGroup& group) : m_orb(cv::ORB::create(2000, 1.2f, 8, 15, 0, 2, cv::ORB::HARRIS_SCORE, 15)), m_matcher(cv::NORM_HAMMING) {
        const zesCameraBaseParameters camera = camera640();
        m_K = cv::Matx33d(camera.fx, 0, camera.px, 0, camera.fy, camera.py, 0, 0, 1);
        for (int m = 0; m < int(group.pictures.size()); ++m) {
            Model model;
            m_orb->detectAndCompute(group.pictures[size_t(m)], cv::noArray(), model.keypoints, model.descriptors);
            // Model picture to plane: the inverse of the plane's projection into it.
            const auto corners = fernsPlaneCorners(group.recognizer->GetModelKeyframe(m)->GetPose());
            const std::vector<cv::Point2f> plane = {
                {float(-kFernsPlaneWidth / 2), float(-kFernsPlaneHeight / 2)},
                {float(kFernsPlaneWidth / 2), float(-kFernsPlaneHeight / 2)},
                {float(kFernsPlaneWidth / 2), float(kFernsPlaneHeight / 2)},
                {float(-kFernsPlaneWidth / 2), float(kFernsPlaneHeight / 2)}};
            const cv::Matx33d toPlane(cv::getPerspectiveTransform(corners, plane));
            for (const cv::KeyPoint& k : model.keypoints) {
                const cv::Vec3d p = toPlane * cv::Vec3d(k.pt.x, k.pt.y, 1.0);
                // One point per keypoint, in the same order as the descriptor rows, because
                // Recognise looks points up by trainIdx.
                model.points.emplace_back(float(p[0] / p[2]), float(p[1] / p[2]), 0.0f);
            }
            m_models.push_back(std::move(model));
        }
    }

    // The recognised model (-1 for none) and its pose.
    int Recognise(const cv::Mat& image, cv::Matx33d& R, cv::Vec3d& t) {
        m_orb->detectAndCompute(image, cv::noArray(), m_keypoints, m_descriptors);
        // R and t are written only when a model takes the lead, so with -1 they keep what the
        // caller put in.
        int best = -1, bestInliers = 0;
        for (int m = 0; m < int(m_models.size()); ++m) {
            const Model& model = m_models[size_t(m)];
            if (m_descriptors.empty() || model.descriptors.empty()) continue;
            // The matcher appends to the list.
            m_matches.clear();
            m_matcher.knnMatch(m_descriptors, model.descriptors, m_matches, 2);
            m_objectPoints.clear();
            m_imagePoints.clear();
            for (const auto& pair : m_matches) {
                // A distance of 30 against a second best of 50 passes, as the limit is 40; 45 does
                // not. A model with a single descriptor gives no second neighbour and so no match.
                if (pair.size() < 2 || pair[0].distance > 0.8f * pair[1].distance) continue;
                m_objectPoints.push_back(model.points[size_t(pair[0].trainIdx)]);
                m_imagePoints.push_back(m_keypoints[size_t(pair[0].queryIdx)].pt);
            }
            if (m_objectPoints.size() < 6) continue;
            cv::Vec3d rvec, tvec;
            std::vector<int> inliers;
            if (!cv::solvePnPRansac(m_objectPoints, m_imagePoints, m_K, cv::noArray(), rvec, tvec, false, 500, 5.0f,
                                    0.99, inliers))
                continue;
            // At least 11 inliers are needed, and on a tie the earlier model stays.
            if (int(inliers.size()) > bestInliers && inliers.size() > 10) {
                bestInliers = int(inliers.size());
                best = m;
                cv::Rodrigues(rvec, R);
                t = tvec;
            }
        }
        return best;
    }

private:
    struct Model {
        std::vector<cv::KeyPoint> keypoints;
        cv::Mat descriptors;
        std::vector<cv::Point3f> points;
    };
    cv::Ptr<cv::ORB> m_orb;
    cv::BFMatcher m_matcher;
    cv::Matx33d m_K;
    std::vector<Model> m_models;
    // Working buffers kept between calls, so one object must not run Recognise from two threads at
    // once.
    std::vector<cv::KeyPoint> m_keypoints;
    cv::Mat m_descriptors;
    std::vector<std::vector<cv::DMatch>> m_matches;
    std::vector<cv::Point3f> m_objectPoints;
    std::vector<cv::Point2f> m_imagePoints;
};

}  // namespace test
}  // namespace ZE
