/*
 * Pins how one command-line text becomes a PinholeCamera. The expected results treat a text
 * without commas as the name of a file, and a text with commas as terms, of which there must be
 * four or eight. Accepted texts are compared value by value and refused ones by a part of their
 * message. The last test takes the same kind of terms through a file, where a refusal also starts
 * with the file's path.
 */
#include <gtest/gtest.h>

#include <string>

#include "bench/pinholeCamera.h"
#include "support/zeTestSupport.h"

namespace {

using ZE::bench::PinholeCamera;
using ZE::bench::parseCameraArgument;

struct GoodCamera {
    const char* text;
    double fx, fy, cx, cy, k1, k2, p1, p2;
};

TEST(PinholeCameraArgument, ReadsFourOrEightTerms) {
    const GoodCamera cases[] = {
        {"500,510,320,240", 500, 510, 320, 240, 0, 0, 0, 0},
        {" 500 , 510,\t319.5 ,239.5 \n", 500, 510, 319.5, 239.5, 0, 0, 0, 0},
        {"6.4e2,640,-10,1e3", 640, 640, -10, 1000, 0, 0, 0, 0},
        {"500,500,320,240,-0.25,0.1,0.001,-0.002", 500, 500, 320, 240, -0.25, 0.1, 0.001, -0.002},
    };
    for (const GoodCamera& c : cases) {
        SCOPED_TRACE(c.text);
        PinholeCamera camera;
        // The distortion starts as nines, so a four-term text passes only if the parser writes the
        // zeros itself.
        camera.distortion = cv::Vec4d(9, 9, 9, 9);
        std::string error;
        ASSERT_TRUE(parseCameraArgument(c.text, camera, error)) << error;
        EXPECT_EQ(cv::Vec4d(camera.fx, camera.fy, camera.cx, camera.cy), cv::Vec4d(c.fx, c.fy, c.cx, c.cy));
        EXPECT_EQ(camera.distortion, cv::Vec4d(c.k1, c.k2, c.p1, c.p2));
        EXPECT_EQ(camera.matrix(), cv::Matx33d(c.fx, 0, c.cx, 0, c.fy, c.cy, 0, 0, 1));
    }
}

TEST(PinholeCameraArgument, RefusesBadTexts) {
    struct Bad {
        const char* text;
        const char* reason;
    };
    // The case with a trailing comma fixes the order of the checks: it makes five terms, yet the
    // complaint is about the empty fifth one and not about the count. 1e999 is beyond a double's
    // range, so it counts as not finite.
    const Bad cases[] = {
        {"", "no camera file \"\""},
        {"500", "no camera file \"500\""},
        {"500,500,320", "3 terms given"},
        {"500,500,320,240,0.1", "5 terms given"},
        {"500,500,320,240,0,0,0,0,0", "9 terms given"},
        {"500,500,320,240,", "term 5 is not a finite number"},
        {"500,,320,240", "term 2 is not a finite number"},
        {"500px,500,320,240", "term 1 is not a finite number"},
        {"500;500;320;240", "no camera file \"500;500;320;240\""},
        {"nan,500,320,240", "term 1 is not a finite number"},
        {"500,inf,320,240", "term 2 is not a finite number"},
        {"500,500,1e999,240", "term 3 is not a finite number"},
        {"0,500,320,240", "focal lengths must be positive"},
        {"500,-500,320,240", "focal lengths must be positive"},
        {"/no/such/camera.txt", "no camera file \"/no/such/camera.txt\""},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.text);
        PinholeCamera camera;
        std::string error;
        EXPECT_FALSE(parseCameraArgument(c.text, camera, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(PinholeCameraArgument, ReadsTheTermsFromANamedFile) {
    ZE::test::ScopedTempDir folder;
    ZE::test::writeWholeFile(folder.file("camera.txt"), "600,601,319.5,239.5,0.1,0.2,0.3,0.4\n");
    ZE::test::writeWholeFile(folder.file("bad.txt"), "600,601\n");
    PinholeCamera camera;
    std::string error;
    ASSERT_TRUE(parseCameraArgument(folder.file("camera.txt"), camera, error)) << error;
    EXPECT_EQ(cv::Vec4d(camera.fx, camera.fy, camera.cx, camera.cy), cv::Vec4d(600, 601, 319.5, 239.5));
    EXPECT_EQ(camera.distortion, cv::Vec4d(0.1, 0.2, 0.3, 0.4));

    // The whole message is compared here, because its start must name the file that held the two
    // terms.
    EXPECT_FALSE(parseCameraArgument(folder.file("bad.txt"), camera, error));
    EXPECT_EQ(error, folder.file("bad.txt") + ": a camera is fx,fy,cx,cy[,k1,k2,p1,p2]: 2 terms given");
}

}  // namespace
