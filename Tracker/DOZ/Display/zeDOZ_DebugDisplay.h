#pragma once
// The tracker's debug display: each processed frame drawn with OpenGL into the
// current context, with what the trackers know over it (models at their
// poses, feature points, axes, texts), and the picking of pairs of model
// vertices and image points from which the application computes a pose.
// Every operation runs on the thread whose context is current.

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/DOZ/Tracker/pymProjectivePose.h"

namespace ZE {

class ObjectTrackingManager;
class TrackerLiteManager;
class zeDOZ_ObjectTracking;
class zeDOZ_SubImage;
class pymObjectTrackingLite;
class zecMesh3D;
class zecObjectDetectionManager;
class zecTrackingContext;

class zecDOZ_DebugDisplay {
public:
    struct zesFlags {
        bool showTrackingRate = true;
        bool showTrackingState = true;
        bool showInlierCounts = false;
        bool showExclusionMask = false;
        bool drawModels = true;
        bool drawKeyframeModels = false;
        bool drawCorrelation = false;
        bool showTrackingInformation = true;  // no text at all while off
        bool drawAxes = false;
        bool pointModeA = false;  // points as circles of their search radius
        bool pointModeB = true;   // points as small circles
        bool showUntrackedModels = false;
        bool shadedModels = true;
    };

    zecDOZ_DebugDisplay();

    // The RENDERING values, and the display camera: the camera model rescaled to width x height.
    void Configure(const zecTrackingContext& context, int32_t width, int32_t height);
    // Hershey simplex at scale 0.5, thickness 1.
    void InitFont();

    // One complete view; either tracker and the sub-image state may be null.
    // The texts are drawn into the frame.
    void Draw(ObjectTrackingManager* fullTracker, TrackerLiteManager* lightTracker, cv::Mat& frame,
              int32_t keyTarget, int32_t pointTarget, const zeDOZ_SubImage* subImage);
    // The frame alone (with the sub-image window outlined when given).
    void DrawFrame(cv::Mat& frame, const zeDOZ_SubImage* subImage);
    // The image with its top-left corner at window pixel (x, y), rows from the top.
    void DrawImage(const cv::Mat& image, int32_t x, int32_t y, int32_t windowWidth, int32_t windowHeight,
                   bool disableDepthTest);
    // Orthographic image pixels over the whole window; nothing for a window of no size.
    void SetPixelView(int32_t imageWidth, int32_t imageHeight, int32_t windowWidth, int32_t windowHeight);

    zesFlags& Flags() { return m_flags; }
    const zesFlags& Flags() const { return m_flags; }
    pymProjectivePose& Camera() { return m_camera; }
    int32_t GetWidth() const { return m_width; }
    // The window of the last pixel view (0 before the first).
    int32_t GetWindowWidth() const { return m_windowWidth; }
    int32_t GetWindowHeight() const { return m_windowHeight; }
    int32_t GetHeight() const { return m_height; }
    double GetNearPlane() const { return m_near; }
    double GetFarPlane() const { return m_far; }
    void SetNearPlane(double distance) { m_near = distance; }
    void SetFarPlane(double distance) { m_far = distance; }
    bool IsHighQuality() const { return m_highQuality; }
    bool IsManualPose() const { return m_manualPose; }
    void SetManualPose(bool on) { m_manualPose = on; }
    // Shown instead of the frame while the pose is manual.
    void SetStillImage(const cv::Mat& image) { m_stillImage = image.clone(); }
    const cv::Mat& GetStillImage() const { return m_stillImage; }
    int32_t GetSelectedTarget() const { return m_selectedTarget; }
    void SetSelectedTarget(int32_t target) { m_selectedTarget = target; }
    int32_t GetGridTarget() const { return m_gridTarget; }
    int32_t GetBoxTarget() const { return m_boxTarget; }
    // The light tracker's last update, for its rate text.
    void SetLightTrackingTime(double milliseconds) { m_lightTrackingMilliseconds = milliseconds; }
    void SetGridTarget(int32_t target) { m_gridTarget = target; }
    void SetBoxTarget(int32_t target) { m_boxTarget = target; }

    // ---- Picking and point pairs ----

    void SetEditMode(bool on, bool fourPointMode);
    bool IsEditing() const { return m_editing; }
    bool IsFourPointMode() const { return m_fourPointMode; }
    // The model whose vertices are picked and the pose it is seen with (not
    // owned): the selected target's, chosen again by Draw and before each pick
    // (the trackers may have rebuilt their objects since).
    void SetEditedTarget(const zecMesh3D* model, const pymProjectivePose* pose);
    void ChooseEditedTarget(ObjectTrackingManager* fullTracker, TrackerLiteManager* lightTracker);
    bool HasEditedTarget() const { return m_editedModel != nullptr && m_editedPose != nullptr; }
    // Window pixels, rows counted from the bottom.
    void SelectImagePoint(int32_t x, int32_t y);
    void PickVertex(int32_t x, int32_t y);
    void PickImagePoint(int32_t x, int32_t y);
    void ApplySelection();
    void DeleteSelectedPair();
    void ClearPairs();
    // Outside four-point mode: no pair selected, no click, no vertex.
    void ResetSelection();
    // Every vertex of the edited model as a model point; the first is offered.
    void LoadModelVertices();
    const std::vector<cv::Point3d>& GetModelPoints() const { return m_modelPoints; }
    // The clicked pixels' centres in processing-image pixels, y counted from the
    // bottom so that the image row is the height less y.
    std::vector<cv::Point2d> GetImagePoints() const;
    size_t GetImagePointCount() const { return m_imagePoints.size(); }
    bool IsPairSelected() const { return m_pointSelected; }
    int32_t GetSelectedPair() const { return m_selectedPair; }
    bool IsVertexPicked() const { return m_vertexPicked; }
    bool IsClickPending() const { return m_clickPending; }
    const double* GetPickedVertex() const { return m_pickedVertex; }
    const int32_t* GetPickingViewport() const { return m_viewport; }

private:
    void drawFullTracker(ObjectTrackingManager& tracker, cv::Mat& frame, int32_t keyTarget, int32_t pointTarget);
    void drawLightTracker(TrackerLiteManager& tracker, int32_t pointTarget);
    void drawTexts(ObjectTrackingManager* fullTracker, TrackerLiteManager* lightTracker, cv::Mat& frame);
    void drawMasksAndBoxes(ObjectTrackingManager& tracker, cv::Mat& frame);
    void drawBackground(const cv::Mat& frame);
    // The model's triangles at the pose, filled or as lines.
    void drawModel(const zecMesh3D& model, const pymProjectivePose& pose, bool wire, float r, float g, float b,
                   float alpha);
    void drawAxes(const zecMesh3D* model, const pymProjectivePose& pose);
    void drawLightBox(const pymProjectivePose& pose);
    // The light tracker's current points: with their orientation, or as matches.
    void drawLightFeatures(const pymObjectTrackingLite& object);
    void drawLightMatches(const pymObjectTrackingLite& object);
    void drawLightPoints(const pymObjectTrackingLite& object);
    void drawFeaturePoints(const zeDOZ_ObjectTracking& object);
    // Green crosses at the current points that are previous-frame inliers.
    void drawInliers(const zeDOZ_ObjectTracking& object);
    // Green circles of radius 4 less the level at the detector's last keypoints.
    void drawDetectedKeypoints(const zecObjectDetectionManager& detection);
    // Lines from the current points to their keyframe and previous-frame matches.
    void drawCorrelation(const zeDOZ_ObjectTracking& object);
    void drawPairs();
    void drawCircle(double x, double y, double radius, int segments);
    // Camera projection and pose into OpenGL (projection, then model-view mode).
    void loadCamera(const pymProjectivePose& pose);
    // Orthographic frame pixels, rows from the top, depth test off.
    void loadFramePixels();
    // The matrices of a picking pass for the edited pose.
    void pickingMatrices();

    pymProjectivePose m_camera;
    int32_t m_width = 0, m_height = 0;
    cv::Mat m_stillImage;
    cv::Mat m_keyframeThumbnail;
    cv::Mat m_maskResized, m_maskColour;
    std::vector<int32_t> m_detectedKeypoints;
    bool m_manualPose = false;
    int32_t m_selectedTarget = -1;
    int32_t m_gridTarget = -1, m_boxTarget = -1;
    zesFlags m_flags;
    double m_lineWidth = 1.5;
    double m_near = 0.1, m_far = 800.0;
    bool m_highQuality = false;
    double m_lightTrackingMilliseconds = 0.0;
    // The font of the texts.
    int m_fontFace = 0;
    double m_fontScale = 0.5;
    int m_fontThickness = 1;
    int m_fontLineType = 1;
    // The window and the image the pixel view maps.
    int32_t m_viewImageWidth = 0, m_viewImageHeight = 0;
    int32_t m_windowWidth = 0, m_windowHeight = 0;

    // Picking.
    const zecMesh3D* m_editedModel = nullptr;
    const pymProjectivePose* m_editedPose = nullptr;
    std::vector<uint32_t> m_selectionBuffer;
    int32_t m_hitCount = 0;
    int32_t m_viewport[4] = {0, 0, 0, 0};
    double m_projection[16] = {};
    double m_modelView[16] = {};
    double m_pickedVertex[3] = {0, 0, 0};
    int32_t m_clicked[2] = {0, 0};
    bool m_pointSelected = false, m_clickPending = false, m_vertexPicked = false;
    int32_t m_selectedPair = -1;
    bool m_editing = false, m_fourPointMode = false;
    std::vector<cv::Point2i> m_imagePoints;  // viewport pixels, rows from the bottom
    std::vector<cv::Point3d> m_modelPoints;
};

}  // namespace ZE
