#include "Tracker/DOZ/Tracker/zeDOZ_PointingDetection.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "../../zePlaneViewCameras.h"
#include "../../zeVisionTestImages.h"
#include "Tracker/DOZ/Config/zeKeyframeDefinition.h"
#include "Tracker/DOZ/Tracker/KeyframeRenders/zeKfRenderContext.h"

namespace ZE {
namespace {

using test::camera640;
using test::viewOfPlane;

// A plane of 320 x 240 units; 640 x 480 cameras. The keyframe's camera sees the
// plane fronto-parallel, its picture covering the plane edge to edge, so the
// keyframe view (640 x 480) is that picture.
constexpr double kPlaneWidth = 320.0, kPlaneHeight = 240.0;
const cv::Size kFrame(640, 480);
const pymProjectivePose kKeyframePose = viewOfPlane(0, 0, 0, {0, 0, 400});

// Plane point (z = 0) to camera picture: K [r1 r2 t].
cv::Matx33d planeToPicture(const pymProjectivePose& pose) {
    const double* R = pose.Rotation();
    const double* t = pose.Translation();
    const cv::Matx33d K(pose.Fx(), 0, pose.Cx(), 0, pose.Fy(), pose.Cy(), 0, 0, 1);
    return K * cv::Matx33d(R[0], R[1], t[0], R[3], R[4], t[1], R[6], R[7], t[2]);
}

// View pixel to plane point, as the areas are placed.
cv::Matx33d viewToPlane() {
    return cv::Matx33d(kPlaneWidth / kFrame.width, 0, -kPlaneWidth / 2, 0, -kPlaneHeight / kFrame.height,
                       kPlaneHeight / 2, 0, 0, 1);
}

cv::Point2d apply(const cv::Matx33d& H, cv::Point2d p) {
    const cv::Vec3d q = H * cv::Vec3d(p.x, p.y, 1);
    return {q[0] / q[2], q[1] / q[2]};
}

// Sharp blocks, slightly blurred so that warped copies correlate well.
cv::Mat keyframePicture() {
    cv::Mat picture = test::blocksImage(kFrame, 21);
    cv::GaussianBlur(picture, picture, cv::Size(0, 0), 0.8);
    return picture;
}

zecKeyframeDefinition keyframe(const cv::Mat& picture) {
    zecKeyframeDefinition definition;
    definition.SetImage(picture);
    definition.SetCameraParameters(camera640());
    definition.SetRotation(kKeyframePose.Rotation());
    definition.SetTranslation(kKeyframePose.Translation());
    return definition;
}

// The camera frame of the keyframe picture under a pose, with flat grey blobs
// over the given view rectangles (projected).
cv::Mat frameUnder(const cv::Mat& picture, const pymProjectivePose& pose, const std::vector<cv::Rect>& blobs = {}) {
    const cv::Matx33d toFrame = planeToPicture(pose) * planeToPicture(kKeyframePose).inv();
    cv::Mat frame;
    cv::warpPerspective(picture, frame, cv::Mat(toFrame), kFrame, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                        cv::Scalar(90));
    const cv::Matx33d viewToFrame = planeToPicture(pose) * viewToPlane();
    for (const cv::Rect& blob : blobs) {
        std::vector<cv::Point> quad;
        for (cv::Point2d corner : {cv::Point2d(blob.tl()), cv::Point2d(blob.x + blob.width, blob.y),
                                   cv::Point2d(blob.br()), cv::Point2d(blob.x, blob.y + blob.height)}) {
            const cv::Point2d p = apply(viewToFrame, corner);
            quad.emplace_back(int(std::lround(p.x)), int(std::lround(p.y)));
        }
        cv::fillConvexPoly(frame, quad, cv::Scalar(128));
    }
    return frame;
}

// A blob hiding an area with everything its searches read.
cv::Rect over(const zesDOZ_AreaRectangle& r) { return cv::Rect(r.x - 14, r.y - 14, r.width + 28, r.height + 28); }

const zesDOZ_AreaRectangle kAreas[3] = {
    {80, 60, 120, 90, "top"}, {260, 190, 120, 90, "middle"}, {440, 320, 120, 90, "bottom"}};

struct Variant {
    const char* name;
    std::function<std::unique_ptr<zecDOZ_PointingDetection>(zecKfRenderContext&)> make;
};

const Variant kVariants[] = {
    {"CPU, whole view", [](zecKfRenderContext&) { return std::make_unique<zecDOZ_PointingDetectionCPU>(false); }},
    {"CPU, per area", [](zecKfRenderContext&) { return std::make_unique<zecDOZ_PointingDetectionCPU>(true); }},
    {"GPU", [](zecKfRenderContext& c) { return std::make_unique<zecDOZ_PointingDetectionGPU>(c); }},
};

class PointingDetection : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_context = new zecKfRenderContext; }
    static void TearDownTestSuite() { delete s_context; }
    void SetUp() override { ASSERT_TRUE(s_context->Acquire()) << "no offscreen OpenGL context on this machine"; }

    // A detection of that variant on the keyframe with the given areas (default tuning).
    static std::unique_ptr<zecDOZ_PointingDetection> detection(const Variant& variant, const cv::Mat& picture,
                                                               const std::vector<zesDOZ_AreaRectangle>& areas,
                                                               const zesDOZ_AreaTuning& tuning = {}) {
        auto d = variant.make(*s_context);
        d->SetKeyframeAndCamera(keyframe(picture), kPlaneWidth, kPlaneHeight, camera640());
        for (const zesDOZ_AreaRectangle& area : areas) d->AddArea(area, tuning);
        return d;
    }
    static std::vector<bool> pointed(zecDOZ_PointingDetection& d) {
        std::vector<bool> flags;
        for (int32_t i = 0; i < d.GetAreaCount(); ++i) flags.push_back(d.IsPointed(i));
        return flags;
    }

    static zecKfRenderContext* s_context;
};
zecKfRenderContext* PointingDetection::s_context = nullptr;

const pymProjectivePose kPoses[] = {
    viewOfPlane(0.25, -0.2, 0.1, {10, -5, 450}),
    viewOfPlane(-0.35, 0.3, -0.4, {-15, 10, 520}),
};

TEST_F(PointingDetection, BlobOverOneAreaIsDetectedInEveryVariantAndNoOcclusionPointsAtNothing) {
    const cv::Mat picture = keyframePicture();
    for (const Variant& variant : kVariants) {
        auto d = detection(variant, picture, {std::begin(kAreas), std::end(kAreas)});
        double width = 0, height = 0;
        d->GetKeyframeViewSize(width, height);
        EXPECT_EQ(cv::Size(int(width), int(height)), kFrame) << variant.name;
        for (int32_t i = 0; i < 3; ++i) EXPECT_GT(d->GetArea(i).GetPointCount(), 8) << variant.name;
        for (size_t p = 0; p < std::size(kPoses); ++p) {
            SCOPED_TRACE(std::string(variant.name) + ", pose " + std::to_string(p));
            EXPECT_EQ(d->Detect(frameUnder(picture, kPoses[p]), kPoses[p], zecDOZ_PointingDetection::SEARCH_FROM_DOWNSIDE),
                      -1);
            EXPECT_EQ(pointed(*d), std::vector<bool>({false, false, false}));
            // Most points are found and decided where nothing hides them.
            for (int32_t i = 0; i < 3; ++i) {
                const zecDOZ_AreaDescriptor& area = d->GetArea(i);
                EXPECT_GE(area.GetDecidedCount(), area.GetPointCount() * 8 / 10) << "area " << i;
            }
            const cv::Mat covered = frameUnder(picture, kPoses[p], {over(kAreas[1])});
            for (int32_t rule : {0, 1, 2}) {
                EXPECT_EQ(d->Detect(covered, kPoses[p], rule), 1) << "rule " << rule;
                EXPECT_EQ(d->GetSelectedArea(), 1);
                EXPECT_EQ(pointed(*d), std::vector<bool>({false, true, false}));
            }
            // Every hidden point is lost; their centroid lies inside the area.
            const zecDOZ_AreaDescriptor& hidden = d->GetArea(1);
            EXPECT_EQ(hidden.GetDecidedCount(), 0);
            const cv::Point2d centroid = hidden.GetPointingPosition();
            EXPECT_TRUE(cv::Rect(260, 190, 120, 90).contains(cv::Point(int(centroid.x), int(centroid.y))));
            // A frame that is not 8-bit grey points at nothing.
            cv::Mat colour;
            cv::cvtColor(covered, colour, cv::COLOR_GRAY2BGR);
            EXPECT_EQ(d->Detect(colour, kPoses[p], 2), -1);
            EXPECT_EQ(pointed(*d), std::vector<bool>({false, false, false}));
        }
    }
}

TEST_F(PointingDetection, AnAreaPartlyOutsideTheFrameStaysUnpointed) {
    const cv::Mat picture = keyframePicture();
    // The plane moved right and down: the bottom area leaves the frame.
    const pymProjectivePose pose = viewOfPlane(0.1, 0.1, 0.05, {95, -40, 420});
    for (const Variant& variant : kVariants) {
        SCOPED_TRACE(variant.name);
        auto d = detection(variant, picture, {std::begin(kAreas), std::end(kAreas)});
        ASSERT_FALSE(d->GetArea(1).IsOutOfView(pose, kPlaneWidth, kPlaneHeight, 640, 480));
        ASSERT_TRUE(d->GetArea(2).IsOutOfView(pose, kPlaneWidth, kPlaneHeight, 640, 480));
        // Blobs over the middle area and over what the frame shows of the bottom one.
        const cv::Mat covered = frameUnder(picture, pose, {over(kAreas[1]), over(kAreas[2])});
        EXPECT_EQ(d->Detect(covered, pose, zecDOZ_PointingDetection::SEARCH_FROM_UPSIDE), 1);
        EXPECT_EQ(pointed(*d), std::vector<bool>({false, true, false}));
    }
}

TEST_F(PointingDetection, OutOfViewTestsEveryCornerAgainstTheCameraPicture) {
    zecDOZ_AreaDescriptor area;
    area.Init({100, 100, 200, 100, ""}, {}, keyframePicture());
    const pymProjectivePose pose = kKeyframePose;  // view pixel p projects to about p
    const struct {
        double imageWidth, imageHeight;
        bool out;
    } cases[] = {{640, 480, false}, {300.5, 480, false}, {299, 480, true}, {640, 199, true}, {640, 200.5, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(area.IsOutOfView(pose, kPlaneWidth, kPlaneHeight, c.imageWidth, c.imageHeight), c.out)
            << c.imageWidth << " x " << c.imageHeight;
    }
    // The plane behind the camera.
    const pymProjectivePose behind = viewOfPlane(0, 0, 0, {0, 0, -400});
    EXPECT_TRUE(area.IsOutOfView(behind, kPlaneWidth, kPlaneHeight, 640, 480));
}

TEST_F(PointingDetection, SelectionRulesChooseAmongThePointedAreas) {
    const cv::Mat picture = keyframePicture();
    // Two areas on the top row (y = 0), one below.
    const std::vector<zesDOZ_AreaRectangle> areas = {
        {60, 0, 140, 90, "left"}, {300, 0, 140, 90, "right"}, {250, 300, 140, 90, "low"}};
    auto d = detection(kVariants[0], picture, areas);
    for (int32_t i = 0; i < 3; ++i) ASSERT_GT(d->GetArea(i).GetPointCount(), 8);
    // A little farther than the keyframe's camera, so that the top row is in view.
    const pymProjectivePose pose = viewOfPlane(0, 0, 0, {0, 0, 420});
    const struct {
        std::vector<int32_t> hidden;
        int32_t downside, upside, declared;
    } cases[] = {
        {{0, 2}, 0, 2, 0},
        {{0, 1}, 0, 0, 0},  // equal y: the first
        {{1}, 1, 1, 1},     // an area at y = 0 is selected by each rule
        {{1, 2}, 1, 2, 1},
        {{2}, 2, 2, 2},
        {{}, -1, -1, -1},
    };
    for (const auto& c : cases) {
        std::vector<cv::Rect> blobs;
        for (int32_t i : c.hidden) blobs.push_back(over(areas[size_t(i)]));
        const cv::Mat frame = frameUnder(picture, pose, blobs);
        std::string trace = "hidden";
        for (int32_t i : c.hidden) trace += " " + std::to_string(i);
        EXPECT_EQ(d->Detect(frame, pose, zecDOZ_PointingDetection::SEARCH_FROM_DOWNSIDE), c.downside) << trace;
        EXPECT_EQ(d->SelectPointedArea(zecDOZ_PointingDetection::SEARCH_FROM_UPSIDE), c.upside) << trace;
        EXPECT_EQ(d->SelectPointedArea(zecDOZ_PointingDetection::SEARCH_FROM_DECLAR_ORDER), c.declared) << trace;
        EXPECT_EQ(d->SelectPointedArea(3), -1) << trace;
        EXPECT_EQ(d->GetSelectedArea(), -1);
    }
}

TEST_F(PointingDetection, EverySearchRangeFindsUnhiddenPointsAndLosesHiddenOnes) {
    const cv::Mat picture = keyframePicture();
    const pymProjectivePose& pose = kPoses[0];
    for (int32_t range : {0, 1, 2, 13}) {
        SCOPED_TRACE("search range " + std::to_string(range));
        zesDOZ_AreaTuning tuning;
        tuning.searchRange = range;
        // Small ranges need the frame in the keyframe's place.
        const pymProjectivePose& framePose = range < 13 ? kKeyframePose : pose;
        auto d = detection(kVariants[0], picture, {kAreas[0], kAreas[1]}, tuning);
        EXPECT_EQ(d->Detect(frameUnder(picture, framePose), framePose, 2), -1);
        const zecDOZ_AreaDescriptor& area = d->GetArea(0);
        ASSERT_GT(area.GetPointCount(), 0);
        EXPECT_GE(area.GetDecidedCount(), range < 13 ? area.GetPointCount() : area.GetPointCount() * 8 / 10);
        for (int32_t k = 0; k < area.GetPointCount(); ++k) {
            const zesDOZ_AreaPoint& p = area.GetPoint(k);
            if (range < 13) {  // the match sits on the reference position
                EXPECT_EQ(cv::Point(p.match.x, p.match.y), cv::Point(p.searchReference.x, p.searchReference.y));
            }
        }
        EXPECT_EQ(d->Detect(frameUnder(picture, framePose, {over(kAreas[0])}), framePose, 2), 0);
        EXPECT_EQ(pointed(*d), std::vector<bool>({true, false}));
    }
}

TEST_F(PointingDetection, PointsNearTheBorderAreFoundButNotDecided) {
    // The live view is the keyframe view moved 4 pixels left: every match lies
    // 4 pixels left of its point, and those closer to the border than half the
    // decision window (6) fail the decision test. Fine noise along the border
    // gives corners close to it.
    cv::Mat view = keyframePicture();
    cv::Mat strip = view(cv::Rect(0, 0, 40, view.rows));
    cv::RNG(4).fill(strip, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(strip, strip, cv::Size(0, 0), 1.0);
    cv::Mat live(view.size(), CV_8UC1, cv::Scalar(0));
    view(cv::Rect(4, 0, view.cols - 4, view.rows)).copyTo(live(cv::Rect(0, 0, view.cols - 4, view.rows)));
    zecDOZ_AreaDescriptor area;
    area.Init({0, 0, 60, 480, ""}, {}, view);
    ASSERT_GT(area.GetPointCount(), 10);
    area.Evaluate(live);
    int32_t nearBorder = 0;
    for (int32_t k = 0; k < area.GetPointCount(); ++k) {
        const zesDOZ_AreaPoint& p = area.GetPoint(k);
        SCOPED_TRACE("point at " + std::to_string(p.searchReference.x) + ", " + std::to_string(p.searchReference.y));
        // Points keep clear of the border by the larger half window (7).
        EXPECT_GT(p.searchReference.x, 7);
        EXPECT_GT(p.searchReference.y, 7);
        EXPECT_LT(p.searchReference.y, 480 - 7);
        ASSERT_TRUE(p.found);
        EXPECT_EQ(cv::Point(p.match.x, p.match.y), cv::Point(p.searchReference.x - 4, p.searchReference.y));
        const bool inside = p.match.x >= 6 && p.match.y >= 6 && p.match.y < 480 - 6;
        EXPECT_EQ(p.decided, inside);
        nearBorder += inside ? 0 : 1;
    }
    EXPECT_GT(nearBorder, 0);
}

TEST_F(PointingDetection, AreaIsPointedWhenItsDecidedShareIsBelowTheThreshold) {
    const cv::Mat view = keyframePicture();
    zecDOZ_AreaDescriptor area;
    area.Init(kAreas[1], {}, view);
    const int32_t count = area.GetPointCount();
    ASSERT_GT(count, 10);
    EXPECT_FALSE(area.Evaluate(view));  // every point decided: share 1
    EXPECT_EQ(area.GetDecidedCount(), count);
    EXPECT_EQ(area.GetPointingPosition(), cv::Point2d(0, 0));
    // Hide the left part of the area.
    cv::Mat live = view.clone();
    live(cv::Rect(240, 170, 90, 130)).setTo(128);
    area.Evaluate(live);
    const int32_t decided = area.GetDecidedCount();
    ASSERT_GT(decided, 0);
    ASSERT_LT(decided, count);
    const double share = double(decided) / count;
    for (const auto& [threshold, pointed] : {std::pair{share, false}, std::pair{share + 1e-9, true}}) {
        zesDOZ_AreaTuning tuning = area.GetTuning();
        tuning.detectionThreshold = threshold;
        area.SetTuning(tuning);
        EXPECT_EQ(area.Evaluate(live), pointed) << "threshold " << threshold;
        EXPECT_EQ(area.GetPointCount(), count);
    }
    // An area without texture has no points and is never pointed.
    zecDOZ_AreaDescriptor flat;
    flat.Init(kAreas[1], {}, cv::Mat(view.size(), CV_8UC1, cv::Scalar(128)));
    EXPECT_EQ(flat.GetPointCount(), 0);
    EXPECT_FALSE(flat.Evaluate(live));
}

TEST_F(PointingDetection, RebuildingAnAreaTakesItsNewTuning) {
    auto d = detection(kVariants[0], keyframePicture(), {kAreas[0]});
    zecDOZ_AreaDescriptor& area = d->GetArea(0);
    const int32_t before = area.GetPointCount();
    zesDOZ_AreaTuning tuning = area.GetTuning();
    tuning.minDistance = 20.0;
    area.SetTuning(tuning);
    EXPECT_EQ(area.GetPointCount(), before);
    d->RebuildArea(0);
    EXPECT_LT(area.GetPointCount(), before);
    EXPECT_GT(area.GetPointCount(), 0);
    EXPECT_EQ(area.GetTuning().minDistance, 20.0);
    d->RemoveAllAreas();
    EXPECT_EQ(d->GetAreaCount(), 0);
    EXPECT_EQ(d->Detect(frameUnder(keyframePicture(), kPoses[0]), kPoses[0], 0), -1);
}

TEST_F(PointingDetection, LiveViewsOfTheVariantsAgreeWhereTheAreasAreSearched) {
    const cv::Mat picture = keyframePicture();
    for (const pymProjectivePose& pose : kPoses) {
        const cv::Mat frame = frameUnder(picture, pose);
        std::vector<cv::Mat> views;
        std::vector<std::unique_ptr<zecDOZ_PointingDetection>> detections;
        for (const Variant& variant : kVariants) {
            detections.push_back(detection(variant, picture, {std::begin(kAreas), std::end(kAreas)}));
            detections.back()->Detect(frame, pose, 0);
            views.push_back(detections.back()->GetLiveView().clone());
        }
        for (int32_t i = 0; i < 3; ++i) {
            const zecDOZ_AreaDescriptor& area = detections[1]->GetArea(i);
            const int32_t reach = area.GetReach();
            const cv::Rect searched(kAreas[i].x - reach, kAreas[i].y - reach, kAreas[i].width + 2 * reach,
                                    kAreas[i].height + 2 * reach);
            cv::Mat difference;
            // Per-area rendering equals the whole view where the searches read.
            cv::absdiff(views[0](searched), views[1](searched), difference);
            double worst = 0;
            cv::minMaxLoc(difference, nullptr, &worst);
            EXPECT_LE(worst, 1.0) << "area " << i;
            // The GPU draws the same view.
            cv::absdiff(views[0](searched), views[2](searched), difference);
            EXPECT_LE(cv::mean(difference)[0], 2.0) << "area " << i;
            // The area's corners as the CPU variant found them in the frame.
            const cv::Matx33d viewToFrame = planeToPicture(pose) * viewToPlane();
            const cv::Point2d expected[4] = {
                apply(viewToFrame, {double(kAreas[i].x), double(kAreas[i].y)}),
                apply(viewToFrame, {double(kAreas[i].x), double(kAreas[i].y + kAreas[i].height)}),
                apply(viewToFrame, {double(kAreas[i].x + kAreas[i].width), double(kAreas[i].y + kAreas[i].height)}),
                apply(viewToFrame, {double(kAreas[i].x + kAreas[i].width), double(kAreas[i].y)})};
            for (int32_t k = 0; k < 4; ++k) {
                EXPECT_NEAR(area.GetViewCorners()[k].x, expected[k].x, 1.0) << "area " << i << " corner " << k;
                EXPECT_NEAR(area.GetViewCorners()[k].y, expected[k].y, 1.0) << "area " << i << " corner " << k;
            }
        }
    }
}

TEST_F(PointingDetection, FrontalImageKeyframeGivesTheSameKeyframeView) {
    const cv::Mat picture = keyframePicture();
    for (const Variant& variant : kVariants) {
        SCOPED_TRACE(variant.name);
        zecKeyframeDefinition frontal = keyframe(picture);
        frontal.detectorParams.IsAutoInitKeyframe = true;
        frontal.detectorParams.Method = zecPlanarDetectorParams::USE_ONLY_IMAGE;
        frontal.PoseTrans[2] = 1000.0;  // the pose plays no part
        auto d = variant.make(*s_context);
        d->SetKeyframeAndCamera(frontal, kPlaneWidth, kPlaneHeight, camera640());
        ASSERT_EQ(d->GetKeyframeView().size(), kFrame);
        cv::Mat difference;
        cv::absdiff(d->GetKeyframeView(), picture, difference);
        double worst = 0;
        cv::minMaxLoc(difference, nullptr, &worst);
        EXPECT_LE(worst, 1.0);
    }
}

TEST_F(PointingDetection, DebugImageShowsAreasPointsAndPointingPosition) {
    const cv::Mat picture = keyframePicture();
    auto d = detection(kVariants[0], picture, {kAreas[0], kAreas[1]});
    // Hide the right half of area 1: its lost points' centroid lies there.
    cv::Rect half(kAreas[1].x + 60, kAreas[1].y - 14, 74, kAreas[1].height + 28);
    EXPECT_EQ(d->Detect(frameUnder(picture, kKeyframePose, {half}), kKeyframePose, 0), 1);
    d->DrawDebugImage();
    const cv::Mat& debug = d->GetDebugImage();
    ASSERT_EQ(debug.size(), kFrame);
    ASSERT_EQ(debug.type(), CV_8UC3);
    const cv::Vec3b red(0, 0, 255), blue(255, 0, 0), green(0, 255, 0), yellow(0, 255, 255);
    // Area edges: most of the top edge keeps its colour (points may be drawn over it).
    const auto edgeShare = [&](const zesDOZ_AreaRectangle& r, const cv::Vec3b& colour) {
        int32_t n = 0;
        for (int32_t x = r.x; x <= r.x + r.width; ++x) n += debug.at<cv::Vec3b>(r.y, x) == colour;
        return double(n) / (r.width + 1);
    };
    EXPECT_GT(edgeShare(kAreas[0], blue), 0.8);
    EXPECT_GT(edgeShare(kAreas[1], red), 0.8);
    // Each point's circle passes through the pixel right of it, unless a
    // neighbour drawn later covers it; both kinds of point occur.
    int32_t points = 0, matching = 0, decided = 0, lost = 0;
    for (int32_t i = 0; i < 2; ++i) {
        const zecDOZ_AreaDescriptor& area = d->GetArea(i);
        for (int32_t k = 0; k < area.GetPointCount(); ++k, ++points) {
            const zesDOZ_AreaPoint& p = area.GetPoint(k);
            const cv::Vec3b& colour = p.decided ? green : p.found ? yellow : blue;
            matching += debug.at<cv::Vec3b>(p.searchReference.y, p.searchReference.x + 1) == colour;
            decided += p.decided;
            lost += !p.found;
        }
    }
    EXPECT_GT(decided, 10);
    EXPECT_GT(lost, 10);
    EXPECT_GT(matching, points * 8 / 10);
    const cv::Point2d position = d->GetArea(1).GetPointingPosition();
    EXPECT_GT(position.x, kAreas[1].x + 60);
    const cv::Point c(int(position.x), int(position.y));
    int32_t yellowArms = 0;
    for (cv::Point arm : {cv::Point(c.x - 3, c.y), cv::Point(c.x + 3, c.y), cv::Point(c.x, c.y - 3), cv::Point(c.x, c.y + 3)})
        yellowArms += debug.at<cv::Vec3b>(arm) == yellow;
    EXPECT_GE(yellowArms, 3);
    // Away from drawing the debug image is the live view in grey.
    const cv::Point plain(620, 460);
    const uint8_t grey = d->GetLiveView().at<uint8_t>(plain);
    EXPECT_EQ(debug.at<cv::Vec3b>(plain), cv::Vec3b(grey, grey, grey));
}

}  // namespace
}  // namespace ZE
