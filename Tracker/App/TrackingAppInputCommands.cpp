// The camera, frame and input commands: camera model and focal lengths,
// processing size, the video input (pause, resume, loop, frame skip) and the
// sub-image window, with the operations behind them.

#include <algorithm>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Config/zeConfigManager.h"
#include "Tracker/App/TrackingApp.h"
#include "Tracker/App/TrackingAppCommandFields.h"
#include "Tracker/App/TrackingAppCommandHandlers.h"
#include "Tracker/DOZ/Config/zeCameraParameters.h"
#include "Tracker/DOZ/Tracker/ObjectTrackingManager.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/DOZ/TrackerLite/Interface/TrackerLiteManager.h"
#include "Tracker/DOZ/TrackerLite/Interface/pymObjectTrackingLite.h"
#include "Tracker/Input/SubImage/zeDOZ_SubImage.h"
#include "Tracker/Input/VideoProcessing/zeDOZ_GraphInputManager.h"
#include "Tracker/Input/VideoProcessing/zeDOZ_VideoCapture.h"

namespace ZE {

namespace {

// Writes the camera into the CAMERABASE section of the configuration. With no configuration
// manager, or no such section, nothing is stored and the caller isn't told.
void assignCameraBase(const zesCameraBaseParameters& camera) {
    zecConfigManager* manager = configManager();
    // findSection looks the section up by name only, so the cast checks its type. A section of
    // another type gives null and is skipped like a missing one.
    auto* section = manager ? dynamic_cast<zecCameraBaseConfig*>(manager->findSection("CAMERABASE")) : nullptr;
    if (section != nullptr) section->assignCameraModel(camera);
}

// Compares exactly, without a tolerance, so the smallest change in one term counts as a new
// distortion.
bool sameDistortion(const zesCameraBaseParameters& a, const zesCameraBaseParameters& b) {
    return a.a1 == b.a1 && a.a2 == b.a2 && a.p1 == b.p1 && a.p2 == b.p2;
}

// The object takes the focal lengths its pose has again.
void refreshFocal(zeDOZ_ObjectTracking& object) {
    const zesCameraBaseParameters& camera = object.GetPose().GetCurrentCameraParameters();
    object.SetFocal(camera.fx, camera.fy);
}

}  // namespace

// Scales the configured camera model to the current processing size and hands the same result to
// the objects of both trackers. It must run after a change of model or size has been stored, which
// is why SetCameraModel and SetProcessingSize call it late.
void TrackingApp::SendCameraToObjects() {
    zesScaledCameraParameters camera(cameraBaseParameters());
    camera.ScaleToSize(m_processingWidth, m_processingHeight);
    // Target -1 stands for the light objects of every target.
    for (pymObjectTrackingLite* object : LightObjectsOf(-1)) object->SetCamera(camera);
    if (!m_fullTracker) return;
    for (int32_t n = 0; n < m_fullTracker->GetObjectCount(); ++n) m_fullTracker->GetObject(n)->SetCameraParameters(camera);
}

// Makes the input again at the current processing size. Before an input exists it does nothing, so
// the setters that call it then only leave their value in the configuration.
void TrackingApp::RebuildInput() {
    if (!m_inputManager) return;
    CreateInput(true, m_processingWidth, m_processingHeight);
}

// Loads each target's model again through the tracking context. Callers do this once the new
// camera or size is in the configuration, and before the objects are updated or built again.
void TrackingApp::RecomputeTargetCameras() {
    for (int32_t target = 0; target < GetMultiTargetCount(); ++target) m_trackingContext.LoadTargetModel(target);
}

// Takes focal lengths in pixels of the processing image and converts them to the size the camera
// model is kept at. The full tracker's objects get the values unconverted, because they work at
// the processing size.
void TrackingApp::SetFocalLengths(double fx, double fy) {
    // Both sizes are divisors below, so zero has to be refused here.
    if (m_processingWidth <= 0 || m_processingHeight <= 0) {
        ZE_LOG_ERROR("Tracker command setFxFy: no processing size to measure the focal lengths by; the command is "
                     "ignored");
        return;
    }
    zesCameraBaseParameters camera = cameraBaseParameters();
    // With a processing width of 320 and a camera model 640 wide, an fx of 500 is stored as 500 /
    // 320 * 640 = 1000.
    camera.fx = fx / m_processingWidth * camera.width;
    camera.fy = fy / m_processingHeight * camera.height;
    assignCameraBase(camera);
    if (m_inputManager) CreateDebugDisplay();
    if (!m_fullTracker) return;
    for (int32_t n = 0; n < m_fullTracker->GetObjectCount(); ++n) m_fullTracker->GetObject(n)->SetFocal(fx, fy);
}

// Switches the sub-image window of the full tracker on or off. The target only chooses whose focal
// lengths are refreshed; the window itself is one for the whole tracker.
void TrackingApp::ActivateSubImage(bool on, int32_t target) {
    if (!m_fullTracker || !CheckTarget(target, "activateSubImage")) return;
    zeDOZ_SubImage& subImage = m_fullTracker->GetSubImage();
    // Asking for the state that already holds must not drop the buffers or make the output again.
    if (on == subImage.m_active) return;
    if (on) {
        // The window is a processing-size crop of the capture frame.
        subImage.SetImageSize(m_captureWidth, m_captureHeight);
        // The window gets its size before m_active is set, so it isn't active with the measures of
        // an earlier capture or processing size.
        subImage.m_windowWidth = m_processingWidth;
        subImage.m_windowHeight = m_processingHeight;
    }
    if (zeDOZ_ObjectTracking* object = FirstObjectOf(target)) refreshFocal(*object);
    subImage.m_active = on;
    // The gray buffers are released and the output made again only after the switch, so that both
    // are built for the new state.
    if (m_inputManager) m_inputManager->ReleaseGrayBuffers();
    CreateOutput();
}

// Pauses the capture and resumes it at once. Without a capture module both calls do nothing.
void TrackingApp::AbsorbDelay() {
    PauseCapture();
    StartCapture();
}

// An input manager may exist without a capture module, so both are checked. StartCapture follows
// the same rule.
void TrackingApp::PauseCapture() {
    if (m_inputManager && m_inputManager->GetCaptureModule()) m_inputManager->GetCaptureModule()->PauseCapture();
}

void TrackingApp::StartCapture() {
    if (m_inputManager && m_inputManager->GetCaptureModule()) m_inputManager->GetCaptureModule()->ResumeCapture();
}

// Puts the window at a fixed upper left corner, given in pixels of the capture frame. A corner
// that would push part of the window outside is refused, not moved.
void TrackingApp::SetSubImageStatic(int32_t u, int32_t v) {
    if (!m_fullTracker) return;
    zeDOZ_SubImage& subImage = m_fullTracker->GetSubImage();
    // The largest corner that still fits: a 640 x 480 capture with a 320 x 240 window allows u up
    // to 320 and v up to 240, both included. A window larger than the capture makes a limit
    // negative, and then every corner is refused.
    const int32_t maxU = m_captureWidth - subImage.m_windowWidth;
    const int32_t maxV = m_captureHeight - subImage.m_windowHeight;
    if (u < 0 || v < 0 || u > maxU || v > maxV) {
        ZE_LOG_ERROR("Tracker command setSubImageStatic: the corner (%d, %d) puts the window outside the %d x %d frame; "
                     "the command is ignored",
                     u, v, m_captureWidth, m_captureHeight);
        return;
    }
    subImage.SetStatic(u, v);
}

// Replaces the whole camera model and the undistortion switch. The focal lengths and the principal
// point are in pixels of the given width and height, not of the processing size.
void TrackingApp::SetCameraModel(bool undistort, double px, double py, double fx, double fy, int32_t width,
                                 int32_t height, double a1, double a2, double p1, double p2) {
    if (!m_inputManager) return;
    if (width <= 0 || height <= 0) {
        ZE_LOG_ERROR("Tracker command SetDistoParam: a %d x %d camera has no pixels; the command is ignored", width,
                     height);
        return;
    }
    // The old model is kept for the comparison below, and the new one starts as its copy so that
    // fields without a parameter keep their values.
    const zesCameraBaseParameters current = cameraBaseParameters();
    zesCameraBaseParameters camera = current;
    camera.px = px;
    camera.py = py;
    camera.fx = fx;
    camera.fy = fy;
    camera.width = width;
    camera.height = height;
    camera.a1 = a1;
    camera.a2 = a2;
    camera.p1 = p1;
    camera.p2 = p2;
    // This is a reference into the tracking context, so writing through it changes the
    // configuration itself.
    zesPreProcessingKeys& pre = *m_trackingContext.GetPreProcessingConfig();
    // New distortion terms count too: the undistortion maps are made from them.
    if (!camera.differs(current) && sameDistortion(camera, current) && undistort == pre.Undistort) return;
    // The order matters: the switch and the model are stored first, the input is then built from
    // them, the targets' models are loaded again, and the objects get the scaled camera last.
    pre.Undistort = undistort;
    assignCameraBase(camera);
    RebuildInput();
    RecomputeTargetCameras();
    SendCameraToObjects();
}

// Changes the size the frames are processed at and brings the trackers, the input, the cameras and
// the sub-image window into line with it.
void TrackingApp::SetProcessingSize(int32_t width, int32_t height) {
    zesPreProcessingKeys& pre = *m_trackingContext.GetPreProcessingConfig();
    // The comparison is with the configured size, so repeating a command is free and doesn't
    // restart the input.
    if (!m_inputManager || (width == pre.ProcessingWidth && height == pre.ProcessingHeight)) return;
    if (width <= 0 || height <= 0) {
        ZE_LOG_ERROR("Tracker command SetPreprocessingSize: %d x %d is no processing size; the command is ignored",
                     width, height);
        return;
    }
    // The trackers' frames are resized before the input is built again, so that the first frame of
    // the new size finds matching buffers.
    if (m_fullTracker) m_fullTracker->ResizeFrames(width, height);
    if (m_liteTracker) m_liteTracker->ResizeFrames(width, height);
    pre.ProcessingWidth = width;
    pre.ProcessingHeight = height;
    RebuildInput();
    RecomputeTargetCameras();
    SendCameraToObjects();
    // A window of another size may no longer fit at its old corner. With a 640 wide capture, a
    // corner at u = 400 and a new width of 320, u is moved to 320. The inner max keeps the upper
    // limit from falling below 0, since std::clamp has no defined result when its limits are
    // reversed.
    zesSubImageKeys& subImage = *m_trackingContext.GetSubImageConfig();
    if (m_fullTracker && subImage.UseSubImageMode) {
        // The window stays inside the capture frame.
        subImage.UpperLeftCornerU = std::clamp(subImage.UpperLeftCornerU, 0, std::max(0, m_captureWidth - width));
        subImage.UpperLeftCornerV = std::clamp(subImage.UpperLeftCornerV, 0, std::max(0, m_captureHeight - height));
        m_fullTracker->UpdateSubImage(m_trackingContext);
    }
}

bool TrackingApp::GetVideoLoop() const { return m_trackingContext.GetPreProcessingConfig()->VideoLoop; }

// The flag lives in the preprocessing configuration, so it is written before the input is made
// again.
void TrackingApp::SetVideoLoop(bool loop) {
    m_trackingContext.GetPreProcessingConfig()->VideoLoop = loop;
    RebuildInput();
}

// Only the value 1 counts; a configured skip of 2 or more reads as false here.
bool TrackingApp::IsFrameSkipOne() const { return m_trackingContext.GetPreProcessingConfig()->FrameSkip == 1; }

// Stores 1 or 0, so a larger value from the configuration is overwritten.
void TrackingApp::SetFrameSkip(bool skip) {
    m_trackingContext.GetPreProcessingConfig()->FrameSkip = skip ? 1 : 0;
    RebuildInput();
}

// Starts the input and the trackers afresh. The rate and state displays are switched off on the
// way.
void TrackingApp::RebuildForSubImage() {
    RebuildInput();
    ShowTrackingRate(false);
    ShowTrackingState(false);
    // The objects are built with the targets' cameras for the new input.
    RecomputeTargetCameras();
    // Comes last because it builds the objects from the input and the target models prepared
    // above.
    ReinitializeTrackers();
}

// Does nothing without a full tracker, even when an input exists.
void TrackingApp::RestartInput() {
    if (m_fullTracker) RebuildForSubImage();
}

// Switches the sub-image mode and returns whether the request was carried out. Switching off skips
// the size check, so with a full tracker it succeeds whatever the capture size.
bool TrackingApp::SetSubImageMode(bool on) {
    if (!m_fullTracker) return false;
    // The capture has to be larger in both directions: 640 x 240 processing of a 640 x 480 capture
    // is refused because the widths are equal.
    if (on && !(m_processingWidth < m_captureWidth && m_processingHeight < m_captureHeight)) {
        ZE_LOG_ERROR("Tracker: a %d x %d sub-image needs a larger capture than %d x %d; the sub-image mode stays off",
                     m_processingWidth, m_processingHeight, m_captureWidth, m_captureHeight);
        return false;
    }
    // UpdateSubImage takes its settings from the context, so the flag has to be stored before the
    // call.
    m_trackingContext.GetSubImageConfig()->UseSubImageMode = on;
    m_fullTracker->UpdateSubImage(m_trackingContext);
    RebuildForSubImage();
    return true;
}

// Halves the processing size for a negative direction and doubles it for any other value, zero
// included.
void TrackingApp::ScaleProcessingSize(double direction) {
    if (!m_fullTracker) return;
    double factor = direction < 0.0 ? 0.5 : 2.0;
    const double scaledWidth = m_processingWidth * factor;
    // A factor of 1 cancels the step. Doubling 320 x 240 on a 640 wide capture gives 640 x 480,
    // but not in sub-image mode, where the window must stay smaller than the capture. Odd sizes
    // aren't halved, since a half pixel would be lost and doubling wouldn't lead back.
    if (m_captureWidth < scaledWidth || (m_captureWidth == scaledWidth && IsSubImageModeUsed()) ||
        (factor < 1.0 && (m_processingWidth % 2 != 0 || m_processingHeight % 2 != 0)))
        factor = 1.0;
    // The camera model keeps its own size: the objects get it scaled to the new processing size.
    SetProcessingSize(static_cast<int32_t>(m_processingWidth * factor), static_cast<int32_t>(m_processingHeight * factor));
}

// Picks a processing size, and on request a rough camera model, from the capture size alone.
void TrackingApp::AutoConfigureFromCapture(bool withCamera) {
    const int32_t width = m_captureWidth, height = m_captureHeight;
    int32_t processingWidth = width / 2, processingHeight = height / 2;
    double focal = 900.0;
    // Three cases: 1280 x 720 is processed at 320 x 180 with a focal length of 1280, 640 x 480 at
    // 320 x 240 with 900, and 320 x 240 at full size with 450. Both sides must pass the upper
    // limits, so 800 x 500 falls into the middle case and gives 400 x 250.
    if (width > 768 && height > 576) {
        processingWidth = width / 4;
        processingHeight = height / 4;
        focal = width;
    } else if (width <= 352 || height <= 288) {
        processingWidth = width;
        processingHeight = height;
        focal = 450.0;
    }
    SetProcessingSize(processingWidth, processingHeight);
    if (!withCamera) return;
    // The principal point and the distortion terms come from the present model scaled to the
    // capture. The focal length chosen above is in capture pixels and replaces both old ones.
    zesScaledCameraParameters camera(cameraBaseParameters());
    camera.ScaleToSize(width, height);
    const zesCameraBaseParameters& c = camera.current;
    SetCameraModel(false, c.px, c.py, focal, focal, c.width, c.height, c.a1, c.a2, c.p1, c.p2);
}

// Rescales the camera model to half the capture size and clears its distortion, so that the model
// describes a plain image of that size.
void TrackingApp::SetCameraModelToHalfCapture() {
    zesCameraBaseParameters camera = cameraBaseParameters();
    // The model's sides are divisors below, and a capture side of 1 would be halved to 0.
    if (camera.width <= 0 || camera.height <= 0 || m_captureWidth < 2 || m_captureHeight < 2) {
        ZE_LOG_ERROR("Tracker: no camera model or capture size to halve (%d x %d, capture %d x %d)", camera.width,
                     camera.height, m_captureWidth, m_captureHeight);
        return;
    }
    const int32_t width = m_captureWidth / 2, height = m_captureHeight / 2;
    // The casts prevent an integer division. A 640 wide model with a 640 wide capture gives a
    // width of 320 and sx = 0.5, so an fx of 800 becomes 400.
    const double sx = double(width) / camera.width, sy = double(height) / camera.height;
    camera.width = width;
    camera.height = height;
    camera.px *= sx;
    camera.fx *= sx;
    camera.py *= sy;
    camera.fy *= sy;
    camera.a1 = camera.a2 = camera.p1 = camera.p2 = 0.0;
    assignCameraBase(camera);
    // The terms are zero now, so undistortion is switched off with them before the input is made
    // again.
    m_trackingContext.GetPreProcessingConfig()->Undistort = false;
    RebuildInput();
}

// ---- Handlers ----

namespace trackerCommands {

void setFxFy(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("setFxFy", std::move(arguments));
    // Both are left unset until a field is read into them. The && chain stops at the first field
    // that fails, so the call is made only with values that were read; the other handlers rely on
    // the same pattern.
    double fx, fy;
    if (fields.Real(fx) && fields.Real(fy)) commandApp(application).SetFocalLengths(fx, fy);
}

void activateSubImage(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("activateSubImage", std::move(arguments));
    bool on;
    int32_t target;
    if (fields.Bool(on) && fields.Int(target)) commandApp(application).ActivateSubImage(on, target);
}

// These three commands take no fields, so any text behind them is ignored.
void absorbDelay(std::string, zecDOZApplication* application) { commandApp(application).AbsorbDelay(); }

void pauseCapture(std::string, zecDOZApplication* application) { commandApp(application).PauseCapture(); }

void startCapture(std::string, zecDOZApplication* application) { commandApp(application).StartCapture(); }

void setFrameRoi(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("setFrameRoi", std::move(arguments));
    // The fields are read in the order of the condition: the target first, then the two corners.
    int32_t target, x0, y0, x1, y1;
    if (fields.Int(target) && fields.Int(x0) && fields.Int(y0) && fields.Int(x1) && fields.Int(y1))
        commandApp(application).SetFrameRoi(target, x0, y0, x1, y1);
}

void setSubImageStatic(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("setSubImageStatic", std::move(arguments));
    int32_t u, v;
    if (fields.Int(u) && fields.Int(v)) commandApp(application).SetSubImageStatic(u, v);
}

void setDistoParam(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("SetDistoParam", std::move(arguments));
    bool undistort;
    // Width and height are read as real numbers and cut to whole pixels in the call, so 640.9
    // becomes 640. The command has no fields for p1 and p2, which are set to 0.
    double px, py, fx, fy, width, height, a1, a2;
    if (fields.Bool(undistort) && fields.Real(px) && fields.Real(py) && fields.Real(fx) && fields.Real(fy) &&
        fields.Real(width) && fields.Real(height) && fields.Real(a1) && fields.Real(a2))
        commandApp(application).SetCameraModel(undistort, px, py, fx, fy, static_cast<int32_t>(width),
                                               static_cast<int32_t>(height), a1, a2, 0.0, 0.0);
}

void setPreprocessingSize(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("SetPreprocessingSize", std::move(arguments));
    int32_t width, height;
    if (fields.Int(width) && fields.Int(height)) commandApp(application).SetProcessingSize(width, height);
}

void setFrameFlip(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("SetFrameFlip", std::move(arguments));
    bool vertical, horizontal;
    if (fields.Bool(vertical) && fields.Bool(horizontal)) commandApp(application).RebuildInput();
}

void setVideoLoop(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("SetVideoLoop", std::move(arguments));
    bool loop;
    if (fields.Bool(loop)) commandApp(application).SetVideoLoop(loop);
}

void setFrameSkip(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("SetFrameSkip", std::move(arguments));
    bool skip;
    if (fields.Bool(skip)) commandApp(application).SetFrameSkip(skip);
}

}  // namespace trackerCommands

}  // namespace ZE
