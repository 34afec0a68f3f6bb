// Finding a light-tracker target that is not tracked: the whole-frame
// features, recognition by the recognition manager, recovery from the object's
// own keyframes, and the exclusion of a tracked target from the frame.

#include <algorithm>
#include <cmath>

#include <cstdio>

#include "Coeur/Geometry/zeMesh3D.h"
#include "Tracker/DOZ/Common/zeStatistics.h"
#include "Tracker/DOZ/TrackerLite/FaceTracking/pymFaceTrackingEngine.h"
#include "Tracker/DOZ/TrackerLite/Interface/pymObjectTrackingLite.h"
#include "Tracker/DOZ/TrackerLite/Recognition/pymObjectDetectionManagerLite.h"
#include "Tracker/DOZ/TrackerLite/pymItfFeatureDetector.h"
#include "Tracker/DOZ/TrackerLite/zeDOZ_Keyframe.h"
#include "Tracker/ImageProcessing/zePyramidLevels.h"

namespace ZE {

namespace {

constexpr int32_t kRecoveryMinFeatures = 10;
constexpr int32_t kRecoveryChrono = 16, kStartChrono = 17;

// Full-resolution position of a feature found on a pyramid level (1 = full resolution).
void toFullResolution(pymMatchObservation& feature) {
    // Each level halves the one before, so level 3 gives a scale of 4 and (10, 20) becomes (40,
    // 80). Setting the level to 1 afterwards makes a second call harmless.
    const double scale = std::ldexp(1.0, int32_t(feature.level) - 1);
    feature.u *= scale;
    feature.v *= scale;
    feature.level = 1.0;
}

}  // namespace

// Refills m_currentSet from scratch. Without a mask from the caller, m_regionMask decides where
// features may lie.
void pymObjectTrackingLite::DetectFeatures(zeDOZ_ExclusionMask* mask, const cv::Mat& image,
                                           const zecPyramidLevels* pyramid) {
    m_currentSet.Clear();
    // Half the correlation window plus one pixel, 8 for a window of 15, keeps the region's start
    // clear of the left and top borders.
    const int32_t d = m_correlationWindow / 2 + 1;
    const cv::Rect region(d, d, image.cols - d - 1, image.rows - d - 1);
    m_detector->Detect(image, pyramid, mask ? mask : &m_regionMask, m_currentSet, &region);
    if (m_debugMode) std::printf("Nbr of Features on Whole Frame : %d\n", int(m_currentSet.Count()));
}

// A null image stands for the current frame. The set is cleared before the picture is checked, so
// having no picture leaves an empty set instead of an earlier frame's features.
void pymObjectTrackingLite::DetectFeaturesSingleLevel(zeDOZ_ExclusionMask* mask, const cv::Mat* image) {
    const cv::Mat* picture = image ? image : m_currentImage;
    m_currentSet.Clear();
    if (picture == nullptr) return;
    const int32_t d = m_correlationWindow / 2 + 1;
    const cv::Rect region(d, d, picture->cols - d - 1, picture->rows - d - 1);
    m_detector->DetectOnLevel(*picture, mask ? mask : &m_regionMask, m_currentSet, &region);
}

// Takes the pose from the best recognised group, then turns that group's inliers into keyframe
// matches which KLT can follow. It returns false when there is no recogniser, result, pose or
// keyframe.
bool pymObjectTrackingLite::InitializeByRecognition(pymMatchObservationSet& features, const cv::Mat& smoothed,
                                                    const zecPyramidLevels* pyramid) {
    if (!HasRecognizer()) return false;
    features.ResetAll();
    m_recognition->Detect(smoothed, pyramid, &features, true, m_debugMode);
    if (m_recognition->GetResultCount() == 0) return false;
    const int32_t group = m_recognition->GetBestGroup();
    const int32_t model = m_recognition->GetRecognizedModel(group);
    double R[9], t[3];
    if (group < 0 || !m_recognition->GetPose(group, R, t)) return false;
    m_currentPose->SetRotationTranslation(R, t);
    // Here the pose is the whole result: no keyframe is borrowed, no model is deactivated and KLT
    // is not started.
    if (m_recognitionOnly) return true;

    zeDOZ_Keyframe* keyframe = m_recognition->GetModelKeyframe(group, model);
    if (keyframe == nullptr) return false;
    m_recognition->ApplyInliers(group);
    for (int32_t i = 0; i < features.Count(); ++i) {
        pymMatchObservation& feature = features[i];
        // Only an inlier that is linked to a model point can be followed, because tracking needs
        // the point's link as well as its position.
        feature.used = feature.inlier != 0 && feature.model != nullptr;
    }
    m_keyframeMatches.CopyFlagged(features);
    for (int32_t i = 0; i < m_keyframeMatches.Count(); ++i) toFullResolution(m_keyframeMatches[i]);
    // The first slot that is empty or already holds a borrowed keyframe is taken: with slot 0
    // owned and slot 1 borrowed, slot 1 is reused.
    int32_t slot = 0;
    for (int32_t i = 0; i < kKeyframeSlots; ++i) {
        if (m_slots[size_t(i)].keyframe == nullptr || m_slots[size_t(i)].borrowed) {
            slot = i;
            break;
        }
    }
    // The keyframe belongs to the recognition manager. The borrowed mark keeps
    // selectRecoveryKeyframe from trying it as one of the object's own.
    m_slots[size_t(slot)] = {keyframe, true};
    m_currentMesh = keyframe->GetPlaneMesh() ? keyframe->GetPlaneMesh() : m_model.get();
    m_currentSlot = slot;
    m_recognition->DeactivateObjectInGroup(group, model);
    // Group and model are remembered while the target holds them; UpdateExclusion calls
    // releaseRecognizedModel once the target is no longer tracked.
    m_recognizedGroup = group;
    m_recognizedModel = model;
    // Motion from before the loss says nothing about the newly found pose, so prediction starts
    // afresh.
    if (m_predictor) m_predictor->Clear();
    startKlt();
    return true;
}

bool pymObjectTrackingLite::HasFaceDetector() const {
    return m_faceDetector != nullptr && m_faceDetector->IsDetectorReady();
}

bool pymObjectTrackingLite::InitializeByFaceDetection() {
    if (!HasFaceDetector() || m_currentImage == nullptr) return false;
    m_currentSet.ResetAll();
    pymFaceExclusionList faces{};
    if (!m_faceDetector->Detect(*m_currentImage, faces)) return false;
    // The face pose is computed on a local copy, so a failed computation leaves m_currentPose as
    // it was.
    pymProjectivePose pose(*m_currentPose);
    if (!m_faceDetector->ComputePose(pose, const_cast<zecMesh3D*>(m_currentMesh))) return false;
    m_currentPose->CopyRotationTranslation(pose);
    m_currentPose->UpdateCameraCentre();
    // The face seen now becomes the object's only keyframe.
    if (!SetKeyframeFromCurrentFrame(nullptr)) {
        DropKeyframes();
        return false;
    }
    m_keyframeMatches.CopyLinked(m_slots[0].keyframe->GetPoints());
    m_currentSlot = 0;
    if (m_predictor) m_predictor->Clear();
    startKlt();
    return true;
}

// Expects m_currentSet to hold the frame's features already. It picks the own keyframe that
// matches them best, estimates a pose by RANSAC and, with enough inliers, restarts KLT from them.
bool pymObjectTrackingLite::Recover() {
    startChrono(kRecoveryChrono);
    // Early exits go through here so that the chrono started above is always stopped and its time
    // printed.
    const auto fail = [this] {
        stopChrono(kRecoveryChrono);
        PrintStepTime("(time) - Initialization ", kRecoveryChrono);
        return false;
    };
    // The count is tested first, so with fewer than 10 features no keyframe is correlated and
    // m_currentSlot keeps its value.
    if (m_currentSet.Count() < kRecoveryMinFeatures || !selectRecoveryKeyframe()) return fail();
    m_keyframeMatches.CopyFlagged(m_currentSet);
    // Matches must exceed the threshold, while inliers need only reach it: with a threshold of 12,
    // at least 13 matches are required but 12 inliers suffice.
    if (m_keyframeMatches.Count() <= m_initMatchThreshold) return fail();
    m_ransac.SetRecords(&m_keyframeMatches[0], m_keyframeMatches.Count());
    m_ransac.SetRecordPointers(nullptr);
    m_ransac.SetInlierThreshold(m_initThreshold2);
    m_ransac.SetIterationLimit(m_initIterations);
    // The run leaves exactly the best model's inliers selected.
    const int32_t inliers = m_ransac.Run();
    m_keyframeMatches.RemoveUnselected();
    double R[9], t[3];
    m_ransac.GetBestPose(R, t);
    stopChrono(kRecoveryChrono);
    PrintStepTime("(time) - Initialization ", kRecoveryChrono);
    // The pose is written only past this test, so a rejected estimate does not overwrite
    // m_currentPose.
    if (inliers < m_initMatchThreshold) return false;
    m_currentPose->SetRotationTranslation(R, t);
    m_currentMesh = GetCurrentKeyframe()->GetPlaneMesh() ? GetCurrentKeyframe()->GetPlaneMesh() : m_model.get();
    if (m_predictor) m_predictor->Clear();
    startChrono(kStartChrono);
    startKlt();
    stopChrono(kStartChrono);
    return true;
}

bool pymObjectTrackingLite::selectRecoveryKeyframe() {
    int32_t n = 0;
    for (int32_t i = 0; i < GetKeyframeCount(); ++i)
        if (m_slots[size_t(i)].keyframe->IsActive() && !m_slots[size_t(i)].borrowed) ++n;
    // Zero means no limit. With five candidates, a setting of 3 lowers n to 3 and a setting of 0
    // leaves it at 5.
    if (m_keyframesToInitWith != 0 && m_keyframesToInitWith < n) n = m_keyframesToInitWith;
    int32_t kept = -1, best = 0;
    for (int32_t j = 0; j < n && m_slots[size_t(j)].keyframe != nullptr; ++j) {
        zeDOZ_Keyframe& keyframe = *m_slots[size_t(j)].keyframe;
        if (!keyframe.IsActive() || m_slots[size_t(j)].borrowed || keyframe.GetGrid() == nullptr) continue;
        const int32_t matches = correlateWithKeyframe(keyframe);
        // The strict comparison keeps the earlier keyframe on a tie, and a keyframe without
        // matches is never kept because best starts at 0.
        if (matches > best) {
            best = matches;
            kept = j;
        }
    }
    m_currentSlot = kept;
    if (kept < 0) return false;
    // Each correlation resets m_currentSet, so its links describe the last keyframe tried. With n
    // = 3 and kept = 0 the match must be run again; with kept = 2 the links are still the right
    // ones.
    if (kept != n - 1) correlateWithKeyframe(*m_slots[size_t(kept)].keyframe);
    // The matched features stand for their keyframe points (the correlation
    // links either side of a pair to the other); the others are dropped.
    pymMatchObservationSet& points = m_slots[size_t(kept)].keyframe->GetPoints();
    // Tells the two sides of a pair apart by address: a pointer within the storage of m_currentSet
    // is a feature. The count comes first so that an empty set is not indexed.
    const auto isFeature = [this](const pymMatchObservation* o) {
        return m_currentSet.Count() > 0 && o >= &m_currentSet[0] && o < &m_currentSet[0] + m_currentSet.Count();
    };
    const auto link = [](pymMatchObservation& feature, pymMatchObservation& point) {
        feature.X = point.X;
        feature.Y = point.Y;
        feature.Z = point.Z;
        feature.model = feature.source = &point;
        feature.state = 2;
    };
    // Clears old states, so that state 2 below can only come from this matching.
    for (int32_t i = 0; i < m_currentSet.Count(); ++i) m_currentSet[i].state = -1;
    for (int32_t i = 0; i < points.Count(); ++i)
        if (points[i].used && isFeature(points[i].source)) link(*points[i].source, points[i]);
    // The second pass takes pairs recorded only on the feature's side. A source that is itself a
    // feature is refused, since link would treat it as a keyframe point.
    for (int32_t i = 0; i < m_currentSet.Count(); ++i) {
        pymMatchObservation& feature = m_currentSet[i];
        if (feature.used && feature.state != 2 && feature.source != nullptr && !isFeature(feature.source))
            link(feature, *feature.source);
        // Rewriting the flag leaves just the linked features for the CopyFlagged call in Recover.
        feature.used = feature.state == 2;
    }
    return true;
}

// Both sets are reset first, so matches with one keyframe do not carry over to the next. The
// keyframe must have a grid and m_currentImage must be set, as both are dereferenced.
int32_t pymObjectTrackingLite::correlateWithKeyframe(zeDOZ_Keyframe& keyframe) {
    keyframe.GetPoints().ResetAll();
    m_currentSet.ResetAll();
    m_currentSet.statisticsComputed = false;
    keyframe.GetPoints().statisticsComputed = false;
    // The features take the 3D points of the keyframe points they match.
    return m_correlation.CorrelateSets(keyframe.GetLevelImage(0), keyframe.GetPoints(), *m_currentImage, m_currentSet,
                                       *keyframe.GetGrid(), false);
}

// For a tracked target, projects its outline with the current pose to update m_box; otherwise
// gives up the current slot and the recognised model.
void pymObjectTrackingLite::UpdateExclusion(zeDOZ_ExclusionMask* mask) {
    if (m_state != STATE_TRACKED) {
        m_currentSlot = -1;
        releaseRecognizedModel();
        return;
    }
    if (m_currentImage == nullptr || m_targetType == zesTargetTrackingKeys::PANORAMIC_TARGET) return;
    const int32_t W = m_currentImage->cols, H = m_currentImage->rows;
    const int32_t d = m_correlationWindow / 2 + 1;
    double left = 0, top = 0, right = 0, bottom = 0;
    if (isPlanarTarget()) {
        // The plane is centred on the object's origin at z = 0, so a width of 200 spans x from
        // -100 to 100. The corners run round the outline, as the quad needs.
        const double x = m_planeWidth / 2.0, y = m_planeHeight / 2.0;
        const double corners[4][2] = {{-x, -y}, {x, -y}, {x, y}, {-x, y}};
        double q[4][2];
        for (int32_t c = 0; c < 4; ++c) m_currentPose->Project(q[c][0], q[c][1], corners[c][0], corners[c][1], 0.0);
        // The disparity margins widen only the box; the quad used for the mask and the area keeps
        // the projected corners.
        left = std::min({q[0][0], q[1][0], q[2][0], q[3][0]}) - m_maxDisparityU;
        right = std::max({q[0][0], q[1][0], q[2][0], q[3][0]}) + m_maxDisparityU;
        top = std::min({q[0][1], q[1][1], q[2][1], q[3][1]}) - m_maxDisparityV;
        bottom = std::max({q[0][1], q[1][1], q[2][1], q[3][1]}) + m_maxDisparityV;
        m_box[0] = int32_t(std::floor(left));
        m_box[1] = int32_t(std::floor(top));
        m_box[2] = int32_t(std::ceil(right));
        m_box[3] = int32_t(std::ceil(bottom));
        // A side outside the usable range goes to its own margin, not the nearest one. With W =
        // 640 and d = 8, a left side of -20 or 700 becomes 8, and a right side of 900 or -5
        // becomes 632.
        if (m_box[0] < d || m_box[0] >= W - d) m_box[0] = d;
        if (m_box[1] < d || m_box[1] >= H - d) m_box[1] = d;
        if (m_box[2] > W - d || m_box[2] < d) m_box[2] = W - d;
        if (m_box[3] >= H - d || m_box[3] < d) m_box[3] = H - d;
        if (mask != nullptr) {
            mask->ExcludeQuad(q[0][0], q[0][1], q[1][0], q[1][1], q[2][0], q[2][1], q[3][0], q[3][1]);
            m_areaFraction = mask->GetChangedFraction();
        } else {
            const zeDOZ_ExclusionMask::Quad quad{q[0][0], q[0][1], q[1][0], q[1][1],
                                                 q[2][0], q[2][1], q[3][0], q[3][1]};
            // Without a mask the share comes from geometry: a quad of 160 by 120 pixels in a 640
            // by 480 frame gives 19200 / 307200 = 0.0625.
            m_areaFraction = zeDOZ_ExclusionMask::QuadArea(quad) / (double(W) * H);
        }
        return;
    }
    if (!m_currentMesh) return;
    zesBoundingBox box;
    const_cast<zecMesh3D*>(m_currentMesh)->getBoundingBox(&box);
    bool first = true;
    // The bits of c choose minimum or maximum on each axis: c = 5 takes the maximum x, minimum y
    // and maximum z.
    for (int32_t c = 0; c < 8; ++c) {
        double u = 0, v = 0;
        m_currentPose->Project(u, v, (c & 1) ? box.maximum[0] : box.minimum[0], (c & 2) ? box.maximum[1] : box.minimum[1],
                               (c & 4) ? box.maximum[2] : box.minimum[2]);
        // The first corner seeds all four sides; starting from their zeros would stretch the box
        // to the image origin.
        left = first ? u : std::min(left, u);
        right = first ? u : std::max(right, u);
        top = first ? v : std::min(top, v);
        bottom = first ? v : std::max(bottom, v);
        first = false;
    }
    m_box[0] = int32_t(left), m_box[1] = int32_t(top), m_box[2] = int32_t(right), m_box[3] = int32_t(bottom);
    if (m_box[0] < 0 || m_box[0] > W - 1) m_box[0] = 0;
    if (m_box[1] < 0 || m_box[1] > H - 1) m_box[1] = 0;
    // A right side that is not beyond the left one, or lies past the frame, opens to the frame's
    // edge.
    if (m_box[2] <= m_box[0] || m_box[2] >= W) m_box[2] = W - 1;
    if (m_box[3] <= m_box[1] || m_box[3] >= H) m_box[3] = H - 1;
    // The margin is applied last, after the sides are in order: with W = 640 and d = 8, a right
    // side of 639 becomes 632.
    m_box[0] = std::max(m_box[0], d);
    m_box[1] = std::max(m_box[1], d);
    m_box[2] = std::min(m_box[2], W - d);
    m_box[3] = std::min(m_box[3], H - d);
}

}  // namespace ZE
