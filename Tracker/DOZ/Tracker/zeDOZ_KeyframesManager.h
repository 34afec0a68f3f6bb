#pragma once
// The keyframes of one tracked object of the full tracker: the offline ones
// built from the target's KEYFRAME sections, the one made from detections and
// the online ones made while tracking. It chooses the keyframe that fits the
// current view, matches it with the current frame (rendered under the previous
// pose, then correlated), estimates the pose from those matches, decides when
// an online keyframe is made, and finds the keyframe of a recovery.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/DOZ/Minimizer/zeObservation2d3d.h"
#include "Tracker/DOZ/Minimizer/zeRansacFitP3P.h"
#include "Tracker/DOZ/Tracker/zeDOZ_Correlation.h"
#include "Tracker/DOZ/Tracker/zeDOZ_KeyframeRenderHolder.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/DOZ/Tracker/zeDOZ_TrackingView.h"

namespace ZE {

class zeDOZ_Minimization;
class zeDOZ_ObservationLists;
class zecDOZ_FeaturePointDetectorITF;
class zecKeyframeDefinition;
class zecMesh3D;
class zecTargetConfig;
class zecTrackingContext;
class zecVoxelOBBTreeMesh;

using zecDOZ_RansacFit = zecRansacFitP3P<zecObservation2d3d>;

// The object's tools that the keyframe step works with (none owned).
struct zesDOZ_KeyframeTools {
    zeDOZ_Minimization& minimization;
    zecDOZ_FeaturePointDetectorITF& detector;
    zeDOZ_Correlation& correlation;
    zeDOZ_ObservationLists& observations;
    zecDOZ_RansacFit& ransac;
    pymProjectivePose& ransacPose;  // the pose of the last fit
    zecMesh3D& model;
    zecVoxelOBBTreeMesh* tree;
    const cv::Mat* mask;  // the object's search mask, or null
};

// A RANSAC pose fit: on, squared pixel threshold, iterations.
struct zesDOZ_RansacSettings {
    bool enabled = true;
    double threshold2 = 25.0;
    int32_t iterations = 50;
};

// The keyframe failures of an object, kept by the object across frames: the
// object moves this frame's flag to the last frame's before each keyframe step.
struct zesDOZ_KeyframeFailures {
    bool thisFrame = false;
    bool lastFrame = false;
    int32_t consecutive = 0;
};

// What one keyframe step found.
struct zesDOZ_KeyframeStepResult {
    int32_t matchCount = 0;
    int32_t inliers = 0;
    bool poseValid = true;
};

class zeDOZ_KeyframesManager {
public:
    enum Kind { KIND_OFFLINE = 0, KIND_ONLINE = 1 };
    enum OnlineMode { ONLINE_OFF = 0, ONLINE_ROTATION = 1, ONLINE_INLIERS = 2 };
    static constexpr int32_t kReservedKeyframes = 3000;
    // Frames after a loss during which no online keyframe is made.
    static constexpr int32_t kFramesBeforeOnline = 10;

    zeDOZ_KeyframesManager();
    ~zeDOZ_KeyframesManager();
    zeDOZ_KeyframesManager(const zeDOZ_KeyframesManager&) = delete;
    zeDOZ_KeyframesManager& operator=(const zeDOZ_KeyframesManager&) = delete;

    // The target's keys, the renderers, and one offline keyframe per KEYFRAME
    // that is not an auto-init keyframe (usable when Active). False, with an
    // error in the log and nothing changed, for a target index outside the list.
    bool Configure(const zecTrackingContext& context, int32_t target);
    // The settings alone read again; the keyframes stay.
    bool ReadSettings(const zecTrackingContext& context, int32_t target);
    // Features and model points of every keyframe; a keyframe with an empty
    // name, or whose features cannot be found, is dropped. Returns the count left.
    int32_t LoadKeyframes(zecDOZ_FeaturePointDetectorITF& detector, zecMesh3D& model, zecVoxelOBBTreeMesh* tree,
                          double planeWidth, double planeHeight, const cv::Mat& mask);

    // Null when the index is -1 or beyond the count.
    zeDOZ_TrackingView* GetCurrentKeyframe() const;
    // Null, with an error in the log, for an index outside the list.
    zeDOZ_TrackingView* GetKeyframe(int32_t n) const;
    int32_t GetKeyframeCount() const { return int32_t(m_keyframes.size()); }
    // The index in the KEYFRAMEMANAGER list the keyframe was built from, -1 for
    // online and detection keyframes or a bad index.
    int32_t GetDefinitionIndex(int32_t n) const;
    // The keyframe built from that KEYFRAMEMANAGER entry, or -1.
    int32_t FindKeyframeOfDefinition(int32_t definitionIndex) const;
    zeDOZ_KeyframeRenderHolder& GetRenderers() { return m_renderers; }

    // The current keyframe: the nearest camera position (the current keyframe
    // favoured by the switch bias), online keyframes winning only when strictly
    // nearer than the best offline one. Only usable keyframes take part.
    void ChooseKeyframeByPose(const pymProjectivePose& pose);
    // The keyframe whose visible facet areas differ least from the frame's.
    void ChooseKeyframeByFacets(const zeDOZ_TrackingView& frame);

    // The current keyframe rendered under the previous pose and correlated with
    // the current points; each match links the current point to its keyframe
    // point with its model point. The match count, -1 without a current keyframe.
    int32_t MatchWithKeyframe(zeDOZ_Correlation& correlation, zeDOZ_TrackingView& current,
                              const pymProjectivePose& previous, zecDOZ_FeaturePointDetectorITF& detector,
                              zecMesh3D& model, zecVoxelOBBTreeMesh* tree);
    // Match, pose fit and minimisation from the previous pose into the current
    // one, failure bookkeeping and the online keyframe decision; returns the
    // keyframe inliers.
    int32_t ChooseAndMatch(const zesDOZ_KeyframeTools& tools, const zesDOZ_RansacSettings& ransac,
                           zeDOZ_TrackingView& current, zeDOZ_TrackingView& previous,
                           zesDOZ_KeyframeFailures& failures, zesDOZ_KeyframeStepResult& result);

    // The allowed keyframe among the first candidates that matches most current
    // points becomes current and the points keep its matches; false when none matched.
    bool FindRecoveryKeyframe(zeDOZ_Correlation& correlation, zeDOZ_TrackingView& current);
    // The pose fitted by RANSAC over the points' keyframe matches; the inlier count.
    int32_t RecoverPose(pymProjectivePose& pose, const zecDOZ_FeaturePointList& points,
                        zeDOZ_ObservationLists& observations, zecDOZ_RansacFit& ransac, int32_t iterations,
                        double threshold2);
    // In reprojection mode 2, a copy of the current keyframe's points.
    void KeepKeyframePoints();
    const zecDOZ_FeaturePointList* GetKeptKeyframePoints() const { return m_keptPoints.get(); }

    // The detection keyframe (made the first time, its picture replaced later)
    // from the image under the detected pose; its index.
    int32_t CreateKeyframeFromDetection(zecDOZ_FeaturePointDetectorITF& detector, const cv::Mat& mask,
                                        const cv::Mat& image, zecMesh3D& model, zecVoxelOBBTreeMesh* tree,
                                        double planeWidth, double planeHeight, const pymProjectivePose& pose);
    // An online keyframe from the previous frame (none once the maximum is
    // reached); the current pose goes back to the previous one. Whether one was made.
    bool CreateOnlineKeyframe(zeDOZ_TrackingView& previous, zeDOZ_TrackingView& current, zecMesh3D& model);
    // A keyframe from the given pose, points and picture, without limit; its index.
    int32_t AddKeyframeFromFrame(const pymProjectivePose& pose, const zecDOZ_FeaturePointList& points,
                                 const cv::Mat& image, zecMesh3D& model);

    // False, with an error in the log, for an index outside the list.
    bool RemoveKeyframe(int32_t n);
    void RemoveOnlineKeyframes();
    void RemoveOfflineKeyframes();
    void RemoveAllKeyframes();
    // Every keyframe usable again.
    void SetAllUsable();
    // Usable flag of one keyframe; false, with an error in the log, for a bad index.
    bool SetKeyframeUsable(int32_t n, bool usable);

    // The last keyframe writes its text file and picture.
    bool SaveLastKeyframe(const std::wstring& path, const std::wstring& imageName, const std::wstring& folder);

    // The definition seen by the target's camera: resized when the cameras
    // agree, else rendered fronto-parallel and centred at the camera size.
    static void GenerateKeyframeView(const zecTargetConfig& target, zecKeyframeDefinition& definition);
    // Rz(az)·Ry(ay)·Rx(ax), row-major.
    static void EulerAnglesToMatrix(double R[9], double ax, double ay, double az);

    // Whether the debug display shows this list (one object's at a time).
    bool IsListShown() const { return m_listShown; }
    void SetListShown(bool shown) { m_listShown = shown; }

    int32_t GetCurrentKeyframeIndex() const { return m_current; }
    void SetCurrentKeyframeIndex(int32_t n) { m_current = n; }
    int32_t GetBestOnlineCandidate() const { return m_bestOnline; }
    int32_t GetBestOfflineCandidate() const { return m_bestOffline; }
    int32_t GetDetectionKeyframeIndex() const { return m_detectionSlot; }
    int32_t GetLastGoodKeyframe() const { return m_lastGood; }
    void SetLastGoodKeyframe(int32_t n) { m_lastGood = n; }
    // Current, both candidates and the last good keyframe none.
    void ResetChoice();
    // Counted from the keyframes' kinds, so that a kind changed on a keyframe counts too.
    int32_t GetOnlineKeyframeCount() const;
    int32_t GetFrameCounter() const { return m_frameCounter; }
    void SetFrameCounter(int32_t count) { m_frameCounter = count; }
    int32_t GetOnlineMode() const { return m_onlineMode; }
    bool AutoDeletesOnlineKeyframes() const { return m_autoDelete; }
    int32_t GetReprojectionMode() const { return m_reprojectionMode; }
    void SetReprojectionMode(int32_t mode) { m_reprojectionMode = mode; }
    double GetSwitchReprojectionModeThreshold() const { return m_switchThreshold; }
    bool IsPlanar() const { return m_planar; }
    void SetPlanar(bool planar) { m_planar = planar; }
    void SetKeyframeSwitchBias(int32_t bias) { m_switchBias = bias; }
    void SetUseGPUforBackProjection(bool on) { m_useGpu = on; }
    void SetPickNearestFacet(bool on) { m_pickNearest = on; }
    void SetProcessingSize(int32_t width, int32_t height);
    // The observation weight of the keyframe matches (MINIMIZATION UseWeightOnCorrelations).
    void SetWeightMode(int32_t mode) { m_weightMode = mode; }

private:
    struct Entry {
        std::unique_ptr<zeDOZ_TrackingView> view;
        int32_t definition = -1;  // usable is the view's active flag
    };

    // The most points a planar target's keyframe keeps: its keyframe step costs each of
    // them on every frame, and this many spread over the plane pin a view's pose (its
    // keyframes are drawn anew as the view turns). A mesh target's keyframes keep the detector's maximum.
    static constexpr int32_t kPlanarKeyframePoints = 150;
    int32_t keyframePoints() const { return m_planar ? kPlanarKeyframePoints : zeDOZ_TrackingView::kAllPoints; }

    // Correlation of the keyframe with the current points, renderer chosen by the reprojection mode.
    int32_t correlateKeyframe(zeDOZ_TrackingView& keyframe, zeDOZ_Correlation& correlation,
                              zeDOZ_TrackingView& current, const pymProjectivePose& previous,
                              zecDOZ_FeaturePointDetectorITF& detector, zecMesh3D& model, zecVoxelOBBTreeMesh* tree);
    // Links each match's current point to its keyframe point, whose model point it takes.
    void linkMatches(zecDOZ_FeaturePointList& current);
    // The observation weight of each matched keyframe point by the weight mode.
    void weighMatches(zecMesh3D& model);
    // Match the current keyframe and minimise the current pose from the start pose: the keyframe inliers.
    int32_t matchAndMinimize(const zesDOZ_KeyframeTools& tools, const zesDOZ_RansacSettings* ransac,
                             zeDOZ_TrackingView& current, zeDOZ_TrackingView& previous, int32_t& matchCount);
    // Whether the pose has moved enough from the reference values (which take the differences).
    bool rotationModeDue(const pymProjectivePose& pose);
    void takeReferenceValues(const pymProjectivePose& pose);
    void onlineDecision(int32_t inliers, zeDOZ_TrackingView& previous, zeDOZ_TrackingView& current,
                        const zesDOZ_KeyframeFailures& failures, zecMesh3D& model);
    // A new keyframe of the processing size from a pose, points seen through the picture centre and a picture.
    std::unique_ptr<zeDOZ_TrackingView> makeKeyframe(const pymProjectivePose& pose,
                                                     const zecDOZ_FeaturePointList& points, const cv::Mat& image,
                                                     zecMesh3D& model);
    void eraseAt(int32_t n);
    bool validIndex(int32_t n, const char* operation) const;

    int32_t m_onlineMode = ONLINE_OFF;
    bool m_autoDelete = false;
    int32_t m_maxOnline = 50;
    int32_t m_creationThreshold = 12;
    int32_t m_recoveryCandidates = 0;
    bool m_recoverWithOffline = true;
    bool m_recoverWithOnline = false;
    int32_t m_switchBias = 0;
    int32_t m_matchThreshold = 12;
    int32_t m_poseThreshold = 12;
    bool m_useGpu = false;
    bool m_pickNearest = false;
    bool m_preferOffline = false;
    double m_offlineBonus = 15.0;
    double m_errorTolerance = 20.0;
    int32_t m_weightMode = 0;
    std::unique_ptr<zecDOZ_FeaturePointList> m_keptPoints;
    int32_t m_reprojectionMode = 0;
    double m_switchThreshold = 0.5;
    std::vector<Entry> m_keyframes;
    zeDOZ_KeyframeRenderHolder m_renderers;
    int32_t m_current = -1;
    bool m_listShown = false;
    int32_t m_bestOnline = -1;
    int32_t m_bestOffline = -1;
    int32_t m_detectionSlot = -1;
    int32_t m_lastGood = -1;
    int32_t m_width = 320, m_height = 240;
    int32_t m_frameCounter = 0;
    bool m_planar = false;
    double m_creationAngle = 40.0 * 3.14159265358979323846 / 180.0;
    int32_t m_creationDistance = 500;
    double m_reference[4] = {0.0, 0.0, 0.0, 0.0};
    double m_differences[3] = {0.0, 0.0, 0.0};  // of the last rotation-mode decision
    bool m_createdLastFrame = false;
    double m_planeWidth = 10.0, m_planeHeight = 10.0;
    std::vector<zesDOZ_CorrelationMatch> m_matches;
    pymProjectivePose m_startPose;  // of the keyframe minimisation
    std::unique_ptr<zeDOZ_TrackingView> m_renderedView;  // mode 2: the rendered keyframe's own features
};

}  // namespace ZE
