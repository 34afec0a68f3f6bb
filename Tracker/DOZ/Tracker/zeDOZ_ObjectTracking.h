#pragma once
// One tracked instance of a configured target in the full tracker: its model,
// feature detector, correlation matcher, pose RANSAC and minimisation, its own
// exclusion mask, its keyframes and its tracking state. States: 0 off, 1
// searched by detection, 2 recovered by keyframes, 3 tracked. The object
// manager decides which per-frame step runs; a found object follows its target
// with its keyframes and from the previous frame, a lost one is found again by
// its detection manager or from its keyframes.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/DOZ/Minimizer/zeObservation2d3d.h"
#include "Tracker/DOZ/Minimizer/zeRansacFitP3P.h"
#include "Tracker/DOZ/Tracker/KeyframeRenders/zeMeshPicking.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/DOZ/Tracker/zeDOZ_BlurredAlignment.h"
#include "Tracker/DOZ/Tracker/zeDOZ_CoarseMotion.h"
#include "Tracker/DOZ/Tracker/zeDOZ_Correlation.h"
#include "Tracker/DOZ/Tracker/zeDOZ_KeyframesManager.h"
#include "Tracker/DOZ/Tracker/zeDOZ_InformationWindow.h"
#include "Tracker/DOZ/Tracker/zeDOZ_MoveDetector.h"
#include "Tracker/DOZ/Tracker/zeDOZ_ObservationLists.h"
#include "Tracker/DOZ/Tracker/zeDOZ_PictureView.h"
#include "Tracker/DOZ/Tracker/zeDOZ_PoseEvidence.h"
#include "Tracker/DOZ/Tracker/zeDOZ_SmallViewAlignment.h"
#include "Tracker/DOZ/Tracker/zeDOZ_TrackingMeasures.h"
#include "Tracker/DOZ/Tracker/zeDOZ_TrackingView.h"
#include "Tracker/ImageProcessing/zeDOZ_ExclusionMask.h"

namespace ZE {

class zeDOZ_KLTTracker;
class zeDOZ_Minimization;
class zeDOZ_PointingDetectionManager;
class zeDOZ_SubImage;
class zecDOZ_FeaturePointDetectorITF;
class zecMesh3D;
class zecObjectDetectionManager;
class zecTargetConfig;
class zecTrackingContext;
class zecVoxelOBBTreeMesh;
struct zesImage;

class zeDOZ_ObjectTracking {
public:
    enum State { STATE_OFF = 0, STATE_DETECTION = 1, STATE_RECOVERY = 2, STATE_TRACKED = 3 };
    enum Method { KEYFRAMES_ONLY = 0, PREVIOUS_ONLY = 2, KEYFRAMES_THEN_PREVIOUS = 4, WITH_JOINT_STEP = 5 };
    // Frames a detection is drawn for when the key asks for none.
    static constexpr int32_t kDefaultFramesToDraw = 3;

    // State 2, type 6, the pose half a turn about x at (0, 0, 20).
    zeDOZ_ObjectTracking();
    ~zeDOZ_ObjectTracking();
    zeDOZ_ObjectTracking(const zeDOZ_ObjectTracking&) = delete;
    zeDOZ_ObjectTracking& operator=(const zeDOZ_ObjectTracking&) = delete;

    // Everything from TARGET section `target` of the context. A planar target
    // found by detection shares `shared` when given (not owned), else makes its
    // own detection manager. False, with an error logged, for a target index
    // the context does not have.
    bool Initialize(const zecTrackingContext& context, int32_t target, zecObjectDetectionManager* shared);

    // The target's settings read again into the live object (tracking keys,
    // pose fits, recovery, correlation, minimisation, the keyframes' settings);
    // model, keyframes and detection stay as they are.
    void ApplySettings(const zecTrackingContext& context, int32_t target);
    // The feature detector configured again from the target; keyframes of a
    // target not found by detection detect their features again, online
    // keyframes are dropped and the first keyframe becomes the current one.
    void ApplyFeatureSettings(const zecTrackingContext& context, int32_t target);

    // Per-frame steps, in the order the object manager calls them.
    void RecopyPreviousObject();
    int32_t DetectFeatures(const zesImage& frame);
    // After RecopyPreviousObject: a frame smeared by fast motion aligned with the keyframe
    // before any features are detected, their corners lying shifted along the motion; true
    // when it was, and the frame then needs no features (EstimatePose gives its pose).
    bool AlignBlurredFrame();
    bool EstimatePose();
    void EndFrame(zeDOZ_ExclusionMask* mask);

    // Detection over the whole frame; true when the object became tracked.
    // Face targets detect once per frame together through faceDetectionDone.
    // A planar target searched in vain for a second's frames since it was last
    // tracked is searched on every second frame only, unless a detector is forced
    // or it proceeds to recognition only.
    bool TryDetection(bool& faceDetectionDone, zeDOZ_SubImage* subImage, int32_t forcedDetector,
                      zeDOZ_ExclusionMask* mask);
    // A planar target lost while followed, on the few frames after: its keyframe's picture,
    // drawn under the pose its last motion predicts and smeared as that motion may smear it,
    // found on the frame within a reach of the prediction and aligned there; true when that
    // correlates well and turns no more than a target does, and the target is tracked again.
    bool ReacquireAlongMotion();
    // After a detection, one tracking step on the frame it was found in: the
    // detection's pose rests on few matches, the step on the keyframe made from
    // it and on the frame's features; true while the object stays tracked.
    bool RefineDetectedPose(const zesImage& frame);
    // The current points (set by the caller) matched with the best keyframe
    // for recovery; true when that gave a pose, which the caller then accepts.
    bool RecoverFromKeyframes();
    void AcceptRecovery() { m_state = STATE_TRACKED; }
    // Back to the search state of the type: 1 for types 0 and 1, else 2.
    void Reset();
    // Not tracked (state 0) until the next Reset.
    void SwitchOff() { m_state = STATE_OFF; }
    // The plane projected under the current pose, excluded (0) in the mask.
    void AddToExclusionMask(zeDOZ_ExclusionMask* mask) const;

    void SetFocal(double fx, double fy);
    void SetCameraParameters(const zesScaledCameraParameters& camera);

    int32_t GetState() const { return m_state; }
    bool HasStateChanged() const { return m_state != m_previousState; }
    void SetPreviousState() { m_previousState = m_state; }
    int32_t GetTargetType() const { return m_targetType; }
    // 0: state 1 (planar); 1: state 1; 2: state 0 (planar); 6: state 0; other
    // values: a warning, then as 6.
    void SetTargetType(int32_t type);
    int32_t GetTrackingMethod() const { return m_trackingMethod; }
    // Key values 0, 1, 2, 3 give methods 0, 2, 4, 5; other values 4.
    void SetTrackingMethod(int32_t value);
    const std::wstring& GetTargetName() const { return m_targetName; }

    pymProjectivePose& GetPose() { return m_current.Pose(); }
    const pymProjectivePose& GetPose() const { return m_current.Pose(); }
    const pymProjectivePose& GetPreviousPose() const { return m_previous.Pose(); }
    const pymProjectivePose& GetOutputPose() const { return m_current.Pose(); }
    zecDOZ_FeaturePointList& GetCurrentPoints() { return m_current.Points(); }
    const zecDOZ_FeaturePointList& GetCurrentPoints() const { return m_current.Points(); }
    const zecDOZ_FeaturePointList& GetPreviousPoints() const { return m_previous.Points(); }
    // Copies every point of the set into the current points.
    void SetCurrentPoints(const zecDOZ_FeaturePointList& points);
    void SetCurrentFrame(zesImage* frame) { m_current.SetImage(frame); }
    void SetPreviousFrame(zesImage* frame) { m_previous.SetImage(frame); }
    zesImage* GetCurrentFrame() const { return m_current.Image(); }

    zecMesh3D* GetModel() const { return m_model.get(); }
    double GetModelScaleX() const { return m_modelScale[0]; }
    double GetModelScaleY() const { return m_modelScale[1]; }
    double GetModelScaleZ() const { return m_modelScale[2]; }
    // A copy of the mesh becomes the model (scales 1).
    void SetModel(const zecMesh3D& mesh);
    // A plane of that size becomes the model (scales 1).
    void SetPlaneModel(int32_t width, int32_t height);
    // The model loaded from the file (scales 1); a fatal error when it cannot be.
    void SetModelFile(const std::wstring& path);
    const std::wstring& GetModelFile() const { return m_modelFile; }
    // Whether the object names a model file and its model was loaded from it.
    bool HasModelFromFile() const { return m_modelFromFile && !m_modelFile.empty(); }
    // The axis of the model scaled from its old scale to s.
    void SetModelScaleX(double s) { rescaleModel(0, s); }
    void SetModelScaleY(double s) { rescaleModel(1, s); }
    void SetModelScaleZ(double s) { rescaleModel(2, s); }
    // Back-projection through the triangle-identifier picture (the picking
    // buffer held while on); it casts rays where no OpenGL context can be had.
    void SetUseGPUforBackProjection(bool on);
    bool UsesGPUforBackProjection() const { return m_useGPU; }
    int32_t GetKeyframeChoiceMethod() const { return m_keyframeChoiceMethod; }
    // 1 chooses keyframes by visible facets, any other value by pose.
    void SetKeyframeChoiceMethod(int32_t method) { m_keyframeChoiceMethod = method == 1 ? 1 : 0; }
    zeDOZ_Correlation& GetCorrelation() { return m_correlation; }
    int32_t GetMaxDisparityU() const { return m_maxDisparityU; }
    int32_t GetMaxDisparityV() const { return m_maxDisparityV; }
    double GetPlaneWidth() const { return m_planeWidth; }
    double GetPlaneHeight() const { return m_planeHeight; }
    zecDOZ_FeaturePointDetectorITF* GetDetector() const { return m_detector.get(); }
    const zeDOZ_ExclusionMask& GetOwnMask() const { return m_ownMask; }
    // The own mask image, empty when the object has none.
    const cv::Mat& GetMaskImage() const { return m_ownMask.GetMask(); }
    // Rebuilds the own mask from the target's ExclusionRectangles.
    void UpdateExclusionRectangles(const zecTrackingContext& context, int32_t target);

    zecObjectDetectionManager* GetDetectionManager() const { return m_detectionManager; }
    bool OwnsDetectionManager() const { return m_ownedDetectionManager != nullptr; }
    bool UsesObjectDetection() const { return m_useObjectDetection; }
    void SetObjectDetectionEnabled(bool on) { m_useObjectDetection = on; }
    int32_t GetDetectedIndex() const { return m_detectedIndex; }
    bool ProceedsRecognitionOnly() const { return m_proceedRecoOnly; }
    const pymProjectivePose& GetDetectionPose() const { return m_detectionPose; }
    int32_t GetFramesToDraw() const { return m_framesToDraw; }
    int32_t GetFramesLeftToDraw() const { return m_framesLeftToDraw; }
    // Whether a found pose is shown for some frames; one of them shown.
    bool IsDrawDetection() const { return m_drawDetection; }
    void SetDrawDetection(bool on) { m_drawDetection = on; }
    void CountFrameDrawn() {
        if (m_framesLeftToDraw > 0) --m_framesLeftToDraw;
    }

    // The MOVE_DETECTOR keys of the target, and whether the detector is used.
    void ConfigureMoveDetector(const zecTrackingContext& context, int32_t target, bool use);
    bool UsesMovementDetector() const { return m_useMoveDetector; }
    bool IsStill() { return m_moveDetector.IsStill(m_current.Points()); }
    void UpdateMoveDetector() { m_moveDetector.Update(m_current.Points()); }

    // Left, top, right, bottom in processing-frame pixels.
    const int32_t* GetRegionOfInterest() const { return m_roi; }
    int32_t GetConsecutiveKeyframeFailures() const { return m_failures.consecutive; }
    zeDOZ_KeyframesManager* GetKeyframesManager() const { return m_keyframes.get(); }
    // The detected detector with a detection manager, else the current keyframe.
    int32_t GetCurrentKeyframeIndex() const;
    zeDOZ_PointingDetectionManager* GetPointingDetection() const { return m_pointing.get(); }
    // A new pointing-detection manager when the target's UsePointingDetection is on, else none.
    void CreatePointingDetection(const zecTrackingContext& context, int32_t target);
    void DestroyPointingDetection();
    // The keyframes detect their features and model points again.
    void ReloadKeyframes();
    // The current pose goes back to the current keyframe's; no keyframe chosen.
    void ResetKeyframeChoice();
    // A keyframe of the current frame, pose and points; false without a frame or model.
    bool AddKeyframe();
    // Features over the whole current frame (the image copied in first when
    // given) with their model points under the current pose; their number.
    int32_t DetectFeaturesInImage(const cv::Mat* image);
    // -1 without pointing detection.
    int32_t GetPointedArea() const;
    // Clears the keyframe link of every current point; their number.
    int32_t ResetKeyframeCounters();
    // Debug windows of the matches: the current frame above the current
    // keyframe's picture, and above the previous frame.
    void ShowKeyframeInformation();
    void ShowPreviousFrameInformation();

private:
    void readTrackingKeys(const zecTrackingContext& context, int32_t target);
    void readPoseFitKeys(const zecTargetConfig& section);
    void buildModel(const zecTrackingContext& context, int32_t target);
    void createDetector(int32_t type);
    void createDetectionManager(const zecTrackingContext& context, int32_t target, zecObjectDetectionManager* shared);
    // The face detector of the target in a detection manager of its own.
    void createFaceDetectionManager(const zecTargetConfig& section);
    void createKeyframes(const zecTrackingContext& context, int32_t target);
    // The model replaced: scales 1, bounding box and voxel tree rebuilt.
    void replaceModel(std::unique_ptr<zecMesh3D> model, uint32_t subdivisions);
    void rescaleModel(int axis, double scale);
    // The model from its scales to these ones, its voxel tree rebuilt.
    void setModelScales(const double scales[3]);
    // A copy of the picture into the detection image, reusing its buffer.
    void keepDetectionImage(const cv::Mat& picture);
    // A face found by detector `best` (result k): the model at the face's
    // scales, the sub-image window on the face, and the keyframe of the face
    // rectangle as the current points and pose. False when no pose is given.
    bool lockOnFace(zecObjectDetectionManager& manager, int32_t k, int32_t best, zeDOZ_SubImage* subImage);
    // Counts a frame of a planar target's search; true when the search rests on it.
    bool restsFromSearch();
    // The keyframe step of the frame: false when it gave no valid pose.
    bool keyframeStep();
    // The current points and pose become the previous ones; no prediction yet.
    void keepAsPrevious();
    // With a prediction mode other than 0, for a planar target: the pose the
    // motion of the last two followed frames predicts for this one, or, just
    // after a lock, the last pose moved to where the coarse levels see the
    // target; the region widened to hold the plane there too.
    void predictFromMotion();
    // Moves the predicted pose sideways to where the coarse levels see the target
    // now, when it moved fast, the keyframe step failed on the last frame or its
    // motion is not known yet; true when it did.
    bool followCoarseMotion();
    // After a tracked frame of a planar target: the detection keyframe drawn again
    // from the target's picture under the current pose, once the view turned or
    // changed scale since it was last drawn.
    void redrawViewKeyframe();
    // The picture thumbnail of the first keyframe, kept for the pose checks, and
    // the picture itself for the keyframes drawn at the tracked views.
    void keepPictureReference(const zecTrackingContext& context, int32_t target);
    // At a lock or re-lock of a planar target: of the two poses the matches allow,
    // the one the evidence picks (reprojection of all matches, the picture seen
    // through each, nearness to the last good pose) becomes the current pose;
    // false, for no pose, when the evidence is weak or does not decide.
    bool settleLockPose(const zecObservation2d3d* matches, int32_t count);
    // On a loss in the tracking step of a target followed into the frame: it is looked for
    // on the next few frames by ReacquireAlongMotion, its keyframes kept meanwhile.
    void startReacquisition();
    // The smears (frame pixels) a target lost since its last followed motion is looked for
    // under, at most kReacquisitionSmears; their count.
    static constexpr int32_t kReacquisitionSmears = 6;
    int32_t reacquisitionSmears(cv::Vec2d smears[kReacquisitionSmears]) const;
    // Planar poses are judged on their keyframe matches: not without a keyframe step.
    bool judgesPlanarPoses() const;
    // Whether the matches are enough and, located to `error` pixels, pin the current pose's
    // rotation down well enough to give it.
    bool poseEvidenced(const zecObservation2d3d* matches, int32_t count, double error = 1.0) const;
    // At a lock, no motion known: how far (pixels, at least 1) its matches may lie off, from
    // the motion blur the image motion of the plane's middle since the last frame leaves.
    double lockMatchError();
    // The keyframe and previous-frame steps, and whether their pose stands on its evidence.
    void followByMatches();
    // A fast-moving target whose corners the motion blur took (the predicted blur at least
    // `leastBlur` frame pixels): the pose the current keyframe's picture, smeared as
    // predicted, aligns to on coarse levels, when the alignment correlates well and turns
    // as predicted; true when it gave one.
    bool alignBlurredFrame(double leastBlur);
    // A followed target predicted too small for its keyframe matches to pin its pose:
    // the pose its picture, drawn under the prediction, aligns to over the plane's
    // pixels, when that correlates well and turns as predicted; true when it gave one.
    bool alignSmallView();
    // After a followed frame: whether the rotation of `pose` stays near the one the
    // turn between the last two poses predicts, or near the last one (true without them).
    bool turnsAsPredicted(const pymProjectivePose& pose) const;
    // The inlier count of the previous-frame step; state 3 when above the threshold.
    int32_t trackAndMinimize();
    // The points of the previous frame followed by optical flow; the RANSAC inliers.
    int32_t trackKLT();
    // Links the current points to the previous points they match.
    void matchWithPrevious();
    // Previous-frame matches, RANSAC and the minimisation step of the method.
    void minimizeOnPreviousMatches(bool withKeyframeMatches);
    // On a loss: online keyframes and the keyframe counters as configured.
    void onTargetLost();
    // Accumulated weights of the current points and of the current keyframe's points.
    void updatePointWeights();
    // Corners of the plane projected under the pose, x y pairs.
    void projectPlane(const pymProjectivePose& pose, double corners[8]) const;
    // The middle half of the projected plane's box, about its projected centre: inside
    // the outline for any view of the plane but a grazing one.
    cv::Rect2d middleOfPlane(const pymProjectivePose& pose) const;
    // The bounding box of the projected plane, within the frame.
    void setRegionFromPlane(const pymProjectivePose& pose);
    cv::Size frameSize() const;

    int32_t m_trackingMethod = WITH_JOINT_STEP;
    int32_t m_keyframeChoiceMethod = 0;
    bool m_useKLT = true;
    int32_t m_targetType = 6;
    int32_t m_maxPreviousOnly = 12;
    int32_t m_failureThresholdP = 6;
    double m_planeWidth = 10.0, m_planeHeight = 10.0;
    bool m_useGPU = false, m_pickNearest = false, m_qualityAnalysis = false;
    zecPickingBufferClaim m_pickingClaim;  // held while back-projecting on the GPU
    std::wstring m_targetName;
    int32_t m_state = STATE_RECOVERY;
    int32_t m_previousState = STATE_RECOVERY;
    bool m_useDetectionImage = false;

    std::unique_ptr<zecDOZ_FeaturePointDetectorITF> m_detector;
    zeDOZ_Correlation m_correlation;
    int32_t m_maxDisparityU = 15, m_maxDisparityV = 15;
    std::vector<zesDOZ_CorrelationMatch> m_correlationMatches;
    zeDOZ_TrackingView m_current, m_previous;

    std::unique_ptr<zecMesh3D> m_model;
    std::wstring m_modelFile;
    bool m_modelFromFile = false;
    double m_modelScale[3] = {1.0, 1.0, 1.0};
    std::unique_ptr<zecVoxelOBBTreeMesh> m_tree;

    std::unique_ptr<zeDOZ_KeyframesManager> m_keyframes;
    std::unique_ptr<zeDOZ_KLTTracker> m_klt;
    bool m_kltReady = false;
    int32_t m_savedReprojectionMode = 0;
    int32_t m_recoveryMatchThreshold = 6;
    double m_recoveryThreshold2 = 1.0;
    int32_t m_recoveryIterations = 100;
    bool m_keyframeFromCurrentFrame = false;
    bool m_autoDeleteOnline = false;
    double m_switchReprojectionThreshold = 0.5;
    double m_errorTolKF = 20.0;
    int32_t m_weightMode = 0;

    std::unique_ptr<zeDOZ_Minimization> m_minimization;
    zeDOZ_ObservationLists m_matches;
    zecDOZ_RansacFit m_ransac;
    pymProjectivePose m_ransacPose;
    pymProjectivePose m_startPose;  // of the KLT minimisation
    // Frames followed in a row by the tracking step; the pose of the frame
    // before the previous one; the pose predicted for this frame and whether it is.
    int32_t m_predictionMode = 0;  // PredictionMode: 0 none, else constant velocity
    int32_t m_followedFrames = 0;
    pymProjectivePose m_beforePrevious, m_predictedPose;
    bool m_hasPrediction = false;
    zeDOZ_CoarseMotion m_coarseMotion;
    cv::Vec2d m_predictedBlur;  // frame pixels: half the predicted motion of the plane's middle
    zeDOZ_BlurredAlignment m_blurredAlignment;
    pymProjectivePose m_alignedPose, m_bouncedPose;
    bool m_alignedFirst = false;     // this frame followed by AlignBlurredFrame
    bool m_alignmentTried = false;  // and the alignment tried on it
    zeDOZ_PoseEvidence m_evidence;
    zeDOZ_PictureView m_pictureView;
    zeDOZ_SmallViewAlignment m_smallViewAlignment;
    pymProjectivePose m_drawnPose;  // of the detection keyframe when drawn from the picture
    bool m_keyframeDrawn = false;
    std::vector<zecObservation2d3d> m_lockMatches;  // the recovery's inliers
    // A followed target lost: frames left to look for it from where it was, frames since the
    // last of the two followed poses it goes from, the detector that found it.
    int32_t m_reacquisitionFramesLeft = 0, m_framesSinceFollowed = 0, m_reacquiredDetector = -1;
    pymProjectivePose m_followedBefore, m_followedLast;
    pymProjectivePose m_lastGoodPose;
    int32_t m_framesSinceGood = -1;  // frames since the last tracked one; -1 for none yet
    int32_t m_framesSearched = 0;    // frames of the search since the target was last tracked
    zesDOZ_RansacSettings m_keyframeRansac, m_previousRansac;

    zeDOZ_ExclusionMask m_ownMask;
    std::unique_ptr<zeDOZ_PointingDetectionManager> m_pointing;
    zesDOZ_KeyframeFailures m_failures;
    zeDOZ_PoseStepMeasure m_poseMeasure;  // of the current pose step, while measured
    int32_t m_roi[4] = {0, 0, 0, 0};

    zeDOZ_MoveDetector m_moveDetector;
    bool m_useMoveDetector = false;

    zecObjectDetectionManager* m_detectionManager = nullptr;
    std::unique_ptr<zecObjectDetectionManager> m_ownedDetectionManager;
    bool m_useObjectDetection = false;
    int32_t m_detectedIndex = -1;

    bool m_drawDetection = false;
    pymProjectivePose m_detectionPose;
    int32_t m_framesToDraw = 0, m_framesLeftToDraw = 0;
    zesImage m_detectionImage;
    cv::Mat m_detectionMask;  // where the detection keyframe takes features
    zeDOZ_InformationWindow m_keyframeWindow{"Keyframe Information", zeDOZ_InformationWindow::KEYFRAME_LINKS};
    zeDOZ_InformationWindow m_previousWindow{"PreviousFrame Information",
                                             zeDOZ_InformationWindow::PREVIOUS_FRAME_LINKS};
    bool m_proceedRecoOnly = false;
};

}  // namespace ZE
