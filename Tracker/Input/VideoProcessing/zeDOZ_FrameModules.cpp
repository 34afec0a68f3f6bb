#include "Tracker/Input/VideoProcessing/zeDOZ_FrameModules.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "Tracker/DOZ/Config/zeCameraParameters.h"
#include "Tracker/Input/SubImage/zeDOZ_SubImage.h"

namespace ZE {

namespace {

struct zesFormatConversion {
    int format;
    int channels;  // of the frame's pixels
    int colourCode;  // cv::cvtColor code, or -1
    int lumaChannel;  // the channel holding the luminance, or -1
    bool upsideDown;  // the luminance rows come out in reverse order
};

// The frame formats the grey conversion reads, by pixel-format index.
const zesFormatConversion* conversionFor(int format) {
    static const zesFormatConversion kConversions[] = {
        {pixelFormatFromName("UYVY422"), 2, -1, 1, false},
        {pixelFormatFromName("YUY2"), 2, -1, 0, true},
        {pixelFormatFromName("RGB24"), 3, cv::COLOR_RGB2GRAY, -1, false},
        {pixelFormatFromName("MJPG"), 3, cv::COLOR_RGB2GRAY, -1, false},
        {pixelFormatFromName("RGB565"), 2, cv::COLOR_BGR5652GRAY, -1, false},
        {pixelFormatFromName("BGR24"), 3, cv::COLOR_BGR2GRAY, -1, false},
        {pixelFormatFromName("RGB32"), 4, cv::COLOR_RGBA2GRAY, -1, false},
        {pixelFormatFromName("ARGB32"), 4, cv::COLOR_RGBA2GRAY, -1, false},
        {pixelFormatFromName("GRAY8"), 1, -1, 0, false},
    };
    for (const zesFormatConversion& conversion : kConversions)
        if (conversion.format == format) return &conversion;
    return nullptr;
}

}  // namespace

zecDOZ_FrameModule::zecDOZ_FrameModule(int inputCount) {
    AllocateInputs(inputCount);
    AllocateOutputs(1);
    publishNull();
}

zesImage& zecDOZ_FrameModule::holder(int width, int height, int channels) {
    if (!m_output || m_output->width() != width || m_output->height() != height ||
        m_output->image.channels() != channels) {
        m_output = std::make_unique<zesImage>();
        m_output->initEmpty();
        m_output->create(width, height, channels);
    }
    return *m_output;
}

void zecDOZ_FrameModule::publish(const zesImage& input) {
    m_output->time = input.time;
    SetOutputValue(0, static_cast<void*>(m_output.get()));
}

// ---- grey conversion ----

zecDOZ_FrameGrayConversion::zecDOZ_FrameGrayConversion() : zecDOZ_FrameModule(3) {}

void zecDOZ_FrameGrayConversion::Init(int processingWidth, int processingHeight) {
    dropHolder();
    m_processingWidth = processingWidth;
    m_processingHeight = processingHeight;
}

void zecDOZ_FrameGrayConversion::Process() {
    const zesImage* frame = inputFrame();
    if (frame == nullptr || frame->image.empty()) {
        publishNull();
        return;
    }
    const zeDOZ_SubImage* subImage = InputPointer<const zeDOZ_SubImage>(1);
    const bool* repeat = InputPointer<const bool>(2);
    const bool field = frame->fieldKind == 1 || frame->fieldKind == 2;
    const bool oddRows = frame->fieldKind == 1 && !(repeat != nullptr && *repeat);
    const bool windowed = subImage != nullptr && subImage->m_active;
    const int w = frame->width();
    const int h = frame->height();
    const int outWidth = windowed ? m_processingWidth : w;
    const int outHeight = windowed ? (field ? m_processingHeight / 2 : m_processingHeight) : (field ? h / 2 : h);

    // One field is every other row of the frame, seen without copying.
    const cv::Mat& pixels = frame->image;
    cv::Mat rows =
        field ? cv::Mat(h / 2, w, pixels.type(), pixels.data + (oddRows ? pixels.step[0] : 0), 2 * pixels.step[0])
              : pixels;
    if (windowed) {
        const cv::Rect window = field ? cv::Rect(subImage->m_iAbsoluteMinU, subImage->m_iAbsoluteMinV / 2,
                                                 subImage->m_iAbsoluteMaxU - subImage->m_iAbsoluteMinU,
                                                 (subImage->m_iAbsoluteMaxV - subImage->m_iAbsoluteMinV) / 2)
                                      : cv::Rect(subImage->m_iAbsoluteMinU, subImage->m_iAbsoluteMinV,
                                                 subImage->m_iAbsoluteMaxU - subImage->m_iAbsoluteMinU,
                                                 subImage->m_iAbsoluteMaxV - subImage->m_iAbsoluteMinV);
        // A window that leaves the frame, or is not of the processing size, is refused.
        if ((window & cv::Rect(0, 0, rows.cols, rows.rows)) != window || window.width != outWidth ||
            window.height != outHeight) {
            publishNull();
            return;
        }
        rows = rows(window);
    }

    zesImage& grey = holder(outWidth, outHeight, 1);
    const zesFormatConversion* conversion = conversionFor(frame->format);
    if (conversion != nullptr && conversion->channels == rows.channels()) {
        if (conversion->colourCode >= 0) {
            cv::cvtColor(rows, grey.image, conversion->colourCode);
        } else {
            const int pair[] = {conversion->lumaChannel, 0};
            cv::mixChannels(&rows, 1, &grey.image, 1, pair, 1);
            if (conversion->upsideDown) cv::flip(grey.image, grey.image, 0);
        }
    }
    publish(*frame);
}

// ---- rescale ----

zecDOZ_FrameRescale::zecDOZ_FrameRescale() : zecDOZ_FrameModule(1) {}

void zecDOZ_FrameRescale::Init(int width, int height) {
    dropHolder();
    m_width = width;
    m_height = height;
}

void zecDOZ_FrameRescale::Process() {
    const zesImage* input = inputFrame();
    if (input == nullptr || input->image.empty()) {
        publishNull();
        return;
    }
    zesImage& output = holder(m_width, m_height, input->image.channels());
    if (input->width() == m_width && input->height() == m_height)
        input->image.copyTo(output.image);
    else
        cv::resize(input->image, output.image, output.image.size(), 0.0, 0.0, cv::INTER_LINEAR);
    publish(*input);
}

// ---- flip ----

zecDOZ_FrameFlip::zecDOZ_FrameFlip() : zecDOZ_FrameModule(1) {}

void zecDOZ_FrameFlip::Init(int captureInverted) {
    dropHolder();
    switch (captureInverted) {
        case 0: m_flipCode = ZE_FLIP_NONE; break;
        case 1: m_flipCode = 0; break;
        case 2: m_flipCode = 1; break;
        case 3: m_flipCode = -1; break;
        default: break;
    }
}

void zecDOZ_FrameFlip::Process() {
    const zesImage* input = inputFrame();
    if (input == nullptr || input->image.empty()) {
        publishNull();
        return;
    }
    zesImage& output = holder(input->width(), input->height(), input->image.channels());
    if (m_flipCode == ZE_FLIP_NONE)
        input->image.copyTo(output.image);
    else
        cv::flip(input->image, output.image, m_flipCode);
    publish(*input);
}

// ---- undistortion ----

void zecDOZ_UndistortionMaps::Build(int width, int height, const double intrinsics[4], const double coefficients[4]) {
    const cv::Matx33f camera(float(intrinsics[0]), 0.0f, float(intrinsics[2]), 0.0f, float(intrinsics[1]),
                             float(intrinsics[3]), 0.0f, 0.0f, 1.0f);
    const cv::Vec4f distortion{float(coefficients[0]), float(coefficients[1]), float(coefficients[2]),
                               float(coefficients[3])};
    cv::initUndistortRectifyMap(camera, distortion, cv::noArray(), camera, cv::Size(width, height), CV_32FC1, m_mapX,
                                m_mapY);
}

void zecDOZ_UndistortionMaps::Remap(const cv::Mat& source, cv::Mat& destination) const {
    cv::remap(source, destination, m_mapX, m_mapY, cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar());
}

zecDOZ_FrameDistortion::zecDOZ_FrameDistortion() : zecDOZ_FrameModule(1) {}

void zecDOZ_FrameDistortion::Init(const zesUndistortionSetup& setup) {
    dropHolder();
    m_maps.reset();
    const zesCameraBaseParameters& base = setup.camera;
    m_coefficients[0] = base.a1;
    m_coefficients[1] = base.a2;
    m_coefficients[2] = base.p1;
    m_coefficients[3] = base.p2;

    zesScaledCameraParameters camera(base);
    camera.ScaleToSize(setup.processingWidth, setup.processingHeight);
    if (setup.useSubImageMode) {
        // The window is a crop at full resolution, not a reduction.
        zesCameraBaseParameters cropped = camera.current;
        cropped.fx *= static_cast<double>(setup.captureWidth) / setup.processingWidth;
        cropped.fy *= static_cast<double>(setup.captureHeight) / setup.processingHeight;
        camera.Set(cropped);
    }
    const double intrinsics[4] = {camera.current.fx, camera.current.fy, camera.current.px, camera.current.py};
    m_enabled = setup.undistort;
    m_maps = std::make_unique<zecDOZ_UndistortionMaps>();
    m_maps->Build(setup.processingWidth, setup.processingHeight, intrinsics, m_coefficients);
}

void zecDOZ_FrameDistortion::Process() {
    const zesImage* input = inputFrame();
    if (input == nullptr || input->image.empty()) {
        publishNull();
        return;
    }
    zesImage& output = holder(input->width(), input->height(), input->image.channels());
    // A frame of another size than the maps' passes unchanged.
    if (m_enabled && m_maps && m_maps->Size() == input->image.size())
        m_maps->Remap(input->image, output.image);
    else
        input->image.copyTo(output.image);
    publish(*input);
}

// ---- holders ----

zecDOZ_FrameKeeper::zecDOZ_FrameKeeper() {
    AllocateInputs(1);
    AllocateOutputs(1);
    SetOutputValue(0, static_cast<void*>(nullptr));
}

void zecDOZ_FrameKeeper::Process() {
    const zesImage* input = InputPointer<const zesImage>(0);
    if (input != nullptr) m_lastFrame = input;
    SetOutputValue(0, const_cast<void*>(static_cast<const void*>(input)));
}

}  // namespace ZE
