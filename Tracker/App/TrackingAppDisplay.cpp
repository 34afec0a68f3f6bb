// The window hooks of the tracker application: the OpenGL context on the
// host's surface, the frame step with the debug display, the mouse (trackball
// and point picking), the keyboard shortcuts and the event queue.

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Config/zePathManager.h"
#include "Coeur/Error/zeFatalError.h"
#include "Coeur/Platform/zePlatformGLSurface.h"
#include "Tracker/App/TrackingApp.h"
#include "Tracker/DOZ/Tracker/KeyframeRenders/zeKfRenderContext.h"
#include "Tracker/DOZ/Config/zeCameraParameters.h"
#include "Tracker/DOZ/Config/zeTrackerMessages.h"
#include "Tracker/DOZ/Display/zeDOZ_DebugDisplay.h"
#include "Tracker/DOZ/Display/zeDOZ_Trackball.h"
#include "Tracker/DOZ/Common/zeException.h"
#include "Tracker/DOZ/Tracker/ObjectTrackingManager.h"
#include "Tracker/DOZ/Config/zeKeyframeDefinition.h"
#include "Tracker/DOZ/Tracker/zeDOZ_KeyframesManager.h"
#include "Tracker/DOZ/Tracker/zeDOZ_PointingDetection.h"
#include "Tracker/DOZ/Tracker/zeDOZ_PointingDetectionManager.h"
#include "Tracker/DOZ/Tracker/zeDOZ_ObjectTracking.h"
#include "Tracker/DOZ/Tracker/zeDOZ_TrackingView.h"
#include "Tracker/DOZ/TrackerLite/Interface/TrackerLiteManager.h"
#include "Tracker/DOZ/TrackerLite/Interface/pymObjectTrackingLite.h"
#include "Tracker/ImageProcessing/zeDebugWindow.h"
#include "Tracker/Input/SubImage/zeDOZ_SubImage.h"
#include "Tracker/Input/VideoProcessing/zeDOZ_GraphInputManager.h"
#include "Tracker/Input/VideoProcessing/zeDOZ_VideoCapture.h"

namespace ZE {

namespace {

// Characters of an event name that GetNextEvent copies, without the terminator, so the caller's
// buffer must hold 20 bytes. "zeEventScaleChanged" has exactly 19 characters and still fits whole;
// a longer name would be cut.
constexpr size_t kEventNameLength = 19;

// Text for the '?' key, logged one entry at a time. It drives nothing: a key acts through the
// switch in HandleKey, so a change there has to be repeated here by hand.
const char* const kHelpText[] = {
    "******* Accessible keyboard shortcuts ********",
    "<space> to freeze the video & the tracking",
    "<t> to activate/deactivate the tracking",
    "<p> to display interest points related to the current object",
    "<k> to display currently used keyframe for the current object",
    "<K> to display currently used keyframe correlation information",
    "<F> to display previous frame correlation information",
    "<i> to display tracking information",
    "<I> to display previous frame correlation information & current keyframe correlation information",
    "<a> to draw axis referential system",
    "<A> to draw auto-initialization information",
    "<e> to draw exclusion area (if activated)",
    "<B> to draw bounding box and buckets indormation",
    "<m> to display information on inliers/outliers numbers",
    "<M> to draw correlation on current image",
    "<o> to make and save an online keyframe (.kf format)",
    "<u> to activate/deactivate distortion",
    "<c> to pause/start the capture",
    "*************************************",
};

// The cast checks nothing at run time, so the handle must really point to a zecGLSurface. Null
// stays null, and the callers test for it.
zePlatform::zecGLSurface* surfaceOf(zecDOZApplication::SurfaceHandle surface) {
    return static_cast<zePlatform::zecGLSurface*>(surface);
}

// n + 1, back to -1 at the count.
int32_t nextSelection(int32_t n, int32_t count) { return n + 1 >= count ? -1 : n + 1; }

}  // namespace

// ---- The display and its view record ----

void TrackingApp::CreateDebugDisplay() {
    // Replaces an earlier display and its trackball, so their settings start afresh and the window
    // size has to be handed over again, which RenderDebugView does.
    m_debugDisplay = std::make_unique<zecDOZ_DebugDisplay>();
    const bool highQuality = m_trackingContext.GetRenderingConfig()->HighQuality;
    // The display takes the size of the picture it will show: the capture size in high quality,
    // otherwise the processing size. RenderDebugView picks its source frame by the same
    // distinction, and the two must agree.
    m_debugDisplay->Configure(m_trackingContext, highQuality ? m_captureWidth : m_processingWidth,
                              highQuality ? m_captureHeight : m_processingHeight);
    m_debugDisplay->InitFont();
    m_trackball = std::make_unique<zecDOZ_Trackball>();
}

int32_t TrackingApp::GetDebugDisplayWidth() const { return m_debugDisplay ? m_debugDisplay->GetWidth() : 0; }
int32_t TrackingApp::GetDebugDisplayHeight() const { return m_debugDisplay ? m_debugDisplay->GetHeight() : 0; }

// These four accessors use m_trackball without a null test, so CreateDebugDisplay has to run
// before them.
void TrackingApp::SetInverseOutput(bool inverse) { m_trackball->SetInverseMode(inverse); }
bool TrackingApp::IsInverseOutput() const { return m_trackball->IsInverseMode(); }
void TrackingApp::SetViewZoom(double factor) { m_trackball->SetSensitivity(float(factor)); }
double TrackingApp::GetViewZoom() const { return m_trackball->GetSensitivity(); }

// ---- Context and drawing ----

int TrackingApp::CreateGLContext(SurfaceHandle surface) {
    // Returns 0 on success and -1 on failure. The new context stays in a local until it has been
    // made current, so a failed attempt leaves m_glContext as it was.
    zePlatform::zecGLSurface* target = surfaceOf(surface);
    if (target == nullptr) return -1;
    std::string error;
    std::unique_ptr<zePlatform::zecGLContext> context = target->createContext(error);
    if (!context) {
        ZE_LOG_ERROR("Tracker: no OpenGL context for the debug window: %s", error.c_str());
        return -1;
    }
    if (!target->makeCurrent(*context)) {
        ZE_LOG_ERROR("Tracker: the OpenGL context of the debug window cannot be made current");
        return -1;
    }
    // The assignment destroys a context held from before, at a point where the new one is already
    // current.
    m_glContext = std::move(context);
    m_rawPoseOutput = true;
    return 0;
}

// From here on MakeContextCurrent returns false, so the Render methods return early until
// CreateGLContext succeeds again.
void TrackingApp::DestroyGLContext() { m_glContext.reset(); }

bool TrackingApp::MakeContextCurrent(SurfaceHandle surface) {
    zePlatform::zecGLSurface* target = surfaceOf(surface);
    // False for a null surface, for a missing context or when the surface refuses it. The tests
    // stand in this order because the last one dereferences both pointers.
    return target != nullptr && m_glContext && target->makeCurrent(*m_glContext);
}

void TrackingApp::Render(SurfaceHandle surface) {
    // Suppression is tested first, so a suppressed frame does not touch the current context.
    if (m_renderSuppressed || !MakeContextCurrent(surface) || !m_inputReady) return;
    {
        // The frame's GPU steps draw in the tracker's offscreen context (made by
        // the first of them), the view in the window's.
        zecKfRenderContext& offscreen = zecKfRenderContext::ForThisThread();
        // On a thread's first frame IsMade is false, because a GPU step inside ProcessFrame makes
        // the context. The inner braces end this scope before RenderDebugView, which has to draw
        // in the window's context.
        const zecKfRenderContext::Scope tracker(offscreen, offscreen.IsMade());
        ProcessFrame(nullptr, nullptr);
    }
    RenderDebugView();
    // Runs even when RenderDebugView returned early or failed, so the swap is no sign that
    // something was drawn.
    surfaceOf(surface)->swapBuffers();
}

namespace {

// A drawing step that throws fails the application; the process goes on.
template <class Step>
bool guardedDrawing(Step step) {
    // Returns true when the step finished and false when it threw; callers store the negated
    // result in m_failed. The fatal error has a handler of its own because its text is in a
    // message field. Anything thrown that is neither type passes through to the caller.
    try {
        step();
        return true;
    } catch (const zesFatalErrorRaised& error) {
        ZE_LOG_ERROR("%s: %s", trackerText("ERR_RENDERING_EXIT"), error.message.c_str());
    } catch (const std::exception& error) {
        ZE_LOG_ERROR("%s: %s", trackerText("ERR_RENDERING_EXIT"), error.what());
    }
    return false;
}

}  // namespace

void TrackingApp::RenderDebugView() {
    // While m_failed is set nothing is drawn, so a drawing error is logged once and not again with
    // each frame.
    if (!m_debugDisplay || !m_inputManager || m_failed) return;
    // A display made anew with the input takes the window's size first.
    if (m_debugDisplay->GetWindowWidth() != m_windowWidth || m_debugDisplay->GetWindowHeight() != m_windowHeight)
        ResizeDisplay(m_windowWidth, m_windowHeight);
    m_failed = !guardedDrawing([&] {
        // Must follow the choice made in CreateDebugDisplay, which sized the display for one of
        // these two frames.
        const zesImage* source = m_debugDisplay->IsHighQuality() ? m_inputManager->GetHighQualityFrame()
                                                                 : m_inputManager->GetFrameToProcess();
        // Without a frame yet, the drawing is skipped, but the correlation information below is
        // still shown.
        if (source != nullptr && !source->image.empty()) {
            // In colour, for the texts' colours; the buffer is made once.
            if (source->image.channels() == 1)
                cv::cvtColor(source->image, m_viewFrame, cv::COLOR_GRAY2BGR);
            else
                source->image.copyTo(m_viewFrame);
            m_debugDisplay->SetLightTrackingTime(m_lightTrackingMilliseconds);
            m_debugDisplay->Draw(m_fullTracker.get(), m_liteTracker.get(), m_viewFrame, m_selectedKeyframeObject,
                                 m_selectedPointsObject, nullptr);
        }
        // The lite tracker has no part in this: without a full tracker, first is null and
        // m_showCorrelationInfo has no effect.
        zeDOZ_ObjectTracking* first = m_fullTracker ? m_fullTracker->GetObject(0) : nullptr;
        if (m_showCorrelationInfo && first != nullptr) {
            first->ShowKeyframeInformation();
            first->ShowPreviousFrameInformation();
        }
        glFlush();
    });
}

template <class Drawing>
void TrackingApp::DrawGuardedView(Drawing drawing) {
    // Frame of the areas and keyframe views. The drawing function returns the finished picture, or
    // an empty one for "nothing to show". A full tracker is required, so the lite tracker alone
    // gets neither view. The m_failed flag is shared with RenderDebugView: an exception in one
    // view stops the others too.
    if (!m_inputReady || !m_debugDisplay || !m_fullTracker || m_failed) return;
    m_failed = !guardedDrawing([&] {
        cv::Mat picture = drawing();
        // An empty picture leaves the buffer's content as it is, though the Render methods still
        // swap afterwards.
        if (!picture.empty()) m_debugDisplay->DrawFrame(picture, nullptr);
        glFlush();
    });
}

void TrackingApp::StepFrame() {
    // StepFrame and DrawDebugView are the two halves of Render without the context switch and the
    // swap. The caller must have the right context current and show the result itself.
    if (!m_renderSuppressed && m_inputReady) ProcessFrame(nullptr, nullptr);
}

void TrackingApp::DrawDebugView() {
    if (!m_renderSuppressed && m_inputReady) RenderDebugView();
}

namespace {

// An 8-bit picture in colour at the size; the scales from its own size into sx, sy.
cv::Mat colourAtSize(const cv::Mat& source, int32_t width, int32_t height, double& sx, double& sy) {
    // Both branches give the picture its own pixels. A plain assignment would share them with the
    // source, and the rectangles and contours drawn later would end up in the stored keyframe
    // image.
    cv::Mat picture;
    if (source.channels() == 1)
        cv::cvtColor(source, picture, cv::COLOR_GRAY2BGR);
    else
        picture = source.clone();
    // The scales must be taken before the resize, which changes cols and rows. A view 640 wide
    // shown at 320 gives sx = 0.5, so a point at x = 100 is drawn at 50.
    sx = double(width) / picture.cols;
    sy = double(height) / picture.rows;
    cv::resize(picture, picture, cv::Size(width, height));
    return picture;
}

}  // namespace

void TrackingApp::RenderAreasView(SurfaceHandle surface, int32_t target, int32_t keyframe, int32_t selectedArea) {
    // The context has to be current before DrawAreasView, which issues GL calls but does not
    // select a context.
    if (!MakeContextCurrent(surface) || !m_inputReady) return;
    DrawAreasView(target, keyframe, selectedArea);
    surfaceOf(surface)->swapBuffers();
}

void TrackingApp::RenderKeyframeView(SurfaceHandle surface, int32_t target, int32_t keyframe, int32_t) {
    if (!MakeContextCurrent(surface) || !m_inputReady) return;
    DrawKeyframeView(target, keyframe);
    surfaceOf(surface)->swapBuffers();
}

void TrackingApp::DrawAreasView(int32_t target, int32_t keyframe, int32_t selectedArea) {
    DrawGuardedView([&]() -> cv::Mat {
        // A lambda that returns an empty picture at each missing piece: no object, no pointing
        // detection, a keyframe index out of range or a detector without a view.
        const zeDOZ_ObjectTracking* object = FirstObjectOf(target);
        zeDOZ_PointingDetectionManager* pointing = object ? object->GetPointingDetection() : nullptr;
        // GetAreaCount is the bound for the keyframe index here; the rectangles belonging to one
        // keyframe are counted by GetDetectorAreaCount below.
        if (pointing == nullptr || keyframe < 0 || keyframe >= pointing->GetAreaCount()) return cv::Mat();
        const cv::Mat& view = pointing->GetDetector(keyframe)->GetKeyframeView();
        if (view.empty()) return cv::Mat();
        double sx = 1.0, sy = 1.0;
        cv::Mat picture = colourAtSize(view, m_processingWidth, m_processingHeight, sx, sy);
        if (m_zoneRectangleSet) {
            // The zone is kept as fractions of the picture: left, top, width, height. At 320 x
            // 240, the values 0.25, 0.5, 0.5, 0.25 give a rectangle from (80, 120) to (240, 180).
            const double w = m_processingWidth, h = m_processingHeight, *r = m_zoneRectangle;
            cv::rectangle(picture, cv::Point(int(w * r[0]), int(h * r[1])),
                          cv::Point(int(w * (r[0] + r[2])), int(h * (r[1] + r[3]))), cv::Scalar(255, 0, 0), 1);
        }
        for (int32_t i = 0; i < pointing->GetDetectorAreaCount(keyframe); ++i) {
            // Areas are in pixels of the original view, so they need sx and sy, unlike the zone.
            // With sx = 0.5, an area at x = 100 and 50 wide spans 50 to 75.
            const double x = pointing->GetAreaLeft(keyframe, i), y = pointing->GetAreaTop(keyframe, i);
            const double w = pointing->GetAreaWidth(keyframe, i), h = pointing->GetAreaHeight(keyframe, i);
            // Colours are in BGR order: the selected area is red and the others green. A
            // selectedArea of -1 matches no index and highlights nothing.
            const cv::Scalar colour = i == selectedArea ? cv::Scalar(0, 0, 255) : cv::Scalar(0, 255, 0);
            cv::rectangle(picture, cv::Point(int(x * sx), int(y * sy)), cv::Point(int((x + w) * sx), int((y + h) * sy)),
                          colour, 1);
        }
        return picture;
    });
}

void TrackingApp::DrawKeyframeView(int32_t target, int32_t keyframe) {
    DrawGuardedView([&]() -> cv::Mat {
        // The keyframe comes from the target's configuration and not from the tracking object, so
        // it can be shown without a pointing detector. DrawGuardedView still asks for a full
        // tracker.
        const zecTargetConfig* section = TargetSection(target);
        if (section == nullptr || keyframe < 0 || keyframe >= section->GetKeyframeManagerConfig()->GetKeyframeCount())
            return cv::Mat();
        const zecKeyframeDefinition& definition = *section->GetKeyframeManagerConfig()->GetKeyframe(keyframe);
        if (definition.image.empty()) return cv::Mat();
        double sx = 1.0, sy = 1.0;
        cv::Mat picture = colourAtSize(definition.image, m_processingWidth, m_processingHeight, sx, sy);
        // One buffer serves all contours. It holds x and y alternately, while count is in points:
        // a count of 3 means values[0] to values[5] are read.
        std::vector<int32_t> values(zecKeyframeDefinition::kContourValues);
        std::vector<cv::Point> scaled;
        const int32_t contours = definition.GetExclusionContourCount();
        for (int32_t n = 0; n < contours; ++n) {
            int32_t count = 0;
            definition.GetExclusionContour(n, int32_t(values.size()), values.data(), count);
            // Cleared for each contour, otherwise the points of the previous one would be joined
            // to it.
            scaled.clear();
            for (int32_t i = 0; i < count; ++i)
                scaled.emplace_back(int(values[size_t(2 * i)] * sx), int(values[size_t(2 * i + 1)] * sy));
            if (!scaled.empty()) cv::polylines(picture, scaled, true, cv::Scalar(255, 0, 0), 1);
            // The contour being drawn: its last point marked.
            if (n == contours - 1 && !definition.newContourPending && !scaled.empty())
                cv::circle(picture, scaled.back(), 3, cv::Scalar(0, 0, 255), 1);
        }
        return picture;
    });
}

// Draws the position of the sub-image window as a red frame on a black picture of the full image
// size. Without a full tracker, or before the sizes are known, the result is empty.
cv::Mat TrackingApp::GetDebugImage() {
    if (!m_fullTracker) return cv::Mat();
    const zeDOZ_SubImage& subImage = m_fullTracker->GetSubImage();
    const int32_t width = subImage.m_imageWidth, height = subImage.m_imageHeight;
    if (width <= 0 || height <= 0) return cv::Mat();
    cv::Mat image(height, width, CV_8UC3, cv::Scalar::all(0));
    const int32_t x = subImage.m_cornerU, y = subImage.m_cornerV;
    // The corner's v counts from the bottom and picture rows from the top, hence the flip. With
    // height 240, v = 40 and a window 100 high, the frame runs from row 200 up to row 100.
    cv::rectangle(image, cv::Point(x, height - y), cv::Point(x + subImage.m_windowWidth, height - y - subImage.m_windowHeight),
                  cv::Scalar(0, 0, 255), 5);
    return image;
}

// Reads the window size from the members, so they must be set before the call, and it acts on
// whichever context is current.
void TrackingApp::SetUpGL() {
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glMatrixMode(GL_PROJECTION);
    // gluPerspective multiplies onto the current matrix, so without this reset each resize would
    // pile a projection on the last one.
    glLoadIdentity();
    // A window of height 0, as when minimised, would divide by zero, so the aspect falls back to
    // 1. A 640 x 480 window gives about 1.33.
    const double aspect = m_windowHeight > 0 ? double(m_windowWidth) / m_windowHeight : 1.0;
    gluPerspective(45.0, aspect, GetNearClippingPlane(), GetFarClippingPlane());
    glViewport(0, 0, m_windowWidth, m_windowHeight);
    // Leaves the modelview matrix selected, so that later matrix calls do not alter the
    // projection.
    glMatrixMode(GL_MODELVIEW);
    if (m_inputReady) ResizeDisplay(m_windowWidth, m_windowHeight);
}

// For a caller that already has the context current; Reshape does the same for a given surface and
// selects its context first.
void TrackingApp::SetWindowSize(int32_t width, int32_t height) {
    m_windowWidth = width;
    m_windowHeight = height;
    SetUpGL();
}

void TrackingApp::Reshape(SurfaceHandle surface, int32_t width, int32_t height) {
    MakeContextCurrent(surface);
    m_windowWidth = width;
    m_windowHeight = height;
    SetUpGL();
}

void TrackingApp::ResizeDisplay(int32_t width, int32_t height) {
    // Without a display the new size is not stored either, whereas SetViewSizes stores it in any
    // case.
    if (!m_debugDisplay) return;
    m_windowWidth = width;
    m_windowHeight = height;
    m_debugDisplay->SetPixelView(m_debugDisplay->GetWidth(), m_debugDisplay->GetHeight(), width, height);
}

// Like ResizeDisplay, but the caller gives the image size instead of taking the display's own,
// which allows an image shown at another scale.
void TrackingApp::SetViewSizes(int32_t imageWidth, int32_t imageHeight, int32_t windowWidth, int32_t windowHeight) {
    m_windowWidth = windowWidth;
    m_windowHeight = windowHeight;
    if (m_debugDisplay) m_debugDisplay->SetPixelView(imageWidth, imageHeight, windowWidth, windowHeight);
}

void TrackingApp::InitializeForDisplay(const std::wstring& configPath) {
    // The tracker is initialised on the first successful call. If Initialize fails, the exception
    // leaves m_inputReady false and the call can be repeated; later calls just resize and post the
    // event again.
    if (!m_inputReady) {
        if (!Initialize(configPath, 0, true, 320, 240))
            throw zecException("ERROR : the tracker cannot be initialised for its display");
        m_inputReady = true;
    }
    ResizeDisplay(m_windowWidth, m_windowHeight);
    PostEvent("zeEventPose");
}

void TrackingApp::StepCapture(int32_t frames, int32_t) {
    zecDOZ_VideoCapture* capture = m_inputManager ? m_inputManager->GetCaptureModule() : nullptr;
    // IsAborted is the paused state here, the one from which key 'c' resumes. Stepping is limited
    // to it, so a running capture ignores the request.
    if (capture != nullptr && capture->IsAborted()) capture->StepFrames(frames);
}

// ---- Events ----

void TrackingApp::PostEvent(const char* name) {
    // An empty string marks a free slot, so an empty name could not be queued. Names fill the
    // slots from the front, which keeps them in order of arrival.
    for (std::string& slot : m_events)
        if (slot.empty()) {
            slot = name;
            return;
        }
    // With the queue full, the newest event replaces the last one: a, b, c followed by d leaves a,
    // b, d. The oldest events are kept and nothing blocks.
    m_events[2] = name;
}

bool TrackingApp::GetNextEvent(char* buffer) {
    // Takes the oldest event. When there is none, the result is false and the buffer is left
    // untouched.
    if (m_events[0].empty()) return false;
    const size_t length = std::min(m_events[0].size(), kEventNameLength);
    std::memcpy(buffer, m_events[0].data(), length);
    buffer[length] = '\0';
    // Shifts the queue forward by one. A moved-from string has no guaranteed value, so the last
    // slot is cleared explicitly; otherwise PostEvent might not see it as free.
    m_events[0] = std::move(m_events[1]);
    m_events[1] = std::move(m_events[2]);
    m_events[2].clear();
    return true;
}

// ---- Mouse ----

pymProjectivePose* TrackingApp::FirstPoseOf(int32_t target) {
    // A full tracking object wins over a lite one. The pointer leads to the object's own pose, so
    // what the trackball writes through it changes the tracked pose directly. Null when the target
    // has neither.
    if (zeDOZ_ObjectTracking* object = FirstObjectOf(target)) return &object->GetPose();
    if (pymObjectTrackingLite* light = FirstLightObjectOf(target)) return &light->GetPose();
    return nullptr;
}

// Handles presses and releases alike: first the held flags, then the start of a trackball drag,
// then the point picking. Another state value changes no flag but still runs the rest. The result
// is 0 on each path.
int TrackingApp::MouseButton(int button, int state, int32_t x, int32_t y, int32_t target, int32_t poseSource) {
    if (state == BUTTON_DOWN || state == BUTTON_UP) {
        const bool down = state == BUTTON_DOWN;
        if (button == MOUSE_LEFT) m_leftButtonDown = down;
        if (button == MOUSE_RIGHT) m_rightButtonDown = down;
        if (button == MOUSE_MIDDLE) m_middleButtonDown = down;
    }
    // Also reached when one button is released while another stays held; the drag then begins anew
    // at this position, so the pose does not jump.
    if (m_leftButtonDown || m_rightButtonDown || m_middleButtonDown) {
        pymProjectivePose* pose = FirstPoseOf(target);
        // A poseSource of -1 drags the target's pose, another value the display's camera. Without
        // a pose for the target no drag starts, even for the camera; MouseDrag has the same rule.
        if (pose != nullptr && poseSource == -1)
            m_trackball->BeginDrag(x, y, *pose, m_windowWidth, m_windowHeight);
        else if (pose != nullptr && m_debugDisplay)
            m_trackball->BeginDrag(x, y, m_debugDisplay->Camera(), m_windowWidth, m_windowHeight);
    }
    if (!m_debugDisplay) return 0;
    zecDOZ_DebugDisplay& display = *m_debugDisplay;
    // Comes before the picking below, so that the display knows which target the points belong to.
    display.ChooseEditedTarget(m_fullTracker.get(), m_liteTracker.get());
    // Window rows counted from the bottom.
    const int32_t up = m_windowHeight - y - 1;
    // This and the branches below test the held flags and not the button of this event. Draw mode
    // wins when both zone modes are on.
    if (m_leftButtonDown) {
        if (m_zoneDrawMode)
            display.SelectImagePoint(x, up);
        else if (m_zoneEditMode)
            display.PickImagePoint(x, up);
    }
    if (m_middleButtonDown && m_zoneDrawMode) {
        display.ApplySelection();
        // The pose is computed once four image points exist, and again with each point applied
        // after that.
        if (display.GetImagePointCount() >= 4) ComputePoseFromPickedPoints(target);
    }
    if (m_rightButtonDown) {
        // In draw mode the right button picks a vertex of the model, the counterpart of the image
        // point from the left button. Four-point mode does not use this pick.
        if (m_zoneDrawMode && !display.IsFourPointMode()) {
            display.PickVertex(x, up);
            return 0;
        }
        if (m_zoneEditMode) display.PickImagePoint(x, up);
    }
    return 0;
}

int TrackingApp::MouseDrag(int32_t x, int32_t y, int32_t target, int32_t poseSource) {
    pymProjectivePose* objectPose = FirstPoseOf(target);
    if (objectPose == nullptr) return 0;
    pymProjectivePose* pose = objectPose;
    if (poseSource != -1) {
        if (!m_debugDisplay) return 0;
        pose = &m_debugDisplay->Camera();
    }
    // The three tests are independent, so two held buttons turn and shift in the same move. Each
    // step goes into the pose before the next is computed.
    if (m_leftButtonDown) {
        m_trackball->Rotate(x, y);
        m_trackball->ApplyToPose(*pose);
    }
    if (m_rightButtonDown) {
        m_trackball->Pan(x, y);
        m_trackball->ApplyToPose(*pose);
    }
    if (m_middleButtonDown) {
        m_trackball->Zoom(x, y);
        m_trackball->ApplyToPose(*pose);
    }
    return 0;
}

void TrackingApp::OnMouseMove(int32_t x, int32_t y, bool held, int32_t target, int32_t poseSource) {
    if (!m_inputReady) return;
    if (held) {
        MouseDrag(x, y, target, poseSource);
        return;
    }
    // A move with no button held while m_dragging is set means that the release was not received,
    // for instance because it happened outside the window. Releasing all three buttons here clears
    // the held flags, so the pose does not stay stuck to the pointer.
    if (!m_dragging) return;
    MouseButton(MOUSE_MIDDLE, BUTTON_UP, x, y, 0, -1);
    MouseButton(MOUSE_LEFT, BUTTON_UP, x, y, 0, -1);
    MouseButton(MOUSE_RIGHT, BUTTON_UP, x, y, 0, -1);
    m_dragging = false;
}

void TrackingApp::OnLeftButtonDown(int32_t x, int32_t y, int32_t target, int32_t) {
    if (!m_inputReady) return;
    // The -1 makes the trackball start from the target's own pose.
    MouseButton(MOUSE_LEFT, BUTTON_DOWN, x, y, target, -1);
    m_dragging = true;
}

void TrackingApp::OnRightButtonDown(int32_t x, int32_t y, int32_t target, int32_t) {
    if (!m_inputReady) return;
    MouseButton(MOUSE_RIGHT, BUTTON_DOWN, x, y, target, -1);
    m_dragging = true;
}

void TrackingApp::OnMiddleButtonDown(int32_t x, int32_t y, int32_t target, int32_t) {
    if (!m_inputReady) return;
    MouseButton(MOUSE_MIDDLE, BUTTON_DOWN, x, y, target, -1);
    m_dragging = true;
}

void TrackingApp::OnLeftButtonUp(int32_t x, int32_t y, int32_t target) {
    if (!m_inputReady) return;
    MouseButton(MOUSE_LEFT, BUTTON_UP, x, y, target, -1);
    m_dragging = false;
}

void TrackingApp::OnRightButtonUp(int32_t x, int32_t y, int32_t target) {
    if (!m_inputReady) return;
    MouseButton(MOUSE_RIGHT, BUTTON_UP, x, y, target, -1);
    m_dragging = false;
}

void TrackingApp::OnMiddleButtonUp(int32_t x, int32_t y, int32_t target) {
    if (!m_inputReady) return;
    MouseButton(MOUSE_MIDDLE, BUTTON_UP, x, y, target, -1);
    m_dragging = false;
}

// ---- Keyboard ----

void TrackingApp::OnKey(int key) {
    // The gate for keys from the window. HandleKey tests neither flag, so a direct call works with
    // the keyboard disabled.
    if (m_inputReady && m_keyboardEnabled) HandleKey(key);
}

void TrackingApp::HandleKey(int key) {
    zecDOZ_DebugDisplay* display = m_debugDisplay.get();
    zeDOZ_ObjectTracking* first =
        m_fullTracker && m_fullTracker->GetObjectCount() > 0 ? m_fullTracker->GetObject(0) : nullptr;
    // A factor of 0.0 means "leave this axis alone". Relative keys multiply: a scale of 2.0
    // becomes 1.98 with '1'. Pressing '3' after '1' does not restore it exactly, since 0.99 x 1.01
    // = 0.9999; '5' sets both axes to 1.
    const auto scaleFirst = [&](double sx, double sy, bool absolute) {
        if (first == nullptr) return;
        if (sx != 0.0) first->SetModelScaleX(absolute ? sx : first->GetModelScaleX() * sx);
        if (sy != 0.0) first->SetModelScaleY(absolute ? sy : first->GetModelScaleY() * sy);
        PostEvent("zeEventScaleChanged");
    };
    switch (key) {
    case ' ':
        m_stepByStep = !m_stepByStep;
        m_runNextFrame = true;
        break;
    case 's': m_runNextFrame = true; break;
    case 't':
        // The flag is flipped first, so the branches below see the new state. The full tracker
        // takes precedence, and the lite objects are switched when there is none.
        m_trackingEnabled = !m_trackingEnabled;
        if (m_fullTracker) {
            for (int32_t n = 0; n < m_fullTracker->GetObjectCount(); ++n) {
                zeDOZ_ObjectTracking& object = *m_fullTracker->GetObject(n);
                object.ResetKeyframeChoice();
                if (m_trackingEnabled)
                    object.Reset();
                else
                    object.SwitchOff();
            }
        } else if (m_liteTracker) {
            for (int32_t n = 0; n < m_liteTracker->GetObjectCount(); ++n)
                m_liteTracker->GetObjectResult(n)->SetState(m_trackingEnabled ? 2 : 0);
        }
        break;
    // With three objects, repeated presses go -1, 0, 1, 2 and back to -1, where -1 selects none.
    // With no objects the selection stays at -1.
    case 'p': m_selectedPointsObject = nextSelection(m_selectedPointsObject, GetObjectCount()); break;
    case 'k':
        if (m_fullTracker) {
            m_selectedKeyframeObject = nextSelection(m_selectedKeyframeObject, m_fullTracker->GetObjectCount());
            ShowKeyframeListOf(m_selectedKeyframeObject);
        }
        break;
    case 'i':
        if (display) display->Flags().showTrackingInformation = !display->Flags().showTrackingInformation;
        break;
    case 'K':
    case 'F':
        if (m_fullTracker) {
            // With no keyframe object selected (-1), the first object is shown.
            zeDOZ_ObjectTracking* object = m_fullTracker->GetObject(std::max(m_selectedKeyframeObject, 0));
            if (object != nullptr && key == 'K') object->ShowKeyframeInformation();
            if (object != nullptr && key == 'F') object->ShowPreviousFrameInformation();
        }
        break;
    case 'I': m_showCorrelationInfo = !m_showCorrelationInfo; break;
    case 'a':
        if (display) display->Flags().drawAxes = !display->Flags().drawAxes;
        break;
    case 'w':
        if (display) {
            // (on, off), (on, on), (off, on), (off, off) and back.
            zecDOZ_DebugDisplay::zesFlags& f = display->Flags();
            // Both old values are read before either flag is written, because each new value
            // depends on the old drawModels. From (on, on) the two are equal, so models turn off
            // and keyframes take the old "on", giving (off, on).
            const bool models = f.drawModels, keyframes = f.drawKeyframeModels;
            f.drawModels = models != keyframes ? models : !models;
            f.drawKeyframeModels = models;
        }
        break;
    case 'W':
        if (display) display->Flags().shadedModels = !display->Flags().shadedModels;
        break;
    case 'e':
        if (display) display->Flags().showExclusionMask = !display->Flags().showExclusionMask;
        break;
    case 'B':
        if (display && m_fullTracker) {
            const int32_t count = m_fullTracker->GetObjectCount();
            display->SetGridTarget(nextSelection(display->GetGridTarget(), count));
            display->SetBoxTarget(nextSelection(display->GetBoxTarget(), count));
        }
        break;
    case 'm':
        if (display) display->Flags().showInlierCounts = !display->Flags().showInlierCounts;
        break;
    case 'M':
        if (display) display->Flags().drawCorrelation = !display->Flags().drawCorrelation;
        break;
    case 'd': m_trackball->SetInverseMode(!m_trackball->IsInverseMode()); break;
    case 'o':
        ZE_LOG_INFO("%s", trackerText("TRACE_MAKING_ONLINE_KEYFRAME"));
        if (first != nullptr) {
            // Features are detected before AddKeyframe, so that the keyframe is made from the
            // current image. Nothing is saved if adding it fails.
            first->DetectFeaturesInImage(nullptr);
            if (first->AddKeyframe() && first->GetKeyframesManager() != nullptr)
                first->GetKeyframesManager()->SaveLastKeyframe(L"keyFrameOffline.kf", L"keyFrameOffline.bmp",
                                                               GetPathManager()->getPath("ZEMLTPATH_KEYFRAME"));
        }
        break;
    case 'u':
        if (m_inputManager) {
            // Holds the state before the switch, which is why the message for "disabled" belongs
            // to on being true.
            const bool on = m_inputManager->IsUndistortionEnabled();
            m_inputManager->SetUndistortion(!on);
            ZE_LOG_INFO("%s", trackerText(on ? "TRACE_DISTO_DISABLED" : "TRACE_DISTO_ENABLED"));
        }
        break;
    case 'c':
    case '!':
        if (zecDOZ_VideoCapture* capture = m_inputManager ? m_inputManager->GetCaptureModule() : nullptr) {
            // '!' pauses and resumes in one go whatever the state, so the capture ends up running;
            // 'c' toggles.
            if (key == '!') {
                capture->PauseCapture();
                capture->ResumeCapture();
            } else if (capture->IsAborted()) {
                capture->ResumeCapture();
            } else {
                capture->PauseCapture();
            }
        }
        break;
    case 'P':
        if (first != nullptr) first->GetPose().Dump();
        break;
    case '1': scaleFirst(0.99, 0.0, false); break;
    case '3': scaleFirst(1.01, 0.0, false); break;
    case '7': scaleFirst(0.0, 0.99, false); break;
    case '9': scaleFirst(0.0, 1.01, false); break;
    case '5': scaleFirst(1.0, 1.0, true); break;
    case 'A':
        if (first != nullptr) first->SetDrawDetection(!first->IsDrawDetection());
        break;
    case 'g':
        if (pymObjectTrackingLite* light = FirstLightObjectOf(0)) light->SetLaunchPanoramic(true);
        break;
    case '?':
        for (const char* line : kHelpText) ZE_LOG_INFO("%s\n", line);
        break;
    default: break;
    }
}

// ---- Display settings ----

void TrackingApp::ShowTrackingRate(bool on) {
    if (m_debugDisplay) m_debugDisplay->Flags().showTrackingRate = on;
}
void TrackingApp::ShowTrackingState(bool on) {
    if (m_debugDisplay) m_debugDisplay->Flags().showTrackingState = on;
}
void TrackingApp::SetDisplayedTarget(int32_t target) {
    if (!m_debugDisplay) return;
    // Turns a target identifier into a position in the tracker in use, the full one first. A
    // negative target, or no tracker at all, gives -1.
    const int32_t position =
        target < 0 ? -1 : m_fullTracker ? m_fullTracker->GetObjectPosition(target)
                                        : m_liteTracker ? m_liteTracker->GetObjectPosition(target) : -1;
    m_debugDisplay->SetSelectedTarget(position);
}
void TrackingApp::ShowModels(bool on) {
    if (m_debugDisplay) m_debugDisplay->Flags().drawModels = on;
}
void TrackingApp::ShowModelHighlight(bool on) {
    if (m_debugDisplay) m_debugDisplay->Flags().shadedModels = on;
}
void TrackingApp::ShowModelBox(bool on) {
    // Shares drawAxes with key 'a', so the key and this setting overwrite each other. Likewise
    // ShowModelHighlight shares its flag with 'W' and SetDrawCorrelation with 'M'.
    if (m_debugDisplay) m_debugDisplay->Flags().drawAxes = on;
}
void TrackingApp::ShowUntrackedObjects(bool on) {
    if (m_debugDisplay) m_debugDisplay->Flags().showUntrackedModels = on;
}
bool TrackingApp::AreModelsShown() const { return m_debugDisplay && m_debugDisplay->Flags().drawModels; }
bool TrackingApp::IsModelHighlightShown() const { return m_debugDisplay && m_debugDisplay->Flags().shadedModels; }
bool TrackingApp::IsModelBoxShown() const { return m_debugDisplay && m_debugDisplay->Flags().drawAxes; }
bool TrackingApp::AreUntrackedObjectsShown() const {
    return m_debugDisplay && m_debugDisplay->Flags().showUntrackedModels;
}
bool TrackingApp::IsOverlayShown() const { return m_debugDisplay && m_debugDisplay->Flags().drawCorrelation; }
bool TrackingApp::IsDrawCorrelation() const { return IsOverlayShown(); }
void TrackingApp::SetDrawCorrelation(bool on) {
    if (m_debugDisplay) m_debugDisplay->Flags().drawCorrelation = on;
}
bool TrackingApp::IsManualPose() const { return m_debugDisplay && m_debugDisplay->IsManualPose(); }
void TrackingApp::SetManualPose(bool on) {
    if (m_debugDisplay) m_debugDisplay->SetManualPose(on);
}
void TrackingApp::ToggleManualPose() {
    if (m_debugDisplay) m_debugDisplay->SetManualPose(!m_debugDisplay->IsManualPose());
}

// The fallbacks give SetUpGL a valid projection before a display exists; gluPerspective needs a
// near plane above zero.
double TrackingApp::GetNearClippingPlane() const { return m_debugDisplay ? m_debugDisplay->GetNearPlane() : 0.1; }
double TrackingApp::GetFarClippingPlane() const { return m_debugDisplay ? m_debugDisplay->GetFarPlane() : 800.0; }

bool TrackingApp::ShowKeyframe(int32_t target, int32_t keyframe) {
    const zecTargetConfig* section = TargetSection(target);
    if (!m_debugDisplay || section == nullptr || keyframe < 0 ||
        keyframe >= section->GetKeyframeManagerConfig()->GetKeyframeCount())
        return false;
    // A reference into the configuration and not a copy, so what GenerateKeyframeView changes in
    // it remains for later calls.
    zecKeyframeDefinition& definition = *section->GetKeyframeManagerConfig()->GetKeyframe(keyframe);
    // A planar keyframe taken with another camera is first seen by the manager's camera.
    const int32_t type = section->GetTargetTrackingConfig()->TargetType;
    // Types 0 and 2 are the planar ones. This step must precede the image test below, which looks
    // at the view it may have produced.
    if (m_fullTracker && (type == 0 || type == 2) &&
        definition.detectorParams.Method != zecPlanarDetectorParams::USE_ONLY_IMAGE &&
        !IsSameCamera(&definition.camera, &section->GetKeyframeManagerConfig()->GetCamera().current))
        zeDOZ_KeyframesManager::GenerateKeyframeView(*section, definition);
    // A keyframe without an image leaves the previous still picture in place, but the camera is
    // set all the same. Resizing into a separate picture keeps the stored image at its own size.
    if (!definition.image.empty()) {
        cv::Mat still;
        cv::resize(definition.image, still, cv::Size(m_processingWidth, m_processingHeight));
        m_debugDisplay->SetStillImage(still);
    }
    // The keyframe's camera at the display's size, and its pose.
    pymProjectivePose& camera = m_debugDisplay->Camera();
    // The order matters: Rescale adapts the parameters just set to the display's size, and setting
    // them afterwards would undo it.
    camera.SetCameraParameters(definition.camera);
    camera.Rescale(m_debugDisplay->GetWidth(), m_debugDisplay->GetHeight());
    camera.SetRotationTranslation(definition.PoseRot, definition.PoseTrans);
    return true;
}

void TrackingApp::ShowKeyframeInformation(int32_t target) {
    zeDOZ_ObjectTracking* object = m_fullTracker ? FirstObjectOf(target) : nullptr;
    if (object != nullptr) object->ShowKeyframeInformation();
}

void TrackingApp::CloseKeyframeInformation() { closeDebugWindow("Keyframe Information"); }

// ---- Point editing ----

void TrackingApp::SetPointEditing(bool on, int32_t target) {
    if (!m_debugDisplay) return;
    const int32_t type = GetTargetType(target);
    const bool planar = type == 0 || type == 2;
    // The mode is set before the model points are loaded. Switching off drops the pairs; switching
    // on loads vertices for planar targets and leaves other types without any.
    m_debugDisplay->SetEditMode(on, planar);
    if (!on)
        m_debugDisplay->ClearPairs();
    else if (planar)
        ReloadModelPoints(target);
}

void TrackingApp::ReloadModelPoints(int32_t target) {
    if (!m_debugDisplay) return;
    const int32_t type = GetTargetType(target);
    // Model points exist for the planar types 0 and 2; for the rest the call does nothing.
    if (type != 0 && type != 2) return;
    if (const zeDOZ_ObjectTracking* object = FirstObjectOf(target))
        m_debugDisplay->SetEditedTarget(object->GetModel(), &object->GetPose());
    else if (const pymObjectTrackingLite* light = FirstLightObjectOf(target))
        m_debugDisplay->SetEditedTarget(light->GetModelMesh(), &light->GetPose());
    // Takes no target itself, so SetEditedTarget has to come first. If neither tracker has the
    // object, the edited target stays as it was.
    m_debugDisplay->LoadModelVertices();
}

bool TrackingApp::IsPointEditing() const { return m_debugDisplay && m_debugDisplay->IsEditing(); }
bool TrackingApp::IsFourPointMode() const { return m_debugDisplay && m_debugDisplay->IsFourPointMode(); }
void TrackingApp::ClearPointPairs() {
    if (m_debugDisplay) m_debugDisplay->ClearPairs();
}
void TrackingApp::DeleteSelectedPointPair() {
    if (m_debugDisplay) m_debugDisplay->DeleteSelectedPair();
}
void TrackingApp::ResetPointSelection() {
    if (m_debugDisplay) m_debugDisplay->ResetSelection();
}

}  // namespace ZE
