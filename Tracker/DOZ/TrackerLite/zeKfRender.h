#pragma once
// The keyframe renderers' base: an output camera (intrinsics and pose), an
// output size and the output image a renderer draws a keyframe into.

#include <cstdint>

#include <opencv2/core.hpp>

#include "Tracker/DOZ/Tracker/pymProjectivePose.h"

namespace ZE {

class zecKfRender {
public:
    // Flag bits of what has been given.
    enum : uint32_t {
        kIntrinsicsSet = 0x1,
        kPoseSet = 0x2,
        kOutputSizeSet = 0x4,
        kOutputReady = 0x8,
    };

    zecKfRender() = default;
    zecKfRender(const zecKfRender&) = delete;
    zecKfRender& operator=(const zecKfRender&) = delete;
    virtual ~zecKfRender() = default;

    // The output camera and pose, copied.
    virtual void SetCameraAndPose(const pymProjectivePose& pose);
    virtual void SetIntrinsics(const zesCameraBaseParameters& camera);
    virtual void SetIntrinsicsScaled(const zesScaledCameraParameters& camera);
    virtual void SetPose(const double R[9], const double t[3]);
    // R = eulerAnglesToRotationMatrix(-a1, +a2, -a3) (unlike the pose's own angle
    // form, the second angle keeps its sign), t = (x, y, z).
    virtual void SetPoseFromAngles(const zesPoseAngles& pose);
    // Keeps the size; an output image of another size is re-created and the
    // output camera is scaled to the size.
    virtual void SetOutputSize(int32_t width, int32_t height);
    virtual void Prepare() = 0;
    // Into `target` when given, else into the renderer's own output image;
    // false when something it needs was not given.
    virtual bool Render(bool fill, cv::Mat* target = nullptr) = 0;
    virtual void ReleaseBuffers();

    const cv::Mat& GetRenderImage() const { return m_output; }
    const pymProjectivePose& GetProjectivePose() const { return m_pose; }

protected:
    // The rotation of SetPoseFromAngles.
    static void rotationOfAngles(const zesPoseAngles& pose, double R[9]);
    bool Has(uint32_t bits) const { return (m_flags & bits) == bits; }

    // The output image at the output size with that type, kept when it has it
    // already; needs the output size.
    bool AllocateRenderImage(int32_t type);
    // The output camera at the output size once both are known.
    void ScaleCameraToOutput();

    uint32_t m_flags = 0;
    pymProjectivePose m_pose;
    int32_t m_outputWidth = 0, m_outputHeight = 0;
    cv::Mat m_output;
};

}  // namespace ZE
