// The code-book background model: code words made, widened and added by
// learning, the detection tolerances at their edges, stale code words cleared,
// regions and masks, the broken preconditions reported with their texts and
// the model left as it was.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/ImageProcessing/BackgroundSubtraction/pymOcvBGCodeBook.h"

namespace ZE {
namespace {

// Each pixel gets the same value, so checking the code words of one pixel, such as (17, 33),
// speaks for the whole image.
cv::Mat uniform(cv::Size size, cv::Vec3b value) { return cv::Mat(size, CV_8UC3, cv::Scalar(value[0], value[1], value[2])); }

// Counts the code words of one pixel by walking its linked list. cbmap holds one list head per
// pixel, row by row, so the index is y * width + x; a pixel that has learned nothing has a null
// head and counts 0. The coordinates must lie inside model.size.
int words(const pymBGCodeBookModel& model, int x, int y) {
    int n = 0;
    for (const pymBGCodeBookElem* w = model.cbmap[std::size_t(y) * model.size.width + x]; w; w = w->next) ++n;
    return n;
}

// Dereferences the list head without a check, so the pixel must have learned at least one code
// word. The reference stays with that code word, not with the head position: once a newer word is
// put in front, it still names the older one.
const pymBGCodeBookElem& head(const pymBGCodeBookModel& model, int x, int y) {
    return *model.cbmap[std::size_t(y) * model.size.width + x];
}

TEST(BGCodeBook, LearningMakesWidensAndAddsCodeWords) {
    auto model = createBGCodeBookModel();
    pymBGCodeBookUpdate(*model, uniform({320, 240}, {100, 5, 250}), cv::Rect(), nullptr);
    // t counts the updates that were carried out.
    EXPECT_EQ(1, model->t);
    EXPECT_EQ(cv::Size(320, 240), model->size);
    const pymBGCodeBookElem& first = head(*model, 17, 33);
    EXPECT_EQ(1, words(*model, 17, 33));
    // One row per channel: boxMin, boxMax, learnMin, learnMax. The box starts as the value itself
    // and the learning range reaches 10 to either side, clipped to a byte: 5 - 10 gives 0 and 250
    // + 10 gives 255.
    const int expected[3][4] = {{100, 100, 90, 110}, {5, 5, 0, 15}, {250, 250, 240, 255}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(expected[i][0], first.boxMin[i]);
        EXPECT_EQ(expected[i][1], first.boxMax[i]);
        EXPECT_EQ(expected[i][2], first.learnMin[i]);
        EXPECT_EQ(expected[i][3], first.learnMax[i]);
    }
    EXPECT_EQ(0, first.stale);
    // 3 above the box, inside the learning range: the box widens, the range moves by 1
    pymBGCodeBookUpdate(*model, uniform({320, 240}, {103, 5, 250}), cv::Rect(), nullptr);
    EXPECT_EQ(1, words(*model, 17, 33));
    // The word was widened in place, so `first` still refers to it.
    EXPECT_EQ(103, first.boxMax[0]);
    EXPECT_EQ(90, first.learnMin[0]);  // above 103 - 10 already
    // A single step from 110, although 103 + 10 would be 113: the range follows the box by one per
    // update.
    EXPECT_EQ(111, first.learnMax[0]);
    // 20 above every learning range: a second code word at the head
    pymBGCodeBookUpdate(*model, uniform({320, 240}, {131, 5, 250}), cv::Rect(), nullptr);
    EXPECT_EQ(2, words(*model, 17, 33));
    EXPECT_EQ(131, head(*model, 17, 33).boxMin[0]);
    // The older word now follows the new head and has missed one update.
    EXPECT_EQ(1, head(*model, 17, 33).next->stale);
    // another size forgets everything
    pymBGCodeBookUpdate(*model, uniform({8, 6}, {1, 2, 3}), cv::Rect(), nullptr);
    EXPECT_EQ(cv::Size(8, 6), model->size);
    EXPECT_EQ(1, words(*model, 7, 5));
}

TEST(BGCodeBook, DetectionToleranceEdges) {
    pymBackGroundSubtractionCodeBook subtraction;
    // One learned image gives a box of 100 to 100 in each channel, so the edges below are counted
    // from 100: 10 upwards and 3 downwards. One channel out of tolerance is enough to make a pixel
    // foreground.
    const cv::Mat background = uniform({4, 1}, {100, 100, 100});
    subtraction.learnBackground(background, cv::Rect(), nullptr);
    // The 7 is neither 0 nor 255, so a pixel that the extraction failed to write would show.
    cv::Mat frame(1, 4, CV_8UC3), foreground(1, 4, CV_8UC1, cv::Scalar(7));
    frame.at<cv::Vec3b>(0, 0) = {110, 100, 100};  // boxMax + 10: background
    frame.at<cv::Vec3b>(0, 1) = {111, 100, 100};  // boxMax + 11: foreground
    frame.at<cv::Vec3b>(0, 2) = {97, 100, 100};   // boxMin - 3: background
    frame.at<cv::Vec3b>(0, 3) = {100, 96, 100};   // boxMin - 4: foreground
    // The result is 1 here because a background has been learned; the next test gets 0 before any
    // learning.
    EXPECT_EQ(1, subtraction.extractForeground(frame, cv::Rect(), foreground, nullptr));
    EXPECT_EQ((std::vector<uint8_t>{0, 255, 0, 255}), std::vector<uint8_t>(foreground.begin<uint8_t>(), foreground.end<uint8_t>()));
    // The difference returns the number of foreground pixels, here those with 111 and 96.
    EXPECT_EQ(2, pymBGCodeBookDiff(subtraction.model(), frame, foreground, cv::Rect()));

    // The lower tolerances come out as values[1] for the first channel and values[2] for the other
    // two, the upper ones likewise from values[4] and values[5]. The zeros at 0 and 3 appear in no
    // tolerance, and 21.9 is cut to 21.
    const double values[6] = {0, 5, 6, 0, 20, 21.9};
    subtraction.setParameters(values);
    EXPECT_EQ((std::vector<int>{5, 6, 6, 20, 21, 21}),
              (std::vector<int>{subtraction.model().modMin[0], subtraction.model().modMin[1], subtraction.model().modMin[2],
                                subtraction.model().modMax[0], subtraction.model().modMax[1], subtraction.model().modMax[2]}));
    // The first argument sets channel 0, the second both others. Raising 255 by 1 must then stay
    // at 255 and not wrap round to 0.
    subtraction.setModMax(255, 0);
    subtraction.increaseModMax(1, 1, 0);
    // The returned pointer shows the lower tolerances after the change: 5 - 0 and 6 - 1 both give
    // 5.
    const uint8_t* low = subtraction.decreaseModMin(0, 1, 1);
    EXPECT_EQ(255, subtraction.model().modMax[0]);
    EXPECT_EQ(1, subtraction.model().modMax[1]);
    EXPECT_EQ(0, subtraction.model().modMax[2]);
    EXPECT_EQ(5, low[0]);
    EXPECT_EQ(5, low[1]);
}

TEST(BGCodeBook, StaleCodeWordsAreClearedByTheFirstExtraction) {
    pymBackGroundSubtractionCodeBook subtraction;
    cv::Mat foreground(1, 1, CV_8UC1);
    EXPECT_EQ(0, subtraction.extractForeground(uniform({1, 1}, {9, 9, 9}), cv::Rect(), foreground, nullptr));
    subtraction.learnBackground(uniform({1, 1}, {200, 200, 200}), cv::Rect(), nullptr);
    // The first of these updates adds a word for 50, the remaining eight match it, and the word of
    // 200 misses all nine.
    for (int k = 0; k < 9; ++k) subtraction.learnBackground(uniform({1, 1}, {50, 50, 50}), cv::Rect(), nullptr);
    ASSERT_EQ(2, words(subtraction.model(), 0, 0));
    EXPECT_EQ(9, head(subtraction.model(), 0, 0).next->stale);
    // threshold 10 / 2 = 5 removes the code word of 200
    subtraction.extractForeground(uniform({1, 1}, {200, 200, 200}), cv::Rect(), foreground, nullptr);
    EXPECT_EQ(1, words(subtraction.model(), 0, 0));
    // Clearing has to come before the comparison: otherwise 200 would still match its own word and
    // be written as 0.
    EXPECT_EQ(255, foreground.at<uint8_t>(0, 0));
}

TEST(BGCodeBook, RegionsAndMasksLimitLearningAndClearing) {
    auto model = createBGCodeBookModel();
    cv::Mat mask = cv::Mat::zeros(6, 8, CV_8UC1);
    // Indexed as row, column: this is the pixel x = 3, y = 2, inside the region of columns 2 to 5
    // and rows 1 to 3.
    mask.at<uint8_t>(2, 3) = 1;
    pymBGCodeBookUpdate(*model, uniform({8, 6}, {1, 2, 3}), cv::Rect(2, 1, 4, 3), &mask);
    int learned = 0;
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) learned += words(*model, x, y);
    }
    // Of the region's 12 pixels only the one under the mask learns; the others keep a null list
    // head.
    EXPECT_EQ(1, learned);
    EXPECT_EQ(1, words(*model, 3, 2));
    // Without a mask the whole region learns. 90 is far above the range of the word learned from
    // 1, which ends at 11, so the pixel gets a second word.
    pymBGCodeBookUpdate(*model, uniform({8, 6}, {90, 2, 3}), cv::Rect(2, 1, 4, 3), nullptr);
    EXPECT_EQ(2, words(*model, 3, 2));
    // the older word is stale (1): cleared only where the mask is set
    mask.at<uint8_t>(2, 3) = 0;
    pymBGCodeBookClearStale(*model, 0, cv::Rect(), &mask);
    EXPECT_EQ(2, words(*model, 3, 2));
    mask.at<uint8_t>(2, 3) = 1;
    // Staleness 1 is above the threshold 0 and goes; the newest word, at 0, is not above it and
    // stays.
    pymBGCodeBookClearStale(*model, 0, cv::Rect(), &mask);
    EXPECT_EQ(1, words(*model, 3, 2));
    EXPECT_EQ(90, head(*model, 3, 2).boxMin[0]);
}

TEST(BGCodeBook, BrokenPreconditionsAreReportedAndChangeNothing) {
    auto model = createBGCodeBookModel();
    pymBGCodeBookUpdate(*model, uniform({8, 6}, {1, 2, 3}), cv::Rect(), nullptr);
    cv::Mat grey(6, 8, CV_8UC1), foreground(6, 8, CV_8UC1), small(3, 3, CV_8UC1);
    // The text is only the beginning of the expected message. The regions just miss the 8 x 6
    // image: 5 + 4 = 9 columns, a width of 9, and row 6 where the last is 5.
    const struct {
        std::function<void()> call;
        int line;
        std::string start;
    } cases[] = {
        {[&] { pymBGCodeBookUpdate(*model, grey, cv::Rect(), nullptr); }, 127, "Assertion: model && CV_MAT_TYPE"},
        {[&] { pymBGCodeBookUpdate(*model, uniform({8, 6}, {0, 0, 0}), cv::Rect(), &small); }, 127, "Assertion: model"},
        {[&] { pymBGCodeBookUpdate(*model, uniform({8, 6}, {0, 0, 0}), cv::Rect(5, 0, 4, 2), nullptr); }, 139,
         "Assertion: (unsigned)roi.x < (unsigned)image->cols"},
        {[&] { pymBGCodeBookDiff(*model, uniform({8, 5}, {0, 0, 0}), foreground, cv::Rect()); }, 268,
         "Assertion: model && CV_MAT_TYPE(image->type) == CV_8UC3 && image->cols == model->size.width"},
        {[&] { pymBGCodeBookDiff(*model, uniform({8, 6}, {0, 0, 0}), foreground, cv::Rect(0, 0, 9, 1)); }, 280,
         "Assertion: (unsigned)roi.x < (unsigned)image->cols"},
        {[&] { pymBGCodeBookClearStale(*model, 0, cv::Rect(), &small); }, 331, "Assertion: model && (!mask"},
        {[&] { pymBGCodeBookClearStale(*model, 0, cv::Rect(0, 6, 1, 1), nullptr); }, 343,
         "Assertion: (unsigned)roi.x < (unsigned)mask->cols"},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            // Reached only when the call returns without throwing; the loop then goes on to the
            // remaining cases.
            ADD_FAILURE() << c.line;
        } catch (const cv::Exception& e) {
            EXPECT_EQ(c.line, e.line);
            EXPECT_EQ(cv::Error::StsInternal, e.code);
            // rfind from position 0 can match only at the start, which makes this a prefix test.
            EXPECT_EQ(0u, e.err.rfind(c.start, 0)) << e.err;
            EXPECT_EQ(".\\ImageProcessing\\BackgroundSubtraction\\pymOcvBGCodeBook.cpp", e.file);
        }
    }
    // A rejected update must not even be counted, so the checks have to come before the model is
    // touched.
    EXPECT_EQ(1, model->t);
    EXPECT_EQ(cv::Size(8, 6), model->size);
    EXPECT_EQ(1, words(*model, 7, 5));
}

}  // namespace
}  // namespace ZE
