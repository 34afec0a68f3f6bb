#include "Tracker/DOZ/Tracker/zeDOZ_SmallViewAlignment.h"

#include <algorithm>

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

bool zeDOZ_SmallViewAlignment::Align(zeDOZ_PictureView& view, const pymProjectivePose& predicted,
                                     const cv::Mat& frame, pymProjectivePose& out) {
    constexpr int kIterations = 30;
    // A step moving no corner of the template a hundredth of a pixel has converged.
    constexpr double kSettledStep = 0.01;
    // Template pixels that must land inside the frame.
    constexpr double kInsideShare = 0.9;
    // The other solution must lie this much farther (degrees) from the prediction.
    constexpr double kClearMargin = 10.0;
    m_score = 0.0;
    if (frame.empty() || frame.type() != CV_8UC1 || !view.Render(predicted) || view.View().size() != frame.size())
        return false;
    if (!prepare(view.View(), view.Mask(), view.Box())) return false;
    // The view is drawn on the frame's pixels: the alignment starts where it lies.
    cv::Matx33d warp = cv::Matx33d::eye();
    const bool aligned = m_fit.Align(frame, kIterations, kSettledStep, kInsideShare, warp);
    m_score = m_fit.GetScore();
    if (!aligned || !(m_score >= kMinimumScore)) return false;
    return zeDOZ_PlaneAlignment::PoseOf(predicted, warp * zeDOZ_PlaneAlignment::PlaneToImage(predicted),
                                        view.PlaneWidth(), view.PlaneHeight(), kClearMargin, out);
}

}  // namespace ZE
