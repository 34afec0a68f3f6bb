/*
 * Holds the input side of drawing a flat target: the picture, the camera and pose that took it,
 * the plane's size and the two regions of interest. Setting an input camera withdraws the
 * picture's flag, so the picture has to follow the camera; its arrival rescales that camera to the
 * picture's size. The frontal helpers derive such a camera from the plane's size.
 */
#include "Tracker/DOZ/TrackerLite/zeKfRenderPlane.h"

#include <algorithm>

namespace ZE {

namespace {

// The fronto-parallel view of the plane from distance 1, its +y axis up the picture.
const double kFrontalRotation[9] = {1, 0, 0, 0, -1, 0, 0, 0, 1};
// A plane point (X, Y, 0) becomes (X, -Y, 1) in camera axes, so the focal lengths alone set the
// scale.
const double kFrontalTranslation[3] = {0, 0, 1};

// An origin past the far edge gives an empty region: x = 120 in a 100-wide picture leaves width 0.
cv::Rect clamped(int32_t x, int32_t y, int32_t width, int32_t height, cv::Size size) {
    const int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
    return cv::Rect(x0, y0, std::max(std::min(width, size.width - x0), 0),
                    std::max(std::min(height, size.height - y0), 0));
}

}  // namespace

void zecKfRenderPlane::SetInputCameraAndPose(const pymProjectivePose& pose) {
    m_inputPose.Assign(pose);
    m_flags = (m_flags | kInputIntrinsicsSet | kInputPoseSet) & ~uint32_t(kInputImageSet);
}

void zecKfRenderPlane::SetInputCameraParameters(const zesCameraBaseParameters& camera) {
    m_inputPose.SetCameraParameters(camera);
    m_flags = (m_flags | kInputIntrinsicsSet) & ~uint32_t(kInputImageSet);
}

void zecKfRenderPlane::SetInputIntrinsics(const zesScaledCameraParameters& camera) {
    m_inputPose.SetIntrinsics(camera);
    m_flags = (m_flags | kInputIntrinsicsSet) & ~uint32_t(kInputImageSet);
}

void zecKfRenderPlane::SetInputPose(const double R[9], const double t[3]) {
    m_inputPose.SetRotationTranslation(R, t);
    // The pose does not depend on the picture's size, so the picture stays valid.
    m_flags |= kInputPoseSet;
}

void zecKfRenderPlane::SetInputPoseFromAngles(const zesPoseAngles& pose) {
    double R[9];
    rotationOfAngles(pose, R);
    const double t[3] = {pose.x, pose.y, pose.z};
    SetInputPose(R, t);
}

void zecKfRenderPlane::SetInputImage(const cv::Mat& picture) {
    picture.copyTo(m_input);
    m_flags |= kInputImageSet;
    ScaleInputCameraToImage();
}

void zecKfRenderPlane::SetPlaneSize(double width, double height) {
    m_planeWidth = width;
    m_planeHeight = height;
    m_flags |= kPlaneSizeSet;
}

void zecKfRenderPlane::SetInputFrontalImage(const cv::Mat& picture, double planeWidth, double planeHeight) {
    SetPlaneSize(planeWidth, planeHeight);
    zesCameraBaseParameters camera;
    camera.width = picture.cols;
    camera.height = picture.rows;
    // Pixel centres: the plane's edges lie on the picture's outer pixel edges.
    camera.px = (picture.cols - 1) / 2.0;
    camera.py = (picture.rows - 1) / 2.0;
    // With 640 columns and a plane 2 wide, fx = 320 and px = 319.5: x = -1 lands at -0.5 and x = 1
    // at 639.5.
    camera.fx = picture.cols / planeWidth;
    camera.fy = picture.rows / planeHeight;
    SetInputCameraParameters(camera);
    SetInputPose(kFrontalRotation, kFrontalTranslation);
    // Comes last because setting the camera clears the picture's flag.
    SetInputImage(picture);
}

// Divides by the plane's size, so that must be set first.
void zecKfRenderPlane::SetOutputSizeFrontal(int32_t width, int32_t height) {
    SetOutputSize(width, height);
    zesCameraBaseParameters camera;
    camera.width = width;
    camera.height = height;
    camera.px = (width - 1) / 2.0;
    camera.py = (height - 1) / 2.0;
    camera.fx = width / m_planeWidth;
    camera.fy = height / m_planeHeight;
    SetIntrinsics(camera);
    SetPose(kFrontalRotation, kFrontalTranslation);
}

void zecKfRenderPlane::SetInputROI(int32_t x, int32_t y, int32_t width, int32_t height) {
    m_inputROI = clamped(x, y, width, height, m_input.size());
    m_hasInputROI = true;
}

void zecKfRenderPlane::SetOutputROI(int32_t x, int32_t y, int32_t width, int32_t height) {
    // The region is cut to the output image, so one has to exist before its size is read.
    if (m_output.empty()) {
        Prepare();
    }
    m_outputROI = clamped(x, y, width, height, m_output.size());
    m_hasOutputROI = true;
}

cv::Rect zecKfRenderPlane::effective(bool has, const cv::Rect& roi, cv::Size size) {
    // Cut again at each use, as the picture may have changed size since the region was set.
    return has ? roi & cv::Rect(cv::Point(), size) : cv::Rect(cv::Point(), size);
}

void zecKfRenderPlane::ScaleInputCameraToImage() {
    if (Has(kInputIntrinsicsSet) && m_inputPose.IntrinsicsWidth() > 0 && m_inputPose.IntrinsicsHeight() > 0 &&
        (m_inputPose.Width() != m_input.cols || m_inputPose.Height() != m_input.rows)) {
        m_inputPose.Rescale(m_input.cols, m_input.rows);
    }
}

}  // namespace ZE
