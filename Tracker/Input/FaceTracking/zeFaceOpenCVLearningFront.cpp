/*
 * The face is split into a left half and a mirrored right half, corners are picked in the left
 * one, and the windows around them are correlated between the halves. Score averages the good
 * correlations, and both Detect methods compare that mean with kFrontalScore after FrontalSearch
 * has chosen and cut out the face.
 */
#include "Tracker/Input/FaceTracking/zeFaceOpenCVLearningFront.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "Coeur/System/zeThread.h"
#include "Tracker/ImageProcessing/zeDebugWindow.h"

namespace ZE {

namespace {

constexpr int32_t kMaxCorners = 5000;
constexpr double kCornerDistance = 3.0;
constexpr int32_t kCornerBlock = 3;

}  // namespace

void zecFrontalScore::WindowStatistics(const cv::Mat& image, int32_t x, int32_t y, double& mean,
                                       double& deviation) const {
    // A side of 9 gives h = 4 and covers y - 4 to y + 4; an even side would read one row more than
    // the n below counts.
    const int32_t h = m_side / 2;
    double sum = 0.0, squares = 0.0;
    for (int32_t r = y - h; r <= y + h; ++r) {
        const uint8_t* row = image.ptr<uint8_t>(r);
        for (int32_t c = x - h; c < x - h + m_side; ++c) {
            sum += row[c];
            squares += double(row[c]) * row[c];
        }
    }
    const double n = double(m_side) * m_side;
    mean = sum / n;
    deviation = std::sqrt(squares / n - mean * mean);
}

double zecFrontalScore::Correlation(int32_t x, int32_t y) const {
    double meanA, deviationA, meanB, deviationB;
    WindowStatistics(m_left, x, y, meanA, deviationA);
    WindowStatistics(m_right, x, y, meanB, deviationB);
    const int32_t h = m_side / 2;
    double sum = 0.0;
    for (int32_t r = y - h; r <= y + h; ++r) {
        const uint8_t* a = m_left.ptr<uint8_t>(r);
        const uint8_t* b = m_right.ptr<uint8_t>(r);
        for (int32_t c = x - h; c < x - h + m_side; ++c) sum += (a[c] - meanA) * (b[c] - meanB);
        if (sum < 0.0) return -1.0;
    }
    // A window of a single grey value gives 0 / 0, a NaN, which fails the threshold comparison in
    // Score and is not counted.
    return sum / (double(m_side) * m_side * deviationA * deviationB);
}

double zecFrontalScore::Score(const cv::Mat& face, const pymFaceTrackingEngine& thresholds) {
    const int32_t half = face.cols / 2;
    if (half == 0 || face.rows == 0) {
        // Emptied halves tell zecFaceOpenCVFront::Detect that there is nothing to show.
        m_left.release();
        m_right.release();
        return -1.0;
    }
    face.colRange(0, half).copyTo(m_left);
    // An odd width loses its last column: 101 columns give 0 to 49 and 50 to 99. After the flip,
    // the same (x, y) names mirrored places in both halves.
    cv::flip(face.colRange(half, 2 * half), m_right, 1);
    try {
        cv::goodFeaturesToTrack(m_left, m_corners, kMaxCorners, thresholds.ipQuality, kCornerDistance, cv::noArray(),
                                kCornerBlock, false);
    } catch (const cv::Exception&) {
        return -1.0;  // a corner quality outside (0, 1]
    }
    int32_t count = 0;
    double sum = 0.0;
    for (const cv::Point2f& corner : m_corners) {
        const int32_t x = int32_t(corner.x), y = int32_t(corner.y);
        // This also keeps the windows inside the halves: border 5 admits x from 6, and a side of 9
        // reaches back to 2. A larger side needs a larger border.
        if (x <= m_border || x >= half - m_border || y <= m_border || y >= face.rows - m_border) continue;
        const double correlation = Correlation(x, y);
        if (correlation > thresholds.correlationThreshold) {
            ++count;
            sum += correlation;
        }
    }
    return count > thresholds.acceptedPointsThreshold ? sum / count : -1.0;
}

bool zecFaceOpenCVLearningFront::Detect(const cv::Mat& frame, pymFaceExclusionList& exclusions) {
    return FrontalSearch(frame, exclusions, maxFaceWidth, m_scoring) > kFrontalScore;
}

bool zecFaceOpenCVFront::Detect(const cv::Mat& frame, pymFaceExclusionList& exclusions) {
    const double score = FrontalSearch(frame, exclusions, 0, m_scoring);
    // Leaves before the windows, since the halves may still belong to an earlier face.
    if (score == kNotScored) return false;
    // The views open only on the main thread: the detection's workers never touch a window.
    const bool views = isMainThread();
    if (views && !m_scoring.Left().empty()) {
        showDebugWindow(kLeftWindow, m_scoring.Left());
        showDebugWindow(kRightWindow, m_scoring.MirroredRight());
    }
    if (score <= kFrontalScore) return false;
    if (views) showDebugWindow(kBestWindow, InnerFace());
    return true;
}

}  // namespace ZE
