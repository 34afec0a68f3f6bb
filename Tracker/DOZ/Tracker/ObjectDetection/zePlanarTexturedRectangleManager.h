#pragma once
// The process-wide front of the planar recogniser for automatic initialisation.
// Each target gets an integer handle; behind the handles four pools hold what
// handles with equal settings share: a camera with its pose estimator, a
// recogniser, a learned model, and the keypoints of the current frame for a
// detection group. Every operation checks its handle: one not in use is refused
// with its error in the log.
//
// Threads: the pools are guarded by the manager's lock, held while binding,
// loading and learning. A detection group detects one handle at a time under
// its own lock, so the first handle of a frame detects for the group; each
// recogniser and each camera has its lock too (taken in the order detection
// group, recogniser, camera).

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/Common/Viewsets/planar_model_recognizer.h"
#include "Tracker/DOZ/Config/zeCameraParameters.h"

namespace ZE {

// A camera as the pose estimator sees it; records are equal when every field is
// bitwise equal.
struct zesRecognizerCamera {
    int32_t width = 0;
    int32_t height = 0;
    double cx = 0.0, cy = 0.0, fx = 0.0, fy = 0.0;

    bool operator==(const zesRecognizerCamera& other) const;
};

class zecPlanarTexturedRectangleManager {
public:
    // The one manager, made on the first use; each GetInstance is matched by a
    // ReleaseInstance, and the last one destroys it. A release without a use is ignored.
    static zecPlanarTexturedRectangleManager* GetInstance();
    static void ReleaseInstance();

    zecPlanarTexturedRectangleManager();
    ~zecPlanarTexturedRectangleManager();
    zecPlanarTexturedRectangleManager(const zecPlanarTexturedRectangleManager&) = delete;
    zecPlanarTexturedRectangleManager& operator=(const zecPlanarTexturedRectangleManager&) = delete;

    // A new handle with a recogniser of its own, or, when shared, the one of
    // the other shared handles of the same owner.
    int CreateBazarRecognizer(int owner, bool shared);
    bool DestroyBazarRecognizer(int handle);
    // The frame-scaled camera of the record.
    bool SetCamera(int handle, const zesScaledCameraParameters& camera);

    // Settings of the handle's recogniser.
    bool SetMatchScoreThreshold(int handle, float value);
    bool SetMaxRansacIterations(int handle, int value);
    bool SetRansacDistThreshold(int handle, float value);
    bool SetRansacStopSupport(int handle, int value);
    bool SetMinSupportAffine(int handle, int value);
    bool SetMinSupportHomography(int handle, unsigned value);
    bool SetNbIterEstimateHomography(int handle, unsigned value);
    bool SetNonLinearRefineThreshold(int handle, float value);

    // Model settings: the handle moves to the model of the changed settings,
    // which must be loaded or learned again unless another handle has it.
    bool SetMaxPointNumberOnModel(int handle, int value);
    bool SetTreeNumber(int handle, int value);
    bool SetViewsNumber(int handle, int value);
    bool SetMinViewRate(int handle, double value);
    bool SetSampleNumberForRefining(int handle, int value);
    bool DontUseBinsWhenCreatingModelPoints(int handle);
    bool SetNoiseLevel(int handle, int value);
    bool SetUseRandomBackground(int handle, bool on);
    bool SetRangeVariationForTheta(int handle, float minimum, float maximum);
    bool SetRangeVariationForPhi(int handle, float minimum, float maximum);
    bool IndependentScaling(int handle, float lambda1Min, float lambda1Max, float lambda2Min, float lambda2Max);
    // Eight values x0 y0 ... y3, or none for the whole image.
    bool SetROI(int handle, const int32_t* corners);
    // Model and detection settings.
    bool SetPatchSize(int handle, int value);
    bool SetYapeRadius(int handle, int value);
    bool SetNbLevel(int handle, int value);
    bool DontUseOrientationCorrection(int handle);
    // Detection setting; the recogniser detects without bins too.
    bool DontUseBinsWhenDetectingInputImagePoints(int handle);

    // Whether "<path>.classifier" holds a whole model directory.
    static bool isCached(const std::wstring& path);
    // The model image of the handle's model; none before it has one.
    const cv::Mat* GetBazarImage(int handle);

    // Binds the handle to the model of "<path>.classifier", read once for all handles.
    bool loadFromCache(int handle, const std::wstring& path);
    // Loads the model of the path unless skipLoading, else learns one from
    // the directory's image, the fallback image or the given one (with the
    // corners, four u v pairs, or none). Learning reports the views done to the
    // log and to the progress callback, and saves the model beside the path so
    // that the next start loads it. With keepPath the model is known by the path.
    bool loadFromCacheOrBuild(int handle, bool skipLoading, bool keepPath, const cv::Mat* image,
                              const std::wstring& path, const cv::Mat* fallback, int patchSize, int maxPoints,
                              int yapeRadius, int treeCount, int levelCount, const int32_t* corners,
                              classifier_progress progress);

    // Whether the handle's model is in the frame (8-bit). Handles of one
    // detection group that pass the same frame identifier detect its keypoints
    // once; -1 detects for this handle alone.
    bool Detect(int handle, const cv::Mat& frame, int frameId, const cv::Mat* mask = nullptr);
    // After a detection: the plane's pose (rotation rows and translation, in
    // model pixels) and the camera's; false, outputs untouched, when the model
    // was not found or the pose cannot be had.
    bool ComputePose(int handle, double rotation[3][3], double translation[3], double cameraRotation[3][3],
                     double cameraTranslation[3]);
    // The keypoints of the group's last frame: a level factor 2^level and the
    // rounded full-resolution column and row each. Their number.
    int GetFeatures(int handle, std::vector<int32_t>& triples);
    // The inlier count of the last detection.
    int GetDetectQuality(int handle);
    // Writes the handle's model directory.
    bool Save(int handle, const std::wstring& directory, int frameId, bool overwrite);

    // What the pools hold.
    struct entry_counts {
        int handles, cameras, recognisers, models, detections;
    };
    entry_counts counts() const;
    // Whether the handle's model is learned or loaded.
    bool isTrained(int handle) const;

private:
    struct slot;
    struct camera_entry;
    struct recogniser_entry;
    struct model_entry;
    struct detection_entry;
    template <class Entry>
    using pool = std::vector<std::shared_ptr<Entry>>;

    // The slot of a handle in use, else -1 with the operation's error logged.
    int slotOf(int handle, const char* operation) const;
    template <class Entry, class Identity>
    void bind(int s, pool<Entry>& entries, int slot::*index, const Identity& identity, bool sameOwner);
    template <class Entry>
    void removeEntry(pool<Entry>& entries, int slot::*index, int entry);
    // Whether another slot is bound to the slot's entry of a pool.
    bool boundElsewhere(int s, int slot::*index) const;
    void releaseAll();

    template <class Change>
    bool changeModel(int handle, const char* operation, Change change);
    template <class Change>
    bool changeDetection(int handle, const char* operation, Change change);
    template <class Change>
    bool changeModelAndDetection(int handle, const char* operation, Change change);
    template <class Change>
    bool changeRecognizer(int handle, const char* operation, Change change);

    bool loadLocked(int s, const std::wstring& path);
    int trainedModelNamed(const std::wstring& imagePath) const;
    // Binds the slot to the model of the record and gives the entry the model when it has none.
    void bindModel(int s, const planar_model_params& params, const planar_model& model);
    // The recogniser of the slot holding the slot's model.
    static void attachModel(recogniser_entry& recogniser, const model_entry& model);

    mutable std::mutex m_lock;
    std::vector<int> m_handles;  // handle -> slot, -1 when free
    std::vector<slot> m_slots;
    pool<camera_entry> m_cameras;
    pool<recogniser_entry> m_recognizers;
    pool<model_entry> m_models;
    pool<detection_entry> m_detections;
};

}  // namespace ZE
