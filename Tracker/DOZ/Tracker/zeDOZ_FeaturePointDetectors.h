#pragma once
// The full tracker's interest-point detectors, one per target, writing their
// points straight into a view's point list: YAPE over a Gaussian pyramid, FAST
// with a threshold that a controller steers towards a target number of
// corners, and minimum-eigenvalue corners shared out over a grid of cells.
// Each keeps its working buffers between calls and is not re-entrant.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/DOZ/Tracker/zeDOZ_FeaturePoint.h"
#include "Tracker/DOZ/TrackerLite/yape.h"

namespace ZE {

class gradient_pyramid;
class pymFastDetectorITF;
class zeDOZ_ExclusionMask;
class zecTrackingContext;

class zecDOZ_FeaturePointDetectorITF {
public:
    virtual ~zecDOZ_FeaturePointDetectorITF() = default;

    // Reads the target's settings and the processing size; rebuilds the working objects.
    virtual void Configure(const zecTrackingContext& context, int32_t target) = 0;
    // Points of the 8-bit image written from the start of the list's records; the
    // list's count becomes their number, which is returned. Where the mask is 0
    // nothing is searched.
    virtual int32_t Detect(const cv::Mat& image, const zeDOZ_ExclusionMask* mask, zecDOZ_FeaturePointList& points,
                           bool initialDetection) = 0;
    // The same within the frame rectangle from (x0, y0) to (x1, y1), positions in frame pixels.
    virtual int32_t DetectInRect(const cv::Mat& image, const zeDOZ_ExclusionMask* mask,
                                 zecDOZ_FeaturePointList& points, int32_t x0, int32_t y0, int32_t x1, int32_t y1) = 0;

    int32_t GetMaximum() const { return m_maximum; }
    // DetectInRect keeping at most `most` points where the detector keeps a maximum, its
    // own maximum when that is lower.
    int32_t DetectAtMostInRect(int32_t most, const cv::Mat& image, const zeDOZ_ExclusionMask* mask,
                               zecDOZ_FeaturePointList& points, int32_t x0, int32_t y0, int32_t x1, int32_t y1);

    // The rectangle from (x0, y0) to (x1, y1), both corners inclusive, cut to the
    // image; empty when nothing of it is left.
    static cv::Rect InclusiveRect(cv::Size image, int32_t x0, int32_t y0, int32_t x1, int32_t y1);

protected:
    int32_t m_maximum = 150;
};

class zecDOZ_YAPE_Detector : public zecDOZ_FeaturePointDetectorITF {
public:
    static constexpr int32_t kKeypointCapacity = 1500;

    zecDOZ_YAPE_Detector();
    ~zecDOZ_YAPE_Detector() override;

    void Configure(const zecTrackingContext& context, int32_t target) override;
    // Keypoints of a lower pyramid level are written at their full-resolution positions.
    int32_t Detect(const cv::Mat& image, const zeDOZ_ExclusionMask* mask, zecDOZ_FeaturePointList& points,
                   bool initialDetection) override;
    int32_t DetectInRect(const cv::Mat& image, const zeDOZ_ExclusionMask* mask, zecDOZ_FeaturePointList& points,
                         int32_t x0, int32_t y0, int32_t x1, int32_t y1) override;

    // The size the working pyramids were built for.
    cv::Size GetWorkingSize() const { return m_size; }

private:
    void rebuild(cv::Size size);
    int32_t detect(const cv::Mat& image, const zeDOZ_ExclusionMask* mask, zecDOZ_FeaturePointList& points,
                   const cv::Rect* region);

    std::unique_ptr<pyr_yape> m_yape;
    std::vector<keypoint> m_keypoints;
    std::unique_ptr<gradient_pyramid> m_pyramid;
    cv::Size m_size;
    int32_t m_tau = 10;
    int32_t m_radius = 3;
    int32_t m_minimalNeighbours = 4;
    int32_t m_binsAcross = 4, m_binsDown = 4;
    int32_t m_levels = 1;
    bool m_useBins = false;
    bool m_useSubPixel = true;
};

class pymFastCornerDetector : public zecDOZ_FeaturePointDetectorITF {
public:
    static constexpr int32_t kMinThreshold = 5;
    static constexpr int32_t kMaxThreshold = 250;

    pymFastCornerDetector();
    ~pymFastCornerDetector() override;

    // The threshold goes back to the configured one; the controller keeps its state.
    void Configure(const zecTrackingContext& context, int32_t target) override;
    // The mask is not used.
    int32_t Detect(const cv::Mat& image, const zeDOZ_ExclusionMask* mask, zecDOZ_FeaturePointList& points,
                   bool initialDetection) override;
    // Column x1 and row y1 are not scanned.
    int32_t DetectInRect(const cv::Mat& image, const zeDOZ_ExclusionMask* mask, zecDOZ_FeaturePointList& points,
                         int32_t x0, int32_t y0, int32_t x1, int32_t y1) override;

    int32_t GetThreshold() const { return m_threshold; }
    int32_t GetArcLength() const { return m_arc; }
    // The next threshold after a scan that found `found` corners.
    void UpdateThreshold(int32_t found);

private:
    int32_t detect(const cv::Mat& image, cv::Rect area, zecDOZ_FeaturePointList& points);

    std::unique_ptr<pymFastDetectorITF> m_fast;
    int32_t m_arc = 9;
    int32_t m_threshold = 40;
    double m_lastError = 0.0, m_errorSum = 0.0, m_previousError = 0.0;
};

// The minimum eigenvalue of the summed gradient tensor of every pixel of an
// 8-bit picture stretched to 0..1, as cv::cornerMinEigenVal computes it (the
// same derivative kernels and scale, edges reflected), on buffers kept from one
// call to the next: a picture no larger than the room reserved costs no allocation.
// With the usual 3 x 3 Sobel derivatives summed over 3 x 3 pixels the tensor is
// summed exactly in integers of the pixels and only its eigenvalue is in float,
// which differs from the library's float sums by their rounding; other kernels
// follow the library's float operations and equal its response.
class zecMinEigenResponse {
public:
    // The tensor summed over blockSize x blockSize pixels, derivatives of
    // apertureSize (-1: Scharr); room for pictures of the given size.
    void Configure(int32_t blockSize, int32_t apertureSize, cv::Size room);
    // Room for pictures of up to this size (it never shrinks).
    void Reserve(cv::Size size);
    // The response, a view into the buffers valid until the next call. A uniform
    // picture stretches to zeros.
    cv::Mat Compute(const cv::Mat& grey);

private:
    // The response through the float kernels, for the picture stretched by stretch and offset.
    void computeFiltered(const cv::Mat& grey, float stretch, float offset);
    // Row y of the picture stretched and through the derivative and the smoothing kernels.
    void filterRow(const cv::Mat& grey, int32_t y, float stretch, float offset);
    // Row y of the three gradient products summed across the block; the filtered rows it reads are done.
    void multiplyRow(int32_t y, int32_t width, int32_t height);
    // Row y of the response; the product rows it reads are done.
    void respondRow(int32_t y, int32_t width, int32_t height);

    // The response through the integer 3 x 3 Sobel kernels, each tensor scaled by tensorScale.
    void computeSobel(const cv::Mat& grey, float tensorScale);
    // Row y's derivatives, into the ring of rows.
    void sobelRow(const cv::Mat& grey, int32_t y);
    // Rows y and y + 1 of the response, the second where it is in the picture; the
    // rows of derivatives they read are in the ring.
    void sobelRespondRows(int32_t y, int32_t width, int32_t height, float tensorScale);
    // Row y's derivatives across (0) or down (1) in the ring.
    int16_t* gradients(int32_t y, int32_t direction) { return m_gradients.ptr<int16_t>(2 * (y % 4) + direction); }

    std::vector<float> m_derivative, m_smoothing;  // the derivative kernel carries the scale
    int32_t m_block = 1;
    double m_derivativeScale = 1.0;  // the library's derivatives of a float picture are the kernels' over it
    bool m_sobel = false;            // the 3 x 3 Sobel kernels and block, summed in integers
    cv::Size m_room;
    // The rows through the derivative and the smoothing kernels, the three
    // products summed across the block, and the response.
    cv::Mat m_derivativeAcross, m_smoothingAcross, m_xx, m_xy, m_yy, m_response;
    std::vector<float> m_row, m_rowXX, m_rowXY, m_rowYY;  // one row each, with room for the edges
    std::vector<const float*> m_rows;  // the rows a kernel reads down, one per tap
    // The Sobel path's rows, each with room for one pixel of edge on both sides:
    // the picture through the vertical smoothing and difference kernels, and the
    // terms gx^2 + gy^2, gx^2 - gy^2 and 2 gx gy of the integer derivatives
    // summed down the block for two rows; then the derivatives of the last four rows.
    std::vector<int16_t> m_smoothedDown, m_differencedDown;
    cv::Mat m_terms;
    cv::Mat m_gradients;
};

class zecDOZ_HarrisDetector : public zecDOZ_FeaturePointDetectorITF {
public:
    struct Candidate {
        int32_t x, y;
        double response;
    };

    void Configure(const zecTrackingContext& context, int32_t target) override;
    // With the initial flag, up to the maximum times the initial multiplier.
    int32_t Detect(const cv::Mat& image, const zeDOZ_ExclusionMask* mask, zecDOZ_FeaturePointList& points,
                   bool initialDetection) override;
    int32_t DetectInRect(const cv::Mat& image, const zeDOZ_ExclusionMask* mask, zecDOZ_FeaturePointList& points,
                         int32_t x0, int32_t y0, int32_t x1, int32_t y1) override;

    // The minimum eigenvalue of the last detection's normalised picture.
    const cv::Mat& GetResponse() const { return m_response; }
    int32_t GetCellCount() const { return m_grid; }
    // Room for candidates in each cell.
    int32_t GetCellRoom() const { return m_room; }

private:
    struct Cell {
        std::vector<Candidate> candidates;  // m_room of them, the first count in use
        int32_t count = 0;
        double sum = 0.0;  // the mean after a scan
    };

    int32_t detect(const cv::Mat& area, cv::Point origin, const zeDOZ_ExclusionMask* mask,
                   zecDOZ_FeaturePointList& points, bool initialDetection);
    // Strict 8-neighbour maxima above the threshold, the strongest kept per cell.
    void collectCandidates(float threshold, const zeDOZ_ExclusionMask* mask, cv::Point origin);
    void offer(Cell& cell, int32_t x, int32_t y, double r) const;
    // out[j] = the largest of row[j - 1], row[j] and row[j + 1] for 0 < j < width - 1.
    static void rowMaxima(const float* row, int32_t width, float* __restrict out);

    int32_t m_grid = 1;
    int32_t m_blockSize = 3, m_apertureSize = 3;
    double m_initialMultiplier = 2.0;
    double m_threshold = 0.0001;
    double m_alpha = 0.1;
    int32_t m_room = 0;
    std::vector<Cell> m_cells;  // row by row from the top, each row from the left
    std::vector<int32_t> m_columnOf;           // the cell column of each pixel column of the area
    std::array<std::vector<float>, 3> m_rowMaxima;  // rolling rows of three-pixel maxima
    cv::Mat m_grey;
    zecMinEigenResponse m_minEigen;
    cv::Mat m_response;  // a view into m_minEigen's buffers
};

}  // namespace ZE
