// The full tracker's detectors on textured pictures: FAST points against
// OpenCV's segment test and its threshold controller, minimum-eigenvalue
// corners against OpenCV's response with the cell rules, YAPE against the
// pyramid detector itself, and the rectangle forms.
#include "Tracker/DOZ/Tracker/zeDOZ_FeaturePointDetectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "../../zeVisionTestImages.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/ImageProcessing/pyramid_image.h"
#include "Tracker/ImageProcessing/zeDOZ_ExclusionMask.h"

namespace ZE {
namespace {

using Position = std::pair<int, int>;

// A set lets results be compared whatever order they were found in. Two records that round to the
// same pixel merge into one entry, so tests that care about duplicates compare the count with the
// set's size as well.
std::set<Position> positionsOf(const zecDOZ_FeaturePointList& list) {
    std::set<Position> positions;
    // Sub-pixel positions lie within half a pixel of the pixel they were found at.
    for (int32_t i = 0; i < list.Count(); ++i)
        positions.insert({int(std::lround(list[i].x)), int(std::lround(list[i].y))});
    return positions;
}

// Each test gets a fresh context and list. Within a test the list is reused, and each detection
// replaces what the previous one left in it.
class Detectors : public ::testing::Test {
protected:
    // A target whose sections the change sets up; returns its index.
    int32_t target(const std::function<void(zecTargetConfig&)>& change) {
        // The change runs before the target is added, so the sections are complete by the time a
        // detector is configured with the returned index. The pointer is handed to the
        // multi-target config and is not deleted here.
        auto* config = new zecTargetConfig();
        change(*config);
        return context.GetMultiTargetConfig()->AddTarget(config);
    }
    int32_t defaults() {
        // Each call adds one more target with untouched sections, so repeated calls return
        // different targets with equal settings.
        return target([](zecTargetConfig&) {});
    }
    zecTrackingContext context;
    zecDOZ_FeaturePointList points;
};

// A detector whose rectangle search OpenCV refuses: it throws as cv::Exception.
class RefusedDetector : public zecDOZ_FeaturePointDetectorITF {
public:
    void Configure(const zecTrackingContext&, int32_t) override {}
    int32_t Detect(const cv::Mat&, const zeDOZ_ExclusionMask*, zecDOZ_FeaturePointList&, bool) override { return 0; }
    int32_t DetectInRect(const cv::Mat& image, const zeDOZ_ExclusionMask*, zecDOZ_FeaturePointList&, int32_t, int32_t,
                         int32_t, int32_t) override {
        // The limit is in force only while the detection runs, so it has to be recorded from
        // inside the call, before the exception leaves it.
        seenMaximum = m_maximum;
        cv::Mat grey;
        cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);  // a one-channel image is refused
        return 0;
    }
    int32_t seenMaximum = 0;
};

TEST(DetectAtMost, TheConfiguredMaximumComesBackWhenTheDetectionThrows) {
    RefusedDetector detector;
    zecDOZ_FeaturePointList points;
    const cv::Mat image(48, 64, CV_8UC1, cv::Scalar(0));
    // Read before the call, since this is the value that must be back afterwards.
    const int32_t configured = detector.GetMaximum();
    EXPECT_THROW(detector.DetectAtMostInRect(20, image, nullptr, points, 0, 0, 63, 47), cv::Exception);
    // Without this check the test would also pass if the limit of 20 had never been set at all.
    EXPECT_EQ(detector.seenMaximum, 20);
    EXPECT_EQ(detector.GetMaximum(), configured);
}

// ------------------------------------------------------------------------------------------------ FAST

TEST_F(Detectors, FastPointsAreOpenCVSegmentTestCornersAtTheThresholdUsed) {
    for (const test::VisionTestImage& picture : test::visionTestImages()) {
        for (int arc : {9, 12}) {
            pymFastCornerDetector fast;
            // A new detector and a new target for each picture and arc length keep the threshold
            // controller from carrying its state from one run to the next.
            fast.Configure(context, target([&](zecTargetConfig& t) { t.GetFastFeaturePointConfig()->Radius = arc; }));
            // The threshold has to be read before Detect, because detection adjusts it for the
            // next frame. Read afterwards, it could differ from the one these points were found
            // with, and OpenCV would be run at the wrong value.
            const int32_t threshold = fast.GetThreshold();
            const int32_t count = fast.Detect(picture.image, nullptr, points, false);
            std::vector<cv::KeyPoint> raw, suppressed;
            // A corner of a longer arc passes the nine-pixel test too.
            cv::FAST(picture.image, raw, threshold, false, cv::FastFeatureDetector::TYPE_9_16);
            // The raw set holds all corners and serves as the set of allowed positions; the
            // suppressed set serves only for its size.
            cv::FAST(picture.image, suppressed, threshold, true, cv::FastFeatureDetector::TYPE_9_16);
            std::set<Position> corners;
            // OpenCV's FAST reports whole pixel positions, so the cast loses nothing.
            for (const cv::KeyPoint& k : raw) corners.insert({int(k.pt.x), int(k.pt.y)});
            ASSERT_EQ(count, points.Count());
            for (const Position& p : positionsOf(points))
                EXPECT_TRUE(corners.count(p)) << picture.name << " arc " << arc << " at " << p.first << ", "
                                              << p.second;
            // The membership check alone would pass on an empty list, so for arc 9 the count is
            // also held within a fifth of OpenCV's suppressed count. A longer arc finds fewer
            // corners, which leaves nothing comparable to count against.
            if (arc == 9) {
                ASSERT_GT(count, 20) << picture.name;
                EXPECT_NEAR(double(count), double(suppressed.size()), 0.2 * double(suppressed.size()))
                    << picture.name;
            }
            for (int32_t i = 0; i < count; ++i) {
                // The list still holds records from the previous round, so this shows that reused
                // records come back in their initial state.
                EXPECT_FALSE(points[i].valid || points[i].inside || points[i].keyframeMatch);
                EXPECT_EQ(points[i].weight, 1.0);
            }
        }
    }
}

TEST_F(Detectors, TheFastThresholdControllerStepsAndClamps) {
    struct Case {
        int threshold, maximum;
        std::vector<int> found;
        std::vector<int> thresholds;  // after each step
    };
    // The error e is the maximum less the number found, so too many points raise the threshold. At
    // e = 150 - 200 = -50 the first step is a fifth of the one above, 0.5 + 2.5 + 0.05, which
    // takes 40 to 43. The range is 5 to 250: with 5000 found, the first step would add about 296,
    // and with none found it would take about 9 from 6.
    const Case cases[] = {
        {40, 150, {400}, {55}},  // e = -250: 40 + 2.5 + 12.5 + 0.25
        // e = -50, then e = 50 with the sum back at 0 and a derivative of 100.
        {40, 150, {200, 100}, {43, 40}},
        {40, 150, {5000}, {250}},
        {6, 150, {0, 0}, {5, 5}},
        {250, 150, {2000, 2000}, {250, 250}},
    };
    for (const Case& c : cases) {
        pymFastCornerDetector fast;
        fast.Configure(context, target([&](zecTargetConfig& t) {
            t.GetFastFeaturePointConfig()->Threshold = c.threshold;
            t.GetFastFeaturePointConfig()->InterestPointsMaxNumber = c.maximum;
        }));
        for (size_t i = 0; i < c.found.size(); ++i) {
            // The controller remembers the error sum and the last error, so the order of the
            // counts matters and each case needs its own detector.
            fast.UpdateThreshold(c.found[i]);
            EXPECT_EQ(fast.GetThreshold(), c.thresholds[i]) << c.threshold << " step " << i;
        }
    }
}

TEST_F(Detectors, TheFastCountSettlesNearTheTargetAndTheArcFallsBackToNine) {
    const cv::Mat image = test::blocksImage(cv::Size(320, 240), 11);
    pymFastCornerDetector fast;
    fast.Configure(context, defaults());
    int32_t count = 0;
    // The same picture is shown 60 times, and each detection feeds its count back into the
    // threshold. The last count alone is judged, after the loop has had time to settle.
    for (int frame = 0; frame < 60; ++frame) count = fast.Detect(image, nullptr, points, false);
    EXPECT_NEAR(count, 150, 40);

    // Each pair is the configured value and the arc length that results. Values from 10 to 12 are
    // kept, while 8 and 13, on either side of the range, become 9.
    for (const std::pair<int, int>& arcs : {std::pair<int, int>{13, 9}, {8, 9}, {10, 10}, {11, 11}, {12, 12}}) {
        pymFastCornerDetector other;
        other.Configure(context,
                        target([&](zecTargetConfig& t) { t.GetFastFeaturePointConfig()->Radius = arcs.first; }));
        EXPECT_EQ(other.GetArcLength(), arcs.second) << arcs.first;
    }
}

TEST_F(Detectors, FastInARectangleScansItAloneInFramePixels) {
    const cv::Mat image = test::discsImage(cv::Size(320, 240), 12);
    pymFastCornerDetector fast, whole;
    fast.Configure(context, defaults());
    whole.Configure(context, defaults());
    // The far edges are left out: 40 to 200 and 30 to 150 cover 160 x 120 pixels, the same region
    // as the cv::Rect below.
    const int32_t count = fast.DetectInRect(image, nullptr, points, 40, 30, 200, 150);
    std::vector<cv::KeyPoint> raw;
    // The detector has just been configured and starts at the default threshold of 40, so OpenCV
    // is run at the same value.
    cv::FAST(image(cv::Rect(40, 30, 160, 120)), raw, 40, false);
    std::set<Position> corners;
    // OpenCV counts from the corner of the cut-out, so its positions are moved by (40, 30) before
    // they can be compared with frame positions.
    for (const cv::KeyPoint& k : raw) corners.insert({int(k.pt.x) + 40, int(k.pt.y) + 30});
    ASSERT_GT(count, 5);
    for (const Position& p : positionsOf(points)) EXPECT_TRUE(corners.count(p)) << p.first << ", " << p.second;

    // Clamped to the image: the same as the whole picture but its last column and row.
    fast.Configure(context, defaults());
    // The corners are clamped to (0, 0) and (319, 239), and since the far edges are excluded, 319
    // x 239 pixels remain. Both detectors have been configured but not run since, so they scan at
    // the same starting threshold.
    const int32_t clamped = fast.DetectInRect(image, nullptr, points, -20, -5, 400, 300);
    const std::set<Position> inRect = positionsOf(points);
    whole.Detect(image(cv::Rect(0, 0, 319, 239)), nullptr, points, false);
    // The list now holds the whole-picture result, which is why the rectangle's positions were
    // saved before it was overwritten.
    EXPECT_EQ(clamped, points.Count());
    EXPECT_EQ(inRect, positionsOf(points));
}

// ---------------------------------------------------------------------------------------------- Harris

// Strict 8-neighbour maxima of OpenCV's minimum eigenvalue of the picture
// stretched to 0..1, above the threshold, strongest first.
std::vector<std::pair<float, Position>> eigenMaxima(const cv::Mat& grey, float threshold) {
    double low, high;
    cv::minMaxLoc(grey, &low, &high);
    cv::Mat normalised, response;
    // The darkest pixel maps to 0 and the brightest to 1: with a range of 20 to 220, a pixel of
    // 120 becomes 0.5. A uniform picture would divide by zero, so callers must pass one with some
    // contrast.
    grey.convertTo(normalised, CV_32F, 1.0 / (high - low), -low / (high - low));
    cv::cornerMinEigenVal(normalised, response, 3, 3);
    std::vector<std::pair<float, Position>> maxima;
    // Border pixels are skipped because they do not have all eight neighbours.
    for (int y = 1; y < response.rows - 1; ++y)
        for (int x = 1; x < response.cols - 1; ++x) {
            const float r = response.at<float>(y, x);
            bool strict = r > threshold;
            for (int dy = -1; dy <= 1 && strict; ++dy)
                for (int dx = -1; dx <= 1 && strict; ++dx)
                    if ((dx || dy) && !(r > response.at<float>(y + dy, x + dx))) strict = false;
            if (strict) maxima.push_back({r, {x, y}});
        }
    // Strongest first matters to the caller, which takes its quota from the front.
    std::sort(maxima.begin(), maxima.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    return maxima;
}

TEST_F(Detectors, HarrisTakesTheStrongestEigenvalueMaximaAboveAFractionOfTheirMean) {
    for (const test::VisionTestImage& picture : test::visionTestImages()) {
        for (bool initial : {false, true}) {
            zecDOZ_HarrisDetector harris;
            harris.Configure(context, defaults());
            const int32_t count = harris.Detect(picture.image, nullptr, points, initial);
            const auto maxima = eigenMaxima(picture.image, 0.0001f);
            // This is a precondition of the comparison: if the detector ran out of room for
            // candidates, it would choose from a different set than the reference does.
            ASSERT_LT(maxima.size(), size_t(harris.GetCellRoom())) << "one cell holds every candidate";
            double mean = 0.0;
            // The mean is taken over all maxima above the fixed threshold, before the quota cuts
            // the list. Averaging just the chosen ones would raise the cutoff.
            for (const auto& m : maxima) mean += m.first;
            mean /= double(maxima.size());
            std::set<Position> expected;
            const size_t quota = initial ? 300 : 150;
            // The quota applies first and the cutoff second. With 500 maxima and a quota of 150,
            // those ranked beyond 150 are never considered, even if some of the first 150 fall
            // below a tenth of the mean.
            for (size_t i = 0; i < std::min(quota, maxima.size()); ++i)
                if (maxima[i].first > 0.1f * float(mean)) expected.insert(maxima[i].second);
            EXPECT_EQ(positionsOf(points), expected) << picture.name << (initial ? " initial" : "");
            // Equal sizes rule out two records on the same pixel, which the set comparison would
            // hide.
            EXPECT_EQ(size_t(count), expected.size());
            EXPECT_LE(count, initial ? 300 : 150);
            // The lower bound of 150 for an initial detection can be passed only if the larger
            // quota was in force.
            EXPECT_GT(count, initial ? 150 : 100) << picture.name;
        }
    }
}

TEST_F(Detectors, HarrisResponseIsOpenCVsMinimumEigenvalueOnBuffersKeptBetweenFrames) {
    const cv::Mat image = test::noiseImage(cv::Size(320, 240), 17);
    struct Case {
        int32_t block, aperture;
    };
    // The cases mix odd and even blocks with several derivative filters. In OpenCV an aperture of
    // -1 selects the Scharr filter, and 1 a plain difference without smoothing across it.
    for (const Case c : {Case{3, 3}, Case{5, 3}, Case{3, 5}, Case{4, 7}, Case{3, -1}, Case{2, 1}}) {
        zecDOZ_HarrisDetector harris;
        harris.Configure(context, target([&](zecTargetConfig& t) {
            t.GetInterestPointsConfig()->WindowSize = c.block;
            t.GetInterestPointsConfig()->DerivSize = c.aperture;
        }));
        auto expectOpenCVs = [&](const cv::Mat& picture) {
            harris.Detect(picture, nullptr, points, false);
            cv::Mat normalised, expected;
            double low, high;
            // The range is taken from the picture passed in, so a cut-out is stretched by its own
            // darkest and brightest pixels and not by those of the frame it came from.
            cv::minMaxLoc(picture, &low, &high);
            picture.convertTo(normalised, CV_32F, 1.0 / (high - low), -low / (high - low));
            cv::cornerMinEigenVal(normalised, expected, c.block, c.aperture);
            double strongest = 0.0;
            cv::minMaxLoc(expected, nullptr, &strongest);
            // The tolerance follows the strongest response, because the size of the values changes
            // with block, aperture and contrast, and a fixed limit would be too loose for some
            // cases and too strict for others.
            EXPECT_LE(cv::norm(harris.GetResponse(), expected, cv::NORM_INF), 1e-5 * strongest)
                << c.block << " " << c.aperture << " at " << picture.size();
        };
        expectOpenCVs(image);
        // The address is taken after the largest picture. Smaller ones follow before it is
        // compared again, so shrinking must not release or replace the memory.
        const uchar* buffer = harris.GetResponse().data;
        // Widths that are no whole number of vectors, and a picture narrower than one.
        expectOpenCVs(image(cv::Rect(3, 5, 203, 37)));
        expectOpenCVs(image(cv::Rect(11, 2, 7, 5)));
        // The next frames, whole or in a rectangle, reuse the same memory.
        harris.Detect(test::noiseImage(cv::Size(320, 240), 18), nullptr, points, false);
        EXPECT_EQ(harris.GetResponse().data, buffer);
        harris.DetectInRect(image, nullptr, points, 40, 30, 199, 149);
        EXPECT_EQ(harris.GetResponse().data, buffer);
        // Here the far corner belongs to the rectangle, unlike in the FAST detector: 199 - 40 + 1
        // = 160 and 149 - 30 + 1 = 120.
        EXPECT_EQ(harris.GetResponse().size(), cv::Size(160, 120));
    }
}

// The minimum eigenvalue of the 3 x 3 Sobel derivatives of the pixels summed
// over 3 x 3 pixels, both with edges reflected, each tensor summed exactly in
// integers and its eigenvalue taken in float, as for a picture stretched to 0..1.
cv::Mat integerMinEigen(const cv::Mat& grey) {
    double low, high;
    cv::minMaxLoc(grey, &low, &high);
    // The weights 1 + 2 + 1 on one side of the Sobel filter sum to 4, times a block width of 3
    // makes 12. A picture without contrast gets a unit of 0, hence a response of 0 everywhere
    // instead of a division by zero.
    const double unit = high > low ? 1.0 / ((high - low) * 12.0) : 0.0;  // 12: the Sobel scale times the block
    // The smaller eigenvalue of a symmetric 2 x 2 matrix is half of its trace less a root, which
    // gives the 0.5. The unit is squared because each tensor entry is a product of two
    // derivatives.
    const float scale = float(0.5 * unit * unit);
    auto pixel = [&](int x, int y) {
        // Reflection leaves the edge pixel unrepeated: index -1 reads pixel 1. In a picture one
        // pixel wide every index reads pixel 0, so single rows and columns work too.
        return int(grey.at<uchar>(cv::borderInterpolate(y, grey.rows, cv::BORDER_REFLECT_101),
                                  cv::borderInterpolate(x, grey.cols, cv::BORDER_REFLECT_101)));
    };
    cv::Mat gx(grey.size(), CV_32S), gy(grey.size(), CV_32S);
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x) {
            int sumX = 0, sumY = 0;
            for (int k = -1; k <= 1; ++k) {
                // The weights come out as 1, 2, 1 for k = -1, 0, 1, so a derivative is at most 4 *
                // 255 = 1020 in size.
                const int weight = 2 - std::abs(k);
                sumX += weight * (pixel(x + 1, y + k) - pixel(x - 1, y + k));
                sumY += weight * (pixel(x + k, y + 1) - pixel(x + k, y - 1));
            }
            gx.at<int>(y, x) = sumX;
            gy.at<int>(y, x) = sumY;
        }
    cv::Mat response(grey.size(), CV_32F);
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x) {
            // Nine squares of at most 1020 * 1020 add up to no more than 9,363,600, so the integer
            // sums are exact whatever the order of addition.
            int64_t xx = 0, xy = 0, yy = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    // At the edge the derivatives themselves are reflected, not computed from
                    // pixels further out. Both reflections have to match the detector's for the
                    // border responses to agree.
                    const int u = cv::borderInterpolate(x + dx, grey.cols, cv::BORDER_REFLECT_101);
                    const int v = cv::borderInterpolate(y + dy, grey.rows, cv::BORDER_REFLECT_101);
                    const int64_t a = gx.at<int>(v, u), b = gy.at<int>(v, u);
                    xx += a * a;
                    xy += a * b;
                    yy += b * b;
                }
            const float trace = float(xx + yy), difference = float(xx - yy), cross = float(2 * xy);
            // The caller demands a difference of exactly 0, so the order of these float operations
            // counts: a rearranged formula that is equal on paper may differ in the last bit.
            response.at<float>(y, x) = scale * (trace - std::sqrt(difference * difference + cross * cross));
        }
    return response;
}

TEST_F(Detectors, HarrisSobelResponseIsTheExactIntegerTensorsEigenvalue) {
    cv::Mat binary;  // the largest derivatives and sums
    // After the threshold just 0 and 255 remain, so neighbouring pixels differ by nothing or by
    // the full range.
    cv::threshold(test::noiseImage(cv::Size(64, 48), 5), binary, 127, 255, cv::THRESH_BINARY);
    cv::Mat faint;  // a range of a few grey levels
    // The scale of 3 / 255 with an offset of 100 squeezes the noise into the levels 100 to 103, so
    // the stretch to 0..1 magnifies single grey steps.
    test::noiseImage(cv::Size(64, 48), 6).convertTo(faint, CV_8U, 3.0 / 255.0, 100.0);
    struct Case {
        const char* name;
        cv::Mat picture;
    };
    const cv::Mat noise = test::noiseImage(cv::Size(320, 240), 17), discs = test::discsImage(cv::Size(320, 240), 12);
    // Widths about whole vectors and between them, down to single pixels, and pictures of one and two rows.
    const Case cases[] = {{"noise", noise},
                          {"discs", discs},
                          {"binary", binary},
                          {"faint", faint},
                          {"203 x 37", noise(cv::Rect(3, 5, 203, 37))},
                          {"16 x 9", discs(cv::Rect(100, 50, 16, 9))},
                          {"17 x 3", noise(cv::Rect(7, 1, 17, 3))},
                          {"9 x 2", noise(cv::Rect(0, 0, 9, 2))},
                          {"7 x 5", noise(cv::Rect(11, 2, 7, 5))},
                          {"2 x 1", noise(cv::Rect(40, 40, 2, 1))},
                          {"1 x 6", noise(cv::Rect(40, 40, 1, 6))},
                          {"1 x 1", noise(cv::Rect(40, 40, 1, 1))}};
    // One detector runs through all sizes, from full frames down to a single pixel, so values left
    // in its buffers by a larger picture would show up in a smaller one.
    zecDOZ_HarrisDetector harris;
    harris.Configure(context, defaults());
    for (const Case& c : cases) {
        harris.Detect(c.picture, nullptr, points, false);
        const cv::Mat expected = integerMinEigen(c.picture);
        ASSERT_EQ(harris.GetResponse().size(), expected.size()) << c.name;
        EXPECT_EQ(cv::norm(harris.GetResponse(), expected, cv::NORM_INF), 0.0) << c.name;
    }
    // A rectangle at the frame's edge reflects inside it, not into the frame around it.
    harris.DetectInRect(noise, nullptr, points, 250, -20, 400, 99);
    // The rectangle is clamped to columns 250 to 319 and rows 0 to 99, which makes the 70 x 100
    // cut-out used as the reference.
    EXPECT_EQ(cv::norm(harris.GetResponse(), integerMinEigen(noise(cv::Rect(250, 0, 70, 100))), cv::NORM_INF), 0.0);
}

TEST_F(Detectors, HarrisCellsShareOutTheMaximum) {
    const cv::Mat image = test::noiseImage(cv::Size(320, 240), 13);
    struct Case {
        int steps, maximum;
        int perCell;  // at most this many in each cell
    };
    // The maximum is divided among the cells and rounded down: 150 / 4 gives 37, 150 / 9 gives 16,
    // and 150 / 400 gives 0.
    for (const Case c : {Case{2, 150, 37}, Case{3, 150, 16}, Case{20, 150, 0}}) {
        zecDOZ_HarrisDetector harris;
        harris.Configure(context, target([&](zecTargetConfig& t) {
            t.GetInterestPointsConfig()->Steps = c.steps;
            t.GetInterestPointsConfig()->InterestPointsMaxNumber = c.maximum;
        }));
        const int32_t count = harris.Detect(image, nullptr, points, false);
        std::vector<int> perCell(size_t(c.steps * c.steps), 0);
        // Integer division leaves a remainder that goes to the last cell. With three steps a cell
        // is 320 / 3 = 106 pixels wide, so column 319 would give index 3 and is held at 2.
        const int cw = 320 / c.steps, ch = 240 / c.steps;
        for (int32_t i = 0; i < count; ++i)
            ++perCell[size_t(std::min(int(std::lround(points[i].y)) / ch, c.steps - 1) * c.steps +
                             std::min(int(std::lround(points[i].x)) / cw, c.steps - 1))];
        // The limit holds for each cell by itself, so strong corners in one cell cannot use up the
        // share of another.
        for (int n : perCell) EXPECT_LE(n, c.perCell) << c.steps;
        if (c.perCell > 0)
            for (int n : perCell) EXPECT_GT(n, 0) << c.steps << ": every cell of a textured picture has points";
        else
            EXPECT_EQ(count, 0);
    }
}

TEST_F(Detectors, HarrisPositionsFollowASubPixelShiftOfThePicture) {
    cv::Mat picture;
    // A kernel size of (0, 0) makes OpenCV derive it from the sigma of 1.2. The blur widens the
    // hard block edges, which gives the shift below smooth slopes to interpolate.
    cv::GaussianBlur(test::blocksImage(cv::Size(320, 240), 21), picture, cv::Size(0, 0), 1.2);
    const cv::Point2d shift(0.4, 0.3);
    cv::Mat shifted;
    // Without the inverse-map flag the matrix leads from source to destination, so the picture
    // content moves by +0.4 in x and +0.3 in y.
    cv::warpAffine(picture, shifted, cv::Matx23d(1, 0, shift.x, 0, 1, shift.y), picture.size(), cv::INTER_CUBIC,
                   cv::BORDER_REFLECT);
    zecDOZ_HarrisDetector harris;
    harris.Configure(context, defaults());
    ASSERT_GT(harris.Detect(picture, nullptr, points, false), 50);
    // The positions are copied out because the next detection overwrites the list.
    std::vector<cv::Point2d> before;
    for (int32_t i = 0; i < points.Count(); ++i) before.emplace_back(points[i].x, points[i].y);
    harris.Detect(shifted, nullptr, points, false);
    // Each corner seen in both: pixel positions would move by 0 or 1, at least
    // half a pixel from the shift; the peaks of the response follow it.
    constexpr double kTolerance = 0.3;
    int pairs = 0, followed = 0;
    for (const cv::Point2d& p : before) {
        for (int32_t i = 0; i < points.Count(); ++i) {
            const cv::Point2d moved = cv::Point2d(points[i].x, points[i].y) - p;
            // A corner pairs with the first point found within 1.5 pixels, in list order, and the
            // loop then stops, so it counts at most once. Corners that vanish after the shift form
            // no pair.
            if (cv::norm(moved) > 1.5) continue;
            ++pairs;
            // The shift is 0.5 pixels long, so a corner that stays put misses it by 0.5, and one
            // that moves by a whole pixel in x misses it by about 0.67. A limit of 0.3 separates
            // both from a position that follows the shift.
            if (cv::norm(moved - shift) < kTolerance) ++followed;
            break;
        }
    }
    ASSERT_GT(pairs, 40);
    EXPECT_GE(followed, pairs / 2) << followed << " of " << pairs;
}

TEST_F(Detectors, HarrisHonoursTheMaskColourAndUniformPictures) {
    const cv::Mat image = test::blocksImage(cv::Size(320, 240), 11);
    zecDOZ_HarrisDetector harris;
    harris.Configure(context, defaults());

    zeDOZ_ExclusionMask mask;
    mask.Create(320, 240, 0, false);
    // Reset with 0 closes the whole mask, and the rectangle then opens the right half. Without the
    // reset the test would depend on the state in which Create leaves the mask.
    mask.Reset(0);
    mask.IncludeRect(160, 0, 319, 239);
    ASSERT_GT(harris.Detect(image, &mask, points, false), 20);
    // The first open column is 160, and the sub-pixel refinement may move a point half a pixel to
    // the left of it.
    for (int32_t i = 0; i < points.Count(); ++i) EXPECT_GE(points[i].x, 159.5);
    zeDOZ_ExclusionMask halfMask;  // one byte per 2 x 2 frame pixels
    halfMask.Create(320, 240, 1, false);
    halfMask.Reset(0);
    // The rectangle is given in mask bytes, not frame pixels: rows 60 to 119 at half scale open
    // frame rows 120 to 239, hence the limit of 119.5 below.
    halfMask.IncludeRect(0, 60, 159, 119);
    ASSERT_GT(harris.Detect(image, &halfMask, points, false), 20);
    for (int32_t i = 0; i < points.Count(); ++i) EXPECT_GE(points[i].y, 119.5);

    const int32_t grey = harris.Detect(image, nullptr, points, false);
    const std::set<Position> greyPoints = positionsOf(points);
    cv::Mat colour;
    // All three channels are equal, so converting back to grey gives the same picture whatever the
    // channel order, and the points must be identical.
    cv::cvtColor(image, colour, cv::COLOR_GRAY2RGB);
    EXPECT_EQ(harris.Detect(colour, nullptr, points, false), grey);
    EXPECT_EQ(positionsOf(points), greyPoints);

    // A uniform picture has no range to stretch, and the detector has to answer with no points.
    EXPECT_EQ(harris.Detect(cv::Mat(240, 320, CV_8UC1, cv::Scalar(90)), nullptr, points, false), 0);
}

TEST_F(Detectors, HarrisInARectangleTakesOnlyPixelsTheMaskLetsThrough) {
    const cv::Mat image = test::noiseImage(cv::Size(320, 240), 5);
    zecDOZ_HarrisDetector harris;
    harris.Configure(context, target([](zecTargetConfig& t) { t.GetInterestPointsConfig()->Steps = 4; }));
    struct Case {
        const char* name;
        int32_t maskWidth, shift;
    };
    const Case cases[] = {{"frame mask", 320, 0}, {"half-scale mask", 320, 1}, {"mask narrower than the frame", 200, 0}};
    for (const Case& c : cases) {
        zeDOZ_ExclusionMask mask;
        mask.Create(c.maskWidth, 240, c.shift, false);
        // Stripes 3 bytes wide let every other run of pixels through.
        cv::Mat& bytes = mask.GetMask();
        // The open bytes form a checkerboard of fields 3 wide and 5 high: (3, 0) gives 1 + 0 and
        // is open, while (3, 5) gives 1 + 1 and is closed. Both directions are tested, so a row or
        // column offset in the mask lookup shows up.
        for (int32_t y = 0; y < bytes.rows; ++y)
            for (int32_t x = 0; x < bytes.cols; ++x) bytes.at<uint8_t>(y, x) = (x / 3 + y / 5) % 2 ? 255 : 0;
        // The rectangle starts at (37, 21), inside a stripe and, at half scale, in the middle of a
        // mask byte, since 37 >> 1 = 18. A lookup that counted from the rectangle instead of the
        // frame would read the wrong bytes.
        ASSERT_GT(harris.DetectInRect(image, &mask, points, 37, 21, 300, 230), 40) << c.name;
        for (int32_t i = 0; i < points.Count(); ++i) {
            // The position is first rounded back to its pixel and then scaled to the mask: 101.4
            // becomes pixel 101, which is byte 50 at half scale.
            const int32_t x = int32_t(std::floor(points[i].x + 0.5)) >> c.shift;
            const int32_t y = int32_t(std::floor(points[i].y + 0.5)) >> c.shift;
            // No point may lie beyond the last mask column, so frame pixels from 200 on count as
            // closed for the narrow mask.
            ASSERT_LT(x, bytes.cols) << c.name;
            EXPECT_EQ(bytes.at<uint8_t>(y, x), 255) << c.name << " at " << points[i].x << ", " << points[i].y;
        }
    }
}

TEST_F(Detectors, HarrisInARectangleWritesFramePositionsAndCopesWithNarrowOnes) {
    const cv::Mat image = test::discsImage(cv::Size(320, 240), 12);
    zecDOZ_HarrisDetector harris;
    harris.Configure(context, target([](zecTargetConfig& t) { t.GetInterestPointsConfig()->Steps = 4; }));
    ASSERT_GT(harris.DetectInRect(image, nullptr, points, 100, 50, 219, 169), 10);
    for (int32_t i = 0; i < points.Count(); ++i) {
        // A maximum needs neighbours inside the rectangle, so the outermost candidates in x are
        // columns 101 and 218. Half a pixel of refinement on either side gives 100.5 and 218.5,
        // and the rows follow the same way.
        EXPECT_GE(points[i].x, 100.5);
        EXPECT_LE(points[i].x, 218.5);
        EXPECT_GE(points[i].y, 50.5);
        EXPECT_LE(points[i].y, 168.5);
    }
    // Because the far corner is included, a rectangle larger than the frame clamps to the whole
    // picture, last row and column too, and must match Detect exactly.
    const int32_t clamped = harris.DetectInRect(image, nullptr, points, -30, -30, 500, 500);
    const std::set<Position> inRect = positionsOf(points);
    EXPECT_EQ(harris.Detect(image, nullptr, points, false), clamped);
    EXPECT_EQ(positionsOf(points), inRect);
    // Narrower and lower than the grid of four cells.
    harris.DetectInRect(image, nullptr, points, 10, 10, 12, 12);
    // The 3 x 3 rectangle just before gives each of the four cells per side less than a pixel and
    // merely has to return. This one lies wholly to the right of the frame, and nothing remains
    // after clamping.
    EXPECT_EQ(harris.DetectInRect(image, nullptr, points, 400, 10, 500, 20), 0);
}

// ------------------------------------------------------------------------------------------------ YAPE

TEST_F(Detectors, YapeWritesThePyramidDetectorsKeypointsAtFrameScale) {
    for (int levels : {1, 2}) {
        const int32_t index = target([&](zecTargetConfig& t) {
            t.GetYapeFeaturePointConfig()->PyramidLevelNumber = levels;
            t.GetYapeFeaturePointConfig()->InterestPointsMaxNumber = 300;
        });
        for (const test::VisionTestImage& picture : test::visionTestImages()) {
            zecDOZ_YAPE_Detector yapeDetector;
            yapeDetector.Configure(context, index);
            const int32_t count = yapeDetector.Detect(picture.image, nullptr, points, false);

            // The reference is set up by hand with the values the detector takes from its
            // configuration. If one of those defaults changes, the matching line here has to
            // change with it.
            pyr_yape reference(320, 240, levels);
            reference.set_radius(3);
            reference.set_use_bins(false);
            reference.set_bin_counts(4, 4);
            reference.set_use_subpixel(true);
            reference.set_minimal_neighbours(4);
            reference.set_tau(10);
            gradient_pyramid pyramid(320, 240, levels);
            // There is room for 1500 keypoints, well above the 300 requested.
            std::vector<keypoint> keypoints(1500);
            const int32_t expected = reference.blur_and_detect(picture.image, keypoints.data(), 300, &pyramid.grey);
            ASSERT_EQ(count, expected) << picture.name;
            ASSERT_GT(count, 30) << picture.name;
            int lower = 0;
            for (int32_t i = 0; i < count; ++i) {
                // A keypoint's u and v count pixels of its own pyramid level, and the next level
                // has half the size: u = 70.5 there is x = 141 in the frame. With at most two
                // levels, the factors 1 and 2 are enough.
                const double scale = keypoints[size_t(i)].scale > 0.5f ? 2.0 : 1.0;
                lower += scale > 1.0;
                // The comparison goes index by index, so the order of the keypoints has to be kept
                // as well as their positions.
                EXPECT_DOUBLE_EQ(points[i].x, keypoints[size_t(i)].u * scale);
                EXPECT_DOUBLE_EQ(points[i].y, keypoints[size_t(i)].v * scale);
                EXPECT_LT(points[i].x, 320.0);
                EXPECT_LT(points[i].y, 240.0);
            }
            // A second level must contribute at least one point; otherwise the doubling would go
            // untested.
            if (levels == 1) {
                EXPECT_EQ(lower, 0);
            } else {
                EXPECT_GT(lower, 0) << picture.name;
            }
        }
    }
}

TEST_F(Detectors, YapeFollowsTheFrameSizeAndItsRectangle) {
    zecDOZ_YAPE_Detector yapeDetector;
    yapeDetector.Configure(context, defaults());
    // The working size is already set by Configure, before any frame has been seen.
    EXPECT_EQ(yapeDetector.GetWorkingSize(), cv::Size(320, 240));
    const cv::Mat large = test::noiseImage(cv::Size(400, 300), 13);
    ASSERT_GT(yapeDetector.Detect(large, nullptr, points, false), 30);
    // A frame of another size changes the working size by itself, without a new call of Configure.
    EXPECT_EQ(yapeDetector.GetWorkingSize(), cv::Size(400, 300));

    // The rectangle is clamped to columns 0 to 150 and rows 100 to 299.
    ASSERT_GT(yapeDetector.DetectInRect(large, nullptr, points, -10, 100, 150, 900), 5);
    for (int32_t i = 0; i < points.Count(); ++i) {
        // The sub-pixel refinement moves a point by less than a pixel.
        EXPECT_LE(points[i].x, 151.0);
        EXPECT_GE(points[i].y, 99.0);
    }
    // The rectangle begins at column 500 of a frame 400 wide, so nothing is left to search and the
    // count is 0.
    EXPECT_EQ(yapeDetector.DetectInRect(large, nullptr, points, 500, 0, 600, 10), 0);
}

}  // namespace
}  // namespace ZE
