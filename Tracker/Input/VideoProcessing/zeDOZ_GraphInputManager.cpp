#include "Tracker/Input/VideoProcessing/zeDOZ_GraphInputManager.h"

#include "Coeur/Image/zeImage.h"
#include "Coeur/Video/zeVideoCaptureConfig.h"
#include "Coeur/Video/zeVideoManager.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"

namespace ZE {

namespace {

template <class Module>
Module* addModule(zecModuleGraph& graph, Module* module) {
    graph.AddModule(module);
    return module;
}

}  // namespace

void zecDOZ_GraphInputManager::Init(const zecTrackingContext& context) {
    m_graph.reset();
    m_highQualityFlip = nullptr;
    m_highQualityFrame = nullptr;
    m_graph = std::make_unique<zecModuleGraph>();
    zecModuleGraph& graph = *m_graph;

    const zecPreProcessingConfig& preProcessing = *context.GetPreProcessingConfig();
    const int width = preProcessing.ProcessingWidth;
    const int height = preProcessing.ProcessingHeight;
    const zecVideoCaptureConfig* captureConfig = getVideoCaptureConfig(context.captureIndex);
    // The flip modules number their flips 1 upside down, 2 left to right, 3 both.
    const int inverted =
        captureConfig ? (captureConfig->flipsRows() ? 1 : 0) | (captureConfig->mirrorsColumns() ? 2 : 0) : 0;

    // The modules join the graph in the order the graph runs them.
    m_capture = addModule(graph, new zecDOZ_VideoCapture());
    m_capture->Init(context);
    m_grey = addModule(graph, new zecDOZ_FrameGrayConversion());
    m_grey->Init(width, height);
    m_rescale = addModule(graph, new zecDOZ_FrameRescale());
    m_rescale->Init(width, height);
    m_flip = addModule(graph, new zecDOZ_FrameFlip());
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
        m_highQualityFlip = addModule(graph, new zecDOZ_FrameFlip());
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
    m_grey->SetInputValue(1, const_cast<zeDOZ_SubImage*>(subImage));
    m_graph->Trigger(m_capture);
    m_graph->Run();
}

int64_t zecDOZ_GraphInputManager::GetFrameTime() const {
    const zesImage* frame = m_capture ? m_capture->GetFrame() : nullptr;
    return frame ? frame->time : -1;
}

const zesImage* zecDOZ_GraphInputManager::GetFrameToProcess() const {
    return m_frameToProcess ? m_frameToProcess->LastFrame() : nullptr;
}

const zesImage* zecDOZ_GraphInputManager::GetHighQualityFrame() const {
    return m_highQualityFrame ? m_highQualityFrame->LastFrame() : nullptr;
}

void zecDOZ_GraphInputManager::CopyFrameTo(zesImage& image) const {
    const zesImage* frame = GetFrameToProcess();
    if (frame == nullptr || frame->image.empty()) return;
    if (image.image.size() != frame->image.size() || image.image.type() != frame->image.type()) return;
    frame->image.copyTo(image.image);
}

void zecDOZ_GraphInputManager::ReleaseGrayBuffers() {
    if (m_grey) m_grey->ReleaseBuffers();
}

void zecDOZ_GraphInputManager::SetUndistortion(bool enabled) {
    if (m_undistortion) m_undistortion->SetEnabled(enabled);
}

}  // namespace ZE
