#pragma once
// The light tracker: one pymObjectTrackingLite per instance of every
// configured target, the two grey frames and the two pyramids they share, a
// smoothed copy of the frame for recognition, and an exclusion mask in which
// the targets tracked in this frame are blanked out for the search of the
// others. Tracked objects are followed first; then at most one other object
// is found per frame.

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/ImageProcessing/zeDOZ_ExclusionMask.h"
#include "Tracker/ImageProcessing/zePyramidLevels.h"

namespace ZE {

class pymObjectTrackingLite;
class pymProjectivePose;
class zecTrackingContext;

// A point of the first object shown by the debug display: kind 0 predicted,
// 1 followed by KLT, 2 matched to a keyframe point, 3 any other.
struct zesDebugPoint {
    float x = 0.0f, y = 0.0f;
    int32_t kind = 0;
};

class TrackerLiteManager {
public:
    static constexpr int32_t kMaskShift = 4;
    static constexpr int32_t kDebugPointCapacity = 1000;

    TrackerLiteManager();
    ~TrackerLiteManager();
    TrackerLiteManager(const TrackerLiteManager&) = delete;
    TrackerLiteManager& operator=(const TrackerLiteManager&) = delete;

    void Initialize(const zecTrackingContext& context);
    void Clear();
    void CreateExclusionMask(bool enabled, int32_t width, int32_t height);
    void CreateFrames(int32_t width, int32_t height);
    void ResizeFrames(int32_t width, int32_t height);

    // ---- Frames ----
    cv::Mat& GetCurrentFrame() { return *m_current; }
    const cv::Mat& GetPreviousFrame() const { return *m_previous; }
    bool OwnsFrames() const { return m_ownsFrames; }
    // Own frames only: the current frame becomes the previous one.
    void SwapFrames();
    // Caller's frames only (no frames of its own): the current frame becomes
    // the previous one and `image` the current one. The image's pixels are
    // shared, not copied: the caller leaves them unchanged until the frame
    // after next has been handed over.
    void SetExternalFrame(const cv::Mat& image);
    void SmoothFrame(const zeDOZ_ExclusionMask* mask);

    // ---- Objects ----
    int32_t GetObjectCount() const { return int32_t(m_entries.size()); }
    int32_t GetTargetCount() const { return m_targetCount; }
    pymObjectTrackingLite* GetObjectResult(int32_t n) const;
    int32_t GetObjectTarget(int32_t n) const;
    pymObjectTrackingLite* FindObject(int32_t target) const;
    int32_t GetObjectPosition(int32_t target) const;
    // Every object of the target, in list order, ended by a null.
    void GetObjectsOfTarget(int32_t target, std::vector<pymObjectTrackingLite*>& out) const;
    int32_t CountInstances(int32_t target) const;
    int32_t GetTrackedObjectCount() const;
    bool IsObjectTracked(int32_t n) const;
    const pymProjectivePose* GetObjectPose(int32_t n) const;
    const zeDOZ_ExclusionMask* GetExclusionMask() const { return m_mask.get(); }
    int32_t GetMaxTrackedObjects() const { return m_maxTracked; }
    void SetMaxTrackedObjects(int32_t count) { m_maxTracked = count; }
    // The first object's predicted points, then its selected current points
    // (at most the capacity), in the manager's buffer.
    void GetDebugPoints(const zesDebugPoint*& points, int32_t& count);
    // The same as integer triples (x, y, kind) into `out`, at most `capacity`
    // points; their number.
    int32_t GetDebugPoints(int32_t* out, int32_t capacity);

    // ---- Targets (after the MULTI_TARGET section changed) ----
    void ReinitializeObjects(const zecTrackingContext& context, int32_t target);
    void AddTarget(const zecTrackingContext& context, int32_t target);
    void RemoveTarget(const zecTrackingContext& context, int32_t target);
    void SetInstanceCount(const zecTrackingContext& context, int32_t target, int32_t count);
    void MoveTargetDown(int32_t target);
    void MoveTargetUp(int32_t target);

    // One frame step.
    void Update();

private:
    struct Entry {
        int32_t target = 0;
        std::unique_ptr<pymObjectTrackingLite> object;
    };

    void readMaximum(const zecTrackingContext& context);
    void buildPyramid();
    void giveFrames();
    // The exclusion mask when targets were tracked in this frame, else none.
    zeDOZ_ExclusionMask* searchMask() const;
    bool findObject(size_t n);
    void exchangeTargets(int32_t a, int32_t b);

    std::vector<Entry> m_entries;
    int32_t m_targetCount = 0;
    int32_t m_maxTracked = 0;
    cv::Mat m_frames[2];
    cv::Mat* m_current = &m_frames[0];
    cv::Mat* m_previous = &m_frames[1];
    bool m_ownsFrames = false;
    zecPyramidLevels m_pyramids[2];
    zecPyramidLevels* m_currentPyramid = &m_pyramids[0];
    zecPyramidLevels* m_previousPyramid = &m_pyramids[1];
    cv::Mat m_smoothed, m_smoothingWork;
    std::unique_ptr<zeDOZ_ExclusionMask> m_mask;
    int32_t m_trackedThisFrame = 0;
    std::vector<uint8_t> m_trackedFlags;
    std::vector<zesDebugPoint> m_debugPoints;  // allocated on first use

    // The frame step in progress.
    bool m_pyramidBuilt = false;
    bool m_featuresDone = false;
    bool m_smoothedDone = false;
    size_t m_featureOwner = 0;
};

}  // namespace ZE
