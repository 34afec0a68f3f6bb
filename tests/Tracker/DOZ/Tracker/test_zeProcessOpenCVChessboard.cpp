// The calibration process on chessboard pictures rendered through a known camera
// with lens distortion, the pattern found by OpenCV's chessboard detector in the
// process's own grey working picture.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "Tracker/DOZ/Tracker/zeProcessOpenCV.h"

namespace ZE {
namespace {

constexpr int kWidth = 640, kHeight = 480;
const cv::Matx33d kK(560, 0, 323, 0, 570, 238, 0, 0, 1);
const cv::Vec4d kDistortion(-0.22, 0.07, 0.0012, -0.0009);
const cv::Size kCorners(9, 6);
constexpr double kSquare = 0.03;

// The ray of every pixel centre: its undistorted normalised coordinates.
cv::Mat pixelRays() {
    std::vector<cv::Point2f> pixels;
    for (int v = 0; v < kHeight; ++v)
        for (int u = 0; u < kWidth; ++u) pixels.emplace_back(static_cast<float>(u), static_cast<float>(v));
    std::vector<cv::Point2f> rays;
    cv::undistortPoints(pixels, rays, kK, kDistortion, cv::noArray(), cv::noArray(),
                        cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 100, 1e-12));
    return cv::Mat(rays, true).reshape(2, kHeight);
}

// -1 or 1 by the parity of the square along one axis, ramped over the pixel's
// footprint across the nearest line (a box filter of the step).
double squareSign(double coordinate, double footprint) {
    const double cell = std::floor(coordinate / kSquare);
    const double inCell = coordinate / kSquare - cell;
    const double toLine = std::min(inCell, 1.0 - inCell) * kSquare;
    const double sign = static_cast<long>(cell) % 2 == 0 ? 1.0 : -1.0;
    return sign * std::min(1.0, 2.0 * toLine / std::max(footprint, 1e-12));
}

// The board of 10 x 7 squares (inner corners at (i, j) squares, i < 9, j < 6) on a
// white card, seen through the pose (rvec, t): a BGR picture, slightly blurred.
cv::Mat renderView(const cv::Mat& rays, const cv::Vec3d& rvec, const cv::Vec3d& t) {
    cv::Matx33d R;
    cv::Rodrigues(rvec, R);
    const cv::Matx33d H(R(0, 0), R(0, 1), t[0], R(1, 0), R(1, 1), t[1], R(2, 0), R(2, 1), t[2]);
    const cv::Matx33d toBoard = H.inv();
    cv::Mat board(kHeight, kWidth, CV_64FC2);
    for (int v = 0; v < kHeight; ++v)
        for (int u = 0; u < kWidth; ++u) {
            const cv::Point2f ray = rays.at<cv::Point2f>(v, u);
            const cv::Vec3d b = toBoard * cv::Vec3d(ray.x, ray.y, 1.0);
            board.at<cv::Vec2d>(v, u) = cv::Vec2d(b[0] / b[2], b[1] / b[2]);
        }
    cv::Mat picture(kHeight, kWidth, CV_8UC3);
    for (int v = 0; v < kHeight; ++v)
        for (int u = 0; u < kWidth; ++u) {
            const cv::Vec2d b = board.at<cv::Vec2d>(v, u);
            const cv::Vec2d du = board.at<cv::Vec2d>(v, u < kWidth - 1 ? u + 1 : u - 1) - b;
            const cv::Vec2d dv = board.at<cv::Vec2d>(v < kHeight - 1 ? v + 1 : v - 1, u) - b;
            const bool onBoard = b[0] > -kSquare && b[0] < 9 * kSquare && b[1] > -kSquare && b[1] < 6 * kSquare;
            double level = 235.0;
            if (onBoard) {
                const double sx = squareSign(b[0], std::abs(du[0]) + std::abs(dv[0]));
                const double sy = squareSign(b[1], std::abs(du[1]) + std::abs(dv[1]));
                level = 125.0 + 100.0 * sx * sy;
            }
            const uchar g = cv::saturate_cast<uchar>(level);
            picture.at<cv::Vec3b>(v, u) = cv::Vec3b(g, g, g);
        }
    // The blur of the lens.
    cv::GaussianBlur(picture, picture, cv::Size(0, 0), 1.0);
    return picture;
}

// Finds the inner corners in the grey working picture and stores them with their
// board coordinates in the v x n layout.
class ChessboardProcess : public zecProcessOpenCV {
public:
    bool DetectPattern(const cv::Mat& gray, std::vector<cv::Point2f>& points) override {
        if (!cv::findChessboardCorners(gray, kCorners, points, cv::CALIB_CB_ADAPTIVE_THRESH)) return false;
        cv::cornerSubPix(gray, points, cv::Size(5, 5), cv::Size(-1, -1),
                         cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 50, 1e-4));
        for (cv::Point2f& p : points) {
            p.x *= static_cast<float>(parameters->subSamplingX);
            p.y *= static_cast<float>(parameters->subSamplingY);
        }
        return true;
    }
    void StoreView(const std::vector<cv::Point2f>& points) override {
        const size_t n = points.size(), at = acceptedViews * n;
        for (size_t i = 0; i < n; ++i) {
            imagePoints[at + i] = points[i];
            objectPoints[at + i] = cv::Point3f(static_cast<float>(kSquare * (i % kCorners.width)),
                                               static_cast<float>(kSquare * (i / kCorners.width)), 0.0f);
        }
        pointCounts[acceptedViews] = static_cast<int>(n);
    }
};

// A view's mean squared distorted error through cv::projectPoints, from the process's
// own camera, rotation and translation (the camera-frame points in double).
double projectedError(const ChessboardProcess& process, int view, int n) {
    const float* R = &process.rotations[9 * view];
    const float* t = &process.translations[3 * view];
    std::vector<cv::Point3d> cameraFrame;
    for (int i = 0; i < n; ++i) {
        const cv::Point3f& X = process.objectPoints[view * n + i];
        cameraFrame.emplace_back(double(R[0]) * X.x + double(R[1]) * X.y + double(R[2]) * X.z + t[0],
                                 double(R[3]) * X.x + double(R[4]) * X.y + double(R[5]) * X.z + t[1],
                                 double(R[6]) * X.x + double(R[7]) * X.y + double(R[8]) * X.z + t[2]);
    }
    cv::Matx33d A;
    for (int i = 0; i < 9; ++i) A.val[i] = process.cameraMatrix[i];
    const cv::Vec4d d(process.distortion[0], process.distortion[1], process.distortion[2], process.distortion[3]);
    std::vector<cv::Point2d> projected;
    cv::projectPoints(cameraFrame, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), A, d, projected);
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const cv::Point2f& m = process.imagePoints[view * n + i];
        const double dx = m.x - projected[i].x, dy = m.y - projected[i].y;
        sum += dx * dx + dy * dy;
    }
    return sum / n;
}

struct Pose {
    cv::Vec3d rvec;
    cv::Vec3d centre;  // of the board, in the camera frame
};

const Pose kPoses[] = {
    {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.55}},        {{0.45, 0.0, 0.0}, {-0.03, 0.02, 0.55}},
    {{-0.45, 0.0, 0.1}, {0.03, -0.02, 0.55}},   {{0.0, 0.45, 0.0}, {0.05, 0.0, 0.55}},
    {{0.0, -0.45, -0.1}, {-0.05, 0.0, 0.55}},   {{0.35, 0.35, 0.2}, {-0.06, -0.04, 0.6}},
    {{-0.35, 0.3, -0.2}, {0.06, 0.05, 0.6}},    {{0.3, -0.35, 0.3}, {0.07, -0.05, 0.6}},
    {{-0.3, -0.3, 0.0}, {-0.07, 0.05, 0.6}},
};
constexpr int kViews = static_cast<int>(sizeof kPoses / sizeof kPoses[0]);

// The rendered views, made once.
const std::vector<cv::Mat>& frames() {
    static const std::vector<cv::Mat> views = [] {
        const cv::Mat rays = pixelRays();
        const cv::Vec3d boardCentre(4 * kSquare, 2.5 * kSquare, 0.0);
        std::vector<cv::Mat> made;
        for (const Pose& pose : kPoses) {
            cv::Matx33d R;
            cv::Rodrigues(pose.rvec, R);
            made.push_back(renderView(rays, pose.rvec, pose.centre - R * boardCentre));
        }
        return made;
    }();
    return views;
}

TEST(zecProcessOpenCVChessboard, FindsTheRenderingCameraFromRenderedBoards) {
    // Full frames, and the default grey picture of every other row.
    const struct {
        int subSamplingX, subSamplingY;
    } cases[] = {{1, 1}, {1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.subSamplingX << " x " << c.subSamplingY);
        ChessboardProcess process;
        auto block = std::make_unique<zecIniProcess>();
        block->nbViews = kViews;
        block->frameInterval = 0;
        block->maxPointsPerView = kCorners.area();
        block->subSamplingX = c.subSamplingX;
        block->subSamplingY = c.subSamplingY;
        process.SetParameterBlock(std::move(block));
        zecVideoCaptureConfig config;
        config.width = kWidth;
        config.height = kHeight;
        config.right = kWidth - 1;
        config.bottom = kHeight - 1;
        ASSERT_TRUE(process.Configure(config));
        ASSERT_TRUE(process.AllocateBuffers());

        // Each view in turn until every view is accepted.
        std::string status;
        for (int frame = 0; !process.finished && frame < 3 * kViews; ++frame) {
            ASSERT_TRUE(process.SetFrame(frames()[frame % kViews])) << frame;
            process.ProcessFrame(&status);
        }
        ASSERT_TRUE(process.finished) << status;
        EXPECT_EQ(process.acceptedViews, kViews);

        const zesCameraBaseParameters& camera = process.cameraParameters;
        EXPECT_NEAR(camera.fx, kK(0, 0), 0.01 * kK(0, 0));
        EXPECT_NEAR(camera.fy, kK(1, 1), 0.01 * kK(1, 1));
        EXPECT_NEAR(camera.px, kK(0, 2), 0.01 * kK(0, 2));
        EXPECT_NEAR(camera.py, kK(1, 2), 0.01 * kK(1, 2));
        EXPECT_NEAR(camera.a1, kDistortion[0], 0.05 * std::abs(kDistortion[0]));

        const int n = kCorners.area();
        double sum = 0.0;
        for (int v = 0; v < kViews; ++v) sum += projectedError(process, v, n);
        const double expected = sum / kViews;
        EXPECT_LT(expected, 0.01);
        EXPECT_NEAR(process.globalError, expected, 1e-6 * expected);
    }
}

}  // namespace
}  // namespace ZE
