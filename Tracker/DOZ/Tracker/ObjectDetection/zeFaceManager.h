#pragma once
// The face engines of every face detector of the process, behind integer
// handles, and the one list of image areas (the faces already taken) that every
// face search skips. One manager per process, reached through Acquire and
// Release; its own lock guards the handle table and the exclusion list.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/Input/FaceTracking/zeFaceTrackingEngine.h"

namespace ZE {

class pymProjectivePose;
class zecMesh3D;

class zecFaceManager {
public:
    // The process-wide manager: made by the first Acquire, deleted by the
    // Release that matches the last one.
    static zecFaceManager* Acquire();
    static void Release();

    zecFaceManager() = default;
    zecFaceManager(const zecFaceManager&) = delete;
    zecFaceManager& operator=(const zecFaceManager&) = delete;

    // The lowest free handle, without an engine yet (neither argument is used).
    uint32_t CreateFaceRecognizer(int32_t owner, bool shared);
    // The handle's engine for types 0 to 3 (made anew): 0 the frontal tracker,
    // 1 the learning frontal tracker, 2 the plain tracker, 3 the features tracker;
    // false for any other type or a handle that is not live.
    bool SetTypeFaceEngine(uint32_t handle, int32_t type);
    // Deletes the handle's engine and frees the handle; the last live one releases the tables.
    void DestroyFaceRecognizer(uint32_t handle);
    int32_t LiveHandles() const;

    // Stores into the handle's engine; nothing for a handle without one.
    void SetFaceScaleFactor(uint32_t handle, int32_t value);
    void SetFaceZAdjust(uint32_t handle, int32_t value);
    void SetFaceRotate(uint32_t handle, int32_t quarterTurns);
    void SetMinFaceSize(uint32_t handle, int32_t pixels);
    void SetMaxFaceSize(uint32_t handle, int32_t pixels);
    void SetStepBtwLevels(uint32_t handle, double step);
    void SetHeadPosXMin(uint32_t handle, uint32_t value);
    void SetHeadPosXMax(uint32_t handle, uint32_t value);
    void SetHeadPosYMin(uint32_t handle, uint32_t value);
    void SetHeadPosYMax(uint32_t handle, uint32_t value);
    void SetFaceOrientationMode(uint32_t handle, int32_t mode);
    void SetFaceFixedPitch(uint32_t handle, double degrees);
    void SetFaceNewInitDelay(uint32_t handle, int32_t frames);
    void SetTypeAutoInit(uint32_t handle, int32_t type);

    // Calls into the handle's engine.
    void SetFaceClassifierName(uint32_t handle, const std::wstring& fileName);
    void SetREyeClassifierName(uint32_t handle, const std::wstring& fileName);
    void SetLEyeClassifierName(uint32_t handle, const std::wstring& fileName);
    void SetMouthClassifierName(uint32_t handle, const std::wstring& fileName);
    void SetNoseClassifierName(uint32_t handle, const std::wstring& fileName);
    bool SetIndicePointsFeatures(uint32_t handle, const std::wstring& fileName);
    void SetAcceptedPointsThreshold(uint32_t handle, int32_t threshold);
    void SetCorrelationThreshold(uint32_t handle, double threshold);
    void SetIpQuality(uint32_t handle, double quality);
    bool IsDetectorReady(uint32_t handle) const;
    // The engine's face search in the frame, skipping the listed areas; the face
    // it takes joins the list.
    bool Detect(uint32_t handle, const cv::Mat& frame);
    // The head pose of the engine's face on the camera record.
    bool ComputePose(uint32_t handle, pymProjectivePose& pose, zecMesh3D* mesh);
    double GetModelScaleX(uint32_t handle) const;
    double GetModelScaleY(uint32_t handle) const;
    double GetModelScaleZ(uint32_t handle) const;
    int32_t GetFeatures(uint32_t handle, std::vector<int32_t>& features);
    // No engine measures its detection.
    double GetDetectQuality(uint32_t /*handle*/) const { return 0.0; }

    // The engine's face turned back from the engine's image rotation into the
    // W x H frame; a negative origin becomes 0, a size of 0 or less 10. False
    // for a handle without an engine.
    bool GetFaceRectangle(cv::Rect& region, uint32_t handle, int32_t frameWidth, int32_t frameHeight) const;
    // A frame area turned into the first handle's engine orientation, into the
    // first free slot; ignored when the list is full or the area empty.
    void AddExclusionArea(const cv::Rect& area, int32_t frameWidth, int32_t frameHeight);
    void ClearExclusionAreas();
    pymFaceExclusionList ExclusionAreas() const;

    // The handle's engine; null for a handle without one.
    zecFaceTrackingEngine* Engine(uint32_t handle) const;

private:
    struct Slot {
        bool live = false;
        std::unique_ptr<zecFaceTrackingEngine> engine;
    };

    zecFaceTrackingEngine* find(uint32_t handle) const;
    template <typename Field, typename Value>
    void store(uint32_t handle, Field pymFaceTrackingEngine::*field, Value value);

    mutable std::mutex m_lock;
    std::vector<Slot> m_slots;
    int32_t m_liveHandles = 0;
    pymFaceExclusionList m_exclusions{};
};

}  // namespace ZE
