/*
 * Gathers the output camera, pose and size a keyframe renderer draws with, and records in flag
 * bits what has been given. Camera and size may come in either order, since each of their setters
 * ends by trying to fit the camera to the output. The output image can be allocated only once a
 * size is set.
 */
#include "Tracker/DOZ/TrackerLite/zeKfRender.h"

namespace ZE {

void zecKfRender::SetCameraAndPose(const pymProjectivePose& pose) {
    m_pose.Assign(pose);
    m_flags |= kIntrinsicsSet | kPoseSet;
    ScaleCameraToOutput();
}

void zecKfRender::SetIntrinsics(const zesCameraBaseParameters& camera) {
    m_pose.SetCameraParameters(camera);
    m_flags |= kIntrinsicsSet;
    ScaleCameraToOutput();
}

void zecKfRender::SetIntrinsicsScaled(const zesScaledCameraParameters& camera) {
    m_pose.SetIntrinsics(camera);
    m_flags |= kIntrinsicsSet;
    ScaleCameraToOutput();
}

void zecKfRender::SetPose(const double R[9], const double t[3]) {
    m_pose.SetRotationTranslation(R, t);
    m_flags |= kPoseSet;
}

void zecKfRender::rotationOfAngles(const zesPoseAngles& pose, double R[9]) {
    eulerAnglesToRotationMatrix(R, -pose.a1, pose.a2, -pose.a3);
}

void zecKfRender::SetPoseFromAngles(const zesPoseAngles& pose) {
    double R[9];
    rotationOfAngles(pose, R);
    const double t[3] = {pose.x, pose.y, pose.z};
    SetPose(R, t);
}

void zecKfRender::SetOutputSize(int32_t width, int32_t height) {
    m_outputWidth = width;
    m_outputHeight = height;
    m_flags |= kOutputSizeSet;
    if (!m_output.empty() && m_output.size() != cv::Size(width, height)) {
        m_output.create(height, width, m_output.type());
    }
    ScaleCameraToOutput();
}

void zecKfRender::ReleaseBuffers() {
    m_output.release();
    // Camera, pose and size keep their flags, so AllocateRenderImage can make the image again
    // without new input.
    m_flags &= ~uint32_t(kOutputReady);
}

bool zecKfRender::AllocateRenderImage(int32_t type) {
    // A size that was set but is zero or negative also fails here, before the image is touched.
    if (!Has(kOutputSizeSet) || m_outputWidth <= 0 || m_outputHeight <= 0) {
        return false;
    }
    m_output.create(m_outputHeight, m_outputWidth, type);
    m_flags |= kOutputReady;
    return true;
}

void zecKfRender::ScaleCameraToOutput() {
    // Both bits must be set, so the first setter called changes nothing. A 1280 x 720 camera with
    // a 640 x 360 output is rescaled to 640 x 360.
    if (Has(kIntrinsicsSet | kOutputSizeSet) && m_pose.IntrinsicsWidth() > 0 && m_pose.IntrinsicsHeight() > 0 &&
        (m_pose.Width() != m_outputWidth || m_pose.Height() != m_outputHeight)) {
        m_pose.Rescale(m_outputWidth, m_outputHeight);
    }
}

}  // namespace ZE
