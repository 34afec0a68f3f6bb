#pragma once
// Textured grey pictures made from a fixed seed, shared by the vision tests and
// benchmarks: overlapping blocks, blurred discs over a gradient, smooth noise
// with fine grain, and the runner's test poster.

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace ZE {
namespace test {

struct VisionTestImage {
    std::string name;
    cv::Mat image;
};

inline cv::Mat blocksImage(cv::Size size, uint64_t seed) {
    cv::RNG rng(seed);
    cv::Mat image(size, CV_8UC1, cv::Scalar(128));
    for (int i = 0; i < 300; ++i) {
        const cv::Point a(rng.uniform(0, size.width), rng.uniform(0, size.height));
        const cv::Point b(a.x + rng.uniform(4, size.width / 6), a.y + rng.uniform(4, size.height / 6));
        cv::rectangle(image, a, b, cv::Scalar(rng.uniform(0, 256)), cv::FILLED);
    }
    cv::Mat grain(size, CV_8UC1);
    rng.fill(grain, cv::RNG::UNIFORM, 0, 6);
    return image + grain;
}

inline cv::Mat discsImage(cv::Size size, uint64_t seed) {
    cv::RNG rng(seed);
    cv::Mat image(size, CV_8UC1);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            image.at<uint8_t>(y, x) = uint8_t(40 + 120 * x / size.width + 60 * y / size.height);
        }
    }
    for (int i = 0; i < 150; ++i) {
        const cv::Point centre(rng.uniform(0, size.width), rng.uniform(0, size.height));
        cv::circle(image, centre, rng.uniform(2, 14), cv::Scalar(rng.uniform(0, 256)), cv::FILLED);
    }
    cv::GaussianBlur(image, image, cv::Size(3, 3), 0.8);
    return image;
}

inline cv::Mat noiseImage(cv::Size size, uint64_t seed) {
    cv::RNG rng(seed);
    cv::Mat coarse(size.height / 8, size.width / 8, CV_8UC1);
    rng.fill(coarse, cv::RNG::UNIFORM, 0, 256);
    cv::Mat image;
    cv::resize(coarse, image, size, 0, 0, cv::INTER_CUBIC);
    cv::Mat grain(size, CV_8UC1);
    rng.fill(grain, cv::RNG::UNIFORM, 0, 24);
    return image + grain;
}

// `count` grey rectangles of every shade, 8 to 40 pixels a side, drawn over the
// grey `picture` at places `rng` draws, then softened: corners at many scales.
inline void scatterRectangles(cv::Mat& picture, cv::RNG& rng, int count) {
    for (int i = 0; i < count; ++i) {
        const cv::Point corner(rng.uniform(0, picture.cols), rng.uniform(0, picture.rows));
        const cv::Size size(rng.uniform(8, 40), rng.uniform(8, 40));
        cv::rectangle(picture, cv::Rect(corner, size), cv::Scalar(rng.uniform(10, 245)), cv::FILLED);
    }
    cv::GaussianBlur(picture, picture, cv::Size(0, 0), 0.7);
}

// Grey rectangles of every shade scattered on a mid grey, 480 x 360: a poster
// with corners at many scales, as the runner's tests track it.
inline cv::Mat rectanglesPoster() {
    cv::Mat picture(360, 480, CV_8UC1, cv::Scalar(128));
    cv::RNG rng(3);
    scatterRectangles(picture, rng, 300);
    return picture;
}

inline std::vector<VisionTestImage> visionTestImages(cv::Size size = cv::Size(320, 240)) {
    return {{"blocks", blocksImage(size, 11)}, {"discs", discsImage(size, 12)}, {"noise", noiseImage(size, 13)}};
}

}  // namespace test
}  // namespace ZE
