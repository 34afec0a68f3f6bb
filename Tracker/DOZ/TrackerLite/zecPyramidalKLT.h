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
    // Guided tracking: a plane's centre and its four quadrant points.
    static constexpr int32_t kReferenceCount = 5;

    // Follows `count` points from prevFrame to curFrame. Levels are arrays
    // indexed 1 to n of images procW >> i by procH >> i; points are in frame
    // pixels. winW, winH are half sizes (at least 2). Returns -1 for bad
    // arguments, 0 otherwise.
    int32_t TrackPoints(const cv::Mat& prevFrame, const cv::Mat& curFrame, const cv::Mat* prevLevels,
                        const cv::Mat* curLevels, const cv::Point2f* prevPts, cv::Point2f* curPts, int32_t count,
                        int32_t winW, int32_t winH, int32_t n, uint8_t* status, int32_t criteriaType, int32_t maxIter,
                        double epsilon, int32_t flags, int32_t procW, int32_t procH, bool normalize,
                        int32_t errorThreshold, float eigenThreshold);

    // The reference points (frame pixels, (-1, -1) when not given) lead the
    // way: the centre alone at level n, the quadrant points at the reference end
    // level; then every point starts at the start level moved like the point of
    // its quadrant (0 to 3) and is refined down to level 0. The tracked
    // references are written back. Returns -1 for bad arguments or when no
    // quadrant point could be followed.
    int32_t TrackPointsGuided(const cv::Mat& prevFrame, const cv::Mat& curFrame, const cv::Mat* prevLevels,
                              const cv::Mat* curLevels, const cv::Point2f* prevPts, cv::Point2f* curPts, int32_t count,
                              int32_t winW, int32_t winH, int32_t n, uint8_t* status, int32_t criteriaType,
                              int32_t maxIter, double epsilon, cv::Point2f references[kReferenceCount],
                              const int32_t* quadrants, int32_t referenceEndLevel, int32_t startLevel, int32_t procW,
                              int32_t procH, bool normalize, int32_t errorThreshold, float eigenThreshold);

    // The clipped window of a point: [min, max) of the full window that lies
    // inside a level of that size.
    static void ClipWindow(cv::Point2f pt, int32_t winW, int32_t winH, int32_t levelW, int32_t levelH, cv::Point& min,
                           cv::Point& max);
    // w x h patch (1/256 units) centred on a float point of an 8-bit image read
    // at a step (A horizontally, B vertically: level pixel (x, y) is image pixel
    // (A x, B y)) over a level of levelW x levelH; outside pixels repeat the edge.
    static void GetPatch(const cv::Mat& image, cv::Point2f center, int32_t w, int32_t h, int32_t A, int32_t B,
                         int32_t levelW, int32_t levelH, int32_t* patch);
    // Gradients of the (w - 2) x (h - 2) interior of a w x h patch.
    static void ComputeGradients(const int32_t* patch, int32_t w, int32_t h, int32_t* ix, int32_t* iy);

private:
    struct Setup {
        const cv::Mat* prevFrame;
        const cv::Mat* curFrame;
        const cv::Mat* prevLevels;
        const cv::Mat* curLevels;
        int32_t winW, winH, n, maxIter;
        float epsilon2;
        bool normalize;
        int64_t errorThreshold2;
        float eigenThreshold;
        int32_t A = 1, B = 1;
        cv::Size level0;

        Setup(const cv::Mat* prev, const cv::Mat* cur, const cv::Mat* prevL, const cv::Mat* curL, int32_t w, int32_t h,
              int32_t levels, int32_t iterations, double epsilon, bool normalise, int32_t error, float eigen)
            : prevFrame(prev),
              curFrame(cur),
              prevLevels(prevL),
              curLevels(curL),
              winW(w),
              winH(h),
              n(levels),
              maxIter(iterations),
              epsilon2(float(epsilon * epsilon)),
              normalize(normalise),
              errorThreshold2(error > 0 ? int64_t(error) * error : 0),
              eigenThreshold(eigen) {}
    };

    // Checks the arguments, takes the steps and sizes the work buffer.
    bool prepare(Setup& setup, const cv::Point2f* prevPts, const cv::Point2f* curPts, const uint8_t* status,
                 int32_t count, int32_t procW, int32_t procH);
    // One point at level L, positions in frame pixels (cur: guess in, result out).
    uint8_t trackOne(const Setup& setup, int32_t L, cv::Point2f prev, cv::Point2f& cur);
    // Every point not lost from level `top` down to level 0.
    void trackDown(const Setup& setup, int32_t top, const cv::Point2f* prevPts, cv::Point2f* curPts, int32_t count,
                   uint8_t* status);
    // Tracks one point at one level; returns its new status.
    uint8_t trackAtLevel(const cv::Mat& prevImage, const cv::Mat& curImage, int32_t A, int32_t B, cv::Size level,
                         cv::Point2f p, cv::Point2f& g, int32_t winW, int32_t winH, int32_t maxIter, float epsilon2,
                         bool normalize, bool finest, int64_t errorThreshold2, float eigenThreshold);

    std::vector<int32_t> m_work;
};

}  // namespace ZE
