/*
 * Draws a textured plane with OpenGL by handing the work to a mesh keyframe renderer that holds
 * the plane as a grid mesh and its picture as keyframe 0. The camera and pose setters pass their
 * values to the base class and to that renderer, so both describe the same view. Prepare compares
 * the rendered picture's format with the input picture's and sets up a conversion once; Render
 * draws, converts where needed and leaves the result in m_output. A new output size or an input
 * picture of another type drops the conversion, and the next Prepare, which Render calls itself,
 * builds it again.
 */
#include "Tracker/DOZ/Tracker/KeyframeRenders/zeKfRenderPlaneGPU.h"

#include "Tracker/DOZ/Config/zeTargetModels.h"

namespace ZE {

// The product is cut toward zero before the ranges are tested: a length of 30 gives 12 cells, 20
// gives 8 and so 10, 60 gives 24 and so 20.
int32_t zePlaneGridCells(double length) {
    const int32_t cells = int32_t(length * 4.0 / 10.0);
    if (cells >= 0 && cells < 10) return 10;
    if (cells >= 10 && cells < 20) return cells;
    return 20;
}

zecKfRenderPlaneGPU::zecKfRenderPlaneGPU() = default;

void zecKfRenderPlaneGPU::SetCameraAndPose(const pymProjectivePose& pose) {
    zecKfRenderPlane::SetCameraAndPose(pose);
    m_planeRenderer.SetCameraAndPose(pose);
}

void zecKfRenderPlaneGPU::SetIntrinsics(const zesCameraBaseParameters& camera) {
    zecKfRenderPlane::SetIntrinsics(camera);
    m_planeRenderer.SetIntrinsics(camera);
}

void zecKfRenderPlaneGPU::SetIntrinsicsScaled(const zesScaledCameraParameters& camera) {
    zecKfRenderPlane::SetIntrinsicsScaled(camera);
    m_planeRenderer.SetIntrinsicsScaled(camera);
}

void zecKfRenderPlaneGPU::SetPose(const double R[9], const double t[3]) {
    zecKfRenderPlane::SetPose(R, t);
    m_planeRenderer.SetPose(R, t);
}

void zecKfRenderPlaneGPU::SetOutputSize(int32_t width, int32_t height) {
    const cv::Mat& rendered = m_planeRenderer.GetRenderImage();
    const bool resized = rendered.empty() || rendered.cols != width || rendered.rows != height;
    zecKfRenderPlane::SetOutputSize(width, height);
    if (resized) {
        m_planeRenderer.SetOutputSize(width, height);
        // m_converted still has the old size, so the conversion must go with it.
        dropConversion();
    }
    m_output = m_planeRenderer.GetRenderImage();
}

void zecKfRenderPlaneGPU::ensureKeyframe() {
    // The input setters address keyframe 0, so it has to be declared before the first of them
    // reaches the renderer.
    if (m_planeRenderer.GetInputKeyframeCount() == 0) m_planeRenderer.SetInputNbKeyframeToBeDefined(1);
}

void zecKfRenderPlaneGPU::SetInputCameraAndPose(const pymProjectivePose& pose) {
    ensureKeyframe();
    zecKfRenderPlane::SetInputCameraAndPose(pose);
    m_planeRenderer.SetInputCamera(0, pose);
}

void zecKfRenderPlaneGPU::SetInputCameraParameters(const zesCameraBaseParameters& camera) {
    ensureKeyframe();
    zecKfRenderPlane::SetInputCameraParameters(camera);
    m_planeRenderer.SetInputCameraParameters(0, camera);
}

void zecKfRenderPlaneGPU::SetInputIntrinsics(const zesScaledCameraParameters& camera) {
    ensureKeyframe();
    zecKfRenderPlane::SetInputIntrinsics(camera);
    m_planeRenderer.SetInputIntrinsics(0, camera);
}

void zecKfRenderPlaneGPU::SetInputPose(const double R[9], const double t[3]) {
    ensureKeyframe();
    zecKfRenderPlane::SetInputPose(R, t);
    m_planeRenderer.SetInputPose(0, R, t);
}

void zecKfRenderPlaneGPU::SetInputImage(const cv::Mat& picture) {
    ensureKeyframe();
    m_planeRenderer.SetInputImage(0, picture);
    m_input = m_planeRenderer.GetInputImage(0);  // one copy, kept by the plane renderer
    m_flags |= kInputImageSet;
    ScaleInputCameraToImage();
    dropConversionFor(picture);
}

void zecKfRenderPlaneGPU::SetPlaneSize(double width, double height) {
    zecKfRenderPlane::SetPlaneSize(width, height);
    const int32_t columns = zePlaneGridCells(width), rows = zePlaneGridCells(height);
    zecMesh3DTextured* mesh = m_planeRenderer.GetMesh();
    // A rebuild is needed only when the cell counts change: going from width 30 to 31 keeps 12
    // columns and just moves the vertices.
    if (mesh == nullptr || columns != m_gridColumns || rows != m_gridRows) {
        m_planeRenderer.SetMesh(*createPlaneMesh(width, height, uint32_t(columns), uint32_t(rows)));
        m_gridColumns = columns;
        m_gridRows = rows;
        return;
    }
    for (int32_t r = 0; r <= rows; ++r) {
        for (int32_t c = 0; c <= columns; ++c) {
            // Vertices run row by row with columns + 1 to a row, centred on the origin: for width
            // 30 and 12 columns, x goes from -15 at c = 0 to 15 at c = 12.
            mesh->setVertex(uint32_t(r * (columns + 1) + c), float(c * width / columns - width / 2),
                            float(r * height / rows - height / 2), 0.0f);
        }
    }
    m_planeRenderer.MeshVerticesMoved();
}

void zecKfRenderPlaneGPU::SetInputFrontalImage(const cv::Mat& picture, double planeWidth, double planeHeight) {
    // Must come first: it makes sure that a mesh exists and that the cell counts used as divisors
    // below are at least 10.
    SetPlaneSize(planeWidth, planeHeight);
    zecMesh3DTextured* mesh = m_planeRenderer.GetMesh();
    for (int32_t r = 0; r <= m_gridRows; ++r) {
        for (int32_t c = 0; c <= m_gridColumns; ++c) {
            // Row 0 of the grid lies at y = -height / 2 and gets 1, the last row gets 0, so the
            // picture's first row ends up at the top of the plane.
            mesh->setTextureCoordinate(uint32_t(r * (m_gridColumns + 1) + c), float(double(c) / m_gridColumns),
                                       float(1.0 - double(r) / m_gridRows));
        }
    }
    m_planeRenderer.MarkTextureCoordinatesValid();
    m_planeRenderer.SetTextureImage(picture);
    m_input = m_planeRenderer.GetKeyframeImage();
    dropConversionFor(picture);
    // Camera and pose count as set too, since the texture coordinates were written directly and
    // need no projection.
    m_flags |= kInputIntrinsicsSet | kInputPoseSet | kInputImageSet | kPlaneSizeSet;
}

const cv::Mat& zecKfRenderPlaneGPU::formatPicture() const {
    const cv::Mat& texture = m_planeRenderer.GetKeyframeImage();
    // The keyframe texture decides the format; the stored input stands in until there is one.
    return texture.empty() ? m_input : texture;
}

void zecKfRenderPlaneGPU::Prepare() {
    m_planeRenderer.Prepare();
    const cv::Mat& rendered = m_planeRenderer.GetRenderImage();
    const cv::Mat& format = formatPicture();
    // Runs once per format, even when the outcome is that nothing needs converting; it waits until
    // both pictures exist.
    if (!m_hasConversion && !rendered.empty() && !format.empty()) setUpConversion(rendered, format);
    // Assigning a cv::Mat shares its pixels, so m_output sees what Render later writes into either
    // buffer.
    m_output = m_needsConversion ? m_converted : rendered;
    if (!m_output.empty()) m_flags |= kOutputReady;
}

bool zecKfRenderPlaneGPU::Render(bool /*fill*/, cv::Mat* target) {
    Prepare();
    if (!m_planeRenderer.Render(false, nullptr)) return false;
    const cv::Mat& rendered = m_planeRenderer.GetRenderImage();
    if (m_needsConversion) {
        convert(rendered);
        m_output = m_converted;
    } else {
        m_output = rendered;
    }
    // A deep copy, so the caller's picture does not change with the next drawing.
    if (target != nullptr) m_output.copyTo(*target);
    return true;
}

void zecKfRenderPlaneGPU::dropConversionFor(const cv::Mat& picture) {
    // type() combines depth and channel count, so a new picture of the same type keeps the
    // conversion and its buffers.
    if (m_hasConversion && picture.type() != m_convertedType) dropConversion();
}

void zecKfRenderPlaneGPU::dropConversion() {
    m_hasConversion = m_needsConversion = m_needsDepthConversion = false;
    m_channelMap.clear();
    m_depthConverted.release();
    m_converted.release();
}

void zecKfRenderPlaneGPU::setUpConversion(const cv::Mat& rendered, const cv::Mat& format) {
    m_hasConversion = true;
    m_convertedType = format.type();
    m_needsDepthConversion = format.depth() != rendered.depth();
    m_needsConversion = m_needsDepthConversion || format.channels() != rendered.channels();
    if (!m_needsConversion) return;
    m_scale = 1.0;
    m_shift = 0.0;
    if (m_needsDepthConversion) {
        double renderedMinimum = 0.0, renderedMaximum = 0.0, minimum = 0.0, maximum = 0.0;
        zeDepthValueRange(rendered.depth(), renderedMinimum, renderedMaximum);
        zeDepthValueRange(format.depth(), minimum, maximum);
        // Stretches the rendered value range over the input's: ranges of 0 to 255 and 0 to 65535
        // would give a scale of 257 and a shift of 0.
        m_scale = (maximum - minimum) / (renderedMaximum - renderedMinimum);
        m_shift = minimum;
    }
    // Colour channels as far as both have them, an alpha channel of zeros.
    m_channelMap.clear();
    // From three rendered channels to four the pairs are 0-0, 1-1, 2-2 and -1-3; to a single
    // channel only 0-0 remains.
    for (int32_t c = 0; c < format.channels(); ++c) {
        m_channelMap.push_back(c < rendered.channels() ? c : -1);
        m_channelMap.push_back(c);
    }
    // cv::mixChannels does not allocate its destination, so the picture must exist before convert
    // runs.
    m_converted.create(rendered.size(), format.type());
}

void zecKfRenderPlaneGPU::convert(const cv::Mat& rendered) {
    if (m_converted.channels() == rendered.channels()) {
        rendered.convertTo(m_converted, m_converted.depth(), m_scale, m_shift);
        return;
    }
    const cv::Mat* source = &rendered;
    if (m_needsDepthConversion) {
        // cv::mixChannels needs source and destination of one depth, so the depth is changed
        // first, in a picture of its own.
        rendered.convertTo(m_depthConverted, m_converted.depth(), m_scale, m_shift);
        source = &m_depthConverted;
    }
    cv::mixChannels(source, 1, &m_converted, 1, m_channelMap.data(), m_channelMap.size() / 2);
}

}  // namespace ZE
