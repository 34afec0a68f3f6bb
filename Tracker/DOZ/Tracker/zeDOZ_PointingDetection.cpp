/*
 * Finds the areas of a planar keyframe that no longer look like the keyframe in a live frame, as
 * when something covers them. Keyframe and live frame are both rendered to a frontal view of the
 * plane of the same size, so a position in one can be read directly in the other. Each area takes
 * corner points from the keyframe view, and Detect searches for them again in the live view by
 * correlation; an area with too small a share of confirmed points counts as pointed, and a rule
 * picks one of those. The keyframe has to be set before areas are added, and existing areas keep
 * their old view and points until RebuildArea.
 */
#include "Tracker/DOZ/Tracker/zeDOZ_PointingDetection.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "Tracker/DOZ/Config/zeKeyframeDefinition.h"
#include "Tracker/DOZ/TrackerLite/pymCorrelationLite.h"
#include "Tracker/DOZ/TrackerLite/zeKfRenderPlaneCPU.h"

namespace ZE {

namespace {

// When more corners than this pass the quality test, goodFeaturesToTrack keeps the strongest.
constexpr int32_t kMaxCorners = 5000;

// Statistics of the window of side n at (x, y); the window lies inside the view.
zesDOZ_WindowStatistics windowStatistics(const cv::Mat& view, int32_t x, int32_t y, int32_t n) {
    zesDOZ_WindowStatistics statistics;
    statistics.x = x;
    statistics.y = y;
    pymCorrelationLite::PatchStatistics(view, x, y, n, statistics.mean, statistics.deviation);
    return statistics;
}

// The window's top left pixel, its centre being at n / 2: n = 7 covers x - 3 to x + 3, n = 8
// covers x - 4 to x + 3. Nothing is checked here, so the caller must ensure that the window fits.
const uint8_t* windowOrigin(const cv::Mat& view, const zesDOZ_WindowStatistics& at, int32_t n) {
    return view.ptr<uint8_t>(at.y - n / 2) + (at.x - n / 2);
}

// Correlation of the live window at `live` with the keyframe window at
// `reference`, -1 as soon as the running sum turns negative after a row.
double correlation(const cv::Mat& keyframeView, const zesDOZ_WindowStatistics& reference, const cv::Mat& liveView,
                   const zesDOZ_WindowStatistics& live, int32_t n) {
    // Means and deviations are handed over rather than computed here, so both statistics must have
    // been taken with this same n.
    return pymCorrelationLite::EarlyExitZNCC(windowOrigin(keyframeView, reference, n), keyframeView.step,
                                             reference.mean, reference.deviation, windowOrigin(liveView, live, n),
                                             liveView.step, live.mean, live.deviation, n, false);
}

// Colour input is read in RGB order. An image of one channel is returned as it is, sharing its
// pixels with the argument, so the result must not be written to.
cv::Mat greyImage(const cv::Mat& image) {
    cv::Mat grey;
    if (image.channels() == 3) {
        cv::cvtColor(image, grey, cv::COLOR_RGB2GRAY);
    } else if (image.channels() == 4) {
        cv::cvtColor(image, grey, cv::COLOR_RGBA2GRAY);
    } else {
        grey = image;
    }
    return grey;
}

// The corners of a rectangle grown by `grow` on each side, in the order top
// left, bottom left, bottom right, top right.
void rectangleCorners(const zesDOZ_AreaRectangle& r, int32_t grow, cv::Point2d out[4]) {
    // The far edges are exclusive: x = 10, width = 30 and grow = 5 give x0 = 5 and x1 = 45.
    const double x0 = r.x - grow, y0 = r.y - grow, x1 = r.x + r.width + grow, y1 = r.y + r.height + grow;
    out[0] = {x0, y0};
    out[1] = {x0, y1};
    out[2] = {x1, y1};
    out[3] = {x1, y0};
}

}  // namespace

// --- zecDOZ_AreaDescriptor ---

void zecDOZ_AreaDescriptor::Init(const zesDOZ_AreaRectangle& rectangle, const zesDOZ_AreaTuning& tuning,
                                 const cv::Mat& keyframeView) {
    // The view is kept as a cv::Mat header sharing its pixels, not as a copy. Old points are
    // dropped before any early return, so an area that can't be initialised has none and Evaluate
    // reports it as not pointed.
    m_rectangle = rectangle;
    m_tuning = tuning;
    m_keyframeView = keyframeView;
    m_points.clear();
    m_pointingPosition = cv::Point2d();
    // Clipping lets a rectangle reach beyond the view. An empty view, as a failed keyframe render
    // leaves it, gives an empty intersection.
    const cv::Rect area = cv::Rect(rectangle.x, rectangle.y, rectangle.width, rectangle.height) &
                          cv::Rect(cv::Point(), keyframeView.size());
    if (area.empty() || keyframeView.type() != CV_8UC1) {
        return;
    }
    std::vector<cv::Point2f> corners;
    try {
        // Only the area's part of the view is passed, so the quality level is relative to the
        // strongest corner of this area and a weakly textured area still gets points. Corners are
        // scored by the smaller eigenvalue, the Harris measure being off.
        cv::goodFeaturesToTrack(keyframeView(area), corners, kMaxCorners, tuning.qualityLevel, tuning.minDistance,
                                cv::noArray(), 3, false, 0.04);
    } catch (const cv::Exception&) {
        return;  // settings the detector refuses leave the area without points
    }
    const int32_t W = keyframeView.cols, H = keyframeView.rows, B = GetHalfMargin();
    for (const cv::Point2f& corner : corners) {
        // The detector's positions are relative to the clipped area and are moved back to view
        // pixels.
        const int32_t X = int32_t(area.x + corner.x), Y = int32_t(area.y + corner.y);
        // Both windows around a point must fit into the view, since their statistics are read
        // unchecked. With windows of 8 and 15 the margin B is 8, so the first column kept is 9 and
        // the larger window starts at column 2.
        if (X <= B || X >= W - B || Y <= B || Y >= H - B) {
            continue;
        }
        zesDOZ_AreaPoint point;
        point.searchReference = windowStatistics(keyframeView, X, Y, tuning.searchWindow);
        point.decisionReference = windowStatistics(keyframeView, X, Y, tuning.decisionWindow);
        m_points.push_back(point);
    }
}

// Half of the larger window, rounded up: 15 and 16 both give 8.
int32_t zecDOZ_AreaDescriptor::GetHalfMargin() const {
    return std::max((m_tuning.decisionWindow + 1) / 2, (m_tuning.searchWindow + 1) / 2);
}

// How far from a point an evaluation may read: the search shift plus half of the larger window. A
// range of 20 with windows of 8 and 15 gives 10 + max(4, 7) = 17. Per-area rendering grows the
// area by this much, so a change to what search or Evaluate reads must be matched here.
int32_t zecDOZ_AreaDescriptor::GetReach() const {
    return m_tuning.searchRange / 2 + std::max(m_tuning.searchWindow / 2, m_tuning.decisionWindow / 2);
}

int32_t zecDOZ_AreaDescriptor::GetDecidedCount() const {
    return int32_t(std::count_if(m_points.begin(), m_points.end(), [](const zesDOZ_AreaPoint& p) { return p.decided; }));
}

void zecDOZ_AreaDescriptor::SetViewCorners(const cv::Point2d corners[4]) {
    std::copy(corners, corners + 4, m_viewCorners);
}

// One corner outside the image is enough, so an area cut by the frame's edge is not evaluated and
// its missing pixels can't pass for a covered area.
bool zecDOZ_AreaDescriptor::IsOutOfView(const pymProjectivePose& pose, double planeWidth, double planeHeight,
                                        double imageWidth, double imageHeight) const {
    const double W = m_keyframeView.cols, H = m_keyframeView.rows;
    const zesDOZ_AreaRectangle& r = m_rectangle;
    const double corners[4][2] = {
        {double(r.x), double(r.y)},
        {double(r.x + r.width), double(r.y)},
        {double(r.x), double(r.y + r.height)},
        {double(r.x + r.width), double(r.y + r.height)},
    };
    for (const auto& c : corners) {
        // View pixels to plane coordinates, whose origin is the middle and whose y points up. For
        // a view 640 wide and a plane 2 wide, column 0 becomes -1 and column 640 becomes 1; row 0
        // becomes +planeHeight / 2.
        const double X = planeWidth * c[0] / W - planeWidth / 2, Y = -(planeHeight * c[1] / H - planeHeight / 2);
        double u = 0.0, v = 0.0;
        // A corner behind the camera is out of view as well.
        if (pose.ProjectGuarded(u, v, X, Y, 0.0) || !(u >= 0 && v >= 0 && u <= imageWidth && v <= imageHeight)) {
            return true;
        }
    }
    return false;
}

// Tries every position in the range and keeps the best one scoring above the search threshold.
// Without a hit it returns false and leaves point.match as it was, so match means something only
// while found is set.
bool zecDOZ_AreaDescriptor::search(zesDOZ_AreaPoint& point, const cv::Mat& liveView) const {
    const int32_t n = m_tuning.searchWindow, c = n / 2, b = m_tuning.searchRange / 2;
    const int32_t W = liveView.cols, H = liveView.rows;
    const int32_t x0 = point.searchReference.x, y0 = point.searchReference.y;
    // The candidates around the reference position, itself included.
    const int32_t xBegin = std::max(x0 - b, c), xEnd = std::min(x0 + b, W - c - 1);
    // The limits keep the whole window inside the view: with n = 8 and H = 480 the rows run from 4
    // to 475. When nothing fits, the range is empty and the point counts as not found.
    const int32_t yBegin = std::max(y0 - b, c), yEnd = std::min(y0 + b, H - c - 1);
    double best = m_tuning.searchThreshold;
    bool found = false;
    for (int32_t x = xBegin; x <= xEnd; ++x) {
        for (int32_t y = yBegin; y <= yEnd; ++y) {
            const zesDOZ_WindowStatistics candidate = windowStatistics(liveView, x, y, n);
            const double score = correlation(m_keyframeView, point.searchReference, liveView, candidate, n);
            // The comparison is strict: a score equal to the threshold is no hit, and among equal
            // scores the first one visited stays.
            if (score > best) {
                best = score;
                // Only the position is recorded; Evaluate fills in the mean and deviation for the
                // decision window.
                point.match = {x, y, 0.0, 0.0};
                found = true;
            }
        }
    }
    return found;
}

// Two stages per point: the search window locates it, then the decision window at that place
// confirms it. The area is pointed when the confirmed share falls below the detection threshold.
bool zecDOZ_AreaDescriptor::Evaluate(const cv::Mat& liveView) {
    const int32_t W = liveView.cols, H = liveView.rows, n = m_tuning.decisionWindow, d = n / 2;
    cv::Point2d lostSum;
    int32_t lost = 0;
    for (zesDOZ_AreaPoint& point : m_points) {
        point.found = point.decided = false;
        if (!search(point, liveView)) {
            // Only points the search lost enter the pointing position, at their keyframe places.
            // Points found but not confirmed lower the share without moving the position.
            lostSum += cv::Point2d(point.decisionReference.x, point.decisionReference.y);
            ++lost;
            continue;
        }
        point.found = true;
        zesDOZ_WindowStatistics& match = point.match;
        // The decision window may be larger than the search window, so a match near the edge can
        // leave no room for it. Such a point stays found but undecided.
        if (match.x >= d && match.y >= d && match.x < W - d && match.y < H - d) {
            match = windowStatistics(liveView, match.x, match.y, n);
            point.decided =
                correlation(m_keyframeView, point.decisionReference, liveView, match, n) >= m_tuning.decisionThreshold;
        }
    }
    // With no point lost the position is (0, 0), which DrawDebugImage leaves undrawn.
    m_pointingPosition = lost > 0 ? lostSum / double(lost) : cv::Point2d();
    // With 10 points, 4 of them decided and a threshold of 0.5, 0.4 < 0.5 makes the area pointed.
    // The first test keeps an area without points from dividing by zero and from being pointed.
    return !m_points.empty() && double(GetDecidedCount()) / double(m_points.size()) < m_tuning.detectionThreshold;
}

// --- zecDOZ_PointingDetection ---

zecDOZ_PointingDetection::zecDOZ_PointingDetection(std::unique_ptr<zecKfRenderPlane> keyframeRenderer,
                                                   std::unique_ptr<zecKfRenderPlane> liveRenderer)
    : m_keyframeRenderer(std::move(keyframeRenderer)), m_liveRenderer(std::move(liveRenderer)) {}

zecDOZ_PointingDetection::~zecDOZ_PointingDetection() = default;

void zecDOZ_PointingDetection::SetKeyframeAndCamera(const zecKeyframeDefinition& keyframe, double planeWidth,
                                                    double planeHeight, const zesCameraBaseParameters& camera) {
    // Comes first because it computes m_viewSize, which the live renderer is given below so that
    // both views match.
    SetKeyframe(keyframe, planeWidth, planeHeight);
    m_liveRenderer->SetInputCameraParameters(camera);
    m_liveRenderer->SetPlaneSize(planeWidth, planeHeight);
    m_liveRenderer->SetOutputSizeFrontal(m_viewSize.width, m_viewSize.height);
    m_selected = -1;
}

// Renders the keyframe view and stores the plane's size. The live renderer's plane and output
// sizes are not touched; SetKeyframeAndCamera sets those.
void zecDOZ_PointingDetection::SetKeyframe(const zecKeyframeDefinition& keyframe, double planeWidth,
                                           double planeHeight) {
    const cv::Mat grey = greyImage(keyframe.GetImage());
    zecKfRenderPlane& renderer = *m_keyframeRenderer;
    // Here the image itself is taken as the frontal picture of the plane; otherwise it is a camera
    // picture that the keyframe's camera and pose rectify.
    if (keyframe.IsAutoInitKeyframe() && keyframe.detectorParams.Method == zecPlanarDetectorParams::USE_ONLY_IMAGE) {
        renderer.SetInputFrontalImage(grey, planeWidth, planeHeight);
    } else {
        renderer.SetInputCameraParameters(keyframe.camera);
        renderer.SetInputPose(keyframe.PoseRot, keyframe.PoseTrans);
        renderer.SetPlaneSize(planeWidth, planeHeight);
        renderer.SetInputImage(grey);
    }
    m_planeWidth = planeWidth;
    m_planeHeight = planeHeight;
    // The view takes the camera's width and the plane's aspect ratio, the height being truncated:
    // width 640 and a plane of 2 by 1 give 640 x 320. planeWidth must not be zero.
    m_viewSize = cv::Size(keyframe.camera.width, int32_t(keyframe.camera.width * planeHeight / planeWidth));
    renderer.SetOutputSizeFrontal(m_viewSize.width, m_viewSize.height);
    if (renderer.Render(true)) {
        // The clone gives the view pixels of its own. Areas share them through their headers, so a
        // later render must not write into them.
        m_keyframeView = renderer.GetRenderImage().clone();
    } else {
        m_keyframeView.release();
    }
}

void zecDOZ_PointingDetection::SetCameraIntrinsics(const zesCameraBaseParameters& camera) {
    m_liveRenderer->SetInputCameraParameters(camera);
}

void zecDOZ_PointingDetection::GetKeyframeViewSize(double& width, double& height) const {
    width = m_keyframeRenderer->GetRenderImage().cols;
    height = m_keyframeRenderer->GetRenderImage().rows;
}

// m_areas and m_pointed grow together, since an index stands for the same area in both.
void zecDOZ_PointingDetection::AddArea(const zesDOZ_AreaRectangle& rectangle, const zesDOZ_AreaTuning& tuning) {
    auto area = std::make_unique<zecDOZ_AreaDescriptor>();
    area->Init(rectangle, tuning, m_keyframeView);
    m_areas.push_back(std::move(area));
    m_pointed.push_back(false);
}

void zecDOZ_PointingDetection::RemoveAllAreas() {
    m_areas.clear();
    m_pointed.clear();
}

// Finds the points again in the current keyframe view with the area's own rectangle and tuning, as
// needed after the keyframe changes. An index out of range is ignored.
void zecDOZ_PointingDetection::RebuildArea(int32_t index) {
    if (index >= 0 && index < GetAreaCount()) {
        zecDOZ_AreaDescriptor& area = *m_areas[size_t(index)];
        area.Init(area.GetRectangle(), area.GetTuning(), m_keyframeView);
    }
}

int32_t zecDOZ_PointingDetection::Detect(const cv::Mat& frame, const pymProjectivePose& pose, int32_t rule) {
    // Clearing first means that a rejected frame or an area out of view can't keep a result from
    // the previous frame.
    std::fill(m_pointed.begin(), m_pointed.end(), false);
    // A frame that gives no live view of the keyframe view's kind points at nothing.
    if (frame.type() == CV_8UC1 && PrepareCurrentView(frame, pose) && m_liveView.type() == CV_8UC1 &&
        m_liveView.size() == m_keyframeView.size()) {
        for (size_t i = 0; i < m_areas.size(); ++i) {
            if (!m_areas[i]->IsOutOfView(pose, m_planeWidth, m_planeHeight, pose.Width(), pose.Height())) {
                m_pointed[i] = m_areas[i]->Evaluate(m_liveView);
            }
        }
    }
    return SelectPointedArea(rule);
}

// Reads only the flags and the rectangles, so it can be asked again with another rule without a
// new render. Of pointed areas at y = 50 and y = 200, SEARCH_FROM_DOWNSIDE takes the one at 50 and
// SEARCH_FROM_UPSIDE the one at 200; equal y keeps the earlier area. The result is -1 when nothing
// is pointed or the rule is none of the three.
int32_t zecDOZ_PointingDetection::SelectPointedArea(int32_t rule) {
    m_selected = -1;
    for (int32_t i = 0; i < GetAreaCount(); ++i) {
        if (!m_pointed[size_t(i)]) {
            continue;
        }
        const int32_t y = m_areas[size_t(i)]->GetRectangle().y;
        const int32_t bestY = m_selected < 0 ? 0 : m_areas[size_t(m_selected)]->GetRectangle().y;
        if (rule == SEARCH_FROM_DECLAR_ORDER) {
            m_selected = i;
            break;
        }
        if ((rule == SEARCH_FROM_DOWNSIDE && (m_selected < 0 || y < bestY)) ||
            (rule == SEARCH_FROM_UPSIDE && (m_selected < 0 || y > bestY))) {
            m_selected = i;
        }
    }
    return m_selected;
}

void zecDOZ_PointingDetection::DrawDebugImage() {
    if (m_liveView.empty()) {
        return;
    }
    // The conversion rewrites the whole image, so marks of earlier calls don't pile up.
    cv::cvtColor(m_liveView, m_debugImage, cv::COLOR_GRAY2BGR);
    const cv::Scalar red(0, 0, 255), blue(255, 0, 0), green(0, 255, 0), yellow(0, 255, 255);
    const cv::Rect image(cv::Point(), m_debugImage.size());
    for (size_t i = 0; i < m_areas.size(); ++i) {
        const zecDOZ_AreaDescriptor& area = *m_areas[i];
        const zesDOZ_AreaRectangle& r = area.GetRectangle();
        const cv::Point corners[4] = {{r.x, r.y}, {r.x + r.width, r.y}, {r.x + r.width, r.y + r.height},
                                      {r.x, r.y + r.height}};
        for (int32_t k = 0; k < 4; ++k) {
            cv::line(m_debugImage, corners[k], corners[(k + 1) % 4], m_pointed[i] ? red : blue, 1, cv::LINE_8);
        }
        for (int32_t k = 0; k < area.GetPointCount(); ++k) {
            const zesDOZ_AreaPoint& p = area.GetPoint(k);
            const cv::Point at(p.searchReference.x, p.searchReference.y);
            // Points are drawn at their keyframe places, not at their matches: green when
            // confirmed, yellow when only found, blue when lost.
            if (p.decided) {
                cv::circle(m_debugImage, at, 1, green, 1, cv::LINE_8);
            } else {
                cv::circle(m_debugImage, at, 1, p.found ? yellow : blue, 2, cv::LINE_8);
            }
        }
        const cv::Point2d position = area.GetPointingPosition();
        const cv::Point c(int32_t(position.x), int32_t(position.y));
        const cv::Point arms[2][2] = {{{c.x - 3, c.y}, {c.x + 3, c.y}}, {{c.x, c.y - 3}, {c.x, c.y + 3}}};
        for (const auto& arm : arms) {
            // An arm is drawn only when both ends are inside the image. For the position (0, 0)
            // each arm starts at -3, so no cross appears.
            if (image.contains(arm[0]) && image.contains(arm[1])) {
                cv::line(m_debugImage, arm[0], arm[1], yellow, 1, cv::LINE_8);
            }
        }
    }
}

// --- zecDOZ_PointingDetectionCPU ---

zecDOZ_PointingDetectionCPU::zecDOZ_PointingDetectionCPU(bool perAreaRendering)
    : zecDOZ_PointingDetection(std::make_unique<zecKfRenderPlaneCPU>(), std::make_unique<zecKfRenderPlaneCPU>()),
      m_perAreaRendering(perAreaRendering) {}

zecKfRenderPlaneCPU& zecDOZ_PointingDetectionCPU::renderer() {
    // The cast holds because the constructor passes a zecKfRenderPlaneCPU as the live renderer.
    return static_cast<zecKfRenderPlaneCPU&>(liveRenderer());
}

bool zecDOZ_PointingDetectionCPU::PrepareCurrentView(const cv::Mat& frame, const pymProjectivePose& pose) {
    zecKfRenderPlaneCPU& r = renderer();
    r.SetInputPose(pose.Rotation(), pose.Translation());
    r.SetInputImage(frame);
    // The view is ours, cleared once: with per-area rendering the pixels no
    // search reads are never drawn.
    if (m_liveView.size() != viewSize() || m_liveView.type() != CV_8UC1) {
        m_liveView = cv::Mat::zeros(viewSize(), CV_8UC1);
    }
    if (!m_perAreaRendering) {
        return r.Render(true, &m_liveView);
    }
    // Needed before the loop, which maps corners through MapOutputToInput ahead of the first
    // Render for this pose.
    if (!r.ComputeHomographies()) {
        return false;
    }
    bool rendered = true;
    for (const auto& area : areas()) {
        const zesDOZ_AreaRectangle& rect = area->GetRectangle();
        cv::Point2d corners[4];
        rectangleCorners(rect, 0, corners);
        // The ungrown corners, mapped to frame pixels, are stored with the area; the same array is
        // then reused for the grown rectangle.
        for (cv::Point2d& corner : corners) corner = r.MapOutputToInput(corner);
        area->SetViewCorners(corners);
        // Everything the area's searches read, and the picture's part it comes
        // from (grown for the bilinear samples) when that lies inside the picture.
        const int32_t reach = area->GetReach();
        rectangleCorners(rect, reach, corners);
        double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
        for (const cv::Point2d& corner : corners) {
            const cv::Point2d p = r.MapOutputToInput(corner);
            minX = std::min(minX, p.x);
            minY = std::min(minY, p.y);
            maxX = std::max(maxX, p.x);
            maxY = std::max(maxY, p.y);
        }
        // The bounds guarantee that the box fits into the frame. For minX = 100.4 and maxX = 200.2
        // it starts at column 98 and is 201 + 3 - 98 = 106 wide, ending at column 203. When the
        // test fails, no input region is set and the whole frame stays available.
        if (minX > 2 && minY > 2 && maxX < frame.cols - 3 && maxY < frame.rows - 3) {
            const int32_t x0 = int32_t(minX) - 2, y0 = int32_t(minY) - 2;
            r.SetInputROI(x0, y0, int32_t(std::ceil(maxX)) + 3 - x0, int32_t(std::ceil(maxY)) + 3 - y0);
        }
        r.SetOutputROI(rect.x - reach, rect.y - reach, rect.width + 2 * reach, rect.height + 2 * reach);
        // Render stands before rendered in the condition so that one area's failure doesn't skip
        // drawing the later ones.
        rendered = r.Render(true, &m_liveView) && rendered;
        // The input region is set only for some areas, so without this reset an area near the
        // frame's edge would inherit the previous area's region.
        r.ResetInputROI();
        r.ResetOutputROI();
    }
    return rendered;
}

// --- zecDOZ_PointingDetectionGPU ---

zecDOZ_PointingDetectionGPU::zecDOZ_PointingDetectionGPU(zecKfRenderContext& context)
    : zecDOZ_PointingDetection(zeCreateKfRenderPlane(true, context), zeCreateKfRenderPlane(true, context)) {}

bool zecDOZ_PointingDetectionGPU::PrepareCurrentView(const cv::Mat& frame, const pymProjectivePose& pose) {
    zecKfRenderPlane& r = liveRenderer();
    r.SetInputPose(pose.Rotation(), pose.Translation());
    r.SetInputImage(frame);
    // On failure m_liveView keeps its earlier image, but Detect then evaluates no area.
    if (!r.Render(true)) {
        return false;
    }
    // Taken without a clone, unlike the keyframe view, because the live view is rendered anew for
    // each frame.
    m_liveView = r.GetRenderImage();
    return true;
}

}  // namespace ZE
