#pragma once
// Pointing detection on the areas declared on one keyframe. The keyframe and
// the live camera picture are both rendered fronto-parallel into views of the
// same size (the keyframe view and the live view); each area keeps the corner
// points of its texture in the keyframe view and, every frame, searches them
// in the live view by correlation. An area that lost most of its points (a
// hand or a finger hides it) is pointed; one rule then selects among the
// pointed areas. The two variants differ in how the live view is rendered:
// with the CPU plane renderer (whole view or only around the areas) or with
// the GPU one.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/DOZ/Tracker/KeyframeRenders/zeKfRenderContext.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"

namespace ZE {

class zecKeyframeDefinition;
class zecKfRenderPlane;
class zecKfRenderPlaneCPU;

// Where an area lies in the keyframe view (pixels) and what it stands for.
struct zesDOZ_AreaRectangle {
    int32_t x = 0, y = 0, width = 0, height = 0;
    std::string name;
};

// How an area's points are chosen, searched and decided.
struct zesDOZ_AreaTuning {
    int32_t searchWindow = 9;      // correlation window of the search (pixels)
    int32_t decisionWindow = 13;   // correlation window of the decision test
    double searchThreshold = 0.6;  // a search match must score above it
    double decisionThreshold = 0.6;
    int32_t searchRange = 13;      // side of the square of searched positions
    double qualityLevel = 0.01;    // of the corner detector, relative to the best corner
    double minDistance = 7.0;      // between two corners
    // Pointed when the decided fraction of the points is below it.
    double detectionThreshold = 0.6;
};

// Mean and standard deviation of a view over a square window at a pixel.
struct zesDOZ_WindowStatistics {
    int32_t x = 0, y = 0;
    double mean = 0.0, deviation = 0.0;
};

struct zesDOZ_AreaPoint {
    zesDOZ_WindowStatistics searchReference;    // keyframe view, search window
    zesDOZ_WindowStatistics decisionReference;  // keyframe view, decision window, same position
    // The best search match in the live view, with the live view's decision
    // window statistics there once the decision test has run.
    zesDOZ_WindowStatistics match;
    bool found = false;
    bool decided = false;  // found, and the match passed the decision test
};

class zecDOZ_AreaDescriptor {
public:
    // The points of the area: corners of the keyframe view inside the
    // rectangle, far enough from the view's borders for both windows.
    void Init(const zesDOZ_AreaRectangle& rectangle, const zesDOZ_AreaTuning& tuning, const cv::Mat& keyframeView);
    // True when a corner of the rectangle, as a point of the plane (of that
    // size), projects outside a camera picture of that size.
    bool IsOutOfView(const pymProjectivePose& pose, double planeWidth, double planeHeight, double imageWidth,
                     double imageHeight) const;
    // Searches every point in the live view (of the keyframe view's size);
    // true when the area is pointed.
    bool Evaluate(const cv::Mat& liveView);

    const zesDOZ_AreaRectangle& GetRectangle() const { return m_rectangle; }
    const zesDOZ_AreaTuning& GetTuning() const { return m_tuning; }
    // Only the stored values change; the points follow at the next Rebuild.
    void SetTuning(const zesDOZ_AreaTuning& tuning) { m_tuning = tuning; }

    int32_t GetPointCount() const { return int32_t(m_points.size()); }
    const zesDOZ_AreaPoint& GetPoint(int32_t i) const { return m_points[size_t(i)]; }
    int32_t GetDecidedCount() const;
    // The centroid of the points the last evaluation did not find; (0, 0) when it found them all.
    cv::Point2d GetPointingPosition() const { return m_pointingPosition; }

    // The rectangle's corners in the camera picture at the last frame (CPU
    // variant rendering around the areas): top left, bottom left, bottom right, top right.
    void SetViewCorners(const cv::Point2d corners[4]);
    const cv::Point2d* GetViewCorners() const { return m_viewCorners; }

    // max of the half windows (rounded up): how far a point stays from the view's borders.
    int32_t GetHalfMargin() const;
    // How far the search and decision windows reach outside the rectangle.
    int32_t GetReach() const;

private:
    // Best match of the point in the live view above the search threshold; false when none.
    bool search(zesDOZ_AreaPoint& point, const cv::Mat& liveView) const;

    zesDOZ_AreaRectangle m_rectangle;
    zesDOZ_AreaTuning m_tuning;
    cv::Mat m_keyframeView;  // shares the pixels of the detection's view
    std::vector<zesDOZ_AreaPoint> m_points;
    cv::Point2d m_pointingPosition;
    cv::Point2d m_viewCorners[4];
};

class zecDOZ_PointingDetection {
public:
    // How SelectPointedArea chooses among the pointed areas (the values of the
    // AreaSearchMode key).
    enum SelectionRule {
        SEARCH_FROM_DOWNSIDE = 0,      // the smallest y, the first on equal y
        SEARCH_FROM_UPSIDE = 1,        // the largest y, the first on equal y
        SEARCH_FROM_DECLAR_ORDER = 2,  // the first pointed
    };

    zecDOZ_PointingDetection(const zecDOZ_PointingDetection&) = delete;
    zecDOZ_PointingDetection& operator=(const zecDOZ_PointingDetection&) = delete;
    virtual ~zecDOZ_PointingDetection();

    // The keyframe view, then the live-view renderer for frames of that camera.
    // The views are W = camera width by H = W x plane height / plane width pixels.
    void SetKeyframeAndCamera(const zecKeyframeDefinition& keyframe, double planeWidth, double planeHeight,
                              const zesCameraBaseParameters& camera);
    // Renders the keyframe (its image in grey) fronto-parallel into the keyframe view.
    void SetKeyframe(const zecKeyframeDefinition& keyframe, double planeWidth, double planeHeight);
    void SetCameraIntrinsics(const zesCameraBaseParameters& camera);

    void SetName(const std::wstring& name) { m_name = name; }
    const std::wstring& GetName() const { return m_name; }
    void SetKeyframeIndex(int32_t index) { m_keyframeIndex = index; }
    int32_t GetKeyframeIndex() const { return m_keyframeIndex; }
    void GetKeyframeViewSize(double& width, double& height) const;

    // A new area with its points built on the keyframe view, not pointed.
    void AddArea(const zesDOZ_AreaRectangle& rectangle, const zesDOZ_AreaTuning& tuning);
    void RemoveAllAreas();
    // The area's points again from its current rectangle and tuning.
    void RebuildArea(int32_t index);
    int32_t GetAreaCount() const { return int32_t(m_areas.size()); }
    zecDOZ_AreaDescriptor& GetArea(int32_t index) { return *m_areas.at(size_t(index)); }
    bool IsPointed(int32_t index) const { return m_pointed.at(size_t(index)); }

    // The live view of an 8-bit grey camera frame under the target's pose,
    // every area in view evaluated (the others stay unpointed), then the
    // selection; returns the selected area or -1.
    int32_t Detect(const cv::Mat& frame, const pymProjectivePose& pose, int32_t rule);
    // The area the rule chooses among the pointed ones, or -1 (also for an unknown rule).
    int32_t SelectPointedArea(int32_t rule);
    int32_t GetSelectedArea() const { return m_selected; }

    // The live view in colour with the areas (red when pointed, else blue), their
    // points (green decided, yellow found only, blue lost) and the pointing
    // positions (yellow crosses).
    void DrawDebugImage();
    const cv::Mat& GetDebugImage() const { return m_debugImage; }

    const cv::Mat& GetKeyframeView() const { return m_keyframeView; }
    const cv::Mat& GetLiveView() const { return m_liveView; }

protected:
    zecDOZ_PointingDetection(std::unique_ptr<zecKfRenderPlane> keyframeRenderer,
                             std::unique_ptr<zecKfRenderPlane> liveRenderer);
    // Renders the frame into the live view; false when it could not.
    virtual bool PrepareCurrentView(const cv::Mat& frame, const pymProjectivePose& pose) = 0;

    zecKfRenderPlane& liveRenderer() { return *m_liveRenderer; }
    const std::vector<std::unique_ptr<zecDOZ_AreaDescriptor>>& areas() const { return m_areas; }
    // W x H, the size of both views.
    cv::Size viewSize() const { return m_viewSize; }

    cv::Mat m_liveView;

private:
    std::wstring m_name;
    std::unique_ptr<zecKfRenderPlane> m_keyframeRenderer;
    std::unique_ptr<zecKfRenderPlane> m_liveRenderer;
    std::vector<std::unique_ptr<zecDOZ_AreaDescriptor>> m_areas;
    std::vector<bool> m_pointed;
    int32_t m_selected = -1;
    cv::Mat m_keyframeView;
    int32_t m_keyframeIndex = -1;
    double m_planeWidth = 0.0, m_planeHeight = 0.0;
    cv::Size m_viewSize;
    cv::Mat m_debugImage;
};

// The live view warped by the CPU plane renderer: the whole view, or with
// per-area rendering only the surroundings that the areas' searches read.
class zecDOZ_PointingDetectionCPU : public zecDOZ_PointingDetection {
public:
    explicit zecDOZ_PointingDetectionCPU(bool perAreaRendering = true);

protected:
    bool PrepareCurrentView(const cv::Mat& frame, const pymProjectivePose& pose) override;

private:
    zecKfRenderPlaneCPU& renderer();

    bool m_perAreaRendering;
};

// The live view drawn by the GPU plane renderer on the calling thread's
// OpenGL context (the CPU renderer draws it where no context can be had).
class zecDOZ_PointingDetectionGPU : public zecDOZ_PointingDetection {
public:
    explicit zecDOZ_PointingDetectionGPU(zecKfRenderContext& context = zecKfRenderContext::ForThisThread());

protected:
    bool PrepareCurrentView(const cv::Mat& frame, const pymProjectivePose& pose) override;
};

}  // namespace ZE
