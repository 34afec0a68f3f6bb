// The calibration process on synthetic views of a planar grid, against OpenCV's
// calibrateCamera on the same views.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>

#include "Tracker/DOZ/Tracker/zeProcessOpenCV.h"

namespace ZE {
namespace {

// The intrinsics hold for the full, uncropped picture. Where a test crops, the expected principal
// point moves with the crop: 335 - 10 = 325 and 262 - 20 = 242.
const cv::Matx33d kK(800, 0, 335, 0, 780, 262, 0, 0, 1);
// In OpenCV's order k1, k2, p1, p2. There is no third radial term, which is why the reference
// calibration below fixes K3 at zero.
const cv::Vec4d kDistortion(-0.12, 0.05, 0.001, -0.0015);

// Six rows of nine points, x running fastest, 0.025 apart in the plane z = 0. The 54 points must
// fit the maxPointsPerView that prepare() sets.
std::vector<cv::Point3f> grid() {
    std::vector<cv::Point3f> points;
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 9; ++i) points.emplace_back(0.025f * i, 0.025f * j, 0.0f);
    return points;
}

// The grid seen from a pose turned by `tilt` about x and y, with noise.
std::vector<cv::Point2f> viewOf(const std::vector<cv::Point3f>& pattern, const cv::Vec3d& tilt, double noise,
                                std::mt19937& random) {
    std::vector<cv::Point2f> image;
    // The grid spans 0.2 by 0.125, so shifting it by (-0.1, -0.06) puts its middle near the
    // optical axis, at depth 0.45, before the tilt.
    cv::projectPoints(pattern, tilt, cv::Vec3d(-0.1, -0.06, 0.45), kK, kDistortion, image);
    std::normal_distribution<float> gauss(0.0f, static_cast<float>(noise));
    for (cv::Point2f& p : image) p += cv::Point2f(gauss(random), gauss(random));
    return image;
}

// "Finds" the queued views one per frame and stores them in the v x n layout.
class SyntheticPattern : public zecProcessOpenCV {
public:
    std::vector<cv::Point3f> pattern = grid();
    // A queue read through `next`. A view is used up when it is detected, whether or not the
    // process then accepts it.
    std::vector<std::vector<cv::Point2f>> detections;
    size_t next = 0;

    // The picture is ignored, so no test has to draw a grid. An exhausted queue looks to the
    // process like a frame without a pattern.
    bool DetectPattern(const cv::Mat&, std::vector<cv::Point2f>& points) override {
        if (next >= detections.size()) return false;
        points = detections[next++];
        return true;
    }
    // Writes into the slot of the next view to be accepted and leaves acceptedViews alone, so a
    // rejected view is overwritten by the one after it. The offset acceptedViews * n holds just as
    // long as all views of a run have the same number of points.
    void StoreView(const std::vector<cv::Point2f>& points) override {
        const size_t n = points.size(), at = acceptedViews * n;
        for (size_t i = 0; i < n; ++i) {
            imagePoints[at + i] = points[i];
            objectPoints[at + i] = pattern[i % pattern.size()];
        }
        pointCounts[acceptedViews] = static_cast<int>(n);
    }
};

// The crop borders are inclusive, so width - 1 and height - 1 keep the whole picture.
zecVideoCaptureConfig capture(int width, int height) {
    zecVideoCaptureConfig config;
    config.width = width;
    config.height = height;
    config.right = width - 1;
    config.bottom = height - 1;
    return config;
}

// A process with its block, pictures and buffers for views of 54 points.
void prepare(SyntheticPattern& process, int views, int frameInterval, const zecVideoCaptureConfig& config) {
    // The block has to be handed over before Configure, which fails without one, and the buffers
    // come last. The ASSERT macros return from the function they stand in, so this helper must be
    // void.
    auto block = std::make_unique<zecIniProcess>();
    block->nbViews = views;
    block->frameInterval = frameInterval;
    block->maxPointsPerView = 54;
    process.SetParameterBlock(std::move(block));
    ASSERT_TRUE(process.Configure(config));
    ASSERT_TRUE(process.AllocateBuffers());
}

// Rotation vectors that turn the grid in clearly different directions. Calibrating from a plane
// needs such variety, since parallel views add no constraint on the intrinsics.
const cv::Vec3d kTilts[] = {{0.3, -0.2, 0.0},  {-0.35, 0.25, 0.1}, {0.1, 0.45, -0.1}, {-0.4, -0.3, 0.2},
                            {0.45, 0.1, 0.05}, {-0.1, -0.45, 0.0}, {0.25, 0.3, 0.3},  {-0.3, 0.05, -0.2}};

// The detections are in coordinates of the 660 x 520 picture, while the result must describe the
// crop: columns 10 to 649 give a width of 640 and rows 20 to 499 a height of 480. OpenCV
// calibrates on the same uncropped points, so the crop origin is subtracted from its principal
// point before comparing.
TEST(zecProcessOpenCV, RecoversTheIntrinsicsAsOpenCvDoesInCroppedCoordinates) {
    std::mt19937 random(5);
    SyntheticPattern process;
    zecVideoCaptureConfig config = capture(660, 520);
    config.left = 10;
    config.top = 20;
    config.right = 649;
    config.bottom = 499;
    prepare(process, 8, 0, config);
    for (const cv::Vec3d& tilt : kTilts) process.detections.push_back(viewOf(process.pattern, tilt, 0.2, random));

    std::string status;
    for (size_t v = 0; v < process.detections.size(); ++v) {
        SCOPED_TRACE(v);
        EXPECT_TRUE(process.ProcessFrame(&status)) << status;
    }
    EXPECT_EQ(process.acceptedViews, 8);
    // With all eight views accepted, one more call ends the run: it returns false, sets `finished`
    // and reports the final error. The test on rfind at position 0 is a "starts with", as the
    // number itself depends on the noise.
    EXPECT_FALSE(process.ProcessFrame(&status));
    EXPECT_TRUE(process.finished);
    EXPECT_EQ(status.rfind("Final error ", 0), 0u) << status;

    std::vector<std::vector<cv::Point3f>> objects(8, process.pattern);
    cv::Mat K, coefficients = cv::Mat::zeros(4, 1, CV_64F);
    std::vector<cv::Mat> r, t;
    cv::calibrateCamera(objects, process.detections, cv::Size(660, 520), K, coefficients, r, t, cv::CALIB_FIX_K3);

    const zesCameraBaseParameters& c = process.cameraParameters;
    EXPECT_EQ(c.model, 8);  // OPENCV_0
    EXPECT_EQ(c.width, 640);
    EXPECT_EQ(c.height, 480);
    // The tolerance is relative, about 0.8 pixels at a focal length of 800. The checks against the
    // true camera further down are looser because the noise moves both calibrations away from it.
    EXPECT_NEAR(c.fx, K.at<double>(0, 0), 1e-3 * K.at<double>(0, 0));
    EXPECT_NEAR(c.fy, K.at<double>(1, 1), 1e-3 * K.at<double>(1, 1));
    EXPECT_NEAR(c.px, K.at<double>(0, 2) - 10, 0.1);
    EXPECT_NEAR(c.py, K.at<double>(1, 2) - 20, 0.1);
    EXPECT_NEAR(c.a1, coefficients.at<double>(0), 1e-3);
    // And both near the camera that made the views.
    EXPECT_NEAR(c.fx, 800, 8);
    EXPECT_NEAR(c.fy, 780, 8);
    EXPECT_NEAR(c.px, 325, 5);
    EXPECT_NEAR(c.py, 242, 5);
    EXPECT_LT(process.globalError, 0.2);
    EXPECT_EQ(process.previousCameraParameters.model, 8);
}

// With an interval of 2, two detected views are counted down (1, then 0) and the third is the
// first to be calibrated. The opening call finds no pattern, shows no countdown and does not
// shorten the one that follows. Both errors read 1e20 until a view has been measured.
TEST(zecProcessOpenCV, StatusTextsFollowTheRun) {
    std::mt19937 random(2);
    SyntheticPattern process;
    prepare(process, 2, 2, capture(640, 480));
    std::string status;
    EXPECT_FALSE(process.ProcessFrame(&status));
    EXPECT_EQ(status, "Frame 0\nLERR 1.00e+20\nGERR 1.00e+20\n");

    for (int i = 0; i < 5; ++i) process.detections.push_back(viewOf(process.pattern, kTilts[i], 0.1, random));
    const char* expected[] = {"Frame 0 - 1\nLERR 1.00e+20\nGERR 1.00e+20\n", "Frame 0 - 0\nLERR 1.00e+20\nGERR 1.00e+20\n",
                              "Frame 1 OK\n"};
    for (const char* text : expected) {
        process.ProcessFrame(&status);
        // Compares the beginning alone, leaving open whatever the status says after it.
        EXPECT_EQ(status.substr(0, std::strlen(text)), text);
    }
    EXPECT_EQ(process.frameCounter, 0);
    EXPECT_LT(process.viewError, 1.0);
}

TEST(zecProcessOpenCV, ViewsOverTheirLimitsAreRejectedAndTheirSlotReused) {
    std::mt19937 random(3);
    SyntheticPattern process;
    prepare(process, 4, 0, capture(640, 480));
    // Limit on the error of the first view. The scattered points are moved by up to 40 pixels on
    // both axes, which puts their error above 10, while noise of 0.1 stays far below it.
    process.parameters->maxFirstError = 10;
    // A view whose points are scattered far off any projection.
    std::vector<cv::Point2f> scattered = viewOf(process.pattern, kTilts[0], 0.0, random);
    std::uniform_real_distribution<float> jitter(-40.0f, 40.0f);
    for (cv::Point2f& p : scattered) p += cv::Point2f(jitter(random), jitter(random));
    process.detections = {scattered, viewOf(process.pattern, kTilts[1], 0.1, random)};

    std::string status;
    EXPECT_FALSE(process.ProcessFrame(&status));
    EXPECT_EQ(status.substr(0, 15), "Frame 0 no ok\nL");
    // Rejection clears the slot's count and leaves acceptedViews at 0, so the good view that
    // follows is stored in slot 0 again and fills it with 54 points.
    EXPECT_EQ(process.pointCounts[0], 0);
    EXPECT_EQ(process.acceptedViews, 0);
    EXPECT_GE(process.viewError, 10.0);
    EXPECT_TRUE(process.ProcessFrame(&status));
    EXPECT_EQ(process.acceptedViews, 1);
    EXPECT_EQ(process.pointCounts[0], 54);
}

// None of these views determines a homography: points on one line map to another line, three
// points are fewer than the four required, and twenty coincident points carry no shape.
TEST(zecProcessOpenCV, DegenerateViewsFailTheCalibrationAndBackOff) {
    std::mt19937 random(4);
    struct Case {
        const char* name;
        std::vector<cv::Point2f> points;
        std::vector<cv::Point3f> pattern;
    };
    std::vector<cv::Point3f> line;
    std::vector<cv::Point2f> lineImage;
    for (int i = 0; i < 12; ++i) {
        line.emplace_back(0.02f * i, 0.01f * i, 0.0f);
        lineImage.emplace_back(100.0f + 20.0f * i, 50.0f + 10.0f * i);
    }
    const std::vector<cv::Point3f> full = grid(), three(full.begin(), full.begin() + 3);
    const Case cases[] = {
        {"collinear points", lineImage, line},
        {"three points", {{10, 10}, {50, 12}, {30, 60}}, three},
        {"points at the same place", std::vector<cv::Point2f>(20, cv::Point2f(5, 5)), grid()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticPattern process;
        prepare(process, 3, 0, capture(640, 480));
        // The pattern is swapped after the buffers were sized for 54 points; the cases have 12, 3
        // and 20 points, so they fit.
        process.pattern = c.pattern;
        process.detections = {c.points};
        std::string status;
        EXPECT_FALSE(process.ProcessFrame(&status));
        EXPECT_EQ(status.substr(0, 12), "Frame 0 - 0\n") << status;
        // A failed calibration leaves the counter at -2, where an accepted view leaves it at 0, so
        // the next attempt is put off. The view is not counted, and the matrix and camera record
        // keep their zeros instead of a partial result.
        EXPECT_EQ(process.frameCounter, -2);
        EXPECT_EQ(process.acceptedViews, 0);
        EXPECT_EQ(process.cameraMatrix[0], 0.0f);
        EXPECT_EQ(process.cameraParameters.fx, 0.0);
    }
}

TEST(zecProcessOpenCV, CalibrationNeedsARunAndAView) {
    SyntheticPattern process;
    EXPECT_FALSE(process.Calibrate(640, 480));  // no block
    prepare(process, 3, 0, capture(640, 480));
    EXPECT_FALSE(process.Calibrate(640, 480));  // not collecting
    // Set by hand to get past the "not collecting" refusal and reach the check for stored views.
    // With it set, Configure and AllocateBuffers refuse too, although the same calls succeeded
    // inside prepare().
    process.collecting = true;
    EXPECT_FALSE(process.Calibrate(640, 480));  // no view stored
    EXPECT_FALSE(process.Configure(capture(640, 480)));
    EXPECT_FALSE(process.AllocateBuffers());
    EXPECT_FALSE(process.SetParameters(nullptr));
}

TEST(zecProcessOpenCV, GuessesAndFixedRatioShapeTheCalibration) {
    std::mt19937 random(6);
    SyntheticPattern process;
    prepare(process, 3, 0, capture(640, 480));
    process.parameters->useIntrinsicGuess = true;
    process.parameters->fixPrincipalPoint = true;
    // Equal guesses fix the ratio at 1, whereas the camera behind the views has 800 to 780. Equal
    // focal lengths in the result therefore come from the constraint and not from the data.
    process.parameters->focalX = 700;
    process.parameters->focalY = 700;
    process.parameters->fixAspectRatio = true;
    process.detections = {viewOf(process.pattern, kTilts[0], 0.1, random), viewOf(process.pattern, kTilts[2], 0.1, random)};
    // A null status is allowed. Two views out of three keep the run from finishing, so the matrix
    // seen below is the one from the running calibration.
    process.ProcessFrame(nullptr);
    process.ProcessFrame(nullptr);
    // The centre replaces the zero guesses and stays in the block; the ratio stays 1.
    EXPECT_EQ(process.parameters->principalX, 320.0f);
    EXPECT_EQ(process.parameters->principalY, 240.0f);
    EXPECT_EQ(process.cameraMatrix[2], 320.0f);
    EXPECT_EQ(process.cameraMatrix[5], 240.0f);
    EXPECT_FLOAT_EQ(process.cameraMatrix[0], process.cameraMatrix[4]);

    // A fixed ratio without a guess starts from equal focal lengths instead of zeros.
    SyntheticPattern ratio;
    prepare(ratio, 2, 0, capture(640, 480));
    ratio.parameters->fixAspectRatio = true;
    ratio.detections = {viewOf(ratio.pattern, kTilts[1], 0.1, random)};
    ratio.collecting = true;
    ratio.ProcessFrame(nullptr);
    EXPECT_GT(ratio.cameraMatrix[0], 0.0f);
    EXPECT_FLOAT_EQ(ratio.cameraMatrix[0], ratio.cameraMatrix[4]);
}

// Pairs of the row step asked for and the one applied. Odd steps go up to the next even one, 1 to
// 2 and 3 to 4, so that the sampled rows all belong to one field. Configure writes the change back
// into the block, and the work height follows: 480 / 4 = 120. The colour picture keeps its full
// size.
TEST(zecProcessOpenCV, InterlacedCapturesSampleEvenRows) {
    const int cases[][2] = {{1, 2}, {2, 2}, {3, 4}, {4, 4}};
    for (const auto& c : cases) {
        SyntheticPattern process;
        auto block = std::make_unique<zecIniProcess>();
        block->subSamplingY = c[0];
        block->subSamplingX = 2;
        process.SetParameterBlock(std::move(block));
        zecVideoCaptureConfig config = capture(640, 480);
        config.interlaced = 1;
        ASSERT_TRUE(process.Configure(config));
        EXPECT_EQ(process.parameters->subSamplingY, c[1]) << c[0];
        EXPECT_EQ(process.workWidth, 320);
        EXPECT_EQ(process.workHeight, 480 / c[1]);
        EXPECT_EQ(process.grayImage.size(), cv::Size(320, 480 / c[1]));
        EXPECT_EQ(process.colorImage.size(), cv::Size(640, 480));
    }
    zecProcessOpenCV bare;
    EXPECT_FALSE(bare.Configure(capture(640, 480)));
}

TEST(zecProcessOpenCV, TheGreyPictureTakesTheSecondByteOfEverySampledPixel) {
    SyntheticPattern process;
    prepare(process, 1, 0, capture(64, 48));  // RGB24, sub-sampling 1 x 2
    cv::Mat frame(48, 64, CV_8UC3);
    // The three bytes differ (x, y and x + y, at most 110, so nothing wraps), which exposes a
    // wrong channel. Grey row i comes from picture row 2i, whose second byte is 2i.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) frame.at<cv::Vec3b>(y, x) = cv::Vec3b(x, y, x + y);
    zesImage holder;
    holder.image = frame;
    ASSERT_TRUE(process.SetFrame(holder));
    for (int i = 0; i < process.workHeight; ++i)
        for (int j = 0; j < process.workWidth; ++j) ASSERT_EQ(process.grayImage.at<uint8_t>(i, j), 2 * i);
    // A picture of another size is resized into the colour picture.
    ASSERT_TRUE(process.SetFrame(cv::Mat(96, 128, CV_8UC3, cv::Scalar(9, 77, 3))));
    // One colour throughout, so resizing from 128 x 96 to 64 x 48 cannot alter the values,
    // whatever the interpolation.
    EXPECT_EQ(process.grayImage.at<uint8_t>(5, 5), 77);
    zesImage out;
    ASSERT_TRUE(process.GetFrame(out));
    EXPECT_EQ(out.image.size(), cv::Size(64, 48));
    EXPECT_EQ(out.image.at<cv::Vec3b>(10, 10), cv::Vec3b(9, 77, 3));

    zecProcessOpenCV bare;
    EXPECT_FALSE(bare.SetFrame(holder));
    EXPECT_FALSE(bare.GetFrame(out));
}

TEST(zecProcessOpenCV, ReprojectionErrorAgreesWithOpenCvProjection) {
    const std::vector<cv::Point3f> pattern = grid();
    const cv::Vec3d rvec(0.3, -0.2, 0.1), tvec(-0.1, -0.06, 0.45);
    std::vector<cv::Point2f> image;
    cv::projectPoints(pattern, rvec, tvec, kK, kDistortion, image);
    // The same offset for all points makes the result predictable: 3 * 3 + 4 * 4 = 25. The error
    // is thus the mean squared distance, not its root, which would be 5.
    for (cv::Point2f& p : image) p += cv::Point2f(3.0f, 4.0f);
    cv::Matx33d R;
    cv::Rodrigues(rvec, R);
    float rotation[9], translation[3], A[9], d[4];
    for (int i = 0; i < 9; ++i) {
        rotation[i] = static_cast<float>(R.val[i]);
        A[i] = static_cast<float>(kK.val[i]);
    }
    for (int i = 0; i < 3; ++i) translation[i] = static_cast<float>(tvec[i]);
    for (int i = 0; i < 4; ++i) d[i] = static_cast<float>(kDistortion[i]);
    const int n = static_cast<int>(pattern.size());
    using P = zecProcessOpenCV;
    EXPECT_NEAR(P::ComputeReprojectionError(n, image.data(), pattern.data(), rotation, translation, A, d), 25.0, 0.01);
    // A count of zero or less, or a missing array, yields 1e20, the same value the status shows
    // before a measurement, so it exceeds any sensible limit.
    EXPECT_EQ(P::ComputeReprojectionError(-1, image.data(), pattern.data(), rotation, translation, A, d), 1e20);
    EXPECT_EQ(P::ComputeReprojectionError(0, image.data(), pattern.data(), rotation, translation, A, d), 1e20);
    EXPECT_EQ(P::ComputeReprojectionError(n, nullptr, pattern.data(), rotation, translation, A, d), 1e20);
    EXPECT_EQ(P::ComputeReprojectionError(n, image.data(), pattern.data(), rotation, translation, A, nullptr), 1e20);
}

TEST(zecProcessOpenCV, OnlyOpenCvAndFirstZecamRecordsAreTaken) {
    const struct {
        int32_t model;
        bool taken;
    } cases[] = {{0, false}, {1, true}, {2, false}, {7, false}, {8, true}};
    for (const auto& c : cases) {
        zecProcessOpenCV process;
        zesCameraBaseParameters record;
        record.model = c.model;
        record.fx = 555;
        // A refused record leaves the stored one untouched, so the focal length read back is still
        // 0. Neither a block nor a configuration is needed for this.
        EXPECT_EQ(process.SetCameraParameters(record), c.taken) << c.model;
        zesCameraBaseParameters out;
        process.GetCameraParameters(out);
        EXPECT_EQ(out.fx, c.taken ? 555.0 : 0.0);
    }
}

TEST(zecProcessOpenCV, CropLinesAndPointsAreDrawnInTheirColours) {
    SyntheticPattern process;
    zecVideoCaptureConfig config = capture(100, 80);
    config.left = 10;
    config.right = 89;
    config.top = 5;
    config.bottom = 70;
    config.inverted = 2;  // columns mirrored
    prepare(process, 1, 0, config);
    cv::Mat image(80, 100, CV_8UC3, cv::Scalar::all(0));
    ASSERT_TRUE(process.DrawCropLines(image));
    const cv::Vec3b red(0, 0, 255);
    EXPECT_EQ(image.at<cv::Vec3b>(5, 50), red);
    EXPECT_EQ(image.at<cv::Vec3b>(70, 50), red);
    // A mirrored column x lands at width - x - 1, so 10 becomes 89 and 89 becomes 10. The rows
    // stay at 5 and 70. Colours are in blue, green, red order.
    EXPECT_EQ(image.at<cv::Vec3b>(40, 100 - 10 - 1), red);
    EXPECT_EQ(image.at<cv::Vec3b>(40, 100 - 89 - 1), red);
    EXPECT_EQ(image.at<cv::Vec3b>(40, 50), cv::Vec3b(0, 0, 0));

    cv::Mat dots(80, 100, CV_8UC3, cv::Scalar::all(0));
    ASSERT_TRUE(process.DrawPoints(dots, {{20.7f, 20.2f}, {60.0f, 40.0f}}));
    // Probes three columns to the right of the points: 20 + 3 and 60 + 3. The first point is drawn
    // in full red and the second in a paler one. Neither the crop origin nor the mirroring moves
    // them.
    EXPECT_EQ(dots.at<cv::Vec3b>(20, 23), cv::Vec3b(0, 0, 255));
    EXPECT_EQ(dots.at<cv::Vec3b>(40, 63), cv::Vec3b(127, 127, 255));
    cv::Mat none;
    EXPECT_FALSE(process.DrawPoints(none, {}));
    EXPECT_FALSE(process.DrawCropLines(none));
}

TEST(zecIniProcess, CopyEqualsAndConfigRecord) {
    zecIniProcess a, b;
    EXPECT_TRUE(a.Equals(b));
    // Equals allows no tolerance: even so tiny a value counts as a difference from the default.
    b.focalY = 1e-7f;
    EXPECT_FALSE(a.Equals(b));
    b.maxPointsPerView = 12;
    a.Copy(b);
    EXPECT_TRUE(a.Equals(b));
    zesCalibrationProcessRecord record;
    record.nbViews = 7;
    record.principalX = 12.5;
    record.subSamplingY = 3;
    EXPECT_FALSE(a.ReadFromConfig(nullptr));
    ASSERT_TRUE(a.ReadFromConfig(&record));
    EXPECT_EQ(a.nbViews, 7);
    EXPECT_EQ(a.principalX, 12.5f);
    // The odd step is taken as it is; rounding to even belongs to Configure with an interlaced
    // capture.
    EXPECT_EQ(a.subSamplingY, 3);
    // The record does not touch this limit, so the 12 copied from `b` survives the read.
    EXPECT_EQ(a.GetMaxPointsPerView(), 12);
}

}  // namespace
}  // namespace ZE
