#pragma once
// The full tracker: one tracked object per instance of every configured
// target, the two grey frames they share, the shared exclusion mask (255 free,
// 0 taken by a target found this frame), the sub-image context and the
// optional focal auto-calibration. Update steps every object once per frame:
// tracked objects first, then the search for the others.

#include <cstdint>
#include <memory>
#include <vector>

#include "Coeur/Image/zeImage.h"
#include "Tracker/DOZ/Common/zeTrackerMeasures.h"
#include "Tracker/DOZ/Tracker/zeDOZ_FeaturePoint.h"
#include "Tracker/DOZ/Tracker/zeDOZ_ObjectTracking.h"
#include "Tracker/ImageProcessing/zeDOZ_ExclusionMask.h"

namespace ZE {

class pymProjectivePose;
class zeDOZ_SubImage;
class zecAutoCalibEngine;
struct zecAutoCalibrationConfig;
class zecObjectDetectionManager;
class zecTrackingContext;

class ObjectTrackingManager {
public:
    ObjectTrackingManager();
    ~ObjectTrackingManager();
    ObjectTrackingManager(const ObjectTrackingManager&) = delete;
    ObjectTrackingManager& operator=(const ObjectTrackingManager&) = delete;

    // Objects, frames, sub-image context, mask, auto-calibration and the
    // tracked-index array from the configuration; replaces what was there.
    void Initialize(const zecTrackingContext& context);
    void Clear();

    void CreateFrames(int32_t width, int32_t height);
    void ResizeFrames(int32_t width, int32_t height);
    void CreateExclusionMask(int32_t width, int32_t height);
    void DestroyExclusionMask() { m_mask.reset(); }
    zeDOZ_ExclusionMask* GetExclusionMask() const { return m_mask.get(); }
    void SetAutoCalibration(const zecAutoCalibrationConfig& section, bool on);
    zecAutoCalibEngine* GetAutoCalibration() const { return m_autoCalibration.get(); }

    zesImage* GetCurrentFrame() const { return m_currentFrame.get(); }
    cv::Mat* GetCurrentImage() const { return m_currentFrame ? &m_currentFrame->image : nullptr; }
    cv::Mat* GetPreviousImage() const { return m_previousFrame ? &m_previousFrame->image : nullptr; }
    // The holders exchanged and handed to every object.
    void SwapFrames();

    int32_t GetObjectCount() const { return int32_t(m_entries.size()); }
    int32_t GetTargetCount() const { return m_targetCount; }
    int32_t GetMaxTrackedObjects() const { return m_maxTracked; }
    void SetMaxTrackedObjects(int32_t count) { m_maxTracked = count; }
    // Null for a position outside the list.
    zeDOZ_ObjectTracking* GetObject(int32_t n) const;
    int32_t GetObjectTarget(int32_t n) const;
    zeDOZ_ObjectTracking* FindObject(int32_t target) const;
    int32_t GetObjectPosition(int32_t target) const;
    // Every object of the target in list order, then a null; room for all plus one.
    void GetObjectsOfTarget(int32_t target, zeDOZ_ObjectTracking** out) const;
    int32_t CountInstances(int32_t target) const;
    zecObjectDetectionManager* GetDetectionManager(int32_t n) const;
    bool IsObjectTracked(int32_t n) const;
    int32_t GetTrackedObjectCount() const;
    // Positions of the tracked objects from slot 0, -1 after them.
    const int32_t* GetTrackedObjectIndices();
    const pymProjectivePose* GetObjectPose(int32_t n) const;
    const pymProjectivePose* GetObjectOutputPose(int32_t n) const { return GetObjectPose(n); }
    void SetObjectDetectionEnabled(int32_t n, bool on);
    // The n-th object's detector over the whole current frame into the shared features.
    int32_t DetectFrameFeatures(int32_t n);
    const zecDOZ_FeaturePointList& GetSharedFeatures() const { return *m_sharedFeatures; }
    zeDOZ_SubImage& GetSubImage() const { return *m_subImage; }
    // The sub-image context set again from the SUBIMAGE and PREPROCESSING sections.
    void UpdateSubImage(const zecTrackingContext& context);

    // Target operations after the MULTI_TARGET section changed. Each refuses a
    // target index it does not have, with an error logged, and returns false.
    bool ReinitializeObjects(const zecTrackingContext& context, int32_t target);
    bool AddTarget(const zecTrackingContext& context, int32_t target);
    bool RemoveTarget(const zecTrackingContext& context, int32_t target);
    void MoveTargetDown(int32_t target);
    void MoveTargetUp(int32_t target);

    // One frame; mode has no effect; a forced detector other than -1 limits
    // every detection of the frame to that detector.
    void Update(int32_t mode, int32_t forcedDetector);

private:
    struct Entry {
        int32_t target;
        std::unique_ptr<zeDOZ_ObjectTracking> object;
    };

    bool knownTarget(int32_t target, int32_t count) const;
    void swapTargets(int32_t a, int32_t b);
    // The detection managers that the objects of the target own.
    std::vector<const zecObjectDetectionManager*> ownedManagers(int32_t target) const;
    // Objects that borrowed one of those managers get their own again.
    void detachBorrowers(const zecTrackingContext& context, const std::vector<const zecObjectDetectionManager*>& gone);
    // Every face target's detector skips the faces tracked at the end of the last frame.
    void excludeTrackedFaces();
    void trackPass();
    void searchPass(int32_t forcedDetector);
    void stepAutoCalibration();
    void resizeIndexArrays();

    std::vector<Entry> m_entries;
    int32_t m_targetCount = 0;
    std::unique_ptr<zeDOZ_SubImage> m_subImage;
    int32_t m_maxTracked = 0;
    std::unique_ptr<zesImage> m_currentFrame, m_previousFrame;
    std::unique_ptr<zecDOZ_FeaturePointList> m_sharedFeatures;
    std::unique_ptr<zeDOZ_ExclusionMask> m_mask;
    std::vector<int32_t> m_trackedIndices;
    std::vector<uint8_t> m_trackedAtStart;
    std::unique_ptr<zecAutoCalibEngine> m_autoCalibration;
    zesInterestPointsListMeasure m_pointsMeasure;  // the first object's points, while measured
};

}  // namespace ZE
