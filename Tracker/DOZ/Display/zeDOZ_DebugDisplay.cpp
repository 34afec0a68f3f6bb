/*
 * Draws the state of the object trackers over the camera frame with fixed-function OpenGL, and
 * lets a user pair model vertices with image points. Configure gives the camera and clip planes
 * and SetPixelView the viewport and pixel zoom, so both must have run before Draw. Draw first
 * writes masks, boxes and text into the frame itself, then uploads it as the background and lays
 * models, axes and points over it. On the way it notes the model and pose of the selected target;
 * the picking methods work on these borrowed pointers between draws. A click or a picked vertex
 * stays pending until ApplySelection turns it into a pair.
 */
#include "Tracker/DOZ/Display/zeDOZ_DebugDisplay.h"

// Must stand before the GL headers: glext.h declares the functions newer than OpenGL 1.1 as
// callable prototypes only when this is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <opencv2/imgproc.hpp>

#include "Coeur/Config/zeCameraBaseConfig.h"
#include "Coeur/Geometry/zeMesh3D.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/Tracker/ObjectTrackingManager.h"
#include "Tracker/DOZ/Tracker/ObjectDetection/zeObjectDetectionManager.h"
#include "Tracker/DOZ/Tracker/zeDOZ_KeyframesManager.h"
#include "Tracker/DOZ/Tracker/zeDOZ_ObjectTracking.h"
#include "Tracker/DOZ/Tracker/zeDOZ_TrackingView.h"
#include "Tracker/DOZ/Common/zeStatistics.h"
#include "Tracker/DOZ/TrackerLite/Interface/TrackerLiteManager.h"
#include "Tracker/DOZ/TrackerLite/Interface/pymObjectTrackingLite.h"
#include "Tracker/DOZ/TrackerLite/pymMatchObservation.h"
#include "Tracker/Input/SubImage/zeDOZ_SubImage.h"

namespace ZE {

namespace {

// Upper limit of hit records in one pick. When more vertices than this lie in the pick window, the
// buffer overflows, glRenderMode returns a negative count and PickVertex picks nothing.
constexpr int32_t kSelectionHits = 100;
// Side in window pixels of the square around the cursor in which PickVertex accepts a vertex.
constexpr int32_t kPickWindow = 5;
// Largest distance in window pixels between the cursor and a point that PickImagePoint takes as a
// hit.
constexpr double kPickDistance = 5.0;
constexpr int kCircleSegments = 30;

// The cases are literal numbers, not the trackers' state constants, so a change of the state
// values has to be repeated here. drawTexts sends the states of both trackers through this one
// table.
const char* fullStateText(int32_t state) {
    switch (state) {
    case 0: return "Tracking Off";
    case 1: return "Auto Initialization";
    case 2: return "Initialization";
    case 3: return "Object Tracked";
    default: return "...";
    }
}

// Twice the largest distance of a vertex from the origin; 10,000 without vertices.
double axisLength(const zecMesh3D* model) {
    // Without a usable size the axes still need some length: drawAxes draws half of the value
    // returned here, so 10,000 gives axes of 5,000 model units.
    if (model == nullptr || model->getVertexCount() == 0) return 10000.0;
    double largest = 0.0;
    const zeVec3d* v = model->getVertices();
    for (uint32_t i = 0; i < model->getVertexCount(); ++i)
        largest = std::max(largest, std::sqrt(v[i][0] * v[i][0] + v[i][1] * v[i][1] + v[i][2] * v[i][2]));
    // The factor 2 cancels the axis length of 0.5 in drawAxes. With the farthest vertex 50 units
    // from the origin this returns 100, and each axis ends at 0.5 * 100 = 50, level with that
    // vertex. A model whose vertices all lie at the origin gets the fallback, as a scale of zero
    // would collapse the axes.
    return largest > 0.0 ? 2.0 * largest : 10000.0;
}

}  // namespace

// Four words per hit, since a record with one name on the stack is the name count, the smallest
// and largest depth, and the name: 100 hits need 400 words. A deeper name stack in PickVertex
// would make the records longer.
zecDOZ_DebugDisplay::zecDOZ_DebugDisplay() : m_selectionBuffer(size_t(kSelectionHits) * 4, 0u) { InitFont(); }

// Takes over the rendering keys and the camera for a frame of the given size. The size is the
// coordinate range of the frame overlays and of the projection, while the window's size comes
// separately through SetPixelView. A size that is not positive is stored all the same but leaves
// the camera unscaled; Draw then clears the window and returns.
void zecDOZ_DebugDisplay::Configure(const zecTrackingContext& context, int32_t width, int32_t height) {
    const zesRenderingKeys& rendering = *context.GetRenderingConfig();
    // Despite the key's name this is not limited to wireframes: the draw methods also test the
    // flag for the shaded models of untracked targets.
    m_flags.showUntrackedModels = rendering.ShowWireframeOnInit;
    m_lineWidth = rendering.WireFrameLineWidth;
    m_near = rendering.FrontClippingPlane;
    m_far = rendering.BackClippingPlane;
    m_highQuality = rendering.HighQuality;
    m_camera.SetCameraParameters(cameraBaseParameters());
    // The camera parameters belong to their own image size, so the camera is brought to the
    // display size after they are set.
    if (width > 0 && height > 0) m_camera.Rescale(width, height);
    m_width = width;
    m_height = height;
}

void zecDOZ_DebugDisplay::InitFont() {
    m_fontFace = cv::FONT_HERSHEY_SIMPLEX;
    m_fontScale = 0.5;
    m_fontThickness = 1;
    m_fontLineType = cv::LINE_8;
}

// ---- Views ----

void zecDOZ_DebugDisplay::SetPixelView(int32_t imageWidth, int32_t imageHeight, int32_t windowWidth,
                                       int32_t windowHeight) {
    // Refused as a whole, so the last good view stays in force and the divisions for the pixel
    // zoom below never meet a zero.
    if (windowWidth <= 0 || windowHeight <= 0 || imageWidth <= 0 || imageHeight <= 0) return;
    m_viewImageWidth = imageWidth;
    m_viewImageHeight = imageHeight;
    m_windowWidth = windowWidth;
    m_windowHeight = windowHeight;
    m_viewport[0] = 0;
    m_viewport[1] = 0;
    m_viewport[2] = windowWidth;
    m_viewport[3] = windowHeight;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit is one image pixel with rows counted from the bottom. The overlays replace this
    // projection with their own, but the viewport and the pixel zoom set below stay and are what
    // later drawing relies on.
    glOrtho(0.0, imageWidth, 0.0, imageHeight, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glViewport(0, 0, windowWidth, windowHeight);
    // The zoom stretches the image over the window. Its negative height makes glDrawPixels go
    // downwards, because OpenGL expects the bottom row first while a cv::Mat starts with the top
    // row. An image of 640 x 480 in a window of 1280 x 960 gets the factors 2 and -2.
    glPixelZoom(float(windowWidth) / float(imageWidth), -float(windowHeight) / float(imageHeight));
}

// Draws an image with its top left corner at column x and row y, counted from the window's top.
// Its size on screen follows from the pixel zoom of SetPixelView, not from an argument. Images
// that are empty, not 8-bit, or of other than 1, 3 or 4 channels are left out without an error.
// The depth test stays off afterwards if it was switched off here.
void zecDOZ_DebugDisplay::DrawImage(const cv::Mat& image, int32_t x, int32_t y, int32_t, int32_t windowHeight,
                                    bool disableDepthTest) {
    if (image.empty() || image.depth() != CV_8U) return;
    GLenum format;
    switch (image.channels()) {
    case 1: format = GL_LUMINANCE; break;
    case 3: format = GL_BGR; break;
    case 4: format = GL_BGRA; break;
    default: return;
    }
    if (disableDepthTest) glDisable(GL_DEPTH_TEST);
    // Rows of a cv::Mat need not start at multiples of four bytes, which is OpenGL's default
    // assumption; a BGR image 5 pixels wide has rows of 15 bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The row length counts pixels, not bytes, and lets a cut-out of a larger image be drawn
    // without a copy. A 640 pixel wide part of a 1920 pixel wide BGR image has a step of 5760
    // bytes, and 5760 / 3 gives 1920.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(image.step / image.elemSize()));
    // The window position takes no clipping: the top row may lie on the window's edge.
    glWindowPos2i(x, windowHeight - y);
    glDrawPixels(image.cols, image.rows, format, GL_UNSIGNED_BYTE, image.data);
    // Both settings are global to the GL context, so they go back to their defaults for other
    // uploads.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

void zecDOZ_DebugDisplay::drawBackground(const cv::Mat& frame) {
    // While a pose is set by hand the still image, if there is one, replaces the live frame. Text,
    // masks and boxes written into the frame are then not seen.
    const cv::Mat& shown = m_manualPose && !m_stillImage.empty() ? m_stillImage : frame;
    // With the depth test off the pixels also leave the depth buffer unwritten, so the models
    // drawn next are tested against the cleared depth and not against the background.
    glDisable(GL_DEPTH_TEST);
    DrawImage(shown, 0, 0, m_windowWidth, m_windowHeight, true);
}

// Shows the frame alone, without a tracker's overlays. The sub-image rectangle is drawn into the
// caller's frame, so it stays in those pixels after the call.
void zecDOZ_DebugDisplay::DrawFrame(cv::Mat& frame, const zeDOZ_SubImage* subImage) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (subImage != nullptr && subImage->m_active && frame.channels() == 3)
        cv::rectangle(frame, cv::Rect(subImage->m_cornerU, subImage->m_cornerV, subImage->m_windowWidth,
                                      subImage->m_windowHeight),
                      cv::Scalar(255, 0, 0), 1);
    drawBackground(frame);
    glEnable(GL_CULL_FACE);
    glDisable(GL_BLEND);
}

// Sets up OpenGL so that model coordinates can be passed as vertices. The pose supplies only the
// model-view matrix; focal length and centre come from the display camera. Both matrices are
// replaced, not stacked, so each drawing method loads the view it needs before its vertices.
void zecDOZ_DebugDisplay::loadCamera(const pymProjectivePose& pose) {
    float projection[16];
    m_camera.GetGLProjection(projection, m_width, m_height, m_near, m_far);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection);
    double modelView[16];
    pose.GetGLModelView(modelView);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixd(modelView);
}

// The counterpart of loadCamera for overlays in frame pixels: origin at the top left, rows growing
// downwards, because bottom and top are swapped in glOrtho. The viewport stretches these
// coordinates to the window just as the pixel zoom does with the frame, so the marks meet their
// pixels at any window size.
void zecDOZ_DebugDisplay::loadFramePixels() {
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, m_width, m_height, 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// ---- The full view ----

void zecDOZ_DebugDisplay::Draw(ObjectTrackingManager* fullTracker, TrackerLiteManager* lightTracker,
                               cv::Mat& frame, int32_t keyTarget, int32_t pointTarget,
                               const zeDOZ_SubImage* subImage) {
    // Cleared ahead of the early return, so an empty frame leaves a blank window and not the
    // previous picture.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (m_width <= 0 || m_height <= 0 || frame.empty()) return;
    // Whatever is painted into the frame has to be done before drawBackground uploads it; later
    // changes to its pixels would not be seen.
    if (fullTracker != nullptr) {
        if (subImage != nullptr && subImage->m_active && frame.channels() == 3)
            cv::rectangle(frame, cv::Rect(subImage->m_cornerU, subImage->m_cornerV, subImage->m_windowWidth,
                                          subImage->m_windowHeight),
                          cv::Scalar(255, 0, 0), 1);
        drawMasksAndBoxes(*fullTracker, frame);
    }
    drawTexts(fullTracker, lightTracker, frame);

    // A manual pose: the display camera drives the selected target.
    if (m_manualPose) {
        double R[9], t[3];
        m_camera.GetRotationTranslation(R, t);
        // A selection of -1 stands for all targets in the draw methods, but one pose can drive
        // just one target, so it becomes target 0 here.
        const int32_t target = std::max(m_selectedTarget, 0);
        if (fullTracker != nullptr && target < fullTracker->GetObjectCount()) {
            zeDOZ_ObjectTracking& object = *fullTracker->GetObject(target);
            object.GetPose().SetRotationTranslation(R, t);
            // The full tracker's object also takes over the display camera's focal lengths; the
            // light tracker's result gets the pose alone. When the full tracker has no such
            // target, the light tracker is tried.
            object.SetFocal(m_camera.Fx(), m_camera.Fy());
        } else if (lightTracker != nullptr && target < lightTracker->GetObjectCount()) {
            lightTracker->GetObjectResult(target)->GetPose().SetRotationTranslation(R, t);
        }
    }

    drawBackground(frame);
    // Chosen anew in each draw, so that the picking methods and drawPairs use the current
    // selection and the trackers' current objects.
    ChooseEditedTarget(fullTracker, lightTracker);
    if (fullTracker != nullptr) drawFullTracker(*fullTracker, frame, keyTarget, pointTarget);
    if (lightTracker != nullptr) drawLightTracker(*lightTracker, pointTarget);
    if (m_editing && HasEditedTarget()) drawPairs();
    // drawModel turns culling off and blending on. Both are set back here, so the next frame's
    // background, which also passes through blending, starts from a known state.
    glEnable(GL_CULL_FACE);
    glDisable(GL_BLEND);
}

// Paints into the frame's own pixels: the masks darken what they exclude, then come the grid and
// the search box of the targets chosen for them. Grid and box appear only while their target is
// tracked.
void zecDOZ_DebugDisplay::drawMasksAndBoxes(ObjectTrackingManager& tracker, cv::Mat& frame) {
    const cv::Scalar blue(255, 0, 0);
    for (int32_t i = 0; i < tracker.GetObjectCount(); ++i) {
        const zeDOZ_ObjectTracking& object = *tracker.GetObject(i);
        const cv::Mat& mask = object.GetMaskImage();
        if (m_flags.showExclusionMask && !mask.empty() && mask.type() == CV_8UC1) {
            // The mask at the frame's size and channels, in buffers kept from frame to frame.
            const cv::Mat* sized = &mask;
            if (mask.size() != frame.size()) {
                cv::resize(mask, m_maskResized, frame.size());
                sized = &m_maskResized;
            }
            if (frame.channels() == 3) {
                cv::cvtColor(*sized, m_maskColour, cv::COLOR_GRAY2BGR);
                sized = &m_maskColour;
            }
            // The scale 0.0039 is close to 1/255, so a mask value of 255 nearly keeps the pixel
            // (200 * 255 * 0.0039 = 198.9, stored as 199) and 0 blackens it. cv::multiply needs
            // equal types here, so a four-channel frame, for which no mask is converted, is left
            // as it is.
            if (sized->type() == frame.type()) cv::multiply(frame, *sized, frame, 0.0039);
        }
        const bool tracked = object.GetState() == zeDOZ_ObjectTracking::STATE_TRACKED;
        if (i == m_gridTarget && tracked) {
            // The correlation's buckets: cells as large as the search margins, over the processing frame.
            const pymProjectivePose& pose = object.GetPose();
            const double sx = pose.Width() > 0 ? double(frame.cols) / pose.Width() : 1.0;
            const double sy = pose.Height() > 0 ? double(frame.rows) / pose.Height() : 1.0;
            // Margins are in pixels of the processing frame and are scaled to the shown one: a
            // pose width of 320, a frame width of 640 and a margin of 16 give a line every 32
            // columns. The minimum of 1 keeps the loops below moving, since a cell width of 0
            // would never advance x.
            const double cellWidth = std::max(object.GetMaxDisparityU(), 1) * sx;
            const double cellHeight = std::max(object.GetMaxDisparityV(), 1) * sy;
            for (double x = cellWidth; x < frame.cols; x += cellWidth)
                cv::line(frame, cv::Point(int(x), 0), cv::Point(int(x), frame.rows - 1), blue, 1);
            for (double y = cellHeight; y < frame.rows; y += cellHeight)
                cv::line(frame, cv::Point(0, int(y)), cv::Point(frame.cols - 1, int(y)), blue, 1);
        }
        if (i == m_boxTarget && tracked) {
            const int32_t* roi = object.GetRegionOfInterest();
            const int32_t du = object.GetMaxDisparityU(), dv = object.GetMaxDisparityV();
            // The region of interest is widened by the search margin on all four sides, which
            // shows the whole area a match may come from. A region from column 100 to 200 with a
            // margin of 16 is drawn from 84 to 216.
            cv::rectangle(frame, cv::Point(roi[0] - du, roi[1] - dv), cv::Point(roi[2] + du, roi[3] + dv), blue, 1);
        }
    }
}

// Writes the state lines into the frame, for object 0 of one tracker only. The full tracker has
// precedence: the light tracker's lines appear only when no full tracker is passed.
void zecDOZ_DebugDisplay::drawTexts(ObjectTrackingManager* fullTracker, TrackerLiteManager* lightTracker,
                                    cv::Mat& frame) {
    if (!m_flags.showTrackingInformation) return;
    char text[96];
    const cv::Scalar white(255, 255, 255), green(0, 255, 0);
    const auto put = [&](const char* what, int x, int y, const cv::Scalar& colour) {
        cv::putText(frame, what, cv::Point(x, y), m_fontFace, m_fontScale, colour, m_fontThickness, m_fontLineType);
    };
    if (fullTracker != nullptr) {
        if (m_flags.showTrackingRate) {
            std::snprintf(text, sizeof text, "tracking : %.2f Hz", getTrackingRate());
            put(text, 5, 20, green);
        }
        const zeDOZ_ObjectTracking* object = fullTracker->GetObjectCount() > 0 ? fullTracker->GetObject(0) : nullptr;
        if (m_flags.showTrackingState && object != nullptr) put(fullStateText(object->GetState()), 220, 20, white);
        const zeDOZ_KeyframesManager* keyframes = object ? object->GetKeyframesManager() : nullptr;
        if (m_flags.showInlierCounts && keyframes != nullptr && keyframes->GetCurrentKeyframe() != nullptr) {
            const zecDOZ_FeaturePointList& points = object->GetCurrentPoints();
            const zecDOZ_FeaturePointList& keyPoints = keyframes->GetCurrentKeyframe()->Points();
            // The Out figures are plain remainders, so points without any match count as out too.
            // With 200 current points and 120 keyframe inliers, Out_KF is 80. FP_KF is the
            // keyframe's own number of points and does not enter that sum.
            std::snprintf(text, sizeof text, "FP_KF %d -- In_KF %d -- Out_KF %d", keyPoints.Count(),
                          points.KeyframeInlierCount(), points.Count() - points.KeyframeInlierCount());
            put(text, 5, 40, white);
            std::snprintf(text, sizeof text, "FP_CF %d -- In_PF %d -- Out_PF %d", points.Count(),
                          points.PreviousInlierCount(), points.Count() - points.PreviousInlierCount());
            put(text, 5, 60, white);
        }
    } else if (lightTracker != nullptr) {
        if (m_flags.showTrackingRate) {
            std::snprintf(text, sizeof text, "tracking : %.2f Ms -  ", m_lightTrackingMilliseconds);
            put(text, 5, 10, white);
        }
        const pymObjectTrackingLite* object =
            lightTracker->GetObjectCount() > 0 ? lightTracker->GetObjectResult(0) : nullptr;
        if (m_flags.showTrackingState && object != nullptr) put(fullStateText(object->GetState()), 170, 10, white);
    }
}

// Draws the overlays of each selected target. keyTarget gets the keyframe thumbnail and
// pointTarget the feature points; both are indices of their own, apart from the selection.
void zecDOZ_DebugDisplay::drawFullTracker(ObjectTrackingManager& tracker, cv::Mat& frame, int32_t keyTarget,
                                          int32_t pointTarget) {
    const int32_t count = tracker.GetObjectCount();
    for (int32_t i = 0; i < count; ++i) {
        zeDOZ_ObjectTracking& object = *tracker.GetObject(i);
        // Stands before the selection test, so the thumbnail also shows for a target that is not
        // selected.
        if (i == keyTarget) {
            const zeDOZ_KeyframesManager* keyframes = object.GetKeyframesManager();
            const zeDOZ_TrackingView* keyframe = keyframes ? keyframes->GetCurrentKeyframe() : nullptr;
            // A quarter of the frame covers a quarter of the window because DrawImage applies the
            // same zoom: a 640 pixel wide frame in a 1280 pixel wide window gives a thumbnail of
            // 160 pixels, shown 320 wide. That matches the offset of a quarter window from the
            // right edge. The minimum of 1 keeps cv::resize from an empty size.
            const cv::Size quarter(std::max(frame.cols / 4, 1), std::max(frame.rows / 4, 1));
            if (keyframe != nullptr && keyframe->Image() != nullptr && !keyframe->Image()->image.empty()) {
                cv::resize(keyframe->Image()->image, m_keyframeThumbnail, quarter);
            } else {
                // Without a keyframe image the corner turns black, so the user can tell it from a
                // keyframe that is present.
                m_keyframeThumbnail.create(quarter, frame.type());
                m_keyframeThumbnail.setTo(cv::Scalar::all(0));
            }
            DrawImage(m_keyframeThumbnail, m_windowWidth - m_windowWidth / 4, 0, m_windowWidth, m_windowHeight,
                      true);
        }
        if (m_selectedTarget != i && m_selectedTarget != -1) continue;
        const zecMesh3D* model = object.GetModel();
        const bool tracked = object.GetState() == zeDOZ_ObjectTracking::STATE_TRACKED;
        const pymProjectivePose& pose = object.GetPose();
        // A pose found by detection flashes for a few frames.
        if (object.IsDrawDetection() && object.GetFramesLeftToDraw() > 0) {
            if (model != nullptr) drawModel(*model, object.GetDetectionPose(), true, 1.0f, 0.0f, 0.0f, 1.0f);
            // Counted even when there is no model to draw, so that the flash runs out in either
            // case.
            object.CountFrameDrawn();
        }
        if (model != nullptr && m_flags.drawModels && (tracked || m_flags.showUntrackedModels)) {
            if (!m_flags.shadedModels) {
                drawModel(*model, pose, true, 0.0f, 1.0f, 0.0f, 1.0f);
            } else if (tracked) {
                // Tells the targets apart by their shade of blue: target 0 is pure blue, target 1
                // has red and green at 0.3, and from target 4 on (1.2, capped at 1) the colour is
                // white.
                const float a = std::min(0.3f * float(i), 1.0f);
                drawModel(*model, pose, false, a, a, 1.0f, 0.3f);
            } else {
                drawModel(*model, pose, false, 1.0f, 0.2f, 0.2f, 0.3f);
            }
        }
        if (i == pointTarget) {
            drawFeaturePoints(object);
            drawInliers(object);
        }
        if (m_flags.drawAxes) drawAxes(model, pose);
        const zeDOZ_KeyframesManager* keyframes = object.GetKeyframesManager();
        const zeDOZ_TrackingView* keyframe = keyframes ? keyframes->GetCurrentKeyframe() : nullptr;
        if (m_flags.drawKeyframeModels && model != nullptr && keyframe != nullptr)
            drawModel(*model, keyframe->Pose(), true, 0.0f, 0.0f, 1.0f, 1.0f);
        if (i == 0 && pointTarget == 0 && m_flags.pointModeB && object.GetTargetType() == 0 &&
            object.GetState() == zeDOZ_ObjectTracking::STATE_DETECTION && object.GetDetectionManager() != nullptr)
            drawDetectedKeypoints(*object.GetDetectionManager());
        if (m_flags.drawCorrelation) drawCorrelation(object);
    }
}

// Differs from the full tracker's view in its flags: showUntrackedModels alone decides about
// untracked targets, and drawModels about tracked ones. A tracked target without shading shows its
// points or a fixed box, not a wireframe. Targets without a mesh are passed over entirely, axes
// included.
void zecDOZ_DebugDisplay::drawLightTracker(TrackerLiteManager& tracker, int32_t pointTarget) {
    const int32_t count = tracker.GetObjectCount();
    const auto searching = [](const pymObjectTrackingLite& object) {
        return object.GetState() == pymObjectTrackingLite::STATE_RECOGNITION ||
               object.GetState() == pymObjectTrackingLite::STATE_RECOVERY;
    };
    for (int32_t i = 0; i < count; ++i) {
        if (m_selectedTarget != i && m_selectedTarget != -1) continue;
        const pymObjectTrackingLite& object = *tracker.GetObjectResult(i);
        const zecMesh3D* model = object.GetModelMesh();
        if (model == nullptr) continue;
        const pymProjectivePose& pose = object.GetPose();
        const bool tracked = object.GetState() == pymObjectTrackingLite::STATE_TRACKED;
        if (!tracked && m_flags.showUntrackedModels) {
            if (m_flags.shadedModels)
                drawModel(*model, pose, false, 1.0f, 0.2f, 0.2f, 0.3f);
            else
                drawModel(*model, pose, true, 0.0f, 1.0f, 0.0f, 1.0f);
        } else if (tracked && m_flags.drawModels) {
            if (m_flags.shadedModels) {
                drawModel(*model, pose, false, 0.0f, 0.0f, 1.0f, 0.3f);
                if (i == pointTarget) drawLightPoints(object);
            } else if (i == pointTarget) {
                drawLightPoints(object);
            } else {
                drawLightBox(pose);
            }
        }
        // A searching point target shows the points of the first searching object.
        if (i == pointTarget && searching(object)) {
            // Runs over all objects whatever the selection, and is sure to find one, at the latest
            // object i itself.
            for (int32_t n = 0; n < count; ++n)
                if (searching(*tracker.GetObjectResult(n))) {
                    drawLightFeatures(*tracker.GetObjectResult(n));
                    break;
                }
        }
        if (m_flags.drawAxes) drawAxes(model, pose);
    }
}

void zecDOZ_DebugDisplay::drawLightPoints(const pymObjectTrackingLite& object) {
    if (m_flags.pointModeA)
        drawLightFeatures(object);
    else
        drawLightMatches(object);
}

// Shows each point as a circle with a short line along its orientation. Rows grow downwards in
// this view, so an angle of 0 points right and a quarter turn points down. Red marks a negative
// orientation.
void zecDOZ_DebugDisplay::drawLightFeatures(const pymObjectTrackingLite& object) {
    loadFramePixels();
    const pymMatchObservationSet& set = object.GetCurrentSet();
    for (int32_t n = 0; n < set.Count(); ++n) {
        const pymMatchObservation& p = set[n];
        if (p.orientation < 0.0)
            glColor3f(1.0f, 0.0f, 0.0f);
        else
            glColor3f(0.0f, 1.0f, 0.0f);
        drawCircle(p.u, p.v, 2.0, 32);
        // One line batch per point, because drawCircle opens its own glBegin block and such blocks
        // cannot be nested.
        glBegin(GL_LINES);
        glVertex2d(p.u, p.v);
        glVertex2d(p.u + 2.0 * std::cos(p.orientation), p.v + 2.0 * std::sin(p.orientation));
        glEnd();
    }
}

// Shows the outcome of matching: a square for a point in use, a red diagonal cross for one that is
// not. A point in state 1 also gets a line to its second position, blue when in use and red
// otherwise.
void zecDOZ_DebugDisplay::drawLightMatches(const pymObjectTrackingLite& object) {
    loadFramePixels();
    const pymMatchObservationSet& set = object.GetCurrentSet();
    glBegin(GL_LINES);
    for (int32_t n = 0; n < set.Count(); ++n) {
        const pymMatchObservation& p = set[n];
        if (p.used) {
            // A square of one pixel about the point; a blue line to where a followed point came from.
            if (p.state == 2)
                glColor3f(1.0f, 0.0f, 0.0f);
            else
                glColor3f(0.0f, 1.0f, 0.0f);
            // GL_LINES takes vertices in pairs, so each corner of the square is given twice, once
            // as the end of a side and once as the start of the next.
            const double x0 = p.u - 1.0, y0 = p.v - 1.0, x1 = p.u + 1.0, y1 = p.v + 1.0;
            glVertex2d(x0, y0), glVertex2d(x1, y0), glVertex2d(x1, y0), glVertex2d(x1, y1);
            glVertex2d(x1, y1), glVertex2d(x0, y1), glVertex2d(x0, y1), glVertex2d(x0, y0);
            if (p.state == 1) {
                glColor3f(0.0f, 0.0f, 1.0f);
                glVertex2d(p.u, p.v), glVertex2d(p.u2, p.v2);
            }
        } else {
            glColor3f(1.0f, 0.0f, 0.0f);
            glVertex2d(p.u - 2.0, p.v - 2.0), glVertex2d(p.u + 2.0, p.v + 2.0);
            glVertex2d(p.u - 2.0, p.v + 2.0), glVertex2d(p.u + 2.0, p.v - 2.0);
            if (p.state == 1) glVertex2d(p.u, p.v), glVertex2d(p.u2, p.v2);
        }
    }
    glEnd();
}

// Picks the model and pose that the picking methods work on. The full tracker goes first, and the
// light one is used only if the full one is absent or has no objects.
void zecDOZ_DebugDisplay::ChooseEditedTarget(ObjectTrackingManager* fullTracker, TrackerLiteManager* lightTracker) {
    // Cleared first, so that no pointer to an earlier target remains when nothing is selected or
    // the trackers are empty.
    SetEditedTarget(nullptr, nullptr);
    if (m_selectedTarget < 0) return;
    // A target beyond the last edits the first.
    if (fullTracker != nullptr && fullTracker->GetObjectCount() > 0) {
        const int32_t n = m_selectedTarget < fullTracker->GetObjectCount() ? m_selectedTarget : 0;
        zeDOZ_ObjectTracking& object = *fullTracker->GetObject(n);
        SetEditedTarget(object.GetModel(), &object.GetPose());
    } else if (lightTracker != nullptr && lightTracker->GetObjectCount() > 0) {
        const int32_t n = m_selectedTarget < lightTracker->GetObjectCount() ? m_selectedTarget : 0;
        pymObjectTrackingLite& object = *lightTracker->GetObjectResult(n);
        SetEditedTarget(object.GetModelMesh(), &object.GetPose());
    }
}

// Draws a mesh as lines or as filled triangles. With an alpha of 0.3 the picture keeps 70 % of
// what lies behind the surface, so the camera image stays visible through a shaded model.
void zecDOZ_DebugDisplay::drawModel(const zecMesh3D& model, const pymProjectivePose& pose, bool wire, float r,
                                    float g, float b, float alpha) {
    loadCamera(pose);
    glDisable(GL_LIGHTING);
    // Back faces are drawn as well, so a wireframe shows its far side and the result does not
    // depend on the winding of the mesh.
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    // With LEQUAL a second drawing at the same pose passes the depth test and covers the first;
    // the default, LESS, would reject it.
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (wire) {
        glEnable(GL_LINE_SMOOTH);
        glLineWidth(float(m_lineWidth));
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    }
    glColor4f(r, g, b, alpha);
    const zeVec3d* vertices = model.getVertices();
    const zeTriangle3i* triangles = model.getTriangles();
    glBegin(GL_TRIANGLES);
    for (uint32_t t = 0; t < model.getTriangleCount(); ++t)
        for (int k = 0; k < 3; ++k) {
            const int32_t index = triangles[t][k];
            if (index >= 0 && uint32_t(index) < model.getVertexCount()) glVertex3dv(vertices[index]);
        }
    glEnd();
    if (wire) {
        // The polygon mode is global state: left at GL_LINE, the filled box of drawLightBox and
        // later shaded models would come out as outlines.
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glDisable(GL_LINE_SMOOTH);
    }
}

// Draws the model's axes, x red, y green and z blue, with arrow heads and an x-shaped mark on the
// first. All lengths are fractions of the scale from axisLength, which also covers a missing
// model.
void zecDOZ_DebugDisplay::drawAxes(const zecMesh3D* model, const pymProjectivePose& pose) {
    loadCamera(pose);
    const double s = axisLength(model);
    glMatrixMode(GL_MODELVIEW);
    glScaled(s, s, s);
    // The axes start inside the model, so a depth test would hide them behind its surface.
    glDisable(GL_DEPTH_TEST);
    glLineWidth(float(m_lineWidth));
    glBegin(GL_LINES);
    const double length = 0.5, head = 0.05;
    for (int axis = 0; axis < 3; ++axis) {
        glColor4f(axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f, 1.0f);
        double end[3] = {0, 0, 0}, side[3] = {0, 0, 0};
        end[axis] = length;
        // The head is spread along the next axis in turn: x towards y, y towards z, z towards x.
        // For x the tip is (0.5, 0, 0) and the two strokes run back to (0.45, 0.05, 0) and (0.45,
        // -0.05, 0).
        side[(axis + 1) % 3] = head;
        glVertex3d(0, 0, 0);
        glVertex3dv(end);
        for (double sign : {1.0, -1.0}) {
            glVertex3dv(end);
            double back[3] = {end[0], end[1], end[2]};
            back[axis] -= head;
            for (int k = 0; k < 3; ++k) back[k] += sign * side[k];
            glVertex3dv(back);
        }
    }
    // The x mark on the x axis.
    glColor4f(1.0f, 0.0f, 0.0f, 1.0f);
    // The mark is centred at 0.3 on the axis, with strokes between x = 0.25 and 0.35.
    const double c = length * 0.6, m = head;
    glVertex3d(c - m, -m, 0);
    glVertex3d(c + m, m, 0);
    glVertex3d(c - m, m, 0);
    glVertex3d(c + m, -m, 0);
    glEnd();
}

void zecDOZ_DebugDisplay::drawLightBox(const pymProjectivePose& pose) {
    loadCamera(pose);
    static const double corners[8][3] = {{-2, -2, 0},  {2, -2, 0},  {2, 2, 0},  {-2, 2, 0},
                                         {-2, -2, 15}, {2, -2, 15}, {2, 2, 15}, {-2, 2, 15}};
    // The corners of a face are listed in order around its edge; both GL_QUADS and the line loops
    // need this, and any other order would give crossed shapes.
    static const int faces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glColor4f(0.2f, 0.2f, 0.8f, 1.0f);
    glBegin(GL_QUADS);
    for (const auto& face : faces)
        for (int k : face) glVertex3dv(corners[k]);
    glEnd();
    glColor4f(0.0f, 1.0f, 0.0f, 0.5f);
    for (const auto& face : faces) {
        glBegin(GL_LINE_LOOP);
        for (int k : face) glVertex3dv(corners[k]);
        glEnd();
    }
}

// Opens its own glBegin block, so it must not be called between glBegin and glEnd. The loop closes
// itself, so the last vertex is one step short of the first. Units are those of the view loaded by
// the caller.
void zecDOZ_DebugDisplay::drawCircle(double x, double y, double radius, int segments) {
    glBegin(GL_LINE_LOOP);
    for (int k = 0; k < segments; ++k) {
        const double a = 2.0 * M_PI * k / segments;
        glVertex2d(x + radius * std::cos(a), y + radius * std::sin(a));
    }
    glEnd();
}

// Shows how the current points match the keyframe: green for inliers, blue for matches that are
// not inliers, and a small red circle for points without a match.
void zecDOZ_DebugDisplay::drawFeaturePoints(const zeDOZ_ObjectTracking& object) {
    loadFramePixels();
    const zecDOZ_FeaturePointList& points = object.GetCurrentPoints();
    const double searchRadius = std::max(object.GetMaxDisparityU(), object.GetMaxDisparityV());
    for (int32_t n = 0; n < points.Count(); ++n) {
        const zecDOZ_FeaturePoint& point = points[n];
        if (point.keyframeMatch != nullptr) {
            if (point.keyframeInlier)
                glColor3f(0.0f, 1.0f, 0.0f);
            else
                glColor3f(0.0f, 0.0f, 1.0f);
            // In point mode A the circle has the larger of the two search margins as its radius
            // and so shows how far a match was looked for; otherwise it is a plain mark of 3
            // pixels.
            drawCircle(point.x, point.y, m_flags.pointModeA ? searchRadius : 3.0, kCircleSegments);
        } else {
            glColor3f(1.0f, 0.0f, 0.0f);
            drawCircle(point.x, point.y, 1.0, kCircleSegments);
        }
    }
}

void zecDOZ_DebugDisplay::drawInliers(const zeDOZ_ObjectTracking& object) {
    loadFramePixels();
    glLineWidth(float(m_lineWidth));
    glColor3f(0.0f, 1.0f, 0.0f);
    // The arms grow with the line width so that the cross stays readable: a width of 2 gives arms
    // of 4 pixels, a cross 8 pixels across.
    const double arm = 2.0 * m_lineWidth;
    const zecDOZ_FeaturePointList& points = object.GetCurrentPoints();
    glBegin(GL_LINES);
    for (int32_t n = 0; n < points.Count(); ++n) {
        const zecDOZ_FeaturePoint& point = points[n];
        if (!point.previousInlier) continue;
        glVertex2d(point.x - arm, point.y), glVertex2d(point.x + arm, point.y);
        glVertex2d(point.x, point.y - arm), glVertex2d(point.x, point.y + arm);
    }
    glEnd();
}

void zecDOZ_DebugDisplay::drawDetectedKeypoints(const zecObjectDetectionManager& detection) {
    // Triples: the level's factor 2^level, then the column and row in frame pixels.
    const int32_t count = detection.GetFirstObjectFeatures(m_detectedKeypoints);
    loadFramePixels();
    glColor3f(0.0f, 1.0f, 0.0f);
    // Bounded by the buffer's size as well as by the returned count, since each turn reads three
    // entries.
    for (int32_t n = 0; n < count && size_t(3 * n + 2) < m_detectedKeypoints.size(); ++n) {
        int32_t level = 0;
        // Halving until 1 recovers the level from its factor: 4 takes two steps and gives level 2,
        // hence a radius of 2. A factor of 1 gives the full radius of 4, and from 16 on the radius
        // is 0.
        for (int32_t factor = m_detectedKeypoints[size_t(3 * n)]; factor > 1; factor >>= 1) ++level;
        drawCircle(m_detectedKeypoints[size_t(3 * n + 1)], m_detectedKeypoints[size_t(3 * n + 2)],
                   std::max(4 - level, 0), kCircleSegments);
    }
}

// Draws a line from each current point to its match in the keyframe and to its match in the
// previous frame, so a point can have two. Green and cyan are inliers and outliers against the
// keyframe, red and yellow against the previous frame.
void zecDOZ_DebugDisplay::drawCorrelation(const zeDOZ_ObjectTracking& object) {
    loadFramePixels();
    glDisable(GL_LIGHTING);
    const pymProjectivePose& pose = object.GetPose();
    // Points are in the pixels of the pose's image size and are brought to the display size: with
    // widths of 320 and 640, column 100 is drawn at 200. A pose without a size leaves them
    // unscaled.
    const double sx = pose.Width() > 0 ? double(m_width) / pose.Width() : 1.0;
    const double sy = pose.Height() > 0 ? double(m_height) / pose.Height() : 1.0;
    const zecDOZ_FeaturePointList& points = object.GetCurrentPoints();
    // Each line shaded from its first colour at the point to its second at the match.
    const auto line = [&](const zecDOZ_FeaturePoint& from, const zecDOZ_FeaturePoint& to, const float* a,
                          const float* b) {
        glColor3fv(a);
        glVertex2d(from.x * sx, from.y * sy);
        glColor3fv(b);
        glVertex2d(to.x * sx, to.y * sy);
    };
    static const float keyframeInlier[2][3] = {{0, 1, 0}, {0, 0.7f, 0}};
    static const float keyframeOutlier[2][3] = {{0, 1, 1}, {0, 0.5f, 0.5f}};
    static const float previousInlier[2][3] = {{1, 0, 0}, {0.7f, 0, 0}};
    static const float previousOutlier[2][3] = {{1, 1, 0}, {0.5f, 0.5f, 0}};
    // Needed for the colour to run along the line; flat shading would give the whole line the
    // colour of its second vertex.
    glShadeModel(GL_SMOOTH);
    glBegin(GL_LINES);
    for (int32_t n = 0; n < points.Count(); ++n) {
        const zecDOZ_FeaturePoint& point = points[n];
        if (point.keyframeMatch != nullptr) {
            const auto& c = point.keyframeInlier ? keyframeInlier : keyframeOutlier;
            line(point, *point.keyframeMatch, c[0], c[1]);
        }
        if (point.previousMatch != nullptr) {
            const auto& c = point.previousInlier ? previousInlier : previousOutlier;
            line(point, *point.previousMatch, c[0], c[1]);
        }
    }
    glEnd();
}

// ---- Picking and point pairs ----

void zecDOZ_DebugDisplay::SetEditMode(bool on, bool fourPointMode) {
    m_editing = on;
    m_fourPointMode = fourPointMode;
}

// Keeps both pointers without taking ownership, so the mesh and pose must outlive their use in
// picking, or be replaced by the next call.
void zecDOZ_DebugDisplay::SetEditedTarget(const zecMesh3D* model, const pymProjectivePose* pose) {
    m_editedModel = model;
    m_editedPose = pose;
}

// Remembers a click in window pixels with rows counted from the bottom, as the viewport has them,
// and stores it relative to the viewport's corner. Clicks outside the viewport are ignored, its
// right and top limits included: with a width of 640, column 639 is the last accepted. No pair
// changes until ApplySelection runs.
void zecDOZ_DebugDisplay::SelectImagePoint(int32_t x, int32_t y) {
    const int32_t* v = m_viewport;
    if (x < v[0] || y < v[1] || x >= v[0] + v[2] || y >= v[1] + v[3]) return;
    if (m_fourPointMode && m_imagePoints.size() >= 4) return;
    m_clicked[0] = x - v[0];
    m_clicked[1] = y - v[1];
    m_clickPending = true;
}

// Fetches the matrices that drawing uses, so that picking meets the vertices where they are seen.
// They are widened to double for gluProject and glMultMatrixd. The edited pose is dereferenced
// without a test, so callers check HasEditedTarget() first.
void zecDOZ_DebugDisplay::pickingMatrices() {
    float projection[16];
    m_camera.GetGLProjection(projection, m_width, m_height, m_near, m_far);
    for (int i = 0; i < 16; ++i) m_projection[i] = projection[i];
    m_editedPose->GetGLModelView(m_modelView);
}

// Finds the model vertex under the cursor with OpenGL's selection mode: each vertex is drawn as a
// point under its index as name, and nothing reaches the window. Without a hit the vertex picked
// before stays in place.
void zecDOZ_DebugDisplay::PickVertex(int32_t x, int32_t y) {
    if (!HasEditedTarget() || m_width <= 0 || m_height <= 0) return;
    pickingMatrices();
    // The buffer has to be handed over before the switch to GL_SELECT, which fails without one.
    glSelectBuffer(GLsizei(m_selectionBuffer.size()), m_selectionBuffer.data());
    glRenderMode(GL_SELECT);
    glInitNames();
    // glLoadName replaces the top of the name stack and is an error on an empty one, so a
    // placeholder is pushed first.
    glPushName(0);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // The pick matrix goes in ahead of the projection, so that it narrows the already projected
    // view to the few pixels around the cursor. In the other order it would act on camera
    // coordinates.
    gluPickMatrix(x, y, kPickWindow, kPickWindow, m_viewport);
    glMultMatrixd(m_projection);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadMatrixd(m_modelView);
    const zeVec3d* vertices = m_editedModel->getVertices();
    for (uint32_t i = 0; i < m_editedModel->getVertexCount(); ++i) {
        glLoadName(i);
        glBegin(GL_POINTS);
        glVertex3dv(vertices[i]);
        glEnd();
    }
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    // Leaving selection mode returns the number of records and completes the buffer, so it is read
    // only after this call.
    m_hitCount = glRenderMode(GL_RENDER);
    // A hit record: name count, depth range, then the names.
    if (m_hitCount > 0 && m_selectionBuffer[0] >= 1) {
        // Records follow the drawing order, so the first belongs to the lowest vertex index within
        // the window. Entry 3 is its name, after the count and the two depths.
        const uint32_t index = m_selectionBuffer[3];
        if (index < m_editedModel->getVertexCount()) {
            for (int k = 0; k < 3; ++k) m_pickedVertex[k] = vertices[index][k];
            m_vertexPicked = true;
        }
    }
}

// Selects an existing pair by a click near either of its ends: the projected model point or the
// stored image point. The lowest index wins when several are close. The pair's values are loaded
// into the pending vertex and click, ready to be changed.
void zecDOZ_DebugDisplay::PickImagePoint(int32_t x, int32_t y) {
    if (!HasEditedTarget()) return;
    pickingMatrices();
    for (size_t i = 0; i < m_modelPoints.size(); ++i) {
        double wx = 0, wy = 0, wz = 0;
        const cv::Point3d& p = m_modelPoints[i];
        const bool projected = gluProject(p.x, p.y, p.z, m_modelView, m_projection, m_viewport, &wx, &wy, &wz) == GL_TRUE;
        const bool nearModel = projected && std::hypot(wx - x, wy - y) <= kPickDistance;
        // Stored image points are relative to the viewport, while the cursor and gluProject use
        // window coordinates, so the corner is added back. Model points can outnumber image
        // points, hence the test of the index.
        const bool nearImage = i < m_imagePoints.size() &&
                               std::hypot(m_imagePoints[i].x + m_viewport[0] - x,
                                          m_imagePoints[i].y + m_viewport[1] - y) <= kPickDistance;
        if (!nearModel && !nearImage) continue;
        m_pointSelected = true;
        m_selectedPair = int32_t(i);
        m_pickedVertex[0] = p.x;
        m_pickedVertex[1] = p.y;
        m_pickedVertex[2] = p.z;
        if (i < m_imagePoints.size()) {
            // m_clickPending is not set: the old position is only a starting value, and
            // ApplySelection leaves the image point alone unless a new click follows.
            m_clicked[0] = m_imagePoints[i].x;
            m_clicked[1] = m_imagePoints[i].y;
        }
        return;
    }
}

// Turns the pending choice into a pair. With a pair selected its vertex and, after a new click,
// its image point are replaced; otherwise a new pair is added, which needs both a click and a
// picked vertex, in either order.
void zecDOZ_DebugDisplay::ApplySelection() {
    const cv::Point3d vertex(m_pickedVertex[0], m_pickedVertex[1], m_pickedVertex[2]);
    const cv::Point2i click(m_clicked[0], m_clicked[1]);
    if (m_pointSelected && m_selectedPair >= 0 && size_t(m_selectedPair) < m_modelPoints.size()) {
        const size_t i = size_t(m_selectedPair);
        if (m_clickPending) {
            // An image point is appended only if this pair is the next one without a partner, so
            // the image list has no gaps and equal indices keep belonging together. A click for a
            // later pair is dropped.
            if (i < m_imagePoints.size())
                m_imagePoints[i] = click;
            else if (i == m_imagePoints.size())
                m_imagePoints.push_back(click);
        }
        m_modelPoints[i] = vertex;
        m_clickPending = false;
        // Four-point mode offers the next model point.
        if (m_fourPointMode && i + 1 < m_modelPoints.size() && m_imagePoints.size() < 4) {
            m_selectedPair = int32_t(i + 1);
            const cv::Point3d& next = m_modelPoints[i + 1];
            m_pickedVertex[0] = next.x;
            m_pickedVertex[1] = next.y;
            m_pickedVertex[2] = next.z;
            m_vertexPicked = true;
        } else {
            m_pointSelected = false;
            m_selectedPair = -1;
        }
        return;
    }
    if (!m_clickPending || !m_vertexPicked) return;
    if (m_fourPointMode && m_imagePoints.size() >= 4) return;
    // Pairs stay index-aligned: a model list longer than the image list is trimmed first.
    m_modelPoints.resize(m_imagePoints.size());
    m_imagePoints.push_back(click);
    m_modelPoints.push_back(vertex);
    m_clickPending = false;
    m_vertexPicked = false;
}

// Removes the selected pair from both lists, so the later pairs move down together and stay
// aligned; a model point still without an image point goes alone. In four-point mode nothing is
// erased, but the selection and pending input are dropped all the same.
void zecDOZ_DebugDisplay::DeleteSelectedPair() {
    if (!m_fourPointMode && m_pointSelected && m_selectedPair >= 0) {
        const size_t i = size_t(m_selectedPair);
        if (i < m_imagePoints.size()) m_imagePoints.erase(m_imagePoints.begin() + long(i));
        if (i < m_modelPoints.size()) m_modelPoints.erase(m_modelPoints.begin() + long(i));
    }
    m_pointSelected = m_clickPending = m_vertexPicked = false;
    m_selectedPair = -1;
}

void zecDOZ_DebugDisplay::ClearPairs() {
    m_imagePoints.clear();
    m_modelPoints.clear();
    m_pointSelected = m_clickPending = m_vertexPicked = false;
    m_selectedPair = -1;
}

// Drops the selection and pending input but keeps the pairs. Four-point mode ignores the call,
// since it would lose the place in its sequence of model points.
void zecDOZ_DebugDisplay::ResetSelection() {
    if (m_fourPointMode) return;
    m_pointSelected = m_clickPending = m_vertexPicked = false;
    m_selectedPair = -1;
}

// Starts a new set in which all vertices of the edited model are model points still waiting for
// image points. The first is selected at once, so the next click followed by ApplySelection gives
// it a partner. Existing pairs are lost even when there is no model.
void zecDOZ_DebugDisplay::LoadModelVertices() {
    ClearPairs();
    if (m_editedModel == nullptr) return;
    const zeVec3d* vertices = m_editedModel->getVertices();
    for (uint32_t i = 0; i < m_editedModel->getVertexCount(); ++i)
        m_modelPoints.emplace_back(vertices[i][0], vertices[i][1], vertices[i][2]);
    if (m_modelPoints.empty()) return;
    m_pointSelected = true;
    m_selectedPair = 0;
    m_pickedVertex[0] = m_modelPoints[0].x;
    m_pickedVertex[1] = m_modelPoints[0].y;
    m_pickedVertex[2] = m_modelPoints[0].z;
    m_vertexPicked = true;
}

// Gives the clicked points in image pixels, in the order of the pairs and still with rows counted
// from the bottom. Empty as long as no viewport is set. At equal window and image sizes a click on
// the bottom row, y = 0, gives 1.0; a height of 480 minus that is 479, the last row.
std::vector<cv::Point2d> zecDOZ_DebugDisplay::GetImagePoints() const {
    std::vector<cv::Point2d> points;
    if (m_viewport[2] <= 0 || m_viewport[3] <= 0) return points;
    const double sx = double(m_width) / m_viewport[2], sy = double(m_height) / m_viewport[3];
    // Pixel centres: window pixel x covers [x, x + 1); image pixel u has its centre at u.
    for (const cv::Point2i& p : m_imagePoints) points.emplace_back((p.x + 0.5) * sx - 0.5, (p.y + 0.5) * sy + 0.5);
    return points;
}

// Shows the pairs being edited: blue upright crosses at the clicked points, cyan diagonal ones at
// the projected model points, and a yellow square with a cross at the current vertex. Needs an
// edited target, which Draw checks.
void zecDOZ_DebugDisplay::drawPairs() {
    // Window pixels, rows from the bottom, as the pairs are kept.
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, m_viewport[2], 0.0, m_viewport[3], -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    pickingMatrices();
    const auto cross = [](double x, double y, double half, bool diagonal) {
        glBegin(GL_LINES);
        if (diagonal) {
            glVertex2d(x - half, y - half), glVertex2d(x + half, y + half);
            glVertex2d(x - half, y + half), glVertex2d(x + half, y - half);
        } else {
            glVertex2d(x - half, y), glVertex2d(x + half, y);
            glVertex2d(x, y - half), glVertex2d(x, y + half);
        }
        glEnd();
    };
    // The clicked image points as reference marks.
    glColor3f(0.0f, 0.0f, 1.0f);
    for (const cv::Point2i& point : m_imagePoints) cross(point.x, point.y, 2.5, false);
    glColor3f(0.0f, 1.0f, 1.0f);
    for (size_t i = 0; i < m_modelPoints.size(); ++i) {
        // The selected pair's model point is left to the yellow mark below, which also follows a
        // newly picked vertex before it is applied.
        if (m_pointSelected && int32_t(i) == m_selectedPair) continue;
        double wx = 0, wy = 0, wz = 0;
        const cv::Point3d& p = m_modelPoints[i];
        if (gluProject(p.x, p.y, p.z, m_modelView, m_projection, m_viewport, &wx, &wy, &wz) == GL_TRUE)
            cross(wx - m_viewport[0], wy - m_viewport[1], 2.5, true);
    }
    if (m_pointSelected || m_vertexPicked) {
        double wx = 0, wy = 0, wz = 0;
        if (gluProject(m_pickedVertex[0], m_pickedVertex[1], m_pickedVertex[2], m_modelView, m_projection,
                       m_viewport, &wx, &wy, &wz) == GL_TRUE) {
            glColor3f(1.0f, 1.0f, 0.0f);
            glBegin(GL_LINE_LOOP);
            glVertex2d(wx - 5, wy - 5), glVertex2d(wx + 5, wy - 5), glVertex2d(wx + 5, wy + 5), glVertex2d(wx - 5, wy + 5);
            glEnd();
            cross(wx, wy, 5, false);
        }
    }
}

}  // namespace ZE
