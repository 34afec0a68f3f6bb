// The camera layer without a camera: the listing of a folder without capture
// devices, the format names, the sizes a format offers and the choice of an
// input by its name; opening what is no capture device is a logged refusal.

#include "Coeur/Platform/zePlatformCamera.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

namespace zp = zePlatform;

class Camera : public test::LoggedTest {};

TEST_F(Camera, AFolderWithoutCaptureDevicesListsNone) {
    test::ScopedTempDir empty;
    EXPECT_TRUE(zp::enumerateCameras(empty.path()).empty());
    // A folder that does not exist gives an empty list, just like an empty one.
    EXPECT_TRUE(zp::enumerateCameras(empty.file("missing")).empty());

    // Nodes named like devices that are plain files, folders or other names.
    test::ScopedTempDir fake;
    for (const char* name : {"video0", "video12", "videox", "video", "vbi0"}) test::writeWholeFile(fake.file(name), "");
    // A matching name is not enough, even on a folder: none of these entries is a device node.
    ASSERT_EQ(0, mkdir(fake.file("video3").c_str(), 0700));
    EXPECT_TRUE(zp::enumerateCameras(fake.path()).empty());
}

// The first match in list order wins: in the card list S-Video gives index 2, not the later
// "svideo 2" at 4, and composite gives 1, not 3. Case and the separator do not matter, and "S-VHS"
// counts as S-Video too. The result is -1 when nothing matches or the kind asks for no change.
TEST_F(Camera, TheInputOfTheKindAskedForIsTheFirstWhoseNameSaysSo) {
    // The kinds are passed as plain integers, which lets the table also try numbers outside the
    // enumeration, such as -1 and 3.
    const int svideo = static_cast<int>(zp::zeCameraInput::SVideo);
    const int composite = static_cast<int>(zp::zeCameraInput::Composite);
    const int unchanged = static_cast<int>(zp::zeCameraInput::Unchanged);
    const std::vector<std::string> card = {"Television", "Composite1", "S-Video", "Composite2", "svideo 2"};
    struct Case {
        std::vector<std::string> names;
        int kind;
        int expected;
    } cases[] = {
        {card, svideo, 2},
        {card, composite, 1},
        {card, unchanged, -1},  // 0 leaves the device alone
        {card, -1, -1},
        {card, 3, -1},
        {{"Camera 1"}, svideo, -1},  // a webcam's single input: nothing of that kind
        {{"Camera 1"}, composite, -1},
        {{}, composite, -1},
        {{"SVIDEO"}, svideo, 0},
        {{"Camera", "s video"}, svideo, 1},
        {{"S-VHS"}, svideo, 0},
        {{"composite (cvbs)"}, composite, 0},
    };
    for (const Case& c : cases) {
        // Joined only to make a failure message readable.
        std::string names;
        for (const std::string& name : c.names) names += name + ";";
        EXPECT_EQ(c.expected, zp::chooseCameraInput(c.names, c.kind)) << names << " kind " << c.kind;
    }
}

TEST_F(Camera, FormatNamesFollowTheSystemsNamesBothWays) {
    struct Case {
        uint32_t fourcc;
        const char* name;
    };
    // The RGB names run opposite to the V4L2 constants: V4L2 names the bytes in memory order, so
    // its BGR24 is "RGB24" here and its RGB24 is "BGR24". Swapping a pair would exchange red and
    // blue.
    const Case cases[] = {
        {V4L2_PIX_FMT_YUYV, "YUY2"},     {V4L2_PIX_FMT_UYVY, "UYVY"},   {V4L2_PIX_FMT_MJPEG, "MJPG"},
        {V4L2_PIX_FMT_BGR24, "RGB24"},   {V4L2_PIX_FMT_RGB24, "BGR24"}, {V4L2_PIX_FMT_BGR32, "RGB32"},
        {V4L2_PIX_FMT_YUV420, "I420"},   {V4L2_PIX_FMT_YVU420, "YV12"}, {V4L2_PIX_FMT_GREY, "GRAY8"},
        {V4L2_PIX_FMT_RGB565, "RGB565"}, {V4L2_PIX_FMT_NV12, "NV12"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.name, zp::cameraFormatName(c.fourcc));
        EXPECT_EQ(c.fourcc, zp::cameraFormatOfName(c.name)) << c.name;
    }
    // Formats without a name of the system keep their four characters.
    EXPECT_EQ("H264", zp::cameraFormatName(V4L2_PIX_FMT_H264));
    // The way back covers just the named formats: H264 yields its four characters, but those
    // characters give 0. Lookup is also case-sensitive, so "yuy2" gives 0.
    EXPECT_EQ(0u, zp::cameraFormatOfName("H264"));
    EXPECT_EQ(0u, zp::cameraFormatOfName("yuy2"));
}

TEST_F(Camera, AFormatOffersItsListedSizesAndTheStepsOfItsRange) {
    zp::zesCameraFormat listed;
    // Listed sizes match as exact pairs, so 480 x 640 is refused although 640 x 480 is listed.
    listed.sizes = {{1280, 720, {30.0}}, {640, 480, {30.0, 15.0}}, {320, 240, {30.0}}};
    zp::zesCameraFormat ranged;
    ranged.hasRange = true;
    // Minimum, maximum and step, first for the width and then for the height. Steps count from the
    // minimum: 640 is 16 + 39 * 16 and fits, 648 falls between two steps, and so does height 484
    // with its step of 8. Width 1936 and height 1088 lie on a step but exceed the maximum.
    ranged.range = {16, 1920, 16, 16, 1080, 8};
    struct Case {
        // A reference, so the formats above must outlive the table.
        const zp::zesCameraFormat& format;
        int width, height;
        bool offered;
    };
    const Case cases[] = {
        {listed, 640, 480, true},  {listed, 1280, 720, true},   {listed, 480, 640, false}, {listed, 800, 600, false},
        {ranged, 640, 480, true},  {ranged, 1920, 1080, true},  {ranged, 16, 16, true},    {ranged, 648, 480, false},
        {ranged, 640, 484, false}, {ranged, 1936, 1080, false}, {ranged, 0, 0, false},     {ranged, 640, 1088, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.offered, zp::cameraFormatOffers(c.format, c.width, c.height)) << c.width << " x " << c.height;
    }
}

TEST_F(Camera, OpeningWhatIsNoCaptureDeviceIsALoggedRefusal) {
    test::ScopedTempDir folder;
    test::writeWholeFile(folder.file("video0"), "");
    // One path is a plain file and the other does not exist; both must give the same kind of
    // message, naming the path.
    const std::string paths[] = {folder.file("video0"), folder.file("video9")};
    for (const std::string& path : paths) {
        // Cleared so that the check below sees the messages of this attempt alone.
        log.listener.clear();
        zp::zesCameraRequest request;
        request.path = path;
        request.fourcc = V4L2_PIX_FMT_YUYV;
        zp::zecCamera camera;
        EXPECT_FALSE(camera.open(request));
        EXPECT_FALSE(camera.isOpen());
        // Starting after a refused open must fail too, rather than run without a device.
        EXPECT_FALSE(camera.start([](const zp::zecCameraFrame&) {}));
        EXPECT_FALSE(log.listener.containing(ZE_LOG_ERROR, "Cannot capture from " + path + ": ").empty()) << path;
    }
    // A format the layer cannot convert is refused before the device is touched.
    zp::zesCameraRequest request;
    // This plain file would be refused in any case, so the logged reason is what shows that the
    // format was checked first.
    request.path = folder.file("video0");
    request.fourcc = V4L2_PIX_FMT_H264;
    zp::zecCamera camera;
    EXPECT_FALSE(camera.open(request));
    EXPECT_FALSE(log.listener.containing(ZE_LOG_ERROR, "the format cannot be converted").empty());
}

}  // namespace
}  // namespace ZE
