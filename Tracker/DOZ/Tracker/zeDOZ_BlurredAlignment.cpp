#include "Tracker/DOZ/Tracker/zeDOZ_BlurredAlignment.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/DOZ/Tracker/zeDOZ_PoseEvidence.h"

namespace ZE {

namespace {

// The plane's shorter projected side on the coarse level, at least, in its pixels.
constexpr double kLevelSide = 48.0;
constexpr int kLargestFactor = 8;
// Finer levels cost more than the blur leaves to gain.
constexpr int kFinestFactor = 2;
// The alignment's iterations on the coarse level and on the finer one, which starts near.
constexpr int kCoarseIterations = 15, kFineIterations = 5;
// Frame pixels around the predicted box the plane may lie in besides the blur.
constexpr double kMargin = 16.0;
// The smear kernel's side on the coarse level: blurs longer than this are cut to it.
constexpr int kKernelSide = 15;

// The homography taking the plane's points (x, y, 1) to the pose's image pixels.
cv::Matx33d planeToImage(const pymProjectivePose& pose, double width, double height) {
    const double w = width / 2.0, h = height / 2.0;
    const cv::Point2f model[4] = {{float(-w), float(-h)}, {float(w), float(-h)}, {float(w), float(h)}, {float(-w), float(h)}};
    cv::Point2f image[4];
    for (int k = 0; k < 4; ++k) {
        double u = 0.0, v = 0.0;
        pose.Project(u, v, model[k].x, model[k].y, 0.0);
        image[k] = cv::Point2f(float(u), float(v));
    }
    return cv::Matx33d(cv::getPerspectiveTransform(model, image));
}

}  // namespace

bool zeDOZ_BlurredAlignment::alignOnLevel(int factor, const cv::Mat& picture, const cv::Matx33d& keyframeToFrame,
                                          const cv::Mat& frame, const cv::Rect& region, const double projected[4][2],
                                          const cv::Vec2d& blur, int iterations, cv::Matx33d& frameWarp) {
    // Frame pixels of the region to level pixels, pixel centres kept: (x - x0 + 0.5) / f - 0.5.
    const double s = 1.0 / factor;
    const cv::Matx33d toLevel(s, 0.0, (0.5 - region.x) * s - 0.5, 0.0, s, (0.5 - region.y) * s - 0.5, 0.0, 0.0, 1.0);
    const cv::Size levelSize(region.width / factor, region.height / factor);
    cv::resize(frame(region), m_level, levelSize, 0.0, 0.0, cv::INTER_AREA);
    cv::warpPerspective(picture, m_warped, cv::Mat(toLevel * keyframeToFrame), levelSize, cv::INTER_LINEAR,
                        cv::BORDER_REPLICATE);

    // The keyframe smeared as the frame is: a line of the blur's length on the level.
    const cv::Vec2d smear = blur * s;
    const double length = std::min(std::hypot(smear[0], smear[1]), double(kKernelSide - 1));
    if (length >= 1.0) {
        m_kernel.create(kKernelSide, kKernelSide, CV_32FC1);
        m_kernel.setTo(0.0);
        const double c = (kKernelSide - 1) / 2.0, scale = length / std::hypot(smear[0], smear[1]);
        const cv::Point2d half(smear[0] * scale / 2.0, smear[1] * scale / 2.0);
        constexpr int kShift = 4;  // line ends in sixteenths of a pixel
        const auto fixed = [](const cv::Point2d& p) { return cv::Point(cvRound(p.x * 16.0), cvRound(p.y * 16.0)); };
        cv::line(m_kernel, fixed(cv::Point2d(c, c) - half), fixed(cv::Point2d(c, c) + half), cv::Scalar(1.0), 1,
                 cv::LINE_AA, kShift);
        m_kernel /= cv::sum(m_kernel)[0];
        cv::filter2D(m_warped, m_smeared, -1, m_kernel, cv::Point(-1, -1), 0.0, cv::BORDER_REPLICATE);
    } else {
        m_warped.copyTo(m_smeared);
    }

    // The alignment looks within the plane's predicted outline, shrunk about its middle.
    constexpr double kShrink = 0.9;
    m_mask.create(levelSize, CV_8UC1);
    m_mask.setTo(0);
    const double cx = (projected[0][0] + projected[1][0] + projected[2][0] + projected[3][0]) / 4.0;
    const double cy = (projected[0][1] + projected[1][1] + projected[2][1] + projected[3][1]) / 4.0;
    cv::Point corners[4];
    for (int k = 0; k < 4; ++k) {
        const cv::Vec3d p = toLevel * cv::Vec3d(cx + kShrink * (projected[k][0] - cx),
                                                cy + kShrink * (projected[k][1] - cy), 1.0);
        corners[k] = cv::Point(cvRound(p[0]), cvRound(p[1]));
    }
    cv::fillConvexPoly(m_mask, corners, 4, cv::Scalar(255));

    cv::Mat warp;
    cv::Mat(toLevel * frameWarp * toLevel.inv()).convertTo(warp, CV_32FC1);
    try {
        m_score = cv::findTransformECC(m_smeared, m_level, warp, cv::MOTION_HOMOGRAPHY,
                                       cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, iterations, 1e-3),
                                       m_mask, 1);
    } catch (const cv::Exception&) {
        return false;  // the alignment diverged
    }
    if (!(m_score >= kMinimumScore)) return false;
    frameWarp = toLevel.inv() * cv::Matx33d(cv::Mat_<double>(warp)) * toLevel;
    return true;
}

bool zeDOZ_BlurredAlignment::Align(const cv::Mat& picture, const pymProjectivePose& keyframe,
                                   const pymProjectivePose& predicted, const cv::Mat& frame, double width,
                                   double height, const cv::Vec2d& blur, pymProjectivePose& out) {
    m_score = 0.0;
    if (picture.empty() || frame.empty() || picture.type() != CV_8UC1 || frame.type() != CV_8UC1) return false;
    const cv::Matx33d toFrame = planeToImage(predicted, width, height);
    const double w = width / 2.0, h = height / 2.0;
    const double model[4][2] = {{-w, -h}, {w, -h}, {w, h}, {-w, h}};
    double left = 1e18, right = -1e18, top = 1e18, bottom = -1e18;
    double projected[4][2];
    for (int k = 0; k < 4; ++k) {
        const cv::Vec3d p = toFrame * cv::Vec3d(model[k][0], model[k][1], 1.0);
        if (!(p[2] > 0.0)) return false;
        projected[k][0] = p[0] / p[2];
        projected[k][1] = p[1] / p[2];
        left = std::min(left, projected[k][0]);
        right = std::max(right, projected[k][0]);
        top = std::min(top, projected[k][1]);
        bottom = std::max(bottom, projected[k][1]);
    }
    // Half the plane outside the frame leaves too little to align.
    const double inside = std::max(0.0, std::min(right, double(frame.cols)) - std::max(left, 0.0)) *
                          std::max(0.0, std::min(bottom, double(frame.rows)) - std::max(top, 0.0));
    if (inside < 0.5 * (right - left) * (bottom - top)) return false;
    const double side = std::min(right - left, bottom - top);
    int factor = 1;
    while (factor < kLargestFactor && (factor < kFinestFactor || side / (2 * factor) >= kLevelSide)) factor *= 2;
    if (side / factor < kLevelSide) return false;
    m_factor = factor;
    // The plane's predicted box with room for the prediction's error, on whole coarse pixels.
    const double margin = kMargin + std::hypot(blur[0], blur[1]);
    const auto down = [factor](double v) { return int(std::floor(v / factor)) * factor; };
    const int x0 = std::max(down(left - margin), 0), y0 = std::max(down(top - margin), 0);
    const int x1 = std::min(down(right + margin + factor), frame.cols / factor * factor);
    const int y1 = std::min(down(bottom + margin + factor), frame.rows / factor * factor);
    if (x1 - x0 < kLevelSide * factor || y1 - y0 < kLevelSide * factor) return false;
    const cv::Rect region(x0, y0, x1 - x0, y1 - y0);
    // The coarse level first, then the next finer one from where it ended.
    const cv::Matx33d keyframeToFrame = toFrame * planeToImage(keyframe, width, height).inv();
    cv::Matx33d frameWarp = cv::Matx33d::eye();
    for (int f = factor; f >= std::max(factor / 2, kFinestFactor); f /= 2) {
        const int iterations = f == factor ? kCoarseIterations : kFineIterations;
        if (!alignOnLevel(f, picture, keyframeToFrame, frame, region, projected, blur, iterations, frameWarp))
            return false;
        m_factor = f;
    }
    const cv::Matx33d aligned = frameWarp * toFrame;
    int32_t count = 0;
    for (int j = -2; j <= 2; ++j) {
        for (int i = -2; i <= 2; ++i) {
            zecObservation2d3d& o = m_placed[count++];
            o.X = i * w / 2.0;
            o.Y = j * h / 2.0;
            const cv::Vec3d p = aligned * cv::Vec3d(o.X, o.Y, 1.0);
            if (!(p[2] > 0.0)) return false;
            o.u = p[0] / p[2];
            o.v = p[1] / p[2];
        }
    }
    zesDOZ_PlanarSolution solutions[2];
    const int32_t found = zeDOZ_PoseEvidence::PlanarSolutions(predicted, m_placed, count, solutions);
    if (found == 0) return false;
    // Of the two poses the plane allows, the one nearer the prediction.
    const cv::Matx33d expected(predicted.Rotation());
    const int pick = found == 2 && zeDOZ_PoseEvidence::AngleBetween(solutions[1].R, expected) <
                                       zeDOZ_PoseEvidence::AngleBetween(solutions[0].R, expected)
                         ? 1
                         : 0;
    out.Assign(predicted);
    out.SetRotationTranslation(solutions[pick].R.val, solutions[pick].t.val);
    return true;
}

}  // namespace ZE
