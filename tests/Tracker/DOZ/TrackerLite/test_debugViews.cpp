#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "../../zeFlowTestSequence.h"
#include "Tracker/DOZ/Config/zeKeyframeDefinition.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/DOZ/TrackerLite/pymKLTEngine.h"
#include "Tracker/DOZ/TrackerLite/pymPanoramaMap.h"
#include "Tracker/DOZ/TrackerLite/pymPatchWarper.h"
#include "Tracker/DOZ/TrackerLite/zeDOZ_Keyframe.h"
#include "Tracker/ImageProcessing/zeDOZ_ExclusionMask.h"
#include "Tracker/ImageProcessing/zeImageFilters.h"
#include "Tracker/ImageProcessing/zeImagePyramid.h"
#include "Tracker/ImageProcessing/zePyramidLevels.h"
#include "support/zeTestSupport.h"
#include "support/zeTestXServer.h"

namespace ZE {
namespace {

using test::runCommand;
using test::shellQuote;

// The id of the visible window with exactly that title, or empty.
std::string windowNamed(const std::string& title) {
    const auto found = runCommand("xdotool search --onlyvisible --name " + shellQuote("^" + title + "$") + " 2>/dev/null");
    if (found.exitCode != 0) return {};
    return found.output.substr(0, found.output.find('\n'));
}

// What the window shows now, raised above the others (no window manager keeps
// them apart), as grabbed from the X server.
cv::Mat grabWindow(const std::string& id, const std::string& path) {
    if (runCommand("xdotool windowraise " + id + " && import -window " + id + " " + shellQuote(path) + " 2>/dev/null").exitCode != 0) return {};
    return cv::imread(path, cv::IMREAD_COLOR);
}

// The bounding box of the pixels of one colour (empty when none); for a
// filled area, of those in 3 x 3 blocks of it (the toolbar's lettering has
// single pixels of many greys).
cv::Rect pixelsOf(const cv::Mat& grab, cv::Vec3b colour, bool filled) {
    cv::Mat same;
    cv::inRange(grab, cv::Scalar(colour), cv::Scalar(colour), same);
    if (filled) cv::morphologyEx(same, same, cv::MORPH_OPEN, cv::Mat::ones(3, 3, CV_8UC1));
    return cv::boundingRect(same);
}

// A colour the grab must show (the first mark of a view is the picture's
// background, the others are looked for inside it): the bounding box of its pixels has that size
// (in a window sized to its picture), the picture's aspect (in a resizable
// window, which scales it), any size (-1 by -1), or no pixel at all (0 by 0).
// A filled mark is a picture's background, the others are drawings.
enum Fit { EXACT, SCALED };
struct Mark {
    cv::Vec3b colour;
    cv::Size size;
    bool filled = false;
    Fit fit = EXACT;
};

struct View {
    std::string title;
    std::function<void()> show;
    std::vector<Mark> marks;
};

bool matches(const cv::Mat& grab, const Mark& mark) {
    const cv::Rect box = pixelsOf(grab, mark.colour, mark.filled);
    if (mark.size.width < 0) return box.area() > 0;
    if (mark.fit == EXACT) return box.size() == mark.size;
    return box.width >= 100 && std::fabs(double(box.width) / box.height - double(mark.size.width) / mark.size.height) < 0.02;
}

// The grab matches every mark of the view.
bool showsMarks(const cv::Mat& grab, const std::vector<Mark>& marks) {
    if (grab.empty() || !matches(grab, marks.front())) return false;
    const cv::Mat picture = grab(pixelsOf(grab, marks.front().colour, marks.front().filled));
    for (size_t i = 1; i < marks.size(); ++i) {
        if (!matches(picture, marks[i])) return false;
    }
    return true;
}

class DebugViews : public ::testing::Test {
protected:
    void SetUp() override {
        KELVRA_SKIP_WITHOUT_DISPLAY();
        if (!test::haveCommands("xdotool import")) GTEST_SKIP() << "xdotool or imagemagick missing";
    }
    test::ScopedTempDir folder;
};

// Each view opens its window under its title and shows its picture there.
TEST_F(DebugViews, EachViewShowsItsPictureUnderItsTitle) {
    const cv::Vec3b none(0, 0, 0);

    zeDOZ_ExclusionMask mask;
    mask.Create(480, 360, 0, true);
    mask.Reset(77);  // the saved copy keeps 255

    const cv::Mat grey(360, 480, CV_8UC1, cv::Scalar(120));
    zecImagePyramid pyramid(grey, 2);
    cv::Mat filtered(grey.size(), CV_8UC1, cv::Scalar(0)), temporary(grey.size(), CV_32SC1);
    const cv::Mat ramp = [] {
        cv::Mat image(360, 480, CV_32FC1);
        for (int x = 0; x < image.cols; ++x) image.col(x).setTo(x / 1000.0);
        return image;
    }();
    cv::Mat slope(ramp.size(), CV_32FC1, cv::Scalar(0)), floatTemporary(ramp.size(), CV_32FC1);

    zecKeyframeDefinition definition;
    definition.Name = L"front keyframe";
    definition.SetImage(cv::Mat(360, 480, CV_8UC1, cv::Scalar(60)));
    definition.camera.width = 480;
    definition.camera.height = 360;
    definition.camera.px = 240;
    definition.camera.py = 180;
    definition.camera.fx = definition.camera.fy = 400;
    const double translation[3] = {0.0, 0.0, 2.0};
    definition.SetTranslation(translation);
    zeDOZ_Keyframe keyframe(definition);
    pymMatchObservationSet candidates;
    candidates.AddPoint(0, 0).orientation = CV_PI / 2;
    pymMatchObservation& untracked = keyframe.GetPoints().AddPoint(100, 80);
    untracked.state = 0;
    untracked.orientation = CV_PI;
    untracked.bestCandidate = 0;
    pymMatchObservation& tracked = keyframe.GetPoints().AddPoint3D(300, 250, 0.0, 0.0, 0.0);
    tracked.state = 1;
    tracked.orientation = CV_PI / 2;
    pymMatchObservation& reduced = keyframe.GetPoints().AddPoint(400, 300);  // not of full resolution: not drawn
    reduced.state = 0;
    reduced.level = 2.0;

    pymPatchWarper warper;
    pymMatchObservationSet patches;
    const cv::Mat frame(90, 120, CV_8UC1, cv::Scalar(40));
    pymMatchObservation& point = patches.AddPoint(60, 45);
    point.patches[1] = cv::Mat(8, 8, CV_8UC1, cv::Scalar(200));
    pymMatchObservation& outside = patches.AddPoint(2, 2);  // not wholly inside: left out
    outside.patches[1] = cv::Mat(8, 8, CV_8UC1, cv::Scalar(201));

    // The keyframe's camera looks straight along the world's z axis.
    const pymProjectivePose& camera = keyframe.GetPose();
    constexpr double kDegree = CV_PI / 180.0;
    const cv::Size panorama(900, 599);
    pymPanoramaMap map(30, 19, 0.1 * kDegree, 90 * kDegree, 60 * kDegree);
    zeDOZ_Keyframe panoramaKeyframe(cv::Mat(panorama, CV_8UC1, cv::Scalar(0)), camera, 100, 2000);
    const cv::Mat cameraFrame(360, 480, CV_8UC1, cv::Scalar(150));
    map.ComputeVisibleCells(panorama, camera);

    // The guided KLT between two frames of the flow sequence (texture within 20
    // to 225) framed by flat grey, its points those of the textured middle.
    const test::FlowSequence flow = test::flowSequence(100);
    const auto framed = [](const cv::Mat& image) {
        cv::Mat out(image.size(), CV_8UC1, cv::Scalar(120));
        const cv::Rect middle(40, 30, 240, 180);
        image(middle).copyTo(out(middle));
        return out;
    };
    const cv::Mat flowBefore = framed(flow.first), flowAfter = framed(flow.frames[1].image);
    zecTrackingContext trackingContext;
    trackingContext.GetPreProcessingConfig()->ProcessingWidth = 320;
    trackingContext.GetPreProcessingConfig()->ProcessingHeight = 240;
    pymKLTEngine engine(200);
    engine.Configure(trackingContext, trackingContext.GetMultiTargetConfig()->AddTarget(new zecTargetConfig()));
    zecPyramidLevels levelsBefore, levelsAfter;
    levelsBefore.Allocate(160, 120, 4);
    levelsAfter.Allocate(160, 120, 4);
    levelsBefore.Build(flowBefore);
    levelsAfter.Build(flowAfter);
    std::vector<pymMatchObservation> flowModels(flow.points.size());
    pymMatchObservationSet flowPrevious(200), flowCurrent(200);
    for (size_t i = 0; i < flow.points.size(); ++i) {
        if (!cv::Rect(50, 40, 220, 160).contains(flow.points[i])) continue;
        flowModels[i].quadrant = (flow.points[i].x >= 160 ? 1 : 0) + (flow.points[i].y >= 120 ? 2 : 0);
        flowPrevious.AddPoint3D(flow.points[i].x, flow.points[i].y, 0.0, 0.0, 0.0).model = &flowModels[i];
    }
    const auto trackGuided = [&] {
        cv::Point2d references[5] = {{160, 120}, {100, 75}, {220, 75}, {100, 165}, {220, 165}};
        flowCurrent.Clear();
        engine.TrackGuided(flowBefore, flowAfter, levelsBefore.level.data(), levelsAfter.level.data(), flowPrevious,
                           flowCurrent, references, 11, true);
    };

    const cv::Size any(-1, -1), absent(0, 0);
    const std::vector<View> views = {
        {"Exclusion Information", [&] { mask.Show(); }, {{cv::Vec3b::all(77), {480, 360}, true, SCALED}}},
        {"original image", [&] { pyramid.Show(); }, {{cv::Vec3b::all(120), {480, 360}, true}}},
        {"pyr level 0", [&] { pyramid.Show(); }, {{cv::Vec3b::all(120), {240, 180}, true}}},
        {"pyr level 1", [&] { pyramid.Show(); }, {{cv::Vec3b::all(120), {120, 90}, true}}},
        {"Image Filtered 3x3", [&] { binomial3x3U8(grey, filtered, temporary, true); },
         {{cv::Vec3b::all(120), {478, 358}, true, SCALED}}},
        {"Image Filtered 5x5", [&] { binomial5x5U8(grey, filtered, temporary, true); },
         {{cv::Vec3b::all(120), {476, 356}, true, SCALED}}},
        // A float picture shows 1 as white: a ramp of 1 / 1000 a pixel gives 0.008
        // (the central difference times the 1 2 1 sum), shown as 0.008 x 255 = 2.
        {"SobelH3x3", [&] { sobelAcross(ramp, slope, floatTemporary, true); },
         {{cv::Vec3b::all(2), {478, 358}, true, SCALED}}},
        // The 120 x 90 frame enlarged four times, with the one patch that lies inside.
        {"keyframe", [&] { warper.ShowPatches(patches, 8, frame, 1, "keyframe"); },
         {{cv::Vec3b::all(40), {480, 360}, true}, {cv::Vec3b::all(200), any, true}, {cv::Vec3b::all(201), absent}}},
        // Untracked point: red circle at (100, 80); tracked one: white circle at its
        // model point's projection (240, 180); orientation lines in green (to
        // (90, 80) and (300, 240)), the candidate's up to (100, 70) in dark green.
        {"front keyframe", [&] { keyframe.Show(&candidates); },
         {{cv::Vec3b::all(60), {480, 360}, true},
          {cv::Vec3b(0, 0, 255), {6, 6}},  // the lines cover its left and top pixels
          {cv::Vec3b::all(255), {7, 7}},
          {cv::Vec3b(0, 255, 0), {211, 171}},
          {cv::Vec3b(0, 125, 0), {1, 11}}}},
        {"test", [&] { map.FillPanorama(panoramaKeyframe, warper, camera, cameraFrame, true); },
         {{cv::Vec3b::all(150), any, true}, {cv::Vec3b(0, 255, 0), any}, {cv::Vec3b::all(255), any}}},
        // The references' and points' circles: white before, black after.
        {"cells", trackGuided, {{cv::Vec3b::all(120), {320, 240}, true}, {cv::Vec3b::all(255), any}, {cv::Vec3b::all(0), any}}},
    };
    int index = 0;
    for (const View& view : views) {
        SCOPED_TRACE(view.title);
        const std::string path = folder.file("view" + std::to_string(index++) + ".png");
        std::string id;
        cv::Mat grab;
        // Shown again while waiting: each show lets the window handle its events.
        const bool shown = test::waitUntil(
            [&] {
                view.show();
                if (id.empty()) id = windowNamed(view.title);
                if (id.empty()) return false;
                grab = grabWindow(id, path);
                return showsMarks(grab, view.marks);
            },
            std::chrono::seconds(20));
        ASSERT_FALSE(id.empty()) << "no window";
        ASSERT_FALSE(grab.empty());
        if (shown) continue;
        const cv::Rect picture = pixelsOf(grab, view.marks.front().colour, view.marks.front().filled);
        ADD_FAILURE() << "picture at " << picture;
        if (picture.area() == 0) continue;
        for (const Mark& mark : view.marks) {
            ADD_FAILURE() << "colour " << mark.colour << ": pixels over " << pixelsOf(grab(picture), mark.colour, mark.filled);
        }
    }
}

}  // namespace
}  // namespace ZE
