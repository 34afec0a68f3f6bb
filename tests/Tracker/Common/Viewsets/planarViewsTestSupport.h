#pragma once
// Camera views of a planar picture through known homographies (turned up to
// 60 degrees, scaled 0.7 to 1.3, slightly tilted, with noise), shared by the
// recogniser's tests and benchmark, and the corner error of an estimate.

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace ZE {
namespace test {

struct PlanarView {
    cv::Matx33d truth;  // model pixel -> view pixel
    cv::Mat image;      // 8-bit grey
};

// The homography that turns the model about its centre, scales it, tilts it a
// little and places its centre at `centre` of the view.
inline cv::Matx33d planarViewHomography(cv::Size model, double degrees, double scale, double tiltX, double tiltY,
                                        cv::Point2d centre) {
    const double a = degrees * CV_PI / 180.0, c = std::cos(a) * scale, s = std::sin(a) * scale;
    const cv::Matx33d toOrigin(1, 0, -model.width / 2.0, 0, 1, -model.height / 2.0, 0, 0, 1);
    const cv::Matx33d turn(c, -s, 0, s, c, 0, 0, 0, 1);
    const cv::Matx33d tilt(1, 0, 0, 0, 1, 0, tiltX, tiltY, 1);
    const cv::Matx33d place(1, 0, centre.x, 0, 1, centre.y, 0, 0, 1);
    return place * tilt * turn * toOrigin;
}

inline PlanarView makePlanarView(const cv::Mat& model, const cv::Matx33d& truth, cv::Size viewSize, cv::RNG& rng,
                                 int noise) {
    PlanarView view{truth, cv::Mat()};
    cv::warpPerspective(model, view.image, cv::Mat(truth), viewSize, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                        cv::Scalar(90));
    cv::Mat grain(viewSize, CV_16SC1);
    rng.fill(grain, cv::RNG::NORMAL, 0, noise);
    cv::Mat noisy;
    view.image.convertTo(noisy, CV_16SC1);
    noisy += grain;
    noisy.convertTo(view.image, CV_8UC1);
    return view;
}

// Ten views of a picture: turns of -60 to 60 degrees, scales 0.7 to 1.3,
// centred near the middle of the view.
inline std::vector<PlanarView> tenPlanarViews(const cv::Mat& model, cv::Size viewSize, uint64_t seed = 7) {
    cv::RNG rng(seed);
    std::vector<PlanarView> views;
    const double degrees[10] = {0, 15, -25, 35, -45, 60, -60, 10, 50, -15};
    const double scales[10] = {1.0, 0.8, 1.2, 0.9, 1.1, 0.75, 0.85, 1.3, 0.7, 1.05};
    for (int i = 0; i < 10; ++i) {
        const double tiltX = rng.uniform(-2e-4, 2e-4), tiltY = rng.uniform(-2e-4, 2e-4);
        const cv::Point2d centre(viewSize.width / 2 + rng.uniform(-30.0, 30.0),
                                 viewSize.height / 2 + rng.uniform(-30.0, 30.0));
        views.push_back(makePlanarView(
            model, planarViewHomography(model.size(), degrees[i], scales[i], tiltX, tiltY, centre), viewSize, rng, 4));
    }
    return views;
}

// The largest distance between the model's corners seen through the estimate
// and through the truth.
inline double cornerError(const cv::Matx33d& estimate, const cv::Matx33d& truth, cv::Size model) {
    const cv::Point2d corners[4] = {{0, 0}, {model.width - 1.0, 0}, {model.width - 1.0, model.height - 1.0},
                                    {0, model.height - 1.0}};
    double worst = 0.0;
    for (const cv::Point2d& p : corners) {
        const cv::Vec3d e = estimate * cv::Vec3d(p.x, p.y, 1.0), t = truth * cv::Vec3d(p.x, p.y, 1.0);
        worst = std::max(worst, std::hypot(e[0] / e[2] - t[0] / t[2], e[1] / e[2] - t[1] / t[2]));
    }
    return worst;
}

}  // namespace test
}  // namespace ZE
