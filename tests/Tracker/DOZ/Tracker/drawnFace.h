#pragma once
// A face drawn for the Haar face search: a bright oval with a speckled skin,
// brows, eyes, a nose and a mouth, `size` pixels across, centred at `centre`.

#include <cstdint>

#include <opencv2/imgproc.hpp>

namespace ZE {
namespace test {

inline void drawFace(cv::Mat& frame, cv::Point centre, double size, uint64_t seed) {
    const auto at = [&](double dx, double dy) { return centre + cv::Point(int(dx * size), int(dy * size)); };
    const auto extent = [&](double w, double h) { return cv::Size(int(w * size), int(h * size)); };
    cv::ellipse(frame, centre, extent(0.42, 0.55), 0, 0, 360, cv::Scalar(200), cv::FILLED);
    cv::RNG rng(seed);
    for (int i = 0; i < 40; ++i) {
        const cv::Point corner = at(rng.uniform(-0.3, 0.3), rng.uniform(-0.4, 0.45));
        cv::rectangle(frame, corner, corner + cv::Point(3, 3), cv::Scalar(rng.uniform(150, 250)), cv::FILLED);
    }
    for (const double side : {-1.0, 1.0}) {
        cv::ellipse(frame, at(0.2 * side, -0.24), extent(0.13, 0.03), 0, 0, 360, cv::Scalar(60), cv::FILLED);
        cv::ellipse(frame, at(0.2 * side, -0.12), extent(0.1, 0.05), 0, 0, 360, cv::Scalar(40), cv::FILLED);
    }
    cv::ellipse(frame, at(0, 0.1), extent(0.05, 0.1), 0, 0, 360, cv::Scalar(150), cv::FILLED);
    cv::ellipse(frame, at(0, 0.3), extent(0.15, 0.04), 0, 0, 360, cv::Scalar(60), cv::FILLED);
}

}  // namespace test
}  // namespace ZE
