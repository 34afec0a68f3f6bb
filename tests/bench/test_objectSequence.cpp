// The object sequence maker's frames, keyframes and truth checked against the
// box's faces put into them independently (each face's texture through the
// homography of its projected corners), and the tracker runner on a made
// object sequence with the configuration the maker writes.

#include <gtest/gtest.h>
#include "support/zeTestPaths.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/pinholeCamera.h"
#include "bench/trackingErrors.h"
#include "support/zeTestSupport.h"

namespace {

using namespace ZE::bench;
using ZE::test::runCommand;
using ZE::test::shellQuote;

class ObjectSequence : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_folder = std::make_unique<ZE::test::ScopedTempDir>(); }
    static void TearDownTestSuite() { s_folder.reset(); }

    static std::string file(const std::string& name) { return s_folder->file(name); }
    static ZE::test::CommandResult make(const std::string& outdir, const std::string& options) {
        return runCommand("/usr/bin/python3 " + shellQuote(ZE::test::sourceDir() + "/scripts/make-object-sequence") +
                          " " + shellQuote(file(outdir)) + " " + options + " 2>&1");
    }
    static std::vector<TrackerCsvLine> truth(const std::string& outdir) {
        std::vector<TrackerCsvLine> lines;
        std::string error;
        EXPECT_TRUE(readTrackerCsv(file(outdir + "/truth.csv"), lines, error)) << error;
        return lines;
    }

    static std::unique_ptr<ZE::test::ScopedTempDir> s_folder;
};

std::unique_ptr<ZE::test::ScopedTempDir> ObjectSequence::s_folder;

// A face of the box as its OBJ file gives it: its corners in the model and
// their texels in the texture (pixel centres at whole numbers).
struct BoxFace {
    std::vector<cv::Point3d> corners;
    std::vector<cv::Point2f> texels;
};

// The faces of the maker's box: two triangles each, in the file's order.
std::vector<BoxFace> readBoxFaces(const std::string& path, cv::Size texture) {
    std::vector<cv::Point3d> vertices;
    std::vector<cv::Point2f> texcoords;
    std::vector<BoxFace> faces;
    std::ifstream in(path);
    int triangles = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "v") {
            cv::Point3d v;
            words >> v.x >> v.y >> v.z;
            vertices.push_back(v);
        } else if (kind == "vt") {
            float u = 0, v = 0;
            words >> u >> v;
            texcoords.emplace_back(u * texture.width - 0.5f, (1.0f - v) * texture.height - 0.5f);
        } else if (kind == "f") {
            if (triangles++ % 2 == 0) faces.emplace_back();
            for (std::string corner; words >> corner;) {
                const size_t slash = corner.find('/');
                const cv::Point3d v = vertices.at(size_t(std::stoi(corner.substr(0, slash)) - 1));
                const cv::Point2f t = texcoords.at(size_t(std::stoi(corner.substr(slash + 1)) - 1));
                BoxFace& face = faces.back();
                if (std::find(face.texels.begin(), face.texels.end(), t) != face.texels.end()) continue;
                face.corners.push_back(v);
                face.texels.push_back(t);
            }
        }
    }
    return faces;
}

// The mean absolute difference between the view and the face's part of the
// texture put there through the homography of its corners, moved by (dx, dy)
// pixels, over the face less a margin.
double faceDifference(const cv::Mat& texture, const BoxFace& face, const std::vector<cv::Point2f>& seen,
                      const cv::Mat& view, double dx, double dy) {
    std::vector<cv::Point2f> moved;
    for (const cv::Point2f& p : seen) moved.emplace_back(p.x + float(dx), p.y + float(dy));
    const cv::Mat homography = cv::getPerspectiveTransform(face.texels, moved);
    // The texture smoothed for the scale it is seen at, as a camera's pixels average it.
    const double scale = std::sqrt(cv::contourArea(seen) / cv::contourArea(face.texels));
    cv::Mat smooth, warped;
    cv::GaussianBlur(texture, smooth, cv::Size(0, 0), 0.5 / scale);
    cv::warpPerspective(smooth, warped, homography, view.size(), cv::INTER_LINEAR);
    cv::Mat mask = cv::Mat::zeros(view.size(), CV_8UC1);
    std::vector<cv::Point> outline;
    for (const cv::Point2f& p : seen) outline.emplace_back(cvRound(p.x), cvRound(p.y));
    cv::fillConvexPoly(mask, outline, 255);
    cv::erode(mask, mask, cv::Mat(), cv::Point(-1, -1), 4);
    cv::Mat difference;
    cv::absdiff(warped, view, difference);
    return cv::mean(difference, mask)[0];
}

// The faces seen large enough, each checked where the pose puts it: the view
// matches the texture there within a few grey levels, and worse one pixel off.
// How many faces were checked.
int checkFaces(const cv::Mat& texture, const std::vector<BoxFace>& faces, const cv::Mat& view,
               const cv::Matx33d& R, const cv::Vec3d& t, const PinholeCamera& camera) {
    int checked = 0;
    cv::Vec3d rotation;
    cv::Rodrigues(R, rotation);
    for (size_t f = 0; f < faces.size(); ++f) {
        std::vector<cv::Point2d> projected;
        cv::projectPoints(faces[f].corners, rotation, t, camera.matrix(), camera.distortion, projected);
        const std::vector<cv::Point2f> seen(projected.begin(), projected.end());
        const cv::Vec3d normal = R * (cv::Vec3d(faces[f].corners[1] - faces[f].corners[0])
                                          .cross(cv::Vec3d(faces[f].corners[2] - faces[f].corners[0])));
        const cv::Vec3d toCamera = -(R * cv::Vec3d(faces[f].corners[0]) + t);
        // Faces seen at a grazing slant or small leave too few pixels to tell.
        if (std::fabs(cv::contourArea(seen)) < 3000.0 ||
            std::fabs(normal.dot(toCamera)) <= 0.3 * cv::norm(normal) * cv::norm(toCamera))
            continue;
        if (normal.dot(toCamera) < 0.0) continue;  // the far side
        ++checked;
        const double here = faceDifference(texture, faces[f], seen, view, 0.0, 0.0);
        EXPECT_LT(here, 8.0) << "face " << f;
        for (const cv::Point2d off : {cv::Point2d(1, 0), cv::Point2d(-1, 0), cv::Point2d(0, 1), cv::Point2d(0, -1)})
            EXPECT_GT(faceDifference(texture, faces[f], seen, view, off.x, off.y), here * 1.3)
                << "face " << f << " moved by " << off;
    }
    return checked;
}

// The numbers of the n-th element of that name in the text.
std::vector<double> numbersOf(const std::string& text, const std::string& name, int n) {
    size_t start = 0;
    for (int k = 0; k <= n; ++k) {
        start = text.find("<" + name + ">", start);
        if (start == std::string::npos) return {};
        start += name.size() + 2;
    }
    std::istringstream numbers(text.substr(start, text.find('<', start) - start));
    std::vector<double> values;
    for (double v; numbers >> v;) values.push_back(v);
    return values;
}

TEST_F(ObjectSequence, TruthAndKeyframePosesPutTheBoxsFacesWhereTheyAreFound) {
    const auto made = make("clean", "--frames 4 --seed 5 --no-noise --no-blur --keyframes 4 --camera 600,610,322,236");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    PinholeCamera camera;
    std::string error;
    ASSERT_TRUE(parseCameraArgument(file("clean/camera.txt"), camera, error)) << error;
    EXPECT_EQ(cv::Vec4d(camera.fx, camera.fy, camera.cx, camera.cy), cv::Vec4d(600, 610, 322, 236));
    const cv::Mat texture = cv::imread(file("clean/box.png"), cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(texture.empty());
    const std::vector<BoxFace> faces = readBoxFaces(file("clean/box.obj"), texture.size());
    ASSERT_EQ(faces.size(), 6u);
    for (const BoxFace& face : faces) ASSERT_EQ(face.corners.size(), 4u);

    const std::vector<TrackerCsvLine> lines = truth("clean");
    ASSERT_EQ(lines.size(), 4u);
    for (const TrackerCsvLine& line : lines) {
        SCOPED_TRACE("frame " + std::to_string(line.frame));
        ASSERT_TRUE(line.pose);
        EXPECT_EQ(line.state, 1);
        EXPECT_EQ(line.covered, 0.0);
        const cv::Matx33d& R = line.pose->rotation;
        EXPECT_LT(cv::norm(R * R.t() - cv::Matx33d::eye()), 1e-6);
        EXPECT_NEAR(cv::determinant(R), 1.0, 1e-6);
        char name[32];
        std::snprintf(name, sizeof name, "clean/frame_%04d.png", line.frame);
        cv::Mat view = cv::imread(file(name), cv::IMREAD_GRAYSCALE);
        EXPECT_GE(checkFaces(texture, faces, view, R, line.pose->translation, camera), 1);
        // The corners: the rectangle around the projected box.
        std::vector<cv::Point3d> vertices;
        for (const BoxFace& face : faces) vertices.insert(vertices.end(), face.corners.begin(), face.corners.end());
        cv::Vec3d rotation;
        cv::Rodrigues(R, rotation);
        std::vector<cv::Point2d> projected;
        cv::projectPoints(vertices, rotation, line.pose->translation, camera.matrix(), camera.distortion, projected);
        const cv::Rect2d box = cv::boundingRect(std::vector<cv::Point2f>(projected.begin(), projected.end()));
        EXPECT_NEAR(line.pose->corners[0].x, box.x, 1.0);
        EXPECT_NEAR(line.pose->corners[2].y, box.y + box.height, 1.0);
    }

    // The keyframes: their poses and camera in the tracker's configuration.
    const std::string configuration = ZE::test::readWholeFile(file("clean/tracker.xml"));
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE("keyframe " + std::to_string(k));
        EXPECT_EQ(numbersOf(configuration, "FX", k), std::vector<double>{600.0});
        EXPECT_EQ(numbersOf(configuration, "PY", k), std::vector<double>{236.0});
        const std::vector<double> r = numbersOf(configuration, "POSEROT", k), t = numbersOf(configuration, "POSETRANS", k);
        ASSERT_EQ(r.size(), 9u);
        ASSERT_EQ(t.size(), 3u);
        char name[32];
        std::snprintf(name, sizeof name, "clean/keyframe_%02d.png", k);
        const cv::Mat view = cv::imread(file(name), cv::IMREAD_GRAYSCALE);
        ASSERT_EQ(view.size(), cv::Size(640, 480));
        EXPECT_GE(checkFaces(texture, faces, view, cv::Matx33d(r.data()), cv::Vec3d(t[0], t[1], t[2]), camera), 1);
    }
}

TEST_F(ObjectSequence, FilmsAModelOfItsOwnAndRefusesWhatItCannotUse) {
    ASSERT_EQ(make("box", "--frames 1 --keyframes 1 --no-noise --no-blur").exitCode, 0);
    // The box again under other names: a model of its own, beside its material and texture.
    ZE::test::ScopedTempDir own;
    ZE::test::writeWholeFile(own.file("crate.obj"), ZE::test::readWholeFile(file("box/box.obj")));
    ZE::test::writeWholeFile(own.file("box.mtl"), ZE::test::readWholeFile(file("box/box.mtl")));
    ZE::test::writeWholeFile(own.file("box.png"), ZE::test::readWholeFile(file("box/box.png")));
    const auto made = make("own", "--model " + shellQuote(own.file("crate.obj")) +
                                      " --frames 1 --keyframes 1 --no-noise --no-blur");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    EXPECT_FALSE(std::ifstream(file("own/box.obj")).good());
    EXPECT_EQ(ZE::test::readWholeFile(file("own/crate.obj")), ZE::test::readWholeFile(own.file("crate.obj")));
    const std::string configuration = ZE::test::readWholeFile(file("own/tracker.xml"));
    EXPECT_NE(configuration.find("<MODEL>crate.obj</MODEL>"), std::string::npos) << configuration;
    // The same model, camera and seed: the same frame and keyframe as the box's.
    for (const char* name : {"/frame_0000.png", "/keyframe_00.png"})
        EXPECT_EQ(cv::norm(cv::imread(file(std::string("own") + name)), cv::imread(file(std::string("box") + name)),
                           cv::NORM_INF),
                  0.0)
            << name;

    ZE::test::writeWholeFile(own.file("plain.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    ZE::test::writeWholeFile(own.file("bare.obj"), "mtllib bare.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/1 3/1\n");
    ZE::test::writeWholeFile(own.file("bare.mtl"), "newmtl bare\nKd 1 1 1\n");
    ZE::test::writeWholeFile(own.file("far.obj"), "v 0 0 0\nv 1 0 0\nvt 0 0\nf 1/1 2/1 9/1\n");
    struct Refused {
        std::string options;
        const char* message;
    };
    const Refused cases[] = {
        {"--box 0.2,0,0.1", "--box takes three positive sizes"},
        {"--box 0.2,0.1", "--box takes three positive sizes"},
        {"--keyframes 0", "--keyframes takes 1 to 64"},
        {"--span 0.5:0.2", "--span 0.5:0.2: needs"},
        {"--elevation 10", "--elevation takes MIN:MAX"},
        {"--frames 20 --leave-view 10:12", "--leave-view 10:12: needs"},
        {"--model " + shellQuote(own.file("plain.obj")), "holds no textured triangle"},
        {"--model " + shellQuote(own.file("bare.obj")), "has no texture"},
        {"--model " + shellQuote(own.file("far.obj")), "names a vertex or texture coordinate it does not hold"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.options);
        const auto refused = make("refused", "--frames 2 " + c.options);
        EXPECT_NE(refused.exitCode, 0);
        EXPECT_NE(refused.output.find(c.message), std::string::npos) << refused.output;
    }
}

TEST_F(ObjectSequence, TheRunnerFollowsTheBoxFromItsConfigurationBesideTheBaseline) {
    constexpr int kFrames = 60;
    const auto made = make("seq", "--frames " + std::to_string(kFrames) + " --seed 4 --turn 60 --leave-view 25:36");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const auto run = runCommand(shellQuote(ZE::test::benchDir() + "/bench_tracker") + " --config " +
                                shellQuote(file("seq/tracker.xml")) + " --camera " + shellQuote(file("seq/camera.txt")) +
                                " --input " + shellQuote(file("seq/frame_%04d.png")) + " --csv " +
                                shellQuote(file("run.csv")) + " --truth " + shellQuote(file("seq/truth.csv")) +
                                " --target " + shellQuote(file("seq/box.png")) + " --target-width 0.3 --baseline 2>&1");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const char* summary : {"# tracker: 60 frames, ", "# baseline: 60 frames, ", "# tracker errors: "})
        EXPECT_NE(run.output.find(summary), std::string::npos) << summary << "\n" << run.output;
    // The baseline follows the texture as a picture: its poses are not the box's.
    EXPECT_EQ(run.output.find("# baseline errors: "), std::string::npos) << run.output;

    std::vector<TrackerCsvLine> tracked;
    std::string error;
    ASSERT_TRUE(readTrackerCsv(file("run.csv"), tracked, error)) << error;
    const std::vector<TrackerCsvLine> expected = truth("seq");
    ASSERT_EQ(tracked.size(), size_t(kFrames));
    const TrackingEvaluation evaluation = evaluateTracking(expected, tracked, cv::Size(640, 480));
    EXPECT_GT(evaluation.framesOutOfView, 0);
    EXPECT_EQ(evaluation.outOfViewWithPose, 0);
    EXPECT_TRUE(evaluation.wrongFrames.empty()) << run.output;
    EXPECT_GE(evaluation.inViewWithinTolerance, evaluation.framesInView * 8 / 10) << run.output;
    ASSERT_EQ(evaluation.relocks.size(), 1u);
    EXPECT_GE(evaluation.relocks[0].frames, 0);
    EXPECT_LE(evaluation.relocks[0].frames, 4);
    // The corners of a mesh target: the rectangle around its projected model,
    // on the frames whose pose puts the model within a few pixels.
    int close = 0;
    for (const FramePoseError& e : evaluation.errors) {
        if (e.translationPercent > 0.5 || e.rotationDegrees > 0.5) continue;
        ++close;
        const TrackerCsvLine& line = tracked[size_t(e.frame)];
        for (size_t c = 0; c < 4; ++c)
            EXPECT_LT(cv::norm(line.pose->corners[c] - expected[size_t(e.frame)].pose->corners[c]), 5.0)
                << e.frame << " corner " << c;
    }
    EXPECT_GE(close, 10);
}

}  // namespace
