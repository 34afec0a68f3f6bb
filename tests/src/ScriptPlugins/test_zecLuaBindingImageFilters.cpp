// The filters of the script class Image: the smoothing kinds, the 2D
// correlation, colour conversions, thresholds and morphology equal the image
// library's C++ calls with replicated borders bit for bit on seeded noise
// (regions included); the separable filter and the colour transformation
// equal their own arithmetic; the foreground-mask cleaning keeps the large
// blobs; misuse raises each method's texts.

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "src/Lua/moxLuaTestWorld.h"
#include "moxScriptImageTest.h"

namespace MOX {
namespace {

// Script calls on Image filters are checked against reference pictures computed in C++ from the
// same input. Most filters go through a table of compared cases, each giving the Lua setup, the
// call and a function that predicts the result from the pictures before the call. The separable
// filter and the colour transformation are checked sample by sample against plain loops, because
// their border and rounding rules are their own. Misuse is checked as text, and this prefix is the
// position Lua puts before each message raised from a one-line chunk.
const std::string& kAt = test::kImageChunkAt;
using test::ComparedCase;
using test::Images;

// Only the Lua state L is needed here, since these tests neither render nor touch a texture.
class ScriptImageFilters : public test::ScriptImageTest<test::LuaStateTest> {};

// Six characters per entry leave room for names of up to five letters and the closing zero.
const char kNames[][6] = {"a", "d", "f", "w"};

// a and d of the size and type, d filled with noise too (a filter overwrites it).
std::string pair(const std::string& a, const std::string& d) { return "a = Image(" + a + ") d = Image(" + d + ") "; }

// Builds a case in which the script filters `a` into `d` and the C++ filter does the same on
// copies. Only `d` is predicted. The filter is captured by value because the returned case
// outlives this call's parameters.
template <class Filter>
ComparedCase filtered(const std::string& make, const std::string& call, Filter filter) {
    return {make, {"a", "d"}, call, [filter](const Images& before) {
                // A cv::Mat copy would share its pixels, so the clone keeps the recorded picture
                // unchanged. Starting from the old `d` also gives the filter a destination of the
                // right size and type.
                cv::Mat out = before.at("d").clone();
                filter(before.at("a"), out);
                return Images{{"d", out}};
            }};
}

// Each entry sets a script call beside the library call it must equal, and so also fixes what
// omitted arguments mean: one size makes a square window, a missing sigma is 0, and
// smoothBilateral(d, 3) uses 3 for both colour and space.
TEST_F(ScriptImageFilters, LibraryFiltersEqualTheirCppCallsBitForBit) {
    // A width of 41 is no multiple of the usual vector sizes, so the leftover pixels at the end of
    // a row are covered as well.
    const std::string grey = pair("41, 29, 1", "41, 29, 1");
    const std::string rgb = pair("41, 29, 3", "41, 29, 3");
    // The library's default border is a reflecting one, so this has to be passed in each call that
    // accepts a border. medianBlur has no such argument and repeats the edge by itself.
    const auto replicate = cv::BORDER_REPLICATE;
    // Without scaling, a box is a plain sum. A 3 by 5 window of 255 gives 3825, which a float
    // destination holds and an 8-bit one clamps to 255, so both kinds are tried.
    std::vector<ComparedCase> cases = {
        filtered(pair("41, 29, 1", "41, 29, 32, 1"), "a:smoothNoScale(d, 3, 5)",
                 [&](const cv::Mat& a, cv::Mat& d) { cv::boxFilter(a, d, CV_32F, {3, 5}, {-1, -1}, false, replicate); }),
        filtered(grey, "a:smoothNoScale(d, 3)",
                 [&](const cv::Mat& a, cv::Mat& d) { cv::boxFilter(a, d, CV_8U, {3, 3}, {-1, -1}, false, replicate); }),
        filtered(rgb, "a:smooth(d, 5)",
                 [&](const cv::Mat& a, cv::Mat& d) { cv::boxFilter(a, d, CV_8U, {5, 5}, {-1, -1}, true, replicate); }),
        filtered(rgb, "a:smooth(d, 3, 7)",
                 [&](const cv::Mat& a, cv::Mat& d) { cv::blur(a, d, {3, 7}, {-1, -1}, replicate); }),
        filtered(rgb, "a:smoothGaussian(d, 5)",
                 [&](const cv::Mat& a, cv::Mat& d) { cv::GaussianBlur(a, d, {5, 5}, 0, 0, replicate); }),
        filtered(grey, "a:smoothGaussian(d, 5, 3, 1.5)",
                 [&](const cv::Mat& a, cv::Mat& d) { cv::GaussianBlur(a, d, {5, 3}, 1.5, 0, replicate); }),
        filtered(pair("41, 29, 32, 1", "41, 29, 32, 1"), "a:smoothGaussian(d, 7, 7, 1.2, 2.5)",
                 [&](const cv::Mat& a, cv::Mat& d) { cv::GaussianBlur(a, d, {7, 7}, 1.2, 2.5, replicate); }),
        filtered(rgb, "a:smoothMedian(d, 5)", [](const cv::Mat& a, cv::Mat& d) { cv::medianBlur(a, d, 5); }),
        filtered(rgb, "a:smoothBilateral(d, 30, 4)",
                 [&](const cv::Mat& a, cv::Mat& d) { cv::bilateralFilter(a, d, 0, 30, 4, replicate); }),
        filtered(grey, "a:smoothBilateral(d, 3)",
                 [&](const cv::Mat& a, cv::Mat& d) { cv::bilateralFilter(a, d, 0, 3, 3, replicate); }),
        filtered(rgb, "a:applyConvolutionFilter(d, {1, -2, 1, 0, 3, 0, -1, 0.5, 2}, 3, 3)",
                 [&](const cv::Mat& a, cv::Mat& d) {
                     // The numbers fill the kernel row by row. filter2D correlates, so the kernel
                     // is applied as written and not mirrored.
                     const cv::Mat k = (cv::Mat_<float>(3, 3) << 1, -2, 1, 0, 3, 0, -1, 0.5f, 2);
                     cv::filter2D(a, d, CV_8U, k, {-1, -1}, 0, replicate);
                 }),
        filtered(pair("41, 29, 1", "41, 29, 32, 1"), "a:applyConvolutionFilter(d, {0.25, 0.5, 0.25, 1}, 1, 4, {0.9, 0})",
                 [&](const cv::Mat& a, cv::Mat& d) {
                     // The sizes 1, 4 mean one row of four columns. The script's anchor {0.9, 0}
                     // must act as {0, 0}: the fraction is cut off, not rounded to 1. Each output
                     // then sums the pixel itself and the three to its right.
                     const cv::Mat k = (cv::Mat_<float>(1, 4) << 0.25f, 0.5f, 0.25f, 1);
                     cv::filter2D(a, d, CV_32F, k, {0, 0}, 0, replicate);
                 }),
        filtered(pair("41, 29, 3", "41, 29, 1"), "a:convertColor(d, 6)",
                 [](const cv::Mat& a, cv::Mat& d) { cv::cvtColor(a, d, cv::COLOR_BGR2GRAY); }),
        filtered(rgb, "a:convertColor(d, 40)", [](const cv::Mat& a, cv::Mat& d) { cv::cvtColor(a, d, cv::COLOR_BGR2HSV); }),
        filtered(pair("41, 29, 1", "41, 29, 4"), "a:convertColor(d, 9)",
                 [](const cv::Mat& a, cv::Mat& d) { cv::cvtColor(a, d, cv::COLOR_GRAY2BGRA); }),
        filtered(pair("41, 29, 32, 1", "41, 29, 8, 1"), "a:threshold(d, 100.5, 200, 0)",
                 [](const cv::Mat& a, cv::Mat& d) {
                     // cv::threshold gives its output the type of its source, so the float result
                     // goes into a temporary and is converted to 8 bits afterwards.
                     cv::Mat t;
                     cv::threshold(a, t, 100.5, 200, cv::THRESH_BINARY);
                     t.convertTo(d, CV_8U);
                 }),
        filtered(rgb, "a:filterOpenClose(d, 2)",
                 [&](const cv::Mat& a, cv::Mat& d) {
                     // An empty kernel matrix stands for the 3 by 3 square. The order matters:
                     // opening first removes small bright spots, which closing first could have
                     // joined together.
                     cv::morphologyEx(a, d, cv::MORPH_OPEN, cv::Mat(), {-1, -1}, 2, replicate);
                     cv::morphologyEx(d, d, cv::MORPH_CLOSE, cv::Mat(), {-1, -1}, 2, replicate);
                 }),
        {grey, {"a"}, "a:filterOpenClose()",
         [&](const Images& before) {
             // Called without arguments, the method works on the image itself with one iteration,
             // so `a` is both the input and the predicted output.
             cv::Mat out;
             cv::morphologyEx(before.at("a"), out, cv::MORPH_OPEN, cv::Mat(), {-1, -1}, 1, replicate);
             cv::morphologyEx(out, out, cv::MORPH_CLOSE, cv::Mat(), {-1, -1}, 1, replicate);
             return Images{{"a", out}};
         }},
        // Regions: the filter reads and writes the regions only.
        {pair("41, 29, 1", "30, 30, 1") + "a:setROI({3, 4, 20, 15}) d:setROI({6, 2, 20, 15})", {"a", "d"},
         "a:smoothGaussian(d, 5)",
         [&](const Images& before) {
             cv::Mat out = before.at("d").clone();
             // The region is a view into `out`, so the blur writes its result there and everything
             // outside keeps its old noise. The two regions have equal size but different offsets,
             // which shows up any mix of the two.
             cv::Mat region = out(cv::Rect(6, 2, 20, 15));
             cv::GaussianBlur(before.at("a")(cv::Rect(3, 4, 20, 15)), region, {5, 5}, 0, 0, replicate);
             return Images{{"d", out}};
         }},
    };
    // Types 0 to 4 are the library's five basic thresholds: binary, inverted binary, truncate, to
    // zero and its inverse. The type is captured by value, as the loop variable is gone by the
    // time the case runs.
    for (int type = 0; type <= 4; ++type) {
        cases.push_back(filtered(grey, "a:threshold(d, 90, 180, " + std::to_string(type) + ")",
                                 [type](const cv::Mat& a, cv::Mat& d) { cv::threshold(a, d, 90, 180, type); }));
    }
    checkComparedCases(cases, {std::begin(kNames), std::end(kNames)}, 101);
}

// The separable filter's own rule: a tap beyond the region takes the output's
// own sample; inside, the sum of the two passes in single precision, its low 8 bits stored.
TEST_F(ScriptImageFilters, TheSeparableFilterAndTheColourTransformationKeepTheirArithmetic) {
    ASSERT_EQ("nil", ZE::test::runChunk(L, "a = Image(23, 17, 3) d = Image(23, 17, 3) w = Image(23, 17, 32, 3)"));
    fillRandom({"a"}, 7);
    // The clone is a reference that later script calls cannot alter, while picture() gives access
    // to the live image.
    const cv::Mat a = picture("a").clone();
    // The kernels with a single 1 in the middle must reproduce the input exactly. `w` takes the
    // intermediate sums, hence its float samples with the same number of channels as the input.
    run({{"a:applySeparableConvolutionFilter(d, {0, 1, 0}, {0, 1, 0}, 3, w)", "nil"}});
    EXPECT_TRUE(test::equalBits(a, picture("d")));
    // first output row is the first row itself, every other row the one above
    run({{"a:applySeparableConvolutionFilter(d, {1, 0, 0}, {0, 1, 0}, 3, w)", "nil"}});
    // The clone supplies row 0, whose upper tap lies outside and so falls back to the row itself.
    // Rows 1 to 16 are then overwritten with rows 0 to 15.
    cv::Mat shifted = a.clone();
    a(cv::Rect(0, 0, 23, 16)).copyTo(shifted(cv::Rect(0, 1, 23, 16)));
    EXPECT_TRUE(test::equalBits(shifted, picture("d")));
    // interior pixels: the two passes as the library computes them, wrapped to 8 bits
    run({{"a:applySeparableConvolutionFilter(d, {1, 1, 1, 1, 1}, {0.5, 1, 1.5, 1, 0.25}, 5, w)", "nil"}});
    cv::Mat sums;
    // The script takes the vertical kernel first and the horizontal one second, whereas
    // sepFilter2D takes the horizontal one first.
    const cv::Mat ky = (cv::Mat_<float>(5, 1) << 1, 1, 1, 1, 1), kx = (cv::Mat_<float>(1, 5) << 0.5f, 1, 1.5f, 1, 0.25f);
    cv::sepFilter2D(a, sums, CV_32F, kx, ky);
    const cv::Mat d = picture("d");
    int checked = 0;
    // The kernel reaches two samples to each side, so rows 2 to 14 of 17 and columns 2 to 20 of 23
    // never touch a border, where the library's rule and the script's differ.
    for (int y = 2; y < 15; ++y) {
        for (int x = 2; x < 21; ++x) {
            for (int k = 0; k < 3; ++k) {
                const float expected = sums.at<cv::Vec3f>(y, x)[k];
                // The sum is cut to an integer and then wrapped, not clamped: 300.7 becomes 300
                // and is stored as 44.
                ASSERT_EQ(std::uint8_t(int(expected)), d.at<cv::Vec3b>(y, x)[k]) << x << "," << y;
                ++checked;
            }
        }
    }
    // Confirms that the loops really covered 13 rows, 19 columns and 3 channels, 741 samples in
    // all.
    EXPECT_EQ(13 * 19 * 3, checked);

    // 3 channels to 1: the grey weights in memory order, truncated; clamped at 0 and 255
    ASSERT_EQ("nil", ZE::test::runChunk(L, "g = Image(23, 17, 1) c = Image(23, 17, 3) mask = Image(23, 17, 1)"));
    fillRandom({"mask"}, 8);
    cv::Mat g = picture("g");
    // A known value in the destination shows which pixels the mask kept from being written.
    g.setTo(77);
    // Each output channel has its own group of coefficients, one weight per input channel and then
    // an offset. One output channel from three inputs thus needs 4 numbers, and three output
    // channels need 12.
    run({{"a:applyColorTransformation(g, {0.114, 0.587, 0.299, 0}, mask)", "nil"},
         {"a:applyColorTransformation(c, {-1, 0, 0, 255, 2, 0, 0, 0, 0, 0, 1, 10.5})", "nil"}});
    const cv::Mat mask = picture("mask"), c = picture("c");
    for (int y = 0; y < 17; ++y) {
        for (int x = 0; x < 23; ++x) {
            const cv::Vec3b p = a.at<cv::Vec3b>(y, x);
            // The sum is written in single precision with the offset kept apart, because a
            // different precision could move a value across a whole number and change the
            // truncated result.
            const float grey = 0.0f + (0.114f * p[0] + 0.587f * p[1] + 0.299f * p[2]);
            EXPECT_EQ(mask.at<std::uint8_t>(y, x) != 0 ? std::uint8_t(grey) : 77, g.at<std::uint8_t>(y, x));
            const cv::Vec3b q = c.at<cv::Vec3b>(y, x);
            EXPECT_EQ(255 - p[0], q[0]);
            // Doubling exceeds the range from 128 upwards: 2 * 200 = 400 must be stored as 255,
            // not wrapped to 144.
            EXPECT_EQ(std::min(255, 2 * p[0]), q[1]);
            // The fraction is cut after the offset is added: 100 + 10.5 gives 110. From 245
            // upwards the result is clamped to 255.
            EXPECT_EQ(std::min(255, int(p[2] + 10.5f)), q[2]);
        }
    }
}

// The separable filter's rule written plainly: the vertical sums into the work
// picture, then the horizontal sums' low 8 bits, each tap beyond the picture
// taking the output's own sample.
cv::Mat plainSeparable(const cv::Mat& a, const std::vector<float>& k1, const std::vector<float>& k2, cv::Mat& work) {
    // The radius comes from `k1` and serves both passes, so the kernels must have the same odd
    // length. The input must have 8-bit samples.
    const int c = a.channels(), w = a.cols, h = a.rows, r = int(k1.size()) / 2;
    work.create(h, w, CV_MAKETYPE(CV_32F, c));
    cv::Mat d(h, w, a.type());
    for (int y = 0; y < h; ++y) {
        // The vertical pass combines samples of the same column, so it can run over the
        // interleaved channels as one long row.
        for (int p = 0; p < w * c; ++p) {
            float sum = 0.0f;
            for (int i = 0; i < int(k1.size()); ++i) {
                const int row = y - r + i;
                // This is not the library's repeated edge. With radius 2 at y = 1, the first tap
                // asks for row -1 and takes row 1, the output's own row, where a repeated edge
                // would give row 0.
                sum += k1[std::size_t(i)] * float(a.ptr<std::uint8_t>(row < 0 || row >= h ? y : row)[p]);
            }
            work.ptr<float>(y)[p] = sum;
        }
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int k = 0; k < c; ++k) {
                float sum = 0.0f;
                for (int i = 0; i < int(k2.size()); ++i) {
                    const int column = x - r + i;
                    // The fallback is the sample at x in the work picture, already summed
                    // vertically. Multiplying by the channel count and adding k keeps each channel
                    // apart.
                    sum += k2[std::size_t(i)] * work.ptr<float>(y)[(column < 0 || column >= w ? x : column) * c + k];
                }
                // The step through a signed integer makes negative sums well defined: -3.7 becomes
                // -3 and is stored as 253. Converting such a float directly to an unsigned byte
                // would be undefined.
                d.ptr<std::uint8_t>(y)[x * c + k] = std::uint8_t(std::int32_t(sum));
            }
        }
    }
    return d;
}

// Pictures wider than a few vector blocks with a tail: every sample, the work
// picture's too, equals the plain rule; in place, every source row is read
// before the destination is written.
TEST_F(ScriptImageFilters, TheSeparableFilterEqualsThePlainRuleOnWidePictures) {
    // The weights are mostly not exact in binary and some are negative, so the order of the
    // additions and the wrapping of negative sums both matter. The text below must list the same
    // numbers in the same order.
    const std::vector<float> k1 = {0.3f, -1.7f, 2.9f, 0.55f, 0.125f}, k2 = {-0.6f, 1.3f, 0.7f, 2.2f, -0.35f};
    const std::string kernels = "{0.3, -1.7, 2.9, 0.55, 0.125}, {-0.6, 1.3, 0.7, 2.2, -0.35}, 5";
    // The last shape is narrower and lower than the five-tap kernel: at x = 1 in a width of 3, the
    // taps ask for columns -1 to 3, and both outer ones fall back to the pixel itself.
    const std::pair<std::string, std::string> shapes[] = {{"53, 11, 3", "53, 11, 32, 3"}, {"40, 9, 1", "40, 9, 32, 1"},
                                                          {"10, 6, 3", "10, 6, 32, 3"}, {"3, 4, 3", "3, 4, 32, 3"}};
    for (const auto& [shape, workShape] : shapes) {
        ASSERT_EQ("nil", ZE::test::runChunk(L, "a = Image(" + shape + ") d = Image(" + shape + ") w = Image(" +
                                                   workShape + ")"));
        fillRandom({"a", "d"}, 11);
        cv::Mat work;
        // The expected picture has to be computed here, because the second run below overwrites
        // `a`.
        const cv::Mat expected = plainSeparable(picture("a").clone(), k1, k2, work);
        run({{"a:applySeparableConvolutionFilter(d, " + kernels + ", w)", "nil"}});
        EXPECT_TRUE(test::equalBits(expected, picture("d"))) << shape;
        // The work picture is compared too, so an error in the vertical pass shows even where the
        // final 8 bits happen to agree.
        EXPECT_TRUE(test::equalBits(work, picture("w"))) << shape;
        // With source and destination the same, the result must not change. It would if a written
        // row were read again as input for a later one.
        run({{"a:applySeparableConvolutionFilter(a, " + kernels + ", w)", "nil"}});
        EXPECT_TRUE(test::equalBits(expected, picture("a"))) << shape << " in place";
    }
}

// Wider than a vector block, masked: the plain per-pixel sums; in place a
// channel written is the one the next output channel reads.
TEST_F(ScriptImageFilters, TheColourTransformationEqualsThePlainRuleOnWidePictures) {
    ASSERT_EQ("nil", ZE::test::runChunk(L, "a = Image(37, 5, 3) d = Image(37, 5, 4) mask = Image(37, 5, 1)"));
    fillRandom({"a", "d", "mask"}, 12);
    cv::Mat mask = picture("mask");
    // Noise rarely holds a zero, so the first row is cleared to make sure that a full run of
    // masked pixels is tested.
    mask(cv::Rect(0, 0, 37, 1)).setTo(0);
    // The earlier content of `d` is needed as well, since masked pixels must keep it.
    const cv::Mat a = picture("a").clone(), before = picture("d").clone();
    // One row per output channel, three weights and an offset, matching the script's flat list.
    // The last row ignores the input and gives 300, which must clamp to 255, while the offset of
    // -20 in the third row can push a sum below 0.
    const float m[4][4] = {{0.5f, -0.25f, 1.75f, 3.3f}, {-1, 0, 0, 255}, {2.1f, 0.7f, -0.9f, -20}, {0, 0, 0, 300}};
    run({{"a:applyColorTransformation(d, {0.5, -0.25, 1.75, 3.3, -1, 0, 0, 255, 2.1, 0.7, -0.9, -20, 0, 0, 0, 300}, "
          "mask)",
          "nil"}});
    const cv::Mat d = picture("d");
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 37; ++x) {
            for (int k = 0; k < 4; ++k) {
                float sum = 0.0f;
                for (int j = 0; j < 3; ++j) sum += m[k][j] * float(a.at<cv::Vec3b>(y, x)[j]);
                const float v = m[k][3] + sum;
                // The mask is decided first, then the lower and the upper limit, so the final
                // conversion sees only values between 0 and 255 and simply cuts the fraction.
                const std::uint8_t expected = mask.at<std::uint8_t>(y, x) == 0 ? before.at<cv::Vec4b>(y, x)[k]
                                              : !(v > 0.0f)                    ? 0
                                              : v >= 255.0f                    ? 255
                                                                               : std::uint8_t(v);
                ASSERT_EQ(expected, d.at<cv::Vec4b>(y, x)[k]) << x << "," << y << "," << k;
            }
        }
    }
    // channels 0 and 1 swapped in place: channel 1 reads the channel 0 just written
    run({{"a:applyColorTransformation(a, {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0})", "nil"}});
    std::vector<cv::Mat> planes;
    cv::split(a, planes);
    cv::Mat expected;
    // Channel 1 asks for the input's channel 0, which by then holds the old channel 1. A pixel
    // (10, 20, 30) becomes (20, 20, 30) and not the swapped (20, 10, 30).
    cv::merge(std::vector<cv::Mat>{planes[1], planes[1], planes[2]}, expected);
    EXPECT_TRUE(test::equalBits(expected, picture("a")));
}

// The size limit follows from the last argument: (160 + 120) / 4 = 70. Contours run through pixel
// centres, so a 40 pixel square measures 4 * 39 = 156 and a 12 pixel one 4 * 11 = 44.
TEST_F(ScriptImageFilters, FilterBinaryDropsSmallBlobsAndFillsTheOthers) {
    ASSERT_EQ("nil", ZE::test::runChunk(L, "m = Image(160, 120, 1) d = Image(160, 120, 1)"));
    cv::Mat m = picture("m");
    cv::rectangle(m, cv::Rect(20, 20, 40, 40), 255, cv::FILLED);   // perimeter 156: kept
    cv::rectangle(m, cv::Rect(34, 34, 8, 8), 0, cv::FILLED);       // a hole, filled again
    cv::rectangle(m, cv::Rect(100, 70, 12, 12), 255, cv::FILLED);  // perimeter 44 < (160 + 120) / 4: dropped
    m.at<std::uint8_t>(5, 140) = 255;                              // a speck the opening removes
    // Both modes must give the same result here, since the outline of an upright square is already
    // as simple as it can be.
    for (const char* mode : {"1", "0"}) {
        run({{std::string("m:filterBinary(d, ") + mode + ", 4)", "nil"}});
        cv::Mat expected = cv::Mat::zeros(120, 160, CV_8U);
        // The square is drawn without its hole and at its original size, so the cleaning may
        // neither leave the hole nor shift an edge or round a corner.
        cv::rectangle(expected, cv::Rect(20, 20, 40, 40), 255, cv::FILLED);
        EXPECT_TRUE(test::equalBits(expected, picture("d"))) << mode;
    }
}

// The messages are compared letter by letter, spelling included, so a change of wording in the
// binding has to be made here too.
TEST_F(ScriptImageFilters, MisuseRaisesEachMethodsTexts) {
    ASSERT_EQ("nil", ZE::test::runChunk(L, "a = Image(8, 8, 3) d = Image(8, 8, 3) g = Image(8, 8, 1) "
                                           "w = Image(8, 8, 32, 3) small = Image(4, 4, 3)"));
    // These four share the same checks and texts and differ only in the name. smoothMedian is
    // listed apart because it takes a single size and refuses a second one.
    const std::string smoothing[] = {"smoothNoScale", "smooth", "smoothGaussian", "smoothBilateral"};
    std::vector<test::LuaCase> cases;
    for (const std::string& name : smoothing) {
        cases.push_back({"return a:" + name + "(d)", kAt + "Invalid parameter number in Image:" + name});
        cases.push_back({"return a:" + name + "(5, 3)", kAt + "Invalid paremeters types in Image:" + name});
        cases.push_back({"return a:" + name + "(d, 'x')", kAt + "Invalid paremeters types in Image:" + name});
        // The arguments are valid in number and type, so the mismatch between the 8x8 source and
        // the 4x4 destination is only met by the filter itself.
        cases.push_back({"return a:" + name + "(small, 3)",
                         kAt + "Error in behavior Image:" + name + ". OpenCV cvSmooth failed, check parameters"});
    }
    // Each entry is right up to the check it aims at, so that its own message appears and not an
    // earlier one. Eight numbers for a 3 by 3 kernel, for example, pass the count and type checks
    // and fail only because 9 are needed.
    const std::vector<test::LuaCase> more = {
        {"return a:smoothGaussian(d, 3, 3, 1, 1, 1)", kAt + "Invalid parameter number in Image:smoothGaussian"},
        {"return a:smoothMedian(d, 3, 3)", kAt + "Invalid parameter number in Image:smoothMedian"},
        {"return a:smoothMedian(d, 4)",
         kAt + "Error in behavior Image:smoothMedian. OpenCV cvSmooth failed, check parameters"},
        {"return a:applyConvolutionFilter(d, {}, 3)", kAt + "Invalid parameter number in Image:applyConvolutionFilter"},
        {"return a:applyConvolutionFilter(d, 1, 3, 3)", kAt + "Invalid paremeters types in Image:applyConvolutionFilter"},
        {"return a:applyConvolutionFilter(d, {1, 2, 3, 4, 5, 6, 7, 8}, 3, 3)",
         kAt + "Error while retrieving Image:applyConvolutionFilter float array : array should contain 9 numbers"},
        {"return a:applyConvolutionFilter(d, {1}, 1, 1, {1})",
         kAt + "Error while retrieving Image:applyConvolutionFilter int array : array should contain 2 numbers"},
        {"return a:applyConvolutionFilter(g, {1}, 1, 1)",
         kAt + "Error in behavior Image:applyConvolutionFilter. OpenCV cvFilter2D failed, check parameters"},
        {"return a:applySeparableConvolutionFilter(d, {1}, {1}, 1)",
         kAt + "Invalid parameter number in Image:applySeparableConvolutionFilter"},
        {"return a:applySeparableConvolutionFilter(d, {1}, {1}, 1, 3)",
         kAt + "Invalid paremeters types in Image:applySeparableConvolutionFilter"},
        {"return a:applySeparableConvolutionFilter(d, {1, 1, 1, 1}, {1, 1, 1, 1}, 4, w)",
         kAt + "Invalid parameter in Image:applySeparableConvolutionFilter, Kernel size must be an odd number"},
        {"return a:applySeparableConvolutionFilter(d, {1, 1, 1}, {1, 1}, 3, w)",
         kAt + "Error while retrieving Image:applySeparableConvolutionFilter Kernel2 : array should contain 3 numbers"},
        {"return a:applySeparableConvolutionFilter(small, {1}, {1}, 1, w)",
         kAt + "Error while retrieving Image:applySeparableConvolutionFilter : input and output images must have same "
               "sizes or ROI sizes"},
        {"return g:applySeparableConvolutionFilter(d, {1}, {1}, 1, w)",
         kAt + "Error while in Image:applySeparableConvolutionFilter : input and output images must have both 1 or 3 "
               "channels"},
        {"return a:applySeparableConvolutionFilter(d, {1}, {1}, 1, g)",
         kAt + "Error in behavior Image:applySeparableConvolutionFilter. OpenCV cvFilter2D failed, check parameters"},
        {"return a:applyColorTransformation(d)", kAt + "Invalid parameter number in Image:applyColorTransformation"},
        {"return a:applyColorTransformation(d, {}, 1)", kAt + "Invalid paremeters types in Image:applyColorTransformation"},
        {"return a:applyColorTransformation(g, {1, 2, 3})",
         kAt + "Error while retrieving Image:applyColorTransformation float array : bad number of coefficients in "
               "TransformationMatrix"},
        {"return a:applyColorTransformation(Image(4, 4, 1), {1, 2, 3, 4})",
         kAt + "Error while retrieving Image:applyColorTransformation : input and output images must have same sizes "
               "or ROI sizes"},
        {"return a:applyColorTransformation(g, {1, 2, 3, 4}, small)",
         kAt + "Error in behavior Image:applyColorTransformation."},
        {"return a:convertColor(d)", kAt + "Invalid parameter number in Image:convertColor"},
        {"return a:convertColor(d, 'x')", kAt + "first or second parameter type is invalid in Image:convertColor"},
        {"return a:convertColor(d, 6)",
         kAt + "Error in behavior Image:convertColor. OpenCV convertColor failed, check image formats"},
        {"return a:threshold(d, 1, 2)", kAt + "Invalid parameter number in Image:threshold"},
        {"return a:threshold(d, 1, {}, 0)", kAt + "Invalid parameter type in Image:threshold"},
        {"return a:threshold(small, 1, 2, 0)",
         kAt + "Error in behavior Image:threshold. OpenCV threshold failed, check image formats"},
        {"return a:filterOpenClose(d, 1, 1)", kAt + "Invalid parameter number in Image:filterOpenClose"},
        {"return a:filterOpenClose(1)", kAt + "Invalid parameter 1 type in Image:filterOpenClose"},
        {"return a:filterOpenClose(d, d)", kAt + "Invalid parameter 2 type in Image:filterOpenClose"},
        {"return a:filterOpenClose(small)",
         kAt + "Error in behavior Image:filterOpenClose. operation failed, invalid data ?"},
        {"return a:filterBinary(d, 1)", kAt + "Invalid parameter number in Image:filterBinary"},
        {"return a:filterBinary(d, 1, 'x')", kAt + "Invalid parameter type in Image:filterBinary"},
        {"return a:filterBinary(d, 1, 4)", kAt + "Error in behavior Image:filterBinary. operation failed, invalid data ?"},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    run(cases);
    // A refused call leaves the destination as it was; the next call works.
    run({{"d:set({9, 9, 9, 0}) local ok = pcall(a.convertColor, a, d, 6) "
          "return tostring(ok) .. ' ' .. d:getPixel(3, 3)[1]",
          "false 9"},
         {"a:set({50, 60, 70, 0}) a:convertColor(g, 6) return g:getPixel(0, 0)[1]", "62"}});
}

}  // namespace
}  // namespace MOX
