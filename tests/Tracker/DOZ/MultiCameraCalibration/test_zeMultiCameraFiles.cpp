// Cameras and views, and the homography text file: its exact layout, reading it
// back, camera blocks, and refusal of damaged or short files.

#include <fstream>

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include "Tracker/DOZ/MultiCameraCalibration/zeMultiCameraCalibration.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

// Builds small calibrations by hand and checks what the class stores, what it writes as text and
// what it accepts back. Two fixed inputs, one set of four point matches and one matrix, feed the
// storage and writing tests, so the expected file can be spelled out digit by digit. Files live in
// a temporary directory per test, and each load goes into a fresh object, so whatever it holds
// afterwards came from the file. Error messages go to stdout, which a test must start capturing
// before the call it checks.
void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Each entry is image u, v first and model x, y second. The file stores them the other way round,
// so {100, 50, 0, 0} is written as "0 0 100 50".
const std::vector<point_match> SQUARE = {{100, 50, 0, 0}, {300, 60, 1, 0}, {310, 240, 1, 1}, {90, 250, 0, 1}};
// Deliberately not the map of SQUARE: it takes the model origin to (10, 20), while SQUARE sees it
// at (100, 50). A stored copy can therefore be told from an estimate. The entries survive printing
// with six decimals.
const cv::Matx33f GIVEN(2.5f, 0.25f, 10.0f, -0.5f, 3.0f, 20.0f, 0.001f, 0.002f, 1.0f);

TEST(MultiCameraData, KeepsAGivenMatrixAndEstimatesOneFromThePointsOtherwise) {
    multi_camera_calibration calibration;
    calibration.add_camera(640, 480);
    ASSERT_TRUE(calibration.add_view(0, SQUARE, &GIVEN));
    // Points that another plane map takes exactly to the image.
    const cv::Matx33d exact(1.8, -0.2, 120.0, 0.3, 2.2, 60.0, 0.0008, -0.0005, 1.0);
    std::vector<point_match> points;
    for (double x : {0.0, 40.0, 90.0, 130.0})
        for (double y : {0.0, 35.0, 80.0}) {
            // The third component must be divided out to get pixels. For (40, 0) it is 1 + 0.0008
            // · 40 = 1.032, so u = (72 + 120) / 1.032, about 186.05.
            const cv::Vec3d image = exact * cv::Vec3d(x, y, 1.0);
            points.push_back({image[0] / image[2], image[1] / image[2], x, y});
        }
    ASSERT_TRUE(calibration.add_view(0, points, nullptr));
    // Compared exactly: a matrix that is passed in must be stored as it is, not refitted to the
    // points.
    EXPECT_EQ(cv::Matx33f(*calibration.camera(0).views[0].homography), GIVEN);

    std::vector<cv::Point2f> model, image;
    for (const point_match& p : points) {
        model.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
        image.emplace_back(static_cast<float>(p.u), static_cast<float>(p.v));
    }
    // Method 0 is the plain least-squares fit over all points. OpenCV scales its result so that
    // the last entry is 1, which makes the entries comparable one by one.
    const cv::Mat reference = cv::findHomography(model, image, 0);
    const cv::Matx33f& found = *calibration.camera(0).views[1].homography;
    for (int i = 0; i < 9; ++i) {
        // The bound is absolute for small entries and relative for large ones: about 1e-4 for
        // 0.0008, but about 0.012 for 120.
        EXPECT_NEAR(found.val[i], reference.at<double>(i), 1e-4 * (1 + std::abs(found.val[i]))) << i;
        EXPECT_NEAR(found.val[i], exact.val[i], 1e-4 * (1 + std::abs(found.val[i]))) << i;
    }
}

TEST(MultiCameraData, RefusesViewsOfACameraThatDoesNotExist) {
    multi_camera_calibration calibration;
    calibration.add_camera(640, 480);
    testing::internal::CaptureStdout();
    // One camera exists, so index 1 is just past the end and -1 just before the start. The two
    // calls word their messages differently.
    EXPECT_FALSE(calibration.add_view(1, SQUARE, &GIVEN));
    EXPECT_FALSE(calibration.add_empty_view(-1));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("ERROR: Homography has not been added because Camera 1 doesn't exist!\n"), std::string::npos);
    EXPECT_NE(printed.find("ERROR: Homography has not been added: Camera -1 does not exist!\n"), std::string::npos);
    EXPECT_TRUE(calibration.camera(0).views.empty());
}

TEST(MultiCameraFiles, WritesTheHomographyFileLayout) {
    test::ScopedTempDir dir;
    multi_camera_calibration calibration;
    calibration.add_camera(640, 480);
    calibration.add_view(0, SQUARE, &GIVEN);
    calibration.add_empty_view(0);
    calibration.add_camera(320, 240);
    calibration.add_empty_view(1);
    ASSERT_TRUE(calibration.save_homographies(dir.file("h.txt")));
    // A header holds camera, view, point count, width and height. Then come the points and three
    // matrix rows, each ending in a space. An empty view is a header with count 0 and nothing
    // after it, and view numbers start again at 0 for the second camera.
    EXPECT_EQ(test::readWholeFile(dir.file("h.txt")),
              "0 0 4 640 480\n"
              "0.000000 0.000000 100.000000 50.000000\n"
              "1.000000 0.000000 300.000000 60.000000\n"
              "1.000000 1.000000 310.000000 240.000000\n"
              "0.000000 1.000000 90.000000 250.000000\n"
              "2.500000 0.250000 10.000000 \n"
              "-0.500000 3.000000 20.000000 \n"
              "0.001000 0.002000 1.000000 \n"
              "0 1 0 640 480\n"
              "1 0 0 320 240\n");
}

TEST(MultiCameraFiles, ReadsBackWhatItWrote) {
    test::ScopedTempDir dir;
    multi_camera_calibration written;
    written.add_camera(640, 480);
    written.add_empty_view(0);
    written.add_view(0, SQUARE, &GIVEN);
    written.add_camera(800, 600);
    // No matrix is given here, so the file also carries an estimated one, whose digits are not
    // round.
    written.add_view(1, SQUARE, nullptr);
    written.add_empty_view(1);
    ASSERT_TRUE(written.save_homographies(dir.file("h.txt")));

    multi_camera_calibration read;
    ASSERT_TRUE(read.load_homographies(dir.file("h.txt")));
    ASSERT_EQ(read.camera_count(), 2);
    for (int c = 0; c < 2; ++c) {
        const calibration_camera& a = written.camera(c);
        const calibration_camera& b = read.camera(c);
        EXPECT_EQ(b.width, a.width);
        EXPECT_EQ(b.height, a.height);
        ASSERT_EQ(b.views.size(), a.views.size());
        for (size_t v = 0; v < a.views.size(); ++v) {
            ASSERT_EQ(b.views[v].homography != nullptr, a.views[v].homography != nullptr) << c << " " << v;
            // Empty views have no matrix to dereference; the assertion above has already checked
            // that both sides agree on that.
            if (!a.views[v].homography) continue;
            for (int i = 0; i < 9; ++i)
                EXPECT_NEAR(b.views[v].homography->val[i], a.views[v].homography->val[i], 1e-6);
            ASSERT_EQ(b.views[v].observations.count, a.views[v].observations.count);
            for (int i = 0; i < a.views[v].observations.count; ++i) {
                // Exact comparison works because the coordinates of SQUARE are whole numbers,
                // which six decimals reproduce fully.
                EXPECT_EQ(b.views[v].observations.model_x[i], a.views[v].observations.model_x[i]);
                EXPECT_EQ(cv::norm(b.views[v].observations.image_points[i], a.views[v].observations.image_points[i]),
                          0.0);
            }
        }
    }
    // Saving the loaded data must give the same bytes, so repeated loading and saving does not
    // drift.
    ASSERT_TRUE(read.save_homographies(dir.file("again.txt")));
    EXPECT_EQ(test::readWholeFile(dir.file("again.txt")), test::readWholeFile(dir.file("h.txt")));
}

TEST(MultiCameraFiles, StartsACameraAtEveryNewBlockAndAppendsByTheFirstValue) {
    test::ScopedTempDir dir;
    writeFile(dir.file("h.txt"),
              "0 0 0 640 480\r\n"
              "1 0 0 320 240\r\n"
              "0 7 0 640 480\r\n"
              "0 8 0 640 480\r\n");
    multi_camera_calibration calibration;
    ASSERT_TRUE(calibration.load_homographies(dir.file("h.txt")));
    // The first value changes twice, 0 to 1 and back to 0, so three cameras are made. The views of
    // the last two lines still go to camera 0, which ends with three, and camera 2 stays empty.
    // The numbers 7 and 8 leave no gaps, and the lines end in CR LF.
    ASSERT_EQ(calibration.camera_count(), 3);
    EXPECT_EQ(calibration.camera(0).views.size(), 3u);
    EXPECT_EQ(calibration.camera(1).views.size(), 1u);
    EXPECT_EQ(calibration.camera(1).width, 320);
    EXPECT_TRUE(calibration.camera(2).views.empty());
}

struct DamagedFile {
    // Also used as the test's name suffix, so it may hold only letters, digits and underscores.
    const char* name;
    const char* text;
};

class MultiCameraDamagedFile : public testing::TestWithParam<DamagedFile> {};

TEST_P(MultiCameraDamagedFile, IsRefusedWithAMessageAndChangesNothing) {
    test::ScopedTempDir dir;
    writeFile(dir.file("h.txt"), GetParam().text);
    multi_camera_calibration calibration;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(calibration.load_homographies(dir.file("h.txt")));
    const std::string printed = testing::internal::GetCapturedStdout();
    // Records count from 0. Every case starts with one complete record, so the damage is always
    // found in record 1.
    EXPECT_NE(printed.find("ERROR: Homography file " + dir.file("h.txt") + " is damaged at view record 1!"),
              std::string::npos)
        << printed;
    // The intact first record must not leave its camera behind: a failed load is all or nothing.
    EXPECT_EQ(calibration.camera_count(), 0);
}

// Each text breaks at another stage of a record: a header of three numbers, two points of three,
// eight matrix values of nine, a letter where a coordinate belongs, and a count of two billion
// backed by a single point.
INSTANTIATE_TEST_SUITE_P(
    Cases, MultiCameraDamagedFile,
    testing::Values(DamagedFile{"ShortHeader", "0 0 1 640 480\n0 0 100 50\n1 0 0\n0 1 0\n0 0 1\n0 1 2\n"},
                    DamagedFile{"PointsCutShort", "0 0 0 640 480\n0 1 3 640 480\n0 0 1 1\n2 2 3 3\n"},
                    DamagedFile{"HomographyCutShort", "0 0 0 640 480\n0 1 1 640 480\n0 0 1 1\n1 0 0\n0 1 0\n0 0"},
                    DamagedFile{"TextInPoints", "0 0 0 640 480\n0 1 2 640 480\n0 0 1 1\n2 x 3 3\n1 0 0 0 1 0 0 0 1\n"},
                    DamagedFile{"HugeCountCutShort", "0 0 0 640 480\n0 1 2000000000 640 480\n0 0 1 1\n"}),
    [](const testing::TestParamInfo<DamagedFile>& info) { return std::string(info.param.name); });

TEST(MultiCameraFiles, ReportsAFileThatCannotBeOpened) {
    multi_camera_calibration calibration;
    // The directory does not exist, so opening fails for reading and for writing alike.
    EXPECT_FALSE(calibration.load_homographies("/nonexistent/h.txt"));
    EXPECT_FALSE(calibration.save_homographies("/nonexistent/h.txt"));
    EXPECT_EQ(calibration.camera_count(), 0);
}

}  // namespace
}  // namespace ZE
