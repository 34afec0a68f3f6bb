// The grey conversion against the library's cvtColor: every colour, rows of
// any width (the ends past the last run of 16) and frame windows.
#include "Tracker/Input/VideoProcessing/zeDOZ_GreyConversion.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

namespace ZE {
namespace {

// Every colour once, as 4096 rows of 4096 pixels.
cv::Mat everyColour() {
    // 4096 x 4096 is 2^24, one pixel for each 24-bit value. A freshly allocated Mat has no gaps
    // between rows, so the flat index i can run over the whole picture without going through the
    // row step.
    cv::Mat picture(4096, 4096, CV_8UC3);
    for (int i = 0; i < 1 << 24; ++i) {
        uint8_t* p = picture.data + 3 * size_t(i);
        // The index is the colour itself, low byte first: i = 0x010203 gives the bytes 3, 2, 1.
        p[0] = uint8_t(i);
        p[1] = uint8_t(i >> 8);
        p[2] = uint8_t(i >> 16);
    }
    return picture;
}

// Whether the conversion runs here rather than leaving frames to the library.
bool converted() {
#if defined(__x86_64__)
    return __builtin_cpu_supports("ssse3");
#else
    return false;
#endif
}

// Counts differing pixels. A mismatch in size or type gives -1, which also fails a comparison with
// 0, and is returned before a != b is evaluated on matrices that don't match.
int differences(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) return -1;
    return cv::countNonZero(a != b);
}

TEST(zeDOZ_GreyConversion, EveryColourComesOutAsTheLibrarysGrey) {
    if (!converted()) GTEST_SKIP() << "no SSSE3: the library converts";
    const cv::Mat colours = everyColour();
    for (int code : {cv::COLOR_BGR2GRAY, cv::COLOR_RGB2GRAY}) {
        cv::Mat expected, grey;
        cv::cvtColor(colours, expected, code);
        ASSERT_TRUE(ConvertToGrey(colours, code, grey));
        EXPECT_EQ(differences(grey, expected), 0) << code;
    }
}

TEST(zeDOZ_GreyConversion, RowsOfAnyWidthAndWindowsOfAFrame) {
    if (!converted()) GTEST_SKIP() << "no SSSE3: the library converts";
    cv::Mat frame(120, 200, CV_8UC3);
    cv::randu(frame, 0, 256);
    // Width 17 leaves one pixel after a run of 16, while 15 and 1 never fill a run. The last
    // window ends at the frame's right and bottom edges (150 + 50, 100 + 20).
    const cv::Rect windows[] = {{0, 0, 200, 120}, {3, 5, 17, 9}, {1, 1, 15, 4}, {7, 2, 1, 3}, {150, 100, 50, 20}};
    for (const cv::Rect& window : windows) {
        const cv::Mat view = frame(window);
        cv::Mat expected, grey;
        cv::cvtColor(view, expected, cv::COLOR_BGR2GRAY);
        ASSERT_TRUE(ConvertToGrey(view, cv::COLOR_BGR2GRAY, grey));
        EXPECT_EQ(differences(grey, expected), 0) << window;
    }
}

TEST(zeDOZ_GreyConversion, OtherCodesAndPixelTypesAreLeftToTheLibrary) {
    // The fill value 9 acts as a marker: a refused call must leave the caller's output untouched.
    cv::Mat grey(4, 4, CV_8UC1, cv::Scalar(9));
    EXPECT_FALSE(ConvertToGrey(cv::Mat(4, 4, CV_8UC4, cv::Scalar::all(1)), cv::COLOR_BGRA2GRAY, grey));
    EXPECT_FALSE(ConvertToGrey(cv::Mat(4, 4, CV_16UC3, cv::Scalar::all(1)), cv::COLOR_BGR2GRAY, grey));
    EXPECT_FALSE(ConvertToGrey(cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(1)), cv::COLOR_BGR2HSV, grey));
    EXPECT_EQ(cv::countNonZero(grey != 9), 0);
}

}  // namespace
}  // namespace ZE
