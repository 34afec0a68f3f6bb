#pragma once
// The 8-bit search mask of the feature detectors and trackers: 255 searched,
// 0 excluded. It may cover a larger picture at a level shift (one mask byte per
// 2^shift by 2^shift picture pixels) and sums the areas drawn since the last reset.

#include <cstdint>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

namespace ZE {

class zeDOZ_ExclusionMask {
public:
    struct Quad {
        double x0, y0, x1, y1, x2, y2, x3, y3;
    };

    // A mask of (width >> shift) x (height >> shift) bytes, all 255.
    void Create(int32_t width, int32_t height, int32_t shift, bool withSavedCopy);
    void Release();
    // Copies the image's pixels (a mask at its size with shift 0 when none yet).
    void CopyFrom(const cv::Mat& image);
    // Saves the mask when a saved copy exists, then fills it with the value.
    void Reset(int32_t value);
    // Mask and saved copy resized to width x height, nearest neighbour.
    void Resize(int32_t width, int32_t height);

    // Rectangles and quadrilaterals in mask pixels; each returns its area.
    double IncludeRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    double ExcludeRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    double IncludeQuad(const Quad& corners);
    double IncludeQuad(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3);
    // A quadrilateral in full-resolution pixels, clamped to the picture first.
    double ExcludeQuad(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3);

    // Combinations with images of the mask's size; another size leaves the mask as it is.
    void AndWith(const cv::Mat& image);
    void OrWith(const cv::Mat& image);
    void AndOf(const cv::Mat& a, const cv::Mat& b);
    // The mask in the debug window "Exclusion Information", when there is one.
    void Show() const;

    const cv::Mat& GetMask() const { return m_mask; }
    cv::Mat& GetMask() { return m_mask; }
    const cv::Mat& GetSavedCopy() const { return m_saved; }
    bool IsModified() const { return m_modified; }
    double GetChangedFraction() const { return m_changedFraction; }
    int32_t GetLevelShift() const { return m_levelShift; }
    void SetLevelShift(int32_t shift) { m_levelShift = shift; }

    // Half the product of the diagonals' lengths and the sine of their angle; 0
    // for a quadrilateral whose diagonals degenerate.
    static double QuadArea(const Quad& corners);

private:
    double fillRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t value);
    void addArea(double area, double pixelCount);
    // The convex quadrilateral and its outline, clipped to the mask, with no
    // allocation once the row spans exist (the library's fill makes a point copy
    // on every call).
    void fillConvexQuad(const cv::Point corners[4], uint8_t value);

    cv::Mat m_mask;
    cv::Mat m_saved;
    bool m_modified = false;
    double m_changedFraction = 0.0;
    int32_t m_levelShift = 0;
    std::vector<std::pair<int32_t, int32_t>> m_spans;  // leftmost and rightmost pixel of each row of a fill
};

}  // namespace ZE
