/*
 * Checks a FAST corner detector against two independent references: cv::FAST for arc 9 and a
 * plain, slow segment test for arcs 9 to 12. Pictures go through the detector, and the tests then
 * read either the returned corners or the raw ones found before suppression, mostly as sets of
 * positions so that order does not matter. Raw corners and scores live in the detector and the
 * next scan replaces them, so a test has to read or copy them first. Scoring, suppression,
 * orientation, masks and buffer growth are checked with small inputs whose results can be worked
 * out by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <utility>

#include <opencv2/features2d.hpp>

#include "Tracker/DOZ/TrackerLite/pymFastDetector.h"
#include "Tracker/ImageProcessing/zeDOZ_ExclusionMask.h"
#include "Tracker/zeVisionTestImages.h"

namespace ZE {
namespace {

using PointSet = std::set<std::pair<int, int>>;

// The segment test written out plainly: every start of the ring, every pixel of the arc.
bool bruteForceCorner(const cv::Mat& image, int x, int y, int threshold, int arc) {
    // The ring has radius 3 and starts straight below the centre, then passes the right (index 4),
    // the top (8) and the left (12); y grows downwards. The orientation cases further down use the
    // same numbering.
    static const int ringX[16] = {0, 1, 2, 3, 3, 3, 2, 1, 0, -1, -2, -3, -3, -3, -2, -1};
    static const int ringY[16] = {3, 3, 2, 1, 0, -1, -2, -3, -3, -3, -2, -1, 0, 1, 2, 3};
    const int centre = image.at<uint8_t>(y, x);
    // Brighter and darker arcs are tried separately, so an arc that mixes both kinds of pixel does
    // not count.
    for (int sign : {1, -1}) {
        for (int start = 0; start < 16; ++start) {
            bool all = true;
            for (int i = 0; i < arc && all; ++i) {
                // The arc wraps past the end of the ring: start 12 with arc 9 visits 12 to 15,
                // then 0 to 4.
                const int k = (start + i) % 16;
                const int v = image.at<uint8_t>(y + ringY[k], x + ringX[k]);
                // Both comparisons are strict. With centre 100 and threshold 20, 121 passes and
                // 120 does not, so even threshold 0 needs a difference of at least 1.
                all = sign > 0 ? v > centre + threshold : v < centre - threshold;
            }
            if (all) return true;
        }
    }
    return false;
}

PointSet bruteForceCorners(const cv::Mat& image, int threshold, int arc) {
    PointSet corners;
    // The margin of 3 keeps the whole ring inside the picture; bruteForceCorner does no bounds
    // check of its own and relies on it.
    for (int y = 3; y < image.rows - 3; ++y)
        for (int x = 3; x < image.cols - 3; ++x)
            if (bruteForceCorner(image, x, y, threshold, arc)) corners.insert({x, y});
    return corners;
}

PointSet openCvFast(const cv::Mat& image, int threshold, bool suppression) {
    std::vector<cv::KeyPoint> keypoints;
    cv::FAST(image, keypoints, threshold, suppression, cv::FastFeatureDetector::TYPE_9_16);
    PointSet corners;
    // FAST places its keypoints on whole pixels, so the casts lose nothing.
    for (const cv::KeyPoint& k : keypoints) corners.insert({int(k.pt.x), int(k.pt.y)});
    return corners;
}

PointSet asSet(const FastCorner* corners, int count) {
    PointSet out;
    for (int i = 0; i < count; ++i) out.insert({corners[i].x, corners[i].y});
    return out;
}

int detect(pymFastDetectorITF& detector, const cv::Mat& image, int threshold, const zeDOZ_ExclusionMask* mask = nullptr,
           FastCorner** corners = nullptr) {
    // No scan can yield -1, so a call that leaves the count unwritten shows up in the assertions.
    int count = -1;
    FastCorner* found =
        detector.DetectCorners(image.data, image.cols, image.rows, int(image.step[0]), threshold, &count, mask, 0, 0);
    if (corners != nullptr) *corners = found;
    return count;
}

TEST(pymFastDetector, RawCornersEqualOpenCvFastWithoutSuppression) {
    pymFastDetectorR9 detector;
    for (const auto& [name, image] : test::visionTestImages()) {
        for (int threshold : {10, 20, 40}) {
            detect(detector, image, threshold);
            const PointSet ours = asSet(detector.RawCorners().data(), int(detector.RawCorners().size()));
            const PointSet reference = openCvFast(image, threshold, false);
            // Guards against an empty comparison: two empty sets would be equal and prove nothing.
            EXPECT_GT(reference.size(), 20u) << name << " t " << threshold;
            EXPECT_EQ(ours, reference) << name << " t " << threshold;
        }
    }
}

TEST(pymFastDetector, SuppressedCornersShareAtLeast95PercentWithOpenCv) {
    pymFastDetectorR9 detector;
    for (const auto& [name, image] : test::visionTestImages()) {
        for (int threshold : {10, 20, 40}) {
            FastCorner* corners = nullptr;
            const int count = detect(detector, image, threshold, nullptr, &corners);
            const PointSet ours = asSet(corners, count);
            const PointSet reference = openCvFast(image, threshold, true);
            size_t shared = 0;
            for (const auto& p : ours) shared += reference.count(p);
            // Dividing by the larger set punishes both missing and extra corners. With 100 of ours
            // and 96 of theirs, at least 95 must be common.
            EXPECT_GE(double(shared), 0.95 * double(std::max(ours.size(), reference.size())))
                << name << " t " << threshold << ": " << ours.size() << " / " << reference.size();
        }
    }
}

TEST(pymFastDetector, LongerArcsMatchTheBruteForceSegmentTest) {
    for (int arc : {9, 10, 11, 12}) {
        std::unique_ptr<pymFastDetectorITF> detector(createFastDetector(arc));
        ASSERT_EQ(detector->ArcLength(), arc);
        // Widths for 32-pixel blocks, for 16-pixel blocks only, and for pixels one by one.
        for (const cv::Size size : {cv::Size(123, 97), cv::Size(30, 40), cv::Size(14, 40)}) {
            for (const auto& [name, image] : test::visionTestImages(size)) {
                for (int threshold : {0, 10, 25}) {
                    detect(*detector, image, threshold);
                    EXPECT_EQ(asSet(detector->RawCorners().data(), int(detector->RawCorners().size())),
                              bruteForceCorners(image, threshold, arc))
                        << name << " " << size << " arc " << arc << " t " << threshold;
                }
            }
        }
    }
    // An arc length outside 9 to 12 falls back to 9 instead of giving a null detector.
    std::unique_ptr<pymFastDetectorITF> other(createFastDetector(7));
    EXPECT_EQ(other->ArcLength(), 9);
}

TEST(pymFastDetector, ScoresAreTheLargestPassingThreshold) {
    const cv::Mat image = test::discsImage(cv::Size(160, 120), 3);
    for (int arc : {9, 10, 11, 12}) {
        std::unique_ptr<pymFastDetectorITF> detector(createFastDetector(arc));
        const int threshold = 15;
        detect(*detector, image, threshold);
        ASSERT_FALSE(detector->RawCorners().empty()) << arc;
        for (size_t i = 0; i < detector->RawCorners().size(); ++i) {
            const FastCorner& c = detector->RawCorners()[i];
            // Scores run parallel to the raw corners, index for index.
            const int score = detector->Scores()[i];
            EXPECT_GE(score, threshold);
            EXPECT_LE(score, 254);
            EXPECT_TRUE(bruteForceCorner(image, c.x, c.y, score, arc));
            // Passing at the score and failing one above it pins the score exactly. At 254 there
            // is nothing left to check, since no 8-bit difference exceeds 255.
            if (score < 254) {
                EXPECT_FALSE(bruteForceCorner(image, c.x, c.y, score + 1, arc)) << arc << ": " << c.x << "," << c.y;
            }
        }
    }
    // A corner whose arc differs by 255 scores 254, the highest value.
    cv::Mat dot = cv::Mat::zeros(9, 9, CV_8UC1);
    dot.at<uint8_t>(4, 4) = 255;
    int offsets[16];
    pymFastDetectorITF::MakeRingOffsets(int(dot.step[0]), offsets);
    // Each ring pixel is 0 and the centre 255: at 254 the test 0 < 1 holds, at 255 the test 0 < 0
    // fails. The 30 passed in does not cap the result.
    EXPECT_EQ(pymFastDetectorITF::CornerScore(dot.ptr<uint8_t>(4) + 4, offsets, 30, 12), 254);
}

TEST(pymFastDetector, SuppressionDropsCornersWithAnEqualOrStrongerNeighbour) {
    // Row 5: two equal neighbours (both go) and a lone one; row 6 below a weaker one.
    const FastCorner corners[] = {{3, 5, 0, 0}, {4, 5, 0, 0}, {10, 5, 0, 0}, {20, 5, 0, 0}, {21, 6, 0, 0}, {30, 7, 0, 0}};
    const int scores[] = {40, 40, 30, 50, 49, 10};
    std::vector<FastCorner> kept;
    std::vector<int> rows;
    pymFastDetectorITF::SuppressNonMaxima(corners, scores, 6, kept, rows);
    PointSet expected = {{10, 5}, {20, 5}, {30, 7}};
    EXPECT_EQ(asSet(kept.data(), int(kept.size())), expected);
    // With no input the output must be emptied, or the three corners of the previous call would
    // remain.
    pymFastDetectorITF::SuppressNonMaxima(corners, scores, 0, kept, rows);
    EXPECT_TRUE(kept.empty());
}

TEST(pymFastDetector, SmallUniformAndSparsePictures) {
    pymFastDetectorR9 nine;
    pymFastDetectorR12 twelve;
    // A uniform picture has no corner at any threshold; an area below 7 pixels none either.
    const cv::Mat flat(40, 40, CV_8UC1, cv::Scalar(90));
    EXPECT_EQ(detect(nine, flat, 0), 0);
    // Six rows cannot hold a ring, which needs 3 + 1 + 3, so even noise at threshold 0 gives
    // nothing.
    cv::Mat tiny(6, 40, CV_8UC1);
    cv::randu(tiny, 0, 256);
    EXPECT_EQ(detect(twelve, tiny, 0), 0);
    // One bright pixel is one raw corner: arc 9 wants four, arcs 10 to 12 keep it.
    cv::Mat dot = cv::Mat::zeros(20, 20, CV_8UC1);
    dot.at<uint8_t>(10, 10) = 200;
    FastCorner* corners = nullptr;
    EXPECT_EQ(detect(nine, dot, 20, nullptr, &corners), 0);
    // With no corners to return, the pointer is null, so callers must check the count or the
    // pointer before reading.
    EXPECT_EQ(corners, nullptr);
    EXPECT_EQ(detect(twelve, dot, 20, nullptr, &corners), 1);
    ASSERT_NE(corners, nullptr);
    EXPECT_EQ(corners[0].x, 10);
    EXPECT_EQ(corners[0].y, 10);
}

TEST(pymFastDetector, OrientationPointsToTheBrighterSide) {
    struct Case {
        const char* name;
        // Both ends are inclusive; 0 to -1 sets no pixel at all. Angles run clockwise on screen
        // from the right because y points down, and stay positive: the upper half gives 3 pi / 2,
        // not -pi / 2.
        int brightFrom, brightTo;  // ring pixels set to 200, the rest 100
        double expected;
    };
    for (const Case& c : {Case{"flat", 0, -1, 0.0}, Case{"only pixel 4 (right)", 4, 4, 0.0},
                          Case{"only pixel 0 (below)", 0, 0, M_PI / 2}, Case{"left half", 9, 15, M_PI},
                          Case{"upper half", 5, 11, 3 * M_PI / 2}}) {
        cv::Mat patch(7, 7, CV_8UC1, cv::Scalar(100));
        int offsets[16];
        // Ring offsets depend on the row stride, so they must be made from the very image they are
        // applied to.
        pymFastDetectorITF::MakeRingOffsets(int(patch.step[0]), offsets);
        uint8_t* centre = patch.ptr<uint8_t>(3) + 3;
        for (int k = c.brightFrom; k <= c.brightTo; ++k) centre[offsets[k]] = 200;
        EXPECT_NEAR(pymFastDetectorITF::CornerOrientation(centre, offsets), c.expected, 1e-9) << c.name;
    }
}

TEST(pymFastDetector, MaskedScanKeepsOnlySearchedPixels) {
    const cv::Mat image = test::blocksImage(cv::Size(160, 120), 21);
    pymFastDetectorR9 detector;
    detect(detector, image, 10);
    // A copy, not a reference: the masked scans below overwrite the detector's raw corners.
    const std::vector<FastCorner> plain = detector.RawCorners();

    struct Case {
        int shift, originX, originY;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{1, 0, 0}, Case{2, 8, 4}, Case{-1, 0, 0}}) {
        zeDOZ_ExclusionMask mask;
        const int scale = c.shift >= 0 ? 1 : 2;
        mask.Create(320 * scale, 240 * scale, c.shift >= 0 ? c.shift : 0, false);
        mask.SetLevelShift(c.shift);
        cv::randu(mask.GetMask(), 0, 2);  // half the bytes 0
        // A positive shift means a mask coarser than the picture, a negative one a finer mask.
        // With shift 2 and origin (8, 4), the corner (41, 30) reads mask column 10 + 2 = 12 and
        // row 7 + 1 = 8.
        const auto scaled = [&](int v) { return c.shift >= 0 ? v >> c.shift : v << -c.shift; };
        PointSet expected;
        for (const FastCorner& p : plain) {
            if (mask.GetMask().at<uint8_t>(scaled(p.y) + scaled(c.originY), scaled(p.x) + scaled(c.originX)) != 0)
                expected.insert({p.x, p.y});
        }
        int count = 0;
        detector.DetectCorners(image.data, image.cols, image.rows, int(image.step[0]), 10, &count, &mask, c.originX,
                               c.originY);
        EXPECT_EQ(asSet(detector.RawCorners().data(), int(detector.RawCorners().size())), expected)
            << "shift " << c.shift;
        // Arcs 10 to 12 ignore the mask in DetectCorners, not in DetectCornersMasked.
        pymFastDetectorR10 ten;
        ten.DetectCorners(image.data, image.cols, image.rows, int(image.step[0]), 10, &count, &mask, 0, 0);
        // Saved before the next call, which refills the same list.
        const size_t unmasked = ten.RawCorners().size();
        ten.DetectCornersMasked(image.data, image.cols, image.rows, int(image.step[0]), 10, &count, &mask);
        EXPECT_LT(ten.RawCorners().size(), unmasked);
    }
    zeDOZ_ExclusionMask closed;
    closed.Create(160, 120, 0, false);
    closed.Reset(0);
    EXPECT_EQ(detect(detector, image, 10, &closed), 0);
    // A fully closed mask must also clear the raw corners left by the scan before it.
    EXPECT_TRUE(detector.RawCorners().empty());
}

TEST(pymFastDetector, TheRawBufferGrowsAndKeepsItsSize) {
    pymFastDetectorR9 detector;
    EXPECT_GE(detector.RawCorners().capacity(), 512u);
    cv::Mat noise(240, 320, CV_8UC1);
    cv::randu(noise, 0, 256);
    detect(detector, noise, 0);
    const size_t grown = detector.RawCorners().capacity();
    EXPECT_GT(detector.RawCorners().size(), 512u);
    // A flat picture finds nothing, yet the capacity reached on the noise stays, so later scans
    // need not allocate again.
    detect(detector, cv::Mat(40, 40, CV_8UC1, cv::Scalar(1)), 0);
    EXPECT_EQ(detector.RawCorners().capacity(), grown);
}

}  // namespace
}  // namespace ZE
