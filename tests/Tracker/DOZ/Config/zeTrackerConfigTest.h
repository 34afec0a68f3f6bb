#pragma once
// What the tracker configuration tests share: the core's configuration objects
// with the log kept (ConfigTest), the fixture configuration copied with its
// model into a temporary folder, keyframe images made there, and small files.

#include <opencv2/core.hpp>
#include "support/zeTestPaths.h"

#include <string>

#include "Coeur/Base/zeString.h"
#include "Coeur/Config/zeConfigTestSupport.h"
#include "Coeur/Image/zeImageManager.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"

namespace ZE {
namespace test {

class TrackerConfigTest : public ConfigTest {
protected:
    // The fixture configuration, its model and two keyframe images in the temporary folder.
    std::wstring copyFixture() {
        const std::string fixtures = ::ZE::test::fixturesDir() + "/tracker/";
        runCommand("mkdir -p " + shellQuote(dir.file("models")));
        writeWholeFile(dir.file("tracker.xml"), readWholeFile(fixtures + "tracker.xml"));
        writeWholeFile(dir.file("models/box.obj"), readWholeFile(fixtures + "models/box.obj"));
        writeImage("kf1.bmp", 64, 48, 1);
        writeImage("kf2.bmp", 64, 48, 2);
        return wfile("tracker.xml");
    }
    // A grey gradient image, different for each seed, written by the system's own writers.
    void writeImage(const std::string& name, int width, int height, int seed) {
        cv::Mat image(height, width, CV_8UC1);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) image.at<uint8_t>(y, x) = static_cast<uint8_t>((x * 4 + y * seed) & 0xff);
        ASSERT_TRUE(saveImage(image, dir.wfile(name), -1)) << name;
    }
    // A configuration with the given elements under ZE/KelvraDOZ.
    std::wstring writeConfig(const std::string& name, const std::string& sections) {
        writeWholeFile(dir.file(name), "<?xml version=\"1.0\" ?>\n<ZE><KelvraDOZ>" + sections + "</KelvraDOZ></ZE>\n");
        return wfile(name);
    }
    // Errors and warnings logged so far that contain the text.
    size_t logged(const std::string& part) const { return log.containing(part).size(); }
};

}  // namespace test
}  // namespace ZE
