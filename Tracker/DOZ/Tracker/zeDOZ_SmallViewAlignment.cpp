#include "Tracker/DOZ/Tracker/zeDOZ_SmallViewAlignment.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/DOZ/Tracker/zeDOZ_PictureView.h"

namespace ZE {

bool zeDOZ_SmallViewAlignment::prepare(const cv::Mat& view, const cv::Mat& mask, const cv::Rect& box) {
    // Fewer template pixels than this and the plane is too small to align.
    constexpr size_t kFewestSamples = 200;
    // The least spread of the template's values (grey levels) to align on.
    constexpr double kFlatSpread = 1.0;
    m_fit.Begin(box.x + box.width / 2.0, box.y + box.height / 2.0, std::max(box.width, box.height) / 2.0);
    for (int y = box.y + 1; y < box.y + box.height - 1; ++y) {
        const uint8_t* row = view.ptr<uint8_t>(y);
        const uint8_t* above = view.ptr<uint8_t>(y - 1);
        const uint8_t* below = view.ptr<uint8_t>(y + 1);
        const uint8_t* inside = mask.ptr<uint8_t>(y);
        for (int x = box.x + 1; x < box.x + box.width - 1; ++x)
            if (inside[x] != 0)
                m_fit.Add(float(x), float(y), row[x], 0.5f * float(row[x + 1] - row[x - 1]),
                          0.5f * float(below[x] - above[x]));
    }
    return m_fit.Prepare(kFewestSamples, kFlatSpread);
}

// Steps of each level's alignment; one moving no corner of the template a hundredth
// of a pixel has converged.
constexpr int kIterations = 30;
constexpr double kSettledStep = 0.01;
// Template pixels that must land inside the frame.
constexpr double kInsideShare = 0.9;

void zeDOZ_SmallViewAlignment::alignReduced(const zeDOZ_PictureView& view, const cv::Mat& frame, int factor,
                                            cv::Matx33d& warp) {
    // Frame pixels around the view's box searched on the level.
    constexpr int kMargin = 24;
    const cv::Rect& box = view.Box();
    const int x0 = std::max(0, box.x - kMargin) / factor * factor, y0 = std::max(0, box.y - kMargin) / factor * factor;
    const int x1 = std::min(frame.cols, box.x + box.width + kMargin);
    const int y1 = std::min(frame.rows, box.y + box.height + kMargin);
    const cv::Size size((x1 - x0) / factor, (y1 - y0) / factor);
    // The template leaves out a pixel at each border.
    if (size.width < 3 || size.height < 3) return;
    const cv::Rect region(x0, y0, size.width * factor, size.height * factor);
    const cv::Size most((frame.cols + 1) / 2, (frame.rows + 1) / 2);
    m_levelView.create(most, CV_8UC1);
    m_levelMask.create(most, CV_8UC1);
    m_levelFrame.create(most, CV_8UC1);
    const cv::Rect level(cv::Point(0, 0), size);
    cv::Mat levelView = m_levelView(level), levelMask = m_levelMask(level), levelFrame = m_levelFrame(level);
    cv::resize(view.View()(region), levelView, size, 0.0, 0.0, cv::INTER_AREA);
    cv::resize(view.Mask()(region), levelMask, size, 0.0, 0.0, cv::INTER_AREA);
    cv::resize(frame(region), levelFrame, size, 0.0, 0.0, cv::INTER_AREA);
    // Only the level's pixels wholly inside the full mask.
    cv::threshold(levelMask, levelMask, 254.0, 255.0, cv::THRESH_BINARY);
    if (!prepare(levelView, levelMask, level)) return;
    // A level pixel covers `factor` full ones: its centre lies (factor - 1) / 2 past their first.
    const double f = 1.0 / factor, c = (factor - 1) / 2.0;
    const cv::Matx33d toLevel(f, 0.0, -(region.x + c) * f, 0.0, f, -(region.y + c) * f, 0.0, 0.0, 1.0);
    cv::Matx33d levelWarp = toLevel * warp * toLevel.inv();
    if (m_fit.Align(levelFrame, kIterations, kSettledStep, kInsideShare, levelWarp))
        warp = toLevel.inv() * levelWarp * toLevel;
}

bool zeDOZ_SmallViewAlignment::Align(zeDOZ_PictureView& view, const pymProjectivePose& predicted, const cv::Mat& frame,
                                     pymProjectivePose& out) {
    // The other solution must lie this much farther (degrees) from the prediction.
    constexpr double kClearMargin = 10.0;
    m_score = 0.0;
    if (frame.empty() || frame.type() != CV_8UC1 || !view.Render(predicted) || view.View().size() != frame.size())
        return false;
    // The view is drawn on the frame's pixels: the alignment starts where it lies, brought
    // nearer on coarser levels first, whose reach takes in a prediction a few percent off in scale.
    // A level's view must be this many of its pixels across its shorter side.
    constexpr int kSmallestSide = 16;
    cv::Matx33d warp = cv::Matx33d::eye();
    for (int factor = 4; factor >= 2; factor /= 2)
        if (std::min(view.Box().width, view.Box().height) >= kSmallestSide * factor)
            alignReduced(view, frame, factor, warp);
    if (!prepare(view.View(), view.Mask(), view.Box())) return false;
    const bool aligned = m_fit.Align(frame, kIterations, kSettledStep, kInsideShare, warp);
    m_score = m_fit.GetScore();
    if (!aligned || !(m_score >= kMinimumScore)) return false;
    return zeDOZ_PlaneAlignment::PoseOf(predicted, warp * zeDOZ_PlaneAlignment::PlaneToImage(predicted),
                                        view.PlaneWidth(), view.PlaneHeight(), kClearMargin, out);
}

}  // namespace ZE
