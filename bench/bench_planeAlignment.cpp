// The full tracker's direct alignments of a planar target with a frame, one call
// a frame while it is followed: a 300-pixel view smeared by 20 pixels against its
// keyframe's picture, and a 100-pixel steep view against the picture drawn at its
// scale (and that drawing alone). Each from a prediction a few pixels and degrees off; beside the time, the
// blocks a call allocates once its buffers are made.

#include <benchmark/benchmark.h>

#include <cmath>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/DOZ/Tracker/zeDOZ_BlurredAlignment.h"
#include "Tracker/DOZ/Tracker/zeDOZ_PictureView.h"
#include "Tracker/DOZ/Tracker/zeDOZ_PlaneAlignment.h"
#include "Tracker/DOZ/Tracker/zeDOZ_SmallViewAlignment.h"
#include "benchAllocationCounter.h"

namespace {

using namespace ZE;

constexpr double kWidth = 0.3, kHeight = 0.225, kFocal = 640.0;

cv::Mat texture() {
    cv::Mat image(360, 480, CV_8UC1);
    cv::RNG rng(7);
    rng.fill(image, cv::RNG::UNIFORM, 0, 255);
    cv::GaussianBlur(image, image, cv::Size(0, 0), 8.0);
    cv::normalize(image, image, 0, 255, cv::NORM_MINMAX);
    return image;
}

// The plane tilted by `tilt` degrees, its frontal width `pixels`, its middle at (x, y).
pymProjectivePose posed(double tilt, double pixels, double x, double y) {
    zesCameraBaseParameters base;
    base.width = 640;
    base.height = 480;
    base.fx = base.fy = kFocal;
    base.px = 319.5;
    base.py = 239.5;
    pymProjectivePose pose;
    pose.SetIntrinsics(zesScaledCameraParameters(base));
    cv::Matx33d R;
    cv::Rodrigues(cv::Vec3d(0.8, 0.6, 0.0) * (tilt * CV_PI / 180.0), R);
    R = R * cv::Matx33d(1, 0, 0, 0, -1, 0, 0, 0, -1);
    const double z = kFocal * kWidth / pixels;
    const double t[3] = {(x - 319.5) * z / kFocal, (y - 239.5) * z / kFocal, z};
    pose.SetRotationTranslation(R.val, t);
    return pose;
}

// The picture seen under the pose over a grey background, smeared along `blur`.
cv::Mat film(const cv::Mat& picture, const pymProjectivePose& pose, const cv::Vec2d& blur) {
    const cv::Matx33d H = zeDOZ_PlaneAlignment::PlaneToImage(pose) *
                          cv::Matx33d(kWidth / picture.cols, 0, -kWidth / 2, 0, kHeight / picture.rows, -kHeight / 2,
                                      0, 0, 1);
    cv::Mat frame;
    cv::warpPerspective(picture, frame, cv::Mat(H), cv::Size(640, 480), cv::INTER_AREA, cv::BORDER_CONSTANT,
                        cv::Scalar(90));
    const int length = int(std::ceil(std::hypot(blur[0], blur[1])));
    if (length > 1) {
        cv::Mat kernel = cv::Mat::zeros(2 * length + 1, 2 * length + 1, CV_32F);
        cv::line(kernel, cv::Point2d(length - blur[0] / 2, length - blur[1] / 2),
                 cv::Point2d(length + blur[0] / 2, length + blur[1] / 2), cv::Scalar(1.0));
        kernel /= cv::sum(kernel)[0];
        cv::filter2D(frame, frame, -1, kernel);
    }
    return frame;
}

// The prediction off the truth by a few pixels and degrees.
pymProjectivePose offPrediction(double tilt, double pixels, double x, double y) {
    return posed(tilt + 2.0, pixels * 1.02, x + 4.0, y - 3.0);
}

template <typename Align>
void runAligned(benchmark::State& state, Align&& align) {
    if (!align()) {
        state.SkipWithError("the view was not aligned");
        return;
    }
    long news = 0, mallocs = 0, calls = 0;
    for (auto _ : state) {
        const bench::AllocationCount allocations;
        benchmark::DoNotOptimize(align());
        news += allocations.news();
        mallocs += allocations.mallocs();
        ++calls;
    }
    state.counters["news_per_call"] = double(news) / double(calls);
    state.counters["mallocs_per_call"] = double(mallocs) / double(calls);
}

void BlurredView300Pixels(benchmark::State& state) {
    const cv::Mat picture = texture();
    const pymProjectivePose keyframe = posed(0.0, 480.0, 319.5, 239.5);
    const cv::Mat keyframePicture = film(picture, keyframe, cv::Vec2d(0, 0));
    const cv::Vec2d blur(16.0, -12.0);
    const cv::Mat frame = film(picture, posed(30.0, 300.0, 330.0, 240.0), blur);
    const pymProjectivePose predicted = offPrediction(30.0, 300.0, 330.0, 240.0);
    zeDOZ_BlurredAlignment alignment;
    pymProjectivePose found;
    runAligned(state, [&] {
        return alignment.Align(keyframePicture, keyframe, predicted, frame, kWidth, kHeight, blur, found);
    });
}
BENCHMARK(BlurredView300Pixels)->Unit(benchmark::kMicrosecond);

// The keyframe's picture kept for views and a prediction of a 100-pixel view 50 degrees steep.
struct SmallView {
    SmallView() {
        const pymProjectivePose keyframe = posed(0.0, 480.0, 319.5, 239.5);
        view.SetPicture(film(picture, keyframe, cv::Vec2d(0, 0)), keyframe, kWidth, kHeight);
    }
    const cv::Mat picture = texture();
    zeDOZ_PictureView view;
    const pymProjectivePose predicted = offPrediction(50.0, 100.0, 300.0, 220.0);
};

void SmallSteepView100Pixels(benchmark::State& state) {
    SmallView small;
    const cv::Mat frame = film(small.picture, posed(50.0, 100.0, 300.0, 220.0), cv::Vec2d(0, 0));
    zeDOZ_SmallViewAlignment alignment;
    pymProjectivePose found;
    runAligned(state, [&] { return alignment.Align(small.view, small.predicted, frame, found); });
}
BENCHMARK(SmallSteepView100Pixels)->Unit(benchmark::kMicrosecond);

// Its drawing alone.
void PictureViewOfTheSmallView(benchmark::State& state) {
    SmallView small;
    runAligned(state, [&] { return small.view.Render(small.predicted); });
}
BENCHMARK(PictureViewOfTheSmallView)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
