// Single settings of the running tracker: the camera model's values and field
// of view, the sub-image window, and the keys of PREPROCESSING, RENDERING,
// PROCESS, AUTO_CALIBRATION and the output graph that hosts read or change.

#include <cmath>

#include "Coeur/Config/zeConfigManager.h"
#include "Tracker/App/TrackingApp.h"
#include "Tracker/DOZ/Tracker/ObjectTrackingManager.h"
#include "Tracker/Input/SubImage/zeDOZ_SubImage.h"
#include "Tracker/Input/VideoProcessing/zeDOZ_GraphInputManager.h"

namespace ZE {

namespace {

// Reads and changes single settings in two places: the process-wide camera model, found through
// the configuration manager, and the tracking context with its live objects. Camera changes go
// through one helper that does nothing if the section is missing. Other setters write the context
// first and then, where a running object has to follow, pass the value on or rebuild it. Most
// getters that depend on a live object return a fixed fallback when it does not exist, so hosts
// may call them before a tracker or output is created.
constexpr double kDegreesToRadians = 0.017453292519943295;

// Null if there is no manager, or if the section found under this name is of another type, as the
// dynamic_cast then fails.
zecCameraBaseConfig* cameraBaseSection() {
    zecConfigManager* manager = configManager();
    return manager ? dynamic_cast<zecCameraBaseConfig*>(manager->findSection("CAMERABASE")) : nullptr;
}

// The process-wide camera model changed in place.
template <class Change>
void changeCameraBase(Change change) {
    // The callback receives the section's own parameters by reference, so its writes take effect
    // directly. Without a section it is not called at all.
    if (zecCameraBaseConfig* section = cameraBaseSection()) change(section->parameters());
}

// Pinhole relation between image size and focal length in pixels: a size of 640 at 90 degrees
// gives 640 / (2 * tan 45) = 320. The angle has to lie strictly between 0 and 180 degrees for a
// positive, finite result.
double focalFromFov(int32_t size, double degrees) { return size / (2.0 * std::tan(degrees * kDegreesToRadians / 2.0)); }

// Inverse of focalFromFov: a size of 640 with focal length 320 gives 2 * atan(1), which is 90
// degrees. The focal length must not be zero.
double fovFromFocal(int32_t size, double focal) { return 2.0 * std::atan(size / (2.0 * focal)) / kDegreesToRadians; }

}  // namespace

// ---- Camera model ----

int32_t TrackingApp::GetCameraWidth() const { return cameraBaseParameters().width; }

int32_t TrackingApp::GetCameraHeight() const { return cameraBaseParameters().height; }

double TrackingApp::GetPrincipalPointX() const { return cameraBaseParameters().px; }

double TrackingApp::GetPrincipalPointY() const { return cameraBaseParameters().py; }

double TrackingApp::GetFocalX() const { return cameraBaseParameters().fx; }

double TrackingApp::GetFocalY() const { return cameraBaseParameters().fy; }

// Indices 0 and 1 select a1 and a2, 2 and 3 select p1 and p2; any other index gives -1.0.
double TrackingApp::GetDistortion(int32_t index) const {
    const zesCameraBaseParameters camera = cameraBaseParameters();
    switch (index) {
        case 0: return camera.a1;
        case 1: return camera.a2;
        case 2: return camera.p1;
        case 3: return camera.p2;
        default: return -1.0;
    }
}

double TrackingApp::FocalFromFovX(double degrees) const { return focalFromFov(GetCameraWidth(), degrees); }

double TrackingApp::FocalFromFovY(double degrees) const { return focalFromFov(GetCameraHeight(), degrees); }

double TrackingApp::GetFovX() const { return fovFromFocal(GetCameraWidth(), GetFocalX()); }

double TrackingApp::GetFovY() const { return fovFromFocal(GetCameraHeight(), GetFocalY()); }

// Sets fx alone, computed from the width stored in the same section. A later change of the width
// therefore changes the field of view unless fx is scaled along with it.
void TrackingApp::SetHorizontalFieldOfView(double degrees) {
    changeCameraBase([&](zesCameraBaseParameters& camera) { camera.fx = focalFromFov(camera.width, degrees); });
}

void TrackingApp::SetVerticalFieldOfView(double degrees) {
    changeCameraBase([&](zesCameraBaseParameters& camera) { camera.fy = focalFromFov(camera.height, degrees); });
}

// Scales the principal point and the image size but not the focal lengths, so used alone it
// changes the field of view. The size is cut to whole pixels: 125 scaled by 0.5 becomes 62, while
// the principal point keeps its fraction.
void TrackingApp::ScaleCameraImage(double sx, double sy) {
    changeCameraBase([&](zesCameraBaseParameters& camera) {
        camera.px *= sx;
        camera.py *= sy;
        camera.width = static_cast<int32_t>(camera.width * sx);
        camera.height = static_cast<int32_t>(camera.height * sy);
    });
}

void TrackingApp::ScaleFocalLengths(double sx, double sy) {
    changeCameraBase([&](zesCameraBaseParameters& camera) {
        camera.fx *= sx;
        camera.fy *= sy;
    });
}

// Scaling size and focal length by the same factor keeps their ratio, and with it the field of
// view, apart from the cut to whole pixels.
void TrackingApp::ScaleCameraModel(double sx, double sy) {
    ScaleCameraImage(sx, sy);
    ScaleFocalLengths(sx, sy);
}

void TrackingApp::ResetCameraBase() {
    if (zecCameraBaseConfig* section = cameraBaseSection()) section->reset();
}

// ---- Sub-image window ----

int32_t TrackingApp::GetSubImageX() const { return m_fullTracker ? m_fullTracker->GetSubImage().m_cornerU : 0; }

int32_t TrackingApp::GetSubImageY() const { return m_fullTracker ? m_fullTracker->GetSubImage().m_cornerV : 0; }

// The horizontal room the window has to move: an image 1280 wide with a processing width of 640
// leaves 640. Without a full tracker it is 0.
int32_t TrackingApp::GetSubImageRangeX() const {
    if (!m_fullTracker) return 0;
    return m_fullTracker->GetSubImage().m_imageWidth - m_trackingContext.GetPreProcessingConfig()->ProcessingWidth;
}

int32_t TrackingApp::GetSubImageRangeY() const {
    if (!m_fullTracker) return 0;
    return m_fullTracker->GetSubImage().m_imageHeight - m_trackingContext.GetPreProcessingConfig()->ProcessingHeight;
}

void TrackingApp::SetSubImageCorner(int32_t u, int32_t v) {
    if (!m_fullTracker) return;
    // The corner goes both to the configuration and to the live sub-image, so that the two agree.
    // It is stored as given, with no comparison against the range.
    zesSubImageKeys& keys = *m_trackingContext.GetSubImageConfig();
    keys.UpperLeftCornerU = u;
    keys.UpperLeftCornerV = v;
    m_fullTracker->GetSubImage().m_cornerU = u;
    m_fullTracker->GetSubImage().m_cornerV = v;
}

// Remembers the point from which the next DragSubImage measures its movement. Ending a drag leaves
// that point untouched, as it is not used while the flag is off.
void TrackingApp::StartSubImageDrag(bool on, int32_t x, int32_t y) {
    m_subImageDragging = on;
    if (!on) return;
    m_subImageDragX = x;
    m_subImageDragY = y;
}

void TrackingApp::DragSubImage(int32_t x, int32_t y) {
    if (!m_subImageDragging || !m_fullTracker) return;
    zeDOZ_SubImage& subImage = m_fullTracker->GetSubImage();
    const zesPreProcessingKeys& pre = *m_trackingContext.GetPreProcessingConfig();
    // The axes have opposite signs: moving the pointer from x 100 to 90 shifts the corner by +10,
    // while y has to grow for the corner's v to grow.
    const int32_t du = m_subImageDragX - x;
    const int32_t dv = y - m_subImageDragY;
    // A step that would reach or cross the image edge is dropped whole, not shortened. With
    // processing width 640 and image width 1280, a corner at 630 accepts +5 but refuses +10, since
    // 640 + 640 is not below 1280. Each axis is tested by itself, so one can move while the other
    // stands still.
    if (subImage.m_cornerU + du > 0 && subImage.m_cornerU + du + pre.ProcessingWidth < subImage.m_imageWidth)
        subImage.m_cornerU += du;
    if (subImage.m_cornerV + dv > 0 && subImage.m_cornerV + dv + pre.ProcessingHeight < subImage.m_imageHeight)
        subImage.m_cornerV += dv;
    zesSubImageKeys& keys = *m_trackingContext.GetSubImageConfig();
    keys.UpperLeftCornerU = subImage.m_cornerU;
    keys.UpperLeftCornerV = subImage.m_cornerV;
    // The reference point moves on even when a step was dropped, so each call measures only the
    // movement since the previous one.
    m_subImageDragX = x;
    m_subImageDragY = y;
}

int32_t TrackingApp::GetSubImageMaxConvergenceIter() const {
    return m_trackingContext.GetSubImageConfig()->MaxConvergenceIter;
}

void TrackingApp::SetSubImageMaxConvergenceIter(int32_t iterations) {
    m_trackingContext.GetSubImageConfig()->MaxConvergenceIter = iterations;
    // The live sub-image is updated from the context, so the key has to be written first. Without
    // a full tracker only the configuration changes.
    if (m_fullTracker) m_fullTracker->UpdateSubImage(m_trackingContext);
}

int32_t TrackingApp::GetSubImageScanningMode() const {
    return m_trackingContext.GetSubImageConfig()->SubImageScanningMode;
}

void TrackingApp::SetSubImageScanningMode(int32_t mode) {
    m_trackingContext.GetSubImageConfig()->SubImageScanningMode = mode;
    if (m_fullTracker) m_fullTracker->UpdateSubImage(m_trackingContext);
}

// ---- Single configuration values ----

void TrackingApp::ResetProcessingSize(int32_t width, int32_t height) {
    zesPreProcessingKeys& pre = *m_trackingContext.GetPreProcessingConfig();
    pre.ProcessingWidth = width;
    pre.ProcessingHeight = height;
    RebuildInput();
}

bool TrackingApp::IsUndistortEnabled() const { return m_trackingContext.GetPreProcessingConfig()->Undistort; }

int32_t TrackingApp::GetFrameFlip() const { return m_inputManager ? m_inputManager->GetFlipCode() : -1; }

bool TrackingApp::IsHighQualityRendering() const { return m_trackingContext.GetRenderingConfig()->HighQuality; }

int32_t TrackingApp::GetProcessorIndex() const { return m_trackingContext.GetProcessConfig()->cpu; }

void TrackingApp::SetProcessorIndex(int32_t cpu) {
    m_trackingContext.GetProcessConfig()->cpu = cpu;
    ApplyGlobalSettings();
}

int32_t TrackingApp::GetThreadPriority() const { return m_trackingContext.GetProcessConfig()->priority; }

void TrackingApp::SetThreadPriority(int32_t priority) {
    m_trackingContext.GetProcessConfig()->priority = priority;
    ApplyGlobalSettings();
}

bool TrackingApp::IsAutoCalibrationUsed() const {
    return m_trackingContext.GetAutoCalibrationConfig()->UseAutoCalibration;
}

// The choice is kept in the configuration even without a full tracker; a running one is also told
// at once.
void TrackingApp::SetAutoCalibrationUsed(bool on) {
    zecAutoCalibrationConfig& section = *m_trackingContext.GetAutoCalibrationConfig();
    section.UseAutoCalibration = on;
    if (m_fullTracker) m_fullTracker->SetAutoCalibration(section, on);
}

const zesAutoCalibrationKeys& TrackingApp::GetAutoCalibrationSettings() const {
    return *m_trackingContext.GetAutoCalibrationConfig();
}

int32_t TrackingApp::GetNetworkOutputFormat() const {
    return m_outputManager ? m_outputManager->GetNetworkSettings().NetworkOutputFormat : -1;
}

// Reduces the flag CamWrtObj to the codes 1 when set and 4 when not; 0 means there is no output.
int32_t TrackingApp::GetOutputReference() const {
    if (!m_outputManager) return 0;
    return m_outputManager->GetNetworkSettings().CamWrtObj ? 1 : 4;
}

void TrackingApp::SetOutputReference(int32_t reference) { SetRunningOutputReference(reference); }

}  // namespace ZE
