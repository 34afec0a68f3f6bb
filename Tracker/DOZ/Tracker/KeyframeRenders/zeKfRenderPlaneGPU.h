#pragma once
// The plane keyframe renderer on OpenGL: the plane becomes a grid mesh textured
// with its picture and is drawn by a mesh keyframe renderer; the rendered
// picture (8 bits, three channels) is then converted back to the input
// picture's depth and channel count. Needs a current OpenGL context on the
// calling thread. Regions of interest play no part here.

#include "Tracker/DOZ/Tracker/KeyframeRenders/zeKfRenderMesh3D.h"
#include "Tracker/DOZ/TrackerLite/zeKfRenderPlane.h"

namespace ZE {

// Cells of the plane grid along a side of that length: the integer part of
// length x 4 / 10, brought into 10 to 20 (below 10 gives 10, 20 and above or
// negative gives 20).
int32_t zePlaneGridCells(double length);

class zecKfRenderPlaneGPU : public zecKfRenderPlane {
public:
    zecKfRenderPlaneGPU();

    void SetCameraAndPose(const pymProjectivePose& pose) override;
    void SetIntrinsics(const zesCameraBaseParameters& camera) override;
    void SetIntrinsicsScaled(const zesScaledCameraParameters& camera) override;
    void SetPose(const double R[9], const double t[3]) override;
    // The plane renderer's picture at that size; a conversion of another size is rebuilt.
    void SetOutputSize(int32_t width, int32_t height) override;
    // The plane renderer's texture and picture, and the conversion once the input format is known.
    void Prepare() override;
    // Draws the whole output (neither argument plays a part); false when the
    // plane renderer could not draw.
    bool Render(bool fill, cv::Mat* target = nullptr) override;
    void ReleaseBuffers() override {}

    void SetInputCameraAndPose(const pymProjectivePose& pose) override;
    void SetInputCameraParameters(const zesCameraBaseParameters& camera) override;
    void SetInputIntrinsics(const zesScaledCameraParameters& camera) override;
    void SetInputPose(const double R[9], const double t[3]) override;
    void SetInputImage(const cv::Mat& picture) override;
    // The size, then the grid mesh of the plane (only its vertices move when
    // the grid keeps its cell counts).
    void SetPlaneSize(double width, double height) override;
    // The picture from corner to corner of the plane, its first row along
    // y = +height / 2, without any input camera.
    void SetInputFrontalImage(const cv::Mat& picture, double planeWidth, double planeHeight) override;

    const zecKfRenderMesh3D& GetPlaneRenderer() const { return m_planeRenderer; }
    // Whether the rendered picture is converted, and whether its depth is.
    bool NeedsConversion() const { return m_needsConversion; }
    bool NeedsDepthConversion() const { return m_needsDepthConversion; }
    uint32_t Flags() const { return m_flags; }

private:
    void ensureKeyframe();
    // Drops a conversion that the picture's format makes stale.
    void dropConversionFor(const cv::Mat& picture);
    void dropConversion();
    void setUpConversion(const cv::Mat& rendered, const cv::Mat& format);
    void convert(const cv::Mat& rendered);
    // The picture the output takes its format from.
    const cv::Mat& formatPicture() const;

    zecKfRenderMesh3D m_planeRenderer;
    int32_t m_gridColumns = 0, m_gridRows = 0;
    bool m_hasConversion = false;
    bool m_needsConversion = false;
    bool m_needsDepthConversion = false;
    double m_scale = 1.0, m_shift = 0.0;
    int32_t m_convertedType = 0;  // the input format the conversion was set up for
    std::vector<int> m_channelMap;  // from-to pairs of cv::mixChannels; -1 gives 0
    cv::Mat m_depthConverted;       // the rendered picture at the output's depth
    cv::Mat m_converted;
};

}  // namespace ZE
