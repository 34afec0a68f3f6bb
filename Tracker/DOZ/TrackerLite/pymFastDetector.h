#pragma once
// FAST segment-test corners on the ring of 16 pixels of radius 3, for arc
// lengths 9 to 12: scan, bisection score, 8-neighbour non-maximum suppression
// and (arc 9) the orientation towards the brighter side. Everything works on a
// first pixel, a size and a row stride.

#include <cstdint>
#include <vector>

namespace ZE {

class zeDOZ_ExclusionMask;

struct FastCorner {
    int32_t x;       // column from the first pixel handed to the detector
    int32_t y;       // row from the first pixel
    int32_t spare;   // 0: no step here gives it a meaning
    double orientation;  // radians in [0, 2 pi), arc 9 only
};

class pymFastDetectorITF {
public:
    virtual ~pymFastDetectorITF() = default;

    // Corners of the width x height area after suppression (arc 9: with the
    // exclusion mask when given, at the mask origin of the first pixel in the
    // image the mask covers). The array belongs to the detector and stays valid
    // until its next call; none (count 0) when nothing is found.
    virtual FastCorner* DetectCorners(const uint8_t* first, int32_t width, int32_t height, int32_t stride,
                                      int32_t threshold, int32_t* count, const zeDOZ_ExclusionMask* mask,
                                      int32_t maskX, int32_t maskY) = 0;
    // Scan (masked at origin 0, 0 when a mask is given), scores and suppression;
    // no minimum count, no orientation.
    FastCorner* DetectCornersMasked(const uint8_t* first, int32_t width, int32_t height, int32_t stride,
                                    int32_t threshold, int32_t* count, const zeDOZ_ExclusionMask* mask);

    int32_t ArcLength() const { return m_arc; }
    // The raw corners of the last scan, before suppression.
    const std::vector<FastCorner>& RawCorners() const { return m_raw; }
    // The scores of the last scan's raw corners.
    const std::vector<int32_t>& Scores() const { return m_scores; }

    // Byte offsets dy * stride + dx of the 16 ring pixels.
    static void MakeRingOffsets(int32_t stride, int32_t offsets[16]);
    // Orientation of every corner; the threshold is not used.
    static void ComputeCornerOrientations(const uint8_t* first, int32_t stride, int32_t threshold,
                                          FastCorner* corners, int32_t count);
    // The orientation measure at one pixel (pairs k, k + 8 pull towards the brighter).
    static double CornerOrientation(const uint8_t* pixel, const int32_t offsets[16]);
    // Survivors of the suppression, in list order, into kept (resized).
    static void SuppressNonMaxima(const FastCorner* corners, const int32_t* scores, int32_t count,
                                  std::vector<FastCorner>& kept, std::vector<int32_t>& rowStarts);
    // The largest threshold from the given one to 254 at which a corner found at
    // the given one still passes.
    static int32_t CornerScore(const uint8_t* pixel, const int32_t offsets[16], int32_t threshold, int32_t arc);
    // The segment test at one pixel, in integer arithmetic for any threshold.
    static bool IsCorner(const uint8_t* pixel, const int32_t offsets[16], int32_t threshold, int32_t arc);

protected:
    explicit pymFastDetectorITF(int32_t arc);

    // Raster scan of rows and columns 3 .. size - 4; with a mask only the pixels
    // whose mask byte is non-zero count.
    void FindSegmentCorners(const uint8_t* first, int32_t width, int32_t height, int32_t stride,
                            int32_t threshold, const zeDOZ_ExclusionMask* mask, int32_t maskX, int32_t maskY);
    // CornerScore of every raw corner.
    void ScoreCorners(const uint8_t* first, int32_t stride, int32_t threshold);
    FastCorner* Suppress(int32_t* count);

    int32_t m_arc;
    int32_t m_offsets[16] = {};
    std::vector<FastCorner> m_raw;
    std::vector<int32_t> m_scores;
    std::vector<FastCorner> m_kept;
    std::vector<int32_t> m_rowStarts;
};

// Arc length 9: the mask is used, fewer than 4 raw corners give none, the
// survivors get their orientation.
class pymFastDetectorR9 : public pymFastDetectorITF {
public:
    pymFastDetectorR9() : pymFastDetectorITF(9) {}
    FastCorner* DetectCorners(const uint8_t* first, int32_t width, int32_t height, int32_t stride,
                              int32_t threshold, int32_t* count, const zeDOZ_ExclusionMask* mask, int32_t maskX,
                              int32_t maskY) override;
};

// Arc lengths 10 to 12: the mask is ignored, no minimum, no orientation.
class pymFastDetectorLongArc : public pymFastDetectorITF {
public:
    FastCorner* DetectCorners(const uint8_t* first, int32_t width, int32_t height, int32_t stride,
                              int32_t threshold, int32_t* count, const zeDOZ_ExclusionMask* mask, int32_t maskX,
                              int32_t maskY) override;

protected:
    using pymFastDetectorITF::pymFastDetectorITF;
};

class pymFastDetectorR10 : public pymFastDetectorLongArc {
public:
    pymFastDetectorR10() : pymFastDetectorLongArc(10) {}
};
class pymFastDetectorR11 : public pymFastDetectorLongArc {
public:
    pymFastDetectorR11() : pymFastDetectorLongArc(11) {}
};
class pymFastDetectorR12 : public pymFastDetectorLongArc {
public:
    pymFastDetectorR12() : pymFastDetectorLongArc(12) {}
};

// The detector of an arc length: 10, 11, 12 their own, anything else arc 9.
pymFastDetectorITF* createFastDetector(int32_t arc);

}  // namespace ZE
