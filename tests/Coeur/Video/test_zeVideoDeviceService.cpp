// The device service: its identity, a machine without cameras, and the
// matching of a configuration's device names with the enumerated devices.

#include "Coeur/Video/zeVideoDeviceService.h"

#include <gtest/gtest.h>

#include <memory>

#include "Coeur/Video/zeVideoCapture.h"
#include "Coeur/Video/zeVideoCaptureConfig.h"
#include "Coeur/Video/zeVideoCaptureDevice.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

// Runs the camera service on an empty temporary folder, so that it finds no device there, and runs
// resolveVideoDeviceNumber on a hand-written device table, so that no hardware is needed. The
// first part sets up, lists, enumerates and then tries to open a capture. The second changes a
// configuration in place and compares its device number and the log with a table of cases. Both
// parts read the warnings through the log listener of the fixture.
class VideoDeviceService : public test::LoggedTest {};

TEST_F(VideoDeviceService, KeepsItsNameAndKindAndListsNothingWithoutCameras) {
    test::ScopedTempDir empty;
    zecVideoDeviceService service(empty.path());
    EXPECT_EQ("Video DirectShow", service.name());
    EXPECT_EQ("1.0", service.version());
    EXPECT_EQ(0, service.driverKind());
    EXPECT_TRUE(service.supportsCapture());
    // Set up twice on purpose: the single warning expected below shows that a repeated call does
    // not log again.
    service.setUpDevices();
    service.setUpDevices();
    std::vector<std::string> names;
    service.listDevices(names);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(1u, log.listener.containing(ZE_LOG_WARNING, "[VIDEO DEVICES]").size());
    std::vector<zesVideoDeviceInfo> devices;
    EXPECT_TRUE(service.enumerateDevices(devices));
    EXPECT_TRUE(devices.empty());

    zecVideoCaptureConfig config;
    config.deviceNumber = 2;
    // No camera of that number: the open fails and leaves nothing allocated.
    std::unique_ptr<zecVideoCapture> capture(service.createCapture());
    ASSERT_NE(nullptr, capture);
    EXPECT_FALSE(capture->openDevice(&config));
    EXPECT_EQ(0, capture->holderCount());
}

TEST_F(VideoDeviceService, MatchesDisplayFragmentsThenFriendlyNamesWithTheirSubIndex) {
    // Two devices share a friendly name, so a sub-index must tell them apart. The fragment "14.0-"
    // occurs in all three display names, "video4" in one.
    const std::vector<zesVideoDeviceIdentity> devices = {
        {"Integrated Camera", "/dev/video0 usb-0000:00:14.0-5"},
        {"USB Camera", "/dev/video2 usb-0000:00:14.0-1"},
        {"USB Camera", "/dev/video4 usb-0000:00:14.0-2"},
    };
    struct Case {
        const char* friendlyName;
        const char* displayName;
        int subIndex;
        int expectedDevice;
        const char* expectedWarning;  // null: none
    };
    // "USB CAMERA" matches devices 1 and 2, so sub-index 1 gives device 2. Sub-index 5 is past the
    // end and falls back to the last match, with a warning.
    const Case cases[] = {
        {"USB CAMERA", "", 1, 2, nullptr},
        {"usb camera", "", 0, 1, nullptr},
        {"USB CAMERA", "", 5, 2, "Incorrect capture sub-index : 5. Last valid sub-index kept : 1."},
        {"", "video4", 0, 2, nullptr},
        {"", "14.0-", 2, 2, nullptr},
        {"", "14.0-", 7, 2, "WARN_VIDDSCAPSUBINDEX"},
        {"integrated", "VIDEO0", 0, 0, nullptr},  // the fragment is case-sensitive: the name decides
        {"webcam", "", 0, 9, "WARN_VIDDSCAPDEVICENOMATCHING"},
        {"", "", 0, 9, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.friendlyName) + " / " + c.displayName);
        // The listener is shared by the cases; a warning left from an earlier one would break the
        // check for an empty log.
        log.listener.clear();
        zecVideoCaptureConfig config;
        // 9 lies outside the table of three, so a result of 9 means that the number was left as it
        // was.
        config.deviceNumber = 9;
        config.friendlyName = c.friendlyName;
        config.displayName = c.displayName;
        config.deviceSubIndex = c.subIndex;
        resolveVideoDeviceNumber(config, devices);
        EXPECT_EQ(c.expectedDevice, config.deviceNumber);
        if (c.expectedWarning != nullptr) {
            EXPECT_FALSE(log.listener.containing(ZE_LOG_WARNING, c.expectedWarning).empty());
        } else {
            EXPECT_TRUE(log.listener.messages().empty());
        }
    }
    // The friendly name is written back to the configuration in upper case.
    zecVideoCaptureConfig lower;
    lower.friendlyName = "usb camera";
    resolveVideoDeviceNumber(lower, devices);
    EXPECT_EQ("USB CAMERA", lower.friendlyName);
}

}  // namespace
}  // namespace ZE
