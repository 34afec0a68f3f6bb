#pragma once
// What the tests of the video objects share: capture configuration files
// written by the test, and a video service of its own kind whose captures are
// fed by the test with frames stamped at the ticks it chooses, so that a test
// drives the frame timing without waiting.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Coeur/Video/zeVideoCapture.h"
#include "Coeur/Video/zeVideoCaptureConfig.h"
#include "Coeur/Video/zeVideoManager.h"
#include "Coeur/Video/zeVideoService.h"
#include "src/Objects/moxVideoCapture.h"
#include "support/zeTestSupport.h"
#include "tests/src/Objects/moxTestObjects.h"

namespace MOX {
namespace test {

// The capture type ("VIDEO_CAPTURE_TYPE") of the pushed captures.
constexpr int kPushedCaptureType = 3;

// A VIDEOCAP file with the given keys ("VIDEO_CAPTURE_..." without the prefix).
inline void writeCaptureConfig(const std::string& path, const std::vector<std::pair<std::string, std::string>>& keys) {
    std::string text = "<VIDEOCAP><VIDEOCAP>";
    for (const auto& key : keys) {
        const std::string tag = "VIDEO_CAPTURE_" + key.first;
        text += "<" + tag + ">" + key.second + "</" + tag + ">";
    }
    ZE::test::writeWholeFile(path, text + "</VIDEOCAP></VIDEOCAP>");
}

// A capture object of the module (a scene) named `name`, of a configuration
// file with the keys written in the folder, opened.
inline moxcVideoCapture* openConfiguredCapture(moxcModule* module, const ZE::test::ScopedTempDir& folder,
                                               const std::string& name,
                                               const std::vector<std::pair<std::string, std::string>>& keys) {
    writeCaptureConfig(folder.file(name + ".xml"), keys);
    auto* capture = createIn<moxcVideoCapture>(module, MOX_CLASS_VIDEOCAPTURE);
    if (capture == nullptr) return nullptr;
    capture->setName(name);
    capture->setResource(folder.wfile(name + ".xml"));
    EXPECT_EQ(0, capture->open());
    return capture;
}

// A capture whose frames the test pushes; each frame's pixels are one byte value.
class PushedCapture : public ZE::zecVideoCapture {
public:
    void start(int32_t) override {
        ++starts;
        setCapturing(true);
    }
    void stop() override {
        ++stops;
        setCapturing(false);
    }
    bool isPaused() override { return !isCapturing(); }

    // The next frame, stamped at the tick, of the configured size and format
    // (or another size): its upper half of the byte value `top`, its lower half of `bottom`.
    ZE::zesImage* pushAt(int64_t tick, uint8_t top, int width = -1, int height = -1, int bottom = -1) {
        ++m_frameCounter;
        setSampleTime(tick);
        m_values[0] = top;
        m_values[1] = static_cast<uint8_t>(bottom < 0 ? top : bottom);
        return pushFrame(
            width < 0 ? config().width : width, height < 0 ? config().height : height, config().pixelFormat,
            [](void* user, uint8_t* target, size_t, size_t bytes) {
                const uint8_t* values = static_cast<uint8_t*>(user);
                std::memset(target, values[0], bytes / 2);
                std::memset(target + bytes / 2, values[1], bytes - bytes / 2);
                return true;
            },
            m_values);
    }

    // The whole per-sample sequence, timed in the capture's statistics.
    using zecVideoCapture::deliverSample;
    const ZE::zesTimingStatistics& statistics() const { return m_statistics; }

    int starts = 0;
    int stops = 0;

private:
    uint8_t m_values[2] = {};
};

class PushedCaptureService : public ZE::zecVideoService {
public:
    PushedCaptureService() : zecVideoService("Pushed Test Capture", "1.0", kPushedCaptureType) {
        ZE::registerVideoService(this);
    }
    ~PushedCaptureService() override { ZE::unregisterVideoService(this); }
    ZE::zecVideoCapture* createCapture() override { return new PushedCapture(); }
    bool supportsCapture() const override { return true; }
};

inline PushedCapture* pushedCapture(int captureId) {
    return dynamic_cast<PushedCapture*>(ZE::getVideoCapture(captureId));
}

}  // namespace test
}  // namespace MOX
