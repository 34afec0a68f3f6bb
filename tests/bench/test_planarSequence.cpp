// The planar sequence maker's frames and truth, checked against homographies
// found independently in the frames, and the stock OpenCV planar tracker run on
// a made sequence.

#include <gtest/gtest.h>
#include "support/zeTestPaths.h"

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Tracker/zeVisionTestImages.h"
#include "bench/planarBaseline.h"
#include "bench/trackingErrors.h"
#include "support/zeTestSupport.h"

namespace {

using namespace ZE::bench;
using ZE::test::runCommand;
using ZE::test::shellQuote;

// Holds one temporary folder for the whole suite, with a grey and a colour picture that the tests
// only read. Each test runs the script through make() and reads the results back with truth() and
// frame(). As the folder is shared, every test writes to output names of its own; a new test that
// reused one could find another run's frames there.
class PlanarSequence : public ::testing::Test {
protected:
    // Runs once, before the first test. The colour picture is the grey one through a colour map,
    // so both have the same 480 by 360 layout and differ in their channels.
    static void SetUpTestSuite() {
        s_folder = std::make_unique<ZE::test::ScopedTempDir>();
        const cv::Mat grey = ZE::test::blocksImage(cv::Size(480, 360), 11);
        ASSERT_TRUE(cv::imwrite(s_folder->file("grey.png"), grey));
        cv::Mat colour;
        cv::applyColorMap(grey, colour, cv::COLORMAP_JET);
        ASSERT_TRUE(cv::imwrite(s_folder->file("colour.png"), colour));
    }
    static void TearDownTestSuite() { s_folder.reset(); }

    static std::string file(const std::string& name) { return s_folder->file(name); }

    // The picture and the output folder are names inside the suite's folder and are quoted here.
    // The options go to the shell as they are, so that one string can carry several words; a path
    // among them has to be quoted by the caller, as the video test does. Error output is joined to
    // the normal output, which lets the tests search it for messages.
    static ZE::test::CommandResult make(const std::string& picture, const std::string& outdir,
                                        const std::string& options) {
        return runCommand("/usr/bin/python3 " + shellQuote(::ZE::test::sourceDir() + "/scripts/make-planar-sequence") + " " +
                          shellQuote(file(picture)) + " " + shellQuote(file(outdir)) + " " + options + " 2>&1");
    }

    // A function that returns a value can't use ASSERT, so a failed read is only recorded and the
    // lines come back as they are. Tests that index the lines compare their count first.
    static std::vector<TrackerCsvLine> truth(const std::string& outdir) {
        std::vector<TrackerCsvLine> lines;
        std::string error;
        EXPECT_TRUE(readTrackerCsv(file(outdir + "/truth.csv"), lines, error)) << error;
        return lines;
    }

    static std::string frame(const std::string& outdir, int index) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%04d.png", index);
        return file(outdir + name);
    }

    // Static because googletest builds a new fixture object for each test, while the pictures have
    // to outlive them all.
    static std::unique_ptr<ZE::test::ScopedTempDir> s_folder;
};

std::unique_ptr<ZE::test::ScopedTempDir> PlanarSequence::s_folder;

// The picture's outer corners in the frame through a SIFT homography.
std::vector<cv::Point2f> cornersFoundInFrame(const cv::Mat& picture, const cv::Mat& frame) {
    const cv::Ptr<cv::SIFT> sift = cv::SIFT::create();
    std::vector<cv::KeyPoint> pictureKeys, frameKeys;
    cv::Mat pictureDescriptors, frameDescriptors;
    sift->detectAndCompute(picture, cv::noArray(), pictureKeys, pictureDescriptors);
    sift->detectAndCompute(frame, cv::noArray(), frameKeys, frameDescriptors);
    std::vector<std::vector<cv::DMatch>> matches;
    cv::BFMatcher(cv::NORM_L2).knnMatch(pictureDescriptors, frameDescriptors, matches, 2);
    std::vector<cv::Point2f> from, to;
    for (const auto& pair : matches) {
        // A match counts only if it is clearly better than the second best: with a second distance
        // of 100, a best of 60 passes and one of 80 does not. A pair can be short when the frame
        // has fewer than two descriptors.
        if (pair.size() == 2 && pair[0].distance < 0.7f * pair[1].distance) {
            from.push_back(pictureKeys[pair[0].queryIdx].pt);
            to.push_back(frameKeys[pair[0].trainIdx].pt);
        }
    }
    // Too few matches give an empty result rather than a poor homography, and the caller's check
    // for four corners then fails.
    if (from.size() < 30) return {};
    const cv::Mat homography = cv::findHomography(from, to, cv::RANSAC, 1.0);
    if (homography.empty()) return {};
    // Whole coordinates are pixel centres, so the picture's outer edges lie half a pixel beyond
    // the first and last ones: a width of 480 runs from -0.5 to 479.5.
    const float w = picture.cols - 0.5f, h = picture.rows - 0.5f;
    std::vector<cv::Point2f> corners = {{-0.5f, -0.5f}, {w, -0.5f}, {w, h}, {-0.5f, h}}, found;
    cv::perspectiveTransform(corners, found, homography);
    return found;
}

TEST_F(PlanarSequence, TruthPoseProjectsOntoThePictureInTheFrames) {
    const auto made = make("colour.png", "clean", "--frames 8 --seed 5 --no-noise --no-blur --target-width 0.3 "
                                                  "--camera 600,610,322,236");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    PinholeCamera camera;
    std::string error;
    ASSERT_TRUE(parseCameraArgument(file("clean/camera.txt"), camera, error)) << error;
    EXPECT_EQ(cv::Vec4d(camera.fx, camera.fy, camera.cx, camera.cy), cv::Vec4d(600, 610, 322, 236));
    EXPECT_EQ(camera.distortion, cv::Vec4d());

    const cv::Mat picture = cv::imread(file("colour.png"), cv::IMREAD_GRAYSCALE);
    // The width has to equal the --target-width given to the script, as the truth's translation is
    // in the same unit; another value would scale the projected corners.
    const PlanarTarget target(0.3, picture.size());
    const std::vector<TrackerCsvLine> lines = truth("clean");
    ASSERT_EQ(lines.size(), 8u);
    for (const TrackerCsvLine& line : lines) {
        SCOPED_TRACE(line.frame);
        ASSERT_TRUE(line.pose);
        EXPECT_EQ(line.state, 1);
        EXPECT_FALSE(line.milliseconds);
        const cv::Matx33d& r = line.pose->rotation;
        // A matrix times its transpose is the identity for mirrored axes too, so the determinant
        // of +1 is needed to show a proper rotation.
        EXPECT_LT(cv::norm(r * r.t() - cv::Matx33d::eye()), 1e-6);
        EXPECT_NEAR(cv::determinant(r), 1.0, 1e-6);

        const std::array<cv::Point2d, 4> projected = target.project(r, line.pose->translation, camera);
        const cv::Mat colourFrame = cv::imread(frame("clean", line.frame), cv::IMREAD_UNCHANGED);
        ASSERT_EQ(colourFrame.size(), cv::Size(640, 480));
        ASSERT_EQ(colourFrame.channels(), 3);
        cv::Mat grey;
        cv::cvtColor(colourFrame, grey, cv::COLOR_BGR2GRAY);
        const std::vector<cv::Point2f> found = cornersFoundInFrame(picture, grey);
        ASSERT_EQ(found.size(), 4u);
        for (size_t c = 0; c < 4; ++c) {
            // Two separate comparisons: the first shows that the truth file's pose and its own
            // corners agree, to a hundredth of a pixel; the second shows that both agree with what
            // is drawn in the frame, to the one pixel that feature matching can support.
            EXPECT_LT(cv::norm(projected[c] - line.pose->corners[c]), 0.01) << "corner " << c;
            EXPECT_LT(cv::norm(projected[c] - cv::Point2d(found[c])), 1.0) << "corner " << c;
        }
    }
}

TEST_F(PlanarSequence, SameSeedMakesTheSameSequence) {
    for (const char* run : {"seed9a", "seed9b"}) ASSERT_EQ(make("grey.png", run, "--frames 3 --seed 9").exitCode, 0);
    ASSERT_EQ(make("grey.png", "seed10", "--frames 3 --seed 10").exitCode, 0);
    using ZE::test::readWholeFile;
    // Files are compared byte by byte, the truth and the last of the three frames. The run with
    // seed 10 guards against a script that ignores its seed, which would pass the first two
    // checks.
    EXPECT_EQ(readWholeFile(file("seed9a/truth.csv")), readWholeFile(file("seed9b/truth.csv")));
    EXPECT_EQ(readWholeFile(frame("seed9a", 2)), readWholeFile(frame("seed9b", 2)));
    EXPECT_NE(readWholeFile(file("seed9a/truth.csv")), readWholeFile(file("seed10/truth.csv")));
    // A grey picture gives frames of one channel, where the colour picture's frames have three.
    EXPECT_EQ(cv::imread(frame("seed9a", 2), cv::IMREAD_UNCHANGED).channels(), 1);
}

TEST_F(PlanarSequence, AvoidedPoseIsNeverFrontal) {
    ASSERT_EQ(make("grey.png", "avoid", "--frames 40 --seed 2 --avoid-pose --no-blur").exitCode, 0);
    const std::vector<TrackerCsvLine> lines = truth("avoid");
    ASSERT_EQ(lines.size(), 40u);
    for (const TrackerCsvLine& line : lines) {
        // The identity is the view straight from the front, so the angle to it says how far the
        // pose is from frontal. The small allowance covers rounding on the way through the text
        // file.
        EXPECT_GE(rotationErrorDegrees(line.pose->rotation, cv::Matx33d::eye()), 20.0 - 1e-6) << line.frame;
        EXPECT_EQ(line.state, 1) << line.frame;
    }
}

TEST_F(PlanarSequence, WritesAVideoInPlaceOfFrames) {
    const auto made = make("colour.png", "video", "--frames 4 --video " + shellQuote(file("video/run.mp4")));
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // The frames are counted by decoding them, not taken from the container's header. The output
    // is width, height and count on one line.
    const auto probe = runCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                  "stream=width,height,nb_read_frames -of csv=p=0 " +
                                  shellQuote(file("video/run.mp4")));
    EXPECT_EQ(probe.output, "640,480,4\n");
    EXPECT_EQ(truth("video").size(), 4u);
    EXPECT_FALSE(std::filesystem::exists(frame("video", 0)));
}

TEST_F(PlanarSequence, RefusesBadArguments) {
    struct Bad {
        const char* picture;
        const char* options;
        const char* message;
    };
    // Each message is a part of the output that names the option at fault, so a refusal for some
    // other reason does not pass. The negative offset is joined to its option by an equals sign
    // because its value starts with a minus. The first picture is never written by the suite's
    // set-up.
    const Bad cases[] = {
        {"missing.png", "", "cannot read the picture"},
        {"grey.png", "--leave-view 30:20", "--leave-view 30:20"},
        {"grey.png", "--leave-view 10:40 --leave-view 30:60", "overlap"},
        {"grey.png", "--frames 20 --leave-view 10:30", "--leave-view 10:30"},
        {"grey.png", "--camera 600,600,320", "--camera takes"},
        {"grey.png", "--camera 0,600,320,240", "positive focal lengths"},
        {"grey.png", "--size 640", "--size takes"},
        {"grey.png", "--frames 0", "--frames must be positive"},
        {"grey.png", "--target-width -1", "--target-width must be positive"},
        {"grey.png", "--tilt 50", "--tilt takes MIN:MAX"},
        {"grey.png", "--tilt 60:50", "--tilt 60:50: needs"},
        {"grey.png", "--tilt 30:85", "--tilt 30:85: needs"},
        {"grey.png", "--avoid-pose --tilt 5:15", "--avoid-pose needs a --tilt range"},
        {"grey.png", "--span 0:0.5", "--span 0:0.5: needs"},
        {"grey.png", "--occlude 0.5:0.95", "--occlude 0.5:0.95: needs"},
        {"grey.png", "--gain 0:1", "--gain 0:1: needs"},
        {"grey.png", "--offset=-300:0", "--offset -300:0: needs"},
        {"grey.png", "--speed 0", "--speed takes"},
        {"grey.png", "--shadows 9", "--shadows takes"},
        {"grey.png", "--noise -1", "--noise takes"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.options);
        const auto made = make(c.picture, "bad", c.options);
        EXPECT_NE(made.exitCode, 0);
        EXPECT_NE(made.output.find(c.message), std::string::npos) << made.output;
    }
}

// The inside and covered fractions of each frame of a truth file.
std::vector<std::pair<double, double>> truthFractions(const std::string& path) {
    std::vector<std::pair<double, double>> fractions;
    std::istringstream lines(ZE::test::readWholeFile(path));
    std::string line;
    // The header must end with the two columns read below; 15 is the length of that ending.
    std::getline(lines, line);
    EXPECT_EQ(line.substr(line.size() - 15), ",inside,covered");
    while (std::getline(lines, line)) {
        // Fields are found from the right, so the columns before these two don't matter. In a line
        // ending in ",0.75,0.4" the last comma starts the covered part, 0.4, and the one before it
        // starts the inside part, 0.75.
        const size_t covered = line.rfind(','), inside = line.rfind(',', covered - 1);
        fractions.emplace_back(std::stod(line.substr(inside + 1, covered - inside - 1)), std::stod(line.substr(covered + 1)));
    }
    return fractions;
}

// The pixels inside the truth's outline, shrunk by a few pixels from its edges.
cv::Mat outlineMask(const TargetPose& pose, int shrink) {
    cv::Mat mask(480, 640, CV_8UC1, cv::Scalar(0));
    std::vector<cv::Point> outline;
    for (const cv::Point2d& corner : pose.corners) outline.emplace_back(int(std::lround(corner.x)), int(std::lround(corner.y)));
    cv::fillConvexPoly(mask, outline, cv::Scalar(255));
    // Each round of the default 3 by 3 erosion takes one pixel off the outline, so a shrink of 8
    // takes 8. Where the outline is cut by the frame's own edge nothing is taken off, because
    // erode does not count pixels beyond the image as dark.
    if (shrink > 0) cv::erode(mask, mask, cv::Mat(), cv::Point(-1, -1), shrink);
    return mask;
}

TEST_F(PlanarSequence, TiltAndSpanStayInTheirRangesAndTheTruthTellsThePartInView) {
    const auto made = make("grey.png", "steep", "--frames 40 --seed 4 --tilt 50:64 --span 0.2:0.9 --no-noise --no-blur");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::vector<TrackerCsvLine> lines = truth("steep");
    const std::vector<std::pair<double, double>> fractions = truthFractions(file("steep/truth.csv"));
    ASSERT_EQ(lines.size(), 40u);
    ASSERT_EQ(fractions.size(), 40u);
    double lowestTilt = 90, highestTilt = 0, smallest = 1, largest = 0;
    int partly = 0;
    for (const TrackerCsvLine& line : lines) {
        SCOPED_TRACE(line.frame);
        // The last element of the rotation is the cosine of the angle between the picture's normal
        // and the camera's axis: 1 is frontal, and 0.5 is a tilt of 60 degrees.
        const double tilt = std::acos(line.pose->rotation(2, 2)) * 180.0 / CV_PI;
        // The frontal picture (1 wide) spans fx / z of the frame's 640 pixels.
        const double span = 640.0 / line.pose->translation[2] / 640.0;
        lowestTilt = std::min(lowestTilt, tilt), highestTilt = std::max(highestTilt, tilt);
        smallest = std::min(smallest, span), largest = std::max(largest, span);
        // The share of the outline's pixels inside the frame, counted on a canvas around it.
        cv::Mat canvas(480 * 3, 640 * 3, CV_8UC1, cv::Scalar(0));
        std::vector<cv::Point> outline;
        // The canvas is three frames wide and high with the real frame in the middle, so corners
        // are shifted by one frame to keep the parts that lie outside it countable.
        for (const cv::Point2d& c : line.pose->corners) outline.emplace_back(int(std::lround(c.x + 640)), int(std::lround(c.y + 480)));
        cv::fillConvexPoly(canvas, outline, cv::Scalar(255));
        const double inside = cv::countNonZero(canvas(cv::Rect(640, 480, 640, 480))) / double(cv::countNonZero(canvas));
        // The tolerance is for corners rounded to whole pixels and for counting pixels instead of
        // measuring an area.
        EXPECT_NEAR(fractions[size_t(line.frame)].first, inside, 0.02);
        EXPECT_EQ(fractions[size_t(line.frame)].second, 0.0);
        EXPECT_EQ(line.state == 1, fractions[size_t(line.frame)].first > 0.9999);
        if (line.state == 0) ++partly;
    }
    EXPECT_GE(lowestTilt, 50.0 - 1e-6);
    EXPECT_LE(highestTilt, 64.0 + 1e-6);
    // Staying inside the range is not enough, as a constant tilt would do that. The poses must
    // also use at least half of it: 7 of the 14 degrees here, and 0.35 of the 0.7 for the span
    // below.
    EXPECT_GT(highestTilt - lowestTilt, 7.0);
    EXPECT_GE(smallest, 0.2 - 1e-6);
    EXPECT_LE(largest, 0.9 + 1e-6);
    EXPECT_GT(largest - smallest, 0.35);
    EXPECT_GT(partly, 0) << "a picture 0.9 of the frame wide leaves it in part";
}

TEST_F(PlanarSequence, FastMotionReachesItsSpeedAndBlursAlongTheMotion) {
    const auto made = make("grey.png", "fast", "--frames 60 --seed 7 --speed 50 --no-noise");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::vector<TrackerCsvLine> lines = truth("fast");
    ASSERT_EQ(lines.size(), 60u);
    // Per frame: the centre's motion, and the picture's edge energy along it and across it.
    double fastest = 0.0, fastAlong = 0.0, fastAcross = 0.0, slowAlong = 0.0, slowAcross = 0.0;
    for (size_t i = 1; i < lines.size(); ++i) {
        cv::Point2d motion;
        // The mean motion of the four corners stands for the motion of the picture's centre.
        for (size_t c = 0; c < 4; ++c) motion += (lines[i].pose->corners[c] - lines[i - 1].pose->corners[c]) / 4;
        const double pixels = cv::norm(motion);
        fastest = std::max(fastest, pixels);
        // Speeds between 12 and 20 pixels are left out, so that the slow and the fast group are
        // clearly apart when they are compared below.
        if (pixels > 12.0 && pixels < 20.0) continue;
        motion /= pixels;
        cv::Mat image = cv::imread(frame("fast", int(i)), cv::IMREAD_GRAYSCALE), dx, dy;
        cv::Sobel(image, dx, CV_32F, 1, 0);
        cv::Sobel(image, dy, CV_32F, 0, 1);
        // Shrinking the outline by 8 pixels keeps the picture's border against the background out
        // of the sums, since that edge is not part of the picture's own texture.
        const cv::Mat mask = outlineMask(*lines[i].pose, 8);
        double along = 0.0, across = 0.0;
        for (int y = 0; y < mask.rows; ++y) {
            for (int x = 0; x < mask.cols; ++x) {
                if (!mask.at<uchar>(y, x)) continue;
                const double gx = dx.at<float>(y, x), gy = dy.at<float>(y, x);
                // The gradient is split into its part along the unit motion vector and its part at
                // a right angle to it. For a motion of (1, 0) these are gx and gy. Squares are
                // summed so that edges of opposite sign don't cancel.
                along += std::pow(gx * motion.x + gy * motion.y, 2);
                across += std::pow(-gx * motion.y + gy * motion.x, 2);
            }
        }
        (pixels >= 20.0 ? fastAlong : slowAlong) += along;
        (pixels >= 20.0 ? fastAcross : slowAcross) += across;
    }
    EXPECT_GT(fastest, 40.0);
    EXPECT_LE(fastest, 55.0);
    ASSERT_GT(fastAcross, 0.0);
    ASSERT_GT(slowAcross, 0.0);
    // Along the motion the blur leaves less of the picture's edges than across it, and less
    // the faster it moves.
    EXPECT_LT(fastAlong / fastAcross, 0.6);
    // Dividing by the slow frames' ratio allows for a picture that has more edges in one direction
    // anyway. If the slow frames give 0.7, the fast ones must stay below 0.56.
    EXPECT_LT(fastAlong / fastAcross, 0.8 * (slowAlong / slowAcross));
}

TEST_F(PlanarSequence, OccludersHideTheFractionTheTruthGives) {
    const std::string options = "--frames 60 --seed 8 --no-noise --no-blur";
    // The two runs share the seed and every other option, so the frames pair up by index and
    // differ only where an occluder was drawn. The comparison depends on --occlude leaving the
    // motion as it is.
    ASSERT_EQ(make("grey.png", "open", options).exitCode, 0);
    const auto made = make("grey.png", "covered", options + " --occlude 0.35:0.6");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::vector<TrackerCsvLine> lines = truth("covered");
    const std::vector<std::pair<double, double>> fractions = truthFractions(file("covered/truth.csv"));
    ASSERT_EQ(fractions.size(), 60u);
    int coveredFrames = 0;
    for (const TrackerCsvLine& line : lines) {
        SCOPED_TRACE(line.frame);
        const double covered = fractions[size_t(line.frame)].second;
        cv::Mat open = cv::imread(frame("open", line.frame), cv::IMREAD_GRAYSCALE);
        cv::Mat hidden = cv::imread(frame("covered", line.frame), cv::IMREAD_GRAYSCALE), changed;
        cv::absdiff(open, hidden, changed);
        // A difference of up to 2 grey levels counts as unchanged; from 3 on the pixel is taken as
        // covered.
        cv::threshold(changed, changed, 2, 255, cv::THRESH_BINARY);
        const cv::Mat inside = outlineMask(*line.pose, 0);
        cv::bitwise_and(changed, inside, changed);
        const double seen = cv::countNonZero(changed) / double(cv::countNonZero(inside));
        // Where the truth says nothing is covered, not one pixel inside the outline may differ, so
        // this case is checked exactly and skips the range below.
        if (covered == 0.0) {
            EXPECT_EQ(seen, 0.0);
            continue;
        }
        ++coveredFrames;
        EXPECT_GE(covered, 0.34);
        EXPECT_LE(covered, 0.61);
        // Occluder pixels that happen to match the picture's grey go unseen.
        EXPECT_NEAR(seen, covered, 0.08);
    }
    // Between 13 and 49 of the 60 frames must be covered, which shows that occluders both appear
    // and go away during a sequence.
    EXPECT_GT(coveredFrames, 12);
    EXPECT_LT(coveredFrames, 50);
}

TEST_F(PlanarSequence, LightingRampsShadowsGlareAndNoise) {
    const std::string options = "--frames 12 --seed 3 --no-blur";
    // The unlit reference for all the cases below. They use the same seed and motion, so each lit
    // frame can be compared with its plain one pixel by pixel.
    ASSERT_EQ(make("grey.png", "plain", options + " --no-noise").exitCode, 0);
    struct Lit {
        const char* name;
        const char* options;
        double lowGain, highGain, lowOffset, highOffset;  // of the fit frame = gain * plain + offset
        double residual;                                  // its standard deviation at most
    };
    const Lit cases[] = {
        {"gain", "--gain 0.5:1.2 --no-noise", 0.5, 1.2, -0.6, 0.6, 0.5},
        {"offset", "--offset=-20:30 --no-noise", 0.99, 1.01, -20, 30, 0.5},
        {"noise", "--noise 8", 0.9, 1.1, -1, 1, 9.0},
    };
    for (const Lit& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(make("grey.png", c.name, options + " " + c.options).exitCode, 0);
        double spread = 0.0;
        for (int index = 0; index < 12; ++index) {
            cv::Mat plain, lit;
            cv::imread(frame("plain", index), cv::IMREAD_GRAYSCALE).convertTo(plain, CV_64F);
            cv::imread(frame(c.name, index), cv::IMREAD_GRAYSCALE).convertTo(lit, CV_64F);
            // Pixels away from the clipped ends.
            cv::Mat keep = (plain > 40) & (plain < 200);
            std::vector<cv::Point2d> pairs;
            for (int y = 0; y < plain.rows; y += 2)
                for (int x = 0; x < plain.cols; x += 2)
                    if (keep.at<uchar>(y, x)) pairs.emplace_back(plain.at<double>(y, x), lit.at<double>(y, x));
            cv::Mat a(int(pairs.size()), 2, CV_64F), b(int(pairs.size()), 1, CV_64F), fit;
            for (size_t i = 0; i < pairs.size(); ++i) {
                a.at<double>(int(i), 0) = pairs[i].x, a.at<double>(int(i), 1) = 1.0, b.at<double>(int(i)) = pairs[i].y;
            }
            // Least squares over all pairs for lit = gain * plain + offset, with the plain values
            // in the first column and ones in the second.
            cv::solve(a, b, fit, cv::DECOMP_SVD);
            const double gain = fit.at<double>(0), offset = fit.at<double>(1);
            cv::Mat residual = a * fit - b;
            EXPECT_GE(gain, c.lowGain - 0.02) << index;
            EXPECT_LE(gain, c.highGain + 0.02) << index;
            EXPECT_GE(offset, c.lowOffset - 1.5) << index;
            EXPECT_LE(offset, c.highOffset + 1.5) << index;
            EXPECT_LE(cv::norm(residual) / std::sqrt(double(pairs.size())), c.residual) << index;
            // The noise case, the only one whose limit is above 1, also needs a lower bound:
            // without it, a script that added no noise would pass. The other cases have no such
            // floor.
            EXPECT_GE(cv::norm(residual) / std::sqrt(double(pairs.size())), c.residual > 1 ? 6.5 : 0.0) << index;
            // The largest departure from unchanged light over the sequence. The gain and offset
            // cases must exceed 0.1, or a script that ignored their options could pass the ranges
            // above.
            spread = std::max({spread, std::fabs(gain - 1.0), std::fabs(offset)});
        }
        EXPECT_GT(spread, c.residual > 1 ? 0.0 : 0.1) << "the light changes";
    }

    // Shadows darken bands of the frame by 35 to 65 %; glare brightens a spot up to white.
    ASSERT_EQ(make("grey.png", "shade", options + " --no-noise --shadows 2 --glare").exitCode, 0);
    double darkest = 1.0, brightest = 0.0;
    for (int index = 0; index < 12; ++index) {
        cv::Mat plain, lit, ratio;
        cv::imread(frame("plain", index), cv::IMREAD_GRAYSCALE).convertTo(plain, CV_64F);
        cv::imread(frame("shade", index), cv::IMREAD_GRAYSCALE).convertTo(lit, CV_64F);
        // Adding 0.5 to both sides avoids a division by zero and gives a ratio of 1 where both
        // pixels are black.
        cv::divide(lit + 0.5, plain + 0.5, ratio);
        double low, high;
        // The ratio is taken only where the plain pixel is above 60, since rounding to whole grey
        // levels would distort it on dark pixels.
        cv::minMaxLoc(ratio, &low, &high, nullptr, nullptr, plain > 60);
        darkest = std::min(darkest, low);
        cv::Mat brighter = lit - plain;
        cv::minMaxLoc(brighter, nullptr, &high);
        brightest = std::max(brightest, high);
    }
    // One shadow of at least 35 % leaves 0.65 or less of the light, which is under 0.66. Two of 65
    // % on the same spot leave 0.35 * 0.35, about 0.12, which is still above 0.1.
    EXPECT_LT(darkest, 0.66);
    EXPECT_GT(darkest, 0.1);
    EXPECT_GT(brightest, 120.0);
}

TEST_F(PlanarSequence, BaselineTracksTheViewsAndGivesNoPoseOutOfView) {
    const auto made = make("grey.png", "noisy", "--frames 120 --seed 3 --leave-view 50:80");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::vector<TrackerCsvLine> expected = truth("noisy");
    ASSERT_EQ(expected.size(), 120u);
    for (const TrackerCsvLine& line : expected) {
        // Only frames outside the interval given to --leave-view must have the target fully in
        // view; those within it, including the way out and back, are not checked here.
        if (line.frame < 50 || line.frame > 80) {
            EXPECT_EQ(line.state, 1) << line.frame;
        }
    }

    PinholeCamera camera;
    std::string error;
    ASSERT_TRUE(parseCameraArgument(file("noisy/camera.txt"), camera, error)) << error;
    const cv::Mat picture = cv::imread(file("grey.png"), cv::IMREAD_UNCHANGED);
    PlanarBaselineTracker baseline(picture, PlanarTarget(1.0, picture.size()), camera);
    std::vector<TrackerCsvLine> tracked(expected.size());
    // The frames go to the tracker in order, through one object, as a camera would deliver them. A
    // frame that isn't tracked keeps its index but has no pose, so the list still lines up with
    // the truth.
    for (size_t i = 0; i < tracked.size(); ++i) {
        const cv::Mat image = cv::imread(frame("noisy", int(i)), cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(image.empty());
        TargetPose pose;
        tracked[i].frame = int(i);
        if (baseline.track(image, pose)) tracked[i].pose = pose;
    }

    const TrackingEvaluation result = evaluateTracking(expected, tracked, cv::Size(640, 480));
    // The check for poses out of view means something only if the target really leaves, so at
    // least 10 frames without it are required first.
    EXPECT_GE(result.framesOutOfView, 10);
    EXPECT_EQ(result.outOfViewWithPose, 0);
    EXPECT_GE(result.inViewWithinTolerance, 0.9 * result.framesInView)
        << "translation median " << result.translationPercent.median << " % worst " << result.translationPercent.worst
        << " %, rotation median " << result.rotationDegrees.median << " worst " << result.rotationDegrees.worst;
    // The target leaves once, so there must be exactly one return to measure, and the tracker has
    // to find it again within 5 frames.
    ASSERT_EQ(result.relocks.size(), 1u);
    EXPECT_GE(result.relocks[0].frames, 0);
    EXPECT_LE(result.relocks[0].frames, 5);
}

}  // namespace
