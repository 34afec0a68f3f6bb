#pragma once
// Pyramidal Lucas-Kanade point tracking in fixed point (1/256 of a grey level).
// Level 0 is read from the full frame at an integer step, so the tracker works
// at a processing size below the frame's without resizing it; levels 1 to n
// come from the caller's half-resolution pyramids of that processing size.

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace ZE {

class zecPyramidalKLT {
public:
    // Point status.
    enum : uint8_t { kLost = 0, kTracked = 1, kWeakCorner = 2, kHighResidual = 3, kWeakAndHighResidual = 4 };
    // flags bit: curPts hold initial guesses.
    static constexpr int32_t kUseInitialGuesses = 4;

    // Follows `count` points from prevFrame to curFrame. Levels are arrays
    // indexed 1 to n of images procW >> i by procH >> i; points are in frame
    // pixels. winW, winH are half sizes (at least 2). Returns -1 for bad
    // arguments, 0 otherwise.
    int32_t TrackPoints(const cv::Mat& prevFrame, const cv::Mat& curFrame, const cv::Mat* prevLevels,
                        const cv::Mat* curLevels, const cv::Point2f* prevPts, cv::Point2f* curPts, int32_t count,
                        int32_t winW, int32_t winH, int32_t n, uint8_t* status, int32_t criteriaType,
                        int32_t maxIter, double epsilon, int32_t flags, int32_t procW, int32_t procH, bool normalize,
                        int32_t errorThreshold, float eigenThreshold);

    // The clipped window of a point: [min, max) of the full window that lies
    // inside a level of that size.
    static void ClipWindow(cv::Point2f pt, int32_t winW, int32_t winH, int32_t levelW, int32_t levelH,
                           cv::Point& min, cv::Point& max);
    // w x h patch (1/256 units) centred on a float point of an 8-bit image read
    // at a step (A horizontally, B vertically: level pixel (x, y) is image pixel
    // (A x, B y)) over a level of levelW x levelH; outside pixels repeat the edge.
    static void GetPatch(const cv::Mat& image, cv::Point2f center, int32_t w, int32_t h, int32_t A, int32_t B,
                         int32_t levelW, int32_t levelH, int32_t* patch);
    // Gradients of the (w - 2) x (h - 2) interior of a w x h patch.
    static void ComputeGradients(const int32_t* patch, int32_t w, int32_t h, int32_t* ix, int32_t* iy);

private:
    // Tracks one point at one level; returns its new status.
    uint8_t trackAtLevel(const cv::Mat& prevImage, const cv::Mat& curImage, int32_t A, int32_t B, cv::Size level,
                         cv::Point2f p, cv::Point2f& g, int32_t winW, int32_t winH, int32_t maxIter,
                         float epsilon2, bool normalize, bool finest, int64_t errorThreshold2, float eigenThreshold);

    std::vector<int32_t> m_work;
};

}  // namespace ZE
