/*
 * Exercises the blob detector from the smallest part up: circle offsets, the score of one pixel,
 * the score image, the candidate search over it, and then whole detections with bins, pyramid
 * levels, masks and sub-pixel positions. The score image is compared with classify_circle called
 * pixel by pixel, and the candidates with a plain loop that reads the detector's own score image.
 * A scoring error therefore shows in the score test, while the candidate test judges the search
 * alone. The later tests compare one detection with another or with discs drawn at known places.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include <opencv2/imgproc.hpp>

#include "Tracker/DOZ/TrackerLite/yape.h"
#include "Tracker/zeVisionTestImages.h"

namespace ZE {
namespace {

TEST(yape_circles, WalkRoundTheCircleFromItsRightmostPoint) {
    const std::vector<cv::Point> three = yape_circles::circle_points(3);
    const std::vector<cv::Point> expected = {{3, 0},  {3, 1},   {2, 2},   {1, 3},   {0, 3},  {-1, 3}, {-2, 2}, {-3, 1},
                                             {-3, 0}, {-3, -1}, {-2, -2}, {-1, -3}, {0, -3}, {1, -3}, {2, -2}, {3, -1}};
    EXPECT_EQ(three, expected);
    for (int radius = 1; radius <= yape_circles::kMaxRadius; ++radius) {
        const std::vector<cv::Point> points = yape_circles::circle_points(radius);
        const size_t n = points.size();
        ASSERT_GE(n, 4u) << radius;
        // Entries half a turn apart are opposite: with 16 points at radius 3, entry 8 is (-3, 0)
        // against (3, 0) at entry 0.
        EXPECT_EQ(points[n / 2], -points[0]) << radius;
        std::set<std::pair<int, int>> distinct;
        for (size_t i = 0; i < n; ++i) {
            EXPECT_LT(std::abs(std::hypot(points[i].x, points[i].y) - radius), 1.0) << radius;
            // The modulo also checks the step from the last point back to the first, so a gap
            // where the circle closes would fail. For radius 3 that step runs from (3, -1) to (3,
            // 0).
            const cv::Point step = points[(i + 1) % n] - points[i];
            EXPECT_LE(std::max(std::abs(step.x), std::abs(step.y)), 1) << radius << " at " << i;
            distinct.insert({points[i].x, points[i].y});
        }
        // A pixel listed twice would weigh double in a score summed over the ring.
        EXPECT_EQ(distinct.size(), n) << radius;
    }
    yape_circles circles;
    // The argument is the row step in bytes. Point 1 is (3, 1), so its offset is 3 + 1 * 100 =
    // 103.
    circles.build(100);
    EXPECT_EQ(circles.count(3), 16);
    EXPECT_EQ(circles.offsets(3)[1], 3 + 100);
    // The table runs on past its 16 entries with the first ones repeated, so a walk round the ring
    // can read beyond the count without a modulo.
    EXPECT_EQ(circles.offsets(3)[16], circles.offsets(3)[0]);
    EXPECT_EQ(circles.offsets(3)[17], circles.offsets(3)[1]);
}

TEST(yape, UniformPicturesGiveNothingAndSpotsGiveTheirCentres) {
    keypoint points[50];
    yape detector(120, 100);
    detector.set_use_bins(false);
    EXPECT_EQ(detector.detect(cv::Mat(100, 120, CV_8UC1, cv::Scalar(128)), points, 50), 0);

    struct Case {
        const char* name;
        int background, spot;
        // Sign expected of the score: positive for a centre brighter than its ring, negative for a
        // darker one.
        int sign;
    };
    for (const Case& c : {Case{"bright spot", 30, 220, 1}, Case{"dark spot", 220, 30, -1}}) {
        cv::Mat image(100, 120, CV_8UC1, cv::Scalar(c.background));
        // The disc is symmetric about (60, 50), so its score has to peak on that pixel and give a
        // single keypoint.
        cv::circle(image, cv::Point(60, 50), 2, cv::Scalar(c.spot), cv::FILLED);
        const int count = detector.detect(image, points, 50);
        ASSERT_EQ(count, 1) << c.name;
        EXPECT_EQ(points[0].u, 60.f) << c.name;
        EXPECT_EQ(points[0].v, 50.f) << c.name;
        EXPECT_EQ(points[0].scale, 0.f);
        // The score image holds signed 16-bit values and is addressed row first, hence (50, 60)
        // for u = 60, v = 50.
        const int16_t score = detector.scores().at<int16_t>(50, 60);
        EXPECT_EQ(score > 0 ? 1 : -1, c.sign) << c.name;
        // The keypoint keeps the magnitude alone; whether a blob is bright or dark has to be read
        // from the score image.
        EXPECT_EQ(points[0].score, std::abs(float(score)));
    }
}

TEST(yape, TheCircleScoreIsTheCentreAgainstTheRing) {
    yape detector(40, 40);
    detector.set_radius(3);
    cv::Mat image(40, 40, CV_8UC1, cv::Scalar(10));
    image.at<uint8_t>(20, 20) = 200;
    yape_circles circles;
    circles.build(int(image.step[0]));
    // The score sums centre minus ring over 16 points: 16 * (200 - 10) = 3040.
    EXPECT_EQ(detector.classify_circle(image.ptr<uint8_t>(20) + 20, circles.offsets(3), 16), 16 * 200 - 16 * 10);
    // A ring half brighter, half darker, is no blob.
    cv::Mat split(40, 40, CV_8UC1, cv::Scalar(100));
    // Column 20 stays at 100, so the centre sees seven ring points at 200, seven at 0 and two at
    // its own value. The offsets built for the first image still fit, as both have rows of 40
    // bytes.
    split(cv::Rect(0, 0, 20, 40)).setTo(200);
    split(cv::Rect(21, 0, 19, 40)).setTo(0);
    EXPECT_EQ(detector.classify_circle(split.ptr<uint8_t>(20) + 20, circles.offsets(3), 16), 0);
}

// Every scored pixel against classify_circle on its own, over images, radii,
// thresholds, odd widths (rows that end in a partial block), masks and regions.
TEST(yape, ScoresAreTheCircleClassificationOfEveryPixel) {
    struct Case {
        const char* name;
        int width, radius, tau;
        bool masked;
        cv::Rect region;  // empty: the whole image
    };
    const Case cases[] = {
        {"radius 3", 160, 3, 10, false, {}},        {"odd width", 157, 3, 10, false, {}},
        {"radius 1", 61, 1, 4, false, {}},          {"radius 7", 150, 7, 10, false, {}},
        {"radius 19", 90, 19, 6, false, {}},        {"tau 0", 75, 3, 0, false, {}},
        {"tau 255", 75, 3, 255, false, {}},         {"tau above 255", 75, 3, 300, false, {}},
        {"negative tau", 75, 3, -5, false, {}},     {"masked", 133, 3, 10, true, {}},
        {"region", 160, 3, 10, false, {13, 9, 37, 50}}, {"narrower than a block", 13, 3, 10, false, {}},
    };
    for (const test::VisionTestImage& picture : test::visionTestImages(cv::Size(160, 120))) {
        for (const Case& c : cases) {
            // The clone packs the rows to the cropped width. Without it the step would still be
            // that of the wider picture, and the bytes after a row's end would be real neighbours.
            const cv::Mat image = picture.image(cv::Rect(0, 0, c.width, 120)).clone();
            cv::Mat mask(image.size(), CV_8UC1);
            // The upper bound of randu is exclusive, so the mask holds 0 and 1; a 1 has to open a
            // pixel just as 255 would.
            cv::randu(mask, 0, 2);
            yape detector(c.width, 120);
            detector.set_radius(c.radius);
            detector.set_tau(c.tau);
            const cv::Rect* region = c.region.empty() ? nullptr : &c.region;
            if (c.masked) {
                detector.score_pixels_masked(image, mask, region);
            } else {
                detector.score_pixels(image, region);
            }
            yape_circles circles;
            circles.build(int(image.step[0]));
            const cv::Rect area = c.region.empty() ? cv::Rect(0, 0, c.width, 120) : c.region;
            // Scores are compared from column radius + 1 up to, but not including, width - radius
            // - 2, and likewise for rows. Width 160 with radius 3 gives columns 4 to 154, and
            // width 13 leaves just 4 to 7. A region narrows this further: the one used here gives
            // columns 13 to 49.
            const int left = std::max(area.x, c.radius + 1), top = std::max(area.y, c.radius + 1);
            const int right = std::min(area.br().x, c.width - c.radius - 2);
            const int bottom = std::min(area.br().y, 120 - c.radius - 2);
            int scored = 0, mismatches = 0;
            for (int y = top; y < bottom; ++y) {
                for (int x = left; x < right; ++x) {
                    const bool open = !c.masked || mask.at<uint8_t>(y, x) != 0;
                    const int16_t expected =
                        open ? detector.classify_circle(image.ptr<uint8_t>(y) + x, circles.offsets(c.radius),
                                                        circles.count(c.radius))
                             : int16_t(0);
                    // Counting the non-zero scores guards against a comparison that passes because
                    // both sides are zero throughout.
                    scored += expected != 0;
                    mismatches += detector.scores().at<int16_t>(y, x) != expected;
                }
            }
            EXPECT_EQ(mismatches, 0) << picture.name << ", " << c.name;
            // Negative or very high thresholds and the 13-pixel width are left out, since a
            // picture may give no score there.
            if (c.tau >= 0 && c.tau <= 10 && c.width > 13) {
                EXPECT_GT(scored, 0) << picture.name << ", " << c.name;
            }
        }
    }
}

// The candidates of the scores by the column walk spelled out: weak scores
// passed two columns at a time, a rejected strong one by one column, an
// accepted one by the radius.
std::set<std::pair<int, int>> walked_candidates(const cv::Mat& scores, int radius, int minimalNeighbours) {
    std::set<std::pair<int, int>> found;
    const int end = scores.cols - radius - 2;
    for (int y = radius + 1; y < scores.rows - radius - 2; ++y) {
        for (int x = radius + 1; x < end;) {
            const int16_t s = scores.at<int16_t>(y, x);
            // After a weak score the next column is passed unseen: a weak score at column 10 moves
            // on to 12, even if 11 is strong. The result thus depends on the starting column,
            // which must be the same as the detector's.
            if (std::abs(s) < 5) {
                x += 2;
                continue;
            }
            int neighbours = 0;
            bool extremum = true;
            for (int j = -radius; j <= radius; ++j) {
                for (int i = -radius; i <= radius; ++i) {
                    const int16_t other = scores.at<int16_t>(y + j, x + i);
                    if (std::abs(i) <= 1 && std::abs(j) <= 1 && (i != 0 || j != 0)) neighbours += other != 0;
                    // Ties are allowed, so a pixel equal to others in its window still counts as
                    // an extremum. A positive score must be the largest of the window, a negative
                    // one the smallest.
                    extremum = extremum && (s > 0 ? other <= s : other >= s);
                }
            }
            if (neighbours < minimalNeighbours || !extremum) {
                x += 1;
                continue;
            }
            found.insert({x, y});
            // Columns x + 1 to x + radius - 1 are skipped, which keeps an equal score close by in
            // the same row from being accepted too.
            x += radius;
        }
    }
    return found;
}

TEST(yape, CandidatesFollowTheColumnWalk) {
    for (const test::VisionTestImage& picture : test::visionTestImages(cv::Size(160, 120))) {
        for (const int width : {160, 157, 150, 23}) {
            for (const int radius : {3, 5}) {
                const cv::Mat image = picture.image(cv::Rect(0, 0, width, 120)).clone();
                yape detector(width, 120);
                detector.set_use_bins(false);
                detector.set_radius(radius);
                detector.score_pixels(image);
                // The stages are run by hand in the order they depend on: scores first, then an
                // empty candidate list, then collecting, then selecting.
                detector.clear_candidates();
                const int accepted = detector.collect_candidates(nullptr, image.size(), radius, 0.0f);
                // The extra slot keeps the buffer non-empty when nothing was accepted, and asking
                // for one more than accepted means the selection has no reason to drop a
                // candidate.
                std::vector<keypoint> points(size_t(accepted) + 1);
                const int count = detector.select_best(points.data(), accepted + 1);
                std::set<std::pair<int, int>> collected;
                for (int i = 0; i < count; ++i) collected.insert({int(points[size_t(i)].u), int(points[size_t(i)].v)});
                const auto expected = walked_candidates(detector.scores(), radius, 3);
                EXPECT_EQ(accepted, int(expected.size())) << picture.name << " " << width << " " << radius;
                EXPECT_EQ(collected, expected) << picture.name << " " << width << " " << radius;
            }
        }
    }
}

TEST(yape, BinsShareTheMaximum) {
    const cv::Mat image = test::discsImage(cv::Size(160, 120), 7);
    keypoint points[200];
    yape binned(160, 120);  // 4 x 4 bins by default
    binned.set_radius(5);
    // The maximum is divided among 16 bins in whole numbers: 15 / 16 = 0 leaves no room in a bin,
    // while 32 / 16 = 2 allows two in each.
    EXPECT_EQ(binned.detect(image, points, 15), 0) << "a quota of 0";
    const int count = binned.detect(image, points, 32);
    EXPECT_GT(count, 0);
    EXPECT_LE(count, 32);
    int perBin[4][4] = {};
    // Multiplying before dividing finds the bin: u = 159 gives 636 / 160 = 3, the last column.
    for (int i = 0; i < count; ++i) ++perBin[int(4 * points[i].u) / 160][int(4 * points[i].v) / 120];
    for (auto& column : perBin)
        for (int n : column) EXPECT_LE(n, 2);
}

TEST(pyr_yape, CoarseLevelsReportTheirScaleAndLevelPositions) {
    cv::Mat image(240, 320, CV_8UC1, cv::Scalar(40));
    const cv::Point centres[] = {{80, 60}, {240, 60}, {80, 180}, {240, 180}};
    // At level 2 a disc of radius 9 shrinks to about 2.25 pixels, small enough to lie inside the
    // detector's ring of radius 3.
    for (const cv::Point& c : centres) cv::circle(image, c, 9, cv::Scalar(230), cv::FILLED);
    pyr_yape detector(320, 240, 3);
    detector.set_use_bins(false);
    detector.set_radius(3);
    keypoint points[500];
    const int count = detector.blur_and_detect(image, points, 500);
    int coarse = 0;
    for (int i = 0; i < count; ++i) {
        if (points[i].scale != 2.f) continue;
        ++coarse;
        double nearest = 1e9;
        // Positions are in the pixels of their own level, so level 2 is multiplied by 4: the disc
        // at (80, 60) is expected near (20, 15), and u stays below 320 / 4 = 80.
        for (const cv::Point& c : centres) nearest = std::min(nearest, std::hypot(points[i].u * 4.0 - c.x, points[i].v * 4.0 - c.y));
        EXPECT_LT(nearest, 6.0) << points[i].u << "," << points[i].v;
        EXPECT_LT(points[i].u, 80.f);
    }
    EXPECT_GE(coarse, 4);

    testing::internal::CaptureStdout();
    keypoint three[4];
    three[0].scale = 0;
    three[1].scale = 2;
    three[2].scale = 2;
    three[3].scale = 0;
    yape::print_level_statistics(three, 4);
    // A level without keypoints still gets its line when a higher level has some.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Level 0: 2 keypoints (50%)\nLevel 1: 0 keypoints (0%)\nLevel 2: 2 keypoints (50%)\n");

    // A mask of zeros leaves nothing.
    const cv::Mat closed = cv::Mat::zeros(240, 320, CV_8UC1);
    EXPECT_EQ(detector.blur_and_detect(image, points, 500, nullptr, &closed), 0);
}

TEST(pyr_yape, MasksOpenEverywhereDetectAsNoMask) {
    const cv::Mat image = test::discsImage(cv::Size(320, 240), 9);
    pyr_yape detector(320, 240, 3);
    detector.set_use_bins(false);
    detector.set_radius(3);
    std::vector<keypoint> plain(500), masked(500);
    const int count = detector.blur_and_detect(image, plain.data(), 500);
    ASSERT_GT(count, 20);
    const auto same = [&](const char* name, const cv::Mat& mask) {
        // The assertion leaves just this lambda when it fails, not the whole test. Points are then
        // compared by index, so a mask must not change their order either.
        ASSERT_EQ(detector.blur_and_detect(image, masked.data(), 500, nullptr, &mask), count) << name;
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(masked[size_t(i)].u, plain[size_t(i)].u) << name << " " << i;
            EXPECT_EQ(masked[size_t(i)].v, plain[size_t(i)].v) << name << " " << i;
            EXPECT_EQ(masked[size_t(i)].scale, plain[size_t(i)].scale) << name << " " << i;
        }
    };
    same("all 255", cv::Mat(240, 320, CV_8UC1, cv::Scalar(255)));
    cv::Mat faint(240, 320, CV_8UC1);
    // Values run from 1 to 255, so this checks that a pixel is open for being non-zero, not for
    // being 255.
    cv::randu(faint, 1, 256);
    same("any value from 1", faint);

    // One closed block still masks: no level-0 keypoint inside it.
    cv::Mat closed(240, 320, CV_8UC1, cv::Scalar(255));
    const cv::Rect block(100, 60, 120, 100);
    closed(block).setTo(0);
    const int left = detector.blur_and_detect(image, masked.data(), 500, nullptr, &closed);
    EXPECT_LT(left, count);
    for (int i = 0; i < left; ++i) {
        const keypoint& p = masked[size_t(i)];
        // Coarser levels are skipped because their positions are not in full-resolution pixels and
        // cannot be compared with the block.
        if (p.scale == 0.f) {
            EXPECT_FALSE(block.contains(cv::Point(int(p.u), int(p.v)))) << p.u << "," << p.v;
        }
    }
}

TEST(yape, SubPixelRefinementMovesAtMostOnePixel) {
    const cv::Mat image = test::discsImage(cv::Size(160, 120), 5);
    keypoint plain[100], refined[100];
    yape detector(160, 120);
    detector.set_use_bins(false);
    detector.set_radius(4);
    const int count = detector.detect(image, plain, 100);
    ASSERT_GT(count, 0);
    detector.set_use_subpixel(true);
    // Refinement may shift positions but must keep the number and order of the points, or the
    // comparison by index below would pair different ones.
    ASSERT_EQ(detector.detect(image, refined, 100), count);
    for (int i = 0; i < count; ++i) {
        EXPECT_LE(std::abs(refined[i].u - plain[i].u), 1.0f);
        EXPECT_LE(std::abs(refined[i].v - plain[i].v), 1.0f);
    }
    yape fresh(160, 120);  // bins on, as a detector made for one call has them
    fresh.set_radius(4);
    EXPECT_EQ(yape_detect_once(image, plain, 100, 4, 10), fresh.detect(image, refined, 100));
}

}  // namespace
}  // namespace ZE
