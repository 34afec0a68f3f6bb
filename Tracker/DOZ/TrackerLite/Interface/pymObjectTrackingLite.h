#pragma once
// One instance of one configured target followed by the light tracker: its
// model (a plane or a mesh), up to ten keyframes (its own, or lent by its
// recognition manager), its feature detector, KLT engine, correlation, patch
// warper, RANSAC fit and light pose estimator, and the state that says whether
// the target is tracked or how it is searched for.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/DOZ/Config/zeCameraParameters.h"
#include "Tracker/DOZ/Minimizer/zeRansacFitP3P.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/DOZ/TrackerLite/pymCorrelationLite.h"
#include "Tracker/DOZ/TrackerLite/pymKLTEngine.h"
#include "Tracker/DOZ/TrackerLite/pymMatchObservation.h"
#include "Tracker/DOZ/TrackerLite/pymPatchWarper.h"
#include "Tracker/DOZ/TrackerLite/pymPoseEstimatorLite.h"
#include "Tracker/ImageProcessing/zeDOZ_ExclusionMask.h"

namespace ZE {

class pymFaceOpenCV;
class pymItfFeatureDetector;
class pymPanoramaMap;
class pymObjectDetectionManagerLite;
class zeDOZ_Keyframe;
class zecKeyframeDefinition;
class zecMesh3D;
class zecTrackingContext;
class zecVoxelOBBTreeMesh;
struct zecPyramidLevels;

class pymObjectTrackingLite {
public:
    enum State : int32_t {
        STATE_OFF = 0,
        STATE_RECOGNITION = 1,
        STATE_RECOVERY = 2,
        STATE_TRACKED = 3,
        STATE_MATCHING = 4,
    };
    static constexpr int32_t kKeyframeSlots = 10;
    static constexpr int32_t kSetCapacity = 200;
    static constexpr int32_t kPanoramicCapacity = 2000;
    static constexpr int32_t kHistogramHalfWidth = 150;

    pymObjectTrackingLite();
    ~pymObjectTrackingLite();
    pymObjectTrackingLite(const pymObjectTrackingLite&) = delete;
    pymObjectTrackingLite& operator=(const pymObjectTrackingLite&) = delete;

    // (Re)configures the object from TARGET section `target`; `shared` is the
    // recognition manager of the target's first instance, or none.
    void Initialize(const zecTrackingContext& context, int32_t target, pymObjectDetectionManagerLite* shared);
    void SetCamera(const zesScaledCameraParameters& camera);
    void SetModelScaleX(double scale) { setModelScale(0, scale); }
    void SetModelScaleY(double scale) { setModelScale(1, scale); }
    void SetModelScaleZ(double scale) { setModelScale(2, scale); }
    void SetFaceCullAngle(double degrees) { m_warper.SetFaceCullAngle(degrees); }
    // The correlation (window and threshold), or the feature detector (its
    // number of points), configured again from TARGET section `target`.
    void ConfigureCorrelation(const zecTrackingContext& context, int32_t target);
    void ConfigureFeatureDetector(const zecTrackingContext& context, int32_t target);
    // Only the rectangle (x, y) to (x + width, y + height) of the frame stays free for detection.
    void SetDetectionRegion(int32_t x, int32_t y, int32_t width, int32_t height, int32_t frameWidth,
                            int32_t frameHeight);
    void SetCurrentImage(const cv::Mat* image) { m_currentImage = image; }
    void SetPreviousImage(const cv::Mat* image) { m_previousImage = image; }

    // ---- Keyframes ----
    void DropKeyframes();
    // Into the first empty slot; false (the keyframe not kept) when all are taken.
    bool AddKeyframe(const zecKeyframeDefinition& definition);
    // Slot 0 becomes a keyframe of the image (the current one when null) under the current pose.
    bool SetKeyframeFromCurrentFrame(const cv::Mat* image);
    zeDOZ_Keyframe* GetKeyframe(int32_t i) const;
    zeDOZ_Keyframe* GetCurrentKeyframe() const { return GetKeyframe(m_currentSlot); }
    bool IsKeyframeBorrowed(int32_t i) const;
    // Leading filled slots.
    int32_t GetKeyframeCount() const;
    int32_t GetKeyframesLoaded() const { return m_keyframesLoaded; }
    bool HasOwnKeyframe() const;
    bool HasRecognizer() const;
    // Model index plus group times models per group when recognised, else the current slot.
    int32_t GetModelIndex() const;

    // ---- Per frame ----
    // The state goes back to searching (dropping the keyframes when asked); returns the target type.
    int32_t Reset(bool dropKeyframes);
    bool Track(const zecPyramidLevels& previous, const zecPyramidLevels& current);
    void DetectFeatures(zeDOZ_ExclusionMask* mask, const cv::Mat& image, const zecPyramidLevels* pyramid);
    void DetectFeaturesSingleLevel(zeDOZ_ExclusionMask* mask, const cv::Mat* image);
    bool InitializeByRecognition(pymMatchObservationSet& features, const cv::Mat& smoothed,
                                 const zecPyramidLevels* pyramid);
    bool Recover();
    // A face target: the face found in the current image gives the pose and a keyframe of its own.
    bool InitializeByFaceDetection();
    // A panoramic target: the first call starts the panorama map from the
    // current frame; later calls find the map's points in the current frame and
    // the view's rotation from them. False while the launch flag is off.
    bool InitializeByMatching();
    // A face target whose face detector has its cascade.
    bool HasFaceDetector() const;
    // The box, the exclusion of a tracked target and the return of a lost target's model.
    void UpdateExclusion(zeDOZ_ExclusionMask* mask);

    // ---- Panoramic targets ----
    bool IsLaunchPanoramic() const { return m_launchPanoramic; }
    void SetLaunchPanoramic(bool launch) { m_launchPanoramic = launch; }
    bool IsMapStarted() const { return m_mapStarted; }
    // The map's geometry and cells; null for other targets.
    const pymPanoramaMap* GetPanoramaMap() const { return m_panorama.get(); }
    cv::Size GetPanoramaSize() const { return m_panoramaSize; }
    int32_t GetPanoramaPatchSize() const { return m_windowDiagonal; }

    // ---- Results and settings ----
    int32_t GetState() const { return m_state; }
    void SetState(int32_t state) { m_state = state; }
    int32_t GetTargetType() const { return m_targetType; }
    bool IsRecognitionOnly() const { return m_recognitionOnly; }
    bool IsDebugMode() const { return m_debugMode; }
    // In debug mode the text and the current time of the step's timer go to the standard output.
    void PrintStepTime(const char* text, int32_t chrono) const;
    // In debug mode: the frame above the current keyframe, each twice enlarged,
    // the keyframe's points and the set's selected points joined to theirs, in
    // the window of that title.
    void DrawDebug(const char* title, const cv::Mat& image, const pymMatchObservationSet& set);
    // The last debug view (empty before the first).
    const cv::Mat& GetDebugView() const { return m_debugView; }
    const pymProjectivePose& GetPose() const { return *m_currentPose; }
    pymProjectivePose& GetPose() { return *m_currentPose; }
    pymObjectDetectionManagerLite* GetRecognitionManager() const { return m_recognition; }
    // The base data folder and the target's name: where a recognition manager
    // made for the target keeps its files; the one this object's own was made with.
    static std::wstring RecognitionPrefix(const zecTrackingContext& context, int32_t target);
    const std::wstring& GetRecognitionPrefix() const { return m_recognitionPrefix; }
    pymItfFeatureDetector* GetFeatureDetector() const { return m_detector.get(); }
    pymMatchObservationSet& GetCurrentSet() { return m_currentSet; }
    const pymMatchObservationSet& GetCurrentSet() const { return m_currentSet; }
    const pymMatchObservationSet& GetPredictedSet() const { return m_predictedSet; }
    const pymMatchObservationSet& GetKeyframeMatchSet() const { return m_keyframeMatches; }
    int32_t GetMaxDisparityU() const { return m_maxDisparityU; }
    int32_t GetMaxDisparityV() const { return m_maxDisparityV; }
    const cv::Mat& GetRegionMaskImage() const { return m_regionMask.GetMask(); }
    void GetOriginProjection(double& u, double& v) const;
    const int32_t* GetBoundingBox() const { return m_box; }
    double GetProjectedAreaFraction() const { return m_areaFraction; }
    int32_t GetTrackingMethod() const { return m_trackingMethod; }
    bool IsRecursive() const { return m_recursive; }
    int32_t GetFailureThreshold() const { return m_failureThreshold; }
    void SetFailureThreshold(int32_t threshold) { m_failureThreshold = threshold; }
    int32_t GetRecognizedGroup() const { return m_recognizedGroup; }
    int32_t GetRecognizedModel() const { return m_recognizedModel; }
    double GetModelScale(int32_t axis) const { return m_modelScale[size_t(axis)]; }
    double GetPlaneWidth() const { return m_planeWidth; }
    double GetPlaneHeight() const { return m_planeHeight; }
    const zecMesh3D* GetModelMesh() const { return m_model.get(); }
    // The pose estimator's number format (float or Q20), for its checks.
    bool IsFixedPointEstimator() const { return m_estimator.IsFixedPoint(); }

    // ---- Pieces of the frame step, open for their checks ----
    // Mean displacement between the selected points of the set and their matches;
    // the most frequent displacement (-151 each without any).
    float ComputeDisplacement(const pymMatchObservationSet& set, int32_t& du, int32_t& dv);
    // Points farther than the squared threshold from their reprojection lose
    // their selection (and their source's); returns the number kept.
    int32_t CountInliers(pymMatchObservationSet& set, const pymProjectivePose& pose, int32_t squaredThreshold);
    // The active keyframe whose camera centre is nearest the current one (slot 0 when none).
    int32_t SelectNearestKeyframe() const;

private:
    struct Slot {
        zeDOZ_Keyframe* keyframe = nullptr;
        bool borrowed = false;
    };
    // Constant-velocity prediction of the six angle-form parameters.
    struct MotionPredictor {
        double last[6] = {}, before[6] = {};
        int32_t count = 0;
        void Clear() { count = 0; }
        void Push(const double p[6]);
        bool Predict(double p[6]) const;
    };

    void readTargetType(const zecTrackingContext& context, int32_t target);
    void buildModel(const zecTrackingContext& context, int32_t target);
    void buildRegionMask(const zecTrackingContext& context, int32_t target);
    void createRecognitionManager(const zecTrackingContext& context, int32_t target,
                                  pymObjectDetectionManagerLite* shared);
    void setModelScale(int32_t axis, double scale);
    // A keyframe of the object's own from a definition, its points built; null when none could be made.
    std::unique_ptr<zeDOZ_Keyframe> buildKeyframe(const zecKeyframeDefinition& definition, bool pickNearest,
                                                  cv::Size restoredGrid);
    // Into the first empty slot; false when all are taken (the keyframe is then deleted).
    bool placeOwnKeyframe(std::unique_ptr<zeDOZ_Keyframe> keyframe);
    void releaseRecognizedModel();
    void startKlt();
    // The current mesh is a flat plane.
    bool isPlanarModel() const;
    // Target type 0 or 2.
    bool isPlanarTarget() const;
    bool selectRecoveryKeyframe();
    // The selected points among the first `count` of the set within the squared
    // threshold of their reprojection under the pose; no selection changes.
    int32_t countWithin(const pymMatchObservationSet& set, int32_t count, const pymProjectivePose& pose,
                        int32_t squaredThreshold) const;
    // Mutual correlation matches of the current set with the keyframe's points.
    int32_t correlateWithKeyframe(zeDOZ_Keyframe& keyframe);

    // Frame-to-frame steps. Recursive matching and recursive tracking share
    // their steps; `recursiveTracking` keeps the new matches apart.
    bool trackRecursiveMatching(const zecPyramidLevels& previous, const zecPyramidLevels& current,
                                bool recursiveTracking);
    int32_t followKeyframeMatches(const zecPyramidLevels& previous, const zecPyramidLevels& current);
    // Keyframe patches rendered under the current pose and found again in the
    // frame, appended to the current set (and to `alsoTo` when given); their count.
    int32_t matchKeyframePatches(const zecPyramidLevels& current, int32_t followed, pymMatchObservationSet* alsoTo,
                                 double& meanSquaredDistance);
    // The correlation's matches of the work set taken to full resolution into `to`
    // (and `alsoTo`); returns the mean squared distance to their predictions.
    double collectMatches(int32_t level, pymMatchObservationSet& to, pymMatchObservationSet* alsoTo);
    int32_t selectKeyframePoints(const cv::Mat& levelImage, int32_t level, int32_t wanted, bool skipSelected);
    struct RansacCheck {
        float maxDisplacement;
        int32_t minMatches;
        double minSquaredDistance;
        int32_t minInliers;  // the fit's pose is considered above this many inliers
    };
    // RANSAC P3P over `count` matches from `first`: its pose replaces a current
    // pose whose optical axis it contradicts.
    void keyframeRansac(pymMatchObservation* first, int32_t count, float meanDisplacement,
                        double meanSquaredDistance, const RansacCheck& check);
    bool trackKeyframePatches(const zecPyramidLevels& current);
    // The panoramic target's map method: the followed points, a first rotation,
    // the map's points of the visible cells found again, a second rotation, and
    // new cells of the panorama learnt while the view is steady.
    bool trackMap(const zecPyramidLevels& previous, const zecPyramidLevels& current);
    void buildPanorama(const zecTrackingContext& context, int32_t target);
    // An empty panorama map in slot 0, started again by the next matching.
    void startPanorama();
    // Map points of the visible cells found in the current image around their
    // projections, appended to the current set; their number.
    int32_t matchMapPoints(zeDOZ_Keyframe& map);
    // New points of the frame in the empty visible cells become map points.
    void extendMap(zeDOZ_Keyframe& map);
    // Keyframe points of full resolution whose correlation window fits around
    // their projection under `pose` into the level image are marked and listed.
    int32_t listVisibleKeyframePoints(zeDOZ_Keyframe& keyframe, const pymProjectivePose& pose, const cv::Mat& image,
                                      int32_t level, int32_t window);
    // Listed keyframe patches rendered under `pose` at the level and searched in
    // its image with that window; the matches go into `to`.
    int32_t matchListedPatches(zeDOZ_Keyframe& keyframe, const pymProjectivePose& pose, const cv::Mat& image,
                               int32_t level, int32_t window, pymMatchObservationSet& to, const char* patchesWindow);
    void estimate(pymMatchObservationSet& set, double threshold, const double start[6], pymProjectivePose& out);

    int32_t m_state = STATE_RECOVERY;
    int32_t m_keyframeChoice = 0;
    int32_t m_targetType = 6;
    int32_t m_failureThreshold = 6;
    std::wstring m_modelFile;
    double m_planeWidth = 10.0, m_planeHeight = 10.0;
    bool m_pickNearestFacet = false;
    bool m_recognitionOnly = false;
    bool m_debugMode = false;

    pymMatchObservationSet m_keyframeMatches{kSetCapacity}, m_trackedSet{kSetCapacity},
        m_predictedSet{kSetCapacity}, m_currentSet{kSetCapacity}, m_workSet{kSetCapacity};
    std::unique_ptr<pymItfFeatureDetector> m_detector;
    pymCorrelationLite m_correlation;
    int32_t m_correlationWindow = 11;
    int32_t m_maxDisparityU = 15, m_maxDisparityV = 15;
    pymPatchWarper m_warper;
    std::unique_ptr<pymKLTEngine> m_klt;
    std::unique_ptr<pymFaceOpenCV> m_faceDetector;  // face targets only

    const cv::Mat* m_currentImage = nullptr;
    const cv::Mat* m_previousImage = nullptr;
    pymProjectivePose m_poses[2];
    pymProjectivePose* m_currentPose = &m_poses[0];
    pymProjectivePose* m_previousPose = &m_poses[1];
    std::unique_ptr<MotionPredictor> m_predictor;
    int32_t m_predictionMode = 0;

    std::unique_ptr<zecMesh3D> m_model;
    std::array<double, 3> m_modelScale{1.0, 1.0, 1.0};
    std::unique_ptr<zecVoxelOBBTreeMesh> m_tree;
    const zecMesh3D* m_currentMesh = nullptr;

    pymPoseEstimatorLite<float> m_estimator;
    double m_threshold1 = 2.0, m_threshold2 = 1.0;
    zecRansacFitP3P<pymMatchObservation> m_ransac;
    double m_initThreshold2 = 1.0;
    int32_t m_initIterations = 100;
    int32_t m_initMatchThreshold = 6;
    bool m_keyframeRansac = false;
    double m_keyframeRansacThreshold2 = 25.0;
    int32_t m_keyframeRansacIterations = 20;

    zeDOZ_ExclusionMask m_regionMask;
    int32_t m_box[4] = {0, 0, 0, 0};

    std::unique_ptr<pymObjectDetectionManagerLite> m_ownedRecognition;
    pymObjectDetectionManagerLite* m_recognition = nullptr;
    std::wstring m_recognitionPrefix;
    int32_t m_recognizedModel = -1, m_recognizedGroup = -1;

    std::array<Slot, kKeyframeSlots> m_slots{};
    std::vector<std::unique_ptr<zeDOZ_Keyframe>> m_ownKeyframes;
    int32_t m_currentSlot = -1;
    int32_t m_keyframesToInitWith = 0;
    int32_t m_keyframesLoaded = 0;

    int32_t m_trackingMethod = 1;
    bool m_recursive = true;
    std::vector<pymMatchObservation*> m_candidates, m_gridPoints;
    // Recursive tracking's matches of this frame; keyframe patches' two passes.
    pymMatchObservationSet m_newMatches{kSetCapacity};
    std::unique_ptr<pymMatchObservationSet> m_coarseSet, m_fineSet;
    std::vector<int32_t> m_histogramU, m_histogramV;
    double m_areaFraction = 0.0;

    // Panoramic targets: the map's geometry (its points and picture live in
    // the keyframe of slot 0), its settings and its frame counter.
    std::unique_ptr<pymPanoramaMap> m_panorama;
    cv::Size m_panoramaSize, m_panoramaCells;
    cv::Point2d m_panoramaAngles;  // radians across and down
    bool m_launchPanoramic = false;
    bool m_mapStarted = false;
    double m_pixelAngle = 0.0;  // radians
    int32_t m_windowDiagonal = 17;
    int32_t m_mapFrames = 0;
    std::vector<pymMatchObservation*> m_mapCandidates;
    pymMatchObservationSet m_mapFeatures{kSetCapacity}, m_newMapPoints{kSetCapacity};
    int32_t m_processingWidth = 320, m_processingHeight = 240;
    cv::Mat m_debugView, m_debugGrey;  // kept between frames
};

}  // namespace ZE
