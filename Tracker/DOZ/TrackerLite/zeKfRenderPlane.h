#pragma once
// The plane keyframe renderers' base: a flat target (z = 0 in its own axes, of
// a given size) known by a picture of it and the camera and pose that took the
// picture, drawn as the output camera sees it. Regions of interest restrict
// the part of the picture read and the part of the output written.

#include "Tracker/DOZ/TrackerLite/zeKfRender.h"

namespace ZE {

class zecKfRenderPlane : public zecKfRender {
public:
    enum : uint32_t {
        kInputIntrinsicsSet = 0x10,
        kInputPoseSet = 0x20,
        kInputImageSet = 0x40,
        kPlaneSizeSet = 0x80,
    };

    // A new camera asks for the picture again (it is scaled to the picture).
    virtual void SetInputCameraAndPose(const pymProjectivePose& pose);
    virtual void SetInputCameraParameters(const zesCameraBaseParameters& camera);
    virtual void SetInputIntrinsics(const zesScaledCameraParameters& camera);
    virtual void SetInputPose(const double R[9], const double t[3]);
    // As SetPoseFromAngles, for the input camera.
    virtual void SetInputPoseFromAngles(const zesPoseAngles& pose);
    // A copy of the picture (into the kept one when it has the same size and
    // type); the input camera is scaled to it.
    virtual void SetInputImage(const cv::Mat& picture);
    virtual void SetPlaneSize(double width, double height);
    // The picture covering the plane from corner to corner: an input camera
    // seeing it fronto-parallel from distance 1, its first row along +y.
    virtual void SetInputFrontalImage(const cv::Mat& picture, double planeWidth, double planeHeight);
    // An output camera seeing the plane fronto-parallel and filling the output,
    // its +y edge at the top.
    virtual void SetOutputSizeFrontal(int32_t width, int32_t height);
    // Negative origins become 0 and the size is cut to the picture.
    virtual void SetInputROI(int32_t x, int32_t y, int32_t width, int32_t height);
    virtual void SetOutputROI(int32_t x, int32_t y, int32_t width, int32_t height);
    virtual void ResetInputROI() { m_hasInputROI = false; }
    virtual void ResetOutputROI() { m_hasOutputROI = false; }

    const pymProjectivePose& GetInputProjectivePose() const { return m_inputPose; }
    const cv::Mat& GetKeyframeImage() const { return m_input; }
    // The regions in use: the whole picture when none is set.
    cv::Rect GetInputROI() const { return effective(m_hasInputROI, m_inputROI, m_input.size()); }
    cv::Rect GetOutputROI(cv::Size output) const { return effective(m_hasOutputROI, m_outputROI, output); }

protected:
    static cv::Rect effective(bool has, const cv::Rect& roi, cv::Size size);
    void ScaleInputCameraToImage();

    pymProjectivePose m_inputPose;
    cv::Mat m_input;
    double m_planeWidth = 0.0, m_planeHeight = 0.0;
    cv::Rect m_inputROI, m_outputROI;
    bool m_hasInputROI = false, m_hasOutputROI = false;
};

}  // namespace ZE
