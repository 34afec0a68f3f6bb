#pragma once
// The tracker's input side: one graph per configuration of the video input
// followed by the pre-processing (grey conversion with the sub-image window and
// the field selection, rescale to the processing size, flip, undistortion) and
// the holder of the frame to process; with RENDERING HighQuality a second
// branch keeps the full-size colour frame, flipped only.

#include <cstdint>
#include <memory>

#include "Tracker/DOZ/Common/zeModule.h"
#include "Tracker/Input/VideoProcessing/zeDOZ_FrameModules.h"
#include "Tracker/Input/VideoProcessing/zeDOZ_VideoCapture.h"

namespace ZE {

struct zesImage;
struct zesScaledCameraParameters;
class zecTrackingContext;
class zeDOZ_SubImage;

class zecDOZ_GraphInputManager {
public:
    zecDOZ_GraphInputManager() = default;
    ~zecDOZ_GraphInputManager() = default;
    zecDOZ_GraphInputManager(const zecDOZ_GraphInputManager&) = delete;
    zecDOZ_GraphInputManager& operator=(const zecDOZ_GraphInputManager&) = delete;

    // Builds the modules and the graph anew for the context.
    void Init(const zecTrackingContext& context);
    // One frame: waits for it and pre-processes it, with the sub-image window
    // when one is given.
    void Run(const zeDOZ_SubImage* subImage);

    // Capture time stamp (ticks) of the video input's current frame, -1 without one.
    int64_t GetFrameTime() const;
    const zesImage* GetFrameToProcess() const;
    // Null without the high-quality branch.
    const zesImage* GetHighQualityFrame() const;
    // The grey conversion's output; null before its first frame.
    const zesImage* GetGrayImage() const;

    // Copies of a frame, with its time stamp, into an image of the caller that
    // has the frame's size and type already, so nothing is allocated. False
    // without the frame; an image of another size or type is a logged failure
    // and stays untouched. The frames: the last frame to process (8-bit grey,
    // processing size); the video input's current frame, as the capture
    // delivered it; the last high-quality frame (full size, colour, flipped).
    bool CopyFrameTo(zesImage& image) const;
    bool CopyCaptureFrameTo(zesImage& image) const;
    bool CopyHighQualityFrameTo(zesImage& image) const;
    // A new image with a copy of the video input's current frame (same size,
    // depth and channels); null without one.
    std::unique_ptr<zesImage> CloneCaptureImage() const;
    // A new grey image of the current frame at full height (a field is stretched
    // bilinearly to twice its rows), undistorted for that camera's current
    // intrinsics with the undistortion's coefficients when undistortion is on,
    // then flipped as the input flips; null without a current frame.
    std::unique_ptr<zesImage> GetUndistortedFrameCopy(const zesScaledCameraParameters& camera) const;

    zecDOZ_VideoCapture* GetCaptureModule() const { return m_capture; }
    int32_t GetCaptureIndex() const { return m_capture ? m_capture->GetCaptureIndex() : 0; }
    int32_t GetCaptureWidth() const { return m_capture ? m_capture->GetCaptureWidth() : 0; }
    int32_t GetCaptureHeight() const { return m_capture ? m_capture->GetCaptureHeight() : 0; }
    int32_t GetProcessingWidth() const { return m_rescale ? m_rescale->Width() : 0; }
    int32_t GetProcessingHeight() const { return m_rescale ? m_rescale->Height() : 0; }
    // ZE_FLIP_NONE without a flip module.
    int32_t GetFlipCode() const { return m_flip ? m_flip->GetFlipCode() : ZE_FLIP_NONE; }
    // The grey conversion makes its holders anew at the next frame.
    void ReleaseGrayBuffers();
    void SetUndistortion(bool enabled);
    bool IsUndistortionEnabled() const { return m_undistortion && m_undistortion->IsEnabled(); }
    // Enabled: the undistortion maps made anew for that camera of the processing
    // size and those coefficients (k1, k2, p1, p2), and undistortion on.
    // Otherwise undistortion off, the maps kept.
    void SetUndistortionCamera(bool enabled, const zesCameraIntrinsics& camera, const double coefficients[4]);
    // Coefficient k1, k2, p1 or p2 (index 0 to 3) of the undistortion; -1
    // without an undistortion or for another index.
    float GetDistortionCoefficient(int index) const;

private:
    // Owns the modules; the members below point into it.
    std::unique_ptr<zecModuleGraph> m_graph;
    zecDOZ_VideoCapture* m_capture = nullptr;
    zecDOZ_FrameRescale* m_rescale = nullptr;
    zecDOZ_FrameGrayConversion* m_grey = nullptr;
    zecDOZ_FrameFlip* m_flip = nullptr;
    zecDOZ_FrameDistortion* m_undistortion = nullptr;
    zecDOZ_FrameToProcess* m_frameToProcess = nullptr;
    zecDOZ_FrameFlip* m_highQualityFlip = nullptr;
    zecDOZ_HighQualityFrame* m_highQualityFrame = nullptr;
};

}  // namespace ZE
