/*
 * Builds a chain of frame modules for one tracker configuration and drives it one frame at a time.
 * Init wires the video input through grey conversion, rescale, flip and undistortion to a keeper,
 * and adds a colour branch straight from the input when high quality is configured. Run hands the
 * sub-image window to the grey conversion and then runs the graph; the getters and copy methods
 * read what the modules hold afterwards. The member pointers refer to modules the graph owns, so
 * Init must come first, and most accessors answer null, false or a default until it has.
 */
#include "Tracker/Input/VideoProcessing/zeDOZ_GraphInputManager.h"

#include <opencv2/imgproc.hpp>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Image/zeImage.h"
#include "Coeur/Video/zeVideoCaptureConfig.h"
#include "Coeur/Video/zeVideoManager.h"
#include "Tracker/DOZ/Config/zeCameraParameters.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"

namespace ZE {

namespace {

// The graph takes the module over; the pointer returned keeps its concrete type so that Init can
// configure and connect it.
template <class Module>
Module* addModule(zecModuleGraph& graph, Module* module) {
    graph.AddModule(module);
    return module;
}

// The frame into an image of its size and type; another image is refused
// rather than reallocated or written past its end.
bool copyInto(const zesImage* frame, zesImage& image, const char* what) {
    // A missing frame is an ordinary result before the first capture, so it fails without a log
    // entry.
    if (frame == nullptr || frame->image.empty()) return false;
    const cv::Mat& source = frame->image;
    if (image.image.size() != source.size() || image.image.type() != source.type()) {
        ZE_LOG_ERROR(
            "Input manager: the %s (%d x %d, %d channels, depth %d) cannot be copied into an image of %d x "
            "%d, %d channels, depth %d",
            what, source.cols, source.rows, source.channels(), source.depth(), image.image.cols, image.image.rows,
            image.image.channels(), image.image.depth());
        return false;
    }
    source.copyTo(image.image);
    image.time = frame->time;
    return true;
}

}  // namespace

// Frame and module pointers obtained before this call are invalid after it, since the old graph
// goes with its modules.
void zecDOZ_GraphInputManager::Init(const zecTrackingContext& context) {
    m_graph.reset();
    // These two are assigned again only in the high-quality branch, so without this they would
    // dangle after a change to a configuration that lacks it.
    m_highQualityFlip = nullptr;
    m_highQualityFrame = nullptr;
    m_graph = std::make_unique<zecModuleGraph>();
    zecModuleGraph& graph = *m_graph;

    const zecPreProcessingConfig& preProcessing = *context.GetPreProcessingConfig();
    const int width = preProcessing.ProcessingWidth;
    const int height = preProcessing.ProcessingHeight;
    // Without a capture configuration nothing is flipped. With both flipped rows and mirrored
    // columns the value is 1 | 2 = 3.
    const zecVideoCaptureConfig* captureConfig = getVideoCaptureConfig(context.captureIndex);
    // The flip modules number their flips 1 upside down, 2 left to right, 3 both.
    const int inverted =
        captureConfig ? (captureConfig->flipsRows() ? 1 : 0) | (captureConfig->mirrorsColumns() ? 2 : 0) : 0;

    // The modules join the graph in the order the graph runs them.
    m_capture = addModule(graph, new zecDOZ_VideoCapture());
    // Must precede the undistortion setup below, which reads the capture size from this module.
    m_capture->Init(context);
    m_grey = addModule(graph, new zecDOZ_FrameGrayConversion());
    m_grey->Init(width, height);
    m_rescale = addModule(graph, new zecDOZ_FrameRescale());
    m_rescale->Init(width, height);
    m_flip = addModule(graph, new zecDOZ_FrameFlip(zecDOZ_FrameFlip::Unflipped::PassOn));
    m_flip->Init(inverted);
    m_undistortion = addModule(graph, new zecDOZ_FrameDistortion());
    zesUndistortionSetup setup;
    setup.camera = cameraBaseParameters();
    setup.captureWidth = m_capture->GetCaptureWidth();
    setup.captureHeight = m_capture->GetCaptureHeight();
    setup.processingWidth = width;
    setup.processingHeight = height;
    setup.useSubImageMode = context.GetSubImageConfig()->UseSubImageMode;
    setup.undistort = preProcessing.Undistort;
    m_undistortion->Init(setup);
    m_frameToProcess = addModule(graph, new zecDOZ_FrameToProcess());

    graph.Connect(m_capture, 0, m_grey, 0);
    // The capture's second output is the repeat flag. The grey conversion's input 1 has no
    // connection here because Run sets it by hand.
    graph.Connect(m_capture, 1, m_grey, 2);
    graph.Connect(m_grey, 0, m_rescale, 0);
    graph.Connect(m_rescale, 0, m_flip, 0);
    graph.Connect(m_flip, 0, m_undistortion, 0);
    graph.Connect(m_undistortion, 0, m_frameToProcess, 0);
    graph.ConnectAll(m_capture, m_grey);
    graph.ConnectAll(m_grey, m_rescale);
    graph.ConnectAll(m_rescale, m_flip);
    graph.ConnectAll(m_flip, m_undistortion);
    graph.ConnectAll(m_undistortion, m_frameToProcess);

    if (context.GetRenderingConfig()->HighQuality) {
        // This branch starts at the capture, ahead of grey conversion and rescale, which keeps
        // colour and full size. It copies even an unflipped frame because the capture refills its
        // own.
        m_highQualityFlip = addModule(graph, new zecDOZ_FrameFlip(zecDOZ_FrameFlip::Unflipped::Copy));
        m_highQualityFlip->Init(inverted);
        m_highQualityFrame = addModule(graph, new zecDOZ_HighQualityFrame());
        graph.Connect(m_capture, 0, m_highQualityFlip, 0);
        graph.Connect(m_highQualityFlip, 0, m_highQualityFrame, 0);
        graph.ConnectAll(m_capture, m_highQualityFlip);
        graph.ConnectAll(m_highQualityFlip, m_highQualityFrame);
    }
}

void zecDOZ_GraphInputManager::Run(const zeDOZ_SubImage* subImage) {
    if (!m_graph) return;
    // Set on each run, null included, so that a window from an earlier frame does not linger.
    m_grey->SetInputValue(1, const_cast<zeDOZ_SubImage*>(subImage));
    m_graph->Trigger(m_capture);
    m_graph->Run();
}

int64_t zecDOZ_GraphInputManager::GetFrameTime() const {
    const zesImage* frame = m_capture ? m_capture->GetFrame() : nullptr;
    return frame ? frame->time : -1;
}

// The keeper ignores null frames, so after a run that delivered none this is still the previous
// frame, while GetFrameTime follows the capture.
const zesImage* zecDOZ_GraphInputManager::GetFrameToProcess() const {
    return m_frameToProcess ? m_frameToProcess->LastFrame() : nullptr;
}

const zesImage* zecDOZ_GraphInputManager::GetHighQualityFrame() const {
    return m_highQualityFrame ? m_highQualityFrame->LastFrame() : nullptr;
}

// Also null after ReleaseGrayBuffers, until the conversion makes a new holder.
const zesImage* zecDOZ_GraphInputManager::GetGrayImage() const { return m_grey ? m_grey->OutputFrame() : nullptr; }

bool zecDOZ_GraphInputManager::CopyFrameTo(zesImage& image) const {
    return copyInto(GetFrameToProcess(), image, "frame to process");
}

bool zecDOZ_GraphInputManager::CopyCaptureFrameTo(zesImage& image) const {
    return copyInto(m_capture ? m_capture->GetFrame() : nullptr, image, "capture frame");
}

bool zecDOZ_GraphInputManager::CopyHighQualityFrameTo(zesImage& image) const {
    return copyInto(GetHighQualityFrame(), image, "high-quality frame");
}

std::unique_ptr<zesImage> zecDOZ_GraphInputManager::CloneCaptureImage() const {
    const zesImage* frame = m_capture ? m_capture->GetFrame() : nullptr;
    if (frame == nullptr || frame->image.empty()) return nullptr;
    auto clone = std::make_unique<zesImage>();
    clone->initEmpty();
    clone->copyFrom(frame->image);
    // Only the pixels went through copyFrom, so the time stamp is carried over separately.
    clone->time = frame->time;
    return clone;
}

// Starts from the grey conversion's output, before rescale and flip. A field of 720 x 288, for
// example, becomes a 720 x 576 copy. The camera must therefore be given in pixels of that
// full-height image.
std::unique_ptr<zesImage> zecDOZ_GraphInputManager::GetUndistortedFrameCopy(
    const zesScaledCameraParameters& camera) const {
    const zesImage* frame = m_capture ? m_capture->GetFrame() : nullptr;
    const zesImage* grey = GetGrayImage();
    if (frame == nullptr || grey == nullptr || grey->image.empty()) return nullptr;
    const bool field = frame->fieldKind == 1 || frame->fieldKind == 2;
    auto copy = std::make_unique<zesImage>();
    copy->initEmpty();
    copy->createGray(grey->width(), field ? 2 * grey->height() : grey->height());
    if (field)
        cv::resize(grey->image, copy->image, copy->image.size(), 0.0, 0.0, cv::INTER_LINEAR);
    else
        grey->image.copyTo(copy->image);
    if (IsUndistortionEnabled()) {
        // The undistortion module's own maps have the processing size, so maps for this size are
        // built on each call; only the coefficients are shared.
        zecDOZ_UndistortionMaps maps;
        maps.Build(copy->width(), copy->height(),
                   {camera.current.fx, camera.current.fy, camera.current.px, camera.current.py},
                   m_undistortion->Coefficients());
        // Remap reads source pixels from anywhere in the image, so working in place would read
        // pixels already overwritten. The clone is also continuous in memory, as the packed
        // offsets require.
        const cv::Mat distorted = copy->image.clone();
        maps.Remap(distorted, copy->image);
    }
    // The test is needed because ZE_FLIP_NONE is negative, and cv::flip takes a negative code as a
    // flip around both axes.
    if (GetFlipCode() != ZE_FLIP_NONE) cv::flip(copy->image, copy->image, GetFlipCode());
    copy->time = grey->time;
    return copy;
}

void zecDOZ_GraphInputManager::ReleaseGrayBuffers() {
    if (m_grey) m_grey->ReleaseBuffers();
}

void zecDOZ_GraphInputManager::SetUndistortion(bool enabled) {
    // Switches only the flag; maps and coefficients stay as they are.
    if (m_undistortion) m_undistortion->SetEnabled(enabled);
}

void zecDOZ_GraphInputManager::SetUndistortionCamera(bool enabled, const zesCameraIntrinsics& camera,
                                                     const double coefficients[4]) {
    if (!m_undistortion) return;
    // The maps are ready before undistortion is switched on. When disabling, camera and
    // coefficients are not read.
    if (enabled) m_undistortion->SetCamera(camera, coefficients);
    m_undistortion->SetEnabled(enabled);
}

float zecDOZ_GraphInputManager::GetDistortionCoefficient(int index) const {
    // The bounds match the four stored coefficients.
    if (!m_undistortion || index < 0 || index > 3) return -1.0f;
    return static_cast<float>(m_undistortion->Coefficients()[index]);
}

}  // namespace ZE
