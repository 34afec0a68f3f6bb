#pragma once
// A synthetic camera sequence for the point trackers and their benchmarks: one
// smooth textured 320 x 240 picture seen through small known homographies
// (sub-pixel shifts up to 4 px, slight rotation, scale and perspective), one
// frame 20 grey levels brighter, and FAST points of the first frame.

#include <algorithm>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

namespace ZE {
namespace test {

struct FlowFrame {
    cv::Mat image;
    cv::Mat unlit;  // the same without the brightness offset
    cv::Matx33d truth;  // first-frame pixel to this frame's pixel
};

struct FlowSequence {
    cv::Mat first;
    std::vector<FlowFrame> frames;
    std::vector<cv::Point2f> points;

    cv::Point2f truth(size_t frame, cv::Point2f p) const {
        const cv::Vec3d q = frames[frame].truth * cv::Vec3d(p.x, p.y, 1.0);
        return cv::Point2f(float(q[0] / q[2]), float(q[1] / q[2]));
    }
};

// Smooth texture within 20 to 225 (so a brighter copy does not saturate).
inline cv::Mat flowTexture(cv::Size size, uint64_t seed) {
    cv::RNG rng(seed);
    cv::Mat coarse(size.height / 10, size.width / 10, CV_32FC1), medium(size.height / 3, size.width / 3, CV_32FC1);
    rng.fill(coarse, cv::RNG::UNIFORM, 0.0, 1.0);
    rng.fill(medium, cv::RNG::UNIFORM, 0.0, 1.0);
    cv::Mat a, b;
    cv::resize(coarse, a, size, 0, 0, cv::INTER_CUBIC);
    cv::resize(medium, b, size, 0, 0, cv::INTER_CUBIC);
    cv::Mat mixed = 0.7 * a + 0.3 * b;
    cv::GaussianBlur(mixed, mixed, cv::Size(0, 0), 1.2);
    cv::normalize(mixed, mixed, 20.0, 225.0, cv::NORM_MINMAX);
    cv::Mat image;
    mixed.convertTo(image, CV_8UC1);
    return image;
}

inline FlowSequence flowSequence(int32_t pointCount = 200, uint64_t seed = 5) {
    const cv::Size size(320, 240);
    FlowSequence sequence;
    // A larger picture, so the warped frames have no empty borders.
    const cv::Mat scene = flowTexture(cv::Size(400, 320), seed);
    const cv::Matx33d crop(1, 0, -40, 0, 1, -40, 0, 0, 1);
    cv::warpPerspective(scene, sequence.first, cv::Mat(crop), size, cv::INTER_LINEAR);
    struct Motion {
        double dx, dy, degrees, scale, px, py;
        int32_t brighter;
    };
    const Motion motions[] = {{0.37, -0.21, 0.0, 1.0, 0, 0, 0},        {1.6, 0.85, 0.3, 1.004, 0, 0, 0},
                              {-2.45, 1.3, -0.5, 0.995, 1e-5, 0, 20},  {3.7, -2.9, 0.8, 1.01, 0, -1e-5, 0},
                              {-3.95, -3.6, -0.4, 1.0, 2e-5, 1e-5, 0}, {2.2, 3.85, 1.0, 0.99, -1e-5, 0, 0}};
    const cv::Point2d centre(160, 120);
    for (const Motion& m : motions) {
        const double r = m.degrees * CV_PI / 180.0;
        const cv::Matx33d toCentre(1, 0, -centre.x, 0, 1, -centre.y, 0, 0, 1);
        const cv::Matx33d back(1, 0, centre.x + m.dx, 0, 1, centre.y + m.dy, 0, 0, 1);
        const cv::Matx33d similarity(m.scale * std::cos(r), -m.scale * std::sin(r), 0, m.scale * std::sin(r),
                                     m.scale * std::cos(r), 0, m.px, m.py, 1);
        FlowFrame frame;
        frame.truth = back * similarity * toCentre;
        cv::warpPerspective(scene, frame.unlit, cv::Mat(frame.truth * crop), size, cv::INTER_LINEAR);
        frame.image = frame.unlit + cv::Scalar(m.brighter);
        sequence.frames.push_back(frame);
    }
    std::vector<cv::KeyPoint> corners;
    cv::FAST(sequence.first, corners, 8, true);
    corners.erase(std::remove_if(corners.begin(), corners.end(),
                                 [&](const cv::KeyPoint& k) {
                                     return k.pt.x < 12 || k.pt.y < 12 || k.pt.x > size.width - 13 ||
                                            k.pt.y > size.height - 13;
                                 }),
                  corners.end());
    cv::KeyPointsFilter::retainBest(corners, pointCount);
    for (size_t i = 0; i < corners.size() && int32_t(i) < pointCount; ++i) sequence.points.push_back(corners[i].pt);
    return sequence;
}

}  // namespace test
}  // namespace ZE
